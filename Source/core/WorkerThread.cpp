/*
 * Runs a QThread whose context object is created on the thread's own stack inside run. startWith
 * blocks on a semaphore until onStart has run there. Work posted to the context runs in the
 * thread's event loop, and the destructor ends the loop and waits for run to return.
 */
#include "core/WorkerThread.h"

#include <QCoreApplication>

WorkerThread::WorkerThread(const char* name) { setObjectName(QString::fromLatin1(name)); }

// Quitting before waiting lets exec return, so onStop runs before the object is gone.
WorkerThread::~WorkerThread() {
    quit();
    wait();
}

void WorkerThread::startWith(std::function<void()> onStart, std::function<void()> onStop) {
    m_OnStart = std::move(onStart);
    m_OnStop = std::move(onStop);
    start();
    // Waits for the release in run, so context() is set when startWith returns.
    m_Ready.acquire();
}

void WorkerThread::run() {
    // Created inside run, the context belongs to this thread and is destroyed when run returns.
    // Work posted before start or after the loop ends is dropped.
    QObject context;
    m_Context = &context;
    if (m_OnStart) m_OnStart();
    m_Ready.release();
    exec();
    if (m_OnStop) m_OnStop();
    m_Context = nullptr;
}

void WorkerThread::post(std::function<void()> work) const {
    if (m_Context) QMetaObject::invokeMethod(m_Context, std::move(work), Qt::QueuedConnection);
}

bool WorkerThread::isCurrent() const { return QThread::currentThread() == this; }

void PerformOnMainThread(QObject* mainContext, std::function<void()> work, bool wait) {
    // Running at once on the main thread avoids a blocking queued call to the caller's own thread,
    // which would deadlock when wait is true.
    if (QThread::currentThread() == mainContext->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(mainContext, std::move(work), wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}
