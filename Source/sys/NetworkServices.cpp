/*
 * Turns netlink facts into inventory records. Non-loopback links are ranked by their best default
 * route. Each gets a record with its MAC, first IPv4 address, mask, router and an active flag
 * chosen by device type. The records are then filtered by mode, with a VPN pseudo-interface
 * appended. Nothing here does I/O: the MAC map and the saved MAC come from the caller.
 */
#include "sys/NetworkServices.h"

#include "store/KepLog.h"

#include <algorithm>
#include <cstdint>
#include <linux/if.h> // IFF_LOWER_UP, which <net/if.h> lacks
#include <linux/if_arp.h>

namespace {

// Either signal marks loopback: the IFF_LOOPBACK flag or the ARP hardware type.
bool isLoopback(const LinkFact& link) { return (link.flags & IFF_LOOPBACK) != 0 || link.arpType == ARPHRD_LOOPBACK; }

// The lowest-metric default route of the interface, if it has one.
const RouteFact* defaultRouteOf(const NetworkFacts& facts, int index) {
    // Strict less-than keeps the earliest route in facts.routes when metrics tie.
    const RouteFact* best = nullptr;
    for (const auto& route : facts.routes)
        if (route.isDefault && route.interfaceIndex == index && (best == nullptr || route.metric < best->metric))
            best = &route;
    return best;
}

// Takes the first match, which by the kernel's address order is the interface's primary address.
const AddressFact* firstAddressOf(const NetworkFacts& facts, int index) {
    for (const auto& address : facts.addresses)
        if (address.interfaceIndex == index) return &address;
    return nullptr;
}

std::string netMaskText(int prefixLength) {
    const int bits = std::clamp(prefixLength, 0, 32);
    // Prefix 24 gives ~0 << 8 = 0xFFFFFF00, printed as 255.255.255.0. Prefix 0 is handled apart
    // because shifting a 32-bit value by 32 is undefined; out-of-range prefixes are clamped, so 40
    // gives 255.255.255.255.
    const uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
    return std::to_string(mask >> 24) + "." + std::to_string((mask >> 16) & 0xFF) + "." +
           std::to_string((mask >> 8) & 0xFF) + "." + std::to_string(mask & 0xFF);
}

std::string deviceTypeOf(const LinkFact& link) {
    if (link.arpType == ARPHRD_ETHER) return std::string(KEP_INTERFACE_TYPE_ETHERNET);
    if (link.arpType == ARPHRD_PPP) return std::string(KEP_INTERFACE_TYPE_PPP);
    // Other types keep the kernel's own name, such as "none" for a tun device, which matches
    // neither constant.
    return link.linkTypeName;
}

// The router of the service: the gateway of its best default route. A point-to-point
// link whose default route goes straight onto the link has its peer as router.
// (The other platform also read a router out of a "NetworkSignature" text when the
// router itself was missing; Linux keeps no such text, so there is no such fallback.)
std::string gatewayOf(const NetworkFacts& facts, int index) {
    const RouteFact* route = defaultRouteOf(facts, index);
    if (route == nullptr) return {};
    // Only when the route has no gateway does the peer of the first address serve as router;
    // without an address the router is empty.
    if (!route->gateway.empty()) return route->gateway;
    const AddressFact* address = firstAddressOf(facts, index);
    return address != nullptr ? address->peer : std::string();
}

KepNetInterface recordOf(const NetworkFacts& facts, const LinkFact& link, const MacAddressMap& macAddresses,
                         const std::optional<std::string>& savedMac) {
    KepNetInterface record;
    record.m_InterfaceServiceID = link.name;
    record.m_InterfaceDeviceName = link.name;
    record.m_InterfaceDeviceType = deviceTypeOf(link);
    // Virtual links report their driver kind (veth, tun); hardware falls back to the device type.
    record.m_InterfaceHardware = link.kind.empty() ? record.m_InterfaceDeviceType : link.kind;

    // Linux has no separately configured MAC to fall back on: the link's own address is it.
    if (const auto found = macAddresses.find(link.name); found != macAddresses.end()) {
        record.m_InterfaceMacAddress = found->second;
        KEP_DEBUG("\t (INTERFACE) ==>   - <GetAllNetworkInterfaceInfo> Found %s's Mac Address", link.name.c_str());
    }

    record.m_InterfaceGatewayIP = gatewayOf(facts, link.index);
    const AddressFact* address = firstAddressOf(facts, link.index);
    if (address != nullptr) {
        record.m_InterfaceIP = address->address;
        record.m_InterfaceNetMask = netMaskText(address->prefixLength);
    }

    const bool up = (link.flags & IFF_UP) != 0;
    // Types other than Ethernet and PPP never get m_FlagActive set here and keep the record's
    // default.
    if (IsInterfaceType(record.m_InterfaceDeviceType, KEP_INTERFACE_TYPE_ETHERNET)) {
        // Ethernet counts as active only when administratively up and the carrier is present
        // (IFF_LOWER_UP).
        record.m_FlagActive = up && (link.flags & IFF_LOWER_UP) != 0;
    } else if (IsInterfaceType(record.m_InterfaceDeviceType, KEP_INTERFACE_TYPE_PPP)) {
        // Only a PPP link without its own MAC borrows the saved one, which may itself be none.
        if (!record.m_InterfaceMacAddress) record.m_InterfaceMacAddress = savedMac;
        // A PPP link has live IPv4 state while it is up with an address.
        if (up && address != nullptr) {
            record.m_FlagActive = true;
            KEP_DEBUG("\t (INTERFACE) ==>   - <GetAllNetworkInterfaceInfo>  --> Active PPP interface (%s) is found. MAC: %s IP: %s",
                      link.name.c_str(), record.m_InterfaceMacAddress.value_or("(null)").c_str(),
                      record.m_InterfaceIP.c_str());
        }
    }
    return record;
}

bool admittedByMode(const KepNetInterface& record, int mode) {
    // Modes 0 and 1 differ only in the last flag passed to IsValidNetworkInterface; 2 admits every
    // record, and any other value admits none.
    switch (mode) {
    case 0: return IsValidNetworkInterface(&record, true, true);
    case 1: return IsValidNetworkInterface(&record, true, false);
    case 2: return true;
    default: return false;
    }
}

} // namespace

std::string MacAddressOfLink(const LinkFact& link) {
    // Loopback and nameless links yield no MAC, so they never enter the map or g_MacAddr.
    if (isLoopback(link) || link.name.empty()) return {};
    return ByteArrayToMacAddr(link.hardwareAddress.data(), link.hardwareAddress.size());
}

MacAddressMap MacAddressesOfLinks(const std::vector<LinkFact>& links) {
    MacAddressMap macAddresses;
    for (const auto& link : links)
        if (std::string mac = MacAddressOfLink(link); !mac.empty()) macAddresses[link.name] = std::move(mac);
    return macAddresses;
}

std::vector<int> ServiceOrder(const NetworkFacts& facts) {
    struct Ranked {
        bool hasDefault;
        uint32_t metric;
        int index;
    };
    std::vector<Ranked> ranked;
    for (const auto& link : facts.links) {
        if (isLoopback(link)) continue;
        const RouteFact* route = defaultRouteOf(facts, link.index);
        // Links without a default route rank with metric 0, so among themselves only the index
        // orders them.
        ranked.push_back({route != nullptr, route != nullptr ? route->metric : 0, link.index});
    }
    // Example: eth0 (index 2, metric 100), wlan0 (3, metric 600) and docker0 (4, no default) sort
    // to [2, 3, 4]; with a wlan0 metric of 50, wlan0 would come first.
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.hasDefault != b.hasDefault) return a.hasDefault;
        if (a.metric != b.metric) return a.metric < b.metric;
        return a.index < b.index;
    });
    std::vector<int> order;
    for (const auto& entry : ranked) order.push_back(entry.index);
    return order;
}

std::optional<int> PrimaryInterfaceIndex(const NetworkFacts& facts) {
    const auto order = ServiceOrder(facts);
    // Links without a default route sort last, so a front without one means no link has a default
    // route.
    if (order.empty() || defaultRouteOf(facts, order.front()) == nullptr) return std::nullopt;
    return order.front();
}

std::vector<KepNetInterface> BuildServiceRecords(const NetworkFacts& facts, const MacAddressMap& macAddresses,
                                                 const std::optional<std::string>& savedMac) {
    std::vector<KepNetInterface> records;
    // Indices come from facts.links, so linkByIndex finds each one and every ranked link yields a
    // record.
    for (int index : ServiceOrder(facts))
        if (const LinkFact* link = facts.linkByIndex(index)) records.push_back(recordOf(facts, *link, macAddresses, savedMac));
    return records;
}

std::vector<KepNetInterface> SelectInterfaces(const std::vector<KepNetInterface>& services, int mode,
                                              const VpnConnection& vpn, const std::optional<std::string>& savedMac) {
    std::vector<KepNetInterface> listed;
    for (const auto& record : services) {
        if (!admittedByMode(record, mode)) continue;
        KEP_DEBUG("\t (INTERFACE) ==>   - <GetAllNetworkInterfaceInfo>  --> This is a valid NIC(%s).",
                  record.m_InterfaceHardware.c_str());
        listed.push_back(record);
    }
    // The pseudo-interface is appended after the filter, whatever the mode, and only when a saved
    // MAC exists; an unnamed VPN gets an empty device name, and no service ID, gateway or mask is
    // set.
    if (vpn.ipAddress) {
        const std::string name = vpn.name.value_or("");
        if (savedMac) {
            KepNetInterface pseudo;
            pseudo.m_InterfaceDeviceName = name;
            pseudo.m_InterfaceDeviceType = std::string(KEP_INTERFACE_TYPE_ETHERNET);
            pseudo.m_InterfaceMacAddress = savedMac;
            pseudo.m_InterfaceIP = *vpn.ipAddress;
            pseudo.m_FlagActive = true;
            listed.push_back(pseudo);
            KEP_DEBUG("\t (INTERFACE) ==>   - <GetAllNetworkInterfaceInfo>  --> Added VPN Interface (%s). MAC: %s IP: %s",
                      name.c_str(), savedMac->c_str(), vpn.ipAddress->c_str());
        } else {
            KEP_ERROR("\t (INTERFACE) ==>   - <GetAllNetworkInterfaceInfo>  --> Not found saved MAC address for VPN Interface (%s) IP: %s",
                      name.c_str(), vpn.ipAddress->c_str());
        }
    }
    return listed;
}
