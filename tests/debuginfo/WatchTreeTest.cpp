// The watch tree without its window: texts, descriptions, expansion limits
// and progress, the rebuild after a load, the command tests.
#include "EvalFixture.h"

#include "debuginfo/expr/WatchTree.h"
#include "toolchain/project/Project.h"

#include <stdexcept>

using namespace orlo;
using namespace orlo::test;

namespace {

struct TreeFixture : EvalFixture {
    RecordingSink projectSink;
    TProject project{projectSink};
    TWatchTree tree{eval};
    int errorBoxes = 0, progressMax = -1, steps = 0;

    TreeFixture()
    {
        project.ProjectSettings.DisplayFormat = FormatDecimal;
        tree.Project = &project;
        tree.ErrorBox = [this](int m) { errorBoxes += m == 503; };
        tree.StartProgress = [this](int max) { progressMax = max; };
        tree.StepProgress = [this] { ++steps; };
        tree.Attach(load.info);
        BuildSymbolTree(load.info);
    }
    TWatchNode *Watch(const std::string &expr) { return tree.AddWatchExpression(expr); }
    std::string Line(TWatchNode *n)
    {
        n->Item->Evaluated = 0;
        tree.PaintNode(n);
        return n->Text;
    }
};

} // namespace

TEST(WatchTree, TopLevelAfterALoadAndRebuild)
{
    TreeFixture f;
    ASSERT_EQ(f.tree.Top.size(), 2u);
    EXPECT_EQ(f.tree.Top[0].get(), f.tree.SymbolTreeNode);
    EXPECT_EQ(f.tree.Top[1].get(), f.tree.LocalVariableNode);
    EXPECT_EQ(f.tree.SymbolTreeNode->Text, "DEMO.PRJ");
    // User watches: unbound ones stay over a rebuild, bound ones are dropped.
    f.Watch("UC");
    TWatchItem bound;
    InitWatchItem(bound, 1, 1);
    bound.Expression = "SI";
    f.tree.AddUserWatch(bound);
    EXPECT_EQ(f.project.Watches.size(), 2u);
    BuildSymbolTree(f.load.info);
    ASSERT_EQ(f.project.Watches.size(), 1u);
    EXPECT_EQ(f.project.Watches.front().Expression, "UC");
    ASSERT_EQ(f.tree.Top.size(), 3u);
    EXPECT_EQ(f.Line(f.tree.Top[2].get()), "UC: 165");
    EXPECT_TRUE(f.tree.IsUserWatchNode(f.tree.Top[2].get()));
    EXPECT_FALSE(f.tree.IsUserWatchNode(f.tree.SymbolTreeNode));
}

TEST(WatchTree, ExpansionOfStructuresArraysAndRepeatCounts)
{
    TreeFixture f;
    TWatchNode *pts = f.Watch("PTS");
    f.Line(pts);
    ASSERT_TRUE(f.tree.CanExpand(pts));
    f.tree.Expand(pts);
    ASSERT_EQ(pts->Children.size(), 4u);
    TWatchNode *one = pts->Children[1].get();
    EXPECT_EQ(f.Line(one), "[1]: (X:300,Y:66)");
    f.tree.Expand(one);
    ASSERT_EQ(one->Children.size(), 2u);
    TWatchNode *x = one->Children[0].get();
    EXPECT_EQ(f.Line(x), "X: 300");
    EXPECT_EQ(f.tree.WatchPathText(*x->Item, x->Parent), "PTS[1].X");
    EXPECT_EQ(f.tree.WatchHintText(x), "PTS[1].X: XDATA(1003H) signed int");
    EXPECT_TRUE(f.tree.CanChangeValue(x));
    EXPECT_FALSE(f.tree.CanChangeValue(one));
    EXPECT_FALSE(f.tree.CanExpand(pts)); // it has children

    // A repeat count: <i> children, dropped when the count changes.
    TWatchNode *uc = f.Watch("UC");
    uc->Item->RepeatCount = 3;
    f.Line(uc);
    ASSERT_TRUE(f.tree.CanExpand(uc));
    f.tree.Expand(uc);
    ASSERT_EQ(uc->Children.size(), 3u);
    EXPECT_EQ(uc->Children[2]->Item->Address, 0x52);
    EXPECT_EQ(f.tree.WatchPathText(*uc->Children[2]->Item, uc), "<2>");
    uc->Item->RepeatCount = 2;
    f.Line(uc);
    EXPECT_TRUE(uc->Children.empty());

    // The limits: 8192 elements expand, 8193 give message 503; more than
    // 1000 show a progress in steps of a hundredth.
    TWatchNode *big = f.Watch("BIG8192");
    f.Line(big);
    f.tree.Expand(big);
    EXPECT_EQ(big->Children.size(), 8192u);
    EXPECT_EQ(f.progressMax, 101); // 8192 div 81
    TWatchNode *tooBig = f.Watch("BIG8193");
    f.Line(tooBig);
    f.tree.Expand(tooBig);
    EXPECT_TRUE(tooBig->Children.empty());
    EXPECT_EQ(f.errorBoxes, 1);
    f.progressMax = -1;
    f.steps = 0;
    TWatchNode *ints = f.Watch("INTS1001");
    f.Line(ints);
    f.tree.Expand(ints);
    EXPECT_EQ(f.progressMax, 100); // 1001 div 10
    EXPECT_EQ(f.steps, 101);       // children 0, 10, ..., 1000
    f.progressMax = -1;
    TWatchNode *small = f.Watch("A");
    f.Line(small);
    f.tree.Expand(small);
    EXPECT_EQ(f.progressMax, -1);
}

// The program's line shows once: outside every procedure the local
// variables' line keeps its title; in a module or procedure it is named after it.
// Watches added one after another come back in that order after a rebuild.
TEST(WatchTree, LocalLineTitleAndWatchOrder)
{
    TreeFixture f;
    EXPECT_EQ(f.Line(f.tree.SymbolTreeNode), "DEMO.PRJ");
    EXPECT_EQ(f.Line(f.tree.LocalVariableNode), "Local variable");
    f.tree.SetLocalScope(nullptr);
    EXPECT_EQ(f.Line(f.tree.LocalVariableNode), "Local variable");
    TWatchNode *m = f.tree.SymbolTreeNode->Children[0].get();
    f.tree.SetLocalScope(static_cast<const TScopeNode *>(m->Item->Symbol));
    EXPECT_EQ(f.Line(f.tree.LocalVariableNode), "M");
    for (const char *e : {"UC", "SI", "U"})
        f.Watch(e);
    BuildSymbolTree(f.load.info);
    std::vector<std::string> order;
    for (size_t i = 2; i < f.tree.Top.size(); ++i)
        order.push_back(f.tree.Top[i]->Item->Expression);
    EXPECT_EQ(order, (std::vector<std::string>{"UC", "SI", "U"}));
}

TEST(WatchTree, ScopesProceduresAndDescriptions)
{
    TreeFixture f;
    TWatchNode *root = f.tree.SymbolTreeNode;
    ASSERT_FALSE(root->Children.empty());
    TWatchNode *m = root->Children[0].get();
    EXPECT_EQ(m->Item->Kind, WatchKindModule);
    EXPECT_EQ(f.tree.WatchHintText(m), "M: Module");
    EXPECT_TRUE(f.tree.CanViewSource(m));
    EXPECT_FALSE(f.tree.IsUserWatchNode(m));
    // The local root expands to the scope's children and symbols.
    f.tree.SetLocalScope(m == nullptr ? nullptr : static_cast<const TScopeNode *>(m->Item->Symbol));
    ASSERT_TRUE(f.tree.CanExpand(f.tree.LocalVariableNode));
    f.tree.Expand(f.tree.LocalVariableNode);
    EXPECT_GT(f.tree.LocalVariableNode->Children.size(), 10u);
    // A union's description.
    TWatchNode *u = f.Watch("U");
    f.Line(u);
    EXPECT_EQ(f.tree.WatchHintText(u), "U: DATA(0040H) union");
    // An error line and its description.
    TWatchNode *bad = f.Watch("NOSUCH");
    EXPECT_EQ(f.Line(bad), "NOSUCH: Error 303: Unknow identifier");
    EXPECT_EQ(bad->Image, 13);
    EXPECT_EQ(f.tree.WatchHintText(bad), "NOSUCH: Error");
    EXPECT_FALSE(f.tree.CanChangeValue(bad));
}

TEST(WatchTree, ChangeWritesThroughTheTargetModel)
{
    TreeFixture f;
    TWatchNode *si = f.Watch("SI");
    f.Line(si);
    EXPECT_EQ(f.tree.ChangeValue(si, "12AB"), "Error in expression: 12AB");
    EXPECT_EQ(f.images.DataImage[0x52], 0xFF);
    EXPECT_EQ(f.tree.ChangeValue(si, "1234H"), "");
    EXPECT_EQ(f.images.DataImage[0x52], 0x12);
    EXPECT_EQ(f.images.DataImage[0x53], 0x34);
    EXPECT_EQ(si->Item->Evaluated, 0);
    EXPECT_EQ(f.tree.ChangeValue(si, "70000"), "Error 369: out of range");
    EXPECT_EQ(f.images.DataImage[0x52], 0x12);
    // Changed since the last stop: drawn with the changed image.
    EXPECT_EQ(f.Line(si), "SI: 4660");
    EXPECT_TRUE(si->ValueChanged);
    EXPECT_EQ(si->Image, 14);
}

// The link lock is given back whatever leaves a change: a target access
// that fails with an exception other than the evaluator's own (the pod's
// layer failing) must not leave the lock held, or the run worker waits on
// it for good.
TEST(WatchTree, ChangeGivesTheLockBackWhenTheTargetThrows)
{
    struct ThrowingAccess : ITargetAccess {
        bool TargetRunning() const override { return false; }
        void ReadSfr(uint8_t) override {}
        void WriteSfr(uint8_t, uint8_t) override { throw std::runtime_error("port gone"); }
        void UploadXData(uint16_t, uint32_t) override {}
        void DownloadXData(uint16_t, uint32_t) override { throw std::runtime_error("port gone"); }
    } access;
    TreeFixture f;
    int held = 0;
    f.tree.Lock = [&] { ++held; };
    f.tree.Unlock = [&] { --held; };
    TWatchNode *xw = f.Watch("XW");
    f.Line(xw);
    ASSERT_EQ(held, 0);
    f.target.SetAccess(&access);
    EXPECT_THROW(f.tree.ChangeValue(xw, "5"), std::runtime_error);
    EXPECT_EQ(held, 0);
    // An evaluator error still comes back as text, with the lock free.
    f.target.SetAccess(nullptr);
    EXPECT_EQ(f.tree.ChangeValue(xw, "70000"), "Error 369: out of range");
    EXPECT_EQ(held, 0);
}

// A user watch whose memory was set by hand (Edit watch, Default clear) is
// reported when the variable it names lies in another memory: a build that
// moved a DATA variable to XDATA leaves the watch reading DATA.
TEST(WatchTree, HandSetMemoryThatMissesItsVariableIsReported)
{
    struct Case {
        const char *expression;
        uint8_t segment; // Edit watch's memory: 0 DATA, 1 SFR, 2 BIT, 3 XDATA, 4 CODE
        bool byDefault;  // the variable's own type and memory
        int lies;        // the variable's space when reported, -1 not reported
        uint8_t flags = 0; // the object file's flags in the symbol's space code
    } cases[] = {
        {"XW", 0, false, SpaceXData},  // an XDATA variable read as DATA
        {"XW", 0, false, SpaceXData, 0x40}, // marked a variable (VAR), as sdcc writes it
        {"UL", 3, false, SpaceData, 0x40},
        {"UL", 0, false, -1, 0x40},
        {"XW", 3, false, -1},
        {"XW", 0, true, -1},           // its own memory: nothing set by hand
        {"UL", 0, false, -1},
        {"UL", 1, false, -1},          // the direct space is the same RAM
        {"UL", 3, false, SpaceData},
        {"FLAG", 2, false, -1},
        {"FLAG", 0, false, SpaceBit},
        {"FN", 4, false, -1},
        {"35H", 0, false, -1},         // an address typed by hand names no variable
        {"NOSUCH", 3, false, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.expression) + " segment " + std::to_string(c.segment));
        TreeFixture f;
        int marked = 0;
        for (TScopeNode *scope = f.load.info.ScopeRoot; scope; scope = scope->FirstChild)
            for (TSymbolNode *s = scope->Symbols; s; s = s->Next)
                if (s->Name == c.expression) {
                    s->Space |= c.flags;
                    ++marked;
                }
        ASSERT_TRUE(!c.flags || marked == 1);
        TWatchItem item;
        InitWatchItem(item, 0, FormatHex);
        item.Expression = c.expression;
        item.Default = c.byDefault ? 1 : 0;
        item.Segment = c.segment;
        item.ValueType = 4;
        f.tree.AddUserWatch(item);
        const auto found = f.tree.HandSetSpacesMissingTheirVariables();
        if (c.lies < 0) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].Expression, c.expression);
        EXPECT_EQ(found[0].VariableSpace, c.lies);
        EXPECT_EQ(found[0].Segment, c.segment);
    }

    // Several watches come oldest first; without debug information none.
    TreeFixture f;
    for (const char *name : {"XW", "UL", "FLAG"}) {
        TWatchItem item;
        InitWatchItem(item, 0, FormatHex);
        item.Expression = name;
        item.Default = 0;
        item.Segment = 4;
        f.tree.AddUserWatch(item);
    }
    const auto found = f.tree.HandSetSpacesMissingTheirVariables();
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].Expression, "XW");
    EXPECT_EQ(found[2].Expression, "FLAG");
    f.load.info.ClearDebugInfo();
    EXPECT_TRUE(f.tree.HandSetSpacesMissingTheirVariables().empty());
}
