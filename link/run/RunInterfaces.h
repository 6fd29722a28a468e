#pragma once
// The parts the run control drives: the host 8051 core, the pod with the
// monitor in the target chip, and the main window.
#include "sim51/SimStop.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace orlo {

// The host's 8051 core on the host images of the target's memories. In
// simulator mode it runs the program; on the pod it executes single steps.
class IHostCore {
public:
    virtual ~IHostCore() = default;
    virtual uint16_t CorePC() const = 0;
    virtual void SetCorePC(uint16_t pc) = 0;
    // Up to Count instructions with timers, serial port and interrupts;
    // stops in front of an address of Stops (never in front of the first
    // instruction) and says so.
    virtual TSimStop SimRun(uint16_t Count, std::span<const uint16_t> Stops) = 0;
    // One bare instruction at CorePC: no peripherals, no interrupts.
    virtual void SimStep() = 0;
    virtual void ClearTraceRing() = 0;
    virtual void ClearElapsedCounter() = 0;
    // The simulator's share of the target reset (CPU reset, CorePC 0).
    virtual void ResetTarget() = 0;
    virtual void ClearCoverage() = 0;
};

// A stop on the pod with neither a breakpoint nor Pause, which the run
// control tells the user once the request is over.
struct TPodStopReport {
    int32_t Pc = -1; // the stop's address; -1: nothing to tell
    // The program ran into the part of the call of the breakpoint at
    // Breakpoint that covers the instruction starting at Start.
    bool Covered = false;
    uint16_t Breakpoint = 0, Start = 0;
    // Else: the program has code at the debug interrupt's vector (which the
    // monitor's jump holds on the chip).
    bool ProgramOnDebugVector = false;
};

// The pod and the monitor in the target chip, as the run control uses them.
// Every operation takes LinkLock per exchange and does nothing while the
// link's latches are set; a failure sets them.
class IPodTarget {
public:
    virtual ~IPodTarget() = default;
    // LinkFailed or TargetLost.
    virtual bool LinkDown() const = 0;
    virtual void ClearLinkLatches() = 0;
    // The target stopped answering (a pause that could not stop it).
    virtual void SetTargetLost() = 0;
    // The target's reset through the monitor.
    virtual void ResetTarget() = 0;

    // Pod registers: the run timer and the halt state (register 4).
    virtual void ResetRunTimer() = 0;
    virtual void ReadRunTimer() = 0;
    virtual void ClearElapsedCounter() = 0;
    virtual bool TargetHalted() = 0;

    // Monitor.
    virtual void SetRunMode(uint8_t Flag) = 0;
    virtual void BreakRequest() = 0;
    // Plants an LCALL into the monitor at every plantable address of List
    // (none when WithBreakpoints is false) and programs what changed.
    virtual void PlantBreakpoints(bool WithBreakpoints, std::span<const uint16_t> List) = 0;
    // Hands the host images' registers and internal RAM back and lets the
    // target run from Pc.
    virtual void ResumeTarget(uint16_t Pc) = 0;
    // The stop read: registers and internal RAM into the host images; Pc is
    // the stop address (moved back over the breakpoint call when it stopped
    // at an address of List). False when the state could not be read.
    virtual bool ReadContext(std::span<const uint16_t> List, uint16_t &Pc) = 0;

    // The chip holds the monitor's jumps in place of the program's bytes
    // somewhere in [From, To] (the reset jump at 0000H-0002H, the debug
    // interrupt's vector): the program's instructions there run on the host.
    virtual bool MonitorCovers(uint16_t From, uint16_t To) const = 0;

    // A breakpoint's call planted at Address would cover the start of
    // another instruction that the program can reach: a step must not stop
    // there with a call, or a run that reaches that instruction executes
    // part of the call.
    virtual bool CallCoversInstruction(uint16_t Address) const = 0;
    // The breakpoints of List whose planted call would cover the start of an
    // instruction the program can reach, as (breakpoint, covered start)
    // pairs: a run that plants them may run part of a call.
    virtual std::vector<std::pair<uint16_t, uint16_t>> CoveredStartsOf(std::span<const uint16_t> List) const = 0;

    // Single SFR and XDATA transfers between the host images and the chip.
    virtual void WriteSfrValue(uint8_t Sfr, uint8_t Value) = 0; // AccessSfr write
    virtual void ReadSfr(uint8_t Sfr) = 0;                      // chip -> DataImage
    virtual void WriteSfr(uint8_t Sfr) = 0;                     // DataImage -> chip (SP by SetTargetSP)
    virtual void SetTargetSP(uint8_t Value) = 0;
    virtual void MonitorReti() = 0;
    virtual void ReadXDataBlock(uint16_t Address, uint16_t Count) = 0;  // chip -> XDataImage
    virtual void WriteXDataBlock(uint16_t Address, uint16_t Count) = 0; // XDataImage -> chip
    // XDataImage at (P2 latch shl 8) + Offset -> chip.
    virtual void WriteXDataPage(uint8_t Offset, uint16_t Count) = 0;

    // The analyser capture and the generator that follow the target's run
    // (when the extra-function settings ask for it).
    virtual void StartRunFunctions() = 0;
    // The stop with neither a breakpoint nor Pause since the last call, once
    // (on the user-interface thread).
    virtual TPodStopReport TakeStopReport() = 0;
    // Reports, on the user-interface thread and once, what the pod refused
    // during the last request: breakpoints it could not plant, a resume (the
    // target control's own boxes).
    virtual void ReportRefusals() = 0;
};

// The main window's side of the run control.
class IRunHost {
public:
    virtual ~IRunHost() = default;
    virtual bool Chinese() const = 0;
    virtual void UpdateButtons() = 0;
    // The Make command; returns when the build is over.
    virtual void Make() = 0;
    // The connect command (project options, then a connect of the emulator).
    virtual void ComBtnClick() = 0;
    // Pushes the active source window's position onto the navigation history.
    virtual void TraceListAdd() = 0;
    virtual void SetTimer1Enabled(bool Enabled) = 0;
    // The disassembly window exists and is the active window.
    virtual bool DasmActive() const = 0;
    // The active window is a source window.
    virtual bool SourceWindowActive() const = 0;
    virtual bool ProjectHasModules() const = 0;
    // The caret line of the last used editor.
    virtual int32_t CaretLine() const = 0;
    // The code address of a line of the active source window; FFFFh or -1
    // when it has no code.
    virtual int32_t GetPC(int32_t Line, bool Exact) = 0;
    // The code address on a 1-based disassembly line, -1 when none.
    virtual int32_t DasmLineToAddr(int32_t Line) = 0;
    // Runs check (a command's CheckDebug) and then brings back the window
    // that was active before it, with its caret where it was: the rebuild
    // the check may run shows the reset's execution point, which can bring
    // another window forward or move a source window's caret, and Run to
    // cursor and Set PC take their line from the window the user left.
    virtual bool KeepingActiveWindow(const std::function<bool()> &check) = 0;
    virtual void ResetDasmWindow() = 0;
    // The source file and line whose code starts at Address; false when no
    // line does (or there are no line tables).
    virtual bool LineOfAddress(uint16_t Address, std::string &File, int32_t &Line) const = 0;
    // The message hook's refresh for a RefreshState value 0-4 (4 runs the
    // connect command). Called on the user-interface thread.
    virtual void Refresh(uint8_t State) = 0;
    // A request on the pod that ran with breakpoints whose calls cover
    // instructions the program may reach has stopped: Text says where, and
    // that the covered bytes may have run (the message window shows it).
    virtual void ReportCoveredRun(const std::string &Text) = 0;
};

// The main window of a program or test without one: instruction-level
// debugging of a bare image, no project, no lines, no views to refresh.
struct TQuietRunHost : IRunHost {
    bool ChineseText = false;
    bool Dasm = true;
    bool Chinese() const override { return ChineseText; }
    void UpdateButtons() override {}
    void Make() override {}
    void ComBtnClick() override {}
    void TraceListAdd() override {}
    void SetTimer1Enabled(bool) override {}
    bool DasmActive() const override { return Dasm; }
    bool SourceWindowActive() const override { return false; }
    bool ProjectHasModules() const override { return false; }
    int32_t CaretLine() const override { return 0; }
    int32_t GetPC(int32_t, bool) override { return -1; }
    int32_t DasmLineToAddr(int32_t) override { return -1; }
    void ResetDasmWindow() override {}
    // No windows to keep, no lines to find.
    bool KeepingActiveWindow(const std::function<bool()> &check) override { return check(); }
    bool LineOfAddress(uint16_t, std::string &, int32_t &) const override { return false; }
    void Refresh(uint8_t) override {}
    // Its program names the stop itself (orlotool's "covered: ...").
    void ReportCoveredRun(const std::string &) override {}
};

} // namespace orlo
