/*
 * Parses keplog's command line into options or a refusal message, cuts a byte stream into stored
 * lines, and prepares deciphered text for a terminal. ParseKeplogArguments runs once at start-up.
 * The splitter is then fed chunks as they are read, and finish() gives back a last line that lacks
 * a line end. Each deciphered line is checked by LooksLikeLogLine and escaped by PrintableLogText,
 * and DescribeLogLineError words the failure of a line that could not be read back.
 */
#include "LogReader.h"

#include <cstdio>

const char* const kKeplogUsage =
    "usage: keplog [--follow] [--key KEY] [FILE]\n"
    "Prints the agent's enciphered event log in clear, one line per record.\n"
    "\n"
    "  FILE          the log to read (\"event.log\"); standard input when absent or \"-\"\n"
    "  -f, --follow  keep reading as the agent writes; follows the live file when it is rotated\n"
    "  --key KEY     the 15-character line key, when the agent's \"LogEncryptKey\" setting changed it\n"
    "  -h, --help    show this text\n"
    "\n"
    "Exit status: 0 every line was read, 1 some line was damaged, 2 usage or I/O error.\n";

ParsedOptions ParseKeplogArguments(const std::vector<std::string_view>& arguments) {
    KeplogOptions options;
    // Once "--" is seen, every later argument is taken as a file name, even one that starts with
    // '-'.
    bool optionsEnded = false;
    auto refuse = [](std::string why) { return ParsedOptions{std::nullopt, std::move(why)}; };
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (argument == "-h" || argument == "--help")) {
            options.help = true;
        } else if (!optionsEnded && (argument == "-f" || argument == "--follow")) {
            options.follow = true;
        } else if (!optionsEnded && (argument == "--key" || argument.starts_with("--key="))) {
            std::string_view key;
            if (argument == "--key") {
                if (i + 1 == arguments.size()) return refuse("--key needs a value");
                key = arguments[++i];
            } else {
                // Drops the six characters of "--key=" and keeps the rest as the key.
                key = argument.substr(6);
            }
            // The key is a secret: say what is wrong with it, never echo it.
            if (!IsValidLogKey(key))
                return refuse("the key must be exactly " + std::to_string(KEP_LOG_KEY_LENGTH) +
                              " printable ASCII characters (this one has " + std::to_string(key.size()) +
                              " bytes" + (key.size() == KEP_LOG_KEY_LENGTH ? ", not all printable)" : ")"));
            options.key = key;
        } else if (!optionsEnded && argument.size() > 1 && argument.front() == '-') {
            return refuse("unknown option " + std::string(argument));
        } else if (options.file) {
            return refuse("only one file can be read at a time");
        } else if (argument != "-") {
            options.file = std::string(argument);
        } else {
            options.file = std::nullopt;
        }
    }
    // Skipped under --help, so "--follow --help" still prints the usage text.
    if (options.follow && !options.file && !options.help)
        return refuse("--follow needs a file name: a rotated log can only be found again by its name");
    return {options, {}};
}

std::vector<std::string> StoredLineSplitter::feed(std::string_view bytes) {
    std::vector<std::string> lines;
    pending_.append(bytes);
    size_t start = 0;
    // Each pass handles one '\n'-ended line, and start moves just past that '\n'.
    for (size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
        size_t length = end - start;
        // For the bytes "AB\r\n", the length goes from 3 to 2, so the line is "AB".
        if (length > 0 && pending_[end - 1] == '\r') --length;
        lines.push_back(pending_.substr(start, length));
    }
    // Keeps the incomplete tail for the next feed. For example, feed("A1\nB") returns {"A1"} and
    // keeps "B".
    pending_.erase(0, start);
    return lines;
}

std::optional<std::string> StoredLineSplitter::finish() {
    if (pending_.empty()) return std::nullopt;
    std::string rest = std::move(pending_);
    pending_.clear();
    // rest cannot be empty here, because the check above returned early for that case.
    if (rest.back() == '\r') rest.pop_back();
    return rest;
}

std::string PrintableLogText(std::string_view text) {
    std::string printable;
    printable.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Compares the unsigned byte, so bytes of 0x80 and above are never negative and pass
        // through unchanged.
        if ((byte < 0x20 && c != '\t' && c != '\n') || byte == 0x7F) {
            // Room for a backslash, 'x', two hex digits and the NUL. For example, ESC (0x1B)
            // becomes "\x1B".
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            printable += escaped;
        } else {
            printable += c;
        }
    }
    return printable;
}

bool LooksLikeLogLine(std::string_view text) {
    static constexpr std::string_view kWeekdays[] = {"Sun ", "Mon ", "Tue ", "Wed ", "Thu ", "Fri ", "Sat "};
    // The 24-character date fills offsets 0 to 23, so " UTC " must sit at offsets 24 to 28, which
    // needs at least 29 bytes.
    if (text.size() < 29 || text.substr(24, 5) != " UTC ") return false;
    for (std::string_view weekday : kWeekdays)
        if (text.starts_with(weekday)) return true;
    return false;
}

std::string DescribeLogLineError(LogLineError error) {
    switch (error) {
    case LogLineError::OddLength: return "odd number of hexadecimal digits (the line is cut or damaged)";
    case LogLineError::NotHex: return "not an enciphered line (characters other than 0-9 and A-F)";
    }
    // Reached only for a value outside the listed cases.
    return "unreadable line";
}
