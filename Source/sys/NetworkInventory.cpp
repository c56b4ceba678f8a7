/*
 * Gathers the interface inventory, the MAC list and the change-detection snapshot from netlink
 * reads, and hands the facts to the pure rules of NetworkServices and NetworkSnapshot. MAC
 * retrieval is serialized by an atomic flag, so only one runs at a time. Each retrieval also
 * records the first MAC it finds in process-wide state behind a mutex; later, that MAC stands in
 * for PPP links and the VPN pseudo-interface. GetAllNetworkInterfaceInfo waits for its turn,
 * GetMacAddressList gives up at once, and ReadNetworkSnapshot computes MACs without taking a turn.
 */
#include "sys/NetworkInventory.h"

#include "store/KepLog.h"
#include "sys/NetlinkFacts.h"
#include "sys/VpnState.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace {

std::atomic_flag g_FlagGettingMacAddr = ATOMIC_FLAG_INIT;
std::mutex g_MacAddrMutex;
std::optional<std::string> g_MacAddr;

// One retrieval over links already read; false when another one holds the turn.
bool retrieveMacAddresses(const std::vector<LinkFact>& links, MacAddressMap& macAddresses) {
    // test_and_set both checks and claims the turn, so two callers cannot both proceed; the claim
    // is released only after the whole loop.
    if (g_FlagGettingMacAddr.test_and_set()) return false;
    for (const auto& link : links) {
        const std::string mac = MacAddressOfLink(link);
        if (mac.empty()) continue;
        // Entries already in the caller's map are kept, and a name found again is overwritten.
        macAddresses[link.name] = mac;
        std::lock_guard lock(g_MacAddrMutex);
        // Only the first MAC ever stored is kept; nothing here resets g_MacAddr, so later
        // retrievals leave it unchanged.
        if (!g_MacAddr) {
            g_MacAddr = mac;
            KEP_DEBUG("<GetMacAddressList> Saved %s's MAC address %s for VPN.", link.name.c_str(), mac.c_str());
        }
    }
    g_FlagGettingMacAddr.clear();
    return true;
}

} // namespace

std::optional<std::string> SavedMacAddress() {
    std::lock_guard lock(g_MacAddrMutex);
    return g_MacAddr;
}

bool GetMacAddressList(MacAddressMap& macAddresses) {
    // This early test only spares a netlink read; a retrieval can still start between it and the
    // claim, and then false comes back after the read.
    if (g_FlagGettingMacAddr.test(std::memory_order_acquire)) return false;
    const NetlinkReadResult read = ReadNetworkFacts(NETLINK_FACT_LINKS);
    return retrieveMacAddresses(read.facts.links, macAddresses);
}

std::vector<KepNetInterface> GetAllNetworkInterfaceInfo(int mode) {
    KEP_DEBUG("\t (INTERFACE) ==>   - <GetAllNetworkInterfaceInfo>  Search all network interfaces that have valid Mac addresses!");
    const NetlinkReadResult read = ReadNetworkFacts(NETLINK_FACT_LINKS | NETLINK_FACT_ADDRESSES | NETLINK_FACT_ROUTES);
    if (!read.ok())
        KEP_ERROR("\t (INTERFACE) ==>   - <GetAllNetworkInterfaceInfo>  Cannot read the network interfaces from the kernel: %s",
                  read.errorText.c_str());
    MacAddressMap macAddresses;
    // Yields and retries until the turn is free; unlike GetMacAddressList, this never gives up.
    while (!retrieveMacAddresses(read.facts.links, macAddresses)) {
        KEP_DEBUG("\t (INTERFACE) ==>   - <GetAllNetworkInterfaceInfo>  Waiting for the previous Mac address retrieval to finish! (Counter=%i)", 1);
        std::this_thread::yield();
    }
    const auto savedMac = SavedMacAddress();
    const auto services = BuildServiceRecords(read.facts, macAddresses, savedMac);
    return SelectInterfaces(services, mode, CurrentVpnConnection(), savedMac);
}

std::optional<NetworkSnapshotRead> ReadNetworkSnapshot() {
    const NetlinkReadResult read = ReadNetworkFacts(NETLINK_FACT_LINKS | NETLINK_FACT_ADDRESSES | NETLINK_FACT_ROUTES);
    if (!read.ok()) return std::nullopt;
    // MACs are computed directly here, without taking the retrieval turn or updating g_MacAddr;
    // only an already saved MAC is used.
    const auto services = BuildServiceRecords(read.facts, MacAddressesOfLinks(read.facts.links), SavedMacAddress());
    std::optional<std::string> primaryInterface;
    if (const auto index = PrimaryInterfaceIndex(read.facts))
        if (const LinkFact* link = read.facts.linkByIndex(*index)) primaryInterface = link->name;
    return BuildNetworkSnapshot(services, primaryInterface);
}
