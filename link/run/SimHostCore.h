#pragma once
// The host core of the run control: the simulator's 8051 core.
#include "link/run/RunInterfaces.h"
#include "link/run/RunState.h"

namespace orlo {

class TSim8051;
class TCoverageMap;

class TSimHostCore : public IHostCore {
public:
    // With a run state, the return address of a RETI becomes its TargetPC
    // and the target reset clears TargetPC.
    TSimHostCore(TSim8051 &sim, TRunState *state = nullptr, TCoverageMap *coverage = nullptr);

    uint16_t CorePC() const override;
    void SetCorePC(uint16_t pc) override;
    TSimStop SimRun(uint16_t Count, std::span<const uint16_t> Stops) override;
    void SimStep() override;
    void ClearTraceRing() override;
    void ClearElapsedCounter() override;
    void ResetTarget() override;
    void ClearCoverage() override;

private:
    void TakeReti();

    TSim8051 &sim_;
    TRunState *state_;
    TCoverageMap *coverage_;
};

} // namespace orlo
