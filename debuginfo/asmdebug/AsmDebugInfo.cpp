/*
 * Turns the built-in assembler's work into debug information. Register definitions flagged as
 * symbols become predefined symbols for the assembly. Afterwards the assembly's procedures and
 * global symbols become a scope tree like an object file's load, and that tree is sent to the
 * watch window through TDebugInfo's hooks. The files the assembly read join the project's include
 * list. BuildAsmWatchTree reads ScopeRoot, so LoadAsmDebugInfo runs first.
 */
#include "debuginfo/asmdebug/AsmDebugInfo.h"

#include "common/Helpers.h"
#include "common/Platform.h"
#include "mcs51/Sfr.h"
#include "toolchain/project/Project.h"

#include <algorithm>
#include <filesystem>

namespace orlo {

namespace {

// Only trailing blanks go, so CutDebugName's 48-byte cut counts the name itself.
std::string TrimBlanks(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

std::string UpperName(const std::filesystem::path &p) { return UpperCaseAscii(p.filename().string()); }

TSymbolNode *NewAsmSymbol(TDebugInfo &info, const TAsmScopeSymbol &s)
{
    TSymbolNode *n = info.NewSymbolNode();
    n->Name = CutDebugName(TrimBlanks(s.Name));
    n->Space = s.Space;
    n->Address = s.Address;
    n->TypeIndex = s.TypeIndex;
    n->Language = LanguageAsm;
    // Assembler symbols get 0 here, unlike object-file symbols, which are numbered from 1.
    n->SymbolIndex = 0;
    return n;
}

} // namespace

std::vector<TAsmPredefinedSymbol> PredefinedRegisterSymbols(const TRegisterDefState &regs)
{
    std::vector<TAsmPredefinedSymbol> out;
    for (const TRegisterDef &d : regs.RegisterDefs) {
        if (!(d.Control & RegControlSymbol))
            continue;
        uint32_t value = d.Value;
        // A packed value 0x8803 gives byte 0x88 and bit 3; when BitAddress gives nothing, the
        // packed value is kept.
        if (d.Kind == RegKindBit) {
            // Byte address and bit number: the bit's address in the bit space.
            const uint32_t byte = (d.Value >> 8) & 0xFF, bit = d.Value & 7;
            value = BitAddress(byte, bit).value_or(d.Value);
        }
        // The cast keeps the low 16 bits, which is how a CONSTANT is cut.
        out.push_back({d.Name, uint16_t(value)});
    }
    return out;
}

void LoadAsmDebugInfo(TDebugInfo &info, const TAssembler &assembler, const std::string &mainSourcePath)
{
    info.ResetTypeTable();
    // NewScopeRoot clears the earlier tree. The root spans 0-FFFFh, so any address at least falls
    // inside it.
    TScopeNode *root = info.NewScopeRoot(mainSourcePath);
    root->Entry = 0;
    root->Lowest = 0;
    root->Highest = 0xFFFF;
    for (const TAsmProcedureScope &p : assembler.AsmProcedures) {
        TScopeNode *scope = info.NewScopeNode(CutDebugName(TrimBlanks(p.Name)), 2);
        scope->Entry = p.Entry;
        scope->Lowest = p.Lowest;
        scope->Highest = p.Highest;
        TDebugInfo::AppendChild(root, scope);
        for (const TAsmScopeSymbol &s : p.Symbols)
            TDebugInfo::AppendSymbol(scope, NewAsmSymbol(info, s));
    }
    for (const TAsmScopeSymbol &s : assembler.AsmGlobalSymbols)
        TDebugInfo::AppendSymbol(root, NewAsmSymbol(info, s));
    info.DebugInfoLoaded = 1;
}

void BuildAsmWatchTree(TDebugInfo &info, const std::string &mainSourcePath)
{
    if (info.ClearWatchTree)
        info.ClearWatchTree();
    // This is reset before the early return, so no handle from an earlier tree survives when no
    // tree is built.
    info.SymbolTreeNode = nullptr;
    TScopeNode *root = info.ScopeRoot;
    if (!root || !info.AddSymbolTreeItem)
        return;
    root->Name = ShortDebugPath(mainSourcePath);
    root->Entry = 0;
    root->Lowest = 0;
    root->Highest = 0xFFFF;
    const TSymbolTreeItem top{7, root->Name, 0, 0, TypeLabel, LanguageAsm, root, nullptr};
    void *rootNode = info.AddSymbolTreeItem(nullptr, top);
    info.SymbolTreeNode = rootNode;
    // shown is shared by every list, so MaxSymbolsShown caps the symbol nodes in all. Once the cap
    // is reached, later lists add none, but procedure nodes are still added.
    size_t shown = 0;
    auto symbols = [&](const TScopeNode *scope) {
        // Every node hangs directly from rootNode: a procedure's symbols follow its node as
        // siblings, not as children.
        for (const TSymbolNode *s = scope->Symbols; s && shown < MaxSymbolsShown; s = s->Next, ++shown)
            info.AddSymbolTreeItem(rootNode, {4, s->Name, s->Space, s->Address, s->TypeIndex, LanguageAsm, nullptr, s});
    };
    for (const TScopeNode *c = root->FirstChild; c; c = c->NextSibling) {
        info.AddSymbolTreeItem(rootNode, {3, c->Name, 0, c->Entry, TypeLabel, LanguageAsm, c, nullptr});
        symbols(c);
    }
    symbols(root);
    if (info.RebuildWatchTree)
        info.RebuildWatchTree();
}

bool AddAsmFilesToProject(TProject &project, const TAssembler &assembler)
{
    if (project.Modules.empty())
        return false;
    const std::string first = project.Modules.front().FileName;
    bool added = false;
    // Only included sources are compared with the first module. The duplicate test is exact, which
    // works because names arrive in upper case. New entries go to the front.
    auto add = [&](const std::string &name, bool compareWithModule) {
        if (name.empty() || (compareWithModule && SameTextIgnoringCase(name, first)))
            return;
        for (const TProjectInclude &i : project.Includes)
            if (i.FileName == name)
                return;
        TProjectInclude inc;
        inc.FileName = name;
        project.Includes.push_front(inc);
        project.ProjectModified = true;
        added = true;
    };
    // Index 0, the main source, is skipped, and the loop is bounded by both the count and the
    // vector.
    for (int i = 1; i < assembler.AsmSourceFileCount && i < int(assembler.AsmSourceFiles.size()); ++i)
        add(UpperName(assembler.AsmSourceFiles[size_t(i)].FileName), true);
    for (const std::filesystem::path &p : assembler.AsmUsesFiles)
        add(UpperName(p), false);
    return added;
}

} // namespace orlo
