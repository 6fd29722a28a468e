/*
 * Adapts the simulator's 8051 core to the run control's host-core interface, forwarding runs,
 * steps, resets and clears. After each run or step it moves a pending RETI return address into the
 * run state's TargetPC.
 */
#include "link/run/SimHostCore.h"

#include "sim51/CoverageMap.h"
#include "sim51/Sim8051.h"

namespace orlo {

TSimHostCore::TSimHostCore(TSim8051 &sim, TRunState *state, TCoverageMap *coverage)
    : sim_(sim), state_(state), coverage_(coverage)
{
}

void TSimHostCore::TakeReti()
{
    // A negative RetiReturn means no RETI is pending; setting it back to -1 keeps one return from
    // being taken twice.
    if (sim_.RetiReturn < 0)
        return;
    if (state_)
        state_->TargetPC = static_cast<uint16_t>(sim_.RetiReturn);
    sim_.RetiReturn = -1;
}

uint16_t TSimHostCore::CorePC() const { return sim_.CorePC; }
void TSimHostCore::SetCorePC(uint16_t pc) { sim_.CorePC = pc; }

TSimStop TSimHostCore::SimRun(uint16_t Count, std::span<const uint16_t> Stops)
{
    const TSimStop stop = sim_.SimRun(Count, Stops).Stop;
    TakeReti();
    return stop;
}

void TSimHostCore::SimStep()
{
    sim_.SimStep();
    TakeReti();
}
void TSimHostCore::ClearTraceRing() { sim_.ClearTraceRing(); }
void TSimHostCore::ClearElapsedCounter() { sim_.ElapsedCounter = 0; }
void TSimHostCore::ResetTarget()
{
    sim_.ResetTarget();
    if (state_)
        state_->TargetPC = 0;
}

void TSimHostCore::ClearCoverage()
{
    if (coverage_)
        coverage_->ClearCoverage();
}

} // namespace orlo
