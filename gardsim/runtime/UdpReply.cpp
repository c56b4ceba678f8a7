/*
 * Sends one UDP datagram with a chosen IPv4 source by building the sendmsg call by hand: the
 * destination goes in msg_name, the payload in a single iovec and the source in an IP_PKTINFO
 * control message. IsUnicastIpv4 serves callers and SendUdpFrom alike, so a multicast, broadcast,
 * null or wildcard source is refused before any system call.
 */
#include "runtime/UdpReply.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace gardsim {

bool IsUnicastIpv4(const QHostAddress& address) {
    bool ipv4 = false;
    // toIPv4Address reports through `ipv4` whether the address is IPv4 at all; the returned number
    // is not needed here.
    address.toIPv4Address(&ipv4);
    return ipv4 && !address.isNull() && !address.isMulticast() && !address.isBroadcast() &&
           address != QHostAddress::AnyIPv4;
}

std::string SendUdpFrom(int descriptor, const QByteArray& data, const QHostAddress& source, const QHostAddress& peer,
                        quint16 peerPort) {
    bool ipv4 = false;
    const quint32 peerIpv4 = peer.toIPv4Address(&ipv4);
    if (!ipv4) return "the peer is not an IPv4 address";
    if (!IsUnicastIpv4(source)) return "the source is not a unicast IPv4 address";

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(peerPort);
    to.sin_addr.s_addr = htonl(peerIpv4);
    // sendmsg only reads the payload, so casting away const just satisfies iovec's non-const
    // pointer.
    iovec payload{const_cast<char*>(data.constData()), static_cast<size_t>(data.size())};

    // ipi_spec_dst is the source the kernel uses; ipi_ifindex 0 leaves the route to it.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message{};
    message.msg_name = &to;
    message.msg_namelen = sizeof to;
    message.msg_iov = &payload;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_spec_dst.s_addr = htonl(source.toIPv4Address());
    std::memcpy(CMSG_DATA(header), &info, sizeof info);

    ssize_t sent;
    // A signal that interrupts the call makes it start again instead of being reported as a
    // failure.
    do {
        sent = ::sendmsg(descriptor, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) return std::strerror(errno);
    // A count other than the full size is reported as a failure even though sendmsg itself
    // succeeded.
    if (sent != data.size()) return "the datagram was cut short";
    return {};
}

}  // namespace gardsim
