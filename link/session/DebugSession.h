#pragma once
// One debugging session, wired: the object the IDE, the 8051 driver library
// and orlotool build to run and step a program, in the simulator or on the
// pod. It owns and connects every part of the run graph: the pod link and the
// target session (pod mode), the memory images with the target model, the run
// state, the simulator's 8051 core (which also executes the host steps on the
// pod), the step memory and the run control with its worker thread.
//
// Usage:
//
//     TToolHost window;                          // the caller's IRunHost
//     TDebugSession sim(window);                 // simulator mode, no pod
//     sim.LoadCode(0, code);
//     sim.Control().ResetBtnClick();
//     sim.Control().RunProg(TRunKind::TraceInto);
//     sim.Control().WaitForIdle(10s);            // or the event loop's AppMessage
//     uint16_t pc = sim.State().TargetPC;
//
//     TSystemPorts ports;
//     TDebugSession pod(ports, window, &hooks, timing); // pod mode, link of its own
//     pod.TargetSession()->UseChip(chip, 0xB2, true, 3);
//     pod.LoadCode(0, code);
//     if (!pod.Connect(false) || !pod.Download(0, uint32_t(code.size()))) ...
//
// In pod mode the images are the target session's, so the views, the host
// core's steps and the monitor all see the same bytes. The operations are
// TSessionOperations' (link/session/SessionOperations.h); this class adds
// the parts, which programs and tests reach for what the operations do not
// wrap (the run control's commands). The IDE's code gets the operations
// only (ide/IdeDebug.h holds the session).
//
// The session is built and destroyed on the user-interface thread; the run
// control's worker stops in the destructor before any part goes away.
#include "link/pod/LinkTiming.h"
#include "link/session/SessionOperations.h"

#include <functional>
#include <mutex>
#include <span>

namespace orlo {

class IPortSystem;
class IProgressWindow;
class IStepLines;
class TCoverageMap;
class TMemoryImages;
class TMonitorPodTarget;
class TRunControl;
class TSim8051;
class TTargetModel;
struct TProjectSettings;
struct TTargetSession;

class TDebugSession final : public TSessionOperations {
public:
    // Simulator mode: the core runs the program on the session's own images;
    // no link and no pod. hooks may be null.
    explicit TDebugSession(IRunHost &host, IEmulatorHooks *hooks = nullptr);
    // Pod mode with a link of its own over ports (which must outlive the
    // session), timed as the program chose.
    TDebugSession(IPortSystem &ports, IRunHost &host, IEmulatorHooks *hooks = nullptr, TLinkTiming timing = {});
    // Pod mode over the caller's link (which must outlive the session).
    TDebugSession(TPodLink &link, IRunHost &host, IEmulatorHooks *hooks = nullptr);
    ~TDebugSession();

    // ---- the parts ----
    TMemoryImages &Images();
    TTargetModel &Model();
    using TSessionOperations::State;
    TRunState &State();
    TRunControl &Control();
    TSim8051 &Core();
    TCoverageMap &Coverage();
    // Pod mode only; null in simulator mode.
    TPodLink *Link();
    TTargetSession *TargetSession();
    TMonitorPodTarget *PodTarget();
    IRunHost &Host() { return host_; }
    IEmulatorHooks *Hooks() const { return hooks_; }
    // The lock of each exchange with the pod; null in simulator mode.
    std::recursive_mutex *LinkLock();

    // ---- the wiring ----
    // The line tables of the loaded debug information or of the built-in
    // assembler's last build; null when none (steps of one instruction).
    void SetLines(const IStepLines *lines);
    // Copies bytes into the code image from address on (bytes past FFFFh are
    // dropped); on the pod Download sends them to the chip.
    void LoadCode(uint16_t address, std::span<const uint8_t> bytes);
    // Pod mode: the project's options for the target session (its chip, the
    // debug pin with its interrupt, the pod's crystal, the whole record) and
    // for the link (the pod model, its voltage, crystal and power options).
    // Simulator mode: nothing.
    void UseProject(const TProjectSettings &project);
    // Pod mode: the analyser capture or the generator started with each run
    // (called on the run worker). Simulator mode: nothing.
    void SetRunFunctions(std::function<void()> functions);
    // The progress window of the pod's image updates (not owned; null: none).
    void SetProgressWindow(IProgressWindow *window);
};

} // namespace orlo
