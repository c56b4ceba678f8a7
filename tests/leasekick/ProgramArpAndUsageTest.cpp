// The leasekick program's standard output and exit statuses for bad command lines and for
// ARP entry deletion against the namespace's real neighbour table.
#include "LeasekickLab.h"

namespace {

// Puts the binary under test in front of the arguments and runs it in the test's namespace with
// the test's own environment, so status, standard output and standard error can all be checked.
ProgramRun leasekick(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{LeasekickBinary()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunProgram(command);
}

// The whole standard output expected for every refused command line, compared in full, so each
// character and line break must match.
const char* const kUsage = "Invalid parameter\n"
                           ".[Usage] leasekick [-i] MAC_ADDRESS (MAC_ADDRESS in ':' seperated form)\n"
                           ".[Usage] leasekick -r IP_ADDRESS  (IP_ADDRESS in  '.' seperated form)\n";

TEST(LeasekickProgramTest, BadCommandLinesExitWithOneAndTheUsageText) {
    // Refused shapes: no arguments, an extra word after the MAC, a MAC with only five groups, an
    // address with three parts, an address followed by shell text, and an option where a MAC
    // belongs.
    const std::vector<std::vector<std::string>> refused = {
        {}, {"-i", "00:11:22:33:44:55", "x"}, {"00:11:22:33:44"}, {"-r", "10.1.2"}, {"-r", "10.0.0.1;id"}, {"-i", "-r"},
    };
    for (const auto& arguments : refused) {
        const ProgramRun run = leasekick(arguments);
        EXPECT_EQ(run.status, 1) << arguments.size();
        EXPECT_EQ(run.output, kUsage);
    }
    // A lone "-r" also exits with 1, but unlike the cases above it prints nothing on standard
    // output.
    const ProgramRun bareRemoval = leasekick({"-r"});
    EXPECT_EQ(bareRemoval.status, 1);
    EXPECT_EQ(bareRemoval.output, "");
}

TEST(LeasekickProgramTest, UnknownMacExitsWithTwo) {
    REQUIRE_PRIVATE_NETWORK_NAMESPACE();
    const ProgramRun run = leasekick({"02:4c:4b:ff:ff:ff"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, "No matched device for the Mac address(02:4c:4b:ff:ff:ff)!\n");
    EXPECT_NE(run.errors.find("Error code - 2."), std::string::npos) << run.errors;
}

class ArpRemovalTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_PRIVATE_NETWORK_NAMESPACE();
        Ip({"link", "add", "ak0", "type", "veth", "peer", "name", "ak1"});
        // Set as soon as the pair exists, so TearDown removes it even when a later setup step
        // fails the test.
        created_ = true;
        Ip({"link", "set", "ak0", "up"});
        Ip({"link", "set", "ak1", "up"});
        Ip({"addr", "add", "10.31.0.2/24", "dev", "ak0"});
        Ip({"-4", "neigh", "flush", "all", "nud", "all"});
    }
    void TearDown() override {
        // Runs ip directly rather than through Ip, so a failed deletion does not fail the test;
        // deleting ak0 also removes its veth peer ak1.
        if (created_) RunProgram({"/usr/sbin/ip", "link", "del", "ak0"});
    }
    static bool present(const std::string& address) { return !IpOutput({"-4", "neigh", "show", address}).empty(); }

    bool created_ = false;
};

TEST_F(ArpRemovalTest, DeletesAResolvedEntryAndLeavesTheRest) {
    Ip({"neigh", "add", "10.31.0.1", "lladdr", "00:11:22:33:44:55", "dev", "ak0", "nud", "permanent"});
    Ip({"neigh", "add", "10.31.0.8", "lladdr", "00:11:22:33:44:66", "dev", "ak0", "nud", "reachable"});
    // An entry with no link-layer address, used below as the "present but unresolved" case.
    Ip({"neigh", "add", "10.31.0.9", "dev", "ak0", "nud", "incomplete"});

    ProgramRun run = leasekick({"-r", "10.31.0.1"});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, "");
    EXPECT_FALSE(present("10.31.0.1"));
    EXPECT_TRUE(present("10.31.0.8"));

    // Absent from a table that has entries, or there but unresolved: nothing is deleted.
    run = leasekick({"-r", "10.31.0.7"});
    EXPECT_EQ(run.status, 0);
    run = leasekick({"-r", "10.31.0.9"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(present("10.31.0.9"));
    EXPECT_TRUE(present("10.31.0.8"));
}

// The table was flushed in SetUp, so this is the empty-table case; the standard output has no
// trailing newline, while the error text does.
TEST_F(ArpRemovalTest, EmptyTableExitsWithFour) {
    const ProgramRun run = leasekick({"-r", "10.31.0.1"});
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.output, "No matching mac address for 10.31.0.1 in ARP table");
    EXPECT_NE(run.errors.find("Fail to remove the ARP entry for the Gateway IP: 10.31.0.1!\nError code - 4.\n"), std::string::npos)
        << run.errors;
}

} // namespace
