// The exchanges of one discovery pass or status poll: the HTTP(S) discovery walk with its
// status check, the UDP discovery-or-status exchange, the layer-2 responder check and the
// connection operations with their retries. They run on the discovery or status thread.
#include "core/AppMainController.h"

#include "core/logic/AgentConstants.h"
#include "http/AuthStatus.h"
#include "http/HttpTypes.h"
#include "http/KepHttpConnection.h"
#include "store/KepLog.h"
#include "store/SessionDataManager.h"
#include "sys/NetworkInventory.h"
#include "vesk/KepVeskConnection.h"
#include "vesk/PacketCiphers.h"
#include "vesk/VeskConstants.h"

#include <QEventLoop>
#include <QTimer>

#include <strings.h>

// The loop tag is joined to the format by string-literal concatenation, so the first argument to
// either macro must itself be a string literal. The two tags match the timer bodies that start
// these exchanges.
#define DISCOVERY_LOG(...) KEP_DEBUG("    (VESK) => <timerVeskQueryDiscovery> " __VA_ARGS__)
#define STATUS_LOG(...) KEP_DEBUG("    (VESK) => <timerVeskQueryLoginStatus> " __VA_ARGS__)

namespace {
// Logged before and after each discovery or status pass, so one pass's lines can be picked out of
// the log.
constexpr const char* kSeparator =
    "    (VESK) --------------------------------------------------------------------------------------";

// Turns the HTTP answer's optional four-byte address into the optional byte vector that
// checkResponder takes, which the UDP path passes straight from its connection. An absent address
// stays absent.
std::optional<std::vector<uint8_t>> ResponderBytes(const std::optional<std::array<uint8_t, 4>>& address) {
    if (!address) return std::nullopt;
    return std::vector<uint8_t>(address->begin(), address->end());
}

// Compares without regard to case through strcasecmp, so "ABC" and "abc" count as the same server,
// and a change in case alone does not restart discovery.
bool SameServerName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }
}  // namespace

// Waits by running a nested event loop for the given time rather than sleeping. Events queued to
// the calling thread, such as posted wake-ups, still run during the wait and can change flags the
// caller reads afterwards.
void AppMainController::runWorkerLoopFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Returns the candidate list for one interface. Callers walk it from the last entry to the first.
std::vector<DiscoveryTarget> AppMainController::collectTargets(const KepNetInterface& nic, int protocol) {
    // Previous servers are passed only while a session manager exists, which runDiscoveryPass
    // keeps for the length of a pass. Otherwise nullopt is passed, which is not the same as an
    // empty list.
    std::optional<std::vector<PreviousServer>> previous;
    if (m_SessionManager) {
        previous.emplace();
        // Pairs each stored server name with the layer stored for it.
        for (const std::string& name : m_SessionManager->retrieveSessionDataGardArray())
            previous->push_back({name, m_SessionManager->RetrieveSessionDataLayer(name)});
    }
    DiscoveryHosts hosts;
    {
        // The settings lock is held only while the three host strings are copied. A missing key
        // becomes an empty host.
        std::lock_guard guard(m_SettingsLock);
        hosts.profile = m_ProfileGlobalSetting.getProfilePropertyValueFromKey(KEY_DISCOVERY_HOST).value_or("");
        hosts.quillon = m_QuillonGlobalSetting.getProfilePropertyValueFromKey(KEY_DISCOVERY_HOST).value_or("");
        hosts.root = m_RootGlobalSetting.getProfilePropertyValueFromKey(KEY_DISCOVERY_HOST).value_or("");
    }
    return CollectTargets(protocol, previous, nic.m_InterfaceGatewayIP, hosts);
}

// ------------------------------------------------------------------------------ connections

bool AppMainController::makeUDPConnectionFromVesk(KepVeskConnection& connection, const std::string& host,
                                                  uint16_t port) {
    // The interface list is copied under m_NicLock so that the slow connect attempts below do not
    // hold the lock.
    std::vector<KepNetInterface> interfaces;
    {
        std::lock_guard guard(m_NicLock);
        interfaces = m_ArrayNicVeskUsed;
    }
    // At most three attempts, with a one-second wait after the first and the second but not after
    // the last. A full failure therefore waits about two seconds plus the connect time.
    for (int retry = 0; retry < 3; ++retry) {
        if (connection.connectToHost(host, port, interfaces)) {
            KEP_DEBUG("(VESK) - <makeUDPConnectionFromVesk> connectToHost Succeeded. Current Agent State=%d Device "
                      "State=%d",
                      m_CurrAgentState.load(), m_CurrAgentDeviceState.load());
            return true;
        }
        KEP_DEBUG("(VESK) - <makeUDPConnectionFromVesk> connectToHost Failed. retry=%d Current Agent State=%d Device "
                  "State=%d",
                  retry, m_CurrAgentState.load(), m_CurrAgentDeviceState.load());
        if (retry < 2) runWorkerLoopFor(1000);
    }
    // The warning starts only once every attempt has failed, and not when the agent already shows
    // a warning.
    if (m_CurrAgentState != KEP_APP_STATE_WARNING)
        startWarningIconNotificationFor("warn.failNameResolution", "warn.failNameResolutionInfo", 5);
    return false;
}

bool AppMainController::makeHttpConnectionFromVesk(KepHttpConnection& connection, const std::string& host,
                                                   uint16_t port) {
    // The protocol is read once, so a change during the request does not switch the request type
    // partway through. Only HTTP and HTTPS are accepted, and HTTP does not use the port.
    const int protocol = m_PingProtocol;
    if (protocol != KEP_PING_TYPE_HTTP && protocol != KEP_PING_TYPE_HTTPS) return false;
    const bool answered = protocol == KEP_PING_TYPE_HTTPS
                              ? connection.sendDiscoveryRequestViaHttpsGetToURL(host, port, m_HttpDiscoveryTimeout)
                              : connection.sendDiscoveryRequestViaHttpGetToURL(host, m_HttpDiscoveryTimeout);
    if (answered) return true;
    // On failure the icon drops to unknown unless a warning is showing. A certificate error also
    // raises the certificate sheet.
    if (m_CurrAgentState != KEP_APP_STATE_WARNING) changeStatusIconInThread(KEP_APP_STATE_UNKNOWN, false);
    if (connection.dataReceivingStatus() == HTTP_RECV_CERTIFICATE_ERROR)
        showCertificateSheet(std::string(KEP_TAG_MANUAL_CLOSE));
    return false;
}

// ------------------------------------------------------------------------------ HTTP(S) discovery

void AppMainController::sendVeskPacketForDiscovery() {
    const int protocol = m_PingProtocol;
    // Only HTTP and HTTPS are walked here. UDP goes through sendVeskPacketForLoginStatus.
    if (protocol != KEP_PING_TYPE_HTTP && protocol != KEP_PING_TYPE_HTTPS) {
        KEP_ERROR("    (VESK) => <timerVeskQueryDiscovery> Discovery asked over protocol %d.", protocol);
        return;
    }
    const char* protocolName = ProtocolName(protocol);
    KEP_DEBUG("%s", kSeparator);
    DISCOVERY_LOG("(BEGIN) A %s protocol VESK discovery query is sending in Timer.", protocolName);

    // The list is stored in m_ArrayNicVeskUsed so that makeUDPConnectionFromVesk and
    // sendVeskToGatewayOrDiscoveryHost use the same interfaces this pass found.
    std::vector<KepNetInterface> nics = GetAllNetworkInterfaceInfo(1);
    {
        std::lock_guard guard(m_NicLock);
        m_ArrayNicVeskUsed = nics;
    }
    // With no interfaces the icon goes to unknown and the walk below is skipped, leaving only the
    // end log lines.
    if (nics.empty()) changeStatusIconInThread(KEP_APP_STATE_UNKNOWN, true);
    // Each pass gets a fresh HTTP connection. walkHttpCandidate and httpStatusCheck read its
    // answer, and runDiscoveryPass releases it after the pass.
    m_HttpPing = std::make_unique<KepHttpConnection>();

    // Discovery runs only while no server name is known, and on this path only the first interface
    // is tried.
    if (m_GardDomainName().empty() && !nics.empty()) {
        DISCOVERY_LOG("++++++++++++++++");
        DISCOVERY_LOG("[DISCOVERY MODE] GARD/PYLO name is empty. Discover GARD/PYLO first. Total number of Active NIC=%d",
                      static_cast<int>(nics.size()));
        DISCOVERY_LOG("++++++++++++++++");
        DISCOVERY_LOG("---> Sending %s to discover GARD/PYLO.", protocolName);
        const KepNetInterface& nic = nics.front();
        DISCOVERY_LOG("Checking out NIC number %d/%d. %s", 1, static_cast<int>(nics.size()), nic.description().c_str());
        if (!IsUsableForHttpDiscovery(nic.m_InterfaceGatewayIP, nic.m_InterfaceIP)) {
            KEP_DEBUG("    (VESK) => <timerVeskQueryDiscovery> Discovery skipping interface. GW=%s IP=%s",
                      nic.m_InterfaceGatewayIP.c_str(), nic.m_InterfaceIP.c_str());
        } else {
            const std::vector<DiscoveryTarget> targets = collectTargets(nic, protocol);
            // The `i-- > 0` form walks the indices from last to first without unsigned underflow;
            // with three targets it visits 2, 1, 0. The walk stops once a name sticks, on a
            // network change or abort, or when walkHttpCandidate returns false.
            for (size_t i = targets.size(); i-- > 0;) {
                if (!m_GardDomainName().empty() || m_NetworkChangeDetectState != 0 || m_DiscoveryAbortFlag) break;
                if (!walkHttpCandidate(nic, targets[i])) break;
            }
        }
        if (!m_GardDomainName().empty())
            KEP_DEBUG("    (VESK) => <timerVeskQueryDiscovery> Found GARD/PYLO via %s protocol on L%d ", protocolName,
                      m_CurrentUsingLayer.load());
        else
            KEP_DEBUG("    (VESK) => <timerVeskQueryDiscovery> !!! Agent can NOT discover the GARD/PYLO !!!");
    }
    DISCOVERY_LOG("(END) A %s protocol VESK discovery query finished sending in Timer.", protocolName);
    KEP_DEBUG("%s", kSeparator);
}

// Returns false only when a Veyra-configured PYLO answered, which ends the caller's walk. Any
// other outcome lets the walk go on.
bool AppMainController::walkHttpCandidate(const KepNetInterface& nic, const DiscoveryTarget& target) {
    const int protocol = m_PingProtocol;
    const char* protocolName = ProtocolName(protocol);
    // Cleared for every candidate. Only a successful status check in httpStatusCheck sets it
    // again.
    m_FlagConnectV2Server = false;
    bool lastCandidate = false;
    const uint16_t port = getCurrentUsingPort(protocol);
    // An empty host sends nothing but still falls through to the re-discovery check below.
    if (!target.host.empty()) {
        const int layer = TargetLayer(target.type);
        m_CurrentUsingLayer = layer;
        DISCOVERY_LOG("==================");
        KEP_DEBUG("    (VESK) => <timerVeskQueryDiscovery> [DISCOVERY TARGET]  GARD/PYLO on layer %i with %s protocol "
                  "for %s IP=%s",
                  layer, protocolName, GetTargetType(target.type), target.host.c_str());
        DISCOVERY_LOG("==================");
        // Servers remembered from earlier sessions are adopted by name without a discovery
        // request. The status check that follows confirms them, or clears the name if they do not
        // answer.
        if (IsPreviousServerType(target.type)) {
            DISCOVERY_LOG("---> Update the GARD/PYLO name to %s", target.host.c_str());
            setGardDomainName(target.host);
            m_CurrentUsingNIC = nic;
        } else if (makeHttpConnectionFromVesk(*m_HttpPing, target.host, port)) {
            DISCOVERY_LOG("---> %s Response received from %s (IP=%s) via NIC=%s", protocolName,
                          GetTargetType(target.type), target.host.c_str(), nic.m_InterfaceDeviceName.c_str());
            // The flag set here makes both timer bodies back off from then on, and the false
            // return stops the walk after this candidate.
            if (m_HttpPing->currAuthStatus() == AUTH_DISCOVERY_VEYRA) {
                m_FLagVeyraConfiguredPYLO = true;
                KEP_DEBUG("    (VESK) => <timerVeskQueryDiscovery> !!! Discovered PYLO with Veyra configured. Backoff "
                          "discovery !!!");
                lastCandidate = true;
            }
            const std::string gardName = m_HttpPing->getGardName();
            DISCOVERY_LOG("---> Update the GARD/PYLO name to %s=%s", target.host.c_str(), gardName.c_str());
            setGardDomainName(gardName);
            setPSessionID(m_HttpPing->getPSessionID());
            m_CurrentUsingNIC = nic;
        } else {
            DISCOVERY_LOG("---> No %s Response from %s (IP=%s) via NIC=%s", protocolName, GetTargetType(target.type),
                          target.host.c_str(), nic.m_InterfaceDeviceName.c_str());
            DISCOVERY_LOG("Changed the application status to show 'No GARD/PYLO connection'.");
            changeStatusIconInThread(KEP_APP_STATE_UNKNOWN, true);
        }
        // The status check runs for any candidate that left a name, and it can clear the name
        // again. The next line then logs the failure.
        if (!m_GardDomainName().empty()) httpStatusCheck(nic, layer, target.host, port);
        if (m_GardDomainName().empty())
            DISCOVERY_LOG("Failed to connect the GARD/PYLO(%s) on L%d via port %d directly.",
                          target.host.empty() ? "null" : target.host.c_str(), layer, port);
    }
    const std::string server = m_GardDomainName();
    // A server that answers with the re-discovery bit set is dropped, so the caller's walk goes on
    // to the next target.
    if (!server.empty() && StatusAnswer::fromWord(m_HttpPing->getServerResponseStatus()).rediscovery) {
        DISCOVERY_LOG("Re-discovery requested in login status vesk packet from GARD/PYLO(%s).", server.c_str());
        setGardDomainName("");
    }
    return !lastCandidate;
}

// On failure the name is cleared, which the caller reads as a failed candidate. On success the
// layer is taken from the answer's bits, overriding the candidate's layer, and the responder is
// checked without touching the icon.
void AppMainController::httpStatusCheck(const KepNetInterface& nic, int layer, const std::string& host, uint16_t port) {
    (void)host;
    // Plain HTTP marks a Quillon connection before the request. A successful answer then
    // overwrites the mark with its dynamic-URL bit.
    if (m_PingProtocol == KEP_PING_TYPE_HTTP) m_bQuillonConnection = true;
    const std::string server = m_GardDomainName();
    DISCOVERY_LOG("################################################################");
    DISCOVERY_LOG("### SEND VESK LOGIN STATUS V2 TO GARD/PYLO(='%s') DIRECTLY ###", server.c_str());
    DISCOVERY_LOG("################################################################");
    const bool answered = m_HttpPing->sendStatusRequestViaHttpPostToURL(
        server, port, std::string(KEP_AGENT_VERSION), m_ClientMacOSVersionString, m_ClientMacOSVersion,
        m_ClientMacOSArchitecture.value_or(std::string()), m_PSessionID().value_or(std::string()),
        m_HttpDiscoveryTimeout);
    if (!answered) {
        DISCOVERY_LOG("GARD/PYLO(%s) is valid but V2 Response failed.", server.c_str());
        setGardDomainName("");
        if (m_HttpPing->dataReceivingStatus() == HTTP_RECV_CERTIFICATE_ERROR)
            showCertificateSheet(std::string(KEP_TAG_MANUAL_CLOSE));
        return;
    }
    const StatusAnswer answer = StatusAnswer::fromWord(m_HttpPing->getServerResponseStatus());
    m_FlagConnectV2Server = true;
    m_bQuillonConnection = answer.dynamicUrls;
    layer = LayerFromAnswer(answer.dynamicUrls, answer.layer3);
    m_CurrentUsingLayer = layer;
    // The key is replaced only when the answer carries one. runDiscoveryPass clears the key first,
    // so an answer without a key leaves stillLooking true and the search goes on.
    if (const auto& key = m_HttpPing->get3ncryptionKey()) set3DESKey(key->data(), key->size(), m_HttpPing->get3ncryptionIndex());
    checkResponder(nic, layer, ResponderBytes(m_HttpPing->getResponderIP()), m_HttpPing->getServerResponseStatus(),
                   "GARD/PYLO", false);
}

// Only a layer-2 answer, while the agent is not VPN-logged-in, compares the responder address with
// the interface IP; a mismatch clears the server name and returns false. Any other case returns
// true. Only when sendState is true, and no discovery pass is running, is the icon updated from
// the last answer.
bool AppMainController::checkResponder(const KepNetInterface& nic, int layer,
                                       const std::optional<std::vector<uint8_t>>& responder, uint32_t statusWord,
                                       const char* serverKind, bool sendState) {
    // The lines carry the prefix of the loop they belong to: the status thread's for UDP.
    const char* prefix = sendState ? "    (VESK) => <timerVeskQueryLoginStatus> " : "    (VESK) => <timerVeskQueryDiscovery> ";
    const std::string server = m_GardDomainName();
    const std::string responderText = ResponderText(responder);
    if (layer == 2 && m_CurrAgentState != KEP_APP_STATE_VPN_LOGGED_IN) {
        if (!ResponderMatchesInterface(responder, nic.m_InterfaceIP)) {
            KEP_DEBUG("%sL2, The current NIC's IP does NOT matches the V2 Responder IP from GARD/PYLO(%s)- Current "
                      "NIC: %s, V2 Responder IP: %s",
                      prefix, server.c_str(), nic.m_InterfaceIP.c_str(), responderText.c_str());
            setGardDomainName("");
            return false;
        }
        KEP_DEBUG("%sL2, The current NIC's IP matches the V2 Responder IP - Current NIC: %s, responder IP: %s", prefix,
                  nic.m_InterfaceIP.c_str(), responderText.c_str());
        // During a discovery pass the icon is left alone, because runDiscoveryPass sets it once
        // the pass ends.
        if (sendState && !m_DiscoveryInProgress) changeStatusIconInThread(getAppStateFromVesk(), false);
        KEP_DEBUG("%sL2, Get V2 Status Code from %s(%s) for login query = %d.", prefix, serverKind, server.c_str(),
                  static_cast<int>(statusWord));
        return true;
    }
    KEP_DEBUG("%sL3, Get V2 response and update the agent status (no IP comparison) - Current NIC: %s, responder IP: "
              "%s",
              prefix, nic.m_InterfaceIP.c_str(), responderText.c_str());
    if (sendState && !m_DiscoveryInProgress) changeStatusIconInThread(getAppStateFromVesk(), false);
    KEP_DEBUG("%sL3, Get V2 Status Code from %s(%s) for login query = %d.", prefix, serverKind, server.c_str(),
              static_cast<int>(statusWord));
    return true;
}

// ------------------------------------------------------------------------------ UDP exchange

void AppMainController::sendVeskPacketForLoginStatus() {
    // Status polls and UDP discovery run only over UDP.
    if (m_PingProtocol != KEP_PING_TYPE_UDP) {
        KEP_ERROR("    (VESK) => <timerVeskQueryLoginStatus> Status query asked over protocol %d.", m_PingProtocol.load());
        return;
    }
    KEP_DEBUG("%s", kSeparator);
    STATUS_LOG("(BEGIN) A %s Protocol VESK status query is sending in Timer.", ProtocolName(KEP_PING_TYPE_UDP));

    // The argument passed for interface collection depends on whether the current layer is 2.
    std::vector<KepNetInterface> nics = GetAllNetworkInterfaceInfo(m_CurrentUsingLayer == 2 ? 0 : 1);
    {
        std::lock_guard guard(m_NicLock);
        m_ArrayNicVeskUsed = nics;
    }
    if (nics.empty()) changeStatusIconInThread(KEP_APP_STATE_UNKNOWN, true);
    // A new connection is made for each poll, with the current session ID. Storing its status word
    // straight away keeps the previous poll's answer from being read as this one's.
    m_VeskPing = std::make_unique<KepVeskConnection>("Ping", m_PSessionID().value_or(std::string()));
    noteVeskAnswer();
    // A false return means the responding server changed and discovery restarts; the end log lines
    // are then skipped. With no interfaces the exchange is skipped entirely.
    if (!nics.empty() && !udpExchange(nics)) return;
    STATUS_LOG("(END) A L%d VESK status query finished sending in Timer.", m_CurrentUsingLayer.load());
    KEP_DEBUG("%s", kSeparator);
}

// Returns false only when the V2 answer names a different server. A server is found first when
// none is known, then connected over UDP and queried with V2, falling back to V1 when V2 gets no
// answer.
bool AppMainController::udpExchange(const std::vector<KepNetInterface>& nics) {
    bool discoveredHere = false;
    int version = 0;
    if (m_GardDomainName().empty()) {
        STATUS_LOG("++++++++++++++++");
        STATUS_LOG("[DISCOVERY MODE] GARD name is empty. Discover GARD first. Total number of Active NIC=%d",
                   static_cast<int>(nics.size()));
        STATUS_LOG("++++++++++++++++");
        // A server found this way yields version 2, so a newly discovered server is queried with
        // V2 first. A version of 0 means nothing answered, or UDP discovery is not allowed.
        if (m_UDPDiscoveryAllowed) version = sendVeskToGatewayOrDiscoveryHost(0);
        if (version == 0) {
            STATUS_LOG("!!! Agent can NOT discover the GARD !!!");
            STATUS_LOG("Changed the application status to show 'No GARD connection'.");
            changeStatusIconInThread(KEP_APP_STATE_UNKNOWN, false);
            return true;
        }
        STATUS_LOG("Found GARD via L%d and ready to send V%d Vesk Packet!", m_CurrentUsingLayer.load(), version);
        discoveredHere = true;
    } else {
        // A known server is queried with V2 only if a V2 exchange succeeded before.
        version = m_FlagConnectV2Server ? 2 : 1;
        STATUS_LOG("++++++++++++++++");
        STATUS_LOG("[STATUS MODE] GARD name is '%s' and ready to send V%d to GARD directly.", m_GardDomainName().c_str(),
                   version);
        STATUS_LOG("++++++++++++++++");
    }

    const std::string server = m_GardDomainName();
    const uint16_t port = getCurrentUsingPort(KEP_PING_TYPE_UDP);
    // A failed connect clears the name, which the status timer turns into a discovery reset.
    if (!makeUDPConnectionFromVesk(*m_VeskPing, server, port)) {
        STATUS_LOG("Failed to connect the GARD(%s) on L%d via port %d directly.", server.c_str(),
                   m_CurrentUsingLayer.load(), port);
        setGardDomainName("");
        return true;
    }
    if (version == 2) {
        // V2 is exchanged over the first interface only. A FallBackToV1 result drops through to
        // the V1 query.
        const UdpV2Result result = udpStatusV2(nics.front());
        if (result == UdpV2Result::Restart) return false;
        if (result == UdpV2Result::Done) return true;
    }
    udpStatusV1(discoveredHere);
    return true;
}

// An unanswered V2 request keeps the server and returns FallBackToV1. An answer that names a
// different server (compared without case) clears the name and returns Restart. Otherwise the
// flags and layer are taken from the answer's bits and the responder is checked with an icon
// update.
AppMainController::UdpV2Result AppMainController::udpStatusV2(const KepNetInterface& firstNic) {
    const std::string server = m_GardDomainName();
    STATUS_LOG("################################################################");
    STATUS_LOG("### SEND VESK LOGIN STATUS V2 TO GARD(='%s') DIRECTLY ###", server.c_str());
    STATUS_LOG("################################################################");
    const std::string sessionID = m_PSessionID().value_or(std::string());
    const bool answered = m_VeskPing->sendRequestForOperation(VESK_OP_SEND_LOGIN_STATUS_V2, std::string(KEP_AGENT_VERSION),
                                                              m_ClientMacOSVersionString, sessionID);
    // The stored status word follows every request, answered or not, so later reads of the last
    // answer see this exchange.
    noteVeskAnswer();
    if (!answered) {
        STATUS_LOG("Gard(%s) is valid but V2 Response failed.", server.c_str());
        return UdpV2Result::FallBackToV1;
    }
    const uint32_t word = m_VeskPing->serverResponseStatusBits();
    const StatusAnswer answer = StatusAnswer::fromWord(word);
    m_FlagConnectV2Server = true;
    m_bQuillonConnection = answer.dynamicUrls;
    const int layer = LayerFromAnswer(answer.dynamicUrls, answer.layer3);
    m_CurrentUsingLayer = layer;

    const std::string answerName = m_VeskPing->getGardName();
    if (!SameServerName(server, answerName)) {
        STATUS_LOG("Responding GARD has changed. Local =>[%s], Vesk =>[%s]", server.c_str(), answerName.c_str());
        setGardDomainName("");
        STATUS_LOG("** Restarting Discovery Mode. ** ");
        changeStatusIconInThread(KEP_APP_STATE_UNKNOWN, false);
        return UdpV2Result::Restart;
    }
    STATUS_LOG("\tResponding GARD is the same.\tLocal =>[%s], Vesk =>[%s]", server.c_str(), answerName.c_str());
    // On layer 2, outside a VPN login, the first interface becomes the current interface before
    // the responder is compared against its IP.
    if (layer == 2 && m_CurrAgentState != KEP_APP_STATE_VPN_LOGGED_IN) m_CurrentUsingNIC = firstNic;
    checkResponder(firstNic, layer, m_VeskPing->getResponderIP(), word, "GARD", true);
    return UdpV2Result::Done;
}

// Reconnects before the V1 query, and clears the name when either the connect or the query fails.
void AppMainController::udpStatusV1(bool discoveredHere) {
    STATUS_LOG("################################################################");
    STATUS_LOG("### SEND VESK LOGIN STATUS V1 TO GARD DIRECTLY ###");
    STATUS_LOG("################################################################");
    const std::string server = m_GardDomainName();
    const uint16_t port = getCurrentUsingPort(KEP_PING_TYPE_UDP);
    if (!makeUDPConnectionFromVesk(*m_VeskPing, server, port)) {
        STATUS_LOG("Failed to connect the GARD(%s) for V1 on L%d via port %d directly.", server.c_str(),
                   m_CurrentUsingLayer.load(), port);
        setGardDomainName("");
        return;
    }
    const bool answered = m_VeskPing->sendRequestForOperation(VESK_OP_SEND_LOGIN_STATUS_V1, std::string(KEP_AGENT_VERSION),
                                                              m_ClientMacOSVersionString,
                                                              m_PSessionID().value_or(std::string()));
    noteVeskAnswer();
    if (!answered) {
        STATUS_LOG("Gard(%s) is valid but V1 Response failed.", server.c_str());
        setGardDomainName("");
        return;
    }
    // A server found in this exchange that then answered only V1 is marked non-V2, so later polls
    // go straight to V1. A known V2 server that missed one V2 answer keeps its mark.
    if (discoveredHere) m_FlagConnectV2Server = false;
    // During a discovery pass the icon is left alone, because runDiscoveryPass sets it once the
    // pass ends.
    if (!m_DiscoveryInProgress) changeStatusIconInThread(getAppStateFromVesk(), false);
    STATUS_LOG("Get V1 Status Code from GARD(%s) for login query = %d.", server.c_str(),
               static_cast<int>(m_VeskPing->serverResponseStatusBits()));
}

// Returns 2 when a target answers the V1 query and 0 otherwise. It also returns 0 when there is no
// connection or the index is past the stored interface list. udpExchange takes the result as the
// version to use next.
int AppMainController::sendVeskToGatewayOrDiscoveryHost(size_t interfaceIndex) {
    STATUS_LOG("@@@@@ Sending V1 to discover GARD.");
    std::vector<KepNetInterface> nics;
    {
        std::lock_guard guard(m_NicLock);
        nics = m_ArrayNicVeskUsed;
    }
    if (!m_VeskPing || interfaceIndex >= nics.size()) return 0;
    const KepNetInterface nic = nics[interfaceIndex];
    STATUS_LOG("Checking out NIC number %d/%d. %s", static_cast<int>(interfaceIndex + 1), static_cast<int>(nics.size()),
               nic.description().c_str());
    const std::vector<DiscoveryTarget> targets = collectTargets(nic, KEP_PING_TYPE_UDP);
    // Targets are walked from last to first, and the walk stops as soon as the abort flag is set.
    for (size_t i = targets.size(); i-- > 0 && !m_DiscoveryAbortFlag;) {
        const DiscoveryTarget& target = targets[i];
        if (target.host.empty()) continue;
        const int layer = TargetLayer(target.type);
        m_CurrentUsingLayer = layer;
        STATUS_LOG("==================");
        STATUS_LOG("[DISCOVERY TARGET]  GARD on layer %i with UDP protocol for %s IP=%s", layer,
                   GetTargetType(target.type), target.host.c_str());
        STATUS_LOG("==================");
        // On failure sendVeskToHostViaUDP has already cleared the name, so a miss leaves no name
        // behind from this target.
        if (sendVeskToHostViaUDP(target.host, getCurrentUsingPort(KEP_PING_TYPE_UDP))) {
            STATUS_LOG("---> V1 Response received from the Gateway or Discovery Host (IP:%s) via NIC: %s",
                       target.host.c_str(), nic.m_InterfaceDeviceName.c_str());
            const std::string gardName = m_VeskPing->getGardName();
            STATUS_LOG("---> Update the GARD name to %s=%s", target.host.c_str(), gardName.c_str());
            setGardDomainName(gardName);
            m_CurrentUsingNIC = nic;
            return 2;
        }
        STATUS_LOG("---> No V1 Response from the Gateway or Discovery Host (IP:%s) via NIC: %s", target.host.c_str(),
                   nic.m_InterfaceDeviceName.c_str());
    }
    return 0;
}

// Short-circuit: the V1 query is sent only after the connect succeeds. The status word is stored
// either way, so a failure is recorded as well.
bool AppMainController::sendVeskToHostViaUDP(const std::string& host, uint16_t port) {
    const bool answered =
        makeUDPConnectionFromVesk(*m_VeskPing, host, port) &&
        m_VeskPing->sendRequestForOperation(VESK_OP_SEND_LOGIN_STATUS_V1, std::string(KEP_AGENT_VERSION),
                                            m_ClientMacOSVersionString, m_PSessionID().value_or(std::string()));
    noteVeskAnswer();
    if (answered) return true;
    STATUS_LOG("Tried connecting to the host %s but couldn't make a connection.", host.c_str());
    setGardDomainName("");
    return false;
}
