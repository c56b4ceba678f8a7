/*
 * Brings the simulator up in a fixed order: bind address check, record, UDP listener, plain HTTP,
 * then HTTPS only when the scenario lists HTTPS ports; the first failure returns false with its
 * message in error.
 */
#include "runtime/Simulator.h"

namespace gardsim {

bool Simulator::start(const SimulatorOptions& options, QString* error) {
    const QHostAddress address(options.bindAddress);
    // Only IPv4 passes, so an IPv6 literal such as "::" is refused before the record is opened.
    if (address.isNull() || address.protocol() != QAbstractSocket::IPv4Protocol) {
        if (error) *error = "--bind: expected an IPv4 address, got \"" + options.bindAddress + "\"";
        return false;
    }
    QString recordError;
    if (!core_.record.open(options.recordPath, &recordError)) {
        if (error) *error = "--record " + options.recordPath + ": " + recordError;
        return false;
    }
    const Scenario& scenario = core_.scenario;
    if (!vesk_.listen(address, scenario.ports.veskUdp, error)) return false;
    if (!http_.listenPlain(address, scenario.ports.http, error)) return false;
    if (scenario.ports.https.empty()) return true;
    const auto identity = LoadOrMakeTlsIdentity(scenario.tls, scenario.serverName,
                                                options.bindAddress.toStdString(), error);
    return identity && http_.listenSecure(address, scenario.ports.https, *identity, error);
}

}  // namespace gardsim
