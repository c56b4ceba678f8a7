// The simulator's tests start the real program on loopback. Before any test runs the
// program leaves the host's network namespace for a private one with only a loopback
// interface, so a simulator listening on every address is reachable from nowhere else.
// When no namespace can be had, the loopback tests still run on the host and the
// wildcard-address tests skip.
#include "NetNamespace.h"
#include "NetNamespaceState.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::string g_namespaceProblem = "the private network namespace was not entered";

// A new namespace's loopback starts down; bringing it up also gives it 127.0.0.1/8.
std::string BringLoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::string("socket: ") + std::strerror(errno);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    std::string problem;
    if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
        problem = std::string("cannot read the loopback flags: ") + std::strerror(errno);
    } else {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0)
            problem = std::string("cannot bring the loopback up: ") + std::strerror(errno);
    }
    ::close(fd);
    return problem;
}

} // namespace

const std::string& NetworkNamespaceProblem() { return g_namespaceProblem; }

int main(int argc, char** argv) {
    g_namespaceProblem = EnterNetworkNamespace();
    if (g_namespaceProblem.empty()) g_namespaceProblem = BringLoopbackUp();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
