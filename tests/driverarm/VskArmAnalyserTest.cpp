// The analyser and generator that libVSK_ARM.so carries, driven through the
// test host against orlo-podsim --arm: the same windows and hooks as the
// 8051 library's, with this library's texts, while the ARM target runs.
#include "driver51/AgdiTestSupport.h"
#include "driverarm/ArmTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace orlo::test;

namespace {

HostRun RunArmAnalyser(const TempDir &dir, int kind, const std::string &body, const std::string &podArgs = "",
                       bool gui = false)
{
    std::string script = "sink\nenum -WL" + std::to_string(kind) + "\nhandover\ninit 0100\nload " +
                         ArmProgram("counter", "hex").string() + "\ninit 040D\n" + body + "\ninit 040C\n";
    auto library = (ProgramPath("orlo-agdihost").parent_path().parent_path() / "lib" / "libVSK_ARM.so").string();
    std::vector<std::string> extra = {"--library", library, "--enum", "EnumUvARM7"};
    if (gui)
        extra.push_back("--gui");
    return RunAgdiHost(dir, script, "--arm STM32F407VG --trace" + ArmFlashArgs(dir.path(), "counter") + podArgs,
                       extra);
}

// "pod-count N "TEXT"" after the command line (-1 when missing).
int CountAfter(const HostRun &r, const std::string &command)
{
    std::string line = r.After(command, "pod-count ");
    return line.empty() ? -1 : std::stoi(line.substr(10));
}

} // namespace

// A go starts the automatic capture (trigger settings, clear and arm) or the
// generator; a later reset pulses the generator's reset.
TEST(VskArmAnalyser, RunHooksAndTheGeneratorsResetPulse)
{
    auto sym = ArmSymbols("counter");
    ASSERT_TRUE(sym.count("after_add")) << "the counter program is not built";
    struct Case {
        int kind;
        int triggers, clearArm, arm, resetPulse, generatorStart;
    };
    const Case cases[] = {{0, 0, 0, 0, 0, 0}, {2, 1, 1, 1, 0, 0}, {3, 0, 0, 0, 1, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        TempDir dir;
        auto r = RunArmAnalyser(dir, c.kind,
                                "init 040D\npod-count reg 04=0A\nbp " + Hex(sym["after_add"]) +
                                    "\ngo\npod-count RX 3.96 len\npod-count reg 04=0B\npod-count reg 04=19\n"
                                    "pod-count reg 04=08\n");
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.After("go", "go"), "go result=0 pc=" + Hex(sym["after_add"])) << r.out;
        EXPECT_EQ(CountAfter(r, "pod-count reg 04=0A"), c.resetPulse) << r.out;
        EXPECT_EQ(CountAfter(r, "pod-count RX 3.96 len"), c.triggers) << r.out;
        EXPECT_EQ(CountAfter(r, "pod-count reg 04=0B"), c.clearArm) << r.out;
        EXPECT_EQ(CountAfter(r, "pod-count reg 04=19"), c.arm) << r.out;
        EXPECT_EQ(CountAfter(r, "pod-count reg 04=08"), c.generatorStart) << r.out;
        EXPECT_FALSE(r.Has("host error")) << r.out;
    }
}

// The analyser window comes up at the first reset with this library's title
// and its timer reads out the capture of the pod's signal that the run
// started; the pod initialisation window showed during the connect.
TEST(VskArmAnalyser, TheWindowReadsOutACaptureTakenWhileTheTargetRan)
{
    auto sym = ArmSymbols("counter");
    TempDir dir;
    auto r = RunArmAnalyser(dir, 2,
                            "windows\nbp " + Hex(sym["after_add"]) + "\ngo\npod-wait 274 RX 3.98 len\nwindow LAForm\n",
                            " --signal 0:00,2000:01,6000:03,9000:00", true);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // The title's number (763) has a Chinese text only in this library's
    // table: the window takes the library's own text that says it. The
    // pod's serial number follows it.
    EXPECT_NE(r.out.find("window LAForm shown=1 minimised=0 title=\"Logic Analyzer   SN: 00012345\""),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("window TInitForm shown=0"), std::string::npos) << r.out;
    EXPECT_TRUE(r.Has("pod-wait found \"RX 3.98 len\"")) << r.out;
    EXPECT_TRUE(r.Has("control sCOND enabled=1 text=\"C:------\"")) << r.out;
    EXPECT_FALSE(r.Has("host error")) << r.out;
}

// A pattern set in the generator's dialog goes down in batched blocks and
// the pod plays it while the ARM target runs.
TEST(VskArmAnalyser, AGeneratorPatternIsDownloadedAndPlayed)
{
    TempDir dir;
    auto r = RunArmAnalyser(dir, 3,
                            "press LAForm bSetLA ok WGAuto=1 WGLoop=1 J30S=H1UL1U LengthS=4U\n"
                            "stop-when 3 WG elapsed\ngo\npod-last WG elapsed\npod-count reg 04=0D\n",
                            "", true);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(r.Has("press answered")) << r.out;
    EXPECT_FALSE(r.Has("dialog refused OK")) << r.out;
    // the dialog's buttons read as the analyser program's
    for (const char *button : {"OK", "Cancel", "Help"})
        EXPECT_TRUE(r.Has(std::string("dialog button \"") + button + "\"")) << button << "\n" << r.out;
    EXPECT_NE(r.After("go", "go").find("go result=0 stop=1"), std::string::npos) << r.out;
    std::string last = r.After("pod-last WG elapsed", "pod-last ");
    size_t at = last.find("elapsed=");
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_GT(std::stoll(last.substr(at + 8)), 0) << r.out;
    EXPECT_EQ(CountAfter(r, "pod-count reg 04=0D"), 1) << r.out;
    EXPECT_FALSE(r.Has("host error")) << r.out;
}

// Two pods answer: the ARM library asks which port to use, as the 8051
// library does, and runs its session on the chosen pod only.
TEST(VskArmAnalyser, ThePortChooserAsksWhenTwoPodsAnswer)
{
    TempDir dir;
    auto library = (ProgramPath("orlo-agdihost").parent_path().parent_path() / "lib" / "libVSK_ARM.so").string();
    const std::string pod = "--arm STM32F407VG --trace";
    auto r = RunAgdiHost(dir,
                         "answer ok COMGrid=1\nenum\nhandover\ninit 0100\nsink\n"
                         "pod-count #1 RX 3.65 len\npod-count #2 RX 3.65 len\n",
                         pod, {"--podsim", pod, "--library", library, "--enum", "EnumUvARM7", "--gui"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(r.Has("dialog COMF title=\"Select PORT\"")) << r.out;
    EXPECT_EQ(r.Lines("dialog row ").size(), 2u) << r.out;
    EXPECT_TRUE(r.Has("init 0100 result=0")) << r.out;
    auto count = [&](int p) {
        std::string line = r.After("pod-count #" + std::to_string(p) + " RX 3.65 len", "pod-count ");
        return line.empty() ? -1 : std::stoi(line.substr(line.find(' ', 11) + 1));
    };
    // One pod read the target's identity, the other heard nothing of it.
    EXPECT_EQ(count(1) + count(2), 1) << r.out;
}

// While a session's link is open the library asks the pod for its
// identifier once a second, so that an idle link stays alive.
TEST(VskArmAnalyser, AnOpenLinkIsKeptAlive)
{
    TempDir dir;
    auto r = RunArmAnalyser(dir, 0, "pod-wait +3 RX 1.3 len\n", "", true);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(r.Has("pod-wait found \"RX 1.3 len\"")) << r.out;
    EXPECT_FALSE(r.Has("host error")) << r.out;
}

// Both libraries speak Chinese in their boxes, Qt's own buttons too.
TEST(VskArmAnalyser, BoxesOfBothLibrariesShowQtsButtonsInTheirLanguage)
{
    auto lib = ProgramPath("orlo-agdihost").parent_path().parent_path() / "lib";
    struct TCase {
        const char *Library, *Script, *Text;
    } cases[] = {
        {"libVSK_ARM.so", "kill-pod\nanswer ok\nenum\nhandover\ninit 0100\n", "未找到 Vasko 仿真头"},
        {"libVSK_51.so", "kill-pod\nanswer ok\nenum\n", "USB"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Library);
        TempDir dir;
        setenv("ORLO_LANG", "zh", 1);
        // The pod is gone: the connect's box.
        auto r = RunAgdiHost(dir, c.Script, "", {"--library", (lib / c.Library).string(), "--gui"});
        unsetenv("ORLO_LANG");
        EXPECT_TRUE(r.Has("dialog text \"")) << r.out;
        EXPECT_NE(r.out.find(c.Text), std::string::npos) << r.out;
        EXPECT_TRUE(r.Has("dialog button \"是(&Y)\"")) << r.out;
        EXPECT_FALSE(r.Has("dialog button \"&Yes\"")) << r.out;
    }
}

// The analyser window's poll reads the logic pen's values from the pod (its
// pen command, the code repeated as sub-command) and shows the voltage of
// the pen's input: high gives the pod's 3.3 V, low nothing above the pen's
// offset.
TEST(VskArmAnalyser, TheWindowShowsTheLogicPensVoltage)
{
    struct Case {
        const char *signal, *volt;
    } cases[] = {{" --signal 0:01", "text=\"Volt:     3.30V\""}, {" --signal 0:00", "text=\"Volt:     0.00V\""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.signal);
        TempDir dir;
        auto r = RunArmAnalyser(dir, 2, "pod-wait +2 RX 1.12 len 5\nwindow LAForm\n", c.signal, true);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_TRUE(r.Has("pod-wait found \"RX 1.12 len 5\"")) << r.out;
        EXPECT_NE(r.out.find(c.volt), std::string::npos) << r.out;
        EXPECT_FALSE(r.Has("host error")) << r.out;
    }
}
