// Fuzz target of the expression lexer, evaluator and formatter: the input's
// first line is an expression, evaluated as the "Goto address" prompt, the
// "Change" command and a watch item (in every format, with and without byte
// display) would; the rest of the input is the target's memory. The names
// known are a small program's: a self-referring structure with a pointer,
// arrays of arrays, bit fields, memory-specific pointers, plus register
// definitions.
#include "debuginfo/DebugInfo.h"
#include "debuginfo/expr/Evaluator.h"
#include "mcs51/MemoryImages.h"
#include "sim51/TargetModel.h"

#include <algorithm>

namespace {

using namespace orlo;

// Appends a name as one length byte followed by its characters and returns the offset of the
// length byte, which type and member records use to refer to the name.
uint32_t PoolName(TDebugInfo &info, const std::string &name)
{
    const uint32_t at = info.AppendPoolByte(uint8_t(name.size()));
    for (char c : name)
        info.AppendPoolByte(uint8_t(c));
    return at;
}

// Writes one member record: the offset and the type index, each as a little-endian 16-bit value,
// then the pooled name. `first` keeps the offset of the first record only, so the member list type
// can point at the start of a run that must be appended back to back.
void Member(TDebugInfo &info, uint16_t offset, uint16_t type, const std::string &name, uint32_t &first)
{
    const uint32_t at = info.AppendPoolByte(uint8_t(offset));
    info.AppendPoolByte(uint8_t(offset >> 8));
    info.AppendPoolByte(uint8_t(type));
    info.AppendPoolByte(uint8_t(type >> 8));
    PoolName(info, name);
    if (first == NoPoolOffset)
        first = at;
}

// Builds the debug info on the first call and returns the same static instance on every later
// call, so each input is evaluated against the same names and types.
TDebugInfo &Program()
{
    static TDebugInfo info;
    static bool made = false;
    if (made)
        return info;
    made = true;
    info.ResetTypeTable();
    // 32 dims [4][2], 33 array [4] of 34, 34 array [2] of uchar, 35 struct,
    // 36 member list, 37 pointer to 35, 38 bit field, 39 XDATA pointer to 35,
    // 40 function, 41 tag.
    const uint32_t dims = info.AppendPoolByte(2);
    // The dimension entry is a count of 2 followed by the sizes 4 and 2 as little-endian words;
    // the array types below point into it.
    for (uint8_t b : {4, 0, 2, 0})
        info.AppendPoolByte(b);
    // Type indices follow append order from 32 up, so appending in any other order would shift
    // every index named by the member and symbol records.
    info.AppendType(TypeArray, 8, 34, dims);               // 32 (unused slot kept simple)
    info.AppendType(TypeArray, 8, 34, dims);               // 33
    info.AppendType(TypeArray, 2, TypeUnsignedChar, dims + 2); // 34
    uint32_t first = NoPoolOffset;
    // The offsets add up to the struct size: V (int) at 0, NEXT (3-byte pointer) at 2, ARR (8
    // bytes) at 5, BITS and XP sharing 13, and F at 15, whose 4 bytes end at 19.
    Member(info, 0, TypeUnsignedInt, "V", first);
    Member(info, 2, 37, "NEXT", first);
    Member(info, 5, 33, "ARR", first);
    Member(info, 13, 38, "BITS", first);
    Member(info, 13, 39, "XP", first);
    Member(info, 15, TypeFloat, "F", first);
    info.AppendType(TypeStructure, 19, 36, 41);            // 35
    info.AppendType(TypeMemberList, 6, 0, first);          // 36
    info.AppendType(TypeGenericPointer, 3, 35, 0);         // 37
    info.AppendType(TypeBitField, 3, 3, 2);                // 38
    info.AppendType(TypeSpacePointer, 2, 35, 2);           // 39
    info.AppendType(TypeTwoTypes, 0, 5, 0);                // 40
    info.AppendType(TypeTagName, 0, 0, PoolName(info, "NODE")); // 41
    TScopeNode *root = info.NewScopeRoot("FUZZ.PRJ");
    TScopeNode *m = info.NewScopeNode("M", 1);
    TDebugInfo::AppendChild(root, m);
    auto symbol = [&](const char *name, uint8_t space, uint16_t address, uint16_t type) {
        TSymbolNode *s = info.NewSymbolNode();
        s->Name = name;
        s->Space = space;
        s->Address = address;
        s->TypeIndex = type;
        s->Language = 1;
        TDebugInfo::AppendSymbol(m, s);
    };
    // One symbol per memory space. Q, a 2-byte pointer at IDATA 0xFE, ends on the last address.
    symbol("N", SpaceXData, 0x0000, 35);
    symbol("P", SpaceData, 0x09, 37);
    symbol("Q", SpaceIData, 0xFE, 39);
    symbol("B", SpaceBit, 0x7F, TypeBit);
    symbol("FN", SpaceCode, 0x100, 40);
    symbol("R", SpaceBasedP, 0x10, 35);
    symbol("W", SpaceData, 0xFF, 7);
    info.DebugInfoLoaded = 1;
    return info;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TDebugInfo &info = Program();
    // Built once by an immediately called lambda, with one register of each kind: byte, word,
    // single bit and constant.
    static TRegisterDefState regs = [] {
        TRegisterDefState r;
        r.RegisterDefs = {{"ACC", 0xE0, RegKindByte, RegControlSymbol},
                          {"DPW", 0x82, RegKindWord, RegControlSymbol},
                          {"CY", 0xD7, RegKindSbit, RegControlSymbol},
                          {"K", 0x1234, RegKindConstant, RegControlSymbol}};
        return r;
    }();
    // If the input has no newline, the whole input is the expression and the memory stays zero.
    const uint8_t *end = std::find(data, data + size, uint8_t('\n'));
    const std::string text(reinterpret_cast<const char *>(data), size_t(end - data));
    // The images are static, so each run clears what it fills. Only XDATA 0x00–0xFF is cleared,
    // because only that range is filled.
    static TMemoryImages images;
    std::fill(images.XDataImage.begin(), images.XDataImage.begin() + 0x100, 0);
    std::fill(images.DataImage.begin(), images.DataImage.end(), 0);
    std::fill(images.UpperIData.begin(), images.UpperIData.end(), 0);
    // The bytes after the newline fill DATA, then upper IDATA, then XDATA. For example, byte 0x205
    // lands at XDATA 0x05.
    for (size_t i = 0; end + 1 + i < data + size && i < 0x300; ++i) {
        const uint8_t b = end[1 + i];
        if (i < 0x100)
            images.DataImage[i] = b;
        else if (i < 0x200)
            images.UpperIData[i - 0x100] = b;
        else
            images.XDataImage[i - 0x200] = b;
    }
    TTargetModel target(images);
    TExpressionEvaluator eval(info, regs, target);
    // The low bits of size pick the compiler variant and the float byte order, so no input byte is
    // spent on them. For example, size 6 gives 0 and 1.
    eval.NewKeilCompiler = size & 1;
    info.SwapFloatBytes = (size >> 1) & 1;
    TExprValue value;
    eval.EvaluateText(text, value);
    eval.ParseValueText(text, value);
    // The write is tried only after a clean parse. Exceptions from designator parsing are dropped
    // as expected refusals.
    if (!eval.ErrorFlag) {
        // Write the value into the variable the text names, when it is one.
        try {
            eval.SetText(text);
            eval.ParseDesignatorOnly();
            if (eval.DesignatorIsScalar)
                eval.WriteTypedValue(eval.DesignatorSpace, eval.DesignatorType, eval.DesignatorAddress, value);
        } catch (const EExpressionException &) {
        }
    }
    // Twelve watch evaluations per input; format 5 is the only non-default one. For example, size
    // 20 gives a repeat count of 6, value type 9 and segment 6.
    for (uint8_t format = 0; format <= 5; ++format)
        for (uint8_t dump = 0; dump <= 1; ++dump) {
            TWatchItem item;
            InitWatchItem(item, 0, format);
            item.Expression = text.substr(0, WatchExpressionCapacity);
            item.MemoryDump = dump;
            item.RepeatCount = uint16_t(size % 7);
            item.Default = format != 5;
            item.ValueType = uint8_t(size % 11);
            item.Segment = uint8_t(size % 7);
            std::string shown;
            uint8_t changed = 0;
            eval.EvaluateWatchItem(shown, 255, item, changed);
            // 255 is the capacity passed to the evaluator.
            if (shown.size() > 255)
                __builtin_trap();
        }
    return 0;
}
