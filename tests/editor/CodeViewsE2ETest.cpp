// The code views driving a simulator session of an sdcc C program with its
// OMF debug information: open the source by a name in another case, a
// breakpoint from Ctrl+F8, run, the stop shown with one execution mark,
// source-level steps, the breakpoint records planted into the run control.
#include "tests/run/Programs.h"
#include "tests/run/RunPrograms.h"

#include "common/MemoryImages.h"
#include "common/Prompt.h"
#include "debuginfo/DebugInfo.h"
#include "editor/forms/CodeViews.h"
#include "link/run/RunControl.h"
#include "link/session/DebugSession.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace orlo {
namespace {

// The main window stand-in: children in a list, one active.
struct TShell : ICodeViewShell {
    // The hint's evaluator: a global variable's byte in the simulator's RAM.
    std::function<std::optional<std::string>(const std::string &)> evaluate;
    std::optional<std::string> ValueHint(const std::string &expr, int) override
    {
        return evaluate ? evaluate(expr) : std::nullopt;
    }
    std::vector<QWidget *> children;
    QWidget *active = nullptr;
    bool Chinese() const override { return false; }
    void AddChild(QWidget *w, int) override
    {
        children.push_back(w);
        w->resize(600, 400);
        w->show();
    }
    void ActivateChild(QWidget *w) override { active = w; }
    QWidget *ActiveChild() const override { return active; }
};

// The main window's IRunHost: the code views answer the editor questions.
struct TRunHost : IRunHost {
    TCodeViews *views = nullptr;
    TRunState *state = nullptr;
    bool Chinese() const override { return false; }
    void UpdateButtons() override {}
    void Make() override { state->RebuildPending = 0; }
    void ComBtnClick() override {}
    void TraceListAdd() override {}
    void SetTimer1Enabled(bool) override {}
    bool DasmActive() const override { return views->DasmActive(); }
    bool SourceWindowActive() const override { return views->SourceWindowActive(); }
    bool ProjectHasModules() const override { return true; }
    int32_t CaretLine() const override { return views->CaretLine(); }
    int32_t GetPC(int32_t line, bool exact) override { return views->GetPC(line, exact); }
    int32_t DasmLineToAddr(int32_t line) override { return views->DasmLineToAddr(line); }
    void ResetDasmWindow() override { views->ResetDasmWindow(); }
    void Refresh(uint8_t) override {}
};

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
    test::TProgram p = test::CompileProgram(test::CProgram);
    ASSERT_TRUE(p.Ok) << p.Error;
    TDebugInfo info;
    ASSERT_TRUE(test::LoadObjectFile(p, info));
    const TModuleLineQueries stepLines = DebugInfoLineQueries(info, false);
    const auto &cl = p.CLines.at("prog.c");

    TShell shell;
    TRunHost runHost;
    TDebugSession sim(runHost);
    runHost.state = &sim.State();
    TCodeViews views(shell, [&sim](uint16_t a) { return sim.Images().CodeImage[a]; });
    runHost.views = &views;
    auto lines = DebugInfoSourceLines(info, p.Folder.string(), [](const std::string &) { return 1; });
    views.SetSourceLines(lines.get());
    views.SetSession(&sim);
    views.ProjectDir = p.Folder.string();
    sim.LoadCode(0, p.Code);
    sim.SetLines(&stepLines);
    sim.State().DebugInfoLoaded = 1;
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

    auto wait = [&] {
        ASSERT_TRUE(sim.Control().WaitForIdle(std::chrono::seconds(60)));
        sim.Control().AppMessage();
        views.ShowExecutionPoint();
    };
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
    shell.evaluate = [&](const std::string &expr) -> std::optional<std::string> {
        std::string name = expr;
        for (auto &c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (!p.Symbols.count(name))
            return std::nullopt;
        return std::to_string(sim.Images().DataImage[p[name]]);
    };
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
