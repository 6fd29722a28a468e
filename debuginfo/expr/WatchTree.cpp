// The watch window's tree: node texts, images, command tests, expansion and
// the rebuild after a load.
#include "debuginfo/expr/WatchTree.h"

#include "common/Helpers.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "sim51/TargetModel.h"
#include "toolchain/project/Project.h"

namespace orlo {

namespace {

// Once the procedure line is longer than this, each further parameter adds only "..." instead of
// its value. The loop over parameters stops once the text reaches ProcedureTextStop.
constexpr size_t ProcedureTextLimit = 239;
constexpr size_t ProcedureTextStop = 241;

// Accepts kind value 2 as well as WatchKindVariable. WatchPathText uses this to decide how far up
// the ancestors a path is built.
bool IsVariable(uint8_t kind) { return kind == WatchKindVariable || kind == 2; }

// The memory a space reads: DATA, IDATA and the direct space are the one
// internal RAM; a constant or a based space is none (-1).
int MemoryOf(uint8_t space)
{
    // Two spaces count as the same memory when MemoryOf gives equal results. For example,
    // SpaceIData and SpaceData both give SpaceData, so a watch set to DATA on an IDATA variable is
    // no mismatch.
    switch (space) {
    case SpaceData:
    case SpaceIData:
        return SpaceData;
    case SpaceCode:
    case SpaceXData:
    case SpaceBit:
        return space;
    default:
        return -1;
    }
}

} // namespace

uint8_t TWatchTree::DisplayFormat() const
{
    // Without a project, new items get the mixed format.
    return Project ? Project->ProjectSettings.DisplayFormat : uint8_t(FormatMixed);
}

void TWatchTree::Begin() const
{
    if (BeginUpdate)
        BeginUpdate();
}

void TWatchTree::End() const
{
    if (EndUpdate)
        EndUpdate();
}

// When item is given, the node owns it and Item points into it. A node for a project watch gets a
// null item, and its caller points Item at the project's record, which the node does not own. The
// node is appended, so siblings keep the order they were added in, and the returned raw pointer
// lives as long as the node stays in its parent's vector.
TWatchNode *TWatchTree::NewNode(TWatchNode *parent, std::unique_ptr<TWatchItem> item, const std::string &text)
{
    auto node = std::make_unique<TWatchNode>();
    node->Owned = std::move(item);
    node->Item = node->Owned.get();
    node->Parent = parent;
    node->Text = text;
    TWatchNode *raw = node.get();
    (parent ? parent->Children : Top).push_back(std::move(node));
    return raw;
}

// Array elements and structure members take the parent's display format and language and are
// always variables. The caller fills in expression, space, type and address.
std::unique_ptr<TWatchItem> TWatchTree::ChildItem(const TWatchItem &parent) const
{
    auto item = std::make_unique<TWatchItem>();
    InitWatchItem(*item, 1, parent.Format);
    item->Kind = WatchKindVariable;
    item->Language = parent.Language;
    return item;
}

// ---------------------------------------------------------------------------
// Structure

void TWatchTree::ClearWatchTree()
{
    Begin();
    // Clearing Top destroys every node and the items they own, so both shortcut pointers must be
    // reset. Otherwise IsUserWatchNode and SetLocalScope would compare against freed nodes.
    Top.clear();
    SymbolTreeNode = nullptr;
    LocalVariableNode = nullptr;
    End();
}

TWatchNode *TWatchTree::AddSymbolTreeItem(TWatchNode *parent, const TSymbolTreeItem &s)
{
    auto item = std::make_unique<TWatchItem>();
    InitWatchItem(*item, 1, DisplayFormat());
    item->Kind = s.Kind;
    // The stored expression is cut to WatchExpressionCapacity, while the node text below keeps the
    // full name.
    item->Expression = s.Expression.substr(0, WatchExpressionCapacity);
    item->Space = s.Space;
    item->Address = s.Address;
    item->TypeIndex = s.TypeIndex;
    item->Language = s.Language;
    // A scope, when present, wins over a symbol as the item's Symbol.
    item->Symbol = s.Scope ? static_cast<const void *>(s.Scope) : static_cast<const void *>(s.Symbol);
    TWatchNode *node = NewNode(parent, std::move(item), s.Expression);
    // Only a top-level call records SymbolTreeNode, so after several top-level calls the last one
    // is kept.
    if (!parent)
        SymbolTreeNode = node;
    return node;
}

void TWatchTree::Attach(TDebugInfo &info)
{
    // The hooks capture this, so the tree must outlive every call info makes through them.
    info.ClearWatchTree = [this] { ClearWatchTree(); };
    info.AddSymbolTreeItem = [this](void *parent, const TSymbolTreeItem &item) -> void * {
        return AddSymbolTreeItem(static_cast<TWatchNode *>(parent), item);
    };
    info.RebuildWatchTree = [this] { RebuildWatchTree(); };
}

void TWatchTree::RebuildWatchTree()
{
    // Top is not cleared here. Nodes already in it stay, and the local-variable root and user
    // watches are appended after them.
    Begin();
    auto root = std::make_unique<TWatchItem>();
    InitWatchItem(*root, 1, DisplayFormat());
    root->Kind = WatchKindLocalRoot;
    root->Expression = "Local variable";
    root->Symbol = Eval.Info.ScopeRoot;
    LocalVariableNode = NewNode(nullptr, std::move(root), "Local variable");
    if (Project) {
        for (auto it = Project->Watches.begin(); it != Project->Watches.end();) {
            // The iterator moves past w before RemoveProjectWatch may erase it, so the loop goes
            // on from the next record.
            TWatchItem *w = &*it++;
            if (w->Bound)
                Project->RemoveProjectWatch(w);
        }
        // The list is newest first; the tree shows the oldest first, as the
        // watches were added to it (a new watch goes to the bottom).
        for (auto it = Project->Watches.rbegin(); it != Project->Watches.rend(); ++it) {
            TWatchItem &w = *it;
            // A cleared Evaluated makes the next paint compute the text against the new debug
            // information.
            w.Evaluated = 0;
            // The node borrows the project's record: Owned stays empty and Item points into
            // Project->Watches.
            TWatchNode *node = NewNode(nullptr, nullptr, w.Expression);
            node->Item = &w;
        }
    }
    End();
}

std::vector<TWatchSpaceMismatch> TWatchTree::HandSetSpacesMissingTheirVariables()
{
    std::vector<TWatchSpaceMismatch> found;
    // Without a project or a loaded scope tree no name can be resolved, so nothing is reported.
    if (!Project || !Eval.Info.ScopeRoot)
        return found;
    // Going from the back gives the watches oldest first, the order RebuildWatchTree shows them
    // in.
    for (auto it = Project->Watches.rbegin(); it != Project->Watches.rend(); ++it) {
        const TWatchItem &w = *it;
        const uint8_t set = SegmentSpace(w.Segment);
        // Default and bound watches are skipped, and so are watches whose segment maps to no
        // memory (MemoryOf below zero).
        if (w.Default || w.Bound || MemoryOf(set) < 0)
            continue;
        // Only a name says where its variable lies (a designator); an
        // address typed by hand is none and lies where the watch reads it.
        Eval.SetText(w.Expression);
        bool named = false;
        // The link lock is held only while the designator is parsed. A parse error leaves named
        // false, so the watch is not reported.
        try {
            TLinkHold hold(*this);
            Eval.ParseDesignatorOnly();
            named = true;
        } catch (const EExpressionException &) {
        }
        // (A symbol's space code may carry the object file's flags: sdcc
        // marks its variables so.)
        const uint8_t lies = SpaceOfCode(Eval.DesignatorSpace);
        // Example: a watch set to XDATA that names an IDATA variable compares SpaceXData with
        // SpaceData and is reported with the variable's space. DATA against IDATA compares equal
        // and is not reported.
        if (named && MemoryOf(lies) >= 0 && MemoryOf(lies) != MemoryOf(set))
            found.push_back({w.Expression, lies, w.Segment});
    }
    return found;
}

TWatchNode *TWatchTree::AddUserWatch(const TWatchItem &item)
{
    // With a project, the record lives in the project's list and the node only points at it.
    // Without one, own holds a copy that the node takes over. own stays null in the project case,
    // so Owned stays empty.
    TWatchItem *record = nullptr;
    std::unique_ptr<TWatchItem> own;
    if (Project) {
        record = Project->AddProjectWatch(item);
    } else {
        own = std::make_unique<TWatchItem>(item);
        record = own.get();
    }
    // The record may carry an Evaluated flag from the item it was made from. Clearing it makes the
    // first paint evaluate.
    record->Evaluated = 0;
    Begin();
    TWatchNode *node = NewNode(nullptr, std::move(own), record->Expression);
    node->Item = record;
    End();
    return node;
}

TWatchNode *TWatchTree::AddWatchExpression(const std::string &expression)
{
    TWatchItem item;
    InitWatchItem(item, 0, DisplayFormat());
    item.Kind = WatchKindVariable;
    // The expression is cut to WatchExpressionCapacity characters before the watch is stored.
    item.Expression = expression.substr(0, WatchExpressionCapacity);
    return AddUserWatch(item);
}

bool TWatchTree::DeleteUserWatch(TWatchNode *node)
{
    if (!IsUserWatchNode(node))
        return false;
    Begin();
    // The record pointer is read before the node is erased, because erasing destroys the node and
    // any item it owns.
    TWatchItem *record = node->Item;
    for (auto it = Top.begin(); it != Top.end(); ++it)
        if (it->get() == node) {
            Top.erase(it);
            break;
        }
    // Without a project the node owned its item, so erasing the node already freed it.
    if (Project)
        Project->RemoveProjectWatch(record);
    End();
    return true;
}

void TWatchTree::DeleteChildren(TWatchNode *node)
{
    // Nothing to delete returns before Begin, so the window is not asked to redraw for nothing.
    if (!node || node->Children.empty())
        return;
    Begin();
    node->Children.clear();
    End();
}

void TWatchTree::SetLocalScope(const TScopeNode *scope)
{
    if (!LocalVariableNode)
        return;
    TWatchItem &item = *LocalVariableNode->Item;
    // A null scope means the program's root scope.
    const TScopeNode *s = scope ? scope : Eval.Info.ScopeRoot;
    // Same scope with children already built means nothing to do, so an expanded local list
    // survives repeated stops inside one procedure.
    if (item.Symbol == s && !LocalVariableNode->Children.empty())
        return;
    // The old scope's children are dropped first. Otherwise they would keep showing variables of a
    // procedure that is no longer current.
    DeleteChildren(LocalVariableNode);
    item.Symbol = s;
    // A procedure gives its name; outside every procedure (the program's own
    // scope, which the symbol tree shows already) the line keeps its title.
    item.Expression = s && s != Eval.Info.ScopeRoot ? s->Name.substr(0, WatchExpressionCapacity)
                                                    : std::string("Local variable");
    // Evaluated is cleared so the next paint redraws the line. Text is set as well, so the new
    // title shows before any paint.
    item.Evaluated = 0;
    LocalVariableNode->Text = item.Expression;
}

// ---------------------------------------------------------------------------
// Texts

void TWatchTree::UpdateTree()
{
    // The generic lambda passes itself as self, because a lambda cannot name itself. Every node at
    // every depth is marked, including the project records that user watch nodes point to.
    auto clear = [](auto &self, std::vector<std::unique_ptr<TWatchNode>> &nodes) -> void {
        for (auto &n : nodes) {
            n->Item->Evaluated = 0;
            self(self, n->Children);
        }
    };
    clear(clear, Top);
}

void TWatchTree::SetWatchNodeImage(TWatchNode *node, uint8_t changed) const
{
    // Image values are indices into the window's image list. A null node is left alone and nothing
    // is set.
    int image = 10;
    if (node) {
        const TWatchItem &item = *node->Item;
        // An error wins over the kind: any item with an error gets 13.
        if (item.Error)
            image = 13;
        else if (item.Kind == WatchKindProcedure)
            image = 2;
        else if (item.Kind == WatchKindModule)
            image = 1;
        else if (item.Kind == WatchKindLocalRoot)
            image = 0;
        else if (item.Kind == WatchKindVariable) {
            if (item.TypeIndex == TypeUndefined)
                image = 13;
            else if (item.TypeIndex == TypeConstant)
                image = 8;
            else if (item.TypeIndex == TypeLabel)
                image = 9;
            else {
                // Other types go by their type entry's kind. Plain, two-type, bit-field and kind
                // 0x23 share image 4; arrays get 5, structures 6 and both pointer kinds 7.
                // Anything else gets 10.
                const char k = Entry(item.TypeIndex).Kind;
                image = k == 0 || k == TypeTwoTypes || k == 0x23 || k == TypeBitField ? 4
                        : k == TypeArray                                              ? 5
                        : k == TypeStructure                                          ? 6
                        : k == TypeGenericPointer || k == TypeSpacePointer            ? 7
                                                                                      : 10;
            }
        } else
            image = 13;
        node->ValueChanged = changed != 0;
        // A change shifts the index by 10 into the list's changed images; for example, a
        // structure's 6 becomes 16.
        node->Image = changed ? image + 10 : image;
    }
}

void TWatchTree::WatchNodeText(TWatchNode *node, uint8_t &changed, std::string &text)
{
    changed = 0;
    // Both change flags start clear, so only a change found in this evaluation is reported.
    Eval.Target.ValueChanged = 0;
    TWatchItem &item = *node->Item;
    // The item's location is saved here, so the end can see whether evaluating an unbound
    // expression moved it elsewhere.
    const uint8_t space = item.Space;
    const uint16_t type = item.TypeIndex, address = item.Address;
    const void *symbol = item.Symbol;
    const int16_t count = item.Count;
    // An unbound item is evaluated once and its text thrown away, and that pass may update its
    // space, type, address, symbol and count. Errors of that pass are cleared, so the display pass
    // below decides the error state.
    if (!item.Bound) {
        item.Error = 0;
        Eval.ErrorFlag = 0;
        std::string ignored;
        uint8_t c = 0;
        Eval.EvaluateWatchItem(ignored, 255, item, c);
        item.Error = 0;
        Eval.ErrorFlag = 0;
    }
    switch (item.Kind) {
    case WatchKindProcedure: {
        const auto *scope = static_cast<const TScopeNode *>(item.Symbol);
        text = scope ? scope->Name : item.Expression;
        if (scope && scope->Symbols) {
            text += " (";
            bool first = true;
            // Example: at 238 characters, ", " makes 240, which is over 239, so "..." is added.
            // The 243 characters then end the loop.
            for (const TSymbolNode *s = scope->Symbols; s && text.size() < ProcedureTextStop; s = s->Next) {
                if (!first)
                    text += ", ";
                first = false;
                if (text.size() > ProcedureTextLimit) {
                    text += "...";
                    continue;
                }
                // Each parameter is shown through a copy of the procedure item turned into a
                // bound, default variable for that symbol, so the procedure's own item is left
                // untouched. changed collects a change in any parameter.
                TWatchItem v = item;
                v.Kind = WatchKindVariable;
                v.Bound = 1;
                v.Default = 1;
                v.RepeatCount = 1;
                v.Symbol = s;
                v.Space = s->Space;
                v.TypeIndex = s->TypeIndex;
                v.Address = s->Address;
                v.Language = s->Language;
                std::string value;
                uint8_t c = 0;
                Eval.EvaluateWatchItem(value, 255, v, c);
                changed |= c;
                text += s->Name + ": " + value;
            }
            text += ")";
        }
        // Errors from the parameter evaluations do not mark the procedure line.
        Eval.ErrorFlag = 0;
        break;
    }
    case WatchKindVariable: {
        std::string value;
        Eval.EvaluateWatchItem(value, 255, item, changed);
        text = item.Expression + ": " + value;
        break;
    }
    case WatchKindModule:
    case WatchKindLocalRoot: {
        const auto *scope = static_cast<const TScopeNode *>(item.Symbol);
        text = scope ? scope->Name : item.Expression;
        // Outside every procedure the local variables' line keeps its title:
        // the program's own scope is the symbol tree's line already.
        if (node == LocalVariableNode && (!scope || scope == Eval.Info.ScopeRoot))
            text = item.Expression;
        break;
    }
    default:
        // The suffix 2 tells this internal error apart from the one in WatchHintText, which has
        // suffix 1.
        text = GetMessageText(MsgInternalError, Eval.Chinese) + " 2";
        break;
    }
    // If the first pass moved the item to another location, children expanded for the old one are
    // deleted, since they would show the wrong memory.
    if (!item.Bound && (item.Space != space || item.TypeIndex != type || item.Address != address ||
                        item.Symbol != symbol || item.Count != count))
        DeleteChildren(node);
}

bool TWatchTree::PaintNode(TWatchNode *node)
{
    // A node already evaluated returns false at once, so repeated paints cost nothing until
    // UpdateTree clears the flag.
    if (!node || node->Item->Evaluated)
        return false;
    // The link lock is held from evaluation through the image, and released on any exit.
    TLinkHold hold(*this);
    uint8_t changed = 0;
    std::string text;
    WatchNodeText(node, changed, text);
    node->Text = text;
    SetWatchNodeImage(node, changed);
    // Evaluated is set only after text and image are stored.
    node->Item->Evaluated = 1;
    Eval.ErrorFlag = 0;
    return true;
}

std::string TWatchTree::WatchPathText(const TWatchItem &item, const TWatchNode *parent) const
{
    // Example: member x under element "[2]" of array a. The structure element gives "[2].x", then
    // the array ancestor gives "a[2].x". The walk stops at the first ancestor that is not a
    // variable, or that is neither an array nor a structure.
    std::string path = item.Expression;
    for (const TWatchNode *a = parent; a && IsVariable(a->Item->Kind); a = a->Parent) {
        const char k = Entry(a->Item->TypeIndex).Kind;
        if (k == TypeArray)
            path = a->Item->Expression + path;
        else if (k == TypeStructure)
            path = (a->Item->Expression + "." + path).substr(0, WatchExpressionCapacity + 1);
        else
            break;
    }
    return path;
}

std::string TWatchTree::WatchHintText(const TWatchNode *node) const
{
    if (!node)
        return {};
    const TWatchItem &item = *node->Item;
    std::string t = WatchPathText(item, node->Parent) + ": ";
    // An error replaces the whole description with the error message.
    if (item.Error)
        return t + GetMessageText(MsgError, Eval.Chinese);
    switch (item.Kind) {
    case WatchKindProcedure: {
        const auto *scope = static_cast<const TScopeNode *>(item.Symbol);
        // A procedure shows its scope's entry address, or the item's address when it has no scope.
        return t + GetMessageText(MsgFunctionProcedure, Eval.Chinese) + "(" + WordToHexText(scope ? scope->Entry : item.Address) + ")";
    }
    case WatchKindVariable:
        return t + SymbolSpaceName(item.Space, item.Language) + "(" + WordToHexText(item.Address) + ") " +
               TypeText(Eval.Info, item.TypeIndex, item.Language);
    case WatchKindModule: return t + GetMessageText(MsgModuleLabel, Eval.Chinese);
    case WatchKindLocalRoot: return t + GetMessageText(MsgProjectWindow, Eval.Chinese);
    default: return t + GetMessageText(MsgInternalError, Eval.Chinese) + " 1";
    }
}

// ---------------------------------------------------------------------------
// Command tests

bool TWatchTree::IsUserWatchNode(const TWatchNode *node) const
{
    // User watches are exactly the top-level nodes other than the symbol tree's root and the
    // local-variable root.
    return node && !node->Parent && node != SymbolTreeNode && node != LocalVariableNode;
}

bool TWatchTree::CanViewSource(const TWatchNode *node) const
{
    if (!node || node->Item->Error)
        return false;
    const TWatchItem &i = *node->Item;
    // Besides procedures and modules, only variables of label type lead to source.
    return i.Kind == WatchKindProcedure || i.Kind == WatchKindModule ||
           (i.Kind == WatchKindVariable && i.TypeIndex == TypeLabel);
}

bool TWatchTree::CanExpand(TWatchNode *node) const
{
    // A node with children already present cannot expand again, which keeps Expand from adding
    // duplicates.
    if (!node || !node->Children.empty())
        return false;
    TWatchItem &i = *node->Item;
    if (i.Kind == WatchKindProcedure || i.Kind == WatchKindModule || i.Kind == WatchKindLocalRoot) {
        // Not a pure test: for scope kinds it resets RepeatCount to 1. This is possible in a const
        // method because Item is a pointer.
        i.RepeatCount = 1;
        return true;
    }
    // A repeat count above 1 expands into "<i>" elements whatever the item's type is.
    if (i.RepeatCount > 1)
        return true;
    const char k = Entry(i.TypeIndex).Kind;
    return i.Kind == WatchKindVariable && (k == TypeArray || k == TypeStructure);
}

bool TWatchTree::CanChangeValue(const TWatchNode *node) const
{
    if (!node)
        return false;
    const TWatchItem &i = *node->Item;
    // Only a single variable without an error can be written. Items shown with a repeat count are
    // refused.
    if (i.Kind != WatchKindVariable || i.RepeatCount != 1 || i.Error)
        return false;
    // Beyond pointers, only type indices up to 9 and indices 16 and 17 are accepted.
    return Eval.IsPointerType(i.TypeIndex) || i.TypeIndex <= 9 || i.TypeIndex == 16 || i.TypeIndex == 17;
}

bool TWatchTree::IsLabelNode(const TWatchNode *node) const
{
    return node && node->Item->Kind == WatchKindVariable && node->Item->TypeIndex == TypeLabel;
}

// ---------------------------------------------------------------------------
// Expansion

void TWatchTree::Expand(TWatchNode *node)
{
    if (!CanExpand(node))
        return;
    const TWatchItem &i = *node->Item;
    // Scope kinds are tested first. Among variables, a repeat count of 2 or more takes precedence
    // over the array or structure type.
    if (i.Kind == WatchKindProcedure || i.Kind == WatchKindModule || i.Kind == WatchKindLocalRoot)
        ExpandScope(node);
    else if (i.RepeatCount < 2)
        ExpandComposite(node);
    else
        ExpandRepeatCount(node);
}

void TWatchTree::AddScopeChildren(TWatchNode *node, const TScopeNode *scope, int depth)
{
    // Recursion deeper than MaxTypeNesting levels is cut off, and a null scope adds nothing.
    if (!scope || depth > MaxTypeNesting)
        return;
    // Child scopes come first, each filled recursively, followed by the scope's own symbols.
    for (const TScopeNode *c = scope->FirstChild; c; c = c->NextSibling) {
        auto item = std::make_unique<TWatchItem>();
        InitWatchItem(*item, 1, node->Item->Format);
        // Scope kind 2 gives a procedure and kind 1 a module; any other kind gives a local-root
        // item.
        item->Kind = c->Kind == 2 ? WatchKindProcedure : c->Kind == 1 ? WatchKindModule : WatchKindLocalRoot;
        item->Expression = c->Name.substr(0, WatchExpressionCapacity);
        item->Space = 0;
        item->TypeIndex = TypeScopeItem;
        item->Address = c->Entry;
        item->Symbol = c;
        TWatchNode *child = NewNode(node, std::move(item), c->Name);
        AddScopeChildren(child, c, depth + 1);
    }
    for (const TSymbolNode *s = scope->Symbols; s; s = s->Next) {
        auto item = std::make_unique<TWatchItem>();
        InitWatchItem(*item, 1, node->Item->Format);
        item->Kind = WatchKindVariable;
        item->Expression = s->Name.substr(0, WatchExpressionCapacity);
        item->Space = s->Space;
        item->TypeIndex = s->TypeIndex;
        item->Address = s->Address;
        item->Language = s->Language;
        item->Symbol = s;
        NewNode(node, std::move(item), s->Name);
    }
}

void TWatchTree::ExpandScope(TWatchNode *node)
{
    Begin();
    AddScopeChildren(node, static_cast<const TScopeNode *>(node->Item->Symbol), 0);
    End();
    if (NodeExpanded)
        NodeExpanded(node);
}

bool TWatchTree::AddElements(TWatchNode *node, unsigned count, uint16_t type, uint16_t size, char open, char close)
{
    // Beyond the limit nothing is added, and the window gets MsgTooLargeToExpand.
    if (count > MaxExpandedElements) {
        if (ErrorBox)
            ErrorBox(MsgTooLargeToExpand);
        return false;
    }
    const TWatchItem parent = *node->Item;
    // Progress is shown only above 1000 elements and ticks once every step elements, about 100
    // ticks in all. Example: 5000 elements give step 50 and a maximum of 100.
    const unsigned step = std::max(1u, count / 100);
    const bool progress = count > 1000;
    if (progress && StartProgress)
        StartProgress(int(count / step));
    for (unsigned i = 0; i < count; ++i) {
        if (progress && i % step == 0 && StepProgress)
            StepProgress();
        auto item = ChildItem(parent);
        item->Expression = open + std::to_string(i) + close;
        item->Space = parent.Space;
        item->TypeIndex = type;
        // Addresses wrap at 16 bits; for example, base 0xFFF0 with 4-byte elements puts [4] at
        // 0x0000.
        item->Address = uint16_t(parent.Address + i * size);
        const std::string text = item->Expression;
        NewNode(node, std::move(item), text);
    }
    if (progress && ClearProgress)
        ClearProgress();
    return true;
}

void TWatchTree::ExpandComposite(TWatchNode *node)
{
    Begin();
    const TWatchItem parent = *node->Item;
    const TTypeEntry e = Entry(parent.TypeIndex);
    bool ok = true;
    if (e.Kind == TypeArray) {
        const uint16_t size = Entry(e.Base).Size;
        // The element count is the array size divided by the base type's size, so 20 bytes of a
        // 2-byte type give [0] to [9]. A zero-size base gives no elements instead of dividing by
        // zero.
        ok = AddElements(node, size ? e.Size / size : 0, e.Base, size, '[', ']');
    } else if (e.Kind == TypeStructure) {
        const TTypeEntry list = Entry(e.Base);
        // The member list keeps its count in Size's low byte. Without a member list or a pool
        // offset, no members are shown.
        const unsigned count = list.Kind == TypeMemberList && list.PoolOffset != NoPoolOffset ? list.Size & 0xFF : 0;
        uint32_t pos = list.PoolOffset;
        // Each pool record holds an offset word at pos, a type word at pos+2 and a length-prefixed
        // name at pos+4. The next record therefore starts 5 + name length bytes on.
        for (unsigned i = 0; i < count; ++i) {
            auto item = ChildItem(parent);
            item->Expression = Eval.Info.PoolName(pos + 4).substr(0, WatchExpressionCapacity);
            item->Space = parent.Space;
            item->TypeIndex = Eval.Info.PoolWord(pos + 2);
            item->Address = uint16_t(parent.Address + Eval.Info.PoolWord(pos));
            pos += 5 + uint32_t(Eval.Info.PoolByte(pos + 4));
            const std::string text = item->Expression;
            NewNode(node, std::move(item), text);
        }
    }
    End();
    // ok is false only when the array was too large, so a refused expansion is not shown open.
    if (ok && NodeExpanded)
        NodeExpanded(node);
}

void TWatchTree::ExpandRepeatCount(TWatchNode *node)
{
    Begin();
    const TWatchItem parent = *node->Item;
    // Each "<i>" element has the item's own type and is spaced by that type's size.
    const bool ok = AddElements(node, parent.RepeatCount, parent.TypeIndex, Entry(parent.TypeIndex).Size, '<', '>');
    End();
    if (ok && NodeExpanded)
        NodeExpanded(node);
}

// ---------------------------------------------------------------------------
// Change

TWatchTree::TLinkHold::TLinkHold(const TWatchTree &tree) : tree_(tree)
{
    // Lock and Unlock are optional hooks, so an empty one is simply skipped.
    if (tree_.Lock)
        tree_.Lock();
}

TWatchTree::TLinkHold::~TLinkHold()
{
    if (tree_.Unlock)
        tree_.Unlock();
}

std::string TWatchTree::ChangeValue(TWatchNode *node, const std::string &text)
{
    // A node that CanChangeValue refuses also yields an empty string.
    if (!CanChangeValue(node))
        return {};
    TExprValue value;
    Eval.ParseValueText(text, value);
    // A parse error returns the message together with the typed text, and nothing is written.
    if (Eval.ErrorFlag)
        return GetMessageText(MsgErrorInExpression, Eval.Chinese) + ": " + text;
    const TWatchItem &i = *node->Item;
    try {
        TLinkHold hold(*this);
        // The write runs under the link lock, and an expression exception's text becomes the
        // result.
        Eval.WriteTypedValue(i.Space, i.TypeIndex, i.Address, value);
    } catch (const EExpressionException &e) {
        return e.what();
    }
    // Every node is marked for evaluation after a write, since other watches may read the same
    // memory.
    UpdateTree();
    return {};
}

} // namespace orlo
