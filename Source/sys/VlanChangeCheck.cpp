/*
 * Detects a VLAN change by testing each network interface's gateway on every timer tick, renewing
 * an interface's lease once its gateway has failed often enough. timerVlanChangeDetection stops at
 * once when a VPN is up and does nothing while paused or backed off. Otherwise
 * DecideVlanInterfaceStep chooses, per interface, between skipping, renewing, or testing by ping
 * or ARP as ChooseVlanGatewayTest says. Failure counts per MAC address carry over between ticks in
 * m_VlanDetectFailureCount. SystemVlanProbes supplies the system side: VPN state, the interface
 * list, ping, the ARP round and the lease refresh tool.
 */
#include "sys/VlanChangeCheck.h"

#include "store/KepLog.h"
#include "sys/Arp.h"
#include "sys/ExecCommand.h"
#include "sys/IpRefreshTool.h"
#include "sys/NetworkInventory.h"
#include "sys/TextUtils.h"
#include "sys/Vpn.h"

namespace {

// iputils ping, a system program rather than part of the agent's installation.
constexpr const char* kPingProgram = "/bin/ping";
// Gives the gateway's ARP reply time to reach the table between the UDP send and the lookup.
constexpr int kArpSettleSeconds = 2;
constexpr const char* kStarLine = "    (VLAN) => <timerVlanChangeDetection>  *****************************";

} // namespace

// ---- the real probes ----

bool SystemVlanProbes::vpnConnectionEstablished() { return isVPNConnectionEstablished(); }

std::vector<KepNetInterface> SystemVlanProbes::interfacesToCheck() { return GetAllNetworkInterfaceInfo(0); }

bool SystemVlanProbes::pingGateway(const std::string& gateway, int timeoutSeconds) {
    KEP_DEBUG("    (VLAN) => <vlanDetectPing> Beginning a ping to host %s with timout %d.", gateway.c_str(), timeoutSeconds);
    std::string output;
    // Only exit status 0 counts as reachable; the output is captured just for the log.
    const int status = ExecCommand(kPingProgram, VlanPingArguments(gateway, timeoutSeconds), &output);
    KEP_DEBUG("    (VLAN) => <vlanDetectPing> The ping command to host %s with timout %d returns a value : %d with result(='%s'). ",
              gateway.c_str(), timeoutSeconds, status, output.c_str());
    if (status == 0) {
        KEP_DEBUG("    (VLAN) => <vlanDetectPing> The ping command was successful.");
        return true;
    }
    KEP_DEBUG("    (VLAN) => <vlanDetectPing> The ping command was not successful, host not reachable or timeout.");
    return false;
}

bool SystemVlanProbes::arpGateway(const std::string& gateway) {
    std::string output;
    // Removing any cached entry first means the later lookup can only succeed on a fresh entry. A
    // failed removal is only logged, and the test goes on.
    if (RunRemoveARPTool(gateway, output))
        KEP_DEBUG("    (VLAN) => <vlanDetectArpWithGateway> ARP removal succeeded! - %s", output.c_str());
    else
        KEP_DEBUG("    (VLAN) => <vlanDetectArpWithGateway> ARP removal failed! - %s", output.c_str());
    UseUDPtoGetArpEntry(gateway);
    KEP_DEBUG("    (VLAN) => <vlanDetectArpWithGateway> Send an UDP to the gateway(%s) (this will trigger an ARP request to the gateway)",
              gateway.c_str());
    waitForSeconds(kArpSettleSeconds);
    KEP_DEBUG("    (VLAN) => <vlanDetectArpWithGateway> Wait for %d seconds...", kArpSettleSeconds);
    // A nonzero result from findIPInArpTable is read as present.
    if (findIPInArpTable(gateway) != 0) {
        KEP_DEBUG("    (VLAN) => <vlanDetectArpWithGateway> ARP test succeeded. %s is present in ARP table", gateway.c_str());
        return true;
    }
    KEP_DEBUG("    (VLAN) => <vlanDetectArpWithGateway> ARP test failed. %s is not present in ARP table", gateway.c_str());
    return false;
}

bool SystemVlanProbes::refreshIP(const std::string& macAddress, std::string& output) {
    return RunIPRefreshTool(macAddress, output);
}

// ---- the check ----

void VlanChangeCheck::logThreadStart(int interval, int retries) {
    KEP_DEBUG("    (VLAN) => <threadVlanChangeDetect> === START VLAN CHANGE DETECTION THREAD === (interval=%d,retries=%d)",
              interval, retries);
}

// Gives the wait before the next tick, or none when quitting or when the interval is zero or
// negative.
std::optional<int> VlanChangeCheck::wakeUpVlanDetect(bool quitting, int interval) const {
    if (quitting) return std::nullopt;
    KEP_DEBUG("   (VESK) => <wakeUpVlanDetect> VLAN detect timer wakes up. Tick = %d", interval);
    if (interval > 0) return interval;
    return std::nullopt;
}

bool VlanChangeCheck::refreshInterface(const std::string& macAddress) {
    std::string output;
    const bool refreshed = probes_.refreshIP(macAddress, output);
    KEP_DEBUG("%s", kStarLine);
    if (refreshed)
        KEP_DEBUG("    (VLAN) => <timerVlanChangeDetection>  => IP refreshed successfully after detecting the VLAN change!");
    else
        KEP_DEBUG("    (VLAN) => <timerVlanChangeDetection>  => IP refresh failed after detecting the VLAN change! - %s",
                  output.c_str());
    KEP_DEBUG("%s", kStarLine);
    return refreshed;
}

bool VlanChangeCheck::testGateway(const VlanSettings& settings, const std::string& gateway, int failures) {
    // The None case treats the gateway as reachable, and the return after the switch does the same
    // for any value outside the enumeration.
    switch (ChooseVlanGatewayTest(settings, failures)) {
    case VlanGatewayTest::Ping: return probes_.pingGateway(gateway, settings.pingMaxTimeout);
    case VlanGatewayTest::Arp: return probes_.arpGateway(gateway);
    case VlanGatewayTest::None: return true;
    }
    return true;
}

VlanTickResult VlanChangeCheck::timerVlanChangeDetection(const VlanTickContext& context) {
    KEP_DEBUG("    (VLAN) => <timerVlanChangeDetection>[enter] Checking the availability of the VLAN Detection Timer.");
    VlanTickResult result;
    // Checked before the pause, so a VPN is reported even while paused, and the failure counts are
    // left as they were.
    if (probes_.vpnConnectionEstablished()) {
        KEP_DEBUG("    (VLAN) => <timerVlanChangeDetection> VPN Connection Found.  Disabling Vlan Change Detection");
        result.vpnFound = true;
        return result;
    }
    // While paused or backed off, checked stays false and the counts carry over, since they are
    // replaced only in the branch below.
    if (context.paused) {
        KEP_DEBUG("    (VLAN) => <timerVlanChangeDetection> VLAN detection timer is paused!");
    } else if (context.veyraBackOff) {
        KEP_DEBUG("    (VLAN) => <timerVlanChangeDetection> VLAN detection is backed off because we found an PYLO server with Veyra configured");
    } else {
        result.checked = true;
        const VlanSettings& settings = context.settings;
        KEP_DEBUG("    (VLAN) => <timerVlanChangeDetection>  => VLAN PING/ARP set to - [%i]", settings.pingArp);
        // Collects the counts of interfaces that fail on this tick. Replacing the map with it
        // afterwards resets every other interface to 0. For example, 2 failures plus a failed ping
        // stores 3, and a successful ping on the next tick drops the entry.
        VlanFailureCounts stillFailing;
        std::vector<KepNetInterface> interfaces = probes_.interfacesToCheck();
        // With no interfaces, the previous list in m_ArrayNicVlanDetectUsed is kept, but the
        // counts are still cleared below.
        if (interfaces.empty()) {
            KEP_DEBUG("\n\n    (VLAN) => <timerVlanChangeDetection> [ ATTEMPTING VLAN DETECTION ] No available NIC to check ARP!\n\n");
        } else {
            m_ArrayNicVlanDetectUsed = std::move(interfaces);
            KEP_DEBUG("\n\n\n");
            KEP_DEBUG("    (VLAN) => <timerVlanChangeDetection> [ Entering VLAN DETECTION ]!");
            const int threshold = VlanRefreshThreshold(settings);
            for (const auto& nic : m_ArrayNicVlanDetectUsed) {
                // An interface without a MAC address is counted under the empty key.
                const std::string mac = nic.m_InterfaceMacAddress.value_or("");
                const auto known = m_VlanDetectFailureCount.find(mac);
                const int failures = known != m_VlanDetectFailureCount.end() ? known->second : 0;
                switch (DecideVlanInterfaceStep(nic.m_InterfaceMacAddress, nic.m_InterfaceGatewayIP, nic.m_InterfaceIP,
                                                failures, threshold)) {
                case VlanInterfaceStep::SkipSilently:
                    break;
                case VlanInterfaceStep::SkipUnusable:
                    KEP_DEBUG("    (VLAN) => <timerVlanChangeDetection> Vlan detect skipping interface Mac: %s, GW: %s, IP: %s",
                              mac.c_str(), nic.m_InterfaceGatewayIP.c_str(), nic.m_InterfaceIP.c_str());
                    break;
                case VlanInterfaceStep::RenewLease:
                    // Refreshed or not, the interface starts counting from 0 again.
                    if (refreshInterface(mac)) result.ipRefreshed = true;
                    else result.refreshFailed = true;
                    break;
                case VlanInterfaceStep::TestGateway:
                    if (!testGateway(settings, nic.m_InterfaceGatewayIP, failures)) {
                        // The text form is used only for the log line.
                        const std::string count = std::to_string(failures + 1);
                        stillFailing[mac] = failures + 1;
                        KEP_DEBUG("\t(VLAN) => <timerVlanChangeDetection> Gateway unreachable, incrementing failure count to %s for mac address:%s",
                                  count.c_str(), mac.c_str());
                    }
                    break;
                }
            }
        }
        m_VlanDetectFailureCount = std::move(stillFailing);
    }
    KEP_DEBUG("    (VLAN) => <timerVlanChangeDetection>[exit]  Finish VLAN DETECTION !\n");
    return result;
}
