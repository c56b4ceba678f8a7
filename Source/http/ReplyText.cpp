/*
 * Turns a finished transport request into what the page parser reads. A failed request becomes a
 * receive status and a log line. A discovery body becomes comment-style page text of the
 * "<!--key=value-->" form.
 */
#include "ReplyText.h"

#include "HttpTypes.h"
#include "RefreshUrl.h"

namespace {

const char* const kPrefix = "<notifyHttpResponseReceived> ===>>> HTTP REQUEST/RESPONSE ";

bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

} // namespace

FailedRequestOutcome ReceiveStatusForFailedRequest(int commStatus, int currentReceiveStatus) {
    switch (commStatus) {
    case HTTP_COMM_CANCELLED:
        return {HTTP_RECV_CANCELLED, std::string(kPrefix) + "was cancelled."};
    case HTTP_COMM_STREAM_ERROR:
        return {HTTP_RECV_NETWORK_ERROR, std::string(kPrefix) + "has IO error."};
    case HTTP_COMM_APPEND_FAILED:
        return {HTTP_RECV_STORE_ERROR, std::string(kPrefix) + "data parsing error."};
    case HTTP_COMM_CERTIFICATE_REFUSED:
        return {HTTP_RECV_CERTIFICATE_ERROR, std::string(kPrefix) + "has Certificate error."};
    default: {
        // Any other transport status keeps an earlier negative status other than under-way and
        // otherwise reports a timeout; only a timed-out transport gets a log line.
        const int status = currentReceiveStatus < 0 && currentReceiveStatus != HTTP_RECV_UNDER_WAY
                               ? currentReceiveStatus
                               : HTTP_RECV_TIMEOUT;
        return {status, commStatus == HTTP_COMM_TIMED_OUT ? std::string(kPrefix) + "data Timeout." : std::string()};
    }
    }
}

DiscoveryReply ReadDiscoveryBody(const std::string& body) {
    DiscoveryReply reply;
    // These bodies are bare key=value text, so wrapping them turns each into one pair for the page
    // parser; they are not searched for a refresh URL.
    if (startsWith(body, "X-Velgano-GARD")) {
        reply.pageText = "<!--" + body + "-->";
    } else if (startsWith(body, "X-PYLO-PDP")) {
        reply.pageText = "<!--" + body + "-->";
        reply.fromPylo = true;
    } else {
        reply.pageText = body;
        reply.refreshUrl = GetRefreshRedirectURL(body);
    }
    return reply;
}

std::string RedirectPageText(const std::string& redirectUrl) {
    return "<!--redirectURL=" + redirectUrl + "-->";
}

std::string LoginStatusPageText(const std::optional<std::string>& gardName) {
    if (gardName && !gardName->empty()) return "<!--X-Velgano-GARD=" + *gardName + "-->";
    return "<!---->";
}
