// `kepagent-logpackager --cli` run as a real child process against a fixture home and sysroot.
#include "PackagerFixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh PackagerFixture, whose root is new and removed again by its destructor,
// plus its own copy of the built packager inside that root.
class PackagerCli : public ::testing::Test {
protected:
    void SetUp() override {
        // The copy lives in the fixture's prefix, so its resources folder is the fixture's too.
        packager = machine.prefix + "/bin/kepagent-logpackager";
        // copy_file throws if the target already exists; that cannot happen here because the
        // fixture's root was just emptied and created for this test.
        fs::copy_file(KEP_LOGPACKAGER_PATH, packager);
    }

    // The complete environment of every child run: nothing is inherited from the test process. The
    // packaging test compares EnvironmentVariables.txt whole, so only the locale and session
    // variables and the labelled HOME, LOGNAME, USER and PATH lines may appear; the token
    // variable, XDG_RUNTIME_DIR and KEPAGENT_SYSROOT must be left out.
    std::vector<std::string> environment() const {
        return {"HOME=" + machine.home,
                "XDG_RUNTIME_DIR=" + machine.runtimeDir,
                "KEPAGENT_SYSROOT=" + machine.sysroot,
                "PATH=/usr/bin:/bin",
                "LOGNAME=ann",
                "USER=ann",
                "XDG_SESSION_TYPE=tty",
                "LC_CTYPE=C.UTF-8",
                "SECRET_TOKEN=hunter2"};
    }

    // machine.root is the scratch folder, so RunProgram's run.out and run.err land in the root,
    // outside the out/ folders that tests list.
    ProgramRun run(const std::vector<std::string>& arguments) {
        return RunProgram(packager, arguments, environment(), machine.root);
    }

    // Whatever the run left in the private runtime folder (it must clean up after itself).
    std::vector<std::string> leftovers() const { return ListFolder(machine.runtimeDir + "/kepagent"); }

    PackagerFixture machine;
    std::string packager;
};

// The buffer is zero-filled and one byte is held back, so the name stays terminated even if
// gethostname truncates it.
std::string hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

// The CoreDump field runs over indented continuation lines; the expected archive copy replaces
// that whole multi-line field with a placeholder and keeps every other field unchanged.
std::string apportReport(const std::string& program) {
    return "ProblemType: Crash\nCoreDump: base64\n H4sICAAAAAAC/0NvcmVEdW1w\n c2VjcmV0\nExecutablePath: " + program +
           "\nSignal: 11\n";
}

} // namespace

TEST_F(PackagerCli, CollectsEverythingAWorkstationHas) {
    machine.addAgentFiles();
    // Each fake program echoes its own name and arguments, so each collected text file shows
    // exactly which command line the packager ran.
    for (const char* program : {"journalctl", "coredumpctl", "ip", "top", "ps", "ss"}) machine.fakeProgram(program);
    // This syslog must not reach the archive: system.log is expected to hold journalctl's output
    // instead.
    machine.write(machine.sysroot + "/var/log/syslog", "not used: the journal answered\n");

    // Five reports of the agent (apport and systemd-coredump), one of the packager, one of
    // another program: the agent's two newest and the packager's one are archived.
    const std::string crash = machine.sysroot + "/var/crash/";
    const std::string dumps = machine.sysroot + "/var/lib/systemd/coredump/";
    // Modification times decide the selection. The agent's five reports have times 100, 300, 200,
    // 400 and 150, so the two newest are the core dump at 400 and the _opt_x_bin report at 300.
    // The packager's own report is kept although at 50 it is the oldest, and the bash report at
    // 500 is dropped although it is the newest.
    const std::pair<std::string, std::int64_t> files[] = {
        {crash + "_usr_bin_kepagent.1000.crash", 100},
        {crash + "_opt_x_bin_kepagent.1000.crash", 300},
        {crash + "_usr_bin_kepagent.0.crash", 200},
        {crash + "_usr_bin_kepagent-logpackager.1000.crash", 50},
        {crash + "_usr_bin_bash.1000.crash", 500},
        {dumps + "core.kepagent.1000.b1.42.1700.zst", 400},
        {dumps + "core.kepagent.1000.b1.43.1600.zst", 150},
    };
    // Core dumps get a text body too, but only their names matter: the archive holds coredumpctl
    // output for them, under the dump's name plus .txt.
    for (const auto& [path, modified] : files) {
        machine.write(path, apportReport(path));
        PackagerFixture::setModified(path, modified);
    }

    // The archive's top folder, Case/, is the output file name without .zip. The stale file
    // written here must be replaced.
    const std::string output = machine.root + "/out/nested/Case.zip";
    machine.write(output, "an older archive");
    // The 2500-character description is expected back as a 2000-character Readme.txt, so the
    // packager trims it to 2000.
    const ProgramRun result = run({"--cli", "--output", output, "--description", std::string(2500, 'x')});
    ASSERT_EQ(result.status, 0) << result.err;
    // The success message has a space before its line break; the comparison is exact.
    EXPECT_EQ(result.out, "Zel Agent logs and support information are available in \n" + output + "\n");

    const ZipContents zip = ReadZip(output);
    const std::vector<std::string> expectedNames = {
        "Case/",
        "Case/CrashReporter/",
        "Case/CrashReporter/_opt_x_bin_kepagent.1000.crash",
        "Case/CrashReporter/_usr_bin_kepagent-logpackager.1000.crash",
        "Case/CrashReporter/core.kepagent.1000.b1.42.1700.zst.txt",
        "Case/EnvironmentVariables.txt",
        "Case/KepAgent/",
        "Case/KepAgent/ZelAgentConnectionData.plist",
        "Case/KepAgent/event.log",
        "Case/KepAgent/eventPrevious.log",
        "Case/KepAgent/global_setting.xml",
        "Case/KepAgent/setting.plist",
        "Case/KepAgent/setting.xml",
        "Case/OSInfo.txt",
        "Case/Readme.txt",
        "Case/ifconfig.txt",
        "Case/kernel.log",
        "Case/netstat.txt",
        "Case/running-process.txt",
        "Case/system.log",
        "Case/top.txt",
    };
    // Comparing whole vectors checks which entries exist and their order, which is byte order
    // (upper-case names before lower-case). Folders are separate entries ending in a slash. There
    // is no preference.plist, since addAgentFiles writes none.
    EXPECT_EQ(zip.names, expectedNames);

    const std::map<std::string, std::string> expectedFiles = {
        {"Case/KepAgent/event.log", "5A3F00C1\r\n"}, // still enciphered, byte for byte
        {"Case/KepAgent/eventPrevious.log", "11223344\r\n"},
        {"Case/KepAgent/setting.xml", "<user/>"},
        {"Case/KepAgent/setting.plist", "<plist/>"},
        {"Case/KepAgent/global_setting.xml", "<machine/>"},
        {"Case/KepAgent/ZelAgentConnectionData.plist", "<sessions/>"},
        {"Case/system.log", "journalctl -b --no-pager --lines=100000\n"},
        {"Case/kernel.log", "journalctl -k -b --no-pager --lines=100000\n"},
        {"Case/ifconfig.txt", "ip addr\n"},
        {"Case/top.txt", "top -b -n 1\n"},
        {"Case/running-process.txt", "ps ax\n"},
        {"Case/netstat.txt", "ss -tanu\n"},
        {"Case/CrashReporter/core.kepagent.1000.b1.42.1700.zst.txt",
         "coredumpctl info --no-pager COREDUMP_FILENAME=/var/lib/systemd/coredump/core.kepagent.1000.b1.42.1700.zst\n"},
        {"Case/CrashReporter/_opt_x_bin_kepagent.1000.crash",
         "ProblemType: Crash\nCoreDump: (left out of the support archive)\nExecutablePath: " + crash +
             "_opt_x_bin_kepagent.1000.crash\nSignal: 11\n"},
        {"Case/Readme.txt", std::string(2000, 'x')},
        {"Case/EnvironmentVariables.txt", "LC_CTYPE=C.UTF-8\nXDG_SESSION_TYPE=tty\n\nHome - " + machine.home +
                                              "\nHostname = " + hostName() +
                                              "\nLogname = ann\nUser = ann\nPath = /usr/bin:/bin"},
    };
    // at() throws for a missing entry, which fails the test with an exception instead of a
    // mismatch.
    for (const auto& [name, contents] : expectedFiles) EXPECT_EQ(zip.files.at(name), contents) << name;

    utsname system {};
    uname(&system);
    // The expected OSInfo text is given for x86_64 hosts only; elsewhere the file need only exist,
    // as expectedNames requires.
    if (std::string(system.machine) == "x86_64") {
        EXPECT_EQ(zip.files.at("Case/OSInfo.txt"),
                  "Version - 2.12.0.0\n\tMAC_OS_64_12_0\nBuild Number - 0\nArchitecture - 30");
    }

    // The archive gathers files other users may not read: it is the owner's alone.
    struct stat info {};
    ASSERT_EQ(stat(output.c_str(), &info), 0);
    // Only the owner's read and write bits may be set: 0600 exactly.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The packager must remove its staging files from the runtime folder even on success.
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(PackagerCli, ABareMachineGivesWhatItHasAndBoundedLogs) {
    machine.write(machine.userAgentDir + "/event.log", "AB\r\n");
    const std::string journalctl = machine.write(machine.sysroot + "/usr/bin/journalctl", "#!/bin/sh\nexit 1\n");
    // owner_all makes the script executable; its exit status of 1 is what pushes the packager to
    // the /var/log files.
    fs::permissions(journalctl, fs::perms::owner_all);
    std::string syslog;
    // The loop stops once the text exceeds 9 MiB, so at least 1 MiB must be cut to meet the 8 MiB
    // cap. Each line is about 33 bytes.
    for (int i = 0; syslog.size() <= 9u * 1024 * 1024; ++i) syslog += "Jan  1 00:00:00 host line " + std::to_string(i) + "\n";
    machine.write(machine.sysroot + "/var/log/syslog", syslog);
    machine.write(machine.sysroot + "/var/log/kern.log", "kernel: hello\n");

    // No --output: the Desktop folder, created when missing.
    const ProgramRun result = run({"--cli"});
    ASSERT_EQ(result.status, 0) << result.err;
    // Without --output the archive goes to the Desktop folder under the default name, and its top
    // folder takes that name without .zip.
    const std::string output = machine.home + "/Desktop/OrvaneSupportReport.zip";
    const ZipContents zip = ReadZip(output);
    // Only what exists appears: with no crash reports and no ip, top, ps or ss, there is no
    // CrashReporter folder and no command outputs.
    const std::vector<std::string> expectedNames = {
        "OrvaneSupportReport/",
        "OrvaneSupportReport/EnvironmentVariables.txt",
        "OrvaneSupportReport/KepAgent/",
        "OrvaneSupportReport/KepAgent/event.log",
        "OrvaneSupportReport/OSInfo.txt",
        "OrvaneSupportReport/kernel.log",
        "OrvaneSupportReport/system.log",
    };
    EXPECT_EQ(zip.names, expectedNames);
    EXPECT_EQ(zip.files.at("OrvaneSupportReport/kernel.log"), "kernel: hello\n");

    // The system log keeps its last 8 MiB, from a line start to the end.
    const std::string& kept = zip.files.at("OrvaneSupportReport/system.log");
    EXPECT_LE(kept.size(), 8u * 1024 * 1024);
    // The lower bound allows losing at most one partial line, which is shorter than 64 bytes here,
    // when the cut moves forward to a line start.
    EXPECT_GT(kept.size(), 8u * 1024 * 1024 - 64);
    ASSERT_TRUE(syslog.ends_with(kept));
    // The byte just before the kept part in the source is a line break, which proves the kept text
    // starts on a line start and not mid-line.
    EXPECT_EQ(syslog[syslog.size() - kept.size() - 1], '\n');
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// Refused names are an upper-case extension, a different extension and a name that is only ".zip".
// Each must give exit status 1 and both messages on stderr.
TEST_F(PackagerCli, ANameWithoutALowerCaseZipEndingIsRefused) {
    for (const std::string name : {"report.ZIP", "report.txt", ".zip"}) {
        const std::string output = machine.root + "/out/" + name;
        const ProgramRun result = run({"--cli", "--output", output});
        EXPECT_EQ(result.status, 1) << name;
        EXPECT_EQ(result.err, "Please use .zip extension\nOnly .zip file is supported by the Zel Agent Log Packager\n");
        EXPECT_FALSE(fs::exists(output)) << name;
    }
    // Not even the parent folder may be created, so the name is checked before anything touches
    // the disk.
    EXPECT_FALSE(fs::exists(machine.root + "/out"));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(PackagerCli, AnUnwritableDestinationIsAFailureNotASuccess) {
    machine.addAgentFiles();
    const std::string blocker = machine.write(machine.root + "/file", "not a folder");
    // The parent of the output is a regular file, so creating the archive must fail. The run must
    // exit 1 instead of reporting success.
    const ProgramRun result = run({"--cli", "--output", blocker + "/r.zip"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("could not be written"), std::string::npos) << result.err;
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// Without XDG_RUNTIME_DIR the test expects staging under TMPDIR, and that folder must be empty
// afterwards, with no subfolder left.
TEST_F(PackagerCli, WithoutARuntimeFolderTheTemporaryFolderIsLeftEmpty) {
    machine.addAgentFiles();
    const std::string temporary = machine.root + "/tmp";
    fs::create_directories(temporary);
    std::vector<std::string> variables = environment();
    // The entry is removed, not emptied, so the variable is absent from the child entirely.
    std::erase_if(variables, [](const std::string& variable) { return variable.starts_with("XDG_RUNTIME_DIR="); });
    variables.push_back("TMPDIR=" + temporary);
    const std::string output = machine.root + "/r.zip";
    const ProgramRun result = RunProgram(packager, {"--cli", "--output", output}, variables, machine.root);
    ASSERT_EQ(result.status, 0) << result.err;
    // The top folder is "r/", from r.zip.
    EXPECT_TRUE(ReadZip(output).files.contains("r/KepAgent/event.log"));
    EXPECT_EQ(ListFolder(temporary), std::vector<std::string>{});
}

// The runtime folder is put on a different device from the output, so the finished archive cannot
// simply be renamed into place, since rename fails across file systems. The old archive must still
// be replaced completely.
TEST_F(PackagerCli, AnArchiveOnAnotherFileSystemReplacesTheOldOneWhole) {
    char pattern[] = "/dev/shm/logpack-run-XXXXXX";
    struct stat shm {}, tmp {};
    // Short-circuit order: mkdtemp runs only after both stats succeed and the devices differ.
    if (stat("/dev/shm", &shm) != 0 || stat(machine.root.c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev ||
        mkdtemp(pattern) == nullptr)
        GTEST_SKIP() << "needs /dev/shm on a file system of its own";
    // mkdtemp replaced the XXXXXX in pattern itself.
    const std::string runtime = pattern;
    machine.addAgentFiles();
    std::vector<std::string> variables = environment();
    std::erase_if(variables, [](const std::string& variable) { return variable.starts_with("XDG_RUNTIME_DIR="); });
    variables.push_back("XDG_RUNTIME_DIR=" + runtime);
    const std::string output = machine.write(machine.root + "/out/r.zip", "an older archive");

    const ProgramRun result = RunProgram(packager, {"--cli", "--output", output}, variables, machine.root);
    EXPECT_EQ(result.status, 0) << result.err;
    // operator[] yields an empty string for a missing entry, so absence shows up as a content
    // mismatch.
    EXPECT_EQ(ReadZip(output).files["r/KepAgent/event.log"], "5A3F00C1\r\n");
    // No temporary copy may remain beside the archive in its folder.
    EXPECT_EQ(ListFolder(machine.root + "/out"), std::vector<std::string>{"r.zip"});
    struct stat info {};
    EXPECT_EQ(stat(output.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(ListFolder(runtime + "/kepagent"), std::vector<std::string>{});
    // Removed here because this folder lies outside machine.root, which the fixture's destructor
    // deletes.
    fs::remove_all(runtime);
}

TEST_F(PackagerCli, AWrongCommandLineIsAUsageError) {
    // --output with no value is a malformed command line: exit status 2 and the usage text on
    // stderr.
    const ProgramRun result = run({"--cli", "--output"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("usage: kepagent-logpackager"), std::string::npos);
}
