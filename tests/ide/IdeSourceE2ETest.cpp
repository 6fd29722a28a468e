// The real main window on an sdcc C program with its OMF debug information,
// offscreen: the C source opened by a name in another case, a breakpoint
// from Ctrl+F8, run, the stop on the line with one execution mark, steps
// over and into at source level, the caret hint on a variable with its
// value; every stop and value against s51 reaching the same address. In
// simulator mode and on orlo-podsim.
#include "CProject.h"
#include "IdeBench.h"
#include "S51Stop.h"
#include "tests/run/Programs.h"
#include "tests/run/RunPrograms.h"

#include "common/Helpers.h"
#include "common/Messages.h"
#include "common/Platform.h"
#include "common/forms/ModalRunner.h"
#include "debuginfo/expr/Evaluator.h"
#include "debuginfo/expr/WatchTree.h"
#include "debuginfo/forms/WatchWindow.h"
#include "editor/forms/SourceWindow.h"
#include "ide/forms/MainSource.h"

#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

namespace orlo {
namespace {

namespace fs = std::filesystem;
using test::S51StopAt;
using test::TIdeBench;
using test::TS51Stop;

// The line whose first instruction is at pc (0: none).
int LineOf(const test::TProgram &p, uint16_t pc)
{
    for (auto [l, a] : p.CLines.at("prog.c"))
        if (a == pc)
            return l;
    return 0;
}

// Execution marks over every source window; line gets the last one's.
int ExecMarks(TMANForm &f, int &line)
{
    int n = 0;
    for (TSRCForm *w : f.Code->SourceWindows())
        if (const int l = w->ExecLine()) {
            ++n;
            line = l;
        }
    return n;
}

void BreakRunStepAndHint(TIdeBench &b, const test::TProgram &p, bool simulator)
{
    const auto &cl = p.CLines.at("prog.c");
    std::string error;
    const std::string project = test::WriteCProject(p, error);
    ASSERT_FALSE(project.empty()) << error;
    TMANForm &f = b.Start(simulator, project);
    if (!simulator) {
        ASSERT_FALSE(f.Debug.Session().LinkDown()) << "the pod did not answer";
    }
    f.Project.ProjectSettings.CompilerSelect = 1; // outside tools: the object file is loaded
    int before = f.RefreshCount();
    f.OMFClick();
    std::string report;
    for (const auto &g : f.Messages.Groups()) {
        report += g.Node.Text + "\n";
        for (const auto &i : g.Items)
            report += "  " + i.Text + "\n";
    }
    ASSERT_TRUE(b.WaitForStop(before)) << report;
    ASSERT_EQ(f.Debug.State().DebugInfoLoaded, 1);
    ASSERT_FALSE(f.Messages.BuildFailed);
    test::GiveCTypes(f.DebugInfo.ScopeRoot);

    // Opened by a name in another case: the window holds the real name.
    f.OpenSource("PROG.C", 1, 1, -1);
    TSRCForm *w = f.ActiveSource();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->FileName(), (p.Folder / "prog.c").string());

    // Ctrl+F8 on line 16 ("r = s + 1;"): one record at the line's address.
    f.activateWindow();
    w->Memo1()->setFocus();
    w->Memo1()->GotoLineCol(16, 1);
    QTest::keyClick(w->Memo1(), Qt::Key_F8, Qt::ControlModifier);
    ASSERT_EQ(f.Lists().BreakList.size(), 1u);
    EXPECT_EQ(f.Lists().BreakList[0].Line, 16);
    EXPECT_EQ(f.Lists().BreakList[0].Address, cl.at(16));
    EXPECT_EQ(f.Lists().BreakList[0].State, 1);

    const fs::path ihx = p.Folder / "prog.ihx";
    // F7 from the reset: over the start-up code to main's first line.
    before = f.RefreshCount();
    f.TraceBtnClick();
    ASSERT_TRUE(b.WaitForTargetStop(before));
    const uint16_t entry = f.Debug.State().TargetPC;
    EXPECT_GT(LineOf(p, entry), 0) << std::hex << entry;
    before = f.RefreshCount();
    f.RunBtnClick();
    ASSERT_TRUE(b.WaitForTargetStop(before));
    const uint16_t stop = f.Debug.State().TargetPC;
    std::string said;
    for (const auto &r : b.prompt.records)
        said += r.text + "\n";
    for (const auto &g : f.Messages.Groups()) {
        said += g.Node.Text + "\n";
        for (const auto &i : g.Items)
            said += "  " + i.Text + "\n";
    }
    EXPECT_EQ(stop, cl.at(16)) << said;
    int exec = 0;
    EXPECT_EQ(ExecMarks(f, exec), 1);
    EXPECT_EQ(exec, 16);
    const uint8_t s = f.Debug.ReadData(uint8_t(p["s"]));
    const uint8_t r = f.Debug.ReadData(uint8_t(p["r"]));

    // The hint on "s" (caret in the word, key released) through the watch
    // evaluator: the variable's value as the watch window formats it.
    w = f.ActiveSource();
    ASSERT_NE(w, nullptr);
    w->Memo1()->GotoLineCol(16, 7);
    QTest::keyRelease(w->Memo1(), Qt::Key_Right);
    EXPECT_EQ(w->CaretExpr(), "s");
    const std::string hint = w->HintText().toStdString();
    char value[16];
    std::snprintf(value, sizeof value, "%02XH(%d)", s, s);
    EXPECT_EQ(hint, std::string("s: ") + value);
    // An expression that is no name of the program shows no hint.
    w->Memo1()->GotoLineCol(17, 4);
    QTest::keyRelease(w->Memo1(), Qt::Key_Right);
    EXPECT_TRUE(w->HintText().isEmpty()) << w->HintText().toStdString();

    // Step over at source level: the next line with code, one mark.
    before = f.RefreshCount();
    f.StepBtnClick();
    ASSERT_TRUE(b.WaitForTargetStop(before));
    // (sdcc's OMF line records may place a loop's code on the line of its
    // body where its .cdb names the loop's line: the mark follows the OMF.)
    const uint16_t over = f.Debug.State().TargetPC;
    const int overLine = LineOf(p, over);
    EXPECT_GT(overLine, 16) << std::hex << over;
    EXPECT_EQ(ExecMarks(f, exec), 1);
    EXPECT_TRUE(exec == overLine || exec == overLine + 1) << exec;
    const uint8_t rOver = f.Debug.ReadData(uint8_t(p["r"]));

    // Trace into twice() from the loop: run to cursor on line 8, then F7.
    before = f.RefreshCount();
    f.ResetBtnClick();
    ASSERT_TRUE(b.WaitForTargetStop(before));
    f.ClearAllBreakpoints();
    EXPECT_TRUE(f.Lists().BreakList.empty());
    // The reset shows 0000H, which has no line, in the disassembly window:
    // the source window in front again for a step at source level.
    f.OpenSource("prog.c", 1, 1, -1);
    ASSERT_FALSE(f.DasmActive());
    before = f.RefreshCount();
    f.TraceBtnClick();
    ASSERT_TRUE(b.WaitForTargetStop(before));
    EXPECT_EQ(f.Debug.State().TargetPC, entry);
    w = f.ActiveSource();
    ASSERT_NE(w, nullptr);
    w->Memo1()->GotoLineCol(8, 1);
    before = f.RefreshCount();
    f.RuntoCursor1Click();
    ASSERT_TRUE(b.WaitForTargetStop(before));
    EXPECT_EQ(f.Debug.State().TargetPC, cl.at(8));
    before = f.RefreshCount();
    f.TraceBtnClick();
    ASSERT_TRUE(b.WaitForTargetStop(before));
    const uint16_t into = f.Debug.State().TargetPC;
    const int intoLine = LineOf(p, into);
    EXPECT_GE(intoLine, 20) << std::hex << into; // inside twice()
    EXPECT_EQ(ExecMarks(f, exec), 1);
    EXPECT_TRUE(exec == intoLine || exec == intoLine + 1) << exec;

    // s51 reaching the same addresses has the same values. Started after the
    // worker's last request (ThreadSanitizer and fork).
    const TS51Stop theirs = S51StopAt(b.dir.path(), ihx, stop);
    EXPECT_EQ(theirs.pc, stop);
    EXPECT_EQ(theirs.iram[p["s"]], s);
    EXPECT_EQ(theirs.iram[p["r"]], r);
    const TS51Stop theirsOver = S51StopAt(b.dir.path(), ihx, over);
    EXPECT_EQ(theirsOver.pc, over);
    EXPECT_EQ(theirsOver.iram[p["r"]], rOver);
    EXPECT_EQ(S51StopAt(b.dir.path(), ihx, into).pc, into);
    w->Memo1()->Core().SetModified(false);
    EXPECT_EQ(TMANForm::OffThreadWidgetCalls(), 0);
}

bool ToolsPresent()
{
    return test::HaveProgram("sdcc") && test::HaveProgram("s51");
}

TEST(IdeSourceEndToEnd, CProgramInTheSimulatorAgreesWithS51)
{
    if (!ToolsPresent())
        GTEST_SKIP() << "sdcc and s51 are needed";
    const test::TProgram p = test::CompileProgram(test::CProgram);
    ASSERT_TRUE(p.Ok) << p.Error;
    TIdeBench b;
    BreakRunStepAndHint(b, p, true);
}

TEST(IdeSourceEndToEnd, CProgramOnPodSimAgreesWithS51)
{
    if (!ToolsPresent())
        GTEST_SKIP() << "sdcc and s51 are needed";
    const test::TProgram p = test::CompileProgram(test::CProgram);
    ASSERT_TRUE(p.Ok) << p.Error;
    TIdeBench b;
    b.OnPodSim([&] { BreakRunStepAndHint(b, p, false); });
}

// The C program loaded with Load OMF in the simulator, stopped at a C line
// (run to the cursor on line 16 from the reset).
class TStoppedAtCLine {
public:
    // The program compiled, its project opened and its OMF file loaded
    // (fatal failures otherwise).
    void Load()
    {
        ASSERT_TRUE(p.Ok) << p.Error;
        std::string error;
        const std::string project = test::WriteCProject(p, error);
        ASSERT_FALSE(project.empty()) << error;
        TMANForm &f = b.Start(true, project);
        f.Project.ProjectSettings.CompilerSelect = 1; // outside tools: the object file is loaded
        const int before = f.RefreshCount();
        f.OMFClick();
        ASSERT_TRUE(b.WaitForStop(before));
        ASSERT_EQ(f.Debug.State().DebugInfoLoaded, 1);
    }

    // From the reset to line 16: F7 over the start-up code, then run to the
    // cursor.
    void StopAtLine16()
    {
        TMANForm &f = *b.form;
        int before = f.RefreshCount();
        f.ResetBtnClick();
        ASSERT_TRUE(b.WaitForTargetStop(before));
        f.OpenSource("prog.c", 1, 1, -1);
        before = f.RefreshCount();
        f.TraceBtnClick();
        ASSERT_TRUE(b.WaitForTargetStop(before));
        TSRCForm *w = f.ActiveSource();
        ASSERT_NE(w, nullptr);
        w->Memo1()->GotoLineCol(16, 1);
        before = f.RefreshCount();
        f.RuntoCursor1Click();
        ASSERT_TRUE(b.WaitForTargetStop(before));
        ASSERT_EQ(f.Debug.State().TargetPC, p.CLines.at("prog.c").at(16));
    }

    // F8 pressed in the source window, waited for until its stop is shown.
    void StepOverWithF8()
    {
        TMANForm &f = *b.form;
        TSRCForm *w = f.ActiveSource();
        ASSERT_NE(w, nullptr);
        f.activateWindow();
        w->Memo1()->setFocus();
        const int before = f.RefreshCount();
        QTest::keyClick(w->Memo1(), Qt::Key_F8);
        ASSERT_TRUE(b.WaitForTargetStop(before));
    }

    // The registers with the program's two variables.
    std::string State()
    {
        TMANForm &f = *b.form;
        return b.Registers() + " s=" + std::to_string(f.Debug.ReadData(uint8_t(p["s"]))) +
               " r=" + std::to_string(f.Debug.ReadData(uint8_t(p["r"])));
    }

    const test::TProgram p = test::CompileProgram(test::CProgram);
    TIdeBench b;
};

// "Emulator option..." of the Emulator menu and of the Project menu closed
// with Escape changes nothing: stopped at a C line, the PC and the
// registers stay as they were, and F8 steps on from the line to where it
// goes without the dialog.
TEST(IdeSourceEndToEnd, TheOptionsDialogsCancelLeavesTheStoppedProgramAsItWas)
{
    if (!ToolsPresent())
        GTEST_SKIP() << "sdcc and s51 are needed";
    TStoppedAtCLine c;
    ASSERT_NO_FATAL_FAILURE(c.Load());
    TMANForm &f = *c.b.form;

    // Where one step over line 16 goes.
    ASSERT_NO_FATAL_FAILURE(c.StopAtLine16());
    ASSERT_NO_FATAL_FAILURE(c.StepOverWithF8());
    const std::string stepped = c.State();

    for (const char *command : {"ProjectOption", "ProjectOption1"}) {
        SCOPED_TRACE(command);
        ASSERT_NO_FATAL_FAILURE(c.StopAtLine16());
        const std::string stopped = c.State();
        bool shown = false;
        {
            ScopedModalRunner escape([&](QDialog &d) {
                shown = true;
                d.show();
                QTest::keyClick(&d, Qt::Key_Escape);
                return d.result();
            });
            f.ActionOf(command)->trigger();
        }
        ASSERT_TRUE(shown);
        EXPECT_EQ(c.State(), stopped);
        EXPECT_EQ(f.Debug.State().DebugInfoLoaded, 1);
        ASSERT_NO_FATAL_FAILURE(c.StepOverWithF8());
        EXPECT_EQ(c.State(), stepped);
    }
}

// Make of the sdcc project without its compiler, after Load OMF: the
// message window says that the loaded program and its debug information
// were dropped, and Load OMF brings them back (line table, symbols).
TEST(IdeSourceEndToEnd, AFailedMakeAfterLoadOmfSaysWhatItDropped)
{
    if (!ToolsPresent())
        GTEST_SKIP() << "sdcc and s51 are needed";
    TStoppedAtCLine c;
    ASSERT_NO_FATAL_FAILURE(c.Load());
    TMANForm &f = *c.b.form;
    f.Project.ProjectSettings.CompilerPath = (c.b.dir / "no-compiler").string();
    f.OpenSource("prog.c", 1, 1, -1);
    TSRCForm *w = f.ActiveSource();
    ASSERT_NE(w, nullptr);
    w->Memo1()->GotoLineCol(16, 1);
    f.activateWindow();
    w->Memo1()->setFocus();
    QTest::keyClick(w->Memo1(), Qt::Key_F8, Qt::ControlModifier);
    ASSERT_EQ(f.Lists().BreakList.size(), 1u);

    f.ActionOf("Make1")->trigger();
    ASSERT_TRUE(c.b.WaitFor([&] { return f.Debug.Control()->IsIdle(); }));
    ASSERT_EQ(f.Debug.State().DebugInfoLoaded, 0) << "the Make did not fail";
    // (The file's path as the OMF command found it.)
    const std::string text = GetMessageText(2590, false);
    const std::string head = text.substr(0, text.find("%s")), tail = text.substr(text.find("%s") + 2);
    std::string said;
    bool told = false;
    for (const auto &g : f.Messages.Groups()) {
        const std::string &t = g.Node.Text;
        said += t + "\n";
        told = told || (t.starts_with(head) && t.ends_with("PROG" + tail));
    }
    EXPECT_TRUE(told) << said;

    // Load OMF brings the program back with its debug information: the
    // Make removed the project's object file, so the file is picked (sdcc's
    // prog.omf). The breakpoint gets its address again, the watch its
    // variable, and a run stops on the line.
    f.OpenSubForm(TagWatch);
    f.Code->Watch()->AddToWatch("S");
    c.b.prompt.records.clear();
    c.b.prompt.textAnswers = {(c.p.Folder / "prog.omf").string()};
    int before = f.RefreshCount();
    f.ActionOf("OMF")->trigger();
    said.clear();
    for (const auto &g : f.Messages.Groups())
        said += g.Node.Text + "\n";
    ASSERT_TRUE(c.b.WaitForStop(before)) << said;
    ASSERT_EQ(f.Debug.State().DebugInfoLoaded, 1) << said;
    ASSERT_EQ(c.b.prompt.records.size(), 1u);
    EXPECT_EQ(c.b.prompt.records[0].what, "file");
    EXPECT_FALSE(f.Messages.BuildFailed) << said;
    ASSERT_EQ(f.Lists().BreakList.size(), 1u);
    EXPECT_EQ(f.Lists().BreakList[0].Address, c.p.CLines.at("prog.c").at(16));
    // (sdcc gives no type: the variable reads as its address.)
    TWatchTree &tree = f.Code->Watch()->Tree;
    TWatchNode *watch = nullptr;
    for (const auto &n : tree.Top)
        if (n->Item && n->Item->Expression == "S")
            watch = n.get();
    ASSERT_NE(watch, nullptr);
    uint8_t changed = 0;
    std::string watched;
    tree.WatchNodeText(watch, changed, watched);
    EXPECT_EQ(watch->Item->Error, 0) << watched;
    EXPECT_NE(watched.find(HexByte(uint8_t(c.p["s"])) + "H"), std::string::npos) << watched;
    before = f.RefreshCount();
    f.RunBtnClick();
    ASSERT_TRUE(c.b.WaitForTargetStop(before));
    EXPECT_EQ(f.Debug.State().TargetPC, c.p.CLines.at("prog.c").at(16));

    w = f.ActiveSource();
    if (w)
        w->Memo1()->Core().SetModified(false);
}

// A program loaded with Load OMF is built outside: a line typed at the top
// of prog.c and F7 save nothing (the file on disk stays as it was, its
// window modified; no box), and the message window says once that prog.c
// no longer matches the debug information loaded from PROG and how to
// rebuild and reload. The step goes by the loaded line table and its stop
// is shown by address in the disassembly window, no execution line in the
// source (which would sit a line off). Saved by the user, the file is
// still newer than the object file: so it stays until a load of the
// rebuilt program, after which the stop is on its line again.
TEST(IdeSourceEndToEnd, AnEditedSourceAfterLoadOmfIsToldAndItsStopsShownByAddress)
{
    if (!ToolsPresent())
        GTEST_SKIP() << "sdcc and s51 are needed";
    for (const bool zh : {false, true}) {
        SCOPED_TRACE(zh ? "zh" : "en");
        TStoppedAtCLine c;
        ASSERT_NO_FATAL_FAILURE(c.Load());
        TMANForm &f = *c.b.form;
        f.SetLanguage(zh);
        ASSERT_NO_FATAL_FAILURE(c.StopAtLine16());
        TSRCForm *w = f.ActiveSource();
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->ExecLine(), 16);
        const fs::path file = fs::path(f.Project.ProjectDir) / "prog.c";
        const std::string onDisk = test::ReadFileText(file);
        const std::string told = FillMessageTextInTurn(GetMessageText(2343, zh), {"prog.c", "PROG"});
        const auto timesTold = [&] {
            const std::string all = f.Messages.PlainText();
            int n = 0;
            for (size_t at = all.find(told); at != std::string::npos; at = all.find(told, at + 1))
                ++n;
            return n;
        };
        // The line typed at the top, as the user does.
        f.activateWindow();
        w->Memo1()->setFocus();
        w->Memo1()->GotoLineCol(1, 1);
        QTest::keyClicks(w->Memo1(), "// a note");
        QTest::keyClick(w->Memo1(), Qt::Key_Return);
        ASSERT_TRUE(w->Modified());
        c.b.prompt.records.clear();
        const auto stepWithF7 = [&] {
            f.MDIHost->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(w->parentWidget()));
            f.activateWindow();
            w->Memo1()->setFocus();
            const int before = f.RefreshCount();
            QTest::keyClick(w->Memo1(), Qt::Key_F7);
            ASSERT_TRUE(c.b.WaitForTargetStop(before));
        };
        const auto expectShownByAddress = [&] {
            const uint16_t pc = f.Debug.State().TargetPC;
            EXPECT_NE(LineOf(c.p, pc), 0) << "the step did not stop at a line of the loaded table: " << HexWord(pc);
            int line = 0;
            EXPECT_EQ(ExecMarks(f, line), 0) << "an execution line at " << line;
            TDASMForm *d = f.Code->Views().DasmWindow();
            ASSERT_NE(d, nullptr) << "no disassembly window";
            EXPECT_TRUE(d->isVisible());
            ASSERT_NE(f.MDIHost->activeSubWindow(), nullptr);
            EXPECT_EQ(f.MDIHost->activeSubWindow()->widget(), d) << "the stop is not shown in the disassembly window";
        };
        ASSERT_NO_FATAL_FAILURE(stepWithF7());
        EXPECT_EQ(test::ReadFileText(file), onDisk) << "the source was saved";
        EXPECT_TRUE(w->Modified());
        EXPECT_TRUE(c.b.prompt.records.empty()) << c.b.prompt.records.front().text;
        EXPECT_EQ(timesTold(), 1) << f.Messages.PlainText();
        ASSERT_NO_FATAL_FAILURE(expectShownByAddress());
        {
            const fs::path shots = test::BinaryDir() / "screenshots";
            fs::create_directories(shots);
            const std::string name = std::string("ide-omf-source-changed-") + (zh ? "zh" : "en") + ".png";
            f.grab().save(QString::fromStdString((shots / name).string()));
        }
        // Again: the same word is not said twice.
        ASSERT_NO_FATAL_FAILURE(stepWithF7());
        EXPECT_EQ(timesTold(), 1);
        ASSERT_NO_FATAL_FAILURE(expectShownByAddress());

        // Saved by the user (File > Save in its window): newer than the object
        // file, still off.
        f.MDIHost->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(w->parentWidget()));
        ASSERT_EQ(f.ActiveSource(), w);
        f.ActionOf("SaveFile1")->trigger();
        ASSERT_TRUE(c.b.WaitFor([&] { return !w->Modified(); }));
        ASSERT_NE(test::ReadFileText(file), onDisk);
        ASSERT_NO_FATAL_FAILURE(stepWithF7());
        ASSERT_NO_FATAL_FAILURE(expectShownByAddress());

        // Rebuilt (sdcc --debug on the saved source) and loaded with Load OMF:
        // the stops are on their lines again.
        const test::TProgram rebuilt = test::CompileProgram(test::ReadFileText(file));
        ASSERT_TRUE(rebuilt.Ok) << rebuilt.Error;
        fs::copy_file(rebuilt.Folder / "prog.omf", fs::path(f.Project.ProjectDir) / "PROG",
                      fs::copy_options::overwrite_existing);
        int before = f.RefreshCount();
        f.ActionOf("OMF")->trigger();
        ASSERT_TRUE(c.b.WaitForStop(before));
        ASSERT_EQ(f.Debug.State().DebugInfoLoaded, 1);
        before = f.RefreshCount();
        f.OpenSource("prog.c", 1, 1, -1);
        f.TraceBtnClick();
        ASSERT_TRUE(c.b.WaitForTargetStop(before));
        int line = 0;
        EXPECT_EQ(ExecMarks(f, line), 1);
        ASSERT_TRUE(rebuilt.CLines.at("prog.c").count(line)) << line;
        EXPECT_EQ(rebuilt.CLines.at("prog.c").at(line), f.Debug.State().TargetPC);
        EXPECT_EQ(timesTold(), 0) << "told after the reload";
        f.SetLanguage(false);
    }
}

} // namespace
} // namespace orlo
