#include "link/run/SimHostCore.h"

#include "link/sim/CoverageMap.h"
#include "link/sim/Sim8051.h"

namespace orlo {

TSimHostCore::TSimHostCore(TSim8051 &sim, TRunState *state, TCoverageMap *coverage) : sim_(sim), coverage_(coverage)
{
    if (state) {
        sim_.TargetRunning = &state->TargetRunning;
        sim_.TargetPC = &state->TargetPC;
    }
}

uint16_t TSimHostCore::CorePC() const { return sim_.CorePC; }
void TSimHostCore::SetCorePC(uint16_t pc) { sim_.CorePC = pc; }

void TSimHostCore::SimRun(uint16_t Count, std::span<const uint16_t> Stops)
{
    sim_.SimRunCount = Count;
    sim_.RunBreakList = Stops;
    sim_.SimRun();
    sim_.RunBreakList = {};
}

void TSimHostCore::SimStep() { sim_.SimStep(); }
void TSimHostCore::ClearTraceRing() { sim_.ClearTraceRing(); }
void TSimHostCore::ClearElapsedCounter() { sim_.ElapsedCounter = 0; }
void TSimHostCore::ResetTarget() { sim_.ResetTarget(); }

void TSimHostCore::ClearCoverage()
{
    if (coverage_)
        coverage_->ClearCoverage();
}

} // namespace orlo
