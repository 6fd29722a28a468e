// The disassembly control file and the two exports.
#include "CodeImage.h"

#include "common/Messages.h"
#include "debuginfo/regdefs/RegisterDefs.h"
#include "support/TestSupport.h"
#include "toolchain/disasm/DisasmControl.h"
#include "toolchain/disasm/DisasmExport.h"
#include "toolchain/disasm/Disassembler.h"
#include "toolchain/project/MessageSink.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace orlo {
namespace {

using test::TCodeImage;

TEST(DisasmControlFile, Errors)
{
    // A case gives the control text, the message number expected (0 when the text must read) and
    // the line the error is reported on.
    struct Case {
        const char *text;
        uint16_t message; // 0: reads
        int line;
    };
    // The readable cases show blank, REM and ';' lines skipped, a lowercase keyword accepted and a
    // decimal address taken. A second label at an address already used is refused on its own line
    // with 1071.
    const Case cases[] = {
        {"REM names\n\n; comment\n  CODE ('X', 1)\n1 CODE\nCODE ('START', 0100H)\ncode('s2',257)\n", 0, 0},
        {"CODE ('X', 100H", 0, 0}, // without a comment the rest is not examined
        {"CODE ('X', 100H) trailing words", 0, 0},
        {"CODE\t(\t'X'\t,\t100H\t,\t'comment'\t)", 0, 0},
        {"FOO ('X', 1)", 1073, 1},
        {"\nCODE 'X', 1)", 320, 2},
        {"CODE (X, 1)", 306, 1},
        {"CODE ('X 1)", 1070, 1},
        {"CODE ('X' 1)", 317, 1},
        {"CODE ('X', Y)", 304, 1},
        {"CODE ('X', 12A)", 304, 1},  // hex digits without the H
        {"CODE ('X', 1H2H)", 304, 1}, // an H inside
        {"CODE ('X', 10000H)", 304, 1}, // beyond code memory
        {"XDATA ('X', 10000H)", 304, 1}, // beyond every 16-bit address space
        {"DATA ('X', 12345H)", 304, 1},
        {"BIT ('X', 10020H)", 304, 1},
        {"DB ('X', 100H- 103H)", 304, 1}, // a blank after the "-"
        {"DB ('X', 103H-100H)", 304, 1},
        {"NULL (FFH)", 304, 1},
        {"DW ('X', 100H-102H)", 1074, 1},
        {"CODE ('X', 100H, 'c'", 322, 1},
        {"CODE ('X', 100H, c)", 306, 1},
        {"CODE ('X', 100H, 'c", 1070, 1},
        {"CODE ('A', 100H)\nCODE ('B', 100H)", 1071, 2},
        {"DB ('T', 200H-20FH)\nNULL (205H)", 1071, 2},
        {"DB ('T', 200H-20FH)\nDS ('U', 200H)", 1071, 2}, // a label already at 200h
    };
    // Each case reads into a fresh control object. Message and line are checked only when the read
    // fails.
    for (const Case &c : cases) {
        TDisasmControl control;
        TDisasmControlError error;
        bool ok = control.ReadText(c.text, error);
        EXPECT_EQ(ok, c.message == 0) << c.text;
        if (!ok) {
            EXPECT_EQ(error.Message, c.message) << c.text;
            EXPECT_EQ(error.Line, c.line) << c.text;
        }
    }
}

// Ten lines give nine table entries, because NULL adds none. A name is cut to 32 characters. DB
// and DW mark every byte of their range, with the label flag on the first. DS marks its start as
// label plus text. The NULL range over 2FFh-301h removes the CODE label at 300h.
TEST(DisasmControlFile, EntriesAndMarks)
{
    TDisasmControl c;
    TDisasmControlError error;
    ASSERT_TRUE(c.ReadText("CODE ('START', 0100H, 'entry point')\n"
                           "DATA ('COUNT', 48)\n"
                           "BIT ('FLAG', 21H)\n"
                           "XDATA ('BUF', 8000H)\n"
                           "DB ('TAB', 200H-203H)\n"
                           "DW ('WTAB', 210H-213H, 'words')\n"
                           "DS ('MSG', 220H)\n"
                           "CODE ('GONE', 300H)\n"
                           "NULL (2FFH-301H)\n"
                           "CODE ('ANAMETHATISLONGERTHANTHIRTYTWOCHARACTERS', 400H)\n",
                           error));
    ASSERT_EQ(c.DisasmControlTable.size(), 9u);
    const TDisasmControlEntry &start = c.DisasmControlTable[0];
    EXPECT_EQ(start.Kind, CtlCode);
    EXPECT_EQ(start.Address, 0x100u);
    EXPECT_EQ(start.Name, "START");
    EXPECT_EQ(start.Comment, "entry point");
    EXPECT_EQ(c.DisasmControlTable[1].Address, 48u);
    EXPECT_EQ(c.DisasmControlTable[8].Name, "ANAMETHATISLONGERTHANTHIRTYTWOCH");
    EXPECT_EQ(c.DisasmLabelMap[0x100], MapLabel);
    EXPECT_EQ(c.DisasmLabelMap[0x200], MapLabel | MapDB);
    EXPECT_EQ(c.DisasmLabelMap[0x203], MapDB);
    EXPECT_EQ(c.DisasmLabelMap[0x204], 0);
    EXPECT_EQ(c.DisasmLabelMap[0x213], MapDW);
    EXPECT_EQ(c.DisasmLabelMap[0x220], MapLabel | MapText);
    EXPECT_EQ(c.DisasmLabelMap[0x300], MapNull); // the label in the left-out area is dropped
    EXPECT_EQ(c.DataName(48), "COUNT");
    EXPECT_EQ(c.BitName(0x21), "FLAG");
    EXPECT_EQ(c.XDataName(0x8000), "BUF");
    EXPECT_EQ(c.XDataName(0x200), "TAB");
    EXPECT_EQ(c.CodeName(0x210), "WTAB");
    EXPECT_EQ(c.CodeName(0x8000), "");
}

// The table takes exactly DisasmControlCapacity entries; one more fails with 348 on the line after
// the last that fit. The DATA addresses repeat every 256 lines and still read, so a repeated DATA
// address is accepted where two CODE labels at one address are not.
TEST(DisasmControlFile, TableHasRoomFor4001Entries)
{
    std::string text;
    for (size_t i = 0; i < DisasmControlCapacity; ++i)
        text += "DATA ('D" + std::to_string(i) + "', " + std::to_string(i % 256) + ")\n";
    TDisasmControl c;
    TDisasmControlError error;
    EXPECT_TRUE(c.ReadText(text, error));
    text += "DATA ('ONEMORE', 1)\n";
    EXPECT_FALSE(c.ReadText(text, error));
    EXPECT_EQ(error.Message, 348);
    EXPECT_EQ(error.Line, static_cast<int>(DisasmControlCapacity) + 1);
}

// Source reads the control text into the fixture's control object and turns export mode on only
// while DisasmSourceText runs. Body wraps lines in the ORG 0100H ... END frame that a source
// export starting at 0100h produces.
class Export : public ::testing::Test {
protected:
    std::string Source(const std::string &controlText, uint32_t start, uint32_t end, bool genOrloDef = false)
    {
        TDisasmControlError error;
        EXPECT_TRUE(control.ReadText(controlText, error)) << error.Message << " at " << error.Line;
        dis.Control = &control;
        dis.DisasmExportActive = 1;
        std::string text = DisasmSourceText(dis, control, regs, genOrloDef, start, end);
        dis.DisasmExportActive = 0;
        return text;
    }
    static std::string Body(const std::string &lines) { return "\n        ORG    0100H\n" + lines + "\n        END\n\n"; }

    TCodeImage code;
    TDisassembler dis{code.Reader()};
    TDisasmControl control;
    TRegisterDefState regs;
    bool useOrloDef = true;
};

TEST_F(Export, JumpIntoAnInstructionMakesItsFirstByteData)
{
    // LJMP 0104h lands on the operand of MOV A,#E4h at 0103h. So 0103h is written as DB 74H, and
    // decoding restarts at 0104h, where E4h is CLR A.
    code.Put(0x100, {0x02, 0x01, 0x04, 0x74, 0xE4, 0x22});
    EXPECT_EQ(Source("", 0x100, 0x105), Body("        LJMP   L0104H\n"
                                              "        DB     74H\n"
                                              "L0104H:\n"
                                              "        CLR    A\n"
                                              "        RET    \n"));
    // The split byte is marked in the label map as DB with MapSplit.
    EXPECT_EQ(control.DisasmLabelMap[0x103], MapDB | MapSplit);
}

TEST_F(Export, AjmpLabelInTheNextBlock)
{
    // AJMP from 07FEh reaches 0910h, which lies in the next 2 KB block; the label is still
    // generated and written.
    code.Put(0x07FE, {0x21, 0x10});
    code.Put(0x0910, {0x00});
    std::string text = Source("", 0x07FE, 0x0910);
    EXPECT_NE(text.find("        AJMP   L0910H\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nL0910H:\n        NOP    \n"), std::string::npos) << text;
}

TEST_F(Export, DataAreas)
{
    // In a DS area printable bytes are quoted, and 00h and the quote character 27h are written as
    // hex. DW pairs read high byte first, so 12h 34h gives 1234H. DB lines hold eight bytes, so
    // ten bytes make lines of eight and two. A control comment appears as a ';' line before its
    // label.
    code.Put(0x100, {0x41, 0x42, 0x00, 0x43, 0x27, 0x44});             // text
    code.Put(0x106, {0x12, 0x34, 0x56, 0x78});                         // words
    code.Put(0x10A, {0, 1, 2, 3, 4, 5, 6, 7, 0xA8, 0x99});             // bytes
    EXPECT_EQ(Source("DS ('MSG', 100H-105H)\n"
                     "DW ('WORDS', 106H-109H, 'two words')\n"
                     "DB ('BYTES', 10AH-113H)\n",
                     0x100, 0x113),
              Body("MSG:\n"
                   "        DB     'AB', 00H, 'C', 27H, 'D'\n"
                   "; two words\n"
                   "WORDS:\n"
                   "        DW     1234H, 5678H\n"
                   "BYTES:\n"
                   "        DB     00H, 01H, 02H, 03H, 04H, 05H, 06H, 07H\n"
                   "        DB     0A8H, 99H\n"));
}

TEST_F(Export, LongTextAreasAreSplit)
{
    // Forty text bytes come out as a quoted run of 32 followed by a run of 8.
    std::vector<uint8_t> text(40, 'x');
    code.Put(0x100, text);
    EXPECT_EQ(Source("DS ('T', 100H-127H)\n", 0x100, 0x127),
              Body("T:\n        DB     '" + std::string(32, 'x') + "'\n        DB     '" + std::string(8, 'x') + "'\n"));
}

TEST_F(Export, RunsStopAtTheRangeEnd)
{
    code.Put(0x100, {1, 2, 3, 4, 5, 6});
    // The DB area runs to 105h, but the export ends at 102h, so only three bytes are written.
    EXPECT_EQ(Source("DB ('T', 100H-105H)\n", 0x100, 0x102), Body("T:\n        DB     01H, 02H, 03H\n"));
}

TEST_F(Export, WordAreaCutByALabelKeepsItsOddByte)
{
    code.Put(0x100, {0x12, 0x34, 0x56, 0x78});
    // SJMP at 0104h counts from 0106h, and 0106h - 5 gives 0101h. The label there splits the
    // words: 0100h becomes a DB, 0101h-0102h a DW, and the leftover 0103h a DB.
    code.Put(0x104, {0x80, 0xFB}); // SJMP 0101h: a label inside the words
    EXPECT_EQ(Source("DW ('W', 100H-103H)\n", 0x100, 0x105),
              Body("W:\n"
                   "        DB     12H\n"
                   "L0101H:\n"
                   "        DW     3456H\n"
                   "        DB     78H\n"
                   "        SJMP   L0101H\n"));
}

TEST_F(Export, NullAreaSkipsWithOrg)
{
    code.Put(0x1FF, {0x00});
    code.Put(0x300, {0x00});
    // The NULL area is not written. Output resumes after a blank line with a new ORG at 0300h.
    std::string text = Source("NULL (200H-2FFH)\n", 0x1FF, 0x300);
    EXPECT_EQ(text, "\n        ORG    01FFH\n"
                    "        NOP    \n"
                    "\n"
                    "        ORG    0300H\n"
                    "        NOP    \n"
                    "\n        END\n\n");
}

TEST_F(Export, TargetsTheOutputDoesNotDefineKeepTheirNumbers)
{
    code.Put(0x100, {0x02, 0xC0, 0x00, 0x02, 0x01, 0x08, 0x00, 0x00, 0x00});
    // Neither C000h, which lies outside the range, nor 0108h, which lies inside a NULL area, gets
    // a label line, so both jumps keep their numbers.
    std::string text = Source("NULL (108H)\n", 0x100, 0x108);
    EXPECT_NE(text.find("LJMP   0C000H\n"), std::string::npos) << text;
    EXPECT_NE(text.find("LJMP   0108H\n"), std::string::npos) << text;
}

TEST_F(Export, HeaderEquLines)
{
    // With genOrloDef on, the header lists EQU lines in groups separated by blank lines. The
    // expectation shows SYMBOL byte registers first, then SYMBOL bits, then DATA, BIT and XDATA
    // names. DISPLAY-only SHOWN, the CONSTANT K and the names holding '.' or '+' are not written.
    // Names are padded to 15 columns; a 20-character name gets one space after it.
    LoadRegisterDefsFromText(regs, "C",
                             "[C]\n"
                             "ACC E0 BYTE SYMBOL+DISPLAY\n"
                             "SHOWN 90 BYTE DISPLAY\n"
                             "AVERYLONGREGISTERNAM 91 BYTE SYMBOL\n"
                             "P1.0 90 SBIT SYMBOL\n"
                             "CY D7 SBIT SYMBOL\n"
                             "K 12 CONSTANT SYMBOL\n");
    code.Put(0x100, {0x22});
    std::string text = Source("DATA ('COUNT', 30H)\n"
                              "DATA ('COUNT+1', 31H)\n"
                              "DATA ('WIDE', 1234H)\n"
                              "BIT ('FLAG', 21H)\n"
                              "BIT ('B.2', 22H)\n"
                              "XDATA ('BUF', 0A000H)\n",
                              0x100, 0x100, true);
    EXPECT_EQ(text, "\n"
                    "ACC            EQU    0E0H\n"
                    "AVERYLONGREGISTERNAM EQU    91H\n"
                    "\n"
                    "CY             EQU    0D7H\n"
                    "\n"
                    "COUNT          EQU    30H\n"
                    "WIDE           EQU    1234H\n"
                    "\n"
                    "FLAG           EQU    21H\n"
                    "\n"
                    "BUF            EQU    0A000H\n"
                    "\n"
                    "        ORG    0100H\n"
                    "        RET    \n"
                    "\n        END\n\n");
}

TEST_F(Export, WithoutControlFileLabelsAndRegisterNames)
{
    LoadRegisterDefsFromText(regs, "C", "[C]\nACC E0 BYTE SYMBOL+DISPLAY\n");
    BuildSfrList(regs);
    UseRegisterNames(dis, regs, useOrloDef);
    // With an empty control text the SJMP target still gets a generated label: 0104h - 4 gives
    // 0100h. PUSH uses the register name. The empty groups leave only their blank lines before
    // ORG.
    code.Put(0x100, {0xC0, 0xE0, 0x80, 0xFC});
    EXPECT_EQ(Source("", 0x100, 0x103, true), "\nACC            EQU    0E0H\n\n\n"
                                              "        ORG    0100H\n"
                                              "L0100H:\n"
                                              "        PUSH   ACC\n"
                                              "        SJMP   L0100H\n"
                                              "\n        END\n\n");
}

TEST(ExportListing, LinesAndRange)
{
    TCodeImage code;
    code.Put(0, {0x85, 0xE0, 0xD0, 0x02, 0x12, 0x34});
    TRegisterDefState regs;
    // These registers have DISPLAY without SYMBOL, and the listing still prints them by name.
    LoadRegisterDefsFromText(regs, "C", "[C]\nACCUMULATORREGISTERX E0 BYTE DISPLAY\nPROGRAMSTATUSWORDREG D0 BYTE DISPLAY\n");
    BuildSfrList(regs);
    bool use = true;
    TDisassembler dis(code.Reader());
    UseRegisterNames(dis, regs, use);
    // Cut at 50 characters; the instruction at the end address is written whole.
    EXPECT_EQ(DisasmListingText(dis, 0, 3), "\n"
                                            "0000H 85E0D0 MOV   PROGRAMSTATUSWORDREG, ACCUMULAT\n"
                                            "0003H 021234 LJMP  1234H\n"
                                            "\n");
    EXPECT_EQ(DisasmListingText(dis, 4, 3), "\n\n");
}

TEST(ExportListing, WritesTheFileAndReports)
{
    test::TempDir dir;
    TCodeImage code;
    code.Put(0, {0x00, 0x22});
    TDisassembler dis(code.Reader());
    TDisasmControl control;
    TRegisterDefState regs;
    TDisAsmSettings settings;
    // The listing file's lines lose the mnemonic's padding: "RET" has no trailing blanks.
    settings.DisAsmEdit = (dir / "out.lst").string();
    settings.DisasmEnd = 1;
    RecordingMessageSink messages;
    TDisasmExportContext ctx{dis, control, regs, settings, messages, false};
    ASSERT_TRUE(ExportDisassembly(ctx));
    EXPECT_EQ(test::ReadFileText(dir / "out.lst"), "\n0000H 00     NOP\n0001H 22     RET\n\n");
    ASSERT_EQ(messages.entries.size(), 1u);
    // On success there is one report of kind 2 and link 1, carrying the file name and message 1063
    // followed by ": " and the path.
    EXPECT_EQ(messages.entries[0].kind, 2);
    EXPECT_EQ(messages.entries[0].link, 1);
    EXPECT_EQ(messages.entries[0].fileName, settings.DisAsmEdit);
    EXPECT_EQ(messages.entries[0].text, GetMessageText(1063, false) + ": " + settings.DisAsmEdit);

    // A file that cannot be written: message 101, the name and why.
    settings.DisAsmEdit = (dir / "missing" / "out.lst").string();
    messages.entries.clear();
    EXPECT_FALSE(ExportDisassembly(ctx));
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_EQ(messages.entries[0].kind, 0);
    EXPECT_EQ(messages.entries[0].link, 4);
    const std::string &text = messages.entries[0].text;
    // rfind from position 0 equal to 0 tests that the text starts with message 101, the path and "
    // (".
    EXPECT_EQ(text.rfind(GetMessageText(101, false) + settings.DisAsmEdit + " (", 0), 0u) << text;
    EXPECT_NE(text.find(std::strerror(ENOENT)), std::string::npos) << text;
}

TEST(ExportSource, ControlFileReports)
{
    test::TempDir dir;
    TCodeImage code;
    code.Put(0, {0x22});
    TDisassembler dis(code.Reader());
    TDisasmControl control;
    TRegisterDefState regs;
    TDisAsmSettings settings;
    // DisAsmMode 1 selects the source export, as out.asm's ORG/END text below shows.
    settings.DisAsmMode = 1;
    settings.GenOrloDef = false;
    settings.DisAsmEdit = (dir / "out.asm").string();
    RecordingMessageSink messages;
    TDisasmExportContext ctx{dis, control, regs, settings, messages, false};

    // A missing control file: error 102 with its name; no output.
    settings.CtrlFNEdit = (dir / "none.ctl").string() + "   ";
    EXPECT_FALSE(ExportDisassembly(ctx));
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_EQ(messages.entries[0].kind, 0);
    EXPECT_EQ(messages.entries[0].text, GetMessageText(102, false) + (dir / "none.ctl").string());
    EXPECT_FALSE(std::filesystem::exists(dir / "out.asm"));

    // An error in the control file: its message at its line and column 1.
    test::WriteFileText(dir / "bad.ctl", "REM\nDW ('W', 1-3)\n");
    settings.CtrlFNEdit = (dir / "bad.ctl").string();
    messages.entries.clear();
    EXPECT_FALSE(ExportDisassembly(ctx));
    ASSERT_EQ(messages.entries.size(), 1u);
    // The control file's error is reported against that file, on the line read and at column 1,
    // using the reader's own message number.
    EXPECT_EQ(messages.entries[0].link, 1);
    EXPECT_EQ(messages.entries[0].fileName, settings.CtrlFNEdit);
    EXPECT_EQ(messages.entries[0].line, 2);
    EXPECT_EQ(messages.entries[0].column, 1);
    EXPECT_EQ(messages.entries[0].text, GetMessageText(1074, false));
    // A control file that fails, whether missing or in error, stops the export before out.asm is
    // created.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.asm"));

    // A good one: its item, then the export's.
    test::WriteFileText(dir / "good.ctl", "CODE ('MAIN', 0)\n");
    settings.CtrlFNEdit = (dir / "good.ctl").string();
    messages.entries.clear();
    EXPECT_TRUE(ExportDisassembly(ctx));
    ASSERT_EQ(messages.entries.size(), 2u);
    EXPECT_EQ(messages.entries[0].kind, 2);
    EXPECT_EQ(messages.entries[0].text, GetMessageText(1072, false) + settings.CtrlFNEdit);
    EXPECT_EQ(messages.entries[1].text, GetMessageText(1063, false) + ": " + settings.DisAsmEdit);
    EXPECT_EQ(test::ReadFileText(dir / "out.asm"), "\n        ORG    0000H\nMAIN:\n        RET    \n\n        END\n\n");
    // Export mode is switched off again once the export returns.
    EXPECT_EQ(dis.DisasmExportActive, 0);
}

} // namespace
} // namespace orlo
