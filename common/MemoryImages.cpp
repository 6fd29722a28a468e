/*
 * Holds the code and external data images, each with a map of the bytes read, plus copies of
 * images and maps from before the last refresh. BeginMemoryRefresh moves the present state into
 * those copies and marks memory unread, so changes show by comparison; ResetMemoryMaps makes the
 * copies equal the present images, with nothing marked valid in them.
 */
#include "common/MemoryImages.h"

#include <algorithm>

namespace orlo {

TMemoryImages::TMemoryImages()
    : CodeImage(LargeSize, 0xFF), XDataImage(LargeSize, 0xFF), CodeValid(LargeSize, 0), XDataValid(LargeSize, 0),
      PrevCode(LargeSize, 0xFF), PrevXData(LargeSize, 0xFF), CodePrevValid(LargeSize, 0),
      XDataPrevValid(LargeSize, 0), ToolOutput(ToolOutputSize, 0), TypeTable(TypeTableSize, 0),
      TypePool(TypePoolSize, 0)
{
    // Needs every vector already sized, since it copies each image into its previous copy.
    ResetMemoryMaps();
}

void TMemoryImages::ResetValidMaps()
{
    std::fill(CodeValid.begin(), CodeValid.end(), 0);
    std::fill(XDataValid.begin(), XDataValid.end(), 0);
    // After a reset the first 128 bytes of DataValid stay valid; the rest, like code and external
    // data, count as unread.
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
    PrevXData = XDataImage;
    PrevCode = CodeImage;
    PrevData = DataImage;
    PrevUpperIData = UpperIData;
}

void TMemoryImages::BeginMemoryRefresh()
{
    XDataPrevValid = XDataValid;
    CodePrevValid = CodeValid;
    DataPrevValid = DataValid;
    UpperIDataPrevValid = UpperIDataValid;
    PrevXData = XDataImage;
    PrevCode = CodeImage;
    PrevData = DataImage;
    PrevUpperIData = UpperIData;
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
