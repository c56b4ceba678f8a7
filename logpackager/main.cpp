// kepagent-logpackager: the support-report wizard, or `--cli` for the same archive
// without a window.
#include "archive/CommandLine.h"
#include "collect/CliRun.h"
#include "sys/Console.h"
#include "wizard/DefaultArchiveLocation.h"
#include "wizard/ZelLogPackagerAppDelegate.h"

#include <QApplication>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // argv[0] is left out; only the arguments are parsed.
    const PackagerCommandLine commandLine = ParsePackagerCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (commandLine.mode) {
    case PackagerMode::Help:
        std::fputs(kPackagerUsage, stdout);
        return 0;
    case PackagerMode::Cli:
        if (!commandLine.error.empty()) {
            KepConsole("kepagent-logpackager: %s\n%s", commandLine.error.c_str(), kPackagerUsage);
            // Exit status 2 marks a command-line error in --cli mode; the error and the usage text
            // are printed together.
            return 2;
        }
        // The Desktop-based default archive path is worked out here and passed in.
        return RunPackagerCli(commandLine, DefaultArchivePath().toStdString());
    case PackagerMode::Wizard:
        break;
    }

    // Only Wizard mode gets here, so help and --cli runs never create a QApplication.
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KepAgent Log Packager"));
    ZelLogPackagerAppDelegate packager;
    // Queued, so the quit is carried out from the event loop after the emitting slot has returned.
    QObject::connect(&packager, &ZelLogPackagerAppDelegate::quitRequested, &application, &QApplication::quit,
                     Qt::QueuedConnection);
    packager.show();
    return QApplication::exec();
}
