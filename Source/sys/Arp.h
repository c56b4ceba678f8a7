#pragma once
// The ARP-table lookup behind VLAN detection and the probe that makes the kernel
// resolve a gateway. The table is the kernel's IPv4 neighbour table (RTM_GETNEIGH).
#include "sys/NetworkFacts.h"

#include <string>

// 1: the address is in the table with a link-layer address; 0: it is there unresolved,
// or the table has entries but none for it, or the table cannot be read; −1: the table
// is empty, or the text is not a dotted-quad address.
int findIPInArpTable(const std::string& ipAddress);

// The same decision over neighbours already read (interface names come from `facts.links`).
int FindIPInNeighbours(const std::string& ipAddress, const NetworkFacts& facts);

// Sends the one-byte datagram "1" to port 80 of the address without waiting for
// anything; true when it left.
bool UseUDPtoGetArpEntry(const std::string& ipAddress);
