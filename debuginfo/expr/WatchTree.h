#pragma once
// The watch window's tree without its widgets: nodes that carry watch items,
// their texts (line, description, path), images, the command tests, the
// expansion of scopes, arrays, structures and repeat counts, the symbol tree
// hooks of the debug information, the rebuild after a load, and the value
// change of a node. The window (debuginfo/forms/WatchWindow.h) shows it.
#include "debuginfo/expr/Evaluator.h"

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace orlo {

class TProject;

struct TWatchNode {
    // The node's data: its own item, or a record of the project's watch list
    // (user watches).
    TWatchItem *Item = nullptr;
    std::unique_ptr<TWatchItem> Owned;
    TWatchNode *Parent = nullptr;
    std::vector<std::unique_ptr<TWatchNode>> Children;
    std::string Text;  // the line shown
    int Image = 10;    // index into the window's image list (10 added when changed)
    bool ValueChanged = false; // the value changed since the last stop
};

// A user watch whose memory was set by hand while the variable it names lies
// in another memory (a build moved it: a small-model variable in DATA is in
// XDATA in the large model).
struct TWatchSpaceMismatch {
    std::string Expression;
    uint8_t VariableSpace = 0; // where the variable lies (a space code)
    uint8_t Segment = 0;       // the memory the watch reads (Edit watch's item)
};

// The largest array or repeat count that expands.
constexpr unsigned MaxExpandedElements = 8192;

class TWatchTree {
public:
    explicit TWatchTree(TExpressionEvaluator &eval) : Eval(eval) {}
    TWatchTree(const TWatchTree &) = delete;
    TWatchTree &operator=(const TWatchTree &) = delete;

    TExpressionEvaluator &Eval;
    TProject *Project = nullptr; // the project's watch list and display format
    std::vector<std::unique_ptr<TWatchNode>> Top;
    TWatchNode *SymbolTreeNode = nullptr;
    TWatchNode *LocalVariableNode = nullptr;

    // What the tree asks of its window; each may be left empty.
    std::function<void()> BeginUpdate, EndUpdate; // around structural changes
    std::function<void(TWatchNode *)> NodeExpanded; // an expansion wants the node shown open
    std::function<void(int message)> ErrorBox;      // message 503 with a single Yes button
    std::function<void(int maximum)> StartProgress; // "Expanding..." in the status bar
    std::function<void()> StepProgress, ClearProgress;
    // Taken around each node's evaluation (the link lock; must allow the
    // same thread to enter twice).
    std::function<void()> Lock, Unlock;

    uint8_t DisplayFormat() const;

    // ---- Structure
    // Deletes every node (the user watches stay in the project's list).
    void ClearWatchTree();
    // The debug information's symbol-tree hook: a node under parent (nullptr:
    // top level) bound to the item's scope or symbol.
    TWatchNode *AddSymbolTreeItem(TWatchNode *parent, const TSymbolTreeItem &item);
    // After new debug information: the local-variable root, then the user
    // watches; bound user watches are dropped from the project.
    void RebuildWatchTree();
    // Connects the hooks of info (ClearWatchTree, AddSymbolTreeItem,
    // RebuildWatchTree) to this tree.
    void Attach(TDebugInfo &info);
    // The user watches, oldest first, whose memory set by hand is not the
    // one their variable lies in under the loaded debug information.
    std::vector<TWatchSpaceMismatch> HandSetSpacesMissingTheirVariables();
    // A user watch: a copy of item goes to the front of the project's list
    // and gets a top-level node. Returns the node.
    TWatchNode *AddUserWatch(const TWatchItem &item);
    // "Add to watch" of the source window and of drops: an unbound watch of
    // expression with the project's display format.
    TWatchNode *AddWatchExpression(const std::string &expression);
    // Removes a user watch node and its record; false for any other node.
    bool DeleteUserWatch(TWatchNode *node);
    // The local-variable root shows scope (the procedure holding the program
    // counter; nullptr: the root).
    void SetLocalScope(const TScopeNode *scope);
    void DeleteChildren(TWatchNode *node);

    // ---- Evaluation
    // Clears Evaluated everywhere (after a stop or an edit of target state).
    void UpdateTree();
    // What the painter does for a node whose item is not evaluated: the text,
    // the image, Evaluated := 1. True when it evaluated.
    bool PaintNode(TWatchNode *node);
    void WatchNodeText(TWatchNode *node, uint8_t &changed, std::string &text);
    void SetWatchNodeImage(TWatchNode *node, uint8_t changed) const;
    std::string WatchHintText(const TWatchNode *node) const;
    std::string WatchPathText(const TWatchItem &item, const TWatchNode *parent) const;

    // ---- Command tests
    bool IsUserWatchNode(const TWatchNode *node) const;
    bool CanViewSource(const TWatchNode *node) const;
    bool CanExpand(TWatchNode *node) const;
    bool CanChangeValue(const TWatchNode *node) const;
    bool IsLabelNode(const TWatchNode *node) const;

    // ---- Expansion (PExpand dispatches)
    void Expand(TWatchNode *node);
    void ExpandScope(TWatchNode *node);
    void ExpandComposite(TWatchNode *node);
    void ExpandRepeatCount(TWatchNode *node);

    // ---- Change: parses text and writes it into the node's variable
    // through the target model. Empty result on success, else the error
    // text to show.
    std::string ChangeValue(TWatchNode *node, const std::string &text);

private:
    // Holds Lock from its construction to the end of its scope, whatever
    // leaves that scope (a return or any exception).
    class TLinkHold {
    public:
        explicit TLinkHold(const TWatchTree &tree);
        ~TLinkHold();
        TLinkHold(const TLinkHold &) = delete;
        TLinkHold &operator=(const TLinkHold &) = delete;

    private:
        const TWatchTree &tree_;
    };

    TWatchNode *NewNode(TWatchNode *parent, std::unique_ptr<TWatchItem> item, const std::string &text);
    std::unique_ptr<TWatchItem> ChildItem(const TWatchItem &parent) const;
    void AddScopeChildren(TWatchNode *node, const TScopeNode *scope, int depth);
    // count children "[i]" or "<i>" of type at the node's address + i x size;
    // false (message 503) beyond MaxExpandedElements.
    bool AddElements(TWatchNode *node, unsigned count, uint16_t type, uint16_t size, char open, char close);
    void Begin() const;
    void End() const;
    TTypeEntry Entry(uint16_t type) const { return Eval.TypeEntry(type); }
};

} // namespace orlo
