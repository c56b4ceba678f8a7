#pragma once
// What the simulated enforcement server is and how it answers: the plain record that a
// scenario file is loaded into (runtime/ScenarioLoader) and every answer is built from.
#include "logic/Bytes.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gardsim {

// Page fields about DHCP renewal, VLAN change and closing the agent's screens.
struct PageTiming {
    int dhcpReleaseDelay = 0;
    int dhcpRenewDelay = 0;
    int vlanChangeDelay = 0;
    int logoutDhcpReleaseDelay = 0;
    int logoutDhcpRenewDelay = 0;
    int logoutVlanChangeDelay = 0;
    int oobHeartbeatTimeout = 0;
    bool autoCloseLogin = true;
    int autoCloseLoginTime = 5;
    bool autoCloseLogout = true;
    int autoCloseLogoutTime = 5;
    bool logoffOnExit = false;
};

struct ProviderEntry {
    std::string name;
    bool isDefault = false;
};

struct ChallengeSpec {
    std::string question;
    std::string answer;
    bool showAnswer = false;  // the agent shows the answer field in clear
};

enum class LoginOutcome { Success, Assessment, Aup, Error };

struct UserEntry {
    std::string name;
    std::string password;
    std::optional<std::string> provider;  // when set, the only provider this user logs in with
    std::optional<ChallengeSpec> challenge;
    LoginOutcome outcome = LoginOutcome::Success;
    int errorCode = 0;           // outcome Error: the page's "error" value
    std::string assessment;      // outcome Assessment: name of the scenario's assessment
    std::string message;         // "X-Velgano-ShowMessage", empty for none
    int sessionTime = 0;         // "X-Velgano-DM-Session-Time" for assessment and AUP pages
    PageTiming timing;
};

struct CheckSpec {
    std::string id;
    int category = 0;
    int type = 0;
    int operation = 0;
    std::string param;
    std::string value;  // "{today}" becomes the serving day as month/day/year
    int valueType = 0;
};

struct RequirementSpec {
    std::string id;
    std::string name;
    std::string version;
    std::string description;
    int type = 0;
    int optional = 0;  // 0 mandatory, 1 optional, 2 audit
    std::string path;
    int action = 0;
    std::string criteria;
    std::vector<CheckSpec> checks;
};

// How the report that follows a requirement document is judged.
enum class ReportPolicy { Evaluate, Accept, Reject };

struct AssessmentSpec {
    std::vector<RequirementSpec> requirements;
    ReportPolicy reportPolicy = ReportPolicy::Evaluate;
};

// Fields of the status word that do not follow from the login state.
struct StatusSpec {
    int deviceState = 0;
    bool layer3 = false;
    bool inVpnTable = false;
    bool winAdSso = false;
    bool osMismatch = false;
    bool failOpen = false;
    bool failClose = false;
    bool vpnSsoRequired = false;
    bool rimoV2SsoRequired = false;
    bool syncRetry = false;
    bool rekey = false;
    bool dynamicUrls = true;
    bool rediscovery = false;
    bool fastOpswat = false;
    int loggedOutState = 0;   // Vesk state before login
    int loggedInState = 1;    // after a successful login
    int quarantinedState = 2; // after a failed assessment or a rejected AUP
};

struct AgentUpgradeSpec {
    std::string version = "4.9.5.3";
    bool mandatory = false;
    bool available = true;
};

struct OpswatSpec {
    std::string version;
    std::string url;
    bool mandatory = false;
};

struct DynamicUrlSpec {
    int type = 0;  // 0 posture, 1 agent upgrade, 2 OPSWAT package, 5 configuration, 6 logout
    std::string url;
    std::string version;
    std::optional<uint32_t> flags;  // none: worked out per request
    bool mandatory = false;
    std::string file;               // served at the URL's path; relative to the scenario folder
    bool onlyWhenChanged = true;    // type 5: left out when the agent's fingerprint matches
    std::string fingerprint;        // Base64 of the SHA-256 of `file`, worked out at load
};

enum class DiscoveryMode { Gard, Pylo, Refresh, Redirect };

struct DiscoverySpec {
    DiscoveryMode mode = DiscoveryMode::Gard;
    // Refresh and redirect target; the path it names answers like Gard mode.
    std::string url = "http://{server}/auth/discovered";
};

struct TlsSpec {
    std::string certificateFile;  // PEM; empty: generate a self-signed one at start
    std::string keyFile;
    std::string exportCertificate; // where to write the certificate in use, empty for nowhere
};

struct PortSpec {
    std::vector<uint16_t> veskUdp{8905, 8906};
    std::vector<uint16_t> http{80};
    std::vector<uint16_t> https{443, 8905};
};

struct Scenario {
    std::string folder;      // the scenario file's folder; relative file names start here
    std::string serverName = "gardsim";
    std::string publicHost;  // replaces "{server}"; empty: the address a request arrived at
    PortSpec ports;

    // Build settings the agent holds as well ("VeskSharedKey", "SoftwareListKey"); these
    // are the agent's built-in values.
    Bytes veskSharedKey = BytesOf("KepVeskSharedKey");
    Bytes softwareListKey = BytesOf("VelSwListKey2024");
    std::map<uint32_t, Bytes> tripleDesKeys;
    std::optional<uint32_t> handOutKeyIndex;
    int httpsVeskAnswerEncryption = 0;  // 0 or 1

    StatusSpec status;
    std::vector<ProviderEntry> providers;
    AgentUpgradeSpec agentUpgrade;
    OpswatSpec opswat;
    uint32_t vpnSsoDelay = 0;
    std::vector<DynamicUrlSpec> dynamicUrls;
    std::map<std::string, std::string> downloads;  // URL path -> file
    std::vector<uint8_t> silentOperations;          // request codes left unanswered
    bool refuseInvalid = false;                     // no answer to a request with any violation

    DiscoverySpec discovery;
    std::string sessionId;  // handed out in discovery URLs as "sessionId"

    std::vector<UserEntry> users;
    std::map<std::string, AssessmentSpec> assessments;
    PageTiming timing;
    std::string aupPolicyLink = "http://{server}/policy.html";
    int logoutErrorCode = 0;
    std::vector<std::pair<std::string, std::string>> extraPageFields;

    TlsSpec tls;
};

}  // namespace gardsim
