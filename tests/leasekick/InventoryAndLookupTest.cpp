// The reduced inventory, the MAC match and the neighbour lookup over plain kernel facts.
#include "logic/NeighbourLookup.h"
#include "logic/ReducedInventory.h"

#include <gtest/gtest.h>
#include <linux/if_arp.h>

namespace {

// typeName is "ether" only for ARPHRD_ETHER, and loopback is set only for ARPHRD_LOOPBACK.
KernelLink link(int index, const std::string& name, std::vector<uint8_t> mac, unsigned type = ARPHRD_ETHER) {
    KernelLink fact;
    fact.index = index;
    fact.name = name;
    fact.arpType = type;
    fact.typeName = type == ARPHRD_ETHER ? "ether" : "other";
    fact.loopback = type == ARPHRD_LOOPBACK;
    fact.hardwareAddress = std::move(mac);
    return fact;
}

// eth0 and eth1 share one MAC, and tun0 has none, for the match tests below.
KernelNetwork sampleNetwork() {
    KernelNetwork network;
    network.links = {link(1, "lo", {0, 0, 0, 0, 0, 0}, ARPHRD_LOOPBACK), link(2, "eth0", {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}),
                     link(3, "wlan0", {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0x01}), link(4, "eth1", {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}),
                     link(5, "tun0", {}, ARPHRD_NONE)};
    // Each route lists link index, gateway, metric and whether it is a default route; the false
    // one at metric 50 on wlan0 must not count.
    network.routes = {{2, "192.168.1.1", 600, true}, {3, "10.0.0.1", 100, true}, {3, "10.0.0.254", 50, false},
                      {2, "192.168.1.254", 50, true}};
    return network;
}

// eth0's best default route has metric 50 and wlan0's 100, so they come first; eth1 and tun0 have
// none and follow by index; lo is left out.
TEST(ReducedInventoryTest, ListsServicesByDefaultRouteMetricThenIndex) {
    const auto inventory = BuildReducedInventory(sampleNetwork());
    std::vector<std::string> names;
    for (const auto& record : inventory) names.push_back(record.m_InterfaceDeviceName);
    EXPECT_EQ(names, (std::vector<std::string>{"eth0", "wlan0", "eth1", "tun0"}));
    EXPECT_EQ(inventory[0].m_InterfaceGatewayIP, "192.168.1.254"); // the lower-metric default route
    EXPECT_EQ(inventory[0].m_InterfaceMacAddress, "00:1A:2B:3C:4D:5E");
    // The "ether" type name is shown as "Ethernet".
    EXPECT_EQ(inventory[0].m_InterfaceDeviceType, "Ethernet");
    EXPECT_EQ(inventory[1].m_InterfaceGatewayIP, "10.0.0.1");      // not the non-default route
    EXPECT_EQ(inventory[2].m_InterfaceGatewayIP, "");
    EXPECT_EQ(inventory[3].m_InterfaceMacAddress, "");
}

// Lookup compares MACs regardless of case and takes the first record in inventory order.
TEST(ReducedInventoryTest, MatchesTheFirstInterfaceWithTheMacInAnyCase) {
    const auto inventory = BuildReducedInventory(sampleNetwork());
    const auto shared = FindInterfaceByMac(inventory, "00:1a:2b:3c:4d:5e");
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->m_InterfaceDeviceName, "eth0"); // eth1 has the same MAC but comes later
    EXPECT_EQ(shared->m_InterfaceIndex, 2);
    EXPECT_EQ(FindInterfaceByMac(inventory, "AA:BB:CC:DD:EE:01")->m_InterfaceDeviceName, "wlan0");
    EXPECT_FALSE(FindInterfaceByMac(inventory, "AA:BB:CC:DD:EE:02"));
    EXPECT_FALSE(FindInterfaceByMac(inventory, ""));                    // tun0's empty MAC is no match
    // The loopback is not in the inventory at all, so its all-zero MAC cannot match.
    EXPECT_FALSE(FindInterfaceByMac(inventory, "00:00:00:00:00:00")); // nor is the loopback
}

// The result is -1 for an empty table or unreadable text, 0 when no entry resolves the address,
// and 1 when one does; the interface name is filled even without a match, and in each case here it
// names the link of the last entry looked at.
TEST(NeighbourLookupTest, ResultsFollowTheAgentsLookup) {
    KernelNetwork network;
    network.links = {link(2, "eth0", {}), link(3, "wlan0", {})};
    struct Case {
        std::vector<KernelNeighbour> neighbours;
        std::string searched;
        int result;
        std::string interfaceName;
    };
    const std::vector<uint8_t> mac{1, 2, 3, 4, 5, 6};
    const std::vector<Case> cases = {
        {{}, "10.0.0.1", -1, ""},                                                   // empty table
        {{{2, "10.0.0.9", mac}}, "10.0.0.1", 0, "eth0"},                            // entries, none for it
        {{{2, "10.0.0.9", mac}, {3, "10.0.0.1", mac}, {2, "10.0.0.1", mac}}, "10.0.0.1", 1, "wlan0"}, // first match wins
        {{{3, "10.0.0.1", {}}, {2, "10.0.0.1", mac}}, "10.0.0.1", 0, "wlan0"},      // unresolved entry stops the search
        {{{2, "10.0.0.9", mac}}, "not an address", -1, "eth0"},                     // unreadable text
        {{{7, "10.0.0.1", mac}}, "10.0.0.1", 1, "7"},                               // unknown link: its index
    };
    for (const auto& entry : cases) {
        // One network is reused, and only its neighbour table changes between cases.
        network.neighbours = entry.neighbours;
        const NeighbourLookup lookup = LookUpNeighbour(entry.searched, network);
        EXPECT_EQ(lookup.result, entry.result) << entry.searched << " in " << entry.neighbours.size() << " entries";
        EXPECT_EQ(lookup.interfaceName, entry.interfaceName) << entry.searched;
    }
}

} // namespace
