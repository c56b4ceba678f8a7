// kepagent: the posture agent. With --headless it runs without widgets and prints every
// change of its status item on standard output (servers, kiosks, tests, the demo).
#include "app/QuitSignals.h"
#include "core/AppMainController.h"
#include "core/HeadlessShell.h"
#include "core/Localized.h"
#include "core/SingleInstance.h"
#include "store/KepLog.h"
#include "sys/Console.h"
#include "ui/WidgetShell.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstring>
#include <memory>

namespace {
// Needs an exact whole-argument match from argv[1] on, so a form like --headless=1 does not count.
bool HasArgument(int argc, char** argv, const char* wanted) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], wanted) == 0) return true;
    return false;
}

// Both modes share this; the shell decides between widgets and standard output. It blocks in exec
// until agentFinished leaves the loop with status 0.
int RunAgent(QCoreApplication& application, AgentShell& shell, const Paths& paths) {
    InstallEnglishCatalogue(application);
    AppMainController controller(paths, shell, {});
    QObject::connect(&controller, &AppMainController::agentFinished, &application, [&application] {
        KepLog::dealloc();
        application.exit(0);
    });
    // The callback runs on the main thread from the signal notifier and asks for the orderly quit,
    // not the immediate exit.
    QuitSignals quitSignals([&controller] { controller.quitAgent(false); });
    quitSignals.install();
    if (auto* widgets = dynamic_cast<WidgetShell*>(&shell)) widgets->bind(controller);
    // init must come first, because awakeFromNib reads the preference store that init loads.
    controller.init();
    controller.awakeFromNib();
    return application.exec();
}
}  // namespace

int main(int argc, char** argv) {
    // --help is handled before the single-instance lock, so it still works while an agent runs.
    if (HasArgument(argc, argv, "--help")) {
        std::printf("usage: kepagent [--headless]\n"
                    "  --headless  run without a tray icon or windows; print each status change on stdout\n");
        return 0;
    }
    const Paths paths = Paths::fromProcess();
    SingleInstanceLock instance(paths);
    // A second launch prints a message and exits with -1. The lock object lives until main
    // returns.
    if (!instance.acquire()) {
        KepConsole("Can not launch the KEP agent more than once! An agent is currently running.");
        return -1;
    }
    KepConsole("****************************************");
    KepConsole("**          KEP agent starts!         **");
    KepConsole("****************************************");

    if (HasArgument(argc, argv, "--headless")) {
        QCoreApplication application(argc, argv);
        HeadlessShell shell(paths.resourcesDir());
        return RunAgent(application, shell, paths);
    }
    QApplication application(argc, argv);
    // Only agentFinished may end the loop; closing the last window must not.
    application.setQuitOnLastWindowClosed(false);
    WidgetShell shell(paths.resourcesDir());
    return RunAgent(application, shell, paths);
}
