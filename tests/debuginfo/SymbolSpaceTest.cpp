// The memory space of a symbol whose object file gives the whole OMF-51
// information byte: the usage type in bits 0-2 with the flags of the format
// around it (VAR bit 6, IND bit 7, a procedure's register bank in bits 3-5),
// while the based spaces 9 to 11 stay what they are.
#include "LoadHelper.h"
#include "OmfBuilder.h"

#include "debuginfo/expr/Evaluator.h"
#include "mcs51/MemoryImages.h"
#include "sim51/TargetModel.h"

#include <gtest/gtest.h>

using namespace orlo;
using namespace orlo::test;

namespace {

struct SpaceCase {
    const char *name;
    uint8_t info;      // the byte the file gives
    uint8_t type;      // type byte of the symbol item
    uint16_t address;
    const char *value; // the watch window's decimal text
    const char *space; // the space's name in the node's description
};

// Memory: DATA 30h 11h, 31h 55h, 32h-33h 12h 34h; IDATA 90h 22h (upper
// RAM; the SFR at 90h holds 99h); XDATA 0100h 33h; CODE 0200h 44h;
// bit 08h set; IDATA 40h 66h and XDATA 0040h 77h for the based space.
const SpaceCase Cases[] = {
    {"D", 0x42, 3, 0x30, "17", "DATA"},         // sdcc: VAR and DATA
    {"I", 0x43, 3, 0x90, "34", "IDATA"},        // VAR and IDATA
    {"X", 0x41, 3, 0x0100, "51", "XDATA"},      // VAR and XDATA
    {"C", 0x40, 3, 0x0200, "68", "CODE"},       // VAR and CODE
    {"B", 0x44, 1, 0x08, "TRUE", "BIT"},        // VAR and BIT
    {"W", 0x42, 5, 0x32, "4660", "DATA"},       // a word, most significant byte first
    {"F", 0xC2, 3, 0x31, "85", "DATA"},         // VAR and IND
    {"P", 0x3A, 3, 0x31, "85", "DATA"},         // register bank 3, fixed
    {"K", 0x45, 10, 0x1234, "4660", "CONSTANT"}, // VAR and number
    {"PLAIN", 0x02, 3, 0x30, "17", "DATA"},     // the bare usage type
    {"BASED", 0x09, 3, 0x40, "102", "BP_I"},    // based on IDATA, not XDATA of bank 1
    {"NONE", 0x47, 3, 0x30, "0", ""},           // usage type 7: no memory
};

struct SpaceFixture {
    LoadFixture load;
    TMemoryImages images;
    TTargetModel target{images};
    TRegisterDefState regs;
    TExpressionEvaluator eval{load.info, regs, target};

    SpaceFixture()
    {
        std::vector<OmfBuilder::Sym> symbols;
        for (const SpaceCase &c : Cases)
            symbols.push_back({0, c.info, c.address, c.type, c.name});
        OmfBuilder b;
        b.ModuleBegin("M").Symbols(1, symbols).ModuleEnd("M").End();
        if (!load.Load(b.data))
            ADD_FAILURE() << load.sink.LastText();
        images.DataImage[0x30] = 0x11;
        images.DataImage[0x31] = 0x55;
        images.DataImage[0x32] = 0x12;
        images.DataImage[0x33] = 0x34;
        images.DataImage[0x90] = 0x99;
        images.UpperIData[0x90] = 0x22;
        images.XDataImage[0x0100] = 0x33;
        images.CodeImage[0x0200] = 0x44;
        images.DataImage[0x21] = 0x01; // bit 08h
        images.DataImage[0x40] = 0x66;
        images.XDataImage[0x0040] = 0x77;
    }
    TWatchItem Watch(const std::string &expr, std::string &text)
    {
        TWatchItem item;
        InitWatchItem(item, 0, FormatDecimal);
        item.Expression = expr;
        uint8_t changed = 0;
        eval.EvaluateWatchItem(text, 255, item, changed);
        return item;
    }
};

} // namespace

TEST(SymbolSpace, UsageTypeOfTheInformationByte)
{
    SpaceFixture f;
    ASSERT_TRUE(f.load.ok);
    for (const SpaceCase &c : Cases) {
        // The symbol keeps the byte as the file gives it.
        const TSymbolNode *s = LoadFixture::Symbol(f.load.Module("M"), c.name);
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(s->Space, c.info) << c.name;
        std::string text;
        const TWatchItem item = f.Watch(c.name, text);
        EXPECT_EQ(item.Error, 0) << c.name;
        EXPECT_EQ(text, c.value) << c.name;
        EXPECT_EQ(SymbolSpaceName(item.Space, LanguageC), c.space) << c.name;
    }
}

TEST(SymbolSpace, WritesReachTheSymbolsSpace)
{
    SpaceFixture f;
    ASSERT_TRUE(f.load.ok);
    struct Write {
        const char *name;
        uint8_t *cell;
    } const writes[] = {
        {"D", &f.images.DataImage[0x30]},
        {"I", &f.images.UpperIData[0x90]},
        {"X", &f.images.XDataImage[0x0100]},
        {"C", &f.images.CodeImage[0x0200]},
        {"F", &f.images.DataImage[0x31]},
    };
    for (const Write &w : writes) {
        f.eval.SetText(w.name);
        ASSERT_NO_THROW(f.eval.ParseDesignatorOnly()) << w.name;
        TExprValue v;
        f.eval.ParseValueText("0A5H", v);
        ASSERT_EQ(f.eval.ErrorFlag, 0);
        ASSERT_NO_THROW(f.eval.WriteTypedValue(f.eval.DesignatorSpace, f.eval.DesignatorType,
                                               f.eval.DesignatorAddress, v))
            << w.name;
        EXPECT_EQ(*w.cell, 0xA5) << w.name;
    }
    // The bit: set and cleared at bit 08h.
    f.eval.SetText("B");
    f.eval.ParseDesignatorOnly();
    TExprValue zero;
    f.eval.ParseValueText("0", zero);
    f.eval.WriteTypedValue(f.eval.DesignatorSpace, f.eval.DesignatorType, f.eval.DesignatorAddress, zero);
    EXPECT_EQ(f.images.DataImage[0x21] & 0x01, 0);
    // Usage type 7 names no memory: nothing is written.
    const auto before = f.images.DataImage;
    f.eval.SetText("NONE");
    f.eval.ParseDesignatorOnly();
    TExprValue v;
    f.eval.ParseValueText("1", v);
    f.eval.WriteTypedValue(f.eval.DesignatorSpace, f.eval.DesignatorType, f.eval.DesignatorAddress, v);
    EXPECT_EQ(f.images.DataImage, before);
}
