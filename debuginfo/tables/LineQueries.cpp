// Line and address queries over the loaded line tables and scope tree.
#include "debuginfo/DebugInfo.h"

#include "common/Platform.h"
#include "mcs51/Instructions.h"

namespace orlo {

namespace {

// Both the loaded flag and a root are needed. Every query below returns its empty answer when
// either is missing.
bool Loaded(const TDebugInfo &info)
{
    return info.DebugInfoLoaded && info.ScopeRoot;
}

// Index of Address in the module's table at 0..last, or -1.
int32_t LineIndexOf(const TScopeNode *m, uint16_t address, uint32_t last)
{
    // Lines[i] holds the address of line i. The scan stops at last or at the table's end,
    // whichever comes first, and the first match wins, so the lowest line number is returned.
    if (!m->HasLines())
        return -1;
    for (uint32_t i = 0; i <= last && i < m->Lines.size(); ++i)
        if (m->Lines[i] == address)
            return int32_t(i);
    return -1;
}

template <typename F>
void ForEachModule(const TDebugInfo &info, F f)
{
    // Only the root's kind-1 children, the modules, are offered to f. A true return from f ends
    // the walk.
    for (TScopeNode *m = info.ScopeRoot->FirstChild; m; m = m->NextSibling)
        if (m->Kind == 1 && f(m))
            return;
}

} // namespace

// Walks Prev back through the siblings until it reaches the node whose Prev has it as FirstChild;
// that Prev is the parent. For a third child C, the walk goes C, B, A, and A->Prev = P with
// P->FirstChild == A gives P. The root, whose Prev is null, gives nullptr.
TScopeNode *ScopeParent(const TScopeNode *node)
{
    if (!node)
        return nullptr;
    const TScopeNode *n = node;
    while (n->Prev) {
        if (n->Prev->FirstChild == n)
            return n->Prev;
        n = n->Prev;
    }
    return nullptr;
}

TScopeNode *ParentScope(const TDebugInfo &info, const TScopeNode *node)
{
    if (!Loaded(info) || !node || node == info.ScopeRoot)
        return nullptr;
    return ScopeParent(node);
}

bool IsLineAddress(const TDebugInfo &info, uint16_t Address, bool ObjectImageLoaded)
{
    if (!Loaded(info) || ObjectImageLoaded)
        return false;
    bool found = false;
    // The first module that lists Address ends the walk, and found keeps that module's answer.
    ForEachModule(info, [&](TScopeNode *m) { return found = LineIndexOf(m, Address, m->LineCount) >= 0; });
    return found;
}

void FindLineOfAddress(const TDebugInfo &info, uint16_t Address, TScopeNode *&Module, int32_t &Line)
{
    // When Address is not found, Module stays the root and Line stays 0xFFFF. When nothing is
    // loaded, Module is null.
    Line = 0xFFFF;
    if (!Loaded(info)) {
        Module = nullptr;
        return;
    }
    Module = info.ScopeRoot;
    ForEachModule(info, [&](TScopeNode *m) {
        int32_t i = LineIndexOf(m, Address, m->LineCount);
        if (i < 0)
            return false;
        Module = m;
        Line = i;
        return true;
    });
}

// Finds the first module that lists Address, then the lowest line address above Address among the
// entries after Address's own. The result is true only when Address appears at a line index of 1
// or higher.
bool NextLineAddress(const TDebugInfo &info, uint16_t Address, uint16_t &Next,
                     const std::function<uint8_t(uint16_t)> &ReadOpcode)
{
    Next = 0xFFFF;
    if (!Loaded(info))
        return false;
    TScopeNode *module = nullptr;
    ForEachModule(info, [&](TScopeNode *m) {
        if (m->LineCount == 0 || LineIndexOf(m, Address, m->LineCount) < 0)
            return false;
        module = m;
        return true;
    });
    if (!module)
        return false;
    bool passed = false;
    for (uint32_t i = 1; i <= module->LineCount && i < module->Lines.size(); ++i) {
        uint16_t a = module->Lines[i];
        if (a == Address)
            passed = true;
        else if (passed && a != 0xFFFF && a > Address && a < Next)
            Next = a;
    }
    // Without a later line, Next becomes Address plus the length of the instruction there, or plus
    // 1 without a reader. An opcode of length 2 at 0x100 gives 0x102.
    if (Next == 0 || Next == 0xFFFF || Next == Address)
        Next = uint16_t(Address + (ReadOpcode ? InstrLengthTable[ReadOpcode(Address)] : 1));
    return passed;
}

int32_t AddressOfLine(const TDebugInfo &info, std::string_view ModuleName, uint8_t FileKind, int32_t Line, bool Exact)
{
    // File kind 8 has no line table here and always gives -1.
    if (!Loaded(info) || FileKind == 8 || !info.ScopeRoot->FirstChild)
        return -1;
    TScopeNode *module = nullptr;
    // Module names keep the object file's case; the caller's name is upper case.
    for (TScopeNode *m = info.ScopeRoot->FirstChild; m && !module; m = m->NextSibling)
        if (SameTextIgnoringCase(m->Name, ModuleName))
            module = m;
    if (!module || Line < 0 || Line > int32_t(module->LineCount) || !module->HasLines())
        return -1;
    uint16_t a = module->Lines[size_t(Line)];
    // With Exact set, the stored value is returned even when it is 0xFFFF, which means no code.
    if (a != 0xFFFF || Exact)
        return a;
    // A line without code: the next line with code of the module stands in
    // (where a run to that line would stop first), else the nearest before.
    for (size_t i = size_t(Line) + 1; i <= module->LineCount && i < module->Lines.size(); ++i)
        if (module->Lines[i] != 0xFFFF)
            return module->Lines[i];
    // Counts i down from Line - 1 to 0.
    for (size_t i = size_t(Line); i-- > 0;)
        if (module->Lines[i] != 0xFFFF)
            return module->Lines[i];
    return 0xFFFF;
}

// Descends from Start. At each level it takes the first child whose Lowest..Highest range holds
// Address, or the first module whose line table lists it, and stops at the deepest scope found.
// Modules without lines are skipped. When nothing is loaded or Start is null, the root is
// returned.
TScopeNode *ScopeOfAddress(const TDebugInfo &info, TScopeNode *Start, uint16_t Address)
{
    if (!Loaded(info) || !Start)
        return info.ScopeRoot;
    TScopeNode *scope = Start;
    for (;;) {
        TScopeNode *holder = nullptr;
        for (TScopeNode *c = scope->FirstChild; c && !holder; c = c->NextSibling) {
            bool isModule = c->Kind == 1;
            if (isModule && c->LineCount == 0)
                continue;
            bool inRange = Address >= c->Lowest && Address <= c->Highest;
            bool listed = isModule && c->LineCount > 0 && LineIndexOf(c, Address, c->LineCount - 1u) >= 0;
            // A module that lists Address but has an empty range (Lowest 0xFFFF, Highest 0) is
            // returned at once, without looking into its children.
            if (isModule && listed && c->Lowest == 0xFFFF && c->Highest == 0)
                return c;
            if (inRange || listed)
                holder = c;
        }
        if (!holder)
            return scope;
        scope = holder;
    }
}

} // namespace orlo
