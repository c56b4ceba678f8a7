/*
 * A capture gives each test its own directory, named by process id, suite and test, and removes it
 * before and after use. The constructor sends KepLog's output to event.log there at Debug level,
 * and the destructor releases the log before deleting the file. lines() reads the whole file again
 * on each call, so contains and indexOf see everything logged so far. A capture opened partway
 * through a test sees only later lines.
 */
#pragma once
// Points the event log at a fresh file for one test and reads its lines back in clear.
#include "store/KepLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace vesktest {

class LogCapture {
public:
    LogCapture() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               ("vesk-log-" + std::to_string(getpid()) + "-" + info->test_suite_name() + "-" + info->name());
        // Removing first keeps lines left by an earlier run with the same name from being read.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        KepLog::setAcceptLogLevel("Debug", (dir_ / "event.log").c_str());
    }
    ~LogCapture() {
        // The log is released before its directory is deleted.
        KepLog::dealloc();
        std::filesystem::remove_all(dir_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const {
        std::ifstream in(dir_ / "event.log", std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        const std::string text = all.str();
        std::vector<std::string> clear;
        size_t start = 0;
        // Only text ended by CRLF counts as a line, so an unfinished last line is not returned.
        for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
            clear.push_back(DecipherLogLine(text.substr(start, end - start), KEP_DEFAULT_LOG_KEY).text.value_or(""));
        return clear;
    }
    bool contains(const std::string& fragment) const {
        const auto all = lines();
        return std::any_of(all.begin(), all.end(),
                           [&](const std::string& line) { return line.find(fragment) != std::string::npos; });
    }
    // Index of the first line holding the fragment, or -1.
    int indexOf(const std::string& fragment) const {
        const auto all = lines();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].find(fragment) != std::string::npos) return static_cast<int>(i);
        return -1;
    }
    std::string dir() const { return dir_.string(); }

private:
    std::filesystem::path dir_;
};

} // namespace vesktest
