// The tests' one wait (support/WaitUntil.h, support/EventWait.h): asks with
// a pause between them, the last ask at the deadline, the thread's events
// handled between asks in the Qt form.
#include "support/EventWait.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace orlo {
namespace {

using Clock = std::chrono::steady_clock;

TEST(TestWait, AsksWithAPauseBetweenThemUntilTheStateHolds)
{
    struct Case {
        int trueFromAsk; // 0: never
        std::chrono::milliseconds deadline;
        bool result;
    } cases[] = {
        {1, std::chrono::milliseconds(0), true},      // holds at once: no pause, no between
        {5, std::chrono::seconds(60), true},          // holds at the fifth ask
        {0, std::chrono::milliseconds(30), false},    // never: false once the deadline has passed
    };
    for (const Case &c : cases) {
        std::vector<Clock::time_point> asks;
        int between = 0;
        const Clock::time_point start = Clock::now();
        const bool result = test::WaitUntil(
            [&] {
                asks.push_back(Clock::now());
                return c.trueFromAsk > 0 && int(asks.size()) >= c.trueFromAsk;
            },
            c.deadline, [&] { ++between; });
        EXPECT_EQ(result, c.result) << c.trueFromAsk;
        ASSERT_FALSE(asks.empty());
        // Between two asks the caller's step, then the pause; the deadline's
        // last ask follows the one before it at once.
        const size_t paused = c.result ? asks.size() : asks.size() - 1;
        EXPECT_EQ(between, int(paused) - 1) << c.trueFromAsk;
        for (size_t i = 1; i < paused; ++i)
            EXPECT_GE(asks[i] - asks[i - 1], test::PollPause) << c.trueFromAsk << " ask " << i;
        if (!c.result) {
            EXPECT_GE(asks.back() - start, c.deadline);
        } else {
            EXPECT_EQ(int(asks.size()), c.trueFromAsk);
        }
    }
}

TEST(TestWait, TheLastAskIsAtTheDeadline)
{
    // A state that comes as the deadline passes is seen: the wait asks once
    // more before it gives up.
    int asks = 0;
    EXPECT_TRUE(test::WaitUntil([&] { return ++asks == 2; }, std::chrono::milliseconds(0)));
    EXPECT_EQ(asks, 2);
}

TEST(TestWait, TheEventFormHandlesTheThreadsEvents)
{
    // A queued call and a timer of the waiting thread run during the wait.
    bool queued = false, timed = false;
    QObject context;
    QMetaObject::invokeMethod(&context, [&] { queued = true; }, Qt::QueuedConnection);
    QTimer::singleShot(10, &context, [&] { timed = true; });
    EXPECT_TRUE(test::RunEventsUntil([&] { return queued && timed; }));
    // One from another thread as well.
    bool posted = false;
    std::thread other([&] { QMetaObject::invokeMethod(&context, [&] { posted = true; }, Qt::QueuedConnection); });
    EXPECT_TRUE(test::RunEventsUntil([&] { return posted; }));
    other.join();
    EXPECT_FALSE(test::RunEventsUntil([] { return false; }, 20));
}

} // namespace
} // namespace orlo
