// The run control's commands, the worker and the message hook's reaction,
// with a core that only moves through code and a pod whose chip runs the
// same way. The worker is the real thread.
#include "RunFakes.h"
#include "common/Helpers.h"
#include "common/Messages.h"
#include "common/Prompt.h"
#include "link/run/RunControl.h"
#include "support/WaitUntil.h"
#include "toolchain/hex/IntelHex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace orlo {
namespace {

using namespace std::chrono_literals;
using test::TFakeChipPod;
using test::TFakeHost;
using test::TMovingCore;

// Under ThreadSanitizer every hand-over between the threads costs
// milliseconds: the long series there are shorter.
#if defined(__SANITIZE_THREAD__)
constexpr int LongSeries = 1000;
#else
constexpr int LongSeries = 10000;
#endif

class RunControlTest : public ::testing::TestWithParam<bool> {
protected:
    // Param: true simulator, false pod.
    RunControlTest() : scoped(prompt)
    {
        state.DebugInfoLoaded = 1;
        ui.State = &state;
        control = std::make_unique<TRunControl>(state, host, core, ui, memory, &pod);
        control->Simulator = GetParam();
        control->Sleep = [](int) {};
        control->SetLines(&lines);
    }
    ~RunControlTest() override { control.reset(); }

    void Put(uint16_t address, std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t b : bytes) {
            host.CodeImage[address] = b;
            chip.CodeImage[address++] = b;
        }
    }
    bool Finish() { return control->WaitForIdle(20s); }
    // Waits until the program has run a while (the worker is in its loop).
    void LetItRun()
    {
        const uint64_t start = core.Executed + chipCore.Executed;
        ASSERT_TRUE(test::WaitUntil([&] { return core.Executed + chipCore.Executed >= start + 2000; }))
            << "the program did not run";
    }
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> out;
        for (const auto &r : prompt.records)
            out.push_back(r.text);
        return out;
    }
    std::string Text(uint16_t n) const { return GetMessageText(n, false); }

    TMemoryImages host, chip;
    TRunState state;
    TMovingCore core{host, &state.TargetRunning};
    TMovingCore chipCore{chip};
    TFakeChipPod pod{host, chip, chipCore};
    TFakeHost ui;
    TImageStepMemory memory{host};
    TModuleLineQueries lines;
    ScriptedPrompt prompt;
    ScopedPrompt scoped;
    std::unique_ptr<TRunControl> control;
};

INSTANTIATE_TEST_SUITE_P(Both, RunControlTest, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Simulator" : "Pod"; });

TEST_P(RunControlTest, RunToCursorStopsThereAndPublishes)
{
    ui.LineAddress = 0x50;
    control->RuntoCursor1Click();
    ASSERT_TRUE(Finish());
    EXPECT_EQ(state.TargetPC, 0x50);
    EXPECT_EQ(state.RunToAddress, 0x50);
    EXPECT_EQ(core.CorePC(), 0x50);
    EXPECT_EQ(state.RefreshState, RefreshStopped);
    EXPECT_EQ(state.DebugStarted, 1);
    EXPECT_TRUE(ui.Called("UpdateButtons"));
    control->AppMessage();
    EXPECT_TRUE(ui.Called("Refresh 0"));
    EXPECT_EQ(state.RefreshState, RefreshIdle);
}

TEST_P(RunControlTest, PauseStopsARunningProgram)
{
    Put(0x20, {0x80, 0xFE}); // SJMP $
    chip.DataImage[0xA8] = 0x80; // EA: the debug interrupt can stop the chip
    host.DataImage[0xA8] = 0x80;
    control->RunBtnClick();
    LetItRun();
    EXPECT_FALSE(control->IsIdle());
    // A request while one runs is ignored.
    control->RunProg(TRunKind::TraceInto);
    EXPECT_EQ(state.RunKind, TRunKind::Run);
    control->PauseBtnClick();
    ASSERT_TRUE(Finish());
    EXPECT_EQ(state.TargetPC, 0x20);
    EXPECT_EQ(state.PauseFailed, 0);
    EXPECT_EQ(state.AutoRunOn, 0);
    if (!GetParam()) {
        EXPECT_EQ(pod.Entries("BreakRequest").size(), 1u);
    }
}

TEST_P(RunControlTest, ManyRequestsInARowNeverHang)
{
    // Trace into at instruction level over MOV R7,A (FFh) code: one
    // instruction per request, on the pod a host step each.
    ui.Dasm = true;
    for (int i = 1; i <= LongSeries; ++i) {
        control->TraceBtnClick();
        ASSERT_TRUE(Finish()) << "request " << i;
        ASSERT_EQ(state.TargetPC, i & 0xFFFF) << "request " << i;
    }
}

TEST_P(RunControlTest, RequestsMadeAsSoonAsTheLastEndsAreNotLost)
{
    // Auto Run's pattern: the next request comes while the worker is still
    // on its way back to its wait. Every request must be carried out.
    ui.Dasm = true;
    int made = 0;
    // A hang is a request that does not end within a minute; the series as
    // a whole may take longer on a busy machine.
    const int series = LongSeries / 3;
    // The PC is final only once the request has ended.
    while (test::WaitUntil([&] { return control->IsIdle(); }) && state.TargetPC != series) {
        control->RunProg(TRunKind::TraceInto);
        ++made;
    }
    ASSERT_TRUE(Finish());
    EXPECT_EQ(state.TargetPC, series);
    EXPECT_EQ(made, series);
}

TEST_P(RunControlTest, AutoRunSkipsOneTickAfterEachStep)
{
    ui.Dasm = true;
    control->TraceBtnClick();
    ASSERT_TRUE(Finish());
    state.AutoRunOn = 1;
    control->TraceBtnClick();
    ASSERT_TRUE(Finish());
    EXPECT_EQ(state.TargetPC, 2);
    EXPECT_EQ(state.AutoRunHold, 1);
    control->Timer1Timer(); // skipped
    ASSERT_TRUE(Finish());
    EXPECT_EQ(state.TargetPC, 2);
    control->Timer1Timer(); // the next step of the same kind
    ASSERT_TRUE(Finish());
    EXPECT_EQ(state.TargetPC, 3);
    EXPECT_EQ(state.RunKind, TRunKind::TraceInto);
    state.AutoStepKind = 7; // no such kind: Auto Run ends
    control->Timer1Timer();
    control->Timer1Timer();
    EXPECT_EQ(state.AutoRunOn, 0);
}

TEST_P(RunControlTest, RebuildQuestion)
{
    struct Case {
        const char *name;
        PromptButton answer;
        bool make, runs;
        uint8_t rebuildPending;
    };
    const Case cases[] = {
        {"Yes rebuilds and runs", BtnYes, true, true, 0},
        {"No runs the old build", BtnNo, false, true, 0},
        {"Cancel stops", BtnCancel, false, false, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        state.DebugStarted = 1;
        state.RebuildPending = 1;
        state.DebugInfoLoaded = 1;
        ui.ClearCalls();
        prompt.records.clear();
        prompt.buttonAnswers = {c.answer};
        ui.LineAddress = 0x30;
        state.TargetPC = 0;
        control->RuntoCursor1Click();
        ASSERT_TRUE(Finish());
        ASSERT_EQ(prompt.records.size(), 1u);
        EXPECT_EQ(prompt.records[0].text, Text(784));
        EXPECT_EQ(ui.Called("Make"), c.make);
        EXPECT_EQ(ui.Called("Timer1 off"), true);
        EXPECT_EQ(state.TargetPC, c.runs ? 0x30 : 0);
        EXPECT_EQ(state.RebuildPending, c.rebuildPending);
    }
}

TEST_P(RunControlTest, RunToHereOfTheSourceWindowPushesNoHistory)
{
    ui.LineAddress = 0x44;
    control->RuntoHere();
    ASSERT_TRUE(Finish());
    EXPECT_EQ(state.TargetPC, 0x44);
    EXPECT_FALSE(ui.Called("TraceListAdd"));
    ui.LineAddress = 0x48;
    control->RuntoCursor1Click();
    ASSERT_TRUE(Finish());
    EXPECT_EQ(state.TargetPC, 0x48);
    EXPECT_TRUE(ui.Called("TraceListAdd"));
}

TEST_P(RunControlTest, RunToCursorOnALineWithoutCode)
{
    for (int32_t address : {0xFFFF, -1}) {
        prompt.records.clear();
        ui.LineAddress = address;
        control->RuntoCursor1Click();
        ASSERT_TRUE(Finish());
        EXPECT_EQ(Messages(), std::vector<std::string>{Text(785)});
        EXPECT_FALSE(ui.Called("UpdateButtons"));
        EXPECT_EQ(state.DebugStarted, 0);
    }
}

TEST_P(RunControlTest, AddressBreakpointsStopWhateverTheirState)
{
    control->BreakList = {{0x30, 0}, {0x60, 1}};
    control->DasmBreakList = {{0x40, 0}};
    control->RunBtnClick();
    ASSERT_TRUE(Finish());
    EXPECT_EQ(state.TargetPC, 0x40);
    control->RunBtnClick(); // on from the breakpoint
    ASSERT_TRUE(Finish());
    EXPECT_EQ(state.TargetPC, 0x60);
}

TEST_P(RunControlTest, RunWithoutBreakpointsIgnoresThem)
{
    // The program passes the breakpoint and loops 3 bytes after it. On the
    // pod none is planted, so the pause's stop there is no stop at the
    // breakpoint: the PC is not moved back over a breakpoint call.
    Put(0x43, {0x80, 0xFE});
    chip.DataImage[0xA8] = host.DataImage[0xA8] = 0x80;
    control->DasmBreakList = {{0x40, 1}};
    control->RunBrkBtnClick();
    LetItRun();
    control->PauseBtnClick();
    ASSERT_TRUE(Finish());
    EXPECT_EQ(state.TargetPC, 0x43);
    EXPECT_EQ(core.CorePC(), 0x43);
}

TEST_P(RunControlTest, SetPCMovesTheExecutionPoint)
{
    ui.LineAddress = 0x1234;
    control->SetPC1Click();
    EXPECT_EQ(state.TargetPC, 0x1234);
    EXPECT_EQ(state.RunToAddress, 0x1234);
    EXPECT_EQ(core.CorePC(), 0x1234);
    EXPECT_EQ(state.RefreshState, RefreshStopped);
    EXPECT_TRUE(pod.Log().empty()); // nothing is sent to the target
    ui.LineAddress = 0xFFFF;
    control->SetPC1Click();
    EXPECT_EQ(Messages(), std::vector<std::string>{Text(785)});
    EXPECT_EQ(state.TargetPC, 0x1234);
}

TEST_P(RunControlTest, ResetClearsTheRun)
{
    ui.LineAddress = 0x30;
    control->RuntoCursor1Click();
    ASSERT_TRUE(Finish());
    state.SourceEdited = 1;
    control->ResetBtnClick();
    EXPECT_EQ(state.TargetPC, 0);
    EXPECT_EQ(core.CorePC(), 0);
    EXPECT_EQ(core.Resets, 1);
    EXPECT_EQ(state.DebugStarted, 0);
    EXPECT_EQ(state.RebuildPending, 1);
    EXPECT_EQ(state.DebugInfoLoaded, 0);
    EXPECT_EQ(state.RefreshState, RefreshStopped);
    EXPECT_TRUE(ui.Called("ResetDasmWindow"));
    EXPECT_EQ(pod.Entries("ResetTarget").size(), GetParam() ? 0u : 1u);
}

TEST_P(RunControlTest, APauseThatComesBeforeTheWorkerWakesEndsTheRequest)
{
    // Pause right after the request is made, before the worker has taken
    // it: the request still ends and the next one can be made.
    Put(0x20, {0x80, 0xFE});
    chip.DataImage[0xA8] = host.DataImage[0xA8] = 0x80;
    for (int i = 0; i < 200; ++i) {
        control->RunBtnClick();
        control->PauseBtnClick();
        ASSERT_TRUE(control->WaitForIdle(5s)) << "request " << i;
        ASSERT_EQ(state.PauseFailed, 0);
    }
}

TEST_P(RunControlTest, AStopPublishedMeanwhileIsNotOverwritten)
{
    // The worker publishes a stop (RefreshState 0) while the timer or the
    // message hook is at work; the stop's refresh must still come.
    struct Case {
        const char *name;
        std::function<void()> uiStep;
    };
    const Case cases[] = {
        {"the timer's status refresh while the request still runs",
         [&] {
             state.TargetRunning = 1; // the flags are cleared after RefreshState
             state.RefreshState = RefreshStopped;
             control->Timer1Timer();
             state.TargetRunning = 0;
         }},
        {"the message hook's refresh of the status",
         [&] {
             state.RefreshState = RefreshStatus;
             ui.OnRefresh = [&](uint8_t) { state.RefreshState = RefreshStopped; };
             control->AppMessage();
             ui.OnRefresh = nullptr;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ui.ClearCalls();
        c.uiStep();
        EXPECT_EQ(state.RefreshState, RefreshStopped);
        control->AppMessage();
        EXPECT_TRUE(ui.Called("Refresh 0"));
        EXPECT_EQ(state.RefreshState, RefreshIdle);
    }
    // While no stop is waiting the timer asks for the status refresh.
    state.TargetRunning = 1;
    control->Timer1Timer();
    state.TargetRunning = 0;
    EXPECT_EQ(state.RefreshState, RefreshStatus);
}

TEST_P(RunControlTest, AStopIsRefreshedOnlyOnceTheWorkerHasClearedItsFlags)
{
    // The worker publishes the stop first and clears its flags after: a
    // message that comes in between leaves the stop waiting. Refreshed
    // then, the host would find the control busy and show a run (its
    // buttons off, its views unread) after the target had stopped.
    const struct {
        const char *name;
        std::atomic<uint8_t> TRunState::*flag;
    } flags[] = {
        {"RunBusy", &TRunState::RunBusy},
        {"TargetRunning", &TRunState::TargetRunning},
        {"RunRequested", &TRunState::RunRequested},
    };
    for (const auto &f : flags) {
        SCOPED_TRACE(f.name);
        ui.ClearCalls();
        ui.OnRefresh = [&](uint8_t) { EXPECT_TRUE(control->IsIdle()); };
        state.*f.flag = 1;
        state.RefreshState = RefreshStopped;
        control->AppMessage();
        EXPECT_FALSE(ui.Called("Refresh 0"));
        EXPECT_EQ(state.RefreshState, RefreshStopped);
        state.*f.flag = 0;
        control->AppMessage();
        EXPECT_TRUE(ui.Called("Refresh 0"));
        EXPECT_EQ(state.RefreshState, RefreshIdle);
    }
    // Other refreshes are not held back by a request under way.
    ui.ClearCalls();
    ui.OnRefresh = nullptr;
    state.TargetRunning = 1;
    state.RefreshState = RefreshStatus;
    control->AppMessage();
    state.TargetRunning = 0;
    EXPECT_TRUE(ui.Called("Refresh 3"));
    EXPECT_EQ(state.RefreshState, RefreshIdle);
}

// ---------------------------------------------------------------------------
// The pod only

using PodRunTest = RunControlTest;
INSTANTIATE_TEST_SUITE_P(Pod, PodRunTest, ::testing::Values(false), [](const auto &) { return "Pod"; });

TEST_P(PodRunTest, BreakpointsCloserThanThreeBytes)
{
    struct Case {
        uint16_t a, b;
        bool runs;
    };
    for (const Case c : {Case{0x100, 0x102, false}, Case{0x100, 0x103, true}, Case{0x100, 0x100, true}}) {
        SCOPED_TRACE(HexWord(c.b));
        pod.ClearLog();
        prompt.records.clear();
        state.TargetPC = 0;
        core.SetCorePC(0);
        control->DasmBreakList = {{c.a, 1}, {c.b, 1}};
        control->RunBtnClick();
        ASSERT_TRUE(Finish());
        if (c.runs) {
            EXPECT_TRUE(prompt.records.empty());
            EXPECT_EQ(pod.Entries("ResumeTarget").size(), 1u);
            EXPECT_EQ(state.TargetPC, 0x100);
        } else {
            EXPECT_EQ(Messages(), std::vector<std::string>{Text(1480) + ",  Adr1: 0100H  Adr2: 0102H"});
            EXPECT_TRUE(pod.Entries("ResumeTarget").empty());
            EXPECT_TRUE(pod.Entries("SetRunMode").empty());
            EXPECT_EQ(state.TargetPC, 0);
            EXPECT_EQ(state.RefreshState, RefreshStopped); // the cycle still ends normally
        }
    }
}

TEST_P(PodRunTest, RunWithoutBreakpointsStillRefusesCloseOnes)
{
    control->DasmBreakList = {{0x100, 1}, {0x101, 1}};
    control->RunBrkBtnClick();
    ASSERT_TRUE(Finish());
    EXPECT_TRUE(pod.Entries("ResumeTarget").empty());
    EXPECT_EQ(prompt.records.size(), 1u);
}

TEST_P(PodRunTest, ABreakpointAtThePCIsSteppedOffOnTheHost)
{
    ui.LineAddress = 0x10;
    control->SetPC1Click();
    control->DasmBreakList = {{0x10, 1}, {0x40, 1}};
    control->RunBtnClick();
    ASSERT_TRUE(Finish());
    // Three host steps to 13h, where no breakpoint is within 2 bytes.
    EXPECT_EQ(core.Executed, 3u);
    EXPECT_EQ(pod.Entries("PlantBreakpoints"), std::vector<std::string>{"PlantBreakpoints 0010 0040"});
    EXPECT_EQ(pod.Entries("ResumeTarget"), std::vector<std::string>{"ResumeTarget 0013"});
    EXPECT_EQ(state.TargetPC, 0x40);
    // Run mode is on around the run.
    auto log = pod.Log();
    auto on = std::find(log.begin(), log.end(), "SetRunMode 1");
    auto off = std::find(log.begin(), log.end(), "SetRunMode 0");
    auto resume = std::find(log.begin(), log.end(), "ResumeTarget 0013");
    EXPECT_TRUE(on < resume && resume < off);
}

TEST_P(PodRunTest, StepOverAtInstructionLevel)
{
    ui.Dasm = true;
    Put(0, {0x00});             // NOP: behaves as trace into
    Put(1, {0x12, 0x00, 0x40}); // LCALL 0040h runs on the chip to the return address
    Put(0x40, {0x00, 0x00, 0x02, 0x00, 0x04}); // ... LJMP 0004h (the return address)
    control->StepBtnClick();
    ASSERT_TRUE(Finish());
    EXPECT_EQ(state.RunKind, TRunKind::TraceInto);
    EXPECT_EQ(state.TargetPC, 1);
    EXPECT_TRUE(pod.Entries("ResumeTarget").empty());
    control->StepBtnClick();
    ASSERT_TRUE(Finish());
    EXPECT_EQ(state.RunKind, TRunKind::StepOver);
    EXPECT_EQ(pod.Entries("PlantBreakpoints"), std::vector<std::string>{"PlantBreakpoints 0004"});
    EXPECT_EQ(state.TargetPC, 4);
    EXPECT_EQ(state.StopCount(), 1); // the list as RunProg built it
}

// A step the host carries out: the SFRs it fetched and those the monitor's
// frame gives back are current, internal RAM is; an SFR it only wrote or
// did not touch stays to be fetched from the chip (a view opened after the
// step shows the chip's TMOD, not the host's byte from the reset). The
// step is counted as one the run timer did not see.
TEST_P(PodRunTest, AHostStepLeavesUntouchedSfrsToBeFetched)
{
    ui.Dasm = true;
    Put(0, {0x43, 0x89, 0x01}); // ORL TMOD,#1: TMOD fetched, then written
    Put(3, {0x75, 0x8C, 0xFC}); // MOV TH0,#0FCh: written only
    struct Step {
        uint8_t current;          // an SFR the step leaves current
        std::vector<uint8_t> toFetch; // SFRs left to be fetched
    } steps[] = {{0x89, {0x8A, 0x8C, 0x98}}, {0xE0, {0x89, 0x8A, 0x8C, 0x98}}};
    for (const Step &step : steps) {
        control->TraceBtnClick();
        ASSERT_TRUE(Finish());
        EXPECT_EQ(state.HostSteps, 1u);
        EXPECT_EQ(host.DataValid[step.current], 1) << HexByte(step.current);
        for (const uint8_t sfr : step.toFetch)
            EXPECT_EQ(host.DataValid[sfr], 0) << HexByte(sfr);
        // The monitor's frame, B, IP, IPH and P2 go back from the host.
        for (const uint8_t frame : {0x81, 0x82, 0x83, 0x87, 0x88, 0xA0, 0xA8, 0xB7, 0xB8, 0xD0, 0xD8, 0xE0, 0xF0})
            EXPECT_EQ(host.DataValid[frame], 1) << HexByte(frame);
        EXPECT_TRUE(
            std::all_of(host.DataValid.begin(), host.DataValid.begin() + 0x80, [](uint8_t v) { return v == 1; }));
    }
    EXPECT_EQ(state.TargetPC, 6);
    // A run that only the chip carries out has no host steps.
    control->DasmBreakList = {{0x40, 1}};
    control->RunBtnClick();
    ASSERT_TRUE(Finish());
    EXPECT_EQ(state.TargetPC, 0x40);
    EXPECT_EQ(state.HostSteps, 0u);
}

TEST_P(PodRunTest, StepOverAtInstructionLevelNextToABreakpointStepsTheCallOnTheHost)
{
    // A breakpoint one byte after the return address leaves no room for the
    // step's own stop there: the host steps the call to its return (this
    // core moves past it at once), nothing is planted, and no warning names
    // the step's stop as a breakpoint.
    ui.Dasm = true;
    Put(0, {0x12, 0x00, 0x40});
    control->DasmBreakList = {{0x0004, 1}};
    control->StepBtnClick();
    ASSERT_TRUE(Finish());
    EXPECT_EQ(Messages(), std::vector<std::string>{});
    EXPECT_TRUE(pod.Entries("ResumeTarget").empty());
    EXPECT_EQ(state.TargetPC, 3);
}

TEST_P(PodRunTest, PauseThatCannotStopTheTargetResetsIt)
{
    Put(0x20, {0x80, 0xFE});
    chip.DataImage[0xA8] = 0x00; // interrupts off: the break request is not served
    control->RunBtnClick();
    LetItRun();
    control->PauseBtnClick();
    ASSERT_TRUE(Finish());
    EXPECT_EQ(state.PauseFailed, 1);
    EXPECT_TRUE(pod.TargetLost);
    EXPECT_TRUE(pod.Entries("ReadContext").empty()); // the target's state is not read
    control->AppMessage(); // the refresh after the request
    EXPECT_TRUE(prompt.records.empty());
    control->AppMessage();
    EXPECT_EQ(Messages(), std::vector<std::string>{Text(1914)});
    EXPECT_EQ(state.PauseFailed, 0);
    EXPECT_FALSE(pod.TargetLost);
    EXPECT_EQ(pod.Entries("ResetTarget").size(), 1u);
    EXPECT_EQ(state.TargetPC, 0);
}

TEST_P(PodRunTest, ALinkThatIsDownTurnsTheRequestIntoAReset)
{
    struct Case {
        const char *name;
        bool staysDown;
    };
    for (const Case c : {Case{"the link comes back", false}, Case{"the link stays down", true}}) {
        SCOPED_TRACE(c.name);
        ui.ClearCalls();
        pod.ClearLog();
        pod.LinkFailed = true;
        pod.Exchanges = 0;
        pod.FailAtExchange = c.staysDown ? 1 : 0;
        state.ReconnectAsked = 0;
        control->RunBtnClick();
        ASSERT_TRUE(Finish());
        EXPECT_TRUE(pod.Entries("ResumeTarget").empty());
        EXPECT_EQ(core.CorePC(), 0);
        EXPECT_EQ(ui.Called("ComBtnClick"), c.staysDown);
        EXPECT_EQ(state.ReconnectAsked, c.staysDown ? 1 : 0);
    }
}

TEST_P(PodRunTest, ALinkFailureDuringARunEndsItAndIsReported)
{
    Put(0x20, {0x80, 0xFE});
    pod.FailAtExchange = 20; // while the target runs
    const int clears = pod.ElapsedClears;
    control->RunBtnClick();
    ASSERT_TRUE(Finish());
    EXPECT_EQ(state.LinkLostDuringRun, 1);
    // Cleared as the run starts, and again as the link goes: the last
    // reading belongs to a run whose end is not known.
    EXPECT_EQ(pod.ElapsedClears, clears + 2);
    // The report is the connect command, offered once; no box of its own.
    ui.ClearCalls();
    control->AppMessage();
    control->AppMessage();
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(ui.Called("ComBtnClick"));
    EXPECT_EQ(state.ReconnectAsked, 1);
    EXPECT_EQ(state.LinkLostDuringRun, 0);
    ui.ClearCalls();
    control->AppMessage();
    EXPECT_FALSE(ui.Called("ComBtnClick"));
}

TEST_P(PodRunTest, ALinkFailureDuringSourceStepsEndsThem)
{
    // A source line that never ends (no further line): without the link
    // check the host would step on until Pause.
    Put(0x10, {0x80, 0xFE});
    lines.Modules = {{0xFFFF, 0x00}};
    ui.Dasm = false;
    pod.FailAtExchange = 50;
    control->TraceBtnClick();
    ASSERT_TRUE(Finish());
    EXPECT_EQ(state.LinkLostDuringRun, 1);
}

TEST_P(PodRunTest, AStepOverThatWouldOverflowTheStopListIsRefused)
{
    Put(0, {0x12, 0x00, 0x40}); // LCALL 0040h on a source line
    lines.Modules = {{0xFFFF, 0x00, 0x03}};
    for (int i = 0; i < TRunState::MaxBreaks; ++i)
        control->DasmBreakList.push_back({0x1000 + 3 * i, 1});
    control->StepBtnClick();
    ASSERT_TRUE(Finish());
    EXPECT_EQ(state.StopCount(), TRunState::MaxBreaks);
    EXPECT_TRUE(pod.Entries("ResumeTarget").empty());
    EXPECT_EQ(state.TargetPC, 0);
    control->AppMessage();
    control->AppMessage();
    ASSERT_EQ(prompt.records.size(), 1u);
    EXPECT_EQ(prompt.records[0].kind, PromptKind::Warning);
    EXPECT_EQ(prompt.records[0].text, "Too many breakpoints: a run stops at 1000 addresses at most");
    EXPECT_EQ(state.StopListFull, 0);
}

TEST_P(PodRunTest, RunToCursorWhileARunStartsDoesNotMoveItsPC)
{
    // The user picks Run to cursor while the worker starts a run: the run
    // goes on from where the target stands.
    control->DasmBreakList = {{0x40, 1}};
    bool picked = false;
    pod.OnExchange = [&](const std::string &what) {
        if (what == "ResetRunTimer" && !picked) {
            picked = true;
            ui.LineAddress = 0x30;
            control->RuntoCursor1Click(); // ignored: a request runs
        }
    };
    control->RunBtnClick();
    ASSERT_TRUE(Finish());
    pod.OnExchange = nullptr;
    EXPECT_TRUE(picked);
    EXPECT_EQ(pod.Entries("ResumeTarget"), std::vector<std::string>{"ResumeTarget 0000"});
    EXPECT_EQ(state.TargetPC, 0x40);
}

// A stop with neither a breakpoint nor Pause is told by the message hook
// once the request is over, and once: by the breakpoint whose call the
// program ran into, by the program's code at the debug interrupt's vector,
// or as neither.
TEST_P(PodRunTest, AStopWithNeitherBreakpointNorPauseIsToldOnce)
{
    struct TCase {
        const char *name;
        TPodStopReport stop;
        std::string told; // empty: nothing
    } cases[] = {
        {"covered", {0x0105, true, 0x0102, 0x0103, false},
         "The program stopped without a breakpoint or Pause (PC 0105H): it probably reached the instruction at "
         "0103H, which the call of the breakpoint at 0102H covers; the PC shown need not be where it was."},
        {"debug vector", {0x0040, false, 0, 0, true}, FillMessageText(Text(1941), "0040H")},
        {"neither", {0x0000, false, 0, 0, false}, FillMessageText(Text(1942), "0000H")},
        {"none", {}, ""},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        prompt.records.clear();
        pod.StopToTell = c.stop;
        state.TargetRunning = 1; // a request under way tells nothing yet
        control->AppMessage();
        EXPECT_TRUE(prompt.records.empty());
        state.TargetRunning = 0;
        control->AppMessage();
        control->AppMessage(); // told once
        EXPECT_EQ(Messages(), c.told.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.told});
    }
}

TEST_P(PodRunTest, ThePauseFailureIsReportedOnceTheRequestHasEnded)
{
    // The message hook runs while the worker is still on its way out of the
    // failed pause: message 1914 and the reset wait for the request's end,
    // and the latched link is not reported as a lost link.
    Put(0x20, {0x80, 0xFE});
    chip.DataImage[0xA8] = 0x00;
    bool hooked = false;
    pod.OnExchange = [&](const std::string &what) {
        if (what == "SetRunMode 0" && state.PauseFailed && !hooked) {
            hooked = true;
            control->AppMessage();
        }
    };
    control->RunBtnClick();
    LetItRun();
    control->PauseBtnClick();
    ASSERT_TRUE(Finish());
    pod.OnExchange = nullptr;
    EXPECT_TRUE(hooked);
    EXPECT_TRUE(prompt.records.empty());
    EXPECT_EQ(state.LinkLostDuringRun, 0);
    control->AppMessage(); // the refresh after the request
    control->AppMessage();
    EXPECT_EQ(Messages(), std::vector<std::string>{Text(1914)});
    EXPECT_EQ(pod.Entries("ResetTarget").size(), 1u);
    EXPECT_EQ(state.TargetPC, 0);
}

} // namespace
} // namespace orlo
