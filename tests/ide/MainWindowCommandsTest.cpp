// The main window's commands reached as a user reaches them (menus, tool
// buttons, keys, popups), offscreen on the demo project: the Help menu, the
// register symbol editor, the Window menu's arrangement and CPU items, the
// views bar, the popups of the source, disassembly and message windows, and
// the commands that once did the wrong thing.
#include "IdeBench.h"
#include "common/Platform.h"
#include "common/forms/ModalRunner.h"
#include "editor/forms/CodeViews.h"
#include "editor/forms/DasmWindow.h"
#include "editor/forms/SourceWindow.h"
#include "editor/forms/TextEditor.h"
#include "ide/forms/MainSource.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDockWidget>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <filesystem>

namespace fs = std::filesystem;

namespace orlo {
namespace {

using test::TIdeBench;

std::string FolderOf(const std::string &project) { return fs::path(project).parent_path().string() + "/"; }

// Opens the menu's popup as the menu bar does (captions and enabled states
// are set when it opens).
QMenu *Opened(TMANForm &f, const char *name)
{
    QMenu *m = f.findChild<QMenu *>(name);
    if (m)
        emit m->aboutToShow();
    return m;
}

bool Has(const QMenu *m, const char *action)
{
    for (QAction *a : m->actions())
        if (a->objectName() == action && a->isVisible())
            return true;
    return false;
}

const ScriptedPrompt::Record *LastMessage(const ScriptedPrompt &p)
{
    for (auto it = p.records.rbegin(); it != p.records.rend(); ++it)
        if (it->what == "message")
            return &*it;
    return nullptr;
}

TEST(MainWindowCommands, HelpMenuOffersUpdateAndKeilDriverInBothLanguages)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    QMenu *help = Opened(f, "Help1");
    ASSERT_TRUE(help);
    EXPECT_TRUE(Has(help, "mUpdate"));
    EXPECT_TRUE(Has(help, "InstallKeilDriver"));
    EXPECT_FALSE(Has(help, "OrloIDEHelp")); // English: no manual item
    EXPECT_EQ(f.ActionOf("mUpdate")->text().toStdString(), "Update");
    EXPECT_EQ(f.ActionOf("InstallKeilDriver")->text().toStdString(), "Install Keil Driver");
    f.ActionOf("Chinese1")->trigger();
    help = Opened(f, "Help1");
    EXPECT_TRUE(Has(help, "OrloIDEHelp"));
    EXPECT_EQ(f.ActionOf("mUpdate")->text(), QString::fromUtf8("更新"));
    EXPECT_EQ(f.ActionOf("InstallKeilDriver")->text(), QString::fromUtf8("安装 Keil 驱动"));
    f.ActionOf("Chinese1")->trigger();
}

TEST(MainWindowCommands, UpdateCheckReportsAServerThatCannotBeReached)
{
    TIdeBench b;
    // The check's settings and folders in the bench: a server that refuses.
    setenv("XDG_CONFIG_HOME", (b.dir / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (b.dir / "cache").c_str(), 1);
    fs::create_directories(b.dir / "config");
    test::WriteFileText(UserConfigDir() / "update.ini", "Host=127.0.0.1:1\n");
    TMANForm &f = b.Start(true, b.DemoProject());
    Opened(f, "Help1");
    f.ActionOf("mUpdate")->trigger();
    const auto *m = LastMessage(b.prompt);
    ASSERT_TRUE(m);
    EXPECT_NE(m->text.find("Can not connect"), std::string::npos) << m->text;
    EXPECT_NE(m->text.find("127.0.0.1"), std::string::npos) << m->text;
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_CACHE_HOME");
}

TEST(MainWindowCommands, InstallKeilDriverCopiesAndRegistersOnce)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    const fs::path keil = b.dir / "Keil";
    fs::create_directories(keil / "C51" / "BIN");
    test::WriteFileText(keil / "TOOLS.INI", "[C51]\nPATH=\"C:\\Keil\\C51\\\"\nTDRV1=BIN\\MON51.DLL (\"Monitor\")\n[ARM]\n");
    fs::create_directories(b.dir / "bin");
    test::WriteFileText(b.dir / "bin" / "PX2_DEZ1O.DLL", "driver");
    int shown = 0;
    ScopedModalRunner runner([&](QDialog &d) {
        ++shown;
        EXPECT_EQ(d.objectName().toStdString(), "KeilDriverF");
        EXPECT_EQ(d.windowTitle().toStdString(), "Install Keil Driver");
        auto *edit = d.findChild<QLineEdit *>("DirEdit");
        EXPECT_TRUE(edit);
        if (edit)
            edit->setText(QString::fromStdString(keil.string()));
        return int(QDialog::Accepted);
    });
    for (int run = 0; run < 2; ++run) {
        f.ActionOf("InstallKeilDriver")->trigger();
        const auto *m = LastMessage(b.prompt);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->text, "KEIL Driver installed");
    }
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(fs::is_regular_file(keil / "C51" / "BIN" / "PX2_DEZ1O.DLL"));
    const std::string ini = test::ReadFileText(keil / "TOOLS.INI");
    EXPECT_NE(ini.find("TDRV2="), std::string::npos) << ini;
    EXPECT_EQ(ini.find("TDRV3="), std::string::npos) << ini;
    // A folder without TOOLS.INI: the failure is reported.
    ScopedModalRunner other([&](QDialog &d) {
        d.findChild<QLineEdit *>("DirEdit")->setText(QString::fromStdString((b.dir / "none").string()));
        return int(QDialog::Accepted);
    });
    f.ActionOf("InstallKeilDriver")->trigger();
    ASSERT_TRUE(LastMessage(b.prompt));
    EXPECT_EQ(LastMessage(b.prompt)->text.rfind("Can not modify KEIL\\TOOLS.INI", 0), 0u);
}

TEST(MainWindowCommands, RegisterSymbolEditorFromTheEmulatorMenuAndTheSetupBar)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    QMenu *hardware = Opened(f, "Hardware");
    ASSERT_TRUE(hardware);
    EXPECT_TRUE(Has(hardware, "EditReg"));
    EXPECT_EQ(f.ActionOf("EditReg")->text().toStdString(), "Assembler predefine symbol");
    auto *setup = f.findChild<QToolBar *>("ToolBar6");
    ASSERT_TRUE(setup);
    EXPECT_TRUE(setup->actions().contains(f.ActionOf("EditReg")));
    int shown = 0;
    ScopedModalRunner runner([&](QDialog &d) {
        ++shown;
        EXPECT_EQ(d.objectName().toStdString(), "EditReg");
        return int(QDialog::Rejected);
    });
    f.ActionOf("EditReg")->trigger();
    EXPECT_EQ(shown, 1);
}

TEST(MainWindowCommands, WindowMenuArrangesTheChildren)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const std::string dir = FolderOf(project);
    test::WriteFileText(dir + "A.ASM", "; a\n");
    test::WriteFileText(dir + "B.ASM", "; b\n");
    TMANForm &f = b.Start(true, project);
    f.resize(900, 700);
    f.OpenSource(dir + "A.ASM", 1, 1, -1);
    f.OpenSource(dir + "B.ASM", 1, 1, -1);
    QMenu *view = Opened(f, "View1");
    for (const char *name : {"Cascade1", "TileVertical1", "TileHorizontal1", "ArrangeIcons1", "MinimizeAll1"}) {
        EXPECT_TRUE(Has(view, name)) << name;
        EXPECT_TRUE(f.ActionOf(name)->isEnabled()) << name;
    }
    EXPECT_EQ(f.ActionOf("TileHorizontal1")->text().toStdString(), "Tile Horizontal");
    f.MDIHost->activeSubWindow()->showMaximized();
    f.ActionOf("TileHorizontal1")->trigger();
    auto children = f.MDIHost->subWindowList();
    ASSERT_EQ(children.size(), 2);
    EXPECT_FALSE(f.ChildMaximized);
    // One above the other, each the full width.
    EXPECT_EQ(children[0]->width(), children[1]->width());
    EXPECT_NE(children[0]->y(), children[1]->y());
    EXPECT_EQ(children[0]->x(), children[1]->x());
    f.ActionOf("TileVertical1")->trigger();
    EXPECT_NE(children[0]->x(), children[1]->x());
    EXPECT_EQ(children[0]->y(), children[1]->y());
    f.ActionOf("MinimizeAll1")->trigger();
    for (QMdiSubWindow *w : children)
        EXPECT_TRUE(w->isMinimized());
    f.ActionOf("ArrangeIcons1")->trigger();
    EXPECT_NE(children[0]->x(), children[1]->x());
    f.ActionOf("Cascade1")->trigger();
    for (QMdiSubWindow *w : children)
        EXPECT_FALSE(w->isMinimized() || w->isMaximized());
}

TEST(MainWindowCommands, CpuOpensTheRegisterViewsAndTheDisassemblyAtThePC)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    ASSERT_TRUE(b.Make());
    f.ActionOf("UWBtn")->trigger();
    EXPECT_TRUE(b.WaitFor([&] { return f.ViewIfVisible(TagSfr) && f.ViewIfVisible(TagRegisters); }));
    QMdiSubWindow *active = f.MDIHost->activeSubWindow();
    ASSERT_TRUE(active);
    EXPECT_EQ(active->property("Tag").toInt(), TagDisassembly);
    auto *dasm = qobject_cast<TDASMForm *>(active->widget());
    ASSERT_TRUE(dasm);
    EXPECT_EQ(dasm->DASMemo()->Core().CaretLine(), int(f.Debug.State().TargetPC) + 1);
}

TEST(MainWindowCommands, ViewsBarOffersWatchDumpAndTracer)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    auto *bar = f.findChild<QToolBar *>("ToolBar5");
    ASSERT_TRUE(bar);
    for (const char *name : {"WWBtn", "DWBtn", "TWBtn"})
        EXPECT_TRUE(bar->actions().contains(f.ActionOf(name))) << name;
    EXPECT_EQ(f.ActionOf("WWBtn")->toolTip().toStdString(), "Watch");
    EXPECT_EQ(f.ActionOf("DWBtn")->toolTip().toStdString(), "Dump");
    EXPECT_EQ(f.ActionOf("TWBtn")->toolTip().toStdString(), "Tracer");
    f.ActionOf("WWBtn")->trigger();
    EXPECT_TRUE(b.WaitFor([&] { return f.ViewIfVisible(TagWatch) != nullptr; }));
    f.ActionOf("TWBtn")->trigger();
    EXPECT_TRUE(b.WaitFor([&] { return f.ViewIfVisible(TagTrace) != nullptr; }));
    // The Dump button itself does nothing; its drop-down opens a dump.
    f.ActionOf("DWBtn")->trigger();
    EXPECT_FALSE(f.ViewIfVisible(TagXData));
    auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(f.ActionOf("DWBtn")));
    ASSERT_TRUE(button && button->menu());
    emit button->menu()->aboutToShow();
    button->menu()->findChild<QAction *>("DropXDATA")->trigger();
    EXPECT_TRUE(b.WaitFor([&] { return f.ViewIfVisible(TagXData) != nullptr; }));
    emit button->menu()->aboutToShow();
    EXPECT_TRUE(button->menu()->findChild<QAction *>("DropXDATA")->isChecked());
    EXPECT_FALSE(button->menu()->findChild<QAction *>("DropDATA")->isChecked());
}

} // namespace
} // namespace orlo
