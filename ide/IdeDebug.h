#pragma once
// The IDE's debugging session: the run graph of link/session for the mode
// the IDE is in, the serial ports it reaches the pod through, and the line
// tables of the last build. The main window reaches the target only here:
// the session's operations for the pod link, and a read-only view of the
// run state whose flags change through the session's named operations.
#include "link/pod/LinkTiming.h"
#include "link/run/LineQueries.h"
#include "link/run/RunControl.h"
#include "serial/SerialPort.h"
#include "link/session/DebugSession.h"
#include "toolchain/project/ProjectSettings.h"

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace orlo {

class TMemoryImages;
class IEmulatorHooks;
class IProgressWindow;

class TIdeDebug {
public:
    // A simulator session until Start says otherwise.
    TIdeDebug(IRunHost &host, IEmulatorHooks *hooks);
    ~TIdeDebug();

    // Builds the session for the mode (no request may run). The code image
    // starts blank: a build follows.
    void Start(bool simulator);
    bool Simulator() const { return !session_->OnPod(); }
    // The project's options as the link and the target session use them.
    void UseProject(const TProjectSettings &project, bool chinese, TLAKind laKind);

    TDebugSession &Session() { return *session_; }
    const TDebugSession &Session() const { return *session_; }
    const TRunState &State() const { return std::as_const(*session_).State(); }
    TRunControl *Control() { return &session_->Control(); }
    TMemoryImages &Images() { return session_->Images(); }
    // LinkLock of the pod link; in simulator mode a lock of its own, so the
    // refresh takes the same two locks in both modes.
    std::recursive_mutex &LinkLock();
    uint64_t ElapsedCounter() const { return session_->ElapsedCounter(); }
    // An SFR or internal RAM byte as the views read it; only while no request
    // runs (the worker owns the images during a run).
    uint8_t ReadData(uint8_t address);

    TSystemPorts Ports;
    TModuleLineQueries Lines;
    // Given to every session's run control (see TRunControl::Published).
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
    IRunHost &host_;
    IEmulatorHooks *hooks_;
    std::recursive_mutex simLinkLock_;
    std::function<void()> published_;
    IProgressWindow *initForm_ = nullptr;
    std::unique_ptr<TDebugSession> session_;
};

} // namespace orlo
