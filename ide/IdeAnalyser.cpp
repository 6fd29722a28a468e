/*
 * Adapts the analyser to the IDE: a TAnalyser with the IDE host profile, a session adapter over
 * the IDE's debug link, and a TAnalyserProgram bound to both. The kind lives in the desktop
 * settings and is always read through Kind(). The commands write the kind back and call SetupKind,
 * which hands it to the session on the pod or sets up the analyser in simulator mode. Poll,
 * StartForRun and ResetForTarget touch analyser state only under a lock.
 */
#include "ide/IdeAnalyser.h"

#include "analyser/core/AnalyserProgram.h"
#include "analyser/core/AnalyserState.h"
#include "analyserlink/SessionAnalyserPod.h"
#include "builder/BuildOutputs.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/Prompt.h"
#include "ide/IdeDebug.h"

namespace orlo {

namespace {
// Indexed by int(kind), in the order of the kinds.
const uint16_t KindCaptions[LAKindCount] = {MsgTimerKind, MsgTracerKind, MsgLogicAnalyzerKind, MsgGeneratorKind};
// How long a poll waits with no pod or another kind: nothing to poll; look
// again soon.
constexpr int IdleInterval = 200;
} // namespace

// ---------------------------------------------------------------------------
// The analyser's pod: the IDE's link (which the IDE connects), or none.

class TIdeAnalyserSession : public IPodSession {
public:
    // The adapter's pod is given two callables: one fetching the IDE's analyser pod, and one
    // reporting a failed link whenever the session is not on the pod or its link has failed.
    TIdeAnalyserSession(IAnalyserCommandsWindow &window, TIdeDebug &debug)
        : window_(window), debug_(debug), pod_([&debug] { return debug.AnalyserPod(); },
                                               [this] { return !Session().OnPod() || Session().LinkFailed(); })
    {
    }

    TSessionOperations &Session() const { return debug_.Session(); }

    // The IDE owns the port: the analyser never searches, opens or closes
    // it, and never sets the link's latches.
    bool PortSearchBusy() const override { return window_.OptionsDialogOpen() || Session().PortSearchBusy(); }
    // Opens nothing; it only reports whether the IDE's link is up, which is what SetupLAKind,
    // StartForRun and ResetForTarget test.
    bool Connect(TLAKind, bool) override { return Session().PodConnected() && !Session().LinkFailed(); }
    void Disconnect() override {}
    bool LinkFailed() const override { return pod_.LinkFailed(); }
    void SetLinkFailed(bool) override {}
    bool TargetLost() const override { return Session().TargetLost(); }
    uint32_t PodID() const override { return Session().PodID(); }
    uint8_t PodKind() const override { return Session().PodKind(); }
    bool ReadPenValues(std::array<uint16_t, 8> &values) override { return Session().ReadPenValues(values); }
    IAnalyserPod &AnalyserPod() override { return pod_; }

private:
    IAnalyserCommandsWindow &window_;
    TIdeDebug &debug_;
    TSessionAnalyserPod pod_;
};

TIdeAnalyser::TIdeAnalyser(IAnalyserCommandsWindow &window, TDesktopSettings &desktop, TIdeDebug &debug)
    : window_(window), desktop_(desktop), debug_(debug),
      analyser_(std::make_unique<TAnalyser>(THostProfile::For(AnalyserHost::Ide))),
      session_(std::make_unique<TIdeAnalyserSession>(window, debug))
{
    // The analyser starts up with the kind in effect before the program is built on it.
    analyser_->StartUp(Kind());
    analyser_->UseChinese = window.Chinese();
    // Built last because it takes references to both the analyser and the session; the members are
    // declared in that order as well.
    program_ = std::make_unique<TAnalyserProgram>(*analyser_, *session_);
}

TIdeAnalyser::~TIdeAnalyser() = default;

TAnalyser &TIdeAnalyser::A() { return *analyser_; }
TAnalyserProgram &TIdeAnalyser::Program() { return *program_; }

std::string TIdeAnalyser::Text(uint16_t number) const { return GetMessageText(number, window_.Chinese()); }

std::string TIdeAnalyser::KindCaption(TLAKind kind) const
{
    // The first two padded with blanks to 15 characters.
    std::string t = Text(KindCaptions[int(kind)]);
    // Only kind indexes 0 and 1, in English, are padded; for example, a 10-character caption gets
    // 5 blanks.
    if (int(kind) < 2 && !window_.Chinese() && t.size() < 15)
        t.append(15 - t.size(), ' ');
    return t;
}

// ---------------------------------------------------------------------------
// The commands

void TIdeAnalyser::KindCommand()
{
    // The automatic run is paused for as long as the dialog is open, and resumed only when it was
    // on before.
    const bool autoRun = debug_.State().AutoRunOn != 0;
    if (autoRun)
        window_.PauseAutoRun(true);
    TKindDialogTexts texts;
    texts.Title = Text(MsgAnalyserGeneratorSetting);
    texts.GroupTitle = Text(MsgModeSelect);
    texts.Ok = Text(MsgOk);
    const auto available = debug_.Session().LAKindsAvailable();
    for (int k = 0; k < LAKindCount; ++k)
        texts.Items[size_t(k)] = KindCaption(TLAKind(k)) + NotSupportedSuffix(available[size_t(k)], window_.Chinese());
    // When the dialog is cancelled the settings stay as they were, but the button's picture and
    // the channel table are still refreshed below.
    if (const auto chosen = window_.ChooseKind(texts, Kind())) {
        desktop_.LAKind = LAKindOf(*chosen);
        SetupKind();
        window_.UpdateCaptions();
    }
    if (autoRun)
        window_.PauseAutoRun(false);
    window_.ShowKindImage(LAKindImage(desktop_.LAKind));
    analyser_->InitChannelTable();
}

std::array<TKindItem, LAKindCount> TIdeAnalyser::KindItems() const
{
    const auto available = debug_.Session().LAKindsAvailable();
    std::array<TKindItem, LAKindCount> items;
    for (int k = 0; k < LAKindCount; ++k)
        items[size_t(k)] = {KindCaption(TLAKind(k)), available[size_t(k)], Kind() == TLAKind(k)};
    return items;
}

void TIdeAnalyser::SelectKind(TLAKind kind)
{
    // The kind is normalised before it is shown and stored, so the picture and the settings agree.
    kind = LAKindOf(kind);
    window_.ShowKindImage(LAKindImage(kind));
    desktop_.LAKind = kind;
    SetupKind();
    window_.UpdateCaptions();
}

void TIdeAnalyser::TriggerCommand()
{
    const TLAKind kind = Kind();
    // Only the analyser kinds have settings; IsWGKind chooses the generator's settings over the
    // trigger settings.
    if (!IsAnalyserKind(kind))
        return;
    const bool autoRun = debug_.State().AutoRunOn != 0;
    if (autoRun)
        window_.PauseAutoRun(true);
    window_.TriggerSettings(IsWGKind(kind));
    if (autoRun)
        window_.PauseAutoRun(false);
}

void TIdeAnalyser::ViewCommand()
{
    if (!IsAnalyserKind(Kind())) {
        Prompt().Message(PromptKind::Information, "", Text(MsgAnalyserWindowKinds), BtnOk);
        return;
    }
    window_.OpenAnalyserView();
}

void TIdeAnalyser::ShowWindow(bool activate)
{
    // In simulator mode the window is never shown.
    if (IsAnalyserKind(Kind()) && !debug_.Simulator())
        window_.ShowAnalyserWindow(activate);
}

void TIdeAnalyser::Captions()
{
    const std::string title = Text(IsWGKind(Kind()) ? MsgOrloGeneratorTitle : MsgLogicAnalyzerTitle);
    SetCaptions();
    // The analyser and the generator keep the title their own captions give
    // them (with the pod's serial number, or that none is connected), the
    // same as at the connect, so that a language switch does not rename the
    // window; the other kinds take the button's hint.
    const std::string own = program_->Title();
    window_.ShowTitles(title, own.empty() ? title : own);
}

// ---------------------------------------------------------------------------
// The pod

void TIdeAnalyser::SetupKind()
{
    // On the pod the session selects the kind. A true result from ReselectLAKind means the pod
    // connected again and reset the target, so a stopped-state refresh is requested and the main
    // window is woken to run it.
    if (debug_.Session().OnPod()) {
        debug_.Session().SetLAKind(Kind());
        // The analyser follows through ReinitialiseExtraFunction. A kind
        // that needed other pod images connected again and reset the
        // target: the status bar and the execution mark follow it.
        if (debug_.Session().ReselectLAKind()) {
            debug_.Session().RequestRefresh(RefreshStopped);
            window_.Wake();
        }
        return;
    }
    // The simulator path: the analyser is set up directly.
    SetupLAKind();
}

void TIdeAnalyser::SetupLAKind(bool clearPenCounters)
{
    analyser_->LAKind = Kind();
    analyser_->UseChinese = window_.Chinese();
    // When the link is down, PodConnected is cleared so that the program knows it has no pod.
    if (session_->Connect(analyser_->LAKind, false)) {
        analyser_->PodKind = session_->PodKind();
        if (clearPenCounters)
            program_->ClearLogicPenCounters();
        program_->SetupLAKind();
    } else {
        program_->PodConnected = false;
    }
}

void TIdeAnalyser::StartForRun()
{
    // With the link down this returns without starting anything.
    if (!session_->Connect(analyser_->LAKind, false))
        return;
    // The program's run lock keeps this from interleaving with the program's own work on the
    // analyser state.
    std::lock_guard<std::recursive_mutex> lock(program_->RunLock);
    TAnalyser &a = *analyser_;
    if (a.IsLAKind() && a.IsLAAuto()) {
        a.StartLA();
    } else if (a.IsWGKind() && a.IsWGAuto()) {
        a.WGRunning = true;
        a.StartWG(false);
    }
}

void TIdeAnalyser::ResetForTarget()
{
    std::lock_guard<std::recursive_mutex> lock(program_->RunLock);
    TAnalyser &a = *analyser_;
    // The capture count is cleared under the lock even in simulator mode; only the generator keeps
    // its count.
    if (!a.IsWGKind())
        a.Capture.RecordCount = 0;
    if (debug_.Simulator() || !a.IsWGKind() || !session_->Connect(analyser_->LAKind, false))
        return;
    // The generator's reset pulse; its control byte itself is unchanged.
    session_->AnalyserPod().WriteLAReg(4, uint8_t(a.WGControl | 0x02));
    a.WGPosition = 0;
    if (program_->Window)
        program_->Window->ShowWGCur();
}

int TIdeAnalyser::Poll()
{
    // Nothing is polled here; the timer retries after 200 ms.
    if (window_.PollHeldOff() || debug_.Simulator() || !IsAnalyserKind(Kind()))
        return IdleInterval;
    // Under the main window's run lock the pod is not shared with a command of its own; Tick's
    // result is the interval to the next tick.
    std::lock_guard<std::recursive_mutex> run(window_.RunLock());
    return program_->Tick();
}

void TIdeAnalyser::SetCaptions()
{
    analyser_->UseChinese = window_.Chinese();
    if (IAnalyserWindow *w = program_->Window) {
        w->SetLACaptions(false);
        // Run/stop buttons are refreshed only for the logic analyser kind on a live pod.
        if (!debug_.Simulator() && analyser_->IsLAKind() && !session_->LinkFailed())
            w->UpdateRunStopButtons();
    }
}

void TIdeAnalyser::ClearRunning()
{
    StopRunning();
    // This clears Capture.Count, whereas ResetForTarget clears Capture.RecordCount.
    analyser_->Capture.Count = 0;
}

void TIdeAnalyser::StopRunning() { analyser_->LARunning = analyser_->WGRunning = false; }

} // namespace orlo
