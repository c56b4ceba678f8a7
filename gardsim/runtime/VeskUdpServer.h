#pragma once
// Vesk over UDP: one socket per configured port, each datagram answered at once.
#include "runtime/SimulatorCore.h"

#include <QNetworkDatagram>
#include <QObject>
#include <QUdpSocket>

#include <memory>
#include <vector>

namespace gardsim {

class VeskUdpServer : public QObject {
public:
    explicit VeskUdpServer(SimulatorCore& core) : core_(core) {}

    bool listen(const QHostAddress& address, const std::vector<uint16_t>& ports, QString* error);

private:
    void readPending(QUdpSocket* socket);
    void sendAnswer(QUdpSocket& socket, const QByteArray& answer, const QHostAddress& local,
                    const QNetworkDatagram& request);

    SimulatorCore& core_;
    std::vector<std::unique_ptr<QUdpSocket>> sockets_;
};

}  // namespace gardsim
