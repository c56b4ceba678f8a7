#pragma once
// System sleep and wake from logind's PrepareForSleep signal on the system bus. Without a
// system bus (containers, CI) nothing is watched and one line says so.
#include <QObject>

#include <functional>

class SleepWatcher : public QObject {
    Q_OBJECT
public:
    SleepWatcher(std::function<void()> willSleep, std::function<void()> didWake);
    // False when there is no system bus or the signal cannot be watched.
    bool start();

private slots:
    void prepareForSleep(bool sleeping);

private:
    std::function<void()> m_WillSleep;
    std::function<void()> m_DidWake;
};
