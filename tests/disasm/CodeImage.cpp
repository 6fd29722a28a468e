/*
 * Writes bytes into the 64 KB test image and gives the disassembler a reader that indexes it.
 */
#include "CodeImage.h"


namespace orlo::test {

void TCodeImage::Put(uint16_t address, std::initializer_list<uint8_t> bytes)
{
    Put(address, std::vector<uint8_t>(bytes));
}

void TCodeImage::Put(uint16_t address, const std::vector<uint8_t> &bytes)
{
    // The address is 16-bit, so a run written past FFFFh wraps around to 0000h.
    for (uint8_t b : bytes)
        Bytes[address++] = b;
}

TReadCodeFn TCodeImage::Reader() const
{
    // The lambda captures this, so the image must outlive every reader taken from it.
    return [this](uint16_t a) { return Bytes[a]; };
}

} // namespace orlo::test
