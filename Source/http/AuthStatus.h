#pragma once
// The authentication status a server reply leads to (KepHttpConnection::m_CurrAuthStatus),
// decided from the HTTP status, the server's result code and the request type.
#include <string>

inline constexpr int AUTH_LOGIN_ERROR = 0;
inline constexpr int AUTH_LOGIN_SUCCESS = 1;
inline constexpr int AUTH_CHALLENGE_REQUIRED = 2;
inline constexpr int AUTH_ASSESSMENT_REQUIRED = 3;
inline constexpr int AUTH_POLICY_REJECT = 14;
inline constexpr int AUTH_LOGOUT_ERROR = 17;
inline constexpr int AUTH_LOGOUT_SUCCESS = 18;
inline constexpr int AUTH_AUTHENTICATION_ERROR = 19;
inline constexpr int AUTH_ACCOUNT_OVERUSE = 20;
inline constexpr int AUTH_NETWORK_ERROR = 21;
inline constexpr int AUTH_OOB_CONFIG_ERROR = 22;
inline constexpr int AUTH_SSL_NOT_REACHABLE = 23;
inline constexpr int AUTH_CLIENT_VERSION_OLD = 24;
inline constexpr int AUTH_FAILED_ASSESSMENT = 25;
inline constexpr int AUTH_DISCOVERY_SUCCESS = 26;
inline constexpr int AUTH_LOGIN_STATUS = 27;
inline constexpr int AUTH_REDIRECT = 28;
inline constexpr int AUTH_UNKNOWN_ERROR = 29;
inline constexpr int AUTH_NETWORK_POLICY_AUP = 30;
inline constexpr int AUTH_DISCOVERY_VEYRA = 31;

struct AuthStatusDecision {
    int authStatus = 0;
    // The event-log line that goes with it (already formatted); empty when none is due.
    std::string logLine;
};

// `currentStatus` is kept for a successful reply of a request type that has no status
// of its own (the downloads). `fromPylo`: the discovery reply came from a Pylo server with
// the VPN client configured. `bodyText` is the reply text used in the HTTP-error lines.
AuthStatusDecision DecideAuthStatus(int httpStatus, int serverCode, int requestType, bool fromPylo,
                                    int currentStatus, const std::string& bodyText);
