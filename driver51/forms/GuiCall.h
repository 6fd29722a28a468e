#pragma once
// Runs work of a driver library on the GUI thread of the host's
// QApplication and waits for its result, whatever thread the host calls
// from. The work is handed over through standard locks (the posted event
// carries nothing), so that thread checkers see the order of the two
// threads.
#include <QApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace orlo::driver {

inline QApplication *GuiApp() { return qobject_cast<QApplication *>(QCoreApplication::instance()); }

struct TGuiCall {
    std::mutex Callers;        // one call at a time
    std::mutex Lock;
    std::condition_variable Done;
    std::function<void()> Job; // under Lock
    bool Finished = false;     // under Lock
};
inline TGuiCall &GuiCall()
{
    static TGuiCall call;
    return call;
}

// f's result, or R{} without a QApplication.
template <class R, class F> R OnGuiThread(F f)
{
    QApplication *app = GuiApp();
    if (!app)
        return R{};
    if (QThread::currentThread() == app->thread())
        return f();
    TGuiCall &c = GuiCall();
    std::lock_guard caller(c.Callers);
    R result{};
    {
        std::lock_guard l(c.Lock);
        c.Job = [&] { result = f(); };
        c.Finished = false;
    }
    QMetaObject::invokeMethod(app, [] {
        TGuiCall &call = GuiCall();
        std::function<void()> job;
        {
            std::lock_guard l(call.Lock);
            job.swap(call.Job);
        }
        if (job)
            job();
        std::lock_guard l(call.Lock);
        call.Finished = true;
        call.Done.notify_all();
    }, Qt::QueuedConnection);
    std::unique_lock l(c.Lock);
    c.Done.wait(l, [&] { return c.Finished; });
    return result;
}

} // namespace orlo::driver
