/*
 * Gives tests a Qt core application and a loop that processes events until a condition holds or a
 * deadline passes.
 */
#include "TestEventLoop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

void EnsureCoreApplication() {
    static int argc = 1;
    static char name[] = "test_http";
    static char* argv[] = {name, nullptr};
    // The application is created only when none exists yet, and the statics keep argc and argv
    // alive for as long as it lives.
    static QCoreApplication* application = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)application;
}

bool RunEventLoopUntil(const std::function<bool()>& done, int limitMs) {
    QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}
