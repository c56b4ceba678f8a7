#pragma once
// Sending a UDP answer from a chosen local address.
//
// A socket bound to every address lets the kernel pick an answer's source from the
// routing table, which is the primary address of the outgoing interface, not the
// (secondary) address the request was sent to; a client that checks where its answer
// came from drops it. QUdpSocket cannot help on Linux: it passes the wanted source in
// the field of IP_PKTINFO that the kernel ignores on sending.
#include <QByteArray>
#include <QHostAddress>

#include <string>

namespace gardsim {

// Sends `data` through the UDP socket `descriptor` to `peer`:`peerPort` with `source` as
// the IPv4 source address. Empty on success, else why not. `source` must be a unicast
// address of this host (the destination of the request being answered).
std::string SendUdpFrom(int descriptor, const QByteArray& data, const QHostAddress& source, const QHostAddress& peer,
                        quint16 peerPort);

// Whether `address` can be the source of an answer: a unicast IPv4 address.
bool IsUnicastIpv4(const QHostAddress& address);

}  // namespace gardsim
