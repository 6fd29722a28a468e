#include "link/run/RunControl.h"

#include "common/Helpers.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/Prompt.h"
#include "mcs51/MemoryImages.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace orlo {

TRunControl::TRunControl(TRunState &state, TMemoryImages &images, IHostCore &core, IRunHost &host,
                         IStepMemory &memory, IPodTarget *pod)
    : state_(state), images_(images), core_(core), host_(host), pod_(pod), analysis_(state, memory)
{
    Sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    state_.RunRequested = 0;
    worker_ = std::thread([this] { Worker(); });
}

TRunControl::~TRunControl()
{
    state_.RunRequested = 0; // a running request ends at its next check
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void TRunControl::Warning(uint16_t number, const std::string &suffix)
{
    Prompt().Message(PromptKind::Warning, "", GetMessageText(number, host_.Chinese()) + suffix, BtnOk);
}

void TRunControl::ReportPodStop(const TPodStopReport &stop)
{
    if (stop.Pc < 0)
        return;
    const bool chinese = host_.Chinese();
    const std::string at = HexWord(uint16_t(stop.Pc)) + "H";
    // A stop inside a covered instruction names the breakpoint whose call
    // the program ran into.
    const std::string text =
        stop.Covered
            ? FillMessageTextInTurn(GetMessageText(MsgStopInCoveredInstruction, chinese),
                                    {at, HexWord(stop.Start) + "H", HexWord(stop.Breakpoint) + "H"})
            : FillMessageText(GetMessageText(stop.ProgramOnDebugVector ? MsgStopAtDebugVector : MsgUnexplainedStop,
                                             chinese),
                              at);
    Prompt().Message(PromptKind::Warning, "", text, BtnOk);
}

bool TRunControl::ConfirmCoveredBreakpoints(TRunKind Kind, bool dasm, std::optional<uint16_t> stepReturn)
{
    // A run without breakpoints plants none, nor does a step the host
    // carries out (below). Every other request may plant the list: a run, a
    // step over a call, and a step at source level whose line's code runs a
    // call (or goes where only the run can tell) on the chip.
    CoveredOfRequest.clear();
    if (!pod_ || Kind == TRunKind::RunWithoutBreakpoints)
        return true;
    // A trace into at instruction level (the disassembly window, or a
    // built-in assembler build, whose every instruction is a line) is one
    // instruction the host steps: nothing is planted, nothing is asked.
    if (Kind == TRunKind::TraceInto && (dasm || builtinAsmBuild_))
        return true;
    // A step at source level runs on the chip only the calls of its line
    // that it does not follow (for the first step after a reset, those of
    // the start-up code up to main's first line).
    std::optional<std::vector<uint16_t>> runs;
    if ((Kind == TRunKind::TraceInto || (Kind == TRunKind::StepOver && !stepReturn)) && lines_) {
        runs = SourceStepRuns(Kind, uint16_t(state_.TargetPC));
        if (runs && runs->empty())
            return true;
    }
    std::vector<uint16_t> planted(state_.StopList().begin(), state_.StopList().end());
    const std::vector<uint16_t> user = UserStops();
    if (stepReturn && std::find(user.begin(), user.end(), *stepReturn) == user.end())
        planted.erase(std::remove(planted.begin(), planted.end(), *stepReturn), planted.end());
    auto covered = pod_->CoveredStartsOf(planted);
    // Of those, the step asks only about the covered instructions that the
    // calls it runs can come to before they return or reach a planted stop.
    if (runs)
        std::erase_if(covered, [&](const std::pair<uint16_t, uint16_t> &c) {
            return std::none_of(runs->begin(), runs->end(), [&](uint16_t target) {
                return analysis_.CallMayReach(
                    target, [&](uint16_t a) { return a == c.second; },
                    [&](uint16_t a) { return state_.IsStopAddress(a); });
            });
        });
    if (covered.empty())
        return true;
    const bool chinese = host_.Chinese();
    std::string list;
    for (const auto &[breakpoint, start] : covered)
        list += (list.empty() ? "" : ", ") + HexWord(breakpoint) + "H (" + HexWord(start) + "H)";
    std::string text = FillMessageText(GetMessageText(MsgBreakpointCoversInstruction, chinese), list);
    // A covered instruction that begins a line (the shape of a C case
    // label's breakpoint, whose line holds the previous case's closing
    // jump): that line's code is what will not run.
    for (const auto &[breakpoint, start] : covered) {
        std::string file;
        int32_t line = 0;
        if (!lines_ || !lines_->IsLineAddress(start) || !host_.LineOfAddress(start, file, line))
            continue;
        text += "\n" + FillMessageTextInTurn(GetMessageText(MsgCoveredLineNotRun, chinese),
                                             {std::to_string(line), file, HexWord(start) + "H", HexWord(breakpoint) + "H"});
    }
    const std::string caption = GetMessageText(MsgBreakpointsCaption, chinese);
    if (CoveredChoice != TCoveredChoice::Ask) {
        Prompt().Message(PromptKind::Warning, caption, text, BtnOk);
        if (CoveredChoice == TCoveredChoice::Refuse)
            return false;
    } else {
        text += "\n\n" + GetMessageText(MsgRunCoveredAnyway, chinese);
        // The box's default (and Escape) is not to run. Meanwhile no other
        // request starts, and the status says nothing runs yet.
        confirming_ = true;
        const int answer = Prompt().Ask(PromptKind::Warning, caption, text,
                                        {GetMessageText(MsgRunAnswer, chinese), GetMessageText(MsgDoNotRunAnswer, chinese)}, 1);
        confirming_ = false;
        if (answer != 0)
            return false;
    }
    CoveredOfRequest = covered;
    return true;
}

std::optional<std::vector<uint16_t>> TRunControl::SourceStepRuns(TRunKind Kind, uint16_t pc)
{
    // Every way through the line's code from pc, up to where the step
    // stops: a line start or a stop address.
    std::vector<uint16_t> work{pc}, runs;
    std::vector<bool> seen(0x10000, false);
    int budget = 4096; // code too long to walk may run anything
    const auto stops = [&](uint16_t a) { return state_.IsStopAddress(a) || lines_->IsLineAddress(a); };
    while (!work.empty()) {
        const uint16_t a = work.back();
        work.pop_back();
        if (seen[a])
            continue;
        seen[a] = true;
        if (--budget < 0)
            return std::nullopt;
        const TInstruction i = analysis_.Decode(a);
        std::vector<uint16_t> next;
        switch (i.Kind) {
        case TFlowKind::Next:
            next = {i.Next()};
            break;
        case TFlowKind::Branch:
            next = {i.Next(), i.Target};
            break;
        case TFlowKind::Jump:
            next = {i.Target};
            break;
        case TFlowKind::Call:
            // A step over runs every call of the line with its return
            // planted; a trace into follows a call into a routine that
            // comes to a line (or a stop) and runs the others.
            if (Kind == TRunKind::StepOver || (!stops(i.Target) && !analysis_.CallMayReachLine(i.Target))) {
                if (std::find(runs.begin(), runs.end(), i.Target) == runs.end())
                    runs.push_back(i.Target);
                next = {i.Next()};
            } else {
                next = {i.Target};
            }
            break;
        case TFlowKind::Return:
        case TFlowKind::JumpIndirect:
            return std::nullopt;
        }
        for (uint16_t n : next)
            if (!stops(n))
                work.push_back(n);
    }
    return runs;
}

// ---------------------------------------------------------------------------
// User-interface thread

void TRunControl::AddUserBreakpoints()
{
    for (uint16_t a : UserStops())
        state_.AddStopAddress(a);
}

void TRunControl::SetBreakpoints(std::vector<TRunBreakpoint> source, std::vector<TRunBreakpoint> dasm)
{
    BreakList = std::move(source);
    DasmBreakList = std::move(dasm);
}

std::vector<uint16_t> TRunControl::UserStops() const
{
    // A breakpoint on a line without code has no address to stop at.
    std::vector<uint16_t> stops;
    for (const auto &b : BreakList)
        if (b.State != 0 && b.Address >= 0)
            stops.push_back(static_cast<uint16_t>(b.Address));
    for (const auto &b : DasmBreakList)
        if (b.Address >= 0)
            stops.push_back(static_cast<uint16_t>(b.Address));
    return stops;
}

bool TRunControl::CheckDebug()
{
    const bool dasm = host_.DasmActive();
    bool rebuild = state_.RebuildPending || !state_.DebugInfoLoaded;
    bool ask = state_.DebugStarted && state_.RebuildPending && state_.DebugInfoLoaded;
    if (dasm && !host_.ProjectHasModules())
        rebuild = ask = false;
    if (ask) {
        host_.SetTimer1Enabled(false);
        const PromptButton answer = Prompt().Message(PromptKind::Confirmation, "",
                                                     GetMessageText(MsgRebuild, host_.Chinese()),
                                                     BtnYes | BtnNo | BtnCancel);
        host_.SetTimer1Enabled(true);
        if (answer == BtnCancel) {
            rebuild = false;
        } else if (answer == BtnNo) {
            state_.RebuildPending = 0;
            rebuild = false;
        }
    }
    if (rebuild) {
        state_.AutoRunOn = 0;
        const bool outer = rebuildForCommand_;
        rebuildForCommand_ = true;
        host_.Make();
        rebuildForCommand_ = outer;
    }
    return (state_.DebugInfoLoaded && !state_.RebuildPending) || dasm;
}

void TRunControl::RunProg(TRunKind Kind)
{
    if (!Simulator && LinkDown()) {
        ResetBtnClick();
        return;
    }
    if (!IsIdle())
        return;
    if (Kind == TRunKind::TraceInto || Kind == TRunKind::StepOver)
        state_.AutoStepKind = Kind == TRunKind::TraceInto ? 1 : 0;
    state_.CoveredRefused = 0;
    CoveredOfRequest.clear();
    coveredReportDue_ = false;
    state_.PrevPC = state_.TargetPC.load();
    if (confirming_ || !CheckDebug() || state_.RunBusy)
        return;

    bool dasm = host_.DasmActive();
    analysis_.SetLines(lines_);
    analysis_.Settings = {dasm, builtinAsmBuild_, objectImageLoaded_, ChipStartAddress};
    // The first step after a reset goes over the start-up code to the first
    // line it reaches, from the disassembly window too: the step analysis
    // has the simulator do so where the start-up code leads to lines, and
    // the pod steps that request by lines.
    if (!Simulator && (Kind == TRunKind::TraceInto || Kind == TRunKind::StepOver) && !state_.DebugStarted &&
        !builtinAsmBuild_ && !objectImageLoaded_ && lines_ && state_.TargetPC == ChipStartAddress &&
        !analysis_.FindMainStart().empty())
        dasm = false;
    if (Simulator) {
        analysis_.StepTargets(Kind);
        if (Kind != TRunKind::RunWithoutBreakpoints)
            AddUserBreakpoints();
        core_.SetCorePC(state_.TargetPC);
    } else {
        state_.ClearStops();
        std::optional<uint16_t> stepReturn;
        if (Kind == TRunKind::StepOver && (dasm || builtinAsmBuild_)) {
            const uint16_t pc = state_.TargetPC;
            const TInstruction i = analysis_.Decode(pc);
            if (i.IsCall())
                stepReturn = i.Next();
            else
                Kind = TRunKind::TraceInto;
        }
        if (Kind == TRunKind::RunToCursor)
            state_.AddStopAddress(state_.RunToAddress);
        AddUserBreakpoints();
        // The step's own stop at the call's return address: where a user's
        // breakpoint lies within 2 bytes of it no call fits there, and the
        // worker steps the call on the host instead. It is no breakpoint of
        // the user's and never makes the pair that the spacing rule refuses.
        if (stepReturn && state_.NoOtherBreakNear(*stepReturn))
            state_.AddStopAddress(*stepReturn);
        if (!state_.BreakSpacingOk()) {
            // The request goes on; the worker checks again and does not run.
            Warning(MsgBreakSpacing,
                    ",  Adr1: " + WordToHexText(state_.StopList()[state_.CloseBreakIndex1 - 1]) +
                        "  Adr2: " + WordToHexText(state_.StopList()[state_.CloseBreakIndex2 - 1]));
        } else if (!ConfirmCoveredBreakpoints(Kind, dasm, stepReturn)) {
            // Not run: nothing was planted, nothing changed.
            state_.ClearStops();
            state_.CoveredRefused = 1;
            state_.AutoRunOn = 0;
            host_.UpdateButtons();
            return;
        } else if (!CoveredOfRequest.empty() && LinkDown()) {
            // The pod went while the question was open: no request is made,
            // and the connect is offered as for a command given with the
            // link down.
            state_.ClearStops();
            CoveredOfRequest.clear();
            state_.AutoRunOn = 0;
            ResetBtnClick();
            return;
        }
    }
    // The request goes: from here the status says that the target runs
    // (after the question above, never while it is open).
    state_.RunBusy = 1;
    state_.TargetRunning = 1;
    host_.UpdateButtons();
    state_.TargetRunning = 0;
    coveredReportDue_ = !CoveredOfRequest.empty();
    // The user's breakpoints, which stop a step at any depth of a call.
    userStops_ = Kind != TRunKind::RunWithoutBreakpoints ? UserStops() : std::vector<uint16_t>{};
    images_.BeginMemoryRefresh();
    core_.ClearTraceRing();
    core_.ClearElapsedCounter();
    if (pod_)
        pod_->ClearElapsedCounter();
    state_.HostSteps = 0;
    state_.BreaksTooClose = 0;

    requestDasm_ = dasm;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.RunKind = Kind;
        state_.TargetRunning = 1;
        state_.RunRequested = 1;
        requestPending_ = true;
    }
    wake_.notify_one();
    state_.DebugStarted = 1;
}

void TRunControl::TraceBtnClick()
{
    host_.TraceListAdd();
    RunProg(TRunKind::TraceInto);
}

void TRunControl::StepBtnClick()
{
    host_.TraceListAdd();
    RunProg(TRunKind::StepOver);
}

void TRunControl::RunBtnClick()
{
    host_.TraceListAdd();
    RunProg(TRunKind::Run);
}

void TRunControl::RunBrkBtnClick()
{
    host_.TraceListAdd();
    RunProg(TRunKind::RunWithoutBreakpoints);
}

bool TRunControl::CheckDebugInPlace()
{
    return host_.KeepingActiveWindow([this] { return CheckDebug(); });
}

bool TRunControl::RunToCursorAddress(bool pushHistory, bool checkDasmLine, uint16_t &address)
{
    if (!CheckDebugInPlace())
        return false;
    if (pushHistory)
        host_.TraceListAdd();
    int32_t a;
    if (host_.DasmActive()) {
        a = host_.DasmLineToAddr(host_.CaretLine());
        if (checkDasmLine && a == -1)
            return false;
    } else if (host_.SourceWindowActive()) {
        a = host_.GetPC(host_.CaretLine(), true);
        if (a == 0xFFFF || a == -1) {
            Prompt().Message(PromptKind::Information, "", GetMessageText(MsgNoCode, host_.Chinese()), BtnOk);
            return false;
        }
    } else {
        return false;
    }
    address = static_cast<uint16_t>(a);
    return true;
}

void TRunControl::RuntoCursor1Click()
{
    uint16_t address;
    if (!RunToCursorAddress(true, true, address))
        return;
    RunTo(address);
}

void TRunControl::RuntoHere()
{
    uint16_t address;
    if (!RunToCursorAddress(false, true, address))
        return;
    RunTo(address);
}

void TRunControl::RunTo(uint16_t address)
{
    state_.RunToAddress = address;
    RunProg(TRunKind::RunToCursor);
}

void TRunControl::SetPC1Click()
{
    host_.TraceListAdd();
    // A running request owns the program counters.
    if (!IsIdle())
        return;
    uint16_t address;
    if (!RunToCursorAddress(false, false, address))
        return;
    state_.TargetPC = address;
    state_.RunToAddress = address;
    core_.SetCorePC(address);
    state_.RefreshState = RefreshStopped;
}

void TRunControl::ResetBtnClick()
{
    if (pod_)
        pod_->ClearLinkLatches();
    core_.ClearCoverage();
    if (!CheckDebug())
        return;
    ResetTarget();
}

void TRunControl::ResetTarget()
{
    core_.ClearCoverage();
    // A request still in the worker ends first: the reset owns the target.
    state_.RunRequested = 0;
    WaitForIdle(std::chrono::seconds(5));
    state_.RunBusy = 0;
    state_.TargetRunning = 0;
    state_.RunToAddress = 0;
    state_.TargetPC = 0;
    state_.HostSteps = 0;
    host_.ResetDasmWindow();
    core_.ResetTarget();
    if (!Simulator && pod_)
        pod_->ResetTarget();
    if (state_.SourceEdited) {
        state_.RebuildPending = 1;
        state_.DebugInfoLoaded = 0;
    }
    state_.DebugStarted = 0;
    state_.RefreshState = RefreshStopped;
    if (!Simulator && LinkDown()) {
        state_.ReconnectAsked = 1;
        host_.ComBtnClick();
    }
}

void TRunControl::PauseBtnClick()
{
    host_.TraceListAdd();
    state_.RunRequested = 0;
    state_.DebugStarted = 1;
    state_.AutoRunOn = 0;
}

void TRunControl::Timer1Timer()
{
    if (!Simulator && pod_ && pod_->LinkDown()) {
        state_.AutoRunOn = 0;
        return;
    }
    if (state_.DebugInfoLoaded && state_.TargetRunning) {
        // Only over an idle state: a stop the worker has published meanwhile
        // keeps its full refresh.
        uint8_t idle = RefreshIdle;
        state_.RefreshState.compare_exchange_strong(idle, RefreshStatus);
    }
    if (state_.AutoRunOn) {
        if (state_.AutoRunHold) {
            state_.AutoRunHold = 0;
        } else if (state_.AutoStepKind == 1) {
            TraceBtnClick();
        } else if (state_.AutoStepKind == 0) {
            StepBtnClick();
        } else {
            state_.AutoRunOn = 0;
        }
    }
}

void TRunControl::AppMessage()
{
    uint8_t refresh = state_.RefreshState;
    if (refresh != RefreshIdle) {
        if (!RefreshReady(refresh, IsIdle()))
            return;
        host_.Refresh(refresh);
        // A stop published during the refresh stays for the next message.
        state_.RefreshState.compare_exchange_strong(refresh, RefreshIdle);
        return;
    }
    // The failed pause is reported once the request has ended: the reset
    // that follows owns the target.
    if (state_.PauseFailed && IsIdle()) {
        state_.PauseFailed = 0;
        Prompt().Message(PromptKind::Information, "", GetMessageText(MsgCannotBreak, host_.Chinese()), BtnOk);
        ResetBtnClick();
        return;
    }
    if (state_.StopListFull) {
        state_.StopListFull = 0;
        Prompt().Message(PromptKind::Warning, "", GetMessageText(MsgStopListFull, host_.Chinese()), BtnOk);
        return;
    }
    if (state_.LinkLostDuringRun) {
        // The pod went during the request: the connect command says why
        // ("Can not connect USB" as its caption) and offers the connect, as
        // a command given with the link down does.
        state_.LinkLostDuringRun = 0;
        state_.ReconnectAsked = 1;
        // Nothing stopped: no stop of the covered run is told.
        coveredReportDue_ = false;
        host_.ComBtnClick();
        return;
    }
    if (pod_ && IsIdle()) {
        // A request that ran with covered breakpoints: its stop says so in
        // the message window, whatever stopped it; a request that never
        // came to a stop (the pod gone before or during it) tells none.
        if (coveredReportDue_) {
            coveredReportDue_ = false;
            if (podStopped_) {
                std::string list;
                for (const auto &[breakpoint, start] : CoveredOfRequest)
                    list += (list.empty() ? "" : ", ") + HexWord(breakpoint) + "H (" + HexWord(start) + "H)";
                host_.ReportCoveredRun(FillMessageTextInTurn(GetMessageText(MsgCoveredRunStop, host_.Chinese()),
                                                             {HexWord(uint16_t(state_.TargetPC)) + "H", list}));
            }
        }
        ReportPodStop(pod_->TakeStopReport());
        pod_->ReportRefusals();
    }
}

bool TRunControl::SetBuiltinAsmBuild(bool on)
{
    if (!IsIdle())
        return false;
    builtinAsmBuild_ = on;
    return true;
}

bool TRunControl::SetObjectImageLoaded(bool on)
{
    if (!IsIdle())
        return false;
    objectImageLoaded_ = on;
    return true;
}

bool TRunControl::WaitForIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return IsIdle(); });
}

// ---------------------------------------------------------------------------
// Worker thread

void TRunControl::Worker()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || requestPending_; });
        if (quit_)
            return;
        requestPending_ = false;
        lock.unlock();
        Carry();
        lock.lock();
        idle_.notify_all();
    }
}

void TRunControl::Carry()
{
    state_.TargetRunning = 1;
    // A request paused before the worker took it only ends.
    if (state_.RunRequested) {
        ++RunsStarted;
        if (Simulator)
            RunInSimulator();
        else
            RunOnPod();
    }
    Publish();
}

void TRunControl::RunInSimulator()
{
    TSimStepper stepper(state_, images_, core_, analysis_);
    stepper.UserStops = userStops_;
    stepper.Lines = lines_;
    stepper.Run();
}

void TRunControl::RunOnPod()
{
    podStopped_ = false;
    if (!pod_)
        return;
    const uint16_t pc = core_.CorePC();
    state_.TargetPC = pc;
    state_.RunToAddress = pc;
    pod_->ResetRunTimer();
    pod_->StartRunFunctions();
    if (state_.BreakSpacingOk()) {
        pod_->SetRunMode(1);
        pod_->ReadRunTimer();
        RunDispatch();
        pod_->SetRunMode(0);
    } else {
        state_.BreaksTooClose = 1;
    }
    pod_->ReadRunTimer();
    // A link that failed during the request ends it and is reported (a
    // pause that could not stop the target has its own report).
    if (pod_->LinkDown() && !state_.PauseFailed) {
        state_.LinkLostDuringRun = 1;
        // How long the target ran is not known either.
        pod_->ClearElapsedCounter();
    } else if (!state_.BreaksTooClose) {
        podStopped_ = true;
    }
}

void TRunControl::RunDispatch()
{
    TPodStepper stepper(state_, images_, core_, *pod_, analysis_);
    stepper.DasmActive = requestDasm_;
    stepper.BuiltinAsmBuild = builtinAsmBuild_;
    stepper.Lines = lines_;
    stepper.UserStops = userStops_;
    stepper.Sleep = Sleep;
    // The run goes on from CorePC (RunToAddress was set equal to it; Run to
    // cursor may write that cell again while the request runs).
    switch (state_.RunKind.load()) {
    case TRunKind::TraceInto:
        if (requestDasm_)
            stepper.StepOneInstruction();
        else
            stepper.TraceSourceLine();
        break;
    case TRunKind::StepOver:
        if (requestDasm_)
            stepper.StepOverInstruction();
        else
            stepper.StepOverSourceLine();
        break;
    case TRunKind::Run:
    case TRunKind::RunToCursor:
        stepper.RunWithBreakpoints(state_.StopCount());
        break;
    case TRunKind::RunWithoutBreakpoints:
        stepper.RunWithBreakpoints(0);
        break;
    }
    state_.RunToAddress = core_.CorePC();
    state_.TargetPC = core_.CorePC();
}

void TRunControl::Publish()
{
    const uint16_t pc = core_.CorePC();
    state_.TargetPC = pc;
    state_.RunToAddress = pc;
    state_.TraceSnapshotDue = 0;
    if (state_.AutoRunOn)
        state_.AutoRunHold = 1;
    state_.RefreshState = RefreshStopped;
    // The flags go last: a new request may follow as soon as they are clear.
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.TargetRunning = 0;
        state_.RunRequested = 0;
        state_.RunBusy = 0;
    }
    if (Published)
        Published();
}

} // namespace orlo
