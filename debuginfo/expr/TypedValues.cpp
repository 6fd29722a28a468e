// Typed reads and writes of target values through the target model: the
// compilers' byte order (most significant byte first, or least significant
// first for the ints and longs of sdcc's programs), generic pointers held
// in R1-R3, the byte order of floats, pointer memory-type codes, based
// spaces, and the encoders of the two 3-byte real formats.
#include "debuginfo/expr/Evaluator.h"

#include "common/MessageNumbers.h"
#include "mcs51/Sfr.h"
#include "sim51/TargetModel.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orlo {

namespace {

// Where the base pointers of based variables lie in internal RAM: nothing
// sets them, so all three stay at address 0.
constexpr uint8_t BaseLocation = 0;

// Reads and writes typed values in target memory. ReadTypedValue and WriteTypedValue reduce a type
// index to a storage type with StorageType, then move that many bytes through ReadSized and
// WriteSized or the 3-byte pointer routines. Each of these first resolves based spaces with
// ApplyBasedSpace, then goes byte by byte through ReadByteAt, WriteByteAt or the target's IDATA
// access. Reads advance the caller's address past the value, so successive reads walk memory, but
// writes do not. A write raises rather than store a value outside its type's range.
// FloatToBinReal3 and RealToBcdReal3 build the two 3-byte real encodings.
bool RegisterHeldPointer(uint8_t space, uint16_t address)
{
    const uint8_t a = uint8_t(address);
    // Only the low byte counts. DATA 1, 9, 17 and 25 are R1 of register banks 0-3, which are 8
    // bytes apart, and a pointer held there runs R1, R2, R3, low address byte first.
    return (space == SpaceData && (a == 1 || a == 9 || a == 17 || a == 25)) || (space == SpaceIData && a == 1);
}

// This entry is returned for indexes outside the table, so callers can always read a Kind.
const TTypeEntry EmptyEntry{};

} // namespace

const TTypeEntry &TExpressionEvaluator::TypeEntry(uint16_t Type) const
{
    if (Type > Info.TypeLast || Type >= Info.TypeTable.size())
        return EmptyEntry;
    return Info.TypeTable[Type];
}

bool TExpressionEvaluator::IsPointerType(uint16_t Type) const
{
    const char k = TypeEntry(Type).Kind;
    return k == TypeGenericPointer || k == TypeSpacePointer;
}


// InvalidPointerType is reset on each call. For an unknown code it is set to 1 and DATA is
// returned, so the caller must check the flag. Code 1 is XDATA with NewKeilCompiler and IDATA
// without it. Code 4 is valid only without it.
uint8_t TExpressionEvaluator::MemoryTypeToSpace(uint8_t MemoryType)
{
    InvalidPointerType = 0;
    int space = -1;
    if (NewKeilCompiler) {
        switch (MemoryType) {
        case 0: space = SpaceData; break;
        case 1: case 2: case 254: space = SpaceXData; break;
        case 5: case 255: space = SpaceCode; break;
        default: break;
        }
    } else {
        switch (MemoryType) {
        case 1: space = SpaceIData; break;
        case 2: case 3: space = SpaceXData; break;
        case 4: space = SpaceData; break;
        case 5: space = SpaceCode; break;
        default: break;
        }
    }
    if (space < 0) {
        InvalidPointerType = 1;
        return SpaceData;
    }
    return uint8_t(space);
}

// The low six bits are returned when they name a plain space or a based space. Otherwise the low
// three bits are used when they name a space, so bank bits above DATA reduce to DATA. If they do
// not, the byte comes back unchanged, flags and all.
uint8_t SpaceOfCode(uint8_t Space)
{
    const uint8_t code = Space & 0x3F; // without VAR and IND
    if (code <= SpaceConstant || (code >= SpaceBasedI && code <= SpaceBasedX))
        return code;
    const uint8_t usage = code & 0x07; // a procedure's register bank above it
    return usage <= SpaceConstant ? usage : Space;
}

// Space is normalised by SpaceOfCode even when it is not based. For a based space, Address is an
// offset from the base pointer. For BasedX with 0x12 and 0x34 at IDATA 0 and 1, offset 5 becomes
// XDATA 0x1239. For BasedP with IDATA 0 = 0x10 and P2 = 0x20, offset 3 becomes XDATA 0x2013.
void TExpressionEvaluator::ApplyBasedSpace(uint8_t &Space, uint16_t &Address)
{
    Space = SpaceOfCode(Space);
    switch (Space) {
    case SpaceBasedI: // one IDATA byte: a variable in internal RAM
        Address = uint16_t(Address + Target.ReadIData(BaseLocation));
        Space = SpaceIData;
        break;
    case SpaceBasedP: // an IDATA byte and P2: a variable in paged XDATA
        Address = uint16_t(Address + Target.ReadIData(BaseLocation) + Target.ReadData(sfr::P2) * 256);
        Space = SpaceXData;
        break;
    case SpaceBasedX: // a 16-bit IDATA word, high byte first
        Address = uint16_t(Address + Target.ReadIData(BaseLocation) * 256 +
                           Target.ReadIData(uint8_t(BaseLocation + 1)));
        Space = SpaceXData;
        break;
    default:
        break;
    }
}

uint8_t TExpressionEvaluator::ReadByteAt(uint8_t Space, uint16_t Address)
{
    // Any other space, BIT or constant included, reads as 0. DATA and IDATA use only the low
    // address byte.
    switch (Space) {
    case SpaceCode: return Target.ReadCode(Address);
    case SpaceXData: return Target.ReadXData(Address);
    case SpaceData: return Target.ReadData(uint8_t(Address));
    case SpaceIData: return Target.ReadIData(uint8_t(Address));
    default: return 0;
    }
}

void TExpressionEvaluator::WriteByteAt(uint8_t Space, uint16_t Address, uint8_t Value)
{
    // A write to any other space is dropped.
    switch (Space) {
    case SpaceCode: Target.WriteCode(Address, Value); break;
    case SpaceXData: Target.WriteXData(Address, Value); break;
    case SpaceData: Target.WriteData(uint8_t(Address), Value); break;
    case SpaceIData: Target.WriteIData(uint8_t(Address), Value); break;
    default: break;
    }
}

uint32_t TExpressionEvaluator::ReadSized(uint8_t Space, uint16_t &Address, int Size, bool LowFirst)
{
    uint8_t space = Space;
    uint16_t a = Address;
    ApplyBasedSpace(space, a);
    uint32_t v = 0;
    for (int i = 0; i < Size; ++i)
        v = v << 8 | ReadByteAt(space, uint16_t(a + (LowFirst ? Size - 1 - i : i)));
    // The address is advanced from the caller's address, not the based one, so the offset stays in
    // the based frame.
    Address = uint16_t(Address + Size);
    return v;
}

void TExpressionEvaluator::WriteSized(uint8_t Space, uint16_t Address, int Size, uint32_t Value, bool LowFirst)
{
    uint8_t space = Space;
    ApplyBasedSpace(space, Address);
    for (int i = 0; i < Size; ++i)
        WriteByteAt(space, uint16_t(Address + i), uint8_t(Value >> (8 * (LowFirst ? i : Size - 1 - i))));
}

uint32_t TExpressionEvaluator::ReadPointerValue(uint8_t Space, uint16_t &Address)
{
    uint8_t space = Space;
    uint16_t a = Address;
    ApplyBasedSpace(space, a);
    auto byte = [&](int i) -> uint32_t {
        // DATA and IDATA bytes are both read through ReadIData.
        if (space == SpaceData || space == SpaceIData)
            return Target.ReadIData(uint8_t(a + i));
        return ReadByteAt(space, uint16_t(a + i));
    };
    uint32_t v;
    // The result holds the memory type in bits 16-23 and the address below. Bytes 02 12 34 in
    // memory, or 34 12 02 at R1, both give 0x021234.
    if (RegisterHeldPointer(space, a))
        v = byte(2) << 16 | byte(1) << 8 | byte(0);
    else
        v = byte(0) << 16 | byte(1) << 8 | byte(2);
    Address = uint16_t(Address + 3);
    return v;
}

void TExpressionEvaluator::WritePointerValue(uint8_t Space, uint16_t Address, uint32_t Value)
{
    uint8_t space = Space;
    ApplyBasedSpace(space, Address);
    auto put = [&](int i, uint8_t b) {
        if (space == SpaceData || space == SpaceIData)
            Target.WriteIData(uint8_t(Address + i), b);
        else
            WriteByteAt(space, uint16_t(Address + i), b);
    };
    const uint8_t b2 = uint8_t(Value >> 16), b1 = uint8_t(Value >> 8), b0 = uint8_t(Value);
    if (RegisterHeldPointer(space, Address)) {
        put(2, b2);
        put(1, b1);
        put(0, b0);
    } else {
        put(0, b2);
        put(1, b1);
        put(2, b0);
    }
}

// Base types up to 31 give their own index. A generic pointer gives 9, a one-byte space pointer 3,
// and a wider one 5. Anything else raises Error and does not return.
uint16_t TExpressionEvaluator::StorageType(uint16_t Type, uint16_t Error)
{
    const TTypeEntry &e = TypeEntry(Type);
    if (Type <= 31 && e.Kind == 0)
        return Type;
    if (e.Kind == TypeGenericPointer)
        return 9;
    if (e.Kind == TypeSpacePointer)
        return e.Size == 1 ? 3 : 5;
    RaiseExprError(Error);
}

uint16_t TExpressionEvaluator::ReadPointer(uint8_t Space, const TTypeEntry &Entry, uint16_t &Address,
                                           uint8_t &MemoryType)
{
    TExprValue v;
    if (Entry.Kind == TypeGenericPointer) {
        ReadTypedValue(Space, 9, Address, v);
        // For a generic pointer, the memory type is the top byte of the value. For a space pointer
        // it comes from the type entry.
        MemoryType = uint8_t(v.Value >> 16);
    } else {
        ReadTypedValue(Space, Entry.Size == 1 ? 3 : 5, Address, v);
        MemoryType = uint8_t(Entry.PoolOffset);
    }
    return uint16_t(v.Value);
}

void TExpressionEvaluator::ReadTypedValue(uint8_t Space, uint16_t Type, uint16_t &Address, TExprValue &Value)
{
    // When an expression result stands in for the value, memory is not read and Address is not
    // moved.
    if (UseExprResult) {
        Value = ExprResult;
        return;
    }
    const uint16_t type = StorageType(Type, 1002);
    Value.Kind = uint8_t(type);
    switch (type) {
    // Undefined, constant and label have no storage, so the address itself is the value.
    case 0: case 10: case 15:
        Value.Value = Address;
        break;
    case 1:
        // The bit is read by its low address byte, whatever Space is, and the address moves by 1.
        Value.Value = Target.ReadBit(uint8_t(Address)) ? 1 : 0;
        Address = uint16_t(Address + 1);
        break;
    case 2: case 3:
        Value.Value = int32_t(ReadSized(Space, Address, 1) & 0xFF);
        break;
    // 11 and 13 are read as 2-byte words, like ints.
    case 4: case 5: case 11: case 13:
        Value.Value = int32_t(ReadSized(Space, Address, 2, Info.LowByteFirst) & 0xFFFF);
        break;
    case 6: case 7:
        Value.Value = int32_t(ReadSized(Space, Address, 4, Info.LowByteFirst));
        break;
    case 8: // floats have their own order
        Value.Value = int32_t(ReadSized(Space, Address, 4));
        break;
    case 9:
        Value.Value = int32_t(ReadPointerValue(Space, Address));
        break;
    // 3-byte reals are read most significant byte first, with no LowByteFirst.
    case 16: case 17:
        Value.Value = int32_t(ReadSized(Space, Address, 3));
        break;
    default:
        RaiseExprError(1002);
    }
}

void TExpressionEvaluator::WriteTypedValue(uint8_t Space, uint16_t Type, uint16_t Address, const TExprValue &Value)
{
    const uint16_t type = StorageType(Type, 2001);
    if (type == 1) {
        // Only bit, unsigned char and unsigned int values may go to a bit. The low byte decides,
        // so 0x100 clears it.
        if (Value.Kind != 1 && Value.Kind != 3 && Value.Kind != 5)
            RaiseExprError(MsgTypeMismatch);
        Target.WriteBit(uint8_t(Address), (Value.Value & 0xFF) != 0);
        return;
    }
    // A bit value cannot be written to anything wider.
    if (Value.Kind == 1)
        RaiseExprError(MsgTypeMismatch);
    // A value that does not fit its storage is refused rather than cut.
    const bool real = Value.Kind == 8 || Value.Kind == 16 || Value.Kind == 17;
    auto fits = [&](int64_t low, int64_t high) {
        if (real || Value.Value < low || Value.Value > high)
            RaiseExprError(MsgOutOfRange);
    };
    const uint32_t v = uint32_t(Value.Value);
    switch (type) {
    case 2: case 3:
        // The range spans both signed and unsigned char, so -1 stores 0xFF and 256 is refused.
        fits(-128, 255);
        WriteSized(Space, Address, 1, v);
        break;
    case 4: case 5:
        fits(-32768, 65535);
        WriteSized(Space, Address, 2, v, Info.LowByteFirst);
        break;
    case 6: case 7:
        // Longs refuse only the 3-byte reals.
        if (Value.Kind == 16 || Value.Kind == 17)
            RaiseExprError(MsgOutOfRange);
        WriteSized(Space, Address, 4, v, Info.LowByteFirst);
        break;
    case 8: {
        if (Value.Kind == 16 || Value.Kind == 17)
            RaiseExprError(MsgOutOfRange);
        uint32_t bits = v;
        if (Info.SwapFloatBytes)
            bits = (bits >> 24) | ((bits >> 8) & 0xFF00) | ((bits << 8) & 0xFF0000) | (bits << 24);
        WriteSized(Space, Address, 4, bits);
        break;
    }
    case 9:
        // A pointer value must fit in 24 bits: a memory type byte and a 16-bit address.
        if (real || v > 0xFFFFFF)
            RaiseExprError(MsgOutOfRange);
        WritePointerValue(Space, Address, v);
        break;
    case 16: case 17:
        // 3-byte reals accept their own kinds or integers up to 0xFFFFFF, but not a 4-byte float.
        if (Value.Kind == 8 || v > 0xFFFFFF)
            RaiseExprError(MsgOutOfRange);
        WriteSized(Space, Address, 3, v);
        break;
    default:
        RaiseExprError(2001);
    }
}

// Ieee holds the float most significant byte first. The result is the top 16 mantissa bits with
// the hidden bit set, low byte first, then sign and a 7-bit exponent one above the unbiased one.
// For 1.0 (3F 80 00 00) the mantissa is 0x8000 and e is 127+0-126 = 1, giving 00 80 01 00.
// Exponents above 63 or below -64 give fixed results.
TRealBytes FloatToBinReal3(const TRealBytes &Ieee)
{
    const uint16_t mantissa = uint16_t((Ieee[1] | 0x80) << 8 | Ieee[2]);
    const int e = ((Ieee[0] & 0x7F) << 1) + (Ieee[1] >> 7) - 126;
    if (e > 63)
        return {0x00, 0x80, 0x3F, 0x00};
    if (e < -64)
        return {0x00, 0x00, 0x40, 0x00};
    return {uint8_t(mantissa), uint8_t(mantissa >> 8), uint8_t((Ieee[0] & 0x80) | (e & 0x7F)), 0};
}

TRealBytes RealToBcdReal3(double Value)
{
    char form[40];
    std::snprintf(form, sizeof form, "%.10E", Value);
    // form: [-]d.ddddddddddE[+-]dd
    const bool negative = form[0] == '-';
    const char *p = form + (negative ? 1 : 0);
    // Only four significant digits are used, read as 0.d1d2d3d4, so the exponent is printf's plus
    // one. 123.4 gives "1.2340000000E+02", digits 1 2 3 4 and e=3, so the result is 34 12 03 00.
    // -0.5 gives 00 50 80 00.
    const int d1 = p[0] - '0', d2 = p[2] - '0', d3 = p[3] - '0', d4 = p[4] - '0';
    const char *ep = std::strchr(p, 'E');
    int e = ep ? std::atoi(ep + 1) + 1 : 1;
    if (Value == 0)
        e = 1;
    if (e > 63)
        e = 63;
    // Exponents below -40 drop to -64, and above 63 are held at 63.
    if (e < -40)
        e = -64;
    return {uint8_t(d3 << 4 | d4), uint8_t(d1 << 4 | d2), uint8_t((negative ? 0x80 : 0) | (e & 0x7F)), 0};
}

} // namespace orlo
