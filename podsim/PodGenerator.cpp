// The simulated pod's signal generator engine: where its play is now, and
// what a write of its control register starts, stops or rewinds.
#include "podsim/PodEngine.h"

#include <algorithm>

namespace orlo::podsim {

void TPodEngine::GeneratorState(uint8_t &pattern, uint32_t &remaining, uint16_t &index)
{
    int steps = std::max(1, std::min(WGSteps, Depth()));
    uint64_t total = 0;
    for (int i = 0; i < steps; ++i)
        total += (WGMemory[size_t(i)] >> 8) + 1;
    uint64_t elapsed = WGRunning ? GeneratorNow() - WGStartTick : WGStartTick;
    if (WGRunning && !(WGControl & 0x04) && elapsed >= total) {
        // Played once to the end: stopped, a reset is needed before the next run.
        WGRunning = false;
        WGResetNeeded = true;
        WGStartTick = total;
        elapsed = total;
    }
    const uint64_t played = elapsed;
    if (total && (WGControl & 0x04))
        elapsed %= total;
    uint64_t cum = 0;
    int i = 0;
    for (; i < steps; ++i) {
        uint64_t d = (WGMemory[size_t(i)] >> 8) + 1;
        if (elapsed < cum + d)
            break;
        cum += d;
    }
    if (i >= steps) {
        i = steps - 1;
        remaining = 0;
    } else {
        remaining = uint32_t(cum + ((WGMemory[size_t(i)] >> 8) + 1) - elapsed);
    }
    pattern = uint8_t(WGMemory[size_t(i)]);
    index = uint16_t((i + 1) % Depth());
    if (Trace)
        Trace("WG elapsed=" + std::to_string(played) + " step=" +
              std::to_string(i) + " left=" + std::to_string(remaining) + " running=" + std::to_string(WGRunning));
}

void TPodEngine::WriteGeneratorControl(uint8_t v)
{
    uint8_t pattern;
    uint32_t remaining;
    uint16_t index;
    if (v & 0x02) { // reset: rewind the store and the play position
        WGStorePos = 0;
        WGRunning = false;
        WGResetNeeded = false;
        WGStartTick = 0;
    }
    if ((v ^ WGControl) & 0x08) { // another clock: keep the elapsed time
        uint64_t elapsed = WGRunning ? GeneratorNow() - WGStartTick : 0;
        WGControl = uint8_t((WGControl & ~0x08) | (v & 0x08));
        if (WGRunning)
            WGStartTick = GeneratorNow() - elapsed;
    }
    // Run, or (bit 3) enabled to run along with the target.
    bool run = (v & 0x11) == 0x11 || (v & 0x09) == 0x09;
    if (run && !WGRunning && !WGResetNeeded) {
        WGRunning = true;
        WGStartTick = GeneratorNow() - WGStartTick; // continue where it stopped
    } else if (!run && WGRunning) {
        GeneratorState(pattern, remaining, index);
        if (WGRunning) {
            WGStartTick = GeneratorNow() - WGStartTick; // keep the elapsed time
            WGRunning = false;
        }
    }
    WGControl = uint8_t(v & ~0x02);
}

} // namespace orlo::podsim
