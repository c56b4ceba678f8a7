#pragma once
// What the tool reads of the kernel's network state (links, IPv4 routes, IPv4
// neighbours), as plain values so the rules over them run without a kernel.
#include <cstdint>
#include <string>
#include <vector>

struct KernelLink {
    int index = 0;
    std::string name;
    unsigned arpType = 0;       // ARPHRD_*
    std::string typeName;       // the kernel's name for the link type ("ether", "ppp", ...)
    std::string kind;           // driver kind ("veth", "dummy"); empty for hardware
    bool loopback = false;
    std::vector<uint8_t> hardwareAddress;
};

struct KernelRoute {
    int interfaceIndex = 0;
    std::string gateway;        // dotted; empty for a route straight onto the link
    uint32_t metric = 0;
    bool isDefault = false;     // 0.0.0.0/0 in the main table
};

struct KernelNeighbour {
    int interfaceIndex = 0;
    std::string address;        // dotted
    std::vector<uint8_t> linkLayerAddress; // empty while unresolved
};

struct KernelNetwork {
    std::vector<KernelLink> links;
    std::vector<KernelRoute> routes;
    std::vector<KernelNeighbour> neighbours;
};
