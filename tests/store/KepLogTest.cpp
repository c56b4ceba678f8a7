/*
 * Exercises the process-wide event log by writing lines through createLogFromSourceCode and
 * reading the file back from disk. Each test opens event.log at Debug level in a folder of its
 * own. The log's level, size limit, key and thread numbering are global, so TearDown closes the
 * log and restores the 5 MiB limit, and the key test sets the default key back. Records are split
 * on \r\n and deciphered with the default key, so the checks see the clear text a reader of the
 * log would.
 */
#include "store/KepLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs before any test so that the test program's main thread is the log's thread 0.
const int kMainThreadNumber = KepLog::getThreadNumber();

// Splits only on \r\n, so a record torn by concurrent writers shows up as a wrong count or a
// failed end check. For "A\r\nB\r\n" the loop yields A and B and stops with start at 6, the file
// size; an empty file gives no lines and passes.
std::vector<std::string> readStoredLines(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "every record must end in \\r\\n";
    return lines;
}

// Damaged records become "<damaged>" rather than being dropped, so counts match readStoredLines.
std::vector<std::string> readClearLines(const fs::path& path) {
    std::vector<std::string> clear;
    for (const auto& stored : readStoredLines(path)) {
        const auto line = DecipherLogLine(stored, KEP_DEFAULT_LOG_KEY);
        clear.push_back(line.text.value_or("<damaged>"));
    }
    return clear;
}

class KepLogTest : public ::testing::Test {
protected:
    // The process id and test name keep runs apart. The limit is in MiB: the rotation test uses 1
    // to mean 1048576 bytes.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("keplog-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        livePath_ = dir_ / "event.log";
        KepLog::setMaxLogSize(5);
        KepLog::setAcceptLogLevel("Debug", livePath_.c_str());
    }
    void TearDown() override {
        KepLog::dealloc();
        KepLog::setMaxLogSize(5);
        fs::remove_all(dir_);
    }
    fs::path dir_;
    fs::path livePath_;
};

} // namespace

TEST_F(KepLogTest, LineHoldsTimeTagMessageAndSourceEnciphered) {
    KepLog::createLogFromSourceCode("/a/b/Widget.cpp", 12, 100, 2, "(MAIN) - value=%d name=%s", 7, "x");
    const auto stored = readStoredLines(livePath_);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].find_first_not_of("0123456789ABCDEF"), std::string::npos);
    const auto clear = readClearLines(livePath_);
    EXPECT_TRUE(clear[0].ends_with(" UTC <0> [DEBUG]: (MAIN) - value=7 name=x (Widget.cpp#12):")) << clear[0];
    // 28 is the time stamp: 24 characters of asctime plus " UTC". The rest of the line starts with
    // the space before the thread tag.
    EXPECT_EQ(clear[0].size(), 28 + std::string(" <0> [DEBUG]: (MAIN) - value=7 name=x (Widget.cpp#12):").size());
}

TEST_F(KepLogTest, PrivacyOneWritesClearText) {
    // Privacy 1 writes the line unenciphered, so the raw record can be searched; level 300 is
    // tagged ERROR.
    KepLog::createLogFromSourceCode("a.cpp", 1, 300, 1, "plain %s", "words");
    const auto stored = readStoredLines(livePath_);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_NE(stored[0].find("[ERROR]: plain words (a.cpp#1):"), std::string::npos);
}

TEST_F(KepLogTest, ThresholdAdmitsEqualAndHigherLevelsOnly) {
    // The threshold is inclusive: 299 is dropped, 300 kept, and 555 passes with an UNKNOWN tag.
    // Reopening at Info moves these two lines to eventPrevious.log and raises the threshold to
    // 1000, so the later 300 line is dropped.
    KepLog::setCurrentLogLevel(300);
    KepLog::createLogFromSourceCode("a.cpp", 1, 299, 2, "below");
    KepLog::createLogFromSourceCode("a.cpp", 2, 300, 2, "equal");
    KepLog::createLogFromSourceCode("a.cpp", 3, 555, 2, "odd level");
    KepLog::setAcceptLogLevel("Info", livePath_.c_str());
    KepLog::createLogFromSourceCode("a.cpp", 4, 300, 2, "error under info");
    KepLog::createLogFromSourceCode("a.cpp", 5, 1000, 2, "info");
    const auto previous = readClearLines(dir_ / "eventPrevious.log");
    ASSERT_EQ(previous.size(), 2u);
    EXPECT_NE(previous[0].find("[ERROR]: equal"), std::string::npos);
    EXPECT_NE(previous[1].find("<0> [UNKNOWN]: odd level"), std::string::npos);
    const auto live = readClearLines(livePath_);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_NE(live[0].find("[INFO]: info"), std::string::npos);
}

TEST_F(KepLogTest, SizeLimitZeroStopsWritingAndNegativeKeepsLimit) {
    // A limit of 0 drops every line, and a negative limit is ignored rather than stored.
    KepLog::setMaxLogSize(0);
    KepLog::createLogFromSourceCode("a.cpp", 1, 100, 2, "dropped");
    KepLog::setMaxLogSize(-3);
    EXPECT_EQ(KepLog::maxLogSize(), 0);
    EXPECT_TRUE(readStoredLines(livePath_).empty());
}

TEST_F(KepLogTest, RotatesWhenLiveFileReachesLimit) {
    // At 1048575 bytes the line is still appended. Once the file is exactly 1048576 bytes it is
    // moved to eventPrevious.log, and the next line starts a fresh live file.
    KepLog::setMaxLogSize(1);
    KepLog::createLogFromSourceCode("a.cpp", 1, 100, 2, "first");
    fs::resize_file(livePath_, 1048576 - 1);
    KepLog::createLogFromSourceCode("a.cpp", 2, 100, 2, "still below the limit");
    EXPECT_FALSE(fs::exists(dir_ / "eventPrevious.log"));
    fs::resize_file(livePath_, 1048576);
    KepLog::createLogFromSourceCode("a.cpp", 3, 100, 2, "opens the new file");
    EXPECT_GE(fs::file_size(dir_ / "eventPrevious.log"), 1048576u);
    const auto live = readClearLines(livePath_);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_NE(live[0].find("opens the new file"), std::string::npos);
}

TEST_F(KepLogTest, RestartKeepsLastRunAsPreviousAndStartsEmpty) {
    KepLog::createLogFromSourceCode("a.cpp", 1, 100, 2, "run one");
    // Reopening rotates, so previous holds only the last run; a second reopen with an empty live
    // file leaves previous empty too.
    KepLog::setAcceptLogLevel("Debug", livePath_.c_str());
    EXPECT_EQ(fs::file_size(livePath_), 0u);
    const auto previous = readClearLines(dir_ / "eventPrevious.log");
    ASSERT_EQ(previous.size(), 1u);
    EXPECT_NE(previous[0].find("run one"), std::string::npos);
    KepLog::setAcceptLogLevel("Debug", livePath_.c_str());
    EXPECT_TRUE(readStoredLines(dir_ / "eventPrevious.log").empty()) << "an empty live file replaces the previous";
}

TEST_F(KepLogTest, NonLogSuffixGetsPreviousSuffixAppended) {
    const fs::path other = dir_ / "trace.txt";
    std::ofstream(other) << "old\r\n";
    KepLog::setAcceptLogLevel("Debug", other.c_str());
    EXPECT_EQ(KepLog::logFileRotateToPath(), (dir_ / "trace.txt.Previous.log").string());
    EXPECT_TRUE(fs::exists(dir_ / "trace.txt.Previous.log"));
}

TEST_F(KepLogTest, UnopenableFileOrMissingPathLeavesLogOff) {
    // Neither a failed open nor a null path creates folders, and the writes after them are
    // dropped.
    KepLog::setAcceptLogLevel("Debug", (dir_ / "no/such/dir/event.log").c_str());
    KepLog::createLogFromSourceCode("a.cpp", 1, 100, 2, "nowhere");
    KepLog::setAcceptLogLevel("Debug", nullptr);
    KepLog::createLogFromSourceCode("a.cpp", 1, 100, 2, "nowhere either");
    EXPECT_FALSE(fs::exists(dir_ / "no"));
}

TEST_F(KepLogTest, ThreadsGetStableNumbersInOrderOfFirstLine) {
    // kMainThreadNumber was taken during static initialization, before any worker existed. Each
    // new thread that asks gets the next number, and asking again returns the same one.
    EXPECT_EQ(kMainThreadNumber, 0);
    int first = -1, second = -1, firstAgain = -1;
    std::thread([&] {
        first = KepLog::getThreadNumber();
        firstAgain = KepLog::getThreadNumber();
        KepLog::createLogFromSourceCode("a.cpp", 1, 100, 2, "from a worker");
    }).join();
    std::thread([&] { second = KepLog::getThreadNumber(); }).join();
    EXPECT_GT(first, 0);
    EXPECT_EQ(firstAgain, first);
    EXPECT_EQ(second, first + 1);
    const auto live = readClearLines(livePath_);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_NE(live[0].find("<" + std::to_string(first) + "> [DEBUG]: from a worker"), std::string::npos);
}

TEST_F(KepLogTest, ConcurrentWritersNeverInterleaveWithinALine) {
    std::vector<std::thread> writers;
    // 4 writers of 200 lines each must give 800 records that all decipher; mixed bytes would break
    // the split or the hex.
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < 200; ++i) KepLog::createLogFromSourceCode("a.cpp", i, 100, 2, "writer %d line %d", t, i);
        });
    for (auto& writer : writers) writer.join();
    const auto live = readClearLines(livePath_);
    EXPECT_EQ(live.size(), 800u);
    for (const auto& line : live) EXPECT_NE(line.find(" line "), std::string::npos) << line;
}

TEST_F(KepLogTest, KeySettingChangesCipherAndRejectsBadKeys) {
    // Keys must be exactly 15 characters, so "short" is refused. The default key is restored
    // because later tests decipher with it.
    EXPECT_FALSE(KepLog::setEncryptKey("short"));
    ASSERT_TRUE(KepLog::setEncryptKey("OtherKey1234567"));
    KepLog::createLogFromSourceCode("a.cpp", 1, 100, 2, "under another key");
    ASSERT_TRUE(KepLog::setEncryptKey(KEP_DEFAULT_LOG_KEY));
    const auto stored = readStoredLines(livePath_);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_NE(DecipherLogLine(stored[0], "OtherKey1234567").text->find("under another key"), std::string::npos);
}
