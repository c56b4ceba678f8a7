/*
 * Runs the archive builder without a window. It gathers the live inputs, cancels the builder on
 * SIGINT, SIGTERM or SIGHUP only while collectLogs runs, then turns the outcome into a message and
 * exit status. The handler reaches the builder through the atomic global, which is set before the
 * handlers are installed and cleared after they are reset.
 */
#include "collect/CliRun.h"

#include "archive/ArchiveName.h"
#include "collect/SupportArchiveBuilder.h"
#include "sys/Console.h"

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

std::atomic<SupportArchiveBuilder*> g_runningBuilder{nullptr};

// Ctrl-C or a terminating signal: the running step finishes (its command gets the same
// signal), then the partial archive is removed.
void cancelRunningBuilder(int) {
    // The pointer is null when a signal arrives after the guard has cleared it, and the signal is
    // then ignored.
    if (SupportArchiveBuilder* builder = g_runningBuilder.load()) builder->cancel();
}

class CancelOnSignals {
public:
    explicit CancelOnSignals(SupportArchiveBuilder& builder) {
        g_runningBuilder = &builder;
        struct sigaction action {};
        action.sa_handler = cancelRunningBuilder;
        sigemptyset(&action.sa_mask);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    }
    ~CancelOnSignals() {
        // This restores the default action, so a later signal ends the process normally.
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
        g_runningBuilder = nullptr;
    }
};

} // namespace

int RunPackagerCli(const PackagerCommandLine& commandLine, const std::string& defaultArchivePath) {
    SupportArchiveBuilder builder(GatherLiveInputs(), commandLine.outputPath.value_or(defaultArchivePath),
                                  commandLine.description);
    SupportArchiveBuilder::Outcome outcome;
    {
        CancelOnSignals cancelOnSignals(builder);
        outcome = builder.collectLogs();
    }
    switch (outcome) {
    case SupportArchiveBuilder::Outcome::Written:
        // The ready text goes to standard output, where a script can read the archive path.
        std::printf("%s\n", ArchiveReadyText(builder.archivePath()).c_str());
        return 0;
    case SupportArchiveBuilder::Outcome::WrongExtension:
        KepConsole("%s\n%s", std::string(kWrongExtensionMessage).c_str(), std::string(kWrongExtensionInformation).c_str());
        return 1;
    case SupportArchiveBuilder::Outcome::Cancelled:
        builder.removeEverything();
        KepConsole("Interrupted; the partial support archive was removed");
        // 130 is returned for any of the three signals.
        return 130;
    case SupportArchiveBuilder::Outcome::Failed:
        break;
    }
    KepConsole("The support archive could not be written: %s", builder.failure().c_str());
    return 1;
}
