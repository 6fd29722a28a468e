#pragma once
// The pod kinds the simulated pod's engine tells apart by letter (the kind
// byte of its version answer); kinds 2 and 3 go by number. Private to the
// engine's files.
#include <cstdint>

namespace orlo::podsim {

constexpr uint8_t KindD = 0x44, KindS = 0x53, KindL = 0x4C;

} // namespace orlo::podsim
