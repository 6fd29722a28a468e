#pragma once
// What a debugging session does, without its parts: the connect, the
// download, the pod link's latches and queries, and the changes of the run
// state by what they are for. The run state itself is read-only here.
//
// TDebugSession (link/session/DebugSession.h) is this with its parts (the
// images, the writable run state, the run control, the core, the pod link
// and the target session) for the programs and libraries that wire them.
// The IDE's code gets only this (see ide/IdeDebug.h): it changes the run
// state through these operations and cannot reach the link.
#include "common/DesktopSettings.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace orlo {

class IEmulatorHooks;
class IRunHost;
class TPodLink;
class TRunState;

enum class TDebugMode : uint8_t { Simulator, Pod };

// What a connect does with the program the session had loaded.
enum class TConnectProgram : uint8_t {
    // Forgotten: a new pod or chip holds none of it (the connect's own hooks
    // drop the debug information, the session its bare object image).
    Forget,
    // Kept: a connect again with the same options, whose target still holds
    // the same program.
    Keep,
};

class TSessionOperations {
public:
    TSessionOperations(const TSessionOperations &) = delete;
    TSessionOperations &operator=(const TSessionOperations &) = delete;

    TDebugMode Mode() const { return mode_; }
    bool OnPod() const { return mode_ == TDebugMode::Pod; }
    const TRunState &State() const;

    // ---- what every caller does ----
    // Pod mode: the emulator connect (monitor started, target reset and
    // halted); the host core starts from the target's program counter. True
    // when the target answers. Simulator mode: the simulated CPU is reset.
    // With TConnectProgram::Keep the session still counts the loaded
    // program's debug information and object image as loaded afterwards.
    bool Connect(bool atStart, TConnectProgram program = TConnectProgram::Forget);
    // Pod mode: the program kind (timer, tracer, analyser, generator) the
    // next connect or ReselectLAKind sets up. Simulator mode: nothing.
    void SetLAKind(TLAKind kind);
    // The language of the pod session's own texts: the connect's progress
    // and box, the target's warnings and refusals, the transfers' progress
    // and the link's. Simulator mode: nothing.
    void SetChinese(bool chinese);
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
    // The elapsed count of the last request: the simulator's machine cycles,
    // or on the pod its run timer.
    uint64_t ElapsedCounter() const;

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

    // ---- the program's life (user-interface thread) ----
    // Each sets the run state's flags and the run control's settings that
    // the event implies; those of the run control only while no request runs.
    // A build starts: nothing built is current, no debugging has started.
    void BuildStarting();
    // A build's program was loaded (ok: with its debug information, which
    // matches the sources as they are now), by the built-in assembler or not.
    void ProgramLoaded(bool ok, bool builtinAsm);
    // A build command ended: its program (debug information or not) is the
    // one loaded, no bare object image is, no rebuild is pending.
    void BuildEnded(bool debugInfoLoaded, bool builtinAsm);
    // The loaded debug information was made from the sources as they are
    // now (a Make, or the object file's reload, that loaded it).
    void SourcesMatchProgram();
    // A source changed since the last build: a run builds first.
    void SourceEdited();
    // The loaded debug information no longer describes the program (project
    // closed or changed, the connect's new target).
    void DropDebugInfo();
    // The code image was replaced by an object file's: its debug
    // information is gone and debugging starts afresh.
    void CodeImageReplaced();
    // The code image is a bare object file (no lines: steps of one
    // instruction) until the next build or connect.
    void ObjectFileLoaded();

    // ---- requests to the run state's refresh (user-interface thread) ----
    // Each is one atomic store of the run state, as the worker's own
    // writes are: no lock is taken.
    // What the message hook refreshes next (a TRefreshState).
    void RequestRefresh(uint8_t what);
    // Drops a pending report of a link lost during a run, and a refresh
    // that would run the connect command: the user is asked once.
    void DropReconnectReport();
    // The connect command comes from a command that needs the link.
    void AskReconnect();
    void SetAutoRun(bool on);
    // The tracer's snapshot is due at the next idle refresh, or was taken.
    void RequestTraceSnapshot();
    void TraceSnapshotTaken();
    // Forgets a run request that was not carried out.
    void ClearRunRequest();

protected:
    struct TParts;
    TSessionOperations(TDebugMode mode, std::unique_ptr<TPodLink> ownLink, TPodLink *link, IRunHost &host,
                       IEmulatorHooks *hooks);
    ~TSessionOperations();

    TDebugMode mode_;
    IRunHost &host_;
    IEmulatorHooks *hooks_;
    std::unique_ptr<TPodLink> ownLink_;
    TPodLink *link_;
    std::unique_ptr<TParts> parts_;

private:
    // The connect itself, which forgets the program (Connect keeps it).
    bool ConnectTarget(bool atStart);
};

} // namespace orlo
