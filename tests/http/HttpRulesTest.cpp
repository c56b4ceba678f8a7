/*
 * Checks the pure helper functions behind the HTTP client with table-driven gtest cases. They
 * cover URL scheme and query handling, redirect status codes and redirect URL checks, session-id
 * extraction, POST bodies and password masking in logs, and user-agent text. They also cover
 * meta-refresh parsing, the mapping of HTTP status and server codes to authentication statuses,
 * and the page text built from discovery and failed replies. No network or event loop is involved:
 * each row feeds inputs, compares the returned value and streams the input into the failure
 * message so a failing row can be identified.
 */
#include "http/AuthStatus.h"
#include "http/HttpTransportRules.h"
#include "http/HttpTypes.h"
#include "http/RedirectRules.h"
#include "http/RefreshUrl.h"
#include "http/ReplyText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(HttpTransportRules, UrlWithoutHttpGetsTheScheme) {
    EXPECT_EQ(HostUrlWithScheme("gard.example/auth/discovery"), "http://gard.example/auth/discovery");
    EXPECT_EQ(HostUrlWithScheme("https://gard.example/x"), "https://gard.example/x");
    EXPECT_EQ(HostUrlWithScheme("gard/x?next=http"), "gard/x?next=http"); // "http" anywhere counts
    EXPECT_TRUE(IsHttpsUrl("https://g/"));
    EXPECT_FALSE(IsHttpsUrl("http://g/?https"));
    // UrlWithQuery appends "?" and the query when one is given, and returns the URL unchanged for
    // std::nullopt.
    EXPECT_EQ(UrlWithQuery("http://g/a", std::string("x=1")), "http://g/a?x=1");
    EXPECT_EQ(UrlWithQuery("http://g/a", std::nullopt), "http://g/a");
}

// Only 302 through 307 count as redirects; 301 and 308 are expected to be treated like ordinary
// answers.
TEST(HttpTransportRules, RedirectCodesAre302To307) {
    for (int status : {302, 303, 304, 305, 306, 307}) EXPECT_TRUE(IsHttpRedirectStatusCode(status)) << status;
    for (int status : {200, 300, 301, 308, 404}) EXPECT_FALSE(IsHttpRedirectStatusCode(status)) << status;
}

TEST(HttpTransportRules, SessionIdComesFromTheLocationQuery) {
    // The id is taken from the query part only and the key is case-sensitive. A key with no "="
    // gives no id, while an empty value gives an empty string rather than none. A query with
    // nothing before the "?", or a "sessionId=" inside the path, also gives none.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"https://g/auth/login.jsp?a=1&sessionId=ABC&b=2", "ABC"},
        {"https://g/auth/login.jsp?sessionId=XYZ", "XYZ"},
        {"https://g/auth/login.jsp?sessionId=", ""},
        {"https://g/auth/login.jsp?sessionId&x=1", std::nullopt},
        {"https://g/auth/login.jsp?sessionid=lower", std::nullopt},
        {"https://g/sessionId=NOQUERY", std::nullopt},
        {"?sessionId=LEADING", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [location, expected] : cases) EXPECT_EQ(SessionIdFromLocation(location), expected) << location;
}

// The body is the text's bytes followed by exactly one zero byte, so even empty text yields a
// one-byte body.
TEST(HttpTransportRules, TextPostEndsInOneZeroByte) {
    EXPECT_EQ(PostBodyFromText("a=1"), (std::vector<uint8_t>{0x61, 0x3D, 0x31, 0x00}));
    EXPECT_EQ(PostBodyFromText(""), (std::vector<uint8_t>{0x00}));
}

// Each non-empty password value is replaced by a single "*", wherever it sits in the body. An
// empty value stays empty, and a body with no password field comes back unchanged.
TEST(HttpTransportRules, LoggedBodyHidesThePassword) {
    EXPECT_EQ(MaskPasswordInBody("username=a&password=s%20cret&provider=p"), "username=a&password=*&provider=p");
    EXPECT_EQ(MaskPasswordInBody("password=last"), "password=*");
    EXPECT_EQ(MaskPasswordInBody("password=&x=1&password=second"), "password=&x=1&password=*");
    EXPECT_EQ(MaskPasswordInBody("username=a"), "username=a");
}

// The first argument picks the processor name, PPC when true and Intel when false; the OS version
// and client version are inserted as given.
TEST(HttpTransportRules, UserAgentKeepsTheServerPattern) {
    EXPECT_EQ(UserAgentString(false, "12_4_0", "4.9.5.3"),
              "Mozilla/5.0 (compatible; Macintosh; Intel Mac OS X 12_4_0; Velgano SEC v. 4.9.5.3)");
    EXPECT_EQ(UserAgentString(true, "10_5_8", "4.9.5.3"),
              "Mozilla/5.0 (compatible; Macintosh; PPC Mac OS X 10_5_8; Velgano SEC v. 4.9.5.3)");
}

// Schemes match in any letter case, and relative or host-less URLs and URLs with spaces are bad.
// An "admin" path segment is refused in any case, while a longer segment such as "administrator"
// is followed. An empty Location yields Missing, not BadUrl.
TEST(RedirectRules, OnlyAbsoluteHttpUrlsAwayFromAdminAreFollowed) {
    const std::vector<std::pair<std::string, RedirectVerdict>> cases = {
        {"https://gard/auth/login.jsp?sessionId=1", RedirectVerdict::Follow},
        {"HTTP://gard/", RedirectVerdict::Follow},
        {"", RedirectVerdict::Missing},
        {"ftp://gard/", RedirectVerdict::BadUrl},
        {"/relative/path", RedirectVerdict::BadUrl},
        {"https:///nohost", RedirectVerdict::BadUrl},
        {"https://gard/a b", RedirectVerdict::BadUrl},
        {"https://gard/admin", RedirectVerdict::AdminRefused},
        {"http://gard/x/ADMIN", RedirectVerdict::AdminRefused},
        {"http://gard/administrator", RedirectVerdict::Follow},
    };
    for (const auto& [url, verdict] : cases) EXPECT_EQ(CheckRedirectUrl(url), verdict) << url;
}

// A URL comes only from a meta tag inside a head inside an html element. Tag and attribute names
// match in any case, while the URL keeps its own case. Attributes must be quoted and the content
// needs a ";" before "url", though blanks around "=" are allowed. A non-http scheme or an
// unterminated quote yields none, and meta tags without the refresh attribute are skipped.
TEST(RefreshUrl, FirstQualifyingMetaTagOfTheHeadGivesTheUrl) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {R"(<html><head><meta http-equiv="refresh" content="0; url=http://gard/auth/login.jsp?sessionId=S1"></head></html>)",
         "http://gard/auth/login.jsp?sessionId=S1"},
        {R"(<HTML><HEAD><META HTTP-EQUIV="REFRESH" CONTENT="0;URL=https://Gard/X"></HEAD></HTML>)", "https://Gard/X"},
        {R"(<html><head><meta name="x"><meta http-equiv="refresh" content="5; url = http://second/"></head></html>)",
         "http://second/"},
        {R"(<html><body><meta http-equiv="refresh" content="0; url=http://outside/"></body><head></head></html>)",
         std::nullopt},
        {R"(<head><meta http-equiv="refresh" content="0; url=http://nohtml/"></head>)", std::nullopt},
        {R"(<html><head><meta http-equiv="refresh" content="0; url=ftp://x/"></head></html>)", std::nullopt},
        {R"(<html><head><meta http-equiv=refresh content="0; url=http://unquoted/"></head></html>)", std::nullopt},
        {R"(<html><head><meta http-equiv="refresh" content="0 url=http://nosemicolon/"></head></html>)",
         std::nullopt},
        {R"(<html><head><meta http-equiv="refresh" content="0; url=http://unterminated></head></html>)",
         std::nullopt},
    };
    for (const auto& [page, url] : cases) EXPECT_EQ(GetRefreshRedirectURL(page), url) << page;
}

// One row: the reply's HTTP status and server error code, the kind of request it answered, the
// fromPylo flag from discovery, and the authentication status expected.
struct AuthCase {
    int httpStatus;
    int serverCode;
    int requestType;
    bool fromPylo;
    int expected;
};

// Every row passes 99 as the current status, so the agent-config row shows that a successful reply
// to that request leaves the status untouched. A redirect status wins over the server code, so 307
// with 1010 still gives AUTH_REDIRECT. 301 and 500 are network errors, 100 and 5000 are login
// errors, and an unmapped code such as 42 is unknown.
TEST(AuthStatus, ServerCodesAndHttpStatusesMapToAuthenticationStatuses) {
    const std::vector<AuthCase> cases = {
        {200, 0, HTTP_REQUEST_FOR_DISCOVERY, false, AUTH_DISCOVERY_SUCCESS},
        {200, 0, HTTP_REQUEST_FOR_DISCOVERY, true, AUTH_DISCOVERY_VEYRA},
        {200, 0, HTTP_REQUEST_FOR_LOGIN, false, AUTH_LOGIN_SUCCESS},
        {200, 0, HTTP_REQUEST_FOR_LOGOUT, false, AUTH_LOGOUT_SUCCESS},
        {200, 0, HTTP_REQUEST_FOR_AUP, false, AUTH_LOGIN_SUCCESS},
        {200, 0, HTTP_REQUEST_FOR_LOGIN_STATUS, false, AUTH_LOGIN_STATUS},
        {200, 0, HTTP_REQUEST_FOR_AGENT_CONFIG, false, 99}, // unchanged
        {200, 1, HTTP_REQUEST_FOR_LOGIN, false, AUTH_CHALLENGE_REQUIRED},
        {200, 100, HTTP_REQUEST_FOR_LOGIN, false, AUTH_LOGIN_ERROR},
        {200, 5000, HTTP_REQUEST_FOR_LOGIN, false, AUTH_LOGIN_ERROR},
        {200, 255, HTTP_REQUEST_FOR_LOGIN, false, AUTH_SSL_NOT_REACHABLE},
        {200, 1010, HTTP_REQUEST_FOR_LOGIN, false, AUTH_ASSESSMENT_REQUIRED},
        {200, 1030, HTTP_REQUEST_FOR_LOGIN, false, AUTH_NETWORK_POLICY_AUP},
        {200, 5008, HTTP_REQUEST_FOR_LOGIN, false, AUTH_FAILED_ASSESSMENT},
        {200, 5011, HTTP_REQUEST_FOR_LOGIN, false, AUTH_CLIENT_VERSION_OLD},
        {200, 5012, HTTP_REQUEST_FOR_AUP, false, AUTH_POLICY_REJECT},
        {200, 5013, HTTP_REQUEST_FOR_LOGIN, false, AUTH_OOB_CONFIG_ERROR},
        {200, 5014, HTTP_REQUEST_FOR_LOGIN, false, AUTH_ACCOUNT_OVERUSE},
        {200, 42, HTTP_REQUEST_FOR_LOGIN, false, AUTH_UNKNOWN_ERROR},
        {302, 0, HTTP_REQUEST_FOR_DISCOVERY, false, AUTH_REDIRECT},
        {307, 1010, HTTP_REQUEST_FOR_LOGIN, false, AUTH_REDIRECT},
        {301, 0, HTTP_REQUEST_FOR_DISCOVERY, false, AUTH_NETWORK_ERROR},
        {500, 0, HTTP_REQUEST_FOR_LOGIN, false, AUTH_NETWORK_ERROR},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecideAuthStatus(c.httpStatus, c.serverCode, c.requestType, c.fromPylo, 99, "page").authStatus,
                  c.expected)
            << "http " << c.httpStatus << " code " << c.serverCode << " type " << c.requestType;
    }
    // For an unmapped code the log line names the code; for an HTTP error status such as 404 it
    // names the status and appends the reply page.
    EXPECT_EQ(DecideAuthStatus(200, 42, 1, false, 0, "").logLine,
              "<notifyHttpResponseReceived> Unknown response code [42]!");
    EXPECT_EQ(DecideAuthStatus(404, 0, 1, false, 0, "<p>").logLine,
              "<notifyHttpResponseReceived> HTTP connection error. HTTP Status Code:404 from response HTML: <p>");
}

// Each row holds the transport's failure state, the receive status already held, and the expected
// result. A timeout keeps an existing login or logout timeout status and otherwise becomes a plain
// timeout. A request still marked under way is also reported as a timeout.
TEST(ReplyText, FailedRequestsMapToReceiveStatuses) {
    const std::vector<std::tuple<int, int, int>> cases = {
        {HTTP_COMM_CANCELLED, HTTP_RECV_UNDER_WAY, HTTP_RECV_CANCELLED},
        {HTTP_COMM_STREAM_ERROR, HTTP_RECV_UNDER_WAY, HTTP_RECV_NETWORK_ERROR},
        {HTTP_COMM_APPEND_FAILED, HTTP_RECV_UNDER_WAY, HTTP_RECV_STORE_ERROR},
        {HTTP_COMM_CERTIFICATE_REFUSED, HTTP_RECV_UNDER_WAY, HTTP_RECV_CERTIFICATE_ERROR},
        {HTTP_COMM_TIMED_OUT, HTTP_RECV_LOGIN_TIMEOUT, HTTP_RECV_LOGIN_TIMEOUT},
        {HTTP_COMM_TIMED_OUT, HTTP_RECV_LOGOUT_TIMEOUT, HTTP_RECV_LOGOUT_TIMEOUT},
        {HTTP_COMM_TIMED_OUT, HTTP_RECV_UNDER_WAY, HTTP_RECV_TIMEOUT},
        {HTTP_COMM_UNDER_WAY, HTTP_RECV_OK, HTTP_RECV_TIMEOUT},
    };
    for (const auto& [comm, current, expected] : cases)
        EXPECT_EQ(ReceiveStatusForFailedRequest(comm, current).receiveStatus, expected) << comm << " " << current;
}

// GARD and PYLO discovery lines are wrapped in an HTML comment, and only the PYLO form sets
// fromPylo. An HTML body is kept as it is and its refresh URL is extracted. The redirect and
// login-status helpers use the same comment wrapping, and a missing GARD name yields an empty
// comment.
TEST(ReplyText, DiscoveryBodiesAreWrappedOrSearchedForARefresh) {
    const auto gard = ReadDiscoveryBody("X-Velgano-GARD=gard1");
    EXPECT_EQ(gard.pageText, "<!--X-Velgano-GARD=gard1-->");
    EXPECT_FALSE(gard.fromPylo);

    const auto pylo = ReadDiscoveryBody("X-PYLO-PDP=pdp1");
    EXPECT_EQ(pylo.pageText, "<!--X-PYLO-PDP=pdp1-->");
    EXPECT_TRUE(pylo.fromPylo);

    const std::string page = R"(<html><head><meta http-equiv="refresh" content="0; url=http://g/x"></head></html>)";
    const auto refresh = ReadDiscoveryBody(page);
    EXPECT_EQ(refresh.pageText, page);
    EXPECT_EQ(refresh.refreshUrl, "http://g/x");

    EXPECT_EQ(RedirectPageText("http://g/?sessionId=1"), "<!--redirectURL=http://g/?sessionId=1-->");
    EXPECT_EQ(LoginStatusPageText(std::string("gard1")), "<!--X-Velgano-GARD=gard1-->");
    EXPECT_EQ(LoginStatusPageText(std::nullopt), "<!---->");
}
