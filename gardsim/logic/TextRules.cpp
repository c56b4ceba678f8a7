/*
 * Implements the small string helpers the answers share: numeric comparison of dotted versions,
 * placeholder replacement, extracting a URL's path and formatting a date. None of them keeps
 * state.
 */
#include "logic/TextRules.h"

#include <cstdio>

namespace gardsim {

static long NextComponent(std::string_view& text) {
    long value = 0;
    size_t i = 0;
    while (i < text.size() && text[i] != '.') {
        // Non-digit characters inside a component are skipped. Digits stop accumulating once the
        // value reaches 100000000, which keeps it inside a long.
        if (text[i] >= '0' && text[i] <= '9' && value < 100000000) value = value * 10 + (text[i] - '0');
        ++i;
    }
    // Drops the component together with its dot. At the end the view is empty, so later calls
    // return 0.
    text.remove_prefix(i < text.size() ? i + 1 : i);
    return value;
}

int CompareDottedVersions(std::string_view left, std::string_view right) {
    // Runs until both sides are used up, so missing components compare as 0. "1.2" and "1.2.0" are
    // equal, and "1.10" is greater than "1.9".
    while (!left.empty() || !right.empty()) {
        const long a = NextComponent(left);
        const long b = NextComponent(right);
        if (a != b) return a < b ? -1 : 1;
    }
    return 0;
}

static void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    // Searching again after the inserted text keeps a replacement that contains the placeholder
    // from being expanded again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string ExpandPlaceholders(std::string_view text, std::string_view host, std::string_view sessionId) {
    std::string out(text);
    ReplaceAll(out, "{server}", host);
    ReplaceAll(out, "{sessionId}", sessionId);
    return out;
}

std::string PathOfUrl(std::string_view url) {
    if (url.starts_with("/")) return std::string(url.substr(0, url.find_first_of("?#")));
    const size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return {};
    const size_t slash = url.find('/', scheme + 3);
    if (slash == std::string_view::npos) return "/";
    const std::string_view rest = url.substr(slash);
    return std::string(rest.substr(0, rest.find_first_of("?#")));
}

std::string MonthDayYear(int year, int month, int day) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d", month, day, year);
    return buffer;
}

}  // namespace gardsim
