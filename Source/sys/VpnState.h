#pragma once
// The established VPN connection as VPN detection last recorded it (g_VpnName and
// g_VpnIpAddr). Written by VPN detection on one thread, read by the inventory on others:
// each change replaces the whole pair, so a reader sees the old or the new pair, never
// a half-updated one.
#include <optional>
#include <string>

struct VpnConnection {
    std::optional<std::string> name;      // g_VpnName: tunnel interface or "orvaneIpSec"
    std::optional<std::string> ipAddress; // g_VpnIpAddr: dotted IPv4
};

VpnConnection CurrentVpnConnection();
void RecordVpnConnection(VpnConnection connection);
// No VPN found: the address goes, the name keeps its last value.
void ClearVpnAddress();
