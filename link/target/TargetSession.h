#pragma once
// One debugging session's state on the pod: the project options it runs
// with, the monitor image and commands, the host images with the target
// model and its pod side, the target control and the emulator connect.
#include "mcs51/MemoryImages.h"
#include "link/monitor/MonitorCommands.h"
#include "sim51/TargetModel.h"
#include "link/target/EmulatorConnect.h"
#include "link/target/TargetControl.h"
#include "link/target/TargetTransfer.h"

namespace orlo {

class TPodLink;

struct TTargetSession {
    explicit TTargetSession(TPodLink &link);
    TTargetSession(const TTargetSession &) = delete;
    TTargetSession &operator=(const TTargetSession &) = delete;

    // Project options for a chip: its pod, the debug pin with its
    // interrupt, the pod powering and resetting the target.
    void UseChip(int chipIndex, uint8_t pin, bool useInt, uint8_t crystalIndex);

    TPodLink &Link;
    TProjectSettings Settings;
    TMonitorImage Image;
    TMemoryImages Images;
    TMonitorLink Monitor;
    TTargetTransfer Transfer;
    TTargetModel Model;
    TTargetControl Target;
    TEmulatorConnect Connect;
};

} // namespace orlo
