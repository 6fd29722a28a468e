#pragma once
// What the ARM driver's settings dialog shows and how it reads its edits,
// without widgets: numbers typed in its edits, the pod's serial and version
// texts, the identified chip's name and core type, and the rows of the
// flash algorithm list.
#include "driverarm/ArmOptions.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orlo::driver {

class TArmFlash;
using TDialogMessages = std::function<std::string(uint16_t)>;

// Leading blanks skipped; "0x" or "0X" makes the rest hexadecimal, else
// decimal; an empty rest or any other character keeps oldValue; the value
// wraps at 32 bits.
uint32_t ParseSettingNumber(uint32_t oldValue, const std::string &text);
// year-month-number of the pod's serial word.
std::string PodSerialText(uint32_t serial);
// "V" and the major and minor version ("V1.10" for 0110h).
std::string VersionText(uint16_t value);

// The device name and core type of the last connect's IDCODE (Idcode not 0
// and not -1): manual configuration takes chain entry 0; else the IDCODE
// table; else an ARM Cortex-M core by its CPUID; else "UNKONW CHIP" and 147.
struct TTargetIdentity {
    std::string Name;
    uint8_t CoreType = 147;
};
TTargetIdentity IdentifyTarget(const arm::TDriverOptions &o, uint32_t cpuId, const TDialogMessages &msg);

// One row of the algorithm grid.
struct TAlgorithmRow {
    std::string Description, Type, Range, Offset;
};
TAlgorithmRow AlgorithmRow(const arm::TAlgorithmEntry &e, const std::string &description, const TDialogMessages &msg);
// Drops the entries whose algorithm does not load (the others move to the
// front in their order), takes DevType and Size from each algorithm, and
// gives the grid's rows.
std::vector<TAlgorithmRow> ValidateAlgorithmList(TArmFlash &flash, const TDialogMessages &msg);
// Removes entry index: the later entries move up, the last one is cleared.
void RemoveAlgorithmEntry(arm::TDriverOptions &o, size_t index);
// How many entries are in use (from the front).
size_t AlgorithmEntries(const arm::TDriverOptions &o);

} // namespace orlo::driver
