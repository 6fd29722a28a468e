// The analyser and generator logic over the real link and serial path
// against orlo-podsim: the trigger time of a decoded capture, automatic
// capture, and a generator pattern that the pod plays as it was compiled.
#include "analyser/core/AnalyserProgram.h"
#include "analyser/core/Generator.h"
#include "analyserlink/LinkAnalyserPod.h"
#include "analyserlink/LinkPodSession.h"
#include "link/pod/PodLink.h"
#include "serial/SerialPort.h"

#include "support/PodSimProcess.h"
#include "support/TestSupport.h"
#include "support/SuiteLinkTiming.h"

#include <gtest/gtest.h>

using namespace orlo;

namespace {

struct Session {
    test::TempDir dir;
    test::PodSimProcess pod;
    TSystemPorts ports;
    TPodLink link;
    TLinkAnalyserPod analyserPod;
    TAnalyser a;

    Session(std::vector<std::string> podArgs, uint8_t kind)
        : pod(dir.path(), podArgs), ports(dir.path(), false), link(ports, TLinkProfile::Ide(), orlo::test::SuiteLinkTiming()), analyserPod(link),
          a(THostProfile{}, &analyserPod)
    {
        link.ConnectPX2();
        a.StartUp(LAKindOf(kind));
        a.PodKind = link.PodKind;
        if (kind == 2)
            a.InitLASettings();
        else
            a.InitWGSettings();
    }
};

} // namespace

TEST(AnalyserPodE2e, CaptureTriggerIndexAndTime)
{
    Session s({"--preload", "current", "--signal", "0:00,100:01,300:03,700:00,900:01"}, 2);
    ASSERT_TRUE(s.pod.Ready());
    ASSERT_FALSE(s.link.LinkFailed) << s.link.UpdateError;
    // Both low bits high, one record kept after the trigger.
    s.a.Trigger.LevelValues = 0x03;
    s.a.Trigger.LevelMask = 0x03;
    s.a.Trigger.PositionLo = 1;
    s.a.Trigger.PositionHi = 0;
    s.a.StartLA();
    ASSERT_TRUE(s.a.ReadCapture());
    const auto &c = s.a.Capture;
    ASSERT_EQ(c.RecordCount, 4);
    EXPECT_EQ(c.Records[2].Value, 3u);
    EXPECT_EQ(c.TriggerIndex, 2);
    // The trigger record starts at tick 300, the first kept sample at 0.
    EXPECT_EQ(c.TriggerTime, 300);
    EXPECT_EQ(c.TotalTime, 100 + 200 + 400 + 1);
    EXPECT_FALSE(s.a.LARunning);
    s.pod.Stop();
    EXPECT_EQ(s.pod.Err().find("host error"), std::string::npos) << s.pod.Err();
}

TEST(AnalyserPodE2e, PenAndTriggerCountShowWhatTheInputsAre)
{
    struct Case {
        const char *signal;
        const char *volt;
        int pen0, pen1;
    };
    for (auto c : {Case{"0:01,100:03", "Volt:     3.30V", 1, 1}, Case{"0:02", "Volt:     0.00V", 0, 1}}) {
        SCOPED_TRACE(c.signal);
        Session s({"--preload", "current", "--signal", c.signal}, 2);
        ASSERT_TRUE(s.pod.Ready());
        ASSERT_FALSE(s.link.LinkFailed);
        TLinkPodSession session(s.link);
        TAnalyserProgram program(s.a, session);
        // Armed for the third time input 7 is high, which never comes.
        s.a.Trigger.LevelValues = 0x80;
        s.a.Trigger.LevelMask = 0x80;
        s.a.Trigger.CounterLo = 2;
        s.a.StartLA();
        ASSERT_TRUE(s.analyserPod.ReadAnalyserStatus(s.a.Status));
        EXPECT_EQ(program.ConditionPanel(), "C:3");
        ASSERT_TRUE(session.ReadPenValues(program.PenValues));
        EXPECT_EQ(program.VoltCaption(), c.volt);
        EXPECT_EQ(program.PenImage(0), c.pen0);
        EXPECT_EQ(program.PenImage(1), c.pen1);
        EXPECT_EQ(program.PenImage(7), 0);
    }
}

TEST(AnalyserPodE2e, AutomaticCaptureEndsAtTheLastRecord)
{
    Session s({"--preload", "current", "--signal", "0:00,50:04,120:00"}, 2);
    ASSERT_TRUE(s.pod.Ready());
    ASSERT_FALSE(s.link.LinkFailed);
    s.a.LAControl |= 0x08; // automatic: no 200 ms wait, forced trigger on read-out
    s.a.StartLA();
    ASSERT_TRUE(s.a.ReadCapture());
    const auto &c = s.a.Capture;
    ASSERT_GE(c.RecordCount, 1);
    EXPECT_EQ(c.TriggerIndex, c.RecordCount - 1);
    EXPECT_EQ(c.TriggerTime, s.a.SumDurations(c.RecordCount - 1));
}

TEST(AnalyserPodE2e, GeneratorPlaysWhatWasCompiled)
{
    Session s({"--preload", "current-generator"}, 3);
    ASSERT_TRUE(s.pod.Ready());
    ASSERT_FALSE(s.link.LinkFailed) << s.link.UpdateError;
    TWGDialogValues v = TWGDialogValues::From(s.a);
    v.LengthText = "40U";
    v.Scripts = {"(H1UL1U)", "(H3UL1U)", "L", "H", "L", "L", "L", "L"};
    std::string err;
    ASSERT_TRUE(ApplyWGSetting(s.a, v, err)) << err;
    ASSERT_TRUE(DownloadWG(s.a));
    s.a.StartWG(true);
    ASSERT_FALSE(s.link.LinkFailed);
    const int64_t total = s.a.Capture.TotalTime;
    ASSERT_EQ(total, 8000);
    // The pod reports the step it is playing (the index after it) with the
    // ticks left in it: that step, in the compiled list, holds the value the
    // pod outputs and is long enough for what is left.
    int checked = 0;
    for (int i = 0; i < 40; ++i) {
        TWGPositionReply r;
        ASSERT_TRUE(s.analyserPod.ReadWGPosition(r));
        const int64_t index = r.CurIndex & (s.a.WGDepth() - 1);
        if (index == 0)
            continue; // at the turn of the loop
        ASSERT_LE(index, s.a.Capture.RecordCount);
        const auto &step = s.a.Capture.Records[index - 1];
        EXPECT_EQ(step.Value, r.CurPattern) << "step " << index - 1;
        EXPECT_LE(static_cast<int64_t>(r.CurRemaining), step.Duration) << "step " << index - 1;
        ReadWGPosition(s.a, r);
        EXPECT_GE(s.a.WGPosition, 0);
        EXPECT_LT(s.a.WGPosition, total);
        ++checked;
    }
    EXPECT_GT(checked, 20);
    s.a.StopWG();
    auto buttons = s.a.UpdateRunStopButtons();
    EXPECT_FALSE(s.a.WGRunning);
    EXPECT_TRUE(buttons.Run);
    s.pod.Stop();
    EXPECT_EQ(s.pod.Err().find("host error"), std::string::npos) << s.pod.Err();
}
