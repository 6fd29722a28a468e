#include "link/run/SimSteps.h"

#include "link/run/CallFrame.h"
#include "mcs51/Instructions.h"
#include "mcs51/MemoryImages.h"
#include "mcs51/Sfr.h"

#include <algorithm>

namespace orlo {

bool TSimStepper::IsUserStop(uint16_t pc) const
{
    return std::find(UserStops.begin(), UserStops.end(), pc) != UserStops.end();
}

void TSimStepper::Run()
{
    const TRunKind kind = state_.RunKind;
    if (kind == TRunKind::StepOver)
        Step(false, analysis_.LineStep);
    else if (kind == TRunKind::TraceInto && analysis_.LineStep)
        Step(true, true);
    else
        RunToStop();
}

void TSimStepper::RunToStop()
{
    while (state_.TargetRunning) {
        const TSimStop stop = core_.SimRun(SimBatch, state_.StopList());
        if (stop == TSimStop::StopAddress || state_.IsStopAddress(core_.CorePC()))
            state_.TargetRunning = 0;
        if (!state_.RunRequested)
            state_.TargetRunning = 0;
    }
}

void TSimStepper::Step(bool intoCalls, bool sourceLine)
{
    // The step's own instructions run one at a time. A call among them that
    // the step does not go into runs in batches until it has returned: the
    // step's stops that the routine reaches meanwhile are a deeper
    // instance's (a routine that calls itself) and do not end the step; the
    // user's breakpoints do.
    const std::span<const uint16_t> stops = state_.StopList();
    std::vector<uint16_t> callStops;
    TCallFrame call;          // the call that runs
    bool inCall = false;      // false: at the step's own level
    // The way has gone on at an address the analysis could not know: the
    // step ends at the first line start.
    bool followed = false;
    bool going = true;
    while (going && state_.RunRequested) {
        if (!inCall) {
            const TInstruction i = DecodeInstructionIn(images_.CodeImage.data(), core_.CorePC());
            if (i.IsCall() && !(intoCalls && (IsLine(i.Target) || analysis_.CallMayReachLine(i.Target)))) {
                call = TCallFrame{i.Next(), images_.DataImage[sfr::SP]};
                inCall = true;
                callStops.assign(stops.begin(), stops.end());
                callStops.push_back(i.Next());
            } else if (sourceLine && (i.IsCall() || i.Kind == TFlowKind::JumpIndirect ||
                                      i.Kind == TFlowKind::Return)) {
                followed = true;
            }
            core_.SimRun(1, {});
        } else {
            core_.SimRun(SimBatch, callStops);
        }
        const uint16_t pc = core_.CorePC();
        if (inCall) {
            if (!call.Returned(pc, images_.DataImage[sfr::SP])) {
                going = !IsUserStop(pc);
                continue;
            }
            inCall = false;
        }
        going = !state_.IsStopAddress(pc) && !(followed && IsLine(pc));
    }
    state_.TargetRunning = 0;
}

} // namespace orlo
