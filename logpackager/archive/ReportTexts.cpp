/*
 * Builds the packager's own text files from plain values, and trims user and log text.
 * CutDescription counts UTF-8 characters rather than bytes, and WholeLinesTail keeps a byte tail
 * aligned to a line start.
 */
#include "archive/ReportTexts.h"

#include <algorithm>

std::string OSInfoText(const OsInfoValues& values) {
    const std::string patch = std::to_string(values.patch);
    std::string text = "Version - 2." + std::to_string(values.major) + "." + std::to_string(values.minor) + "." + patch;
    text += "\n\t" + values.osString;
    text += "\nBuild Number - " + patch;
    text += "\nArchitecture - " + values.architecture.value_or(std::string(kUnknownArchitecture));
    return text;
}

std::string EnvironmentVariablesText(std::vector<std::string> environmentLines, const EnvironmentValues& values) {
    // A line is kept when "TYPE" appears anywhere in it, name or value, case-sensitively. The sort
    // then orders lines byte by byte.
    std::erase_if(environmentLines, [](const std::string& line) { return line.find("TYPE") == std::string::npos; });
    std::sort(environmentLines.begin(), environmentLines.end());
    std::string text;
    for (const std::string& line : environmentLines) text += line + "\n";
    text += "\nHome - " + values.home;
    text += "\nHostname = " + values.hostname;
    text += "\nLogname = " + values.logname;
    text += "\nUser = " + values.user;
    text += "\nPath = " + values.path;
    return text;
}

namespace {

// Length of the UTF-8 sequence that starts at `at`; 1 for a byte that starts none.
size_t utf8SequenceLength(std::string_view text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t length = 1;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    // A sequence cut off by the end of the text, or with a following byte not of the form
    // 10xxxxxx, counts as a single byte.
    if (at + length > text.size()) return 1;
    for (size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
    return length;
}

} // namespace

std::string CutDescription(std::string_view text, size_t maxCharacters) {
    size_t at = 0;
    // For "héllo" with a limit of 2, "h" takes 1 byte and "é" takes 2, giving the 3 bytes "hé".
    for (size_t characters = 0; at < text.size() && characters < maxCharacters; ++characters)
        at += utf8SequenceLength(text, at);
    return std::string(text.substr(0, at));
}

std::string_view WholeLinesTail(std::string_view text, size_t limit, bool startsMidStream) {
    // For "ab\ncd\nef" with a limit of 4, start is 4. text[3] is 'c', so the cut is inside a line,
    // and the next newline at 5 moves start to 6, giving "ef".
    size_t start = text.size() > limit ? text.size() - limit : 0;
    const bool startsInsideLine = start > 0 ? text[start - 1] != '\n' : startsMidStream;
    if (startsInsideLine) {
        const auto newline = text.find('\n', start);
        // A tail with no newline holds no whole line, so the result is empty.
        start = newline == std::string_view::npos ? text.size() : newline + 1;
    }
    return text.substr(start);
}
