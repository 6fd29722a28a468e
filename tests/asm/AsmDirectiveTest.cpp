// Directives, segments, procedures, source files and the limits of the
// built-in assembler.
#include "AsmTestSupport.h"

#include <gtest/gtest.h>

using namespace orlo;
using namespace orlo::test;

namespace {

// One source, and its program as two-digit hex bytes separated by blanks. An empty string means no
// bytes are expected.
struct ProgramCase {
    const char *source;
    const char *program; // bytes from CodeLow to CodeHigh
};

TEST(AsmDirective, DirectivesProduceTheirBytes)
{
    // Addresses that ORG or DS skip read as FF in the program. Values are cut to their low byte in
    // DB (300 is 12Ch, giving 2C), and DW stores the high byte first. A one-character string in DW
    // gets a zero high byte. In "DW F / F: NOP", F is 2 because the DW occupies bytes 0 and 1.
    const ProgramCase cases[] = {
        {"DB 'AB', 1 2, 3\n", "41 42 01 02 03"},
        {"DW 'AB', 1234H\n", "41 42 12 34"},
        {"DW 'A', -1\n", "00 41 FF FF"},
        {"DB 300, -1, LOW(1234H)\n", "2C FF 34"},
        {"DB F, 'xy'\nF EQU 7\n", "07 78 79"},
        {"DW F\nF: NOP\n", "00 02 00"},
        {"ORG 100H\nDB 1\nORG 104H\nDB 2\n", "01 FF FF FF 02"},
        {"DB 1\nDS 2\nDB 2\n", "01 FF FF 02"},
        {"NOP\nX EQU $\nDB X\n", "00 00"},     // "$" is the last instruction's address
        {"DB 5,6\nX EQU $\nDB X\n", "05 06 00"}, // and DB's first byte
        {"ORG 20H\nX EQU $\nDB X\n", "20"},
        {"DS 3\nX EQU $\nDB X\n", "FF FF FF 03"},
        {"CSEG AT 10H\nX EQU $\nDB X\n", "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 10"},
        {"IF 1 = 2\nDB 1\nELSE\nDB 2\nENDIF\n", "02"},
        {"IF 2 = 2\nDB 1\nELSE\nDB 2\nENDIF\n", "01"},
        {"IF 1 = 2\nIF 1 = 1\nDB 1\nELSE\nDB 2\nENDIF\nDB 3\nELSE\nDB 4\nENDIF\nDB 5\n", "04 05"},
        {"IF 1 = 1\nIF 1 = 2\nDB 1\nELSE\nDB 2\nENDIF\nDB 3\nENDIF\n", "02 03"},
        {"K EQU 3\nIF K = 3\nDB K\nENDIF\n", "03"},
        {"IF 1 = 2\n?? anything $NOMOD51 'unclosed\nENDIF\nDB 9\n", ""}, // only the first token is read
        {"TITLE 'T'\nPAGE\nNOP\n", "00"},
        {"X DATA 30H\nY BIT 20H.1\nZ XDATA 1000H\nW = 5\nDB X, Y, HIGH(Z), W\n", "30 01 10 05"},
    };
    for (const ProgramCase &c : cases) {
        AsmRun r;
        bool ok = r.Run(c.source);
        // This case is picked out by its text, so its empty expected program is never compared.
        if (std::string(c.source).find("'unclosed") != std::string::npos) {
            // The skipped line starts with "??": reading its first token fails.
            EXPECT_FALSE(ok);
            // The failure is expected even though the line sits in the false branch of an IF.
            EXPECT_EQ(r.FirstError(), 336);
            continue;
        }
        // The first failing case stops the test, showing the source and everything AsmRun
        // reported.
        ASSERT_TRUE(ok) << c.source << "\n" << r.Describe();
        EXPECT_EQ(HexBytes(r.Program()), c.program) << c.source;
    }
}

// From the table: every assignment form (EQU, DATA, BIT, XDATA, =) gets type 10 and segment 5.
// Code labels get type 15 and segment 0. Labels on DS or DBIT get type 3, with segment 2 in DSEG,
// 3 in ISEG, 1 in XSEG and 4 in BSEG.
TEST(AsmDirective, AssignmentsAndLabelsCarryTypeAndSegment)
{
    AsmRun r;
    // V2 is 32H because V1's DS 2 takes 30H and 31H. B2 is 9 because DBIT 1 moves the bit address
    // on by one. L2 is 1 because CSEG resumes code after L1's NOP at 0.
    ASSERT_TRUE(r.Run("A1 EQU 1\nA2 DATA 2\nA3 BIT 3\nA4 XDATA 4\nA5 = 5\nL1: NOP\nDSEG AT 30H\nV1: DS 2\n"
                      "V2: DS 1\nISEG AT 80H\nI1: DS 1\nXSEG AT 1000H\nX1: DS 10\nBSEG AT 8\nB1: DBIT 1\n"
                      "B2: DBIT 1\nCSEG\nL2: NOP\n"))
        << r.Describe();
    struct Want {
        const char *name;
        uint16_t value;
        uint8_t type, segment;
    };
    const Want want[] = {{"A1", 1, 10, 5},    {"A2", 2, 10, 5},     {"A3", 3, 10, 5},  {"A4", 4, 10, 5},
                         {"A5", 5, 10, 5},    {"L1", 0, 15, 0},     {"V1", 0x30, 3, 2}, {"V2", 0x32, 3, 2},
                         {"I1", 0x80, 3, 3},  {"X1", 0x1000, 3, 1}, {"B1", 8, 3, 4},   {"B2", 9, 3, 4},
                         {"L2", 1, 15, 0}};
    for (const Want &w : want) {
        const TAsmSymbol *s = r.Asm.FindGlobalSymbol(w.name);
        ASSERT_NE(s, nullptr) << w.name;
        EXPECT_TRUE(s->Defined) << w.name;
        EXPECT_EQ(s->Value, w.value) << w.name;
        EXPECT_EQ(s->Type, w.type) << w.name;
        EXPECT_EQ(s->Segment, w.segment) << w.name;
    }
}

// An error number and the 1-based line in MAIN.ASM where it must be reported.
struct ErrorCase {
    const char *source;
    int error;
    int line;
};

TEST(AsmDirective, EachUserErrorIsReportedAtItsLine)
{
    // An IF left open is reported at the source's last line or at END. Nine nested IFs fail at the
    // ninth, so eight levels fit. For error 369, each source runs a segment past 255: DSEG AT 256,
    // DS 100 then 200 (ends at 300), ISEG AT 0FFH plus 2, BSEG AT 300, and DBIT 200 then 57 (257
    // bits).
    const ErrorCase cases[] = {
        {"NOP\n$NOMOD51\n", 334, 2},
        {"PUBLIC X\n", 330, 1},
        {"NAME FOO\n", 330, 1},
        {"USING 0\n", 330, 1},
        {"RSEG CODE\n", 330, 1},
        {"X: X: NOP\n", 334, 1},
        {"X EQU 1\nX EQU 2\n", 334, 2},
        {"ORG 200H\nNOP\nORG 100H\n", 346, 3},
        {"DSEG\nNOP\n", 365, 2},
        {"DSEG\nDB 1\n", 365, 2},
        {"ISEG\nDW 1\n", 365, 2},
        {"XSEG\nORG 0\n", 365, 2},
        {"BSEG\nPROC P\n", 365, 2},
        {"DSEG\nUSES 'X.BIN'\n", 365, 2},
        {"DSEG\nDS 100\nDS 200\n", 369, 3},
        {"DSEG AT 256\n", 369, 1},
        {"ISEG AT 0FFH\nDS 2\n", 369, 2},
        {"BSEG AT 300\n", 369, 1},
        {"BSEG\nDS 1\n", 368, 2},
        {"DBIT 1\n", 367, 1},
        {"DSEG\nDBIT 1\n", 367, 2},
        {"BSEG\nDBIT 200\nDBIT 57\n", 369, 3},
        {"IF 1\nENDIF\n", 364, 1},
        {"IF 1 = 1 NOP\nENDIF\n", 341, 1},
        {"ELSE\n", 362, 1},
        {"ENDIF\n", 362, 1},
        {"IF 1 = 1\nELSE\nELSE\nENDIF\n", 363, 3},
        {"IF 1 = 2\nELSE\nELSE\nENDIF\n", 363, 3},
        {"IF 1 = 2\nIF 1 = 1\nELSE\nELSE\nENDIF\nENDIF\n", 363, 4},
        {"IF 1 = 1\nNOP\n", 363, 2},
        {"IF 1 = 2\nNOP\n", 363, 2},
        {"IF 1 = 1\nNOP\nEND\n", 363, 3},
        {"IF 1=1\nIF 1=1\nIF 1=1\nIF 1=1\nIF 1=1\nIF 1=1\nIF 1=1\nIF 1=1\nIF 1=1\n", 359, 9},
        {"IF 1=2\nIF 1=1\nIF 1=1\nIF 1=1\nIF 1=1\nIF 1=1\nIF 1=1\nIF 1=1\nIF 1=1\n", 359, 9},
        {"TITLE 5\n", 357, 1},
        {"TITLE\n", 357, 1},
        {"INCLUDE 5\n", 345, 1},
        {"USES X\n", 345, 1},
        {"INCLUDE 'A.ASM' NOP\n", 341, 1},
        {"USES 'B.BIN' 1\n", 341, 1},
        {"NOP\nINCLUDE 'NOFILE.ASM'\n", 102, 2},
        {"USES 'NOFILE.BIN'\n", 102, 1},
        {"PROC P\nP: NOP\n", 356, 2},
        {"PROC P\nP: NOP\nPROC Q\n", 351, 3},
        {"PROC P\nNOP\nEND\n", 344, 3},
        {"X EQU 1\nPROC X\n", 343, 2},
        {"PROC P, P\n", 343, 1},
        {"PROC 5\n", 343, 1},
        {"G: NOP\nPROC P\nP: NOP\nG: NOP\nEND\n", 334, 4},
        {"CALL Q\nPROC P\nP: NOP\nQ: NOP\nEND\n", 334, 4},
        {"NOP NOP\n", 341, 1},
        {"MOV A,#1 2\n", 341, 1},
        {"NOP\nNOP\nNOP\nNOP\nNOP\nNOP\nMOV A,\nNOP\n", 331, 7},
        {"NOP\nNOP\nMOV A\n\n", 342, 3},
        {"5\n", 334, 1},
        {"(\n", 334, 1},
        {"DS\n", 331, 1},
        {"L: EQU 5\n", 334, 1},
    };
    for (const ErrorCase &c : cases) {
        AsmRun r;
        EXPECT_FALSE(r.Run(c.source)) << c.source;
        EXPECT_EQ(r.FirstError(), c.error) << c.source << "\n" << r.Describe();
        // Exactly one item must come back, so the expected line is that of the only report.
        ASSERT_EQ(r.Items().size(), 1u) << c.source << r.Describe();
        EXPECT_EQ(r.Items()[0].line, c.line) << c.source;
        EXPECT_EQ(r.Items()[0].fileName, "MAIN.ASM") << c.source;
        // A failed assembly leaves no debug information loaded.
        EXPECT_FALSE(r.Asm.DebugInfoLoaded);
    }
}

TEST(AsmDirective, UndefinedProcedureEntryIsNamed)
{
    AsmRun r;
    // Q is named as an entry but never defined, so the error comes at END. Its message carries Q,
    // and AsmReportedSymbol keeps the name.
    EXPECT_FALSE(r.Run("PROC P, Q\nP: NOP\nEND\n"));
    ASSERT_EQ(r.FirstError(), 344);
    EXPECT_TRUE(r.Items()[0].text.ends_with(GetMessageText(344, false, "Q"))) << r.Items()[0].text;
    EXPECT_EQ(r.Asm.AsmReportedSymbol, "Q");
}

TEST(AsmDirective, CodeBeyondTheChipIsOutOfRange)
{
    // With 0FFFH as the highest code address, one NOP at 0FFFH fits. A second NOP at 1000H fails
    // with 354, reported at its own line.
    AsmRun fits;
    fits.Asm.Options.HighestCodeAddress = 0x0FFF;
    EXPECT_TRUE(fits.Run("ORG 0FFFH\nNOP\n")) << fits.Describe();
    AsmRun past;
    past.Asm.Options.HighestCodeAddress = 0x0FFF;
    EXPECT_FALSE(past.Run("ORG 0FFFH\nNOP\nNOP\n"));
    EXPECT_EQ(past.FirstError(), 354);
    EXPECT_EQ(past.Items()[0].line, 3);
    // Nothing is written past the end of the 64 KB code space.
    AsmRun wrap;
    // The code buffer is made twice the code space and filled with EEh, so any write past FFFFh
    // would show at 10000h.
    wrap.Code.assign(0x20000, 0xEE);
    // DB 1,2,3,4 at FFFEh would run to 10001h, so the line fails and the byte at 10000h must keep
    // its EEh.
    EXPECT_FALSE(wrap.Run("ORG 0FFFEH\nDB 1,2,3,4\n"));
    EXPECT_EQ(wrap.FirstError(), 354);
    EXPECT_EQ(wrap.Code[0x10000], 0xEE);
    AsmRun ds;
    // DS alone past FFFFh is refused too, although it writes nothing.
    EXPECT_FALSE(ds.Run("ORG 0FFFFH\nDS 2\n"));
    EXPECT_EQ(ds.FirstError(), 354);
}

TEST(AsmDirective, CodeLowIsTheFirstOrgBeforeAnyCodeAndAnEmptyProgramHasAnEmptyRange)
{
    struct Case {
        const char *source;
        int32_t low, high;
    };
    // CodeHigh is the last code byte. A source with no code gives the range 0 to -1. An ORG with
    // no code after it gives a high one below the low, as with 100H and FFH. In "CSEG AT 100H,
    // NOP, CSEG AT 0, LJMP 100H", the LJMP at 0 lowers CodeLow to 0, and CodeHigh stays at the NOP
    // at 100H.
    const Case cases[] = {
        {"ORG 0\nORG 100H\nNOP\n", 0, 0x100},
        {"ORG 100H\nORG 200H\nNOP\n", 0x100, 0x200},
        {"NOP\nORG 100H\nNOP\n", 0, 0x100},
        {"ORG 30H\nNOP\nNOP\nEND\n", 0x30, 0x31},
        {"X EQU 1\n", 0, -1},
        {"ORG 100H\nEND\n", 0x100, 0xFF},
        {"DSEG\nV: DS 4\n", 0, -1},
        {"", 0, -1},
        // Code placed below earlier code with CSEG AT (vectors after the
        // main program) stays inside the range.
        {"CSEG AT 100H\nNOP\nCSEG AT 0\nLJMP 100H\n", 0, 0x100},
        {"ORG 100H\nNOP\nCSEG AT 0\nLJMP 100H\n", 0, 0x100},
        {"CSEG AT 100H\nNOP\nNOP\nCSEG AT 0BH\nRETI\nCSEG AT 3\nRETI\nEND\n", 0, 0x101},
        {"ORG 200H\nNOP\nCSEG AT 180H\nNOP\nEND\n", 0x180, 0x200},
    };
    for (const Case &c : cases) {
        AsmRun r;
        ASSERT_TRUE(r.Run(c.source)) << c.source << r.Describe();
        EXPECT_EQ(r.Asm.CodeLow, c.low) << c.source;
        EXPECT_EQ(r.Asm.CodeHigh, c.high) << c.source;
    }
}

TEST(AsmDirective, ProceduresKeepTheirLocalsApart)
{
    AsmRun r;
    ASSERT_TRUE(r.Run("PROC P1\nP1: SJMP L\nL: RET\nEND\n"
                      "PROC P2\nP2: SJMP L\nNOP\nL: RET\nEND\n"
                      "CALL P1\nCALL P2\n"))
        << r.Describe();
    // P1 at 0 is SJMP L (80 00), then L: RET at 2. P2 at 3 jumps over its NOP to its own L at 6
    // (80 01). The two CALLs become ACALLs to 0 and 3 (11 00, 11 03).
    EXPECT_EQ(HexBytes(r.Program()), "80 00 22 80 01 00 22 11 00 11 03");
    // Each L stays inside its procedure, so no global L exists.
    EXPECT_EQ(r.Asm.FindGlobalSymbol("L"), nullptr);
    ASSERT_EQ(r.Asm.AsmProcedures.size(), 2u);
    const TAsmProcedureScope &p2 = r.Asm.AsmProcedures[1];
    EXPECT_EQ(p2.Name, "P2");
    // Entry is the address of P2. Lowest and Highest span its code, 3 to 6, and its local L has
    // the code-label type 15.
    EXPECT_EQ(p2.Entry, 3);
    EXPECT_EQ(p2.Lowest, 3);
    EXPECT_EQ(p2.Highest, 6);
    ASSERT_EQ(p2.Symbols.size(), 2u);
    EXPECT_EQ(p2.Symbols[0].Name, "P2");
    EXPECT_EQ(p2.Symbols[1].Name, "L");
    EXPECT_EQ(p2.Symbols[1].Address, 6);
    EXPECT_EQ(p2.Symbols[1].TypeIndex, 15);
}

TEST(AsmDirective, ALocalNameNeverDefinedBecomesGlobalAtTheProcedureEnd)
{
    AsmRun r;
    // OUT is used in P but not defined there, so at END it becomes global and is resolved when
    // OUT: appears at 4, giving LJMP 0004.
    ASSERT_TRUE(r.Run("PROC P\nP: LJMP OUT\nEND\nNOP\nOUT: RET\n")) << r.Describe();
    EXPECT_EQ(HexBytes(r.Program()), "02 00 04 00 22");
    const TAsmSymbol *s = r.Asm.FindGlobalSymbol("OUT");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Value, 4u);
    ASSERT_EQ(r.Asm.AsmProcedures.size(), 1u);
    ASSERT_EQ(r.Asm.AsmProcedures[0].Symbols.size(), 2u);
    EXPECT_EQ(r.Asm.AsmProcedures[0].Symbols[1].Name, "OUT");
    // The procedure record still lists OUT, with the global's address.
    EXPECT_EQ(r.Asm.AsmProcedures[0].Symbols[1].Address, 4); // the global's value
    // A procedure without entries is named by nothing and entered at its start.
    AsmRun anon;
    ASSERT_TRUE(anon.Run("NOP\nPROC\nX: NOP\nEND\n")) << anon.Describe();
    ASSERT_EQ(anon.Asm.AsmProcedures.size(), 1u);
    EXPECT_EQ(anon.Asm.AsmProcedures[0].Name, "");
    // Entry is 1 because the NOP at 0 comes before the PROC.
    EXPECT_EQ(anon.Asm.AsmProcedures[0].Entry, 1);
}

TEST(AsmDirective, IncludeFilesNestAndEndOnlyThemselves)
{
    AsmRun r;
    // 'a.inc' finds A.INC, and "sub\b" finds sub/B.asm. The END in A.INC ends only that file, so
    // its DB 99 is never assembled and the main source goes on to DB 4.
    ASSERT_TRUE(r.Run("DB 1\nINCLUDE 'a.inc'\nDB 4\nEND\n",
                      {{"A.INC", "DB 2\nINCLUDE \"sub\\b\"\nEND\nDB 99\n"}, {"sub/B.asm", "DB 3"}}))
        << r.Describe();
    EXPECT_EQ(HexBytes(r.Program()), "01 02 03 04");
    // The two include files are entries 2 and 3. B.asm holds only the byte at 2, and entry 1 ends
    // at 3, where DB 4 lands.
    ASSERT_EQ(r.Asm.AsmSourceFileCount, 4);
    EXPECT_TRUE(r.Asm.AsmSourceFiles[2].FileName.ends_with("A.INC")) << r.Asm.AsmSourceFiles[2].FileName;
    EXPECT_TRUE(r.Asm.AsmSourceFiles[3].FileName.ends_with("sub/B.asm")) << r.Asm.AsmSourceFiles[3].FileName;
    EXPECT_EQ(r.Asm.AsmSourceFiles[3].FirstAddress, 2);
    EXPECT_EQ(r.Asm.AsmSourceFiles[3].LastAddress, 2);
    EXPECT_EQ(r.Asm.AsmSourceFiles[1].LastAddress, 3);
}

TEST(AsmDirective, SixteenOpenFilesWorkAndASeventeenthIsRefused)
{
    for (int depth : {15, 16}) {
        AsmRun r;
        std::map<std::string, std::string> files;
        for (int i = 1; i <= depth; ++i)
            files["I" + std::to_string(i) + ".ASM"] =
                "DB " + std::to_string(i) + "\n" + (i < depth ? "INCLUDE 'I" + std::to_string(i + 1) + "'\n" : "");
        bool ok = r.Run("INCLUDE 'I1'\n", files);
        if (depth == 15) {
            EXPECT_TRUE(ok) << r.Describe();
            EXPECT_EQ(r.Program().size(), 15u);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(r.FirstError(), 338);
            EXPECT_EQ(r.Items()[0].fileName, "I15.ASM");
            EXPECT_EQ(r.Items()[0].line, 2);
        }
    }
}

TEST(AsmDirective, AnErrorInsideAnIncludeNamesThatFileAndTheNextAssemblyIsClean)
{
    AsmRun r;
    EXPECT_FALSE(r.Run("NOP\nINCLUDE 'B.ASM'\nNOP\n", {{"B.ASM", "NOP\nMOV A,#UNDEF+1\n"}}));
    ASSERT_EQ(r.Items().size(), 1u);
    EXPECT_EQ(r.Items()[0].number, 303);
    EXPECT_EQ(r.Items()[0].fileName, "B.ASM");
    EXPECT_EQ(r.Items()[0].line, 2);
    // After B.ASM is rewritten to a lone NOP, Again must succeed with no items left from the
    // failed run and three NOPs.
    WriteFileText(r.Dir / "B.ASM", "NOP\n");
    EXPECT_TRUE(r.Again()) << r.Describe();
    EXPECT_TRUE(r.Items().empty());
    EXPECT_EQ(HexBytes(r.Program()), "00 00 00");
}

TEST(AsmDirective, AnEndMarkEndsItsFile)
{
    AsmRun r;
    // In the main source the 1Ah byte after DB 2 ends the file, so DB 3 and the INCLUDE are never
    // read, giving 01 02.
    ASSERT_TRUE(r.Run(std::string("DB 1\nDB 2\x1a") + "DB 3\n" + "INCLUDE 'X'\n",
                      {{"X.ASM", std::string("DB 4\n\x1a DB 5\n")}}))
        << r.Describe();
    EXPECT_EQ(HexBytes(r.Program()), "01 02");
    AsmRun inc;
    // An end mark in the middle of an included line ends only that file. DB 5 is dropped and the
    // main source continues with DB 6.
    ASSERT_TRUE(inc.Run("INCLUDE 'X'\nDB 6\n", {{"X.ASM", std::string("DB 4\x1a DB 5\n")}})) << inc.Describe();
    EXPECT_EQ(HexBytes(inc.Program()), "04 06");
}

TEST(AsmDirective, UsesReadsABinaryFileIntoTheCode)
{
    AsmRun r;
    // USES copies the three file bytes to addresses 1..3, so $ after it is 4 and DB X gives 04.
    ASSERT_TRUE(r.Run("NOP\nUSES 'data.bin'\nX EQU $\nDB X\n", {{"DATA.BIN", std::string("\x01\x02\x03", 3)}}))
        << r.Describe();
    EXPECT_EQ(HexBytes(r.Program()), "00 01 02 03 04");
    ASSERT_EQ(r.Asm.AsmUsesFiles.size(), 1u);
    EXPECT_EQ(r.Asm.AsmUsesFiles[0].filename(), "DATA.BIN");
    AsmRun big;
    // Three bytes from FFFEh would end at 10000h, so the line fails with 354. From FFFDh they end
    // exactly at FFFFh, which is accepted.
    EXPECT_FALSE(big.Run("ORG 0FFFEH\nUSES 'D.BIN'\n", {{"D.BIN", "abc"}}));
    EXPECT_EQ(big.FirstError(), 354);
    AsmRun exact;
    EXPECT_TRUE(exact.Run("ORG 0FFFDH\nUSES 'D.BIN'\n", {{"D.BIN", "abc"}})) << exact.Describe();
    EXPECT_EQ(exact.Asm.CodeHigh, 0xFFFF);
}

TEST(AsmDirective, PredefinedRegisterNames)
{
    const std::vector<TAsmPredefinedSymbol> regs = {{"ACC", 0xE0}, {"A", 0xE0}, {"psw", 0xD0}, {"B", 0xF0}};
    AsmRun on;
    // With PredefineSfr on, ACC resolves to E0h, so PUSH ACC gives C0 E0 and ACC is entered like
    // an EQU, with type 10 and segment 5.
    on.Asm.Options.PredefineSfr = true;
    on.Asm.Options.PredefinedSymbols = regs;
    ASSERT_TRUE(on.Run("PUSH ACC\nMOV B,#1\n")) << on.Describe();
    EXPECT_EQ(HexBytes(on.Program()), "C0 E0 75 F0 01");
    const TAsmSymbol *acc = on.Asm.FindGlobalSymbol("ACC");
    ASSERT_NE(acc, nullptr);
    EXPECT_EQ(acc->Type, 10);
    EXPECT_EQ(acc->Segment, 5);
    // A is a keyword, so the list entry for it never becomes a symbol.
    EXPECT_EQ(on.Asm.FindGlobalSymbol("A"), nullptr); // a keyword is never defined
    AsmRun label;
    label.Asm.Options.PredefineSfr = true;
    label.Asm.Options.PredefinedSymbols = regs;
    EXPECT_FALSE(label.Run("ACC: NOP\n"));
    EXPECT_EQ(label.FirstError(), 334);
    AsmRun lower;
    lower.Asm.Options.PredefineSfr = true;
    lower.Asm.Options.PredefinedSymbols = regs;
    // The list spells it "psw", and PSW in the source does not find it, failing with 353 like any
    // unknown name.
    EXPECT_FALSE(lower.Run("PUSH PSW\n")); // names are taken as stored
    EXPECT_EQ(lower.FirstError(), 353);
    // Without PredefineSfr the list is ignored.
    AsmRun off;
    off.Asm.Options.PredefinedSymbols = regs;
    EXPECT_FALSE(off.Run("PUSH ACC\n"));
    EXPECT_EQ(off.FirstError(), 353);
}

TEST(AsmDirective, AssemblingTwiceGivesTheSameResult)
{
    AsmRun r;
    // With the listing on, a second run of the same source must reproduce the code, each
    // line-table address and file number, the listing text and the three source files, and leave
    // no items.
    r.Asm.Options.ListingEnabled = true;
    const std::string src = "TITLE 'Second'\nPROC P\nP: SJMP L\nL: RET\nEND\nDB 'x'\nJMP FWD\nFWD: NOP\nINCLUDE 'I'\n";
    ASSERT_TRUE(r.Run(src, {{"I.ASM", "NOP\n"}})) << r.Describe();
    auto code = r.Code;
    auto table = r.Asm.AsmLineTable;
    std::string listing = ReadFileText(r.Asm.ListingPath);
    auto files = r.Asm.AsmSourceFiles;
    ASSERT_TRUE(r.Again()) << r.Describe();
    EXPECT_EQ(r.Code, code);
    ASSERT_EQ(r.Asm.AsmLineTable.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(r.Asm.AsmLineTable[i].Address, table[i].Address);
        EXPECT_EQ(r.Asm.AsmLineTable[i].FileNo, table[i].FileNo);
    }
    EXPECT_EQ(ReadFileText(r.Asm.ListingPath), listing);
    EXPECT_EQ(r.Asm.AsmSourceFileCount, 3);
    EXPECT_EQ(r.Asm.AsmSourceFiles[2].FileName, files[2].FileName);
    EXPECT_TRUE(r.Items().empty());
}

// Sources that fill the assembler's tables.
TEST(AsmLimits, FullTablesGiveAnErrorInsteadOfOverrunning)
{
    {
        // 32768 different global names fill the table; the next is refused.
        std::string src;
        for (int i = 0; i < 32768; ++i)
            src += "S" + std::to_string(i) + " EQU 1\n";
        AsmRun full;
        EXPECT_TRUE(full.Run(src)) << full.Describe();
        AsmRun over;
        EXPECT_FALSE(over.Run(src + "T EQU 2\n"));
        EXPECT_EQ(over.FirstError(), 348);
        EXPECT_EQ(over.Items()[0].line, 32769);
    }
    {
        // 8192 pending forward references fit in the fix-up pool, 8193 do not.
        std::string src;
        // 8192 uses of F before its definition fit; the 8193rd fails with 348 at its line.
        for (int i = 0; i < 8192; ++i)
            src += "MOV A,#F\n";
        AsmRun fits;
        EXPECT_TRUE(fits.Run(src + "F EQU 1\n")) << fits.Describe();
        AsmRun over;
        EXPECT_FALSE(over.Run(src + "MOV A,#F\nF EQU 1\n"));
        EXPECT_EQ(over.FirstError(), 348);
        EXPECT_EQ(over.Items()[0].line, 8193);
        // Resolved chains go back to the pool.
        AsmRun reuse;
        std::string again = src;
        // Each F in src becomes G. F appears only as the operand, so this gives a second set of
        // 8192 pending uses.
        for (size_t at = again.find('F'); at != std::string::npos; at = again.find('F', at))
            again[at] = 'G';
        // These fit only if F's 8192 entries are freed when F EQU 1 resolves them.
        EXPECT_TRUE(reuse.Run(src + "F EQU 1\n" + again + "G EQU 2\n")) << reuse.Describe();
    }
    {
        std::string names;
        for (int i = 0; i < 256; ++i)
            names += " P" + std::to_string(i);
        AsmRun r;
        // 256 entry names on one PROC line fail with 352.
        EXPECT_FALSE(r.Run("PROC" + names + "\n"));
        EXPECT_EQ(r.FirstError(), 352);
    }
    {
        // File numbers 1..255: the 255th opening of an INCLUDE is the 256th file.
        std::string src;
        for (int i = 0; i < 255; ++i)
            src += "INCLUDE 'E'\n";
        AsmRun r;
        EXPECT_FALSE(r.Run(src, {{"E.ASM", "NOP\n"}}));
        EXPECT_EQ(r.FirstError(), 349);
        EXPECT_EQ(r.Items()[0].line, 255);
        AsmRun ok;
        // Dropping the last 12 characters, one "INCLUDE 'E'\n" line, leaves 254 includes, which
        // succeed.
        EXPECT_TRUE(ok.Run(src.substr(0, src.size() - 12), {{"E.ASM", "NOP\n"}})) << ok.Describe();
    }
    {
        // A DB line of 256 bytes.
        AsmRun r;
        // A 255-character string plus one byte makes 256 bytes on one line, which fails with 355.
        // With 254 characters (255 bytes) the line assembles.
        EXPECT_FALSE(r.Run("DB '" + std::string(255, 'a') + "', 1\n"));
        EXPECT_EQ(r.FirstError(), 355);
        AsmRun ok;
        EXPECT_TRUE(ok.Run("DB '" + std::string(254, 'a') + "', 1\nDW 1,2,3\n")) << ok.Describe();
        AsmRun words;
        // DW 0 and 127 more words make 128 words, or 256 bytes, which also fails with 355.
        std::string items = "DW 0";
        for (int i = 1; i < 128; ++i)
            items += ",1";
        EXPECT_FALSE(words.Run(items + "\n"));
        EXPECT_EQ(words.FirstError(), 355);
    }
    {
        // The line-kind stream: a DB line takes two bytes of it, the file
        // items and END four more.
        std::string src;
        // 16382 DB lines at two bytes each plus four is 32768 bytes, which fits. One more DB line
        // overflows with 348.
        for (int i = 0; i < 16382; ++i)
            src += "DB 1\n";
        AsmRun fits;
        EXPECT_TRUE(fits.Run(src)) << fits.Describe();
        AsmRun over;
        EXPECT_FALSE(over.Run(src + "DB 1\n"));
        EXPECT_EQ(over.FirstError(), 348);
    }
    {
        // The procedure record buffer: many procedures with many locals.
        std::string src;
        // 200 procedures with 60 long local names each fail with 348.
        for (int p = 0; p < 200; ++p) {
            src += "PROC\n";
            for (int l = 0; l < 60; ++l)
                src += "LOCAL_NAME_OF_SOME_LENGTH_" + std::to_string(l) + " EQU 1\n";
            src += "END\n";
        }
        AsmRun r;
        EXPECT_FALSE(r.Run(src));
        EXPECT_EQ(r.FirstError(), 348);
    }
}

} // namespace
