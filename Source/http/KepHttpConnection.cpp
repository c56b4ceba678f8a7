/*
 * Drives one request at a time to the server through an HttpCommunicator and turns its reply into
 * a parsed KepHttpResponse plus receive and auth statuses. Every send first checks canStart,
 * resetConnection clears the previous reply, and startRequest hands the built HttpOperationRequest
 * to the communicator and arms a single-shot time-out timer. Discovery, redirect and login-status
 * sends then block in waitForReply until notifyHttpResponseReceived or the timer changes
 * m_DataReceivingStatus. Login, challenge, AUP and logout return at once and report through the
 * responder callbacks. A discovery reply may start a bounded chain of redirect follow-ups.
 */
#include "KepHttpConnection.h"

#include "AuthStatus.h"
#include "HttpCommCancel.h"
#include "HttpTypes.h"
#include "RedirectRules.h"
#include "RefreshUrl.h"
#include "ReplyText.h"
#include "store/KepLog.h"
#include "sys/Base64.h"
#include "sys/NetworkInventory.h"
#include "vesk/KepVeskRequestPacket.h"
#include "vesk/KepVeskResponsePacket.h"
#include "vesk/VeskConstants.h"
#include "vesk/WireBytes.h"

#include <QEventLoop>

#include <algorithm>
#include <cstring>

namespace {

// Gives printf-style log calls a non-null pointer for an absent text; the pointer is valid only
// while the optional lives.
const char* show(const std::optional<std::string>& text) {
    return text ? text->c_str() : "(null)";
}

// The Vesk answer of a login-status reply, read from the Base64 body.
std::optional<KepVeskResponsePacket> loginStatusAnswer(const std::optional<std::vector<uint8_t>>& body) {
    // An absent body or text that is not Base64 yields none. Version and size are checked by the
    // caller, takeLoginStatusAnswer.
    if (!body) return std::nullopt;
    const std::string text(body->begin(), body->end());
    auto packet = Base64::decodingFromString(text);
    if (!packet) return std::nullopt;
    return KepVeskResponsePacket(*packet);
}

} // namespace

// The cancel lambda is bound to m_Context, so Qt drops that connection when m_Context is destroyed
// with this object.
KepHttpConnection::KepHttpConnection(InterfaceSource interfaces) : m_Interfaces(std::move(interfaces)) {
    m_HttpCommunicator.setNotification(this);
    QObject::connect(&HttpCommCancelNotifier::instance(), &HttpCommCancelNotifier::httpCommCancelNotification,
                     &m_Context, [this] { cancelCommRequest(); });
}

// The notification target is cleared before closeRequest, so nothing raised by closing reaches
// this object while it is being destroyed.
KepHttpConnection::~KepHttpConnection() {
    killTimeoutTimer();
    m_HttpCommunicator.setNotification(nullptr);
    m_HttpCommunicator.closeRequest();
}

std::vector<KepNetInterface> KepHttpConnection::interfaces() const {
    // An empty source function falls back to querying the system interfaces on every call.
    return m_Interfaces ? m_Interfaces() : GetAllNetworkInterfaceInfo(0);
}

std::string KepHttpConnection::getGardName() const {
    // Returns an empty string both when there is no reply and when the reply carries no name.
    if (!m_RecvHttpResponse || !m_RecvHttpResponse->m_GardName) return {};
    return *m_RecvHttpResponse->m_GardName;
}

void KepHttpConnection::set3ncryptionKey(std::optional<std::vector<uint8_t>> key, uint32_t index) {
    m_3ncryptionKey = std::move(key);
    m_3ncryptionIndex = index;
}

// ---------------------------------------------------------------- common start

bool KepHttpConnection::canStart(const char* operationName) const {
    // Only a request still under way blocks a new one; idle, finished or failed statuses all let
    // it start.
    if (m_DataReceivingStatus != HTTP_RECV_UNDER_WAY) return true;
    KEP_ERROR("<%s> !!! Can NOT send a http request to GARD. HTTP: %s, HTTP request: %s, Waiting for previous "
              "response: %d !!!",
              operationName, m_HttpCommunicator.hostUrl().c_str(), m_SentHttpRequest.description().c_str(), 1);
    return false;
}

bool KepHttpConnection::startRequest(const HttpOperationRequest& request, int timeoutSeconds) {
    // The record is stored first so that canStart can describe the pending request if a later send
    // is refused.
    m_SentHttpRequest = request.record;
    m_HttpCommunicator.setRequestType(request.requestType);
    m_HttpCommunicator.setAllowRedirect(request.allowRedirect);
    m_HttpCommunicator.setRequestAcceptsAnyCertificate(request.acceptAnyCertificate);
    // A present postText means POST; otherwise the URL is fetched by GET with no query.
    const bool started = request.postText
                             ? m_HttpCommunicator.sendRequestWithPostString(request.url, *request.postText)
                             : m_HttpCommunicator.sendRequestWithGetString(request.url, std::nullopt);
    if (!started) {
        // Nothing is under way, so no reply and no time-out will ever end this request.
        m_DataReceivingStatus = HTTP_RECV_TIMEOUT;
        KEP_ERROR("<startRequest> The request to %s could not be started.", request.url.c_str());
        return false;
    }
    // Each request gets a fresh timer whose callback runs in m_Context, so it cannot fire into a
    // destroyed connection.
    m_TimeoutTimer = std::make_unique<QTimer>();
    m_TimeoutTimer->setSingleShot(true);
    QObject::connect(m_TimeoutTimer.get(), &QTimer::timeout, &m_Context, [this] { timerHttpQueryTimeout(); });
    // Negative time-outs count as 0 ms, which fires on the next event-loop pass.
    m_TimeoutTimer->start(std::max(0, timeoutSeconds) * 1000);
    return true;
}

void KepHttpConnection::resetConnection() {
    killTimeoutTimer();
    m_HttpCommunicator.closeRequest();
    m_RecvHttpResponse.reset();
    // Marks the connection busy before startRequest runs. Every failure path after this must set
    // another status, or canStart would refuse every later request.
    m_DataReceivingStatus = HTTP_RECV_UNDER_WAY;
    // kNoAnswerStatus stands until a login-status answer supplies real bits.
    m_ServerResponseStatusBits = kNoAnswerStatus;
    // Only a 200 discovery reply that reports it sets m_FromPylo again.
    m_FromPylo = false;
}

void KepHttpConnection::killTimeoutTimer() {
    if (!m_TimeoutTimer) return;
    // Stops the timer before destroying it, so a queued timeout cannot reach
    // timerHttpQueryTimeout.
    m_TimeoutTimer->stop();
    m_TimeoutTimer.reset();
}

void KepHttpConnection::resetVeskData() {
    m_RecvHttpResponse.reset();
    m_ServerResponseStatusBits = kNoAnswerStatus;
}

std::optional<std::string> KepHttpConnection::getRefreshRedirectURL(std::string_view page) {
    return GetRefreshRedirectURL(page);
}

// ---------------------------------------------------------------- waiting operations

int KepHttpConnection::waitForReply(int timeoutSeconds, const std::string& operationName, const std::string& target) {
    // Two extra one-second slices give the single-shot timer time to fire first; a 10-second
    // time-out waits at most about 12 seconds.
    const int slices = std::max(0, timeoutSeconds) + 2;
    for (int slice = 0; slice < slices && m_DataReceivingStatus == HTTP_RECV_UNDER_WAY; ++slice) {
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        // Publishing the loop lets notifyHttpResponseReceived quit the current slice early, so the
        // status is rechecked as soon as a reply lands.
        m_WaitingLoop = &loop;
        loop.exec();
        m_WaitingLoop = nullptr;
    }
    // No timer survives the wait, whether the reply came or not.
    killTimeoutTimer();
    if (m_DataReceivingStatus == HTTP_RECV_UNDER_WAY) {
        // If the request is still under way after all slices, the status is forced to time-out
        // before the transport is stopped, so anything the stop reports back finds a finished
        // status.
        m_DataReceivingStatus = HTTP_RECV_TIMEOUT;
        m_HttpCommunicator.stopSendingRequestWithReason(HTTP_COMM_TIMED_OUT);
    }
    // Statuses -4 through -1 (logout, login and general time-out, and under way) are logged as
    // time-outs.
    if (m_DataReceivingStatus >= HTTP_RECV_LOGOUT_TIMEOUT && m_DataReceivingStatus <= HTTP_RECV_UNDER_WAY)
        KEP_DEBUG("<%s> %s timed out.", operationName.c_str(), target.c_str());
    else
        KEP_DEBUG("<%s> %s ended with receive status %d.", operationName.c_str(), target.c_str(),
                  m_DataReceivingStatus);
    return m_DataReceivingStatus;
}

bool KepHttpConnection::sendDiscoveryRequestViaHttpGetToURL(const std::string& host, int timeoutSeconds) {
    static const char* const kName = "sendDiscoveryRequestViaHttpGetToURL";
    // A refused call or an empty host returns false without touching the current state.
    if (!canStart(kName) || host.empty()) return false;
    resetConnection();
    m_goRefreshRedirect = false;
    // Only HTTP discovery and sendRedirectRequestViaHttpGetToURL reset the chain count; follow-ups
    // reached through followRedirectIfAny keep counting.
    m_RedirectChainLength = 0;
    if (!startRequest(BuildDiscoveryHttpRequest(host), timeoutSeconds)) return false;
    waitForReply(timeoutSeconds, kName, "HTTP discovery to host " + host);
    followRedirectIfAny(kName, timeoutSeconds);
    // HTTP_RECV_OK is the only positive receive status. After a followed redirect it reflects the
    // last hop.
    return m_DataReceivingStatus > 0;
}

bool KepHttpConnection::sendDiscoveryRequestViaHttpsGetToURL(const std::string& host, int port, int timeoutSeconds) {
    static const char* const kName = "sendDiscoveryRequestViaHttpsGetToURL";
    if (!canStart(kName) || host.empty()) return false;
    resetConnection();
    m_goRefreshRedirect = false;
    // Redirects are not followed here; this request lets the transport follow them itself.
    if (!startRequest(BuildDiscoveryHttpsRequest(host, port), timeoutSeconds)) return false;
    waitForReply(timeoutSeconds, kName, "HTTPS discovery to host " + host);
    return m_DataReceivingStatus > 0;
}

int KepHttpConnection::sendRedirectRequestViaHttpGetToURL(const std::string& url, int timeoutSeconds) {
    m_RedirectChainLength = 0;
    return runRedirectFollowUp(url, timeoutSeconds);
}

int KepHttpConnection::runRedirectFollowUp(const std::string& url, int timeoutSeconds) {
    static const char* const kName = "sendRedirectRequestViaHttpGetToURL";
    // A busy connection or an empty URL gives the redirect-refused status. A failed start returns
    // whatever status startRequest left.
    if (!canStart(kName) || url.empty()) return HTTP_RECV_REDIRECT_REFUSED;
    resetConnection();
    m_goRefreshRedirect = false;
    if (!startRequest(BuildRedirectFollowUpRequest(url), timeoutSeconds)) return m_DataReceivingStatus;
    waitForReply(timeoutSeconds, kName, "HTTP redirect to " + url);
    // Recursive: each follow-up may redirect again, and the depth is bounded by the shared
    // m_RedirectChainLength.
    followRedirectIfAny(kName, timeoutSeconds);
    return m_DataReceivingStatus;
}

void KepHttpConnection::followRedirectIfAny(const char* operationName, int timeoutSeconds) {
    // Only a reply that parsed cleanly is followed. A refresh URL from a discovery page counts the
    // same as a 3xx.
    if (m_DataReceivingStatus != HTTP_RECV_OK) return;
    if (!m_HttpCommunicator.isHttpRedirectStatusCode() && !m_goRefreshRedirect) return;

    // An absent location becomes an empty string, which is left to CheckRedirectUrl to judge.
    const std::string url = m_HttpCommunicator.getRedirectURL().value_or(std::string());
    const RedirectVerdict verdict = CheckRedirectUrl(url);
    if (verdict == RedirectVerdict::Missing) {
        m_DataReceivingStatus = HTTP_RECV_REDIRECT_REFUSED;
        return;
    }
    KEP_DEBUG("<%s> redirecting to %s ", operationName, url.c_str());
    if (verdict == RedirectVerdict::BadUrl) {
        m_DataReceivingStatus = HTTP_RECV_REDIRECT_REFUSED;
        KEP_ERROR("<%s> Bad redirect url %s ", operationName, url.c_str());
        return;
    }
    if (verdict == RedirectVerdict::AdminRefused) {
        m_DataReceivingStatus = HTTP_RECV_REDIRECT_REFUSED;
        KEP_ERROR("<sendRedirectRequestViaHttpGetToURL> http redirect request to /admin rejected.");
        return;
    }
    // Pre-increment: with a limit of N, the N-th redirect in a row is still followed and the next
    // one is refused.
    if (++m_RedirectChainLength > KEP_MAX_REDIRECT_CHAIN) {
        m_DataReceivingStatus = HTTP_RECV_REDIRECT_REFUSED;
        KEP_ERROR("<%s> More than %d redirects in a row; %s is not followed.", operationName,
                  KEP_MAX_REDIRECT_CHAIN, url.c_str());
        return;
    }
    // The follow-up's final status replaces this hop's, so the caller sees how the whole chain
    // ended.
    m_DataReceivingStatus = runRedirectFollowUp(url, timeoutSeconds);
}

bool KepHttpConnection::sendStatusRequestViaHttpPostToURL(const std::string& host, int port,
                                                          const std::string& agentVersion,
                                                          const std::string& osVersion,
                                                          const std::string& /*osVersionNumber*/,
                                                          const std::string& /*osArchitecture*/,
                                                          const std::string& sessionId, int timeoutSeconds) {
    static const char* const kName = "sendStatusRequestViaHttpPostToURL";
    if (!canStart(kName) || host.empty()) return false;
    resetConnection();
    m_goRefreshRedirect = false;

    // The packet is built unencrypted and then Base64-encoded. If either step fails, the call ends
    // with HTTP_RECV_PACKET_NOT_BUILT. That status is set after resetConnection, so canStart is
    // not left blocked.
    KepVeskRequestPacket packet(VESK_OP_SEND_LOGIN_STATUS_V2, agentVersion, osVersion);
    packet.addIpMacPairFromNicArray(interfaces());
    packet.setPSessionID(sessionId);
    const auto datagram = packet.buildPacket(VESK_ENCRYPT_NONE);
    const auto packetText = datagram ? Base64::encodingFromData(*datagram) : std::nullopt;
    if (!packetText) {
        m_DataReceivingStatus = HTTP_RECV_PACKET_NOT_BUILT;
        KEP_ERROR("<sendStatusRequestViaHttpPostToURL> HTTPS login status VESK PACKET was NOT SENT to host %s:%d "
                  "because of network problems due to no valid IP address for each NIC that has valid Mac address.",
                  host.c_str(), port);
        return false;
    }
    KEP_DEBUG("<sendStatusRequestViaHttpPostToURL> VESK Request=%s", packet.description().c_str());
    // Redirects during login status are left to the transport, as BuildLoginStatusRequest allows
    // them.
    if (!startRequest(BuildLoginStatusRequest(host, port, *packetText), timeoutSeconds)) return false;
    waitForReply(timeoutSeconds, kName, "HTTPS login status to host " + host);
    return m_DataReceivingStatus > 0;
}

// ---------------------------------------------------------------- asynchronous operations

bool KepHttpConnection::sendLoginRequestViaHttpPostToURL(const std::string& url,
                                                         const std::optional<std::string>& userKey,
                                                         const KepLoginIdentity& identity, int ops,
                                                         const std::vector<KepProductEntry>& products,
                                                         const std::optional<std::string>& report,
                                                         const std::optional<std::string>& sessionId,
                                                         int timeoutSeconds) {
    // Asynchronous: true only means the request started; the outcome arrives through the responder
    // callbacks.
    if (!canStart("sendLoginRequestViaHttpPostToURL") || url.empty()) return false;
    resetConnection();
    return startRequest(BuildLoginRequest(url, userKey, identity, ops, products, report, sessionId, interfaces()),
                        timeoutSeconds);
}

bool KepHttpConnection::sendRespondChallengeViaHttpPostToURL(const std::string& url,
                                                             const KepLoginIdentity& identity,
                                                             const std::optional<std::string>& sessionState,
                                                             const std::optional<std::string>& sessionId,
                                                             int timeoutSeconds) {
    if (!canStart("sendRespondChallengeViaHttpPostToURL") || url.empty()) return false;
    resetConnection();
    // The interfaces are read now, at send time, so each request reports the current addresses.
    return startRequest(BuildChallengeRequest(url, identity, sessionState, sessionId, interfaces()), timeoutSeconds);
}

bool KepHttpConnection::sendAUPResponseViaHttpGetToURL(const std::string& url,
                                                       const std::optional<std::string>& userKey,
                                                       const KepLoginIdentity& identity, int ops,
                                                       const std::optional<std::string>& sessionId,
                                                       int timeoutSeconds, bool accepted) {
    if (!canStart("sendLogoutRequestViaHttpPostToURL") || url.empty()) return false;
    resetConnection();
    // The accepted flag is passed through to pick the accept or reject operation code.
    return startRequest(BuildAUPRequest(url, userKey, identity, ops, sessionId, accepted, interfaces()),
                        timeoutSeconds);
}

bool KepHttpConnection::sendLogoutRequestViaHttpPostToURL(const std::string& url,
                                                          const std::optional<std::string>& userKey,
                                                          const std::optional<std::string>& sessionId,
                                                          int timeoutSeconds) {
    if (!canStart("sendLogoutRequestViaHttpPostToURL") || url.empty()) return false;
    resetConnection();
    // Like the other asynchronous sends, this returns before any reply, with the timer armed.
    return startRequest(BuildLogoutRequest(url, userKey, sessionId, interfaces()), timeoutSeconds);
}

// ---------------------------------------------------------------- time-out and cancellation

void KepHttpConnection::timerHttpQueryTimeout() {
    // Called from the timer's own signal: let the event loop delete it afterwards.
    if (m_TimeoutTimer) m_TimeoutTimer.release()->deleteLater();
    // The request type is read from the communicator, which startRequest set for this request.
    const int requestType = m_HttpCommunicator.getRequestType();
    // If the reply was already handled, only a log line is written and the status is left as it
    // is.
    if (m_DataReceivingStatus != HTTP_RECV_UNDER_WAY) {
        KEP_DEBUG("    (HTTP) => <timerHttpQueryTimeout> HTTP Request Timeout Timer type=%d status=%d", requestType,
                  m_DataReceivingStatus);
        return;
    }
    // Login and logout time-outs get their own codes so callers can tell them apart; every other
    // type gets the general time-out.
    m_DataReceivingStatus = requestType == HTTP_REQUEST_FOR_LOGIN    ? HTTP_RECV_LOGIN_TIMEOUT
                            : requestType == HTTP_REQUEST_FOR_LOGOUT ? HTTP_RECV_LOGOUT_TIMEOUT
                                                                     : HTTP_RECV_TIMEOUT;
    // The previous reply is dropped so getGardName and other readers see nothing after a time-out.
    m_RecvHttpResponse.reset();
    KEP_DEBUG("    (HTTP) => <timerHttpQueryTimeout> HTTP Request Timeout Timer type=%d status=%d", requestType,
              m_DataReceivingStatus);
    // Ends in the reply handling, whose responder may release this connection.
    m_HttpCommunicator.stopSendingRequestWithReason(HTTP_COMM_TIMED_OUT);
}

void KepHttpConnection::cancelCommRequest() {
    // Acts only on a request under way; the receive status is left for the reply handling to set.
    if (m_DataReceivingStatus != HTTP_RECV_UNDER_WAY) return;
    killTimeoutTimer();
    m_HttpCommunicator.stopSendingRequestWithReason(HTTP_COMM_CANCELLED);
}

// ---------------------------------------------------------------- reply handling

void KepHttpConnection::reportError() {
    // A copy: the callback may release this connection and the responder with it.
    const auto callback = m_HttpDataRecvResponder.responseHttpDataDidHaveErrorFromConnection;
    // An empty callback is skipped.
    if (callback) callback(*this);
}

void KepHttpConnection::takeLoginStatusAnswer(const std::optional<std::vector<uint8_t>>& body,
                                              HttpCommunicator& communicator, std::optional<std::string>& gardName) {
    // A missing or non-Base64 body leaves the gard name empty and no state changed.
    const auto answer = loginStatusAnswer(body);
    if (!answer) {
        KEP_DEBUG("<notifyHttpResponseReceived> Login Status Vesk response was not properly Base64 encoded.");
        return;
    }
    // The gard name is taken before the version and size checks, so an answer rejected below still
    // names its server.
    gardName = answer->gardName();
    const ByteBuffer& data = answer->responseData();
    // Only an answer of the expected version with at least four response bytes updates the status
    // bits, the responder address and the key.
    if (answer->packetVersion() != VESK_PACKET_VERSION || data.size() < 4) return;
    // The first word of the response data becomes the status bits.
    m_ServerResponseStatusBits = ReadWordAt(data.data());
    // An address that is not exactly four bytes leaves m_ResponderIP as it was.
    if (answer->responderIP().size() == 4) {
        std::array<uint8_t, 4> address{};
        std::copy(answer->responderIP().begin(), answer->responderIP().end(), address.begin());
        m_ResponderIP = address;
    }
    // Key and index come from the communicator and replace any set through set3ncryptionKey.
    m_3ncryptionKey = communicator.get3ncryptionKey();
    m_3ncryptionIndex = communicator.get3ncryptionIndex();
}

std::optional<std::string> KepHttpConnection::replyPageText(HttpCommunicator& communicator) {
    const int requestType = communicator.getRequestType();
    // Login-status replies are binary, so the page text is built from the gard name, which is
    // empty when decoding failed.
    if (requestType == HTTP_REQUEST_FOR_LOGIN_STATUS) {
        std::optional<std::string> gardName;
        takeLoginStatusAnswer(communicator.getResponseBodyData(), communicator, gardName);
        return LoginStatusPageText(gardName);
    }
    std::optional<std::string> body = communicator.getResponseBodyString();
    // Only discovery replies get the handling below; other types pass their body through
    // unchanged.
    if (requestType != HTTP_REQUEST_FOR_DISCOVERY) return body;
    if (!body) {
        // A discovery reply with no body and no redirect yields no text, and the parser then
        // judges that.
        if (!communicator.isHttpRedirectStatusCode()) return std::nullopt;
        // For a bodiless redirect, the session id is taken before the page text for the location
        // is built.
        m_PSessionID = communicator.getSessionID();
        return RedirectPageText(communicator.getRedirectURL().value_or(std::string()));
    }
    // Only a 200 body is read for its page text, the m_FromPylo flag and a refresh URL; other
    // statuses keep the raw body.
    if (communicator.getHttpStatusCode() == 200) {
        DiscoveryReply reply = ReadDiscoveryBody(*body);
        body = std::move(reply.pageText);
        if (reply.fromPylo) {
            m_FromPylo = true;
            KEP_DEBUG("<notifyHttpResponseReceived> Server with Veyra configured");
        }
        if (reply.refreshUrl) {
            // The refresh URL is stored as the redirect URL, so followRedirectIfAny follows it
            // like a 3xx location.
            m_goRefreshRedirect = true;
            communicator.setRedirectURL(reply.refreshUrl);
            KEP_DEBUG("    (VESK) => <notifyHttpResponseReceived> * refresh(redirect) url: %s",
                      reply.refreshUrl->c_str());
        }
    }
    // Every discovery reply that reaches here refreshes the session id, whatever its status.
    m_PSessionID = communicator.getSessionID();
    return body;
}

void KepHttpConnection::notifyHttpResponseReceived(HttpCommunicator& communicator) {
    // Ends the current waiting slice at once so waitForReply rechecks the status.
    if (m_WaitingLoop != nullptr) m_WaitingLoop->quit();
    // The reply has arrived, so the time-out must no longer fire.
    killTimeoutTimer();

    const int commStatus = communicator.httpCommStatus();
    if (commStatus != HTTP_COMM_COMPLETE) {
        // The current receive status is passed in as well, because the timer or waitForReply may
        // already have set a time-out before the stop reached here.
        const FailedRequestOutcome outcome = ReceiveStatusForFailedRequest(commStatus, m_DataReceivingStatus);
        m_DataReceivingStatus = outcome.receiveStatus;
        // The host that refused the certificate is kept for the caller to read.
        if (commStatus == HTTP_COMM_CERTIFICATE_REFUSED) m_HostUrlwithCertError = communicator.hostUrl();
        if (!outcome.logLine.empty()) KEP_DEBUG("%s", outcome.logLine.c_str());
        KEP_DEBUG("<notifyHttpResponseReceived> HTTP response body - %s",
                  show(communicator.getResponseBodyString()));
        reportError();
        return;
    }

    const std::optional<std::string> text = replyPageText(communicator);
    KepHttpResponse response;
    // A parse failure sets HTTP_RECV_PARSE_ERROR and reports an error, and no auth status is
    // decided.
    if (!response.parseContentString(text)) {
        m_DataReceivingStatus = HTTP_RECV_PARSE_ERROR;
        KEP_DEBUG("<notifyHttpResponseReceived> Error on parsing the response content string - %s", show(text));
        reportError();
        return;
    }
    // OK is set before the auth decision and the success callback, so followRedirectIfAny and
    // callers see a finished request.
    m_DataReceivingStatus = HTTP_RECV_OK;
    const int httpStatus = communicator.getHttpStatusCode();
    // The decision uses the previous auth status and m_FromPylo as well as the reply, so earlier
    // replies shape it.
    const AuthStatusDecision decision =
        DecideAuthStatus(httpStatus, response.m_AuthResponseCode, communicator.getRequestType(), m_FromPylo,
                         m_CurrAuthStatus, text.value_or(std::string()));
    m_CurrAuthStatus = decision.authStatus;
    if (!decision.logLine.empty()) KEP_DEBUG("%s", decision.logLine.c_str());
    if (httpStatus == 200)
        KEP_DEBUG("<notifyHttpResponseReceived> HTTP response code [%d] and \n\t\t\t\tmessage - %s",
                  response.m_AuthResponseCode, show(response.m_Message));
    // The reply is stored before the callback, which reads it through this connection. The
    // callback is copied for the same reason as in reportError.
    m_RecvHttpResponse = std::move(response);

    const auto callback = m_HttpDataRecvResponder.responseHttpDataDidReceivedFromConnection;
    if (callback) callback(*this);
}
