#pragma once
// A target for the peripheral views: memory images, the target model over
// them and the SFR access the views use, with direct reads and writes of
// the SFR bytes as held.
#include "views/Peripherals.h"

#include "mcs51/MemoryImages.h"
#include "sim51/TargetModel.h"

#include <cstdint>

namespace orlo::test {

struct TSfrTarget {
    TMemoryImages m;
    TTargetModel model{m};
    TSfrAccess sfr{model, m};
    void Set(uint8_t a, uint8_t v) { m.DataImage[a] = v; }
    uint8_t Get(uint8_t a) const { return m.DataImage[a]; }
};

} // namespace orlo::test
