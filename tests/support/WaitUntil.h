#pragma once
// The tests' wait for a state: done() is asked again and again (the thread
// yields between asks) until it holds or the deadline has passed. Tests
// wait this way, never for a fixed time.
#include <chrono>
#include <thread>

namespace orlo::test {

template <class Done>
bool WaitUntil(Done &&done, std::chrono::milliseconds deadline = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return done();
        std::this_thread::yield();
    }
    return true;
}

} // namespace orlo::test
