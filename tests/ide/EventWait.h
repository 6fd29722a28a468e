#pragma once
// Runs the event loop until a condition holds or the deadline passes.
#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <functional>

namespace orlo::test {

inline bool RunEventsUntil(const std::function<bool()> &cond, int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

} // namespace orlo::test
