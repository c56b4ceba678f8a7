#pragma once
// The tool's own, reduced interface inventory: every interface in service order with the
// few fields that lease renewal needs. No activity test, no VPN pseudo-interface.
#include "logic/KernelFacts.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct LeasekickInterface {
    std::string m_InterfaceServiceID;    // the interface name (a "service" is an interface)
    std::string m_InterfaceDeviceName;
    std::string m_InterfaceDeviceType;   // "Ethernet", "PPP" or the kernel's type name
    std::string m_InterfaceHardware;     // the driver kind, else the type
    std::string m_InterfaceMacAddress;   // "AA:BB:CC:DD:EE:FF"; empty without a link-layer address
    std::string m_InterfaceGatewayIP;    // the gateway of the interface's best default route
    int m_InterfaceIndex = 0;            // the kernel's index, for the client lookups
    bool m_FlagActive = false;           // not tested by the tool; always false
};

// Service order: interfaces with an IPv4 default route by their lowest metric, then the
// rest, each group by index. The loopback interface is no service.
std::vector<LeasekickInterface> BuildReducedInventory(const KernelNetwork& network);

// The first record whose MAC equals `macAddress` without regard to case; a record
// without a MAC matches nothing.
std::optional<LeasekickInterface> FindInterfaceByMac(const std::vector<LeasekickInterface>& inventory,
                                                     std::string_view macAddress);
