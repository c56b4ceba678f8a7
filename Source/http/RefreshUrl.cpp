/*
 * Pulls the target of an HTML refresh meta tag out of a page. The page is lower-cased once, byte
 * for byte, so offsets found in the lower copy also index the original text. The head section is
 * cut from both copies at the same offsets, and each <meta ...> tag in it goes to refreshUrlOfTag.
 * That function walks forward through http-equiv, '=', "refresh", content, '=', ';', url, '=' and
 * http, and returns the URL in its original case.
 */
#include "RefreshUrl.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr size_t npos = std::string_view::npos;

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return lower;
}

// Finds `what` at or after `from`, npos when `from` is already npos or nothing is found.
size_t findFrom(std::string_view text, std::string_view what, size_t from) {
    return from == npos ? npos : text.find(what, from);
}

bool hasBetween(std::string_view text, char what, size_t from, size_t to) {
    return from != npos && to != npos && from < to &&
           text.substr(from, to - from).find(what) != npos;
}

// The URL of one meta tag (lower-cased copy for the searches, original for the result).
std::optional<std::string> refreshUrlOfTag(std::string_view tag, std::string_view lower) {
    const size_t equiv = lower.find("http-equiv");
    if (equiv == npos) return std::nullopt;
    const size_t afterEquiv = equiv + 10;
    const size_t refresh = findFrom(lower, "\"refresh\"", afterEquiv);
    // The '=' must lie between http-equiv and the quoted "refresh", so http-equiv="refresh"
    // qualifies; a missing "refresh" leaves refresh at npos and hasBetween false.
    if (!hasBetween(lower, '=', afterEquiv, refresh)) return std::nullopt;
    const size_t content = findFrom(lower, "content", afterEquiv);
    if (content == npos) return std::nullopt;
    const size_t afterContent = content + 7;
    const size_t quote = findFrom(lower, "\"", afterContent);
    if (!hasBetween(lower, '=', afterContent, quote)) return std::nullopt;
    const size_t contentEquals = lower.find('=', afterContent);
    const size_t semicolon = findFrom(lower, ";", contentEquals);
    const size_t url = findFrom(lower, "url", semicolon);
    const size_t urlEquals = findFrom(lower, "=", url == npos ? npos : url + 3);
    const size_t http = findFrom(lower, "http", urlEquals);
    const size_t closing = findFrom(lower, "\"", http == npos ? npos : http + 4);
    if (closing == npos) return std::nullopt;
    return std::string(tag.substr(http, closing - http));
}

} // namespace

std::optional<std::string> GetRefreshRedirectURL(std::string_view page) {
    const std::string lower = lowerCase(page);
    const size_t htmlOpen = lower.find("<html>");
    if (findFrom(lower, "</html>", htmlOpen) == npos) return std::nullopt;
    const size_t headOpen = lower.find("<head>");
    // A missing <head> leaves headOpen at npos, which findFrom passes on, so this one check covers
    // both tags.
    const size_t headClose = findFrom(lower, "</head>", headOpen);
    if (headClose == npos) return std::nullopt;

    const std::string_view head = std::string_view(page).substr(headOpen, headClose - headOpen);
    const std::string_view headLower = std::string_view(lower).substr(headOpen, headClose - headOpen);
    // The search resumes after each "<meta" so every tag is tried once. The first tag that yields
    // a URL wins, and a tag without a closing '>' ends the search.
    for (size_t meta = headLower.find("<meta"); meta != npos; meta = headLower.find("<meta", meta + 5)) {
        const size_t tagEnd = headLower.find('>', meta);
        if (tagEnd == npos) break;
        const size_t length = tagEnd - meta;
        if (auto url = refreshUrlOfTag(head.substr(meta, length), headLower.substr(meta, length))) return url;
    }
    return std::nullopt;
}
