#pragma once
// The tool's rtnetlink access through libnl-route-3: one read of links, IPv4 routes and
// IPv4 neighbours, and the deletion of one neighbour entry (RTM_DELNEIGH).
#include "logic/KernelFacts.h"

#include <optional>
#include <string>

enum KernelNetworkParts : unsigned {
    KERNEL_LINKS = 1u << 0,
    KERNEL_ROUTES = 1u << 1,
    KERNEL_NEIGHBOURS = 1u << 2,
};

// None when the kernel could not be read; `errorText` then says why.
std::optional<KernelNetwork> ReadKernelNetwork(unsigned parts, std::string& errorText);

// Deletes the IPv4 neighbour entry of `ipAddress` on interface `interfaceIndex`.
// False with `errorText` on failure. Needs CAP_NET_ADMIN.
bool DeleteNeighbourEntry(const std::string& ipAddress, int interfaceIndex, std::string& errorText);
