#pragma once
// The tests' one wait for a state: done() is asked again and again until it
// holds or the deadline has passed, with a short sleep between asks so that
// the waiting thread leaves the cores to the threads and processes it waits
// for. Tests wait this way, never for a fixed time. The form with a third
// argument runs it between asks as well (the Qt form in EventWait.h handles
// the thread's events there).
#include <chrono>
#include <thread>
#include <utility>

namespace orlo::test {

// The sleep between two asks.
inline constexpr std::chrono::milliseconds PollPause{1};

template <class Done, class Between>
bool WaitUntil(Done &&done, std::chrono::milliseconds deadline, Between &&between)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return done();
        between();
        std::this_thread::sleep_for(PollPause);
    }
    return true;
}

template <class Done>
bool WaitUntil(Done &&done, std::chrono::milliseconds deadline = std::chrono::seconds(60))
{
    return WaitUntil(std::forward<Done>(done), deadline, [] {});
}

} // namespace orlo::test
