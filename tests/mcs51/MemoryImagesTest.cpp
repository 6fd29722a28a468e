/*
 * Tests the life cycle of the memory images: the erased start-up state, a refresh that moves
 * current bytes and validity into the Prev arrays, marking everything valid, and a reset of the
 * maps. In each checked state the first 128 data entries stay valid, and so do all 512 upper IDATA
 * entries where they are counted, while code and XDATA validity follow each call.
 */
#include "mcs51/MemoryImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

using orlo::TMemoryImages;

// Counts entries equal to exactly 1, so a flag holding any other nonzero value is not counted.
static size_t CountSet(const auto &map) { return static_cast<size_t>(std::count(map.begin(), map.end(), 1)); }

TEST(MemoryImages, StartUpImagesAreErasedAndNothingIsValid)
{
    TMemoryImages m;
    EXPECT_TRUE(std::all_of(m.CodeImage.begin(), m.CodeImage.end(), [](uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(std::all_of(m.XDataImage.begin(), m.XDataImage.end(), [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(CountSet(m.CodeValid), 0u);
    EXPECT_EQ(CountSet(m.XDataValid), 0u);
    EXPECT_EQ(CountSet(m.DataValid), 128u);
    EXPECT_EQ(CountSet(m.UpperIDataValid), 512u);
    EXPECT_EQ(m.ToolOutput.size(), 200001u);
    EXPECT_EQ(m.TypePool.size(), 131069u);
}

TEST(MemoryImages, BeginRefreshMovesValidityAndValuesToPrevious)
{
    TMemoryImages m;
    // Taken before the refresh so the last checks can show that the arrays keep their storage
    // across it.
    const uint8_t *codeBlock = m.CodeImage.data();
    const uint8_t *prevBlock = m.PrevCode.data();
    m.CodeImage[0x1234] = 0x55;
    m.CodeValid[0x1234] = 1;
    m.DataImage[0x90] = 0xAA;
    m.DataValid[0x90] = 1;
    m.BeginMemoryRefresh();
    EXPECT_EQ(m.PrevCode[0x1234], 0x55);
    EXPECT_EQ(m.CodePrevValid[0x1234], 1);
    EXPECT_EQ(m.CodeValid[0x1234], 0);
    EXPECT_EQ(m.PrevData[0x90], 0xAA);
    EXPECT_EQ(m.DataPrevValid[0x90], 1);
    EXPECT_EQ(m.DataValid[0x90], 0);
    // DataValid[0x90] went from 1 to 0, yet the count is back to 128, so the refresh clears the
    // flags and sets only entries 0-127 again.
    EXPECT_EQ(CountSet(m.DataValid), 128u);
    EXPECT_TRUE(std::all_of(m.DataValid.begin(), m.DataValid.begin() + 128, [](uint8_t b) { return b == 1; }));
    EXPECT_EQ(CountSet(m.UpperIDataValid), 512u);
    // Other parts keep pointers into the blocks: they never move.
    EXPECT_EQ(m.CodeImage.data(), codeBlock);
    EXPECT_EQ(m.PrevCode.data(), prevBlock);
}

TEST(MemoryImages, MarkAllValidLeavesPreviousAlone)
{
    TMemoryImages m;
    m.PrevXData[7] = 0x12;
    m.XDataPrevValid[7] = 1;
    m.MarkAllMemoryValid();
    EXPECT_EQ(CountSet(m.CodeValid), m.CodeValid.size());
    EXPECT_EQ(CountSet(m.XDataValid), m.XDataValid.size());
    EXPECT_EQ(CountSet(m.DataValid), 512u);
    EXPECT_EQ(CountSet(m.UpperIDataValid), 512u);
    EXPECT_EQ(m.PrevXData[7], 0x12);
    EXPECT_EQ(m.XDataPrevValid[7], 1);
    EXPECT_EQ(CountSet(m.CodePrevValid), 0u);
}

TEST(MemoryImages, ResetMapsKeepsImagesAndCopiesThemToPrevious)
{
    TMemoryImages m;
    m.CodeImage[3] = 0x01;
    m.UpperIData[0x80] = 0x77;
    m.MarkAllMemoryValid();
    // Set by hand after marking all valid, so the reset is seen clearing previous validity while
    // it copies the images into the Prev arrays.
    m.CodePrevValid[3] = 1;
    m.ResetMemoryMaps();
    EXPECT_EQ(m.CodeImage[3], 0x01);
    EXPECT_EQ(m.UpperIData[0x80], 0x77);
    EXPECT_EQ(m.PrevCode[3], 0x01);
    EXPECT_EQ(m.PrevUpperIData[0x80], 0x77);
    EXPECT_EQ(CountSet(m.CodeValid), 0u);
    EXPECT_EQ(CountSet(m.CodePrevValid), 0u);
    EXPECT_EQ(CountSet(m.DataValid), 128u);
}
