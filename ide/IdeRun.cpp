#include "ide/IdeRun.h"

#include "common/DesktopSettings.h"
#include "common/Helpers.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "ide/IdeCore.h"
#include "ide/IdeDebug.h"
#include "ide/MessageList.h"
#include "mcs51/MemoryImages.h"
#include "mcs51/Sfr.h"
#include "sim51/Sim8051.h"
#include "toolchain/project/Project.h"
#include "views/TraceList.h"

namespace orlo {

TIdeRun::TIdeRun(IRunWindow &window, TIdeDebug &debug, TMessageList &messages,
                 const TProject &project, const TDesktopSettings &settings, TTraceSnapshot &trace,
                 std::recursive_mutex &runLock)
    : window_(window), debug_(debug), messages_(messages), project_(project), settings_(settings),
      trace_(trace), runLock_(runLock)
{
}

std::string TIdeRun::Text(uint16_t number) const { return GetMessageText(number, settings_.Chinese != 0); }

bool TIdeRun::Idle() const { return debug_.Control() && debug_.Control()->IsIdle(); }

// ---------------------------------------------------------------------------
// Commands

void TIdeRun::CodeCommand(TCodeViewCommand command)
{
    if (command == TCodeViewCommand::ToggleBreakpoint && !Idle())
        return;
    window_.CodeViewCommand(command);
}

void TIdeRun::Pause()
{
    debug_.Control()->PauseBtnClick();
    // Between automatic steps nothing runs: no stop refreshes the buttons.
    UpdateButtons();
}

void TIdeRun::Reset()
{
    // The user's reset is a stop of its own: the registers show (a build's
    // reset leaves its result standing).
    if (!window_.Building())
        window_.ClearStatusMessage();
    debug_.Control()->ResetBtnClick();
    window_.ClearTracer();
    window_.Wake();
}

void TIdeRun::AutoRunCommand()
{
    if (debug_.State().AutoRunOn) {
        StopAutoRun();
    } else if (Idle()) {
        debug_.Session().SetAutoRun(true);
        UpdateButtons();
    } else {
        UpdateButtons(); // the item's check follows the state, not the click
    }
}

void TIdeRun::StopAutoRun()
{
    // A step under way ends as it would; the timer repeats no more.
    debug_.Session().SetAutoRun(false);
    UpdateButtons();
}

void TIdeRun::RefreshCommand()
{
    if (!Idle())
        return;
    // With the pod gone nothing can be read again: the connect command says
    // why and offers the connect, as the run and build commands do.
    if (PcUnknown()) {
        debug_.Session().AskReconnect();
        window_.ConnectCommand();
        return;
    }
    if (debug_.Simulator())
        debug_.MarkAllMemoryValid();
    else
        debug_.BeginMemoryRefresh();
    RefreshAfterStop();
}

// ---------------------------------------------------------------------------
// The wake-up and the refresh

void TIdeRun::WakeArrived()
{
    wakePosted_ = false;
    ApplyPendingRefresh();
    RunDueReports();
}

void TIdeRun::EventSeen()
{
    // The refresh, and the boxes and the connect dialog that may follow it,
    // come from a wake-up of their own on the event loop, never from inside
    // the delivery of an event (a paint event, a box's close, an object's
    // child or delete notice, where a nested event loop or a layout
    // re-enters what the toolkit is doing).
    if (!wakePosted_ && (RefreshDue() || (DialogsDue() && DialogsAllowed())))
        PostWake();
}

void TIdeRun::RetryArrived() { PostWake(); }

void TIdeRun::PostWake()
{
    if (!wakePosted_) {
        wakePosted_ = true;
        window_.Wake();
    }
}

bool TIdeRun::ReportsDue() const
{
    const TRunState &s = debug_.State();
    return s.PauseFailed || s.StopListFull || s.LinkLostDuringRun || reportsAfterStop_;
}

bool TIdeRun::RefreshDue() const
{
    const uint8_t state = debug_.State().RefreshState.load(std::memory_order_relaxed);
    const bool idle = Idle();
    // A stop waits for the worker to be idle: the wake-up that its end posts
    // brings it.
    return (state != RefreshReconnect && IRunCommands::RefreshReady(state, idle)) ||
           (debug_.State().TraceSnapshotDue && idle);
}

bool TIdeRun::DialogsDue() const
{
    return debug_.State().RefreshState.load(std::memory_order_relaxed) == RefreshReconnect || ReportsDue();
}

bool TIdeRun::DialogsAllowed() const
{
    // Straight on the event loop: no refresh or connect under way, no box,
    // dialog or menu open.
    return refreshDepth_ == 0 && !window_.RefreshHeldOff() && debug_.Control() && !window_.BoxOpen();
}

void TIdeRun::ApplyPendingRefresh()
{
    if (refreshDepth_ > 0 || window_.RefreshHeldOff() || !debug_.Control())
        return;
    ++refreshDepth_;
    // The trace list's copy of the simulator's ring, when it asks for one
    // and the worker does not own the ring.
    if (debug_.State().TraceSnapshotDue && debug_.Control()->IsIdle() && !debug_.Session().LinkDown()) {
        debug_.Session().TraceSnapshotTaken();
        std::lock_guard<std::recursive_mutex> run(runLock_);
        std::lock_guard<std::recursive_mutex> link(debug_.LinkLock());
        const TSim8051 &core = debug_.Core();
        UpdateTraceSnapshot(trace_, settings_.LAKind, debug_.Simulator(), core.TraceRing, core.TraceDepth(),
                            core.TraceIndex, core.TraceWrapped != 0,
                            [this](uint16_t pc) { return debug_.Images().CodeImage[pc]; });
        window_.RefreshViewGroup(TViewsRefresh::Trace);
    }
    const uint8_t state = debug_.State().RefreshState;
    if (state != RefreshIdle && state != RefreshReconnect) {
        std::lock_guard<std::recursive_mutex> run(runLock_);
        std::lock_guard<std::recursive_mutex> link(debug_.LinkLock());
        // Applies the request once (Refresh) and sets it idle unless a new
        // stop was published meanwhile.
        debug_.Control()->AppMessage();
        reportsAfterStop_ = true;
    }
    --refreshDepth_;
}

void TIdeRun::RunDueReports()
{
    if (!DialogsDue())
        return;
    if (!DialogsAllowed()) {
        // Asked again once the box or dialog that is open has been answered.
        if (debug_.Control())
            window_.RetryReportsLater();
        return;
    }
    if (debug_.State().RefreshState == RefreshReconnect) {
        // The connect command may show its dialogs: no lock is held.
        debug_.Session().RequestRefresh(RefreshIdle);
        window_.ConnectCommand();
        return;
    }
    // The reports show boxes: both locks are released. A stop published
    // meanwhile is shown first.
    if (debug_.State().RefreshState == RefreshIdle && ReportsDue()) {
        reportsAfterStop_ = false;
        ++refreshDepth_;
        debug_.Control()->AppMessage();
        --refreshDepth_;
    }
}

void TIdeRun::ReportCoveredRun(const std::string &text)
{
    // A line of its own in the message window, shown: the stop's registers
    // and variables may come from the covered bytes' run.
    messages_.CloseMessageGroup(false);
    messages_.AddMessageGroup(MsgKindWarning, MsgLinkNone, "", text);
    messages_.CloseMessageGroup(true);
}

void TIdeRun::Refresh(uint8_t state)
{
    ++refreshCount_;
    switch (state) {
    case RefreshStopped:
        if (debug_.Simulator()) {
            debug_.MarkAllMemoryValid();
            // The trace list's snapshot is taken after every stop in
            // simulator mode, whatever the pod's extra function: the
            // simulator always keeps its program-counter ring.
            const TSim8051 &core = debug_.Core();
            UpdateTraceSnapshot(trace_, TLAKind::Tracer, true, core.TraceRing, core.TraceDepth(), core.TraceIndex,
                                core.TraceWrapped != 0, [this](uint16_t pc) { return debug_.Images().CodeImage[pc]; });
        }
        if (PcUnknown()) {
            // The pod went during the request: where the target stands is
            // not known, so no line or address is marked as its place.
            window_.ClearExecutionPoint();
            showPcAfterBuild_ = false;
            RefreshAfterStop();
            break;
        }
        window_.ShowExecutionPoint(debug_.State().TargetPC, showPcAfterBuild_);
        showPcAfterBuild_ = false;
        RefreshAfterStop();
        break;
    case RefreshViews:
        window_.ClearExecutionPoint();
        RefreshAfterStop();
        break;
    case RefreshWatch:
    case RefreshStatus:
        UpdateStatus();
        UpdateButtons();
        break;
    default:
        break;
    }
}

void TIdeRun::RefreshAfterStop()
{
    std::lock_guard<std::recursive_mutex> run(runLock_);
    std::lock_guard<std::recursive_mutex> link(debug_.LinkLock());
    UpdateButtons();
    if (!Idle())
        return; // the worker owns the target memory during a run
    window_.RefreshViewGroup(TViewsRefresh::AfterStop);
}

void TIdeRun::RefreshAllViews()
{
    std::lock_guard<std::recursive_mutex> run(runLock_);
    std::lock_guard<std::recursive_mutex> link(debug_.LinkLock());
    if (!Idle())
        return;
    if (debug_.Simulator())
        debug_.MarkAllMemoryValid();
    UpdateStatus();
    window_.RefreshViewGroup(TViewsRefresh::All);
}

// ---------------------------------------------------------------------------
// Buttons and status

bool TIdeRun::PcUnknown() const { return !debug_.Simulator() && debug_.Session().LinkDown(); }

TRunButtons TIdeRun::Buttons() const
{
    TRunButtons b;
    b.Running = debug_.State().TargetRunning || (debug_.Control() && !debug_.Control()->IsIdle());
    b.Make = !b.Running && !window_.Building();
    // Automatic trace or step: its item stays checked and can be chosen
    // again, and Pause stays on, between the steps as during them.
    const bool autoRun = debug_.State().AutoRunOn != 0;
    b.AutoRunEnabled = !b.Running || autoRun;
    b.AutoRunChecked = autoRun;
    if (!b.Running)
        b.Connected = !debug_.Simulator();
    b.Pause = b.Running || autoRun;
    return b;
}

TRunStatus TIdeRun::Status() const
{
    TRunStatus s;
    const bool idle = !debug_.Control() || debug_.Control()->IsIdle();
    s.Running = !idle;
    s.Elapsed = ElapsedText(ElapsedMicroseconds(debug_.Simulator(), idle ? debug_.ElapsedCounter() : 0,
                                                project_.ProjectSettings.CrystalHz),
                            idle && !debug_.Simulator() ? debug_.State().HostSteps.load() : 0,
                            settings_.Chinese != 0);
    s.Gauge = idle ? Text(MsgReady) : Text(MsgRunning);
    if (idle && PcUnknown()) {
        // With the pod gone nothing here is known: the last values read
        // would pass for the target's.
        s.Panels = {Text(MsgElapsedTime) + "-", "PC: -", "DPTR: -", "A: -", "PSW: -", "SP: -"};
    } else if (idle) {
        // Registers only while no request runs: the worker owns the images.
        s.Panels = {Text(MsgElapsedTime) + s.Elapsed,
                    "PC: " + HexWord(debug_.State().TargetPC) + "H",
                    "DPTR: " + HexByte(debug_.ReadData(sfr::DPH)) + HexByte(debug_.ReadData(sfr::DPL)) + "H",
                    "A: " + HexByte(debug_.ReadData(sfr::ACC)) + "H",
                    "PSW: " + HexByte(debug_.ReadData(sfr::PSW)) + "H",
                    "SP: " + HexByte(debug_.ReadData(sfr::SP)) + "H"};
    }
    return s;
}

void TIdeRun::UpdateStatus() { window_.ShowStatus(Status()); }

void TIdeRun::UpdateButtons()
{
    UpdateStatus();
    window_.ShowButtons(Buttons());
}

} // namespace orlo
