/*
 * Builds an interface inventory from kernel facts: each link except loopback becomes one
 * LeasekickInterface record, with links that have a default route first, then lower metric, then
 * lower index. FindInterfaceByMac then picks a record from that list by MAC, ignoring case.
 */
#include "logic/ReducedInventory.h"

#include "logic/AddressText.h"

#include <algorithm>
#include <linux/if_arp.h>

namespace {

const KernelRoute* bestDefaultRoute(const KernelNetwork& network, int index) {
    const KernelRoute* best = nullptr;
    // The lowest metric wins; on equal metrics the first route listed is kept.
    for (const auto& route : network.routes)
        if (route.isDefault && route.interfaceIndex == index && (best == nullptr || route.metric < best->metric))
            best = &route;
    return best;
}

std::string deviceTypeOf(const KernelLink& link) {
    if (link.arpType == ARPHRD_ETHER) return "Ethernet";
    if (link.arpType == ARPHRD_PPP) return "PPP";
    // Other link types keep the kernel's own type name.
    return link.typeName;
}

LeasekickInterface recordOf(const KernelNetwork& network, const KernelLink& link) {
    LeasekickInterface record;
    record.m_InterfaceServiceID = link.name;
    record.m_InterfaceDeviceName = link.name;
    record.m_InterfaceDeviceType = deviceTypeOf(link);
    // The driver kind, such as "veth", is used when there is one, else the device type such as
    // "Ethernet".
    record.m_InterfaceHardware = link.kind.empty() ? record.m_InterfaceDeviceType : link.kind;
    record.m_InterfaceMacAddress = MacText(link.hardwareAddress.data(), link.hardwareAddress.size());
    // A link without a default route keeps an empty gateway.
    if (const KernelRoute* route = bestDefaultRoute(network, link.index)) record.m_InterfaceGatewayIP = route->gateway;
    record.m_InterfaceIndex = link.index;
    return record;
}

} // namespace

std::vector<LeasekickInterface> BuildReducedInventory(const KernelNetwork& network) {
    struct Ranked {
        bool hasDefault;
        uint32_t metric;
        const KernelLink* link;
    };
    std::vector<Ranked> ranked;
    for (const auto& link : network.links) {
        // A link is dropped when flagged as loopback or when its ARP type is loopback.
        if (link.loopback || link.arpType == ARPHRD_LOOPBACK) continue;
        const KernelRoute* route = bestDefaultRoute(network, link.index);
        // A link without a default route gets metric 0 but still sorts after every routed link,
        // since hasDefault is compared first.
        ranked.push_back({route != nullptr, route != nullptr ? route->metric : 0, &link});
    }
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        // Link 3 with metric 100, link 2 with metric 600 and link 1 without a route sort as 3, 2,
        // 1.
        if (a.hasDefault != b.hasDefault) return a.hasDefault;
        if (a.metric != b.metric) return a.metric < b.metric;
        return a.link->index < b.link->index;
    });
    std::vector<LeasekickInterface> inventory;
    for (const auto& entry : ranked) inventory.push_back(recordOf(network, *entry.link));
    return inventory;
}

std::optional<LeasekickInterface> FindInterfaceByMac(const std::vector<LeasekickInterface>& inventory,
                                                     std::string_view macAddress) {
    const std::string wanted = UpperCaseText(macAddress);
    for (const auto& record : inventory)
        if (!record.m_InterfaceMacAddress.empty() && UpperCaseText(record.m_InterfaceMacAddress) == wanted) return record;
    return std::nullopt;
}
