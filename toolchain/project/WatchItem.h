#pragma once
// TWatchItem: one watch entry, the data of a watch tree node and the element
// of the project's watch list. Its 88-byte layout is also the record of the
// project file's watch list:
//
//   0 Kind, 1 Evaluated, 2 Expression (short string, 48), 51 spare,
//   52 Count (i16), 54 RepeatCount (u16), 56 Format, 57 ValueType,
//   58 Segment, 59 MemoryDump, 60 Default, 61 Space, 62 Address (u16),
//   64 TypeIndex (u16), 66 Language, 67 Error, 68 Symbol (pointer slot),
//   72 Bound, 73 spare (3), 76 Next (pointer slot), 80 spare (8).
//
// Pointer slots and spare bytes are written as zeros; stored pointers are
// never read back. The project's watch list is a container in TProject, so
// the record has no Next member here.
#include "common/Bytes.h"

#include <cstdint>
#include <string>

namespace orlo {

constexpr size_t WatchItemSize = 88;
constexpr size_t WatchExpressionCapacity = 48;

namespace WatchItemOffset {
constexpr size_t Kind = 0;
constexpr size_t Evaluated = 1;
constexpr size_t Expression = 2;
constexpr size_t Count = 52;
constexpr size_t RepeatCount = 54;
constexpr size_t Format = 56;
constexpr size_t ValueType = 57;
constexpr size_t Segment = 58;
constexpr size_t MemoryDump = 59;
constexpr size_t Default = 60;
constexpr size_t Space = 61;
constexpr size_t Address = 62;
constexpr size_t TypeIndex = 64;
constexpr size_t Language = 66;
constexpr size_t Error = 67;
constexpr size_t Symbol = 68; // pointer slot
constexpr size_t Bound = 72;
constexpr size_t Next = 76;   // pointer slot
} // namespace WatchItemOffset

// Kind values.
constexpr uint8_t WatchKindProcedure = 3;
constexpr uint8_t WatchKindVariable = 4;
constexpr uint8_t WatchKindModule = 5;
constexpr uint8_t WatchKindLocalRoot = 7;

struct TWatchItem {
    uint8_t Kind = WatchKindVariable;
    uint8_t Evaluated = 0;
    std::string Expression;   // at most 48 bytes
    int16_t Count = 1;
    uint16_t RepeatCount = 1;
    uint8_t Format = 0;       // 0 binary, 1 decimal, 2 hexadecimal, 3 character, 4 mixed
    uint8_t ValueType = 0;
    uint8_t Segment = 0;
    uint8_t MemoryDump = 0;
    uint8_t Default = 1;
    uint8_t Space = 0;
    uint16_t Address = 0;
    uint16_t TypeIndex = 0;
    uint8_t Language = 0;
    uint8_t Error = 0;
    // The debug-information node the item is bound to (a symbol or a scope);
    // owned by the debug-information tables, never stored.
    const void *Symbol = nullptr;
    uint8_t Bound = 0;

    bool operator==(const TWatchItem &) const = default;
};

// Kind 4, Evaluated 0, empty Expression, Count 1, RepeatCount 1, the given
// Format and Bound, MemoryDump 0, Default 1, Error 0, no Symbol. ValueType,
// Segment, Space, Address, TypeIndex and Language are left as they are.
void InitWatchItem(TWatchItem &Item, uint8_t Bound, uint8_t Format);

// Writes the 88-byte record at off of out.
void WriteWatchItem(Bytes &out, size_t off, const TWatchItem &item);
// Reads the record at off. Fails (item unchanged, error set) when the data
// is short or the Expression's length byte passes 48. Symbol comes back
// empty.
bool ReadWatchItem(const ByteReader &in, size_t off, TWatchItem &item, std::string *error = nullptr);

} // namespace orlo
