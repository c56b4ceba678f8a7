/*
 * Checks how OS facts are derived and reported. OsFactsFrom turns os-release text and uname fields
 * into version numbers, kernel text and a flag saying whether the numbers came from os-release.
 * The Get* and is* functions turn those facts into request strings, architecture codes and debug
 * log lines. ReadLiveOsFacts reads os-release under KEPAGENT_SYSROOT together with the running
 * kernel. Log expectations are captured per call with CapturedLog.
 */
#include "sys/OsIdentity.h"

#include "CapturedLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/utsname.h>

namespace fs = std::filesystem;

namespace {

// When os-release gives no usable version, the release "6.1.0-18-amd64" supplies 6, 1, 0.
const UnameFields kDebianAmd64{"6.1.0-18-amd64", "x86_64"};

// Builds facts directly, skipping parsing, so formatting is tested on chosen numbers and kernel
// text. The source flag defaults to true.
OsFacts Facts(int major, int minor, int patch, std::string kernelText, bool fromProcessInformation = true) {
    return OsFacts{major, minor, patch, std::move(kernelText), fromProcessInformation};
}

} // namespace

TEST(OsFacts, VersionComesFromOsReleaseElseFromTheKernelRelease) {
    const struct {
        std::optional<std::string> osRelease;
        UnameFields uname;
        int major, minor, patch;
        bool fromProcessInformation;
    } cases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\nID=debian\n", kDebianAmd64, 12, 0, 0, true},
        {"VERSION_ID=\"22.04\"", kDebianAmd64, 22, 4, 0, true},
        {"VERSION_ID=3.19.1\n", kDebianAmd64, 3, 19, 1, true},
        {"VERSION_ID='40'\r\n", kDebianAmd64, 40, 0, 0, true},
        {"VERSION_ID=\"1.2.3.4\"", kDebianAmd64, 1, 2, 3, true},
        {"  VERSION_ID=\"7\"  \n", kDebianAmd64, 7, 0, 0, true},
        {"VERSION_ID=1\nVERSION_ID=2\n", kDebianAmd64, 2, 0, 0, true},        // the last assignment wins
        {"# VERSION_ID=9\nID=arch\n", kDebianAmd64, 6, 1, 0, false},          // comments are not settings
        {"NAME=Arch\nBUILD_ID=rolling\n", kDebianAmd64, 6, 1, 0, false},
        {"VERSION_ID=\"rolling\"", kDebianAmd64, 6, 1, 0, false},
        {"VERSION_ID=\"12.x\"", kDebianAmd64, 6, 1, 0, false},
        {"VERSION_ID=\"12.\"", kDebianAmd64, 6, 1, 0, false},
        {"VERSION_ID=\"-3\"", kDebianAmd64, 6, 1, 0, false},
        {"VERSION_ID=\"\"", kDebianAmd64, 6, 1, 0, false},
        {"VERSION_ID=\"99999999999\"", kDebianAmd64, 6, 1, 0, false},
        {std::nullopt, kDebianAmd64, 6, 1, 0, false},
        {std::nullopt, {"5.15", "x86_64"}, 5, 15, 0, false},
        {std::nullopt, {"6.8.0rc1", "x86_64"}, 6, 8, 0, false},
        {std::nullopt, {"4.19.0.1-x", "x86_64"}, 4, 19, 0, false},
        {std::nullopt, {"", "x86_64"}, 0, 0, 0, false},
        {std::nullopt, {"linux-6", "x86_64"}, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        const OsFacts facts = OsFactsFrom(c.osRelease, c.uname);
        const std::string label = c.osRelease.value_or("<no os-release>") + " / " + c.uname.release;
        EXPECT_EQ(facts.major, c.major) << label;
        EXPECT_EQ(facts.minor, c.minor) << label;
        EXPECT_EQ(facts.patch, c.patch) << label;
        EXPECT_EQ(facts.fromProcessInformation, c.fromProcessInformation) << label;
    }
}

TEST(OsFacts, MachineDecidesTheArchitectureStrings) {
    const struct {
        const char* machine;
        const char* versionString;
        std::optional<std::string> architecture;
        bool is64bit;
        bool isPPC;
    } cases[] = {
        {"x86_64", "MAC_OS_64_12_0", "30", true, false},
        {"i686", "MAC_OS_12_0", "0", false, false},
        {"i386", "MAC_OS_12_0", "0", false, false},
        {"ppc64le", "MAC_OS_64_12_0_PPC", "31", true, true},
        {"ppc64", "MAC_OS_64_12_0_PPC", "31", true, true},
        {"ppc", "MAC_OS_12_0", "3", false, true},
        {"aarch64", "MAC_OS_12_0", std::nullopt, false, false},
        {"riscv64", "MAC_OS_12_0", std::nullopt, false, false},
        {"", "MAC_OS_12_0", std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        // A release carrying marker-like words must not fake an architecture.
        const OsFacts facts = OsFactsFrom(std::string("VERSION_ID=12"), UnameFields{"6.1-X86_64-I386-PPC", c.machine});
        EXPECT_EQ(GetMacOSVersionString(facts), c.versionString) << c.machine;
        EXPECT_EQ(GetMacOSArchitecture(facts), c.architecture) << c.machine;
        EXPECT_EQ(is64bitOS(facts), c.is64bit) << c.machine;
        EXPECT_EQ(isPPCOS(facts), c.isPPC) << c.machine;
    }
}

TEST(OsIdentity, RequestStringsKeepTheirPatterns) {
    // GetMacOSVersion is "2.major.minor", the build number is the patch, and the user-agent form
    // joins all three with underscores. The architecture comes from markers in the kernel text.
    const OsFacts mavericks = Facts(10, 9, 5, "Darwin Kernel Version 13.4.0: root:xnu-2422.115.4~1/RELEASE_X86_64");
    EXPECT_EQ(GetMacOSVersionString(mavericks), "MAC_OS_64_10_9");
    EXPECT_EQ(GetMacOSVersion(mavericks), "2.10.9");
    EXPECT_EQ(GetMacOSBuildNumber(mavericks), "5");
    EXPECT_EQ(GetMacOSArchitecture(mavericks), "30");
    EXPECT_EQ(GetMacOSUserAgentVersion(mavericks), "10_9_5");

    const OsFacts bookworm = Facts(12, 0, 0, "Linux Kernel Version 6.1.0; x86_64/RELEASE_X86_64");
    EXPECT_EQ(GetMacOSVersion(bookworm), "2.12.0");
    EXPECT_EQ(GetMacOSBuildNumber(bookworm), "0");
    EXPECT_EQ(GetMacOSUserAgentVersion(bookworm), "12_0_0");

    EXPECT_TRUE(is64bitOS(Facts(10, 5, 8, "RELEASE_PPC_64")));
    EXPECT_EQ(GetMacOSArchitecture(Facts(10, 5, 8, "RELEASE_PPC_64")), "31");
    // With both markers present, "30" shows X86_64 is checked before I386.
    EXPECT_EQ(GetMacOSArchitecture(Facts(10, 5, 8, "RELEASE_I386 X86_64")), "30"); // X86_64 is tested first
}

TEST(OsIdentity, IsAboveMac109OnlyForTenPointTenAndLater) {
    const struct {
        int major, minor;
        bool above;
    } cases[] = {{10, 9, false}, {10, 10, true}, {10, 15, true}, {11, 0, false}, {12, 10, false}, {9, 12, false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsAboveMac109(Facts(c.major, c.minor, 0, "")), c.above) << c.major << "." << c.minor;
}

TEST(OsIdentity, DebugLinesFollowTheSourceOfTheNumbers) {
    const std::string processLine = "(MAIN) - MAC 12 4 log--- System Architecture returned OS Type - MAC_OS_64_12_4_1";
    const struct {
        bool fromProcessInformation;
        std::string (*call)(const OsFacts&);
        std::vector<std::string> lines;
    } cases[] = {
        {true, GetMacOSVersion, {processLine, "(MAIN) - OS Version is 2.12.4"}},
        {false, GetMacOSVersion, {"(MAIN) - OS Version is 2.12.4"}},
        {true, GetMacOSUserAgentVersion, {processLine, "(MAIN) - OS Version is 12_4_1"}},
        {false, GetMacOSUserAgentVersion, {"(MAIN) - OS Version is 12_4_1"}},
        {true, GetMacOSBuildNumber, {processLine, "(MAIN) - OS Version is 12_4"}},
        {false, GetMacOSBuildNumber, {"(MAIN) - OS Version is 1"}},
        {true,
         GetMacOSVersionString,
         {"(MAIN) - SSSS 12 4--- System Architecture returned PPC 64 bit OS Type - MAC_OS_64_12_4_1",
          "(MAIN) - Operating System Version Information [k/RELEASE_X86_64]",
          "(MAIN) - System Architecture returned X86 64 bit OS Type - MAC_OS_64_12_4"}},
        {false,
         GetMacOSVersionString,
         {"(MAIN) - Operating System Version Information [k/RELEASE_X86_64]",
          "(MAIN) - System Architecture returned X86 64 bit OS Type - MAC_OS_64_12_4"}},
    };
    for (const auto& c : cases) {
        CapturedLog log;
        c.call(Facts(12, 4, 1, "k/RELEASE_X86_64", c.fromProcessInformation));
        EXPECT_EQ(log.messages(), c.lines);
    }

    const struct {
        const char* kernelText;
        const char* line;
    } versionStringCases[] = {
        {"RELEASE_PPC64", "(MAIN) - System Architecture returned PPC 64 bit OS Type - MAC_OS_64_12_4_PPC"},
        {"RELEASE_I386", "(MAIN) - System Architecture returned I386 32 bit OS Type - MAC_OS_12_4"},
        {"aarch64", "(MAIN) - System Architecture returned I386 32 bit OS Type - MAC_OS_12_4"},
    };
    for (const auto& c : versionStringCases) {
        CapturedLog log;
        GetMacOSVersionString(Facts(12, 4, 1, c.kernelText, false));
        ASSERT_EQ(log.messages().size(), 2u);
        EXPECT_EQ(log.messages()[1], c.line);
    }

    // One capture spans both calls, so their lines arrive in call order; kernel text with no known
    // marker logs "(null)".
    CapturedLog log;
    GetMacOSArchitecture(Facts(12, 4, 1, "RELEASE_PPC"));
    GetMacOSArchitecture(Facts(12, 4, 1, "aarch64"));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"(MAIN) - OS Architecture is 3", "(MAIN) - OS Architecture is (null)"}));
}

class LiveOsFacts : public ::testing::Test {
protected:
    // remove_all first clears any leftover root from an earlier run with the same pid. uname
    // records the real kernel so expectations can be derived from it.
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("kep-osfacts-" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "etc");
        fs::create_directories(root_ / "usr/lib");
        setenv("KEPAGENT_SYSROOT", root_.c_str(), 1);
        uname(&name_);
    }
    void TearDown() override {
        unsetenv("KEPAGENT_SYSROOT");
        fs::remove_all(root_);
    }
    fs::path root_;
    struct utsname name_ {};
};

TEST_F(LiveOsFacts, ReadsOsReleaseUnderTheSysrootAndTheRunningKernel) {
    // Only the usr/lib copy exists, so its 8.1 gives major 8.
    std::ofstream(root_ / "usr/lib/os-release") << "VERSION_ID=\"8.1\"\n";
    EXPECT_EQ(ReadLiveOsFacts().major, 8) << "the vendor copy serves when /etc has none";

    // Once /etc holds a copy, it takes precedence over usr/lib: 31.2.7 wins over 8.1.
    std::ofstream(root_ / "etc/os-release") << "ID=test\nVERSION_ID=\"31.2.7\"\n";
    const OsFacts facts = ReadLiveOsFacts();
    EXPECT_TRUE(facts.fromProcessInformation);
    EXPECT_EQ(GetMacOSUserAgentVersion(facts), "31_2_7");
    // The overload without arguments reads the live facts itself and must agree.
    EXPECT_EQ(GetMacOSUserAgentVersion(), "31_2_7");
    // Kernel text comes from the running kernel's uname, not from anything under the sysroot.
    EXPECT_EQ(facts.kernelText, OsFactsFrom(std::nullopt, UnameFields{name_.release, name_.machine}).kernelText);

    fs::remove(root_ / "etc/os-release");
    fs::remove(root_ / "usr/lib/os-release");
    // With neither os-release file present, the numbers fall back to the kernel release and the
    // flag is false.
    const OsFacts fallback = ReadLiveOsFacts();
    EXPECT_FALSE(fallback.fromProcessInformation);
    EXPECT_EQ(fallback.major, OsFactsFrom(std::nullopt, UnameFields{name_.release, name_.machine}).major);
}
