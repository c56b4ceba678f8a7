/*
 * Builds the change-detection snapshot from inventory records, keyed by device name, and compares
 * snapshots only by their primary entry. BuildNetworkSnapshot first writes every addressed service
 * as not primary. It then marks or adds the primary interface and fills the primary service
 * record. PrimaryInterfaceChanged reduces both snapshots to their flagged entries before comparing
 * them.
 */
#include "sys/NetworkSnapshot.h"

#include "store/KepLog.h"

#include <algorithm>

namespace {

const std::string kPrimary = "1";
const std::string kNotPrimary = "0";

NetworkSnapshotEntry entryOf(const KepNetInterface& service, const std::string& primaryFlag) {
    return {service.m_InterfaceServiceID, service.m_InterfaceIP, service.m_InterfaceGatewayIP, primaryFlag};
}

} // namespace

NetworkSnapshotRead BuildNetworkSnapshot(const std::vector<KepNetInterface>& services,
                                         const std::optional<std::string>& primaryInterface) {
    NetworkSnapshotRead result;
    for (const auto& service : services) {
        // Services without an IPv4 address get no entry here, though the primary one may still be
        // added below.
        if (service.m_InterfaceIP.empty()) continue;
        KEP_DEBUG("    (NETWORK) => <getNetworkSnapshot> walk through service %s at %s",
                  service.m_InterfaceServiceID.c_str(), service.m_InterfaceDeviceName.c_str());
        result.snapshot[service.m_InterfaceDeviceName] = entryOf(service, kNotPrimary);
    }
    // An empty snapshot returns without a primary, even when a primary interface is known.
    if (result.snapshot.empty() || !primaryInterface) return result;

    const auto primary = std::find_if(services.begin(), services.end(), [&](const KepNetInterface& service) {
        return service.m_InterfaceDeviceName == *primaryInterface;
    });
    if (primary == services.end()) return result;
    result.primary = PrimaryNetworkService{primary->m_InterfaceServiceID, primary->m_InterfaceDeviceName,
                                           primary->m_InterfaceIP.empty() ? std::nullopt
                                                                          : std::optional(primary->m_InterfaceIP),
                                           primary->m_InterfaceGatewayIP};
    if (auto entry = result.snapshot.find(*primaryInterface); entry != result.snapshot.end()) {
        entry->second[SNAPSHOT_PRIMARY] = kPrimary;
        KEP_DEBUG("    (NETWORK) => <getNetworkSnapshot> update %s to be the primary interface.", primaryInterface->c_str());
    } else {
        result.snapshot[*primaryInterface] = entryOf(*primary, kPrimary);
        KEP_DEBUG("    (NETWORK) => <getNetworkSnapshot> add the primary interface %s.", primaryInterface->c_str());
    }
    return result;
}

std::vector<std::string> PrimaryInterfaceSnapshot(const NetworkSnapshot& snapshot) {
    std::vector<std::string> primary;
    for (const auto& [name, entry] : snapshot)
        if (entry[SNAPSHOT_PRIMARY] == kPrimary) primary.insert(primary.end(), entry.begin(), entry.end());
    return primary;
}

bool PrimaryInterfaceChanged(const NetworkSnapshot& before, const NetworkSnapshot& after) {
    // Changes confined to non-primary entries leave both vectors equal; two snapshots without a
    // primary also compare equal.
    return PrimaryInterfaceSnapshot(before) != PrimaryInterfaceSnapshot(after);
}

std::string DescribeNetworkSnapshot(const NetworkSnapshot& snapshot) {
    std::string text = "{";
    // Entries appear in map order, sorted by interface name, each followed by "; ".
    for (const auto& [name, entry] : snapshot) {
        text += name + " = (" + entry[0] + ", " + entry[1] + ", " + entry[2] + ", " + entry[3] + "); ";
    }
    return text + "}";
}
