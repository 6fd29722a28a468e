#pragma once
// Bringing the emulator into a usable state: at program start, after the
// project options, after a lost link. In simulator mode only the simulated
// CPU is reset; with the pod the link is connected, the monitor started in
// the target chip, the target reset and halted, and the About box shows the
// emulator model and the pod's serial number.
#include <cstdint>
#include <functional>
#include <string>

namespace orlo {

class TMonitorLink;
class TTargetControl;
class IStatusProgress;

// What the connect needs of the rest of the program (main window, views,
// analyser, simulator). The defaults do nothing.
class IEmulatorHooks {
public:
    virtual ~IEmulatorHooks() = default;
    virtual void RebuildSfrList() {}
    // ObjectImageLoaded, LARunning, WGRunning and TraceFrameCount := 0.
    virtual void ClearSessionState() {}
    virtual void ApplyLanguage() {}
    virtual void HideAnalyser() {}
    // The simulator's target reset (simulator mode).
    virtual void ResetSimulator() {}
    // After a target reset on the pod: the capture count cleared (not for
    // the generator), the generator reset to its start.
    virtual void ResetExtraFunction() {}
    // The analyser's set-up after a connect at program start.
    virtual void SetupLAKind() {}
    virtual void ClearDebugInfoLoaded() {}
    // The analyser's or generator's registers set up again for the
    // program kind, and the analyser window shown for kinds 2 and 3.
    virtual void ReinitialiseExtraFunction() {}
    // The main window's extra-function button shows this image (1, 4, 9 or
    // 10 for the program kinds 0 to 3).
    virtual void ShowLAKindImage(int /*imageIndex*/) {}
    // The About box; shown modally.
    virtual void ShowAbout(const std::string & /*caption*/, const std::string & /*firstLabel*/,
                           const std::string & /*secondLabel*/)
    {
    }
    // The main window's connect command (offers a new connect).
    virtual void ConnectCommand() {}
    virtual void SetRefreshState(uint8_t /*state*/) {}
};

class TEmulatorConnect {
public:
    TEmulatorConnect(TMonitorLink &monitor, TTargetControl &target);

    TMonitorLink &Monitor;
    TTargetControl &Target;
    IEmulatorHooks *Hooks = nullptr;     // not owned; none: nothing of the rest
    IStatusProgress *Progress = nullptr; // not owned
    bool Chinese = false;

    std::string ModelText;
    // "Pyxis + " + the pod model's display name (at most 31 characters) +
    // "(" + the chip's name + ")".
    static std::string MakeModelText(int32_t podIndex, int32_t chipIndex);
    uint8_t TimerKindAvailable = 0, ReservedKindAvailable = 0, TracerKindAvailable = 0, LAKindAvailable = 0,
            WGKindAvailable = 0;
    uint8_t ReconnectAsked = 0;

    // ReadPodOptions, BuildMonitorImage, StartMonitor(200, 80) and the
    // monitor's clock query. TargetLost tells whether it failed.
    void StartMonitorSession();
    // The last StartMonitorSession found a monitor in the chip that stopped
    // but did not answer the project's monitor (another chip's monitor, or
    // another pod kind).
    bool MonitorMismatch = false;
    // The warning for that case: the project's chip and pod named.
    std::string MonitorMismatchText() const;
    // The target reset on the pod: the monitor started again and the target
    // halted into it; the next resume starts the program and the memory
    // maps start afresh. Returns the program counter the caller's run state
    // takes: 0, the program's start.
    uint16_t ResetTarget();
    // Called at the end of every target reset: the caller's run state takes
    // the program's start there, so that whatever the window shows from then
    // on (the start-up box's background too) is the reset target.
    std::function<void()> TargetReset;
    void ConnectEmulator(bool atStart);
    // The pod's analyser or generator for the program kind (the link's
    // LAKind); a kind that needs other pod images reconnects first, which
    // resets the target: true when it did.
    bool ReselectLAKind();

private:
    IEmulatorHooks &H();
};

} // namespace orlo
