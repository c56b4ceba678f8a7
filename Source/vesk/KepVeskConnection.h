#pragma once
// One Vesk exchange at a time over a UDP socket to one server: build the request, send
// it, wait for the answer (3 seconds per attempt, at most three attempts, a wrong answer
// ends the wait at once) and take its facts. Synchronous: the sending call blocks.
#include "sys/KepNetInterface.h"
#include "vesk/KepVeskConnectionState.h"

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class KepVeskConnection : public KepVeskConnectionState {
public:
    // Opens the IPv4 UDP socket; on failure the socket stays -1 and every send fails.
    // `id` labels the connection ("Query", "Ping").
    KepVeskConnection(std::string id, std::string sessionID);
    ~KepVeskConnection();
    KepVeskConnection(const KepVeskConnection&) = delete;
    KepVeskConnection& operator=(const KepVeskConnection&) = delete;

    // Resolves the host (dotted IPv4 or a name) and fixes the peer; sends nothing.
    bool connectToHost(const std::string& host, uint16_t port, std::vector<KepNetInterface> interfaces);
    // Fills in the IPv4 address of the host: dotted-decimal directly, otherwise the
    // resolver's first IPv4 address.
    static bool resolveAddr(const std::string& host, sockaddr_in& address);

    // True when a valid answer was received and its facts taken. The OS details are set
    // on the request only when both the version number and the architecture are given.
    bool sendRequestForOperation(uint8_t operation, const std::string& agentVersion,
                                 const std::optional<std::string>& opswatVersion, const std::string& osText,
                                 const std::optional<std::string>& osVersionNumber,
                                 const std::optional<std::string>& osBuildNumber,
                                 const std::optional<std::string>& osArchitecture, const std::string& sessionID);
    bool sendRequestForOperation(uint8_t operation, const std::string& agentVersion, const std::string& osText,
                                 const std::string& sessionID);
    bool sendOpswatRequestForOperation(uint8_t operation, const std::string& agentVersion,
                                       const std::string& opswatVersion, const std::string& osText,
                                       const std::string& sessionID);

    // Where the dynamic-URL request reads "setting.xml" (the user's agent folder unless set).
    void setAgentConfigPath(std::string path) { m_AgentConfigPath = std::move(path); }

    int socketRef() const { return m_SocketRef; }
    const std::string& id() const { return m_ID; }
    const std::string& destIPAddr() const { return m_DestIPAddr; }
    uint16_t destPortNumber() const { return m_DestPortNumber; }
    const std::optional<sockaddr_in>& destHost() const { return m_DestHost; }

    static constexpr int RECEIVE_WAIT_SECONDS = 3;
    static constexpr int RECEIVE_ATTEMPTS = 3;

private:
    bool receiveAnswer();

    int m_SocketRef = -1;
    std::optional<sockaddr_in> m_DestHost;
    std::vector<KepNetInterface> m_ArrayActiveNICs;
    std::string m_ID;
    std::string m_DestIPAddr;
    uint16_t m_DestPortNumber = 0;
    std::optional<std::string> m_AgentConfigPath;
};
