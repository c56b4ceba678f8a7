/*
 * Reads links, routes and neighbours through ReadNetworkFacts and converts them into the tool's
 * KernelNetwork records. It also deletes one IPv4 neighbour entry through its own libnl route
 * socket. The unique_ptr deleters release libnl objects with libnl's free and put calls.
 */
#include "runtime/KernelNetwork.h"

#include "sys/NetlinkFacts.h"

#include <linux/if.h>
#include <memory>
#include <netlink/addr.h>
#include <netlink/netlink.h>
#include <netlink/route/neighbour.h>
#include <sys/socket.h>

namespace {

struct SocketDeleter {
    void operator()(nl_sock* socket) const { nl_socket_free(socket); }
};
struct AddressDeleter {
    void operator()(nl_addr* address) const { nl_addr_put(address); }
};
struct NeighbourDeleter {
    void operator()(rtnl_neigh* neighbour) const { rtnl_neigh_put(neighbour); }
};
using SocketPtr = std::unique_ptr<nl_sock, SocketDeleter>;

// Allocates and connects a NETLINK_ROUTE socket. On failure it returns null and `errorText` holds
// libnl's message; a failed allocation is reported as NLE_NOMEM.
SocketPtr connectedSocket(std::string& errorText) {
    SocketPtr socket(nl_socket_alloc());
    const int error = socket ? nl_connect(socket.get(), NETLINK_ROUTE) : -NLE_NOMEM;
    if (error < 0) {
        errorText = nl_geterror(error);
        return nullptr;
    }
    return socket;
}

// Maps the tool's part bits to the reader's fact kinds: KERNEL_LINKS | KERNEL_ROUTES gives
// NETLINK_FACT_LINKS | NETLINK_FACT_ROUTES, and other bits are dropped.
unsigned factKindsOf(unsigned parts) {
    return ((parts & KERNEL_LINKS) != 0 ? NETLINK_FACT_LINKS : 0u) |
           ((parts & KERNEL_ROUTES) != 0 ? NETLINK_FACT_ROUTES : 0u) |
           ((parts & KERNEL_NEIGHBOURS) != 0 ? NETLINK_FACT_NEIGHBOURS : 0u);
}

} // namespace

// The reading itself is the agent's netlink reader (kep_netlink: libnl only, no event log);
// the tool keeps its own reduced record of what it read.
std::optional<KernelNetwork> ReadKernelNetwork(unsigned parts, std::string& errorText) {
    NetlinkReadResult read = ReadNetworkFacts(factKindsOf(parts));
    if (!read.ok()) {
        errorText = read.errorText;
        return std::nullopt;
    }
    KernelNetwork network;
    // Strings are moved out of the read result, which is not used afterwards; a link counts as
    // loopback when IFF_LOOPBACK is set in its flags.
    for (auto& link : read.facts.links)
        network.links.push_back(KernelLink{link.index, std::move(link.name), link.arpType, std::move(link.linkTypeName),
                                           std::move(link.kind), (link.flags & IFF_LOOPBACK) != 0,
                                           std::move(link.hardwareAddress)});
    for (auto& route : read.facts.routes)
        network.routes.push_back(KernelRoute{route.interfaceIndex, std::move(route.gateway), route.metric, route.isDefault});
    for (auto& neighbour : read.facts.neighbours)
        network.neighbours.push_back(
            KernelNeighbour{neighbour.interfaceIndex, std::move(neighbour.address), std::move(neighbour.linkLayerAddress)});
    return network;
}

bool DeleteNeighbourEntry(const std::string& ipAddress, int interfaceIndex, std::string& errorText) {
    SocketPtr socket = connectedSocket(errorText);
    if (!socket) return false;
    nl_addr* rawAddress = nullptr;
    // `error` carries the first failure through the steps: a bad address, a failed allocation or a
    // rejected destination each skips the delete.
    int error = nl_addr_parse(ipAddress.c_str(), AF_INET, &rawAddress);
    std::unique_ptr<nl_addr, AddressDeleter> destination(rawAddress);
    std::unique_ptr<rtnl_neigh, NeighbourDeleter> neighbour(rtnl_neigh_alloc());
    if (error >= 0 && !neighbour) error = -NLE_NOMEM;
    if (error >= 0) {
        rtnl_neigh_set_family(neighbour.get(), AF_INET);
        rtnl_neigh_set_ifindex(neighbour.get(), interfaceIndex);
        error = rtnl_neigh_set_dst(neighbour.get(), destination.get());
    }
    // With flags 0, the kernel removes the entry that matches the family, interface index and
    // destination.
    if (error >= 0) error = rtnl_neigh_delete(socket.get(), neighbour.get(), 0);
    if (error < 0) {
        errorText = nl_geterror(error);
        return false;
    }
    return true;
}
