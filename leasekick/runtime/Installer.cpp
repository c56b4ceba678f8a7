/*
 * Installs the running program at LEASEKICK_INSTALLED_PATH and restores its set-user-ID mode.
 * InstallOwnProgram copies /proc/self/exe to a temporary file in the target directory, renames it
 * into place, and then hands over to RepairPrivileges. RepairPrivileges lets ChoosePrivilegeRepair
 * decide from the process's users and from whether the path is the installed file. The choice is
 * one of four: set owner and mode, refuse an uninstalled copy, do nothing, or ask an administrator
 * through pkexec.
 */
#include "runtime/Installer.h"

#include "logic/PrivilegeRules.h"
#include "runtime/ChildProcess.h"
#include "runtime/ProcessGuard.h"
#include "runtime/ToolConsole.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Set-user-ID plus rwxr-xr-x.
constexpr mode_t kInstalledMode = 04755;

// Owns one descriptor and closes it on destruction; release hands the descriptor back so that its
// close can be checked.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    ~Descriptor() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return descriptor_; }
    int release() {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        return descriptor;
    }

private:
    int descriptor_;
};

bool copyAll(int from, int to) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        // A write may be short, so the loop sends the remainder until the whole chunk is out; a
        // write that returns 0 counts as failure.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            done += put;
        }
    }
}

// Writes the running program beside the installed path and renames it into place, so
// the installed file is never seen half-written.
bool copyRunningProgramToInstalledPath() {
    const std::string target(LEASEKICK_INSTALLED_PATH);
    Descriptor source(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) {
        ToolConsole("Cannot read the running program: %s", std::strerror(errno));
        return false;
    }
    // The temporary file sits in the target's own directory, so rename stays on one file system
    // and replaces the target at once. For "/sbin/leasekick" it is "/sbin/.leasekick.XXXXXX", and
    // mkostemp fills in the six X.
    std::string temporary = target.substr(0, target.rfind('/') + 1) + ".leasekick.XXXXXX";
    Descriptor copy(::mkostemp(temporary.data(), O_CLOEXEC));
    if (copy.get() < 0) {
        ToolConsole("Cannot create %s: %s", temporary.c_str(), std::strerror(errno));
        return false;
    }
    // fsync runs before rename, so the data are on disk before the name points at them.
    const bool written = copyAll(source.get(), copy.get()) && ::fsync(copy.get()) == 0;
    // The close is checked on its own, because close can report a write error.
    const bool closed = ::close(copy.release()) == 0;
    // Any failure removes the temporary file; the printed errno belongs to whichever step set it
    // last.
    if (!written || !closed || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ToolConsole("Cannot install %s: %s", target.c_str(), std::strerror(errno));
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// The file at `path` is the installed tool (compared by identity: /sbin may be a link).
bool isInstalledTool(const std::string& path) {
    struct stat installed {}, candidate {};
    return ::stat(std::string(LEASEKICK_INSTALLED_PATH).c_str(), &installed) == 0 && ::stat(path.c_str(), &candidate) == 0 &&
           installed.st_dev == candidate.st_dev && installed.st_ino == candidate.st_ino;
}

void setInstalledMode(const std::string& path) {
    // O_NOFOLLOW refuses a symbolic link at `path`, and every check and change works on the opened
    // descriptor, so they all act on the same regular file.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    // Owner first: a change of owner clears the set-user-ID bit.
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || ::fchown(file.get(), 0, 0) != 0 ||
        ::fchmod(file.get(), kInstalledMode) != 0)
        ToolConsole("Cannot restore the privileges of %s: %s", path.c_str(), std::strerror(errno));
}

} // namespace

bool InstallOwnProgram(const std::vector<std::string>& arguments) {
    // The copy is made only when InstallationAllowed agrees; a failed copy also falls through to
    // the repair below.
    if (InstallationAllowed(CurrentProcessUsers()) && copyRunningProgramToInstalledPath()) {
        RepairPrivileges(std::string(LEASEKICK_INSTALLED_PATH), {});
        return true;
    }
    // This message is printed only for a refused installation, not for a failed copy.
    if (!InstallationAllowed(CurrentProcessUsers()))
        ToolConsole("Installation needs the superuser or an administrator's authorisation");
    RepairPrivileges(OwnExecutablePath(), arguments);
    return false;
}

void RepairPrivileges(const std::string& path, const std::vector<std::string>& arguments) {
    const bool installed = isInstalledTool(path);
    // The choice depends on the process's real, effective and saved users and on whether `path` is
    // the same file as the installed path.
    switch (ChoosePrivilegeRepair(CurrentProcessUsers(), installed)) {
    case PrivilegeRepair::SetInstalledMode:
        setInstalledMode(path);
        return;
    case PrivilegeRepair::SkipUninstalledCopy:
        ToolConsole("Privileges are restored only on %s, not on %s", std::string(LEASEKICK_INSTALLED_PATH).c_str(), path.c_str());
        return;
    case PrivilegeRepair::AlreadyPrivileged:
        return;
    case PrivilegeRepair::AskAdministrator:
        // The installed tool is named as the policy names it, whatever links lead there.
        if (const int error = StartAdministratorRequest(installed ? std::string(LEASEKICK_INSTALLED_PATH) : path, arguments); error != 0)
            ToolConsole("Error: %d", error);
        return;
    }
}
