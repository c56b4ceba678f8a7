// leasekick installed set-user-ID root and run by an ordinary user (nobody): the bit
// lends it the rights for its network operations, never for installing itself, and
// neither argv[0] nor the caller's environment decides what it copies or runs.
//
// Every run that could install happens in a private mount namespace whose /sbin is a
// test folder, so the machine's own /sbin is never touched.
#include "LeasekickLab.h"

#include <climits>
#include <cstdlib>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

class SetUidTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!IsRealSuperuser()) GTEST_SKIP() << "set-user-ID runs need the real superuser of the initial user namespace";
        REQUIRE_PRIVATE_NETWORK_NAMESPACE();
        setUidCopy_ = tools_.file("leasekick-suid");
        plainCopy_ = tools_.file("leasekick-plain");
        for (const auto& copy : {setUidCopy_, plainCopy_}) ASSERT_EQ(RunProgram({"/bin/cp", LeasekickBinary(), copy}).status, 0);
        ASSERT_EQ(::chown(setUidCopy_.c_str(), 0, 0), 0);
        ASSERT_EQ(::chmod(setUidCopy_.c_str(), 04755), 0);
        ASSERT_EQ(::chmod(plainCopy_.c_str(), 0755), 0);
        // What a trick through argv[0] would point at.
        WriteTextFile(tools_.file("evil"), "#!/bin/sh\necho evil\n", 0755);
        char resolved[PATH_MAX] = {};
        ASSERT_NE(::realpath("/sbin", resolved), nullptr);
        sbinDirectory_ = resolved;
    }

    // Runs `program` with `arguments`, with /sbin replaced by the test's folder (and
    // `binDirectory`, when given, put over /usr/bin), as `user`, with argv[0] and an
    // environment chosen by the caller.
    ProgramRun run(const std::string& program, const std::vector<std::string>& arguments, uid_t user,
                   const std::string& binDirectory = {}) {
        std::vector<std::string> command{program};
        command.insert(command.end(), arguments.begin(), arguments.end());
        ProgramOptions options;
        options.argv0 = tools_.file("evil");
        options.environment = {"PATH=" + tools_.path(), "LD_LIBRARY_PATH=" + tools_.path(), "ASAN_OPTIONS=detect_leaks=0"};
        const std::string fakeSbin = sbin_.path();
        const std::string realSbin = sbinDirectory_;
        options.inChild = [fakeSbin, realSbin, user, binDirectory] {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(fakeSbin.c_str(), realSbin.c_str(), nullptr, MS_BIND, nullptr) != 0)
                return false;
            if (!binDirectory.empty() && ::mount(binDirectory.c_str(), "/usr/bin", nullptr, MS_BIND, nullptr) != 0) return false;
            if (user == 0) return true;
            return ::setgroups(0, nullptr) == 0 && ::setresgid(kNoGroup, kNoGroup, kNoGroup) == 0 &&
                   ::setresuid(user, user, user) == 0;
        };
        return RunProgram(command, options);
    }

    std::string installed() const { return sbin_.file("leasekick"); }

    TemporaryFolder tools_, sbin_;
    std::string setUidCopy_, plainCopy_, sbinDirectory_;
};

TEST_F(SetUidTest, OrdinaryUserCannotInstall) {
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"-i"}, {"-i", "02:4c:4b:00:00:01"}}) {
        const ProgramRun run = this->run(setUidCopy_, arguments, kNobody);
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.output, "") << "no renewal follows a refused installation";
        EXPECT_NE(run.errors.find("Installation needs the superuser"), std::string::npos) << run.errors;
        struct stat info {};
        EXPECT_NE(::stat(installed().c_str(), &info), 0) << "installed by an ordinary user";
    }
}

TEST_F(SetUidTest, SuperuserInstallsTheRunningProgramWhateverArgv0Says) {
    const ProgramRun run = this->run(plainCopy_, {"-i"}, 0);
    EXPECT_EQ(run.status, 0) << run.errors;
    struct stat info {};
    ASSERT_EQ(::stat(installed().c_str(), &info), 0) << run.errors;
    EXPECT_EQ(info.st_mode & 07777, 04755u);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_gid, 0u);
    EXPECT_TRUE(ReadTextFile(installed()) == ReadTextFile(LeasekickBinary())) << "installed something else than itself";
}

TEST_F(SetUidTest, SetUidBitLendsTheRightsForArpDeletionOnly) {
    Ip({"link", "add", "su0", "type", "veth", "peer", "name", "su1"});
    Ip({"link", "set", "su0", "up"});
    Ip({"addr", "add", "10.32.0.2/24", "dev", "su0"});
    const auto entryPresent = [] { return !IpOutput({"-4", "neigh", "show", "10.32.0.1"}).empty(); };

    Ip({"neigh", "replace", "10.32.0.1", "lladdr", "00:11:22:33:44:55", "dev", "su0", "nud", "permanent"});
    Ip({"neigh", "replace", "10.32.0.9", "lladdr", "00:11:22:33:44:99", "dev", "su0", "nud", "permanent"});
    ProgramRun run = this->run(plainCopy_, {"-r", "10.32.0.1"}, kNobody);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(entryPresent()) << "an unprivileged copy deleted a neighbour entry";
    EXPECT_NE(run.errors.find("Cannot delete the ARP entry of 10.32.0.1"), std::string::npos) << run.errors;

    run = this->run(setUidCopy_, {"-r", "10.32.0.1"}, kNobody);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_FALSE(entryPresent()) << run.errors;
    RunProgram({"/usr/sbin/ip", "link", "del", "su0"});
}

TEST_F(SetUidTest, OnlyAToolWithoutPrivilegesAsksAnAdministratorAfterAFailedRenewal) {
    // An interface no DHCP client serves: every renewal fails.
    Ip({"link", "add", "pk0", "address", "02:4c:4b:00:00:0e", "type", "veth", "peer", "name", "pk1"});
    // A stand-in pkexec (a shell script run by a copy of busybox) records who ran it
    // with which arguments, and prints something the tool must not pass on.
    TemporaryFolder bin;
    ASSERT_EQ(RunProgram({"/bin/cp", "/usr/bin/busybox", bin.file("busybox")}).status, 0);
    ASSERT_EQ(::symlink("busybox", bin.file("sh").c_str()), 0);
    const std::string record = tools_.file("pkexec-record");
    WriteTextFile(record, "", 0666);
    WriteTextFile(bin.file("pkexec"),
                  "#!/usr/bin/sh\necho \"$(/usr/bin/busybox id -u) $*\" >> " + record + "\necho pkexec-output\n", 0755);

    const std::string expectedOutput = "Matched device: 02:4C:4B:00:00:0E, Name: pk0, Gateway IP: \n";
    ProgramRun run = this->run(setUidCopy_, {"02:4c:4b:00:00:0e"}, kNobody, bin.path());
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, expectedOutput);
    EXPECT_NE(run.errors.find("Refresh DHCP lease failed!"), std::string::npos) << run.errors;
    EXPECT_EQ(ReadTextFile(record), "") << "a working set-user-ID tool must not prompt";

    run = this->run(plainCopy_, {"-x", "02:4c:4b:00:00:0e"}, kNobody, bin.path());
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, expectedOutput);
    // pkexec ran as the real caller, with the program's own path (not argv[0]) and its arguments.
    EXPECT_EQ(ReadTextFile(record), "65534 " + plainCopy_ + " -x 02:4c:4b:00:00:0e\n") << run.errors;
    RunProgram({"/usr/sbin/ip", "link", "del", "pk0"});
}

} // namespace
