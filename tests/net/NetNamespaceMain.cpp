// The network tests create and delete interfaces, routes and neighbours. Before any test
// runs the program leaves the host's network namespace for a private one: as root
// directly, otherwise inside a new user namespace where it is root. Tests that need the
// namespace skip with the reason when neither works.
#include "NetNamespace.h"
#include "NetTestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

std::string g_namespaceProblem = "the private network namespace was not entered";

} // namespace

const std::string& NetworkNamespaceProblem() { return g_namespaceProblem; }

int main(int argc, char** argv) {
    g_namespaceProblem = EnterNetworkNamespace();
    if (g_namespaceProblem.empty() && RunIp({"link", "set", "lo", "up"}) != 0)
        g_namespaceProblem = "the ip program (iproute2) is missing or refused to work";
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
