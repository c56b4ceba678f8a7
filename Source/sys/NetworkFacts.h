#pragma once
// Plain facts about the kernel's network state, as one netlink read finds them. The
// inventory, the snapshot, the ARP lookup and the VPN test are computed from these, so
// they can be tested without a kernel.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct LinkFact {
    int index = 0;
    std::string name;
    unsigned arpType = 0;            // ARPHRD_*
    std::string linkTypeName;        // the kernel's name for the link type ("ether", "none", "loopback")
    std::string kind;                // driver kind as `ip -d link` shows it ("veth", "tun"); empty for hardware
    unsigned flags = 0;              // IFF_* including IFF_LOWER_UP (carrier)
    std::vector<uint8_t> hardwareAddress;
};

struct AddressFact {
    int interfaceIndex = 0;
    std::string address;             // local IPv4 address, dotted
    int prefixLength = 0;
    std::string peer;                // remote end of a point-to-point address; empty otherwise
};

struct RouteFact {
    int interfaceIndex = 0;
    std::string gateway;             // empty for a route straight onto the link
    uint32_t metric = 0;
    bool isDefault = false;          // 0.0.0.0/0 in the main table
};

struct NeighbourFact {
    int interfaceIndex = 0;
    std::string address;             // IPv4, dotted
    std::vector<uint8_t> linkLayerAddress; // empty while unresolved (incomplete, failed)
};

struct NetworkFacts {
    std::vector<LinkFact> links;     // in interface-index order
    std::vector<AddressFact> addresses; // kernel order: an interface's primary address first
    std::vector<RouteFact> routes;
    std::vector<NeighbourFact> neighbours;

    const LinkFact* linkByIndex(int index) const {
        for (const auto& link : links)
            if (link.index == index) return &link;
        return nullptr;
    }
};
