/*
 * Holds the constant chip table and maps a project's chip index onto it: index i reads row i + 1,
 * so rows 0 and 52 stay as closing rows with no pod. ChipName and ChipModelOf check the index
 * before reading the table, each with its own bound. PodRowOfChip reads a row's PodSet to find its
 * pod row.
 */
#include "podproto/ChipModels.h"

namespace orlo {

namespace {
// Pod(n) sets bit n, so pod rows 1-4 give 02h, 04h, 08h and 10h, and the table never sets bit 0.
constexpr uint8_t Pod(int row) { return uint8_t(1u << row); }
} // namespace

const std::array<TChipModel, ChipModelRows> ChipModelTable = {{
    {0, "", 0xFFFF, 0},
    // Pod row 1
    {0, "IAP12X5A08S2", 0x1FFF, Pod(1)},
    {0, "IAP12X5A16S2", 0x3FFF, Pod(1)},
    {0, "IAP12X5A32S2", 0x7FFF, Pod(1)},
    {0, "IAP12X5A40S2", 0x9FFF, Pod(1)},
    {0, "IAP12X5A48S2", 0xBFFF, Pod(1)},
    {0, "IAP12X5A52S2", 0xCFFF, Pod(1)},
    {0, "IAP12X5A56S2", 0xDFFF, Pod(1)},
    {0, "IAP12X5A60S2", 0xEFFF, Pod(1)},
    {0, "IAP12X5A62S2", 0xF7FF, Pod(1)},
    {0, "IAP12X5A08AD", 0x1FFF, Pod(1)},
    {0, "IAP12X5A16AD", 0x3FFF, Pod(1)},
    {0, "IAP12X5A32AD", 0x7FFF, Pod(1)},
    {0, "IAP12X5A40AD", 0x9FFF, Pod(1)},
    {0, "IAP12X5A48AD", 0xBFFF, Pod(1)},
    {0, "IAP12X5A52AD", 0xCFFF, Pod(1)},
    {0, "IAP12X5A56AD", 0xDFFF, Pod(1)},
    {0, "IAP12X5A60AD", 0xEFFF, Pod(1)},
    {0, "IAP12X5A62AD", 0xF7FF, Pod(1)},
    // Pod row 2
    {0, "IAP15X2K60", 0xEFFF, Pod(2)},
    {0, "IAP15X2K61", 0xF3FF, Pod(2)},
    {0, "IAP15X2K63", 0xF3FF, Pod(2)},
    {0, "IAP15X413", 0x33FF, Pod(2)},
    {0, "IAP15X415", 0x3DFF, Pod(2)},
    {0, "IAP15X105", 0x13FF, Pod(2)},
    {0, "IAP15X107", 0x1DFF, Pod(2)},
    {0, "IAP15X205", 0x13FF, Pod(2)},
    {0, "IAP15X207", 0x1DFF, Pod(2)},
    {0, "IAP15X1K29", 0x73FF, Pod(2)},
    {0, "IAP15X1K31", 0x7DFF, Pod(2)},
    {0, "IAP15X4K58", 0xE7FF, Pod(2)},
    {0, "IAP15X4K60", 0xEFFF, Pod(2)},
    {0, "IAP15X4K61", 0xF3FF, Pod(2)},
    {0, "IAP15X4K63", 0xFBFF, Pod(2)},
    // Pod row 3
    {0, "STC8XXK08SX", 0x1FFF, Pod(3)},
    {0, "STC8XXK16SX", 0x3FFF, Pod(3)},
    {0, "STC8XXK24SX", 0x5FFF, Pod(3)},
    {0, "STC8XXK32SX", 0x7FFF, Pod(3)},
    {0, "STC8XXK40SX", 0x9FFF, Pod(3)},
    {0, "STC8XXK48SX", 0xBFFF, Pod(3)},
    {0, "STC8XXK56SX", 0xDFFF, Pod(3)},
    {0, "STC8XXK60SX", 0xEFFF, Pod(3)},
    {0, "STC8XXK64SX", 0xFBFF, Pod(3)},
    // Pod row 4
    {0, "STC8C/H/GXK04XX", 0x0FFF, Pod(4)},
    {0, "STC8C/H/GXK08XX", 0x1FFF, Pod(4)},
    {0, "STC8C/H/GXK10XX", 0x27FF, Pod(4)},
    {0, "STC8C/H/GXK12XX", 0x2FFF, Pod(4)},
    {0, "STC8C/H/GXK16XX", 0x3FFF, Pod(4)},
    {0, "STC8C/H/GXK17XX", 0x43FF, Pod(4)},
    {0, "STC8C/H/GXK32XX", 0x7FFF, Pod(4)},
    {0, "STC8C/H/GXK60XX", 0xEFFF, Pod(4)},
    {0, "STC8C/H/GXK64XX", 0xFBFF, Pod(4)},
    {0, "", 0xFFFF, 0},
}};

std::string ChipName(int32_t ChipIndex)
{
    // The upper bound admits 51, which reads row 52, the closing row, and returns its empty name;
    // negatives and 52 or more give ERROR.
    if (ChipIndex < 0 || ChipIndex > ChipCount)
        return "ERROR";
    return std::string(ChipModelTable[size_t(ChipIndex) + 1].Name);
}

const TChipModel *ChipModelOf(int32_t ChipIndex)
{
    // This uses ChipIndexValid, so 51 already gives nullptr; ChipIndex 0 returns row 1, whose
    // HighestCode is 1FFFh.
    return ChipIndexValid(ChipIndex) ? &ChipModelTable[size_t(ChipIndex) + 1] : nullptr;
}

int PodRowOfChip(const TChipModel &chip)
{
    // Bits are tested from 1 upward and the first set one wins; a PodSet of 0, as in both closing
    // rows, falls through to 0.
    for (int row = 1; row <= PodModelCount; ++row)
        if (chip.PodSet & (1u << row))
            return row;
    return 0;
}

} // namespace orlo
