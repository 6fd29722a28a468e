/*
 * Connects the analyser state to the driver's pod link and sends each reset and run start through
 * Run. Run hands the work to the window's thread when a dispatch hook is set, and always holds the
 * shared run lock while the work runs. The constructor gives the program the same run lock and a
 * poll permission read from the driver's atomic flag, so the window's timer follows what the
 * driver allows. TargetReset uses the driver's one-shot flags and clears them before passing them
 * on.
 */
#include "driver51/DriverAnalyser.h"

namespace orlo::driver {

TDriverAnalyser::TDriverAnalyser(TPodLink &link, std::recursive_mutex &runLock, std::atomic<bool> &pollAllowed,
                                 AnalyserHost host)
    : A(THostProfile::For(host)), Session(link), Program(A, Session), RunLock(runLock), pollAllowed_(pollAllowed)
{
    Program.HostRunLock = &runLock;
    Program.HostPollPermission = [&pollAllowed] { return pollAllowed.load(); };
}

void TDriverAnalyser::SetWindowHooks(TDispatch dispatch, TShowWindow show)
{
    // The hooks are replaced under hooksLock_, and readers take copies under the same lock.
    std::lock_guard l(hooksLock_);
    dispatch_ = std::move(dispatch);
    show_ = std::move(show);
}

void TDriverAnalyser::Run(const std::function<void()> &work)
{
    // The copy is taken under hooksLock_, and that lock is released before the work runs, so a
    // running task does not hold up SetWindowHooks.
    TDispatch dispatch;
    {
        std::lock_guard l(hooksLock_);
        dispatch = dispatch_;
    }
    auto locked = [&] {
        std::lock_guard l(RunLock);
        work();
    };
    if (dispatch)
        dispatch(locked);
    else
        locked();
}

void TDriverAnalyser::ShowWindow(bool minimised)
{
    TShowWindow show;
    {
        std::lock_guard l(hooksLock_);
        show = show_;
    }
    if (show)
        show(minimised);
}

// On the first reset, the capture is emptied, the pens are optionally cleared, the kind's defaults
// are applied and polling is allowed. On a later reset, a generator is only stopped and rewound.
void TDriverAnalyser::ResetForTargetReset(TLAKind kind, bool chinese, bool first, bool clearPens, bool show)
{
    Run([&] {
        IAnalyserWindow *window = Program.Window;
        A.LAKind = LAKindOf(kind);
        A.UseChinese = chinese;
        if (first) {
            A.InitCapture();
            if (clearPens)
                Program.ClearLogicPenCounters();
            if (A.IsLAKind())
                A.InitLASettings();
            if (A.IsWGKind())
                A.InitWGSettings();
            pollAllowed_ = true;
        } else if (A.IsWGKind()) {
            A.WGRunning = false;
            A.Pod->WriteLAReg(4, uint8_t(A.WGControl | 0x02)); // the generator's reset pulse
            A.WGPosition = 0;
            if (window)
                window->ShowWGCur();
        }
        // The window is brought up only when it exists and the kind is an analyser kind.
        if (show && window && IsAnalyserKind(A.LAKind)) {
            window->SetLACaptions(true);
            window->UpdateRunStopButtons();
            window->CaptureChanged();
            ShowWindow(false);
        }
    });
}

void TDriverAnalyser::TargetReset(TLAKind kind, bool chinese, bool clearPens, bool &firstReset,
                                  bool &showAtReset)
{
    // The flags are read and cleared before the reset runs, so each first reset and each show take
    // effect once.
    const bool first = firstReset, show = showAtReset;
    firstReset = showAtReset = false;
    ResetForTargetReset(kind, chinese, first, clearPens, show);
}

void TDriverAnalyser::StartForRun(TLAKind kind)
{
    // Kinds that are not analyser kinds start nothing and take no lock.
    if (!IsAnalyserKind(LAKindOf(kind)))
        return;
    Run([&] {
        A.LAKind = LAKindOf(kind);
        // LAKind is set before the automatic-start checks, which read it.
        if (A.IsLAKind() && A.IsLAAuto()) {
            A.StartLA();
        } else if (A.IsWGKind() && A.IsWGAuto()) {
            A.WGRunning = true;
            A.StartWG(false);
        }
    });
}

} // namespace orlo::driver
