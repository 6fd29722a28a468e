/*
 * Builds one C module of 22 type leaves at indexes 32 to 53, places 24 variables in code, external
 * RAM, internal RAM and bit space, and fills the images with their values. It also sets up
 * register definitions for the evaluator. Everything is done in the constructor, so each test gets
 * a loaded TDebugInfo and filled images before it evaluates anything. Watch runs one expression as
 * a watch item and returns the text the evaluator produces.
 */
#pragma once
// One C module with every kind of type record (made with the record builder
// and loaded through the real loader), its variables, and target memory in
// the simulator's images holding known values.
#include "LoadHelper.h"
#include "OmfBuilder.h"

#include "debuginfo/expr/Evaluator.h"
#include "mcs51/MemoryImages.h"
#include "sim51/TargetModel.h"

#include <gtest/gtest.h>

namespace orlo::test {

using B = OmfBuilder;

// A memory-specific pointer leaf (0x27) with the target type, then the pointer size and memory
// type, in the same layout as CdbOmf's.
inline B::Bytes SpacePointer(uint16_t target, uint8_t size, uint8_t memoryType)
{
    return B::Cat({{0x27}, B::Type(target), {size, memoryType}});
}
inline B::Bytes BitField(uint8_t position, uint8_t width) { return {0x26, 3, position, width}; }
// A function leaf with the result type and a second type of 0.
inline B::Bytes Function(uint16_t result) { return B::Cat({{0x23}, B::Type(result), B::Type(0)}); }

struct EvalFixture {
    // Members are built in declaration order: target needs images, and eval needs load.info, regs
    // and target, so none of these can be moved below eval.
    LoadFixture load;
    TMemoryImages images;
    TTargetModel target{images};
    TRegisterDefState regs;
    TExpressionEvaluator eval{load.info, regs, target};

    EvalFixture()
    {
        B b;
        // The indexes in the trailing comments follow from leaf order starting at 32. Inserting a
        // leaf shifts every later index, and with it the type numbers used in ExtSymbols below.
        B::Bytes types = B::Cat({
            B::Members({{0, 4, "X"}, {2, 3, "Y"}}),          // 32
            B::Tag("POINT"),                                 // 33
            B::Struct(3, 32, 33),                            // 34 struct POINT
            B::Array({4}, 34),                               // 35 struct POINT[4]
            B::Array({2, 3}, 5),                             // 36 unsigned int[2][3]
            B::Pointer(34),                                  // 37 struct POINT *
            SpacePointer(3, 2, 2),                           // 38 unsigned char XDATA *
            SpacePointer(3, 1, 4),                           // 39 unsigned char DATA *
            B::Members({{0, 3, "A"}, {0, 4, "B"}}),          // 40
            B::Struct(2, 40, 0),                             // 41 union
            BitField(2, 3),                                  // 42
            B::Members({{0, 42, "F1"}, {0, 44, "F2"}, {1, 3, "C"}}), // 43
            BitField(5, 3),                                  // 44
            B::Struct(2, 43, 0),                             // 45
            Function(5),                                     // 46
            B::Array({10}, 4),                               // 47 signed int[10]
            B::Pointer(49),                                  // 48 unsigned char (*)[10]
            B::Array({10}, 3),                               // 49 unsigned char[10]
            B::Array({3}, 4),                                // 50 signed int[3]
            B::Array({8192}, 3),                             // 51
            B::Array({8193}, 3),                             // 52
            B::Array({1001}, 4),                             // 53
        });
        b.ModuleBegin("M")
            .Types(types)
            .ExtSymbols(0, {{0, 1, 0x1000, 35, "PTS"}, {0, 1, 0x2000, 36, "M2"},   {0, 2, 0x30, 37, "P"},
                            {0, 2, 0x34, 38, "XP"},    {0, 2, 0x36, 39, "DP"},     {0, 2, 0x38, 37, "BADP"},
                            {0, 2, 0x40, 41, "U"},     {0, 2, 0x42, 45, "BF"},     {0, 0, 0x100, 46, "FN"},
                            {0, 1, 0x3000, 47, "A"},   {0, 2, 0x50, 3, "UC"},      {0, 2, 0x52, 4, "SI"},
                            {0, 2, 0x54, 7, "UL"},     {0, 2, 0x58, 6, "SL"},      {0, 2, 0x5C, 8, "F"},
                            {0, 4, 0x08, 1, "FLAG"},   {0, 2, 0x60, 48, "PA"},     {0, 2, 0x09, 37, "RP"},
                            {0, 2, 0x64, 5, "UI"},     {0, 1, 0x4000, 50, "SMALL"}, {0, 1, 0x4100, 5, "XW"},
                            {0, 1, 0x8000, 51, "BIG8192"}, {0, 1, 0xA100, 52, "BIG8193"}, {0, 1, 0xC100, 53, "INTS1001"}})
            .ModuleEnd("M")
            .End();
        // Reports the loader's last message and lets the constructor continue.
        if (!load.Load(b.data))
            ADD_FAILURE() << load.sink.LastText();

        // x and d copy bytes to consecutive addresses in XDataImage and DataImage, starting at the
        // given address.
        auto x = [&](uint16_t a, std::initializer_list<uint8_t> bytes) {
            for (uint8_t v : bytes)
                images.XDataImage[a++] = v;
        };
        auto d = [&](uint8_t a, std::initializer_list<uint8_t> bytes) {
            for (uint8_t v : bytes)
                images.DataImage[a++] = v;
        };
        x(0x1000, {0x00, 0x01, 0x41, 0x01, 0x2C, 0x42, 0xFF, 0xFF, 0xA5, 0, 0, 0});
        x(0x2000, {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6});
        // A[i] holds 10·i, with its high byte written first.
        for (int i = 0; i < 10; ++i)
            x(uint16_t(0x3000 + 2 * i), {0, uint8_t(10 * i)});
        x(0x4000, {0, 7, 0, 8, 0, 9});
        d(0x30, {0x02, 0x10, 0x03});  // XDATA 1003h
        d(0x34, {0x10, 0x05});        // XDATA 1005h
        d(0x36, {0x50});              // DATA 50h
        d(0x38, {0x07, 0x10, 0x00});  // memory type 7: no space
        d(0x40, {0x12, 0x34});
        d(0x42, {0xB6, 0x07});
        d(0x50, {0xA5});
        d(0x52, {0xFF, 0xFF});
        d(0x54, {0xA0, 0, 0, 0});
        d(0x58, {0xA0, 0, 0, 0});
        d(0x5C, {0x00, 0x00, 0xC0, 0x3F}); // 1.5, low mantissa byte first
        d(0x60, {0x02, 0x20, 0x00});
        d(0x64, {0x12, 0x34});
        d(0x09, {0x03, 0x10, 0x02}); // R1 low, R2 high, R3 memory type
        d(0x21, {0x01});             // bit 08h
        // UC shares its name with the variable UC, and HIDDEN has only RegControlDisplay.
        regs.RegisterDefs = {{"ACC", 0xE0, RegKindByte, RegControlSymbol},
                             {"DPTRW", 0x82, RegKindWord, RegControlSymbol},
                             {"CY", 0xD7, RegKindSbit, RegControlSymbol},
                             {"TEN", 10, RegKindConstant, RegControlSymbol},
                             {"UC", 0x99, RegKindByte, RegControlSymbol},
                             {"HIDDEN", 1, RegKindConstant, RegControlDisplay}};
        // ACC's and DPTRW's values are written into DataImage at their register addresses, E0h and
        // 82h.
        d(0xE0, {0x5A});
        d(0x82, {0x12, 0x34});
    }

    // Sets up a fresh watch item with the given format and memory-dump setting and evaluates it
    // once. The error flag is copied out only when a pointer is given, and the changed flag is
    // discarded.
    std::string Watch(const std::string &expr, uint8_t format, uint8_t dump = 0, bool *error = nullptr)
    {
        TWatchItem item;
        InitWatchItem(item, 0, format);
        item.Expression = expr;
        item.MemoryDump = dump;
        std::string text;
        uint8_t changed = 0;
        eval.EvaluateWatchItem(text, 255, item, changed);
        if (error)
            *error = item.Error;
        return text;
    }
};

} // namespace orlo::test
