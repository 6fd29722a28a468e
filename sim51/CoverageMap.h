#pragma once
// Per-address execution counts and marks for code, and access counts and
// marks for external data, written by the simulator while its analysis
// switches are on and read by the editors, the memory views and the watch.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orlo {

class TCoverageMap {
public:
    static constexpr size_t Entries = 65537;
    // Bits of a ProfileCounts entry indexed by an XDATA address.
    static constexpr uint32_t DataCountMask = 0x1FFFFFFF;
    static constexpr uint32_t DataRead = 1u << 29;
    static constexpr uint32_t DataWritten = 1u << 30;
    static constexpr uint32_t DataReadBeforeWrite = 1u << 31;
    // Bits of a CoverageMarks entry.
    static constexpr uint8_t MarkExecuted = 0x01;
    static constexpr uint8_t MarkCovered = 0x80;

    TCoverageMap();

    void ClearCoverage();
    bool IsCodeExecuted(uint32_t address) const;
    // simulator: DesktopSettings.Simulator is set.
    bool IsCodeCovered(uint32_t address, bool simulator) const;
    bool IsDataAccessed(uint32_t address) const;
    bool AnyCodeExecuted(uint32_t from, uint32_t to) const;

    std::vector<uint32_t> ProfileCounts;
    std::vector<uint8_t> CoverageMarks;
    // Analysis switches; no command turns them on, so they stay 0.
    uint8_t CodeProfiling = 0;
    uint8_t DataProfiling = 0;
    uint8_t DataCoverage = 0;
    uint8_t CodeCoverage = 0;

private:
    uint8_t Mark(uint32_t address) const { return address < Entries ? CoverageMarks[address] : 0; }
};

} // namespace orlo
