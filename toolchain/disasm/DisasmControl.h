#pragma once
// The disassembly control file: names for code, data, bit and external
// addresses, and the areas of code memory that hold data, words, text or
// nothing to write. Read into a table of named entries and a map of marks per
// code address.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orlo {

enum TDisasmControlKind : uint8_t {
    CtlCode = 3,
    CtlXData = 4,
    CtlData = 5,
    CtlBit = 6,
    CtlDB = 7,
    CtlDW = 8,
    CtlDS = 9,
};

struct TDisasmControlEntry {
    uint8_t Kind = CtlCode;
    uint32_t Address = 0;
    std::string Name;    // at most 32 bytes
    std::string Comment; // at most 80 bytes
};

// Marks of DisasmLabelMap.
enum : uint8_t {
    MapLabel = 0x01,
    MapDB = 0x02,
    MapDW = 0x04,
    MapText = 0x08,
    MapNull = 0x10,
    MapSplit = 0x80, // with MapDB: an instruction turned into a DB byte
    MapArea = MapDB | MapDW | MapText | MapNull,
};

constexpr size_t DisasmControlCapacity = 4001;
constexpr size_t DisasmControlNameLength = 32;
constexpr size_t DisasmControlCommentLength = 80;

// An error of the control file: the message number and the 1-based line.
struct TDisasmControlError {
    uint16_t Message = 0;
    int Line = 0;
};

class TDisasmControl {
public:
    TDisasmControl();

    std::vector<TDisasmControlEntry> DisasmControlTable;
    std::vector<uint8_t> DisasmLabelMap; // 65536 bytes, one per code address

    // Clears the table and the map.
    void Clear();
    // Parses the text of a control file into the table and the map (after
    // Clear). False with the error at its line; what was read before stays.
    bool ReadText(std::string_view text, TDisasmControlError &error);

    // Names the disassembler uses while exporting: the first entry of the
    // kinds that name that address; empty when none.
    const std::string &DataName(uint8_t address) const;
    const std::string &BitName(uint8_t address) const;
    const std::string &CodeName(uint16_t address) const;  // CODE, DB, DW, DS
    const std::string &XDataName(uint16_t value) const;   // XDATA, DB, DW, DS
    // The first CODE, DB, DW or DS entry at a code address, or nullptr.
    const TDisasmControlEntry *CodeEntry(uint16_t address) const;

private:
    bool ParseLine(std::string_view line, uint16_t &message);
    void Index(size_t entry);
    std::unordered_map<uint32_t, size_t> data_, bit_, code_, xdata_;
};

} // namespace orlo
