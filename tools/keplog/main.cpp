// keplog: prints the agent's enciphered event log in clear, for support.
#include "LogReader.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr auto kFollowPollInterval = std::chrono::milliseconds(200);

// Prints the lines of one file (or of standard input), numbering them from 1.
class LogPrinter {
public:
    explicit LogPrinter(std::string key) : key_(std::move(key)) {}

    void print(const std::vector<std::string>& storedLines) {
        for (const std::string& stored : storedLines) printLine(stored);
        std::fflush(stdout);
    }

    void finishFile() {
        if (auto rest = splitter_.finish()) print({*rest});
        lineNumber_ = 0;
    }

    StoredLineSplitter& splitter() { return splitter_; }
    bool sawDamagedLine() const { return sawDamagedLine_; }

private:
    void printLine(const std::string& stored) {
        ++lineNumber_;
        const DecipheredLine line = DecipherLogLine(stored, key_);
        if (!line.text) {
            std::fflush(stdout);
            std::fprintf(stderr, "keplog: line %zu: %s\n", lineNumber_, DescribeLogLineError(*line.error).c_str());
            sawDamagedLine_ = true;
            return;
        }
        if (!warnedAboutKey_ && !line.text->empty() && !LooksLikeLogLine(*line.text)) {
            std::fflush(stdout);
            std::fprintf(stderr, "keplog: line %zu does not read as a log line; was the log written under another key? "
                                 "(--key)\n", lineNumber_);
            warnedAboutKey_ = true;
        }
        const std::string printable = PrintableLogText(*line.text);
        std::fwrite(printable.data(), 1, printable.size(), stdout);
        std::fputc('\n', stdout);
    }

    std::string key_;
    StoredLineSplitter splitter_;
    size_t lineNumber_ = 0;
    bool sawDamagedLine_ = false;
    bool warnedAboutKey_ = false;
};

enum class ReadOutcome { EndOfFile, Error };

// Reads what the descriptor holds now and prints every completed line.
ReadOutcome drain(int descriptor, LogPrinter& printer) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(descriptor, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ReadOutcome::Error;
        if (n == 0) return ReadOutcome::EndOfFile;
        printer.print(printer.splitter().feed(std::string_view(buffer, static_cast<size_t>(n))));
    }
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Keeps printing the live file as the agent appends to it. When the agent rotates the
// log (the live file renamed away and a new one created under the name) the rest of the
// old file is printed and the new one is read from its start; when the agent restarts
// (the live file truncated in place) reading starts over at the top.
[[noreturn]] void follow(const std::string& path, int descriptor, LogPrinter& printer) {
    for (;;) {
        if (drain(descriptor, printer) == ReadOutcome::Error)
            std::fprintf(stderr, "keplog: %s: %s\n", path.c_str(), std::strerror(errno));
        std::this_thread::sleep_for(kFollowPollInterval);

        struct stat reading {}, named {};
        if (::fstat(descriptor, &reading) != 0 || ::stat(path.c_str(), &named) != 0) continue; // mid-rotation
        if (!sameFile(reading, named)) {
            const int renewed = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (renewed < 0) continue;
            drain(descriptor, printer); // nothing is added to a file once it has been renamed away
            printer.finishFile();
            ::close(descriptor);
            descriptor = renewed;
            std::fprintf(stderr, "keplog: %s was rotated; reading the new file\n", path.c_str());
        } else if (named.st_size < ::lseek(descriptor, 0, SEEK_CUR)) {
            printer.finishFile();
            ::lseek(descriptor, 0, SEEK_SET);
            std::fprintf(stderr, "keplog: %s was truncated; reading it from the start\n", path.c_str());
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const ParsedOptions parsed = ParseKeplogArguments(arguments);
    if (!parsed.options) {
        std::fprintf(stderr, "keplog: %s\n%s", parsed.error.c_str(), kKeplogUsage);
        return 2;
    }
    const KeplogOptions& options = *parsed.options;
    if (options.help) {
        std::fputs(kKeplogUsage, stdout);
        return 0;
    }

    int descriptor = STDIN_FILENO;
    const std::string name = options.file.value_or("standard input");
    if (options.file) {
        descriptor = ::open(options.file->c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            std::fprintf(stderr, "keplog: cannot open %s: %s\n", name.c_str(), std::strerror(errno));
            return 2;
        }
    }

    LogPrinter printer(options.key);
    if (options.follow) follow(*options.file, descriptor, printer);

    if (drain(descriptor, printer) == ReadOutcome::Error) {
        std::fprintf(stderr, "keplog: cannot read %s: %s\n", name.c_str(), std::strerror(errno));
        return 2;
    }
    printer.finishFile();
    return printer.sawDamagedLine() ? 1 : 0;
}
