/*
 * Turns each server operation into an HttpOperationRequest without touching the network. Discovery
 * and redirect requests are bodyless GETs built by getRequest. Login, challenge, AUP and logout
 * are form posts: recordFor first fills a KepHttpRequest with identity fields and the interfaces'
 * IP/MAC pairs, then formPost stamps the request type on it and serializes it into postText. The
 * login-status request instead posts an already encoded Base64 packet. Each request carries its
 * record, which the connection keeps so it can describe what is pending.
 */
#include "HttpOperations.h"

#include "HttpTypes.h"

namespace {

// Leaves postText empty, which the transport treats as a GET. The request type is written on both
// the request and its record so either can be read back.
HttpOperationRequest getRequest(std::string url, bool allowRedirect, bool acceptAnyCertificate) {
    HttpOperationRequest request;
    request.url = std::move(url);
    request.requestType = HTTP_REQUEST_FOR_DISCOVERY;
    request.allowRedirect = allowRedirect;
    request.acceptAnyCertificate = acceptAnyCertificate;
    request.record.m_RequestType = HTTP_REQUEST_FOR_DISCOVERY;
    return request;
}

// Takes the record by value so it can be moved into the result. The type is set on it first, so
// the serialized body and the stored record agree.
HttpOperationRequest formPost(const std::string& url, KepHttpRequest record, int requestType) {
    record.m_RequestType = requestType;
    HttpOperationRequest request;
    request.url = url;
    request.requestType = requestType;
    // Must come before the move on the next line, since record is moved-from afterwards.
    request.postText = record.buildHttpQueryString();
    request.record = std::move(record);
    return request;
}

// Passes all seven identity fields in constructor order, then adds the IP/MAC pairs read from the
// interface list.
KepHttpRequest recordFor(const KepLoginIdentity& identity, const std::vector<KepNetInterface>& interfaces) {
    KepHttpRequest record(identity.userName, identity.password, identity.provider, identity.osVersion,
                          identity.osVersionNumber, identity.osArchitecture, identity.dmKey);
    record.addIpMacPairFromNicArray(interfaces);
    return record;
}

} // namespace

HttpOperationRequest BuildDiscoveryHttpRequest(const std::string& host) {
    // Redirects are not followed by the transport, so a 3xx reaches the connection, which checks
    // and follows it itself.
    return getRequest("http://" + host + "/auth/discovery", false, false);
}

HttpOperationRequest BuildDiscoveryHttpsRequest(const std::string& host, int port) {
    const std::string authority = port == 0 ? host : host + ":" + std::to_string(port);
    // Discovery must find servers whose certificate the workstation cannot check yet.
    return getRequest("https://" + authority + "/auth/discovery", true, true);
}

HttpOperationRequest BuildRedirectFollowUpRequest(const std::string& url) {
    // rfind with position 0 is a prefix test, so only a URL that begins with "https" accepts any
    // certificate. The transport does not follow further redirects itself, so the connection's
    // chain limit applies.
    return getRequest(url, false, url.rfind("https", 0) == 0);
}

HttpOperationRequest BuildLoginStatusRequest(const std::string& host, int port, const std::string& packetBase64) {
    HttpOperationRequest request;
    // The packet text is posted as given rather than built from a record. allowRedirect and
    // acceptAnyCertificate keep their struct defaults (true and false), so the transport follows
    // redirects and validates the certificate.
    request.url = "https://" + host + ":" + std::to_string(port) + "/auth/vesk";
    request.requestType = HTTP_REQUEST_FOR_LOGIN_STATUS;
    request.postText = packetBase64;
    request.record.m_RequestType = HTTP_REQUEST_FOR_LOGIN_STATUS;
    return request;
}

HttpOperationRequest BuildLoginRequest(const std::string& url, const std::optional<std::string>& userKey,
                                       const KepLoginIdentity& identity, int ops,
                                       const std::vector<KepProductEntry>& products,
                                       const std::optional<std::string>& report,
                                       const std::optional<std::string>& sessionId,
                                       const std::vector<KepNetInterface>& interfaces) {
    KepHttpRequest record = recordFor(identity, interfaces);
    // Whether a report is present decides two things: the with-report operation code here and the
    // macaup support marker below.
    record.m_CM = report ? HTTP_CM_LOGIN_WITH_REPORT : HTTP_CM_LOGIN;
    record.m_Ops = ops;
    record.m_AvAsFwList = products;
    record.m_UserKey = userKey;
    record.m_DMReport = report;
    record.m_PSessionID = sessionId;
    if (report) record.m_MacAUPSupport = "supportmacaup";
    return formPost(url, std::move(record), HTTP_REQUEST_FOR_LOGIN);
}

HttpOperationRequest BuildChallengeRequest(const std::string& url, const KepLoginIdentity& identity,
                                           const std::optional<std::string>& sessionState,
                                           const std::optional<std::string>& sessionId,
                                           const std::vector<KepNetInterface>& interfaces) {
    // Only the plain login code, session state and session id are added; ops, products and user
    // key keep the record's defaults.
    KepHttpRequest record = recordFor(identity, interfaces);
    record.m_CM = HTTP_CM_LOGIN;
    record.m_SessionState = sessionState;
    record.m_PSessionID = sessionId;
    return formPost(url, std::move(record), HTTP_REQUEST_FOR_LOGIN);
}

HttpOperationRequest BuildAUPRequest(const std::string& url, const std::optional<std::string>& userKey,
                                     const KepLoginIdentity& identity, int ops,
                                     const std::optional<std::string>& sessionId, bool accepted,
                                     const std::vector<KepNetInterface>& interfaces) {
    // Works on a copy so the caller's identity keeps its OS number and architecture for later
    // requests.
    KepLoginIdentity aupIdentity = identity;
    aupIdentity.osVersionNumber.reset(); // the AUP answer carries the OS description only
    aupIdentity.osArchitecture.reset();
    KepHttpRequest record = recordFor(aupIdentity, interfaces);
    // The accepted flag picks between the two AUP operation codes.
    record.m_CM = accepted ? HTTP_CM_AUP_ACCEPTED : HTTP_CM_AUP_REJECTED;
    record.m_Ops = ops;
    record.m_UserKey = userKey;
    record.m_PSessionID = sessionId;
    return formPost(url, std::move(record), HTTP_REQUEST_FOR_AUP);
}

HttpOperationRequest BuildLogoutRequest(const std::string& url, const std::optional<std::string>& userKey,
                                        const std::optional<std::string>& sessionId,
                                        const std::vector<KepNetInterface>& interfaces) {
    // A default-constructed record: logout sends no identity fields, only the interfaces, user key
    // and session id.
    KepHttpRequest record;
    record.addIpMacPairFromNicArray(interfaces);
    record.m_UserKey = userKey;
    record.m_PSessionID = sessionId;
    return formPost(url, std::move(record), HTTP_REQUEST_FOR_LOGOUT);
}
