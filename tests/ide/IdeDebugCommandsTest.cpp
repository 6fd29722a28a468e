// The main window's own debug commands: automatic trace and step, run
// without breakpoints, the Emulator menu with the emulator options, Goto PC
// line, disassemble to file (against orlotool dasm) and the caret hint's age.
#include "IdeBench.h"

#include "common/Helpers.h"
#include "mcs51/MemoryImages.h"
#include "editor/forms/BreakListWindows.h"
#include "editor/forms/DasmWindow.h"
#include "editor/forms/DisasmDialog.h"
#include "editor/forms/SourceWindow.h"
#include "ide/DemoProject.h"
#include "ide/forms/MainSource.h"
#include "ide/forms/IdeViews.h"
#include "views/forms/RegisterForms.h"
#include "builder/forms/ProjectOptionsDialog.h"
#include "support/ChineseStyleWindows.h"
#include "support/IdeDebugAccess.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QStatusBar>
#include <QTableWidget>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QMenu>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolTip>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <set>

namespace fs = std::filesystem;

namespace orlo {
namespace {

std::vector<std::string> ItemNames(QMenu *menu)
{
    std::vector<std::string> names;
    for (QAction *a : menu->actions())
        if (!a->isSeparator())
            names.push_back(a->menu() ? a->menu()->objectName().toStdString() : a->objectName().toStdString());
    return names;
}

size_t IndexOf(const std::vector<std::string> &v, const std::string &s)
{
    return size_t(std::find(v.begin(), v.end(), s) - v.begin());
}

// In Chinese the texts the windows put together at run time keep the house
// style of the catalogues: the main window with its menus and views, and
// the emulator options dialog, whose "Auto Enable Int" joins the debug
// pin's vector in brackets.
TEST(IdeDebugCommands, ChineseWindowsKeepTheHouseStyle)
{
    test::TIdeBench b;
    b.startLanguage = 1;
    b.keepLanguage = true;
    TMANForm &f = b.Start(true, b.DemoProject());
    ASSERT_TRUE(f.Chinese());
    for (QMenu *m : f.findChildren<QMenu *>())
        emit m->aboutToShow(); // the captions menus set as they open
    for (const std::string &fault : test::WindowStyleFaults(f))
        ADD_FAILURE() << fault;

    std::vector<std::string> dialog;
    bool seen = false;
    {
        ScopedModalRunner runner([&](QDialog &d) {
            if (qobject_cast<TPrjOptF *>(&d)) {
                seen = true;
                dialog = test::WindowStyleFaults(d);
                QStringList boxes;
                for (const QCheckBox *c : d.findChildren<QCheckBox *>())
                    boxes << c->text();
                EXPECT_TRUE(boxes.contains(QString::fromUtf8("自动允许中断 (0003H)"))) << boxes.join("|").toStdString();
            }
            return int(QDialog::Rejected);
        });
        f.ActionOf("ProjectOption")->trigger();
    }
    ASSERT_TRUE(seen);
    for (const std::string &fault : dialog)
        ADD_FAILURE() << fault;
}

TEST(IdeDebugCommands, MenusAndButtonsCarryTheCommandsInBothLanguages)
{
    test::TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    auto *hardware = f.findChild<QMenu *>("Hardware");
    ASSERT_NE(hardware, nullptr);
    // The Emulator menu: options, analyser settings, editor options, in this order.
    const auto items = ItemNames(hardware);
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items[0], "ProjectOption");
    EXPECT_LT(IndexOf(items, "TracerLogicanalyzer"), IndexOf(items, "ColorSet"));
    EXPECT_LT(IndexOf(items, "ColorSet"), items.size());
    // Auto Trace/Step between Pause and Reset; Goto PC line in Search;
    // Disassemble in File before the recent list.
    const auto run = ItemNames(f.findChild<QMenu *>("Run1"));
    EXPECT_EQ(IndexOf(run, "AutoRun1"), IndexOf(run, "Pause1") + 1);
    EXPECT_EQ(IndexOf(run, "Reset1"), IndexOf(run, "AutoRun1") + 1);
    EXPECT_EQ(IndexOf(run, "SetPC1"), IndexOf(run, "Reset1") + 1);
    EXPECT_LT(IndexOf(ItemNames(f.findChild<QMenu *>("Search1")), "GotoPC1"), run.size() + 100);
    const auto file = ItemNames(f.findChild<QMenu *>("File1"));
    EXPECT_EQ(IndexOf(file, "ReOpen1"), IndexOf(file, "Disassemble1") + 1);
    EXPECT_EQ(f.ActionOf("GotoPC1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));

    struct TCase {
        const char *name;
        const char *en, *zh;
        bool tip;
    };
    const TCase cases[] = {
        {"ProjectOption", "Emulator option...", "仿真器设置...", false},
        {"AutoRun1", "&Auto Trace/Step", "自动单步(&A)", false},
        {"TraceInto1", "&Trace into", "单步跟踪(&T)", false},
        {"TraceBtn", "Trace into (F7)", "单步跟踪 (F7)", true},
        {"GotoPC1", "Goto &PC line", "转到 PC 所在行(&P)", false},
        {"Disassemble1", "Disassemble ...", "反汇编...", false},
        {"RunBrkBtn", "Run without breakpoint", "不带断点运行", true},
        {"ComBtn", "Emulator option", "仿真器设置", true},
    };
    for (bool zh : {false, true}) {
        f.SetLanguage(zh);
        EXPECT_EQ(hardware->title().toStdString(), zh ? "仿真器(&O)" : "Emulat&or");
        emit f.findChild<QMenu *>("Run1")->aboutToShow();
        // Edit watch reads as in the source popup (Add to watch is Ctrl+F7).
        EXPECT_EQ(f.ActionOf("EditWatch1")->text().toStdString(), zh ? "编辑观察项..." : "Edit watch...");
        EXPECT_EQ(f.ActionOf("AddWatch1")->text().toStdString(), zh ? "添加到观察窗口..." : "Add to watch...");
        for (const TCase &c : cases) {
            QAction *a = f.ActionOf(c.name);
            ASSERT_NE(a, nullptr) << c.name;
            EXPECT_EQ((c.tip ? a->toolTip() : a->text()).toStdString(), zh ? c.zh : c.en) << c.name;
        }
    }
    f.SetLanguage(false);
    // The connect button sits on the setup bar, up in simulator mode; the
    // run-without-breakpoints button on the debug bar after Run.
    QAction *com = f.ActionOf("ComBtn");
    auto *setup = f.findChild<QToolBar *>("ToolBar6");
    ASSERT_NE(setup, nullptr);
    EXPECT_TRUE(setup->actions().contains(com));
    EXPECT_FALSE(com->isChecked());
    auto *debug = f.findChild<QToolBar *>("ToolBar3");
    const auto bar = debug->actions();
    EXPECT_EQ(bar.indexOf(f.ActionOf("RunBrkBtn")), bar.indexOf(f.ActionOf("RunBtn")) + 1);
}

// Counts on R7 up to a limit with a breakpoint's line inside the loop, then
// stays in an endless jump.
const char *CountProgram = R"(        ORG     0
START:  MOV     R7,#5
        INC     R7
HERE:   SJMP    HERE
        END
)";

std::string WriteProgram(test::TIdeBench &b, const char *name, const char *source)
{
    std::string error;
    const std::string p = WriteAsmProject((b.dir / name).string(), std::string(name) + ".PRJ",
                                          std::string(name) + ".ASM", source, error);
    EXPECT_FALSE(p.empty()) << error;
    return p;
}

TEST(IdeDebugCommands, RunWithoutBreakpointsPassesThemAndOptionsWaitForTheStop)
{
    test::TIdeBench b;
    TMANForm &f = b.Start(true, WriteProgram(b, "COUNT", CountProgram));
    ASSERT_TRUE(b.Make());
    ASSERT_EQ(f.Debug.State().DebugInfoLoaded, 1);
    const std::string source = f.Project.ProjectDir + "COUNT.ASM";
    f.OpenSource(source, 3, 1, -1);
    TSRCForm *w = f.ActiveSource();
    ASSERT_NE(w, nullptr);
    f.ToggleBreakpoint();
    ASSERT_EQ(f.Lists().BreakList.size(), 1u);
    ASSERT_EQ(f.Lists().BreakList[0].Address, 2);

    // Run stops on the breakpoint ...
    int before = f.RefreshCount();
    f.ActionOf("RunBtn")->trigger();
    ASSERT_TRUE(b.WaitForStop(before));
    EXPECT_EQ(f.Debug.State().TargetPC, 2);
    EXPECT_EQ(f.Debug.ReadData(7), 5);

    // ... the button without breakpoints passes it (the pause finds the
    // program in its endless jump with the count done).
    before = f.RefreshCount();
    f.ResetBtnClick();
    ASSERT_TRUE(b.WaitForStop(before));
    before = f.RefreshCount();
    const uint32_t runs = SessionOf(f.Debug).Control().RunsStarted;
    f.ActionOf("RunBrkBtn")->trigger();
    ASSERT_TRUE(b.WaitFor([&] { return SessionOf(f.Debug).Control().RunsStarted != runs; }));
    EXPECT_FALSE(f.ActionOf("RunBrkBtn")->isEnabled());
    EXPECT_FALSE(f.ActionOf("AutoRun1")->isEnabled());
    EXPECT_FALSE(f.ActionOf("ComBtn")->isEnabled());
    // The Run menu as it opens: Pause alone, the watch commands included,
    // and their keys do nothing.
    QMenu *runMenu = f.findChild<QMenu *>("Run1");
    ASSERT_NE(runMenu, nullptr);
    auto enabledRunItems = [&] {
        emit runMenu->aboutToShow();
        QStringList on;
        for (QAction *a : runMenu->actions())
            if (!a->isSeparator() && a->isEnabled() && !a->objectName().isEmpty())
                on << a->objectName();
        return on;
    };
    EXPECT_EQ(enabledRunItems(), QStringList{"Pause1"});
    // (Asserted: an enabled command would open its box and wait for it.)
    ASSERT_FALSE(f.ActionOf("EditWatch1")->isEnabled());
    const bool watchShown = f.View(TagWatch) && f.View(TagWatch)->isVisible();
    for (int key : {Qt::Key_F5, Qt::Key_F7}) {
        QTest::keyClick(&f, Qt::Key(key), Qt::ControlModifier);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(f.View(TagWatch) && f.View(TagWatch)->isVisible(), watchShown) << "the key opened the watch window";
    }

    // The emulator options while it runs: message 823 and nothing else.
    b.prompt.records.clear();
    f.ActionOf("ProjectOption")->trigger();
    ASSERT_EQ(b.prompt.records.size(), 1u);
    EXPECT_EQ(b.prompt.records[0].text, "You can not change Emulator option while program is running");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    f.PauseBtnClick();
    ASSERT_TRUE(b.WaitForStop(before));
    EXPECT_EQ(f.Debug.State().TargetPC, 3);
    EXPECT_EQ(f.Debug.ReadData(7), 6);
    EXPECT_TRUE(f.ActionOf("RunBrkBtn")->isEnabled());
    const QStringList stopped = enabledRunItems();
    EXPECT_FALSE(stopped.contains("Pause1"));
    for (const char *name : {"Run2", "TraceInto1", "EditWatch1", "Reset1"})
        EXPECT_TRUE(stopped.contains(name)) << name;
    w->Memo1()->Core().SetModified(false);
}

// The worker owns the memory images during a run: the façade's writes of
// them are refused while it runs (nothing done), and done once it stopped.
TEST(IdeDebugCommands, MemoryWritesRefusedWhileTheTargetRuns)
{
    test::TIdeBench b;
    TMANForm &f = b.Start(true, WriteProgram(b, "COUNT", CountProgram));
    ASSERT_TRUE(b.Make());
    const uint32_t runs = SessionOf(f.Debug).Control().RunsStarted;
    int before = f.RefreshCount();
    f.ActionOf("RunBtn")->trigger();
    ASSERT_TRUE(b.WaitFor([&] { return SessionOf(f.Debug).Control().RunsStarted != runs; }));
    ASSERT_FALSE(f.Debug.Control()->IsIdle());
    EXPECT_FALSE(f.Debug.MarkAllMemoryValid());
    EXPECT_FALSE(f.Debug.BeginMemoryRefresh());
    EXPECT_TRUE(f.Debug.BuildCodeImage().empty());
    f.ActionOf("PauseBtn")->trigger();
    ASSERT_TRUE(b.WaitForStop(before));
    ASSERT_TRUE(f.Debug.Control()->IsIdle());
    EXPECT_TRUE(f.Debug.MarkAllMemoryValid());
    EXPECT_TRUE(f.Debug.BeginMemoryRefresh());
    const std::span<uint8_t> code = f.Debug.BuildCodeImage();
    EXPECT_EQ(code.data(), f.Debug.Images().CodeImage.data());
    EXPECT_EQ(code.size(), f.Debug.Images().CodeImage.size());
}

// While the target runs, the commands and buttons that would start, change
// or set up a run are off and Pause is on, on the bars as in the menus; at
// the stop it is the other way round. Nothing else changes.
TEST(IdeDebugCommands, CommandsAndButtonsOffWhileTheTargetRuns)
{
    test::TIdeBench b;
    TMANForm &f = b.Start(true, WriteProgram(b, "COUNT", CountProgram));
    ASSERT_TRUE(b.Make());
    auto enabled = [&] {
        std::set<std::string> on;
        for (QAction *a : f.findChildren<QAction *>())
            if (!a->objectName().isEmpty() && a->isEnabled())
                on.insert(a->objectName().toStdString());
        return on;
    };
    auto difference = [](const std::set<std::string> &x, const std::set<std::string> &y) {
        std::set<std::string> d;
        std::set_difference(x.begin(), x.end(), y.begin(), y.end(), std::inserter(d, d.end()));
        return d;
    };
    const uint32_t runs = SessionOf(f.Debug).Control().RunsStarted;
    int before = f.RefreshCount();
    f.ActionOf("RunBtn")->trigger();
    // (The window shows the run once Pause is on.)
    ASSERT_TRUE(b.WaitFor([&] { return SessionOf(f.Debug).Control().RunsStarted != runs && f.ActionOf("Pause1")->isEnabled(); }));
    const std::set<std::string> running = enabled();
    f.ActionOf("PauseBtn")->trigger();
    ASSERT_TRUE(b.WaitForStop(before));
    const std::set<std::string> stopped = enabled();
    EXPECT_EQ(difference(stopped, running),
              (std::set<std::string>{"ResetBtn", "RunBtn", "RunBrkBtn", "TraceBtn", "StepBtn", "ComBtn", "MakeBtn",
                                     "Run2", "TraceInto1", "StepOver1", "RuntoCursor1", "ShowExec1", "SetPC1",
                                     "Reset1", "ToggleBreak1", "ClearBreaks1", "EditWatch1", "AutoRun1", "Make1"}));
    EXPECT_EQ(difference(running, stopped), (std::set<std::string>{"PauseBtn", "Pause1"}));
}

// The PCs of n traces from the reset.
std::vector<uint16_t> TracePath(test::TIdeBench &b, int n)
{
    TMANForm &f = *b.form;
    int before = f.RefreshCount();
    f.ResetBtnClick();
    EXPECT_TRUE(b.WaitForStop(before));
    std::vector<uint16_t> path;
    for (int i = 0; i < n; ++i) {
        before = f.RefreshCount();
        f.TraceBtnClick();
        EXPECT_TRUE(b.WaitForStop(before));
        path.push_back(f.Debug.State().TargetPC);
    }
    return path;
}

// Lets the timer repeat the last command until `stops` stops were shown;
// the PCs seen at the stops (each stop's refresh is awaited).
std::vector<uint16_t> AutoStops(test::TIdeBench &b, int stops)
{
    TMANForm &f = *b.form;
    std::vector<uint16_t> seen;
    int last = f.RefreshCount();
    f.ActionOf("AutoRun1")->trigger();
    EXPECT_EQ(f.Debug.State().AutoRunOn, 1);
    EXPECT_TRUE(b.WaitFor([&] {
        if (f.RefreshCount() != last && f.Debug.Control()->IsIdle() &&
            f.Debug.State().RefreshState == RefreshIdle) {
            last = f.RefreshCount();
            if (seen.empty() || seen.back() != f.Debug.State().TargetPC)
                seen.push_back(f.Debug.State().TargetPC);
        }
        return int(seen.size()) >= stops;
    }));
    f.PauseBtnClick();
    EXPECT_TRUE(b.WaitFor([&] { return f.Debug.Control()->IsIdle(); }));
    return seen;
}

TEST(IdeDebugCommands, AutoTraceAndStepRepeatTheLastCommandUntilPaused)
{
    test::TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    ASSERT_TRUE(b.Make());
    const std::string source = f.Project.ProjectDir + DemoSourceName;
    const int doubleLine = test::TIdeBench::DemoLine("DOUBLE: RL");
    const int doubleAt = f.Code->Views().GetNPC(source, doubleLine);
    ASSERT_GT(doubleAt, 0);

    // Auto trace: the stops of single traces, in order, into DOUBLE too.
    const auto path = TracePath(b, 40);
    TracePath(b, 1);
    const auto traced = AutoStops(b, 8);
    ASSERT_GE(traced.size(), 8u);
    size_t at = 0;
    for (uint16_t pc : traced) {
        while (at < path.size() && path[at] != pc)
            ++at;
        ASSERT_LT(at, path.size()) << "a stop no trace reaches: " << HexWord(pc);
    }
    EXPECT_NE(std::find(traced.begin(), traced.end(), uint16_t(doubleAt)), traced.end());

    // Ended by the pause: the timer steps no more.
    EXPECT_EQ(f.Debug.State().AutoRunOn, 0);
    const uint16_t pc = f.Debug.State().TargetPC;
    for (int i = 0; i < 3; ++i)
        f.Debug.Control()->Timer1Timer();
    EXPECT_TRUE(f.Debug.Control()->IsIdle());
    EXPECT_EQ(f.Debug.State().TargetPC, pc);

    // Auto step after a step over: never inside DOUBLE.
    int before = f.RefreshCount();
    f.StepBtnClick();
    ASSERT_TRUE(b.WaitForStop(before));
    const auto stepped = AutoStops(b, 12);
    ASSERT_GE(stepped.size(), 12u);
    for (uint16_t s : stepped)
        EXPECT_TRUE(s < doubleAt || s > doubleAt + 1) << HexWord(s);
}

// The disassemble command writes what orlotool dasm writes for the range;
// a range beyond the code space is refused in the message window.
TEST(IdeDebugCommands, DisassembleToFileMatchesOrlotool)
{
    test::TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    ASSERT_TRUE(b.Make());
    const fs::path out = b.dir / "demo.lst";
    std::string start, end;
    f.DisassembleExec = [&](TDisAsm &d) {
        start = d.StartEdit()->text().toStdString();
        end = d.EndEdit()->text().toStdString();
        d.FileEdit()->setText(QString::fromStdString(out.string()));
        d.EndEdit()->setText("10000H");
        return true;
    };
    f.ActionOf("Disassemble1")->trigger();
    // The range of the build is offered.
    EXPECT_EQ(start, "0000H");
    EXPECT_EQ(end, HexWord(uint16_t(f.Assembler.CodeHigh)) + "H");
    EXPECT_FALSE(fs::exists(out));
    ASSERT_FALSE(f.Messages.Groups().empty());
    const auto &items = f.Messages.Groups().back().Items;
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.back().Text, "Object file address error");
    EXPECT_TRUE(f.ViewIfVisible(TagMessages));

    f.DisassembleExec = [&](TDisAsm &d) {
        // Plain addresses, as orlotool writes them without a chip.
        for (QCheckBox *c : d.findChildren<QCheckBox *>())
            if (c->text() == "Use Orlo's predefine")
                c->setChecked(false);
        d.StartEdit()->setText("100H");
        d.EndEdit()->setText("$118");
        d.SetMode(0);
        return true;
    };
    f.ActionOf("Disassemble1")->trigger();
    ASSERT_TRUE(fs::exists(out));
    // orlotool on the same bytes (written as HEX from the code image).
    const fs::path hex = b.dir / "demo_code.hex";
    {
        std::string text;
        const auto &code = f.Debug.Images().CodeImage;
        for (uint32_t a = 0; a < 0x200; a += 16) {
            char line[64];
            unsigned sum = 16 + (a >> 8) + (a & 0xFF);
            std::snprintf(line, sizeof line, ":10%04X00", unsigned(a));
            text += line;
            for (uint32_t i = 0; i < 16; ++i) {
                std::snprintf(line, sizeof line, "%02X", code[a + i]);
                text += line;
                sum += code[a + i];
            }
            std::snprintf(line, sizeof line, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
            text += line;
        }
        test::WriteFileText(hex, text + ":00000001FF\n");
    }
    const fs::path theirs = b.dir / "tool.lst";
    const auto r = test::RunProgram(test::ProgramPath("orlotool"),
                                    {"dasm", "--export", "listing", hex.string(), "100H", "118H", "--output",
                                     theirs.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(test::ReadFileText(out), test::ReadFileText(theirs));
}

// A hint goes with the next caret step that finds none, and a mouse move
// takes it away only once the timer has aged it.
TEST(IdeDebugCommands, TheCaretHintIsReplacedAndAgesAway)
{
    test::TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    ASSERT_TRUE(b.Make());
    const int line = test::TIdeBench::DemoLine("MOV     P1,A");
    TSRCForm *w = b.RunToDemoLine(line);
    ASSERT_NE(w, nullptr);
    auto *memo = w->Memo1();
    auto hint = [&] {
        memo->GotoLineCol(line, 10); // on MOV: the operand hint
        QTest::keyRelease(memo, Qt::Key_Right);
        return !w->HintText().isEmpty() && !memo->toolTip().isEmpty();
    };
    ASSERT_TRUE(hint());
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), w->HintText());
    // A step onto a blank line shows nothing and takes the shown hint away.
    memo->GotoLineCol(test::TIdeBench::DemoLine("ORG     0") - 1, 1);
    QTest::keyRelease(memo, Qt::Key_Right);
    EXPECT_TRUE(w->HintText().isEmpty());
    EXPECT_TRUE(memo->toolTip().isEmpty());
    // (It fades at once; left alone it would stay ten seconds.)
    EXPECT_TRUE(b.WaitFor([] { return !QToolTip::isVisible(); }, 5000));

    // New: a mouse move keeps it; aged by the timer (three ticks): gone.
    auto move = [&] {
        const QPointF at(80, 6);
        QMouseEvent e(QEvent::MouseMove, at, memo->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(memo->viewport(), &e);
    };
    ASSERT_TRUE(hint());
    move();
    EXPECT_FALSE(w->HintText().isEmpty());
    ASSERT_TRUE(b.WaitFor([&] {
        move();
        return w->HintText().isEmpty();
    }));
    EXPECT_TRUE(memo->toolTip().isEmpty());
    // (It fades at once; left alone it would stay ten seconds.)
    EXPECT_TRUE(b.WaitFor([] { return !QToolTip::isVisible(); }, 5000));

    // The disassembly window's operand hint ages the same way.
    f.OpenSubForm(TagDisassembly);
    TDASMForm *d = f.Code->Views().DasmWindow();
    ASSERT_NE(d, nullptr);
    d->ShowDasmAt(uint16_t(f.Debug.State().TargetPC), true);
    QApplication::processEvents();
    d->CaretStep(d->DASMemo()->Core().CaretLine());
    auto *dasm = d->DASMemo();
    ASSERT_FALSE(dasm->toolTip().isEmpty());
    auto moveOver = [&] {
        const QPointF at(80, 6);
        QMouseEvent e(QEvent::MouseMove, at, dasm->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(dasm->viewport(), &e);
    };
    moveOver();
    EXPECT_FALSE(dasm->toolTip().isEmpty());
    EXPECT_TRUE(b.WaitFor([&] {
        moveOver();
        return dasm->toolTip().isEmpty();
    }));
    memo->Core().SetModified(false);
}

} // namespace
} // namespace orlo

namespace orlo {
namespace {

// Answers the next emulator options dialog: the mode's radio button, then
// OK or Cancel (through a timer: the dialog is modal).
void AnswerOptions(const char *mode, bool ok)
{
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, mode, ok] {
        QWidget *d = QApplication::activeModalWidget();
        if (!qobject_cast<TPrjOptF *>(d))
            return;
        timer->stop();
        timer->deleteLater();
        for (QRadioButton *r : d->findChildren<QRadioButton *>())
            if (r->text() == mode)
                r->click();
        for (QPushButton *b : d->findChildren<QPushButton *>())
            if (b->text() == (ok ? "OK" : "Cancel"))
                b->click();
    });
    timer->start();
}

// Make, then one trace from the reset: the PC moves off 0.
void MakeAndTrace(test::TIdeBench &b)
{
    TMANForm &f = *b.form;
    ASSERT_TRUE(b.Make());
    ASSERT_EQ(f.Debug.State().DebugInfoLoaded, 1);
    int before = f.RefreshCount();
    f.TraceBtnClick();
    ASSERT_TRUE(b.WaitForStop(before));
    EXPECT_NE(f.Debug.State().TargetPC, 0);
    f.RefreshAllViews();
}

// The connect button's options switch between the simulator and the pod:
// each switch takes effect at once, and the views, the watch window and the
// source windows follow the new session.
TEST(IdeDebugCommands, TheOptionsSwitchBetweenSimulatorAndPod)
{
    test::TIdeBench b;
    b.OnPodSim([&] {
        TMANForm &f = b.Start(true, b.DemoProject());
        f.OpenSubForm(TagSfr);
        f.OpenSubForm(TagData);
        f.OpenSubForm(TagWatch);
        f.OpenSource(f.Project.ProjectDir + DemoSourceName, 1, 1, -1);
        ASSERT_TRUE(f.Debug.Simulator());
        ASSERT_NO_FATAL_FAILURE(MakeAndTrace(b));

        AnswerOptions("ORLO Pyxis", true);
        f.ActionOf("ComBtn")->trigger();
        ASSERT_FALSE(f.Debug.Simulator());
        ASSERT_FALSE(f.Debug.Session().LinkDown()) << "the pod did not answer";
        EXPECT_TRUE(f.ActionOf("ComBtn")->isChecked());
        EXPECT_NE(f.windowTitle().toStdString().find("Pyxis"), std::string::npos);
        ASSERT_NO_FATAL_FAILURE(MakeAndTrace(b));
        const std::string onPod = b.Registers();

        // Cancel changes nothing: the pod stays connected.
        AnswerOptions("ORLO Pyxis", false);
        f.ActionOf("ProjectOption")->trigger();
        EXPECT_FALSE(f.Debug.Simulator());
        EXPECT_FALSE(f.Debug.Session().LinkDown());

        AnswerOptions("Orlo simulator", true);
        f.ActionOf("ProjectOption")->trigger();
        ASSERT_TRUE(f.Debug.Simulator());
        EXPECT_FALSE(f.ActionOf("ComBtn")->isChecked());
        ASSERT_NO_FATAL_FAILURE(MakeAndTrace(b));
        // The same first trace in both modes.
        EXPECT_EQ(b.Registers(), onPod);
        // The caret step on a name still evaluates (the evaluator follows).
        TSRCForm *w = f.ActiveSource();
        ASSERT_NE(w, nullptr);
        const int line = test::TIdeBench::DemoLine("MOV     P1,A");
        w->Memo1()->GotoLineCol(line, 10);
        QTest::keyRelease(w->Memo1(), Qt::Key_Right);
        EXPECT_FALSE(w->HintText().isEmpty());
        w->Memo1()->Core().SetModified(false);
    });
}

} // namespace
} // namespace orlo

namespace orlo {
namespace {

int BreakMarkers(TSRCForm &w, int line)
{
    int n = 0;
    for (const TEditorMarker &m : w.Memo1()->Core().MarkerList())
        n += m.Kind == MarkerBreak && (line == 0 || m.Para == line);
    return n;
}

void SelectRow(TRecordListForm &list, int row)
{
    list.Grid()->setCurrentCell(row, 0);
    list.Grid()->setFocus();
}

// A source with CR-only line ends, its window closed: the breakpoint list
// (Window > Breakpoints) reads each line's text as the editor numbers it.
TEST(IdeDebugCommands, TheBreakpointListReadsLinesOfCrOnlySources)
{
    test::TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    const std::string other = f.Project.ProjectDir + "CRONLY.ASM";
    test::WriteFileText(other, "; cr only\r        NOP\r        INC     A\r        END\r");
    f.OpenSource(other, 1, 1, -1);
    TSRCForm *w = f.ActiveSource();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->FileName(), other);
    for (int line : {2, 3}) {
        w->Memo1()->GotoLineCol(line, 1);
        f.ActionOf("ToggleBreak1")->trigger();
    }
    ASSERT_EQ(f.Lists().BreakList.size(), 2u);
    delete f.MDIHost->currentSubWindow();
    ASSERT_EQ(f.Code->Views().FindSourceWindow(other), nullptr);
    f.ActionOf("BreakPoints1")->trigger();
    TRecordListForm &brk = *f.Code->Views().BreakListWindow();
    ASSERT_EQ(brk.Grid()->rowCount(), 2);
    EXPECT_EQ(brk.Grid()->item(0, 1)->text().toStdString(), "        NOP");
    EXPECT_EQ(brk.Grid()->item(0, 2)->text().toStdString(), "2");
    EXPECT_EQ(brk.Grid()->item(1, 1)->text().toStdString(), "        INC     A");
    EXPECT_EQ(brk.Grid()->item(1, 2)->text().toStdString(), "3");
}

// After a Make its result stands in the status bar, over the panels; the
// first step ends it, and the panels show the registers of that stop as the
// register view does.
TEST(IdeDebugCommands, TheStatusBarShowsTheRegistersFromTheFirstStepAfterMake)
{
    test::TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    f.OpenSubForm(TagRegisters);
    int before = f.RefreshCount();
    f.ActionOf("Make1")->trigger();
    ASSERT_TRUE(b.WaitForStop(before));
    QStatusBar *bar = f.statusBar();
    EXPECT_EQ(bar->currentMessage().toStdString(), "Make finished without errors");
    auto *pc = f.findChild<QLabel *>("Panel1");
    ASSERT_NE(pc, nullptr);
    EXPECT_FALSE(pc->isVisible());

    QTableWidget *reg = f.ViewSet->RegView->RegGrid;
    auto regValue = [&](const char *name) {
        for (int r = 0; r < reg->rowCount(); ++r)
            if (reg->item(r, 0) && reg->item(r, 0)->text() == name)
                return reg->item(r, 1)->text().toStdString();
        return std::string("(no row ") + name + ")";
    };
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step);
        before = f.RefreshCount();
        f.ActionOf("TraceInto1")->trigger();
        ASSERT_TRUE(b.WaitForStop(before));
        EXPECT_TRUE(bar->currentMessage().isEmpty()) << bar->currentMessage().toStdString();
        EXPECT_TRUE(pc->isVisible());
        EXPECT_EQ(f.StatusPanel(1).toStdString(), "PC: " + HexWord(f.Debug.State().TargetPC) + "H");
        EXPECT_NE(f.Debug.State().TargetPC, 0);
        EXPECT_EQ(f.StatusPanel(2).toStdString(), "DPTR: " + regValue("DPH") + regValue("DPL") + "H");
        EXPECT_EQ(f.StatusPanel(3).toStdString(), "A: " + regValue("A") + "H");
        EXPECT_EQ(f.StatusPanel(4).toStdString(), "PSW: " + regValue("PSW") + "H");
        EXPECT_EQ(f.StatusPanel(5).toStdString(), "SP: " + regValue("SP") + "H");
    }

    // A Make, then the user's Reset: the panels again.
    before = f.RefreshCount();
    f.ActionOf("Make1")->trigger();
    ASSERT_TRUE(b.WaitForStop(before));
    EXPECT_FALSE(bar->currentMessage().isEmpty());
    before = f.RefreshCount();
    f.ActionOf("Reset1")->trigger();
    ASSERT_TRUE(b.WaitForStop(before));
    EXPECT_TRUE(bar->currentMessage().isEmpty());
    EXPECT_TRUE(pc->isVisible());
    EXPECT_EQ(f.StatusPanel(1).toStdString(), "PC: 0000H");
}

// The list windows: other files' records and address breakpoints, a jump
// by a moved column, deletes through the window and for a closed file.
TEST(IdeDebugCommands, TheListWindowsJumpAndDelete)
{
    test::TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    ASSERT_TRUE(b.Make());
    const std::string source = f.Project.ProjectDir + DemoSourceName;
    const int port = test::TIdeBench::DemoLine("MOV     P1,A");
    const int inc = test::TIdeBench::DemoLine("INC     R7");
    f.OpenSource(source, 1, 1, -1);
    TSRCForm *w = f.ActiveSource();
    ASSERT_NE(w, nullptr);
    for (int line : {port, inc}) {
        w->Memo1()->GotoLineCol(line, 1);
        f.ToggleBreakpoint();
    }
    f.Lists().BreakList.push_back({f.Project.ProjectDir + "OTHER.A51", 3, -1, 0});
    f.Lists().ToggleDasmBreak(0x100);
    TRecordListForm &brk = *f.Code->Views().BreakListWindow();
    brk.RefreshList();
    // The .A51 record is kept but not listed; the address breakpoint last.
    ASSERT_EQ(brk.Grid()->rowCount(), 3);
    EXPECT_EQ(brk.Grid()->item(2, 0)->text(), "Disassembly");
    EXPECT_EQ(brk.Grid()->item(2, 3)->text(), "0100H");
    EXPECT_EQ(f.Lists().BreakList.size(), 3u);

    // An address breakpoint is not deleted from the list.
    SelectRow(brk, 2);
    QTest::keyClick(brk.Grid(), Qt::Key_Delete);
    EXPECT_EQ(f.Lists().DasmBreakList.size(), 1u);

    // With the Line column moved to the end, Enter still finds the line;
    // the jump goes into the history.
    brk.Grid()->horizontalHeader()->moveSection(2, 5);
    w->Memo1()->GotoLineCol(1, 1);
    SelectRow(brk, 1);
    QTest::keyClick(brk.Grid(), Qt::Key_Return);
    EXPECT_EQ(w->Memo1()->Core().CaretLine(), inc);
    f.btnBackClick();
    EXPECT_EQ(w->Memo1()->Core().CaretLine(), 1);

    // Delete on an open file's row: record and marker go together.
    SelectRow(brk, 0);
    QTest::keyClick(brk.Grid(), Qt::Key_Delete);
    EXPECT_EQ(BreakMarkers(*w, port), 0);
    EXPECT_EQ(BreakMarkers(*w, inc), 1);
    ASSERT_EQ(f.Lists().BreakList.size(), 2u);
    EXPECT_EQ(f.Lists().BreakList[0].Line, inc);
    EXPECT_EQ(brk.Grid()->rowCount(), 2);

    // A bookmark of a file that is not open: its record goes, and the file
    // opened later has no mark there.
    const std::string other = f.Project.ProjectDir + "B.ASM";
    test::WriteFileText(other, "; b\n        NOP\n        END\n");
    f.Lists().BookList.push_back({other, 2, 3, 1});
    TRecordListForm &mrk = *f.Code->Views().BookListWindow();
    mrk.RefreshList();
    ASSERT_EQ(mrk.Grid()->rowCount(), 1);
    EXPECT_EQ(mrk.Grid()->item(0, 3)->text(), "3");
    SelectRow(mrk, 0);
    QTest::keyClick(mrk.Grid(), Qt::Key_Delete);
    EXPECT_TRUE(f.Lists().BookList.empty());
    f.OpenSource(other, 1, 1, -1);
    TSRCForm *bw = f.ActiveSource();
    ASSERT_NE(bw, nullptr);
    EXPECT_EQ(bw->FileName(), other);
    EXPECT_FALSE(bw->Memo1()->Core().MarkerList()[3].IsSet());
    w->Memo1()->Core().SetModified(false);
}

} // namespace
} // namespace orlo

namespace orlo {
namespace {

int ExecMarks(TMANForm &f)
{
    int n = 0;
    for (TSRCForm *w : f.Code->SourceWindows())
        n += w->ExecLine() != 0;
    return n;
}

// Source navigation on the built-in assembler's line table: addresses to
// lines and back, names in another case, files that are missing or no
// sources, and the one execution mark.
TEST(IdeDebugCommands, SourceNavigation)
{
    test::TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    TCodeViews &v = f.Code->Views();
    // Without debug information: an address opens the disassembly window,
    // except address 0, which opens nothing.
    f.GotoPC(0, -1);
    EXPECT_FALSE(v.DasmOpen());
    EXPECT_TRUE(f.MDIHost->subWindowList().isEmpty());
    f.GotoPC(0x100, -1);
    EXPECT_TRUE(v.DasmOpen());
    delete f.MDIHost->currentSubWindow();
    ASSERT_FALSE(v.DasmOpen());

    ASSERT_TRUE(b.Make());
    const std::string dir = f.Project.ProjectDir;
    const int start = test::TIdeBench::DemoLine("START:  MOV");
    // A name in another case opens the file with its real name.
    f.OpenSource("demo.asm", start, 1, -1);
    TSRCForm *w = f.ActiveSource();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->FileName(), dir + DemoSourceName);
    EXPECT_EQ(f.GetPC(start, true), 0x100);
    EXPECT_EQ(f.GetPC(test::TIdeBench::DemoLine("; P1 and SP"), true), 0xFFFF);

    std::string file, text;
    ASSERT_TRUE(v.FoundSourceD(0x100, file, text));
    EXPECT_EQ(text, "START:  MOV     SP,#60H");
    EXPECT_FALSE(v.FoundSourceD(0x0050, file, text)); // no code there
    EXPECT_TRUE(file.empty() && text.empty());

    // Texts of lines: a .TXT file gives none; a file that cannot be opened
    // gives the name looked for and the line.
    test::WriteFileText(dir + "NOTE.TXT", "text\n");
    EXPECT_EQ(v.SourceLineText(dir + "NOTE.TXT", 1), "");
    EXPECT_EQ(v.ShowSourceLineText("NOPE.ASM", 5), dir + "NOPE.ASM line 5");
    // Only what the list shows is read: a 4 GB line (a sparse file) costs no
    // memory (the child's address space is held to 1 GB more than it has),
    // and a FIFO is no source at all.
    {
        const std::string huge = dir + "HUGE.ASM";
        test::WriteFileText(huge, "");
        std::filesystem::resize_file(huge, uint64_t(4) << 30);
        std::ofstream(huge, std::ios::in | std::ios::out | std::ios::binary).write("\tNOP ; x\r\n", 11);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            long pages = 0;
            std::ifstream("/proc/self/statm") >> pages;
            const rlim_t have = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
            struct rlimit limit {
                have + (rlim_t(1) << 30), have + (rlim_t(1) << 30)
            };
            if (setrlimit(RLIMIT_AS, &limit) != 0)
                _exit(10);
            try {
                const std::string first = v.SourceLineText(huge, 1);
                const std::string second = v.SourceLineText(huge, 2);
                _exit(first == "\tNOP ; x" && second.size() == 255 && second == std::string(255, '\0') ? 0 : 11);
            } catch (...) {
                _exit(12);
            }
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "status " << status << " (exit 11: wrong text, 12: out of memory)";
        std::filesystem::remove(huge);
        ASSERT_EQ(mkfifo((dir + "PIPE.ASM").c_str(), 0600), 0);
        EXPECT_EQ(v.SourceLineText(dir + "PIPE.ASM", 1), "");
        std::filesystem::remove(dir + "PIPE.ASM");
    }

    // No extension or a project file: the disassembly window instead; a
    // missing source: "Can not found: " and the name.
    f.OpenSource("DEMO", 1, 1, -1);
    EXPECT_TRUE(v.DasmOpen());
    delete f.MDIHost->currentSubWindow();
    f.OpenSource("DEMO.PRJ", 1, 1, -1);
    EXPECT_TRUE(v.DasmOpen());
    delete f.MDIHost->currentSubWindow();
    b.prompt.records.clear();
    f.OpenSource("GONE.ASM", 1, 1, -1);
    ASSERT_EQ(b.prompt.records.size(), 1u);
    EXPECT_EQ(b.prompt.records[0].text, "Can not found: " + dir + "GONE.ASM");

    // The execution point over two windows: one mark, on the last line shown.
    test::WriteFileText(dir + "B.ASM", "; b\n        NOP\n        END\n");
    f.OpenSource(dir + "B.ASM", 2, 1, MarkExecPoint);
    f.GotoPC(0x100, MarkExecPoint);
    f.GotoPC(0x100, MarkExecPoint);
    EXPECT_EQ(ExecMarks(f), 1);
    EXPECT_EQ(f.FindSource(dir + DemoSourceName)->ExecLine(), start);
    // An address without a line: the disassembly window on it.
    f.GotoPC(0x0050, -1);
    ASSERT_TRUE(v.DasmOpen());
    EXPECT_EQ(v.DasmLineToAddr(v.DasmWindow()->DASMemo()->Core().CaretLine()), 0x50);
}

} // namespace
} // namespace orlo

namespace orlo {
namespace {

// After a build that moves code every breakpoint follows its line; a line
// that lost its code is disabled; Clear all takes the address breakpoints
// and every window's marks too.
TEST(IdeDebugCommands, BreakpointsFollowTheBuildAndClearAllTakesEverything)
{
    test::TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    ASSERT_TRUE(b.Make());
    const std::string source = f.Project.ProjectDir + DemoSourceName;
    const int port = test::TIdeBench::DemoLine("MOV     P1,A");
    const int r6 = test::TIdeBench::DemoLine("MOV     R6,#0");
    f.OpenSource(source, 1, 1, -1);
    TSRCForm *w = f.ActiveSource();
    ASSERT_NE(w, nullptr);
    for (int line : {r6, port}) {
        w->Memo1()->GotoLineCol(line, 1);
        f.ToggleBreakpoint();
    }
    ASSERT_EQ(f.Lists().BreakList.size(), 2u);
    const int portAt = f.Lists().BreakList[1].Address;
    ASSERT_GT(portAt, 0x100);

    // The R6 line becomes a comment (no code; what follows moves 2 down).
    auto &core = w->Memo1()->Core();
    core.GotoLineCol(r6, 1);
    core.InsertText(";");
    ASSERT_TRUE(b.Make());
    ASSERT_EQ(f.Debug.State().DebugInfoLoaded, 1);
    EXPECT_EQ(f.Lists().BreakList[0].Line, r6);
    EXPECT_EQ(f.Lists().BreakList[0].Address, -1);
    EXPECT_EQ(f.Lists().BreakList[0].State, 0);
    EXPECT_EQ(f.Lists().BreakList[1].Address, portAt - 2);
    EXPECT_EQ(f.Lists().BreakList[1].State, 1);
    // The run stops on the moved line, not at its old address.
    int before = f.RefreshCount();
    f.RunBtnClick();
    ASSERT_TRUE(b.WaitForStop(before));
    EXPECT_EQ(f.Debug.State().TargetPC, portAt - 2);

    f.Lists().ToggleDasmBreak(0x100);
    f.ClearAllBreakpoints();
    EXPECT_TRUE(f.Lists().BreakList.empty());
    EXPECT_TRUE(f.Lists().DasmBreakList.empty());
    EXPECT_EQ(BreakMarkers(*w, 0), 0);
    TRecordListForm &brk = *f.Code->Views().BreakListWindow();
    ASSERT_EQ(brk.Grid()->rowCount(), 1);
    EXPECT_EQ(brk.Grid()->item(0, 0)->text(), " ");
    w->Memo1()->Core().SetModified(false);
}

} // namespace
} // namespace orlo

namespace orlo {
namespace {

// Pod mode with no pod: the start's failed connect offers the connect
// command once (the options dialog as "Can not connect USB"), which the
// user cancels, and the window comes up with the link down.
TEST(IdeDebugCommands, PodModeWithoutAPodComesUpWithTheLinkDown)
{
    test::TIdeBench b;
    std::vector<std::string> offers;
    ScopedModalRunner cancel([&](QDialog &d) {
        offers.push_back(d.windowTitle().toStdString());
        return int(QDialog::Rejected);
    });
    setenv("ORLO_PORT_DIR", b.dir.path().c_str(), 1);
    TMANForm &f = b.Start(false, b.DemoProject());
    unsetenv("ORLO_PORT_DIR");
    EXPECT_FALSE(f.Debug.Simulator());
    EXPECT_TRUE(f.Debug.Session().LinkDown());
    // No information box for a connect that failed.
    EXPECT_TRUE(b.AboutBoxes.empty());
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0], GetMessageText(1661, b.StartedInChinese));
    // A reset with the link still down offers the connect command again.
    const int before = f.RefreshCount();
    f.ResetBtnClick();
    EXPECT_TRUE(b.WaitFor([&] { return f.RefreshCount() > before; }));
    EXPECT_TRUE(f.Debug.Session().LinkDown());
    ASSERT_EQ(offers.size(), 2u);
    EXPECT_EQ(offers[1], GetMessageText(1661, false));
    // Nothing is known of the target: the status bar shows no PC.
    EXPECT_EQ(f.StatusPanel(1).toStdString(), "PC: -");
    EXPECT_EQ(f.StatusPanel(0).toStdString(), GetMessageText(787, false) + "-");

    // Make offers the connect first; cancelled, the build goes on, and the
    // download it could not make has a line of its own, not the
    // assembler's.
    ASSERT_TRUE(b.Make());
    ASSERT_EQ(offers.size(), 3u);
    EXPECT_EQ(offers[2], GetMessageText(1661, false));
    const auto &groups = f.Messages.Groups();
    size_t at = 0;
    while (at < groups.size() && groups[at].Node.Number != 851)
        ++at;
    ASSERT_LT(at, groups.size()) << f.Messages.PlainText();
    ASSERT_GT(at, 0u) << f.Messages.PlainText();
    EXPECT_EQ(groups[at].Node.Text, GetMessageText(851, false));
    EXPECT_EQ(groups[at].Node.Kind & 0x7F, MsgKindError);
    ASSERT_EQ(groups[at].Items.size(), 1u);
    EXPECT_EQ(groups[at].Items[0].Text, GetMessageText(1661, false));
    EXPECT_EQ(groups[at - 1].Node.Number, 378) << f.Messages.PlainText();
    EXPECT_NE(groups[at - 1].Node.Kind & 0x7F, MsgKindError) << f.Messages.PlainText();

    // Window > Refresh reads nothing with the link down: it offers the
    // connect command as the others do.
    f.ActionOf("Refresh1")->trigger();
    ASSERT_EQ(offers.size(), 4u);
    EXPECT_EQ(offers[3], GetMessageText(1661, false));
}

} // namespace
} // namespace orlo
