// The HTTP side as the agent meets it, without sockets: discovery, the login paths of
// the scenario's users, the assessment round trip and logout. Request bodies are
// written out as the agent sends them.
#include "GardsimTestSupport.h"

#include "logic/Base64Codec.h"
#include "logic/HttpService.h"
#include "runtime/ScenarioLoader.h"
#include "sys/Rc4.h"

#include <gtest/gtest.h>

using namespace gardsim;


namespace {

// One scenario covers every path the tests drive: a plain user, a challenge user, an AUP user with
// a session time, an assessment user under the av requirements, an error user and a user bound to
// a provider other than the default. The requirement id and description contain &, < and > to test
// escaping, and {today} is filled from the page context's date.
const char* const kScenario = R"({
  "serverName": "lab-gard",
  "sessionId": "S1",
  "keys": {"tripleDes": [{"index": 9, "key": "0123456789abcdeffedcba987654321089abcdef01234567"}], "handOut": 9},
  "providers": [{"name": "Local", "default": true}],
  "timing": {"dhcpReleaseDelay": 3, "dhcpRenewDelay": 2, "vlanChangeDelay": 4, "autoCloseLogin": false,
             "logoutVlanChangeDelay": 6},
  "assessments": {"av": {"requirements": [
      {"id": "need&av", "name": "Anti-virus", "description": "Install <ClamAV>", "criteria": "c1",
       "checks": [{"id": "c1", "type": 505, "param": "ANY", "value": "", "valueType": 0}]},
      {"id": "defs", "optional": 1, "criteria": "c2",
       "checks": [{"id": "c2", "type": 502, "operation": 7, "param": "ClamAV", "value": "{today}", "valueType": 4}]}]}},
  "users": [
    {"name": "ann", "password": "pw"},
    {"name": "carl", "password": "pw", "challenge": {"question": "Your PIN?", "answer": "4711", "showAnswer": true}},
    {"name": "ada", "password": "pw", "outcome": "aup", "sessionTime": 90},
    {"name": "eve", "password": "pw", "outcome": "assessment", "assessment": "av"},
    {"name": "max", "password": "pw", "outcome": "error", "error": 5014, "message": "Too many sessions"},
    {"name": "vpn", "password": "lunar-quilt", "provider": "Orvane VPN"}
  ]})";

// The MAC URL-encoded as it travels in form bodies; decoded it is 00:1B:63:0A:BC:DE, the value the
// pages and Access use.
const std::string kMac = "00%3A1B%3A63%3A0A%3ABC%3ADE";
// Identity parameters that follow the credentials, in the order the agent sends them.
const std::string kIdentityTail = "&os=LINUX%5F64%5F12&osversion=12&architecture=X86%5F64&mac_list=" + kMac +
                                  "&ip_list=192%2E168%2E1%2E20";
// Fields for an empty product list.
const std::string kNoProducts = "&ops=1&avpid=&avpname=&avpversion=&avpfeatures=";

// Stops after the identity tail, so callers add cm and the remaining parameters themselves and can
// vary them.
std::string Credentials(const std::string& user, const std::string& password, const std::string& provider = "Local") {
    return "username=" + user + "&password=" + password + "&provider=" + provider + kIdentityTail;
}

// A complete validate body for a normal login: credentials, identity, cm, the empty product list
// and the scenario's session id S1.
std::string Login(const std::string& user, const std::string& password = "pw", const std::string& provider = "Local") {
    return Credentials(user, password, provider) + "&cm=t7mz2rha" + kNoProducts + "&session_id=S1";
}

// Letters and digits stay, everything else becomes %XX, like the agent's URLEncode.
std::string UrlEncoded(const std::string& text) {
    std::string out;
    for (const unsigned char c : text) {
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", c);
        out += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(escaped);
    }
    return out;
}

// Calls AnswerHttpRequest directly with requests built in memory; the scenario, server state, page
// context and asker persist across calls within a test, so a login changes what later requests
// see.
class LoginFlow : public ::testing::Test {
protected:
    LoginFlow() : state_(CountingRandom(1)) {
        // std::get throws bad_variant_access if the scenario fails to load, which fails every test
        // of the fixture.
        auto loaded = LoadScenarioText(kScenario, "/tmp", "flow.json");
        scenario_ = std::get<Scenario>(loaded);
        context_ = {"10.0.0.1", "192.168.1.20", "07/04/2024"};
        asker_ = {Hex("c0a80114"), "10.0.0.1"};
    }

    // Posts a form body, by default with the trailing zero byte the agent sends; passing false
    // leaves it off so the missing-terminator violation can be tested.
    PageAnswer Post(const std::string& path, const std::string& body, bool terminated = true) {
        HttpRequest request;
        request.method = "POST";
        request.path = path;
        request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
        request.body = BytesOf(body);
        if (terminated) request.body.push_back(0);
        return AnswerHttpRequest(request, true, scenario_, state_, context_, asker_);
    }
    PageAnswer Get(const std::string& path) {
        HttpRequest request;
        request.method = "GET";
        request.path = path;
        return AnswerHttpRequest(request, false, scenario_, state_, context_, asker_);
    }
    // Posts to the validate page, keeps the whole answer in last_ for later violation and record
    // checks, and returns the page's comment fields.
    std::map<std::string, std::string> Validate(const std::string& body) {
        last_ = Post("/auth/velgano_validate.jsp", body);
        EXPECT_EQ(last_.status, 200);
        return Fields(last_.body);
    }
    // Access state of the workstation whose MAC is kMac.
    AccessState Access() { return state_.accessOf({"00:1B:63:0A:BC:DE"}); }

    Scenario scenario_;
    ServerState state_;
    PageContext context_;
    VeskAsker asker_;
    PageAnswer last_;
};

TEST_F(LoginFlow, PlainLoginAdmitsTheWorkstationAndLogoutEndsIt) {
    auto page = Validate(Login("ann"));
    EXPECT_TRUE(last_.violations.empty()) << last_.violations.front();
    EXPECT_EQ(page["error"], "0");
    EXPECT_EQ(page["X-Velgano-GARD"], "lab-gard");
    EXPECT_EQ(page["X-Velgano-Client-MAC"], "00:1B:63:0A:BC:DE");
    EXPECT_EQ(page["X-Velgano-DHCP-Release-Delay"], "3");
    EXPECT_EQ(page["X-Velgano-DHCP-Renew-Delay"], "2");
    EXPECT_EQ(page["X-Velgano-VLAN-Change-Delay"], "4");
    EXPECT_EQ(page["X-Velgano-Auto-Close-Login-Scr"], "0");
    const std::string userKey = page["X-Velgano-UserKey"];
    EXPECT_EQ(userKey.size(), 24u);
    EXPECT_EQ(Access(), AccessState::LoggedIn);

    // Logout carries the user key the login page handed out; afterwards the workstation counts as
    // logged out again.
    last_ = Post("/auth/client_logout.jsp", "mac_list=" + kMac + "&ip_list=192%2E168%2E1%2E20&user_key=" + userKey + "&session_id=S1");
    page = Fields(last_.body);
    EXPECT_TRUE(last_.violations.empty()) << last_.violations.front();
    EXPECT_EQ(page["error"], "0");
    EXPECT_EQ(page["X-Velgano-Logout-VLAN-Change-Delay"], "6");
    EXPECT_EQ(page["X-Velgano-Auto-Close-Logout-Scr"], "1");
    EXPECT_EQ(Access(), AccessState::LoggedOut);
}

// Wrong password and unknown user both give 100; an unknown provider, or a user under a provider
// other than its own, gives 5000; the error user gives its configured code.
TEST_F(LoginFlow, RefusalsCarryThePagesErrorCodes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {Login("ann", "wrong"), "100"},
        {Login("nobody"), "100"},
        {Login("ann", "pw", "Elsewhere"), "5000"},
        {Login("vpn", "lunar-quilt", "Local"), "5000"},
        {Login("vpn", "lunar-quilt", "Orvane%20VPN"), "0"},
        {Login("max"), "5014"},
    };
    for (const auto& [body, code] : cases) EXPECT_EQ(Validate(body)["error"], code) << body;
    EXPECT_EQ(Validate(Login("max"))["X-Velgano-ShowMessage"], "Too many sessions");
    // A cm value the page does not know is refused outright with HTTP 400 rather than an error
    // code in the page.
    EXPECT_EQ(Post("/auth/velgano_validate.jsp", Credentials("ann", "pw") + "&cm=zzz").status, 400);
}

// A challenge login answers 1 with the question and a state; the right answer with a fresh state
// admits, and sending the same answer again is refused with 100 and a violation naming the state.
TEST_F(LoginFlow, ChallengeIsAnsweredOnceWithItsState) {
    auto page = Validate(Login("carl"));
    EXPECT_EQ(page["error"], "1");
    EXPECT_EQ(page["X-Velgano-Reply-Message"], "Your PIN?");
    EXPECT_EQ(page["X-Velgano-Prompt"], "1");
    const std::string challengeState = page["X-Velgano-State"];
    ASSERT_FALSE(challengeState.empty());
    const std::string answer = Credentials("carl", "4711") + "&cm=t7mz2rha&state=" + challengeState + "&session_id=S1";
    // The wrong answer, sent without session_id, fails with 100.
    EXPECT_EQ(Validate(Credentials("carl", "0000") + "&cm=t7mz2rha&state=" + challengeState)["error"], "100");

    page = Validate(Login("carl"));
    const std::string second = Credentials("carl", "4711") + "&cm=t7mz2rha&state=" + page["X-Velgano-State"] + "&session_id=S1";
    EXPECT_EQ(Validate(second)["error"], "0");
    EXPECT_TRUE(last_.violations.empty()) << last_.violations.front();
    EXPECT_EQ(Validate(second)["error"], "100") << "a state is good for one answer";
    EXPECT_EQ(last_.violations.front(), "challenge state was never handed out (or was answered already)");
}

// The reply to an AUP is matched by the same credentials plus a cm value: one value accepts and
// logs in, the other rejects with 5012 and quarantines. After a rejection nothing is pending, so
// sending it again falls back to 100.
TEST_F(LoginFlow, AupIsMatchedByCredentialsAndAcceptedOrRejected) {
    auto page = Validate(Login("ada"));
    EXPECT_EQ(page["error"], "1030");
    EXPECT_EQ(page["X-Velgano-DM-Policy"], "http://10.0.0.1/policy.html");
    EXPECT_EQ(page["X-Velgano-DM-Session-Time"], "90");
    // The accept body leaves out osversion and architecture, and the test expects no violations
    // for it.
    const std::string accept = "username=ada&password=pw&provider=Local&os=LINUX%5F64%5F12&mac_list=" + kMac +
                               "&ip_list=192%2E168%2E1%2E20&cm=h2pyk9ct" + kNoProducts + "&session_id=S1";
    EXPECT_EQ(Validate(accept)["error"], "0");
    EXPECT_TRUE(last_.violations.empty()) << last_.violations.front();
    EXPECT_EQ(Access(), AccessState::LoggedIn);

    Validate(Login("ada"));
    std::string reject = accept;
    // Swaps only the cm value and keeps every other parameter the same.
    reject.replace(reject.find("h2pyk9ct"), 8, "r5dulq3n");
    EXPECT_EQ(Validate(reject)["error"], "5012");
    EXPECT_EQ(Access(), AccessState::Quarantined);
    EXPECT_EQ(Validate(reject)["error"], "100") << "nothing left to answer";
}

// Adds the agent's side of an assessment: Begin logs eve in and deciphers the requirement
// document, and Report builds a report body enciphered under the same derived key.
class AssessmentFlow : public LoginFlow {
protected:
    // Logs eve in and deciphers the requirement document the way the agent does.
    void Begin() {
        page_ = Validate(Login("eve"));
        ASSERT_EQ(page_["error"], "1010");
        // The Ref field holds the per-login key enciphered with the fixed list key; it is
        // base64-decoded and deciphered in place with RC4, and the result then deciphers the
        // software list the same way.
        Bytes derived = DecodeBase64(page_["X-Velgano-Ref"]).value();
        const Bytes listKey = BytesOf("VelSwListKey2024");
        doRC4(derived.data(), derived.size(), listKey.data(), listKey.size());
        derivedKey_ = derived;
        Bytes document = DecodeBase64(page_["X-Velgano-DM-Software-List"]).value();
        doRC4(document.data(), document.size(), derivedKey_.data(), derivedKey_.size());
        document_ = TextOf(document);
    }

    // The packages argument is spliced in raw, so tests can leave ids unescaped or put elements
    // out of order. The enciphered XML is base64-encoded and then URL-encoded, because base64's +,
    // / and = would otherwise be read as form syntax.
    std::string Report(const std::string& packages) {
        const std::string xml = "<report><version>1000</version><encryption>0</encryption><key></key>"
                                "<os_type>LINUX_64_12</os_type><osversion>12</osversion><build_number>0</build_number>"
                                "<architecture>X86_64</architecture><user_name>eve</user_name><agent>4.9.5.3</agent>"
                                "<opswat>1.0</opswat><sys_name>ws1</sys_name><sys_user>Eve &amp; Co</sys_user>"
                                "<sys_domain>n/a</sys_domain><sys_user_domain>n/a</sys_user_domain>"
                                "<av><av_prod_id>ClamAV</av_prod_id><av_prod_name>ClamAV</av_prod_name>"
                                "<av_prod_version>1.4.6</av_prod_version><av_def_version>27500</av_def_version>"
                                "<av_def_date>2024.07.03-10-00-00</av_def_date><av_prod_features>AV</av_prod_features></av>" +
                                packages + "</report>";
        Bytes bytes = BytesOf(xml);
        doRC4(bytes.data(), bytes.size(), derivedKey_.data(), derivedKey_.size());
        return Credentials("eve", "pw") + "&cm=q4nejx8d" + kNoProducts + "&user_key=" + page_["X-Velgano-UserKey"] +
               "&dm_report=" + UrlEncoded(EncodeBase64(bytes)) + "&session_id=S1&supportmacaup=true";
    }

    std::map<std::string, std::string> page_;
    Bytes derivedKey_;
    std::string document_;
};

// The document escapes & < > in id and description, writes empty tags for fields a requirement
// lacks, and puts the context date in place of {today}.
TEST_F(AssessmentFlow, SendsTheRequirementsUnderTheDerivedKey) {
    Begin();
    EXPECT_EQ(page_["X-Velgano-DM-Scan-Req"], "1");
    EXPECT_EQ(document_,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><requirements><version>1000</version><encryption>0</encryption>"
              "<package><id>need&amp;av</id><name>Anti-virus</name><version></version>"
              "<description>Install &lt;ClamAV&gt;</description><type>0</type><optional>0</optional><path></path>"
              "<action>0</action><criteria>c1</criteria><check><id>c1</id><category>0</category><type>505</type>"
              "<operation>0</operation><param>ANY</param><value></value><value_type>0</value_type></check></package>"
              "<package><id>defs</id><name></name><version></version><description></description><type>0</type>"
              "<optional>1</optional><path></path><action>0</action><criteria>c2</criteria><check><id>c2</id>"
              "<category>0</category><type>502</type><operation>7</operation><param>ClamAV</param>"
              "<value>07/04/2024</value><value_type>4</value_type></check></package></requirements>");
}

// Requirement defs is optional and reported failed while need&av passes; the admission keeps the
// user key from the login page, and the record holds sys_user with its entity decoded.
TEST_F(AssessmentFlow, AReportThatMeetsTheMandatoryRequirementsAdmits) {
    Begin();
    // The optional requirement may fail; the identifier travels unescaped.
    auto page = Validate(Report("<package><id>defs</id><status>0</status><check><chk_id>c2</chk_id><chk_status>0</chk_status></check></package>"
                                "<package><id>need&av</id><status>1</status><check><chk_id>c1</chk_id><chk_status>1</chk_status></check></package>"));
    EXPECT_TRUE(last_.violations.empty()) << last_.violations.front();
    EXPECT_EQ(page["error"], "0");
    EXPECT_EQ(page["X-Velgano-UserKey"], page_["X-Velgano-UserKey"]);
    EXPECT_EQ(Access(), AccessState::LoggedIn);
    EXPECT_EQ(last_.record.find("report")->find("sys_user")->dump(), "\"Eve & Co\"");
}

// A failed mandatory requirement quarantines with 5008 and the page still carries the DHCP delays;
// a second Begin logs in again so that a malformed report can be tried.
TEST_F(AssessmentFlow, AFailedOrMisorderedReportQuarantines) {
    Begin();
    auto page = Validate(Report("<package><id>need&av</id><status>0</status><check><chk_id>c1</chk_id><chk_status>0</chk_status></check></package>"
                                "<package><id>defs</id><status>1</status><check><chk_id>c2</chk_id><chk_status>-1</chk_status></check></package>"));
    EXPECT_EQ(page["error"], "5008");
    EXPECT_EQ(page["X-Velgano-DHCP-Renew-Delay"], "2") << "the failed-assessment end reads the delays too";
    EXPECT_TRUE(last_.violations.empty()) << last_.violations.front();
    EXPECT_EQ(Access(), AccessState::Quarantined);

    Begin();
    // Status before identifier: the reading stops there.
    page = Validate(Report("<package><status>1</status><id>need&av</id></package>"));
    EXPECT_EQ(page["error"], "5008");
    ASSERT_FALSE(last_.violations.empty());
    // rfind from position 0 matches only at the start, so this checks that the violation begins
    // with that prefix.
    EXPECT_EQ(last_.violations.front().rfind("element order: expected \"<id>\"", 0), 0u) << last_.violations.front();
}

// The body has no zero byte, puts password after provider and carries dm_report in a plain login.
// Each fault is noted in order, and every later parameter is reported as coming after the
// misplaced dm_report. The password is masked as * among the recorded parameters.
TEST_F(LoginFlow, NotesParametersOutOfOrderAndAMissingTerminator) {
    const std::string body = "username=ann&provider=Local&password=pw" + kIdentityTail + "&cm=t7mz2rha&dm_report=x" + kNoProducts;
    last_ = Post("/auth/velgano_validate.jsp", body, false);
    const std::vector<std::string> expected = {
        "body does not end in a zero byte", "\"password\" comes after \"provider\"",
        "\"dm_report\" does not belong to this request", "\"ops\" comes after \"dm_report\"",
        "\"avpid\" comes after \"dm_report\"", "\"avpname\" comes after \"dm_report\"",
        "\"avpversion\" comes after \"dm_report\"", "\"avpfeatures\" comes after \"dm_report\""};
    EXPECT_EQ(last_.violations, expected);
    const std::string params = last_.record.find("params")->dump();
    EXPECT_NE(params.find("[\"password\",\"*\"]"), std::string::npos) << params;
}

// One scenario in each discovery mode: a plain text line in either header style, a 302 whose
// Location has {server} and {sessionId} filled in, and an HTML refresh to the same URL. An unknown
// path gives 404.
TEST_F(LoginFlow, DiscoveryAnswersInEachMode) {
    PageAnswer answer = Get("/auth/discovery");
    EXPECT_EQ(answer.body, "X-Velgano-GARD=lab-gard");

    scenario_.discovery.mode = DiscoveryMode::Pylo;
    EXPECT_EQ(Get("/auth/discovery").body, "X-PYLO-PDP=lab-gard");

    scenario_.discovery = {DiscoveryMode::Redirect, "https://{server}/auth/landing?sessionId={sessionId}&x=1"};
    answer = Get("/auth/discovery");
    EXPECT_EQ(answer.status, 302);
    EXPECT_EQ(answer.headers.front(), (std::pair<std::string, std::string>("Location", "https://10.0.0.1/auth/landing?sessionId=S1&x=1")));
    EXPECT_EQ(Get("/auth/landing").body, "X-Velgano-GARD=lab-gard");

    scenario_.discovery.mode = DiscoveryMode::Refresh;
    answer = Get("/auth/discovery");
    EXPECT_NE(answer.body.find("<meta http-equiv=\"refresh\" content=\"0; url=https://10.0.0.1/auth/landing?sessionId=S1&x=1\">"),
              std::string::npos)
        << answer.body;
    EXPECT_EQ(Get("/nothing").status, 404);
}

TEST_F(LoginFlow, DynamicPathsServeTheLoginPageAndFiles) {
    // Dynamic URLs bind paths to pages: the login page, the logout page, and a file served from
    // disk to GET only; download entries bind a path straight to a file.
    scenario_.dynamicUrls = {{0, "https://{server}/portal/login.jsp", "", std::nullopt, false, "", true, ""},
                             {6, "https://{server}/portal/bye.jsp", "", std::nullopt, false, "", true, ""},
                             {5, "http://{server}/cfg/setting.xml", "1", std::nullopt, false, "/srv/setting.xml", true, "x"}};
    scenario_.downloads = {{"/velgano_download/KepA/KepAgent_MacOSX.tar.gz", "/srv/agent.tar.gz"}};
    last_ = Post("/portal/login.jsp", Login("ann"));
    EXPECT_EQ(Fields(last_.body)["error"], "0");
    // An empty user key is still recorded as a logout operation.
    last_ = Post("/portal/bye.jsp", "mac_list=" + kMac + "&ip_list=192%2E168%2E1%2E20&user_key=");
    EXPECT_EQ(last_.record.find("operation")->dump(), "\"logout\"");
    // fileToServe names the file the caller is to send; the answer itself does not read it.
    EXPECT_EQ(Get("/cfg/setting.xml").fileToServe, "/srv/setting.xml");
    EXPECT_EQ(Get("/velgano_download/KepA/KepAgent_MacOSX.tar.gz").fileToServe, "/srv/agent.tar.gz");
    EXPECT_EQ(Post("/cfg/setting.xml", "").status, 404);
}

// A status query sent base64-encoded in clear over HTTPS: the answer is base64 as well, and its
// headers hand out the key that handOut selects, index 9.
TEST_F(LoginFlow, StatusQueryOverHttpsAnswersInClearAndHandsOutTheKey) {
    // Operation 17 in clear (type 0), IV 0102030405, one interface.
    const Bytes request = Hex("00000046 01 00 0102030405 | 0000000c 0a0b0c0d0e 76656c67616e6f | 11 | 00000007 342e392e352e33 |"
                              "0000000d 4c494e55585f36345f31325f30 | 0000000a c0a80114 001b630abcde");
    last_ = Post("/auth/vesk", EncodeBase64(request));
    ASSERT_EQ(last_.status, 200) << last_.body;
    EXPECT_TRUE(last_.violations.empty()) << last_.violations.front();
    // Answer IV from the counting source (01..05), status word of a logged-out station.
    EXPECT_EQ(DecodeBase64(last_.body), Hex("00000034 01 00 0102030405 | 0000000c 0a0b0c0d0e 76656c67616e6f |"
                                            "00000008 6c61622d67617264 | 12 | 00000008 04000000 c0a80114"));
    const std::vector<std::pair<std::string, std::string>> keyHeaders = {
        {"Content-Type", "text/plain; charset=UTF-8"},
        {"X-Velgano-VESKKey", "ASNFZ4mrze/+3LqYdlQyEImrze8BI0Vn"},
        {"X-Velgano-VESKKeyIndex", "9"}};
    EXPECT_EQ(last_.headers, keyHeaders);
    // A body that is not base64 is refused with 400.
    EXPECT_EQ(Post("/auth/vesk", "not base64").status, 400);
}

}  // namespace
