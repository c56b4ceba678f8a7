// The inventory's rules over hand-made kernel facts: order, records, modes, the VPN
// pseudo-interface, the snapshot, the ARP decision and the VPN name and output rules.
#include "sys/Arp.h"
#include "sys/NetworkServices.h"
#include "sys/NetworkSnapshot.h"
#include "sys/Vpn.h"

#include <gtest/gtest.h>
#include <linux/if.h>
#include <linux/if_arp.h>

namespace {

// This is the flag set the tests give a link that is up and has carrier. eth3 has IFF_UP alone and
// ends inactive.
constexpr unsigned kUpWithCarrier = IFF_UP | IFF_RUNNING | IFF_LOWER_UP;

// linkTypeName is "none" for ARPHRD_NONE and "other" for every other type. The tun record's device
// type "none" comes from here.
LinkFact link(int index, std::string name, unsigned arpType, unsigned flags, std::vector<uint8_t> mac = {}) {
    LinkFact fact;
    fact.index = index;
    fact.name = std::move(name);
    fact.arpType = arpType;
    fact.linkTypeName = arpType == ARPHRD_NONE ? "none" : "other";
    fact.flags = flags;
    fact.hardwareAddress = std::move(mac);
    return fact;
}

// lo, two Ethernet links with default routes (metric 200 on eth1, 100 on eth2), an
// Ethernet link without carrier, an active one without a router, a PPP link, a tun.
NetworkFacts sampleFacts() {
    NetworkFacts facts;
    facts.links = {
        link(1, "lo", ARPHRD_LOOPBACK, IFF_UP | IFF_LOOPBACK | IFF_LOWER_UP, {0, 0, 0, 0, 0, 0}),
        link(2, "eth1", ARPHRD_ETHER, kUpWithCarrier, {0x02, 0, 0, 0, 0, 0x01}),
        link(3, "eth2", ARPHRD_ETHER, kUpWithCarrier, {0x02, 0, 0, 0, 0, 0x02}),
        link(4, "eth3", ARPHRD_ETHER, IFF_UP, {0x02, 0, 0, 0, 0, 0x03}),
        link(5, "eth4", ARPHRD_ETHER, kUpWithCarrier, {0x02, 0, 0, 0, 0, 0x04}),
        link(6, "ppp0", ARPHRD_PPP, IFF_UP | IFF_RUNNING),
        link(7, "tun0", ARPHRD_NONE, kUpWithCarrier),
    };
    // links[6] is tun0, index 7. Its kind "tun" becomes m_InterfaceHardware, and tun0 is expected
    // inactive despite carrying kUpWithCarrier.
    facts.links[6].kind = "tun";
    facts.addresses = {
        {1, "127.0.0.1", 8, ""},      {2, "10.1.0.2", 24, ""}, {2, "10.1.0.3", 24, ""}, {3, "10.2.0.2", 16, ""},
        {4, "10.3.0.2", 24, ""},      {5, "10.4.0.2", 24, ""}, {6, "10.5.0.2", 32, "10.5.0.1"},
        {7, "10.6.0.2", 32, ""},
    };
    // Each route is written as link index, gateway, metric and a flag that is false only for
    // eth3's route, which is expected to give no router. eth2 has default routes of metric 100 and
    // 300, and ppp0 has one with no gateway at 400.
    facts.routes = {
        {2, "10.1.0.1", 200, true}, {3, "10.2.0.1", 100, true}, {3, "10.2.0.9", 300, true},
        {4, "10.3.0.1", 0, false},  {6, "", 400, true},
    };
    return facts;
}

std::vector<std::string> names(const std::vector<KepNetInterface>& records) {
    std::vector<std::string> result;
    for (const auto& r : records) result.push_back(r.m_InterfaceDeviceName);
    return result;
}

// Links with default routes are ordered by their lowest metric: eth2 at 100, eth1 at 200, ppp0 at
// 400, giving 3, 2, 6. The rest follow by index (4, 5, 7), and lo never appears. The primary is
// eth2. With routes cleared, the order is plain index order and there is no primary.
TEST(NetworkServicesTest, ServiceOrderIsDefaultRouteMetricThenIndexWithoutLoopback) {
    const NetworkFacts facts = sampleFacts();
    EXPECT_EQ(ServiceOrder(facts), (std::vector<int>{3, 2, 6, 4, 5, 7}));
    EXPECT_EQ(PrimaryInterfaceIndex(facts), 3);

    NetworkFacts noDefault = facts;
    noDefault.routes.clear();
    EXPECT_EQ(ServiceOrder(noDefault), (std::vector<int>{2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(PrimaryInterfaceIndex(noDefault), std::nullopt);
}

TEST(NetworkServicesTest, RecordsCarryTypeMacFirstAddressMaskRouterAndActivity) {
    const NetworkFacts facts = sampleFacts();
    // The saved MAC is the third argument. Links without a hardware address, such as ppp0, get it
    // in their record.
    const auto records = BuildServiceRecords(facts, MacAddressesOfLinks(facts.links), std::string("02:00:00:00:00:01"));
    ASSERT_EQ(names(records), (std::vector<std::string>{"eth2", "eth1", "ppp0", "eth3", "eth4", "tun0"}));

    const KepNetInterface& eth2 = records[0];
    EXPECT_EQ(eth2.m_InterfaceServiceID, "eth2");
    EXPECT_EQ(eth2.m_InterfaceDeviceType, "Ethernet");
    EXPECT_EQ(eth2.m_InterfaceMacAddress, "02:00:00:00:00:02");
    // Prefix length 16 gives mask 255.255.0.0.
    EXPECT_EQ(eth2.m_InterfaceNetMask, "255.255.0.0");
    EXPECT_EQ(eth2.m_InterfaceGatewayIP, "10.2.0.1"); // the lower of its two default routes
    EXPECT_TRUE(eth2.m_FlagActive);

    EXPECT_EQ(records[1].m_InterfaceIP, "10.1.0.2"); // the first of two addresses

    const KepNetInterface& ppp = records[2];
    EXPECT_EQ(ppp.m_InterfaceDeviceType, "PPP");
    EXPECT_EQ(ppp.m_InterfaceMacAddress, "02:00:00:00:00:01"); // the saved MAC stands in
    EXPECT_EQ(ppp.m_InterfaceGatewayIP, "10.5.0.1");            // the peer of a device route
    EXPECT_TRUE(ppp.m_FlagActive);

    EXPECT_FALSE(records[3].m_FlagActive);                 // no carrier
    EXPECT_EQ(records[3].m_InterfaceGatewayIP, "");        // a non-default route is no router
    EXPECT_EQ(records[5].m_InterfaceDeviceType, "none");   // other types kept as the kernel names them
    EXPECT_EQ(records[5].m_InterfaceHardware, "tun");
    EXPECT_FALSE(records[5].m_FlagActive);

    // Without a saved MAC, ppp0 has no MAC at all. lo is also left out of the MAC map.
    const auto withoutSaved = BuildServiceRecords(facts, MacAddressesOfLinks(facts.links), std::nullopt);
    EXPECT_EQ(withoutSaved[2].m_InterfaceMacAddress, std::nullopt);
    EXPECT_EQ(MacAddressesOfLinks(facts.links).count("lo"), 0u);
}

// Mode 0 keeps the default-route records eth2, eth1 and ppp0. Mode 1 adds eth4, which is active
// with no router, but not inactive eth3 or tun0. Mode 2 keeps every record, and mode 5 returns
// nothing without a VPN.
TEST(NetworkServicesTest, ModesSelectRecordsAndTheVpnPseudoInterfaceComesLast) {
    const NetworkFacts facts = sampleFacts();
    const std::optional<std::string> saved = "02:00:00:00:00:01";
    const auto services = BuildServiceRecords(facts, MacAddressesOfLinks(facts.links), saved);
    const VpnConnection noVpn;

    EXPECT_EQ(names(SelectInterfaces(services, 0, noVpn, saved)), (std::vector<std::string>{"eth2", "eth1", "ppp0"}));
    EXPECT_EQ(names(SelectInterfaces(services, 1, noVpn, saved)),
              (std::vector<std::string>{"eth2", "eth1", "ppp0", "eth4"}));
    EXPECT_EQ(SelectInterfaces(services, 2, noVpn, saved).size(), services.size());
    EXPECT_TRUE(SelectInterfaces(services, 5, noVpn, saved).empty());

    // With a VPN name and address plus a saved MAC, an active Ethernet pseudo-record is appended
    // after the mode's selection. It holds the saved MAC and the VPN address, and it is the only
    // record in mode 5 and the last in mode 0.
    const VpnConnection vpn{std::string("utun3"), std::string("172.16.0.9")};
    const auto withVpn = SelectInterfaces(services, 5, vpn, saved);
    ASSERT_EQ(withVpn.size(), 1u);
    EXPECT_EQ(withVpn[0].m_InterfaceDeviceName, "utun3");
    EXPECT_EQ(withVpn[0].m_InterfaceDeviceType, "Ethernet");
    EXPECT_EQ(withVpn[0].m_InterfaceMacAddress, saved);
    EXPECT_EQ(withVpn[0].m_InterfaceIP, "172.16.0.9");
    EXPECT_TRUE(withVpn[0].m_FlagActive);
    EXPECT_EQ(names(SelectInterfaces(services, 0, vpn, saved)).back(), "utun3");

    // The pseudo-record is dropped when the saved MAC or the VPN address is missing.
    EXPECT_TRUE(SelectInterfaces(services, 5, vpn, std::nullopt).empty()); // no MAC to stand for it
    EXPECT_TRUE(SelectInterfaces(services, 5, VpnConnection{std::string("utun3"), std::nullopt}, saved).empty());
}

// The snapshot has one entry per service with an address, keyed by service ID and holding service,
// address, router and "1" or "0" for primary. PrimaryInterfaceChanged ignores eth1's edit but sees
// any edit to eth2's service, address or router, and a move of the primary to eth1.
TEST(NetworkServicesTest, SnapshotFlagsThePrimaryAndOnlyPrimaryChangesCount) {
    const NetworkFacts facts = sampleFacts();
    const auto services = BuildServiceRecords(facts, MacAddressesOfLinks(facts.links), std::nullopt);
    const auto read = BuildNetworkSnapshot(services, std::string("eth2"));
    EXPECT_EQ(read.snapshot.size(), 6u); // every service with an address
    EXPECT_EQ(read.snapshot.at("eth2"), (NetworkSnapshotEntry{"eth2", "10.2.0.2", "10.2.0.1", "1"}));
    EXPECT_EQ(read.snapshot.at("eth1"), (NetworkSnapshotEntry{"eth1", "10.1.0.2", "10.1.0.1", "0"}));
    ASSERT_TRUE(read.primary);
    EXPECT_EQ(*read.primary, (PrimaryNetworkService{"eth2", "eth2", std::string("10.2.0.2"), "10.2.0.1"}));
    EXPECT_EQ(PrimaryInterfaceSnapshot(read.snapshot), (std::vector<std::string>{"eth2", "10.2.0.2", "10.2.0.1", "1"}));

    NetworkSnapshot otherChanged = read.snapshot;
    otherChanged["eth1"][SNAPSHOT_ADDRESS] = "10.1.0.77";
    EXPECT_NE(otherChanged, read.snapshot);
    EXPECT_FALSE(PrimaryInterfaceChanged(read.snapshot, otherChanged));

    for (int field : {SNAPSHOT_SERVICE, SNAPSHOT_ADDRESS, SNAPSHOT_ROUTER}) {
        NetworkSnapshot primaryChanged = read.snapshot;
        // Appending "x" changes one field of the primary entry per round. The streamed field
        // number identifies a failing round.
        primaryChanged["eth2"][field] += "x";
        EXPECT_TRUE(PrimaryInterfaceChanged(read.snapshot, primaryChanged)) << field;
    }
    const auto moved = BuildNetworkSnapshot(services, std::string("eth1"));
    EXPECT_TRUE(PrimaryInterfaceChanged(read.snapshot, moved.snapshot));
}

// An addressless primary is still entered, with an empty address, when another service has an
// address. If no service has an address, the snapshot is empty and there is no primary, even
// though a primary name was given.
TEST(NetworkServicesTest, SnapshotAddsAnAddresslessPrimaryAndIsEmptyWithoutAddresses) {
    KepNetInterface withAddress, primaryWithout;
    withAddress.m_InterfaceServiceID = withAddress.m_InterfaceDeviceName = "eth0";
    withAddress.m_InterfaceIP = "10.0.0.2";
    primaryWithout.m_InterfaceServiceID = primaryWithout.m_InterfaceDeviceName = "ppp0";
    primaryWithout.m_InterfaceGatewayIP = "10.9.9.9";

    const auto read = BuildNetworkSnapshot({withAddress, primaryWithout}, std::string("ppp0"));
    EXPECT_EQ(read.snapshot.at("ppp0"), (NetworkSnapshotEntry{"ppp0", "", "10.9.9.9", "1"}));
    ASSERT_TRUE(read.primary);
    // The snapshot entry holds "" for the missing address, while the primary record holds nullopt.
    EXPECT_EQ(read.primary->ip, std::nullopt);

    const auto empty = BuildNetworkSnapshot({primaryWithout}, std::string("ppp0"));
    EXPECT_TRUE(empty.snapshot.empty());
    EXPECT_FALSE(empty.primary);
}

// An entry with a hardware address gives 1, and one with an empty address gives 0. An address
// missing from a non-empty table gives 0. An empty table or text that does not parse gives -1.
TEST(ArpDecisionTest, ResultsForResolvedUnresolvedAbsentEmptyAndInvalid) {
    NetworkFacts facts;
    facts.links = {link(2, "eth0", ARPHRD_ETHER, kUpWithCarrier)};
    EXPECT_EQ(FindIPInNeighbours("10.0.0.1", facts), -1); // empty table

    facts.neighbours = {{2, "10.0.0.7", {0, 1, 2, 3, 4, 5}}, {2, "10.0.0.1", {}}, {2, "10.0.0.9", {0xA, 0xB, 0xC, 0xD, 0xE, 0xF}}};
    EXPECT_EQ(FindIPInNeighbours("10.0.0.9", facts), 1);
    EXPECT_EQ(FindIPInNeighbours("10.0.0.1", facts), 0); // unresolved, though others are resolved
    EXPECT_EQ(FindIPInNeighbours("10.0.0.2", facts), 0); // absent from a non-empty table
    EXPECT_EQ(FindIPInNeighbours("not an address", facts), -1);
    EXPECT_EQ(FindIPInNeighbours("255.255.255.255", facts), -1); // reads as the invalid all-ones value
}

// These names are accepted whatever their case, as "UTUN3" and "WG-office" show. Ordinary
// Ethernet, wireless, PPP and empty names are rejected.
TEST(VpnRulesTest, TunnelNamesAndUpRunningLinks) {
    for (const char* name : {"utun0", "UTUN3", "myjnc0", "orvntun1", "tun0", "wg0", "WG-office"})
        EXPECT_TRUE(IsTunnelInterfaceName(name)) << name;
    for (const char* name : {"eth0", "enp3s0", "wlan0", "", "ppp0"}) EXPECT_FALSE(IsTunnelInterfaceName(name)) << name;

    const std::vector<LinkFact> links = {link(2, "utun0", ARPHRD_NONE, IFF_UP), // up, not running
                                         link(3, "eth0", ARPHRD_ETHER, kUpWithCarrier),
                                         link(4, "myjnc0", ARPHRD_NONE, kUpWithCarrier),
                                         link(5, "tun1", ARPHRD_NONE, kUpWithCarrier)};
    // utun0 is skipped because it is up but not running, and eth0 because of its name. myjnc0 is
    // returned as the earlier of the two up-and-running tunnel links.
    const LinkFact* tunnel = FindTunnelLink(links);
    ASSERT_NE(tunnel, nullptr);
    EXPECT_EQ(tunnel->name, "myjnc0");
    EXPECT_EQ(FindTunnelLink({links[0], links[1]}), nullptr);
}

// established needs the "VPN tunnel information" marker, matched in any case. The address is read
// from a "Client address:" line in any case, ending in LF, CR LF or the end of text. Without the
// marker, no address is reported even when the line is present.
TEST(VpnRulesTest, ClientOutputMarkerAndAddressLine) {
    struct Case {
        std::string output;
        bool established;
        std::optional<std::string> address;
    };
    const Case cases[] = {
        {"VPN tunnel information.\nClient address: 10.0.0.5\nServer address: 1.2.3.4\n", true, "10.0.0.5"},
        {"vpn TUNNEL information\r\nclient ADDRESS: 10.0.0.6\r\n", true, "10.0.0.6"},
        {"VPN tunnel information\nClient address: 10.0.0.7", true, "10.0.0.7"},
        {"VPN tunnel information\nno address here\n", true, std::nullopt},
        {"Client address: 10.0.0.5\n", false, std::nullopt},
        {"", false, std::nullopt},
    };
    for (const auto& c : cases) {
        const VpnClientStatus status = ParseVpnClientOutput(c.output);
        EXPECT_EQ(status.established, c.established) << c.output;
        EXPECT_EQ(status.clientAddress, c.address) << c.output;
    }
}

} // namespace
