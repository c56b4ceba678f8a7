#pragma once
// The decisions of VLAN change detection, without I/O: which test each interface gets,
// when its lease is renewed, and when the check timer runs again.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Gateway test method ("PingArp"): 0 ping, 1 ARP, 2 ping first, then ARP.
inline constexpr int VLAN_METHOD_PING = 0;
inline constexpr int VLAN_METHOD_ARP = 1;
inline constexpr int VLAN_METHOD_PING_THEN_ARP = 2;

struct VlanSettings {
    int interval = 5;       // seconds between checks; 0 turns detection off
    int retries = 3;        // failed tests before the lease is renewed (twice that for method 2)
    int pingArp = VLAN_METHOD_PING_THEN_ARP;
    int pingMaxTimeout = 1; // seconds one ping waits for its answer
};

// What a discovery pass forces until the next settings load.
inline constexpr VlanSettings VLAN_SETTINGS_DURING_DISCOVERY{5, 3, VLAN_METHOD_PING_THEN_ARP, 1};

// MAC address → consecutive failed gateway tests of that interface.
using VlanFailureCounts = std::map<std::string, int>;

// Failed tests that trigger a lease renewal: the retries, doubled for method 2.
int VlanRefreshThreshold(const VlanSettings& settings);

enum class VlanGatewayTest { Ping, Arp, None /* an unknown method: counts as passed */ };

// Method 2 pings while the failures are below the retries and uses ARP after that.
VlanGatewayTest ChooseVlanGatewayTest(const VlanSettings& settings, int failures);

// An address no gateway test is meaningful for: link-local ("169.254.") or "0.".
bool IsUnusableVlanAddress(std::string_view address);

enum class VlanInterfaceStep {
    SkipSilently,  // no gateway or no MAC
    SkipUnusable,  // link-local or zero gateway or address (logged)
    RenewLease,    // the failures reached the threshold
    TestGateway,
};

VlanInterfaceStep DecideVlanInterfaceStep(const std::optional<std::string>& macAddress, const std::string& gateway,
                                          const std::string& ipAddress, int failures, int threshold);

// The arguments of iputils ping for one echo request that waits `timeoutSeconds`.
std::vector<std::string> VlanPingArguments(const std::string& gateway, int timeoutSeconds);

// After a check: the next one is armed unless the agent quits or a discovery pass runs,
// and only when no timer is pending and detection is on.
bool ShouldArmNextVlanCheck(bool quitting, bool discoveryRunning, bool timerPending, int interval);
