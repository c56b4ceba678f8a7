#include "PackagerFixture.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace

PackagerFixture::PackagerFixture() {
    // The counter keeps roots distinct within one process, and the pid keeps processes apart; for
    // example, pid 4242's second fixture gets logpack-test-4242-1.
    static std::atomic<int> counter{0};
    root = (fs::temp_directory_path() / ("logpack-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++)))
               .string();
    // Clears anything left by an earlier process that had the same pid.
    fs::remove_all(root);
    home = root + "/home";
    userAgentDir = home + "/.local/share/Orvane Systems/KepAgent";
    sysroot = root + "/sysroot";
    runtimeDir = root + "/run";
    prefix = root + "/prefix";
    // userAgentDir is not created here; it appears on the first write into it.
    for (const std::string& folder : {home, sysroot, runtimeDir, prefix + "/bin"}) fs::create_directories(folder);
    // owner_all is mode 0700: a private runtime folder.
    fs::permissions(runtimeDir, fs::perms::owner_all);
}

PackagerFixture::~PackagerFixture() {
    // The error_code overload keeps the destructor from throwing.
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

std::string PackagerFixture::write(const std::string& path, const std::string& contents) {
    fs::create_directories(fs::path(path).parent_path());
    // trunc makes a rewrite replace earlier contents completely.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
    return path;
}

void PackagerFixture::fakeProgram(const std::string& name) {
    // For example, fakeProgram("ip") run as "ip addr" prints "ip addr".
    const std::string path = write(sysroot + "/usr/bin/" + name, "#!/bin/sh\necho \"" + name + " $*\"\n");
    // 0700 makes the script executable by its owner.
    fs::permissions(path, fs::perms::owner_all);
}

void PackagerFixture::setModified(const std::string& path, std::int64_t seconds) {
    // Access and modification times are both set to the same whole second; flag 0 follows symbolic
    // links.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// The files go to three places the packager reads from: the user's folder, the prefix's share
// folder and the sysroot's opt folder.
void PackagerFixture::addAgentFiles() {
    write(userAgentDir + "/event.log", "5A3F00C1\r\n");
    write(userAgentDir + "/eventPrevious.log", "11223344\r\n");
    write(userAgentDir + "/setting.xml", "<user/>");
    write(prefix + "/share/kepagent/setting.plist", "<plist/>");
    write(sysroot + "/opt/orvane/zel/setting.xml", "<machine/>");
    write(sysroot + "/opt/orvane/zel/ZelAgentConnectionData.plist", "<sessions/>");
    write(sysroot + "/etc/os-release", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
}

Paths PackagerFixture::paths() const {
    return Paths(PathEnvironment{prefix + "/bin/kepagent-logpackager", home, "", runtimeDir, sysroot});
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment, const std::string& scratchFolder) {
    const std::string outPath = scratchFolder + "/run.out";
    const std::string errPath = scratchFolder + "/run.err";
    // argv[0] is the program path. The const_cast only fits the C interface; the strings outlive
    // the spawn.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file actions open these files as the child's stdout and stderr before exec, truncating
    // any earlier run's output.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = -1;
    ProgramRun run;
    // If the spawn fails, status keeps its default of -1.
    if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        // waitpid is retried when a signal interrupts it.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
        // A child ended by a signal reports -1, which no exit code can equal.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    return run;
}

ZipContents ReadZip(const std::string& path) {
    ZipContents contents;
    archive* reader = archive_read_new();
    archive_read_support_format_zip(reader);
    // If the zip cannot be opened, the result is empty.
    if (archive_read_open_filename(reader, path.c_str(), 16384) == ARCHIVE_OK) {
        archive_entry* entry = nullptr;
        while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
            const std::string name = archive_entry_pathname(entry);
            std::string data;
            char buffer[16384];
            // Folder entries yield no data, so their contents stay "".
            for (la_ssize_t got; (got = archive_read_data(reader, buffer, sizeof buffer)) > 0;)
                data.append(buffer, static_cast<size_t>(got));
            contents.names.push_back(name);
            contents.files[name] = data;
            contents.modes[name] = archive_entry_perm(entry);
        }
    }
    archive_read_free(reader);
    return contents;
}

std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code form makes a missing or unreadable folder give an empty list instead of
    // throwing.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    // Sorted because directory order is unspecified and tests compare whole vectors.
    std::sort(names.begin(), names.end());
    return names;
}
