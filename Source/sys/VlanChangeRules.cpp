/*
 * Pure rules of VLAN change detection: the renewal threshold, which gateway test an interface
 * gets, when an address is skipped, the ping arguments and whether the next check is armed.
 */
#include "sys/VlanChangeRules.h"

int VlanRefreshThreshold(const VlanSettings& settings) {
    // With 3 retries, method 2 gives a threshold of 6: failures 0 to 2 ping, 3 to 5 use ARP, and
    // at 6 the lease is renewed.
    return settings.pingArp == VLAN_METHOD_PING_THEN_ARP ? 2 * settings.retries : settings.retries;
}

VlanGatewayTest ChooseVlanGatewayTest(const VlanSettings& settings, int failures) {
    switch (settings.pingArp) {
    case VLAN_METHOD_PING: return VlanGatewayTest::Ping;
    case VLAN_METHOD_ARP: return VlanGatewayTest::Arp;
    case VLAN_METHOD_PING_THEN_ARP: return failures < settings.retries ? VlanGatewayTest::Ping : VlanGatewayTest::Arp;
    default: return VlanGatewayTest::None;
    }
}

bool IsUnusableVlanAddress(std::string_view address) {
    return address.starts_with("169.254.") || address.starts_with("0.");
}

VlanInterfaceStep DecideVlanInterfaceStep(const std::optional<std::string>& macAddress, const std::string& gateway,
                                          const std::string& ipAddress, int failures, int threshold) {
    // The skip checks come before the threshold, so an interface without a gateway or MAC is never
    // renewed, whatever its count.
    if (gateway.empty() || !macAddress || macAddress->empty()) return VlanInterfaceStep::SkipSilently;
    if (IsUnusableVlanAddress(gateway) || IsUnusableVlanAddress(ipAddress)) return VlanInterfaceStep::SkipUnusable;
    if (failures >= threshold) return VlanInterfaceStep::RenewLease;
    return VlanInterfaceStep::TestGateway;
}

std::vector<std::string> VlanPingArguments(const std::string& gateway, int timeoutSeconds) {
    return {"-W", std::to_string(timeoutSeconds), "-c", "1", gateway};
}

bool ShouldArmNextVlanCheck(bool quitting, bool discoveryRunning, bool timerPending, int interval) {
    return !quitting && !discoveryRunning && !timerPending && interval > 0;
}
