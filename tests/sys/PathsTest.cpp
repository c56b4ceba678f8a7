/*
 * Checks how Paths turns an environment record into every location the agent uses. The record's
 * fields, in order, are the executable path, home, data home, runtime folder and sysroot. The
 * tests also cover the separator rule of JoinPath and the permission rule for the private temp
 * folder.
 */
#include "sys/Paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

TEST(Paths, DerivesEveryLocationFromPrefixHomeAndSysroot) {
    // The prefix comes from dropping the file name and the bin folder from the executable path,
    // giving /opt/kep. User paths hang off home/.local/share when the data home is empty, and
    // machine paths are rooted at the sysroot.
    const Paths paths(PathEnvironment{"/opt/kep/bin/kepagent", "/home/ann", "", "", "/tmp/root"});
    EXPECT_EQ(paths.prefix(), "/opt/kep");
    EXPECT_EQ(paths.resourcesDir(), "/opt/kep/share/kepagent");
    EXPECT_EQ(paths.sdkLibraryDir(), "/opt/kep/lib/kepagent");
    EXPECT_EQ(paths.userAgentDir(), "/home/ann/.local/share/Orvane Systems/KepAgent");
    EXPECT_EQ(paths.eventLogPath(), "/home/ann/.local/share/Orvane Systems/KepAgent/event.log");
    EXPECT_EQ(paths.machineSettingsDir(), "/tmp/root/opt/orvane/zel");
    EXPECT_EQ(paths.leasekickPath(), "/tmp/root/sbin/leasekick");
}

TEST(Paths, XdgDataHomeWinsAndNoSysrootMeansRealPaths) {
    const Paths paths(PathEnvironment{"/usr/bin/kepagent", "/home/ann", "/data", "", ""});
    EXPECT_EQ(paths.userAgentDir(), "/data/Orvane Systems/KepAgent");
    EXPECT_EQ(paths.machineSettingsDir(), "/opt/orvane/zel");
    EXPECT_EQ(paths.prefix(), "/usr");
}

TEST(Paths, JoinPathLeavesExactlyOneSeparator) {
    EXPECT_EQ(JoinPath("/a/", "/b"), "/a/b");
    EXPECT_EQ(JoinPath("/", "opt"), "/opt");
    EXPECT_EQ(JoinPath("a", "b"), "a/b");
}

TEST(Paths, PrivateTempDirIsOwnerOnly) {
    // The process id keeps concurrent runs from sharing one runtime folder.
    const std::string runtime = std::filesystem::temp_directory_path() / ("kep-paths-" + std::to_string(getpid()));
    std::filesystem::create_directories(runtime);
    const Paths paths(PathEnvironment{"/usr/bin/kepagent", "/home/ann", "", runtime, ""});
    const auto folder = paths.privateTempDir();
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(*folder, runtime + "/kepagent");
    struct stat info {};
    ASSERT_EQ(stat(folder->c_str(), &info), 0);
    // Only the owner's bits may be set, so the mode must be exactly 0700.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A folder someone else could read is not reused; a fresh private one is made instead.
    chmod(folder->c_str(), 0755);
    const auto fallback = paths.privateTempDir();
    ASSERT_TRUE(fallback.has_value());
    // The widened folder is rejected, so the second call must return a different path.
    EXPECT_NE(*fallback, *folder);
    std::filesystem::remove_all(*fallback);
    std::filesystem::remove_all(runtime);
}
