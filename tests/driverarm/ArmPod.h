#pragma once
// A Vasko pod with a Cortex-M target (STM32F407VG) in process: the pod's
// engine behind a fake port system, the frames the host wrote, and what the
// pod said about the host's mistakes.
#include "driver51/PodBringUp.h"
#include "link/FakePorts.h"
#include "podsim/PodEngine.h"
#include "podsim/arm/ArmChip.h"

#include <string>
#include <vector>

namespace orlo::test {

inline podsim::TPodSimOptions VaskoArmPodOptions(uint32_t serial = 0)
{
    podsim::TPodSimOptions o;
    o.kind = 'L';
    if (serial)
        o.second = serial;
    return o;
}

struct TArmPod {
    explicit TArmPod(uint32_t serial = 0) : engine(VaskoArmPodOptions(serial))
    {
        engine.Chip = &chip;
        engine.PreloadCurrentImages(2, driver::VskArmPodVersion);
        ports.friendlyBase = "STMicroelectronics Virtual COM Port";
        chip.Complain = engine.Complain = [this](const std::string &s) { complaints.push_back(s); };
    }
    // The class 3 frames of one command the host wrote.
    std::vector<std::vector<uint8_t>> Sent(uint8_t code) const
    {
        std::vector<std::vector<uint8_t>> out;
        for (auto &f : ports.written)
            if (f.size() >= 3 && f[1] == 3 && f[2] == code)
                out.push_back(f);
        return out;
    }
    podsim::TArmChip chip{*podsim::FindArmDevice("STM32F407VG")};
    podsim::TPodEngine engine;
    TEnginePorts ports{engine};
    std::vector<std::string> complaints;
};

} // namespace orlo::test
