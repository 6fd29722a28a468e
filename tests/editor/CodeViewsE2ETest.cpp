// The code views driving a simulator session of an sdcc C program with its
// OMF debug information: open the source by a name in another case, a
// breakpoint from Ctrl+F8, run, the stop shown with one execution mark,
// source-level steps, the breakpoint records planted into the run control.
#include "CodeViewSession.h"

#include "common/Prompt.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace orlo {
namespace {

int ExecMarks(TCodeViews &v, int &line)
{
    int n = 0;
    for (TSRCForm *w : v.SourceWindows()) {
        const auto &slot = w->Memo1()->Core().MarkerList()[MarkerExecPoint];
        if (slot.IsSet()) {
            ++n;
            line = slot.Para;
        }
    }
    return n;
}

TEST(CodeViewsEndToEnd, BreakpointRunAndStepsInACProgram)
{
    if (!test::HaveProgram("sdcc"))
        GTEST_SKIP() << "sdcc is needed";
    test::TCodeViewSession cv;
    ASSERT_TRUE(cv.Ok()) << cv.p.Error;
    auto &p = cv.p;
    auto &sim = cv.sim;
    auto &views = cv.views;
    const auto &cl = p.CLines.at("prog.c");
    ScriptedPrompt prompt;
    SetPrompt(&prompt);

    // Opened by a name in another case: the window holds the real name.
    ASSERT_TRUE(views.OpenSource("PROG.C", 1, 1, -1));
    TSRCForm *w = views.ActiveSource();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->FileName(), (p.Folder / "prog.c").string());

    // Ctrl+F8 on line 16 ("r = s + 1;").
    w->Memo1()->GotoLineCol(16, 1);
    QTest::keyClick(w->Memo1(), Qt::Key_F8, Qt::ControlModifier);
    ASSERT_EQ(views.Lists().BreakList.size(), 1u);
    EXPECT_EQ(views.Lists().BreakList[0].Address, cl.at(16));
    EXPECT_EQ(views.Lists().BreakList[0].State, 1);

    auto wait = [&] { ASSERT_TRUE(cv.Stop()); };
    views.ResetBtnClick();
    wait();
    views.RunBtnClick();
    wait();
    EXPECT_EQ(sim.State().TargetPC.load(), cl.at(16));
    int exec = 0;
    EXPECT_EQ(ExecMarks(views, exec), 1);
    EXPECT_EQ(exec, 16);
    // The loop ran three times: s = twice(2).
    EXPECT_EQ(sim.Images().DataImage[p["s"]], 4);

    // The hint on "s" (caret in the word, key released).
    w->Memo1()->GotoLineCol(16, 7);
    QTest::keyRelease(w->Memo1(), Qt::Key_Right);
    EXPECT_EQ(w->CaretExpr(), "s");
    EXPECT_EQ(w->HintText().toStdString(), "s: 4");

    // Step over: the next source line, the mark moves with it.
    views.StepBtnClick();
    wait();
    const uint16_t pc = sim.State().TargetPC.load();
    int line = 0;
    for (auto [l, a] : cl)
        if (a == pc)
            line = l;
    ASSERT_GT(line, 16) << std::hex << pc;
    EXPECT_EQ(ExecMarks(views, exec), 1);
    EXPECT_EQ(exec, line);

    // Run to cursor on line 18 from the source window's popup command.
    w->Memo1()->GotoLineCol(18, 1);
    w->RuntoHere();
    wait();
    EXPECT_EQ(sim.State().TargetPC.load(), cl.at(18));

    // Goto PC of an address without a source line opens the disassembly.
    views.GotoPC(0x0003, -1);
    EXPECT_TRUE(views.DasmOpen());
    views.ClearAllBreakpoints();
    EXPECT_TRUE(views.Lists().BreakList.empty());
    w->Memo1()->Core().SetModified(false);
    SetPrompt(nullptr);
}

} // namespace
} // namespace orlo
