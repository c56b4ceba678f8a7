/*
 * Reads links, IPv4 addresses, IPv4 routes and IPv4 neighbours from the kernel through one libnl
 * route socket and copies them into plain NetworkFacts records. ReadNetworkFacts connects the
 * socket. For each requested kind it then dumps a libnl cache, passes it to the matching collector
 * and frees it. The collectors walk the cache objects, keep the entries they select and turn
 * addresses into dotted text or raw bytes. The first failure stops all later dumps, and the result
 * then holds no facts, only the failure kind and libnl's error text.
 */
#include "sys/NetlinkFacts.h"

#include <algorithm>
#include <arpa/inet.h>
#include <linux/if_arp.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <memory>
#include <netlink/addr.h>
#include <netlink/cache.h>
#include <netlink/netlink.h>
#include <netlink/route/addr.h>
#include <netlink/route/link.h>
#include <netlink/route/neighbour.h>
#include <netlink/route/route.h>
#include <netlink/utils.h>
#include <sys/socket.h>

namespace {

// The kernel's own set of states that hold a usable link-layer address.
constexpr int kNeighbourValidStates = NUD_PERMANENT | NUD_NOARP | NUD_REACHABLE | NUD_PROBE | NUD_STALE | NUD_DELAY;

// These deleters let unique_ptr free the socket and each cache on every return path.
struct SocketDeleter {
    void operator()(nl_sock* socket) const { nl_socket_free(socket); }
};
struct CacheDeleter {
    void operator()(nl_cache* cache) const { nl_cache_free(cache); }
};
using CachePtr = std::unique_ptr<nl_cache, CacheDeleter>;

std::string ipv4Text(nl_addr* address) {
    // Anything other than a four-byte AF_INET address gives an empty string, which the collectors
    // treat as having no address.
    if (address == nullptr || nl_addr_get_family(address) != AF_INET || nl_addr_get_len(address) != 4) return {};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, nl_addr_get_binary_addr(address), text, sizeof text);
    return text;
}

// Copies the raw address bytes, for example six for an Ethernet MAC. A null address gives an empty
// vector.
std::vector<uint8_t> bytesOf(nl_addr* address) {
    if (address == nullptr) return {};
    const auto* data = static_cast<const uint8_t*>(nl_addr_get_binary_addr(address));
    return std::vector<uint8_t>(data, data + nl_addr_get_len(address));
}

template <typename Visit>
void forEachObject(nl_cache* cache, Visit visit) {
    for (nl_object* object = nl_cache_get_first(cache); object != nullptr; object = nl_cache_get_next(object))
        visit(object);
}

void collectLinks(nl_cache* cache, std::vector<LinkFact>& links) {
    forEachObject(cache, [&](nl_object* object) {
        auto* link = reinterpret_cast<rtnl_link*>(object);
        LinkFact fact;
        fact.index = rtnl_link_get_ifindex(link);
        if (const char* name = rtnl_link_get_name(link)) fact.name = name;
        fact.arpType = rtnl_link_get_arptype(link);
        char typeName[64] = {};
        // Fills typeName with libnl's name for the ARP hardware type. The zeroed buffer and the
        // size passed in keep the text terminated and bounded.
        nl_llproto2str(static_cast<int>(fact.arpType), typeName, sizeof typeName);
        // Named as `ip link` shows it ("link/none"); libnl calls it "nohdr".
        fact.linkTypeName = fact.arpType == ARPHRD_NONE ? "none" : typeName;
        if (const char* kind = rtnl_link_get_type(link)) fact.kind = kind;
        fact.flags = rtnl_link_get_flags(link);
        fact.hardwareAddress = bytesOf(rtnl_link_get_addr(link));
        links.push_back(std::move(fact));
    });
    // Sorting by interface index gives callers the same order whatever order the dump used.
    std::sort(links.begin(), links.end(), [](const LinkFact& a, const LinkFact& b) { return a.index < b.index; });
}

void collectAddresses(nl_cache* cache, std::vector<AddressFact>& addresses) {
    forEachObject(cache, [&](nl_object* object) {
        auto* address = reinterpret_cast<rtnl_addr*>(object);
        if (rtnl_addr_get_family(address) != AF_INET) return;
        AddressFact fact;
        fact.interfaceIndex = rtnl_addr_get_ifindex(address);
        fact.address = ipv4Text(rtnl_addr_get_local(address));
        fact.prefixLength = rtnl_addr_get_prefixlen(address);
        fact.peer = ipv4Text(rtnl_addr_get_peer(address));
        // A peer equal to the local address is dropped, so peer is set only when a distinct remote
        // end exists.
        if (fact.peer == fact.address) fact.peer.clear();
        if (!fact.address.empty()) addresses.push_back(std::move(fact));
    });
}

void collectRoutes(nl_cache* cache, std::vector<RouteFact>& routes) {
    forEachObject(cache, [&](nl_object* object) {
        auto* route = reinterpret_cast<rtnl_route*>(object);
        // Only IPv4 unicast routes in the main table are kept; every other table and route type is
        // skipped.
        if (rtnl_route_get_family(route) != AF_INET || rtnl_route_get_table(route) != RT_TABLE_MAIN) return;
        if (rtnl_route_get_type(route) != RTN_UNICAST) return;
        nl_addr* destination = rtnl_route_get_dst(route);
        const bool isDefault = destination == nullptr || nl_addr_get_prefixlen(destination) == 0;
        // One RouteFact is made per next hop. A multipath route with two gateways therefore yields
        // two facts with the same metric and isDefault.
        for (int i = 0; i < rtnl_route_get_nnexthops(route); ++i) {
            rtnl_nexthop* hop = rtnl_route_nexthop_n(route, i);
            RouteFact fact;
            fact.interfaceIndex = rtnl_route_nh_get_ifindex(hop);
            fact.gateway = ipv4Text(rtnl_route_nh_get_gateway(hop));
            fact.metric = rtnl_route_get_priority(route);
            fact.isDefault = isDefault;
            routes.push_back(std::move(fact));
        }
    });
}

void collectNeighbours(nl_cache* cache, std::vector<NeighbourFact>& neighbours) {
    forEachObject(cache, [&](nl_object* object) {
        auto* neighbour = reinterpret_cast<rtnl_neigh*>(object);
        if (rtnl_neigh_get_family(neighbour) != AF_INET) return;
        NeighbourFact fact;
        fact.interfaceIndex = rtnl_neigh_get_ifindex(neighbour);
        fact.address = ipv4Text(rtnl_neigh_get_dst(neighbour));
        // Only a valid state vouches for the link-layer address; the kernel sends none
        // for incomplete and failed entries anyway.
        const int state = rtnl_neigh_get_state(neighbour);
        // A negative state is treated as unknown. Link-layer bytes are copied only for the valid
        // states, and otherwise the fact keeps an empty address.
        if (state >= 0 && (state & kNeighbourValidStates) != 0) fact.linkLayerAddress = bytesOf(rtnl_neigh_get_lladdr(neighbour));
        if (!fact.address.empty()) neighbours.push_back(std::move(fact));
    });
}

} // namespace

NetlinkReadResult ReadNetworkFacts(unsigned kinds) {
    NetlinkReadResult result;
    std::unique_ptr<nl_sock, SocketDeleter> socket(nl_socket_alloc());
    // A failed socket allocation is reported through the same path as a connect error, as
    // -NLE_NOMEM.
    int error = socket ? nl_connect(socket.get(), NETLINK_ROUTE) : -NLE_NOMEM;
    if (error < 0) {
        result.failure = NetlinkReadFailure::Socket;
        result.errorText = nl_geterror(error);
        return result;
    }

    // error is shared with the socket step. A dump is skipped when its bit is missing from kinds
    // or when an earlier step has already failed.
    auto dump = [&](unsigned kind, auto allocate, auto collect) {
        if ((kinds & kind) == 0 || !result.ok()) return;
        nl_cache* raw = nullptr;
        error = allocate(&raw);
        CachePtr cache(raw);
        // A success code that comes with a null cache still counts as a failure and is reported as
        // out of memory.
        if (error < 0 || !cache) {
            result.failure = NetlinkReadFailure::Dump;
            result.errorText = nl_geterror(error < 0 ? error : -NLE_NOMEM);
            return;
        }
        collect(cache.get());
    };
    NetworkFacts& facts = result.facts;
    dump(NETLINK_FACT_LINKS, [&](nl_cache** c) { return rtnl_link_alloc_cache(socket.get(), AF_UNSPEC, c); },
         [&](nl_cache* c) { collectLinks(c, facts.links); });
    dump(NETLINK_FACT_ADDRESSES, [&](nl_cache** c) { return rtnl_addr_alloc_cache(socket.get(), c); },
         [&](nl_cache* c) { collectAddresses(c, facts.addresses); });
    dump(NETLINK_FACT_ROUTES, [&](nl_cache** c) { return rtnl_route_alloc_cache(socket.get(), AF_INET, 0, c); },
         [&](nl_cache* c) { collectRoutes(c, facts.routes); });
    dump(NETLINK_FACT_NEIGHBOURS, [&](nl_cache** c) { return rtnl_neigh_alloc_cache(socket.get(), c); },
         [&](nl_cache* c) { collectNeighbours(c, facts.neighbours); });
    // Tables read before the failure are thrown away, so callers never get some kinds filled and
    // others silently missing.
    if (!result.ok()) result.facts = NetworkFacts{};
    return result;
}
