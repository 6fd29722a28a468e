// sdcc's ints and longs in DATA and XDATA, read as the watch window shows
// them (a Word or Dword watch of the untyped variable, and the typed
// variable itself) and as orlotool eval prints them, against the bytes s51
// holds at a breakpoint: sdcc stores them low byte first.
#include "LoadHelper.h"
#include "SdccStop.h"

#include "debuginfo/expr/Evaluator.h"
#include "mcs51/MemoryImages.h"
#include "sim51/TargetModel.h"
#include "toolchain/hex/IntelHex.h"

#include <gtest/gtest.h>

using namespace orlo;
using namespace orlo::test;

namespace {

const char *const Program = R"(__data unsigned int dw;
__xdata unsigned int xtotal = 10;
__data int di;
__xdata int xi;
__data long dl;
__xdata long xl;
__data unsigned long du;
__xdata unsigned long xu;
__data unsigned char done;

void main(void)
{
    dw = 0x1234;
    di = -2;
    xi = 0x7F01;
    dl = 0x12345678;
    xl = -100000;
    du = 0xA1B2C3D4;
    xu = 70000;
    done = 1; /* STOP */
    while (1)
        ;
}
)";

struct Variable {
    const char *name;
    uint8_t type;      // the C type byte: 4 int, 5 unsigned int, 6 long, 7 unsigned long
    uint8_t valueType; // the watch dialog's type: 2 Word, 3 Int, 4 Dword, 5 Longint
    int64_t program;   // what the program stored
};

const Variable Variables[] = {
    {"dw", 5, 2, 0x1234},     {"xtotal", 5, 2, 10}, {"di", 4, 3, -2},         {"xi", 4, 3, 0x7F01},
    {"dl", 6, 5, 0x12345678}, {"xl", 6, 5, -100000}, {"du", 7, 4, 0xA1B2C3D4}, {"xu", 7, 4, 70000},
};

} // namespace

TEST(SdccByteOrderOracle, IntsAndLongsShowAsS51HoldsThem)
{
    if (!HaveProgram("sdcc") || !HaveProgram("s51"))
        GTEST_SKIP() << "sdcc or s51 is not installed";
    TempDir dir;
    const SdccStop run = SdccStopAtMark(dir, "bo", Program);
    ASSERT_EQ(run.error, "");
    CdbProgram program = run.program;
    const uint16_t stop = run.stop;
    const S51Memory &s51 = run.s51;
    TMemoryImages images;
    run.CopyTo(images);
    TTargetModel target(images);
    TRegisterDefState regs;

    // s51's bytes of each variable, low byte first, as the number the
    // watch shows in decimal.
    auto reference = [&](const Variable &v, const CdbSymbol &s) {
        const int size = v.type <= 5 ? 2 : 4;
        const bool xdata = s.space == 'F';
        uint32_t bytes = 0;
        for (int i = size - 1; i >= 0; --i)
            bytes = bytes << 8 | (xdata ? s51.xram : s51.iram)[unsigned(s.address + i) & 0xFF];
        const bool isSigned = v.type == 4 || v.type == 6;
        if (size == 2)
            return isSigned ? int64_t(int16_t(bytes)) : int64_t(bytes);
        return isSigned ? int64_t(int32_t(bytes)) : int64_t(bytes);
    };
    std::map<std::string, uint8_t> types;
    for (const Variable &v : Variables) {
        const CdbSymbol *s = program.Find(v.name);
        ASSERT_TRUE(s && s->address >= 0) << v.name;
        ASSERT_TRUE(s->space == 'E' || s->space == 'F') << v.name << " in " << s->space;
        // The program's own values, as a check on the reference.
        EXPECT_EQ(reference(v, *s), v.program) << v.name;
        types[v.name] = v.type;
    }

    const std::string omfText = ReadFileText(dir / "bo.omf");
    const std::vector<uint8_t> omf(omfText.begin(), omfText.end());
    auto evaluate = [&](TExpressionEvaluator &eval, TWatchItem &item) {
        std::string text;
        uint8_t changed = 0;
        eval.EvaluateWatchItem(text, 255, item, changed);
        EXPECT_EQ(item.Error, 0) << item.Expression << ": " << text;
        return text;
    };

    // sdcc's file as it is: the variables have no C type, and the user
    // watches them as Word, Int, Dword or Longint in DATA or XDATA.
    {
        LoadFixture load({{"bo", LanguageC}});
        ASSERT_TRUE(load.Load(omf)) << load.sink.LastText();
        TExpressionEvaluator eval(load.info, regs, target);
        eval.TargetPC = stop;
        for (const Variable &v : Variables) {
            const CdbSymbol *s = program.Find(v.name);
            TWatchItem item;
            InitWatchItem(item, 0, FormatDecimal);
            item.Expression = v.name;
            item.Default = 0;
            item.ValueType = v.valueType;
            item.Segment = s->space == 'F' ? 3 : 0;
            EXPECT_EQ(evaluate(eval, item), std::to_string(reference(v, *s))) << v.name;
        }
    }

    // The variables typed in the file: the watch in their own type, and a
    // write through the evaluator lands in sdcc's order.
    const std::vector<uint8_t> typed = WithTypes(omf, types);
    {
        LoadFixture load({{"bo", LanguageC}});
        ASSERT_TRUE(load.Load(typed)) << load.sink.LastText();
        TExpressionEvaluator eval(load.info, regs, target);
        eval.TargetPC = stop;
        for (const Variable &v : Variables) {
            TWatchItem item;
            InitWatchItem(item, 0, FormatDecimal);
            item.Expression = v.name;
            EXPECT_EQ(evaluate(eval, item), std::to_string(reference(v, *program.Find(v.name)))) << v.name;
        }
        eval.SetText("xtotal");
        ASSERT_NO_THROW(eval.ParseDesignatorOnly());
        ASSERT_NO_THROW(eval.WriteTypedValue(eval.DesignatorSpace, eval.DesignatorType, eval.DesignatorAddress,
                                             TExprValue{5, 0x1234}));
        const unsigned a = unsigned(program.Find("xtotal")->address);
        EXPECT_EQ(images.XDataImage[a], 0x34);
        EXPECT_EQ(images.XDataImage[a + 1], 0x12);
    }

    // orlotool eval runs the program in the simulator to the same stop.
    WriteFileText(dir / "typed.omf", std::string(typed.begin(), typed.end()));
    char at[8];
    std::snprintf(at, sizeof at, "%04X", stop);
    for (const Variable &v : Variables) {
        const ProcessResult r = RunProgram(ProgramPath("orlotool"), {"eval", (dir / "bo.ihx").string(), "--omf",
                                                                      (dir / "typed.omf").string(), v.name, "--at",
                                                                      at, "--format", "dec"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, std::string(v.name) + ": " + std::to_string(reference(v, *program.Find(v.name))) + "\n");
    }
}
