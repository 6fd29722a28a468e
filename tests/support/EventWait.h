#pragma once
// The tests' wait for a state with the thread's events handled between the
// asks (timers, queued calls, windows shown and painted): WaitUntil's form
// for a thread that runs Qt's event loop.
#include "support/WaitUntil.h"

#include <QCoreApplication>

#include <chrono>
#include <functional>

namespace orlo::test {

inline bool RunEventsUntil(const std::function<bool()> &cond, int ms = 60000)
{
    return WaitUntil(cond, std::chrono::milliseconds(ms),
                     [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
}

} // namespace orlo::test
