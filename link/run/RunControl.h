#pragma once
// Run and step control: the commands of the Run menu and the debug toolbar
// that make and end run requests, the one worker thread that carries them
// out on the pod or in the simulator, the Auto Run repeater and the message
// hook's reaction to the end of a request.
//
// The commands, Timer1Timer and AppMessage run on the user-interface thread;
// the worker is created once and waits on a condition variable for the next
// request. Requests are handed over under the worker's mutex, so none is
// lost between the worker's check and its wait.
//
// Target memory during a request: in simulator mode the worker's core writes
// the host images without a lock. Views therefore never read the images (nor
// the target model) while a request runs: they read them only when IsIdle()
// holds on the user-interface thread, which alone starts requests; the
// worker's writes happen before the flags it clears in Publish.
#include "link/run/PodSteps.h"
#include "link/run/RunCommands.h"
#include "link/run/RunInterfaces.h"
#include "link/run/RunState.h"
#include "link/run/SimSteps.h"
#include "link/run/StepTargets.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace orlo {

class TMemoryImages;

// The commands and queries (IRunCommands, link/run/RunCommands.h) with the
// settings that whoever builds the session wires.
class TRunControl final : public IRunCommands {
public:
    // pod may be null: a program without a pod (simulator only).
    TRunControl(TRunState &state, TMemoryImages &images, IHostCore &core, IRunHost &host, IStepMemory &memory,
                IPodTarget *pod = nullptr);
    ~TRunControl();
    TRunControl(const TRunControl &) = delete;
    TRunControl &operator=(const TRunControl &) = delete;

    // ---- settings (written on the user-interface thread while no request runs) ----
    std::atomic<bool> Simulator{true}; // DesktopSettings.Simulator
    uint16_t ChipStartAddress = 0;
    // The last build was the built-in assembler's (its steps are by
    // instruction), and the code image is a bare object file (no lines).
    // The worker reads them during a request: a setter changes nothing and
    // answers false while one runs.
    bool BuiltinAsmBuild() const override { return builtinAsmBuild_; }
    bool ObjectImageLoaded() const override { return objectImageLoaded_; }
    bool SetBuiltinAsmBuild(bool on);
    bool SetObjectImageLoaded(bool on);
    // The line tables of the loaded debug information or of the built-in
    // assembler's last build; null when none.
    void SetLines(const IStepLines *lines) { lines_ = lines; }
    // Source breakpoints (enabled ones stop a run) and the disassembly
    // window's address breakpoints (all stop a run); see SetBreakpoints.
    std::vector<TRunBreakpoint> BreakList, DasmBreakList;
    // How the worker waits between polls of the pod (tests may shorten it).
    std::function<void(int ms)> Sleep;
    // Called by the worker after it has published a stop (RefreshState 0 and
    // the cleared flags): the window posts itself a queued wake-up here, so
    // the stop is shown without user input. Set before the first request;
    // it must not touch a widget.
    std::function<void()> Published;

    // ---- commands (user-interface thread; see IRunCommands) ----
    void RunProg(TRunKind Kind);
    bool CheckDebug() override;
    bool CheckDebugInPlace() override;
    bool RebuildForCommand() const override { return rebuildForCommand_; }
    void TraceBtnClick() override;
    void StepBtnClick() override;
    void RunBtnClick() override;
    void RunBrkBtnClick() override;
    void RuntoCursor1Click() override;
    void RuntoHere() override;
    void RunTo(uint16_t address) override;
    void SetPC1Click() override;
    void ResetBtnClick() override;
    void ResetTarget() override;
    void PauseBtnClick() override;
    // The window keeps the hint age and the connect button's blink.
    void Timer1Timer() override;
    // The refresh that RefreshState asks for, message 1914 and the reset
    // after a pause that could not stop the target, the report of a link
    // lost during a request, of a refused step over and of what the pod
    // refused (the window keeps the port-search test, the analyser polls
    // and the tracer snapshot).
    void AppMessage() override;
    void SetBreakpoints(std::vector<TRunBreakpoint> source, std::vector<TRunBreakpoint> dasm) override;

    void AddUserBreakpoints();
    // The addresses of the enabled source breakpoints and of every address
    // breakpoint.
    std::vector<uint16_t> UserStops() const;
    bool IsIdle() const override { return !state_.RunRequested && !state_.TargetRunning && !state_.RunBusy; }
    bool WaitForIdle(std::chrono::milliseconds timeout) override;
    const TRunState &State() const override { return state_; }
    // A request on the pod that plants a breakpoint whose call covers an
    // instruction the program can reach: the user is asked at each such
    // request (Ask); a program without anyone to ask (orlotool) runs it or
    // refuses it by its own option, with the warning, never the question,
    // on its prompt.
    enum class TCoveredChoice { Ask, Run, Refuse };
    TCoveredChoice CoveredChoice = TCoveredChoice::Ask;
    // The breakpoints of the last request made that cover an instruction
    // the program can reach, as (breakpoint, covered start): the request
    // ran with them all the same. Written by RunProg.
    std::vector<std::pair<uint16_t, uint16_t>> CoveredOfRequest;
    // Requests the worker has begun to carry out on the target (a request
    // paused before that only ends): from here on a run goes at least one
    // batch of instructions, or one poll of the pod, before it sees a pause.
    std::atomic<uint32_t> RunsStarted{0};

private:
    bool rebuildForCommand_ = false;
    bool builtinAsmBuild_ = false;
    bool objectImageLoaded_ = false;
    bool LinkDown() const { return !pod_ || pod_->LinkDown(); }
    bool RunToCursorAddress(bool pushHistory, bool checkDasmLine, uint16_t &address);
    void Worker();
    void Carry();
    void RunInSimulator();
    void RunOnPod();
    void RunDispatch();
    void Publish();
    void Warning(uint16_t number, const std::string &suffix = {});
    // Tells a stop on the pod with neither a breakpoint nor Pause (nothing
    // when stop has no address).
    void ReportPodStop(const TPodStopReport &stop);
    // Before a request on the pod that may plant the stop list: when one of
    // its breakpoints would cover an instruction the program can reach, the
    // user is told and chooses whether to run. False: do not run.
    // A step over's own stop at its return address (stepReturn) does not
    // count: where its call would cover an instruction the worker steps the
    // call on the host and never plants it.
    bool ConfirmCoveredBreakpoints(TRunKind Kind, bool dasm, std::optional<uint16_t> stepReturn);
    // The calls that a step at source level from pc runs on the chip with
    // the stop list planted (their routines' entries): those of the line's
    // code (every way through it up to the next line start or stop) that
    // the step runs rather than follows (for a trace into, one whose
    // routine comes to no line). None where the host carries out the whole
    // step instruction by instruction; nullopt where the step goes where
    // only the run can tell (a return, an indirect jump, code too long to
    // walk).
    std::optional<std::vector<uint16_t>> SourceStepRuns(TRunKind Kind, uint16_t pc);
    // A question about covered breakpoints is open: no other request
    // starts meanwhile (the status stays idle until the user chose Run).
    bool confirming_ = false;
    // The request that was made runs with covered breakpoints: once it has
    // ended, its stop is reported as such.
    bool coveredReportDue_ = false;
    // The worker's word that the request's run on the pod ended in a stop
    // of the target (not in a link that failed before or during it): only
    // a stop is reported as one.
    std::atomic<bool> podStopped_{false};

    TRunState &state_;
    TMemoryImages &images_;
    IHostCore &core_;
    IRunHost &host_;
    IPodTarget *pod_;
    const IStepLines *lines_ = nullptr;
    TStepAnalysis analysis_;
    // The request's settings, taken by RunProg for the worker.
    bool requestDasm_ = false;
    // The user's breakpoints of the request (a step's own stops aside).
    std::vector<uint16_t> userStops_;

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    // A request was made and the worker has not taken it yet (a Pause may
    // clear RunRequested before the worker wakes: the request still ends).
    bool requestPending_ = false;
    bool quit_ = false;
    std::thread worker_;
};

} // namespace orlo
