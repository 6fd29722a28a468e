// The main window's window mechanics offscreen: the dock arrangement across
// a fresh main window, panel collapse, the tool bars and their menu, the
// source tab row, the maximised-child rules, the key table and printing
// (checked with pdftotext).
#include "IdeBench.h"
#include "common/Platform.h"
#include "ide/forms/DockHost.h"
#include "ide/forms/KeyDispatch.h"
#include "ide/forms/MainDock.h"
#include "ide/forms/MdiTabs.h"
#include "ide/forms/SourcePrint.h"
#include "editor/forms/SourceWindow.h"
#include "editor/forms/TextEditor.h"
#include "ide/forms/MainSource.h"
#include "support/IdeDebugAccess.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDataStream>
#include <QDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTabBar>
#include <QTextBlock>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <map>

#include <filesystem>

namespace orlo {
namespace {

using test::TIdeBench;

TDockBase *ViewOf(TMANForm &f, int tag) { return dynamic_cast<TDockBase *>(f.View(tag)); }

void Settle(TIdeBench &b)
{
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    (void)b;
}

std::string FolderOf(const std::string &project) { return std::filesystem::path(project).parent_path().string() + "/"; }

// The MDI child of a source file.
QMdiSubWindow *SubOf(TMANForm &f, const std::string &file)
{
    for (QMdiSubWindow *w : f.MDIHost->subWindowList())
        if (TMainCodeViews::SourceOf(w) && TMainCodeViews::SourceOf(w) == f.FindSource(file))
            return w;
    return nullptr;
}

TDockHost *HostOfKind(TMANForm &f, TDockHost::TKind kind)
{
    for (TDockHost *h : f.Docks().Hosts())
        if (h->Kind() == kind)
            return h;
    return nullptr;
}

std::vector<std::string> ClientNames(TDockHost *h)
{
    std::vector<std::string> out;
    for (TDockBase *c : h->Clients())
        out.push_back(c->objectName().toStdString());
    return out;
}

TEST(MainMechanics, DockArrangementSurvivesAFreshMainWindow)
{
    TIdeBench b;
    std::filesystem::remove(UserConfigDir() / "OrloStc.INI");
    const std::string project = b.DemoProject();
    {
        TMANForm &f = b.Start(true, project, true);
        f.resize(1000, 700);
        TDockFramework &fw = f.Docks();
        f.OpenSubForm(TagProject);
        f.OpenSubForm(TagMessages);
        f.OpenSubForm(TagWatch);
        f.MainDock->ShowDockPanel(Qt::RightDockWidgetArea, true, ViewOf(f, TagRegisters));
        // A floating tab host and a conjoin host, the second one closed.
        const int tags[] = {TagBreakpoints, TagBookmarks, TagSfr, TagTrace};
        for (size_t i = 0; i < 4; ++i) {
            TDockBase *v = ViewOf(f, tags[i]);
            v->setFloating(true);
            v->show();
            v->setGeometry(100 + int(i) * 320, 500, 300, 200);
        }
        Settle(b);
        ASSERT_TRUE(fw.DropOn(ViewOf(f, TagBreakpoints), ViewOf(f, TagBookmarks), QPoint(150, 100)));
        ASSERT_TRUE(fw.DropOn(ViewOf(f, TagSfr), ViewOf(f, TagTrace), QPoint(295, 100)));
        Settle(b);
        TDockHost *conjoin = HostOfKind(f, TDockHost::ConjoinHost);
        ASSERT_TRUE(conjoin);
        conjoin->close();
        // A maximised source window.
        f.OpenSource(FolderOf(project) + DemoSourceName, 1, 1, -1);
        f.MDIHost->activeSubWindow()->showMaximized();
        // The debug tool bar hidden through its menu item.
        f.MainDock->ToolBarItem(2)->trigger();
        Settle(b);
        ASSERT_TRUE(f.MainDock->ToolBar(2)->isHidden());
        ASSERT_TRUE(b.Close());
    }
    TMANForm &g = b.Start(true, project, true);
    Settle(b);
    EXPECT_EQ(g.dockWidgetArea(g.View(TagProject)), Qt::LeftDockWidgetArea);
    EXPECT_TRUE(g.ViewIfVisible(TagProject));
    EXPECT_EQ(g.dockWidgetArea(g.View(TagRegisters)), Qt::RightDockWidgetArea);
    EXPECT_TRUE(g.ViewIfVisible(TagRegisters));
    EXPECT_TRUE(g.tabifiedDockWidgets(g.View(TagMessages)).contains(g.View(TagWatch)));
    EXPECT_FALSE(g.ViewIfVisible(TagData));
    ASSERT_EQ(g.Docks().Hosts().size(), 2u);
    TDockHost *tabs = HostOfKind(g, TDockHost::TabHost);
    TDockHost *conjoin = HostOfKind(g, TDockHost::ConjoinHost);
    ASSERT_TRUE(tabs && conjoin);
    EXPECT_EQ(ClientNames(tabs), (std::vector<std::string>{"BRKForm", "MRKForm"}));
    EXPECT_EQ(tabs->windowTitle(), " Breakpoints window, Bookmarks window");
    EXPECT_TRUE(tabs->tabifiedDockWidgets(g.View(TagBreakpoints)).contains(g.View(TagBookmarks)));
    EXPECT_TRUE(tabs->isVisible());
    EXPECT_EQ(ClientNames(conjoin), (std::vector<std::string>{"CPUForm", "TracerF"}));
    EXPECT_FALSE(conjoin->isVisible());
    conjoin->show();
    Settle(b);
    // Side by side in the conjoin host, the trace view on the right.
    EXPECT_GT(g.View(TagTrace)->mapTo(conjoin, QPoint(0, 0)).x(), g.View(TagSfr)->mapTo(conjoin, QPoint(0, 0)).x());
    EXPECT_TRUE(g.MainDock->ToolBar(2)->isHidden());
    EXPECT_TRUE(g.ChildMaximized);
    EXPECT_TRUE(b.WaitFor([&] { return g.MDIHost->activeSubWindow() && g.MDIHost->activeSubWindow()->isMaximized(); }));
    emit g.MainDock->ToolbarMenu()->aboutToShow();
    EXPECT_FALSE(g.MainDock->ToolBarItem(2)->isChecked());
    EXPECT_TRUE(g.MainDock->ToolBarItem(0)->isChecked());
    EXPECT_TRUE(b.Close());
}

TEST(MainMechanics, ADamagedDockStateIsRefused)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    const QByteArray good = f.MainDock->SaveState();
    auto damaged = [&](qint32 hosts, qint32 views) {
        QByteArray out;
        QDataStream s(&out, QIODevice::WriteOnly);
        s.setVersion(QDataStream::Qt_6_0);
        s << QByteArray("OrloDockState") << qint32(1) << f.saveState() << hosts << qint32(0) << QRect(0, 0, 9, 9)
          << true << views;
        return out;
    };
    EXPECT_FALSE(f.MainDock->RestoreState(damaged(1, 0x7FFFFFFF)));
    EXPECT_FALSE(f.MainDock->RestoreState(damaged(0x7FFFFFFF, 2))); // runs out of data
    EXPECT_FALSE(f.MainDock->RestoreState(good.left(good.size() / 2)));
    EXPECT_TRUE(f.Docks().Hosts().empty());
    EXPECT_TRUE(f.MainDock->RestoreState(good));
}

TEST(MainMechanics, PanelsCollapseOnTheLastCloseOnly)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    f.resize(1000, 700);
    TMainDock &d = *f.MainDock;
    QWidget *centre = f.centralWidget();
    f.OpenSubForm(TagProject);
    f.MainDock->ShowDockPanel(Qt::LeftDockWidgetArea, true, ViewOf(f, TagRegisters));
    ASSERT_TRUE(b.WaitFor([&] { return centre->x() > 0; }));
    EXPECT_TRUE(d.PanelOpen(Qt::LeftDockWidgetArea));
    // One of two closing leaves the panel open.
    ViewOf(f, TagRegisters)->close();
    Settle(b);
    EXPECT_TRUE(d.PanelOpen(Qt::LeftDockWidgetArea));
    EXPECT_GT(centre->x(), 0);
    // The last one collapses it, splitter and all.
    ViewOf(f, TagProject)->close();
    EXPECT_FALSE(d.PanelOpen(Qt::LeftDockWidgetArea));
    EXPECT_TRUE(b.WaitFor([&] { return centre->x() == 0; }));
    // Opened again empty: a quarter of the window.
    f.OpenSubForm(TagProject);
    ASSERT_TRUE(b.WaitFor([&] { return centre->x() > 0; }));
    EXPECT_NEAR(f.View(TagProject)->width(), f.width() / 4, 12);
    // The panel's last view moving into a tab group in the same panel: the
    // panel stays open at its size.
    const int width = f.View(TagProject)->width();
    TDockBase *watch = ViewOf(f, TagWatch);
    watch->setFloating(true);
    watch->show();
    Settle(b);
    TDockBase *proj = ViewOf(f, TagProject);
    ASSERT_TRUE(f.Docks().DropOn(proj, watch, QPoint(proj->width() / 2, proj->height() / 2)));
    Settle(b);
    EXPECT_TRUE(f.tabifiedDockWidgets(proj).contains(watch));
    EXPECT_TRUE(d.PanelOpen(Qt::LeftDockWidgetArea));
    EXPECT_NEAR(proj->width(), width, 4);
    EXPECT_TRUE(f.Docks().Hosts().empty());
}

TEST(MainMechanics, ToolBarsAndTheirMenu)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    TMainDock &d = *f.MainDock;
    const char *bars[] = {"ToolBar1", "ToolBar2", "ToolBar3", "ToolBar4", "ToolBar5", "ToolBar6"};
    const char *items[] = {"FileTool", "EditTool", "RunTool", "AnalyzerTool", "FormTool", "SetupTool"};
    const char *en[] = {"File", "Edit", "Debug", "Analyzer", "Views", "Setup"};
    emit d.ToolbarMenu()->aboutToShow();
    EXPECT_EQ(d.ToolbarMenu()->title(), "Toolbar");
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(d.ToolBar(i)->objectName(), bars[i]);
        EXPECT_EQ(d.ToolBarItem(i)->objectName(), items[i]);
        EXPECT_EQ(d.ToolBarItem(i)->text(), en[i]);
        EXPECT_TRUE(d.ToolBarItem(i)->isChecked());
        EXPECT_FALSE(d.ToolBar(i)->isHidden());
        EXPECT_EQ(f.toolBarArea(d.ToolBar(i)), Qt::TopToolBarArea);
        EXPECT_EQ(d.ToolBar(i)->allowedAreas(), Qt::TopToolBarArea);
    }
    // The item shows and hides its bar.
    d.ToolBarItem(2)->trigger();
    EXPECT_TRUE(d.ToolBar(2)->isHidden());
    d.ToolBarItem(2)->trigger();
    EXPECT_FALSE(d.ToolBar(2)->isHidden());
    // Closing the bar's window unchecks its item.
    d.ToolBar(4)->close();
    EXPECT_TRUE(d.ToolBar(4)->isHidden());
    EXPECT_FALSE(d.ToolBarItem(4)->isChecked());
    // A click on the debug bar ends an automatic run.
    SessionOf(f.Debug).State().AutoRunOn = 1;
    QTest::mouseClick(d.ToolBar(2), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(f.Debug.State().AutoRunOn, 0);
    f.SetLanguage(true);
    emit d.ToolbarMenu()->aboutToShow();
    EXPECT_EQ(d.ToolbarMenu()->title().toStdString(), "工具栏");
    EXPECT_EQ(d.ToolBarItem(2)->text().toStdString(), "调试");
    f.SetLanguage(false);
}

// The main window with two source windows, A.ASM and B.ASM (B in front).
TMANForm &StartWithTwoSources(TIdeBench &b, std::string &dir)
{
    const std::string project = b.DemoProject();
    dir = FolderOf(project);
    test::WriteFileText(dir + "A.ASM", "; a\n\tNOP\n");
    test::WriteFileText(dir + "B.ASM", "; b\n\tNOP\n");
    TMANForm &f = b.Start(true, project);
    f.resize(900, 600);
    f.OpenSource(dir + "A.ASM", 1, 1, -1);
    f.OpenSource(dir + "B.ASM", 1, 1, -1);
    return f;
}

TEST(MainMechanics, SourceTabsFollowTheActiveChildAndOpenItsPopup)
{
    TIdeBench b;
    std::string dir;
    TMANForm &f = StartWithTwoSources(b, dir);
    QTabBar *tabs = f.MdiTabs->HostTab();
    ASSERT_TRUE(b.WaitFor([&] { return tabs->count() == 2; }));
    EXPECT_EQ(tabs->tabText(0), "A.ASM");
    EXPECT_EQ(tabs->tabText(1), "B.ASM");
    EXPECT_EQ(tabs->currentIndex(), 1);
    QMdiSubWindow *a = SubOf(f, dir + "A.ASM");
    QMdiSubWindow *bw = SubOf(f, dir + "B.ASM");
    f.MDIHost->setActiveSubWindow(a);
    EXPECT_EQ(tabs->currentIndex(), 0);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    EXPECT_EQ(f.MDIHost->activeSubWindow(), bw);
    // A right click (through the window, as the platform delivers it)
    // selects the tab and opens that window's own popup menu.
    // (Once the window's layout has put the tab row at its place.)
    ASSERT_TRUE(b.WaitFor([&] { return f.childAt(tabs->mapTo(&f, tabs->tabRect(0).center())) == tabs; }));
    const QPoint at = tabs->mapTo(&f, tabs->tabRect(0).center());
    QTest::mousePress(f.windowHandle(), Qt::RightButton, {}, at);
    QTest::mouseRelease(f.windowHandle(), Qt::RightButton, {}, at);
    QMenu *popup = TMainCodeViews::SourceOf(a)->PopupMenu();
    ASSERT_TRUE(b.WaitFor([&] { return QApplication::activePopupWidget() == popup; }));
    EXPECT_EQ(popup->actions().first()->text(), "Close \"A.ASM\"");
    popup->close();
    EXPECT_EQ(f.MDIHost->activeSubWindow(), a);
    EXPECT_EQ(tabs->currentIndex(), 0);
    // A closed window loses its tab.
    a->close();
    EXPECT_TRUE(b.WaitFor([&] { return tabs->count() == 1; }));
    EXPECT_EQ(tabs->tabText(0), "B.ASM");
}

TEST(MainMechanics, MaximisedChildrenAndTheCaptionButtons)
{
    TIdeBench b;
    std::string dir;
    TMANForm &f = StartWithTwoSources(b, dir);
    QMdiSubWindow *a = SubOf(f, dir + "A.ASM");
    QMdiSubWindow *bw = SubOf(f, dir + "B.ASM");
    auto anyMaximised = [&] {
        for (QMdiSubWindow *w : f.MDIHost->subWindowList())
            if (w->isMaximized())
                return true;
        return false;
    };
    bw->showMaximized();
    EXPECT_TRUE(f.ChildMaximized);
    // Qt shows the child's buttons at the right end of the menu bar.
    ASSERT_TRUE(b.WaitFor([&] {
        QWidget *c = f.menuBar()->cornerWidget(Qt::TopRightCorner);
        return c && c->isVisible();
    }));
    // Another child brought forward keeps the maximised look.
    f.MDIHost->setActiveSubWindow(a);
    Settle(b);
    EXPECT_TRUE(f.ChildMaximized);
    EXPECT_TRUE(a->isMaximized());
    // The menu bar's restore button: every child normal, flag cleared, the
    // child in front.
    a->showNormal();
    ASSERT_TRUE(b.WaitFor([&] { return !f.ChildMaximized; }));
    Settle(b);
    EXPECT_FALSE(anyMaximised());
    EXPECT_EQ(f.MDIHost->activeSubWindow(), a);
    // Minimise: every other child normal, that one minimised.
    a->showMaximized();
    EXPECT_TRUE(f.ChildMaximized);
    a->showMinimized();
    ASSERT_TRUE(b.WaitFor([&] { return !f.ChildMaximized; }));
    Settle(b);
    EXPECT_TRUE(a->isMinimized());
    EXPECT_FALSE(anyMaximised());
    // The actions themselves.
    bw->showMaximized();
    f.MDIHost->setActiveSubWindow(bw);
    f.MdiTabs->sbMDIMinClick();
    Settle(b);
    EXPECT_FALSE(f.ChildMaximized);
    EXPECT_TRUE(bw->isMinimized());
    EXPECT_FALSE(a->isMinimized());
    bw->showMaximized();
    f.MDIHost->setActiveSubWindow(bw);
    f.MdiTabs->sbMDIRestoreClick();
    EXPECT_FALSE(f.ChildMaximized);
    EXPECT_FALSE(anyMaximised());
    EXPECT_EQ(f.MDIHost->activeSubWindow(), bw);
    // The flag set (as the desktop file does) maximises the active child
    // once the area is laid out again.
    f.ChildMaximized = true;
    f.resize(920, 620);
    EXPECT_TRUE(b.WaitFor([&] { return bw->isMaximized(); }));
    // Close: the flag stays while another child is left, goes with the last.
    bw->showMaximized();
    f.MdiTabs->sbMDICloseClick();
    Settle(b);
    EXPECT_TRUE(f.ChildMaximized);
    ASSERT_EQ(f.MDIHost->subWindowList().size(), 1);
    f.MDIHost->setActiveSubWindow(f.MDIHost->subWindowList().front());
    f.MdiTabs->sbMDICloseClick();
    EXPECT_FALSE(f.ChildMaximized);
    EXPECT_TRUE(b.WaitFor([&] { return f.MDIHost->subWindowList().isEmpty(); }));
}

TEST(MainMechanics, KeyTable)
{
    struct Row { int key; Qt::KeyboardModifiers shift; const char *command; } rows[] = {
        {Qt::Key_F2, Qt::NoModifier, "SaveFile1"},      {Qt::Key_F2, Qt::ShiftModifier, "SaveFile1"},
        {Qt::Key_F2, Qt::ControlModifier, "Reset1"},    {Qt::Key_F2, Qt::ControlModifier | Qt::ShiftModifier, "SaveFile1"},
        {Qt::Key_F2, Qt::AltModifier, "SaveFile1"},     {Qt::Key_A, Qt::ControlModifier, "GotoAddress1"},
        {Qt::Key_A, Qt::NoModifier, nullptr},           {Qt::Key_A, Qt::ControlModifier | Qt::AltModifier, nullptr},
        {Qt::Key_F, Qt::ControlModifier, "Find1"},      {Qt::Key_G, Qt::ControlModifier, "GotoLine1"},
        {Qt::Key_L, Qt::ControlModifier, "FindNext1"},  {Qt::Key_P, Qt::ControlModifier, "GotoPC1"},
        {Qt::Key_Z, Qt::ControlModifier, "Undo1"},      {Qt::Key_F3, Qt::ControlModifier, "SetPC1"},
        {Qt::Key_F3, Qt::NoModifier, "OpenFile1"},      {Qt::Key_F4, Qt::NoModifier, "RuntoCursor1"},
        {Qt::Key_F4, Qt::ControlModifier, nullptr},     {Qt::Key_F5, Qt::ControlModifier, "EditWatch1"},
        {Qt::Key_F5, Qt::NoModifier, nullptr},          {Qt::Key_F7, Qt::ShiftModifier, "TraceInto1"},
        {Qt::Key_F7, Qt::ControlModifier, nullptr},     {Qt::Key_F8, Qt::ControlModifier, "ToggleBreak1"},
        {Qt::Key_F8, Qt::NoModifier, "StepOver1"},      {Qt::Key_F9, Qt::ControlModifier, "Run2"},
        {Qt::Key_F9, Qt::NoModifier, "Make1"},          {Qt::Key_F9, Qt::KeypadModifier | Qt::ControlModifier, "Run2"},
        {Qt::Key_F10, Qt::NoModifier, nullptr},
    };
    for (const Row &r : rows) {
        const char *c = KeyCommandOf(r.key, r.shift);
        EXPECT_EQ(std::string(c ? c : "-"), std::string(r.command ? r.command : "-")) << r.key << " " << r.shift;
    }
}

// The key a menu item shows comes from the key table, with the item's name
// where the table's command has another one.
TEST(MainMechanics, KeysTheMenuItemsShow)
{
    struct Row { const char *item; QKeySequence key; bool editorKeeps; } rows[] = {
        {"Run2", QKeySequence(Qt::CTRL | Qt::Key_F9), false},     {"Make1", QKeySequence(Qt::Key_F9), false},
        {"TraceInto1", QKeySequence(Qt::Key_F7), false},          {"ToggleBreak1", QKeySequence(Qt::CTRL | Qt::Key_F8), false},
        {"StepOver1", QKeySequence(Qt::Key_F8), false},           {"RuntoCursor1", QKeySequence(Qt::Key_F4), false},
        {"AddWatch1", QKeySequence(Qt::CTRL | Qt::Key_F7), false}, {"EditWatch1", QKeySequence(Qt::CTRL | Qt::Key_F5), false},
        {"Undo1", QKeySequence(Qt::CTRL | Qt::Key_Z), true},      {"Cut1", QKeySequence(Qt::CTRL | Qt::Key_X), true},
        {"Copy1", QKeySequence(Qt::CTRL | Qt::Key_C), true},      {"Paste1", QKeySequence(Qt::CTRL | Qt::Key_V), true},
        {"GotoPC1", QKeySequence(Qt::CTRL | Qt::Key_P), false},   {"ShowExec1", QKeySequence(), false},
        {"Redo1", QKeySequence(), false},                         {"RunBtn", QKeySequence(), false},
        {"Traceinto1", QKeySequence(), false},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(KeyOfItem(r.item), r.key) << r.item;
        EXPECT_EQ(EditorKeepsKey(r.item), r.editorKeeps) << r.item;
    }
}

// Every item of the menu bar shows the key of the key table, and where the
// table runs a command for that key it is this item's.
TEST(MainMechanics, MenuKeysAreTheKeyTables)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    int shown = 0;
    std::function<void(QMenu *)> walk = [&](QMenu *m) {
        for (QAction *a : m->actions()) {
            if (a->menu()) {
                walk(a->menu());
                continue;
            }
            const std::string name = a->objectName().toStdString();
            if (name.empty() || !a->isVisible())
                continue;
            EXPECT_EQ(a->shortcut(), KeyOfItem(name)) << name;
            EXPECT_EQ(a->shortcutContext() == Qt::WidgetShortcut, EditorKeepsKey(name)) << name;
            if (a->shortcut().isEmpty())
                continue;
            ++shown;
            const QKeyCombination key = a->shortcut()[0];
            if (const char *command = KeyCommandOf(key.key(), key.keyboardModifiers())) {
                EXPECT_EQ(f.Keys->ActionFor(command), a) << name << " " << command;
            }
        }
    };
    for (QAction *a : f.menuBar()->actions())
        walk(a->menu());
    EXPECT_GT(shown, 0);
}

// The tool bars stand at the top in their order, file to setup, each with
// its buttons in order; Back and Forward stand in the source tab row.
TEST(MainMechanics, ToolBarsStandInOrderWithTheirButtons)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    struct TBar {
        const char *name;
        std::vector<std::string> buttons;
    };
    const std::vector<TBar> expected = {
        {"ToolBar1", {"NewBtn", "OpenFileBtn", "SaveFileBtn", "SaveAllBtn", "OpenPRJBtn", "MakeBtn"}},
        {"ToolBar2", {"CutBtn", "CopyBtn", "PasteBtn"}},
        {"ToolBar3", {"ResetBtn", "RunBtn", "RunBrkBtn", "TraceBtn", "StepBtn", "PauseBtn"}},
        {"ToolBar4", {"LASetBtn", "TrigBtn", "LWBtn"}},
        {"ToolBar5", {"PWBtn", "MWBtn", "WWBtn", "UWBtn", "DWBtn", "TWBtn", "RefreshBtn"}},
        {"ToolBar6", {"ComBtn", "ProjectOption1", "ColorSet", "EditReg"}},
        {"ToolBarNav", {"btnBack", "btnforward"}},
    };
    // The bars as they stand: row by row, left to right.
    QList<QToolBar *> bars;
    for (QToolBar *bar : f.findChildren<QToolBar *>())
        if (bar->parentWidget() == &f && f.toolBarArea(bar) == Qt::TopToolBarArea)
            bars << bar;
    std::sort(bars.begin(), bars.end(), [](QToolBar *x, QToolBar *y) {
        return std::pair(x->y(), x->x()) < std::pair(y->y(), y->x());
    });
    QStringList names;
    for (QToolBar *bar : bars)
        names << bar->objectName();
    ASSERT_EQ(size_t(bars.size()), expected.size() - 1) << names.join(" ").toStdString();
    for (size_t i = 0; i < expected.size(); ++i) {
        if (i < size_t(bars.size())) {
            EXPECT_EQ(bars[qsizetype(i)]->objectName().toStdString(), expected[i].name) << i;
        }
        QToolBar *bar = f.findChild<QToolBar *>(expected[i].name);
        ASSERT_TRUE(bar) << expected[i].name;
        std::vector<std::string> buttons;
        for (QAction *a : bar->actions()) {
            QWidget *w = bar->widgetForAction(a);
            buttons.push_back((a->objectName().isEmpty() && w ? w->objectName() : a->objectName()).toStdString());
            // Each is a button of the bar.
            EXPECT_TRUE(qobject_cast<QToolButton *>(w)) << buttons.back();
        }
        EXPECT_EQ(buttons, expected[i].buttons) << expected[i].name;
    }
}

// The setup bar gives the connect button and the emulator's commands of its
// menu, the editor options among them.
TEST(MainMechanics, TheSetupBarGivesItsCommands)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    auto *setup = f.findChild<QToolBar *>("ToolBar6");
    ASSERT_TRUE(setup);
    std::vector<std::string> names;
    for (QAction *a : setup->actions())
        names.push_back(a->objectName().toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"ComBtn", "ProjectOption1", "ColorSet", "EditReg"}));
    EXPECT_TRUE(setup->actions().contains(f.ActionOf("ColorSet")));
}

TEST(MainMechanics, KeysRunTheTableAndStayInPlace)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const std::string dir = FolderOf(project);
    test::WriteFileText(dir + "K.ASM", "; k\n");
    TMANForm &f = b.Start(true, project);
    f.OpenSource(dir + "K.ASM", 1, 1, -1);
    TSRCForm *w = f.FindSource(dir + "K.ASM");
    ASSERT_TRUE(w);
    QWidget *e = w->ActiveEditor();
    // The table runs the menu's own actions, each once a key. The window's
    // commands behind them are held off: the count is the test's, not a
    // reset of the target or a breakpoint.
    std::map<std::string, int> triggered;
    for (const char *item : {"Reset1", "ToggleBreak1", "Run2", "TraceInto1"}) {
        QAction *a = f.ActionOf(item);
        ASSERT_TRUE(a) << item;
        QObject::disconnect(a, &QAction::triggered, &f, nullptr);
        QObject::connect(a, &QAction::triggered, [&triggered, item] { ++triggered[item]; });
    }
    const int &resets = triggered["Reset1"];
    // The editor still gets the keys.
    int pressed = 0;
    struct Counter : QObject {
        int &n;
        explicit Counter(int &c) : n(c) {}
        bool eventFilter(QObject *, QEvent *ev) override
        {
            if (ev->type() == QEvent::KeyPress)
                ++n;
            return false;
        }
    } counter(pressed);
    e->installEventFilter(&counter);
    auto edit = [&](const char *text) {
        w->Memo1()->Core().InsertText(text);
        ASSERT_TRUE(w->Modified());
    };
    // F2 and Shift+F2 save, Ctrl+F2 resets.
    edit("; one");
    QTest::keyClick(e, Qt::Key_F2, Qt::ShiftModifier);
    EXPECT_FALSE(w->Modified());
    EXPECT_NE(test::ReadFileText(dir + "K.ASM").find("; one"), std::string::npos);
    edit("; two");
    QTest::keyClick(e, Qt::Key_F2);
    EXPECT_FALSE(w->Modified());
    edit("; three");
    QTest::keyClick(e, Qt::Key_F2, Qt::ControlModifier);
    EXPECT_TRUE(w->Modified());
    EXPECT_EQ(resets, 1); // the table's command, not the menu's shortcut as well
    EXPECT_GE(pressed, 3);
    // From a dockable view too; never from a dialog.
    f.OpenSubForm(TagWatch);
    QTest::keyClick(f.View(TagWatch)->widget(), Qt::Key_F2, Qt::ControlModifier);
    EXPECT_EQ(resets, 2);
    QTest::keyClick(f.View(TagWatch)->widget(), Qt::Key_F8, Qt::ControlModifier);
    QTest::keyClick(f.View(TagWatch)->widget(), Qt::Key_F9, Qt::ControlModifier);
    QTest::keyClick(f.View(TagWatch)->widget(), Qt::Key_F7, Qt::ShiftModifier);
    EXPECT_EQ(triggered, (std::map<std::string, int>{{"Reset1", 2}, {"ToggleBreak1", 1}, {"Run2", 1}, {"TraceInto1", 1}}));
    // A dialog of the main window, open in front of it, keeps its keys.
    QDialog dialog(&f);
    auto *line = new QLineEdit(&dialog);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(b.WaitFor([&] { return dialog.isActiveWindow(); }));
    QTest::keyClick(line, Qt::Key_F2, Qt::ControlModifier);
    EXPECT_EQ(resets, 2);
    e->removeEventFilter(&counter);
}

std::string PdfText(const std::string &pdf)
{
    QProcess p;
    p.start("pdftotext", {"-layout", QString::fromStdString(pdf), "-"});
    if (!p.waitForFinished(120000))
        return {};
    return p.readAllStandardOutput().toStdString();
}

TEST(MainMechanics, PrintingToPdf)
{
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    TIdeBench b;
    const std::string project = b.DemoProject();
    const std::string dir = FolderOf(project);
    std::string text = "x\tEND\nxxxxxx\tEND\n0123456789\nabcdefghij\n";
    for (int i = 5; i <= 150; ++i)
        text += "line " + std::to_string(1000 + i) + "\n";
    test::WriteFileText(dir + "P.ASM", text);
    TMANForm &f = b.Start(true, project);
    f.OpenSource(dir + "P.ASM", 1, 1, -1);
    TSRCForm *w = f.FindSource(dir + "P.ASM");
    ASSERT_TRUE(w);
    const std::string pdf = (b.dir / "out.pdf").string();
    bool offered = true;
    int dialogs = 0;
    const auto old = PrintDialogHook();
    PrintDialogHook() = [&](QPrinter &p, bool selectionOffered, QWidget *) {
        ++dialogs;
        offered = selectionOffered;
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(QString::fromStdString(pdf));
        return true;
    };
    // No selection: every line, across pages, in order; TABs expanded.
    f.Print1Click();
    ASSERT_EQ(dialogs, 1);
    EXPECT_FALSE(offered);
    std::string out = PdfText(pdf);
    EXPECT_GE(std::count(out.begin(), out.end(), '\f'), 2) << "more than one page";
    size_t at = 0;
    for (int i = 5; i <= 150; ++i) {
        const size_t next = out.find("line " + std::to_string(1000 + i), at);
        ASSERT_NE(next, std::string::npos) << i;
        at = next;
    }
    const size_t l1 = out.find("x   "), l2 = out.find("xxxxxx");
    ASSERT_NE(l1, std::string::npos);
    ASSERT_NE(l2, std::string::npos);
    auto column = [&](size_t at) {
        const size_t nl = out.find_last_of("\n\f", at);
        return out.find("END", at) - (nl == std::string::npos ? 0 : nl + 1);
    };
    // pdftotext places words by their x position, to a column or so.
    EXPECT_NEAR(double(column(l1)), double(column(l2)), 1.0) << "both TABs end at the same tab stop";
    EXPECT_GE(column(l1), 7u);
    // A selection from line 3 column 5 to line 4 column 7: blanks before
    // the start, the text cut at the end.
    w->ActiveEditor()->Core().SetSelection(3, 5, 4, 7, true);
    f.Print1Click();
    EXPECT_TRUE(offered);
    out = PdfText(pdf);
    EXPECT_NE(out.find("    456789\nabcdef\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("ghij"), std::string::npos);
    EXPECT_EQ(out.find("line"), std::string::npos);
    PrintDialogHook() = old;
}

} // namespace
} // namespace orlo
