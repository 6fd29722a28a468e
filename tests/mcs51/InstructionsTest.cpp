/*
 * Checks the opcode length and cycle tables against the reference opcode forms. It then checks
 * that the lookups take the opcode byte at a given address of a 64 KiB code image.
 */
#include "mcs51/Instructions.h"

#include "support/Opcodes8051.h"

#include <gtest/gtest.h>

using namespace orlo;

TEST(Instructions, TablesFollowTheInstructionSet)
{
    for (const auto &f : test::OpcodeForms) {
        EXPECT_EQ(InstrLengthTable[f.opcode], f.length) << std::hex << int(f.opcode) << ' ' << f.text;
        EXPECT_EQ(InstrCycleTable[f.opcode], f.cycles) << std::hex << int(f.opcode) << ' ' << f.text;
    }
}

TEST(Instructions, LookupsReadTheCodeImage)
{
    // Zero-filled, so every address not set below holds 00h and reads as a one-byte NOP.
    uint8_t code[0x10000] = {};
    code[0x0000] = 0x02; // LJMP
    code[0x0100] = 0xA5; // undefined
    code[0xFFFF] = 0x84; // DIV AB
    EXPECT_EQ(InstructionLengthOf(code, 0x0000), 3);
    EXPECT_EQ(InstructionLengthOf(code, 0x0100), 1);
    EXPECT_EQ(InstructionCycles(code, 0x0100), 2);
    EXPECT_EQ(InstructionCycles(code, 0xFFFF), 4);
    EXPECT_EQ(InstructionLengthOf(code, 0x0001), 1); // NOP
}
