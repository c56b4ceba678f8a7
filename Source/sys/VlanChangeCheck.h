#pragma once
// One VLAN change check, as the agent's VLAN detection thread runs it on every tick of
// its timer: after the switch moved the workstation's port to another VLAN, the default
// gateway no longer answers; after enough failed gateway tests the interface's DHCP lease
// is renewed through leasekick.
//
// How the agent core uses it (the thread, its timer and its wake-up port are the core's):
//
//   SystemVlanProbes probes;              // once, on the VLAN thread
//   VlanChangeCheck check(probes);
//   VlanChangeCheck::logThreadStart(interval, retries);   // thread start
//   ...
//   // wakeUpVlanDetect: cancel a pending timer first, then
//   if (auto seconds = check.wakeUpVlanDetect(quitting, interval)) arm(*seconds);
//   ...
//   // timerVlanChangeDetection: clear the timer field first, then
//   VlanTickResult r = check.timerVlanChangeDetection({settings, paused, veyraBackOff});
//   if (r.vpnFound) { m_VlanDetectInterval = 0; return; }            // no re-arm
//   if (r.ipRefreshed) m_VeskLoginStatusTick = m_VeskDiscoveryTick = 5.0;
//   if (r.refreshFailed) startWarningIconNotificationFor("warn.failIPRefresh", "warn.failIPRefreshInfo", 5);
//   if (ShouldArmNextVlanCheck(quitting, discoveryRunning, timerPending, m_VlanDetectInterval))
//       arm(m_VlanDetectInterval);
//   ...
//
// A discovery pass forces VLAN_SETTINGS_DURING_DISCOVERY onto the agent's fields until the
// next settings load; the check is given whatever the fields hold at its tick.
// The object keeps the per-MAC failure counts between ticks; it is used on one thread only.
#include "sys/KepNetInterface.h"
#include "sys/VlanChangeRules.h"

#include <optional>
#include <string>
#include <vector>

// The outside world of a check. SystemVlanProbes is the real one; tests of the check's
// bookkeeping script their own.
class VlanProbes {
public:
    virtual ~VlanProbes() = default;
    virtual bool vpnConnectionEstablished() = 0;
    // The active interfaces that have a gateway, in service order.
    virtual std::vector<KepNetInterface> interfacesToCheck() = 0;
    // vlanDetectPingWithGateway:andTimeout: — one ping answered.
    virtual bool pingGateway(const std::string& gateway, int timeoutSeconds) = 0;
    // vlanDetectArpWithGateway: — the gateway is (back) in the ARP table.
    virtual bool arpGateway(const std::string& gateway) = 0;
    // RunIPRefreshTool: true when leasekick requested a renewal; `output` is its output.
    virtual bool refreshIP(const std::string& macAddress, std::string& output) = 0;
};

class SystemVlanProbes final : public VlanProbes {
public:
    bool vpnConnectionEstablished() override;
    std::vector<KepNetInterface> interfacesToCheck() override;
    // Runs iputils ping ("-W T -c 1") by its absolute path.
    bool pingGateway(const std::string& gateway, int timeoutSeconds) override;
    // Deletes the gateway's entry with leasekick -r, sends one datagram to it, waits 2 s
    // and looks it up; any lookup result other than 0 passes.
    bool arpGateway(const std::string& gateway) override;
    bool refreshIP(const std::string& macAddress, std::string& output) override;
};

struct VlanTickContext {
    VlanSettings settings;      // the agent's current values
    bool paused = false;        // m_FlagPauseVlanTimer
    bool veyraBackOff = false;  // m_FLagVeyraConfiguredPYLO
};

struct VlanTickResult {
    bool vpnFound = false;      // detection stands aside: the interval becomes 0, no re-arm
    bool checked = false;       // interfaces were listed and tested (not paused or backed off)
    bool ipRefreshed = false;   // a renewal was requested: poll status and discovery every 5 s
    bool refreshFailed = false; // show "warn.failIPRefresh" / "warn.failIPRefreshInfo" for 5 s
};

class VlanChangeCheck {
public:
    explicit VlanChangeCheck(VlanProbes& probes) : probes_(probes) {}

    // One check (timerVlanChangeDetection:).
    VlanTickResult timerVlanChangeDetection(const VlanTickContext& context);

    // The wake-up on the VLAN thread (wakeUpVlanDetect), after the caller cancelled any
    // pending timer: the seconds to arm the next check with, none while quitting or with
    // detection off.
    std::optional<int> wakeUpVlanDetect(bool quitting, int interval) const;

    static void logThreadStart(int interval, int retries);

    const VlanFailureCounts& failureCounts() const { return m_VlanDetectFailureCount; }
    const std::vector<KepNetInterface>& arrayNicVlanDetectUsed() const { return m_ArrayNicVlanDetectUsed; }

private:
    // Renews the lease of the interface; true when the tool requested it.
    bool refreshInterface(const std::string& macAddress);
    bool testGateway(const VlanSettings& settings, const std::string& gateway, int failures);

    VlanProbes& probes_;
    VlanFailureCounts m_VlanDetectFailureCount;
    std::vector<KepNetInterface> m_ArrayNicVlanDetectUsed;
};
