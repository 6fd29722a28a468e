#pragma once
// Runs and single steps on the pod. The chip never executes a single step:
// the host core executes the instruction on the host images, and the
// operands the instruction reads are fetched from the chip before it and
// the ones it writes are sent after it. Calls that are stepped over run on
// the chip to a breakpoint at their return address.
//
// Worker thread only. Every loop ends when the request is paused or the
// link fails (the failure is left in LinkLostDuringRun for the message hook).
#include "link/run/LineQueries.h"
#include "link/run/RunInterfaces.h"
#include "link/run/RunState.h"
#include "link/run/StepTargets.h"

#include <functional>
#include <vector>

namespace orlo {

class TMemoryImages;

class TPodStepper {
public:
    TPodStepper(TRunState &state, TMemoryImages &images, IHostCore &core, IPodTarget &pod,
                TStepAnalysis &analysis)
        : state_(state), images_(images), core_(core), pod_(pod), analysis_(analysis)
    {
    }

    // The request's settings, taken when it was made.
    bool DasmActive = false;
    bool BuiltinAsmBuild = false;
    const IStepLines *Lines = nullptr;
    // The user's breakpoints among the stop list (a step over at
    // instruction level lists its return address too).
    std::vector<uint16_t> UserStops;
    // Waits between polls of the running target (8 ms).
    std::function<void(int ms)> Sleep;
    static constexpr int PollMs = 8;

    void StepInstruction();
    void StepOneInstruction() { StepInstruction(); }
    void StepOverInstruction();
    void TraceSourceLine();
    void StepOverSourceLine();
    // Runs the target until it stops at one of the first Count entries of
    // the stop list or is paused; Count 0 plants no breakpoint.
    void RunWithBreakpoints(uint16_t Count);

    // -1 unless the instruction at TargetPC is a call, else its return address.
    int32_t CallReturnAddress();
    // The called address for a call, else TargetPC + length.
    uint16_t StepDestination();
    bool AtStopAddress(uint16_t Address) const;

private:
    // The request goes on: not paused, the link up, the stop list not full.
    bool Going() const;
    // The call at CorePC runs on the chip until it has returned to
    // returnAddress (with SP back at its level before the call) or stops at
    // a breakpoint.
    void RunCallToReturn(uint16_t returnAddress);
    // The same, carried out by host steps (no stop can be planted at the
    // return address).
    void HostStepCall(uint16_t returnAddress);
    // A stop planted at the return address a fits: no other breakpoint
    // within 2 bytes, not in the monitor's jumps, and its call covers no
    // instruction the program can get to.
    bool ReturnStopFits(uint16_t a) const;
    bool IsUserStop(uint16_t a) const;
    void StepCallOrRun(int32_t returnAddress);
    // The chip can run the instruction at pc itself: none of its bytes is in
    // the monitor's jumps (a long jump at 0000H the monitor moves below
    // itself).
    bool ChipRuns(uint16_t pc) const;
    void ReadSfr(uint8_t sfr);
    void WriteSfr(uint8_t sfr);
    void Poll();
    // The stop read; the PC goes back over a breakpoint's call only at one
    // of the first Planted entries of the stop list.
    void Stopped(uint16_t Planted);

    TRunState &state_;
    TMemoryImages &images_;
    IHostCore &core_;
    IPodTarget &pod_;
    TStepAnalysis &analysis_;
};

} // namespace orlo
