// Variables of every memory class in sdcc's own object file, read through the
// watch window's evaluation at a breakpoint, against what s51 holds there.
//
// sdcc writes each symbol's OMF-51 information byte with the VAR flag set
// (42h for a DATA variable, 43h IDATA, 41h XDATA and PDATA, 40h CODE) and no
// C type. The test gives the variables their type (unsigned char) in the
// file's own type byte and loads the file as it is otherwise; the expected
// values are s51's memory at the addresses of sdcc's .cdb.
#include "LoadHelper.h"
#include "SdccStop.h"

#include "debuginfo/expr/Evaluator.h"
#include "mcs51/MemoryImages.h"
#include "sim51/TargetModel.h"
#include "toolchain/hex/IntelHex.h"

#include <gtest/gtest.h>

#include <set>

using namespace orlo;
using namespace orlo::test;

namespace {

const char *const Program = R"(__data unsigned char gd = 0x11;
__idata unsigned char gi = 0x22;
__xdata unsigned char gx = 0x33;
__code const unsigned char gc = 0x44;
__pdata unsigned char gp = 0x45;
__idata __at(0xA0) unsigned char gu;
static __data unsigned char sd = 0x55;
static __idata unsigned char si = 0x66;
static __xdata unsigned char sx = 0x77;
static __code const unsigned char sc = 0x78;

unsigned char f(unsigned char a)
{
    static __data unsigned char fd = 0x88;
    static __idata unsigned char fi = 0x99;
    static __xdata unsigned char fx = 0xAA;
    static __code const unsigned char fc = 0xBB;
    fd += a;
    fi += a;
    fx += a;
    return fd + fi + fx + fc; /* STOP */
}

void main(void)
{
    gu = 0xCC;
    gd += f(gi) + gx + gc + gp + sd + si + sx + sc;
    while (1)
        ;
}
)";

} // namespace

TEST(SymbolSpaceOracle, VariablesOfEveryMemoryClassReadAsS51Shows)
{
    if (!HaveProgram("sdcc") || !HaveProgram("s51"))
        GTEST_SKIP() << "sdcc or s51 is not installed";
    TempDir dir;
    const SdccStop run = SdccStopAtMark(dir, "sp", Program);
    ASSERT_EQ(run.error, "");
    CdbProgram program = run.program;
    const uint16_t stop = run.stop; // the line marked STOP, inside f
    const std::array<uint8_t, 256> &iram = run.s51.iram, &xram = run.s51.xram;

    // Our target holds the same memory; code from the same program.
    TMemoryImages images;
    THexParseResult hex;
    ASSERT_TRUE(ParseIntelHex(ReadFileText(dir / "sp.ihx"), 0x10000, hex));
    for (const auto &record : hex.Records)
        std::copy(record.Data.begin(), record.Data.end(), images.CodeImage.begin() + record.Address);
    run.CopyTo(images);

    // sdcc's object file, loaded through the real loader with the variables
    // typed.
    std::set<std::string> variables;
    std::map<std::string, uint8_t> types;
    for (const CdbSymbol &s : program.symbols)
        if (s.type.declarators.empty() && s.type.base == "SC" && s.name.rfind("__", 0) != 0) {
            variables.insert(s.name);
            types[s.name] = 3;
        }
    ASSERT_EQ(variables.size(), 14u);
    const std::string omfText = ReadFileText(dir / "sp.omf");
    LoadFixture load({{"sp", LanguageC}});
    ASSERT_TRUE(load.Load(WithTypes(std::vector<uint8_t>(omfText.begin(), omfText.end()), types)))
        << load.sink.LastText();
    TTargetModel target(images);
    TRegisterDefState regs;
    TExpressionEvaluator eval(load.info, regs, target);
    eval.TargetPC = stop;

    // Each variable, as the watch window shows it, holds the byte s51 holds
    // at its address in its space.
    std::set<char> spaces;
    for (const CdbSymbol &s : program.symbols) {
        if (!variables.count(s.name))
            continue;
        ASSERT_GE(s.address, 0) << s.name;
        const unsigned a = unsigned(s.address);
        uint8_t expected = 0;
        switch (s.space) {
        case 'E': case 'G': expected = iram[a & 0xFF]; break;
        case 'F': case 'P': expected = xram[a & 0xFF]; break;
        case 'D': expected = images.CodeImage[a]; break;
        default: FAIL() << s.name << " in space " << s.space;
        }
        spaces.insert(s.space);
        TWatchItem item;
        InitWatchItem(item, 0, FormatDecimal);
        item.Expression = s.name;
        std::string text;
        uint8_t changed = 0;
        eval.EvaluateWatchItem(text, 255, item, changed);
        EXPECT_EQ(item.Error, 0) << s.name;
        EXPECT_EQ(text, std::to_string(expected)) << s.name << " at " << a << " in " << s.space;
    }
    EXPECT_EQ(spaces, (std::set<char>{'E', 'G', 'F', 'P', 'D'}));
    // The values the program itself left there, as a check on the reference.
    EXPECT_EQ(iram[0xA0], 0xCC);

    // Writes through the evaluator reach the variable's own space.
    for (const char *name : {"gd", "gu", "fx", "gp"}) {
        eval.SetText(name);
        ASSERT_NO_THROW(eval.ParseDesignatorOnly()) << name;
        TExprValue v;
        v.Kind = 3;
        v.Value = 0x5A;
        ASSERT_NO_THROW(eval.WriteTypedValue(eval.DesignatorSpace, eval.DesignatorType, eval.DesignatorAddress, v))
            << name << " " << eval.LastErrorText;
        const CdbSymbol *s = program.Find(name);
        if (!s)
            s = program.Find(name, "f");
        ASSERT_TRUE(s) << name;
        const unsigned a = unsigned(s->address);
        const uint8_t now = s->space == 'F' || s->space == 'P' ? images.XDataImage[a]
                            : a >= 0x80                       ? images.UpperIData[a]
                                                               : images.DataImage[a];
        EXPECT_EQ(now, 0x5A) << name;
    }
}
