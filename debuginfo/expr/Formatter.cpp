// The value formatter: the value at a designator as text in one of the five
// display formats, following arrays, structures, bit fields, pointers and
// function types, appended to ValueText.
#include "debuginfo/expr/Evaluator.h"

#include "common/Helpers.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"

#include <utility>

namespace orlo {

namespace {

constexpr size_t DetailLimit = 240;

// Eight binary digits, most significant bit first: 0x05 gives "00000101".
std::string Bin8(uint8_t b)
{
    std::string s(8, '0');
    for (int i = 0; i < 8; ++i)
        if (b & (0x80 >> i))
            s[size_t(i)] = '1';
    return s;
}

std::string Dec(int64_t x) { return std::to_string(x); }

// Bytes 32 to 127 show as themselves; any other byte shows as '#' and its decimal value, so 10
// gives "#10".
std::string CharText(uint8_t b)
{
    if (b >= 32 && b <= 127)
        return std::string(1, char(b));
    return "#" + Dec(b);
}

// Index 0 gets the least significant byte, so 0x11223344 gives {0x44, 0x33, 0x22, 0x11}.
TRealBytes BytesOf(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

} // namespace

// Formats one byte (the low byte of Value) or a word in the current Format. In a memory dump a
// word shows as two separate bytes, high byte first. For 0x1234, hex with a dump gives the high
// and low byte each followed by "H", and binary without a dump gives "00010010 00110100B".
std::string TExpressionEvaluator::FormatByteWord(uint16_t Value, bool Word) const
{
    const uint8_t hi = uint8_t(Value >> 8), lo = uint8_t(Value);
    // FormatChar and FormatMixed take the hex branch here, as do any other codes.
    switch (Format) {
    case FormatBinary:
        if (!Word)
            return Bin8(lo) + " B";
        return MemoryDump ? Bin8(hi) + "B " + Bin8(lo) + "B" : Bin8(hi) + " " + Bin8(lo) + "B";
    case FormatDecimal:
        if (Word && MemoryDump)
            return Dec(hi) + " " + Dec(lo);
        return Dec(Word ? Value : lo);
    default:
        if (!Word)
            return HexNumberText(lo, 2);
        if (MemoryDump)
            return HexByte(hi) + "H " + HexByte(lo) + "H";
        return HexNumberText(Value, 4);
    }
}

// Clears the pointer-following flag and the depth, so a format that an error aborted earlier
// leaves nothing behind. FormatValue advances DesignatorAddress past what it formatted, because it
// takes the address by reference.
void TExpressionEvaluator::FormatDesignator()
{
    pointerNest_ = false;
    nesting_ = 0;
    FormatValue(DesignatorSpace, DesignatorType, DesignatorAddress);
}

// Dispatches on the type entry's kind. Address is advanced past the bytes the branch reads.
// Function types read nothing and leave Address unchanged.
void TExpressionEvaluator::FormatValue(uint8_t Space, uint16_t Type, uint16_t &Address)
{
    // The loader keeps type chains within MaxTypeNesting; tables made
    // otherwise are held to the same depth.
    if (++nesting_ > MaxTypeNesting + 8) {
        // The error skips the decrement at the end, so the depth is cleared before raising.
        nesting_ = 0;
        RaiseExprError(1006);
    }
    if (Type > Info.TypeLast)
        RaiseExprError(1006);
    const TTypeEntry &e = TypeEntry(Type);
    switch (e.Kind) {
    case 0: FormatBaseValue(Space, Type, Address); break;
    case TypeTwoTypes:
    case 0x23:
        // Only the return type of a function type is named, in C style, whatever the language.
        ValueText += BaseTypeName(e.Base, 1) + " function()";
        break;
    case TypeGenericPointer:
    case TypeSpacePointer: FormatPointer(Space, Type, e, Address); break;
    case TypeArray: FormatArray(Space, e, Address); break;
    case TypeStructure: FormatStruct(Space, e, Address); break;
    case TypeBitField: FormatBitField(Space, e, Address); break;
    default: RaiseExprError(1006);
    }
    // Reached only on a normal return; every raise above bypasses it.
    --nesting_;
}

// Adds nothing once ValueText is past DetailLimit or Format is above FormatMixed. ReadTypedValue
// advances Address, and the value's bytes are split from most significant (b3) down to b0.
void TExpressionEvaluator::FormatBaseValue(uint8_t Space, uint16_t Type, uint16_t &Address)
{
    if (ValueText.size() > DetailLimit || Format > FormatMixed)
        return;
    TExprValue value;
    ReadTypedValue(Space, Type, Address, value);
    const uint8_t k = value.Kind;
    const uint32_t v = uint32_t(value.Value);
    uint8_t b3 = uint8_t(v >> 24), b2 = uint8_t(v >> 16), b1 = uint8_t(v >> 8), b0 = uint8_t(v);
    std::string &t = ValueText;
    const bool dump = MemoryDump != 0;
    // Kinds are grouped by width: 4 bytes, the 3-byte reals, and 2 bytes (including constants and
    // labels). Any other kind shows its low byte, or in some formats its low word.
    const bool longKind = k == 6 || k == 7 || k == 8;
    const bool real3 = k == 16 || k == 17;
    const bool wordKind = k == 4 || k == 5 || k == 10 || k == 15;
    // Bytes shown one by one (a dump, characters) go in memory order: for
    // ints and longs stored low byte first that is the value's reverse.
    if (Info.LowByteFirst && (dump || Format == FormatChar)) {
        // A low-byte-first int 0x1234 lies in memory as 34 12, so after the swap a dump shows 34
        // before 12.
        if (k == 4 || k == 5) {
            std::swap(b1, b0);
        } else if (k == 6 || k == 7) {
            std::swap(b3, b0);
            std::swap(b2, b1);
        }
    }
    // A Boolean or bit shows as TRUE or FALSE in every format.
    if (k == 1) {
        t += v ? "TRUE" : "FALSE";
        return;
    }
    auto floatText = [&] {
        TRealBytes bytes = BytesOf(v);
        // When the debug information asks for swapped float bytes, all four are reversed before
        // conversion.
        if (Info.SwapFloatBytes)
            bytes = {bytes[3], bytes[2], bytes[1], bytes[0]};
        return FloatToText(bytes);
    };
    auto real3Text = [&] {
        const TReal3 r{b0, b1, b2};
        // The lowest byte comes first; kind 16 is the binary real and kind 17 the BCD real.
        return k == 16 ? BinReal3ToText(r) : BcdReal3ToText(r);
    };
    switch (Format) {
    // A dump marks each byte with "B" and ends with a blank. Without a dump the bytes are
    // separated by blanks and followed by one " B".
    case FormatBinary:
        if (longKind)
            t += dump ? Bin8(b3) + "B " + Bin8(b2) + "B " + Bin8(b1) + "B " + Bin8(b0) + "B "
                      : Bin8(b3) + " " + Bin8(b2) + " " + Bin8(b1) + " " + Bin8(b0) + " B";
        else if (real3)
            t += dump ? Bin8(b2) + "B " + Bin8(b1) + "B " + Bin8(b0) + "B "
                      : Bin8(b2) + " " + Bin8(b1) + " " + Bin8(b0) + " B";
        else if (wordKind)
            t += dump ? Bin8(b1) + "B " + Bin8(b0) + "B" : Bin8(b1) + " " + Bin8(b0) + "B";
        else
            t += Bin8(b0) + "B";
        return;
    case FormatDecimal:
        if (dump && (longKind)) {
            t += " " + Dec(b3) + " " + Dec(b2) + " " + Dec(b1) + " " + Dec(b0);
            return;
        }
        if (dump && real3) {
            t += " " + Dec(b2) + " " + Dec(b1) + " " + Dec(b0);
            return;
        }
        if (dump && wordKind) {
            t += Dec(b1) + " " + Dec(b0);
            return;
        }
        // Signed kinds are reinterpreted at their own width: an int (kind 4) holding 0xFFFE shows
        // -2, and a signed char holding 0xFF shows -1.
        switch (k) {
        case 2: t += Dec(int8_t(b0)); break;
        case 3: t += Dec(b0); break;
        case 4: t += Dec(int16_t(v & 0xFFFF)); break;
        case 5: case 10: case 15: t += Dec(v & 0xFFFF); break;
        case 6: t += Dec(int32_t(v)); break;
        case 7: t += Dec(v); break;
        case 8: t += floatText(); break;
        case 16: case 17: t += real3Text(); break;
        // A value without a byte or word type (an expression's result): the
        // number the mixed format shows in its parentheses.
        default: t += Dec(v & 0xFFFF); break;
        }
        return;
    // Each byte becomes one CharText, so an int 0x4142 shows as 'AB' and 0x0141 as '#1A'.
    case FormatChar:
        if (longKind)
            t += "'" + CharText(b3) + CharText(b2) + CharText(b1) + CharText(b0) + "'";
        else if (wordKind)
            t += "'" + CharText(b1) + CharText(b0) + "'";
        else
            t += "'" + CharText(b0) + "'";
        return;
    // Hex and mixed formats. The mixed format adds the decimal value in parentheses after the hex
    // text. The dumpBytes lambda writes each byte as hex with "H", plus its decimal in mixed,
    // followed by a blank.
    default: {
        const bool mixed = Format == FormatMixed;
        auto dumpBytes = [&](std::initializer_list<uint8_t> bytes) {
            for (uint8_t b : bytes)
                t += HexByte(b) + "H" + (mixed ? "(" + Dec(b) + ")" : std::string()) + " ";
        };
        if (longKind) {
            if (dump)
                return dumpBytes({b3, b2, b1, b0});
            t += HexNumberText(v, 8);
            if (mixed)
                t += "(" + (k == 6 ? Dec(int32_t(v)) : k == 7 ? Dec(v) : floatText()) + ")";
        } else if (real3) {
            if (dump)
                return dumpBytes({b2, b1, b0});
            t += HexNumberText(v & 0xFFFFFF, 6);
            if (mixed)
                t += "(" + real3Text() + ")";
        } else if (wordKind) {
            if (dump)
                return dumpBytes({b1, b0});
            t += HexNumberText(v & 0xFFFF, 4);
            if (mixed)
                t += "(" + (k == 4 ? Dec(int16_t(v & 0xFFFF)) : Dec(v & 0xFFFF)) + ")";
        } else {
            // A value without a byte or word type (an expression's result)
            // shows as many digits as its decimal form stands for: 351 is
            // 015FH(351), not 5FH(351).
            if (v & 0xFF00)
                t += HexNumberText(v & 0xFFFF, 4);
            else
                t += HexNumberText(b0, 2);
            if (mixed)
                t += "(" + Dec(v & 0xFFFF) + ")";
        }
        return;
    }
    }
}

// Reads one unsigned char at Address, which advances it. The low byte of PoolOffset is the shift,
// and the low byte of Size modulo 16 is the width. With shift 2, width 3 and storage 0xB4: 0xB4 >>
// 2 is 0x2D, and 0x2D & 7 is 5.
void TExpressionEvaluator::FormatBitField(uint8_t Space, const TTypeEntry &Entry, uint16_t &Address)
{
    if (ValueText.size() > DetailLimit)
        return;
    TExprValue storage;
    ReadTypedValue(Space, 3, Address, storage);
    const unsigned shift = Entry.PoolOffset & 0xFF;
    const unsigned width = (Entry.Size & 0xFF) % 16;
    const uint32_t mask = (1u << width) - 1;
    // A shift of 32 or more yields 0 rather than shifting.
    const uint8_t value = uint8_t(shift < 32 ? (uint32_t(storage.Value) >> shift) & mask : 0);
    const uint8_t saved = Format;
    // Char and mixed formats show a bit field in hex; Format is restored right after.
    if (Format != FormatBinary && Format != FormatDecimal)
        Format = FormatHex;
    ValueText += FormatByteWord(value, false);
    Format = saved;
}

// An element of size 0 gives "(...)" and leaves Address unchanged. Otherwise the count is the
// array size over the element size: 20 bytes of 4-byte elements make 5. Elements stop being added
// once ValueText reaches DetailLimit, and "..." then replaces the closing parenthesis.
void TExpressionEvaluator::FormatArray(uint8_t Space, const TTypeEntry &Entry, uint16_t &Address)
{
    const uint16_t element = Entry.Base;
    const uint16_t size = TypeEntry(element).Size;
    if (size == 0) {
        ValueText += "(...)";
        return;
    }
    const uint16_t start = Address;
    const unsigned count = Entry.Size / size;
    ValueText += "(";
    for (unsigned i = 1; i <= count && ValueText.size() < DetailLimit; ++i) {
        // Each element at its own place, whatever the element's formatting
        // read (a union or a padded structure reads less than its size).
        uint16_t a = uint16_t(start + (i - 1) * size);
        FormatValue(Space, element, a);
        if (i < count)
            ValueText += ",";
    }
    ValueText += ValueText.size() >= DetailLimit ? "..." : ")";
    // Address passes the whole array even when elements were cut short.
    Address = uint16_t(start + Entry.Size);
}

// Each member record in the pool holds an offset word, a type word and a length-prefixed name at
// pos+4. The next record starts at pos+5+length, so the name "X" moves pos on by 6. A base that is
// not a member list, or has no pool offset, shows "()".
void TExpressionEvaluator::FormatStruct(uint8_t Space, const TTypeEntry &Entry, uint16_t &Address)
{
    const TTypeEntry &list = TypeEntry(Entry.Base);
    const unsigned count = list.Kind == TypeMemberList && list.PoolOffset != NoPoolOffset ? list.Size & 0xFF : 0;
    const uint16_t start = Address;
    uint32_t pos = list.PoolOffset;
    ValueText += "(";
    for (unsigned i = 1; i <= count && ValueText.size() < DetailLimit; ++i) {
        const uint16_t offset = Info.PoolWord(pos);
        const uint16_t type = Info.PoolWord(pos + 2);
        ValueText += Info.PoolName(pos + 4) + ":";
        pos += 5 + uint32_t(Info.PoolByte(pos + 4));
        // Members are placed at start plus their own offset, so the members of a union all start
        // at the same address.
        uint16_t a = uint16_t(start + offset);
        FormatValue(Space, type, a);
        if (i < count)
            ValueText += ",";
    }
    ValueText += ValueText.size() >= DetailLimit ? "..." : ")";
    Address = uint16_t(start + Entry.Size);
}

// If InvalidPointerType is set after the memory type has been mapped, nothing is appended and
// false tells the caller. Otherwise the text is "[", the prefix, a space name, and the address as
// a byte or word.
bool TExpressionEvaluator::PointerTargetText(uint8_t MemoryType, const char *Prefix, uint16_t Address)
{
    const uint8_t space = MemoryTypeToSpace(MemoryType);
    if (InvalidPointerType)
        return false;
    const char *name = "";
    // With Keil C V5 codes, 0 is DATA, 1 or 2 XDATA, 254 PDATA and any other code CODE. Older
    // codes above 5 get no name.
    if (NewKeilCompiler) {
        switch (MemoryType) {
        case 0: name = "DATA:"; break;
        case 1: case 2: name = "XDATA:"; break;
        case 254: name = "PDATA:"; break;
        default: name = "CODE:"; break;
        }
    } else {
        static const char *older[] = {"", "IDATA:", "XDATA:", "PDATA:", "DATA:", "CODE:"};
        name = older[MemoryType <= 5 ? MemoryType : 0];
    }
    // XDATA and CODE addresses print as words and others as bytes. PDATA prints as a byte even if
    // it maps to an XDATA space.
    const bool word = space == SpaceXData || space == SpaceCode;
    const bool pdata = (NewKeilCompiler && MemoryType == 254) || (!NewKeilCompiler && MemoryType == 3);
    ValueText += std::string("[") + Prefix + name + FormatByteWord(Address, word && !pdata) + "]";
    return true;
}

void TExpressionEvaluator::FormatPointer(uint8_t Space, uint16_t Type, const TTypeEntry &Entry, uint16_t &Address)
{
    (void)Type;
    const bool generic = Entry.Kind == TypeGenericPointer;
    uint8_t memoryType = 0;
    // ReadPointer leaves Address just past the pointer. Formatting the target moves only target,
    // and Address is restored from after at the end.
    uint16_t target = ReadPointer(Space, Entry, Address, memoryType);
    const uint16_t after = Address;
    if (!PointerTargetText(memoryType, generic ? "*" : "", target)) {
        ValueText += GetMessageText(MsgInvalidPointer, Chinese);
    } else if (!pointerNest_) {
        const uint8_t space = MemoryTypeToSpace(memoryType);
        pointerNest_ = true;
        ValueText += " => ";
        try {
            FormatValue(space, Entry.Base, target);
        } catch (...) {
            // The flag is cleared before rethrowing, so a failed target read does not stop later
            // pointers from being followed.
            pointerNest_ = false;
            throw;
        }
        pointerNest_ = false;
    }
    Address = after;
}

} // namespace orlo
