// The leasekick tests create interfaces, neighbours, DHCP servers and clients. Before any
// test runs the program leaves the host's network namespace for a private one: as root
// directly, otherwise inside a new user namespace where it is root. Tests that need the
// namespace skip with the reason when neither works.
#include "LeasekickLab.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    EnterPrivateNetworkNamespace();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
