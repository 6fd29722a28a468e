// Instruction forms of the built-in assembler: every operand form with its
// bytes, the generic JMP and CALL, and the forms of this dialect only.
#include "AsmTestSupport.h"

#include <gtest/gtest.h>

using namespace orlo;
using namespace orlo::test;

namespace {

// One instruction line and its expected bytes in hex.
struct FormCase {
    const char *line;
    const char *bytes;
};

// Each line is assembled alone at 1000H.
const FormCase Forms[] = {
    {"ADD A,R3", "2B"}, {"ADD A,@R1", "27"}, {"ADD A,#12H", "24 12"}, {"ADD A,30H", "25 30"},
    {"ADDC A,R0", "38"}, {"ADDC A,@R0", "36"}, {"ADDC A,#1", "34 01"}, {"ADDC A,40H", "35 40"},
    {"SUBB A,R7", "9F"}, {"SUBB A,@R1", "97"}, {"SUBB A,#2", "94 02"}, {"SUBB A,41H", "95 41"},
    {"ANL A,R2", "5A"}, {"ANL A,@R0", "56"}, {"ANL A,#0FH", "54 0F"}, {"ANL A,20H", "55 20"},
    {"ANL C,20H.1", "82 01"}, {"ANL C,/21H", "B0 21"}, {"ANL 30H,A", "52 30"}, {"ANL 30H,#7", "53 30 07"},
    {"ORL A,R1", "49"}, {"ORL A,@R1", "47"}, {"ORL A,#80H", "44 80"}, {"ORL A,22H", "45 22"},
    {"ORL C,5", "72 05"}, {"ORL C,/6", "A0 06"}, {"ORL 31H,A", "42 31"}, {"ORL 31H,#1", "43 31 01"},
    {"XRL A,R4", "6C"}, {"XRL A,@R0", "66"}, {"XRL A,#0AAH", "64 AA"}, {"XRL A,23H", "65 23"},
    {"XRL 32H,A", "62 32"}, {"XRL 32H,#0FFH", "63 32 FF"},
    {"CJNE A,30H,$+3", "B5 30 00"}, {"CJNE A,#5,$", "B4 05 FD"}, {"CJNE R6,#1,$+10", "BE 01 07"},
    {"CJNE @R1,#2,$-1", "B7 02 FC"},
    {"CLR A", "E4"}, {"CLR C", "C3"}, {"CLR 7", "C2 07"}, {"CPL A", "F4"}, {"CPL C", "B3"},
    {"CPL 0D0H.5", "B2 D5"}, {"SETB C", "D3"}, {"SETB 20H.0", "D2 00"},
    {"DA A", "D4"}, {"DIV AB", "84"}, {"MUL AB", "A4"}, {"RL A", "23"}, {"RLC A", "33"}, {"RR A", "03"},
    {"RRC A", "13"}, {"SWAP A", "C4"},
    {"INC A", "04"}, {"INC R5", "0D"}, {"INC @R0", "06"}, {"INC DPTR", "A3"}, {"INC 40H", "05 40"},
    {"DEC A", "14"}, {"DEC R1", "19"}, {"DEC @R1", "17"}, {"DEC DPTR", "A5"}, {"DEC 41H", "15 41"},
    {"DJNZ R2,$", "DA FE"}, {"DJNZ 30H,$", "D5 30 FD"},
    {"JB 20H.7,$", "20 07 FD"}, {"JBC 8,$+3", "10 08 00"}, {"JNB 0A8H,$", "30 A8 FD"},
    {"JC $", "40 FE"}, {"JNC $+2", "50 00"}, {"JZ $-126", "60 80"}, {"JNZ $+129", "70 7F"}, {"SJMP $", "80 FE"},
    {"AJMP 1234H", "41 34"}, {"ACALL 17FFH", "F1 FF"}, {"LJMP 0ABCDH", "02 AB CD"}, {"LCALL 1234H", "12 12 34"},
    {"JMP @A+DPTR", "73"}, {"MOVC A,@A+DPTR", "93"}, {"MOVC A,@A+PC", "83"},
    {"MOVX A,@R0", "E2"}, {"MOVX A,@R1", "E3"}, {"MOVX A,@DPTR", "E0"}, {"MOVX @R0,A", "F2"},
    {"MOVX @R1,A", "F3"}, {"MOVX @DPTR,A", "F0"},
    {"MOV A,R7", "EF"}, {"MOV A,@R0", "E6"}, {"MOV A,#0", "74 00"}, {"MOV A,30H", "E5 30"},
    {"MOV R0,A", "F8"}, {"MOV R3,#3", "7B 03"}, {"MOV R7,40H", "AF 40"},
    {"MOV @R1,A", "F7"}, {"MOV @R0,#9", "76 09"}, {"MOV @R1,42H", "A7 42"},
    {"MOV DPTR,#1234H", "90 12 34"}, {"MOV C,20H.0", "A2 00"},
    {"MOV 30H,A", "F5 30"}, {"MOV 31H,R2", "8A 31"}, {"MOV 32H,@R1", "87 32"}, {"MOV 20H.3,C", "92 03"},
    {"MOV 33H,#44H", "75 33 44"}, {"MOV 30H,40H", "85 40 30"},
    {"PUSH 0E0H", "C0 E0"}, {"PUSH A", "C0 E0"}, {"POP 0D0H", "D0 D0"}, {"POP A", "D0 E0"},
    {"XCH A,R1", "C9"}, {"XCH A,@R0", "C6"}, {"XCH A,30H", "C5 30"}, {"XCHD A,@R1", "D7"},
    {"NOP", "00"}, {"RET", "22"}, {"RETI", "32"}, {"TRAP #5", "A5 05"},
    // Lower case, tabs, comments and expressions in operands.
    {"mov\ta , # low ( 1234h ) ; comment", "74 34"}, {"MOV ACC_,#HIGH(0ABCDH)+1", "75 E0 AC"},
};

TEST(AsmInstruction, EveryOperandFormGivesItsBytes)
{
    for (const FormCase &c : Forms) {
        AsmRun r;
        // ACC_ is defined first so the MOV ACC_ case has a direct address. After ORG 1000H the
        // program is just this line's bytes. Relative targets count from the next instruction:
        // CJNE A,#5,$ gives 1000H - 1003H = -3 = FD, and JZ $-126 gives -128 = 80.
        std::string src = std::string("ACC_ EQU 0E0H\nORG 1000H\n") + c.line + "\nEND\n";
        ASSERT_TRUE(r.Run(src)) << c.line << "\n" << r.Describe();
        EXPECT_EQ(HexBytes(r.Program()), c.bytes) << c.line;
    }
}

struct BadForm {
    const char *line;
    int error;
};

TEST(AsmInstruction, ForbiddenFormsAreRejected)
{
    // SJMP $+130 needs +128 and JZ $-127 needs -129, both just outside -128..127. AJMP 1800H and
    // ACALL 0FFFH leave the 2 KB block of the address after the instruction, 1002H, which lies in
    // 1000H..17FFH.
    const BadForm cases[] = {
        {"ADD R1,A", 331},      {"ADD A", 342},        {"ADD A,", 331},       {"XRL C,5", 331},
        {"MOV DPTR,1234H", 331}, {"MOV A,C", 331},     {"MOV R1,R2", 331},    {"MOV @R0,@R1", 331},
        {"MOVC A,@A+R0", 331},  {"MOVX A,30H", 331},   {"SETB A", 331},       {"RL B", 331},
        {"DIV A", 331},         {"MUL A,B", 331},      {"INC @DPTR", 331},    {"DJNZ A,$", 331},
        {"JMP @A+PC", 331},     {"CJNE R1,30H,$", 331}, {"XCHD A,R1", 331},   {"TRAP 5", 331},
        {"PUSH R0", 331},       {"MOV A R0", 342},     {"NOP A", 341},        {"RET 1", 341},
        {"SJMP $+130", 347},    {"JZ $-127", 347},     {"AJMP 1800H", 347},   {"ACALL 0FFFH", 347},
        {"ANL C,#1", 331},      {"ORL A,/20H", 331},
    };
    for (const BadForm &c : cases) {
        AsmRun r;
        std::string src = std::string("ORG 1000H\n") + c.line + "\nEND\n";
        EXPECT_FALSE(r.Run(src)) << c.line;
        EXPECT_EQ(r.FirstError(), c.error) << c.line << "\n" << r.Describe();
        ASSERT_FALSE(r.Items().empty());
        EXPECT_EQ(r.Items()[0].line, 2) << c.line;
    }
}

struct SourceCase {
    const char *source;
    uint32_t at;
    const char *bytes;
};

template <size_t N> void ExpectBytes(const SourceCase (&cases)[N])
{
    for (const SourceCase &c : cases) {
        AsmRun r;
        ASSERT_TRUE(r.Run(c.source)) << c.source << r.Describe();
        // Each byte takes three characters of the hex string except the last, so "80 9A" (5
        // characters) gives (5 + 1) / 3 = 2 bytes to read.
        size_t n = (std::string(c.bytes).size() + 1) / 3;
        EXPECT_EQ(HexBytes(r.Bytes(c.at, static_cast<uint32_t>(n))), c.bytes) << c.source;
    }
}

TEST(AsmInstruction, GenericJumpAndCallTakeTheShortestFormBackwardsAndTheLongOneForwards)
{
    // SJMP at 1064H back to 1000H gives 1000H - 1066H = -66H = 9A. In 1000H..17FFH, JMP 1382H
    // cannot use SJMP (reach up to 1081H), so it becomes AJMP. Bits 8..10 of the target (3) go
    // into the opcode as 01H | 3 << 5 = 61H, with 82 as the low byte.
    const SourceCase cases[] = {
        // JMP 100 bytes back: SJMP.
        {"ORG 1000H\nL: DS 100\nJMP L\n", 0x1064, "80 9A"},
        // 200 bytes back in the same 2 KB block: AJMP.
        {"ORG 1000H\nL: DS 200\nJMP L\n", 0x10C8, "01 00"},
        // In another block: LJMP.
        {"ORG 1000H\nL: NOP\nORG 1800H\nJMP L\n", 0x1800, "02 10 00"},
        // A later target is always LJMP, even when near.
        {"ORG 1000H\nJMP L\nL: NOP\n", 0x1000, "02 10 03"},
        {"ORG 1000H\nL: NOP\nCALL L\n", 0x1001, "11 00"},
        {"ORG 1000H\nL: NOP\nORG 2000H\nCALL L\n", 0x2000, "12 10 00"},
        {"ORG 1000H\nCALL L\nL: NOP\n", 0x1000, "12 10 03"},
        // The block of an AJMP is that of the address after it.
        {"ORG 7FEH\nAJMP 800H\n", 0x7FE, "01 00"},
        {"ORG 7FEH\nAJMP L\nL: NOP\n", 0x7FE, "01 00"},
        // JMP whose SJMP would just miss, in the same block: AJMP with page bits.
        {"ORG 1000H\nJMP 1382H\n", 0x1000, "61 82"},
    };
    ExpectBytes(cases);
    AsmRun r;
    // After AJMP at 7FEH the next address is 800H, in block 800H..FFFH, so 7F0H is out of reach
    // and fails with 347.
    EXPECT_FALSE(r.Run("ORG 7FEH\nAJMP 7F0H\n"));
    EXPECT_EQ(r.FirstError(), 347);
}

TEST(AsmInstruction, ForwardOperandsArePatchedWhenTheSymbolIsDefined)
{
    // A bit address x.n is encoded as (x - 20H) * 8 + n, so 21H.2 is 10 (0A). MOV direct,direct
    // puts the source byte before the destination (85 40 30). The AJMP to 345H gets page 3 in its
    // opcode (61).
    const SourceCase cases[] = {
        {"MOV 30H,#K\nK EQU 5\n", 0, "75 30 05"},
        {"MOV V,#1\nMOV A,V\nV EQU 31H\n", 0, "75 31 01 E5 31"},
        {"MOV D1,D2\nD1 EQU 30H\nD2 EQU 40H\n", 0, "85 40 30"},
        {"SETB F\nJB F,L\nL: NOP\nF EQU 21H.2\n", 0, "D2 0A 20 0A 00 00"},
        {"SJMP L\nNOP\nL: NOP\n", 0, "80 01 00 00"},
        {"CJNE A,#K,L\nL: NOP\nK EQU 7\n", 0, "B4 07 00 00"},
        {"DJNZ V,L\nL: NOP\nV EQU 30H\n", 0, "D5 30 00 00"},
        {"AJMP L\nORG 345H\nL: NOP\n", 0, "61 45"},
        {"ACALL L\nORG 7FFH\nL: NOP\n", 0, "F1 FF"},
        {"LCALL L\nL: RET\n", 0, "12 00 03 22"},
        {"MOV DPTR,#T\nT: DB 1\n", 0, "90 00 03 01"},
        {"PUSH R\nR EQU 0D0H\n", 0, "C0 D0"},
        {"TRAP #K\nK EQU 9\n", 0, "A5 09"},
        // A label used before and after its definition.
        {"SJMP L\nL: SJMP L\n", 0, "80 00 80 FE"},
    };
    ExpectBytes(cases);
}

TEST(AsmInstruction, ForwardTargetsOutOfReachAreReportedAtTheLabel)
{
    const BadForm cases[] = {
        {"SJMP L\nDS 130\nL: NOP\n", 3},
        {"AJMP L\nORG 800H\nL: NOP\n", 3},
        {"JNZ L\nDS 128\nL: NOP\n", 3},
    };
    for (const BadForm &c : cases) {
        AsmRun r;
        EXPECT_FALSE(r.Run(c.line));
        EXPECT_EQ(r.FirstError(), 347) << c.line;
        ASSERT_FALSE(r.Items().empty());
        EXPECT_EQ(r.Items()[0].line, c.error) << c.line;
        EXPECT_NE(r.Items()[0].text.find(": L"), std::string::npos) << r.Items()[0].text;
    }
    // 127 ahead still reaches.
    AsmRun ok;
    // DS 127 leaves L exactly 127 past the JNZ's end, encoded as 7F.
    EXPECT_TRUE(ok.Run("JNZ L\nDS 127\nL: NOP\n")) << ok.Describe();
    EXPECT_EQ(HexBytes(ok.Bytes(0, 2)), "70 7F");
}

TEST(AsmInstruction, AForwardSymbolInsideAnExpressionIsUnknown)
{
    AsmRun r;
    // K is not yet known when K+1 is computed, so this fails with 303 naming K instead of being
    // patched later.
    EXPECT_FALSE(r.Run("MOV A,#K+1\nK EQU 1\n"));
    EXPECT_EQ(r.FirstError(), 303);
    EXPECT_NE(r.Items()[0].text.find(": K"), std::string::npos);
}

TEST(AsmInstruction, ClassifyWordTellsMnemonicsFromDataDirectives)
{
    // Mnemonics give 2 and DB or DW give 0. Every other word gives 1: DS, EQU, ORG, A, unknown
    // words, partial or overlong mnemonics, and the lower-case mov, so the check depends on case.
    const std::pair<const char *, int> cases[] = {{"MOV", 2}, {"ACALL", 2}, {"XRL", 2}, {"TRAP", 2}, {"DB", 0},
                                                  {"DW", 0},  {"DS", 1},    {"EQU", 1}, {"ORG", 1},  {"A", 1},
                                                  {"FOO", 1}, {"MO", 1},    {"MOVXX", 1}, {"mov", 1}};
    for (auto [word, want] : cases)
        EXPECT_EQ(ClassifyAsmWord(word), want) << word;
}

} // namespace
