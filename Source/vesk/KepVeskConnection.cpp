/*
 * Drives one Vesk exchange over an IPv4 UDP socket that the connection owns. connectToHost
 * resolves the server and connects the socket, recording the peer in m_DestHost, and
 * sendRequestForOperation will not run until that is set. Each send builds a fresh request from
 * the stored NIC list, session identifier and optional config path, and sends it as one datagram.
 * It then records that request as the sent packet and blocks in receiveAnswer, which hands the
 * datagram to the base state class for checking and fact taking. Only the destructor closes the
 * socket.
 */
#include "KepVeskConnection.h"

#include "store/KepLog.h"
#include "vesk/PacketCiphers.h"
#include "vesk/VeskConstants.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// One byte more than the largest answer, so that an oversized datagram shows its excess
// to the size check instead of being cut down to an acceptable length.
constexpr size_t kReceiveBufferSize = VESK_MAX_PACKET_LENGTH + 1;

// Turns an errno value into its message; callers pass errno straight after the failing call,
// before another call can change it.
std::string errorText(int error) { return std::strerror(error); }

} // namespace

// Any negative socket result is stored as -1, the value the rest of the class tests with < 0 and
// >= 0. The sent packet starts as an empty request carrying only the session identifier, so
// answers have a request to be matched against before the first real send.
KepVeskConnection::KepVeskConnection(std::string id, std::string sessionID) : m_ID(std::move(id)) {
    m_SocketRef = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (m_SocketRef < 0) {
        m_SocketRef = -1;
        KEP_DEBUG("    (VESK) => <initWithID> Socket is not valid!");
    }
    KepVeskRequestPacket empty;
    empty.setPSessionID(std::move(sessionID));
    setSentPacket(std::move(empty));
}

// Only a socket that was opened is closed; copying is deleted, so no copy closes the same
// descriptor a second time.
KepVeskConnection::~KepVeskConnection() {
    if (m_SocketRef >= 0) close(m_SocketRef);
}

// Writes only sin_addr; the caller sets family and port. A dotted-decimal text skips the resolver.
// Any other text goes through getaddrinfo limited to IPv4, so the first result's ai_addr is a
// sockaddr_in and the cast below holds. The result list is freed on both paths.
bool KepVeskConnection::resolveAddr(const std::string& host, sockaddr_in& address) {
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1) return true;

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* results = nullptr;
    const int status = getaddrinfo(host.c_str(), nullptr, &hints, &results);
    if (status != 0 || results == nullptr) {
        KEP_DEBUG("    (VESK) => <resolveAddr> Address Resolution failed - hostAddr [%s] Error - [%s]", host.c_str(),
                  status != 0 ? gai_strerror(status) : "no address");
        if (results != nullptr) freeaddrinfo(results);
        return false;
    }
    KEP_DEBUG("    (VESK) => <resolveAddr> Address Resolution succeeded - host Name [%s] - host type [%i] ", host.c_str(),
              results->ai_family);
    address.sin_addr = reinterpret_cast<const sockaddr_in*>(results->ai_addr)->sin_addr;
    freeaddrinfo(results);
    return true;
}

// Host, port and interfaces are stored before the checks, so they reflect the last attempt even
// when it fails; m_DestHost is set only once connect succeeds.
bool KepVeskConnection::connectToHost(const std::string& host, uint16_t port, std::vector<KepNetInterface> interfaces) {
    KEP_DEBUG("    (VESK) => <connectToHost> Trying to connect to the host %s via port: %d", host.c_str(), port);
    if (m_SocketRef < 0) {
        KEP_ERROR("    (VESK) => <connectToHost> !!! Socket Reference is null. Can not connect to the host(%s) via "
                  "port(%d) !!!",
                  host.c_str(), port);
        return false;
    }
    m_DestIPAddr = host;
    m_DestPortNumber = port;
    m_ArrayActiveNICs = std::move(interfaces);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (!resolveAddr(host, address)) {
        KEP_ERROR("    (VESK) => <connectToHost> !!! Failed to translate address for %s !!!", host.c_str());
        return false;
    }
    // Connecting a UDP socket sends nothing; it fixes the peer, so send() needs no address and
    // recv() gets only datagrams from that peer.
    if (connect(m_SocketRef, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        KEP_DEBUG("    (VESK) => <connectToHost> !!! Socket connect to host(%s) error !!! Reason: %s.", host.c_str(),
                  errorText(errno).c_str());
        return false;
    }
    const auto* octets = reinterpret_cast<const uint8_t*>(&address.sin_addr.s_addr);
    KEP_DEBUG("    (VESK) => <connectToHost> Socket connection is established (connect to %s=[%d.%d.%d.%d]).",
              host.c_str(), octets[0], octets[1], octets[2], octets[3]);
    m_DestHost = address;
    return true;
}

// No OPSWAT version and no OS details, so those request fields stay unset.
bool KepVeskConnection::sendRequestForOperation(uint8_t operation, const std::string& agentVersion,
                                                const std::string& osText, const std::string& sessionID) {
    return sendRequestForOperation(operation, agentVersion, std::nullopt, osText, std::nullopt, std::nullopt,
                                   std::nullopt, sessionID);
}

bool KepVeskConnection::sendOpswatRequestForOperation(uint8_t operation, const std::string& agentVersion,
                                                      const std::string& opswatVersion, const std::string& osText,
                                                      const std::string& sessionID) {
    return sendRequestForOperation(operation, agentVersion, opswatVersion, osText, std::nullopt, std::nullopt,
                                   std::nullopt, sessionID);
}

bool KepVeskConnection::sendRequestForOperation(uint8_t operation, const std::string& agentVersion,
                                                const std::optional<std::string>& opswatVersion,
                                                const std::string& osText,
                                                const std::optional<std::string>& osVersionNumber,
                                                const std::optional<std::string>& osBuildNumber,
                                                const std::optional<std::string>& osArchitecture,
                                                const std::string& sessionID) {
    // Nothing is sent until connectToHost has succeeded on an open socket.
    if (m_SocketRef < 0 || !m_DestHost) return false;
    KEP_DEBUG("    (VESK) => <sendRequestForOperation>  * SEND VESK REQUEST - OP TYPE: %d *", operation);

    KepVeskRequestPacket request(operation, agentVersion, osText);
    // A missing build number becomes empty text, but a missing version number or architecture
    // leaves all three unset.
    if (osVersionNumber && osArchitecture)
        request.setAgentOSVersionInfo(*osVersionNumber, osBuildNumber.value_or(std::string()), *osArchitecture);
    request.addIpMacPairFromNicArray(m_ArrayActiveNICs);
    request.setPSessionID(sessionID);
    if (opswatVersion) request.setOpswatVersion(*opswatVersion);
    if (m_AgentConfigPath) request.setAgentConfigPath(*m_AgentConfigPath);

    // 3DES whenever get3DESKey yields a key right now, otherwise RC4.
    const uint8_t encryptType = get3DESKey() ? VESK_ENCRYPT_3DES : VESK_ENCRYPT_RC4;
    const auto datagram = request.buildPacket(encryptType);
    if (!datagram) {
        KEP_ERROR("    (VESK) => <sendRequestForOperation> !!! VESK PACKET WAS NOT SENT because the network is "
                  "down?(no valid IP address for each NIC that has valid Mac address) !!!");
        return false;
    }
    KEP_DEBUG("    (VESK) => <sendRequestForOperation> * VESK REQUEST SENT: %s", request.description().c_str());
    if (send(m_SocketRef, datagram->data(), datagram->size(), MSG_NOSIGNAL) < 0) {
        KEP_ERROR("    (VESK) => <sendRequestForOperation> !!! Socket send() is unable to send request !!! Reason: %s",
                  errorText(errno).c_str());
        return false;
    }
    // The request becomes the sent packet only after send succeeds, so a failed send leaves the
    // previous request and answer in place. Setting it also drops the held answer, so the next
    // answer is checked against this request.
    setSentPacket(std::move(request));
    return receiveAnswer();
}

// Only a failed or empty recv moves to another attempt. A poll error, or a 3000 ms wait with
// nothing readable, ends with false at once. The first non-empty datagram decides the result.
bool KepVeskConnection::receiveAnswer() {
    uint8_t buffer[kReceiveBufferSize];
    for (int attempt = 0; attempt < RECEIVE_ATTEMPTS; ++attempt) {
        // poll rather than select: it has no limit on the descriptor's number.
        pollfd readable{m_SocketRef, POLLIN, 0};
        const int ready = poll(&readable, 1, RECEIVE_WAIT_SECONDS * 1000);
        if (ready < 0) {
            KEP_ERROR("    (VESK) => <sendRequestForOperation> !!! Vesk response packet select() error due to %s !!! "
                      "Interval: %d, %u",
                      errorText(errno).c_str(), RECEIVE_WAIT_SECONDS, 0U);
            return false;
        }
        if (ready == 0) {
            KEP_DEBUG("    (VESK) => <sendRequestForOperation> (BAD) Vesk response packet could be timeout because it "
                      "received %d bytes! Interval: %d, %u",
                      0, RECEIVE_WAIT_SECONDS, 0U);
            return false;
        }
        const ssize_t received = recv(m_SocketRef, buffer, sizeof buffer, 0);
        if (received <= 0) {
            KEP_ERROR("    (VESK) => <sendRequestForOperation> !!! Error on receiving Vesk response packet data size !!! "
                      "Length=%d. Reason: %s",
                      static_cast<int>(received), received < 0 ? errorText(errno).c_str() : "empty datagram");
            continue;
        }
        KEP_DEBUG("    (VESK) => <sendRequestForOperation> (GOOD) Receiving Vesk response packet data. Length=%d, "
                  "Interval: %d, %u",
                  static_cast<int>(received), RECEIVE_WAIT_SECONDS, 0U);
        // verifyResponseAndSavePacketInfoFromData copies the bytes, so this stack buffer need not
        // outlive the call.
        return verifyResponseAndSavePacketInfoFromData(buffer, static_cast<size_t>(received));
    }
    return false;
}
