#pragma once
// Why the 8051 core's SimRun returned: what a run of instructions tells the
// run control, without the core itself.
#include <cstdint>

namespace orlo {

enum class TSimStop : uint8_t {
    CountDone,   // the instructions asked for were executed
    StopAddress, // in front of an address of the stop list
};

// What a run of the core did: why it returned and how many instructions it
// executed.
struct TSimRun {
    TSimStop Stop = TSimStop::CountDone;
    uint16_t Executed = 0;
};

} // namespace orlo
