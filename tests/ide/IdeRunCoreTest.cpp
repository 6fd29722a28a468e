// The IDE's run commands and refresh without a window, on the simulator (and
// a pod session whose link is down): which commands are on idle, during a
// run and with the pod gone; a stop shown once, with the views refreshed
// once, and held while a connect has the pod; the reports' boxes held while
// another box is open; the status bar's texts for a known run. A fake window
// records what the logic asked of it; the run control's refresh requests
// reach the logic as the main window hands them on.
#include "common/DesktopSettings.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/Prompt.h"
#include "ide/IdeDebug.h"
#include "ide/IdeRun.h"
#include "ide/MessageList.h"
#include "link/run/RunControl.h"
#include "run/RunFakes.h"
#include "support/IdeDebugAccess.h"
#include "toolchain/project/Project.h"
#include "views/TraceList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orlo {
namespace {

using namespace std::chrono_literals;

class TFakeRunWindow : public IRunWindow {
public:
    void CodeViewCommand(TCodeViewCommand command) override { Log("code view " + std::to_string(int(command))); }
    void ConnectCommand() override { Log("connect"); }
    void Wake() override { ++Wakes; }
    void RetryReportsLater() override { Log("retry later"); }
    bool RefreshHeldOff() const override { return HeldOff; }
    bool BoxOpen() const override { return Box; }
    void ShowExecutionPoint(uint16_t pc, bool inDisassembly) override
    {
        Log("execution point " + std::to_string(pc) + (inDisassembly ? " in disassembly" : ""));
    }
    void ClearExecutionPoint() override { Log("no execution point"); }
    void RefreshViewGroup(TViewsRefresh which) override { ++ViewRefreshes[which]; }
    void ClearTracer() override { Log("clear tracer"); }
    bool Building() const override { return BuildRuns; }
    void ClearStatusMessage() override { Log("clear status message"); }
    void ShowButtons(const TRunButtons &b) override { Buttons = b; }
    void ShowStatus(const TRunStatus &s) override { Status = s; }

    bool Called(const std::string &what) const { return std::find(Calls.begin(), Calls.end(), what) != Calls.end(); }
    void Log(const std::string &s) { Calls.push_back(s); }

    bool HeldOff = false, Box = false, BuildRuns = false;
    int Wakes = 0;
    std::vector<std::string> Calls;
    std::map<TViewsRefresh, int> ViewRefreshes;
    std::optional<TRunButtons> Buttons;
    std::optional<TRunStatus> Status;
};

// The main window as the run control sees it: its refresh requests and
// button updates go to the logic, as the main window's IRunHost hands them.
class TForwardingHost : public test::TFakeHost {
public:
    TIdeRun *Run = nullptr;
    void UpdateButtons() override
    {
        TFakeHost::UpdateButtons();
        if (Run)
            Run->UpdateButtons();
    }
    void Refresh(uint8_t state) override
    {
        TFakeHost::Refresh(state);
        if (Run)
            Run->Refresh(state);
    }
    void ReportCoveredRun(const std::string &text) override
    {
        if (Run)
            Run->ReportCoveredRun(text);
    }
};

// Code at 0000H: LJMP 0030H (two machine cycles); at 0030H: NOP, then
// SJMP 0031H forever.
void LoadProgram(TIdeDebug &debug)
{
    auto &code = SessionOf(debug).Images().CodeImage;
    const uint8_t program[] = {0x02, 0x00, 0x30};
    std::copy(std::begin(program), std::end(program), code.begin());
    code[0x30] = 0x00;
    code[0x31] = 0x80;
    code[0x32] = 0xFE;
}

struct IdeRunCore : ::testing::Test {
    TForwardingHost host;
    TIdeDebug debug{host, nullptr};
    TMessageList messages;
    TProject project{messages};
    TDesktopSettings settings;
    TTraceSnapshot trace;
    std::recursive_mutex runLock;
    TFakeRunWindow window;
    TIdeRun run{window, debug, messages, project, settings, trace, runLock};
    ScriptedPrompt prompt;
    ScopedPrompt scoped{prompt};

    void SetUp() override
    {
        host.Run = &run;
        project.ProjectSettings.CrystalHz = 12000000;
        UseSession();
    }
    void TearDown() override
    {
        if (debug.Control()) {
            debug.Control()->PauseBtnClick();
            EXPECT_TRUE(debug.Control()->WaitForIdle(60s));
        }
    }
    void UseSession()
    {
        host.State = &SessionOf(debug).State();
        SessionOf(debug).State().DebugInfoLoaded = 1;
        LoadProgram(debug);
    }
    // What the event loop does with the worker's wake-up once it has ended
    // the request.
    void StopShown()
    {
        ASSERT_TRUE(debug.Control()->WaitForIdle(60s));
        run.WakeArrived();
    }
    std::string Text(uint16_t number) const { return GetMessageText(number, false); }
};

// Which commands are on: idle, during a run (and after its pause), and
// with the pod gone.
TEST_F(IdeRunCore, CommandsAreOnAsTheTargetStands)
{
    struct Expect {
        const char *when;
        bool running, make, autoRunEnabled, pause;
        std::optional<bool> connected;
    };
    const auto check = [&](const Expect &e) {
        const TRunButtons b = run.Buttons();
        EXPECT_EQ(b.Running, e.running) << e.when;
        EXPECT_EQ(b.Make, e.make) << e.when;
        EXPECT_EQ(b.AutoRunEnabled, e.autoRunEnabled) << e.when;
        EXPECT_FALSE(b.AutoRunChecked) << e.when;
        EXPECT_EQ(b.Pause, e.pause) << e.when;
        EXPECT_EQ(b.Connected, e.connected) << e.when;
    };
    check({"idle on the simulator", false, true, true, false, false});
    window.BuildRuns = true;
    check({"inside a build", false, false, true, false, false});
    window.BuildRuns = false;

    run.CodeCommand(TCodeViewCommand::Run);
    EXPECT_TRUE(window.Called("code view 0"));
    debug.Control()->RunBtnClick();
    check({"during a run", true, false, false, true, std::nullopt});
    // The breakpoint's toggle waits for the run's end.
    run.CodeCommand(TCodeViewCommand::ToggleBreakpoint);
    EXPECT_FALSE(window.Called("code view 4"));
    run.Pause();
    StopShown();
    check({"after the pause", false, true, true, false, false});
    ASSERT_TRUE(window.Buttons.has_value());
    EXPECT_FALSE(window.Buttons->Running); // the stop's refresh showed them
    run.CodeCommand(TCodeViewCommand::ToggleBreakpoint);
    EXPECT_TRUE(window.Called("code view 4"));

    debug.Start(false);
    UseSession();
    debug.Session().SetLinkDown();
    check({"on the pod, its link down", false, true, true, false, true});
    EXPECT_TRUE(run.PcUnknown());
}

// The automatic trace or step: on while idle, its item checked and Pause
// on between the steps; chosen again, off.
TEST_F(IdeRunCore, AutomaticStepTurnsOnAndOff)
{
    run.AutoRunCommand();
    EXPECT_TRUE(debug.State().AutoRunOn);
    ASSERT_TRUE(window.Buttons.has_value());
    EXPECT_TRUE(window.Buttons->AutoRunChecked);
    EXPECT_TRUE(window.Buttons->AutoRunEnabled);
    EXPECT_TRUE(window.Buttons->Pause);
    run.AutoRunCommand();
    EXPECT_FALSE(debug.State().AutoRunOn);
    EXPECT_FALSE(window.Buttons->AutoRunChecked);
    EXPECT_FALSE(window.Buttons->Pause);
}

// A step's stop is shown once: the execution point, the views after a stop
// once, the refresh counted once; the next wake-up finds nothing. A connect
// that has the pod holds the refresh until it ends.
TEST_F(IdeRunCore, AStopIsShownOnceAndWaitsForTheConnect)
{
    debug.Control()->TraceBtnClick();
    ASSERT_TRUE(debug.Control()->WaitForIdle(60s));
    EXPECT_TRUE(run.RefreshDue());

    window.HeldOff = true;
    run.WakeArrived();
    EXPECT_EQ(run.RefreshCount(), 0);
    EXPECT_EQ(window.ViewRefreshes[TViewsRefresh::AfterStop], 0);
    EXPECT_TRUE(run.RefreshDue());

    window.HeldOff = false;
    run.WakeArrived();
    run.WakeArrived();
    EXPECT_EQ(run.RefreshCount(), 1);
    EXPECT_EQ(window.ViewRefreshes[TViewsRefresh::AfterStop], 1);
    EXPECT_EQ(std::count(window.Calls.begin(), window.Calls.end(), "execution point 48"), 1);
    EXPECT_FALSE(run.RefreshDue());

    // A build's reset: its stop shows the PC in the disassembly window too,
    // that once.
    run.ShowPcAtNextStop(true);
    run.Reset();
    EXPECT_TRUE(window.Called("clear status message"));
    EXPECT_TRUE(window.Called("clear tracer"));
    EXPECT_GE(window.Wakes, 1);
    StopShown();
    EXPECT_TRUE(window.Called("execution point 0 in disassembly"));
    debug.Control()->TraceBtnClick();
    StopShown();
    EXPECT_EQ(std::count(window.Calls.begin(), window.Calls.end(), "execution point 48 in disassembly"), 0);
    EXPECT_EQ(run.RefreshCount(), 3);
}

// A report with a box (the stop list full) waits while another box is open:
// asked again later, then shown once.
TEST_F(IdeRunCore, AReportWaitsForTheOpenBox)
{
    SessionOf(debug).State().StopListFull = 1;
    window.Box = true;
    run.WakeArrived();
    EXPECT_TRUE(prompt.records.empty());
    EXPECT_TRUE(window.Called("retry later"));

    window.Box = false;
    const int wakes = window.Wakes;
    run.RetryArrived();
    EXPECT_EQ(window.Wakes, wakes + 1);
    run.RetryArrived(); // the wake-up is on its way: no second one
    EXPECT_EQ(window.Wakes, wakes + 1);
    run.WakeArrived();
    run.WakeArrived();
    ASSERT_EQ(prompt.records.size(), 1u);
    EXPECT_EQ(prompt.records[0].text, Text(MsgStopListFull));
    EXPECT_EQ(prompt.records[0].kind, PromptKind::Warning);
}

// The hook posts one wake-up for work that is due, none for none.
TEST_F(IdeRunCore, AnEventPostsOneWakeUpForDueWork)
{
    run.EventSeen();
    EXPECT_EQ(window.Wakes, 0);
    debug.Control()->TraceBtnClick();
    ASSERT_TRUE(debug.Control()->WaitForIdle(60s));
    run.EventSeen();
    run.EventSeen();
    EXPECT_EQ(window.Wakes, 1);
    run.WakeArrived();
    run.EventSeen();
    EXPECT_EQ(window.Wakes, 1);
}

// The status bar after a known run: LJMP at 12 MHz takes two microseconds;
// during a run the panels keep their texts; with the pod gone nothing is
// shown as known.
TEST_F(IdeRunCore, StatusSaysTheElapsedTimeAndRegisters)
{
    run.Reset();
    StopShown();
    debug.Control()->TraceBtnClick();
    StopShown();
    ASSERT_TRUE(window.Status.has_value());
    EXPECT_FALSE(window.Status->Running);
    EXPECT_EQ(window.Status->Gauge, Text(MsgReady));
    EXPECT_EQ(window.Status->Elapsed, "2.000us");
    ASSERT_TRUE(window.Status->Panels.has_value());
    const std::array<std::string, 6> stopped = {Text(MsgElapsedTime) + "2.000us", "PC: 0030H", "DPTR: 0000H",
                                                "A: 00H", "PSW: 00H", "SP: 07H"};
    EXPECT_EQ(*window.Status->Panels, stopped);

    debug.Control()->RunBtnClick();
    const TRunStatus running = run.Status();
    EXPECT_TRUE(running.Running);
    EXPECT_EQ(running.Gauge, Text(MsgRunning));
    EXPECT_FALSE(running.Panels.has_value());
    run.Pause();
    StopShown();

    debug.Start(false);
    UseSession();
    debug.Session().SetLinkDown();
    const TRunStatus gone = run.Status();
    ASSERT_TRUE(gone.Panels.has_value());
    const std::array<std::string, 6> unknown = {Text(MsgElapsedTime) + "-", "PC: -", "DPTR: -", "A: -", "PSW: -",
                                                "SP: -"};
    EXPECT_EQ(*gone.Panels, unknown);
}

// Refresh with the pod gone offers the connect and reads nothing; on the
// simulator it refreshes the views after a stop.
TEST_F(IdeRunCore, RefreshCommandReadsAgainOrOffersTheConnect)
{
    run.RefreshCommand();
    EXPECT_EQ(window.ViewRefreshes[TViewsRefresh::AfterStop], 1);
    EXPECT_FALSE(window.Called("connect"));

    debug.Start(false);
    UseSession();
    debug.Session().SetLinkDown();
    run.RefreshCommand();
    EXPECT_TRUE(window.Called("connect"));
    EXPECT_EQ(window.ViewRefreshes[TViewsRefresh::AfterStop], 1);
    EXPECT_TRUE(debug.State().ReconnectAsked);
}

// A run over covered bytes: a warning line of its own, the message window
// shown.
TEST_F(IdeRunCore, ACoveredRunIsAWarningLineOfItsOwn)
{
    bool shown = false;
    messages.ShowWindow = [&] { shown = true; };
    messages.AddMessageGroup(MsgKindInformation, MsgLinkNone, "", "an open group");
    run.ReportCoveredRun("covered");
    EXPECT_TRUE(shown);
    const std::string text = messages.PlainText();
    EXPECT_NE(text.find("an open group"), std::string::npos);
    EXPECT_NE(text.find("covered"), std::string::npos);
}

} // namespace
} // namespace orlo
