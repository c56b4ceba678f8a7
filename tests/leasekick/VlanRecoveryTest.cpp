// The agent's VLAN check end to end: the workstation's gateway moves to another subnet
// (as when the switch puts the port on another VLAN), the checks fail by ping and then by
// ARP, the lease is renewed through the real leasekick, the client lands in the new
// subnet, and the network change rule of the core starts discovery again.
#include "LeasekickLab.h"
#include "core/logic/NetworkChangeRules.h"
#include "sys/NetworkInventory.h"
#include "sys/VlanChangeCheck.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class AgentSysroot {
public:
    AgentSysroot() {
        ::mkdir(folder_.file("sbin").c_str(), 0755);
        if (::symlink(LeasekickBinary().c_str(), folder_.file("sbin/leasekick").c_str()) != 0) ADD_FAILURE() << "symlink";
        ::setenv("KEPAGENT_SYSROOT", folder_.path().c_str(), 1);
    }
    ~AgentSysroot() { ::unsetenv("KEPAGENT_SYSROOT"); }

private:
    TemporaryFolder folder_;
};

NetworkSnapshot currentSnapshot() {
    const auto read = ReadNetworkSnapshot();
    return read ? read->snapshot : NetworkSnapshot{};
}

TEST(VlanRecoveryTest, GatewayMovesAwayAndTheLeaseIsRenewedIntoTheNewSubnet) {
    REQUIRE_PRIVATE_NETWORK_NAMESPACE();
    DhcpLab lab;
    lab.serveSubnet("10.40");
    lab.startClient(DhcpClientKind::Dhclient);
    AgentSysroot sysroot;
    SystemVlanProbes probes;
    VlanChangeCheck check(probes);
    // Retries 1 with ping then ARP: one ping, one ARP test, then the renewal.
    const VlanTickContext context{VlanSettings{5, 1, VLAN_METHOD_PING_THEN_ARP, 1}, false, false};
    const std::string mac = DhcpLab::kClientMac;

    VlanTickResult result = check.timerVlanChangeDetection(context);
    ASSERT_TRUE(result.checked);
    ASSERT_EQ(check.arrayNicVlanDetectUsed().size(), 1u);
    EXPECT_EQ(check.arrayNicVlanDetectUsed()[0].m_InterfaceGatewayIP, "10.40.0.1");
    EXPECT_TRUE(check.failureCounts().empty()) << "the gateway answers before the move";
    const NetworkSnapshot beforeMove = currentSnapshot();

    lab.serveSubnet("10.41");

    result = check.timerVlanChangeDetection(context);  // ping fails
    EXPECT_EQ(check.failureCounts(), (VlanFailureCounts{{mac, 1}}));
    result = check.timerVlanChangeDetection(context);  // the ARP test fails too
    EXPECT_EQ(check.failureCounts(), (VlanFailureCounts{{mac, 2}}));
    EXPECT_EQ(IpOutput({"-4", "neigh", "show", "10.40.0.1"}).find("lladdr"), std::string::npos)
        << "the old gateway's entry should have been deleted and stay unresolved";
    EXPECT_FALSE(result.ipRefreshed);

    result = check.timerVlanChangeDetection(context);  // the threshold is reached: renewal
    EXPECT_TRUE(result.ipRefreshed);
    EXPECT_FALSE(result.refreshFailed);
    EXPECT_TRUE(check.failureCounts().empty());
    ASSERT_TRUE(WaitUntil([&] { return lab.clientAddress().rfind("10.41.0.", 0) == 0; }, 30.0))
        << lab.clientAddress() << "\n" << lab.serverLog();

    // The core's network change examination sees the primary service move.
    NetworkChangeInput change;
    change.previous = beforeMove;
    ASSERT_TRUE(WaitUntil([&] { return currentSnapshot() != beforeMove && !currentSnapshot().empty(); }, 10.0));
    ASSERT_TRUE(WaitUntil([&] {
        change.current = currentSnapshot();
        return change.current.count(DhcpLab::kClientLink) && change.current.at(DhcpLab::kClientLink)[SNAPSHOT_ROUTER] == "10.41.0.1";
    }, 10.0));
    EXPECT_TRUE(DecideNetworkChange(change).wakeDiscovery);

    // In the new subnet the gateway answers again.
    result = check.timerVlanChangeDetection(context);
    EXPECT_TRUE(result.checked);
    EXPECT_TRUE(check.failureCounts().empty());
}

} // namespace
