/*
 * Starts other programs with fork and execve by absolute path, and reports a start failure back
 * through a close-on-exec pipe. start forks, and in the child runChild arranges the standard
 * streams and rights and then runs the program. The parent blocks in readStartError until it reads
 * an errno or until execve closes the pipe. The public functions each pick a ChildSetup: the
 * superuser with output on standard error and a wait, the real user with output into a capture
 * pipe, or a detached double fork. StartAdministratorRequest builds its own double fork so that
 * pkexec runs as the real user and is not waited for.
 */
#include "runtime/ChildProcess.h"

#include "logic/PrivilegeRules.h"
#include "runtime/ProcessGuard.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to execve, so the child gets the process's current environment.
extern char** environ;

namespace {

enum class ChildRights { Superuser, RealUser };

struct ChildSetup {
    ChildRights rights = ChildRights::Superuser;
    int standardOutput = STDERR_FILENO; // descriptor to become the child's standard output
    bool detached = false;              // own session, standard streams on /dev/null
};

std::vector<char*> argumentVector(const std::vector<std::string>& command) {
    std::vector<char*> vector;
    for (const auto& argument : command) vector.push_back(const_cast<char*>(argument.c_str()));
    vector.push_back(nullptr);
    return vector;
}

// Writes the current errno, or EPERM when errno is 0, so the parent never reads a 0 that would
// mean success. It then exits with status 127 without running atexit handlers.
[[noreturn]] void failChild(int reportDescriptor) {
    const int error = errno != 0 ? errno : EPERM;
    (void)!::write(reportDescriptor, &error, sizeof error);
    ::_exit(127);
}

// In the child: arrange descriptors and rights, then run the program. Never returns.
[[noreturn]] void runChild(char* const* argv, const ChildSetup& setup, int reportDescriptor) {
    // Detached: all three standard descriptors become copies of one /dev/null descriptor, and the
    // original is closed only when it is not itself 0, 1 or 2.
    if (setup.detached) {
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0) failChild(reportDescriptor);
        for (int descriptor = 0; descriptor <= 2; ++descriptor) ::dup2(null, descriptor);
        if (null > 2) ::close(null);
    } else if (::dup2(setup.standardOutput, STDOUT_FILENO) < 0) {
        failChild(reportDescriptor);
    }
    // Rights change after the descriptors are arranged and before execve; if the change fails, the
    // program is not run.
    const bool rightsSet = setup.rights == ChildRights::Superuser ? BecomeSuperuserCompletely() : DropToRealUserCompletely();
    if (!rightsSet) failChild(reportDescriptor);
    ::execve(argv[0], argv, environ);
    // execve returns only on failure, and its errno is reported.
    failChild(reportDescriptor);
}

// The error the child reported before it could run its program; 0 once it did.
int readStartError(int reportDescriptor) {
    int error = 0;
    ssize_t got;
    do got = ::read(reportDescriptor, &error, sizeof error);
    while (got < 0 && errno == EINTR);
    // One whole int means the child reported an error. End of file (0 bytes) means every write end
    // has closed, which happens when execve closes the close-on-exec pipe, so 0 is returned.
    return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

struct Started {
    int error = 0;   // 0: the program runs
    pid_t pid = -1;  // the waited-for child (not for a detached start)
};

// Forks; a detached start forks twice so the program belongs to no one here.
Started start(const std::vector<std::string>& command, const ChildSetup& setup) {
    // Only an absolute path is run; an empty command or a bare name such as "ip" gives ENOENT
    // without forking.
    if (command.empty() || command.front().empty() || command.front()[0] != '/') return {ENOENT, -1};
    std::vector<char*> argv = argumentVector(command);
    int report[2];
    // O_CLOEXEC makes a successful execve close the report pipe, and that closing is the sign of
    // success.
    if (::pipe2(report, O_CLOEXEC) != 0) return {errno, -1};
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return {error, -1};
    }
    if (child == 0) {
        ::close(report[0]);
        // Non-detached: the forked child itself becomes the program.
        if (!setup.detached) runChild(argv.data(), setup, report[1]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild < 0) failChild(report[1]);
        if (grandchild == 0) runChild(argv.data(), setup, report[1]);
        ::_exit(0);
    }
    ::close(report[1]);
    // Blocks until the program has run execve or reported a failure; in a detached start the
    // intermediate child's exit also closes its copy of the write end.
    const int error = readStartError(report[0]);
    ::close(report[0]);
    // The intermediate child is reaped at once, and no pid is returned.
    if (setup.detached) {
        int ignored = 0;
        while (::waitpid(child, &ignored, 0) < 0 && errno == EINTR) {}
        return {error, -1};
    }
    // A failed child has already called _exit(127); reaping it keeps it from staying a zombie.
    if (error != 0) {
        int ignored = 0;
        while (::waitpid(child, &ignored, 0) < 0 && errno == EINTR) {}
        return {error, -1};
    }
    return {0, child};
}

int waitForExit(pid_t pid) {
    int status = 0;
    pid_t waited;
    do waited = ::waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    // A child killed by a signal, or a failed wait, gives -1, the same as a start failure.
    if (waited < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

} // namespace

int RunAsSuperuser(const std::vector<std::string>& command) {
    const Started started = start(command, ChildSetup{ChildRights::Superuser, STDERR_FILENO, false});
    return started.error != 0 ? -1 : waitForExit(started.pid);
}

int RunAsRealUserCapturing(const std::vector<std::string>& command, std::string& output, size_t limit) {
    output.clear();
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return -1;
    // The write end reaches the child as its standard output through dup2; the original end is
    // close-on-exec.
    const Started started = start(command, ChildSetup{ChildRights::RealUser, pipe[1], false});
    ::close(pipe[1]);
    char buffer[512];
    ssize_t got;
    // Reading goes on after `limit` is reached and drops the rest, so the child never blocks on a
    // full pipe. With limit 4096, a 512-byte chunk read at 3900 bytes keeps 196 of them.
    while ((got = ::read(pipe[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0 && output.size() < limit) output.append(buffer, std::min(static_cast<size_t>(got), limit - output.size()));
    ::close(pipe[0]);
    return started.error != 0 ? -1 : waitForExit(started.pid);
}

bool StartDetachedAsSuperuser(const std::vector<std::string>& command) {
    return start(command, ChildSetup{ChildRights::Superuser, STDERR_FILENO, true}).error == 0;
}

int StartAdministratorRequest(const std::string& program, const std::vector<std::string>& arguments) {
    // pkexec's argument vector: the pkexec path, then the program to run, then `arguments`.
    std::vector<std::string> command{std::string(PKEXEC_PROGRAM), program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) return errno;
    // The pipe's write end must survive into pkexec as its standard output: dup2 clears
    // close-on-exec on the copy.
    std::vector<char*> argv = argumentVector(command);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(output[0]);
        ::close(output[1]);
        return error;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        for (int descriptor : {output[0], output[1], report[0], report[1]}) ::close(descriptor);
        return error;
    }
    if (child == 0) {
        ::close(report[0]);
        ::close(output[0]);
        // The intermediate child forks pkexec as the real user with its output on the pipe, then
        // exits, so pkexec is never a child of this process.
        const pid_t grandchild = ::fork();
        if (grandchild < 0) failChild(report[1]);
        if (grandchild == 0) runChild(argv.data(), ChildSetup{ChildRights::RealUser, output[1], false}, report[1]);
        ::_exit(0);
    }
    ::close(report[1]);
    ::close(output[1]);
    // As in start, this returns once pkexec has run execve or has reported why it could not.
    const int error = readStartError(report[0]);
    ::close(report[0]);
    int ignored = 0;
    while (::waitpid(child, &ignored, 0) < 0 && errno == EINTR) {}
    // Reads until 128 bytes have arrived, pkexec closes its output, or a read fails; the read end
    // is then closed while pkexec runs on.
    if (error == 0) {
        char discarded[128];
        size_t total = 0;
        while (total < sizeof discarded) {
            const ssize_t got = ::read(output[0], discarded + total, sizeof discarded - total);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            total += static_cast<size_t>(got);
        }
    }
    ::close(output[0]);
    return error;
}
