#pragma once
// Small text rules the answers share: dotted versions, URL placeholders, dates.
#include <string>
#include <string_view>

namespace gardsim {

// Dotted components compared as numbers, a missing component counting as 0.
// Negative, zero or positive like strcmp.
int CompareDottedVersions(std::string_view left, std::string_view right);

// "{server}" becomes `host`, "{sessionId}" becomes `sessionId`.
std::string ExpandPlaceholders(std::string_view text, std::string_view host, std::string_view sessionId);

// The path of an absolute URL ("http://h:1/a/b?x" -> "/a/b"), or the text itself when
// it already starts with "/"; empty when there is none.
std::string PathOfUrl(std::string_view url);

// A civil date as month/day/four-digit year ("07/04/2024").
std::string MonthDayYear(int year, int month, int day);

}  // namespace gardsim
