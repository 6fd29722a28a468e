#pragma once
// The IDE's run commands and what follows a run, without a window: Pause,
// Reset, the automatic trace or step, Refresh, and the wake-up's work after
// the worker has published a stop: the pending refresh applied once (the
// execution point, the trace list's frames, the views), then the reconnect
// and the reports that show boxes once no box, dialog or menu is open; and
// which run commands are on and what the status bar's panels say.
//
// The commands that start a run (Run, Trace, Step over, Run to cursor,
// a breakpoint's toggle) act at the code views' caret: the window hands
// them on. What the logic needs of the main window comes through IRunWindow;
// the target only through the debugging session (ide/IdeDebug.h).
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace orlo {

class TIdeDebug;
class TMessageList;
class TProject;
struct TDesktopSettings;
struct TTraceSnapshot;

// The commands that act at the code views' caret or active window.
enum class TCodeViewCommand { Run, Trace, StepOver, RunToCursor, ToggleBreakpoint };

// The views refreshed together, each in its fixed order.
enum class TViewsRefresh {
    Trace,     // the trace list (its frames were taken again)
    AfterStop, // the visible views after a stop, the trace list among them
    All,       // the visible views after a change made by hand
};

// The run commands' enablement: the window's commands that are off while
// the target runs follow Running.
struct TRunButtons {
    bool Running = false;
    bool Make = false;
    bool AutoRunEnabled = false;
    bool AutoRunChecked = false;
    bool Pause = false;
    // The connect button is down while the pod is in use; left as it is
    // during a run.
    std::optional<bool> Connected;
};

// What the status bar says.
struct TRunStatus {
    bool Running = false;
    std::string Gauge;
    // Elapsed time, PC, DPTR, A, PSW and SP; none while a request runs (the
    // worker owns the images: the panels keep their texts).
    std::optional<std::array<std::string, 6>> Panels;
    // The elapsed time alone (the panel keeps room for it).
    std::string Elapsed;
};

class IRunWindow {
public:
    virtual ~IRunWindow() = default;
    virtual void CodeViewCommand(TCodeViewCommand command) = 0;
    // The connect command: the options dialog whose OK connects again.
    virtual void ConnectCommand() = 0;
    // Posts the wake-up whose work is WakeArrived, on the event loop.
    virtual void Wake() = 0;
    // Wake once more a little later: a box or dialog held the reports.
    virtual void RetryReportsLater() = 0;
    // No refresh now: the window closes, or a connect has the pod.
    virtual bool RefreshHeldOff() const = 0;
    // A box, dialog or menu is open, or the loop of one just closed runs.
    virtual bool BoxOpen() const = 0;
    virtual void ShowExecutionPoint(uint16_t pc, bool inDisassembly) = 0;
    virtual void ClearExecutionPoint() = 0;
    virtual void RefreshViewGroup(TViewsRefresh which) = 0;
    // The trace list's frames and rows emptied.
    virtual void ClearTracer() = 0;
    // A build runs: its own steps (Save all) refresh the buttons, Make
    // stays off; the reset inside it leaves its result on the status bar.
    virtual bool Building() const = 0;
    // The status bar's temporary message (a build's result) goes.
    virtual void ClearStatusMessage() = 0;
    // The window's own buttons (save, clipboard) as well.
    virtual void ShowButtons(const TRunButtons &buttons) = 0;
    virtual void ShowStatus(const TRunStatus &status) = 0;
};

class TIdeRun {
public:
    TIdeRun(IRunWindow &window, TIdeDebug &debug, TMessageList &messages,
            const TProject &project, const TDesktopSettings &settings, TTraceSnapshot &trace,
            std::recursive_mutex &runLock);

    // ---- commands ----
    // Run, Trace, Step over, Run to cursor: the code views' commands. The
    // breakpoint's toggle only while no request runs.
    void CodeCommand(TCodeViewCommand command);
    void Pause();
    // The user's reset: a stop of its own, its registers shown.
    void Reset();
    // Run > Auto Trace/Step: on while idle, off when on.
    void AutoRunCommand();
    void StopAutoRun();
    // Run > Refresh: the target's memory read again; with the pod gone, the
    // connect command says why and offers the connect.
    void RefreshCommand();

    // ---- the wake-up and the refresh ----
    // The hook's wake-up: the pending refresh, then the due reports.
    void WakeArrived();
    // An event passed the hook: a wake-up is posted when work is due and
    // none is on its way.
    void EventSeen();
    // The retry's time came (RetryReportsLater).
    void RetryArrived();
    // A refresh is pending that the worker's state allows now.
    bool RefreshDue() const;
    // Applies a pending refresh once (not the reconnect); shows no box,
    // never re-entered.
    void ApplyPendingRefresh();
    // The reconnect and the reports with their boxes, when boxes may open;
    // otherwise asked again later.
    void RunDueReports();
    // The run control's refresh request, on the user-interface thread.
    void Refresh(uint8_t state);
    void RefreshAfterStop();
    void RefreshAllViews();
    // A run over covered bytes stopped: its line in the message window.
    void ReportCoveredRun(const std::string &text);
    // A refresh runs (boxes wait for its end).
    bool Refreshing() const { return refreshDepth_ > 0; }
    int RefreshCount() const { return refreshCount_; }
    // The next stop (a build's reset) shows the PC in the disassembly
    // window even where no source line holds it.
    void ShowPcAtNextStop(bool on) { showPcAfterBuild_ = on; }

    // ---- buttons and status ----
    TRunButtons Buttons() const;
    TRunStatus Status() const;
    // Buttons and status shown.
    void UpdateButtons();
    void UpdateStatus();
    // On the pod with its link down: the target's PC and registers are not
    // known.
    bool PcUnknown() const;

private:
    bool Idle() const;
    bool ReportsDue() const;
    bool DialogsDue() const;
    bool DialogsAllowed() const;
    // Posts the wake-up unless one is on its way.
    void PostWake();
    std::string Text(uint16_t number) const;

    IRunWindow &window_;
    TIdeDebug &debug_;
    TMessageList &messages_;
    const TProject &project_;
    const TDesktopSettings &settings_;
    TTraceSnapshot &trace_;
    std::recursive_mutex &runLock_;
    int refreshDepth_ = 0;
    int refreshCount_ = 0;
    // A stop was applied: its reports (boxes) are due.
    bool reportsAfterStop_ = false;
    bool showPcAfterBuild_ = false;
    // A wake-up is on its way (posted by the hook or the retry).
    bool wakePosted_ = false;
};

} // namespace orlo
