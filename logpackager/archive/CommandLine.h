#pragma once
// The packager's command line: the wizard by default, `--cli` for servers and scripts.
#include <optional>
#include <string>
#include <vector>

enum class PackagerMode { Wizard, Cli, Help };

struct PackagerCommandLine {
    PackagerMode mode = PackagerMode::Wizard;
    std::optional<std::string> outputPath; // --output PATH
    std::string description;               // --description TEXT
    std::string error;                     // set when the command line is refused
};

// Reads the arguments after the program name. Without "--cli" every argument is left to
// the window toolkit; with it, only "--output PATH" and "--description TEXT" are taken.
PackagerCommandLine ParsePackagerCommandLine(const std::vector<std::string>& arguments);

inline constexpr const char* kPackagerUsage =
    "usage: kepagent-logpackager [--cli [--output PATH] [--description TEXT]]\n"
    "  without --cli: the support-report wizard\n"
    "  --cli          build the support archive without a window\n"
    "  --output PATH  where to write the archive (default: ~/Desktop/OrvaneSupportReport.zip)\n"
    "  --description TEXT  what went wrong, stored as Readme.txt (at most 2,000 characters)\n";
