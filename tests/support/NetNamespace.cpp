/*
 * Tries a plain network-namespace unshare first, which needs privilege. If that fails, it unshares
 * a user namespace together with the network namespace and maps the caller's uid and gid to 0
 * inside it. The first error text is kept so that a total failure reports both reasons.
 */
#include "NetNamespace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {

bool writeProcFile(const char* path, const std::string& text) {
    const int descriptor = ::open(path, O_WRONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    // A short write counts as failure, since these proc files take the whole mapping in one write.
    const bool ok = ::write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(descriptor);
    return ok;
}

} // namespace

std::string EnterNetworkNamespace() {
    if (::unshare(CLONE_NEWNET) == 0) return {};
    const std::string asRoot = std::strerror(errno);
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return "cannot create a network namespace (" + asRoot + ") nor a user namespace (" + std::strerror(errno) + ")";
    // Writing "deny" to setgroups must come before gid_map, which an unprivileged process may not
    // write otherwise.
    if (!writeProcFile("/proc/self/setgroups", "deny") ||
        !writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return std::string("cannot map the user into the new user namespace: ") + std::strerror(errno);
    return {};
}
