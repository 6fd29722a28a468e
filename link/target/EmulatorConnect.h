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
// analyser, simulator).
class IEmulatorHooks {
public:
    virtual ~IEmulatorHooks() = default;
    // The SFR list built again from the project's chip (its register
    // definitions may have changed with the project).
    virtual void RebuildSfrList() = 0;
    // LARunning, WGRunning and TraceFrameCount := 0 (the debugging session
    // forgets a bare object image itself).
    virtual void ClearSessionState() = 0;
    virtual void ApplyLanguage() = 0;
    virtual void HideAnalyser() = 0;
    // The simulator's target reset (simulator mode).
    virtual void ResetSimulator() = 0;
    // After a target reset on the pod: the capture count cleared (not for
    // the generator), the generator reset to its start.
    virtual void ResetExtraFunction() = 0;
    // The analyser's set-up after a connect at program start.
    virtual void SetupLAKind() = 0;
    virtual void ClearDebugInfoLoaded() = 0;
    // The analyser's or generator's registers set up again for the
    // program kind, and the analyser window shown for kinds 2 and 3.
    virtual void ReinitialiseExtraFunction() = 0;
    // The main window's extra-function button shows this image (1, 4, 9 or
    // 10 for the program kinds 0 to 3).
    virtual void ShowLAKindImage(int imageIndex) = 0;
    // The About box; shown modally.
    virtual void ShowAbout(const std::string &caption, const std::string &firstLabel,
                           const std::string &secondLabel) = 0;
    // The main window's connect command (offers a new connect).
    virtual void ConnectCommand() = 0;
    virtual void SetRefreshState(uint8_t state) = 0;
};

// The hooks of a connect with nothing else in the program (a tool or a
// test that drives the link alone): every step does nothing.
class TNoEmulatorHooks : public IEmulatorHooks {
public:
    void RebuildSfrList() override {}
    void ClearSessionState() override {}
    void ApplyLanguage() override {}
    void HideAnalyser() override {}
    void ResetSimulator() override {}
    void ResetExtraFunction() override {}
    void SetupLAKind() override {}
    void ClearDebugInfoLoaded() override {}
    void ReinitialiseExtraFunction() override {}
    void ShowLAKindImage(int) override {}
    void ShowAbout(const std::string &, const std::string &, const std::string &) override {}
    void ConnectCommand() override {}
    void SetRefreshState(uint8_t) override {}
};

class TEmulatorConnect {
public:
    TEmulatorConnect(TMonitorLink &monitor, TTargetControl &target);

    TMonitorLink &Monitor;
    TTargetControl &Target;
    IEmulatorHooks *Hooks = nullptr;     // not owned; none: TNoEmulatorHooks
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
