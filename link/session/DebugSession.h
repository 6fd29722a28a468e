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
// core's steps and the monitor all see the same bytes. Programs and tests
// still reach the parts for what the façade does not wrap (the run
// control's commands); the IDE holds to the façade for the link and for
// every change of the run state (its own view of the state is read-only,
// and layers_test refuses the rest in ide/).
//
// The session is built and destroyed on the user-interface thread; the run
// control's worker stops in the destructor before any part goes away.
#include "common/DesktopSettings.h"
#include "link/pod/LinkTiming.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace orlo {

class IEmulatorHooks;
class IPortSystem;
class IProgressWindow;
class IRunHost;
class IStepLines;
class TCoverageMap;
class TMemoryImages;
class TMonitorPodTarget;
class TPodLink;
class TRunControl;
class TRunState;
class TSim8051;
class TSimHostCore;
class TTargetModel;
struct TProjectSettings;
struct TTargetSession;

enum class TDebugMode : uint8_t { Simulator, Pod };

class TDebugSession {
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
    TDebugSession(const TDebugSession &) = delete;
    TDebugSession &operator=(const TDebugSession &) = delete;

    TDebugMode Mode() const { return mode_; }
    bool OnPod() const { return mode_ == TDebugMode::Pod; }

    // ---- the parts ----
    TMemoryImages &Images();
    TTargetModel &Model();
    TRunState &State();
    const TRunState &State() const;
    TRunControl &Control();
    TSim8051 &Core();
    TCoverageMap &Coverage();
    // Pod mode only; null in simulator mode.
    TPodLink *Link();
    TTargetSession *TargetSession();
    TMonitorPodTarget *PodTarget();
    IRunHost &Host() { return host_; }
    IEmulatorHooks *Hooks() const { return hooks_; }

    // The line tables of the loaded debug information or of the built-in
    // assembler's last build; null when none (steps of one instruction).
    void SetLines(const IStepLines *lines);

    // ---- what every caller does ----
    // Copies bytes into the code image from address on (bytes past FFFFh are
    // dropped); on the pod Download sends them to the chip.
    void LoadCode(uint16_t address, std::span<const uint8_t> bytes);
    // Pod mode: the emulator connect (monitor started, target reset and
    // halted); the host core starts from the target's program counter. True
    // when the target answers. Simulator mode: the simulated CPU is reset.
    bool Connect(bool atStart);
    // Pod mode: the project's options for the target session (its chip, the
    // debug pin with its interrupt, the pod's crystal, the whole record) and
    // for the link (the pod model, its voltage, crystal and power options).
    // Simulator mode: nothing.
    void UseProject(const TProjectSettings &project);
    // Pod mode: the program kind (timer, tracer, analyser, generator) the
    // next connect or ReselectLAKind sets up. Simulator mode: nothing.
    void SetLAKind(TLAKind kind);
    // The language of the pod session's own texts: the connect's progress
    // and box, the target's warnings and refusals, the transfers' progress
    // and the link's. Simulator mode: nothing.
    void SetChinese(bool chinese);
    // Pod mode: the analyser capture or the generator started with each run
    // (called on the run worker). Simulator mode: nothing.
    void SetRunFunctions(std::function<void()> functions);
    // Pod mode: the functions the last connect found on the pod, by the
    // link's program kind (timer, tracer, analyser, generator). Simulator
    // mode: none.
    std::array<bool, 4> LAKindsAvailable() const;
    // Pod mode: the analyser or generator set up again for the link's
    // program kind; a kind that needs other pod images connects again, which
    // resets the target as Connect does: true when it did.
    bool ReselectLAKind();
    // Pod mode: programs the code image's bytes [start, start + count) into
    // the chip. False when the pod refused (RefusalText tells why) or the link
    // is down. Simulator mode: true, nothing to do.
    bool Download(uint16_t start, uint32_t count);
    // Why the pod refused the last download or resume; empty when it did not.
    std::string RefusalText() const;
    // Pod mode, the target lost after a download was cut off between the
    // erase of the sector at 0000H and the monitor's reset jump written back
    // there: what happened and what repairs it. Empty otherwise.
    std::string ResetJumpErasedText() const;
    // Pod mode, the same text whatever became of the link since: the
    // download that was cut off there left the chip unable to reset. Empty
    // when no reset jump was left erased.
    std::string CutDownloadText() const;
    // What the last download has to tell although it went through (message
    // 1940: the program has code at the debug interrupt's vector); empty
    // when nothing.
    std::string DownloadWarningText() const;
    // Zeroes the simulator's profile counts and coverage marks (the Make
    // command starts a program's analysis afresh). Only while no request
    // runs: the worker writes them.
    void ClearCoverage();
    // Pod mode: the link failed or the target was lost. Simulator: false.
    bool LinkDown() const;

    // ---- the pod link (user-interface thread) ----
    // Each answers false, 0 or nothing in simulator mode. The link's latches
    // are atomics the run worker sets as well: these read and write them
    // plainly, under no lock.
    bool LinkFailed() const;
    bool TargetLost() const;
    // The pod answered the last connect and its port is open.
    bool PodConnected() const;
    // A connect is searching the ports for the pod.
    bool PortSearchBusy() const;
    // The pod's identity as the last connect read it.
    uint32_t PodID() const;
    uint8_t PodKind() const;
    // Another program holds the pod's port: which and where, in the language
    // asked for; empty when the port was not busy.
    std::string PortBusyText(bool chinese) const;
    // The link counts as failed until the next connect (the IDE's start,
    // before its first connect).
    void SetLinkDown();
    // Forgets that the target was lost (the options command's connect is
    // done, whatever it found).
    void ClearTargetLost();
    // One exchange of the pod's identity when the pod is connected and the
    // link up; true when the pod answered. A failed exchange latches
    // LinkFailed. Simulator mode: false, nothing sent.
    bool PodAnswers();
    // The analyser's pen values read from the pod; false (values untouched)
    // when the read failed or there is no pod.
    bool ReadPenValues(std::array<uint16_t, 8> &values);
    // Starts or ends the link's log of exchanges.
    void OpenLinkLog(bool enable);
    // The progress window of the pod's image updates (not owned; null: none).
    void SetProgressWindow(IProgressWindow *window);
    // The lock of each exchange with the pod; null in simulator mode.
    std::recursive_mutex *LinkLock();

    // ---- the run state's flags the IDE sets (user-interface thread) ----
    // Each is one atomic store of the run state, as the worker's own
    // writes are: no lock is taken.
    // What the message hook refreshes next (a TRefreshState).
    void RequestRefresh(uint8_t what);
    // Drops a pending report of a link lost during a run, and a refresh
    // that would run the connect command: the user is asked once.
    void DropReconnectReport();
    void SetDebugInfoLoaded(bool loaded);
    // A source changed since the last build: a run builds first.
    void MarkSourceEdited();
    void ClearSourceEdited();
    void ClearRebuildPending();
    void ClearDebugStarted();
    // The connect command comes from a command that needs the link.
    void AskReconnect();
    void SetAutoRun(bool on);
    // The tracer's snapshot is due at the next idle refresh, or was taken.
    void RequestTraceSnapshot();
    void TraceSnapshotTaken();
    // Forgets a run request that was not carried out.
    void ClearRunRequest();
    // The elapsed count of the last request: the simulator's machine cycles,
    // or on the pod its run timer.
    uint64_t ElapsedCounter() const;

private:
    struct TParts;
    TDebugSession(TDebugMode mode, std::unique_ptr<TPodLink> ownLink, TPodLink *link, IRunHost &host,
                  IEmulatorHooks *hooks);

    TDebugMode mode_;
    IRunHost &host_;
    IEmulatorHooks *hooks_;
    std::unique_ptr<TPodLink> ownLink_;
    TPodLink *link_;
    std::unique_ptr<TParts> parts_;
};

} // namespace orlo
