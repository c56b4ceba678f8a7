/*
 * Pure helpers for the discovery loop. CollectTargets builds a pass's candidate list for a
 * protocol, and each candidate's type text later gives its label and layer through GetTargetType
 * and TargetLayer. CurrentUsingPort picks the port. NextDiscoveryInterval is called after every
 * pass and returns the next interval with the failed-pass count, which the caller feeds back in on
 * the next pass.
 */
#include "core/logic/DiscoveryRules.h"

#include "core/logic/AgentConstants.h"
#include "store/KepLog.h"
#include "sys/KepNetInterface.h"
#include "sys/TextUtils.h"

#include <strings.h>

#include <array>

const char* ProtocolName(int protocol) {
    switch (protocol) {
    case KEP_PING_TYPE_UDP: return "UDP";
    case KEP_PING_TYPE_HTTP: return "HTTP";
    case KEP_PING_TYPE_HTTPS: return "HTTPS";
    default: return "unknown";
    }
}

uint16_t CurrentUsingPort(bool quillonConnection, int protocol, int layer) {
    if (quillonConnection || protocol != KEP_PING_TYPE_UDP) return KEP_SERVER_PORT;
    // Only UDP to a layer-3 server, when quillonConnection is not set, moves to the layer-3 UDP
    // port.
    return layer == 3 ? KEP_SERVER_PORT_L3_UDP : KEP_SERVER_PORT;
}

bool IsPreviousServerType(const std::string& type) {
    if (type.empty()) return false;
    for (char c : type)
        if (c < '0' || c > '9') return false;
    return true;
}

const char* GetTargetType(const std::string& type) {
    if (IsPreviousServerType(type)) return "Previous Server";
    if (type == "G") return "Default Gateway";
    if (type == "H") return "Discovery Host";
    return "Unknown";
}

int TargetLayer(const std::string& type) {
    if (type == "G") return 2;
    if (type == "H") return 3;
    // IsPreviousServerType has already checked that the text is all digits, and at most six are
    // read, so stoi gets a short decimal.
    if (IsPreviousServerType(type)) return std::stoi(type.substr(0, 6));
    return 0;
}

namespace {
bool EqualsIgnoringCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// A previous server's stored layer as the candidate's type; a record without a usable
// layer counts as layer 2, the same-subnet case the agent meets most.
std::string PreviousServerType(const std::optional<std::string>& layer) {
    if (layer && IsPreviousServerType(*layer)) return *layer;
    return "2";
}
}  // namespace

std::vector<DiscoveryTarget> CollectTargets(int protocol, const std::optional<std::vector<PreviousServer>>& previous,
                                            const std::string& gateway, const DiscoveryHosts& hosts) {
    KEP_DEBUG("    (VESK) => <collectTargets> Collection Vesk Status Query Targets for %s protocol",
              ProtocolName(protocol));
    std::vector<DiscoveryTarget> targets;

    // Previous servers are offered only to UDP and HTTPS passes.
    if (protocol == KEP_PING_TYPE_UDP || protocol == KEP_PING_TYPE_HTTPS) {
        if (!previous) {
            KEP_DEBUG("    (VESK) => <collectTargets> SessionDataListLayer is nil");
        } else {
            int number = 0;
            // Entries are pushed in reverse store order and nameless ones are skipped. Since
            // callers walk from the end, the store's first server is the first previous one tried.
            for (auto it = previous->rbegin(); it != previous->rend(); ++it) {
                if (it->name.empty()) continue;
                targets.push_back({it->name, PreviousServerType(it->layer)});
                KEP_DEBUG("    (VESK) => <collectTargets> Previous GARD Target %i - %s", ++number, it->name.c_str());
            }
            if (number == 0)
                KEP_DEBUG("    (VESK) => <collectTargets> No Previous %s protocol GARD Targets Available ",
                          ProtocolName(protocol));
        }
    }

    int number = 0;
    if (!gateway.empty()) {
        targets.push_back({gateway, "G"});
        KEP_DEBUG("    (VESK) => <collectTargets> Default Gateway Target %i.  %s", ++number, gateway.c_str());
    }

    const std::string& h1 = hosts.profile;
    const std::string& h2 = hosts.quillon;
    const std::string& h3 = hosts.root;
    // Without the profile host no discovery host is added at all, even when the other two stores
    // name one.
    if (h1.empty()) return targets;

    auto addHost = [&](const std::string& host, bool forHttp) {
        targets.push_back({host, "H"});
        if (forHttp)
            KEP_DEBUG("    (VESK) => <collectTargets> Descovery Host  Target %i.  %s for http", ++number, host.c_str());
        else
            KEP_DEBUG("    (VESK) => <collectTargets> Descovery Host  Target %i.  %s", ++number, host.c_str());
    };
    // HTTPS adds at most one other host, skipping case-insensitive duplicates, then the profile
    // host. HTTP adds the first non-empty other host without duplicate checks. UDP adds only the
    // profile host. Being pushed last, the profile host is tried first.
    if (protocol == KEP_PING_TYPE_HTTPS) {
        if (!h2.empty() && !EqualsIgnoringCase(h2, h1))
            addHost(h2, false);
        else if (!h3.empty() && !EqualsIgnoringCase(h3, h2) && !EqualsIgnoringCase(h3, h1))
            addHost(h3, false);
        addHost(h1, false);
    } else if (protocol == KEP_PING_TYPE_HTTP) {
        if (!h2.empty())
            addHost(h2, true);
        else if (!h3.empty())
            addHost(h3, true);
        addHost(h1, true);
    } else {
        addHost(h1, false);
    }
    return targets;
}

bool IsUsableForHttpDiscovery(const std::string& gateway, const std::string& address) {
    auto unusable = [](const std::string& text) {
        return text.empty() || text.rfind("169.254.", 0) == 0 || text.rfind("0.", 0) == 0;
    };
    return !unusable(gateway) && !unusable(address);
}

int LayerFromAnswer(bool dynamicUrlsSupported, bool answerSaysL3) {
    // A server supporting dynamic URLs always counts as layer 2, whatever the L3 flag says.
    if (dynamicUrlsSupported) return 2;
    return answerSaysL3 ? 3 : 2;
}

bool ResponderMatchesInterface(const std::optional<std::vector<uint8_t>>& responder, const std::string& interfaceIP) {
    // Anything but exactly four bytes, or an empty interface address, never matches.
    if (!responder || responder->size() != 4 || interfaceIP.empty()) return false;
    std::array<uint8_t, 4> own{};
    IPv4ToByteArray(interfaceIP, own);
    return std::equal(own.begin(), own.end(), responder->begin());
}

std::string ResponderText(const std::optional<std::vector<uint8_t>>& responder) {
    if (!responder || responder->size() != 4) return "(none)";
    const auto& b = *responder;
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

BackoffResult NextDiscoveryInterval(const BackoffInput& input) {
    if (input.serverKnown) return {KEP_FIRST_TICK_SECONDS, 0};
    double interval = input.interval;
    // The first five failed passes (count 0 to 4), a pending network change, an abort or a pending
    // reset all keep the interval at the first tick.
    if (input.networkChangeDetectState > 0 || input.abortFlag || input.discoveryResetCount > 0 ||
        input.discoveryCount <= 4) {
        interval = KEP_FIRST_TICK_SECONDS;
    } else if (input.networkChangeDetectEnabled) {
        // With detection on, the interval grows by half each pass until it reaches the suspend
        // limit; the last step may overshoot it, and the interval then stays there.
        if (interval < KEP_DISCOVERY_SUSPEND_SECONDS) interval *= 1.5;
    } else {
        // Without detection the interval cycles: 20 becomes 30, 30 becomes 45, and since 45 is
        // above 30 the next pass falls back to the first tick.
        interval = interval <= 30.0 ? interval * 1.5 : KEP_FIRST_TICK_SECONDS;
    }
    // The failed-pass count rises by one on every pass that has no known server.
    return {interval, input.discoveryCount + 1};
}
