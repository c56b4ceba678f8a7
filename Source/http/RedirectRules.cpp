#include "RedirectRules.h"

#include <algorithm>
#include <cctype>

namespace {

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && startsWithIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

// What a URL parser would refuse to take apart: blanks and control characters anywhere.
bool hasUnparseableCharacter(std::string_view url) {
    return std::any_of(url.begin(), url.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    });
}

} // namespace

RedirectVerdict CheckRedirectUrl(std::string_view url) {
    if (url.empty()) return RedirectVerdict::Missing;
    std::string_view rest;
    if (startsWithIgnoringCase(url, "https://"))
        rest = url.substr(8);
    else if (startsWithIgnoringCase(url, "http://"))
        rest = url.substr(7);
    else
        return RedirectVerdict::BadUrl;
    const size_t hostEnd = rest.find_first_of("/?#");
    if (hasUnparseableCharacter(url) || rest.substr(0, hostEnd).empty()) return RedirectVerdict::BadUrl;
    if (endsWithIgnoringCase(url, "/admin")) return RedirectVerdict::AdminRefused;
    return RedirectVerdict::Follow;
}
