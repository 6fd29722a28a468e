// The disassembler's line layout, operand pieces and names.
#include "CodeImage.h"

#include "debuginfo/regdefs/RegisterDefs.h"
#include "toolchain/disasm/DisasmControl.h"
#include "toolchain/disasm/Disassembler.h"

#include <gtest/gtest.h>

namespace orlo {
namespace {

using test::TCodeImage;

// One case: the address it starts at, the bytes put there, the full expected line, and the length
// DisassembleAt must return.
struct LineCase {
    uint16_t address;
    std::vector<uint8_t> bytes;
    std::string line;
    uint8_t length;
};

TEST(Disassembler, LinesWithoutNames)
{
    // Layout: the address with H, the instruction bytes padded to six columns, then the mnemonic
    // padded to six. AJMP example: the next address is 0800h, the top three bits of 21h (001) with
    // 10h give 0110h, and together they give 0910h. Relative example: SJMP at FFFEh with 05h
    // counts from 10000h, which wraps to 0000h, so the target is 0005h.
    const LineCase cases[] = {
        {0x0000, {0x02, 0x01, 0x00}, "0000H 020100 LJMP  0100H", 3},
        {0x0003, {0xE4}, "0003H E4     CLR   A", 1},
        {0x0010, {0x22}, "0010H 22     RET   ", 1},
        {0x0010, {0x00}, "0010H 00     NOP   ", 1},
        {0x0020, {0xA5}, "0020H A5     DEC   DPTR", 1},
        // MOV dir,dir shows the destination (byte 3) first.
        {0x0030, {0x85, 0x40, 0x30}, "0030H 854030 MOV   30H, 40H", 3},
        // AJMP takes bits 11-15 from the address after the instruction.
        {0x07FE, {0x21, 0x10}, "07FEH 2110   AJMP  0910H", 2},
        {0x07FD, {0xF1, 0xFF}, "07FDH F1FF   ACALL 07FFH", 2},
        // A jump to itself, and targets that wrap at 16 bits.
        {0x1000, {0x80, 0xFE}, "1000H 80FE   SJMP  1000H", 2},
        {0xFFFE, {0x80, 0x05}, "FFFEH 8005   SJMP  0005H", 2},
        {0x0002, {0xD5, 0x30, 0xF0}, "0002H D530F0 DJNZ  30H, FFF5H", 3},
        {0x0100, {0xB4, 0x12, 0x7F}, "0100H B4127F CJNE  A, #12H, 0182H", 3},
        {0x0100, {0xBE, 0xA5, 0x80}, "0100H BEA580 CJNE  R6, #A5H, 0083H", 3},
        {0x0100, {0xB7, 0x01, 0x00}, "0100H B70100 CJNE  @R1, #01H, 0103H", 3},
        // Bits: below 80h the bit address, above the register and bit number.
        {0x0200, {0x20, 0xE3, 0xFE}, "0200H 20E3FE JB    E0H.3, 0201H", 3},
        {0x0200, {0x10, 0x21, 0x00}, "0200H 102100 JBC   21H, 0203H", 3},
        {0x0200, {0xA0, 0xD7}, "0200H A0D7   ORL   C, /D0H.7", 2},
        {0x0200, {0x92, 0x8F}, "0200H 928F   MOV   88H.7, C", 2},
        // Immediates outside the export carry no leading zero; DPTR's does.
        {0x0300, {0x74, 0xA5}, "0300H 74A5   MOV   A, #A5H", 2},
        {0x0300, {0x75, 0xE0, 0xFF}, "0300H 75E0FF MOV   E0H, #FFH", 3},
        {0x0300, {0x90, 0xC0, 0x00}, "0300H 90C000 MOV   DPTR, #0C000H", 3},
        {0x0300, {0x90, 0x12, 0x34}, "0300H 901234 MOV   DPTR, #1234H", 3},
        {0x0300, {0xE2}, "0300H E2     MOVX  A, @R0", 1},
        {0x0300, {0xF3}, "0300H F3     MOVX  @R1, A", 1},
        {0x0300, {0x83}, "0300H 83     MOVC  A, @A+PC", 1},
        {0x0300, {0x73}, "0300H 73     JMP   @A+DPTR", 1},
        {0x0300, {0x84}, "0300H 84     DIV   AB", 1},
        {0x0300, {0xAD, 0x81}, "0300H AD81   MOV   R5, 81H", 2},
        {0x0300, {0x8A, 0x07}, "0300H 8A07   MOV   07H, R2", 2},
    };
    // Each case gets a fresh image, so bytes from a previous case never trail behind a shorter
    // instruction. DisasmOpcode must hold the first byte.
    for (const LineCase &c : cases) {
        TCodeImage code;
        code.Put(c.address, c.bytes);
        TDisassembler dis(code.Reader());
        EXPECT_EQ(dis.DisassembleAt(c.address), c.length) << c.line;
        EXPECT_EQ(dis.DisasmLine, c.line);
        EXPECT_EQ(dis.DisasmOpcode, c.bytes[0]);
    }
}

// DisasmOperandText holds only the operands. CJNE at 0 is three bytes long, so its target is 0003h
// + 05h = 0008h.
TEST(Disassembler, OperandTextAloneForTheExport)
{
    TCodeImage code;
    code.Put(0, {0xB5, 0x30, 0x05});
    TDisassembler dis(code.Reader());
    dis.DisassembleAt(0);
    EXPECT_EQ(dis.DisasmOperandText, "A, 30H, 0008H");
    // Only byte 0 is overwritten. RET is one byte, so the earlier operands left behind do not
    // matter, and the operand text must come back empty on the same disassembler.
    code.Put(0, {0x22});
    dis.DisassembleAt(0);
    EXPECT_EQ(dis.DisasmOperandText, "");
}

// Loads a one-chip register section from text, builds the SFR list and hands the names to the
// disassembler. The test below clears useOrloDef after SetUp and the names disappear, so the
// flag's later value is what counts.
class DisassemblerNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadRegisterDefsFromText(regs, "CHIP",
                                 "[CHIP]\n"
                                 "ACC E0 BYTE SYMBOL+DISPLAY\n"
                                 "PSW D0 BYTE SYMBOL+DISPLAY\n"
                                 "HIDDEN 90 BYTE SYMBOL\n"
                                 "CY D7 SBIT SYMBOL\n"
                                 "NOSYM D6 SBIT DISPLAY\n");
        BuildSfrList(regs);
        UseRegisterNames(dis, regs, useOrloDef);
    }
    TRegisterDefState regs;
    bool useOrloDef = true;
    TCodeImage code;
    // dis is declared after code so that code is built first. The reader it receives points into
    // that image.
    TDisassembler dis{code.Reader()};
};

TEST_F(DisassemblerNames, RegisterAndBitNames)
{
    // Bits of a named, displayed register print as NAME.bit. An SBIT prints by its name only with
    // SYMBOL. A register without DISPLAY (HIDDEN at 90h) prints as a number.
    const std::pair<std::vector<uint8_t>, std::string> cases[] = {
        {{0x20, 0xE3, 0x00}, "ACC.3, 0003H"}, // bit of a named register
        {{0xA2, 0xD7}, "C, CY"},               // SBIT with SYMBOL
        {{0xB2, 0xD6}, "PSW.6"},               // SBIT without SYMBOL is not a name
        {{0xE5, 0x90}, "A, 90H"},              // register not displayed
        {{0xC0, 0xE0}, "ACC"},
        {{0x85, 0xE0, 0xD0}, "PSW, ACC"},
    };
    for (const auto &[bytes, text] : cases) {
        // The cases share address 0, and each one only reads back as many bytes as its own
        // instruction takes.
        code.Put(0, bytes);
        dis.DisassembleAt(0);
        EXPECT_EQ(dis.DisasmOperandText, text);
    }
    // The dialog's box off: no names at all.
    useOrloDef = false;
    code.Put(0, {0x20, 0xE3, 0x00});
    dis.DisassembleAt(0);
    EXPECT_EQ(dis.DisasmOperandText, "E0H.3, 0003H");
}

// In export mode the control file's DATA, BIT, CODE, XDATA and DB names replace numbers.
// Immediates gain a leading 0 before a letter digit, so #A5H becomes #0A5H. Unnamed addresses keep
// their numbers.
TEST_F(DisassemblerNames, ExportTextsAndControlNames)
{
    TDisasmControl control;
    TDisasmControlError error;
    ASSERT_TRUE(control.ReadText("DATA ('COUNT', 30H)\n"
                                 "BIT ('FLAG', 21H)\n"
                                 "BIT ('SIGN', 0E7H)\n"
                                 "CODE ('START', 0100H)\n"
                                 "XDATA ('BUF', 8000H)\n"
                                 "DB ('TABLE', 0200H-0203H)\n",
                                 error));
    // Marks 0050h as a label that has no name, so a jump there prints the generated L0050H.
    control.DisasmLabelMap[0x0050] |= MapLabel;
    dis.Control = &control;
    dis.DisasmExportActive = 1;
    // The cases show that one name table serves both LJMP/LCALL targets and DPTR immediates: TABLE
    // at 0200h appears in both places, and BUF is named only as a DPTR immediate.
    const std::pair<std::vector<uint8_t>, std::string> cases[] = {
        {{0x74, 0xA5}, "A, #0A5H"},
        {{0xE5, 0x30}, "A, COUNT"},
        {{0xE5, 0x31}, "A, 31H"},
        {{0xE5, 0xC1}, "A, 0C1H"},
        {{0xD2, 0x21}, "FLAG"},
        {{0xD2, 0xE7}, "SIGN"},       // the control file's name comes first
        {{0xD2, 0xE3}, "ACC.3"},
        {{0xD2, 0xF3}, "0F0H.3"},
        {{0x02, 0x01, 0x00}, "START"},
        {{0x12, 0x02, 0x00}, "TABLE"},
        {{0x02, 0x00, 0x50}, "L0050H"},
        {{0x02, 0xB0, 0x00}, "0B000H"},
        {{0x90, 0x80, 0x00}, "DPTR, #BUF"},
        {{0x90, 0x02, 0x00}, "DPTR, #TABLE"},
        {{0x90, 0xA0, 0x00}, "DPTR, #0A000H"},
    };
    for (const auto &[bytes, text] : cases) {
        code.Put(0, bytes);
        dis.DisassembleAt(0);
        EXPECT_EQ(dis.DisasmOperandText, text);
    }
    // Outside the export the control file is not consulted.
    dis.DisasmExportActive = 0;
    code.Put(0, {0xE5, 0x30});
    dis.DisassembleAt(0);
    EXPECT_EQ(dis.DisasmOperandText, "A, 30H");
}

// CodeTargetOf takes the instruction address, the opcode and two operand bytes. DJNZ R0 at 0100h
// is two bytes long, so 0102h - 80h gives 0082h. JNB is three bytes long, so 0103h + 7Fh gives
// 0182h. It returns false for the indirect jump and for an instruction that is not a jump.
TEST(Disassembler, CodeTargets)
{
    uint16_t t = 0;
    EXPECT_TRUE(CodeTargetOf(0x07FE, 0x21, 0x10, 0, t));
    EXPECT_EQ(t, 0x0910);
    EXPECT_TRUE(CodeTargetOf(0x0100, 0x12, 0xAB, 0xCD, t));
    EXPECT_EQ(t, 0xABCD);
    EXPECT_TRUE(CodeTargetOf(0x0100, 0xD8, 0x80, 0, t)); // DJNZ R0
    EXPECT_EQ(t, 0x0082);
    EXPECT_TRUE(CodeTargetOf(0x0100, 0x30, 0x20, 0x7F, t)); // JNB
    EXPECT_EQ(t, 0x0182);
    EXPECT_FALSE(CodeTargetOf(0x0100, 0x73, 0, 0, t)); // JMP @A+DPTR
    EXPECT_FALSE(CodeTargetOf(0x0100, 0x90, 0x12, 0x34, t));
}

} // namespace
} // namespace orlo
