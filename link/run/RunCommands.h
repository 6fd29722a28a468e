#pragma once
// What a window does with the run control: its commands and read-only
// queries, and the breakpoints it hands over before a command. The run
// control's own settings (the mode, the chip's start address, the callbacks,
// the covered-breakpoint choice) are wired by whoever builds the session;
// a window reaches the run control only through this (see ide/IdeDebug.h).
#include "link/run/RunInterfaces.h"
#include "link/run/RunState.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace orlo {

// A breakpoint of the editors or of the disassembly window: its code
// address (-1 when its line has no code) and its state (0 disabled).
struct TRunBreakpoint {
    int32_t Address = -1;
    uint8_t State = 1;
};

class IRunCommands {
public:
    // ---- commands (user-interface thread) ----
    virtual bool CheckDebug() = 0;
    // CheckDebug for a command that takes its address from the caret (Run
    // to cursor, Set PC): the window active before a rebuild is active
    // again after it, its caret where it was.
    virtual bool CheckDebugInPlace() = 0;
    virtual void TraceBtnClick() = 0;
    virtual void StepBtnClick() = 0;
    virtual void RunBtnClick() = 0;
    virtual void RunBrkBtnClick() = 0;
    virtual void RuntoCursor1Click() = 0;
    // The source window's "Run to Here": Run to cursor without the history push.
    virtual void RuntoHere() = 0;
    // Runs to address (a run to cursor whose address the caller found).
    virtual void RunTo(uint16_t address) = 0;
    virtual void SetPC1Click() = 0;
    virtual void ResetBtnClick() = 0;
    // The reset itself, without the Reset command's check for a build (a
    // loaded object file has no build behind it: the check would build the
    // project over it).
    virtual void ResetTarget() = 0;
    virtual void PauseBtnClick() = 0;
    // The run control's part of the 200 ms timer: the status refresh while a
    // request runs and Auto Run.
    virtual void Timer1Timer() = 0;
    // The run control's part of the message hook, under RunLock: the
    // refresh that RefreshState asks for and the reports of the request
    // that ended.
    virtual void AppMessage() = 0;
    // The breakpoints the next request stops at: the source ones (enabled
    // ones stop a run) and the disassembly window's (all stop a run). The
    // worker never reads them (a request takes its own copy as it is made),
    // so they change at any time on the user-interface thread.
    virtual void SetBreakpoints(std::vector<TRunBreakpoint> source, std::vector<TRunBreakpoint> dasm) = 0;

    // ---- queries (user-interface thread) ----
    virtual bool IsIdle() const = 0;
    // Waits until the worker has ended the current request; false when it
    // has not by then.
    virtual bool WaitForIdle(std::chrono::milliseconds timeout) = 0;
    // The run state, read-only: the worker and the commands change it.
    virtual const TRunState &State() const = 0;
    // True while CheckDebug's rebuild runs: the command that asked for it
    // offers the connect itself when the link is down after it.
    virtual bool RebuildForCommand() const = 0;
    // The last build was the built-in assembler's, and the code image is a
    // bare object file (no lines).
    virtual bool BuiltinAsmBuild() const = 0;
    virtual bool ObjectImageLoaded() const = 0;

    // Whether the refresh that RefreshState asks for can be shown now, with
    // the worker idle or not. The worker publishes a stop before it clears
    // its flags; a refresh in between would show the target still running
    // (the buttons left off, the views not read), so a stop waits for the
    // flags, whose clearing wakes the host again.
    static bool RefreshReady(uint8_t refresh, bool idle)
    {
        return refresh != RefreshIdle && (refresh != RefreshStopped || idle);
    }

protected:
    IRunCommands() = default;
    ~IRunCommands() = default;
    IRunCommands(const IRunCommands &) = delete;
    IRunCommands &operator=(const IRunCommands &) = delete;
};

} // namespace orlo
