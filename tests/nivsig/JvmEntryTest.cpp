// The JNI entry point inside a real JVM: the Linux build of libnivsig.so (the decision code
// behind the file-driven stand-in of the Windows trust layer) is loaded by the class
// Wendix.VerifyFileSignatureJNI, run by `java` as a child process per case.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct JavaRun {
    int exitStatus = -1;
    std::string output;
};

// Runs `java` with the library and class folders of this build; standard output only.
JavaRun RunJava(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{NIVSIG_JAVA, "-Djava.library.path=" NIVSIG_JVM_LIBRARY_DIR, "-cp",
                                     NIVSIG_JAVA_CLASSES, "Wendix.VerifyFileSignatureJNI"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);

    JavaRun run;
    char buffer[4096];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, static_cast<std::size_t>(got));
    close(pipeEnds[0]);
    int status = 0;
    if (spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.exitStatus = WEXITSTATUS(status);
    return run;
}

class JvmEntryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = fs::path(::testing::TempDir()) / ("nivsig-jvm-" + std::to_string(getpid()));
        fs::create_directories(folder);
        // The stand-in reads what Windows would find from the checked file itself.
        Write("signed.exe", "trust=valid\nsigner=Orvane Test Signer\n");
        Write("signed-no-message.exe", "trust=valid\n");
        Write("tampered.exe", "trust=rejected\nsigner=Orvane Test Signer\n");
        Write("unsigned.exe", "");
    }
    static void TearDownTestSuite() { fs::remove_all(folder); }

    static void Write(const std::string& name, const std::string& contents) {
        std::ofstream(folder / name) << contents;
    }
    static std::string PathOf(const std::string& name) { return (folder / name).string(); }

    static fs::path folder;
};

fs::path JvmEntryTest::folder;

TEST_F(JvmEntryTest, ReducesTheCodeToABooleanAndPrintsPathAndName) {
    const struct {
        std::string file;
        std::optional<std::string> signer;
        bool valid;
    } cases[] = {
        {PathOf("signed.exe"), "Orvane Test Signer", true},
        {PathOf("signed.exe"), "orvane test signer", false},  // code 5
        {PathOf("signed.exe"), "Orvane Test", false},         // a prefix: code 5
        {PathOf("signed.exe"), std::nullopt, true},           // null signer: signature only
        {PathOf("signed-no-message.exe"), std::nullopt, true},
        {PathOf("signed-no-message.exe"), "Orvane Test Signer", false},  // code 1
        {PathOf("tampered.exe"), "Orvane Test Signer", false},           // code 2
        {PathOf("unsigned.exe"), std::nullopt, false},                   // code 2
        {PathOf("missing.exe"), std::nullopt, false},
        // Quotes are dropped by the signature check only; the signer check then looks for
        // a file whose name has the quotes and finds no signed message.
        {"\"" + PathOf("signed.exe") + "\"", std::nullopt, true},
        {"\"" + PathOf("signed.exe") + "\"", "Orvane Test Signer", false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{c.file};
        if (c.signer)
            arguments.push_back(*c.signer);
        const JavaRun run = RunJava(arguments);
        const std::string expectedOutput = "Path: " + c.file + "\nCommon Name: " + c.signer.value_or("(none)") +
                                           "\nValid: " + (c.valid ? "true" : "false") + "\n";
        EXPECT_EQ(run.output, expectedOutput) << c.file << " / " << c.signer.value_or("(null)");
        EXPECT_EQ(run.exitStatus, c.valid ? 0 : 1) << c.file << " / " << c.signer.value_or("(null)");
    }
}

}  // namespace
