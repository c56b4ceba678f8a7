#include "sys/OsFacts.h"

#include "sys/Paths.h"

#include <array>
#include <charconv>
#include <fstream>
#include <sys/utsname.h>

namespace {

using VersionNumbers = std::array<int, 3>;

std::string_view Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string LowerAscii(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

// A shell-style value: "double quoted" with backslash escapes, 'single quoted', or bare.
std::string UnquotedValue(std::string_view raw) {
    raw = Trimmed(raw);
    if (raw.empty())
        return {};
    const char quote = raw.front();
    if (quote != '"' && quote != '\'')
        return std::string(raw);
    std::string value;
    for (size_t i = 1; i < raw.size() && raw[i] != quote; ++i) {
        if (quote == '"' && raw[i] == '\\' && i + 1 < raw.size())
            ++i;
        value += raw[i];
    }
    return value;
}

// Reads up to three dot-separated digit runs from the start of the text. With
// `wholeText` every character must belong to them (a VERSION_ID such as "22.04");
// without it the numbers end at the first other character (a kernel release such as
// "6.1.0-18-amd64"). Missing parts are 0.
std::optional<VersionNumbers> LeadingVersion(std::string_view text, bool wholeText) {
    VersionNumbers numbers{0, 0, 0};
    size_t position = 0;
    size_t parsed = 0;
    while (true) {
        const char* begin = text.data() + position;
        int value = 0;
        const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
        if (error != std::errc{} || value < 0) {
            if (wholeText || parsed == 0)
                return std::nullopt;
            break;
        }
        if (parsed < numbers.size())
            numbers[parsed] = value;
        ++parsed;
        position = static_cast<size_t>(end - text.data());
        if (position < text.size() && text[position] == '.' && position + 1 < text.size() &&
            text[position + 1] >= '0' && text[position + 1] <= '9') {
            ++position;
            continue;
        }
        break;
    }
    if (wholeText && position != text.size())
        return std::nullopt;
    return numbers;
}

} // namespace

std::string ArchitectureMarker(std::string_view machine) {
    if (machine == "x86_64")
        return "X86_64";
    if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86")
        return "I386";
    if (machine.starts_with("ppc64"))
        return "PPC64";
    if (machine.starts_with("ppc"))
        return "PPC";
    return {};
}

std::optional<std::string> OsReleaseVersionId(std::string_view osReleaseText) {
    std::optional<std::string> versionId;
    while (!osReleaseText.empty()) {
        const size_t newline = osReleaseText.find('\n');
        const std::string_view line = Trimmed(osReleaseText.substr(0, newline));
        osReleaseText.remove_prefix(newline == std::string_view::npos ? osReleaseText.size() : newline + 1);
        if (line.starts_with("VERSION_ID="))
            versionId = UnquotedValue(line.substr(std::string_view("VERSION_ID=").size())); // the last one wins
    }
    return versionId;
}

OsFacts OsFactsFrom(const std::optional<std::string>& osReleaseText, const UnameFields& uname) {
    OsFacts facts;
    std::optional<VersionNumbers> numbers;
    if (osReleaseText)
        if (const auto versionId = OsReleaseVersionId(*osReleaseText))
            numbers = LeadingVersion(*versionId, true);
    facts.fromProcessInformation = numbers.has_value();
    if (!numbers)
        numbers = LeadingVersion(uname.release, false);
    if (numbers) {
        facts.major = (*numbers)[0];
        facts.minor = (*numbers)[1];
        facts.patch = (*numbers)[2];
    }

    // The descriptive part is lower-cased so that only the appended tag can hold one of the
    // upper-case markers the architecture rules search for.
    facts.kernelText = "Linux Kernel Version " + LowerAscii(uname.release) + "; " + LowerAscii(uname.machine);
    if (const std::string marker = ArchitectureMarker(uname.machine); !marker.empty())
        facts.kernelText += "/RELEASE_" + marker;
    return facts;
}

OsFacts ReadLiveOsFacts() {
    // os-release is a few hundred bytes; anything far larger is not one.
    constexpr std::streamsize kLargestOsRelease = 64 * 1024;
    const Paths paths = Paths::fromProcess();
    std::optional<std::string> osRelease;
    for (const char* location : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream file(paths.machinePath(location), std::ios::binary);
        if (!file)
            continue;
        std::string text(static_cast<size_t>(kLargestOsRelease), '\0');
        file.read(text.data(), kLargestOsRelease);
        text.resize(static_cast<size_t>(file.gcount()));
        osRelease = std::move(text);
        break;
    }
    UnameFields fields;
    struct utsname name {};
    if (uname(&name) == 0)
        fields = UnameFields{name.release, name.machine};
    return OsFactsFrom(osRelease, fields);
}
