#pragma once
// The monitor image: the flash picture that the chip must hold for the pod to
// debug it (the chip's monitor record placed at its top, a jump to it at the
// reset address, a jump to its breakpoint routine at the debug pin's
// interrupt vector, the pin, port-mode and clock patches), and what the host
// takes from the record at run time: the monitor's range, its breakpoint
// entry, the entry address of every monitor command and the SFR stubs.
#include "toolchain/project/ProjectSettings.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orlo {

// The pod models by PodIndex (0..3).
enum class TPodFamily : uint8_t { Head12 = 0, Head15 = 1, Head8AF = 2, Head8CHG = 3 };
// Any PodIndex outside 0..3 counts as a HEAD-15 (neither special case).
TPodFamily PodFamilyOf(int32_t podIndex);
inline bool IsStc12Family(TPodFamily f) { return f == TPodFamily::Head12; }
inline bool IsStc8Family(TPodFamily f) { return f == TPodFamily::Head8AF || f == TPodFamily::Head8CHG; }

// ---- monitor records ----
constexpr size_t MonitorRecordSize = 1286;
using TMonitorRecord = std::array<uint8_t, MonitorRecordSize>;
struct TMonitorRecordEntry {
    int Owner; // the chip index the record was made for
    TMonitorRecord Bytes;
};
// The 37 records the program carries.
std::span<const TMonitorRecordEntry> MonitorRecords();
// The chip index whose record a chip index uses: the index modulo 128,
// indexes above 50 as 8, and the shared records (n + 9 -> n for n = 0..8;
// 30, 31, 32 -> 18, 19, 20; 25 -> 23; 26 -> 24).
int MonitorRecordOwner(int32_t chipIndex);
const TMonitorRecord &MonitorRecordOf(int32_t chipIndex);

// The fields of a record, checked against its size. Lists hold the listed
// addresses without the terminating 0.
struct TMonitorRecordFields {
    uint16_t MonitorStart = 0, MonitorEnd = 0, BreakEntry = 0;
    size_t CodeOffset = 6;
    std::vector<uint16_t> PinPatches;
    uint16_t ClockPatchA = 0, ClockPatchB = 0, ClockPatchC = 0;
    std::vector<uint16_t> VectorLess;
    std::vector<uint16_t> Entries;
    uint16_t StubBase = 0;
    std::array<uint8_t, 128> SfrAccessMap{};
    size_t UsedBytes = 0; // bytes of the record the fields take
};
// False with error when a list runs past the record or the code does not fit.
bool ParseMonitorRecord(std::span<const uint8_t> record, TMonitorRecordFields &out, std::string *error = nullptr);

// ---- debug pins ----
struct TDebugPin {
    uint8_t Bit;
    std::string_view Name;
    uint16_t VectorHead12;
    uint16_t VectorOther;
};
const std::array<TDebugPin, 62> &DebugPins();
// Record number 1..62 (the last match wins), 0 when none.
int FindPinByBit(uint8_t bit);
// Record number 1..62 of a pin name (compared upper-cased), 0 when none.
int FindPinByName(std::string_view name);

// ---- clocks ----
// Frequency class of a clock in kHz (128..135).
uint8_t FrequencyClass(uint32_t kHz);
// The crystal list of a pod: HEAD-12 8 entries, the others 12.
std::span<const uint32_t> CrystalList(TPodFamily pod);
// The crystal index as the pod's list allows it: an index past the list
// becomes 3.
uint8_t ClipCrystalIndex(TPodFamily pod, uint8_t index);

// ---- the image builder ----
class TMonitorImage {
public:
    static constexpr size_t FlashSize = 0x10000;

    TMonitorImage();

    // Inputs: the project options (PrepareDebugPin writes the pin and the
    // interrupt options back) and the pod.
    TProjectSettings *Settings = nullptr; // not owned
    TPodFamily Pod = TPodFamily::Head15;
    // A record to build from instead of the chip's own (not owned).
    const TMonitorRecord *RecordOverride = nullptr;

    // Derived values.
    uint32_t MonitorStart = 0, MonitorEnd = 0, BreakEntry = 0;
    uint8_t DebugPin = 0;
    uint16_t DebugVector = 0;
    uint8_t NoDebugVector = 1, AutoEnableInt = 0;
    std::array<uint16_t, 64> MonitorEntry{}; // by command code - 64
    int MonitorEntryCount = 0;
    uint16_t StubBase = 0;
    std::array<uint8_t, 128> SfrAccessMap{};
    std::array<uint16_t, 128> ReadStub{}, WriteStub{}; // by SFR - 80h, 0 = none
    uint16_t ClockPatchA = 0, ClockPatchB = 0, ClockPatchC = 0;
    std::vector<uint8_t> MonitorBuild; // 64 KB flash picture

    // Entry address of a monitor command (0 when the list has none for it).
    uint16_t EntryOf(uint8_t code) const;
    uint16_t ReadStubOf(uint8_t sfr) const { return sfr >= 0x80 ? ReadStub[sfr - 0x80] : 0; }
    uint16_t WriteStubOf(uint8_t sfr) const { return sfr >= 0x80 ? WriteStub[sfr - 0x80] : 0; }

    uint16_t DebugPinVector() const;
    bool DebugPinHasVector() const { return DebugPinVector() != 0; }
    void PrepareDebugPin();
    void PatchPortMode(uint16_t patchAddress, uint8_t pin);
    // Builds the picture for the project's chip, pin and pod. False (nothing
    // changed) only when the chip's record is malformed, with error set.
    bool BuildMonitorImage(std::string *error = nullptr);

    // The clock of the project's crystal in kHz, and the class byte the
    // monitor file holds for it.
    uint32_t MonitorClockKHz() const;
    uint8_t MonitorClassByte() const;
    // Builds the picture and applies the clock patches; the bytes of the
    // monitor file (0..MonitorEnd on the HEAD-12 pod, else 0..MonitorEnd - 7).
    std::vector<uint8_t> MonitorFileBytes(std::string *error = nullptr);
    // Writes the monitor file whole to path. False with error when it could
    // not be written.
    bool WriteMonitorFile(const std::filesystem::path &path, std::string *error = nullptr);
    // Where the monitor file goes: HDMON.BIN in the per-user data folder.
    static std::filesystem::path MonitorFilePath();
};

} // namespace orlo
