#pragma once
// One read of the kernel's network state over rtnetlink (libnl-route-3): links, IPv4
// addresses, IPv4 routes and IPv4 neighbours, each only when asked for.
#include "sys/NetworkFacts.h"

#include <string>

enum NetlinkFactKinds : unsigned {
    NETLINK_FACT_LINKS = 1u << 0,
    NETLINK_FACT_ADDRESSES = 1u << 1,
    NETLINK_FACT_ROUTES = 1u << 2,
    NETLINK_FACT_NEIGHBOURS = 1u << 3,
    NETLINK_FACT_ALL = 0xFu,
};

enum class NetlinkReadFailure {
    None,
    Socket, // no netlink socket could be opened
    Dump,   // the socket opened but a table could not be read
};

struct NetlinkReadResult {
    NetworkFacts facts;
    NetlinkReadFailure failure = NetlinkReadFailure::None;
    std::string errorText; // the library's explanation of a failure

    bool ok() const { return failure == NetlinkReadFailure::None; }
};

// Reads the tables named by `kinds` (NetlinkFactKinds bits) from the calling thread's
// network namespace.
NetlinkReadResult ReadNetworkFacts(unsigned kinds);
