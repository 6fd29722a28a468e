#include "link/run/SimSteps.h"

#include "common/Instructions.h"
#include "common/MemoryImages.h"
#include "common/Sfr.h"
#include "link/run/CallFrame.h"

#include <algorithm>
#include <optional>

namespace orlo {

bool TSimStepper::IsUserStop(uint16_t pc) const
{
    return std::find(UserStops.begin(), UserStops.end(), pc) != UserStops.end();
}

void TSimStepper::Run()
{
    if (state_.RunKind == TRunKind::StepOver)
        StepOver();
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

void TSimStepper::StepOver()
{
    // The step's own instructions run one at a time. A call among them runs
    // in batches until it has returned: the step's stops that the routine
    // reaches meanwhile are a deeper instance's (a routine that calls itself)
    // and do not end the step; the user's breakpoints do.
    const std::span<const uint16_t> stops = state_.StopList();
    std::vector<uint16_t> callStops;
    std::optional<TCallFrame> call; // the call that runs; none at the step's own level
    bool going = true;
    while (going && state_.RunRequested) {
        if (!call) {
            const TInstruction i = DecodeInstructionIn(images_.CodeImage.data(), core_.CorePC());
            if (i.IsCall()) {
                call = TCallFrame{i.Next(), images_.DataImage[sfr::SP]};
                callStops.assign(stops.begin(), stops.end());
                callStops.push_back(i.Next());
            }
            core_.SimRun(1, {});
        } else {
            core_.SimRun(SimBatch, callStops);
        }
        const uint16_t pc = core_.CorePC();
        if (call) {
            if (!call->Returned(pc, images_.DataImage[sfr::SP])) {
                going = !IsUserStop(pc);
                continue;
            }
            call.reset();
        }
        going = !state_.IsStopAddress(pc);
    }
    state_.TargetRunning = 0;
}

} // namespace orlo
