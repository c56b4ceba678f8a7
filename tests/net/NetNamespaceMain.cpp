// The network tests create and delete interfaces, routes and neighbours. Before any test
// runs the program leaves the host's network namespace for a private one: as root
// directly, otherwise inside a new user namespace where it is root. Tests that need the
// namespace skip with the reason when neither works.
#include "NetTestSupport.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <unistd.h>

namespace {

std::string g_namespaceProblem = "the private network namespace was not entered";

bool writeProcFile(const char* path, const std::string& text) {
    const int descriptor = ::open(path, O_WRONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool ok = ::write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(descriptor);
    return ok;
}

std::string enterPrivateNetworkNamespace() {
    if (::unshare(CLONE_NEWNET) == 0) return {};
    const std::string asRoot = std::strerror(errno);
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return "cannot create a network namespace (" + asRoot + ") nor a user namespace (" + std::strerror(errno) + ")";
    if (!writeProcFile("/proc/self/setgroups", "deny") ||
        !writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return std::string("cannot map the user into the new user namespace: ") + std::strerror(errno);
    return {};
}

} // namespace

const std::string& NetworkNamespaceProblem() { return g_namespaceProblem; }

int main(int argc, char** argv) {
    g_namespaceProblem = enterPrivateNetworkNamespace();
    if (g_namespaceProblem.empty() && RunIp({"link", "set", "lo", "up"}) != 0)
        g_namespaceProblem = "the ip program (iproute2) is missing or refused to work";
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
