#pragma once
// Why the 8051 core's SimRun returned: what a run of instructions tells the
// run control, without the core itself.
#include <cstdint>

namespace orlo {

enum class TSimStop : uint8_t {
    CountDone,   // SimRunCount instructions were executed
    StopAddress, // in front of an address of the stop list
};

} // namespace orlo
