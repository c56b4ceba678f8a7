#include "runtime/KernelNetwork.h"

#include <arpa/inet.h>
#include <linux/if.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <memory>
#include <netlink/addr.h>
#include <netlink/cache.h>
#include <netlink/netlink.h>
#include <netlink/route/link.h>
#include <netlink/route/neighbour.h>
#include <netlink/route/route.h>
#include <netlink/utils.h>
#include <sys/socket.h>

namespace {

// The kernel's own set of states that hold a usable link-layer address.
constexpr int kNeighbourValidStates = NUD_PERMANENT | NUD_NOARP | NUD_REACHABLE | NUD_PROBE | NUD_STALE | NUD_DELAY;

struct SocketDeleter {
    void operator()(nl_sock* socket) const { nl_socket_free(socket); }
};
struct CacheDeleter {
    void operator()(nl_cache* cache) const { nl_cache_free(cache); }
};
struct AddressDeleter {
    void operator()(nl_addr* address) const { nl_addr_put(address); }
};
struct NeighbourDeleter {
    void operator()(rtnl_neigh* neighbour) const { rtnl_neigh_put(neighbour); }
};
using SocketPtr = std::unique_ptr<nl_sock, SocketDeleter>;
using CachePtr = std::unique_ptr<nl_cache, CacheDeleter>;

std::string ipv4Text(nl_addr* address) {
    if (address == nullptr || nl_addr_get_family(address) != AF_INET || nl_addr_get_len(address) != 4) return {};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, nl_addr_get_binary_addr(address), text, sizeof text);
    return text;
}

std::vector<uint8_t> bytesOf(nl_addr* address) {
    if (address == nullptr) return {};
    const auto* data = static_cast<const uint8_t*>(nl_addr_get_binary_addr(address));
    return std::vector<uint8_t>(data, data + nl_addr_get_len(address));
}

SocketPtr connectedSocket(std::string& errorText) {
    SocketPtr socket(nl_socket_alloc());
    const int error = socket ? nl_connect(socket.get(), NETLINK_ROUTE) : -NLE_NOMEM;
    if (error < 0) {
        errorText = nl_geterror(error);
        return nullptr;
    }
    return socket;
}

template <typename Visit>
void forEachObject(nl_cache* cache, Visit visit) {
    for (nl_object* object = nl_cache_get_first(cache); object != nullptr; object = nl_cache_get_next(object)) visit(object);
}

void collectLinks(nl_cache* cache, std::vector<KernelLink>& links) {
    forEachObject(cache, [&](nl_object* object) {
        auto* link = reinterpret_cast<rtnl_link*>(object);
        KernelLink fact;
        fact.index = rtnl_link_get_ifindex(link);
        if (const char* name = rtnl_link_get_name(link)) fact.name = name;
        fact.arpType = rtnl_link_get_arptype(link);
        char typeName[64] = {};
        nl_llproto2str(static_cast<int>(fact.arpType), typeName, sizeof typeName);
        fact.typeName = typeName;
        if (const char* kind = rtnl_link_get_type(link)) fact.kind = kind;
        fact.loopback = (rtnl_link_get_flags(link) & IFF_LOOPBACK) != 0;
        fact.hardwareAddress = bytesOf(rtnl_link_get_addr(link));
        links.push_back(std::move(fact));
    });
}

void collectRoutes(nl_cache* cache, std::vector<KernelRoute>& routes) {
    forEachObject(cache, [&](nl_object* object) {
        auto* route = reinterpret_cast<rtnl_route*>(object);
        if (rtnl_route_get_family(route) != AF_INET || rtnl_route_get_table(route) != RT_TABLE_MAIN) return;
        if (rtnl_route_get_type(route) != RTN_UNICAST) return;
        nl_addr* destination = rtnl_route_get_dst(route);
        const bool isDefault = destination == nullptr || nl_addr_get_prefixlen(destination) == 0;
        for (int i = 0; i < rtnl_route_get_nnexthops(route); ++i) {
            rtnl_nexthop* hop = rtnl_route_nexthop_n(route, i);
            routes.push_back(KernelRoute{rtnl_route_nh_get_ifindex(hop), ipv4Text(rtnl_route_nh_get_gateway(hop)),
                                         rtnl_route_get_priority(route), isDefault});
        }
    });
}

void collectNeighbours(nl_cache* cache, std::vector<KernelNeighbour>& neighbours) {
    forEachObject(cache, [&](nl_object* object) {
        auto* neighbour = reinterpret_cast<rtnl_neigh*>(object);
        if (rtnl_neigh_get_family(neighbour) != AF_INET) return;
        KernelNeighbour fact;
        fact.interfaceIndex = rtnl_neigh_get_ifindex(neighbour);
        fact.address = ipv4Text(rtnl_neigh_get_dst(neighbour));
        const int state = rtnl_neigh_get_state(neighbour);
        if (state >= 0 && (state & kNeighbourValidStates) != 0) fact.linkLayerAddress = bytesOf(rtnl_neigh_get_lladdr(neighbour));
        if (!fact.address.empty()) neighbours.push_back(std::move(fact));
    });
}

} // namespace

std::optional<KernelNetwork> ReadKernelNetwork(unsigned parts, std::string& errorText) {
    SocketPtr socket = connectedSocket(errorText);
    if (!socket) return std::nullopt;
    KernelNetwork network;
    auto read = [&](unsigned part, auto allocate, auto collect) {
        if ((parts & part) == 0) return true;
        nl_cache* raw = nullptr;
        const int error = allocate(&raw);
        CachePtr cache(raw);
        if (error < 0 || !cache) {
            errorText = nl_geterror(error < 0 ? error : -NLE_NOMEM);
            return false;
        }
        collect(cache.get());
        return true;
    };
    const bool ok =
        read(KERNEL_LINKS, [&](nl_cache** c) { return rtnl_link_alloc_cache(socket.get(), AF_UNSPEC, c); },
             [&](nl_cache* c) { collectLinks(c, network.links); }) &&
        read(KERNEL_ROUTES, [&](nl_cache** c) { return rtnl_route_alloc_cache(socket.get(), AF_INET, 0, c); },
             [&](nl_cache* c) { collectRoutes(c, network.routes); }) &&
        read(KERNEL_NEIGHBOURS, [&](nl_cache** c) { return rtnl_neigh_alloc_cache(socket.get(), c); },
             [&](nl_cache* c) { collectNeighbours(c, network.neighbours); });
    if (!ok) return std::nullopt;
    return network;
}

bool DeleteNeighbourEntry(const std::string& ipAddress, int interfaceIndex, std::string& errorText) {
    SocketPtr socket = connectedSocket(errorText);
    if (!socket) return false;
    nl_addr* rawAddress = nullptr;
    int error = nl_addr_parse(ipAddress.c_str(), AF_INET, &rawAddress);
    std::unique_ptr<nl_addr, AddressDeleter> destination(rawAddress);
    std::unique_ptr<rtnl_neigh, NeighbourDeleter> neighbour(rtnl_neigh_alloc());
    if (error >= 0 && !neighbour) error = -NLE_NOMEM;
    if (error >= 0) {
        rtnl_neigh_set_family(neighbour.get(), AF_INET);
        rtnl_neigh_set_ifindex(neighbour.get(), interfaceIndex);
        error = rtnl_neigh_set_dst(neighbour.get(), destination.get());
    }
    if (error >= 0) error = rtnl_neigh_delete(socket.get(), neighbour.get(), 0);
    if (error < 0) {
        errorText = nl_geterror(error);
        return false;
    }
    return true;
}
