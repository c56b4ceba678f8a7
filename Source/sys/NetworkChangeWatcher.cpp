/*
 * Watches a netlink route socket subscribed to link, IPv4 address and IPv4 route notifications,
 * and reports which interfaces they touched. open() sets up a nonblocking socket with onMessage as
 * the handler for each valid message. processPending() drains the socket, and while it does,
 * onMessage uses collectNames to append interface names to pending_. Once the socket is empty, the
 * names are sorted, deduplicated and passed to the callback; if the kernel dropped notifications,
 * an empty list is passed instead. waitForChanges() adds only a poll for readability in front of
 * processPending().
 */
#include "sys/NetworkChangeWatcher.h"

#include "store/KepLog.h"

#include <algorithm>
#include <cerrno>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>
#include <netlink/socket.h>
#include <poll.h>

namespace {

// Falls back to the decimal index when the index no longer resolves to a name. Index 0 or below
// gives an empty string, which add() discards.
std::string nameOfIndex(int index) {
    char name[IF_NAMESIZE] = {};
    if (index > 0 && if_indextoname(static_cast<unsigned>(index), name) != nullptr) return name;
    return index > 0 ? std::to_string(index) : std::string();
}

std::string attributeText(nlattr* attribute) {
    // A netlink string attribute need not end in NUL within its length, so strnlen keeps the copy
    // inside the payload.
    if (attribute == nullptr || nla_len(attribute) <= 0) return {};
    const char* text = static_cast<const char*>(nla_data(attribute));
    return std::string(text, strnlen(text, static_cast<size_t>(nla_len(attribute))));
}

// The interfaces one link, address or route notification is about.
void collectNames(nlmsghdr* header, std::vector<std::string>& names) {
    auto add = [&](std::string name) {
        // An address label "eth0:1" names its interface before the colon.
        if (const auto colon = name.find(':'); colon != std::string::npos) name.resize(colon);
        if (!name.empty()) names.push_back(std::move(name));
    };
    switch (header->nlmsg_type) {
    case RTM_NEWLINK:
    case RTM_DELLINK: {
        // Messages too short to hold the family header are ignored rather than read past their
        // end.
        if (!nlmsg_valid_hdr(header, sizeof(ifinfomsg))) return;
        const auto* info = static_cast<const ifinfomsg*>(nlmsg_data(header));
        std::string name = attributeText(nlmsg_find_attr(header, sizeof(ifinfomsg), IFLA_IFNAME));
        // The name carried in the message is preferred. The index lookup is used only when that
        // attribute is absent or empty.
        add(name.empty() ? nameOfIndex(info->ifi_index) : name);
        return;
    }
    case RTM_NEWADDR:
    case RTM_DELADDR: {
        if (!nlmsg_valid_hdr(header, sizeof(ifaddrmsg))) return;
        const auto* info = static_cast<const ifaddrmsg*>(nlmsg_data(header));
        std::string name = attributeText(nlmsg_find_attr(header, sizeof(ifaddrmsg), IFA_LABEL));
        add(name.empty() ? nameOfIndex(static_cast<int>(info->ifa_index)) : name);
        return;
    }
    case RTM_NEWROUTE:
    case RTM_DELROUTE: {
        if (!nlmsg_valid_hdr(header, sizeof(rtmsg))) return;
        // The outgoing-interface attribute must hold a full 32 bits before nla_get_u32 reads it.
        if (nlattr* oif = nlmsg_find_attr(header, sizeof(rtmsg), RTA_OIF); oif != nullptr && nla_len(oif) >= 4)
            add(nameOfIndex(static_cast<int>(nla_get_u32(oif))));
        if (nlattr* multipath = nlmsg_find_attr(header, sizeof(rtmsg), RTA_MULTIPATH)) {
            int remaining = nla_len(multipath);
            auto* hop = static_cast<rtnexthop*>(nla_data(multipath));
            // Walks the multipath next hops while each rtnexthop fits in the bytes left. A length
            // that is too short or too long ends the walk instead of reading beyond the attribute.
            while (remaining >= static_cast<int>(sizeof(rtnexthop)) && hop->rtnh_len >= sizeof(rtnexthop) &&
                   hop->rtnh_len <= remaining) {
                add(nameOfIndex(hop->rtnh_ifindex));
                remaining -= RTNH_ALIGN(hop->rtnh_len);
                hop = RTNH_NEXT(hop);
            }
        }
        return;
    }
    default: return;
    }
}

} // namespace

NetworkChangeWatcher::NetworkChangeWatcher(Callback callback) : callback_(std::move(callback)) {}

NetworkChangeWatcher::~NetworkChangeWatcher() {
    if (socket_ != nullptr) nl_socket_free(socket_);
}

bool NetworkChangeWatcher::open() {
    if (socket_ != nullptr) return true;
    nl_sock* socket = nl_socket_alloc();
    int error = socket != nullptr ? 0 : -NLE_NOMEM;
    if (error == 0) {
        // Notifications carry no sequence numbers of ours.
        nl_socket_disable_seq_check(socket);
        // this is passed to libnl as the callback argument, so the watcher must stay at the same
        // address while the socket exists. Copying is deleted.
        nl_socket_modify_cb(socket, NL_CB_VALID, NL_CB_CUSTOM, &NetworkChangeWatcher::onMessage, this);
        error = nl_connect(socket, NETLINK_ROUTE);
    }
    if (error == 0) error = nl_socket_add_memberships(socket, RTNLGRP_LINK, RTNLGRP_IPV4_IFADDR, RTNLGRP_IPV4_ROUTE, 0);
    // Nonblocking lets processPending drain the socket until -NLE_AGAIN instead of blocking on the
    // last read.
    if (error == 0) error = nl_socket_set_nonblocking(socket);
    if (error != 0) {
        KEP_ERROR("    (NETWORK) => <NetworkChangeWatcher> Cannot subscribe to network change notifications: %s",
                  nl_geterror(error));
        if (socket != nullptr) nl_socket_free(socket);
        return false;
    }
    socket_ = socket;
    return true;
}

int NetworkChangeWatcher::fileDescriptor() const { return socket_ != nullptr ? nl_socket_get_fd(socket_) : -1; }

int NetworkChangeWatcher::onMessage(nl_msg* message, void* self) {
    // Runs inside nl_recvmsgs_default, once per valid message, on the thread that called
    // processPending.
    collectNames(nlmsg_hdr(message), static_cast<NetworkChangeWatcher*>(self)->pending_);
    return NL_OK;
}

bool NetworkChangeWatcher::processPending() {
    if (socket_ == nullptr) return false;
    pending_.clear();
    overflowed_ = false;
    bool received = false;
    while (true) {
        const int result = nl_recvmsgs_default(socket_);
        if (result >= 0) {
            received = true;
            continue;
        }
        if (result == -NLE_AGAIN) break;
        if (result == -NLE_NOMEM) { // the kernel dropped notifications (ENOBUFS)
            // Reading continues after an overflow so the socket is still drained. The batch is
            // then reported as an empty list.
            overflowed_ = received = true;
            continue;
        }
        // Any other error stops the drain, and whatever was read before it still reaches the
        // callback.
        KEP_ERROR("    (NETWORK) => <NetworkChangeWatcher> Reading network change notifications failed: %s",
                  nl_geterror(result));
        break;
    }
    // No callback is made when nothing was read, for example after a wakeup with no message.
    if (!received) return false;
    std::vector<std::string> changed;
    if (!overflowed_) {
        // For example, pending {"eth0", "wlan0", "eth0"} is passed as {"eth0", "wlan0"}.
        changed = pending_;
        std::sort(changed.begin(), changed.end());
        changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    }
    if (callback_) callback_(changed);
    return true;
}

bool NetworkChangeWatcher::waitForChanges(std::chrono::milliseconds timeout) {
    if (socket_ == nullptr) return false;
    pollfd descriptor{fileDescriptor(), POLLIN, 0};
    int ready;
    do {
        // A negative timeout becomes 0, meaning no wait. Very large ones are capped at INT32_MAX
        // milliseconds to fit poll's int argument.
        ready = ::poll(&descriptor, 1, static_cast<int>(std::clamp<long long>(timeout.count(), 0, INT32_MAX)));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    return processPending();
}
