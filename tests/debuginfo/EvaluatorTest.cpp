// The expression evaluator, the typed reads and writes, the value formatter
// and the watch item evaluation, over type records made with the OMF record
// builder and loaded through the real loader, and target memory in the
// simulator's images.
#include "EvalFixture.h"

#include <gtest/gtest.h>

using namespace orlo;
using namespace orlo::test;

namespace {

// One watch row: the expression, the display format, the dump flag (1 shows the value byte by byte
// in memory order) and the exact text the watch must produce, error texts included.
struct WatchCase {
    const char *expr;
    uint8_t format;
    uint8_t dump;
    const char *text;
};

} // namespace

// Each row is shown as a watch through the fixture's Watch helper, so the whole formatted text is
// compared, not only the value. Leading zeros on hex that starts with a letter, the bracket
// notation of pointers and the error wording are all part of the expectation.
TEST(Evaluator, WatchTextsOverEveryKindOfType)
{
    EvalFixture f;
    ASSERT_TRUE(f.load.ok);
    // Short names for the five format constants keep each table row on one line.
    constexpr uint8_t Bin = FormatBinary, Dec = FormatDecimal, Hex = FormatHex, Chr = FormatChar, Mix = FormatMixed;
    // Worked examples: ".PTS[1].Y" is 1005H because PTS starts at 1000H, an element takes three
    // bytes and Y follows the two-byte X, giving 1000H+3+2. "A[UC-160]" indexes with 0A5H-160 =
    // 165-160 = 5, and A holds ten times its index, so the result is 50. PTS has four elements, so
    // both 4 and -1 give error 311. "PTS[2].X" in Mix shows the 16-bit storage in hex, then the
    // signed value, as 0FFFFH(-1).
    const WatchCase cases[] = {
        // structures in arrays, selectors in both bracket styles
        {"PTS[1].X", Dec, 0, "300"},
        {"pts(1).y", Chr, 0, "'B'"},
        {"PTS[2].X", Dec, 0, "-1"},
        {"PTS[2].X", Mix, 0, "0FFFFH(-1)"},
        {"PTS[2].Y", Bin, 0, "10100101B"},
        {"PTS[2].Y", Hex, 0, "0A5H"},
        {"PTS[2].Y", Mix, 0, "0A5H(165)"},
        {"PTS[2].Y", Chr, 0, "'#165'"},
        {"PTS[0]", Dec, 0, "(X:1,Y:65)"},
        {"PTS", Hex, 0, "((X:0001H,Y:41H),(X:012CH,Y:42H),(X:0FFFFH,Y:0A5H),(X:0000H,Y:00H))"},
        {"PTS[4]", Dec, 0, "Error 311: Index out of range"},
        {"PTS[-1]", Dec, 0, "Error 311: Index out of range"},
        {"PTS[1].Z", Dec, 0, "Error 312: Field identifier expected"},
        {".PTS", Dec, 0, "4096"},
        {".PTS[1].Y", Hex, 0, "1005H"},
        // arrays of arrays
        {"M2", Dec, 0, "((1,2,3),(4,5,6))"},
        {"M2[1]", Dec, 0, "(4,5,6)"},
        {"M2[1][2]", Dec, 0, "6"},
        {"M2[1][3]", Dec, 0, "Error 311: Index out of range"},
        {"A[9]", Dec, 0, "90"},
        {"A(2)", Dec, 0, "20"},
        {"A[10]", Dec, 0, "Error 311: Index out of range"},
        {"A[UC-160]", Dec, 0, "50"},
        // generic pointers: in memory, in R1-R3, invalid
        {"P", Hex, 0, "[*XDATA:1003H] => (X:012CH,Y:42H)"},
        {"P->X", Dec, 0, "300"},
        {"P.Y", Chr, 0, "'B'"},
        {"*P", Dec, 0, "(X:300,Y:66)"},
        {"**P", Dec, 0, "Error 323: Invalid pointer"},
        {"RP->X", Dec, 0, "300"},
        {"BADP", Hex, 0, "Invalid pointer"},
        {"BADP->X", Hex, 0, "Error 323: Invalid pointer"},
        {"PA", Dec, 0, "[*XDATA:8192] => (0,1,0,2,0,3,0,4,0,5)"},
        // memory-specific pointers
        {"XP", Hex, 0, "[XDATA:1005H] => 42H"},
        {"*XP", Dec, 0, "66"},
        {"DP", Hex, 0, "[DATA:50H] => 0A5H"},
        {"DP", Bin, 0, "[DATA:01010000 B] => 10100101B"},
        // unions and bit fields
        {"U", Hex, 0, "(A:12H,B:1234H)"},
        {"BF", Dec, 0, "(F1:5,F2:5,C:7)"},
        {"BF", Bin, 0, "(F1:00000101 B,F2:00000101 B,C:00000111B)"},
        {"BF.F2", Mix, 0, "05H"},
        // functions
        {"FN", Hex, 0, "unsigned int function()"},
        // base types in the five formats, with and without byte display
        {"UC", Chr, 0, "'#165'"},
        {"SI", Dec, 0, "-1"},
        {"SI", Mix, 0, "0FFFFH(-1)"},
        {"UL", Hex, 0, "0A0000000H"},
        {"UL", Mix, 0, "0A0000000H(2684354560)"},
        {"SL", Mix, 0, "0A0000000H(-1610612736)"},
        {"SL", Bin, 0, "10100000 00000000 00000000 00000000 B"},
        {"SL", Bin, 1, "10100000B 00000000B 00000000B 00000000B "},
        {"SL", Dec, 1, " 160 0 0 0"},
        {"SL", Chr, 0, "'#160#0#0#0'"},
        {"UI", Hex, 1, "12H 34H "},
        {"UI", Mix, 1, "12H(18) 34H(52) "},
        {"UI", Dec, 1, "18 52"},
        {"UI", Bin, 1, "00010010B 00110100B"},
        {"UI", Chr, 0, "'#184'"},
        {"F", Dec, 0, "1.5000000"},
        {"F", Mix, 0, "0000C03FH(1.5000000)"},
        {"FLAG", Hex, 0, "TRUE"},
        {"FLAG", Bin, 0, "TRUE"},
        // registers from the register definitions; symbols first
        {"ACC", Mix, 0, "5AH(90)"},
        {"DPTRW", Hex, 0, "1234H"},
        {"UC", Hex, 0, "0A5H"},
        {"TEN*2", Dec, 0, "20"},
        {"HIDDEN", Dec, 0, "Error 303: Unknow identifier"},
        // expressions that are no designators show their value
        {"1234H", Hex, 0, "1234H"},
        {"'A'", Chr, 0, "'A'"},
        {"1<2", Dec, 0, "TRUE"},
        {"REAL(2.25)", Dec, 0, "2.2500000"},
        {"REAL3B(1.0)", Mix, 0, "018000H(1.0000000)"},
        {"REAL3D(12.5)", Mix, 0, "021250H(12.500000)"},
        {"PTS[0]+1", Dec, 0, "Error 314: Array or structure cannot here"},
        {"*P+1", Dec, 0, "Error 314: Array or structure cannot here"},
    };
    for (const WatchCase &c : cases) {
        // Name lookup starts from TargetPC (see the lookup test below), so every row is evaluated
        // from the same stop address 0.
        f.eval.TargetPC = 0;
        // The expression and the format number are streamed into the failure message, so a failing
        // row names itself.
        EXPECT_EQ(f.Watch(c.expr, c.format, c.dump), c.text) << c.expr << " format " << int(c.format);
    }
}

// TypeText spells a type in C style when its third argument is 1, and in the other notation when
// it is 0, for example "unsigned int[2][3]" against "WORD(2)(3)".
TEST(Evaluator, TypeTextsOfTheTree)
{
    EvalFixture f;
    ASSERT_TRUE(f.load.ok);
    // Looks the name up among module M's symbols and dereferences the result without a check, so
    // every name used here must exist in the fixture.
    auto type = [&](const char *name) { return LoadFixture::Symbol(f.load.Module("M"), name)->TypeIndex; };
    EXPECT_EQ(TypeText(f.load.info, type("PTS"), 1), "struct POINT[4]");
    EXPECT_EQ(TypeText(f.load.info, type("M2"), 1), "unsigned int[2][3]");
    EXPECT_EQ(TypeText(f.load.info, type("M2"), 0), "WORD(2)(3)");
    EXPECT_EQ(TypeText(f.load.info, type("P"), 1), "struct POINT *");
    EXPECT_EQ(TypeText(f.load.info, type("P"), 0), "STRUCTURE POINT *");
    EXPECT_EQ(TypeText(f.load.info, type("XP"), 1), "unsigned char XDATA *");
    EXPECT_EQ(TypeText(f.load.info, type("U"), 1), "union");
    EXPECT_EQ(TypeText(f.load.info, type("BF"), 1), "union"); // F1 and F2 share offset 0
    EXPECT_EQ(TypeText(f.load.info, type("PTS"), 0), "STRUCTURE POINT(4)");
    EXPECT_EQ(TypeText(f.load.info, type("PA"), 1), "unsigned char[10] *");
    // The same space number 5 reads as "BIT" or "CONSTANT" depending on the second argument.
    EXPECT_EQ(SymbolSpaceName(5, 0), "BIT");
    EXPECT_EQ(SymbolSpaceName(5, 1), "CONSTANT");
}

namespace {

// One expression row: the text, whether it must succeed, and the result kind and value. On failure
// the kind is unused and the value field holds the expected error code.
struct ExprCase {
    const char *text;
    bool ok;
    uint8_t kind;
    int32_t value; // the error code when not ok
};

} // namespace

// Evaluates each text with EvaluateText and checks either the kind and value or ExprErrorCode.
// Division truncates toward zero, so -7/2 gives -3 and -7 MOD 2 gives -1.
TEST(Evaluator, OperatorsPrecedenceLiteralsAndErrors)
{
    EvalFixture f;
    ASSERT_TRUE(f.load.ok);
    // Comparisons give kind 1 with 1 or 0, while NOT 0 gives kind 3 with -1. A two-character
    // literal packs its characters high first: 'AB' is 65*256+66 = 16706, and 'ABC' gives the same
    // value. A hex literal must begin with a digit, so "FFH" is an unknown name (303). The
    // quotient 80000000H/-1 is expected back as 80000000H with kind 5, not as an error.
    const ExprCase cases[] = {
        {"1+2*3", true, 3, 7},
        {"(1+2)*3", true, 3, 9},
        {"[1+2]*3", true, 3, 9},
        {"7/2", true, 3, 3},
        {"-7/2", true, 3, -3},
        {"-7 MOD 2", true, 3, -1},
        {"7 mod 2", true, 3, 1},
        {"1<2", true, 1, 1},
        {"2<=1", true, 1, 0},
        {"3<>3", true, 1, 0},
        {"3>=3", true, 1, 1},
        {"(1<2) AND (3<4)", true, 1, 1},
        {"(1<2) XOR (3<4)", true, 1, 0},
        {"NOT (1=2)", true, 1, 1},
        {"NOT 0", true, 3, -1},
        {"HIGH(1234H)", true, 3, 18},
        {"LOW(1234H)", true, 3, 52},
        {"300000+1", true, 5, 300001},
        {"200+100", true, 5, 300},
        {"0F0H OR 0FH", true, 3, 255},
        {"0F0H AND 3CH", true, 3, 0x30},
        {"UC,SI", true, 3, 0xA5},
        {"SI", true, 4, 0xFFFF},
        {".PTS", true, 5, 0x1000},
        {"FN", false, 0, 314},
        // number and character literals
        {"1234H", true, 5, 4660},
        {"0FFH", true, 3, 255},
        {"10B", true, 3, 2},
        {"17Q", true, 3, 15},
        {"17O", true, 3, 15},
        {"12D", true, 3, 12},
        {"1$000", true, 5, 1000},
        {"0FFFFFFFFH", true, 7, -1},
        {"'A'", true, 3, 65},
        {"'AB'", true, 5, 16706},
        {"'ABC'", true, 5, 16706},
        {"'a'", true, 3, 97},
        {"'$'", true, 3, 36},
        // real literals
        {"REAL(1.0)", true, 8, 0x0000803F},
        {"FLOAT(-2)", true, 8, 0x000000C0},
        {"REAL3B(1.0)", true, 16, 0x018000},
        {"REAL3B(0)", true, 16, 0x400000},
        {"REAL3D(12.5)", true, 17, 0x021250},
        {"REAL3D(-0.001)", true, 17, 0xFE1000},
        // errors
        {"1<2=1", false, 0, 316},
        {"(1<2)+1", false, 0, 309},
        {"(1<2)*(2<3)", false, 0, 313},
        {"-(1<2)", true, 1, -1},
        {"-SL", false, 0, 313},
        {"HIGH 1", false, 0, 11},
        {"HIGH(1", false, 0, 10},
        {"HIGH(1<2)", false, 0, 313},
        {"(1+2", false, 0, 10},
        {"A[1", false, 0, 23},
        {"A[1<2]", false, 0, 309},
        {"REAL 1", false, 0, 35},
        {"REAL(1.5", false, 0, 36},
        {"REAL(X)", false, 0, 304},
        {"REAL(1E99)", false, 0, 304},
        {"FFH", false, 0, 303},
        {"NOSUCH", false, 0, 303},
        {"12AB", false, 0, 304},
        {"1G", false, 0, 304},
        {"0FF", false, 0, 304},
        {"12Q8", false, 0, 304},
        {"19Q", false, 0, 304},
        {"''", false, 0, 307},
        {"'AB", false, 0, 306},
        {"#", false, 0, 308},
        {"1+", false, 0, 315},
        {")", false, 0, 315},
        {". 5", false, 0, 310},
        {"PTS.", false, 0, 323},
        {"PTS[0]. 1", false, 0, 310},
        {"P->", false, 0, 310},
        {"XP->X", false, 0, 319},
        {"*5", false, 0, 323},
        {"**P", false, 0, 323},
        {"1/0", false, 0, 335},
        {"1 MOD (2-2)", false, 0, 335},
        {"80000000H/-1", true, 5, int32_t(0x80000000)},
    };
    // Each row uses a fresh TExprValue, so no result leaks from one row into the next.
    for (const ExprCase &c : cases) {
        TExprValue v;
        const bool ok = f.eval.EvaluateText(c.text, v);
        EXPECT_EQ(ok, c.ok) << c.text << ": " << f.eval.LastErrorText;
        // Kind and value are compared only when the outcome matches, and the error code only when
        // both agree on failure. Otherwise only the ok check reports, together with LastErrorText.
        if (c.ok && ok) {
            EXPECT_EQ(v.Kind, c.kind) << c.text;
            EXPECT_EQ(v.Value, c.value) << c.text;
        } else if (!c.ok && !ok) {
            EXPECT_EQ(f.eval.ExprErrorCode, c.value) << c.text;
        }
    }
    // The character literal's length limit.
    TExprValue v;
    // A quote followed by 254 characters and no closing quote fails with 306, the same code as the
    // unterminated "'AB". A 200-character literal with its closing quote is accepted.
    EXPECT_FALSE(f.eval.EvaluateText("'" + std::string(254, 'x'), v));
    EXPECT_EQ(f.eval.ExprErrorCode, 306);
    EXPECT_TRUE(f.eval.EvaluateText("'" + std::string(200, 'x') + "'", v));
    // The error text: the message, the code with at most three digits.
    f.eval.EvaluateText("NOSUCH", v);
    // The error text has the form "Error", the code, a colon and the message.
    EXPECT_EQ(f.eval.LastErrorText, "Error 303: Unknow identifier");
    // RaiseExprError throws EExpressionException and still sets LastErrorText. Code 2001 is the
    // one WriteTypedValue raises for a type without storage further down, and its text is the one
    // asserted on the next line.
    EXPECT_THROW(f.eval.RaiseExprError(2001), EExpressionException);
    EXPECT_EQ(f.eval.LastErrorText, "Internal error: undefined error 100");
}

// R0-R7 read the registers of the bank PSW selects, as the REG view shows them.
TEST(Evaluator, BankRegistersFollowPsw)
{
    EvalFixture f;
    // DATA 00h-1Fh, the four register banks, hold 40h plus their address, so each read value
    // reveals which byte was read.
    for (int i = 0; i < 32; ++i)
        f.target.WriteData(uint8_t(i), uint8_t(0x40 + i));
    // PSW bits 3 and 4 select the bank. With 08h (bank 1), R1 is at 09h and reads 49h. With 18h
    // (bank 3), R7 is at 1Fh, giving 5Fh+1 = 60h. With 99h the extra bits 80h and 01h leave bank
    // 3, so R2 at 1Ah reads 5Ah. Lower-case "r3" is accepted.
    const struct {
        uint8_t psw;
        const char *text;
        int value;
    } cases[] = {{0x00, "R0", 0x40}, {0x00, "R7", 0x47}, {0x08, "R1", 0x49}, {0x10, "r3", 0x53},
                 {0x18, "R7+1", 0x60}, {0x18 | 0x81, "R2", 0x5A}};
    for (const auto &c : cases) {
        // PSW lives at DATA D0h and is rewritten before each case, because the bank is chosen from
        // the value read at evaluation time.
        f.target.WriteData(0xD0, c.psw);
        TExprValue v;
        EXPECT_TRUE(f.eval.EvaluateText(c.text, v)) << c.text;
        EXPECT_EQ(v.Value, c.value) << c.text << " with PSW " << int(c.psw);
    }
    TExprValue v;
    // Only R0-R7 are bank registers, so "R8" fails to evaluate.
    EXPECT_FALSE(f.eval.EvaluateText("R8", v));
}

TEST(Evaluator, TrailingTextAndEntryPoints)
{
    EvalFixture f;
    TExprValue v;
    // ParseValueText ignores what follows the expression.
    f.eval.ParseValueText("12 34", v);
    EXPECT_EQ(f.eval.ErrorFlag, 0);
    EXPECT_EQ(v.Value, 12);
    EXPECT_FALSE(f.eval.EvaluateText("12 34", v));
    // A,B: the comma ends the top expression, not a whole one.
    f.eval.SetText("UC,SI");
    EXPECT_THROW(f.eval.ParseWholeExpression(), EExpressionException);
    EXPECT_EQ(f.eval.ExprErrorCode, 316);
    // A structure is a designator, but no value.
    f.eval.SetText("*P");
    f.eval.ParseDesignatorOnly();
    EXPECT_EQ(f.eval.DesignatorSpace, SpaceXData);
    EXPECT_EQ(f.eval.DesignatorAddress, 0x1003);
    EXPECT_EQ(f.eval.DesignatorIsScalar, 0);
}

TEST(Evaluator, DeepNestingIsAnErrorNotAStackOverflow)
{
    EvalFixture f;
    TExprValue v;
    // 60 nested parentheses still evaluate, while 100 and 200 fail with 316 instead of exhausting
    // the stack.
    for (int depth : {10, 60, 100, 200}) { // 60 levels pass, deeper ones fail
        const std::string text = std::string(size_t(depth), '(') + "1" + std::string(size_t(depth), ')');
        const bool ok = f.eval.EvaluateText(text, v);
        EXPECT_EQ(ok, depth <= 60) << depth;
        if (!ok) {
            EXPECT_EQ(f.eval.ExprErrorCode, 316);
        }
    }
    // 120 levels inside an index bracket must fail as well.
    const std::string indexes = "A[" + std::string(120, '(') + "1" + std::string(120, ')') + "]";
    EXPECT_FALSE(f.eval.EvaluateText(indexes, v));
    // The evaluator is usable afterwards.
    EXPECT_TRUE(f.eval.EvaluateText("A[(1)]", v));
    EXPECT_EQ(v.Value, 10);
}

// Builds a root, a module M1 over 100h-3FFh and a procedure _F over 200h-2FFh by hand. Each level
// declares its own X, so the value read shows which scope won for a given TargetPC.
TEST(Evaluator, NameLookupFromTheStopAddressOutward)
{
    TDebugInfo info;
    TScopeNode *root = info.NewScopeRoot("DEMO.PRJ");
    TScopeNode *m = info.NewScopeNode("M1", 1);
    TDebugInfo::AppendChild(root, m);
    m->Lowest = 0x100;
    m->Highest = 0x3FF;
    m->Lines = {NoAddress, 0x100, 0x3FF};
    m->LineCount = 2;
    TScopeNode *p = info.NewScopeNode("_F", 2);
    TDebugInfo::AppendChild(m, p);
    p->Entry = p->Lowest = 0x200;
    p->Highest = 0x2FF;
    // Adds a DATA symbol with type index 3 at the given address to scope s.
    auto symbol = [&](TScopeNode *s, const char *name, uint16_t address) {
        TSymbolNode *y = info.NewSymbolNode();
        y->Name = name;
        y->Space = SpaceData;
        y->Address = address;
        y->TypeIndex = 3;
        TDebugInfo::AppendSymbol(s, y);
    };
    symbol(root, "X", 0x10);
    symbol(m, "X", 0x11);
    symbol(p, "X", 0x12);
    symbol(m, "Y", 0x13);
    // Lookup through the scope tree is used only while DebugInfoLoaded is set. Clearing it further
    // down makes Y fall back to the register constant 99h.
    info.DebugInfoLoaded = 1;
    TMemoryImages images;
    // Each DATA byte 10h-13h holds its own address, so a read value equals the address of the
    // symbol found.
    for (uint8_t a = 0x10; a <= 0x13; ++a)
        images.DataImage[a] = a;
    TTargetModel target(images);
    TRegisterDefState regs;
    // Y is also a register constant, 99h, to show that a module symbol of the same name takes
    // precedence while debug info is loaded.
    regs.RegisterDefs = {{"Y", 0x99, RegKindConstant, RegControlSymbol}};
    TExpressionEvaluator eval(info, regs, target);
    TExprValue v;
    eval.TargetPC = 0x250; // inside F
    // Lower-case "x" finds the procedure's X at 12h, because 250h lies inside _F.
    ASSERT_TRUE(eval.EvaluateText("x", v));
    EXPECT_EQ(v.Value, 0x12);
    eval.TargetPC = 0x150; // in M1 outside F
    ASSERT_TRUE(eval.EvaluateText("X", v));
    EXPECT_EQ(v.Value, 0x11);
    // At 050h no module covers the address, so only the root's X at 10h is visible, while Y is
    // still found in M1.
    eval.TargetPC = 0x050; // outside every module
    ASSERT_TRUE(eval.EvaluateText("X", v));
    EXPECT_EQ(v.Value, 0x10);
    ASSERT_TRUE(eval.EvaluateText("Y", v)); // found in the modules, not the register constant
    EXPECT_EQ(v.Value, 0x13);
    ASSERT_TRUE(eval.EvaluateText("F", v)); // the procedure _F, a label at its entry
    EXPECT_EQ(v.Kind, 15);
    EXPECT_EQ(v.Value, 0x200);
    info.DebugInfoLoaded = 0;
    ASSERT_TRUE(eval.EvaluateText("Y", v));
    EXPECT_EQ(v.Value, 0x99);
}

// sdcc writes its __sfr declarations as untyped DATA symbols at the
// register's address: the chip's register of that name and address is read
// (an SFR watch shows TMOD's value, not its address 89H). An untyped symbol
// elsewhere, or one whose address is not the register's, stays its address.
TEST(Evaluator, SdccSfrDeclarationsReadTheRegister)
{
    // Four untyped DATA symbols: TMOD and SCON at their registers' addresses, TH0 at 8Dh while its
    // register definition says 8Ch, and TICKS with no register of that name.
    TDebugInfo info;
    TScopeNode *root = info.NewScopeRoot("PROG.PRJ");
    TScopeNode *m = info.NewScopeNode("MAIN", 1);
    TDebugInfo::AppendChild(root, m);
    struct Case {
        const char *name;
        uint16_t address;
        uint16_t type;
        uint32_t value;
    } cases[] = {
        {"TMOD", 0x89, TypeUndefined, 0x21}, // the register's value
        {"SCON", 0x98, TypeUndefined, 0x50},
        {"TH0", 0x8D, TypeUndefined, 0x8D},  // not TH0's address: the symbol
        {"TICKS", 0x08, TypeUndefined, 0x08},
    };
    for (const Case &c : cases) {
        TSymbolNode *y = info.NewSymbolNode();
        y->Name = c.name;
        y->Space = SpaceData;
        y->Address = c.address;
        y->TypeIndex = c.type;
        TDebugInfo::AppendSymbol(m, y);
    }
    info.DebugInfoLoaded = 1;
    TMemoryImages images;
    // Only the two matching registers get values, 21h and 50h, distinct from their addresses, so a
    // read value shows whether the register was read or the address returned.
    images.DataImage[0x89] = 0x21;
    images.DataImage[0x98] = 0x50;
    TTargetModel target(images);
    TRegisterDefState regs;
    // The TH0 definition at 8Ch does not match the symbol's 8Dh, so TH0 evaluates to its address
    // 8Dh; TICKS has no definition and gives 08h.
    regs.RegisterDefs = {{"TMOD", 0x89, RegKindByte, RegControlSymbol},
                         {"SCON", 0x98, RegKindByte, RegControlSymbol},
                         {"TH0", 0x8C, RegKindByte, RegControlSymbol}};
    TExpressionEvaluator eval(info, regs, target);
    for (const Case &c : cases) {
        TExprValue v;
        ASSERT_TRUE(eval.EvaluateText(c.name, v)) << c.name;
        EXPECT_EQ(v.Value, c.value) << c.name;
    }
}

TEST(Evaluator, TypedReadsAndWritesInTheCompilersByteOrder)
{
    EvalFixture f;
    TExpressionEvaluator &e = f.eval;
    TMemoryImages &m = f.images;
    // ReadTypedValue takes the address by reference and advances it past the bytes read: type 5 at
    // 1000h leaves it at 1002h.
    uint16_t a = 0x1000;
    TExprValue v;
    m.XDataImage[0x1000] = 0x12;
    m.XDataImage[0x1001] = 0x34;
    // With the fixture's default order the first byte is the high one: 12h then 34h give 1234h,
    // and the write of ABCDh puts ABh first.
    e.ReadTypedValue(SpaceXData, 5, a, v);
    EXPECT_EQ(v.Value, 0x1234);
    EXPECT_EQ(a, 0x1002);
    e.WriteTypedValue(SpaceXData, 5, 0x1000, {5, 0xABCD});
    EXPECT_EQ(m.XDataImage[0x1000], 0xAB);
    EXPECT_EQ(m.XDataImage[0x1001], 0xCD);

    // A long in IDATA at 0FEh wraps to 00h.
    m.UpperIData[0xFE] = 1;
    m.UpperIData[0xFF] = 2;
    m.DataImage[0] = 3;
    m.DataImage[1] = 4;
    a = 0xFE;
    e.ReadTypedValue(SpaceIData, 7, a, v);
    EXPECT_EQ(uint32_t(v.Value), 0x01020304u);

    // A generic pointer in R1-R3 of bank 1.
    m.DataImage[9] = 0x34;
    m.DataImage[10] = 0x12;
    m.DataImage[11] = 0x01;
    a = 9;
    e.ReadTypedValue(SpaceData, 9, a, v);
    EXPECT_EQ(v.Value, 0x011234);
    EXPECT_EQ(e.MemoryTypeToSpace(1), SpaceIData);
    // Clearing the bytes first shows that the write puts them back in the same order the read took
    // them.
    m.DataImage[9] = m.DataImage[10] = m.DataImage[11] = 0;
    e.WriteTypedValue(SpaceData, 9, 9, v);
    EXPECT_EQ(m.DataImage[9], 0x34);
    EXPECT_EQ(m.DataImage[10], 0x12);
    EXPECT_EQ(m.DataImage[11], 0x01);

    // Float byte order.
    const TExprValue one{8, 0x0000803F};
    f.load.info.SwapFloatBytes = 1;
    e.WriteTypedValue(SpaceXData, 8, 0x500, one);
    EXPECT_EQ(std::vector<uint8_t>(m.XDataImage.begin() + 0x500, m.XDataImage.begin() + 0x504),
              (std::vector<uint8_t>{0x3F, 0x80, 0, 0}));
    f.load.info.SwapFloatBytes = 0;
    e.WriteTypedValue(SpaceXData, 8, 0x500, one);
    EXPECT_EQ(std::vector<uint8_t>(m.XDataImage.begin() + 0x500, m.XDataImage.begin() + 0x504),
              (std::vector<uint8_t>{0, 0, 0x80, 0x3F}));

    // Pointer memory types of the newer compilers.
    e.NewKeilCompiler = true;
    EXPECT_EQ(e.MemoryTypeToSpace(3), SpaceData);
    EXPECT_EQ(e.InvalidPointerType, 1);
    EXPECT_EQ(e.MemoryTypeToSpace(254), SpaceXData);
    EXPECT_EQ(e.InvalidPointerType, 0);
    e.NewKeilCompiler = false;

    // Bits: Booleans and small numbers; nothing else.
    e.WriteTypedValue(SpaceBit, 1, 0x08, {1, 0});
    EXPECT_EQ(m.DataImage[0x21] & 1, 0);
    e.WriteTypedValue(SpaceBit, 1, 0x08, {3, 1});
    EXPECT_EQ(m.DataImage[0x21] & 1, 1);
    EXPECT_THROW(e.WriteTypedValue(SpaceBit, 1, 0x08, {7, 1}), EExpressionException);
    EXPECT_EQ(e.ExprErrorCode, 309);

    // Refused writes: a Boolean into a number, a value wider than its
    // storage, a type without storage.
    EXPECT_THROW(e.WriteTypedValue(SpaceData, 3, 0x50, {1, 1}), EExpressionException);
    EXPECT_EQ(e.ExprErrorCode, 309);
    m.DataImage[0x50] = 0x11;
    EXPECT_THROW(e.WriteTypedValue(SpaceData, 3, 0x50, {5, 300}), EExpressionException);
    EXPECT_EQ(e.ExprErrorCode, 369);
    EXPECT_EQ(m.DataImage[0x50], 0x11);
    EXPECT_THROW(e.WriteTypedValue(SpaceData, 4, 0x50, {7, 70000}), EExpressionException);
    EXPECT_THROW(e.WriteTypedValue(SpaceData, 3, 0x50, {8, 0x0000803F}), EExpressionException);
    // A kind-3 -1 written to type 2 stores FFh.
    e.WriteTypedValue(SpaceData, 2, 0x50, {3, -1});
    EXPECT_EQ(m.DataImage[0x50], 0xFF);
    // Type 15 (the kind of a label in the lookup test) and type 35 have no storage to write and
    // both raise 2001.
    EXPECT_THROW(e.WriteTypedValue(SpaceCode, 15, 0x50, {5, 1}), EExpressionException);
    EXPECT_EQ(e.ExprErrorCode, 2001);
    EXPECT_THROW(e.WriteTypedValue(SpaceXData, 35, 0x1000, {5, 1}), EExpressionException);
    EXPECT_EQ(e.ExprErrorCode, 2001);
}

// sdcc's linker writes its start-up code as a module of its own name: the
// program's ints and longs are stored low byte first, floats and generic
// pointers as before. The next load of another compiler's file reads them
// high byte first again.
TEST(Evaluator, IntsAndLongsOfAnSdccProgramReadLowByteFirst)
{
    // Builds an OMF file whose module M declares five typed externals at the addresses filled
    // below. With sdcc set, an extra module named OTHER_SDCC_STUFF follows, which per the comment
    // above switches ints and longs to low byte first.
    auto file = [](bool sdcc) {
        OmfBuilder b;
        b.ModuleBegin("M").ExtSymbols(0, {{0, 1, 0x100, 5, "W"}, {0, 2, 0x30, 4, "I"}, {0, 1, 0x110, 7, "L"},
                                          {0, 2, 0x38, 8, "F"}, {0, 1, 0x120, 6, "SL"}})
            .ModuleEnd("M");
        if (sdcc)
            b.ModuleBegin("OTHER_SDCC_STUFF").ModuleEnd("OTHER_SDCC_STUFF");
        b.End();
        return b.data;
    };
    LoadFixture load;
    TMemoryImages m;
    TTargetModel target(m);
    TRegisterDefState regs;
    TExpressionEvaluator e(load.info, regs, target);
    const std::vector<uint8_t> w{0x0A, 0x00}, i{0xFE, 0xFF}, l{0x78, 0x56, 0x34, 0x12}, f{0x00, 0x00, 0x80, 0x3F},
        sl{0x60, 0x79, 0xFE, 0xFF};
    std::copy(w.begin(), w.end(), m.XDataImage.begin() + 0x100);
    std::copy(i.begin(), i.end(), m.DataImage.begin() + 0x30);
    std::copy(l.begin(), l.end(), m.XDataImage.begin() + 0x110);
    std::copy(f.begin(), f.end(), m.DataImage.begin() + 0x38);
    std::copy(sl.begin(), sl.end(), m.XDataImage.begin() + 0x120);
    // Each call shows a fresh watch item in the given format, with dump mode as asked, and fails
    // the test if the item reports an error.
    auto show = [&](const std::string &name, uint8_t format, bool dump = false) {
        TWatchItem item;
        InitWatchItem(item, 0, format);
        item.Expression = name;
        item.MemoryDump = dump;
        std::string text;
        uint8_t changed = 0;
        e.EvaluateWatchItem(text, 255, item, changed);
        EXPECT_EQ(item.Error, 0) << name << ": " << text;
        return text;
    };
    struct Case {
        const char *name;
        uint8_t format;
        bool dump;
        const char *sdcc, *keil;
    };
    const Case cases[] = {
        {"W", FormatDecimal, false, "10", "2560"},
        {"W", FormatMixed, false, "000AH(10)", "0A00H(2560)"},
        {"I", FormatDecimal, false, "-2", "-257"},
        {"L", FormatHex, false, "12345678H", "78563412H"},
        {"SL", FormatDecimal, false, "-100000", "1618607871"},
        {"F", FormatDecimal, false, "1.0000000", "1.0000000"},
        // Byte by byte: in memory order, whatever the value's order.
        {"W", FormatHex, true, "0AH 00H ", "0AH 00H "},
        {"L", FormatHex, true, "78H 56H 34H 12H ", "78H 56H 34H 12H "},
    };
    // sdcc, then Keil, then sdcc again through the same LoadFixture and evaluator. This checks
    // that each load sets the byte order anew in both directions rather than keeping the previous
    // file's order.
    for (bool sdcc : {true, false, true}) {
        ASSERT_TRUE(load.Load(file(sdcc))) << load.sink.LastText();
        for (const Case &c : cases)
            EXPECT_EQ(show(c.name, c.format, c.dump), sdcc ? c.sdcc : c.keil)
                << c.name << (sdcc ? " of sdcc" : " of Keil C");
    }
    // Writes go in the same order.
    e.WriteTypedValue(SpaceXData, 5, 0x100, {5, 0xABCD});
    EXPECT_EQ(m.XDataImage[0x100], 0xCD);
    EXPECT_EQ(m.XDataImage[0x101], 0xAB);
    e.WriteTypedValue(SpaceXData, 7, 0x110, {7, int32_t(0x01020304)});
    EXPECT_EQ(std::vector<uint8_t>(m.XDataImage.begin() + 0x110, m.XDataImage.begin() + 0x114),
              (std::vector<uint8_t>{4, 3, 2, 1}));
}

TEST(Evaluator, RealEncoders)
{
    // The inputs are float bytes high first (3F 80 00 00 is 1.0). The outputs come low byte first
    // and match the REAL3B and REAL3D literals above: 00 80 01 is 018000H and 50 12 02 is 021250H.
    EXPECT_EQ(FloatToBinReal3({0x3F, 0x80, 0, 0}), (TRealBytes{0x00, 0x80, 0x01, 0}));
    EXPECT_EQ(FloatToBinReal3({0, 0, 0, 0}), (TRealBytes{0, 0, 0x40, 0}));
    EXPECT_EQ(FloatToBinReal3({0x7E, 0, 0, 0}), (TRealBytes{0x00, 0x80, 0x3F, 0})); // 2^125: the largest
    EXPECT_EQ(RealToBcdReal3(12.5), (TRealBytes{0x50, 0x12, 0x02, 0}));
    EXPECT_EQ(RealToBcdReal3(-0.001), (TRealBytes{0x00, 0x10, 0xFE, 0}));
}

TEST(WatchItem, EvaluationByTheItemsSettings)
{
    EvalFixture f;
    ASSERT_TRUE(f.load.ok);
    TWatchItem item;
    std::string text;
    uint8_t changed = 0;
    // Evaluates the shared item into text with a limit of 255 characters. The later repeat test
    // relies on that limit.
    auto eval = [&] { f.eval.EvaluateWatchItem(text, 255, item, changed); };

    // A variable in its own type, then as a word of XDATA at its address.
    InitWatchItem(item, 0, FormatHex);
    item.Expression = "UC";
    eval();
    EXPECT_EQ(text, "0A5H");
    EXPECT_EQ(item.Space, SpaceData);
    EXPECT_EQ(item.Address, 0x50);
    // With Default cleared, ValueType 2 and Segment 3 read a word from XDATA at the same address
    // 50h: BEh EFh give 0BEEFH, and TypeIndex becomes 5.
    item.Default = 0;
    item.ValueType = 2;
    item.Segment = 3;
    f.images.XDataImage[0x50] = 0xBE;
    f.images.XDataImage[0x51] = 0xEF;
    eval();
    EXPECT_EQ(text, "0BEEFH");
    EXPECT_EQ(item.Space, SpaceXData);
    EXPECT_EQ(item.TypeIndex, 5);

    // A number: itself with Default, an address without it.
    InitWatchItem(item, 0, FormatHex);
    item.Expression = "1234H";
    eval();
    EXPECT_EQ(text, "1234H");
    EXPECT_EQ(item.Space, SpaceConstant);
    item.Default = 0;
    item.ValueType = 0;
    item.Segment = 3;
    item.RepeatCount = 4;
    for (int i = 0; i < 4; ++i)
        f.images.XDataImage[0x1234 + i] = uint8_t(i + 1);
    eval();
    EXPECT_EQ(text, "01H,02H,03H,04H");
    EXPECT_EQ(item.Count, 4);

    // Repeat count 0 is one value, stored back as 1; a long repeat stops
    // once the text passes 240 characters.
    item.RepeatCount = 0;
    eval();
    EXPECT_EQ(text, "01H");
    EXPECT_EQ(item.RepeatCount, 1);
    item.RepeatCount = 1000;
    eval();
    EXPECT_GT(text.size(), 240u);
    EXPECT_LE(text.size(), 255u);
    EXPECT_EQ(item.Error, 0);

    // Repeated structures advance by the structure's size.
    InitWatchItem(item, 0, FormatDecimal);
    item.Expression = "PTS[1]";
    item.RepeatCount = 2;
    eval();
    EXPECT_EQ(text, "(X:300,Y:66),(X:-1,Y:165)");

    // An error shows its text and sets Error; the next success clears it.
    InitWatchItem(item, 0, FormatDecimal);
    item.Expression = "NOSUCH";
    eval();
    EXPECT_EQ(text, "Error 303: Unknow identifier");
    EXPECT_EQ(item.Error, 1);
    item.Expression = "UC";
    eval();
    EXPECT_EQ(text, "165");
    EXPECT_EQ(item.Error, 0);

    // A bound item follows its symbol; the changed flag comes from the target
    // model.
    InitWatchItem(item, 1, FormatDecimal);
    item.Symbol = LoadFixture::Symbol(f.load.Module("M"), "SI");
    f.target.ValueChanged = 0;
    eval();
    EXPECT_EQ(text, "-1");
    EXPECT_EQ(item.Address, 0x52);
    // SI is stored high byte first at 52h, so writing FEh to 53h turns FFFFh (-1) into FFFEh (-2).
    // The changed output comes from the target model's ValueChanged flag, which the test clears
    // before each evaluation.
    f.target.WriteData(0x53, 0xFE);
    f.target.ValueChanged = 0;
    eval();
    EXPECT_EQ(text, "-2");
    EXPECT_EQ(changed, 1);
}
