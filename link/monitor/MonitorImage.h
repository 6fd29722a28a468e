#pragma once
// The monitor image: the flash picture that the chip must hold for the pod to
// debug it (the chip's monitor record placed at its top, a jump to it at the
// reset address, a jump to its breakpoint routine at the debug pin's
// interrupt vector, the pin, port-mode and clock patches), and what the host
// takes from the record at run time: the monitor's range, its breakpoint
// entry, the entry address of every monitor command and the SFR stubs. The
// records themselves are in MonitorRecords.h.
#include "podproto/MonitorRecords.h"
#include "toolchain/project/ProjectSettings.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orlo {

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
