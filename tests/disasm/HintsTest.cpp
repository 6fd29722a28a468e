// Operand value hints against a fake target model.
#include "common/Messages.h"
#include "debuginfo/regdefs/RegisterDefs.h"
#include "mcs51/Instructions.h"
#include "toolchain/disasm/Disassembler.h"
#include "toolchain/disasm/OperandHints.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace orlo {
namespace {

// Internal memory as the 8051 sees it: direct addresses below 80h and
// indirect ones below 80h share the RAM; direct 80h-FFh are the SFRs,
// indirect 80h-FFh the upper RAM.
class FakeTarget : public ITargetReads {
public:
    // Code bytes the test never sets read as 0FFH; that is why the expected hint for the first
    // byte 83h ends in CODE[015BH]: 0FFH, where PC 0101H plus A 5AH gives 015BH.
    std::vector<uint8_t> Code = std::vector<uint8_t>(65536, 0xFF);
    std::vector<uint8_t> XData = std::vector<uint8_t>(65536, 0);
    // One array serves both the low RAM (00h-7Fh) and the SFRs (80h-FFh), since direct addressing
    // reaches both. ReadIData also lands here for addresses below 80h.
    std::array<uint8_t, 256> Direct{};
    // Only indices 80h-FFh are ever read, through ReadIData; the lower half stays unused.
    std::array<uint8_t, 256> UpperIData{};
    std::set<unsigned> ChangedDirect; // direct addresses whose value changed since the last stop
    // Sticky: once a read touches an address in ChangedDirect, it stays true until
    // ClearValueChanged.
    bool Changed = false;

    uint8_t ReadCode(uint16_t a) override { return Code[a]; }
    // Every direct read passes through here, including those from ReadIData below 80h and from
    // ReadBit. The changed tracking therefore sees registers, bits and indirect low-RAM reads
    // alike.
    uint8_t ReadData(uint8_t a) override
    {
        if (ChangedDirect.count(a))
            Changed = true;
        return Direct[a];
    }
    uint8_t ReadIData(uint8_t a) override { return a < 0x80 ? ReadData(a) : UpperIData[a]; }
    uint8_t ReadXData(uint16_t a) override { return XData[a]; }
    // Bit addresses below 80h sit in the bit RAM from 20h, eight per byte. From 80h up, the bit
    // belongs to the SFR whose address is the bit address with its low three bits cleared.
    // Example: bit 21h reads byte 20h+4 = 24h, bit 1. Bit E3h reads byte E0h, bit 3.
    bool ReadBit(uint8_t b) override
    {
        uint8_t byte = b < 0x80 ? ReadData(static_cast<uint8_t>(0x20 + (b >> 3))) : ReadData(b & 0xF8);
        return (byte >> (b & 7)) & 1;
    }
    bool ValueChanged() const override { return Changed; }
    void ClearValueChanged() override { Changed = false; }
};

// Loads the fake target with known register and memory values and disassembles whatever bytes a
// test puts at 100h.
class Hints : public ::testing::Test {
protected:
    void SetUp() override
    {
        t.Direct[0xE0] = 0x5A; // A
        t.Direct[0xF0] = 0x03; // B
        // 90h sets bit 7 and the bank select for bank 2, so R0-R7 live at 10h-17h. The next lines
        // fill them.
        t.Direct[0xD0] = 0x90; // PSW: CY, bank 2
        t.Direct[0x10] = 0x30; // R0 of bank 2
        t.Direct[0x11] = 0x40; // R1
        t.Direct[0x13] = 0xA5; // R3
        t.Direct[0x30] = 0x11;
        t.Direct[0x40] = 0x22;
        // Byte 24h holds bits 20h-27h; 02h sets only bit 1 of it, which is bit 21h.
        t.Direct[0x24] = 0x02; // bit 21h set, bit 22h clear
        t.Direct[0x83] = 0x12; // DPTR 1234h
        t.Direct[0x82] = 0x34;
        // With P2 at 80h, an external access through R0 (30h) reaches 8030h and one through R1
        // (40h) reaches 8040h, as set below.
        t.Direct[0xA0] = 0x80; // P2
        // SP points at 09h, so the return cases read 12h from 09h and 34h from 08h and show 1234H.
        t.Direct[0x81] = 0x09; // SP
        t.Direct[0x09] = 0x12;
        t.Direct[0x08] = 0x34;
        t.XData[0x1234] = 0x77;
        t.XData[0x8030] = 0x66;
        t.XData[0x8040] = 0x55;
    }
    // Later calls overwrite the bytes from 100h on; bytes past the new instruction keep whatever
    // an earlier call wrote. Format 2 is the hex form with an H suffix, as the DisplayFormats test
    // shows.
    std::string Hint(std::vector<uint8_t> bytes, uint8_t format = 2)
    {
        for (size_t i = 0; i < bytes.size(); ++i)
            t.Code[0x100 + i] = bytes[i];
        return OperandValueHint(dis, t, format, false, 0x100).Text;
    }
    FakeTarget t;
    // This disassembler's reader returns zero for every address.
    TDisassembler dis{[](uint16_t) { return uint8_t{0}; }};
};

TEST_F(Hints, EveryOperandFormat)
{
    // The prefixes come from the same message lookup the hint uses, so the expectations follow the
    // message wording rather than fixing it.
    const std::string imm = GetMessageText(786, false) + ": ";
    const std::string label = GetMessageText(379, false) + ": ";
    // Relative targets count from the end of the instruction. Offset 05h after a three-byte
    // instruction at 100h gives 103h+5 = 108H. FEh after a two-byte one gives 102h-2 = 100H.
    const std::pair<std::vector<uint8_t>, std::string> cases[] = {
        {{0xE4}, "A: 5AH"},
        {{0x83}, "A: 5AH, PC: 0101H, CODE[015BH]: 0FFH"},
        {{0x93}, "A: 5AH, DPTR: 1234H, CODE[128EH]: 0FFH"},
        {{0x84}, "A: 5AH, B: 03H"},
        {{0x21, 0x10}, label + "0110H"},
        {{0xC0, 0x30}, "30H: 11H"},
        {{0x73}, "@A+DPTR: 128EH"},
        {{0xF5, 0x30}, "30H: 11H, A: 5AH"},
        {{0x85, 0x40, 0x30}, "30H: 11H, 40H: 22H"},
        {{0x92, 0x21}, "21H: TRUE, C: TRUE"},
        {{0x75, 0x30, 0xA5}, "30H: 11H, " + imm + "0A5H"},
        {{0x86, 0x40}, "40H: 22H, R0: 30H, @R0: 11H"},
        {{0x87, 0x30}, "30H: 11H, R1: 40H, @R1: 22H"},
        {{0xE5, 0x30}, "A: 5AH, 30H: 11H"},
        {{0x74, 0x0C}, "A: 5AH, " + imm + "0CH"},
        {{0xE0}, "A: 5AH, DPTR: 1234H, @DPTR: 77H"},
        {{0xEB}, "A: 5AH, R3: 0A5H"},
        {{0xE6}, "A: 5AH, R0: 30H, @R0: 11H"},
        {{0xE7}, "A: 5AH, R1: 40H, @R1: 22H"},
        {{0x8B, 0x30}, "30H: 11H, R3: 0A5H"},
        {{0xD2, 0x21}, "21H: TRUE"},
        {{0xC3}, "C: TRUE"},
        {{0xA2, 0x21}, "C: TRUE, 21H: TRUE"},
        {{0xB0, 0x22}, "C: TRUE, 22H: FALSE"},
        {{0xA3}, "DPTR: 1234H"},
        {{0xD5, 0x30, 0x05}, "30H: 11H, " + label + "0108H"},
        {{0xB5, 0x30, 0x05}, "A: 5AH, 30H: 11H, " + label + "0108H"},
        {{0xB4, 0x0C, 0x05}, "A: 5AH, " + imm + "0CH, " + label + "0108H"},
        {{0x80, 0xFE}, label + "0100H"},
        {{0x20, 0x21, 0x05}, "21H: TRUE, " + label + "0108H"},
        {{0xB6, 0x0C, 0x05}, "R0: 30H, @R0: 11H, " + imm + "0CH, " + label + "0108H"},
        {{0xB7, 0x0C, 0x05}, "R1: 40H, @R1: 22H, " + imm + "0CH, " + label + "0108H"},
        {{0xBB, 0x0C, 0x05}, "R3: 0A5H, " + imm + "0CH, " + label + "0108H"},
        {{0xDB, 0xFE}, "R3: 0A5H, " + label + "0100H"},
        {{0x02, 0xC0, 0x00}, label + "0C000H"},
        {{0x00}, ""},
        {{0xF0}, "DPTR: 1234H, @DPTR: 77H, A: 5AH"},
        {{0x90, 0xAB, 0xCD}, "DPTR: 1234H, " + imm + "0ABCDH"},
        {{0x0B}, "R3: 0A5H"},
        {{0xF6}, "R0: 30H, @R0: 11H, A: 5AH"},
        {{0xA6, 0x40}, "R0: 30H, @R0: 11H, 40H: 22H"},
        {{0xF7}, "R1: 40H, @R1: 22H, A: 5AH"},
        {{0xA7, 0x30}, "R1: 40H, @R1: 22H, 30H: 11H"},
        {{0xFB}, "R3: 0A5H, A: 5AH"},
        {{0xAB, 0x30}, "R3: 0A5H, 30H: 11H"},
        {{0x7B, 0x0C}, "R3: 0A5H, " + imm + "0CH"},
        {{0x06}, "R0: 30H, @R0: 11H"},
        {{0x76, 0x0C}, "R0: 30H, @R0: 11H, " + imm + "0CH"},
        {{0x07}, "R1: 40H, @R1: 22H"},
        {{0x77, 0x0C}, "R1: 40H, @R1: 22H, " + imm + "0CH"},
        // MOVX @Ri: P2 gives the high byte of the external address.
        {{0xE2}, "A: 5AH, R0: 30H, @R0: 66H"},
        {{0xE3}, "A: 5AH, R1: 40H, @R1: 55H"},
        {{0xF2}, "R0: 30H, @R0: 66H, A: 5AH"},
        {{0xF3}, "R1: 40H, @R1: 55H, A: 5AH"},
        // RET and RETI: the return address on the stack.
        {{0x22}, label + "1234H"},
        {{0x32}, label + "1234H"},
    };
    // The operand form of each tested first byte. The loop below then requires every one of the
    // 256 table entries to use a form from this set.
    std::set<TOperandForm> formats;
    for (const auto &[bytes, text] : cases) {
        // std::hex stays on the failure stream only for this one message.
        EXPECT_EQ(Hint(bytes), text) << "opcode " << std::hex << int(bytes[0]);
        formats.insert(OperandTable[bytes[0]].Form);
    }
    // Every format an opcode uses is covered above.
    for (int op = 0; op < 256; ++op)
        EXPECT_TRUE(formats.count(OperandTable[op].Form)) << "form " << int(OperandTable[op].Form);
}

TEST_F(Hints, IndirectAboveTheSfrsReadsUpperRam)
{
    // Bank 2's R0 now points above 7Fh, where indirect and direct addressing part ways.
    t.Direct[0x10] = 0x90;
    t.Direct[0x90] = 0xEE; // P1, not what @R0 reads
    t.UpperIData[0x90] = 0x44;
    // The indirect value must come from the upper RAM (44H), not from the SFR at the same address
    // (EEH).
    EXPECT_EQ(Hint({0xE6}), "A: 5AH, R0: 90H, @R0: 44H");
}

TEST_F(Hints, NamesComeFromTheDisassembler)
{
    TRegisterDefState regs;
    // Defines ACC as the byte at E0h and CY as the bit at D7h. The disassembler then shows these
    // names in place of the numbers.
    LoadRegisterDefsFromText(regs, "C", "[C]\nACC E0 BYTE SYMBOL+DISPLAY\nCY D7 SBIT SYMBOL\n");
    BuildSfrList(regs);
    bool use = true;
    UseRegisterNames(dis, regs, use);
    EXPECT_EQ(Hint({0xC0, 0xE0}), "ACC: 5AH");
    EXPECT_EQ(Hint({0xB2, 0xD7}), "CY: TRUE");
    // Bit E3h has no name of its own, so it shows as the byte's name plus the bit number. Bit 3 of
    // A (5Ah = 01011010b) is 1, hence TRUE.
    EXPECT_EQ(Hint({0xB2, 0xE3}), "ACC.3: TRUE");
}

// Formats 0-5 give binary, decimal, hex with H, character, hex with the decimal in brackets, and
// nothing. Worked word value: C05Ah = 49152 + 90 = 49242.
TEST(HintValues, DisplayFormats)
{
    struct Case {
        uint8_t format;
        const char *byte;
        const char *word;
    };
    const Case cases[] = {
        {0, "01011010B", "11000000 01011010B"},
        {1, "90", "49242"},
        {2, "5AH", "0C05AH"},
        {3, "'Z'", "'.Z'"}, // a byte that is no printable character shows as "."
        {4, "5AH(90)", "0C05AH(49242)"},
        {5, "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(HintByteText(0x5A, c.format), c.byte);
        EXPECT_EQ(HintWordText(0xC05A, c.format), c.word);
    }
    // A hex number whose first digit is a letter gets a leading 0 (A0h gives 0A0H), while one
    // starting with a digit does not (9FFFH).
    EXPECT_EQ(HintByteText(0x0C, 4), "0CH(12)");
    EXPECT_EQ(HintByteText(0xA0, 2), "0A0H");
    EXPECT_EQ(HintWordText(0x9FFF, 2), "9FFFH");
}

TEST_F(Hints, ChangedValueMarksTheHint)
{
    // A leftover flag must not leak into the result. The FALSE below shows the hint ignores or
    // clears the earlier state.
    t.Changed = true; // left over from an earlier read
    t.Code[0x100] = 0xEB; // MOV A, R3
    EXPECT_FALSE(OperandValueHint(dis, t, 2, false, 0x100).Changed);
    // 13h is R3 of bank 2, which this instruction reads, so the hint must now report a change.
    t.ChangedDirect.insert(0x13);
    TOperandHint h = OperandValueHint(dis, t, 2, false, 0x100);
    EXPECT_TRUE(h.Changed);
    EXPECT_EQ(h.Text, "A: 5AH, R3: 0A5H");
}

} // namespace
} // namespace orlo
