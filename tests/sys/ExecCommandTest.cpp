/*
 * Runs real programs through ExecCommand and checks the results: captured standard output, exit
 * status, argument passing, large output, launch failures, signals, the inherited SIGPIPE
 * disposition and open descriptors. Tests that check log text wrap the call in a CapturedLog and
 * compare the exact deciphered messages.
 */
#include "sys/ExecCommand.h"

#include "CapturedLog.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>

namespace {

// Going through /bin/sh -c lets a test choose exit codes, pipelines and self-inflicted signals.
// The failure text is optional.
int Shell(const std::string& script, std::string* output, std::string* failure = nullptr) {
    return ExecCommand("/bin/sh", std::vector<std::string>{"-c", script}, output, failure);
}

// The iterator's own descriptor to /proc/self/fd is counted each time, so before/after counts stay
// comparable.
size_t OpenDescriptorCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

} // namespace

TEST(ExecCommand, CapturesStandardOutputAndLogsTheLaunch) {
    CapturedLog log;
    std::string output = "previous contents";
    EXPECT_EQ(ExecCommand("/bin/echo", std::vector<std::string>{"hello", "world"}, &output), 0);
    EXPECT_EQ(output, "hello world\n");

    // The earlier "hello world\n" must not remain: capture assigns rather than appends.
    EXPECT_EQ(ExecCommand("/bin/true", std::nullopt, &output), 0);
    EXPECT_EQ(output, "") << "the output replaces what the string held";

    const auto messages = log.messages();
    ASSERT_EQ(messages.size(), 2u);
    // The launch line gives the argument count and the arguments comma-separated in parentheses,
    // or "(null)" when there are none.
    EXPECT_EQ(messages[0], "    (VLAN) => <ExecCommand> Lauch command is /bin/echo, Arguments count=2, Data=(hello, world)  ");
    EXPECT_EQ(messages[1], "    (VLAN) => <ExecCommand> Lauch command is /bin/true, Arguments count=0, Data=(null)  ");
}

TEST(ExecCommand, ReturnsTheExitStatusWithOrWithoutCapture) {
    std::string output;
    // With a null output pointer nothing is captured, but the exit status still comes back.
    EXPECT_EQ(Shell("exit 3", nullptr), 3);
    EXPECT_EQ(Shell("echo partial; exit 255", &output), 255);
    EXPECT_EQ(output, "partial\n");
}

TEST(ExecCommand, PassesArgumentsAsTheyAreWithoutAShell) {
    std::string output;
    // "$HOME", backquotes and "*" reach echo literally, which shows no shell expanded them.
    EXPECT_EQ(ExecCommand("/bin/echo", std::vector<std::string>{"$HOME", "a  b", ";", "`id`", "*"}, &output), 0);
    EXPECT_EQ(output, "$HOME a  b ; `id` *\n");
}

TEST(ExecCommand, DrainsLargeOutputBeforeWaiting) {
    // Far more than a pipe buffer: the child blocks until the agent reads.
    std::string output;
    // 300000 "x" bytes plus "end\n" make the 300004 bytes expected.
    ASSERT_EQ(Shell("head -c 300000 /dev/zero | tr '\\000' x; echo end", &output), 0);
    ASSERT_EQ(output.size(), 300004u);
    EXPECT_EQ(output.substr(0, 3), "xxx");
    EXPECT_EQ(output.substr(output.size() - 4), "end\n");
}

TEST(ExecCommand, AProgramThatCannotStartIsADistinctFailure) {
    CapturedLog log;
    // Four ways not to start: a missing path, a bare name (not looked up on PATH), an empty path
    // and a file without execute permission.
    const std::string missing[] = {"/nonexistent/program", "sh" /* no PATH search */, "", "/etc/hostname" /* not executable */};
    for (const auto& path : missing) {
        std::string output = "untouched", failure;
        EXPECT_EQ(ExecCommand(path, std::nullopt, &output, &failure), EXEC_STATUS_COULD_NOT_START) << path;
        EXPECT_FALSE(failure.empty()) << path;
        EXPECT_EQ(output, "untouched") << path;
    }
    const auto messages = log.messages();
    // Each attempt logs two lines, the launch and then the failure, so 4 attempts give 8 lines and
    // messages[1] is the first failure line.
    ASSERT_EQ(messages.size(), 8u);
    EXPECT_EQ(messages[1].rfind("    (VLAN) => <ExecCommand> Could not run /nonexistent/program: ", 0), 0u) << messages[1];
}

TEST(ExecCommand, AKilledProgramReportsItsSignal) {
    std::string output, failure;
    // $$ is the shell's own pid, so it kills itself after echoing. A signal is returned as
    // EXEC_STATUS_SIGNAL_BASE minus its number; for SIGKILL that is the base minus 9.
    const int status = Shell("echo before; kill -KILL $$", &output, &failure);
    EXPECT_EQ(status, EXEC_STATUS_SIGNAL_BASE - SIGKILL);
    EXPECT_EQ(ExecStatusSignal(status), SIGKILL);
    EXPECT_EQ(output, "before\n");
    EXPECT_NE(failure.find("signal 9"), std::string::npos);

    // ExecStatusSignal gives 0 for ordinary exit codes and for EXEC_STATUS_COULD_NOT_START, so
    // only the signal range decodes.
    EXPECT_EQ(ExecStatusSignal(0), 0);
    EXPECT_EQ(ExecStatusSignal(255), 0);
    EXPECT_EQ(ExecStatusSignal(EXEC_STATUS_COULD_NOT_START), 0);
}

TEST(ExecCommand, TheChildStartsWithDefaultSigpipe) {
    // An agent that ignores SIGPIPE must not hand that to its children: a pipeline like
    // "yes | head" would otherwise never end.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    std::string output;
    const int status = Shell("grep SigIgn /proc/self/status", &output);
    sigaction(SIGPIPE, &previous, nullptr);
    ASSERT_EQ(status, 0);
    // SigIgn is a hex mask where bit n-1 is set when signal n is ignored. The process reading
    // /proc/self/status inherited its disposition through the shell.
    const unsigned long ignoredMask = std::stoul(output.substr(output.find(':') + 1), nullptr, 16);
    EXPECT_EQ(ignoredMask & (1ul << (SIGPIPE - 1)), 0ul) << output;
}

TEST(ExecCommand, LeaksNoDescriptorInTheAgentOrTheChild) {
    const size_t before = OpenDescriptorCount();
    std::string output;
    // The shell lists its own descriptors; only its standard output may be the capture pipe.
    ASSERT_EQ(Shell("ls -l /proc/$$/fd", &output), 0);
    ExecCommand("/nonexistent/program", std::nullopt, &output);
    Shell("exit 1", &output);
    EXPECT_EQ(OpenDescriptorCount(), before);

    ASSERT_EQ(Shell("ls -l /proc/$$/fd", &output), 0);
    std::map<std::string, std::string> targets; // descriptor → target
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos)
            continue;
        // The descriptor number is the last space-separated word before " -> ", e.g. "... 1 ->
        // pipe:[77]" gives "1".
        const size_t nameStart = line.rfind(' ', arrow - 1) + 1;
        targets[line.substr(nameStart, arrow - nameStart)] = line.substr(arrow + 4);
    }
    ASSERT_TRUE(targets.count("1")) << output;
    const std::string capturePipe = targets["1"];
    EXPECT_EQ(capturePipe.rfind("pipe:", 0), 0u) << output;
    // Any other descriptor pointing at the same pipe would be a second copy handed to the child.
    for (const auto& [descriptor, target] : targets) {
        if (descriptor != "1") {
            EXPECT_NE(target, capturePipe) << "descriptor " << descriptor << " is a copy of the capture pipe";
        }
    }
}
