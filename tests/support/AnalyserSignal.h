#pragma once
// The signal the analyser tests feed to the simulated pod (--signal): a
// square wave on channel 7 (100 ticks high, 100 low) with a pulse on
// channel 1.
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace orlo::test {

// The changes of the channel byte: (tick, value).
inline std::vector<std::pair<uint64_t, uint8_t>> AnalyserSignal()
{
    std::vector<std::pair<uint64_t, uint8_t>> changes;
    uint8_t v = 0;
    for (uint64_t t = 100; t <= 6000; t += 100) {
        v ^= 0x80;
        if (t == 2500)
            v |= 0x02;
        if (t == 4500)
            v &= ~0x02;
        changes.push_back({t, v});
    }
    return changes;
}

// The same as orlo-podsim's --signal text.
inline std::string AnalyserSignalText()
{
    std::string s = "0:00";
    for (auto [t, v] : AnalyserSignal()) {
        char buf[32];
        std::snprintf(buf, sizeof buf, ",%llu:%02X", static_cast<unsigned long long>(t), v);
        s += buf;
    }
    return s;
}

// The demo signal that scripts/run.sh plays to Tessio: a clock on channel
// 7 that changes every 50 ticks, slower ones on 6 and 5, a burst on 3.
inline std::string DemoSignalText()
{
    std::string s = "0:00";
    unsigned value = 0;
    for (int i = 1; i <= 1200; ++i) {
        value ^= 0x80;
        if (i % 4 == 0)
            value ^= 0x40;
        if (i % 16 == 0)
            value ^= 0x20;
        if (i > 300 && i < 340)
            value ^= 0x08;
        char buf[32];
        std::snprintf(buf, sizeof buf, ",%d:%02X", i * 50, value);
        s += buf;
    }
    return s;
}

} // namespace orlo::test
