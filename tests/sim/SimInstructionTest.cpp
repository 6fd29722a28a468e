// Instruction semantics of the 8051 core: one table of programs with their
// starting state and the state they must leave.
#include "mcs51/MemoryImages.h"
#include "sim51/Sim8051.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using orlo::TMemoryImages;
using orlo::TSim8051;
namespace sfr = orlo::sfr;

// Tx: the byte the core's serial transmitter is sending (no address).
enum class Space { Data, Upper, XData, Tx };

// One expected or initial byte. For Tx the address is ignored and the byte is the serial
// transmitter's.
struct Cell {
    Space space;
    uint16_t address;
    uint8_t value;
};

// The code is loaded at start, 0 unless given. Only the cells listed in after are checked, and all
// other memory may change freely. The pc field is the address after the last step, e.g. CJNE at 0
// taking rel 05h lands at 3 + 5 = 8. cycles is the sum over all steps.
struct InstrCase {
    const char *name;
    std::vector<uint8_t> code; // at address 0 unless pc is given
    std::vector<Cell> before;  // SFRs (A, B, PSW, SP, DPTR ...) are Data cells
    int steps;
    uint16_t pc;               // expected program counter afterwards
    std::vector<Cell> after;
    uint64_t cycles;           // expected machine cycles of the steps
    uint16_t start = 0;
};

// Labels a failing cell as space and address, e.g. "IDATA 00E0" or "sending 0000".
std::string Name(const Cell &c)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s %04X", c.space == Space::Data    ? "DATA"
                  : c.space == Space::Upper ? "IDATA"
                  : c.space == Space::Tx    ? "sending"
                                            : "XDATA",
                  c.address);
    return buf;
}

// Returns a reference, so the same call sets the before cells and reads the after cells. Upper
// indexes UpperIData by the full address, 80h-FFh. Any space other than Tx, Data and Upper is
// XDATA.
uint8_t &At(TMemoryImages &m, TSim8051 &sim, const Cell &c)
{
    switch (c.space) {
    case Space::Tx: return sim.Serial().TxByte;
    case Space::Data: return m.DataImage[c.address];
    case Space::Upper: return m.UpperIData[c.address];
    default: return m.XDataImage[c.address];
    }
}

// Short names for the SFR addresses the table uses most.
constexpr uint16_t A = sfr::ACC, B = sfr::B, PSW = sfr::PSW, SP = sfr::SP, DPL = sfr::DPL, DPH = sfr::DPH;

// Each helper builds a cell of one space, keeping the table rows short.
Cell D(uint16_t a, uint8_t v) { return {Space::Data, a, v}; }
Cell U(uint16_t a, uint8_t v) { return {Space::Upper, a, v}; }
Cell X(uint16_t a, uint8_t v) { return {Space::XData, a, v}; }
Cell Tx(uint8_t v) { return {Space::Tx, 0, v}; }

// A function-local static, built on first call. The INSTANTIATE call at suite registration and
// every test body therefore share one table. Cases rely on the state that ResetTarget leaves:
// LCALL and RET expect SP back at 07h, and ACALL expects its two pushes at 08h and 09h with SP at
// 09h.
const std::vector<InstrCase> &Cases()
{
    // PSW values combine CY 80h, AC 40h, OV 04h and P 01h. For example, ADD 7Fh+01h gives 80h with
    // a carry out of bit 3 (AC), a signed overflow (OV) and one set bit (P): 40h+04h+01h = 45h.
    // DIV FBh by 12h is 251/18 = 13 remainder 17, so A=0Dh and B=11h. CY and OV are cleared, and
    // 0Dh has three set bits, so PSW is 01h.
    static const std::vector<InstrCase> cases = {
        // Arithmetic flags.
        {"ADD signed overflow", {0x24, 0x01}, {D(A, 0x7F)}, 1, 2, {D(A, 0x80), D(PSW, 0x45)}, 1},
        {"ADD carry out", {0x24, 0x01}, {D(A, 0xFF)}, 1, 2, {D(A, 0x00), D(PSW, 0xC0)}, 1},
        {"ADD clears stale flags", {0x24, 0x01}, {D(A, 0x01), D(PSW, 0xC4)}, 1, 2, {D(A, 0x02), D(PSW, 0x01)}, 1},
        {"ADDC takes the carry", {0x34, 0x01}, {D(A, 0x0E), D(PSW, 0x80)}, 1, 2, {D(A, 0x10), D(PSW, 0x41)}, 1},
        {"ADD A,@R1 upper RAM", {0x27}, {D(A, 0x01), D(0x01, 0x90), U(0x90, 0x02)}, 1, 1, {D(A, 0x03), D(PSW, 0x00)}, 1},
        {"SUBB signed overflow", {0x94, 0x01}, {D(A, 0x80)}, 1, 2, {D(A, 0x7F), D(PSW, 0x45)}, 1},
        {"SUBB borrow in and out", {0x94, 0x01}, {D(A, 0x00), D(PSW, 0x80)}, 1, 2, {D(A, 0xFE), D(PSW, 0xC1)}, 1},
        {"MUL overflow", {0xA4}, {D(A, 0x80), D(B, 0x02), D(PSW, 0x80)}, 1, 1, {D(A, 0x00), D(B, 0x01), D(PSW, 0x04)}, 4},
        {"MUL small", {0xA4}, {D(A, 0x0C), D(B, 0x0B), D(PSW, 0x84)}, 1, 1, {D(A, 0x84), D(B, 0x00), D(PSW, 0x00)}, 4},
        {"DIV", {0x84}, {D(A, 0xFB), D(B, 0x12), D(PSW, 0x84)}, 1, 1, {D(A, 0x0D), D(B, 0x11), D(PSW, 0x01)}, 4},
        {"DIV by zero", {0x84}, {D(A, 0xA5), D(B, 0x00), D(PSW, 0x80)}, 1, 1, {D(A, 0xA5), D(B, 0x00), D(PSW, 0x04)}, 4},
        {"DA A both digits", {0xD4}, {D(A, 0x9A)}, 1, 1, {D(A, 0x00), D(PSW, 0x80)}, 1},
        {"DA A nothing to adjust keeps OV", {0xD4}, {D(A, 0x34), D(PSW, 0x04)}, 1, 1, {D(A, 0x34), D(PSW, 0x05)}, 1},
        {"DA A after AC", {0xD4}, {D(A, 0x11), D(PSW, 0x40)}, 1, 1, {D(A, 0x17), D(PSW, 0x40)}, 1},
        {"DA A keeps CY", {0xD4}, {D(A, 0x00), D(PSW, 0x80)}, 1, 1, {D(A, 0x60), D(PSW, 0x80)}, 1},
        {"DA A low adjust carries out", {0xD4}, {D(A, 0xFA)}, 1, 1, {D(A, 0x60), D(PSW, 0x80)}, 1},
        {"DA A keeps AC and OV of the ADD", {0xD4}, {D(A, 0x81), D(PSW, 0x44)}, 1, 1, {D(A, 0x87), D(PSW, 0x44)}, 1},
        {"INC A parity", {0x04}, {D(A, 0x00)}, 1, 1, {D(A, 0x01), D(PSW, 0x01)}, 1},
        {"DEC A wraps", {0x14}, {D(A, 0x00)}, 1, 1, {D(A, 0xFF), D(PSW, 0x00)}, 1},

        // Rotations, parity rules.
        {"RLC", {0x33}, {D(A, 0x80)}, 1, 1, {D(A, 0x00), D(PSW, 0x80)}, 1},
        {"RRC", {0x13}, {D(A, 0x01), D(PSW, 0x80)}, 1, 1, {D(A, 0x80), D(PSW, 0x81)}, 1},
        {"RL keeps P", {0x23}, {D(A, 0x81), D(PSW, 0x01)}, 1, 1, {D(A, 0x03), D(PSW, 0x01)}, 1},
        {"RR", {0x03}, {D(A, 0x01)}, 1, 1, {D(A, 0x80)}, 1},
        {"SWAP", {0xC4}, {D(A, 0x12)}, 1, 1, {D(A, 0x21)}, 1},
        {"CPL A leaves P", {0xF4}, {D(A, 0x00), D(PSW, 0x01)}, 1, 1, {D(A, 0xFF), D(PSW, 0x01)}, 1},
        {"MOV PSW cannot set P", {0x75, 0xD0, 0x01}, {D(A, 0x00)}, 1, 3, {D(PSW, 0x00)}, 2},
        {"MOV PSW: P follows A", {0x75, 0xD0, 0x18}, {D(A, 0x8F)}, 1, 3, {D(PSW, 0x19)}, 2},
        {"CLR PSW.0: P follows A", {0xC2, 0xD0}, {D(A, 0x01), D(PSW, 0x01)}, 1, 2, {D(PSW, 0x01)}, 1},
        {"SETB ACC.0 recomputes P", {0xD2, 0xE0}, {D(A, 0x00)}, 1, 2, {D(A, 0x01), D(PSW, 0x01)}, 1},
        {"MOV 0E0h recomputes P", {0x75, 0xE0, 0x07}, {}, 1, 3, {D(A, 0x07), D(PSW, 0x01)}, 2},
        {"CJNE A recomputes P", {0xB4, 0x03, 0x00}, {D(A, 0x03), D(PSW, 0x81)}, 1, 3, {D(PSW, 0x00)}, 2},
        {"XCH A,direct", {0xC5, 0x30}, {D(A, 0x01), D(PSW, 0x01), D(0x30, 0x03)}, 1, 2, {D(A, 0x03), D(PSW, 0x00), D(0x30, 0x01)}, 1},
        {"XCHD", {0xD6}, {D(A, 0x12), D(0x00, 0x30), D(0x30, 0x34)}, 1, 1, {D(A, 0x14), D(0x30, 0x32), D(PSW, 0x00)}, 1},

        // Memory spaces and addressing.
        {"register bank 3", {0x7B, 0x55}, {D(PSW, 0x18)}, 1, 2, {D(0x1B, 0x55), D(0x03, 0x00)}, 1},
        {"MOV direct,direct takes the source first", {0x85, 0x30, 0x40}, {D(0x30, 0x77)}, 1, 3, {D(0x40, 0x77)}, 2},
        {"MOV A,@R0 upper RAM, not the SFR", {0xE6}, {D(0x00, 0x90), U(0x90, 0x5A), D(0x90, 0x11)}, 1, 1, {D(A, 0x5A)}, 1},
        {"MOV @R0 to A8h is upper RAM", {0x78, 0xA8, 0x76, 0x00}, {D(0xA8, 0x81), U(0xA8, 0x33)}, 2, 4, {U(0xA8, 0x00), D(0xA8, 0x81)}, 2},
        {"INC @R0 at E0h leaves A", {0x06}, {D(0x00, 0xE0), U(0xE0, 0x41), D(A, 0x02)}, 1, 1, {U(0xE0, 0x42), D(A, 0x02)}, 1},
        {"MOVX A,@R1 uses P2", {0xE3}, {D(0x01, 0x34), D(sfr::P2, 0x12), X(0x1234, 0x99)}, 1, 1, {D(A, 0x99)}, 2},
        {"MOVX @DPTR,A", {0xF0}, {D(DPH, 0xBE), D(DPL, 0xEF), D(A, 0x42)}, 1, 1, {X(0xBEEF, 0x42)}, 2},
        {"MOVC A,@A+PC", {0x83, 0x00, 0x66}, {D(A, 0x01)}, 1, 1, {D(A, 0x66)}, 2},
        {"MOVC A,@A+DPTR wraps", {0x93}, {D(DPH, 0xFF), D(DPL, 0xFF), D(A, 0x01)}, 1, 1, {D(A, 0x93)}, 2},
        {"MOV DPTR high byte first", {0x90, 0x12, 0x34}, {}, 1, 3, {D(DPH, 0x12), D(DPL, 0x34)}, 2},
        {"INC DPTR wraps", {0xA3}, {D(DPH, 0xFF), D(DPL, 0xFF)}, 1, 1, {D(DPH, 0x00), D(DPL, 0x00)}, 2},
        {"A5h is DEC DPTR", {0xA5}, {D(DPH, 0x00), D(DPL, 0x00), D(PSW, 0x00)}, 1, 1, {D(DPH, 0xFF), D(DPL, 0xFF), D(PSW, 0x00)}, 2},

        // Stack.
        {"PUSH into upper RAM", {0xC0, 0x30}, {D(SP, 0x7F), D(0x30, 0x12)}, 1, 2, {D(SP, 0x80), U(0x80, 0x12)}, 2},
        {"PUSH SP pushes the new SP", {0xC0, 0x81}, {D(SP, 0x07)}, 1, 2, {D(SP, 0x08), D(0x08, 0x08)}, 2},
        {"POP from upper RAM", {0xD0, 0x30}, {D(SP, 0x80), U(0x80, 0x21)}, 1, 2, {D(SP, 0x7F), D(0x30, 0x21)}, 2},
        {"SP wraps", {0xC0, 0x30}, {D(SP, 0xFF), D(0x30, 0x12)}, 1, 2, {D(SP, 0x00), D(0x00, 0x12)}, 2},
        {"LCALL and RET", {0x12, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x22},
         {}, 2, 3, {D(SP, 0x07), D(0x08, 0x03), D(0x09, 0x00)}, 4},
        {"ACALL pushes low byte first", {0x71, 0x23}, {}, 1, 0x0323, {D(SP, 0x09), D(0x08, 0x02), D(0x09, 0x00)}, 2},

        // Jumps.
        {"AJMP keeps the page of the next address", {0xE1, 0x10}, {}, 1, 0x0F10, {}, 2, 0x07FE},
        {"SJMP back", {0x00, 0x80, 0xFD}, {}, 2, 0x0000, {}, 3},
        {"JMP @A+DPTR", {0x73}, {D(A, 0x10), D(DPH, 0x12), D(DPL, 0xF8)}, 1, 0x1308, {}, 2},
        {"CJNE less sets CY and jumps", {0xB4, 0x10, 0x05}, {D(A, 0x05)}, 1, 8, {D(PSW, 0x80)}, 2},
        {"CJNE equal clears CY", {0xB4, 0x05, 0x05}, {D(A, 0x05), D(PSW, 0x80)}, 1, 3, {D(PSW, 0x00)}, 2},
        {"CJNE @R1 upper RAM", {0xB7, 0x40, 0x10}, {D(0x01, 0xC0), U(0xC0, 0x50)}, 1, 0x13, {D(PSW, 0x00)}, 2},
        {"DJNZ to zero falls through", {0xDA, 0x10}, {D(0x02, 0x01)}, 1, 2, {D(0x02, 0x00)}, 2},
        {"DJNZ direct jumps", {0xD5, 0x30, 0x10}, {D(0x30, 0x00)}, 1, 0x13, {D(0x30, 0xFF)}, 2},
        {"JBC set bit clears and jumps", {0x10, 0x00, 0x10}, {D(0x20, 0x01)}, 1, 0x13, {D(0x20, 0x00)}, 2},
        {"JBC clear bit falls through", {0x10, 0x01, 0x10}, {D(0x20, 0x01)}, 1, 3, {D(0x20, 0x01)}, 2},
        {"JZ taken backwards", {0x00, 0x60, 0xFD}, {D(A, 0x00)}, 2, 0x0000, {}, 3},
        {"JNB on an SFR bit", {0x30, 0x97, 0x10}, {D(sfr::P1, 0x7F)}, 1, 0x13, {}, 2},

        // Bit operations.
        {"MOV bit,C into P1.7", {0x92, 0x97}, {D(sfr::P1, 0x00), D(PSW, 0x80)}, 1, 2, {D(sfr::P1, 0x80)}, 2},
        {"ORL C,/bit", {0xA0, 0x08}, {D(0x21, 0x00)}, 1, 2, {D(PSW, 0x80)}, 2},
        {"ANL C,bit", {0x82, 0x7F}, {D(0x2F, 0x7F), D(PSW, 0x80)}, 1, 2, {D(PSW, 0x00)}, 2},
        {"CPL bit in RAM", {0xB2, 0x0F}, {D(0x21, 0x00)}, 1, 2, {D(0x21, 0x80)}, 1},
        {"MOV C,bit", {0xA2, 0xF3}, {D(B, 0x08)}, 1, 2, {D(PSW, 0x80)}, 1},

        // Logic to direct addresses and SBUF.
        {"ANL direct,#data", {0x53, 0x30, 0x0F}, {D(0x30, 0x5A)}, 1, 3, {D(0x30, 0x0A)}, 2},
        {"XRL direct,A", {0x62, 0x30}, {D(0x30, 0x5A), D(A, 0xFF)}, 1, 2, {D(0x30, 0xA5)}, 1},
        {"MOV SBUF transmits, SBUF unchanged", {0x75, 0x99, 0x41}, {D(sfr::SBUF, 0x55)}, 1, 3, {D(sfr::SBUF, 0x55), Tx(0x41)}, 2},
        // Every instruction that writes SBUF sends its result: the operand
        // it reads is the receive side (the stored byte, 30h here), which
        // keeps its value.
        {"ORL SBUF,#data transmits", {0x43, 0x99, 0x01}, {D(sfr::SBUF, 0x30), Tx(0xEE)}, 1, 3, {D(sfr::SBUF, 0x30), Tx(0x31)}, 2},
        {"ORL SBUF,A transmits", {0x42, 0x99}, {D(sfr::SBUF, 0x30), D(A, 0x0F), Tx(0xEE)}, 1, 2, {D(sfr::SBUF, 0x30), Tx(0x3F)}, 1},
        {"ANL SBUF,#data transmits", {0x53, 0x99, 0xF0}, {D(sfr::SBUF, 0x3C), Tx(0xEE)}, 1, 3, {D(sfr::SBUF, 0x3C), Tx(0x30)}, 2},
        {"XRL SBUF,A transmits", {0x62, 0x99}, {D(sfr::SBUF, 0x30), D(A, 0xFF), Tx(0xEE)}, 1, 2, {D(sfr::SBUF, 0x30), Tx(0xCF)}, 1},
        {"INC SBUF transmits", {0x05, 0x99}, {D(sfr::SBUF, 0x30), Tx(0xEE)}, 1, 2, {D(sfr::SBUF, 0x30), Tx(0x31)}, 1},
        {"DEC SBUF transmits", {0x15, 0x99}, {D(sfr::SBUF, 0x30), Tx(0xEE)}, 1, 2, {D(sfr::SBUF, 0x30), Tx(0x2F)}, 1},
        {"DJNZ SBUF transmits", {0xD5, 0x99, 0x10}, {D(sfr::SBUF, 0x30), Tx(0xEE)}, 1, 0x13, {D(sfr::SBUF, 0x30), Tx(0x2F)}, 2},
        {"XCH A,SBUF transmits A", {0xC5, 0x99}, {D(sfr::SBUF, 0x30), D(A, 0x0F), Tx(0xEE)}, 1, 2,
         {D(sfr::SBUF, 0x30), D(A, 0x30), Tx(0x0F)}, 1},
        {"POP SBUF transmits", {0xD0, 0x99}, {D(sfr::SBUF, 0x30), D(SP, 0x40), D(0x40, 0x55), Tx(0xEE)}, 1, 2,
         {D(sfr::SBUF, 0x30), D(SP, 0x3F), Tx(0x55)}, 2},
        {"MOV SBUF,direct transmits", {0x85, 0x40, 0x99}, {D(sfr::SBUF, 0x30), D(0x40, 0x66), Tx(0xEE)}, 1, 3,
         {D(sfr::SBUF, 0x30), Tx(0x66)}, 2},
        {"MOV SBUF,@R0 transmits", {0x86, 0x99}, {D(sfr::SBUF, 0x30), D(0x00, 0x40), D(0x40, 0x77), Tx(0xEE)}, 1, 2,
         {D(sfr::SBUF, 0x30), Tx(0x77)}, 2},
        {"MOV SBUF,R1 transmits", {0x89, 0x99}, {D(sfr::SBUF, 0x30), D(0x01, 0x88), Tx(0xEE)}, 1, 2,
         {D(sfr::SBUF, 0x30), Tx(0x88)}, 2},
        {"SBUF reads the stored byte", {0xE5, 0x99}, {D(sfr::SBUF, 0x3C)}, 1, 2, {D(A, 0x3C)}, 1},
    };
    return cases;
}

// The parameter is an index into Cases().
class SimInstructionTest : public ::testing::TestWithParam<size_t> {};

TEST_P(SimInstructionTest, LeavesTheExpectedState)
{
    const InstrCase &c = Cases()[GetParam()];
    SCOPED_TRACE(c.name);
    // Every case runs twice, once through SimRun(1) per step and once through SimStep. Each pass
    // starts from new memory images and a new core, so one pass cannot leak into the other.
    for (bool run : {true, false}) {
        SCOPED_TRACE(run ? "SimRun" : "SimStep");
        TMemoryImages m;
        TSim8051 sim(m);
        // Reset comes before the code and the before cells. The cells therefore override reset
        // values, while unlisted registers keep theirs, such as SP=07h.
        sim.ResetTarget();
        std::copy(c.code.begin(), c.code.end(), m.CodeImage.begin() + c.start);
        for (const Cell &cell : c.before)
            At(m, sim, cell) = cell.value;
        // Execution starts at the case's start address, e.g. 07FEh for AJMP. There the next
        // address, 0800h, sets the page, so the target is 0F10h.
        sim.CorePC = c.start;
        uint64_t cycles = 0;
        for (int i = 0; i < c.steps; ++i) {
            if (run) {
                sim.SimRun(1);
            } else {
                sim.SimStep();
            }
            // InstrCycles holds the cycles of the step just taken, so it is summed over the steps.
            cycles += sim.InstrCycles;
        }
        EXPECT_EQ(sim.CorePC, c.pc);
        EXPECT_EQ(cycles, c.cycles);
        // The table shows that only SimRun advances ElapsedCounter: after SimStep it must still
        // read 0, and after SimRun it must equal the summed cycles.
        EXPECT_EQ(sim.ElapsedCounter, run ? c.cycles : 0u);
        for (const Cell &cell : c.after)
            EXPECT_EQ(At(m, sim, cell), cell.value) << Name(cell);
    }
}

// One test per table row. Characters that are not alphanumeric become '_' because gtest names
// allow only letters, digits and underscores, e.g. "DA A after AC" becomes DA_A_after_AC.
INSTANTIATE_TEST_SUITE_P(Table, SimInstructionTest, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             std::string n = Cases()[info.param].name;
                             for (char &ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

// Machine cycles by instruction group.
TEST(SimInstructionCycles, FollowTheMachineCycleTable)
{
    // Opcodes grouped by expected machine cycles.
    struct Group {
        std::vector<uint8_t> opcodes;
        uint8_t cycles;
    } const groups[] = {
        {{0x84, 0xA4}, 4},
        {{0x01, 0x02, 0x80, 0x73, 0x11, 0x12, 0x22, 0x32, 0x40, 0x50, 0x60, 0x70, 0x10, 0x20, 0x30, 0xB4, 0xB5,
          0xB6, 0xBF, 0xD5, 0xD8, 0xA3, 0x90, 0x85, 0x75, 0x88, 0x86, 0xA8, 0xA6, 0x83, 0x93, 0xE0, 0xE2, 0xF0,
          0xF3, 0xC0, 0xD0, 0x43, 0x53, 0x63, 0x72, 0xA0, 0x82, 0xB0, 0x92, 0xA5},
         2},
        {{0x00, 0x04, 0x05, 0x06, 0x08, 0x24, 0x25, 0x42, 0x44, 0x74, 0x76, 0x78, 0xE5, 0xF5, 0xF6, 0xF8, 0xA2,
          0xB2, 0xC2, 0xD2, 0xB3, 0xC3, 0xD3, 0xC4, 0xC5, 0xD4, 0xD6, 0xE4, 0xF4, 0x03, 0x13, 0x23, 0x33},
         1},
    };
    for (const auto &g : groups)
        for (uint8_t op : g.opcodes) {
            TMemoryImages m;
            TSim8051 sim(m);
            sim.ResetTarget();
            // Only the opcode byte is set. The operand bytes are whatever new images hold, so this
            // check assumes the cycle counts do not depend on operand values.
            m.CodeImage[0] = op;
            sim.SimStep();
            // int(op) makes the message print the opcode as a number rather than a character.
            EXPECT_EQ(sim.InstrCycles, g.cycles) << "opcode " << int(op);
        }
}

} // namespace
