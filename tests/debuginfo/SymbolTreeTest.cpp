/*
 * Tests the symbol tree that a debug-information load builds. TreeRecorder stands in for the watch
 * window's callbacks: it keeps each added node with its parent's index and counts clears and
 * rebuilds. The tests then check which names sit under which parent, and the kind, space, address
 * and type each item carries. The input is either OmfBuilder data loaded through LoadFixture, or
 * hand-made scope and symbol nodes passed to BuildSymbolTree.
 */
#include "LoadHelper.h"
#include "OmfBuilder.h"

#include <gtest/gtest.h>

using namespace orlo;
using namespace orlo::test;
using B = OmfBuilder;

namespace {

// Records the nodes the watch window would make.
struct TreeRecorder {
    struct Node {
        int parent;
        TSymbolTreeItem item;
    };
    std::vector<Node> nodes;
    int clears = 0, rebuilds = 0;

    void Attach(TDebugInfo &info)
    {
        info.AddSymbolTreeItem = [this](void *parent, const TSymbolTreeItem &item) -> void * {
            // A handle is its node's index plus one, so it is never null. A null parent means the
            // root, recorded as -1, and a handle of 2 is recorded as parent index 1.
            nodes.push_back({parent ? int(reinterpret_cast<intptr_t>(parent)) - 1 : -1, item});
            // Read after the push, so the size is the new node's index plus one.
            return reinterpret_cast<void *>(intptr_t(nodes.size()));
        };
        info.ClearWatchTree = [this] { ++clears; };
        info.RebuildWatchTree = [this] { ++rebuilds; };
    }
    std::vector<std::string> ChildrenOf(int parent) const
    {
        std::vector<std::string> out;
        for (const Node &n : nodes)
            if (n.parent == parent)
                out.push_back(n.item.Expression);
        return out;
    }
    int Find(const std::string &name) const
    {
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].item.Expression == name)
                return int(i);
        return -1;
    }
};

} // namespace

TEST(SymbolTree, ProcedureNamesShowAsScopesOnly)
{
    LoadFixture f;
    TreeRecorder tree;
    tree.Attach(f.info);
    B b;
    b.ModuleBegin("M")
        .Symbols(1, {{1, 0, 0x10, 15, "p"}, {0, 0, 0x10, 15, "P"}, {0, 2, 0x20, 3, "X"}})
        .ProcBegin("p")
        .Symbols(0, {{0, 0, 0x10, 15, "P"}, {0, 2, 0x21, 3, "Y"}})
        .ProcEnd("p")
        .ModuleEnd("M")
        .End();
    ASSERT_TRUE(f.Load(b.data));
    // The procedure's name records (p, and P in both lists) appear as no symbols: the root has
    // none, and each scope keeps only its variable.
    EXPECT_EQ(LoadFixture::SymbolNames(f.info.ScopeRoot), std::vector<std::string>{});
    EXPECT_EQ(LoadFixture::SymbolNames(f.Module("M")), std::vector<std::string>{"X"});
    EXPECT_EQ(LoadFixture::SymbolNames(LoadFixture::Child(f.Module("M"), "p")), std::vector<std::string>{"Y"});

    EXPECT_EQ(tree.ChildrenOf(-1), std::vector<std::string>{"DEMO.PRJ"});
    // Handle 1 is node 0, the project.
    EXPECT_EQ(f.info.SymbolTreeNode, reinterpret_cast<void *>(intptr_t(1)));
    int m = tree.Find("M");
    // The procedure scope comes before the module's symbol.
    EXPECT_EQ(tree.ChildrenOf(m), (std::vector<std::string>{"p", "X"}));
    const auto &root = tree.nodes[0].item;
    EXPECT_EQ(root.Kind, 7);
    EXPECT_EQ(root.TypeIndex, TypeScopeItem);
    EXPECT_EQ(tree.nodes[size_t(m)].item.Kind, 5);
    const auto &p = tree.nodes[size_t(tree.Find("p"))].item;
    EXPECT_EQ(p.Kind, 3);
    EXPECT_EQ(p.Address, 0xFFFF); // the procedure has no lines
    const auto &y = tree.nodes[size_t(tree.Find("Y"))].item;
    EXPECT_EQ(y.Kind, 4);
    EXPECT_EQ(y.Space, 2);
    EXPECT_EQ(y.Address, 0x21);
    EXPECT_EQ(y.TypeIndex, 3);
    EXPECT_EQ(y.Language, LanguageC);
    EXPECT_NE(y.Symbol, nullptr);
    EXPECT_EQ(tree.rebuilds, 1);
}

TEST(SymbolTree, AListShowsItsFirst888Symbols)
{
    TDebugInfo info;
    TScopeNode *root = info.NewScopeRoot("DEMO.PRJ");
    for (int i = 0; i < 1000; ++i) {
        TSymbolNode *s = info.NewSymbolNode();
        s->Name = "S" + std::to_string(i);
        TDebugInfo::AppendSymbol(root, s);
    }
    TreeRecorder tree;
    tree.Attach(info);
    BuildSymbolTree(info);
    // The root is node 0, so its children record parent 0.
    auto shown = tree.ChildrenOf(0);
    ASSERT_EQ(shown.size(), MaxSymbolsShown);
    // Of S0 to S999, the first MaxSymbolsShown show in append order.
    EXPECT_EQ(shown.back(), "S887");
}

TEST(SymbolTree, AnEmptyFileShowsTheProjectAlone)
{
    LoadFixture f;
    TreeRecorder tree;
    tree.Attach(f.info);
    ASSERT_TRUE(f.Load(B().End().data));
    // Even with no modules the project node is added.
    ASSERT_EQ(tree.nodes.size(), 1u);
    EXPECT_EQ(tree.nodes[0].item.Expression, "DEMO.PRJ");
    EXPECT_EQ(tree.nodes[0].item.Kind, 7);
}
