// The main window's commands reached as a user reaches them (menus, tool
// buttons, keys, popups), offscreen on the demo project: the Help menu, the
// register symbol editor, the Window menu's arrangement and CPU items, the
// views bar, the popups of the source, disassembly and message windows, and
// the commands that once did the wrong thing.
#include "IdeBench.h"
#include "common/Platform.h"
#include "common/Helpers.h"
#include "ide/forms/IdeMain.h"
#include "installer/InstallMenu.h"
#include "installer/KeilInstall.h"
#include "podproto/MonitorRecords.h"
#include "common/forms/ModalRunner.h"
#include "common/forms/SharedDialogs.h"
#include "editor/forms/CodeViews.h"
#include "editor/forms/DasmWindow.h"
#include "editor/forms/SourceWindow.h"
#include "editor/forms/TextEditor.h"
#include "ide/forms/MainSource.h"
#include "ide/forms/IdeViews.h"
#include "views/forms/RegisterForms.h"
#include "views/forms/MemoryViewForm.h"
#include "views/forms/PeripheralForms.h"
#include "editor/forms/BreakListWindows.h"
#include "ide/forms/FindReplace.h"
#include "ide/forms/MessageForm.h"
#include "editor/BreakRecords.h"
#include "common/Messages.h"
#include "debuginfo/forms/WatchWindow.h"
#include "toolchain/forms/ProjectWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDockWidget>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTableWidget>
#include <QClipboard>
#include <QStyle>
#include <QScreen>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QKeyEvent>
#include <QTest>
#include <QTreeWidget>
#include <QToolBar>
#include <QToolButton>

#include <array>
#include <filesystem>
#include <map>
#include <functional>
#include <optional>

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

// Environment variables changed for one test and put back as they were when
// it ends, however it ends: a folder variable left changed or unset would
// send the tests after it to other folders, the user's own configuration
// among them, which test runs going on at the same time share.
class TScopedEnv {
public:
    TScopedEnv() = default;
    TScopedEnv(const TScopedEnv &) = delete;
    TScopedEnv &operator=(const TScopedEnv &) = delete;
    ~TScopedEnv()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
    }
    void Set(const char *name, const std::string &value)
    {
        Keep(name);
        setenv(name, value.c_str(), 1);
    }
    void Unset(const char *name)
    {
        Keep(name);
        unsetenv(name);
    }

private:
    void Keep(const char *name)
    {
        for (const auto &s : saved_)
            if (s.first == name)
                return;
        const char *v = std::getenv(name);
        saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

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

// Every caption of the menu bar (each menu opened as the menu bar opens it),
// the docks' titles and the tool-bar tips, in one list.
std::vector<std::string> Captions(TMANForm &f)
{
    std::vector<std::string> out;
    std::function<void(QMenu *)> walk = [&](QMenu *m) {
        emit m->aboutToShow();
        out.push_back(m->objectName().toStdString() + ": " + m->title().toStdString());
        for (QAction *a : m->actions()) {
            if (a->menu())
                walk(a->menu());
            else if (!a->isSeparator())
                out.push_back(a->objectName().toStdString() + ": " + a->text().toStdString());
        }
    };
    for (QAction *a : f.menuBar()->actions())
        if (a->menu())
            walk(a->menu());
    for (QDockWidget *d : f.findChildren<QDockWidget *>())
        out.push_back(d->objectName().toStdString() + ": " + d->windowTitle().toStdString());
    for (QToolBar *bar : f.findChildren<QToolBar *>())
        for (QAction *a : bar->actions())
            out.push_back(a->objectName().toStdString() + ": " + a->toolTip().toStdString());
    return out;
}

// Started with no ORLO_LANG on a system that is not Chinese, with a fresh
// configuration, the window is wholly in the language it starts in (Chinese):
// each caption reads as it reads after the user switches to English and back.
TEST(MainWindowCommands, EveryCaptionFollowsTheLanguageAtStart)
{
    TScopedEnv env;
    TIdeBench b;
    for (const char *n : {"ORLO_LANG", "LC_ALL", "LC_MESSAGES"})
        env.Unset(n);
    env.Set("LANG", "C");
    env.Set("XDG_CONFIG_HOME", (b.dir / "config").string());
    std::vector<std::string> atStart, afterSwitch;
    b.AfterStartUp = [&](TMANForm &f) {
        EXPECT_TRUE(f.Chinese());
        atStart = Captions(f);
        EXPECT_EQ(f.findChild<QMenu *>("Peripherals")->title().toStdString(), GetMessageText(1220, true));
        f.ActionOf("Chinese1")->trigger(); // English
        EXPECT_FALSE(f.Chinese());
        f.ActionOf("Chinese1")->trigger(); // and back
        afterSwitch = Captions(f);
    };
    b.Start(true, b.DemoProject());
    ASSERT_GT(atStart.size(), 100u);
    EXPECT_EQ(atStart, afterSwitch);
}

TEST(MainWindowCommands, UpdateCheckReportsAServerThatCannotBeReached)
{
    TScopedEnv env;
    TIdeBench b;
    // The check's settings and folders in the bench: a server that refuses.
    env.Set("XDG_CONFIG_HOME", (b.dir / "config").string());
    env.Set("XDG_CACHE_HOME", (b.dir / "cache").string());
    fs::create_directories(b.dir / "config");
    test::WriteFileText(UserConfigDir() / "update.ini", "Host=127.0.0.1:1\n");
    TMANForm &f = b.Start(true, b.DemoProject());
    Opened(f, "Help1");
    f.ActionOf("mUpdate")->trigger();
    const auto *m = LastMessage(b.prompt);
    ASSERT_TRUE(m);
    EXPECT_NE(m->text.find("Can not connect"), std::string::npos) << m->text;
    EXPECT_NE(m->text.find("127.0.0.1"), std::string::npos) << m->text;
}

// Help > Install Keil Driver from the real build folder: the 8051 library the
// build put there, installed as orlo-install's Keil button installs it (the
// same file, the same TOOLS.INI line), once however often; failures leave
// the host folder as they found it and say why.
TEST(MainWindowCommands, InstallKeilDriverInstallsTheBuiltLibraryAsTheInstallerDoes)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    const fs::path bin = test::ProgramPath("orlotool").parent_path();
    f.Paths.ExeFolder = bin.string() + "/";
    ASSERT_TRUE(fs::is_regular_file(bin / "libVSK_51.so"));
    const std::string ini = "[C51]\nPATH=\"C:\\Keil\\C51\\\"\nTDRV0=BIN\\MON51.DLL (\"Monitor\")\n[ARM]\n";
    auto host = [&](const std::string &name, bool c51) {
        const fs::path keil = b.dir / name / "Keil";
        fs::create_directories(keil / "C51" / "BIN");
        if (c51)
            test::WriteFileText(keil / "C51" / "BIN" / "C51.EXE", "");
        test::WriteFileText(keil / "TOOLS.INI", ini);
        return keil;
    };
    fs::path chosen;
    int shown = 0;
    ScopedModalRunner runner([&](QDialog &d) {
        ++shown;
        EXPECT_EQ(d.objectName().toStdString(), "KeilDriverF");
        EXPECT_EQ(d.windowTitle().toStdString(), GetMessageText(1675, f.Chinese()));
        auto *edit = d.findChild<QLineEdit *>("DirEdit");
        EXPECT_TRUE(edit);
        if (edit)
            edit->setText(QString::fromStdString(chosen.string()));
        return int(QDialog::Accepted);
    });
    auto install = [&](const fs::path &keil) {
        chosen = keil;
        Opened(f, "Help1");
        f.ActionOf("InstallKeilDriver")->trigger();
        const auto *m = LastMessage(b.prompt);
        return m ? m->text : std::string("(no message)");
    };

    const fs::path keil = host("ide", true);
    for (int run = 0; run < 2; ++run)
        EXPECT_EQ(install(keil), "KEIL Driver installed");
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(test::ReadFileText(keil / "C51" / "BIN" / "libVSK_51.so"), test::ReadFileText(bin / "libVSK_51.so"));
    const std::string line = "TDRV1=" + (keil / "C51" / "BIN").string() + "/libVSK_51.so(\"Vasko 8051 Driver\")\n";
    EXPECT_EQ(test::ReadFileText(keil / "TOOLS.INI"),
              "[C51]\nPATH=\"C:\\Keil\\C51\\\"\nTDRV0=BIN\\MON51.DLL (\"Monitor\")\n" + line + "[ARM]\n");

    // In Chinese the success text names the entry the host now lists: the
    // Chinese caption the line got.
    f.findChild<QAction *>("Chinese1")->trigger();
    ASSERT_TRUE(f.Chinese());
    const fs::path zhHost = host("zh", true);
    const std::string zhSaid = install(zhHost);
    EXPECT_EQ(zhSaid, "KEIL 驱动已安装成功\r\n\r\n请在KEIL软件中选择: \"Vasko 8051 驱动\"");
    EXPECT_NE(test::ReadFileText(zhHost / "TOOLS.INI").find("/libVSK_51.so(\"Vasko 8051 驱动\")\n"), std::string::npos)
        << test::ReadFileText(zhHost / "TOOLS.INI");
    f.findChild<QAction *>("Chinese1")->trigger();
    ASSERT_FALSE(f.Chinese());

    // orlo-install's Keil button on a twin host writes the same line.
    const fs::path twin = host("installer", true);
    const TInstallMenu menu = BuildInstallMenu(FindInstallFolders(bin));
    std::vector<TInstallMenuRow> c51;
    for (const TInstallMenuRow &row : menu.KeilDrivers)
        if (row.Kind == KindKeilC51)
            c51.push_back(row);
    ASSERT_EQ(InstallKeilDrivers(bin, twin.string(), c51, false).size(), 1u);
    std::string twinText = test::ReadFileText(twin / "TOOLS.INI");
    const std::string twinFolder = twin.string();
    twinText.replace(twinText.find(twinFolder), twinFolder.size(), keil.string());
    EXPECT_EQ(twinText, test::ReadFileText(keil / "TOOLS.INI"));

    // No C51 installation: said, and nothing written.
    const fs::path bare = host("bare", false);
    std::string said = install(bare);
    EXPECT_EQ(said.rfind("Can not modify KEIL\\TOOLS.INI, Install Driver failed\nNo Keil C51 or ARM installation in " +
                             bare.string(), 0), 0u) << said;
    EXPECT_FALSE(fs::exists(bare / "C51" / "BIN" / "libVSK_51.so"));
    EXPECT_EQ(test::ReadFileText(bare / "TOOLS.INI"), ini);

    // A TOOLS.INI without [C51]: refused, with no library left behind; the
    // folder is named as it is, a placeholder in its name never filled.
    const fs::path noSection = host("keil%2", true);
    test::WriteFileText(noSection / "TOOLS.INI", "[ARM]\nTDRV1=X.DLL (\"x\")\n");
    said = install(noSection);
    EXPECT_NE(said.find((noSection / "TOOLS.INI").string() + " has no section [C51]"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(noSection / "C51" / "BIN" / "libVSK_51.so"));
    EXPECT_EQ(test::ReadFileText(noSection / "TOOLS.INI"), "[ARM]\nTDRV1=X.DLL (\"x\")\n");

    // A folder that does not exist.
    said = install(b.dir / "none");
    EXPECT_NE(said.find("Keil software not found"), std::string::npos) << said;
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
    // Cascaded: one below and right of the other, each at least two thirds
    // of the area, whole inside it, the title bars apart.
    const QRect area = f.MDIHost->viewport()->rect();
    for (QMdiSubWindow *w : children) {
        EXPECT_FALSE(w->isMinimized() || w->isMaximized());
        EXPECT_GE(w->width(), area.width() * 2 / 3) << w->width() << "x" << w->height();
        EXPECT_GE(w->height(), area.height() * 2 / 3) << w->width() << "x" << w->height();
        EXPECT_TRUE(area.contains(w->geometry()));
    }
    EXPECT_EQ(children[0]->size(), children[1]->size());
    EXPECT_GT(children[1]->x(), children[0]->x());
    EXPECT_GT(children[1]->y(), children[0]->y());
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

// The popup's item whose caption starts with text (before any tab).
QAction *Item(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions())
        if (a->text().section('\t', 0, 0) == text)
            return a;
    return nullptr;
}

size_t Count(const ScriptedPrompt &p, const std::string &what, const std::string &caption)
{
    size_t n = 0;
    for (const auto &r : p.records)
        n += r.what == what && r.caption == caption;
    return n;
}

TEST(MainWindowCommands, SourcePopupOffersWatchNavigationAndSearch)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const std::string dir = FolderOf(project);
    test::WriteFileText(dir + "P.ASM", "; one\n; two\n; three\n");
    TMANForm &f = b.Start(true, project);
    f.OpenSource(dir + "P.ASM", 1, 1, -1);
    TSRCForm *w = f.FindSource(dir + "P.ASM");
    ASSERT_TRUE(w);
    TOvcTextFileEditor *e = w->ActiveEditor();
    emit e->customContextMenuRequested(QPoint(60, 5));
    QMenu *popup = w->PopupMenu();
    for (const char *text : {"Add to watch", "Edit watch...", "&Goto line...", "Goto address/label", "&Find...",
                             "&Replace...", "Find &next"})
        EXPECT_TRUE(Item(popup, text)) << text;
    EXPECT_EQ(Item(popup, "Find &next")->text().section('\t', 1).toStdString(), "Ctrl+L");
    // Find next has nothing to look for until the find dialog holds a text.
    EXPECT_FALSE(Item(popup, "Find &next")->isEnabled());
    EXPECT_TRUE(Item(popup, "&Find...")->isEnabled());
    popup->hide();

    // Goto line asks for the line and goes there.
    b.prompt.textAnswers.push_back("3");
    Item(popup, "&Goto line...")->trigger();
    EXPECT_EQ(Count(b.prompt, "input", "Goto line"), 1u);
    EXPECT_EQ(w->CaretLine(), 3);
    // Goto address asks for the address.
    b.prompt.textAnswers.push_back(std::nullopt);
    Item(popup, "Goto address/label")->trigger();
    EXPECT_EQ(Count(b.prompt, "input", "Goto address/label"), 1u);
    // Find opens the main window's find dialog; Find next then searches.
    Item(popup, "&Find...")->trigger();
    ASSERT_TRUE(f.FindDialog);
    EXPECT_TRUE(f.FindDialog->isVisible());
    f.FindDialog->FindText->setText("two");
    f.FindDialog->hide();
    w->GotoLineCol(1, 1);
    emit e->customContextMenuRequested(QPoint(60, 5));
    ASSERT_TRUE(Item(popup, "Find &next")->isEnabled());
    popup->hide();
    Item(popup, "Find &next")->trigger();
    EXPECT_EQ(w->CaretLine(), 2);
    Item(popup, "&Replace...")->trigger();
    ASSERT_TRUE(f.ReplaceDialog);
    EXPECT_TRUE(f.ReplaceDialog->isVisible());
    f.ReplaceDialog->hide();
    // Edit watch opens the watch dialog (answered by the modal runner).
    int dialogs = 0;
    {
        ScopedModalRunner runner([&](QDialog &) {
            ++dialogs;
            return int(QDialog::Rejected);
        });
        Item(popup, "Edit watch...")->trigger();
    }
    EXPECT_EQ(dialogs, 1);
}

TEST(MainWindowCommands, DisassemblyPopupClosesAndGoesToAnAddressAndItsMarginTogglesTheClickedLine)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    f.resize(900, 700);
    ASSERT_TRUE(b.Make());
    f.ActionOf("CPU1")->trigger();
    QMdiSubWindow *sub = f.MDIHost->activeSubWindow();
    ASSERT_TRUE(sub);
    auto *dasm = qobject_cast<TDASMForm *>(sub->widget());
    ASSERT_TRUE(dasm);
    TOvcTextFileEditor *e = dasm->DASMemo();
    QMenu *popup = dasm->PopupMenu();
    emit e->customContextMenuRequested(QPoint(60, 30));
    EXPECT_TRUE(Item(popup, "Goto address/label"));
    EXPECT_FALSE(Item(popup, "Close Disassembly")->isVisible());
    popup->hide();
    emit e->customContextMenuRequested(QPoint(60, 0));
    EXPECT_TRUE(Item(popup, "Close Disassembly")->isVisible());
    popup->hide();
    b.prompt.textAnswers.push_back("10H");
    Item(popup, "Goto address/label")->trigger();
    EXPECT_EQ(Count(b.prompt, "input", "Goto address/label"), 1u);

    // A margin click toggles the breakpoint of the clicked line, wherever
    // the caret is.
    b.WaitFor([&] { return e->isVisible() && e->LineHeight() > 0; });
    const int caret = e->Core().CaretLine();
    const int row = 4;
    const int line = e->Core().TopLine() + row;
    ASSERT_NE(line, caret);
    const int address = f.Code->Views().DasmLines().DasmLineToAddr(line);
    const int caretAddress = f.Code->Views().DasmLines().DasmLineToAddr(caret);
    ASSERT_GE(address, 0);
    QTest::mouseClick(e->viewport(), Qt::LeftButton, {}, QPoint(5, row * e->LineHeight() + e->LineHeight() / 2));
    EXPECT_TRUE(f.Lists().IsBreakAddress(address));
    EXPECT_FALSE(f.Lists().IsBreakAddress(caretAddress));
    QTest::mouseClick(e->viewport(), Qt::LeftButton, {}, QPoint(5, row * e->LineHeight() + e->LineHeight() / 2));
    EXPECT_FALSE(f.Lists().IsBreakAddress(address));

    Item(popup, "Close Disassembly")->trigger();
    EXPECT_TRUE(b.WaitFor([&] {
        for (QMdiSubWindow *w : f.MDIHost->subWindowList())
            if (w->property("Tag").toInt() == TagDisassembly)
                return false;
        return true;
    }));
}

TEST(MainWindowCommands, MessageWindowStaysOnTopUntilUnchecked)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    f.ActionOf("Message1")->trigger();
    ASSERT_TRUE(f.MessageForm);
    f.MessageForm->PreparePopup(nullptr);
    QAction *stay = Item(f.MessageForm->Popup(), "Stay on top");
    ASSERT_TRUE(stay);
    EXPECT_TRUE(stay->isChecked());
    QDockWidget *dock = f.View(TagMessages);
    dock->setFloating(true);
    EXPECT_TRUE(b.WaitFor([&] { return dock->isVisible() && dock->isFloating(); }));
    EXPECT_TRUE(dock->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    stay->trigger();
    EXPECT_FALSE(f.MessageForm->StayOnTop());
    EXPECT_FALSE(dock->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(b.WaitFor([&] { return dock->isVisible(); }));
    stay->trigger();
    EXPECT_TRUE(dock->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST(MainWindowCommands, AKeyWhoseCommandAsksRunsOnceOutsideAnEditor)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    // The box is answered as Escape would; its key release reaches the
    // application while the key's command runs.
    struct TEscapePrompt : ScriptedPrompt {
        std::optional<std::string> Input(const std::string &caption, const std::string &label,
                                         const std::string &initial) override
        {
            ScriptedPrompt::Input(caption, label, initial);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(qApp, &release);
            return std::nullopt;
        }
    } escape;
    ScopedPrompt scoped(escape);
    f.MDIHost->setFocus();
    QTest::keyClick(f.MDIHost->viewport(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Count(escape, "input", "Goto address/label"), 1u);
    f.OpenSubForm(TagWatch);
    QTest::keyClick(f.View(TagWatch)->widget(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Count(escape, "input", "Goto address/label"), 2u);
}

TEST(MainWindowCommands, ReplaceSaysNotFoundOnlyOnAMiss)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const std::string dir = FolderOf(project);
    test::WriteFileText(dir + "R.ASM", "; alpha\n; beta\n");
    TMANForm &f = b.Start(true, project);
    f.OpenSource(dir + "R.ASM", 1, 1, -1);
    TSRCForm *w = f.FindSource(dir + "R.ASM");
    ASSERT_TRUE(w);
    f.ActionOf("Replace1")->trigger();
    ASSERT_TRUE(f.ReplaceDialog);
    f.ReplaceDialog->FindText->setText("beta");
    f.ReplaceDialog->ReplaceText->setText("gamma");
    const size_t before = b.prompt.records.size();
    // The first press finds and selects the match: no message.
    ASSERT_TRUE(f.ReplaceDialog->Replace);
    f.ReplaceDialog->Replace->click();
    EXPECT_EQ(b.prompt.records.size(), before);
    EXPECT_TRUE(w->ActiveEditor()->Core().HasSelection());
    // The second replaces it.
    f.ReplaceDialog->Replace->click();
    EXPECT_EQ(w->ActiveEditor()->Core().GetLineText(2), "; gamma");
    // A miss says so.
    f.ReplaceDialog->FindText->setText("delta");
    f.ReplaceDialog->Replace->click();
    ASSERT_EQ(b.prompt.records.size(), before + 1);
    EXPECT_NE(b.prompt.records.back().text.find("delta"), std::string::npos);
}

TEST(MainWindowCommands, CommandLineTakesAnAbsoluteProjectPathAndOnlyKnownSwitches)
{
    struct TCase {
        std::vector<std::string> args;
        std::string project;
        bool linkLog;
        int simulator;
    };
    const TCase cases[] = {
        {{"OrloSTC", "--sim", "/abs/path/X.PRJ"}, "/abs/path/X.PRJ", false, 1},
        {{"OrloSTC", "/Lab/L.PRJ"}, "/Lab/L.PRJ", false, -1},
        {{"OrloSTC", "--pod", "/L", "rel/Y.PRJ"}, "rel/Y.PRJ", true, 0},
        {{"OrloSTC", "/l"}, "", true, -1},
        {{"OrloSTC", "//L", "/x/Z.PRJ"}, "/x/Z.PRJ", true, -1},
    };
    for (const TCase &c : cases) {
        TIdeOptions o;
        std::string out, err;
        EXPECT_EQ(ParseIdeCommandLine(c.args, o, out, err), 0) << c.args[1];
        EXPECT_EQ(o.ProjectPath, c.project) << c.args[1];
        EXPECT_EQ(o.LinkLog, c.linkLog) << c.args[1];
        EXPECT_EQ(o.Simulator, c.simulator) << c.args[1];
    }
    TIdeOptions o;
    std::string out, err;
    EXPECT_EQ(ParseIdeCommandLine({"OrloSTC", "--bogus"}, o, out, err), 2);
    EXPECT_NE(err.find("--bogus"), std::string::npos);
}

TEST(MainWindowCommands, DemoProjectsClockIsTheListEntryTheSimulatorCountsWith)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    const TProjectSettings &s = f.Project.ProjectSettings;
    const auto crystals = CrystalList(PodFamilyOf(s.PodIndex));
    ASSERT_LT(size_t(s.CrystalIndex), crystals.size());
    EXPECT_EQ(crystals[s.CrystalIndex], uint32_t(s.CrystalHz));
    EXPECT_EQ(s.CrystalHz, 11059200);
}

TEST(MainWindowCommands, ClosingSavesAChangedProjectAndNewProjectAsksFirst)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    {
        TMANForm &f = b.Start(true, project);
        EXPECT_EQ(f.Project.ProjectSettings.TabSize, 8);
        ScopedModalRunner runner([](QDialog &d) {
            auto *tabs = d.findChild<QLineEdit *>("TABS");
            EXPECT_TRUE(tabs);
            if (tabs)
                tabs->setText("4");
            return int(QDialog::Accepted);
        });
        Opened(f, "Hardware");
        f.ActionOf("ColorSet")->trigger();
        EXPECT_EQ(f.Project.ProjectSettings.TabSize, 4);
        ASSERT_TRUE(b.Close());
    }
    {
        TMANForm &f = b.Start(true, project);
        EXPECT_EQ(f.Project.ProjectSettings.TabSize, 4);
        // New project with the project changed: Cancel keeps it open.
        f.Project.ProjectModified = true;
        b.prompt.buttonAnswers.push_back(BtnCancel);
        f.ActionOf("Newproject1")->trigger();
        ASSERT_TRUE(LastMessage(b.prompt));
        EXPECT_NE(LastMessage(b.prompt)->text.find("has changed"), std::string::npos);
        EXPECT_EQ(f.Project.ProjectPath(), project);
        // No: the new project starts with its first module, here a new
        // one in the old project's folder, and is not saved yet.
        b.prompt.buttonAnswers.push_back(BtnNo);
        b.prompt.textAnswers.push_back(FolderOf(project) + "NEXT.ASM");
        f.ActionOf("Newproject1")->trigger();
        EXPECT_EQ(f.Project.ProjectFileName, "Untitled");
        EXPECT_EQ(f.Project.ProjectDir, FolderOf(project));
    }
}

// The dialog's OK button pressed; the dialog's result.
int PressOk(QDialog &d)
{
    for (QDialogButtonBox *box : d.findChildren<QDialogButtonBox *>())
        for (QAbstractButton *b : box->buttons())
            if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) {
                b->click();
                return d.result();
            }
    ADD_FAILURE() << "no OK button";
    return int(QDialog::Rejected);
}

TEST(MainWindowCommands, EmulatorOptionOkWithoutAChangeKeepsTheDebuggingState)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    ASSERT_TRUE(b.Make());
    TSRCForm *w = b.RunToDemoLine(TIdeBench::DemoLine("MOV"));
    ASSERT_TRUE(w);
    const std::string regs = b.Registers();
    const uint16_t pc = uint16_t(f.Debug.State().TargetPC);
    ASSERT_EQ(f.Debug.State().DebugInfoLoaded, 1);
    {
        ScopedModalRunner ok([](QDialog &d) { return PressOk(d); });
        Opened(f, "Hardware");
        f.ActionOf("ProjectOption")->trigger();
    }
    b.WaitFor([&] { return f.Debug.State().RefreshState == RefreshIdle; });
    EXPECT_EQ(f.Debug.State().DebugInfoLoaded, 1);
    EXPECT_EQ(f.Debug.State().TargetPC, pc);
    EXPECT_EQ(b.Registers(), regs);
    EXPECT_EQ(f.StatusPanel(1).toStdString(), "PC: " + HexWord(pc) + "H");
    // A change connects again: the target is reset and the views follow.
    {
        ScopedModalRunner changed([](QDialog &d) {
            // The connect's information box is not the options dialog.
            if (qobject_cast<TCopyright *>(&d))
                return int(QDialog::Rejected);
            QComboBox *crystal = nullptr;
            for (QComboBox *c : d.findChildren<QComboBox *>())
                if (c->findText("11.0592", Qt::MatchContains) >= 0)
                    crystal = c;
            EXPECT_TRUE(crystal);
            if (crystal)
                crystal->setCurrentIndex(crystal->currentIndex() == 0 ? 1 : 0);
            return PressOk(d);
        });
        f.ActionOf("ProjectOption")->trigger();
    }
    b.WaitFor([&] { return f.Debug.State().RefreshState == RefreshIdle; });
    EXPECT_EQ(f.Debug.State().DebugInfoLoaded, 0);
    EXPECT_EQ(f.StatusPanel(1).toStdString(), "PC: " + HexWord(uint16_t(f.Debug.State().TargetPC)) + "H");
}

// The value the REG view shows beside a register's name.
QString RegViewValue(TMANForm &f, const QString &name)
{
    QTableWidget *grid = f.ViewSet->RegView->RegGrid;
    for (int r = 0; r < grid->rowCount(); ++r)
        for (int c = 0; c + 1 < grid->columnCount(); ++c)
            if (grid->item(r, c) && grid->item(r, c)->text().trimmed() == name && grid->item(r, c + 1))
                return grid->item(r, c + 1)->text().trimmed();
    return {};
}

TEST(MainWindowCommands, EmulatorOptionChangeSaysItResetsAndEveryViewAgrees)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    ASSERT_TRUE(b.Make());
    ASSERT_TRUE(b.RunToDemoLine(TIdeBench::DemoLine("MOV")));
    f.ActionOf("ToggleBreak1")->trigger();
    f.Code->Watch()->AddToWatch("ACC");
    f.ActionOf("CPU1")->trigger();
    ASSERT_EQ(f.Lists().BreakList.size(), 1u);
    ASSERT_EQ(f.Lists().BreakList[0].State, 1);
    ASSERT_NE(f.Debug.State().TargetPC, 0u);
    // The demo has moved the stack before this line.
    ASSERT_TRUE(b.RunToDemoLine(TIdeBench::DemoLine("MOV     P1,A")));
    ASSERT_EQ(f.StatusPanel(5).toStdString(), "SP: 60H");
    const size_t promptsBefore = b.prompt.records.size();
    {
        ScopedModalRunner changed([](QDialog &d) {
            // The connect's information box is not the options dialog.
            if (qobject_cast<TCopyright *>(&d))
                return int(QDialog::Rejected);
            for (QComboBox *c : d.findChildren<QComboBox *>())
                if (c->findText("11.0592", Qt::MatchContains) >= 0)
                    c->setCurrentIndex(c->currentIndex() == 0 ? 1 : 0);
            return PressOk(d);
        });
        Opened(f, "Hardware");
        f.ActionOf("ProjectOption")->trigger();
    }
    // The user is told that the target is reset.
    size_t told = 0;
    for (size_t i = promptsBefore; i < b.prompt.records.size(); ++i)
        told += b.prompt.records[i].what == "message" && b.prompt.records[i].text == GetMessageText(2240, false);
    EXPECT_EQ(told, 1u);
    ASSERT_TRUE(b.WaitFor([&] { return f.Debug.State().RefreshState == RefreshIdle; }));
    // Reset: the status bar, the register view, the breakpoints and the
    // watch window tell the same story.
    ASSERT_TRUE(b.WaitFor([&] { return f.Debug.State().TargetPC == 0; }));
    EXPECT_EQ(f.StatusPanel(1).toStdString(), "PC: 0000H");
    EXPECT_EQ(f.StatusPanel(5).toStdString(), "SP: 07H");
    auto reg = [&](const QString &name) { return RegViewValue(f, name); };
    EXPECT_TRUE(b.WaitFor([&] { return reg("SP") == "07"; })) << reg("SP").toStdString();
    // Without debug information the source breakpoint is kept, disabled,
    // and the list says so.
    ASSERT_EQ(f.Lists().BreakList.size(), 1u);
    EXPECT_EQ(f.Lists().BreakList[0].State, 0);
    QTableWidget *breaks = f.Code->Views().BreakListWindow()->Grid();
    ASSERT_EQ(breaks->rowCount(), 1);
    bool disabledShown = false;
    for (int c = 0; c < breaks->columnCount(); ++c)
        disabledShown = disabledShown || (breaks->item(0, c) && breaks->item(0, c)->text() == "Disabled");
    EXPECT_TRUE(disabledShown);
    // The watches were bound to the debug information that went: the
    // window shows none, as after a build.
    EXPECT_TRUE(f.Code->Watch()->Tree.Top.empty());
    EXPECT_EQ(f.Code->Watch()->Model->rowCount(), 0);
    // A build brings the breakpoint back into force.
    ASSERT_TRUE(b.Make());
    EXPECT_EQ(f.Lists().BreakList[0].State, 1);
}

TEST(MainWindowCommands, EditAndSearchItemsAndButtonsFollowTheSourceWindow)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const std::string dir = FolderOf(project);
    test::WriteFileText(dir + "E.ASM", "; edit\n");
    TMANForm &f = b.Start(true, project);
    QApplication::clipboard()->clear();
    // No MDI child: nothing to edit.
    for (QMdiSubWindow *w : f.MDIHost->subWindowList())
        w->close();
    ASSERT_TRUE(b.WaitFor([&] { return f.MDIHost->subWindowList().isEmpty(); }));
    Opened(f, "Edit1");
    for (const char *name : {"Undo1", "Redo1", "Cut1", "Copy1", "Paste1", "Selectall1"})
        EXPECT_FALSE(f.ActionOf(name)->isEnabled()) << name;
    f.UpdateButtons();
    for (const char *name : {"CutBtn", "CopyBtn", "PasteBtn", "SaveAllBtn"})
        EXPECT_FALSE(f.ActionOf(name)->isEnabled()) << name;
    Opened(f, "Search1");
    for (const char *name : {"Find1", "Replace1", "FindNext1", "GotoLine1"})
        EXPECT_FALSE(f.ActionOf(name)->isEnabled()) << name;

    f.OpenSource(dir + "E.ASM", 1, 1, -1);
    TSRCForm *w = f.FindSource(dir + "E.ASM");
    ASSERT_TRUE(w);
    Opened(f, "Edit1");
    EXPECT_FALSE(f.ActionOf("Undo1")->isEnabled());
    EXPECT_FALSE(f.ActionOf("Cut1")->isEnabled());
    EXPECT_FALSE(f.ActionOf("Paste1")->isEnabled());
    EXPECT_TRUE(f.ActionOf("Selectall1")->isEnabled());
    Opened(f, "Search1");
    EXPECT_TRUE(f.ActionOf("Find1")->isEnabled());
    EXPECT_FALSE(f.ActionOf("FindNext1")->isEnabled());
    // A selection enables Cut and Copy; a copy then enables Paste.
    f.ActionOf("Selectall1")->trigger();
    EXPECT_TRUE(b.WaitFor([&] { return f.ActionOf("CutBtn")->isEnabled(); }));
    EXPECT_TRUE(f.ActionOf("CopyBtn")->isEnabled());
    f.ActionOf("CopyBtn")->trigger();
    EXPECT_TRUE(b.WaitFor([&] { return f.ActionOf("PasteBtn")->isEnabled(); }));
    Opened(f, "Edit1");
    EXPECT_TRUE(f.ActionOf("Cut1")->isEnabled());
    EXPECT_TRUE(f.ActionOf("Paste1")->isEnabled());
    // An edit: Undo and Save all.
    w->Memo1()->Core().InsertText("; more");
    f.UpdateButtons();
    EXPECT_TRUE(f.ActionOf("SaveAllBtn")->isEnabled());
    Opened(f, "Edit1");
    EXPECT_TRUE(f.ActionOf("Undo1")->isEnabled());
    // The Cut button's picture is not the waste bin.
    EXPECT_NE(f.ActionOf("CutBtn")->icon().pixmap(16).toImage(),
              f.style()->standardIcon(QStyle::SP_DialogDiscardButton).pixmap(16).toImage());
    // Save all has a picture of its own, not Save's.
    const QImage saveAll = f.ActionOf("SaveAllBtn")->icon().pixmap(16).toImage();
    int drawn = 0;
    for (int y = 0; y < saveAll.height(); ++y)
        for (int x = 0; x < saveAll.width(); ++x)
            drawn += qAlpha(saveAll.pixel(x, y)) > 0x80;
    EXPECT_GT(drawn, 40) << "the Save all button shows no picture";
    EXPECT_NE(saveAll, f.ActionOf("SaveFileBtn")->icon().pixmap(16).toImage());
}

TEST(MainWindowCommands, AMemoryViewOpensWideEnoughForItsAddressAndEightColumns)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    f.resize(1000, 700);
    Opened(f, "DataDump1");
    f.findChild<QAction *>("DumpDATA")->trigger();
    QDockWidget *d = f.View(TagData);
    const int wanted = d->widget()->fontMetrics().horizontalAdvance(QString(46, QChar('0')));
    EXPECT_TRUE(b.WaitFor([&] { return d->isVisible() && d->width() >= wanted; })) << d->width();
}

TEST(MainWindowCommands, TheRegisterViewShowsTheStackPointerOfTheStatusBarAtStart)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    f.ActionOf("CPU1")->trigger();
    ASSERT_TRUE(f.ViewSet && f.ViewSet->RegView);
    QTableWidget *grid = f.ViewSet->RegView->RegGrid;
    auto sp = [&]() -> QString {
        for (int r = 0; r < grid->rowCount(); ++r)
            for (int c = 0; c + 1 < grid->columnCount(); ++c)
                if (grid->item(r, c) && grid->item(r, c)->text().trimmed() == "SP" && grid->item(r, c + 1))
                    return grid->item(r, c + 1)->text().trimmed();
        return {};
    };
    EXPECT_TRUE(b.WaitFor([&] { return !sp().isEmpty(); }));
    EXPECT_EQ(sp().toStdString() + "", "07");
    EXPECT_EQ(f.StatusPanel(5).toStdString(), "SP: 07H");
}

// What a close and a restart must bring back as it was.
struct TLayoutSnapshot {
    QRect Main;
    std::map<std::string, QRect> Docks; // the docked views shown, by name
    QRect Source;                       // the source window in the MDI area
    std::vector<QStringList> BreakRows; // the breakpoint list as shown
    std::array<int, 5> PerRow{};        // DATA, XDATA, PDATA, CODE, BIT
    bool operator==(const TLayoutSnapshot &) const = default;
};

TLayoutSnapshot Snapshot(TMANForm &f, const std::string &source)
{
    TLayoutSnapshot s;
    s.Main = f.geometry();
    for (QDockWidget *d : f.findChildren<QDockWidget *>())
        if (d->parentWidget() == &f && d->isVisible() && !d->isFloating())
            s.Docks[d->objectName().toStdString()] = d->geometry();
    for (QMdiSubWindow *w : f.MDIHost->subWindowList())
        if (TSRCForm *src = TMainCodeViews::SourceOf(w); src && src->FileName() == source)
            s.Source = w->geometry();
    QTableWidget *grid = f.Code->Views().BreakListWindow()->Grid();
    for (int r = 0; r < grid->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < grid->columnCount(); ++c)
            row << (grid->item(r, c) ? grid->item(r, c)->text() : QString());
        s.BreakRows.push_back(row);
    }
    int i = 0;
    for (int tag : {TagData, TagXData, TagPData, TagCode, TagBit})
        s.PerRow[size_t(i++)] = f.ViewSet->Memory[tag]->View().PerRow;
    return s;
}

std::string Describe(const QRect &r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

TEST(MainWindowCommands, CloseAndRestartBringTheLayoutBreakpointsAndDumpRowsBack)
{
    TIdeBench b;
    fs::remove(UserConfigDir() / "OrloStc.INI");
    const std::string project = b.DemoProject();
    const std::string source = FolderOf(project) + DemoSourceName;
    TLayoutSnapshot before;
    {
        TMANForm &f = b.Start(true, project, true);
        f.setGeometry(10, 10, 760, 540); // inside the offscreen screen of 800 x 600
        ASSERT_TRUE(b.Make());
        // A view in each dock area.
        f.ActionOf("ProjectManager1")->trigger();
        f.ActionOf("BreakPoints1")->trigger();
        Opened(f, "DataDump1");
        f.findChild<QAction *>("DumpDATA")->trigger();
        QDockWidget *left = f.View(TagProject), *right = f.View(TagBreakpoints), *bottom = f.View(TagData);
        ASSERT_TRUE(b.WaitFor([&] { return left->isVisible() && right->isVisible() && bottom->isVisible(); }));
        // A breakpoint in the source and one in the disassembly window.
        TSRCForm *w = b.RunToDemoLine(TIdeBench::DemoLine("MOV"));
        ASSERT_TRUE(w);
        f.ActionOf("ToggleBreak1")->trigger();
        f.ActionOf("CPU1")->trigger();
        auto *dasm = qobject_cast<TDASMForm *>(f.MDIHost->activeSubWindow()->widget());
        ASSERT_TRUE(dasm);
        TOvcTextFileEditor *e = dasm->DASMemo();
        ASSERT_TRUE(b.WaitFor([&] { return e->isVisible() && e->LineHeight() > 0; }));
        const int address = f.Code->Views().DasmLines().DasmLineToAddr(e->Core().TopLine() + 3);
        QTest::mouseClick(e->viewport(), Qt::LeftButton, {}, QPoint(5, 3 * e->LineHeight() + e->LineHeight() / 2));
        ASSERT_TRUE(f.Lists().IsBreakAddress(address));
        ASSERT_EQ(f.Lists().DasmBreakList.size(), 1u);
        // The source window moved and sized by the user.
        QMdiSubWindow *sub = nullptr;
        for (QMdiSubWindow *c : f.MDIHost->subWindowList())
            if (TMainCodeViews::SourceOf(c) == w)
                sub = c;
        ASSERT_TRUE(sub);
        sub->setGeometry(23, 11, 250, 170);
        // The CPU command's register views closed again, the panels dragged
        // narrower than the views opened.
        f.View(TagSfr)->close();
        f.View(TagRegisters)->close();
        f.resizeDocks({left, right}, {150, 170}, Qt::Horizontal);
        f.resizeDocks({bottom}, {130}, Qt::Vertical);
        // The main window lays its docks out from its event queue, as it
        // does between a user's actions: the sizes are read after that
        // layout ran (sizes that were those already would pass the wait
        // with the closed views' room not yet given to the others).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        ASSERT_TRUE(b.WaitFor([&] { return left->width() == 150 && right->width() == 170 && bottom->height() == 130; }))
            << left->width() << " " << right->width() << " " << bottom->height();
        // Dumps of 8 and 4 bytes a row, from their popups.
        f.ViewSet->Memory[TagData]->Col8->trigger();
        f.ViewSet->Memory[TagCode]->Col4->trigger();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        before = Snapshot(f, source);
        ASSERT_EQ(before.BreakRows.size(), 2u);
        ASSERT_EQ(before.Docks.count("ProjectF"), 1u);
        // File > Exit.
        f.ActionOf("Exit1")->trigger();
        ASSERT_FALSE(f.isVisible());
    }
    TMANForm &g = b.Start(true, project, true, true);
    ASSERT_TRUE(b.Make()); // the source breakpoint is enabled again by the build, as before the close
    // Offscreen the layout settles in a few events; geometry is exact, no
    // tolerance: a dock that drifts by a pixel is a fault.
    b.WaitFor([&] { return Snapshot(g, source) == before; });
    const TLayoutSnapshot after = Snapshot(g, source);
    EXPECT_EQ(Describe(after.Main), Describe(before.Main));
    for (const auto &[name, r] : before.Docks) {
        ASSERT_EQ(after.Docks.count(name), 1u) << name;
        EXPECT_EQ(Describe(after.Docks.at(name)), Describe(r)) << name;
    }
    EXPECT_EQ(after.Docks.size(), before.Docks.size());
    EXPECT_EQ(Describe(after.Source), Describe(before.Source));
    EXPECT_EQ(after.BreakRows, before.BreakRows);
    EXPECT_EQ(after.PerRow, before.PerRow);
    EXPECT_EQ(after.PerRow, (std::array<int, 5>{8, 16, 16, 4, 16}));
    EXPECT_EQ(g.Lists().DasmBreakList.size(), 1u);
}

TEST(MainWindowCommands, ViewsTheLayoutShowsAtStartShowTheTarget)
{
    // The REG view left open shows the reset target at the next start
    // (SP 07H, as the status bar), not the zeros of a view never refreshed.
    TIdeBench b;
    fs::remove(UserConfigDir() / "OrloStc.INI");
    const std::string project = b.DemoProject();
    {
        TMANForm &f = b.Start(true, project, true);
        f.ActionOf("CPU1")->trigger();
        ASSERT_TRUE(b.WaitFor([&] { return f.View(TagRegisters)->isVisible(); }));
        f.ActionOf("Exit1")->trigger();
    }
    TMANForm &g = b.Start(true, project, true);
    ASSERT_TRUE(b.WaitFor([&] { return g.View(TagRegisters)->isVisible(); }));
    EXPECT_EQ(g.StatusPanel(5).toStdString(), "SP: 07H");
    EXPECT_TRUE(b.WaitFor([&] { return RegViewValue(g, "SP") == "07"; })) << RegViewValue(g, "SP").toStdString();
}

TEST(MainWindowCommands, ASourceWindowOpensWithItsLeftEdgeInTheArea)
{
    // Wide panels leave the MDI area narrower than a new source window.
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject(), false, true);
    f.setGeometry(10, 10, 760, 540);
    f.ActionOf("ProjectManager1")->trigger();
    f.ActionOf("BreakPoints1")->trigger();
    QDockWidget *left = f.View(TagProject), *right = f.View(TagBreakpoints);
    ASSERT_TRUE(b.WaitFor([&] { return left->isVisible() && right->isVisible(); }));
    f.resizeDocks({left, right}, {300, 300}, Qt::Horizontal);
    ASSERT_TRUE(b.WaitFor([&] { return f.MDIHost->viewport()->width() < 300; })) << f.MDIHost->viewport()->width();
    // The module opened from the project window with a double click.
    QTreeWidget *tree = f.ProjectF->ProjectTree;
    QTreeWidgetItem *module = tree->topLevelItem(1)->child(0);
    ASSERT_TRUE(module);
    tree->scrollToItem(module);
    const QPoint at = tree->visualItemRect(module).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(b.WaitFor([&] { return !f.MDIHost->subWindowList().isEmpty(); }));
    QMdiSubWindow *sub = f.MDIHost->subWindowList().front();
    ASSERT_TRUE(b.WaitFor([&] { return sub->isVisible(); }));
    EXPECT_GE(sub->x(), 0) << Describe(sub->geometry());
    EXPECT_GE(sub->y(), 0) << Describe(sub->geometry());
}

TEST(MainWindowCommands, PeripheralWindowsOpenBesideOneAnotherOnTheScreen)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    Opened(f, "Peripherals");
    const QRect screen = f.screen()->availableGeometry();
    std::vector<QRect> open;
    for (const char *item : {"Ports", "T0", "T1", "T2", "Serial", "Interrupt"}) {
        f.findChild<QAction *>(item)->trigger();
        TPeripheralViews &p = *f.ViewSet->PeripheralViews;
        const std::map<std::string, QWidget *> windows{{"Ports", p.Ports}, {"T0", p.T0},       {"T1", p.T1},
                                                       {"T2", p.T2},       {"Serial", p.RS232}, {"Interrupt", p.Int}};
        QWidget *w = windows.at(item);
        ASSERT_TRUE(b.WaitFor([&] { return w->isVisible(); })) << item;
        const QRect r = w->frameGeometry();
        EXPECT_TRUE(screen.contains(r)) << item << " at " << Describe(r);
        // The screen of 800 x 600 holds the first four apart; the later
        // ones at least leave the one opened before them uncovered.
        for (const QRect &o : open) {
            if (open.size() < 4 || o == open.back()) {
                EXPECT_FALSE(r.intersects(o)) << item << " at " << Describe(r) << " covers " << Describe(o);
            }
        }
        open.push_back(r);
    }
    // Closed and opened again: where the user left it.
    TPeripheralViews &p = *f.ViewSet->PeripheralViews;
    p.T1->move(p.T1->pos() + QPoint(-5, 7));
    const QPoint moved = p.T1->pos();
    p.T1->close();
    f.findChild<QAction *>("T1")->trigger();
    EXPECT_EQ(p.T1->pos(), moved);
}

} // namespace
} // namespace orlo
