/*
 * Turns one server reply into an authentication status plus a ready-made event-log line.
 * DecideAuthStatus first splits on the HTTP status: anything but 200 becomes a redirect or a
 * network error. A 200 hands the server's result code to forServerCode, which maps the known codes
 * to statuses and sends code 0 to successFor, where the request type picks which success it was.
 */
#include "AuthStatus.h"

#include "HttpTransportRules.h"
#include "HttpTypes.h"

#include <cstdio>

namespace {

const char* const kPrefix = "<notifyHttpResponseReceived> ";

// Every log line built here carries the same prefix; only the keep-status path in successFor
// returns an empty line.
AuthStatusDecision decision(int status, const std::string& text) {
    return {status, kPrefix + text};
}

// Server code 0 means "the requested operation succeeded"; which success depends on the request.
AuthStatusDecision successFor(int requestType, bool fromPylo, int currentStatus) {
    switch (requestType) {
    case HTTP_REQUEST_FOR_DISCOVERY:
        return decision(fromPylo ? AUTH_DISCOVERY_VEYRA : AUTH_DISCOVERY_SUCCESS, "Discovery successfully.");
    case HTTP_REQUEST_FOR_LOGIN:
        return decision(AUTH_LOGIN_SUCCESS, "Logged in successfully.");
    case HTTP_REQUEST_FOR_LOGOUT:
        return decision(AUTH_LOGOUT_SUCCESS, "Logged out successfully.");
    case HTTP_REQUEST_FOR_AUP:
        // An accepted AUP counts as a login success.
        return decision(AUTH_LOGIN_SUCCESS, "AUP Policy Success.");
    case HTTP_REQUEST_FOR_LOGIN_STATUS:
        return decision(AUTH_LOGIN_STATUS, "Login Status successfully.");
    default:
        // Request types without a success of their own, such as the downloads, keep the caller's
        // status and log nothing.
        return {currentStatus, {}};
    }
}

AuthStatusDecision forServerCode(int serverCode, int requestType, bool fromPylo, int currentStatus) {
    switch (serverCode) {
    case 0:
        return successFor(requestType, fromPylo, currentStatus);
    case 1:
        return decision(AUTH_CHALLENGE_REQUIRED, "Require RADIUS challenge.");
    case 100:
    case 5000:
        return decision(AUTH_LOGIN_ERROR, "Invalid provider or username/password.");
    case 255:
        return decision(AUTH_SSL_NOT_REACHABLE, "Unable to connect to HALD via SSL.");
    case 1010:
        return decision(AUTH_ASSESSMENT_REQUIRED, "Clean Machines Check(Assessment) Required.");
    case 1030:
        return decision(AUTH_NETWORK_POLICY_AUP, "Policy enforced. Notifying User to accept AUP");
    case 5008:
        return decision(AUTH_FAILED_ASSESSMENT,
                        "There is something wrong with the assessment(user may fail the remediation or the xml "
                        "report can not be parsed by the server).");
    case 5011:
        return decision(AUTH_CLIENT_VERSION_OLD, "Client agent version is old.");
    case 5012:
        return decision(AUTH_POLICY_REJECT, "AUP Policy Rejected.");
    case 5013:
        return decision(AUTH_OOB_CONFIG_ERROR, "Invalid switch configuration.");
    case 5014:
        return decision(AUTH_ACCOUNT_OVERUSE, "User sessions on account limit has reached.");
    // Any other code, e.g. 42, gives AUTH_UNKNOWN_ERROR with the line "Unknown response code
    // [42]!".
    default:
        return decision(AUTH_UNKNOWN_ERROR, "Unknown response code [" + std::to_string(serverCode) + "]!");
    }
}

} // namespace

AuthStatusDecision DecideAuthStatus(int httpStatus, int serverCode, int requestType, bool fromPylo,
                                    int currentStatus, const std::string& bodyText) {
    // The server code is consulted only on HTTP 200; for any other status it is ignored.
    if (httpStatus == 200) return forServerCode(serverCode, requestType, fromPylo, currentStatus);
    const bool redirect = IsHttpRedirectStatusCode(httpStatus);
    const std::string what = redirect ? "HTTP connection redirect." : "HTTP connection error.";
    // The raw reply body is appended to the log line, so the text of the error page is kept.
    return decision(redirect ? AUTH_REDIRECT : AUTH_NETWORK_ERROR,
                    what + " HTTP Status Code:" + std::to_string(httpStatus) + " from response HTML: " + bodyText);
}
