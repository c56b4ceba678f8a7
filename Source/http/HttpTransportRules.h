#pragma once
// The transport's rules that do not need a socket: the URL scheme rule, what counts as a
// redirect, the session identifier of a redirect location, the body bytes of a text post,
// the User-Agent text and the password mask for logged bodies.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A text without "http" anywhere gets "http://" in front; anything else stays as it is.
std::string HostUrlWithScheme(std::string_view url);

// The text contains "https:".
bool IsHttpsUrl(std::string_view url);

// "<url>?<query>" when a query is given, the URL alone otherwise.
std::string UrlWithQuery(std::string_view url, const std::optional<std::string>& query);

// 302 to 307 inclusive (301 and 308 are not followed by the agent's operations).
bool IsHttpRedirectStatusCode(int httpStatus);

// The "sessionId=" value after the "?" of a location (up to the next "&" or the end),
// or none when the location has no such query parameter.
std::optional<std::string> SessionIdFromLocation(std::string_view location);

// The UTF-8 bytes of the text followed by one zero byte: what a text post sends.
std::vector<uint8_t> PostBodyFromText(std::string_view text);

// "Mozilla/5.0 (compatible; Macintosh; <Intel|PPC> Mac OS X <os>; Velgano SEC v. <agent>)".
// The server classifies clients by this pattern, so it keeps its wording on Linux.
std::string UserAgentString(bool powerPc, std::string_view osUserAgentVersion, std::string_view agentVersion);

// The body as it may be logged: the first non-empty "password=" value (up to the next "&")
// replaced by a single "*".
std::string MaskPasswordInBody(std::string_view body);
