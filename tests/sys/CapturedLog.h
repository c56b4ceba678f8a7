/*
 * Each capture gets its own directory, named by process id and a per-process counter, so
 * successive captures in one test process never read each other's file. The destructor calls
 * KepLog::dealloc before deleting the directory. messages() rereads the whole file on every call,
 * so it reflects everything logged since construction.
 */
#pragma once
// Test helper: points the event log at a fresh file at Debug level and reads back the
// messages written since, deciphered and without their time, level and source tags.
#include "store/KepLog.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

class CapturedLog {
public:
    CapturedLog()
        : dir_(std::filesystem::temp_directory_path() /
               ("kep-captured-log-" + std::to_string(getpid()) + "-" + std::to_string(counter()++))) {
        std::filesystem::create_directories(dir_);
        KepLog::setAcceptLogLevel("Debug", (dir_ / "event.log").c_str());
    }
    ~CapturedLog() {
        KepLog::dealloc();
        std::filesystem::remove_all(dir_);
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::vector<std::string> messages() const {
        std::ifstream in(dir_ / "event.log", std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        const std::string text = all.str();
        std::vector<std::string> found;
        size_t start = 0;
        // Only CRLF-terminated lines are taken; a trailing fragment without CRLF is ignored. A
        // line that fails to decipher becomes "<damaged>" so the count still matches.
        for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
            const auto line = DecipherLogLine(text.substr(start, end - start), KEP_DEFAULT_LOG_KEY);
            found.push_back(line.text ? messageOf(*line.text) : "<damaged>");
        }
        return found;
    }

private:
    static int& counter() {
        static int next = 0;
        return next;
    }
    // "<time> <n> [DEBUG]: <message> (<file>#<line>):" → "<message>".
    static std::string messageOf(const std::string& line) {
        // "]: " is searched from the front and " (" from the back, so parentheses inside the
        // message survive. If either tag is missing, or the source tag starts before the message,
        // the whole line is returned.
        const size_t tagEnd = line.find("]: ");
        const size_t sourceTag = line.rfind(" (");
        if (tagEnd == std::string::npos || sourceTag == std::string::npos || sourceTag < tagEnd + 3)
            return line;
        return line.substr(tagEnd + 3, sourceTag - tagEnd - 3);
    }

    std::filesystem::path dir_;
};
