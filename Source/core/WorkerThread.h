#pragma once
// One worker of the agent: a thread with its own event loop and a context object living
// on it, which receives queued work and owns the thread's timers.
#include <QSemaphore>
#include <QThread>

#include <functional>

class WorkerThread : public QThread {
public:
    explicit WorkerThread(const char* name);
    ~WorkerThread() override;

    // Starts the thread; `onStart` runs on it before its loop, with the context ready,
    // and `onStop` after the loop has ended. Returns once `onStart` has run.
    void startWith(std::function<void()> onStart, std::function<void()> onStop = {});
    // Lives on this thread; parent for its timers.
    QObject* context() const { return m_Context; }
    // Queues `work` to run on this thread.
    void post(std::function<void()> work) const;
    // True when called from this thread.
    bool isCurrent() const;

protected:
    void run() override;

private:
    std::function<void()> m_OnStart;
    std::function<void()> m_OnStop;
    QObject* m_Context = nullptr;
    QSemaphore m_Ready;
};

// Runs `work` on the main thread: at once when already there, else queued, and when
// `wait` is true the caller blocks until it has run. Never waits from the main thread.
void PerformOnMainThread(QObject* mainContext, std::function<void()> work, bool wait);
