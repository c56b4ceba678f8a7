#pragma once
// VPN detection: a tunnel interface that is up and running, or the maker's IPsec client
// asked through its command-line program. A detection records the connection's name and
// address (VpnState.h) for the interface inventory.
#include "sys/NetworkFacts.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// True when a tunnel interface or the IPsec client reports a connection; otherwise the
// recorded address is cleared (the name stays).
bool isVPNConnectionEstablished();

// The tunnel test; records the tunnel's name and first IPv4 address (none without one).
bool isTunnelInterfacePresent();

// The IPsec client test; asks the client only while its application is installed.
bool isOrvaneIPSECConnectionEstablished();

// Runs the client's program with one argument and captures its standard output. True
// when it exits with a status above 0 (the client's own convention).
bool RunVPNClientCmdLine(const std::string& argument, std::string& output);

// --- rules, without I/O ---

// A VPN tunnel's name contains "utun", "orvntun" or "jnc" (the other platform's and the
// maker's tunnels), or "tun" or "wg" (Linux TUN devices and WireGuard), in any case.
bool IsTunnelInterfaceName(std::string_view name);

// The first link, in the given order, that is up and running with a tunnel name.
const LinkFact* FindTunnelLink(const std::vector<LinkFact>& links);

struct VpnClientStatus {
    bool established = false;              // the output reports a tunnel
    std::optional<std::string> clientAddress; // the text after "Client address: " to the end of its line
};
VpnClientStatus ParseVpnClientOutput(std::string_view output);
