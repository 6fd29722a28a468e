// Run to cursor (F4 in a source window, and the Run menu's entry) on a demo
// source that was edited, in the real main window under a window manager:
// the command builds first, then runs to the new address of the caret's
// line, and the source window stays the active one.
#include "CProject.h"
#include "support/EventWait.h"
#include "IdeBench.h"
#include "tests/run/Programs.h"
#include "tests/run/RunPrograms.h"

#include "common/Messages.h"
#include "common/forms/ModalRunner.h"
#include "editor/forms/SourceWindow.h"
#include "ide/forms/IdeMain.h"
#include "ide/forms/MainSource.h"

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <filesystem>

namespace orlo {
namespace {

namespace fs = std::filesystem;
using test::TIdeBench;

// The demo's "MOV P1,A" as the 8051 assembles it: START at 100H, then
// MOV SP,#data (3 bytes), two MOV Rn,#data (2 each), MOV A,R7 (1) and
// ACALL (2). Every NOP typed in after START moves it one byte on.
constexpr uint16_t MovP1Address = 0x10A;

// Types a NOP on a line of its own before line.
void TypeNopBefore(TSRCForm &w, int line)
{
    w.Memo1()->GotoLineCol(line, 1);
    QTest::keyClicks(w.Memo1(), "        NOP");
    QTest::keyClick(w.Memo1(), Qt::Key_Return);
}

TEST(RunToCursorWm, AfterTheBuildItRunsToTheCaretsLineInTheSourceWindow)
{
    TIdeBench b;
    // The start command's first start: OrloSTC --sim --demo DIR.
    TIdeOptions options;
    std::string out, err;
    const fs::path demo = b.dir / "demo";
    ASSERT_EQ(ParseIdeCommandLine({"OrloSTC", "--sim", "--demo", demo.string()}, options, out, err), 0) << err;
    b.Options = [&](TIdeOptions &o) { o.Demo = options.Demo; };
    TMANForm &f = b.Start(true, options.ProjectPath, false, true);
    f.showMaximized();
    ASSERT_TRUE(b.WaitFor([&] { return f.windowHandle() && f.windowHandle()->isExposed(); }));
    TSRCForm *w = f.FindSource((demo / DemoSourceName).string());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(f.ActiveSource(), w);

    const int afterStart = TIdeBench::DemoLine("START:") + 1;
    const int movP1 = TIdeBench::DemoLine("MOV     P1,A");
    struct Round {
        const char *how;
        bool fromMenu;
    };
    // First nothing is built yet (no question); then the program ran, so
    // the command asks whether to rebuild the edited source: Yes.
    const Round rounds[] = {{"F4 before the first build", false},
                            {"Run > Run to cursor after a stop", true},
                            {"F4 after a stop", false},
                            {"Run > Run to cursor after another stop", true}};
    int nops = 0;
    for (const Round &r : rounds) {
        SCOPED_TRACE(r.how);
        const bool asks = nops > 0;
        TypeNopBefore(*w, afterStart);
        ++nops;
        ASSERT_TRUE(w->Modified());
        const int line = movP1 + nops;
        w->Memo1()->GotoLineCol(line, 1);
        ASSERT_EQ(w->CommandLine(), line);

        b.prompt.records.clear();
        b.prompt.buttonAnswers = {BtnYes};
        const int before = f.RefreshCount();
        if (r.fromMenu) {
            f.ActionOf("RuntoCursor1")->trigger();
        } else {
            f.activateWindow();
            w->Memo1()->setFocus();
            QTest::keyClick(w->Memo1(), Qt::Key_F4);
        }
        auto said = [&] {
            std::string t = "PC=" + std::to_string(f.Debug.State().TargetPC) +
                            " info=" + std::to_string(f.Debug.State().DebugInfoLoaded) +
                            " dasm=" + std::to_string(f.DasmActive()) +
                            " to=" + std::to_string(f.Debug.State().RunToAddress) +
                            " idle=" + std::to_string(f.Debug.Control()->IsIdle()) +
                            " running=" + std::to_string(f.Debug.State().TargetRunning) +
                            " refresh=" + std::to_string(f.Debug.State().RefreshState) +
                            " count=" + std::to_string(f.RefreshCount() - before) + "\n";
            for (const auto &rec : b.prompt.records)
                t += rec.what + ": " + rec.text + "\n";
            for (const auto &g : f.Messages.Groups())
                t += g.Node.Text + "\n";
            return t;
        };
        ASSERT_TRUE(b.WaitForStop(before)) << said();
        // A stop shown after the build's reset is no stop of the run: wait
        // for the run's own.
        ASSERT_TRUE(b.WaitFor([&] {
            return f.Debug.Control()->IsIdle() && f.Debug.State().RefreshState == RefreshIdle &&
                   f.Debug.State().TargetPC != 0;
        }));
        ASSERT_EQ(b.prompt.records.size(), asks ? 1u : 0u) << said();
        if (asks) {
            EXPECT_EQ(b.prompt.records[0].text, GetMessageText(784, false)); // "Source has been modified. Rebuild?"
        }
        EXPECT_FALSE(w->Modified()); // the build saved it
        EXPECT_EQ(f.Debug.State().DebugInfoLoaded, 1);
        EXPECT_EQ(f.Debug.State().TargetPC, MovP1Address + nops) << b.Registers();
        EXPECT_EQ(f.ActiveSource(), w);
        EXPECT_FALSE(f.DasmActive());
        EXPECT_EQ(w->ExecLine(), line);
        EXPECT_EQ(w->CommandLine(), line);
    }
    w->Memo1()->Core().SetModified(false);
}

// An sdcc program loaded with Load OMF and its source edited (even where
// the edit moves no line): no build follows, so nothing is reloaded or
// saved, and the run goes to the address the loaded debug information gives
// the caret's C line. The source no longer matches that information, so the
// stop is shown by address, in the disassembly window.
TEST(RunToCursorWm, AfterAnEditOfAnOmfSourceItRunsToTheCaretsCLineShownByAddress)
{
    if (!test::HaveProgram("sdcc"))
        GTEST_SKIP() << "sdcc is needed";
    const test::TProgram p = test::CompileProgram(test::CProgram);
    ASSERT_TRUE(p.Ok) << p.Error;
    TIdeBench b;
    ASSERT_NO_FATAL_FAILURE(test::StartCProjectMaximised(b, p));
    TMANForm &f = *b.form;
    int before = f.RefreshCount();
    f.ActionOf("OMF")->trigger();
    ASSERT_TRUE(b.WaitForStop(before));
    ASSERT_EQ(f.Debug.State().DebugInfoLoaded, 1);

    f.OpenSource("prog.c", 1, 1, -1);
    TSRCForm *w = f.ActiveSource();
    ASSERT_NE(w, nullptr);
    // An edit that moves no line: a comment at the end of the first line.
    w->Memo1()->GotoLineCol(1, w->Memo1()->Core().GetLineText(1).size() + 1);
    QTest::keyClicks(w->Memo1(), " /* edited */");
    ASSERT_TRUE(w->Modified());
    w->Memo1()->GotoLineCol(16, 1);
    f.activateWindow();
    w->Memo1()->setFocus();
    before = f.RefreshCount();
    f.ActionOf("RuntoCursor1")->trigger();
    ASSERT_TRUE(b.WaitForStop(before));
    ASSERT_TRUE(b.WaitFor([&] {
        return f.Debug.Control()->IsIdle() && f.Debug.State().RefreshState == RefreshIdle &&
               f.Debug.State().TargetPC != 0;
    }));
    EXPECT_EQ(f.Debug.State().DebugInfoLoaded, 1);
    EXPECT_EQ(f.Debug.State().TargetPC, p.CLines.at("prog.c").at(16)) << b.Registers();
    EXPECT_TRUE(w->Modified()); // not saved
    EXPECT_TRUE(f.DasmActive());
    EXPECT_EQ(w->ExecLine(), 0);
    w->Memo1()->Core().SetModified(false);
}

} // namespace
} // namespace orlo
