#pragma once
// What every listener shares: the scenario, the server's memory, the random source and
// the record.
#include "logic/Scenario.h"
#include "logic/ServerState.h"
#include "runtime/RecordWriter.h"

#include <QHostAddress>

namespace gardsim {

struct SimulatorCore {
    explicit SimulatorCore(Scenario loaded);

    Scenario scenario;
    ServerState state;
    RecordWriter record;

    // The address "{server}" stands for when a request arrived at `local`.
    std::string serverHostFor(const QHostAddress& local) const;
    // Record line head: time, protocol, peer and local address.
    static Json lineHead(const char* protocol, const QHostAddress& peer, quint16 peerPort, const QHostAddress& local,
                         quint16 localPort);
    // Also tells the console what happened, one short line.
    void writeLine(const Json& line, const std::string& summary);
};

// Standard dotted text for IPv4 (also for IPv4-mapped IPv6 addresses).
std::string AddressText(const QHostAddress& address);

}  // namespace gardsim
