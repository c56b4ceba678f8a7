#pragma once
// Decisions of the discovery and status loops: which candidates a pass tries and in
// which order, the port of a protocol, the back-off of failed passes, which interface may
// carry HTTP(S) discovery and whether a layer-2 answer came from our own address.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// "UDP", "HTTP", "HTTPS", "unknown".
const char* ProtocolName(int protocol);

// 8905, or 8906 for UDP to a layer-3 server that is not a Pylo server.
uint16_t CurrentUsingPort(bool quillonConnection, int protocol, int layer);

// A candidate: a host with its kind. A decimal text is a server used before and its
// stored layer; "G" the default gateway (layer 2); "H" a discovery host (layer 3).
struct DiscoveryTarget {
    std::string host;
    std::string type;
    bool operator==(const DiscoveryTarget&) const = default;
};

struct PreviousServer {
    std::string name;
    std::optional<std::string> layer;  // as the session store keeps it
};

// "DiscoveryHost" of the three machine and user stores (empty when missing).
struct DiscoveryHosts {
    std::string profile;  // h1: setting.plist of the resources
    std::string quillon;  // h2: the user's setting.xml
    std::string root;     // h3: the machine's setting.xml
};

// The candidates in the order they are collected; callers walk them from the last to the
// first. `previous` is none when no session store exists. Logs the collection lines.
std::vector<DiscoveryTarget> CollectTargets(int protocol, const std::optional<std::vector<PreviousServer>>& previous,
                                            const std::string& gateway, const DiscoveryHosts& hosts);

// "Previous Server", "Default Gateway", "Discovery Host", "Unknown".
const char* GetTargetType(const std::string& type);
// 2 for "G", 3 for "H", the number of a previous-server entry, 0 otherwise.
int TargetLayer(const std::string& type);
bool IsPreviousServerType(const std::string& type);

// HTTP(S) discovery leaves out interfaces whose gateway or address is empty or begins
// with "169.254." or "0.".
bool IsUsableForHttpDiscovery(const std::string& gateway, const std::string& address);

// The layer a status answer puts the server on: 2 for a Pylo server, else 3 when the
// answer says so, else 2.
int LayerFromAnswer(bool dynamicUrlsSupported, bool answerSaysL3);

// The 4-byte responder address equals the interface's dotted address.
bool ResponderMatchesInterface(const std::optional<std::vector<uint8_t>>& responder, const std::string& interfaceIP);
// Dotted text of a 4-byte address for log lines; "(none)" otherwise.
std::string ResponderText(const std::optional<std::vector<uint8_t>>& responder);

// The discovery interval after a pass.
struct BackoffInput {
    bool serverKnown = false;
    int networkChangeDetectState = 0;
    bool abortFlag = false;
    int discoveryResetCount = 0;
    unsigned discoveryCount = 0;        // failed passes before this one
    bool networkChangeDetectEnabled = true;
    double interval = 5.0;              // the interval of this pass
};
struct BackoffResult {
    double interval = 5.0;
    unsigned discoveryCount = 0;
    bool operator==(const BackoffResult&) const = default;
};
BackoffResult NextDiscoveryInterval(const BackoffInput& input);
