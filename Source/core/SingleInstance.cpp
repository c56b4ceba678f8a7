/*
 * Picks the lock file path once at construction. acquire creates the folder, opens the file and
 * tries a non-blocking exclusive flock. The descriptor stays open until the destructor closes it,
 * and closing it releases the lock.
 */
#include "core/SingleInstance.h"

#include "sys/Console.h"
#include "sys/TextUtils.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
// The runtime folder is used only when XDG_RUNTIME_DIR is set and privateTempDir yields a folder;
// otherwise the user's agent folder is used.
std::string LockFolder(const Paths& paths) {
    if (!paths.environment().xdgRuntimeDir.empty())
        if (const auto folder = paths.privateTempDir()) return *folder;
    return paths.userAgentDir();
}
}  // namespace

SingleInstanceLock::SingleInstanceLock(const Paths& paths) : m_Path(JoinPath(LockFolder(paths), "kepagent.lock")) {}

SingleInstanceLock::~SingleInstanceLock() {
    if (m_Descriptor >= 0) close(m_Descriptor);
}

bool SingleInstanceLock::acquire() {
    // The folder is everything before the last slash of the lock path.
    const std::string folder = m_Path.substr(0, m_Path.rfind('/'));
    createDirectoryRecursivelyAtPath(folder);
    // O_NOFOLLOW refuses a symbolic link at the path, and O_CLOEXEC keeps child processes from
    // inheriting the descriptor and with it the lock.
    m_Descriptor = open(m_Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_Descriptor < 0) {
        KepConsole("The single-instance lock %s cannot be opened: %s", m_Path.c_str(), std::strerror(errno));
        return true;
    }
    if (flock(m_Descriptor, LOCK_EX | LOCK_NB) == 0) return true;
    // Only EWOULDBLOCK means another process holds the lock and yields false. Any other flock
    // error is logged and lets the agent run.
    const bool held = errno == EWOULDBLOCK;
    if (!held) KepConsole("The single-instance lock %s cannot be taken: %s", m_Path.c_str(), std::strerror(errno));
    return !held;
}
