/*
 * Pure helpers the HTTP transport applies around a request. They add a missing scheme, test for
 * https, append a query and classify redirect status codes. They also pull a session id out of a
 * redirect location, turn post text into body bytes, build the User-Agent text and make a
 * password-masked copy of a body for logging.
 */
#include "HttpTransportRules.h"

#include "sys/TextUtils.h"

std::string HostUrlWithScheme(std::string_view url) {
    if (url.find("http") != std::string_view::npos) return std::string(url);
    return "http://" + std::string(url);
}

bool IsHttpsUrl(std::string_view url) {
    return url.find("https:") != std::string_view::npos;
}

std::string UrlWithQuery(std::string_view url, const std::optional<std::string>& query) {
    std::string result(url);
    if (query) result += "?" + *query;
    return result;
}

bool IsHttpRedirectStatusCode(int httpStatus) {
    return httpStatus >= 302 && httpStatus <= 307;
}

std::optional<std::string> SessionIdFromLocation(std::string_view location) {
    const size_t question = location.find('?');
    // A "?" at position 0 leaves nothing before the query, so it yields none just as a missing "?"
    // does.
    if (question == std::string_view::npos || question == 0) return std::nullopt;
    static constexpr std::string_view kName = "sessionId";
    const size_t name = location.find(kName, question + 1);
    // With no name found, equals stays npos, so the size check below returns none without
    // indexing.
    const size_t equals = name == std::string_view::npos ? name : name + kName.size();
    // For "/x?sessionId=ab&y=1": question is 2, name 3, equals 12, and the value starts at 13 and
    // stops before the "&" at 15, giving "ab".
    if (equals >= location.size() || location[equals] != '=') return std::nullopt;
    const size_t valueStart = equals + 1;
    const size_t valueEnd = location.find('&', valueStart);
    return std::string(location.substr(valueStart, valueEnd == std::string_view::npos ? std::string_view::npos
                                                                                       : valueEnd - valueStart));
}

std::vector<uint8_t> PostBodyFromText(std::string_view text) {
    std::vector<uint8_t> body(text.begin(), text.end());
    // The trailing zero is part of the posted bytes, so "ab" is sent as 3 bytes.
    body.push_back(0);
    return body;
}

std::string UserAgentString(bool powerPc, std::string_view osUserAgentVersion, std::string_view agentVersion) {
    std::string agent = "Mozilla/5.0 (compatible; Macintosh; ";
    agent += powerPc ? "PPC" : "Intel";
    agent += " Mac OS X ";
    agent += osUserAgentVersion;
    agent += "; Velgano SEC v. ";
    agent += agentVersion;
    agent += ")";
    return agent;
}

std::string MaskPasswordInBody(std::string_view body) {
    const TextRange range = FindRangeForParameterValue(body, "password=", "&");
    std::string masked(body);
    // A zero length leaves the body as it is; otherwise the whole value, whatever its length,
    // becomes one "*".
    if (range.length > 0) masked.replace(range.location, range.length, "*");
    return masked;
}
