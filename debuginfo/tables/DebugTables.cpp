// The debug-information tables: type table presets, pool, scope tree nodes.
#include "debuginfo/DebugInfo.h"

#include "common/MessageNumbers.h"
#include "common/Platform.h"
#include "common/TextCodec.h"
#include "debuginfo/omf/LoadError.h"

#include <algorithm>

namespace orlo {

// Keeps the first MaxDebugName bytes of name and returns shorter names whole.
std::string CutDebugName(std::string_view name)
{
    return std::string(name.substr(0, std::min(name.size(), MaxDebugName)));
}

// Paths that fit come back unchanged. Longer ones keep the last component, from its '/', and as
// much of the front as fits, with "..." between. With a limit of 20, a 30-byte path whose tail
// "/main.c" is 7 bytes keeps 20 - 3 - 7 = 10 bytes of head. A path without '/' counts wholly as
// tail.
std::string ShortDebugPath(std::string_view path)
{
    if (path.size() <= MaxDebugName)
        return std::string(path);
    constexpr std::string_view dots = "...";
    const size_t slash = path.find_last_of('/');
    std::string_view tail = path.substr(slash == std::string_view::npos ? 0 : slash);
    // Whole characters only: a cut never splits a UTF-8 sequence.
    if (tail.size() + dots.size() > MaxDebugName) {
        // The tail alone overflows, so only its end is kept. The start is rounded forward to a
        // character start, which can make the result shorter than the limit but never longer.
        const size_t from = Utf8StartAtOrAfter(tail, tail.size() - (MaxDebugName - dots.size()));
        return std::string(dots) + std::string(tail.substr(from));
    }
    // The head is rounded back to a character start, so head plus dots plus tail never exceeds
    // MaxDebugName.
    const size_t head = Utf8StartAtOrBefore(path, MaxDebugName - dots.size() - tail.size());
    return std::string(path.substr(0, head)) + std::string(dots) + std::string(tail);
}

// The table is sized to TypeTableEntries, and the pool to TypePoolSize zero bytes, before the
// presets are written.
TDebugInfo::TDebugInfo() : TypeTable(TypeTableEntries), TypePool(TypePoolSize, 0)
{
    ResetTypeTable();
}

void TDebugInfo::ResetTypeTable()
{
    // Entries 0 to 29 are the built-in types, each with kind 0 and the byte size at its index
    // here.
    static constexpr uint16_t sizes[30] = {1, 1, 1, 1, 2, 2, 4, 4, 4, 4, 0, 0, 1, 1, 1,
                                           1, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    for (int i = 0; i < 30; ++i)
        TypeTable[i] = TTypeEntry{0, sizes[i], 0, 0};
    TypeTable[TypeWholeSpace] = TTypeEntry{TypeArray, 0xFFFF, TypeUnsignedChar, 0};
    TypeTable[TypeWholeSmallSpace] = TTypeEntry{TypeArray, 256, TypeUnsignedChar, 0};
    // AppendType increments before storing, so the first appended type gets index 32.
    TypeLast = 31;
}

// Raises a load error once TypeLast has reached MaxTypeIndex, so no index above it is ever handed
// out. While CountPlmTypes is set, each added type is also counted in PlmTypeCount.
uint16_t TDebugInfo::AppendType(char Kind, uint16_t Size, uint16_t Base, uint32_t PoolOffset)
{
    if (TypeLast >= MaxTypeIndex)
        RaiseLoadError(MsgTooManyTypes);
    ++TypeLast;
    TypeTable[TypeLast] = TTypeEntry{Kind, Size, Base, PoolOffset};
    if (CountPlmTypes)
        ++PlmTypeCount;
    return TypeLast;
}

// The length is increased before the store, so pool offset 0 is never written here and the first
// byte lands at 1. The check keeps each written index at or below TypePoolSize - 1.
uint32_t TDebugInfo::AppendPoolByte(uint8_t Value)
{
    if (TypePoolLength + 1 >= TypePoolSize)
        RaiseLoadError(MsgTooManyTypes);
    ++TypePoolLength;
    TypePool[TypePoolLength] = Value;
    return TypePoolLength;
}

uint8_t TDebugInfo::PoolByte(uint32_t pos) const
{
    return pos < TypePool.size() ? TypePool[pos] : 0;
}

// Little-endian: bytes 0x34 at pos and 0x12 at pos + 1 give 0x1234. Bytes past the pool read as 0.
uint16_t TDebugInfo::PoolWord(uint32_t pos) const
{
    return uint16_t(PoolByte(pos) | PoolByte(pos + 1) << 8);
}

// Reads a counted string: the byte at pos is the length and the characters follow. The count is
// clipped to the bytes that are left, so a count of 10 at pos = size - 3 yields 2 characters.
std::string TDebugInfo::PoolName(uint32_t pos) const
{
    if (pos >= TypePool.size())
        return {};
    size_t n = TypePool[pos];
    n = std::min(n, TypePool.size() - pos - 1);
    return std::string(reinterpret_cast<const char *>(TypePool.data() + pos + 1), n);
}

// The node is owned by scopes_, and the returned pointer stays valid until ClearDebugInfo empties
// the list.
TScopeNode *TDebugInfo::NewScopeNode(std::string_view name, uint8_t kind)
{
    scopes_.push_back(std::make_unique<TScopeNode>());
    TScopeNode *n = scopes_.back().get();
    n->Name = CutDebugName(name);
    n->Kind = kind;
    return n;
}

TSymbolNode *TDebugInfo::NewSymbolNode()
{
    symbols_.push_back(std::make_unique<TSymbolNode>());
    return symbols_.back().get();
}

// The first child's Prev points to its parent, and every later child's Prev points to its previous
// sibling. ScopeParent depends on this layout. The end of the sibling list is found by walking it.
void TDebugInfo::AppendChild(TScopeNode *parent, TScopeNode *child)
{
    child->NextSibling = nullptr;
    if (!parent->FirstChild) {
        parent->FirstChild = child;
        child->Prev = parent;
        return;
    }
    TScopeNode *last = parent->FirstChild;
    while (last->NextSibling)
        last = last->NextSibling;
    last->NextSibling = child;
    child->Prev = last;
}

// Appends at the end of the list, so symbols keep the order in which they were added.
void TDebugInfo::AppendSymbol(TScopeNode *scope, TSymbolNode *symbol)
{
    symbol->Next = nullptr;
    TSymbolNode **link = &scope->Symbols;
    while (*link)
        link = &(*link)->Next;
    *link = symbol;
}

// Matches by pointer and removes only the first occurrence. The node stays owned by symbols_.
// Returns false when the symbol is not in the scope's list.
bool TDebugInfo::UnlinkSymbol(TScopeNode *scope, const TSymbolNode *symbol)
{
    for (TSymbolNode **link = &scope->Symbols; *link; link = &(*link)->Next) {
        if (*link == symbol) {
            *link = symbol->Next;
            return true;
        }
    }
    return false;
}

// Everything loaded before is dropped first. The new kind-0 node becomes both the root and the
// current scope.
TScopeNode *TDebugInfo::NewScopeRoot(std::string_view projectFileName)
{
    ClearDebugInfo();
    TScopeNode *root = NewScopeNode(projectFileName, 0);
    ScopeRoot = CurrentScope = root;
    return root;
}

// Nodes are freed only when a root exists, and every node pointer is invalid afterwards. The flags
// are reset and ClearBuildFlags is called in every case.
void TDebugInfo::ClearDebugInfo()
{
    if (ScopeRoot) {
        // The watch tree holds items bound to the nodes: clear it first.
        if (ClearWatchTree)
            ClearWatchTree();
        scopes_.clear();
        symbols_.clear();
    }
    ScopeRoot = nullptr;
    CurrentScope = nullptr;
    DebugInfoLoaded = 0;
    if (ClearBuildFlags)
        ClearBuildFlags();
}

} // namespace orlo
