#pragma once
// A 64 KB code image for the disassembler tests, FFh where nothing is put.
#include "toolchain/disasm/Disassembler.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace orlo::test {

struct TCodeImage {
    std::vector<uint8_t> Bytes = std::vector<uint8_t>(65536, 0xFF);

    void Put(uint16_t address, std::initializer_list<uint8_t> bytes);
    void Put(uint16_t address, const std::vector<uint8_t> &bytes);
    TReadCodeFn Reader() const;
};

} // namespace orlo::test
