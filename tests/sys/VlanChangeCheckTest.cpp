// The bookkeeping of VLAN checks over scripted gateway answers: which test runs at each
// tick, when the lease is renewed, and what the agent core is told to do.
#include "CapturedLog.h"
#include "sys/VlanChangeCheck.h"

#include <algorithm>
#include <deque>
#include <gtest/gtest.h>

namespace {

// Builds an active interface whose device name is eth plus the MAC's last character, e.g. ethA for
// kMacA; the MAC must not be empty.
KepNetInterface nic(const std::string& mac, const std::string& gateway, const std::string& address) {
    KepNetInterface record;
    record.m_InterfaceDeviceName = "eth" + mac.substr(mac.size() - 1);
    record.m_InterfaceMacAddress = mac;
    record.m_InterfaceGatewayIP = gateway;
    record.m_InterfaceIP = address;
    record.m_FlagActive = true;
    return record;
}

// Answers as scripted and records every call as "ping GW T", "arp GW", "refresh MAC".
class ScriptedProbes : public VlanProbes {
public:
    // The answer to the VPN query; when true, the check stops before testing any gateway.
    bool vpn = false;
    std::vector<KepNetInterface> interfaces;
    // Ping and ARP succeed only for gateways listed here; every other gateway is unreachable.
    std::vector<std::string> reachableGateways;
    // Decides both what refreshIP returns and the text it writes to output.
    bool refreshSucceeds = true;
    std::vector<std::string> calls;

    bool vpnConnectionEstablished() override { return vpn; }
    std::vector<KepNetInterface> interfacesToCheck() override { return interfaces; }
    bool pingGateway(const std::string& gateway, int timeoutSeconds) override {
        calls.push_back("ping " + gateway + " " + std::to_string(timeoutSeconds));
        return reachable(gateway);
    }
    bool arpGateway(const std::string& gateway) override {
        calls.push_back("arp " + gateway);
        return reachable(gateway);
    }
    bool refreshIP(const std::string& macAddress, std::string& output) override {
        calls.push_back("refresh " + macAddress);
        output = refreshSucceeds ? "Matched device" : "No matched device";
        return refreshSucceeds;
    }
    // Returns the calls made so far and empties the list, so each tick's calls are checked alone.
    std::vector<std::string> takeCalls() { return std::exchange(calls, {}); }

private:
    bool reachable(const std::string& gateway) const {
        return std::find(reachableGateways.begin(), reachableGateways.end(), gateway) != reachableGateways.end();
    }
};

const std::string kMacA = "00:00:00:00:00:0A";
const std::string kMacB = "00:00:00:00:00:0B";

TEST(VlanChangeCheckTest, PingThenArpThenRenewalWithRetriesThree) {
    ScriptedProbes probes;
    probes.interfaces = {nic(kMacA, "10.0.0.1", "10.0.0.5")};
    VlanChangeCheck check(probes);
    // Interval 5, retries 3, ping then ARP, ping timeout 2; the timeout shows up in each ping
    // call. Both flags are off, so every tick runs a check.
    const VlanTickContext context{VlanSettings{5, 3, VLAN_METHOD_PING_THEN_ARP, 2}, false, false};

    // With the gateway never reachable, failure counts 0 to 2 ping and 3 to 5 use ARP. At 6, twice
    // the retries, the lease is renewed instead of tested, and the count then restarts, so the
    // eighth check pings again.
    const std::vector<std::string> expected = {"ping 10.0.0.1 2", "ping 10.0.0.1 2", "ping 10.0.0.1 2", "arp 10.0.0.1",
                                               "arp 10.0.0.1",    "arp 10.0.0.1",    "refresh " + kMacA, "ping 10.0.0.1 2"};
    for (size_t tick = 0; tick < expected.size(); ++tick) {
        const VlanTickResult result = check.timerVlanChangeDetection(context);
        EXPECT_EQ(probes.takeCalls(), std::vector<std::string>{expected[tick]}) << "check " << tick + 1;
        EXPECT_TRUE(result.checked);
        EXPECT_EQ(result.ipRefreshed, tick == 6) << "check " << tick + 1;
        EXPECT_FALSE(result.refreshFailed);
        // The count grows with every failed test and starts again after the renewal.
        const int count = tick < 6 ? static_cast<int>(tick) + 1 : tick == 6 ? 0 : 1;
        // An interface without an entry counts as zero failures.
        EXPECT_EQ(check.failureCounts().count(kMacA) ? check.failureCounts().at(kMacA) : 0, count) << "check " << tick + 1;
    }
}

TEST(VlanChangeCheckTest, RetriesZeroRenewsEveryInterfaceAtEveryCheck) {
    ScriptedProbes probes;
    probes.interfaces = {nic(kMacA, "10.0.0.1", "10.0.0.5"), nic(kMacB, "10.1.0.1", "10.1.0.5")};
    probes.refreshSucceeds = false;
    VlanChangeCheck check(probes);
    for (int tick = 0; tick < 2; ++tick) {
        // Retries 0 makes the threshold 0, so each interface is renewed without any test; the
        // failed refresh is reported, but no count is kept.
        const VlanTickResult result = check.timerVlanChangeDetection({VlanSettings{5, 0, VLAN_METHOD_PING, 1}, false, false});
        EXPECT_EQ(probes.takeCalls(), (std::vector<std::string>{"refresh " + kMacA, "refresh " + kMacB}));
        EXPECT_TRUE(result.refreshFailed);
        EXPECT_FALSE(result.ipRefreshed);
        EXPECT_TRUE(check.failureCounts().empty());
    }
}

TEST(VlanChangeCheckTest, CountsArePerInterfaceAndClearedByAPassOrAVanishedInterface) {
    ScriptedProbes probes;
    probes.interfaces = {nic(kMacA, "10.0.0.1", "10.0.0.5"), nic(kMacB, "10.1.0.1", "10.1.0.5"),
                         nic("00:00:00:00:00:0C", "169.254.0.1", "169.254.3.4"), nic("00:00:00:00:00:0D", "", "10.2.0.5")};
    // C has a link-local gateway and D has no gateway, so only A and B are tested. B's gateway
    // answers, so only A gains a count.
    probes.reachableGateways = {"10.1.0.1"};
    VlanChangeCheck check(probes);
    const VlanTickContext context{VlanSettings{5, 3, VLAN_METHOD_ARP, 1}, false, false};
    check.timerVlanChangeDetection(context);
    // Link-local and gateway-less interfaces are never tested.
    EXPECT_EQ(probes.takeCalls(), (std::vector<std::string>{"arp 10.0.0.1", "arp 10.1.0.1"}));
    EXPECT_EQ(check.failureCounts(), (VlanFailureCounts{{kMacA, 1}}));
    // All four interfaces are recorded, whether tested or not.
    EXPECT_EQ(check.arrayNicVlanDetectUsed().size(), 4u);

    probes.reachableGateways = {"10.0.0.1"};
    check.timerVlanChangeDetection(context);
    // A's passing test erases its entry, while B's first failure adds one.
    EXPECT_EQ(check.failureCounts(), (VlanFailureCounts{{kMacB, 1}}));

    probes.reachableGateways.clear();
    check.timerVlanChangeDetection(context);
    // Both fail on the third check. When no interface is reported, the fourth check still counts
    // as checked and drops both entries.
    probes.interfaces.clear();
    const VlanTickResult none = check.timerVlanChangeDetection(context);
    EXPECT_TRUE(none.checked);
    EXPECT_TRUE(check.failureCounts().empty());
}

TEST(VlanChangeCheckTest, VpnPauseAndBackOffTestNothing) {
    ScriptedProbes probes;
    probes.interfaces = {nic(kMacA, "10.0.0.1", "10.0.0.5")};
    VlanChangeCheck check(probes);
    const VlanSettings settings{5, 3, VLAN_METHOD_PING, 1};
    check.timerVlanChangeDetection({settings, false, false});
    ASSERT_EQ(check.failureCounts().at(kMacA), 1);
    probes.takeCalls();

    // The second flag pauses and the third backs off; either one skips the check before any
    // gateway probe.
    const VlanTickResult paused = check.timerVlanChangeDetection({settings, true, false});
    const VlanTickResult backedOff = check.timerVlanChangeDetection({settings, false, true});
    EXPECT_FALSE(paused.checked);
    EXPECT_FALSE(backedOff.checked);
    EXPECT_FALSE(paused.vpnFound);
    EXPECT_TRUE(probes.takeCalls().empty());
    EXPECT_EQ(check.failureCounts().at(kMacA), 1) << "a skipped check keeps the counts";

    probes.vpn = true;
    // A VPN connection stops the check before any gateway test and is reported in vpnFound.
    const VlanTickResult vpn = check.timerVlanChangeDetection({settings, false, false});
    EXPECT_TRUE(vpn.vpnFound);
    EXPECT_FALSE(vpn.checked);
    EXPECT_TRUE(probes.takeCalls().empty());
}

TEST(VlanChangeCheckTest, UnknownMethodCountsAsPassed) {
    ScriptedProbes probes;
    probes.interfaces = {nic(kMacA, "10.0.0.1", "10.0.0.5")};
    VlanChangeCheck check(probes);
    // Method 9 chooses no test, so the interface counts as passing: nothing is probed and no count
    // is stored.
    check.timerVlanChangeDetection({VlanSettings{5, 3, 9, 1}, false, false});
    EXPECT_TRUE(probes.takeCalls().empty());
    EXPECT_TRUE(check.failureCounts().empty());
}

TEST(VlanChangeCheckTest, LogsTheCheckAndTheWakeUp) {
    CapturedLog log;
    ScriptedProbes probes;
    // B's link-local address causes it to be skipped and logged at each check.
    probes.interfaces = {nic(kMacA, "10.0.0.1", "10.0.0.5"), nic(kMacB, "10.1.0.1", "169.254.1.1")};
    VlanChangeCheck check(probes);
    check.timerVlanChangeDetection({VlanSettings{5, 1, VLAN_METHOD_PING, 1}, false, false});
    probes.refreshSucceeds = true;
    // With one retry, the first check's failure already reaches the threshold, so this check
    // renews A instead of pinging it.
    check.timerVlanChangeDetection({VlanSettings{5, 1, VLAN_METHOD_PING, 1}, false, false});
    // The tick comes back only when the first argument is false and the tick is nonzero. A false
    // first argument logs the tick even when it is 0, while true logs nothing.
    EXPECT_EQ(check.wakeUpVlanDetect(false, 7), 7);
    EXPECT_EQ(check.wakeUpVlanDetect(false, 0), std::nullopt);
    EXPECT_EQ(check.wakeUpVlanDetect(true, 7), std::nullopt);

    const auto messages = log.messages();
    // Counts exact matches, so each line's leading spaces or tab and any trailing newline are part
    // of what is pinned.
    const auto logged = [&](const std::string& line) { return std::count(messages.begin(), messages.end(), line); };
    EXPECT_EQ(logged("    (VLAN) => <timerVlanChangeDetection>[enter] Checking the availability of the VLAN Detection Timer."), 2);
    EXPECT_EQ(logged("    (VLAN) => <timerVlanChangeDetection>  => VLAN PING/ARP set to - [0]"), 2);
    EXPECT_EQ(logged("    (VLAN) => <timerVlanChangeDetection> Vlan detect skipping interface Mac: 00:00:00:00:00:0B, GW: 10.1.0.1, IP: 169.254.1.1"), 2);
    // Only the first check tests A; the second check renews it.
    EXPECT_EQ(logged("\t(VLAN) => <timerVlanChangeDetection> Gateway unreachable, incrementing failure count to 1 for mac address:00:00:00:00:00:0A"), 1);
    EXPECT_EQ(logged("    (VLAN) => <timerVlanChangeDetection>  => IP refreshed successfully after detecting the VLAN change!"), 1);
    EXPECT_EQ(logged("    (VLAN) => <timerVlanChangeDetection>  *****************************"), 2);
    EXPECT_EQ(logged("    (VLAN) => <timerVlanChangeDetection>[exit]  Finish VLAN DETECTION !\n"), 2);
    EXPECT_EQ(logged("   (VESK) => <wakeUpVlanDetect> VLAN detect timer wakes up. Tick = 7"), 1);
    EXPECT_EQ(logged("   (VESK) => <wakeUpVlanDetect> VLAN detect timer wakes up. Tick = 0"), 1);
}

} // namespace
