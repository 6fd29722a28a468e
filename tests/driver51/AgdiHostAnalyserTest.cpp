// The analyser and generator that libVSK_51.so carries, as the host drives
// the library: orlo-agdihost against orlo-podsim, whose frame trace shows
// what reached the pod (analyser register writes with their values).
#include "AgdiTestSupport.h"

#include <gtest/gtest.h>

using namespace orlo::test;

namespace {

const char *kPod = "--preload current --trace";

// "pod-count N "TEXT"" after the command line (-1 when missing).
int CountAfter(const HostRun &r, const std::string &command)
{
    std::string line = r.After(command, "pod-count ");
    if (line.empty())
        return -1;
    return std::stoi(line.substr(10));
}

// The generator's played time in a "pod-last WG elapsed=E ..." line (-1 when missing).
long long Elapsed(const std::string &line)
{
    size_t at = line.find("elapsed=");
    return at == std::string::npos ? -1 : std::stoll(line.substr(at + 8));
}

} // namespace

// The first reset sets the kind's defaults and sends nothing but the pen's
// restart; a go then starts an automatic capture (trigger settings, clear and
// arm) or the generator (its control without the run bit); a later reset
// pulses the generator's reset and leaves the analyser alone.
TEST(AgdiHostAnalyser, FirstResetDefaultsRunHooksAndGeneratorResetPulse)
{
    struct Case {
        int kind;
        int triggers, clearArm, arm, resetPulse, generatorStart, reg4Writes;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, 0},
        {2, 1, 1, 1, 0, 0, 2},
        {3, 0, 0, 0, 1, 1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        TempDir dir;
        auto r = RunAgdiHost(dir,
                             "sink\nenum -WL" + std::to_string(c.kind) +
                                 "\nhandover\ninit 0100\npod-count reg 08=\ninit 040D\npod-count reg 08=47\n"
                                 "pod-count reg 04=\ninit 040D\npod-count reg 04=0A\nbp FF000100\ngo\n"
                                 "pod-count RX 3.96 len\npod-count reg 04=0B\npod-count reg 04=19\n"
                                 "pod-count reg 04=08\npod-count reg 04=\n",
                             kPod);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_TRUE(r.Has("go result=0 pc=FF000100")) << r.out;
        // The connect sends no analyser command; the first reset restarts
        // the pen on input 7 and nothing else.
        EXPECT_EQ(CountAfter(r, "pod-count reg 08="), 0);
        EXPECT_EQ(CountAfter(r, "pod-count reg 08=47"), 1);
        std::string firstReset = r.out.substr(0, r.out.find("> init 040D", r.out.find("> init 040D") + 1));
        EXPECT_EQ(firstReset.find("pod-count 0 \"reg 04=\""), firstReset.rfind("pod-count")) << r.out;
        EXPECT_EQ(CountAfter(r, "pod-count reg 04=0A"), c.resetPulse) << r.out;
        EXPECT_EQ(CountAfter(r, "pod-count RX 3.96 len"), c.triggers);
        EXPECT_EQ(CountAfter(r, "pod-count reg 04=0B"), c.clearArm);
        EXPECT_EQ(CountAfter(r, "pod-count reg 04=19"), c.arm);
        EXPECT_EQ(CountAfter(r, "pod-count reg 04=08"), c.generatorStart);
        EXPECT_EQ(r.Lines("pod-count ").back(), "pod-count " + std::to_string(c.reg4Writes) + " \"reg 04=\"");
        EXPECT_EQ(r.Lines("pod: ").size(), 1u) << r.out; // no host errors at the pod
    }
}

// The analyser window: made hidden with the forms, shown by the first reset
// with the kind's title, its timer reads out the capture that a run started,
// and a driver message box minimises it.
TEST(AgdiHostAnalyser, WindowShownPollsTheCaptureAndGivesWayToABox)
{
    TempDir dir;
    auto r = RunAgdiHost(dir,
                         "sink\nwindows\nenum -WL2\nhandover\ninit 0100\nwindows\ninit 040D\nwindows\n"
                         "bp FF000100\ngo\npod-wait 274 RX 3.98 len\nwindow LAForm\nunbp FF000100\n"
                         "keep-going\nkill-after 300\ngo\nwindows\n",
                         std::string(kPod) + " --signal 0:00,2000:01,6000:03,9000:00", {"--gui"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // No forms before the library needs them; then hidden until the reset.
    EXPECT_EQ(r.After("windows", "window "), "");
    EXPECT_TRUE(r.Has("> init 0100\ncallback register-view")) << r.out;
    EXPECT_NE(r.out.find("window LAForm shown=0 minimised=0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("window LAForm shown=1 minimised=0 title=\"Logic Analyzer   SN: 00012345\""),
              std::string::npos)
        << r.out;
    // The whole capture was read out by the window's poll, which shows the
    // automatic capture's panels; run and stop stay disabled.
    EXPECT_TRUE(r.Has("pod-wait found \"RX 3.98 len\"")) << r.out;
    EXPECT_TRUE(r.Has("control sCOND enabled=1 text=\"C:------\"")) << r.out;
    EXPECT_TRUE(r.Has("control sDELAY enabled=1 text=\"D:------\"")) << r.out;
    EXPECT_TRUE(r.Has("control bRunLA enabled=0")) << r.out;
    EXPECT_TRUE(r.Has("control bStopLA enabled=0")) << r.out;
    // The pod went away during the run: the box minimised the window.
    EXPECT_TRUE(r.Has("message 133 \"USB Error\"")) << r.out;
    EXPECT_TRUE(r.Has("window LAForm shown=1 minimised=1")) << r.out;
}

// The capture a run took, never saved: closing the window only hides it and
// asks nothing; the host's end, where it would be lost, asks about it (the
// message sink sees the question once).
TEST(AgdiHostAnalyser, TheHostsEndAsksAboutTheCaptureThatAClosedWindowKept)
{
    TempDir dir;
    auto r = RunAgdiHost(dir,
                         "sink\nenum -WL2\nhandover\ninit 0100\ninit 040D\nbp FF000100\ngo\n"
                         "pod-wait 274 RX 3.98 len\nwindow LAForm\nclose LAForm\nwindows\n",
                         std::string(kPod) + " --signal 0:00,2000:01,6000:03,9000:00", {"--gui"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(r.Has("close closed")) << r.out;
    EXPECT_TRUE(r.Has("window LAForm shown=0")) << r.out;
    EXPECT_EQ(r.Lines("message 0 \"The capture has not been saved since it was taken. Save it?\"").size(), 1u)
        << r.out;
    // Asked at the end, after the close.
    EXPECT_GT(r.out.find("message 0 \"The capture"), r.out.find("close closed")) << r.out;
}

// The generator's window, and the settings dialog its button opens.
TEST(AgdiHostAnalyser, GeneratorWindowAndItsSettingsDialog)
{
    TempDir dir;
    auto r = RunAgdiHost(dir,
                         "sink\nenum -WL3\nhandover\ninit 0100\ninit 040D\nwindows\n"
                         "press LAForm bSetLA cancel\n",
                         kPod, {"--gui"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(r.Has("window LAForm shown=1 minimised=0 title=\"Orlo generator   SN: 00012345\"")) << r.out;
    EXPECT_TRUE(r.Has("press answered")) << r.out;
}

// Closing the window only hides it; it stays hidden through the session's
// later resets and comes up again at the first reset of the next session.
TEST(AgdiHostAnalyser, ClosedWindowComesBackWithTheNextSession)
{
    TempDir dir;
    const std::string session = "enum -WL2\nhandover\ninit 0100\ninit 040D\n";
    auto r = RunAgdiHost(dir,
                         "sink\n" + session + "close LAForm\ninit 040D\nwindows\ninit 040C\n" + session + "windows\n",
                         kPod, {"--gui"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(r.Has("close closed")) << r.out;
    auto shown = r.Lines("window LAForm ");
    ASSERT_EQ(shown.size(), 2u) << r.out;
    EXPECT_EQ(shown[0].substr(0, 30), "window LAForm shown=0 minimise");
    EXPECT_EQ(shown[1].substr(0, 30), "window LAForm shown=1 minimise");
    EXPECT_EQ(r.Lines("init 0100 result=0").size(), 2u) << r.out;
}

// A pattern downloaded through the generator's dialog with "Generate only
// when running": the pod plays it while the target runs, holds it while the
// target is stopped, and goes on with the next run.
TEST(AgdiHostAnalyser, GeneratorPlaysOnlyWhileTheTargetRuns)
{
    TempDir dir;
    auto r = RunAgdiHost(dir,
                         "sink\nenum -WL3\nhandover\ninit 0100\ninit 040D\n"
                         "press LAForm bSetLA ok WGAuto=1 WGLoop=1 J30S=H1UL1U LengthS=4U\n"
                         "pod-count WG elapsed\n"
                         "stop-when 3 WG elapsed\ngo\n"
                         "pod-wait +1 WG elapsed\npod-last WG elapsed\n"
                         "pod-wait +4 WG elapsed\npod-last WG elapsed\n"
                         "stop-when 3 WG elapsed\ngo\n"
                         "pod-wait +1 WG elapsed\npod-last WG elapsed\n"
                         "pod-count reg 04=0D\n",
                         kPod, {"--gui"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // The dialog took the values and the pattern went down.
    EXPECT_TRUE(r.Has("dialog set WGAuto=1\n")) << r.out;
    EXPECT_FALSE(r.Has("dialog refused OK")) << r.out;
    EXPECT_TRUE(r.Has("press answered")) << r.out;
    // Nothing played before the first run: the window polls only a running generator.
    EXPECT_EQ(CountAfter(r, "pod-count WG elapsed"), 0) << r.out;
    auto last = r.Lines("pod-last ");
    ASSERT_EQ(last.size(), 3u) << r.out;
    long long firstRun = Elapsed(last[0]), held = Elapsed(last[1]), secondRun = Elapsed(last[2]);
    EXPECT_GT(firstRun, 0) << r.out;
    EXPECT_EQ(held, firstRun) << r.out; // four more polls with the target stopped
    EXPECT_GT(secondRun, held) << r.out;
    auto goes = r.Lines("go result=");
    ASSERT_EQ(goes.size(), 2u) << r.out;
    for (auto &g : goes)
        EXPECT_NE(g.find("go result=0 stop=1"), std::string::npos) << r.out;
    // Each run armed the generator without its run bit: enable, loop and bit 3.
    EXPECT_EQ(CountAfter(r, "pod-count reg 04=0D"), 2) << r.out;
    EXPECT_EQ(r.Lines("pod: ").size(), 1u) << r.out; // no host errors at the pod
}
