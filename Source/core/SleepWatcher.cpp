/*
 * Subscribes to logind's PrepareForSleep signal on the system bus, whose boolean picks the
 * callback: true before sleep, false after wake. Nothing is watched until start succeeds.
 */
#include "core/SleepWatcher.h"

#include "store/KepLog.h"

#include <QDBusConnection>

SleepWatcher::SleepWatcher(std::function<void()> willSleep, std::function<void()> didWake)
    : m_WillSleep(std::move(willSleep)), m_DidWake(std::move(didWake)) {}

bool SleepWatcher::start() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        KEP_DEBUG("(MAIN) - <SleepWatcher> No system bus: sleep and wake-up are not watched.");
        return false;
    }
    // The string-based SLOT form needs prepareForSleep declared as a slot of a Q_OBJECT class; a
    // mismatch makes connect return false.
    const bool connected = bus.connect("org.freedesktop.login1", "/org/freedesktop/login1",
                                       "org.freedesktop.login1.Manager", "PrepareForSleep", this,
                                       SLOT(prepareForSleep(bool)));
    if (!connected) KEP_DEBUG("(MAIN) - <SleepWatcher> PrepareForSleep cannot be watched: sleep and wake-up are not watched.");
    return connected;
}

// An empty callback is skipped, so either event can be left unwatched.
void SleepWatcher::prepareForSleep(bool sleeping) {
    if (sleeping) {
        if (m_WillSleep) m_WillSleep();
    } else if (m_DidWake) {
        m_DidWake();
    }
}
