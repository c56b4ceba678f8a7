#pragma once
// Renewing the DHCP lease of one interface through whichever client manages it.
#include "logic/DhcpClientPlan.h"
#include "logic/ReducedInventory.h"

// What the system tells about the clients of the interface: networkd's and
// NetworkManager's view of it and the processes run by the superuser.
DhcpClientFacts GatherDhcpClientFacts(const LeasekickInterface& interface);

// Tries the planned requests in order until one is accepted; true then. Each attempt
// is reported on the console.
bool RequestLeaseRenewal(const LeasekickInterface& interface);
