#pragma once
// The text files the packager writes itself: OSInfo.txt, Readme.txt and
// EnvironmentVariables.txt, and the limits applied to what the user and the system give.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t kMaxDescriptionCharacters = 2000;
inline constexpr std::string_view kUnknownArchitecture = "Not known";

struct OsInfoValues {
    int major = 0;
    int minor = 0;
    int patch = 0;
    std::string osString;                    // "MAC_OS_64_12_0" and its siblings
    std::optional<std::string> architecture; // "30", "0", "31", "3"; none without a marker
};

// "Version - 2.<major>.<minor>.<patch>\n\t<os string>\nBuild Number - <patch>\nArchitecture - <code>",
// with "Not known" for a missing architecture.
std::string OSInfoText(const OsInfoValues& values);

struct EnvironmentValues {
    std::string home;
    std::string hostname;
    std::string logname;
    std::string user;
    std::string path;
};

// The "NAME=value" lines that contain "TYPE", sorted, one per line, then
// "\nHome - …\nHostname = …\nLogname = …\nUser = …\nPath = …".
std::string EnvironmentVariablesText(std::vector<std::string> environmentLines, const EnvironmentValues& values);

// The first `maxCharacters` characters of a UTF-8 text, never cutting a character in two.
// A byte that is not valid UTF-8 counts as one character.
std::string CutDescription(std::string_view text, size_t maxCharacters = kMaxDescriptionCharacters);

// The last `limit` bytes of a log, starting at a whole line: when the cut falls inside a
// line, that partial line is dropped. `startsMidStream` tells that `text` itself begins
// somewhere inside a longer file (its first line may be partial too).
std::string_view WholeLinesTail(std::string_view text, size_t limit, bool startsMidStream = false);
