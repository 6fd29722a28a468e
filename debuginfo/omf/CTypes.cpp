// The Keil C type records: leaves into type table entries and pool bytes,
// type index placement, array completion and structure tags.
#include "debuginfo/omf/Loader.h"

#include "common/Helpers.h"
#include "common/MessageNumbers.h"

#include <functional>

namespace orlo {

namespace {

// Turns the type leaves of C type records into type-table entries, with member lists, tag names
// and array dimensions stored in the pool as low-byte-first words and length-prefixed upper-case
// names. PlaceTypeIndex and FloatType shift each type operand past the entries already loaded, so
// a module's indices land after earlier modules'. After a module ends, CompleteModuleTypes checks
// the new entries, fills in array sizes from element sizes, splits arrays of several dimensions
// into nested entries, and checks again. After the whole file, ResolveStructTags points structures
// whose member list was empty at the full list of the same tag.
constexpr size_t MaxArrayDimensions = 20;

// Low byte first: 0x1234 appends 0x34 then 0x12.
void AppendPoolWord(TDebugInfo &info, uint16_t v)
{
    info.AppendPoolByte(uint8_t(v));
    info.AppendPoolByte(uint8_t(v >> 8));
}

// The name is stored upper-cased behind its length byte; the returned position is that of the
// length byte, which is what entries keep.
uint32_t AppendPoolName(TDebugInfo &info, const std::string &name)
{
    uint32_t pos = info.AppendPoolByte(uint8_t(name.size()));
    for (char c : UpperCaseAscii(name))
        info.AppendPoolByte(uint8_t(c));
    return pos;
}

// Writes the count of dimensions from index from on, then those dimensions: dims {2,3,4} with from
// 1 gives count 2, then words 3 and 4.
uint32_t AppendDimensionList(TDebugInfo &info, const std::vector<uint16_t> &dims, size_t from)
{
    uint32_t pos = info.AppendPoolByte(uint8_t(dims.size() - from));
    for (size_t i = from; i < dims.size(); ++i)
        AppendPoolWord(info, dims[i]);
    return pos;
}

} // namespace

// Indices below 32 name preset types and stay as they are; higher ones are moved past the entries
// of earlier modules, e.g. 35 with ModuleTypeBase 100 and PlmTypeCount 0 becomes 103.
uint16_t TDebugLoader::PlaceTypeIndex(uint16_t index) const
{
    if (ModuleLanguage == LanguageC && index >= 32)
        return uint16_t(index - 32 + ModuleTypeBase + Info.PlmTypeCount);
    return index;
}

// Index 12 marks a float stored in the other byte order: it records that in SwapFloatBytes and
// maps to the preset float type instead of being placed.
uint16_t TDebugLoader::FloatType(uint16_t index)
{
    if (index == 12) {
        Info.SwapFloatBytes = 1;
        return TypeFloat;
    }
    return PlaceTypeIndex(index);
}

// A record is a sequence of leaves; each known leaf appends exactly one type entry and any other
// leaf code stops the load with 301.
void TDebugLoader::TypeRecord(TRecordReader &r)
{
    TDebugInfo &info = Info;
    while (!r.Finished()) {
        uint8_t leaf = r.Byte();
        if (r.Finished())
            break; // a leaf code as the record's last byte carries nothing
        switch (leaf) {
        case 0x20: {
            // Members are read in full before any pool byte is written; each member then takes an
            // offset word, a type word and a name in the pool, the layout CheckTypeReferences
            // steps through.
            uint16_t count = r.Word();
            struct Member {
                uint16_t offset, type;
                std::string name;
            };
            std::vector<Member> members;
            for (uint16_t i = 0; i < count; ++i) {
                uint16_t offset = r.Word();
                uint16_t type = FloatType(r.TypeOperand());
                members.push_back({offset, type, r.Name()});
            }
            // With a count of 0, first stays NoPoolOffset, which marks a structure declared
            // without members for ResolveStructTags.
            uint32_t first = NoPoolOffset;
            for (const Member &m : members) {
                uint32_t pos = info.AppendPoolByte(uint8_t(m.offset));
                if (first == NoPoolOffset)
                    first = pos;
                info.AppendPoolByte(uint8_t(m.offset >> 8));
                AppendPoolWord(info, m.type);
                AppendPoolName(info, m.name);
            }
            // A member list keeps its member count in Size and the pool position of its first
            // member in PoolOffset.
            info.AppendType(TypeMemberList, count, 0, first);
            break;
        }
        case 0x21:
            info.AppendType(TypeGenericPointer, 3, FloatType(r.TypeOperand()), 0);
            break;
        case 0x22: {
            uint8_t n = r.Byte();
            // More than MaxArrayDimensions dimensions is refused as an undefined type.
            if (n > MaxArrayDimensions)
                RaiseLoadError(MsgUndefinedType);
            std::vector<uint16_t> dims;
            uint16_t product = 1;
            for (uint8_t i = 0; i < n; ++i) {
                dims.push_back(r.Word());
                product = uint16_t(uint32_t(product) * dims.back()); // wraps, never overflows
            }
            uint16_t element = FloatType(r.TypeOperand());
            uint32_t pos = AppendDimensionList(info, dims, 0);
            // Size is provisional here: CompleteModuleTypes recomputes it from the element's size,
            // e.g. dimensions 2 and 3 give product 6 and size 12 for now.
            info.AppendType(TypeArray, uint16_t(2 * product), element, pos);
            break;
        }
        case 0x23: {
            // Only the first part goes through FloatType; both indices are kept, the second in
            // PoolOffset, which CheckTypeReferences reads as a type index for this kind.
            uint16_t a = FloatType(r.TypeOperand());
            uint16_t b = PlaceTypeIndex(r.TypeOperand());
            info.AppendType(TypeTwoTypes, 0, a, b);
            break;
        }
        case 0x24: {
            // One byte before the tag's name is skipped.
            r.Byte();
            uint32_t pos = AppendPoolName(info, r.Name());
            info.AppendType(TypeTagName, 0, 0, pos);
            break;
        }
        case 0x25: {
            uint16_t size = r.Word();
            uint16_t members = FloatType(r.TypeOperand());
            uint16_t tag = PlaceTypeIndex(r.TypeOperand());
            // Base holds the member list's index and PoolOffset the tag entry's index;
            // ResolveStructTags may later move Base to the full member list.
            info.AppendType(TypeStructure, size, members, tag);
            break;
        }
        case 0x26: {
            uint8_t b1 = r.Byte(), b2 = r.Byte(), b3 = r.Byte();
            // The third byte goes to Size, the first to Base and the second to PoolOffset.
            info.AppendType(TypeBitField, b3, b1, b2);
            break;
        }
        case 0x27: {
            uint16_t type = FloatType(r.TypeOperand());
            uint8_t s = r.Byte(), m = r.Byte();
            // Space byte in Size, the other byte in PoolOffset.
            info.AppendType(TypeSpacePointer, s, type, m);
            break;
        }
        case 0x28: {
            // The first operand is only looked at for the float marker and otherwise dropped; four
            // bytes are skipped before the pointed-to type.
            if (r.TypeOperand() == 12)
                info.SwapFloatBytes = 1;
            uint8_t s = r.Byte(), m = r.Byte();
            for (int i = 0; i < 4; ++i)
                r.Byte();
            uint16_t t = PlaceTypeIndex(r.TypeOperand());
            // Space 3 yields the same generic pointer entry as leaf 0x21; any other space a space
            // pointer.
            if (s == 3)
                info.AppendType(TypeGenericPointer, 3, t, 0);
            else
                info.AppendType(TypeSpacePointer, s, t, m);
            break;
        }
        default:
            RaiseLoadError(MsgUndefinedType);
        }
    }
}

// Every reference of the entries from first on names an existing entry, and
// the chains that readers follow recursively are finite and shallow.
void CheckTypeReferences(const TDebugInfo &info, uint32_t first)
{
    // last is fixed before any walk, so only entries present on entry are checked.
    const uint32_t last = info.TypeLast;
    // Every reference of an entry, and whether it belongs to the chain of
    // the type's name (pointer, array and two-type bases) or to the chain of
    // what a value contains (array elements, structure members, two-type
    // parts). Neither chain may loop or nest deeper than MaxTypeNesting.
    enum : int { InName = 1, InContents = 2 };
    // references calls visit for each type index an entry holds, tagged with the chains it belongs
    // to; the tag of a structure belongs to neither and is only bounds-checked.
    auto references = [&](uint32_t i, const std::function<void(uint32_t, int)> &visit) {
        const TTypeEntry &e = info.TypeTable[i];
        switch (e.Kind) {
        case TypeGenericPointer:
        case TypeSpacePointer:
            visit(e.Base, InName);
            break;
        case TypeArray:
            visit(e.Base, InName | InContents);
            break;
        case TypeTwoTypes:
            visit(e.Base, InName | InContents);
            visit(e.PoolOffset, InName | InContents);
            break;
        case TypeStructure:
            visit(e.Base, InContents);
            visit(e.PoolOffset, 0); // the tag
            break;
        case TypeMemberList:
            if (e.PoolOffset != NoPoolOffset) {
                uint32_t pos = e.PoolOffset;
                for (uint16_t m = 0; m < e.Size; ++m) {
                    // A member's type word sits 2 bytes into it; the next member starts after 4
                    // fixed bytes, the length byte and the name, e.g. name "AB" moves pos by 7.
                    visit(info.PoolWord(pos + 2), InContents);
                    pos += 4 + 1 + info.PoolByte(pos + 4);
                }
            }
            break;
        default:
            break;
        }
    };
    // The first pass checks every reference, tags included, against last.
    for (uint32_t i = first; i <= last; ++i)
        references(i, [&](uint32_t index, int) {
            if (index > last)
                RaiseLoadError(MsgUndefinedType);
        });
    // The name chain and the contents chain are walked separately, each with fresh state, so a
    // reference may be fine in one and looping in the other.
    for (bool contents : {false, true}) {
        // 0 unvisited, 1 on the path, 2 done; depth of the deepest chain below.
        std::vector<uint8_t> state(last + 1, 0), depth(last + 1, 0);
        std::function<void(uint32_t, int)> walk = [&](uint32_t i, int level) {
            if (i > last)
                RaiseLoadError(MsgUndefinedType);
            // Meeting an entry still on the current path means the chain loops back on itself.
            if (state[i] == 1 || level > MaxTypeNesting)
                RaiseLoadError(MsgUndefinedType);
            // A finished entry is not walked again; its recorded depth is added to the current
            // level instead, e.g. level 3 and depth 5 count as 8 against MaxTypeNesting.
            if (state[i] == 2) {
                if (level + depth[i] > MaxTypeNesting)
                    RaiseLoadError(MsgUndefinedType);
                return;
            }
            state[i] = 1;
            uint8_t deepest = 0;
            references(i, [&](uint32_t next, int chains) {
                if (!(chains & (contents ? InContents : InName)))
                    return;
                walk(next, level + 1);
                deepest = std::max<uint8_t>(deepest, uint8_t(depth[next] + 1));
            });
            depth[i] = deepest;
            state[i] = 2;
        };
        // Walks start only at entries from first on, but the vectors cover every entry up to last,
        // so older entries reached through references are walked too.
        for (uint32_t i = first; i <= last; ++i)
            if (state[i] == 0)
                walk(i, 0);
    }
}

// Goes through every scope, its siblings and their children, raising 301 for any symbol whose type
// index is beyond TypeLast.
void CheckSymbolTypes(const TDebugInfo &info)
{
    // Symbols read outside a module that was ended have not been checked by
    // a module end.
    std::function<void(const TScopeNode *)> walk = [&](const TScopeNode *scope) {
        for (; scope; scope = scope->NextSibling) {
            for (const TSymbolNode *s = scope->Symbols; s; s = s->Next)
                if (s->TypeIndex > info.TypeLast)
                    RaiseLoadError(MsgUndefinedType);
            walk(scope->FirstChild);
        }
    };
    walk(info.ScopeRoot);
}

void TDebugLoader::CheckModuleTypes()
{
    // Checks the module's new entries, then the type index of every symbol the module has read so
    // far.
    CheckTypeReferences(Info, ModuleFirstType);
    for (const TLoadSymbol &s : LoadSymbols)
        if (s.TypeIndex > Info.TypeLast)
            RaiseLoadError(MsgUndefinedType);
}

void TDebugLoader::CompleteModuleTypes()
{
    TDebugInfo &info = Info;
    // The two preset whole-space arrays get fresh one-dimension lists in this module's pool,
    // 0xFFFF and 0x00FF.
    info.TypeTable[TypeWholeSpace].PoolOffset = AppendDimensionList(info, {0xFFFF}, 0);
    info.TypeTable[TypeWholeSmallSpace].PoolOffset = AppendDimensionList(info, {0x00FF}, 0);
    // Checking first makes every element index and member type in range before the loop below
    // reads their sizes.
    CheckModuleTypes();

    // last is taken before the loop appends entries, so the nested entries made here are not
    // visited again.
    const uint32_t last = info.TypeLast;
    for (uint32_t i = ModuleFirstType; i <= last; ++i) {
        if (info.TypeTable[i].Kind != TypeArray)
            continue;
        uint32_t list = info.TypeTable[i].PoolOffset;
        std::vector<uint16_t> dims;
        uint8_t n = info.PoolByte(list);
        uint16_t product = 1;
        for (uint8_t k = 0; k < n; ++k) {
            dims.push_back(info.PoolWord(list + 1 + 2 * k));
            product = uint16_t(uint32_t(product) * dims.back()); // wraps, never overflows
        }
        uint16_t element = info.TypeTable[i].Base;
        // The size is the product of the dimensions times the element size, modulo 65536: int
        // a[2][3][4] with a 2-byte int gives 24 times 2, 48.
        info.TypeTable[i].Size = uint16_t(uint32_t(product) * info.TypeTable[element].Size);
        // int a[2][3][4] becomes array 2 of array 3 of array 4 of int.
        uint32_t prev = i;
        // For 2, 3, 4 the entry keeps its full list and size 48; a new entry gets list {3,4} and
        // size 48/2 = 24, another gets {4} and size 24/3 = 8, each becoming the previous entry's
        // Base, and only the last keeps the element type.
        for (size_t k = 1; k < dims.size(); ++k) {
            uint32_t pos = AppendDimensionList(info, dims, k);
            // A zero dimension gives size 0 instead of dividing by zero.
            uint16_t size = dims[k - 1] ? uint16_t(info.TypeTable[prev].Size / dims[k - 1]) : 0;
            uint16_t entry = info.AppendType(TypeArray, size, element, pos);
            info.TypeTable[prev].Base = entry;
            prev = entry;
        }
    }
    // The check runs again because nested entries were appended.
    CheckModuleTypes();
}

void ResolveStructTags(TDebugInfo &info)
{
    const uint32_t last = info.TypeLast;
    // An entry is an empty member list directly followed by its tag name; the first later tag
    // entry of the same name decides, and only if the entry just before it is a member list with
    // members are the structures repointed.
    for (uint32_t i = 0; i + 1 <= last; ++i) {
        const TTypeEntry &list = info.TypeTable[i];
        if (list.Kind != TypeMemberList || list.PoolOffset != NoPoolOffset ||
            info.TypeTable[i + 1].Kind != TypeTagName)
            continue;
        // Tag names were upper-cased when stored, so equal tags written in different case match.
        std::string tag = info.PoolName(info.TypeTable[i + 1].PoolOffset);
        for (uint32_t j = i + 2; j <= last; ++j) {
            if (info.TypeTable[j].Kind != TypeTagName || info.PoolName(info.TypeTable[j].PoolOffset) != tag)
                continue;
            const TTypeEntry &full = info.TypeTable[j - 1];
            if (full.Kind == TypeMemberList && full.PoolOffset != NoPoolOffset)
                for (uint32_t k = 0; k <= last; ++k)
                    if (info.TypeTable[k].Kind == TypeStructure && info.TypeTable[k].Base == i)
                        info.TypeTable[k].Base = uint16_t(j - 1);
            break;
        }
    }
}

} // namespace orlo
