#pragma once
// How a connection reads a finished transport request before parsing it: the receive status
// of a request that did not complete, and the page text that a discovery reply stands for.
#include <optional>
#include <string>

struct FailedRequestOutcome {
    int receiveStatus = 0;
    std::string logLine;  // empty when the status has no line of its own
};

// The receive status for a transport status other than "complete"; `currentReceiveStatus`
// stays when it is already negative and the transport status has no status of its own.
FailedRequestOutcome ReceiveStatusForFailedRequest(int commStatus, int currentReceiveStatus);

// What a discovery body with HTTP status 200 means.
struct DiscoveryReply {
    std::string pageText;                  // what the page parser reads
    bool fromPylo = false;                 // "X-PYLO-PDP": a Pylo server with the VPN client configured
    std::optional<std::string> refreshUrl; // a refresh meta tag sent the agent on
};

// A body beginning with "X-Velgano-GARD" or "X-PYLO-PDP" is wrapped in a comment; any other
// body is searched for a refresh URL and parsed as it is.
DiscoveryReply ReadDiscoveryBody(const std::string& body);

// The page a bodiless discovery redirect stands for: "<!--redirectURL=<location>-->".
std::string RedirectPageText(const std::string& redirectUrl);

// The page a login-status answer stands for: "<!--X-Velgano-GARD=<name>-->", or "<!---->"
// when the answer names no server.
std::string LoginStatusPageText(const std::optional<std::string>& gardName);
