/*
 * Keeps host copies of code, XDATA and internal memory, each with per-byte valid flags and a
 * previous snapshot. The constructor and ResetMemoryMaps start with nothing known except the lower
 * 128 internal bytes and all of UpperIData. BeginMemoryRefresh moves the current images and flags
 * into the previous set before a new read fills them again.
 */
#include "mcs51/MemoryImages.h"

#include <algorithm>

namespace orlo {

TMemoryImages::TMemoryImages()
    : CodeImage(LargeSize, 0xFF), XDataImage(LargeSize, 0xFF), CodeValid(LargeSize, 0), XDataValid(LargeSize, 0),
      PrevCode(LargeSize, 0xFF), PrevXData(LargeSize, 0xFF), CodePrevValid(LargeSize, 0),
      XDataPrevValid(LargeSize, 0), ToolOutput(ToolOutputSize, 0), TypeTable(TypeTableSize, 0),
      TypePool(TypePoolSize, 0)
{
    ResetMemoryMaps();
}

void TMemoryImages::ResetValidMaps()
{
    std::fill(CodeValid.begin(), CodeValid.end(), 0);
    std::fill(XDataValid.begin(), XDataValid.end(), 0);
    // After every reset the first 128 bytes of DataValid count as known, and bytes 128-511 wait
    // for a read.
    std::fill(DataValid.begin(), DataValid.begin() + 128, 1);
    std::fill(DataValid.begin() + 128, DataValid.end(), 0);
    UpperIDataValid.fill(1);
}

void TMemoryImages::ResetMemoryMaps()
{
    ResetValidMaps();
    std::fill(CodePrevValid.begin(), CodePrevValid.end(), 0);
    std::fill(XDataPrevValid.begin(), XDataPrevValid.end(), 0);
    DataPrevValid.fill(0);
    UpperIDataPrevValid.fill(0);
    CopyImagesToPrevious();
}

// Copies in place: the blocks keep their addresses.
void TMemoryImages::CopyImagesToPrevious()
{
    std::copy(XDataImage.begin(), XDataImage.end(), PrevXData.begin());
    std::copy(CodeImage.begin(), CodeImage.end(), PrevCode.begin());
    PrevData = DataImage;
    PrevUpperIData = UpperIData;
}

void TMemoryImages::BeginMemoryRefresh()
{
    std::copy(XDataValid.begin(), XDataValid.end(), XDataPrevValid.begin());
    std::copy(CodeValid.begin(), CodeValid.end(), CodePrevValid.begin());
    DataPrevValid = DataValid;
    UpperIDataPrevValid = UpperIDataValid;
    // The flags are saved before the images and are reset last, so the previous flags describe the
    // previous images.
    CopyImagesToPrevious();
    ResetValidMaps();
}

void TMemoryImages::MarkAllMemoryValid()
{
    std::fill(CodeValid.begin(), CodeValid.end(), 1);
    std::fill(XDataValid.begin(), XDataValid.end(), 1);
    DataValid.fill(1);
    UpperIDataValid.fill(1);
}

} // namespace orlo
