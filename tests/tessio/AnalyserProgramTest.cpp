// The program frame without its window: the poll timer's states, the set-up
// after a connect, the logic pen and the panel texts.
#include "analyser/core/AnalyserProgram.h"
#include "tessio/FakeSession.h"

#include "support/CommaLocale.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orlo {
namespace {

using test::FakeSession;

// Records what the frame asked of the window.
struct RecordingWindow : IAnalyserWindow {
    // Set by the fixture before any tick: SetLACaptions reads the program's title through it, so
    // titles holds the title as it was at each caption change.
    TAnalyserProgram *program = nullptr;
    std::vector<std::string> titles;
    // Each counter counts calls of its override; tests compare a count before and after a step
    // rather than its absolute value.
    int captureChanged = 0, wgCur = 0, blankPens = 0, pens = 0, buttons = 0;
    void SetLACaptions(bool) override { titles.push_back(program->Title()); }
    void ShowBlankPens() override { ++blankPens; }
    void ShowLogicPen() override { ++pens; }
    void ShowStatusPanels() override {}
    void UpdateRunStopButtons() override { ++buttons; }
    void ShowWGCur() override { ++wgCur; }
    void CaptureChanged() override { ++captureChanged; }
    // Each CaptureFailed text in call order, so a test can check that a failure was told exactly
    // once.
    std::vector<std::string> failures;
    void CaptureFailed(const std::string &text) override { failures.push_back(text); }
};

// Members are built in declaration order, so the analyser and the session exist before program is
// constructed over them, and window before the constructor body links it.
struct ProgramFixture : ::testing::Test {
    TAnalyser a{THostProfile::For(AnalyserHost::Tessio)};
    FakeSession session;
    TAnalyserProgram program{a, session};
    RecordingWindow window;

    // The analyser is started before the window is linked both ways; program must be set before
    // the first tick, because SetLACaptions dereferences it.
    explicit ProgramFixture(uint8_t kind = 2)
    {
        a.StartUp(LAKindOf(kind));
        window.program = &program;
        program.Window = &window;
    }
    // True when entry appears anywhere in the fake pod's log, whatever its position or how often
    // it repeats.
    bool Logged(const std::string &entry) const
    {
        return std::find(session.pod.log.begin(), session.pod.log.end(), entry) != session.pod.log.end();
    }
    // Makes the next tick's connect succeed, runs that tick, then empties the log so a test sees
    // only what later ticks send.
    void Connect()
    {
        session.connectSucceeds = true;
        program.Tick();
        session.pod.log.clear();
    }
};

// The interval starts at 200, but each tick without a pod returns 600 and tries again: two ticks,
// two connects, and each blanks the pens.
TEST_F(ProgramFixture, WithoutAPodTheTimerRetriesEvery600ms)
{
    EXPECT_EQ(program.Interval, 200);
    EXPECT_EQ(program.Tick(), 600);
    EXPECT_EQ(program.Tick(), 600);
    EXPECT_EQ(session.connects, 2);
    EXPECT_FALSE(program.PodConnected);
    EXPECT_TRUE(session.LinkFailed());
    ASSERT_FALSE(window.titles.empty());
    EXPECT_EQ(window.titles.back(), "Logic Analyzer   No Pyxis connected");
    EXPECT_GE(window.blankPens, 2);
}

// The first tick connects and returns 100; the log then holds the set-up writes, and the next tick
// only polls, with no second connect.
TEST_F(ProgramFixture, ConnectSetsUpTheAnalyserAndPollsEvery100ms)
{
    session.connectSucceeds = true;
    EXPECT_EQ(program.Tick(), 100);
    EXPECT_TRUE(program.PodConnected);
    EXPECT_EQ(window.titles.back(), "Logic Analyzer   SN: 0000ABCD");
    // Pen input 7 restarted, the trigger settings with the enable bit, then
    // register 4 with the force bit and without the auto bit.
    EXPECT_TRUE(Logged("W8=71"));
    EXPECT_TRUE(Logged("T1,255,0,0,0,0,0,255,7"));
    EXPECT_TRUE(Logged("W4=65"));
    session.pod.log.clear();
    EXPECT_EQ(program.Tick(), 100);
    EXPECT_EQ(session.connects, 1);
    EXPECT_TRUE(Logged("S")); // the pen poll
}

// 1024 records give (1024 - 1) div 2 = 511 = 0x01FF, so byte 2 holds 0xFF and byte 3 holds 0x01;
// the title names the generator instead of the analyser.
TEST(ProgramGenerator, ConnectSendsTheGeneratorConfiguration)
{
    TAnalyser a{THostProfile::For(AnalyserHost::Tessio)};
    a.StartUp(TLAKind::Generator);
    FakeSession session;
    session.connectSucceeds = true;
    session.podKind = 3;
    TAnalyserProgram program(a, session);
    EXPECT_EQ(program.Tick(), 100);
    EXPECT_EQ(a.CaptureDepth(), 1024);
    EXPECT_EQ(session.pod.wgConfig[0], 0x01);
    EXPECT_EQ(session.pod.wgConfig[2], 0xFF); // (1024 - 1) div 2, low byte
    EXPECT_EQ(session.pod.wgConfig[3], 0x01);
    EXPECT_EQ(session.pod.log.back(), "W4=1");
    EXPECT_EQ(program.Title(), "Orlo generator   SN: 0000ABCD");
}

// 4096 samples alternating between 0 and 0x80 at times 0, 10, 20 and so on, so each record lasts
// 10; one tick reads the capture, ends the run and tells the window once.
TEST_F(ProgramFixture, ACompletedCaptureIsReadOutOnTheNextTick)
{
    Connect();
    a.LARunning = true;
    session.pod.regReplies = {0x03}; // wrapped and done
    std::vector<std::pair<uint8_t, uint32_t>> samples;
    for (int i = 0; i < 4096; ++i)
        samples.push_back({static_cast<uint8_t>(i & 1 ? 0x80 : 0), static_cast<uint32_t>(i * 10)});
    session.pod.SetSamples(samples, 4096);
    const int changedBefore = window.captureChanged;
    program.Tick();
    EXPECT_FALSE(a.LARunning);
    EXPECT_EQ(a.Capture.RecordCount, 4096);
    EXPECT_EQ(a.Capture.Records[1].Duration, 10);
    EXPECT_EQ(window.captureChanged, changedBefore + 1);
}

// A pod lost while a capture runs: the capture is over (Run is offered
// again), the window is told that it failed, once, and the capture it
// shows is the previous one, untouched. A pod lost with no capture running
// tells nothing.
TEST_F(ProgramFixture, ACaptureCutByALostPodIsToldAsFailed)
{
    // With a capture running the failure is told once; with none running, nothing is told.
    struct Case {
        bool running;
        size_t told;
    } cases[] = {{true, 1}, {false, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.running ? "a capture running" : "no capture running");
        window.failures.clear();
        // Each pass connects again, since the previous pass left the pod lost; the failure flag
        // was cleared at the end of that pass so this connect and its poll work.
        Connect();
        // Seven records stand for the previous capture, which must come through the lost link
        // untouched.
        a.Capture.RecordCount = 7;
        a.LARunning = c.running;
        session.pod.failed = true; // the link fails during the poll
        const int buttons = window.buttons, changed = window.captureChanged;
        EXPECT_EQ(program.Tick(), 600);
        EXPECT_FALSE(program.PodConnected);
        EXPECT_FALSE(a.LARunning);
        ASSERT_EQ(window.failures.size(), c.told);
        if (c.told) {
            EXPECT_EQ(window.failures[0], "The capture did not finish: the link to the pod was lost. The window still "
                                          "shows the previous capture.");
            EXPECT_GT(window.buttons, buttons);
        }
        EXPECT_EQ(window.captureChanged, changed);
        EXPECT_EQ(a.Capture.RecordCount, 7);
        // The next ticks try to connect again and tell nothing more.
        program.Tick();
        EXPECT_EQ(window.failures.size(), c.told);
        // Cleared so that the next pass's connect and poll succeed.
        session.pod.failed = false;
    }
}

// While DragBusy is set a tick sends nothing and the finished capture waits; the first tick after
// it is cleared reads it and ends the run.
TEST_F(ProgramFixture, NoPollWhileAZoomBoxIsDragged)
{
    Connect();
    a.LARunning = true;
    session.pod.regReplies = {0x03};
    program.DragBusy = true;
    program.Tick();
    EXPECT_TRUE(session.pod.log.empty());
    EXPECT_TRUE(a.LARunning);
    program.DragBusy = false;
    program.Tick();
    EXPECT_FALSE(a.LARunning);
}

// After the failure the session is disconnected once and the title goes back to no pod; the next
// tick connects again, the second connect in all.
TEST_F(ProgramFixture, ALinkFailureGoesBackToAbsentAndReconnects)
{
    Connect();
    session.pod.failed = true; // the pod went away during the poll
    EXPECT_EQ(program.Tick(), 600);
    EXPECT_FALSE(program.PodConnected);
    EXPECT_EQ(session.disconnects, 1);
    EXPECT_EQ(window.titles.back(), "Logic Analyzer   No Pyxis connected");
    session.connectSucceeds = true;
    EXPECT_EQ(program.Tick(), 100);
    EXPECT_EQ(session.connects, 2);
    EXPECT_EQ(window.titles.back(), "Logic Analyzer   SN: 0000ABCD");
}

// The hook calls Tick from inside the connect; the inner call must return without connecting, so
// both the hook and the connect run once.
TEST_F(ProgramFixture, ATickNeverRunsInsideAnother)
{
    // A dialog shown during the connect runs an event loop; the timer's tick
    // from there must not start a second connect.
    int inner = 0;
    session.duringConnect = [&] {
        ++inner;
        program.Tick();
    };
    program.Tick();
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(session.connects, 1);
}

TEST_F(ProgramFixture, NothingHappensWhileThePortSearchRuns)
{
    session.portSearchBusy = true;
    program.Tick();
    EXPECT_EQ(session.connects, 0);
}

// Nibbles are read from the lowest: 0 to 4 show as themselves, 5 and F show as 0.
TEST_F(ProgramFixture, PenImagesAndCaptions)
{
    a.Status.PenStates = 0xF5432101; // nibbles 1,0,1,2,3,4,5,F
    const int expected[8] = {1, 0, 1, 2, 3, 4, 0, 0};
    for (int n = 0; n < 8; ++n)
        EXPECT_EQ(program.PenImage(n), expected[n]) << n;
    struct Case {
        uint32_t states;
        int image;
    };
    for (const Case &c : {Case{0x00000000, 0}, Case{0x11111111, 1}, Case{0x00000011, 5}, Case{0x00000200, 4},
                          Case{0x66666666, 0}}) {
        a.Status.PenStates = c.states;
        EXPECT_EQ(program.BusPenImage(), c.image) << std::hex << c.states;
    }
    a.Status.PenFrequency = 1234567;
    EXPECT_EQ(program.FrequencyCaption(), "Freq: 1,234,567 Hz");
    a.Status.PenCounterLow = 0;
    // High 1 and low 0 give 1 × 2^32 + 0 = 4,294,967,296, so the counter is the high word shifted
    // above the low word.
    a.Status.PenCounterHigh = 1;
    EXPECT_EQ(program.CounterCaption(), "Counter: 4,294,967,296");
    const std::pair<uint16_t, const char *> volts[] = {
        {0, "Volt:     0.00V"}, {1350, "Volt:     3.22V"}, {30, "Volt:     0.07V"}, {33, "Volt:     0.00V"}};
    for (const auto &[reading, text] : volts) {
        program.PenValues[2] = reading;
        EXPECT_EQ(program.VoltCaption(), text) << reading;
    }
    // The program takes the user's locale at start-up; a decimal comma
    // must not reach the caption.
    test::CommaLocale comma;
    // The comma locale is not present on every machine; the check runs only where it could be set.
    if (comma.Active()) {
        program.PenValues[2] = 1350;
        EXPECT_EQ(program.VoltCaption(), "Volt:     3.22V");
    }
}

// An input that is not a number falls back to pin 7; clearing the counters zeroes the counter, the
// frequency and the stored voltage reading, and writes register 8.
TEST_F(ProgramFixture, PenInputChoiceAndReset)
{
    Connect();
    EXPECT_EQ(program.ReadPenPinChoice("3"), "3");
    EXPECT_EQ(a.LPPin, 0x03);
    program.ResetLogicPen();
    EXPECT_EQ(session.pod.log.back(), "W8=67");
    EXPECT_EQ(program.ReadPenPinChoice("x"), "7");
    EXPECT_EQ(a.LPPin, 0x07);
    a.Status.PenCounterLow = 99;
    a.Status.PenFrequency = 5;
    program.PenValues[2] = 700;
    program.ClearLogicPenCounters();
    EXPECT_EQ(program.PenCounter(), 0u);
    EXPECT_EQ(a.Status.PenFrequency, 0u);
    EXPECT_EQ(program.PenValues[2], 0);
    EXPECT_EQ(session.pod.log.back(), "W8=71");
}

// The condition panel shows the triggers left plus one (4 gives "C:5"); bit 0x08 of LAControl
// dashes both panels, and the generator shows times in nanoseconds instead.
TEST_F(ProgramFixture, StatusPanelsByKind)
{
    a.Status.TriggerCountLeft = 4;
    a.Status.MemoryLeft = 1000;
    EXPECT_EQ(program.ConditionPanel(), "C:5");
    EXPECT_EQ(program.DelayPanel(), "D:1000");
    a.LAControl |= 0x08;
    EXPECT_EQ(program.ConditionPanel(), "C:------");
    EXPECT_EQ(program.DelayPanel(), "D:------");
    a.LAKind = TLAKind::Generator;
    a.WGPosition = 200;
    a.Capture.TotalTime = 2000000;
    EXPECT_EQ(program.ConditionPanel(), "C:1,000ns");
    EXPECT_EQ(program.DelayPanel(), "D:10,000,000ns");
}

// No tick has connected, so the title in Chinese says that no pod is connected.
TEST_F(ProgramFixture, ChineseTitle)
{
    a.UseChinese = true;
    session.pod.failed = true;
    EXPECT_EQ(program.Title(), "逻辑分析窗口   未连接 Pyxis");
}

} // namespace
} // namespace orlo
