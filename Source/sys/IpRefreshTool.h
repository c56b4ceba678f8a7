#pragma once
// The agent's two uses of the privileged helper leasekick ("/sbin/leasekick", under
// KEPAGENT_SYSROOT when set): renewing an interface's DHCP lease and deleting a gateway's
// ARP entry. Both run the tool to completion and return its standard output.
#include <string>

// Runs the tool with the MAC (as the inventory formats it). True when it exited with 0:
// a renewal was requested. 2 means no interface has the MAC, 1 bad arguments.
bool RunIPRefreshTool(const std::string& macAddress, std::string& output);

// Runs the tool with "-r" and the address. True when it exited with 0; it exits with 4
// when the address is not in the ARP table.
bool RunRemoveARPTool(const std::string& ipAddress, std::string& output);
