// leasekick: renews the DHCP lease of the interface with a given MAC, or deletes the ARP
// entry of an address, on behalf of the agent. Installed set-user-ID root; reads no
// environment and trusts no argument it has not checked.
#include "logic/CommandLine.h"
#include "logic/NeighbourLookup.h"
#include "logic/ReducedInventory.h"
#include "runtime/Installer.h"
#include "runtime/KernelNetwork.h"
#include "runtime/LeaseRenewal.h"
#include "runtime/ProcessGuard.h"
#include "runtime/ToolConsole.h"

#include <string>
#include <vector>

namespace {

int renewLease(const std::string& macAddress, const std::vector<std::string>& arguments) {
    std::string errorText;
    // Links and routes are enough for the inventory; a failed read goes on with an empty network,
    // which matches no MAC.
    const auto network = ReadKernelNetwork(KERNEL_LINKS | KERNEL_ROUTES, errorText);
    if (!network) ToolConsole("Cannot read the network interfaces: %s", errorText.c_str());
    const auto match = FindInterfaceByMac(BuildReducedInventory(network.value_or(KernelNetwork{})), macAddress);
    if (match)
        PrintOutputFormat("Matched device: %s, Name: %s, Gateway IP: %s\n", match->m_InterfaceMacAddress.c_str(),
                          match->m_InterfaceDeviceName.c_str(), match->m_InterfaceGatewayIP.c_str());
    else
        PrintOutputFormat("No matched device for the Mac address(%s)!\n", macAddress.c_str());
    // A match without a device name counts as no interface.
    if (!match || match->m_InterfaceDeviceName.empty()) {
        ToolConsole("Error code - 2.");
        return LEASEKICK_EXIT_NO_INTERFACE;
    }
    ToolConsole("REFRESH IP for Mac address: %s (%s)", macAddress.c_str(), match->m_InterfaceDeviceName.c_str());
    // A refused renewal still exits with LEASEKICK_EXIT_OK, after a privilege repair of the
    // running program with the same arguments.
    if (RequestLeaseRenewal(*match)) {
        ToolConsole("Refresh DHCP lease succeeded!\n");
    } else {
        RepairPrivileges(OwnExecutablePath(), arguments);
        ToolConsole("Refresh DHCP lease failed!");
    }
    return LEASEKICK_EXIT_OK;
}

int removeArpEntry(const std::string& ipAddress) {
    std::string errorText;
    const auto network = ReadKernelNetwork(KERNEL_LINKS | KERNEL_NEIGHBOURS, errorText);
    if (!network) {
        // An unreadable table counts like a table without the entry: nothing is deleted.
        ToolConsole("Cannot read the ARP table: %s", errorText.c_str());
        return LEASEKICK_EXIT_OK;
    }
    // A result of -1 is the only case reported as an error; 1 leads to a deletion, and any other
    // value deletes nothing and exits OK.
    const NeighbourLookup lookup = LookUpNeighbour(ipAddress, *network);
    if (lookup.result == -1) {
        PrintOutputFormat("No matching mac address for %s in ARP table", ipAddress.c_str());
        ToolConsole("Fail to remove the ARP entry for the Gateway IP: %s!", ipAddress.c_str());
        ToolConsole("Error code - 4.");
        return LEASEKICK_EXIT_NO_ARP_ENTRY;
    }
    if (lookup.result == 1) {
        // Deleting a neighbour entry needs CAP_NET_ADMIN, so the effective user is raised for the
        // call; a failed deletion is printed but the run still exits OK.
        SuperuserScope superuser;
        if (!DeleteNeighbourEntry(ipAddress, lookup.interfaceIndex, errorText))
            ToolConsole("Cannot delete the ARP entry of %s on %s: %s", ipAddress.c_str(), lookup.interfaceName.c_str(),
                        errorText.c_str());
    }
    return LEASEKICK_EXIT_OK;
}

} // namespace

int main(int argc, char** argv) {
    // Runs before anything else, so parsing and every later step see the cleared environment, the
    // fixed PATH and the lowered effective user.
    SecureProcessStart();
    // argv[0] is dropped; the same `arguments` are what a privilege repair passes on to a second
    // run.
    const std::vector<std::string> arguments = argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
    const CommandLineReading reading = ParseCommandLine(arguments);
    if (!reading.command) {
        if (reading.showUsage) PrintOutput(UsageText());
        return LEASEKICK_EXIT_BAD_ARGUMENTS;
    }
    const LeasekickCommand& command = *reading.command;
    switch (command.action) {
    case LeasekickAction::RemoveArpEntry:
        return removeArpEntry(command.argument);
    case LeasekickAction::Install:
        InstallOwnProgram(arguments);
        return LEASEKICK_EXIT_OK;
    case LeasekickAction::InstallAndRenew:
        // Renewal follows only when the copy was made; otherwise the run ends after the privilege
        // repair.
        if (!InstallOwnProgram(arguments)) return LEASEKICK_EXIT_OK;
        return renewLease(command.argument, arguments);
    case LeasekickAction::RenewLease:
        return renewLease(command.argument, arguments);
    }
    // Reached only for an action value that the switch does not list.
    return LEASEKICK_EXIT_BAD_ARGUMENTS;
}
