/*
 * Hands work from any thread to the QApplication's thread, and counts and reports calls made off
 * it. RunOnGuiThread stores the job in one shared TGuiCall under its lock and posts a queued
 * lambda. That lambda swaps the job out, runs it and sets Finished. The caller waits on the
 * condition variable until Finished is set.
 */
#include "common/forms/GuiThread.h"

#include <QApplication>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <iostream>
#include <mutex>

namespace orlo {

namespace {

struct TGuiCall {
    // Held for the whole call, so a second off-thread caller cannot replace Job before the first
    // caller's job has finished.
    std::mutex Callers;        // one call at a time
    std::mutex Lock;
    std::condition_variable Done;
    std::function<void()> Job; // under Lock
    bool Finished = false;     // under Lock
};

TGuiCall &GuiCall()
{
    static TGuiCall call;
    return call;
}

std::atomic<int> offThreadCalls{0};

} // namespace

bool CheckGuiThread(const char *where)
{
    auto *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return true;
    ++offThreadCalls;
    std::cerr << QCoreApplication::applicationName().toStdString() << ": " << where
              << " called off the user-interface thread\n";
    return false;
}

int OffGuiThreadCalls() { return offThreadCalls; }

bool RunOnGuiThread(const std::function<void()> &job)
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return false;
    if (QThread::currentThread() == app->thread()) {
        job();
        return true;
    }
    TGuiCall &c = GuiCall();
    std::lock_guard caller(c.Callers);
    {
        std::lock_guard l(c.Lock);
        c.Job = job;
        c.Finished = false;
    }
    QMetaObject::invokeMethod(app, [] {
        TGuiCall &call = GuiCall();
        std::function<void()> work;
        {
            std::lock_guard l(call.Lock);
            work.swap(call.Job);
        }
        if (work)
            work();
        std::lock_guard l(call.Lock);
        call.Finished = true;
        call.Done.notify_all();
    }, Qt::QueuedConnection);
    std::unique_lock l(c.Lock);
    // The predicate covers both spurious wakeups and a notify that comes before the wait starts.
    c.Done.wait(l, [&] { return c.Finished; });
    return true;
}

} // namespace orlo
