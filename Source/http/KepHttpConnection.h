#pragma once
// The agent's client for the server's HTTP(S) operations. Waiting operations (discovery,
// redirect follow-up, login status) run the calling thread's event loop until the reply has
// been handled or the time-out has passed; asynchronous ones (login, challenge, AUP answer,
// logout) return at once and report to the responder on the calling thread. A connection
// carries one request at a time and lives on the thread that starts its operations.
#include "HttpCommunicator.h"
#include "HttpOperations.h"
#include "KepHttpRequest.h"
#include "KepHttpResponse.h"
#include "sys/KepNetInterface.h"
#include "vesk/VeskStatusWord.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KepHttpConnection;
class QEventLoop;

// Told about results; an empty callback is simply not called. The connection may be
// released from inside either callback.
struct KepHttpResponder {
    std::function<void(KepHttpConnection&)> responseHttpDataDidReceivedFromConnection;
    std::function<void(KepHttpConnection&)> responseHttpDataDidHaveErrorFromConnection;
};

class KepHttpConnection : private HttpCommNotification, public VeskStatusAccessors<KepHttpConnection> {
public:
    // Where the address lists of login-type requests come from; the live inventory
    // (active interfaces with a gateway) unless a test supplies its own.
    using InterfaceSource = std::function<std::vector<KepNetInterface>()>;

    explicit KepHttpConnection(InterfaceSource interfaces = {});
    ~KepHttpConnection() override;
    KepHttpConnection(const KepHttpConnection&) = delete;
    KepHttpConnection& operator=(const KepHttpConnection&) = delete;

    void setHttpDataReceivedEventResponder(KepHttpResponder responder) { m_HttpDataRecvResponder = std::move(responder); }

    // ---- waiting operations ----
    bool sendDiscoveryRequestViaHttpGetToURL(const std::string& host, int timeoutSeconds);
    bool sendDiscoveryRequestViaHttpsGetToURL(const std::string& host, int port, int timeoutSeconds);
    // Returns the receive status.
    int sendRedirectRequestViaHttpGetToURL(const std::string& url, int timeoutSeconds);
    bool sendStatusRequestViaHttpPostToURL(const std::string& host, int port, const std::string& agentVersion,
                                           const std::string& osVersion, const std::string& osVersionNumber,
                                           const std::string& osArchitecture, const std::string& sessionId,
                                           int timeoutSeconds);

    // ---- asynchronous operations ----
    bool sendLoginRequestViaHttpPostToURL(const std::string& url, const std::optional<std::string>& userKey,
                                          const KepLoginIdentity& identity, int ops,
                                          const std::vector<KepProductEntry>& products,
                                          const std::optional<std::string>& report,
                                          const std::optional<std::string>& sessionId, int timeoutSeconds);
    bool sendRespondChallengeViaHttpPostToURL(const std::string& url, const KepLoginIdentity& identity,
                                              const std::optional<std::string>& sessionState,
                                              const std::optional<std::string>& sessionId, int timeoutSeconds);
    // Despite its name it posts.
    bool sendAUPResponseViaHttpGetToURL(const std::string& url, const std::optional<std::string>& userKey,
                                        const KepLoginIdentity& identity, int ops,
                                        const std::optional<std::string>& sessionId, int timeoutSeconds,
                                        bool accepted);
    bool sendLogoutRequestViaHttpPostToURL(const std::string& url, const std::optional<std::string>& userKey,
                                           const std::optional<std::string>& sessionId, int timeoutSeconds);

    // "HttpCommCancelNotification": stops a request under way with communicator status 3.
    void cancelCommRequest();
    void timerHttpQueryTimeout();
    void resetConnection();
    void killTimeoutTimer();
    void resetVeskData();

    static std::optional<std::string> getRefreshRedirectURL(std::string_view page);

    // ---- readers ----
    HttpCommunicator& httpCommunicator() { return m_HttpCommunicator; }
    const KepHttpRequest& sentHttpRequest() const { return m_SentHttpRequest; }
    const std::optional<KepHttpResponse>& recvHttpResponse() const { return m_RecvHttpResponse; }
    int dataReceivingStatus() const { return m_DataReceivingStatus; }
    int currAuthStatus() const { return m_CurrAuthStatus; }
    std::string getGardName() const;
    const std::optional<std::array<uint8_t, 4>>& getResponderIP() const { return m_ResponderIP; }
    const std::optional<std::vector<uint8_t>>& get3ncryptionKey() const { return m_3ncryptionKey; }
    uint32_t get3ncryptionIndex() const { return m_3ncryptionIndex; }
    const std::optional<std::string>& getPSessionID() const { return m_PSessionID; }
    const std::optional<std::string>& hostUrlWithCertError() const { return m_HostUrlwithCertError; }
    bool goRefreshRedirect() const { return m_goRefreshRedirect; }
    // The reply came from a Pylo server with the VPN client configured.
    bool isFromPyloWithVpnClient() const { return m_FromPylo; }

    void setRecvHttpResponse(std::optional<KepHttpResponse> response) { m_RecvHttpResponse = std::move(response); }
    void setSentHttpRequest(KepHttpRequest request) { m_SentHttpRequest = std::move(request); }
    void setResponderIP(std::optional<std::array<uint8_t, 4>> address) { m_ResponderIP = address; }
    void set3ncryptionKey(std::optional<std::vector<uint8_t>> key, uint32_t index);
    void setPSessionID(std::optional<std::string> sessionId) { m_PSessionID = std::move(sessionId); }
    void setHostUrlwithCertError(std::optional<std::string> url) { m_HostUrlwithCertError = std::move(url); }

    // ---- Vesk status word of the last login-status reply (15 until one arrives) ----
    uint32_t getServerResponseStatus() const { return m_ServerResponseStatusBits; }
    VeskStatusWord statusWord() const { return VeskStatusWord(m_ServerResponseStatusBits); }

private:
    void notifyHttpResponseReceived(HttpCommunicator& communicator) override;

    bool canStart(const char* operationName) const;
    // The common start: reset, keep the record, send, arm the time-out. False when the
    // transport refused to start (receive status −2, nothing under way).
    bool startRequest(const HttpOperationRequest& request, int timeoutSeconds);
    int waitForReply(int timeoutSeconds, const std::string& operationName, const std::string& target);
    void followRedirectIfAny(const char* operationName, int timeoutSeconds);
    int runRedirectFollowUp(const std::string& url, int timeoutSeconds);
    std::optional<std::string> replyPageText(HttpCommunicator& communicator);
    void takeLoginStatusAnswer(const std::optional<std::vector<uint8_t>>& body, HttpCommunicator& communicator,
                               std::optional<std::string>& gardName);
    void reportError();
    std::vector<KepNetInterface> interfaces() const;

    static constexpr uint32_t kNoAnswerStatus = 15;

    HttpCommunicator m_HttpCommunicator;
    KepHttpRequest m_SentHttpRequest;
    std::optional<KepHttpResponse> m_RecvHttpResponse;
    std::unique_ptr<QTimer> m_TimeoutTimer;
    int m_DataReceivingStatus = 0;
    KepHttpResponder m_HttpDataRecvResponder;
    int m_CurrAuthStatus = 0;
    uint32_t m_ServerResponseStatusBits = kNoAnswerStatus;
    std::optional<std::array<uint8_t, 4>> m_ResponderIP;
    std::optional<std::vector<uint8_t>> m_3ncryptionKey;
    uint32_t m_3ncryptionIndex = 0;
    std::optional<std::string> m_PSessionID;
    std::optional<std::string> m_HostUrlwithCertError;
    bool m_goRefreshRedirect = false;
    bool m_FromPylo = false;

    InterfaceSource m_Interfaces;
    int m_RedirectChainLength = 0;
    QEventLoop* m_WaitingLoop = nullptr;  // the slice being run by a waiting operation, if any
    QObject m_Context;                    // receives the cancel notification on this thread
};
