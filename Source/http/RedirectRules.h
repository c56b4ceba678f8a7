#pragma once
// Whether a redirect handed back by the server may be followed by the agent itself.
#include <string_view>

// Redirect follow-ups in one chain; the next one ends the chain with receive status −10, so
// that a server answering every request with another redirect cannot keep the agent busy.
inline constexpr int KEP_MAX_REDIRECT_CHAIN = 10;

enum class RedirectVerdict {
    Follow,
    Missing,       // no location, or an empty one
    BadUrl,        // not an absolute http:// or https:// URL with a host
    AdminRefused,  // ends with "/admin" in any case
};

RedirectVerdict CheckRedirectUrl(std::string_view url);
