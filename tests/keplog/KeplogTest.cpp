// Logs written through KepLog in this process, read back by the built keplog program.
#include "store/KepLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// posix_spawn takes the environment explicitly, and this process's own environment is passed on to
// keplog.
extern char** environ;

namespace {

// KEP_BINARY_DIR comes from the build, and keplog is expected in its bin folder.
const std::string kKeplog = std::string(KEP_BINARY_DIR) + "/bin/keplog";

struct KeplogRun {
    int status = -1; // exit status, or -1 when stopped by a signal
    std::string out;
    std::string err;
};

// Runs keplog with `arguments`, standard input from `input` (or /dev/null), until it
// ends or until `enough` says the output so far is all the test waits for; then it is
// stopped. Gives up after a deadline so a hanging program fails the test, not the run.
KeplogRun runKeplog(const std::vector<std::string>& arguments, const std::string& input = "/dev/null",
              const std::function<bool(const KeplogRun&)>& enough = nullptr) {
    int outPipe[2], errPipe[2];
    // O_CLOEXEC keeps the pipe ends out of keplog except where the dup2 actions place them. If a
    // pipe cannot be made, an empty run with status -1 is returned and no failure is recorded.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The input path is opened inside the child, so a test can feed the live log through standard
    // input.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(kKeplog.c_str())};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, kKeplog.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its copies of the write ends; otherwise the pipes never reach end of
    // file and the loop below never ends.
    close(outPipe[1]);
    close(errPipe[1]);
    KeplogRun run;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << kKeplog;
        return run;
    }

    const auto deadline = std::chrono::steady_clock::now() + 30s;
    bool stopped = false;
    pollfd fds[] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    // Both pipes are read until both reach end of file, so keplog cannot block on a full error
    // pipe while its output is being read.
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        // Before each poll, enough sees the output read so far. Once it holds, or the 30-second
        // deadline has passed, keplog is sent SIGTERM once.
        if (!stopped && (std::chrono::steady_clock::now() > deadline || (enough && enough(run)))) {
            kill(pid, SIGTERM);
            stopped = true;
        }
        // The 100 ms time-out wakes the loop even while keplog prints nothing, so enough and the
        // deadline are checked again.
        if (poll(fds, 2, 100) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[65536];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            // A read of 0 means end of file; an error also closes that pipe, so the loop does not
            // keep polling it.
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
            } else {
                (i == 0 ? run.out : run.err).append(buffer, static_cast<size_t>(n));
            }
        }
    }
    int status = 0;
    // The child is waited for only after both pipes have closed.
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class KeplogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name give each test its own folder, which is removed first in
        // case an earlier run left one behind.
        dir_ = fs::temp_directory_path() / ("keplog-tool-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        live_ = (dir_ / "event.log").string();
        // KepLog's settings are static, so every test starts with size 5 and the Debug level, and
        // TearDown restores the default key and size.
        KepLog::setMaxLogSize(5);
        KepLog::setAcceptLogLevel("Debug", live_.c_str());
    }
    void TearDown() override {
        // KepLog::dealloc comes before remove_all, so the logging state is torn down before its
        // folder is deleted.
        KepLog::dealloc();
        KepLog::setEncryptKey(KEP_DEFAULT_LOG_KEY);
        KepLog::setMaxLogSize(5);
        fs::remove_all(dir_);
    }
    void writeFile(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }
    fs::path dir_;
    std::string live_;
};

} // namespace

TEST_F(KeplogTest, AgentLogReadsBackInClearFromFileAndStandardInput) {
    // Level 100 reads back as [DEBUG] and 300 as [ERROR]; each line ends with only the source
    // file's base name and its line number.
    KepLog::createLogFromSourceCode("/src/core/AppMainController.cpp", 42, 100, 2, "(MAIN) - started %s", "4.9.5.3");
    KepLog::createLogFromSourceCode("/src/store/KepSysProfile.cpp", 7, 300, 2, "<loadProfile> !!! %d !!!", 3);
    // The tab passes through unchanged, while ESC and BEL come back as the escapes \x1B and \x07.
    KepLog::createLogFromSourceCode("x.cpp", 1, 100, 2, "tab\there escape\x1b[31m bell\a");
    KepLog::createLogFromSourceCode("y.cpp", 2, 100, 1, "a clear line");

    // The same log is read three ways: as a file argument, from standard input with no argument,
    // and with "-" naming standard input. Each way must give the same four lines.
    for (const KeplogRun& run : {runKeplog({live_}), runKeplog({}, live_), runKeplog({"-"}, live_)}) {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const auto lines = linesOf(run.out);
        ASSERT_EQ(lines.size(), 4u) << run.out;
        EXPECT_TRUE(lines[0].ends_with(" UTC <0> [DEBUG]: (MAIN) - started 4.9.5.3 (AppMainController.cpp#42):"))
            << lines[0];
        EXPECT_TRUE(lines[1].ends_with(" UTC <0> [ERROR]: <loadProfile> !!! 3 !!! (KepSysProfile.cpp#7):")) << lines[1];
        EXPECT_TRUE(lines[2].ends_with("[DEBUG]: tab\there escape\\x1B[31m bell\\x07 (x.cpp#1):")) << lines[2];
        EXPECT_TRUE(lines[3].ends_with("[DEBUG]: a clear line (y.cpp#2):")) << lines[3];
    }
}

TEST_F(KeplogTest, DamagedLinesAreNamedAndReadingGoesOn) {
    // Both good lines are enciphered with the default key, so only the two lines written between
    // them are damaged.
    const std::string good = EncipherLogLine("Wed Jun  9 04:05:06 2021 UTC <0> [DEBUG]: one (a.cpp#1):",
                                             KEP_DEFAULT_LOG_KEY);
    const std::string last = EncipherLogLine("Wed Jun  9 04:05:07 2021 UTC <0> [DEBUG]: two (a.cpp#2):",
                                             KEP_DEFAULT_LOG_KEY);
    // Bare "\n" line ends, an odd-length line, a non-hex token, and a last line without its line end.
    writeFile("damaged.log", good + "\nABC\r\nnothex\r\n" + last);
    const KeplogRun run = runKeplog({(dir_ / "damaged.log").string()});
    // Damaged lines make the exit status 1, but both good lines are still printed, including the
    // last one, which has no line end.
    EXPECT_EQ(run.status, 1);
    const auto lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_TRUE(lines[0].ends_with("one (a.cpp#1):"));
    EXPECT_TRUE(lines[1].ends_with("two (a.cpp#2):"));
    EXPECT_NE(run.err.find("line 2: odd number of hexadecimal digits"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("line 3: not an enciphered line"), std::string::npos) << run.err;
}

TEST_F(KeplogTest, KeyOptionReadsALogWrittenUnderAnotherKey) {
    const std::string otherKey = "Another key 123";
    // The new key lasts until TearDown restores the default.
    ASSERT_TRUE(KepLog::setEncryptKey(otherKey));
    KepLog::createLogFromSourceCode("a.cpp", 1, 100, 2, "under another key");

    const KeplogRun withKey = runKeplog({"--key", otherKey, live_});
    EXPECT_EQ(withKey.status, 0) << withKey.err;
    EXPECT_NE(withKey.out.find("[DEBUG]: under another key (a.cpp#1):"), std::string::npos) << withKey.out;
    // "--key=value" must read the log exactly as "--key value" does.
    EXPECT_EQ(runKeplog({"--key=" + otherKey, live_}).out, withKey.out);

    const KeplogRun defaultKey = runKeplog({live_});
    EXPECT_EQ(defaultKey.out.find("under another key"), std::string::npos);
    // Under the wrong key the text stays hidden, and the error points to the --key option.
    EXPECT_NE(defaultKey.err.find("another key? (--key)"), std::string::npos) << defaultKey.err;
}

TEST_F(KeplogTest, UsageAndInputErrorsExitWithTwo) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    // Each case must exit with 2 and print its message. The key-length message gives the byte
    // count (12 here) without echoing the key.
    const Case cases[] = {
        {{"--key", "short-secret"}, "exactly 15 printable ASCII characters (this one has 12 bytes)"},
        {{"--key", "fifteen\tchars!!"}, "not all printable"},
        {{"--key"}, "--key needs a value"},
        {{"--bogus"}, "unknown option --bogus"},
        {{"a.log", "b.log"}, "only one file"},
        {{"--follow"}, "--follow needs a file name"},
        {{(dir_ / "missing.log").string()}, "cannot open"},
        {{dir_.string()}, "cannot read"},
    };
    for (const Case& c : cases) {
        const KeplogRun run = runKeplog(c.arguments);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Checked for every case, although only the first one passes a key with that text.
        EXPECT_EQ(run.err.find("short-secret"), std::string::npos) << "a key is never echoed";
    }
    // --help is not an error: it exits with 0 and prints the usage on standard output.
    const KeplogRun help = runKeplog({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: keplog"), std::string::npos);
}

TEST_F(KeplogTest, FollowKeepsReadingAcrossRotationAndRestart) {
    KepLog::createLogFromSourceCode("a.cpp", 1, 100, 2, "before following");
    // The limit is lowered only after the first line is written, so the bulk writes below are what
    // make the live file rotate.
    KepLog::setMaxLogSize(1);
    constexpr int kLines = 6000; // about 1.3 MiB enciphered: the live file rotates once
    constexpr const char* kPadding = "of the rotation test, padded to make the line about 110 bytes";
    int stage = 0;
    // enough runs between polls, so all writing happens while keplog is already following. Stage 0
    // waits for the first line and then writes 6000 lines; stage 1 waits for the last of them
    // before the restart. The run ends once the line written after the restart appears.
    const KeplogRun run = runKeplog({"--follow", live_}, "/dev/null", [&](const KeplogRun& sofar) {
        if (stage == 0 && sofar.out.find("before following") != std::string::npos) {
            for (int i = 0; i < kLines; ++i)
                KepLog::createLogFromSourceCode("a.cpp", 2, 100, 2, "line %05d %s", i, kPadding);
            stage = 1;
        }
        // A restart truncates the live file in place; what the reader has not reached by
        // then is only in the previous file, so the restart waits for the reader here.
        if (stage == 1 && sofar.out.find("line 05999") != std::string::npos) {
            // Calling setAcceptLogLevel again on the same path is the restart that truncates the
            // live file.
            KepLog::setAcceptLogLevel("Debug", live_.c_str());
            KepLog::createLogFromSourceCode("a.cpp", 3, 100, 2, "after restart");
            stage = 2;
        }
        return sofar.out.find("after restart") != std::string::npos;
    });
    ASSERT_TRUE(fs::exists(dir_ / "eventPrevious.log"));

    std::vector<std::string> numbered;
    for (const auto& line : linesOf(run.out))
        if (const auto at = line.find("line "); at != std::string::npos) numbered.push_back(line.substr(at, 10));
    // Exactly 6000 numbered lines means none was lost at the rotation and none was read twice
    // after the restart.
    ASSERT_EQ(numbered.size(), static_cast<size_t>(kLines)) << run.err;
    for (int i = 0; i < kLines; ++i) {
        char expected[16];
        std::snprintf(expected, sizeof expected, "line %05d", i);
        ASSERT_EQ(numbered[i], expected) << "every line once, in order";
    }
    EXPECT_NE(run.out.find("after restart"), std::string::npos) << run.err;
    // keplog reports the rotation on standard error.
    EXPECT_NE(run.err.find("was rotated"), std::string::npos) << run.err;
    // A "line N:" message here would mean keplog found a damaged line while following.
    EXPECT_EQ(run.err.find("line 1:"), std::string::npos) << "no line was read damaged: " << run.err;
}
