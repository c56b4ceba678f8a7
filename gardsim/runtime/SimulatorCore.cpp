/*
 * Builds the state all listeners share, plus helpers that print addresses and write record lines
 * echoed to the console.
 */
#include "runtime/SimulatorCore.h"

#include "sys/Console.h"

#include <openssl/rand.h>

#include <cstdlib>

namespace gardsim {

namespace {
// Given to ServerState as its random source, so its bytes come from OpenSSL's RAND_bytes.
void FillRandom(uint8_t* data, size_t length) {
    // A server that cannot draw random user keys must not go on with predictable ones.
    if (RAND_bytes(data, static_cast<int>(length)) != 1) {
        KepConsole("gardsim: the random generator failed");
        std::abort();
    }
}
}  // namespace

SimulatorCore::SimulatorCore(Scenario loaded) : scenario(std::move(loaded)), state(FillRandom) {}

std::string AddressText(const QHostAddress& address) {
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    if (isIpv4) return QHostAddress(ipv4).toString().toStdString();
    return address.toString().toStdString();
}

std::string SimulatorCore::serverHostFor(const QHostAddress& local) const {
    if (!scenario.publicHost.empty()) return scenario.publicHost;
    if (local.isNull() || local == QHostAddress::AnyIPv4 || local == QHostAddress::Any) return "127.0.0.1";
    return AddressText(local);
}

Json SimulatorCore::lineHead(const char* protocol, const QHostAddress& peer, quint16 peerPort,
                             const QHostAddress& local, quint16 localPort) {
    return Json::object()
        .set("time", RecordTimeNow())
        .set("protocol", protocol)
        .set("peer", AddressText(peer) + ":" + std::to_string(peerPort))
        .set("local", AddressText(local) + ":" + std::to_string(localPort));
}

void SimulatorCore::writeLine(const Json& line, const std::string& summary) {
    record.write(line);
    KepConsole("gardsim: %s", summary.c_str());
}

}  // namespace gardsim
