/*
 * Receives Vesk requests on one UDP socket per port, answers each datagram as soon as it is read
 * and logs every request. listen binds the sockets and connects readyRead to readPending.
 * readPending gets an outcome from AnswerVeskRequest using the core's scenario and state, writes
 * the log line through the core and, when there is an answer, hands it to sendAnswer, which picks
 * the source address.
 */
#include "runtime/VeskUdpServer.h"

#include "logic/VeskService.h"
#include "runtime/UdpReply.h"
#include "sys/Console.h"

#include <QNetworkDatagram>

namespace gardsim {

bool VeskUdpServer::listen(const QHostAddress& address, const std::vector<uint16_t>& ports, QString* error) {
    for (const uint16_t port : ports) {
        auto socket = std::make_unique<QUdpSocket>();
        // The first port that fails to bind ends the loop; sockets bound before it stay in
        // sockets_ and keep receiving.
        if (!socket->bind(address, port)) {
            if (error) *error = QString("UDP %1:%2: %3").arg(address.toString()).arg(port).arg(socket->errorString());
            return false;
        }
        QUdpSocket* raw = socket.get();
        // The lambda keeps a raw pointer; sockets_ owns the socket, so it is destroyed only along
        // with this server.
        connect(raw, &QUdpSocket::readyRead, this, [this, raw] { readPending(raw); });
        sockets_.push_back(std::move(socket));
    }
    return true;
}

void VeskUdpServer::readPending(QUdpSocket* socket) {
    // One readyRead can stand for several datagrams, so every pending one is read here.
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        const QByteArray data = datagram.data();
        const Bytes bytes(data.begin(), data.end());
        // Without a destination address on the datagram the socket's bound address stands in; for
        // a socket bound to every address that is the wildcard, which sendAnswer treats as not
        // unicast.
        const QHostAddress local = datagram.destinationAddress().isNull() ? socket->localAddress()
                                                                          : datagram.destinationAddress();
        const quint32 peerIpv4 = datagram.senderAddress().toIPv4Address();
        VeskAsker asker;
        asker.peerAddress = {static_cast<uint8_t>(peerIpv4 >> 24), static_cast<uint8_t>(peerIpv4 >> 16),
                             static_cast<uint8_t>(peerIpv4 >> 8), static_cast<uint8_t>(peerIpv4)};
        asker.serverHost = core_.serverHostFor(local);

        const VeskOutcome outcome = AnswerVeskRequest(bytes, VeskTransport::Udp, core_.scenario, core_.state, asker);
        Json line = SimulatorCore::lineHead("vesk-udp", datagram.senderAddress(),
                                            static_cast<quint16>(datagram.senderPort()), local, socket->localPort());
        // The request bytes go into the line as hex, next to the fields of the outcome's record.
        line.set("raw", HexOf(bytes)).merge(outcome.record);
        const std::string summary = "vesk-udp " + AddressText(datagram.senderAddress()) + " operation " +
                                    (outcome.request ? std::to_string(outcome.request->operation) : "?") +
                                    (outcome.answer ? " answered" : " unanswered");
        // The line is on disk before the answer leaves, so whoever got an answer finds it.
        core_.writeLine(line, summary);
        // With no answer nothing is sent, but the request has still been logged.
        if (outcome.answer) {
            const QByteArray answer(reinterpret_cast<const char*>(outcome.answer->data()),
                                    static_cast<qsizetype>(outcome.answer->size()));
            sendAnswer(*socket, answer, local, datagram);
        }
    }
}

// The answer leaves from the address the request was sent to (`local`): an agent that
// reached us at a secondary address drops an answer from any other one. A request sent
// to a broadcast address is answered from the address the kernel picks.
void VeskUdpServer::sendAnswer(QUdpSocket& socket, const QByteArray& answer, const QHostAddress& local,
                               const QNetworkDatagram& request) {
    const auto peerPort = static_cast<quint16>(request.senderPort());
    // A broadcast, multicast or wildcard local address cannot be a source, so Qt sends the answer
    // and the kernel chooses the source.
    if (!IsUnicastIpv4(local)) {
        socket.writeDatagram(answer, request.senderAddress(), peerPort);
        return;
    }
    // Qt's own descriptor is used so the answer leaves from the port the request arrived on.
    const std::string problem = SendUdpFrom(static_cast<int>(socket.socketDescriptor()), answer, local,
                                            request.senderAddress(), peerPort);
    // A failed send is only reported on the console; the request's line has already been written.
    if (!problem.empty())
        KepConsole("gardsim: vesk-udp answer to %s from %s not sent: %s", AddressText(request.senderAddress()).c_str(),
                   AddressText(local).c_str(), problem.c_str());
}

}  // namespace gardsim
