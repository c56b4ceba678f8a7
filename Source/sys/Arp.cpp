/*
 * Decides whether an IPv4 address has a resolved entry in the kernel's neighbour table, and sends
 * the probe that prompts resolution. findIPInArpTable reads links and neighbours over netlink and
 * hands them to FindIPInNeighbours. That function walks the neighbours in order and lets the first
 * entry with the searched address decide; links only supply interface names for the log.
 */
#include "sys/Arp.h"

#include "store/KepLog.h"
#include "sys/KepNetInterface.h"
#include "sys/NetlinkFacts.h"
#include "sys/TextUtils.h"

#include <array>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::string interfaceNameOf(const NetworkFacts& facts, int index) {
    const LinkFact* link = facts.linkByIndex(index);
    // An interface index with no matching link is logged by its number.
    return link != nullptr ? link->name : std::to_string(index);
}

} // namespace

int FindIPInNeighbours(const std::string& ipAddress, const NetworkFacts& facts) {
    // The classic conversion: anything it cannot read becomes the all-ones address.
    const in_addr_t searched = inet_addr(ipAddress.c_str());
    const char* wanted = ipAddress.c_str();
    int result = -1;
    for (const auto& entry : facts.neighbours) {
        const std::string name = interfaceNameOf(facts, entry.interfaceIndex);
        const int count = static_cast<int>(entry.linkLayerAddress.size());
        const std::string bytes = BytesToHexString(entry.linkLayerAddress.data(), entry.linkLayerAddress.size());
        KEP_DEBUG("    (VLAN) => <findIPInArpTable> Dest IP:%s on %s , Link level address length=%d, MAC:%s.",
                  entry.address.c_str(), name.c_str(), count, bytes.c_str());
        if (searched == INADDR_NONE) {
            KEP_DEBUG("    (VLAN) => <findIPInArpTable> !!! This is an invalid MAC address. ( Dest IP:%s on %s , Link level address length=%d, MAC:%s ) !!!",
                      wanted, name.c_str(), count, bytes.c_str());
            continue;
        }
        if (inet_addr(entry.address.c_str()) == searched) {
            if (count > 0) {
                KEP_DEBUG("    (VLAN) => <findIPInArpTable> Found the IP that matches the MAC address. ( Dest IP:%s on %s , Link level address length=%d, MAC:%s )",
                          wanted, name.c_str(), count, bytes.c_str());
                return 1;
            }
            KEP_DEBUG("    (VLAN) => <findIPInArpTable> IP was removed from the ARP table but adding it back by sending an UDP to Gateway was incomplete! This is considered as an invalid ARP entry(as if it can not be added back because it is not in the right subnet). ( Dest IP:%s on %s , Link level address length=%d, MAC:%s )",
                      wanted, name.c_str(), count, bytes.c_str());
            return 0;
        }
        KEP_DEBUG("    (VLAN) => <findIPInArpTable> This is NOT the IP that matches the MAC address we are looking for. ( Dest IP:%s on %s , Link level address length=%d, MAC:%s )",
                  wanted, name.c_str(), count, bytes.c_str());
        result = 0;
    }
    return result;
}

int findIPInArpTable(const std::string& ipAddress) {
    const NetlinkReadResult read = ReadNetworkFacts(NETLINK_FACT_LINKS | NETLINK_FACT_NEIGHBOURS);
    // Both read failures give 0, so the result alone does not distinguish them from an absent or
    // unresolved address.
    if (read.failure == NetlinkReadFailure::Socket) {
        KEP_DEBUG("    (VLAN) => <findIPInArpTable> !!! Error creating PF_ROUTE socket !!! - %s", read.errorText.c_str());
        return 0;
    }
    if (read.failure == NetlinkReadFailure::Dump) {
        KEP_DEBUG("    (VLAN) => <findIPInArpTable> !!! Can NOT retrieve the route entry !!!");
        return 0;
    }
    return FindIPInNeighbours(ipAddress, read.facts);
}

bool UseUDPtoGetArpEntry(const std::string& ipAddress) {
    // Non-blocking, so neither connect nor send waits; close-on-exec keeps the descriptor out of
    // child processes.
    const int descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        KEP_DEBUG("    (VLAN) => <UseUDPtoGetArpEntry> Socket Reference is null. Can not connect to the host(%s).", ipAddress.c_str());
        return false;
    }
    std::array<uint8_t, 4> bytes{};
    IPv4ToByteArray(ipAddress, bytes);
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(80);
    std::memcpy(&destination.sin_addr, bytes.data(), bytes.size());

    bool sent = false;
    // Connecting a UDP socket only fixes the destination and route; no packet leaves until send.
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&destination), sizeof destination) != 0) {
        KEP_DEBUG("    (VLAN) => <UseUDPtoGetArpEntry> !!! Socket connect to host error code: %d !!!", errno);
    } else {
        const char payload = '1';
        // Queuing the datagram makes the kernel resolve the next hop's link-layer address. A
        // return of 1 means it was accepted, not delivered, and no reply is read; MSG_NOSIGNAL
        // avoids SIGPIPE.
        if (::send(descriptor, &payload, 1, MSG_DONTWAIT | MSG_NOSIGNAL) == 1) {
            sent = true;
        } else {
            KEP_DEBUG("    (VLAN) => <UseUDPtoGetArpEntry> !!! Socket send packet error code: %d !!!", errno);
        }
    }
    ::close(descriptor);
    return sent;
}
