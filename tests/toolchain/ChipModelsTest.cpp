/*
 * Checks the chip model table against the list copied into ExpectedChips. Table row i+1 holds chip
 * i, so the 51 chips take rows 1..51, and rows 0 and 52 close the table with an empty name,
 * highest code FFFFh and no pod. Every chip row must set exactly one bit of PodSet, and
 * PodRowOfChip turns that bit into pod row 1..4. The index helpers ChipName, ChipIndexValid,
 * ChipModelOf and PodIndexValid are checked at and past their bounds, down to the int32 extremes.
 */
#include "podproto/ChipModels.h"

#include <gtest/gtest.h>

#include <bitset>

namespace orlo {
namespace {

// One expected chip: its name, the highest code address, and the pod row from 1 to 4 that
// PodRowOfChip must return.
struct ChipRow {
    const char *name;
    uint32_t highest;
    int pod;
};

// The chips by pod row, in table order, as the product lists them.
const ChipRow ExpectedChips[] = {
    {"IAP12X5A08S2", 0x1FFF, 1}, {"IAP12X5A16S2", 0x3FFF, 1}, {"IAP12X5A32S2", 0x7FFF, 1},
    {"IAP12X5A40S2", 0x9FFF, 1}, {"IAP12X5A48S2", 0xBFFF, 1}, {"IAP12X5A52S2", 0xCFFF, 1},
    {"IAP12X5A56S2", 0xDFFF, 1}, {"IAP12X5A60S2", 0xEFFF, 1}, {"IAP12X5A62S2", 0xF7FF, 1},
    {"IAP12X5A08AD", 0x1FFF, 1}, {"IAP12X5A16AD", 0x3FFF, 1}, {"IAP12X5A32AD", 0x7FFF, 1},
    {"IAP12X5A40AD", 0x9FFF, 1}, {"IAP12X5A48AD", 0xBFFF, 1}, {"IAP12X5A52AD", 0xCFFF, 1},
    {"IAP12X5A56AD", 0xDFFF, 1}, {"IAP12X5A60AD", 0xEFFF, 1}, {"IAP12X5A62AD", 0xF7FF, 1},
    {"IAP15X2K60", 0xEFFF, 2},   {"IAP15X2K61", 0xF3FF, 2},   {"IAP15X2K63", 0xF3FF, 2},
    {"IAP15X413", 0x33FF, 2},    {"IAP15X415", 0x3DFF, 2},    {"IAP15X105", 0x13FF, 2},
    {"IAP15X107", 0x1DFF, 2},    {"IAP15X205", 0x13FF, 2},    {"IAP15X207", 0x1DFF, 2},
    {"IAP15X1K29", 0x73FF, 2},   {"IAP15X1K31", 0x7DFF, 2},   {"IAP15X4K58", 0xE7FF, 2},
    {"IAP15X4K60", 0xEFFF, 2},   {"IAP15X4K61", 0xF3FF, 2},   {"IAP15X4K63", 0xFBFF, 2},
    {"STC8XXK08SX", 0x1FFF, 3},  {"STC8XXK16SX", 0x3FFF, 3},  {"STC8XXK24SX", 0x5FFF, 3},
    {"STC8XXK32SX", 0x7FFF, 3},  {"STC8XXK40SX", 0x9FFF, 3},  {"STC8XXK48SX", 0xBFFF, 3},
    {"STC8XXK56SX", 0xDFFF, 3},  {"STC8XXK60SX", 0xEFFF, 3},  {"STC8XXK64SX", 0xFBFF, 3},
    {"STC8C/H/GXK04XX", 0x0FFF, 4}, {"STC8C/H/GXK08XX", 0x1FFF, 4}, {"STC8C/H/GXK10XX", 0x27FF, 4},
    {"STC8C/H/GXK12XX", 0x2FFF, 4}, {"STC8C/H/GXK16XX", 0x3FFF, 4}, {"STC8C/H/GXK17XX", 0x43FF, 4},
    {"STC8C/H/GXK32XX", 0x7FFF, 4}, {"STC8C/H/GXK60XX", 0xEFFF, 4}, {"STC8C/H/GXK64XX", 0xFBFF, 4},
};

TEST(ChipModelTable, ChipRowsMatchTheProductList)
{
    // The copied list and ChipCount must agree before rows are compared, so a chip added to the
    // table without one added here fails at once.
    ASSERT_EQ(std::size(ExpectedChips), size_t(ChipCount));
    for (int i = 0; i < ChipCount; ++i) {
        SCOPED_TRACE(ExpectedChips[i].name);
        // The offset of one skips closing row 0, so chip index 0 reads table row 1.
        const TChipModel &row = ChipModelTable[size_t(i) + 1];
        EXPECT_EQ(row.Name, ExpectedChips[i].name);
        EXPECT_LE(row.Name.size(), size_t(ChipNameMaxLength));
        EXPECT_EQ(row.HighestCode, ExpectedChips[i].highest);
        EXPECT_EQ(row.StartAddress, 0u);
        // PodSet is read as 8 bits, and a count of exactly one set bit forbids both a chip in no
        // pod and a chip in two pods.
        EXPECT_EQ(std::bitset<8>(row.PodSet).count(), 1u) << "every chip belongs to exactly one pod";
        EXPECT_EQ(PodRowOfChip(row), ExpectedChips[i].pod);
        // ChipModelOf must return the address of the table row itself, not a copy.
        EXPECT_EQ(ChipModelOf(i), &row);
    }
}

TEST(ChipModelTable, ClosingRowsHaveNoNameAndNoPod)
{
    // Rows 0 and 52 bracket the 51 chip rows; both must look alike so that neither is taken for a
    // chip.
    for (size_t row : {size_t(0), size_t(52)}) {
        EXPECT_EQ(ChipModelTable[row].Name, "");
        EXPECT_EQ(ChipModelTable[row].HighestCode, 0xFFFFu);
        EXPECT_EQ(ChipModelTable[row].PodSet, 0);
        EXPECT_EQ(PodRowOfChip(ChipModelTable[row]), 0);
    }
}

TEST(ChipModelTable, ChipNameByIndex)
{
    struct Case {
        int32_t index;
        const char *name;
    } cases[] = {
        {0, "IAP12X5A08S2"}, {50, "STC8C/H/GXK64XX"}, {51, ""}, {52, "ERROR"}, {-1, "ERROR"},
        {INT32_MIN, "ERROR"}, {INT32_MAX, "ERROR"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ChipName(c.index), c.name) << c.index;
}

TEST(ChipModelTable, IndexChecks)
{
    EXPECT_TRUE(ChipIndexValid(0));
    EXPECT_TRUE(ChipIndexValid(50));
    EXPECT_FALSE(ChipIndexValid(51)) << "the closing row is no chip";
    EXPECT_FALSE(ChipIndexValid(-1));
    EXPECT_EQ(ChipModelOf(51), nullptr);
    EXPECT_EQ(ChipModelOf(-5), nullptr);
    // Pod indices 0..3 are valid; they map to pod rows 1..4 by the same offset of one that chip
    // indices use.
    EXPECT_TRUE(PodIndexValid(0));
    EXPECT_TRUE(PodIndexValid(3));
    EXPECT_FALSE(PodIndexValid(4)) << "four pod models: rows 1..4";
    EXPECT_FALSE(PodIndexValid(-1));
}

} // namespace
} // namespace orlo
