/*
 * Runs a program with posix_spawn, optionally captures its standard output, and turns the way it
 * ended into one int status. ExecCommand builds a null-terminated argv from the path and the
 * arguments. When output is wanted, it opens a close-on-exec CapturePipe whose write end the child
 * puts on its standard output. It spawns with SpawnAttributes that clear the signal mask and
 * restore the default SIGPIPE action. The parent then closes its own write end, reads the pipe to
 * end of file and waits for the child, retrying on EINTR. Every failure goes through Fail, which
 * logs it and fills failureReason, and ExecStatusSignal undoes the signal encoding of the status.
 */
#include "sys/ExecCommand.h"

#include "store/KepLog.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The child receives the agent's own environment through this pointer.
extern char** environ;

namespace {

// "(a, b)" for the log line; "(null)" when there is no list at all.
std::string PrintedArguments(const std::optional<std::vector<std::string>>& arguments) {
    // An empty list prints as "()", which keeps it distinct from no list at all.
    if (!arguments)
        return "(null)";
    std::string printed = "(";
    for (size_t i = 0; i < arguments->size(); ++i)
        printed += (i ? ", " : "") + (*arguments)[i];
    return printed + ")";
}

// A pipe whose two ends are close-on-exec and not 0, 1 or 2: dup2 onto the child's
// standard output must really copy the descriptor, and nothing else may inherit it.
struct CapturePipe {
    int readEnd = -1;
    int writeEnd = -1;

    bool open() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            return false;
        // If pipe2 returned 0, 1 or 2 (the standard descriptors were closed), each end is moved
        // above 2. A failed move leaves -1, so open returns false and the destructor closes
        // whichever end did open.
        readEnd = aboveStandardDescriptors(ends[0]);
        writeEnd = aboveStandardDescriptors(ends[1]);
        return readEnd >= 0 && writeEnd >= 0;
    }
    void closeWriteEnd() { closeOne(writeEnd); }
    ~CapturePipe() {
        closeOne(readEnd);
        closeOne(writeEnd);
    }

private:
    static int aboveStandardDescriptors(int fd) {
        if (fd > STDERR_FILENO)
            return fd;
        // F_DUPFD_CLOEXEC takes the lowest free descriptor at or above 3 and keeps close-on-exec.
        // The original descriptor is closed whether or not the move succeeded.
        const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        close(fd);
        return moved;
    }
    // Resetting to -1 makes the destructor skip an end that closeWriteEnd already closed.
    static void closeOne(int& fd) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
};

// Spawn attributes that give the child a clean signal state: the agent's threads may block
// signals or ignore SIGPIPE, and both would otherwise be inherited across exec.
struct SpawnAttributes {
    posix_spawnattr_t attributes;
    SpawnAttributes() {
        posix_spawnattr_init(&attributes);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

struct FileActions {
    posix_spawn_file_actions_t actions;
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

// Returns status unchanged, so callers can write return Fail(...).
int Fail(int status, const std::string& launchPath, const std::string& reason, std::string* failureReason) {
    KEP_DEBUG("    (VLAN) => <ExecCommand> Could not run %s: %s", launchPath.c_str(), reason.c_str());
    if (failureReason)
        *failureReason = reason;
    return status;
}

std::string ReadToEnd(int fd) {
    std::string bytes;
    char buffer[16384];
    while (true) {
        // A read interrupted by a signal is retried. Any other error ends the loop like end of
        // file, and the bytes read so far are kept.
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0)
            bytes.append(buffer, static_cast<size_t>(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    return bytes;
}

} // namespace

int ExecCommand(const std::string& launchPath, const std::optional<std::vector<std::string>>& arguments,
                std::string* output, std::string* failureReason) {
    KEP_DEBUG("    (VLAN) => <ExecCommand> Lauch command is %s, Arguments count=%d, Data=%s  ", launchPath.c_str(),
              arguments ? static_cast<int>(arguments->size()) : 0, PrintedArguments(arguments).c_str());

    std::vector<char*> argv;
    // argv[0] is the launch path itself. The const_cast pointers point into launchPath and
    // arguments, which outlive the spawn.
    argv.push_back(const_cast<char*>(launchPath.c_str()));
    if (arguments)
        for (const std::string& argument : *arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    CapturePipe pipe;
    FileActions fileActions;
    if (output) {
        if (!pipe.open())
            return Fail(EXEC_STATUS_COULD_NOT_START, launchPath, std::string("no pipe: ") + strerror(errno), failureReason);
        // In the child, dup2 copies the write end onto descriptor 1, and the copy does not keep
        // close-on-exec. Both original ends are then closed.
        posix_spawn_file_actions_adddup2(&fileActions.actions, pipe.writeEnd, STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&fileActions.actions, pipe.writeEnd);
        posix_spawn_file_actions_addclose(&fileActions.actions, pipe.readEnd);
    }

    SpawnAttributes spawnAttributes;
    pid_t child = -1;
    // posix_spawn returns its error code directly instead of setting errno, so strerror is given
    // that value.
    if (const int error = posix_spawn(&child, launchPath.c_str(), &fileActions.actions, &spawnAttributes.attributes,
                                      argv.data(), environ);
        error != 0)
        return Fail(EXEC_STATUS_COULD_NOT_START, launchPath, strerror(error), failureReason);

    // The output is read to its end before waiting. A child that writes more than the pipe holds
    // therefore cannot block forever while the parent waits for it.
    if (output) {
        // Our copy of the write end must go, or the read below never sees the end.
        pipe.closeWriteEnd();
        *output = ReadToEnd(pipe.readEnd);
    }

    int waitStatus = 0;
    pid_t waited = -1;
    do {
        waited = waitpid(child, &waitStatus, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0)
        return Fail(EXEC_STATUS_WAIT_FAILED, launchPath, std::string("wait failed: ") + strerror(errno), failureReason);
    // Exit codes 0-255 are returned unchanged, so they never collide with the negative
    // EXEC_STATUS_ values.
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    // For example, SIGTERM (15) gives -1000 - 15 = -1015.
    if (WIFSIGNALED(waitStatus))
        return Fail(EXEC_STATUS_SIGNAL_BASE - WTERMSIG(waitStatus), launchPath,
                    std::string("killed by signal ") + std::to_string(WTERMSIG(waitStatus)), failureReason);
    return Fail(EXEC_STATUS_WAIT_FAILED, launchPath, "ended in an unknown way", failureReason);
}

int ExecStatusSignal(int status) {
    constexpr int kHighestSignal = 64;
    // This inverts the signal encoding: -1015 gives -1000 - (-1015) = 15. Statuses such as 0, -1
    // or -2 give zero or negative values, and the function then returns 0.
    const int signal = EXEC_STATUS_SIGNAL_BASE - status;
    return (signal > 0 && signal <= kHighestSignal) ? signal : 0;
}
