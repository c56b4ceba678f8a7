/*
 * Turns SIGINT, SIGTERM and SIGHUP into one callback on the main thread through a self-pipe: the
 * handler only writes a byte, and a socket notifier on the read end drains the pipe and runs the
 * callback at most once. install must run before any signal is caught, and the destructor restores
 * the default actions.
 */
#include "app/QuitSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int g_SignalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here: the main loop reads the pipe.
    [[maybe_unused]] const ssize_t written = write(g_SignalPipe[1], &byte, 1);
}
}  // namespace

QuitSignals::QuitSignals(std::function<void()> onQuit) : m_OnQuit(std::move(onQuit)) {}

QuitSignals::~QuitSignals() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, SIG_DFL);
}

bool QuitSignals::install() {
    if (g_SignalPipe[0] < 0 && pipe2(g_SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    m_Notifier = new QSocketNotifier(g_SignalPipe[0], QSocketNotifier::Read, this);
    connect(m_Notifier, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        // Drains every queued byte; the non-blocking read end ends the loop instead of blocking.
        while (read(g_SignalPipe[0], buffer, sizeof buffer) > 0) {
        }
        if (m_Fired) return;
        m_Fired = true;
        m_OnQuit();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
    return true;
}
