/*
 * Pins the behaviour of the text helpers with case tables covering hexadecimal conversion, URL and
 * XML escaping, numeric character references and URL building. It also covers integer, boolean and
 * version parsing, regex matching with its log lines, parameter ranges, directory creation,
 * sleeping and the random number source. Each row gives an input and the exact expected output, so
 * empty text, missing optionals, overflow and malformed input are fixed here.
 */
#include "sys/TextUtils.h"

#include "CapturedLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

namespace fs = std::filesystem;

TEST(Hexadecimal, ConversionsBothWays) {
    EXPECT_EQ(CharToHex(0x0A), "0A");
    EXPECT_EQ(CharToHex(0xFF), "FF");
    EXPECT_EQ(CharToHex(0x00), "00");

    // HexToInt reads either case but returns 0 if any character is not a hex digit, so spaces,
    // signs and a 0x prefix all fail. On overflow only the low 32 bits remain, so the leading 1 of
    // 123456789 is shifted out.
    const struct {
        const char* text;
        uint32_t value;
    } hexCases[] = {
        {"1a", 26}, {"1A", 26}, {"1G", 0}, {"", 0}, {"0", 0}, {"ffffffff", 0xFFFFFFFFu},
        {"123456789", 0x23456789u}, // only the last eight digits fit
        {" 1", 0}, {"-1", 0}, {"0x1", 0},
    };
    for (const auto& c : hexCases)
        EXPECT_EQ(HexToInt(c.text), c.value) << c.text;

    const uint8_t bytes[] = {0x0A, 0xFF};
    // Each byte gets a leading space, so the text starts with a blank.
    EXPECT_EQ(BytesToHexString(bytes, 2), " 0A FF");
    EXPECT_EQ(BytesToHexString(bytes, 0), "");
}

TEST(Hexadecimal, IntToHexWritesExactlyWidthDigitsOfTheLowNibbles) {
    char buffer[8];
    // The '#' fill shows that IntToHex writes exactly width characters and no terminator.
    std::fill(std::begin(buffer), std::end(buffer), '#');
    IntToHex(0x1F, buffer, 4);
    EXPECT_EQ(std::string(buffer, 8), "001F####");

    std::fill(std::begin(buffer), std::end(buffer), '#');
    IntToHex(0xABCDE, buffer, 3); // high nibbles dropped
    EXPECT_EQ(std::string(buffer, 8), "CDE#####");

    std::fill(std::begin(buffer), std::end(buffer), '#');
    IntToHex(0x5, buffer, 0);
    EXPECT_EQ(std::string(buffer, 8), "########");
}

TEST(Escaping, URLEncodeJudgesEachUtf16UnitByItsLowByte) {
    // Every character except ASCII letters and digits is escaped, including the unreserved marks.
    // The text is first turned into UTF-16, and each unit is written by its low byte alone: a
    // letter or digit as itself, anything else as %XX. So a character above U+FFFF gives two
    // escapes, one per surrogate.
    const struct {
        const char* text;
        bool spaceAsPlus;
        const char* encoded;
    } cases[] = {
        {"a b", true, "a+b"},
        {"a b", false, "a%20b"},
        {"-._~", true, "%2D%2E%5F%7E"},
        {"Az09", false, "Az09"},
        {"user@x.com&p=1", true, "user%40x%2Ecom%26p%3D1"},
        {"\xC3\xA9", false, "%E9"},          // é, U+00E9: one unit
        {"\xC5\x81", false, "A"},            // Ł, U+0141: low byte 0x41 is a letter
        {"\xF0\x9F\x98\x80", false, "%3D%00"}, // U+1F600: surrogates D83D DE00
        {"\xFF", false, "%FD"},              // invalid UTF-8 reads as U+FFFD
        {"", true, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(URLEncode(std::string(c.text), c.spaceAsPlus), c.encoded) << c.text;
    // A missing text stays missing.
    EXPECT_EQ(URLEncode(std::nullopt, true), std::nullopt);
}

TEST(Escaping, XmlEntitiesAreEscapedOverTheWholeText) {
    // All five markup characters are escaped and existing entities are not recognised, so the & of
    // &amp; is escaped again; non-ASCII bytes pass through unchanged.
    const struct {
        const char* text;
        const char* escaped;
    } cases[] = {
        {"a&b<c", "a&amp;b&lt;c"},
        {"<\"it's\">", "&lt;&quot;it&#39;s&quot;&gt;"},
        {"&amp;", "&amp;amp;"},
        {"plain \xC3\xA9", "plain \xC3\xA9"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(replaceXMLEntityCharacter(std::string(c.text)), c.escaped) << c.text;
    EXPECT_EQ(replaceXMLEntityCharacter(std::nullopt), std::nullopt);
}

TEST(Escaping, NumericCharacterReferencesAreDecoded) {
    // Decimal and hex references (x or X) become UTF-8, e.g. 233 becomes the two bytes C3 A9,
    // while malformed references and named entities stay as text. Without a semicolon, the digits
    // run to the first non-digit, which is kept. In &#&#66; the first &# has no digits, so it is
    // copied and scanning resumes at the next &.
    const struct {
        std::string text;
        std::string decoded;
    } cases[] = {
        {"&#39;", "'"},
        {"&#x41;", "A"},
        {"&#X41;", "A"},
        {"&#x6a;&#x6A;", "jj"},
        {"It&#39;s &#233;t&#xE9;", "It's \xC3\xA9t\xC3\xA9"},
        {"&#;", "&#;"},
        {"&#x;", "&#x;"},
        {"&amp;", "&amp;"},
        {"a&", "a&"},
        {"a&#", "a&#"},
        {"&#65", "A"},                          // digits up to the end of the text
        {"&#65 b", "A b"},                      // an unterminated reference keeps what follows
        {"&#&#66;", "&#B"},
        {"\xC3\xA9&#65;", "\xC3\xA9" "A"},      // non-ASCII text around a reference
        {"&#65601;", "A"},                      // 0x10041 keeps its low 16 bits
        {"&#xD83D;&#xDE00;", "\xF0\x9F\x98\x80"}, // a surrogate pair joins into one character
        {"&#xD83D;", "\xEF\xBF\xBD"},           // a lone surrogate cannot be UTF-8
        {std::string("&#0;x"), std::string("\0x", 2)},
    };
    // The NUL produced by &#0; stays inside the result, which is why that expected value is built
    // with an explicit length of 2.
    for (const auto& c : cases)
        EXPECT_EQ(replaceHTMLNumberEntityCharacter(c.text), c.decoded) << c.text;
    EXPECT_EQ(replaceHTMLNumberEntityCharacter(std::nullopt), std::nullopt);
}

TEST(Escaping, BuildURLLinkPutsNothingBetweenHostAndPath) {
    EXPECT_EQ(BuildURLLink(std::string("gard.example"), "/auth/login"), "https://gard.example/auth/login");
    EXPECT_EQ(BuildURLLink(std::string("gard.example"), "auth"), "https://gard.exampleauth");
    EXPECT_EQ(BuildURLLink(std::string(""), "/x"), std::nullopt);
    EXPECT_EQ(BuildURLLink(std::nullopt, "/x"), std::nullopt);
}

TEST(Parsing, IsInteger) {
    // Leading spaces (not tabs) and one sign are accepted, and the digits themselves are optional,
    // so blank text and a lone '-' pass. Anything after the digits, even a space, fails, as do
    // empty text and no text.
    const struct {
        std::optional<std::string> text;
        bool integer;
    } cases[] = {
        {"42", true}, {"-7", true}, {"+0", true}, {"   15", true}, {"   ", true}, {"-", true},
        {"1.5", false}, {"12a", false}, {"", false}, {std::nullopt, false}, {"15 ", false},
        {"\t15", false}, {"--1", false}, {"1-", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsInteger(c.text), c.integer) << c.text.value_or("<none>");
}

TEST(Parsing, StringToBool) {
    // Only yes or no, in any case and with nothing around them, decide the result. Every other
    // text, including empty text, true and 1, and a missing text, yields the default.
    const struct {
        std::optional<std::string> text;
        bool defaultValue;
        bool result;
    } cases[] = {
        {"YES", false, true}, {"yes", false, true}, {"No", true, false}, {"NO", true, false},
        {"maybe", true, true}, {"maybe", false, false}, {"", true, true}, {std::nullopt, false, false},
        {"yes ", false, false}, {"true", false, false}, {"1", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringToBool(c.text, c.defaultValue), c.result) << c.text.value_or("<none>") << " " << c.defaultValue;
}

TEST(Parsing, CompareVersionsOrdersComponentsNumerically) {
    // Dot-separated components compare by number, so 4.10 follows 4.9 and 4.09 equals 4.9, and
    // missing trailing components count as zero. An empty component ranks below 0, so "" precedes
    // "0" and 1..2 precedes 1.0.2. Trailing letters decide only when the numbers are equal, and a
    // 20-digit component still ranks above 1.
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"4.9.5.3", "4.9.5.3", 0}, {"4.9.5", "4.9.5.1", -1}, {"4.9", "4.9.0", 0}, {"4.9.5.3", "4.10", -1},
        {"10", "9", 1},           {"4.09", "4.9", 0},       {"1.2b", "1.2a", 1}, {"1.2a", "1.10a", -1},
        {"1.a", "1.b", -1},       {"1.0.0", "1", 0},        {"", "0", -1},        {"1..2", "1.0.2", -1},
        {"2.0", "10.0", -1},      {"4.9.5.3", "4.9.5.10", -1}, {"99999999999999999999", "1", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
        // Swapping the operands must negate the result, so the ordering is consistent both ways.
        EXPECT_EQ(compareVersions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
}

TEST(RegularExpression, MatchesUnanchoredExtendedPatternsAndLogsEachTest) {
    // CapturedLog collects every line logged while it lives; each call adds exactly one line, so
    // five calls give five messages.
    CapturedLog log;
    // Matching searches anywhere in the string using POSIX extended syntax and is case-sensitive;
    // a pattern that fails to compile yields false.
    EXPECT_TRUE(isMatchRegularExpression("ClamAV 1.0.3", "[0-9]+\\.[0-9]+"));
    EXPECT_FALSE(isMatchRegularExpression("ClamAV", "^Clam$"));
    EXPECT_TRUE(isMatchRegularExpression("abcabc", "(abc){2}")); // extended syntax, no escaping of braces
    EXPECT_FALSE(isMatchRegularExpression("ABC", "abc"));       // no case folding
    EXPECT_FALSE(isMatchRegularExpression("anything", "a(b"));

    const auto messages = log.messages();
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0], "\t <isMatchRegularExpression> String 'ClamAV 1.0.3' matches the pattern '[0-9]+\\.[0-9]+'= YES");
    EXPECT_EQ(messages[1], "\t <isMatchRegularExpression> String 'ClamAV' matches the pattern '^Clam$'= NO");
    // rfind with position 0 tests for a prefix; the regex library's error text after it varies, so
    // only its presence is checked.
    EXPECT_EQ(messages[4].rfind("\t <isMatchRegularExpression> Could not compile regex \"a(b\": ", 0), 0u) << messages[4];
    EXPECT_GT(messages[4].size(), std::string("\t <isMatchRegularExpression> Could not compile regex \"a(b\": ").size());
}

TEST(Parsing, FindRangeForParameterValue) {
    // The range is the offset and length of the value after the marker, up to the terminator or
    // the end of the text. In the first row the marker starts at 9, so the value starts at 18 and
    // secret is 6 long. Empty values are passed over, and {0, 0} means no non-empty value was
    // found.
    const struct {
        const char* text;
        TextRange range;
    } cases[] = {
        {"user=ann&password=secret&x=1", {18, 6}},
        {"password=secret", {9, 6}},           // marker at the very start, value to the end
        {"password=&password=abc&", {19, 3}},  // an empty value is skipped
        {"password=&", {0, 0}},
        {"password=", {0, 0}},
        {"user=ann", {0, 0}},
        {"", {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindRangeForParameterValue(c.text, "password=", "&"), c.range) << c.text;
}

class DirectoryCreation : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel runs apart, and removing first clears anything an aborted
        // run left behind.
        root_ = fs::temp_directory_path() / ("kep-mkdir-" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

TEST_F(DirectoryCreation, CreatesMissingParentsAndReportsOnlyTheLastStep) {
    const fs::path deep = root_ / "a" / "b" / "c";
    // The result is true only when this call made the final folder. An existing folder, a path
    // through a regular file, empty text and the root all give false.
    EXPECT_TRUE(createDirectoryRecursivelyAtPath(deep.string()));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_FALSE(createDirectoryRecursivelyAtPath(deep.string())); // already there
    EXPECT_TRUE(createDirectoryRecursivelyAtPath((root_ / "a" / "d/").string())); // trailing slash
    EXPECT_TRUE(fs::is_directory(root_ / "a" / "d"));

    std::ofstream(root_ / "file") << "x";
    EXPECT_FALSE(createDirectoryRecursivelyAtPath((root_ / "file" / "sub").string()));
    EXPECT_FALSE(createDirectoryRecursivelyAtPath(""));
    EXPECT_FALSE(createDirectoryRecursivelyAtPath("/"));
}

TEST(Waiting, WaitForSecondsBlocksAtLeastTheGivenTime) {
    const auto start = std::chrono::steady_clock::now();
    // Sleeping may overshoot, but the elapsed time must not fall below 50 ms.
    waitForSeconds(0.05);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    // Nonsense durations return instead of wrapping into a huge sleep.
    waitForSeconds(-1);
    waitForSeconds(std::nan(""));
    // No assertion follows; these calls only need to return.
    waitForSeconds(0.0004);
}

TEST(Randomness, RandomNumbersAreTheCLibraryGeneratorModulo255) {
    // Reseeding with the same value replays the C library sequence, so each draw can be checked
    // against random() % 255, which always lies in 0 to 254.
    srandom(7);
    std::vector<int> drawn;
    for (int i = 0; i < 2000; ++i)
        drawn.push_back(GetRandomNumber());
    srandom(7);
    for (size_t i = 0; i < drawn.size(); ++i) {
        ASSERT_EQ(drawn[i], static_cast<int>(random() % 255)) << i;
        ASSERT_LE(drawn[i], 254);
    }
}
