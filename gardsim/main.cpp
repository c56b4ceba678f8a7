// gardsim: an enforcement server for the agent's tests and demos, driven by a scenario.
#include "runtime/ScenarioLoader.h"
#include "runtime/Simulator.h"
#include "sys/Console.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <csignal>

using namespace gardsim;

namespace {
// Set by SIGINT/SIGTERM; the event loop looks at it, since a signal handler may not
// call into Qt.
volatile std::sig_atomic_t stopRequested = 0;
}  // namespace

// Exits with 2 for a command-line or scenario problem and with 1 when the listeners cannot start.
// Otherwise it runs the event loop until SIGINT or SIGTERM.
int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName("gardsim");

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Enforcement-server simulator: answers Vesk over UDP, HTTP discovery, login, challenge, AUP,\n"
        "assessment, report, logout and downloads as the scenario file describes, and records every\n"
        "request as one JSON line.");
    parser.addHelpOption();
    const QCommandLineOption scenarioOption("scenario", "The scenario file (JSON with // comment lines).", "FILE");
    const QCommandLineOption recordOption("record", "Append one JSON line per request to FILE.", "FILE");
    // Without --bind, every IPv4 interface is used.
    const QCommandLineOption bindOption("bind", "IPv4 address to listen on (default 0.0.0.0).", "ADDR", "0.0.0.0");
    parser.addOption(scenarioOption);
    parser.addOption(recordOption);
    parser.addOption(bindOption);
    parser.process(application);

    // Positional arguments are refused rather than ignored.
    if (!parser.positionalArguments().isEmpty()) {
        KepConsole("gardsim: unexpected argument \"%s\" (see --help)", qPrintable(parser.positionalArguments().first()));
        return 2;
    }
    if (!parser.isSet(scenarioOption)) {
        KepConsole("gardsim: --scenario FILE is required (see --help)");
        return 2;
    }
    // The scenario is loaded and checked before anything listens, so a bad file never leaves a
    // port open.
    auto loaded = LoadScenarioFile(parser.value(scenarioOption).toStdString());
    if (const auto* failure = std::get_if<ScenarioError>(&loaded)) {
        KepConsole("gardsim: %s", failure->message.c_str());
        return 2;
    }

    SimulatorOptions options;
    options.scenarioPath = parser.value(scenarioOption);
    options.recordPath = parser.value(recordOption);
    options.bindAddress = parser.value(bindOption);
    // The loaded scenario is moved into the simulator; the variant is not used after this.
    Simulator simulator(std::move(std::get<Scenario>(loaded)));
    QString error;
    if (!simulator.start(options, &error)) {
        KepConsole("gardsim: %s", qPrintable(error));
        return 1;
    }
    // Handlers are installed only after a successful start and only set the flag. The timer polls
    // the flag every 100 ms, so the quit happens inside the event loop up to a tenth of a second
    // later.
    for (const int signalNumber : {SIGINT, SIGTERM}) std::signal(signalNumber, [](int) { stopRequested = 1; });
    QTimer stopWatch;
    QObject::connect(&stopWatch, &QTimer::timeout, [] {
        if (stopRequested) QCoreApplication::quit();
    });
    stopWatch.start(100);
    KepConsole("gardsim: ready on %s", qPrintable(options.bindAddress));
    return application.exec();
}
