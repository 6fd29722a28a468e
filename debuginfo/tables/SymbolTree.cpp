// The data half of the watch window's symbol tree: tidying the scope tree
// and walking it into tree items.
#include "debuginfo/DebugInfo.h"

#include "common/Platform.h"

namespace orlo {

namespace {

TSymbolNode *FindSymbolNamed(TScopeNode *scope, const std::string &name)
{
    // Name comparison ignores case, and the first match is returned.
    for (TSymbolNode *s = scope->Symbols; s; s = s->Next)
        if (SameTextIgnoringCase(s->Name, name))
            return s;
    return nullptr;
}

void RemoveNameSymbols(TDebugInfo &info, TScopeNode *parent)
{
    // For every child scope, removes one symbol bearing the scope's name from the parent, one from
    // the scope itself and, below the top level, one from the root. The recursion then covers the
    // whole tree depth first.
    for (TScopeNode *q = parent->FirstChild; q; q = q->NextSibling) {
        // Scope names keep the file's case, symbol names are upper case.
        if (TSymbolNode *s = FindSymbolNamed(parent, q->Name))
            TDebugInfo::UnlinkSymbol(parent, s);
        if (TSymbolNode *s = FindSymbolNamed(q, q->Name))
            TDebugInfo::UnlinkSymbol(q, s);
        if (parent != info.ScopeRoot)
            if (TSymbolNode *s = FindSymbolNamed(info.ScopeRoot, q->Name))
                TDebugInfo::UnlinkSymbol(info.ScopeRoot, s);
        RemoveNameSymbols(info, q);
    }
}

} // namespace

void RemoveScopeNameSymbols(TDebugInfo &info)
{
    if (info.ScopeRoot)
        RemoveNameSymbols(info, info.ScopeRoot);
}

void *AddScopeItems(const TScopeNode *scope, void *parent, const TSymbolTreeAdd &add)
{
    void *first = nullptr;
    for (const TScopeNode *s = scope; s; s = s->NextSibling) {
        // Item kind 7 marks the root, 5 a module and 3 any other scope. Child scopes are added
        // under the node before its symbols.
        TSymbolTreeItem item{uint8_t(s->Kind == 0 ? 7 : s->Kind == 1 ? 5 : 3), s->Name, 0, s->Entry,
                             TypeScopeItem, 0, s, nullptr};
        void *node = add(parent, item);
        if (!first)
            first = node;
        if (s->FirstChild)
            AddScopeItems(s->FirstChild, node, add);
        size_t shown = 0;
        // At most MaxSymbolsShown symbols are added per scope. The rest of the list is left out of
        // the tree.
        for (const TSymbolNode *sym = s->Symbols; sym && shown < MaxSymbolsShown; sym = sym->Next, ++shown)
            add(node, TSymbolTreeItem{4, sym->Name, sym->Space, sym->Address, sym->TypeIndex, sym->Language,
                                      nullptr, sym});
    }
    // The node returned is the one made for the scope passed in.
    return first;
}

void BuildSymbolTree(TDebugInfo &info)
{
    // Struct tags are resolved and name symbols are removed even without a tree hook. The watch
    // tree is cleared before new items are added and rebuilt after they are.
    ResolveStructTags(info);
    RemoveScopeNameSymbols(info);
    if (!info.AddSymbolTreeItem || !info.ScopeRoot)
        return;
    if (info.ClearWatchTree)
        info.ClearWatchTree();
    info.SymbolTreeNode = AddScopeItems(info.ScopeRoot, nullptr, info.AddSymbolTreeItem);
    if (info.RebuildWatchTree)
        info.RebuildWatchTree();
}

} // namespace orlo
