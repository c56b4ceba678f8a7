/*
 * Decides whether a VPN is up by looking first for an up-and-running tunnel link in the netlink
 * facts, then for a tunnel report from the IPsec client's command-line program. A positive test
 * records the connection's name and address in the shared VPN state before returning; when both
 * fail only the recorded address is cleared. Name matching and output parsing sit in I/O-free
 * helpers so they can run on captured links and text.
 */
#include "sys/Vpn.h"

#include "store/KepLog.h"
#include "sys/ExecCommand.h"
#include "sys/NetlinkFacts.h"
#include "sys/Paths.h"
#include "sys/VpnState.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <net/if.h>
#include <sys/stat.h>

namespace {

constexpr std::array<std::string_view, 5> kTunnelNameFragments = {"utun", "orvntun", "jnc", "tun", "wg"};
constexpr std::string_view kIpsecClientApplication = "/Applications/VPNClient.app";
constexpr std::string_view kIpsecClientProgram = "/usr/local/bin/vpnclient";
constexpr std::string_view kIpsecConnectionName = "orvaneIpSec";
constexpr std::string_view kTunnelMarker = "VPN tunnel information";
constexpr std::string_view kClientAddressLabel = "Client address: ";

// Each byte goes to std::tolower as unsigned char, since a negative char argument is undefined;
// the result keeps the input's length.
std::string lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// Lowering keeps byte positions, so the returned offset also indexes the original text, which
// ParseVpnClientOutput relies on when it slices the output.
size_t findIgnoringCase(std::string_view text, std::string_view wanted) {
    return lowered(text).find(lowered(wanted));
}

} // namespace

bool IsTunnelInterfaceName(std::string_view name) {
    const std::string lowerName = lowered(name);
    // Any name containing "tun" already matches, e.g. "tun0" or "utun3"; "jnc" and "wg" cover the
    // other names.
    return std::any_of(kTunnelNameFragments.begin(), kTunnelNameFragments.end(),
                       [&](std::string_view fragment) { return lowerName.find(fragment) != std::string::npos; });
}

const LinkFact* FindTunnelLink(const std::vector<LinkFact>& links) {
    for (const auto& link : links) {
        // Both flags are required: an interface that is up but not running does not count as a
        // tunnel.
        const bool upAndRunning = (link.flags & IFF_UP) != 0 && (link.flags & IFF_RUNNING) != 0;
        // The returned pointer points into links and is valid only while that vector lives.
        if (upAndRunning && !link.name.empty() && IsTunnelInterfaceName(link.name)) return &link;
    }
    return nullptr;
}

VpnClientStatus ParseVpnClientOutput(std::string_view output) {
    VpnClientStatus status;
    status.established = !output.empty() && findIgnoringCase(output, kTunnelMarker) != std::string::npos;
    if (!status.established) return status;
    const size_t label = findIgnoringCase(output, kClientAddressLabel);
    if (label == std::string::npos) return status;
    const size_t start = label + kClientAddressLabel.size();
    const size_t end = output.find_first_of("\r\n", start);
    status.clientAddress = std::string(output.substr(start, end == std::string_view::npos ? end : end - start));
    return status;
}

bool isTunnelInterfacePresent() {
    const NetlinkReadResult read = ReadNetworkFacts(NETLINK_FACT_LINKS | NETLINK_FACT_ADDRESSES);
    const LinkFact* tunnel = FindTunnelLink(read.facts.links);
    if (tunnel == nullptr) return false;

    VpnConnection connection{tunnel->name, std::nullopt};
    // The first address fact with the tunnel's index is taken; with none the address stays empty
    // and is logged as "(null)".
    for (const auto& address : read.facts.addresses) {
        if (address.interfaceIndex == tunnel->index) {
            connection.ipAddress = address.address;
            break;
        }
    }
    RecordVpnConnection(connection);
    KEP_DEBUG("    (VLAN) => <isTunnelInterfacePresent> VPN tunnel Interface connection established: %s, IP: %s",
              tunnel->name.c_str(), connection.ipAddress.value_or("(null)").c_str());
    return true;
}

bool RunVPNClientCmdLine(const std::string& argument, std::string& output) {
    const std::string program = Paths::fromProcess().machinePath(kIpsecClientProgram);
    std::string failure;
    const int status = ExecCommand(program, std::vector<std::string>{argument}, &output, &failure);
    // Launch and wait failures are logged by name and report no connection.
    if (status == EXEC_STATUS_COULD_NOT_START || status == EXEC_STATUS_WAIT_FAILED) {
        KEP_DEBUG("    (VLAN) => <RunVPNClientCmdLine> Caught %s: %s",
                  status == EXEC_STATUS_COULD_NOT_START ? "LaunchFailure" : "WaitFailure", failure.c_str());
        return false;
    }
    return status > 0;
}

bool isOrvaneIPSECConnectionEstablished() {
    struct stat info {};
    // Without the installed application no client process is started at all.
    if (::stat(Paths::fromProcess().machinePath(kIpsecClientApplication).c_str(), &info) != 0) return false;

    std::string output;
    if (!RunVPNClientCmdLine("stat", output)) return false;
    const VpnClientStatus status = ParseVpnClientOutput(output);
    if (!status.established) return false;

    // Without an address the connection is still reported, but nothing is recorded, so the state
    // keeps its previous name and address.
    if (status.clientAddress) {
        RecordVpnConnection(VpnConnection{std::string(kIpsecConnectionName), status.clientAddress});
        KEP_DEBUG("    (VLAN) => <isOrvaneIPSECConnectionEstablished> Orvane IPSEC VPN Client connection established (%s) IP: %s",
                  std::string(kIpsecConnectionName).c_str(), status.clientAddress->c_str());
    } else {
        KEP_ERROR("    (VLAN) => <isOrvaneIPSECConnectionEstablished> Orvane IPSEC VPN Client connection established, but IP is not found.");
    }
    KEP_DEBUG("    (VLAN) => <isOrvaneIPSECConnectionEstablished> Orvane IPSEC VPN Client connection established - Result: %s ",
              output.c_str());
    return true;
}

bool isVPNConnectionEstablished() {
    // The tunnel test runs first, so when it succeeds the IPsec client is never asked.
    if (isTunnelInterfacePresent()) return true;
    if (isOrvaneIPSECConnectionEstablished()) return true;
    ClearVpnAddress();
    return false;
}
