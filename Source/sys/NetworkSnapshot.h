#pragma once
// The network snapshot that change detection compares: interface name → [service ID,
// first IPv4 address, router, primary flag "1"/"0"], and the primary interface's part
// of it. Pure logic over inventory records.
#include "sys/KepNetInterface.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

enum SnapshotField { SNAPSHOT_SERVICE = 0, SNAPSHOT_ADDRESS = 1, SNAPSHOT_ROUTER = 2, SNAPSHOT_PRIMARY = 3 };
using NetworkSnapshotEntry = std::array<std::string, 4>;
using NetworkSnapshot = std::map<std::string, NetworkSnapshotEntry>;

// What the agent keeps of the primary service (m_PrimaryNetworkService and companions).
struct PrimaryNetworkService {
    std::string service;
    std::string interfaceName;
    std::optional<std::string> ip; // none when the primary interface has no address
    std::string gatewayIP;
    bool operator==(const PrimaryNetworkService&) const = default;
};

struct NetworkSnapshotRead {
    NetworkSnapshot snapshot;
    // Set whenever the snapshot is not empty and a primary interface exists; an empty
    // snapshot leaves the caller's primary fields as they were.
    std::optional<PrimaryNetworkService> primary;
};

// Entries for the services with an IPv4 address; the primary interface's entry is
// flagged "1" (and added when it has no address). No entry at all: empty snapshot and
// no primary.
NetworkSnapshotRead BuildNetworkSnapshot(const std::vector<KepNetInterface>& services,
                                         const std::optional<std::string>& primaryInterface);

// The four strings of every entry flagged "1", in the snapshot's order.
std::vector<std::string> PrimaryInterfaceSnapshot(const NetworkSnapshot& snapshot);

// Discovery must start over exactly when the primary service, its address or its router
// moved; other interfaces changing only refresh the stored snapshot.
bool PrimaryInterfaceChanged(const NetworkSnapshot& before, const NetworkSnapshot& after);

// "{eth0 = (eth0, 10.0.0.2, 10.0.0.1, 1); ...}" for log lines.
std::string DescribeNetworkSnapshot(const NetworkSnapshot& snapshot);
