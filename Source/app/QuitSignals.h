#pragma once
// SIGINT, SIGTERM and SIGHUP (Ctrl-C, the session ending, system shutdown) reach the
// agent as one call on the main thread, so it ends the orderly way: logout first,
// threads stopped, log closed.
#include <QObject>

#include <functional>

class QSocketNotifier;

class QuitSignals : public QObject {
public:
    explicit QuitSignals(std::function<void()> onQuit);
    ~QuitSignals() override;
    // False when the signal pipe cannot be set up.
    bool install();

private:
    std::function<void()> m_OnQuit;
    QSocketNotifier* m_Notifier = nullptr;
    bool m_Fired = false;
};
