#include "podsim/GeneratorClock.h"

#include "podsim/PodEngine.h"

namespace orlo::podsim {

uint64_t TRunGatedClock::Now(const ITargetChip *chip, uint64_t podNow)
{
    if (!chip) {
        lastChipTime_.reset();
        wasRunning_ = false;
        return ticks_;
    }
    if (auto chipTime = chip->RunTime()) {
        // A target reset starts the chip's time again from 0: what it ran
        // since then still counts.
        if (lastChipTime_)
            ticks_ += 2 * (*chipTime >= *lastChipTime_ ? *chipTime - *lastChipTime_ : *chipTime);
        lastChipTime_ = chipTime;
        return ticks_;
    }
    lastChipTime_.reset();
    bool running = chip->Running();
    if (running && wasRunning_ && podNow > lastPodNow_)
        ticks_ += podNow - lastPodNow_;
    wasRunning_ = running;
    lastPodNow_ = podNow;
    return ticks_;
}

} // namespace orlo::podsim
