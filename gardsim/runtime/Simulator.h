#pragma once
// The whole simulator: the scenario's listeners started on one bind address.
#include "runtime/HttpServer.h"
#include "runtime/SimulatorCore.h"
#include "runtime/VeskUdpServer.h"

#include <QString>

namespace gardsim {

struct SimulatorOptions {
    QString scenarioPath;
    QString recordPath;
    QString bindAddress = "0.0.0.0";
};

class Simulator {
public:
    explicit Simulator(Scenario scenario) : core_(std::move(scenario)), vesk_(core_), http_(core_) {}

    // Opens the record and every listener; false with a message when one fails.
    bool start(const SimulatorOptions& options, QString* error);

private:
    SimulatorCore core_;
    VeskUdpServer vesk_;
    HttpServer http_;
};

}  // namespace gardsim
