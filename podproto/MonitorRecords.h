#pragma once
// The monitor records the program carries for the chips, and what is read
// from them: the record format (the monitor's range, its breakpoint entry,
// the command entry list, the pin and clock patches, the SFR stubs), the
// debug pins with their interrupt vectors and the crystal lists of the pods.
// Both ends of the wire use it: the host builds the chip's flash picture from
// a record, the simulated chip serves the monitor commands by it.
#include <array>
#include <cstdint>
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
// Whether ChipIndex selects a chip of the pod family f (the chip table's
// pod row); false for an index that selects no chip.
bool ChipOfFamily(int32_t chipIndex, TPodFamily f);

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
// The monitor's trailer, counted back from MonitorEnd: its mark, the clock in
// kHz (high byte, then low byte) and the flash class byte.
constexpr uint16_t TrailerMarkBack = 13, TrailerClockBack = 10, TrailerClassBack = 8;
constexpr uint8_t TrailerMark = 'Z';
// The query that reads the trailer: six bytes from the mark, the class byte last.
constexpr uint8_t TrailerQueryCount = 6;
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
// The pin's interrupt vector on a pod family's chips, 0 when it has none.
inline uint16_t DebugPinVector(const TDebugPin &pin, TPodFamily family)
{
    return IsStc12Family(family) ? pin.VectorHead12 : pin.VectorOther;
}
// The bit address of the debug pin a project without a valid one gets: P4.3
// on the STC8 pods, P4.6 on the others.
uint8_t DefaultDebugPin(TPodFamily family);

// ---- clocks ----
// Frequency class of a clock in kHz (128..135).
uint8_t FrequencyClass(uint32_t kHz);
// The crystal list of a pod: HEAD-12 8 entries, the others 12.
std::span<const uint32_t> CrystalList(TPodFamily pod);
// The crystal index as the pod's list allows it: an index past the list
// becomes 3.
uint8_t ClipCrystalIndex(TPodFamily pod, uint8_t index);

} // namespace orlo
