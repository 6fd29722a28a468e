#pragma once
// The chip models a project can target, and the number of pod models.
//
// A project selects row ChipIndex + 1 of ChipModelTable and row
// PodIndex + 1 of the pod model table (owned by the link). Rows 0 and 52
// close the chip table: empty name, highest code address FFFFh, no pod.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orlo {

struct TChipModel {
    uint32_t StartAddress;   // code address after a reset; 0 for every chip
    std::string_view Name;   // at most 22 characters; section name in the chip definition file
    uint32_t HighestCode;    // highest code address of the chip
    uint8_t PodSet;          // bit n: the chip belongs to pod row n
};
// The options dialog marks the rows it lists in a chip list of its own; the
// table itself is constant.

constexpr int ChipModelRows = 53;     // rows 0..52
constexpr int ChipCount = 51;         // rows 1..51 are chips: ChipIndex 0..50
constexpr int PodModelCount = 4;      // pod rows 1..4: PodIndex 0..3
constexpr int ChipNameMaxLength = 22;

extern const std::array<TChipModel, ChipModelRows> ChipModelTable;

// The Name of row ChipIndex + 1 for ChipIndex 0..51 (51 gives the closing
// row's empty name); "ERROR" for any other value.
std::string ChipName(int32_t ChipIndex);

// Whether ChipIndex selects a chip (0..50), and whether PodIndex selects a
// pod (0..3). Values from files are checked with these before use.
constexpr bool ChipIndexValid(int32_t ChipIndex) { return ChipIndex >= 0 && ChipIndex < ChipCount; }
constexpr bool PodIndexValid(int32_t PodIndex) { return PodIndex >= 0 && PodIndex < PodModelCount; }

// The row of a chip index, or nullptr when ChipIndex selects no chip.
const TChipModel *ChipModelOf(int32_t ChipIndex);

// The pod row (1..4) a chip belongs to, 0 for a closing row.
int PodRowOfChip(const TChipModel &chip);

} // namespace orlo
