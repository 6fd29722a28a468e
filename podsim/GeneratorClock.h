#pragma once
// The signal generator's clock when it generates only while the target runs
// (generator control bit 3): it advances with the target's run and holds
// while the target is stopped, so the pattern moves with the program and
// stops where the program stopped.
#include <cstdint>
#include <optional>

namespace orlo::podsim {

class ITargetChip;

class TRunGatedClock {
public:
    // The clock now, in the pod's 5 ns ticks. A chip that keeps a run time
    // (in 10 ns steps) drives it directly; otherwise the pod's own time
    // counts between two reads that both saw the target running. Without a
    // chip the target never runs and the clock holds.
    uint64_t Now(const ITargetChip *chip, uint64_t podNow);

private:
    uint64_t ticks_ = 0;
    std::optional<uint64_t> lastChipTime_;
    uint64_t lastPodNow_ = 0;
    bool wasRunning_ = false;
};

} // namespace orlo::podsim
