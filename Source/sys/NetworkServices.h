#pragma once
// The inventory's rules over plain kernel facts: which interfaces are services, their
// order, the record of each, the primary interface and the selection by mode. No I/O.
#include "sys/KepNetInterface.h"
#include "sys/NetworkFacts.h"
#include "sys/VpnState.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

using MacAddressMap = std::map<std::string, std::string>; // device name → "AA:BB:..."

// The MAC of a link, empty when it has no link-layer address. The loopback link has
// none here: Linux gives it an all-zero address where the BSD stack gives it none.
std::string MacAddressOfLink(const LinkFact& link);

// Device name → MAC of every link that has one.
MacAddressMap MacAddressesOfLinks(const std::vector<LinkFact>& links);

// Service order: links with an IPv4 default route by their lowest default-route metric,
// then the others, each group by interface index. The loopback link is no service.
std::vector<int> ServiceOrder(const NetworkFacts& facts);

// The interface of the lowest-metric default route (ties: lowest index); none without one.
std::optional<int> PrimaryInterfaceIndex(const NetworkFacts& facts);

// One record per service, in service order, before any mode is applied. `savedMac`
// (g_MacAddr) stands in for a PPP link without an address of its own.
std::vector<KepNetInterface> BuildServiceRecords(const NetworkFacts& facts, const MacAddressMap& macAddresses,
                                                 const std::optional<std::string>& savedMac);

// The listing of one inventory: the records that `mode` admits (0: active with gateway,
// 1: active, 2: all, other: none), then the VPN pseudo-interface while a VPN address is
// recorded and a saved MAC can stand for it.
std::vector<KepNetInterface> SelectInterfaces(const std::vector<KepNetInterface>& services, int mode,
                                              const VpnConnection& vpn, const std::optional<std::string>& savedMac);
