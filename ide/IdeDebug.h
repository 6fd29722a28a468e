#pragma once
// The IDE's debugging session: the run graph of link/session for the mode
// the IDE is in, the serial ports it reaches the pod through, and the line
// tables of the last build. The main window reaches the target only here:
// the session's operations (link/session/SessionOperations.h), never the
// session itself; a read-only view of the run state, whose flags change
// through those operations and the run control's commands; the run
// control's commands and queries, not its settings; the memory images
// read-only, written by named operations while no request runs.
#include "link/pod/LinkTiming.h"
#include "link/run/LineQueries.h"
#include "link/run/RunCommands.h"
#include "link/session/SessionOperations.h"
#include "mcs51/MemoryImages.h"
#include "serial/SerialPort.h"
#include "toolchain/project/ProjectSettings.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

namespace orlo {

class TDebugSession;
class TLinkAnalyserPod;
class TSim8051;
class TTargetModel;
class IEmulatorHooks;
class IProgressWindow;
struct TPodCheckResult;

class TIdeDebug {
public:
    // A simulator session until Start says otherwise.
    TIdeDebug(IRunHost &host, IEmulatorHooks *hooks);
    ~TIdeDebug();

    // Builds the session for the mode (no request may run). The code image
    // starts blank: a build follows.
    void Start(bool simulator);
    bool Simulator() const { return !Session().OnPod(); }
    // The project's options as the link and the target session use them.
    void UseProject(const TProjectSettings &project, bool chinese, TLAKind laKind);

    TSessionOperations &Session();
    const TSessionOperations &Session() const;
    const TRunState &State() const { return Session().State(); }
    // The run control's commands and read-only queries; its settings are
    // wired here and change through the session's operations.
    IRunCommands *Control();
    // The target's memory as the host holds it, read-only: read only while
    // no request runs (the worker owns it during a run).
    const TMemoryImages &Images() const;
    // The writes of the images, each refused (false, nothing done) while a
    // request runs. Simulator mode: every byte of the host images is the
    // target's (after a stop, or the Refresh command).
    bool MarkAllMemoryValid();
    // Pod mode: the views read the target's memory again as they show it
    // (the Refresh command).
    bool BeginMemoryRefresh();
    // The code image a build writes (the built-in assembler, the loaded
    // debug information, the build's erase before it); empty while a
    // request runs, so nothing is written.
    std::span<uint8_t> BuildCodeImage();
    // The target model and the images for the libraries that hold them to
    // show, edit and load the target's memory (the memory and register
    // views, the expression evaluator, the object files), bound to each new
    // session: they read and write them only while no request runs.
    struct TTargetMemory {
        TTargetModel &Model;
        TMemoryImages &Images;
    };
    TTargetMemory TargetMemory();
    // The simulator's core (its trace ring), read while no request runs.
    const TSim8051 &Core() const;
    // The options dialog's pod check over the session's link (pod mode).
    TPodCheckResult CheckPod(const TProjectSettings &settings, const std::filesystem::path &monitorFile);
    // The analyser's pod over the session's link; none in simulator mode.
    std::optional<TLinkAnalyserPod> AnalyserPod();
    // LinkLock of the pod link; in simulator mode a lock of its own, so the
    // refresh takes the same two locks in both modes.
    std::recursive_mutex &LinkLock();
    uint64_t ElapsedCounter() const { return Session().ElapsedCounter(); }
    // An SFR or internal RAM byte as the views read it; only while no request
    // runs (the worker owns the images during a run).
    uint8_t ReadData(uint8_t address);

    TSystemPorts Ports;
    TModuleLineQueries Lines;
    // Given to every session's run control (see TRunControl::Published in
    // link/run/RunControl.h).
    void SetPublished(std::function<void()> published);
    // Called after Start built a new session (the views follow it).
    std::function<void()> SessionChanged;
    // On the pod: the analyser capture or the generator started with a run
    // (called on the run worker); given to every pod session Start builds.
    std::function<void()> RunFunctions;
    // The progress window of the pod's image updates (not owned), for this
    // session and every pod session Start builds.
    void SetInitForm(IProgressWindow *window);
    // The timing of the link of every pod session Start builds.
    TLinkTiming LinkTiming;

private:
    bool Idle() const;
    // The tests' way to the whole session (tests/support/IdeDebugAccess.h).
    friend struct TIdeDebugAccess;
    IRunHost &host_;
    IEmulatorHooks *hooks_;
    std::recursive_mutex simLinkLock_;
    std::function<void()> published_;
    IProgressWindow *initForm_ = nullptr;
    std::unique_ptr<TDebugSession> session_;
};

} // namespace orlo
