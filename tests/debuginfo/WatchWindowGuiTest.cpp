// The watch window offscreen: adding by dialog, by drag from the symbol tree
// and by "Add to watch", expansion, values red after a step, the change
// command, the popup menu, and the project's watch list saved and reloaded.
#include "EvalFixture.h"

#include "common/Prompt.h"
#include "debuginfo/forms/WatchWindow.h"
#include "toolchain/project/Project.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTreeView>

using namespace orlo;
using namespace orlo::test;

namespace {

struct WindowFixture : EvalFixture {
    RecordingSink projectSink;
    TProject project{projectSink};
    TWatchTree tree{eval};
    std::unique_ptr<TWatchForm> form;
    ScriptedPrompt prompt;

    WindowFixture()
    {
        SetPrompt(&prompt);
        project.ProjectSettings.DisplayFormat = FormatDecimal;
        tree.Project = &project;
        tree.Attach(load.info);
        form = std::make_unique<TWatchForm>(tree);
        form->resize(420, 360);
        form->show();
        BuildSymbolTree(load.info);
    }
    ~WindowFixture() { SetPrompt(nullptr); }

    QString Shown(TWatchNode *n) const { return form->Model->data(form->Model->IndexOf(n), Qt::DisplayRole).toString(); }
    bool Red(TWatchNode *n) const
    {
        const QVariant v = form->Model->data(form->Model->IndexOf(n), Qt::ForegroundRole);
        return v.isValid() && v.value<QColor>() == QColor(Qt::red);
    }
    TWatchNode *TopNamed(const std::string &expr) const
    {
        for (const auto &n : tree.Top)
            if (n->Item->Expression == expr)
                return n.get();
        return nullptr;
    }
    static TWatchNode *Child(TWatchNode *n, const std::string &expr)
    {
        for (const auto &c : n->Children)
            if (c->Item->Expression == expr)
                return c.get();
        return nullptr;
    }
};

} // namespace

TEST(WatchWindow, AddByApiDialogAndDrag)
{
    WindowFixture f;
    // The source window's "Add to watch".
    f.form->AddToWatch("PTS[1].X");
    TWatchNode *x = f.TopNamed("PTS[1].X");
    ASSERT_TRUE(x);
    EXPECT_EQ(f.Shown(x), "PTS[1].X: 300");
    EXPECT_EQ(f.form->SelectedNode(), x);

    // The dialog: a bad repeat count keeps it open with message 200.
    f.form->InspectF->OpenWatchDialog(nullptr, "UC", true, false);
    EXPECT_EQ(f.form->InspectF->WatchStr->text(), "UC");
    EXPECT_FALSE(f.form->InspectF->TType->isEnabled());
    f.form->InspectF->CNTStr->setText("abc");
    EXPECT_FALSE(f.form->InspectF->OkBtnClick());
    ASSERT_FALSE(f.prompt.records.empty());
    EXPECT_EQ(f.prompt.records.back().text, "Repeat Count error");
    f.form->InspectF->CNTStr->setText("");
    EXPECT_FALSE(f.form->InspectF->OkBtnClick());
    f.form->InspectF->CNTStr->setText("2");
    f.form->InspectF->FormatButtons->button(FormatHex)->click();
    EXPECT_TRUE(f.form->InspectF->OkBtnClick());
    TWatchNode *uc = f.TopNamed("UC");
    ASSERT_TRUE(uc);
    EXPECT_EQ(f.Shown(uc), "UC: 0A5H,00H");
    // Default unchecked enables the type and segment groups.
    f.form->InspectF->OpenWatchDialog(uc, {}, false, false);
    f.form->InspectF->DefaultBox->click();
    EXPECT_TRUE(f.form->InspectF->TType->isEnabled());
    EXPECT_TRUE(f.form->InspectF->Segment->isEnabled());
    f.form->InspectF->DefaultBox->click();

    // A drag from the symbol tree: the field's path becomes an unbound watch.
    TWatchNode *module = f.tree.SymbolTreeNode->Children[0].get();
    TWatchNode *pts = WindowFixture::Child(module, "PTS");
    ASSERT_TRUE(pts);
    f.tree.Expand(pts);
    TWatchNode *el = WindowFixture::Child(pts, "[2]");
    f.tree.Expand(el);
    TWatchNode *field = WindowFixture::Child(el, "Y");
    ASSERT_TRUE(field);
    std::unique_ptr<QMimeData> mime(f.form->Model->mimeData({f.form->Model->IndexOf(field)}));
    ASSERT_TRUE(mime);
    EXPECT_EQ(mime->text(), "PTS[2].Y");
    ASSERT_TRUE(f.form->Model->dropMimeData(mime.get(), Qt::CopyAction, -1, -1, {}));
    TWatchNode *dropped = f.TopNamed("PTS[2].Y");
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->Item->Bound, 0);
    EXPECT_EQ(f.Shown(dropped), "PTS[2].Y: 165");
    EXPECT_EQ(f.project.Watches.size(), 3u);
}

// A watch added with its segment chosen (BIT, Default unticked) leaves
// nothing to the next one: the Add watch dialog, opened again with a name
// (from the source window) or on the selected watch, starts with Default
// ticked and the segment DATA, and the watch it adds reads its byte.
TEST(WatchWindow, TheNextAddedWatchStartsFromTheDefaults)
{
    WindowFixture f;
    TInspectF &d = *f.form->InspectF;
    d.OpenWatchDialog(nullptr, "UC", true, false);
    d.DefaultBox->click();
    d.SegmentButtons->button(2)->click(); // BIT
    ASSERT_TRUE(d.OkBtnClick());
    TWatchNode *bit = f.TopNamed("UC");
    ASSERT_TRUE(bit);
    EXPECT_EQ(bit->Item->Segment, 2);
    EXPECT_EQ(bit->Item->Default, 0);
    for (TWatchNode *selected : {static_cast<TWatchNode *>(nullptr), bit}) {
        SCOPED_TRACE(selected ? "on the selected watch" : "with a name");
        d.OpenWatchDialog(selected, selected ? QString() : QString("UC"), true, false);
        EXPECT_EQ(d.WatchStr->text(), "UC");
        EXPECT_TRUE(d.DefaultBox->isChecked());
        EXPECT_EQ(d.SegmentButtons->checkedId(), 0);
        EXPECT_FALSE(d.Segment->isEnabled());
    }
    const size_t before = f.tree.Top.size();
    d.WatchStr->setText("UC");
    ASSERT_TRUE(d.OkBtnClick());
    ASSERT_EQ(f.tree.Top.size(), before + 1);
    EXPECT_EQ(f.tree.Top.back()->Item->Default, 1);
    EXPECT_EQ(f.tree.Top.back()->Item->Segment, 0);
}

TEST(WatchWindow, ExpansionAndRedValuesAfterAStep)
{
    WindowFixture f;
    f.form->AddToWatch("PTS");
    f.form->AddToWatch("UC");
    TWatchNode *pts = f.TopNamed("PTS");
    TWatchNode *uc = f.TopNamed("UC");
    f.form->SelectNode(pts);
    f.form->PExpand();
    ASSERT_EQ(pts->Children.size(), 4u);
    EXPECT_TRUE(f.form->WatchTree->isExpanded(f.form->Model->IndexOf(pts)));
    TWatchNode *one = pts->Children[1].get();
    f.form->SelectNode(one);
    f.form->PExpand();
    ASSERT_EQ(one->Children.size(), 2u);
    EXPECT_EQ(f.Shown(one->Children[0].get()), "X: 300");
    // The earlier expansion survives the later one.
    EXPECT_TRUE(f.form->WatchTree->isExpanded(f.form->Model->IndexOf(pts)));

    // A step: the images become the previous values, the program writes.
    // (The target model compares the bytes read at the previous stop: the
    // window reads every visible line at each stop.)
    f.images.BeginMemoryRefresh();
    f.form->UpdateTree();
    EXPECT_EQ(f.Shown(uc), "UC: 165");
    EXPECT_FALSE(f.Red(uc));
    EXPECT_EQ(f.Shown(one->Children[0].get()), "X: 300");
    f.Shown(one->Children[1].get());
    f.images.BeginMemoryRefresh();
    f.images.DataImage[0x50] = 7;
    f.images.XDataImage[0x1004] = 0x2D; // PTS[1].X
    f.form->UpdateTree();
    EXPECT_EQ(f.Shown(uc), "UC: 7");
    EXPECT_TRUE(f.Red(uc));
    EXPECT_EQ(f.Shown(one->Children[0].get()), "X: 301");
    EXPECT_TRUE(f.Red(one->Children[0].get()));
    EXPECT_FALSE(f.Red(one->Children[1].get()));
    // The next step without changes: black again.
    f.images.BeginMemoryRefresh();
    f.form->UpdateTree();
    EXPECT_EQ(f.Shown(uc), "UC: 7");
    EXPECT_FALSE(f.Red(uc));
}

TEST(WatchWindow, ChangeCommandAndPopupMenu)
{
    WindowFixture f;
    f.form->AddToWatch("SI");
    TWatchNode *si = f.TopNamed("SI");
    f.Shown(si);
    int written = 0;
    QObject::connect(f.form.get(), &TWatchForm::TargetWritten, [&] { ++written; });
    f.form->SelectNode(si);
    EXPECT_FALSE(f.form->ChangeSelected("12AB"));
    EXPECT_EQ(f.prompt.records.back().text, "Error in expression: 12AB");
    EXPECT_EQ(f.images.DataImage[0x52], 0xFF);
    EXPECT_TRUE(f.form->ChangeSelected("-2"));
    EXPECT_EQ(f.images.DataImage[0x53], 0xFE);
    EXPECT_EQ(written, 1);
    EXPECT_EQ(f.Shown(si), "SI: -2");

    // Right click on empty space: only Add and Stay on top.
    QMenu *menu = f.form->BuildPopupMenu(nullptr);
    std::vector<bool> enabled;
    for (QAction *a : menu->actions())
        if (!a->isSeparator())
            enabled.push_back(a->isEnabled());
    EXPECT_EQ(enabled, (std::vector<bool>{true, false, false, false, false, false, false, true}));
    // On a user watch: edit, delete and change.
    menu = f.form->BuildPopupMenu(si);
    enabled.clear();
    for (QAction *a : menu->actions())
        if (!a->isSeparator())
            enabled.push_back(a->isEnabled());
    EXPECT_EQ(enabled, (std::vector<bool>{true, true, true, false, false, false, true, true}));
    EXPECT_EQ(menu->actions()[0]->text(), "Add to watch...");
    f.form->PDeleteWatch();
    EXPECT_FALSE(f.TopNamed("SI"));
    EXPECT_TRUE(f.project.Watches.empty());
}

TEST(WatchWindow, ProjectWatchListSavedAndReloaded)
{
    TempDir dir;
    const std::string path = (dir / "W.PRJ").string();
    {
        WindowFixture f;
        f.form->AddToWatch("UC");
        f.form->AddToWatch("PTS[1]");
        f.TopNamed("UC")->Item->Format = FormatHex;
        f.TopNamed("UC")->Item->RepeatCount = 2;
        f.project.ProjectModified = true;
        ASSERT_TRUE(f.project.SaveProjectFile(path)) << f.projectSink.LastText();
    }
    WindowFixture g;
    ASSERT_TRUE(g.project.LoadProjectFile(path)) << g.project.LastLoadError;
    BuildSymbolTree(g.load.info);
    TWatchNode *uc = g.TopNamed("UC");
    TWatchNode *p = g.TopNamed("PTS[1]");
    ASSERT_TRUE(uc && p);
    EXPECT_EQ(g.Shown(uc), "UC: 0A5H,00H");
    EXPECT_EQ(g.Shown(p), "PTS[1]: (X:300,Y:66)");
}
