// The source and disassembly windows in the real main window as the user
// reaches them: right clicks on a line and the popup's items, the tab row
// with the disassembly window and each tab's own popup, the disassembly
// window's register names, the status panels and tab captions after Save,
// Save as, close and a project switch, and the keys the menus show.
#include "IdeBench.h"
#include "editor/forms/DasmWindow.h"
#include "editor/forms/SourceWindow.h"
#include "editor/forms/TextEditor.h"
#include "ide/forms/IdeViews.h"
#include "ide/forms/MainSource.h"
#include "ide/forms/MdiTabs.h"

#include "common/Helpers.h"
#include "mcs51/MemoryImages.h"
#include "toolchain/hex/IntelHex.h"
#include "support/EventWait.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTabBar>
#include <QTest>
#include <QWindow>

#include <filesystem>
#include <map>
#include <set>

namespace orlo {
namespace {

namespace fs = std::filesystem;
using test::TIdeBench;

// The viewport point of a line and column of an editor's text.
QPoint PointOf(TOvcCustomEditor *e, int line, int col)
{
    return {e->LeftMargin() + (col - 1 - e->Core().LeftCol()) * e->CharWidth() + 1,
            (line - e->Core().TopLine()) * e->LineHeight() + e->LineHeight() / 2};
}

// A press and release of a button at a point of a widget, delivered through
// its window as the platform delivers it (a right press opens the popup).
void ClickAt(QWidget *w, Qt::MouseButton button, QPoint p)
{
    QWidget *top = w->window();
    // (Once the window's layout has put w at its place.)
    EXPECT_TRUE(test::RunEventsUntil([&] { return top->childAt(w->mapTo(top, p)) == w; }, 20000))
        << (top->childAt(w->mapTo(top, p)) ? top->childAt(w->mapTo(top, p))->metaObject()->className() : "none") << " "
        << w->mapTo(top, p).x() << "," << w->mapTo(top, p).y();
    const QPoint at = w->mapTo(top, p);
    QTest::mousePress(top->windowHandle(), button, {}, at);
    QTest::mouseRelease(top->windowHandle(), button, {}, at);
}

// The item of a menu whose caption (without its key) starts with text.
QAction *ItemOf(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions())
        if (a->isVisible() && a->text().section('\t', 0, 0).remove('&').startsWith(QString(text).remove('&')))
            return a;
    return nullptr;
}

// Waits for menu to be the open popup and clicks its item.
bool ChooseFromPopup(TIdeBench &b, QMenu *menu, const QString &item)
{
    if (!b.WaitFor([&] { return QApplication::activePopupWidget() == menu; }, 20000))
        return false;
    QAction *a = ItemOf(menu, item);
    if (!a || !a->isEnabled()) {
        menu->close();
        return false;
    }
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
    return b.WaitFor([&] { return !menu->isVisible(); });
}

TMANForm &StartLarge(TIdeBench &b)
{
    TMANForm &f = b.Start(true, b.DemoProject());
    f.resize(1100, 760);
    QApplication::processEvents();
    return f;
}

// Make, then Window > CPU: the disassembly window (null when either failed).
TDASMForm *BuildAndOpenCpu(TIdeBench &b, TMANForm &f)
{
    if (!b.Make())
        return nullptr;
    f.ActionOf("CPU1")->trigger();
    return f.Code->Views().DasmWindow();
}

TSRCForm *OpenDemo(TMANForm &f)
{
    f.OpenSource(f.Project.ProjectDir + DemoSourceName, 1, 1, -1);
    TSRCForm *w = f.ActiveSource();
    if (w)
        w->Memo1()->SetTopLine(1);
    return w;
}

TEST(CodeViewMouse, TheSourcePopupActsOnTheRightClickedLine)
{
    TIdeBench b;
    TMANForm &f = StartLarge(b);
    ASSERT_TRUE(b.Make());
    TSRCForm *w = OpenDemo(f);
    ASSERT_NE(w, nullptr);
    TOvcTextFileEditor *memo = w->Memo1();
    const std::string file = w->FileName();
    const int clicked = TIdeBench::DemoLine("MOV     R6,#0");
    const int port = TIdeBench::DemoLine("MOV     P1,A");
    const int inc = TIdeBench::DemoLine("INC     R7");

    // Left click on one line, right click on another: Toggle breakpoint
    // marks the right-clicked line; the caret stays where it was.
    ClickAt(memo->viewport(), Qt::LeftButton, PointOf(memo, clicked, 12));
    ASSERT_EQ(memo->Core().CaretLine(), clicked);
    ClickAt(memo->viewport(), Qt::RightButton, PointOf(memo, inc, 12));
    ASSERT_TRUE(ChooseFromPopup(b, w->PopupMenu(), QString::fromStdString(GetMessageText(749, false))));
    EXPECT_EQ(f.Code->Lists().BreakStateOfLine(file, inc) != 0, true);
    EXPECT_EQ(f.Code->Lists().BreakStateOfLine(file, clicked), 0);
    EXPECT_EQ(memo->Core().CaretLine(), clicked);

    // Set PC: the right-clicked line's address.
    const int incAddress = f.Code->Views().GetNPC(file, inc);
    ASSERT_GT(incAddress, 0);
    ASSERT_NE(incAddress, f.Code->Views().GetNPC(file, clicked));
    ClickAt(memo->viewport(), Qt::RightButton, PointOf(memo, inc, 12));
    ASSERT_TRUE(ChooseFromPopup(b, w->PopupMenu(), QString::fromStdString(GetMessageText(748, false))));
    EXPECT_TRUE(b.WaitFor([&] { return int(f.Debug.State().TargetPC) == incAddress; }));

    // Add to watch: the word under the right click, not the left-clicked one.
    ClickAt(memo->viewport(), Qt::RightButton, PointOf(memo, port, 18)); // in P1
    EXPECT_EQ(w->CaretExpr(), "P1");
    ASSERT_TRUE(ChooseFromPopup(b, w->PopupMenu(), QString::fromStdString(GetMessageText(625, false))));
    ASSERT_FALSE(f.Project.Watches.empty());
    EXPECT_EQ(f.Project.Watches.front().Expression, "P1");

    // A right click on the marker margin leaves the line last clicked in
    // the text (the Add to watch line).
    ClickAt(memo->viewport(), Qt::RightButton, QPoint(5, PointOf(memo, clicked, 1).y()));
    ASSERT_TRUE(ChooseFromPopup(b, w->PopupMenu(), QString::fromStdString(GetMessageText(749, false))));
    EXPECT_NE(f.Code->Lists().BreakStateOfLine(file, port), 0);
    EXPECT_EQ(f.Code->Lists().BreakStateOfLine(file, clicked), 0);
    EXPECT_NE(f.Code->Lists().BreakStateOfLine(file, inc), 0);
}

TEST(CodeViewMouse, TheDisassemblyPopupActsOnTheRightClickedLine)
{
    TIdeBench b;
    TMANForm &f = StartLarge(b);
    TDASMForm *d = BuildAndOpenCpu(b, f);
    ASSERT_NE(d, nullptr);
    TOvcTextFileEditor *e = d->DASMemo();
    ASSERT_TRUE(b.WaitFor([&] { return e->isVisible() && e->viewport()->height() > 8 * e->LineHeight(); }));
    const int top = e->Core().TopLine();
    const int marginLine = top + 2, rightLine = top + 5;
    const int marginAddress = f.Code->Views().DasmLineToAddr(marginLine);
    const int rightAddress = f.Code->Views().DasmLineToAddr(rightLine);
    ASSERT_GE(marginAddress, 0);
    ASSERT_GT(rightAddress, marginAddress);

    // A margin click sets a breakpoint on its line; a right click on another
    // line and Set PC takes that line's address.
    ClickAt(e->viewport(), Qt::LeftButton, QPoint(5, PointOf(e, marginLine, 1).y()));
    EXPECT_TRUE(f.Code->Lists().IsBreakAddress(marginAddress));
    ClickAt(e->viewport(), Qt::RightButton, PointOf(e, rightLine, 20));
    ASSERT_TRUE(ChooseFromPopup(b, d->PopupMenu(), QString::fromStdString(GetMessageText(748, false))));
    EXPECT_TRUE(b.WaitFor([&] { return int(f.Debug.State().TargetPC) == rightAddress; }));

    // Toggle breakpoint from the popup: the right-clicked line too.
    ClickAt(e->viewport(), Qt::RightButton, PointOf(e, rightLine, 20));
    ASSERT_TRUE(ChooseFromPopup(b, d->PopupMenu(), QString::fromStdString(GetMessageText(749, false))));
    EXPECT_TRUE(f.Code->Lists().IsBreakAddress(rightAddress));
    EXPECT_TRUE(f.Code->Lists().IsBreakAddress(marginAddress));
}

// The tab of a window in the tab row (-1 when none).
int TabOf(QTabBar *tabs, const QString &text)
{
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == text)
            return i;
    return -1;
}

TEST(CodeViewMouse, EveryCodeWindowHasATabWhosePopupIsTheWindows)
{
    TIdeBench b;
    TMANForm &f = StartLarge(b);
    TSRCForm *w = OpenDemo(f);
    ASSERT_NE(w, nullptr);
    f.ActionOf("CPU1")->trigger();
    TDASMForm *d = f.Code->Views().DasmWindow();
    ASSERT_NE(d, nullptr);
    QTabBar *tabs = f.MdiTabs->HostTab();
    ASSERT_TRUE(b.WaitFor([&] { return tabs->count() == 2; }));
    const int sourceTab = TabOf(tabs, DemoSourceName), dasmTab = TabOf(tabs, "Disassembly");
    ASSERT_GE(sourceTab, 0);
    ASSERT_GE(dasmTab, 0);
    EXPECT_EQ(tabs->currentIndex(), dasmTab);

    // The source tab's popup: the source window's own, with its Close item.
    ClickAt(tabs, Qt::RightButton, tabs->tabRect(sourceTab).center());
    ASSERT_TRUE(b.WaitFor([&] { return QApplication::activePopupWidget() == w->PopupMenu(); }, 20000))
        << (QApplication::activePopupWidget() ? QApplication::activePopupWidget()->metaObject()->className() : "none");
    EXPECT_EQ(f.Code->ActiveSource(), w);
    const QString closeSource = QString::fromStdString(GetMessageText(1467, false)) + " \"" + DemoSourceName + "\"";
    QAction *close = ItemOf(w->PopupMenu(), closeSource);
    ASSERT_NE(close, nullptr);
    EXPECT_NE(ItemOf(w->PopupMenu(), QString::fromStdString(GetMessageText(749, false))), nullptr);
    QTest::keyClick(w->PopupMenu(), Qt::Key_Escape);
    ASSERT_TRUE(b.WaitFor([&] { return !QApplication::activePopupWidget(); }));

    // The disassembly tab's popup: the disassembly window's, Close first.
    ClickAt(tabs, Qt::RightButton, tabs->tabRect(dasmTab).center());
    ASSERT_TRUE(b.WaitFor([&] { return QApplication::activePopupWidget() == d->PopupMenu(); }));
    EXPECT_EQ(f.MDIHost->activeSubWindow()->widget(), d);
    const QString closeDasm = QString::fromStdString(GetMessageText(1467, false)) + " Disassembly";
    ASSERT_NE(ItemOf(d->PopupMenu(), closeDasm), nullptr);
    EXPECT_EQ(d->PopupMenu()->actions().first()->text(), closeDasm);

    // Its Close closes the window and its tab goes.
    ASSERT_TRUE(ChooseFromPopup(b, d->PopupMenu(), closeDasm));
    EXPECT_TRUE(b.WaitFor([&] { return tabs->count() == 1 && !f.Code->Views().DasmOpen(); }));
    EXPECT_EQ(tabs->tabText(0), DemoSourceName);
    // The source's Close likewise.
    ClickAt(tabs, Qt::RightButton, tabs->tabRect(0).center());
    QPointer<TSRCForm> closing = w;
    ASSERT_TRUE(ChooseFromPopup(b, w->PopupMenu(), closeSource));
    EXPECT_TRUE(b.WaitFor([&] { return tabs->count() == 0 && f.MDIHost->subWindowList().isEmpty() && !closing; }));
}

// orlotool's lines for a range of the code image, written as HEX.
std::vector<std::string> ToolLines(TIdeBench &b, TMANForm &f, const std::string &chip, uint16_t from, uint16_t to)
{
    const fs::path hex = b.dir / "code.hex";
    test::WriteFileText(hex, ComposeIntelHex(f.Debug.Images().CodeImage.data(), 0, 0x1FF));
    const auto r = test::RunProgram(test::ProgramPath("orlotool"),
                                    {"dasm", hex.string(), HexWord(from) + "H", HexWord(to) + "H", "--chip", chip});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);)
        if (!l.empty())
            lines.push_back(l);
    return lines;
}

TEST(CodeViewMouse, TheDisassemblyWindowNamesRegistersAsOrlotoolDoes)
{
    TIdeBench b;
    TMANForm &f = StartLarge(b);
    TDASMForm *d = BuildAndOpenCpu(b, f);
    ASSERT_NE(d, nullptr);
    f.GotoPC(0x100, -1);
    TDasmLines &lines = f.Code->Views().DasmLines();
    const int first = d->DASMemo()->Core().TopLine();
    std::vector<std::string> shown;
    for (int line = first; int(shown.size()) < 12; ++line) {
        const int a = lines.DasmLineToAddr(line);
        ASSERT_GE(a, 0);
        shown.push_back(lines.Disassemble(a));
    }
    ASSERT_EQ(lines.DasmLineToAddr(first), 0x100);
    const int last = lines.DasmLineToAddr(first + 11);
    const std::vector<std::string> tool = ToolLines(b, f, f.ViewSet->ChipName(), 0x100, uint16_t(last));
    ASSERT_GE(tool.size(), shown.size());
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i], tool[i]);
    // The demo uses the chip's own SP and P1.
    EXPECT_NE(shown[0].find("MOV   SP, #60H"), std::string::npos) << shown[0];
    bool p1 = false;
    for (const auto &s : shown)
        p1 = p1 || s.find("MOV   P1, A") != std::string::npos;
    EXPECT_TRUE(p1);
}

TEST(CodeViewMouse, TabCaptionAndStatusFollowSaveCloseAndProjectSwitch)
{
    TIdeBench b;
    TMANForm &f = StartLarge(b);
    QTabBar *tabs = f.MdiTabs->HostTab();
    auto status = [&] { return f.StatusPanel(7).toStdString(); };
    auto modified = [&] { return status().find("Modified") != std::string::npos; };

    // A new window's tab reads its NONAME name.
    f.ActionOf("New1")->trigger();
    TSRCForm *w = f.ActiveSource();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(b.WaitFor([&] { return tabs->count() == 1 && tabs->tabText(0) == "NONAME1"; }));
    QTest::keyClicks(w->Memo1(), "x");
    ASSERT_TRUE(b.WaitFor(modified));

    // Save as: the tab reads the new name, the status no longer "Modified".
    const std::string saved = f.Project.ProjectDir + "saved.asm";
    b.prompt.textAnswers = {saved};
    f.ActionOf("SaveFileas1")->trigger();
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_TRUE(b.WaitFor([&] { return tabs->count() == 1 && tabs->tabText(0) == "saved.asm"; }));
    EXPECT_FALSE(modified()) << status();
    EXPECT_NE(status().find("1:2"), std::string::npos) << status();

    // Save: the same.
    QTest::keyClicks(w->Memo1(), "y");
    ASSERT_TRUE(b.WaitFor(modified));
    f.ActionOf("SaveFile1")->trigger();
    EXPECT_EQ(test::ReadFileText(saved).substr(0, 2), "xy");
    EXPECT_FALSE(modified()) << status();

    // 63 lines pasted: the caret's line stays in view.
    std::string many;
    for (int i = 1; i <= 63; ++i)
        many += "\tNOP\t; " + std::to_string(i) + "\n";
    QApplication::clipboard()->setText(QString::fromStdString(many));
    f.ActionOf("Paste1")->trigger();
    const TEditorCore &core = w->Memo1()->Core();
    EXPECT_EQ(core.CaretLine(), 64);
    EXPECT_GE(core.CaretLine(), core.TopLine());
    EXPECT_LT(core.CaretLine(), core.TopLine() + core.Rows());
    EXPECT_GT(core.TopLine(), 1);

    // Closed without saving: the status shows nothing of it.
    ASSERT_TRUE(b.WaitFor(modified));
    b.prompt.buttonAnswers = {BtnNo};
    f.MDIHost->activeSubWindow()->close();
    ASSERT_TRUE(b.WaitFor([&] { return f.MDIHost->subWindowList().isEmpty(); }));
    EXPECT_TRUE(b.WaitFor([&] { return status().empty(); })) << status();

    // Another project: the old window's position and PC go with it.
    TSRCForm *demo = OpenDemo(f);
    ASSERT_NE(demo, nullptr);
    demo->Memo1()->GotoLineCol(5, 3);
    ASSERT_TRUE(b.WaitFor([&] { return status().find("5:3") != std::string::npos; })) << status();
    b.prompt.buttonAnswers.clear();
    f.ActionOf("Closeproject1")->trigger();
    ASSERT_TRUE(b.WaitFor([&] { return f.MDIHost->subWindowList().isEmpty(); }));
    EXPECT_TRUE(b.WaitFor([&] { return status().empty(); })) << status();
}

// A caption as the user reads it: no accelerator, no dots.
QString Plain(QString caption)
{
    caption = caption.section('\t', 0, 0).remove('&').trimmed();
    while (caption.endsWith('.'))
        caption.chop(1);
    return caption.trimmed();
}

void CollectKeys(QMenu *menu, std::map<QString, std::set<QString>> &byKey,
                 std::map<QString, std::set<QString>> &byCaption)
{
    for (QAction *a : menu->actions()) {
        if (a->menu()) {
            CollectKeys(a->menu(), byKey, byCaption);
            continue;
        }
        if (!a->isVisible() || a->isSeparator())
            continue;
        QString key = a->shortcut().toString();
        if (key.isEmpty())
            key = a->text().section('\t', 1);
        if (key.isEmpty())
            continue;
        key = QKeySequence(key).toString();
        byKey[key].insert(Plain(a->text()));
        byCaption[Plain(a->text())].insert(key);
    }
}

TEST(CodeViewMouse, EveryMenuShowsOneKeyPerCommandAndTheKeysWork)
{
    TIdeBench b;
    TMANForm &f = StartLarge(b);
    ASSERT_TRUE(b.Make());
    TSRCForm *w = OpenDemo(f);
    ASSERT_NE(w, nullptr);
    f.ActionOf("CPU1")->trigger();
    TDASMForm *d = f.Code->Views().DasmWindow();
    ASSERT_NE(d, nullptr);
    std::map<QString, std::set<QString>> byKey, byCaption;
    for (QAction *top : f.menuBar()->actions())
        if (QMenu *m = top->menu()) {
            emit m->aboutToShow();
            CollectKeys(m, byKey, byCaption);
        }
    w->PreparePopup(QPoint(-1, -1));
    CollectKeys(w->PopupMenu(), byKey, byCaption);
    d->PreparePopup(QPoint(-1, -1));
    CollectKeys(d->PopupMenu(), byKey, byCaption);
    for (const auto &[key, captions] : byKey)
        EXPECT_EQ(captions.size(), 1u) << key.toStdString() << ": " << QStringList(captions.begin(), captions.end()).join(" | ").toStdString();
    for (const auto &[caption, keys] : byCaption)
        EXPECT_EQ(keys.size(), 1u) << caption.toStdString() << ": " << QStringList(keys.begin(), keys.end()).join(" | ").toStdString();
    // The menus and popups show the keys of the main window's key table.
    for (QMenu *popup : {w->PopupMenu(), d->PopupMenu()})
        EXPECT_EQ(ItemOf(popup, QString::fromStdString(GetMessageText(748, false)))->text().section('\t', 1), "Ctrl+F3");
    EXPECT_EQ(ItemOf(w->PopupMenu(), QString::fromStdString(GetMessageText(715, false)))->text().section('\t', 1), "Ctrl+F");
    EXPECT_EQ(f.ActionOf("SetPC1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F3));
    EXPECT_EQ(f.ActionOf("EditWatch1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F5));
    EXPECT_TRUE(byCaption.count(Plain(QString::fromStdString(GetMessageText(625, false))))); // Add to watch
    EXPECT_EQ(*byCaption[Plain(QString::fromStdString(GetMessageText(625, false)))].begin(), "Ctrl+F7");

    // The keys the popup shows work in the editor: Ctrl+F7 adds the word
    // under the caret, Ctrl+F3 sets the PC to the caret's line.
    f.activateWindow();
    w->Memo1()->setFocus();
    const int port = TIdeBench::DemoLine("MOV     P1,A");
    w->Memo1()->GotoLineCol(port, 17);
    QTest::keyClick(w->Memo1(), Qt::Key_Right);
    ASSERT_EQ(w->CaretExpr(), "P1");
    const size_t watches = f.Project.Watches.size();
    QTest::keyClick(w->Memo1(), Qt::Key_F7, Qt::ControlModifier);
    ASSERT_EQ(f.Project.Watches.size(), watches + 1);
    EXPECT_EQ(f.Project.Watches.front().Expression, "P1");
    QTest::keyClick(w->Memo1(), Qt::Key_F3, Qt::ControlModifier);
    EXPECT_TRUE(b.WaitFor([&] { return int(f.Debug.State().TargetPC) == f.Code->Views().GetNPC(w->FileName(), port); }));
}

TEST(CodeViewMouse, WindowCpuOpensTheRegisterViewsAQuarterWide)
{
    TIdeBench b;
    TMANForm &f = StartLarge(b);
    QDockWidget *sfr = f.View(TagSfr), *reg = f.View(TagRegisters);
    ASSERT_FALSE(sfr->isVisible());
    ASSERT_FALSE(reg->isVisible());
    // Window > CPU from the menu bar: SFR on the right, REG on the left,
    // each panel opened empty to a quarter of the window; the disassembly
    // window in the middle keeps the rest.
    QMenu *window = f.findChild<QMenu *>("View1");
    ASSERT_NE(window, nullptr);
    emit window->aboutToShow();
    f.ActionOf("CPU1")->trigger();
    ASSERT_TRUE(b.WaitFor([&] { return sfr->isVisible() && reg->isVisible(); }));
    const int quarter = f.width() / 4;
    EXPECT_TRUE(b.WaitFor([&] { return sfr->width() == quarter && reg->width() == quarter; }, 20000))
        << "window " << f.width() << ", SFR " << sfr->width() << ", REG " << reg->width();
    EXPECT_EQ(f.dockWidgetArea(f.View(TagSfr)), Qt::RightDockWidgetArea);
    EXPECT_EQ(f.dockWidgetArea(f.View(TagRegisters)), Qt::LeftDockWidgetArea);
    EXPECT_GE(f.MDIHost->width(), f.width() / 2 - 20);
}

} // namespace
} // namespace orlo
