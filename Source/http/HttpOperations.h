#pragma once
// What each server operation sends: URL, method, request type, body and the transport
// settings it needs. Pure; KepHttpConnection hands the result to the transport.
#include "KepHttpRequest.h"
#include "sys/KepNetInterface.h"

#include <optional>
#include <string>
#include <vector>

struct HttpOperationRequest {
    std::string url;
    std::optional<std::string> postText;  // none: GET; otherwise posted with its trailing zero byte
    int requestType = 0;
    bool allowRedirect = true;            // the transport follows redirects itself
    bool acceptAnyCertificate = false;    // any server certificate is accepted
    KepHttpRequest record;                // the fields the body was built from
};

// The identity fields that login, challenge and AUP answers share.
struct KepLoginIdentity {
    std::optional<std::string> userName;
    std::optional<std::string> password;  // the challenge answer for a challenge
    std::optional<std::string> provider;
    std::optional<std::string> osVersion;        // the OS description
    std::optional<std::string> osVersionNumber;
    std::optional<std::string> osArchitecture;
    std::optional<std::string> dmKey;
};

// GET http://<host>/auth/discovery; the 3xx comes back to the caller.
HttpOperationRequest BuildDiscoveryHttpRequest(const std::string& host);

// GET https://<host>[:<port>]/auth/discovery (no port part when it is 0); any certificate.
HttpOperationRequest BuildDiscoveryHttpsRequest(const std::string& host, int port);

// GET of a redirect location; the 3xx comes back; any certificate when it begins with "https".
HttpOperationRequest BuildRedirectFollowUpRequest(const std::string& url);

// POST https://<host>:<port>/auth/vesk carrying the Base64 Vesk packet.
HttpOperationRequest BuildLoginStatusRequest(const std::string& host, int port, const std::string& packetBase64);

// Login (with the assessment report when one is given).
HttpOperationRequest BuildLoginRequest(const std::string& url, const std::optional<std::string>& userKey,
                                       const KepLoginIdentity& identity, int ops,
                                       const std::vector<KepProductEntry>& products,
                                       const std::optional<std::string>& report,
                                       const std::optional<std::string>& sessionId,
                                       const std::vector<KepNetInterface>& interfaces);

HttpOperationRequest BuildChallengeRequest(const std::string& url, const KepLoginIdentity& identity,
                                           const std::optional<std::string>& sessionState,
                                           const std::optional<std::string>& sessionId,
                                           const std::vector<KepNetInterface>& interfaces);

// The AUP answer; its product list is always empty (sent as the empty product literal).
HttpOperationRequest BuildAUPRequest(const std::string& url, const std::optional<std::string>& userKey,
                                     const KepLoginIdentity& identity, int ops,
                                     const std::optional<std::string>& sessionId, bool accepted,
                                     const std::vector<KepNetInterface>& interfaces);

HttpOperationRequest BuildLogoutRequest(const std::string& url, const std::optional<std::string>& userKey,
                                        const std::optional<std::string>& sessionId,
                                        const std::vector<KepNetInterface>& interfaces);
