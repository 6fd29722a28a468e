#pragma once
// The 8051 instruction length and machine-cycle tables, indexed by opcode.
#include <array>
#include <cstddef>
#include <cstdint>

namespace orlo {

// Length in bytes (1, 2 or 3); the undefined opcode A5h counts as 1.
extern const std::array<uint8_t, 256> InstrLengthTable;
// Machine cycles (1, 2 or 4) of the published instruction set; A5h counts as 2.
extern const std::array<uint8_t, 256> InstrCycleTable;

// The table entries for the opcode at code[address] of a code image (the
// target model's variants that read from the pod build on these).
uint8_t InstructionLengthOf(const uint8_t *codeImage, uint16_t address);
uint8_t InstructionCycles(const uint8_t *codeImage, uint16_t address);

} // namespace orlo
