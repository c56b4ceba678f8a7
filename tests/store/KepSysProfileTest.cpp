/*
 * Tests the settings store in three parts. ParseFlatXmlSettings turns an XML document into one
 * flat key-to-text map, and PlistValueAsText renders property-list scalars as text. KepSysProfile
 * joins a folder and a file name and chooses flat XML or a property list by suffix when loading.
 * It also reads and sets values, saves as an XML property list and repairs a broken folder chain.
 * Profile tests open the event log in their own temporary folder and check messages by deciphering
 * its lines.
 */
#include "store/KepLog.h"
#include "store/KepSysProfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct XmlCase {
    const char* name;
    const char* document;
    FlatSettings expected;
};

// Each child of the root or of a section becomes an entry, decided by its own first child. No
// child or blank text gives an empty value. A text node gives its text up to the first reference.
// An element that itself has children makes a section whose children are all read, later keys
// replacing earlier ones. A first child that is a childless element, comment, CDATA, instruction
// or reference yields nothing. Comments and references directly under the root or a section become
// keys with empty values, so "&lt;" gives "lt".
const XmlCase kXmlCases[] = {
    {"empty and self-closing elements give empty text", "<r><a></a><b/><c>  \n\t </c></r>",
     {{"a", ""}, {"b", ""}, {"c", ""}}},
    {"text gives its text, root name is never a key", "<r><Host>gard.example</Host></r>", {{"Host", "gard.example"}}},
    {"CDATA as only content gives nothing", "<r><k><![CDATA[hidden]]></k><j>1</j></r>", {{"j", "1"}}},
    {"sections flatten at any depth, later key wins", "<r><k>top</k><s><t><k>deep</k><m>2</m></t></s><n>3</n></r>",
     {{"k", "deep"}, {"m", "2"}, {"n", "3"}}},
    {"earlier deep key is replaced by a later shallow one", "<r><s><k>deep</k></s><k>top</k></r>", {{"k", "top"}}},
    {"comment child gives its text as a key", "<r><!-- note --><s><a>1</a><!--x--></s></r>",
     {{" note ", ""}, {"a", "1"}, {"x", ""}}},
    {"attributes are ignored", "<r mode=\"1\"><k id=\"7\" v=\"x\">val</k><e attr=\"a\"/></r>", {{"k", "val"}, {"e", ""}}},
    {"only the first text node counts", "<r><k>abc<b>1</b>def</k></r>", {{"k", "abc"}}},
    {"childless element first: section yields nothing", "<r><s><a/><b>1</b></s></r>", {}},
    {"comment or processing instruction first: nothing", "<r><k><!--c-->v</k><p><?pi data?>v</p></r>", {}},
    {"top-level comment and declaration yield nothing", "<?xml version=\"1.0\"?><!--top--><r><k>v</k></r>",
     {{"k", "v"}}},
    {"references are not replaced: text before one is kept", "<r><k>a &amp; b</k><u>x&#65;</u></r>",
     {{"k", "a "}, {"u", "x"}}},
    {"reference first gives nothing; as a child it is a key", "<r><k>&amp;x</k>&lt;<j>1</j></r>",
     {{"lt", ""}, {"j", "1"}}},
    {"external entity is never fetched",
     "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><r><k>&e;</k><j>x</j></r>", {{"j", "x"}}},
    {"no keys is an empty dictionary", "<r/>", {}},
};

// Every document here is well formed, so a missing result already fails before the maps are
// compared.
TEST(FlatXmlSettings, NodeRules) {
    for (const XmlCase& c : kXmlCases) {
        const std::optional<FlatSettings> parsed = ParseFlatXmlSettings(c.document);
        ASSERT_TRUE(parsed.has_value()) << c.name;
        EXPECT_EQ(*parsed, c.expected) << c.name;
    }
}

// Each is refused whole: blank input, text with no root, mismatched or unclosed tags, a bare & in
// text or an attribute, and an empty character reference.
TEST(FlatXmlSettings, MalformedDocumentsAreRefused) {
    const char* documents[] = {"", "   ", "just text", "<r><k>v</r>", "<r><k>a & b</k></r>", "<r><k>&#;</k></r>",
                               "<r><k a=\"x & y\">v</k></r>", "<r>"};
    for (const char* document : documents)
        EXPECT_FALSE(ParseFlatXmlSettings(document).has_value()) << '"' << document << '"';
}

// At 200000 levels, a walk that takes one stack frame per level would overflow. This passes only
// if parsing and flattening both survive the depth and find the one key.
TEST(FlatXmlSettings, DeepSectionsDoNotExhaustTheStack) {
    constexpr int kDepth = 200000;
    std::string document = "<r>";
    for (int i = 0; i < kDepth; ++i) document += "<s>";
    document += "<k>v</k>";
    for (int i = 0; i < kDepth; ++i) document += "</s>";
    document += "</r>";
    const auto parsed = ParseFlatXmlSettings(document);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, (FlatSettings{{"k", "v"}}));
}

// Unsigned integers print as signed, so the node built from -7 (stored as 2^64 - 7) reads "-7".
// Booleans give "yes" and "no"; arrays, dictionaries, data and null give no text.
TEST(PlistValueAsText, ScalarsBecomeTextOthersNone) {
    struct Case {
        PlistPtr value;
        std::optional<std::string> text;
    };
    Case cases[] = {
        {PlistPtr(plist_new_string("yes")), "yes"},
        {PlistPtr(plist_new_string("")), ""},
        {PlistPtr(plist_new_uint(42)), "42"},
        {PlistPtr(plist_new_uint(static_cast<uint64_t>(-7))), "-7"},
        {PlistPtr(plist_new_real(1.5)), "1.5"},
        {PlistPtr(plist_new_bool(1)), "yes"},
        {PlistPtr(plist_new_bool(0)), "no"},
        {PlistPtr(plist_new_array()), std::nullopt},
        {PlistPtr(plist_new_dict()), std::nullopt},
        {PlistPtr(plist_new_data("ab", 2)), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(PlistValueAsText(c.value.get()), c.text) << c.text.value_or("<none>");
    EXPECT_EQ(PlistValueAsText(nullptr), std::nullopt);
}

class KepSysProfileTest : public ::testing::Test {
protected:
    // The logs folder must exist before the log opens, since an unopenable path leaves logging
    // off.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kepsysprofile-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "logs");
        KepLog::setAcceptLogLevel("Debug", (dir_ / "logs/event.log").c_str());
    }
    void TearDown() override {
        KepLog::dealloc();
        fs::remove_all(dir_);
    }

    void write(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // True when some line of the event log, deciphered, holds `fragment`.
    bool logHas(const std::string& fragment) {
        std::ifstream in(dir_ / "logs/event.log", std::ios::binary);
        for (std::string stored; std::getline(in, stored);) {
            // getline splits on \n only, so each record's \r is stripped before deciphering;
            // undecipherable lines are skipped.
            if (!stored.empty() && stored.back() == '\r') stored.pop_back();
            const auto line = DecipherLogLine(stored, KEP_DEFAULT_LOG_KEY).text;
            if (line && line->find(fragment) != std::string::npos) return true;
        }
        return false;
    }

    fs::path dir_;
};

PlistPtr dictionaryOf(std::initializer_list<std::pair<const char*, plist_t>> items) {
    PlistPtr dictionary(plist_new_dict());
    // The dictionary takes over each value node, as plist_dict_set_item does in libplist, so
    // callers pass fresh nodes.
    for (const auto& [key, value] : items) plist_dict_set_item(dictionary.get(), key, value);
    return dictionary;
}

std::string binaryPlist(plist_t root) {
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    std::string copy(bytes, length);
    // plist_to_bin allocated the buffer, so it is copied first and then freed with the matching
    // call.
    plist_to_bin_free(bytes);
    return copy;
}

} // namespace

TEST_F(KepSysProfileTest, FormFollowsTheCaseSensitiveXmlSuffix) {
    const std::string flatXml = "<Settings><DiscoveryHost>gard.corp</DiscoveryHost></Settings>";
    const PlistPtr dictionary = dictionaryOf({{"DiscoveryHost", plist_new_string("plist.corp")}});
    struct Case {
        const char* fileName;
        std::string contents;
        bool loads;
        std::optional<std::string> host;
    };
    // Only a lowercase ".xml" suffix selects flat XML; ".XML" and ".plist" expect a property list
    // with a dictionary on top. A property list read as flat XML loads without DiscoveryHost: the
    // dict's first child <key> has text, so the dict becomes a section of "key" and "string"
    // entries.
    const Case cases[] = {
        {"setting.xml", flatXml, true, "gard.corp"},
        {"setting.XML", flatXml, false, std::nullopt}, // upper case: a property list is expected
        {"setting.XML", PlistToXml(dictionary.get()), true, "plist.corp"},
        {"setting.plist", binaryPlist(dictionary.get()), true, "plist.corp"},
        {"setting.plist", PlistToXml(dictionary.get()), true, "plist.corp"},
        {"setting.xml", PlistToXml(dictionary.get()), true, std::nullopt}, // a plist read as flat XML
        {"setting.plist", "<plist><array/></plist>", false, std::nullopt}, // top level is no dictionary
        {"setting.plist", "garbage", false, std::nullopt},
    };
    for (const Case& c : cases) {
        // Each case rewrites the file and builds a new profile, so nothing carries across cases.
        write(dir_ / c.fileName, c.contents);
        KepSysProfile profile(dir_.string(), c.fileName);
        EXPECT_EQ(profile.loadProfile(), c.loads) << c.fileName << ": " << c.contents;
        EXPECT_EQ(profile.getProfilePropertyValueFromKey("DiscoveryHost"), c.host) << c.fileName;
        ASSERT_NE(profile.dicProfileSetting(), nullptr) << "a load always leaves a dictionary";
    }
}

TEST_F(KepSysProfileTest, FailedReloadEmptiesTheStore) {
    write(dir_ / "setting.xml", "<r><HttpTimeout>60</HttpTimeout></r>");
    KepSysProfile profile(dir_.string(), "setting.xml");
    ASSERT_TRUE(profile.loadProfile());
    EXPECT_EQ(profile.getProfilePropertyValueFromKey("HttpTimeout"), "60");

    // A parse failure empties the earlier values instead of keeping them, and writes no
    // <loadProfile> line.
    write(dir_ / "setting.xml", "<r><HttpTimeout>60</r>");
    EXPECT_FALSE(profile.loadProfile());
    EXPECT_EQ(profile.getProfilePropertyValueFromKey("HttpTimeout"), std::nullopt);
    EXPECT_FALSE(logHas("<loadProfile>")) << "a failed parse is not logged";
}

TEST_F(KepSysProfileTest, NothingBeforeLoadAndSetBeforeLoadIsDropped) {
    KepSysProfile profile(dir_.string(), "preference.plist");
    EXPECT_EQ(profile.getProfilePropertyValueFromKey("AutoPopup"), std::nullopt);
    // With no dictionary yet, the set is dropped and saveProfile refuses without creating the
    // file.
    profile.setProfilePropertyKey("AutoPopup", "no");
    EXPECT_EQ(profile.getProfilePropertyValueFromKey("AutoPopup"), std::nullopt);
    EXPECT_EQ(profile.dicProfileSetting(), nullptr);
    EXPECT_FALSE(profile.saveProfile()) << "no dictionary to save";
    EXPECT_FALSE(fs::exists(dir_ / "preference.plist"));
    EXPECT_TRUE(logHas("[ERROR]: <saveProfile> !!! Can not save the settings to a profile because the profile path "
                       "was not specified or the setting dictionary does not exist !!!"));
}

TEST_F(KepSysProfileTest, PreferencesSaveAndReloadKeepingOtherValueKinds) {
    write(dir_ / "preference.plist",
          binaryPlist(dictionaryOf({{"Count", plist_new_uint(3)}, {"Flag", plist_new_bool(1)}}).get()));
    KepSysProfile profile(dir_.string(), "preference.plist");
    ASSERT_TRUE(profile.loadProfile());
    profile.setProfilePropertyKey("AutoPopup", "no");
    profile.setProfilePropertyKey("RememberMe", "yes");
    // A nullopt value is refused with an error line and leaves the earlier "yes" in place.
    profile.setProfilePropertyKey("RememberMe", std::nullopt);
    EXPECT_TRUE(logHas("[ERROR]: <setProfilePropertyKey> !!! Can NOT set a nil value for RememberMe !!!"));
    EXPECT_EQ(profile.getProfilePropertyValueFromKey("RememberMe"), "yes") << "a refused set changes nothing";
    // The save writes an XML property list though the file was read as binary. Integer and boolean
    // nodes keep their kinds and read back as "3" and "yes".
    ASSERT_TRUE(profile.saveProfile());

    const std::string saved = [&] {
        std::ifstream in(dir_ / "preference.plist");
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }();
    EXPECT_NE(saved.find("<?xml"), std::string::npos) << "written as an XML property list";
    EXPECT_NE(saved.find("<integer>3</integer>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<true/>"), std::string::npos) << saved;

    KepSysProfile reread(dir_.string(), "preference.plist");
    ASSERT_TRUE(reread.loadProfile());
    EXPECT_EQ(reread.getProfilePropertyValueFromKey("AutoPopup"), "no");
    EXPECT_EQ(reread.getProfilePropertyValueFromKey("RememberMe"), "yes");
    EXPECT_EQ(reread.getProfilePropertyValueFromKey("Count"), "3");
    EXPECT_EQ(reread.getProfilePropertyValueFromKey("Flag"), "yes");
}

TEST_F(KepSysProfileTest, SavingAnXmlPathWritesAPropertyList) {
    write(dir_ / "setting.xml", "<r><k>v</k></r>");
    KepSysProfile profile(dir_.string(), "setting.xml");
    ASSERT_TRUE(profile.loadProfile());
    ASSERT_TRUE(profile.saveProfile());
    // The .xml file is written as a property list, so it is read back with ReadPlistFile.
    const PlistPtr reread = ReadPlistFile((dir_ / "setting.xml").string());
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(PlistValueAsText(plist_dict_get_item(reread.get(), "k")), "v");
}

TEST_F(KepSysProfileTest, MissingPathIsAnErrorThatChangesNothing) {
    // A default profile has an empty path. Unlike a failed parse, this load leaves the given
    // dictionary in place, and load and save both log errors.
    KepSysProfile profile;
    profile.setDicProfileSetting(dictionaryOf({{"k", plist_new_string("kept")}}));
    EXPECT_FALSE(profile.loadProfile());
    EXPECT_EQ(profile.getProfilePropertyValueFromKey("k"), "kept");
    EXPECT_FALSE(profile.saveProfile());
    EXPECT_TRUE(logHas(
        "[ERROR]: <loadProfile> !!! Can not load the profile because the profile path was not specified !!!"));
    EXPECT_TRUE(logHas("[ERROR]: <saveProfile> !!!"));
}

TEST_F(KepSysProfileTest, MissingFileRepairsFolderChainOneStepPerLoad) {
    const fs::path root = dir_ / "home";
    fs::create_directories(root);
    write(root / "blocker", "a plain file where a folder belongs");
    KepSysProfile profile((root / "blocker/inner/deeper").string(), "setting.xml");

    // First load: the plain file is removed and a creation of blocker/inner is logged, yet that
    // folder is still absent afterwards.
    EXPECT_FALSE(profile.loadProfile());
    EXPECT_NE(profile.dicProfileSetting(), nullptr);
    EXPECT_FALSE(fs::exists(root / "blocker")) << "the plain file is removed";
    EXPECT_FALSE(fs::exists(root / "blocker/inner")) << "nothing takes its place in this pass";
    EXPECT_TRUE(logHas("[DEBUG]: <loadProfile> The profile path component is a file, now remove it: " +
                       (root / "blocker").string()));
    EXPECT_TRUE(logHas("<loadProfile> The profile path was broken, now fix path: " + (root / "blocker/inner").string()))
        << "a creation is logged whatever its outcome";

    // Second load: the folder chain down to deeper now exists, but the profile file is never
    // created, so loading fails until the test writes it.
    EXPECT_FALSE(profile.loadProfile());
    EXPECT_TRUE(fs::is_directory(root / "blocker/inner/deeper"));
    EXPECT_FALSE(fs::exists(root / "blocker/inner/deeper/setting.xml")) << "the file itself is not created";

    write(root / "blocker/inner/deeper/setting.xml", "<r><k>v</k></r>");
    EXPECT_TRUE(profile.loadProfile());
    EXPECT_EQ(profile.getProfilePropertyValueFromKey("k"), "v");
}

TEST_F(KepSysProfileTest, PathJoinsDirectoryAndFileName) {
    // The directory's trailing slash is not doubled; a default profile's path is empty.
    EXPECT_EQ(KepSysProfile("/opt/orvane/zel/", "setting.xml").profileFilePath(), "/opt/orvane/zel/setting.xml");
    EXPECT_EQ(KepSysProfile().profileFilePath(), "");
}
