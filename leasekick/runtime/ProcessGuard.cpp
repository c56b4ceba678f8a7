/*
 * Prepares the set-user-ID process at start and switches its user IDs. SecureProcessStart fills
 * missing standard descriptors, closes all the others, clears the environment, and lowers the
 * effective user to the real one while the saved user stays root. SuperuserScope then raises the
 * effective user to root only for one block. The two Completely functions set every ID in a child
 * before it runs execve.
 */
#include "runtime/ProcessGuard.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kFixedPath = "/usr/sbin:/usr/bin:/sbin:/bin";

void closeInheritedDescriptors() {
    // close_range(3, ~0u, 0) closes every descriptor from 3 upward in one call.
    if (::syscall(SYS_close_range, 3u, ~0u, 0u) == 0) return;
    // Kernels before 5.9: walk the descriptor table instead.
    std::vector<int> open;
    // Descriptors are collected first and closed after closedir, so the directory's own descriptor
    // is never closed while it is being read.
    if (DIR* directory = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(directory);
        while (const dirent* entry = ::readdir(directory)) {
            char* end = nullptr;
            const long descriptor = std::strtol(entry->d_name, &end, 10);
            if (end != entry->d_name && *end == '\0' && descriptor > 2 && descriptor != own)
                open.push_back(static_cast<int>(descriptor));
        }
        ::closedir(directory);
    }
    for (int descriptor : open) ::close(descriptor);
}

void openStandardDescriptors() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        // Only a descriptor that is really closed (EBADF) is replaced.
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        // open returns the lowest free number, which is this descriptor when it is the lowest
        // closed one, so dup2 is usually not needed.
        const int opened = ::open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != descriptor) {
            ::dup2(opened, descriptor);
            ::close(opened);
        }
    }
}

} // namespace

void SecureProcessStart() {
    // Standard descriptors are filled before the others are closed and before any file is opened,
    // so no later descriptor lands on 0, 1 or 2.
    openStandardDescriptors();
    closeInheritedDescriptors();
    ::clearenv();
    ::setenv("PATH", kFixedPath, 1);
    ::umask(022);
    const ProcessUsers users = CurrentProcessUsers();
    // A set-user-ID run lowers its effective user to the real one while the saved ID, root, stays
    // for SuperuserScope. A run by the real superuser keeps its rights.
    if (users.real != 0 && users.effective != users.real) {
        if (::setresuid(static_cast<uid_t>(-1), users.real, static_cast<uid_t>(-1)) != 0) std::_Exit(1);
    }
}

ProcessUsers CurrentProcessUsers() {
    ProcessUsers users;
    ::getresuid(&users.real, &users.effective, &users.saved);
    return users;
}

std::string OwnExecutablePath() {
    char buffer[PATH_MAX + 1] = {};
    const ssize_t length = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

SuperuserScope::SuperuserScope() {
    const ProcessUsers users = CurrentProcessUsers();
    previous_ = users.effective;
    // Raises only when the process is not already root and the saved ID is root; a scope nested
    // inside a raised one changes nothing and restores nothing.
    if (users.effective != 0 && users.saved == 0) raised_ = ::seteuid(0) == 0;
}

SuperuserScope::~SuperuserScope() {
    // If dropping back fails, the process ends rather than run on as root.
    if (raised_ && ::seteuid(previous_) != 0) std::_Exit(1);
}

bool BecomeSuperuserCompletely() {
    const ProcessUsers users = CurrentProcessUsers();
    // setresuid(0,0,0) can work only when one of the three user IDs is already 0.
    if (users.real != 0 && users.effective != 0 && users.saved != 0) return false;
    // The user IDs are set first, so effective root still permits the group change.
    if (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0) return false;
    // A user namespace may forbid setgroups; the superuser's child then keeps the
    // caller's supplementary groups, which grant it nothing more.
    return ::setgroups(0, nullptr) == 0 || errno == EPERM;
}

bool DropToRealUserCompletely() {
    const uid_t user = ::getuid();
    const gid_t group = ::getgid();
    // Groups first: once the user is dropped the process may no longer change them.
    if (CurrentProcessUsers().saved == 0 || ::geteuid() == 0) {
        SuperuserScope scope;
        if (::setgroups(1, &group) != 0 && errno != EPERM) return false;
    }
    if (::setresgid(group, group, group) != 0) return false;
    if (::setresuid(user, user, user) != 0) return false;
    // Confirms that the drop took effect for both the real and the effective user.
    return ::getuid() == user && ::geteuid() == user;
}
