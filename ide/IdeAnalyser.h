#pragma once
// The IDE's program-kind and analyser commands without a window: the kind
// the desktop settings hold (timer, tracer, logic analyser, signal
// generator) and its change from the kind dialog or the kind button's
// drop-down, the pod set up again for it, the trigger or generator
// settings, the analyser window's gate and titles, and the analyser's copy
// of the analyser program over the IDE's pod link. The IDE connects the pod
// itself; the analyser follows each connect and is polled on the main
// window's analyser timer, whether its window is shown or not.
//
// What the commands need of the main window (the kind dialog, the kind
// button, the analyser window, the automatic run's timer) comes through
// IAnalyserCommandsWindow; boxes go through Prompt().
#include "common/DesktopSettings.h"

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orlo {

class TAnalyser;
class TAnalyserProgram;
class TIdeAnalyserSession;
class TIdeDebug;

// The kind dialog's texts, in the window's language.
struct TKindDialogTexts {
    std::string Title, GroupTitle, Ok;
    // Each kind's caption, with why where the pod serves it not.
    std::array<std::string, LAKindCount> Items;
};

// An item of the kind button's drop-down.
struct TKindItem {
    std::string Text;
    bool Enabled = true;
    bool Checked = false;
};

class IAnalyserCommandsWindow {
public:
    virtual ~IAnalyserCommandsWindow() = default;
    virtual bool Chinese() const = 0;
    // The options dialog is open: its port search may hold the pod.
    virtual bool OptionsDialogOpen() const = 0;
    // The automatic run's timer stops while a dialog of these commands is
    // open, and starts again after it.
    virtual void PauseAutoRun(bool pause) = 0;
    // The kind dialog with selected checked: the kind chosen, none when
    // cancelled.
    virtual std::optional<TLAKind> ChooseKind(const TKindDialogTexts &texts, TLAKind selected) = 0;
    // The kind button's picture (LAKindImage).
    virtual void ShowKindImage(int image) = 0;
    // Every caption of the main window in its language.
    virtual void UpdateCaptions() = 0;
    // The main window runs the refresh the session was asked for.
    virtual void Wake() = 0;
    // The analyser window's trigger settings or, for the generator, its
    // generator settings (the window made on first use).
    virtual void TriggerSettings(bool generator) = 0;
    // Window > Logic analyzer: the window of its tag.
    virtual void OpenAnalyserView() = 0;
    // The analyser window shown in front of the main window; activate: it
    // takes the keyboard.
    virtual void ShowAnalyserWindow(bool activate) = 0;
    // The analyser button's hint, and the analyser window's title where the
    // window is made.
    virtual void ShowTitles(const std::string &buttonHint, const std::string &windowTitle) = 0;
    // A poll waits: the main window closes, or a pod command of its own
    // runs.
    virtual bool PollHeldOff() const = 0;
    // The main window's run lock, under which a poll talks to the pod.
    virtual std::recursive_mutex &RunLock() = 0;
};

class TIdeAnalyser {
public:
    TIdeAnalyser(IAnalyserCommandsWindow &window, TDesktopSettings &desktop, TIdeDebug &debug);
    ~TIdeAnalyser();

    TAnalyser &A();
    TAnalyserProgram &Program();
    // The kind the desktop settings hold, as in effect.
    TLAKind Kind() const { return LAKindOf(desktop_.LAKind); }

    // ---- the commands ----
    // The kind dialog: a kind chosen there is taken (SelectKind without the
    // picture first); the kind button shows the kind after it either way.
    void KindCommand();
    // The kind button's drop-down as it opens: each kind's caption, the
    // kinds the pod serves enabled, the kind in effect checked.
    std::array<TKindItem, LAKindCount> KindItems() const;
    // A kind of the drop-down: the button's picture, the desktop settings,
    // the pod set up for it, the captions.
    void SelectKind(TLAKind kind);
    // The trigger settings (logic analyser) or the generator's settings;
    // nothing for the other kinds.
    void TriggerCommand();
    // Window > Logic analyzer: with another kind the user is told which
    // kinds it is for.
    void ViewCommand();
    // The analyser or generator window in front (with those kinds on the
    // pod); activate: it takes the keyboard, as the user's command does.
    void ShowWindow(bool activate);
    // The analyser button's hint and the analyser window's title for the
    // kind, in the window's language.
    void Captions();

    // ---- the pod ----
    // The kind set up: on the pod the session selects it (a kind that needs
    // other pod images connects again and resets the target); in simulator
    // mode the analyser's defaults for it.
    void SetupKind();
    // After a connect or a change of the program kind: the pod's registers
    // and the analyser's defaults for the kind; clearPenCounters: the logic
    // pen's counters start again from zero as well.
    void SetupLAKind(bool clearPenCounters = false);
    // A run on the pod starts: the capture that runs with the target, or
    // the generator that follows the target's run state. Called on the run
    // worker, under the analyser's lock.
    void StartForRun();
    // The target was reset: the capture count cleared (not for the
    // generator) and, on the pod, the generator reset to its start.
    void ResetForTarget();
    // One poll of the analyser or generator (the analyser timer's tick):
    // only on the pod, for those two kinds and while the window holds no
    // poll off. The interval to the next tick in milliseconds.
    int Poll();
    // The analyser's texts and its window's captions in the window's
    // language.
    void SetCaptions();
    // With the settings' defaults: neither the analyser nor the generator
    // runs, and the capture buffer holds no read-out.
    void ClearRunning();
    // The session's state cleared: neither runs.
    void StopRunning();

private:
    std::string Text(uint16_t number) const;
    std::string KindCaption(TLAKind kind) const;

    IAnalyserCommandsWindow &window_;
    TDesktopSettings &desktop_;
    TIdeDebug &debug_;
    std::unique_ptr<TAnalyser> analyser_;
    std::unique_ptr<TIdeAnalyserSession> session_;
    std::unique_ptr<TAnalyserProgram> program_;
};

} // namespace orlo
