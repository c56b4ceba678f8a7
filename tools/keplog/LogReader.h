#pragma once
// The pure part of keplog: its command line, how a byte stream falls into stored lines
// and how a read-back line is made safe to print.
#include "store/LogLine.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct KeplogOptions {
    std::optional<std::string> file; // none: standard input
    bool follow = false;
    bool help = false;
    std::string key{KEP_DEFAULT_LOG_KEY};
};

struct ParsedOptions {
    std::optional<KeplogOptions> options;
    std::string error; // why the command line was refused, when options is none
};

ParsedOptions ParseKeplogArguments(const std::vector<std::string_view>& arguments);

extern const char* const kKeplogUsage;

// Cuts a byte stream into stored lines. Records end in "\r\n"; a bare "\n" ends one too.
class StoredLineSplitter {
public:
    // Appends bytes and returns the lines they complete, without their line ends.
    std::vector<std::string> feed(std::string_view bytes);
    // The unterminated rest, if any, as a last line; the splitter is empty afterwards.
    std::optional<std::string> finish();

private:
    std::string pending_;
};

// The line's text for a terminal: tabs and line feeds stay, every other control
// character (which could drive the terminal) is shown as "\xNN".
std::string PrintableLogText(std::string_view text);

// True when the text starts like a line of the agent ("Wed Jun  9 04:05:06 2021 UTC ..."),
// which a line deciphered under the wrong key does not.
bool LooksLikeLogLine(std::string_view text);

// The message for a line that could not be read back.
std::string DescribeLogLineError(LogLineError error);
