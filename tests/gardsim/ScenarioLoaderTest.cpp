// Loading scenario files: what a good file yields, and that a bad one is refused with
// the key at fault and what was expected there.
#include "runtime/ScenarioLoader.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace gardsim;

namespace {

// Wraps LoadScenarioText with the file name "s.json", so every error message starts with "s.json:
// ". The default folder "/nonexistent" makes any file named in the text fail to resolve, as the
// downloads case below expects with "/nonexistent/missing.tar.gz".
std::variant<Scenario, ScenarioError> Load(const std::string& text, const std::string& folder = "/nonexistent") {
    return LoadScenarioText(text, folder, "s.json");
}

TEST(ScenarioLoader, ReadsCommentedScenarioWithDefaultsForWhatIsLeftOut) {
    const auto loaded = Load(R"(// the demo server
{
  "serverName": "lab-gard",
    // keys as the agent holds them
  "keys": {"veskShared": "000102030405060708090a0b0c0d0e0f", "softwareList": "ABCDEFGHIJKLMNOP",
           "tripleDes": [{"index": 7, "key": "0123456789abcdeffedcba987654321089abcdef01234567"}], "handOut": 7},
  "ports": {"veskUdp": [18905], "https": []},
  "status": {"deviceState": 2, "fastOpswat": true},
  "providers": [{"name": "Local", "default": true}, {"name": "LDAP"}],
  "timing": {"vlanChangeDelay": 3},
  "assessments": {"av": {"report": "accept", "requirements": [
      {"id": "r1", "checks": [{"id": "c1", "type": 505, "param": "ANY"}]}]}},
  "users": [{"name": "ann", "password": "x", "outcome": "assessment", "assessment": "av", "timing": {"dhcpRenewDelay": 2}},
            {"name": "bob", "password": "y", "outcome": "error", "error": 5014}]
})");
    // gtest evaluates the streamed message only when the assertion fails, so
    // std::get<ScenarioError> runs only when the variant really holds an error and cannot throw on
    // success.
    ASSERT_TRUE(std::holds_alternative<Scenario>(loaded)) << std::get<ScenarioError>(loaded).message;
    const Scenario& s = std::get<Scenario>(loaded);
    EXPECT_EQ(s.serverName, "lab-gard");
    // The 32 hex digits of keys.veskShared become 16 bytes, the last being 0x0f.
    EXPECT_EQ(s.veskSharedKey.size(), 16u);
    EXPECT_EQ(s.veskSharedKey[15], 0x0f);
    EXPECT_EQ(TextOf(s.softwareListKey), "ABCDEFGHIJKLMNOP");
    // handOut must name an index listed under tripleDes. The error cases show handOut 3 refused
    // when no such entry exists.
    EXPECT_EQ(s.handOutKeyIndex, 7u);
    EXPECT_EQ(s.ports.veskUdp, std::vector<uint16_t>{18905});
    EXPECT_EQ(s.ports.http, std::vector<uint16_t>{80});
    EXPECT_TRUE(s.ports.https.empty());
    EXPECT_EQ(s.status.deviceState, 2);
    EXPECT_TRUE(s.status.dynamicUrls);
    ASSERT_EQ(s.providers.size(), 2u);
    EXPECT_TRUE(s.providers[0].isDefault);
    ASSERT_EQ(s.users.size(), 2u);
    EXPECT_EQ(s.users[0].timing.vlanChangeDelay, 3) << "the scenario's timing is the user's starting point";
    // Ann's own timing sets dhcpRenewDelay to 2 while vlanChangeDelay 3 still comes from the
    // scenario, so user timing overrides field by field instead of replacing the whole block.
    EXPECT_EQ(s.users[0].timing.dhcpRenewDelay, 2);
    EXPECT_EQ(s.users[1].errorCode, 5014);
    EXPECT_EQ(s.assessments.at("av").reportPolicy, ReportPolicy::Accept);
    EXPECT_EQ(s.assessments.at("av").requirements[0].checks[0].type, 505);
}

// Each case pairs a scenario text with the whole expected message. The key path uses dots for
// object keys and [i] for array positions, as in users[1].name or
// assessments.a.requirements[0].checks[0].typo.
TEST(ScenarioLoader, NamesTheKeyAndWhatWasExpected) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{", "s.json: not valid JSON at line 2, column 1: unterminated object"},
        {"[]", "s.json: expected a JSON object at the top"},
        {R"({"serverNmae": "x"})", "s.json: serverNmae: unknown key"},
        {R"({"serverName": 5})", "s.json: serverName: expected a string, got a number"},
        {R"({"ports": {"http": [80, 70000]}})", "s.json: ports.http[1]: expected a port from 0 to 65535"},
        {R"({"keys": {"veskShared": "abcd"}})", "s.json: keys.veskShared: expected 32 hexadecimal digits (16 bytes)"},
        {R"({"keys": {"softwareList": "short"}})", "s.json: keys.softwareList: expected 16 printable ASCII characters"},
        {R"({"keys": {"handOut": 3}})", "s.json: keys.handOut: expected the index of a key listed in \"tripleDes\""},
        {R"({"status": {"deviceState": 1.5}})", "s.json: status.deviceState: expected a whole number from 0 to 255, got 1.5"},
        {R"({"users": [{"name": "a", "outcome": "maybe"}]})",
         "s.json: users[0].outcome: expected one of \"success\", \"assessment\", \"aup\", \"error\", got \"maybe\""},
        {R"({"users": [{"name": "a", "outcome": "assessment", "assessment": "none"}]})",
         "s.json: users[0].assessment: expected the name of an entry of \"assessments\""},
        {R"({"users": [{"name": "a", "outcome": "error"}]})",
         "s.json: users[0].error: expected the page's error code for outcome \"error\""},
        {R"({"users": [{"name": "a"}, {"name": "a"}]})", "s.json: users[1].name: expected a user name used once"},
        {R"({"users": [{"name": "a", "message": "x-->y"}]})",
         "s.json: users[0].message: must not contain \"-->\" (it would end the page comment)"},
        {R"({"downloads": {"/a.tar.gz": "missing.tar.gz"}})", "s.json: downloads./a.tar.gz: file \"/nonexistent/missing.tar.gz\" not found"},
        {R"({"discovery": {"mode": "refresh", "url": "ftp://x"}})", "s.json: discovery.url: expected an http:// or https:// URL"},
        {R"({"assessments": {"a": {"requirements": [{"id": "r", "checks": [{"id": "c", "typo": 1}]}]}}})",
         "s.json: assessments.a.requirements[0].checks[0].typo: unknown key"},
    };
    // ASSERT stops the loop at the first text that loads without error. Streaming the text names
    // which case failed.
    for (const auto& [text, expected] : cases) {
        const auto loaded = Load(text);
        ASSERT_TRUE(std::holds_alternative<ScenarioError>(loaded)) << text;
        EXPECT_EQ(std::get<ScenarioError>(loaded).message, expected) << text;
    }
}

// Paths under dynamicUrls[].file and downloads are resolved against the folder passed as the
// second argument. The loaded scenario holds the full path, plus a Base64 SHA-256 fingerprint of
// the file's contents for dynamic URLs.
TEST(ScenarioLoader, ResolvesFilesAgainstTheScenarioFolderAndFingerprintsThem) {
    // QTemporaryDir deletes the folder and setting.xml when the test ends.
    QTemporaryDir folder;
    QFile file(folder.filePath("setting.xml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("abc");
    file.close();
    const auto loaded = Load(R"({"dynamicUrls": [{"type": 5, "url": "http://{server}/setting.xml", "file": "setting.xml"}],
                                 "downloads": {"/x": "setting.xml"}})",
                             folder.path().toStdString());
    ASSERT_TRUE(std::holds_alternative<Scenario>(loaded)) << std::get<ScenarioError>(loaded).message;
    const Scenario& s = std::get<Scenario>(loaded);
    EXPECT_EQ(s.dynamicUrls[0].file, folder.filePath("setting.xml").toStdString());
    // Base64 of SHA-256("abc").
    EXPECT_EQ(s.dynamicUrls[0].fingerprint, "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
    EXPECT_EQ(s.downloads.at("/x"), folder.filePath("setting.xml").toStdString());
}

}  // namespace
