// The agent's runners of leasekick, against a stand-in tool under KEPAGENT_SYSROOT that
// reports the arguments it was given and exits with a chosen status.
#include "CapturedLog.h"
#include "sys/IpRefreshTool.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Points KEPAGENT_SYSROOT at a private temporary root with an sbin directory so the runners
// resolve leasekick there. The variable is unset again on teardown.
class IpRefreshToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() / ("kep-iprefresh-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root_ / "sbin");
        ::setenv("KEPAGENT_SYSROOT", root_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("KEPAGENT_SYSROOT");
        std::filesystem::remove_all(root_);
    }
    void installTool(int exitStatus) {
        const auto tool = root_ / "sbin/leasekick";
        std::ofstream(tool) << "#!/bin/sh\nprintf 'args:%s|' \"$@\"\nexit " << exitStatus << "\n";
        ::chmod(tool.c_str(), 0755);
    }
    std::string toolPath() const { return (root_ / "sbin/leasekick").string(); }

    std::filesystem::path root_;
};

TEST_F(IpRefreshToolTest, RefreshPassesTheMacAndSucceedsOnlyOnZero) {
    struct Case {
        int status;
        bool succeeded;
    };
    // Statuses 0, 2 and 1: only 0 counts as success. Either way the output is the tool's standard
    // output, which replaces "stale".
    for (const Case entry : {Case{0, true}, Case{2, false}, Case{1, false}}) {
        CapturedLog log;
        installTool(entry.status);
        std::string output = "stale";
        EXPECT_EQ(RunIPRefreshTool("00:1A:2B:3C:4D:5E", output), entry.succeeded) << entry.status;
        EXPECT_EQ(output, "args:00:1A:2B:3C:4D:5E|");
        // The runner's own line comes last, after the program launch's.
        const auto messages = log.messages();
        ASSERT_FALSE(messages.empty());
        // The runner's line names the resolved tool path under the sysroot, the exit status and
        // the captured output.
        EXPECT_EQ(messages.back(), "    (VLAN) => <RunIPRefreshTool> Refresh IP command '" + toolPath() +
                                   "' for Mac address(00:1A:2B:3C:4D:5E) return value = " + std::to_string(entry.status) +
                                   ". Result: args:00:1A:2B:3C:4D:5E| ");
    }
}

TEST_F(IpRefreshToolTest, RemovalPassesDashRAndTheAddress) {
    for (const int status : {0, 4}) {
        CapturedLog log;
        installTool(status);
        std::string output;
        EXPECT_EQ(RunRemoveARPTool("10.0.0.1", output), status == 0);
        EXPECT_EQ(output, "args:-r|args:10.0.0.1|");
        // The runner's own line comes last, after the program launch's.
        const auto messages = log.messages();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(), "    (VLAN) => <RunRemoveARPTool> The command of removing ARP entry('" + toolPath() +
                                   "' removes IP 10.0.0.1) returns a value : " + std::to_string(status) +
                                   " with result(='args:-r|args:10.0.0.1|'). ");
    }
}

// No script is installed, so both runs fail and the output is emptied rather than left as "stale".
TEST_F(IpRefreshToolTest, MissingToolIsAFailedRun) {
    std::string output = "stale";
    EXPECT_FALSE(RunIPRefreshTool("00:1A:2B:3C:4D:5E", output));
    EXPECT_EQ(output, "");
    EXPECT_FALSE(RunRemoveARPTool("10.0.0.1", output));
}

} // namespace
