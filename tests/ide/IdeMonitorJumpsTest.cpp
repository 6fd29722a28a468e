// The real main window on orlo-podsim with an sdcc program whose jump to
// main lies at 0003H, where the chip holds the jump of the debug interrupt
// (the project's debug pin P3.2): loading the object file downloads it with
// a warning in the message window, and a run from the reset, which on the
// chip reaches that vector, stops with a warning; both in the window's
// language. A step from the reset runs the start-up code on the host and
// reaches main.
#include "CProject.h"
#include "IdeBench.h"
#include "tests/run/Programs.h"
#include "tests/run/RunPrograms.h"
#include "common/Helpers.h"
#include "common/Messages.h"
#include "common/Prompt.h"

#include <gtest/gtest.h>

namespace orlo {
namespace {

using test::TIdeBench;

bool Stopped(TIdeBench &b, int refreshesBefore)
{
    TMANForm &f = *b.form;
    return b.WaitFor([&] {
        return f.Debug.Control()->IsIdle() && !f.Debug.State().TargetRunning &&
               f.Debug.State().RefreshState == RefreshIdle && f.RefreshCount() > refreshesBefore;
    });
}

TEST(IdeMonitorJumps, CodeAtTheDebugVectorIsWarnedAboutInTheWindowsLanguage)
{
    if (!test::HaveProgram("sdcc"))
        GTEST_SKIP() << "sdcc is needed";
    const test::TProgram p = test::CompileProgram(test::CProgram);
    ASSERT_TRUE(p.Ok) << p.Error;
    ASSERT_EQ(p.Code[3], 0x02) << "sdcc's jump to main at 0003H";
    TIdeBench b;
    b.OnPodSim([&] {
        std::string error;
        const std::string project = test::WriteCProject(p, error);
        ASSERT_FALSE(project.empty()) << error;
        TMANForm &f = b.Start(false, project);
        ASSERT_FALSE(f.Debug.Session().LinkDown()) << "the pod did not answer";
        ASSERT_EQ(f.Project.ProjectSettings.PinSelect, 0xB2);
        f.SetLanguage(true);
        f.Project.ProjectSettings.CompilerSelect = 1; // outside tools: the object file is loaded
        int before = f.RefreshCount();
        f.OMFClick();
        ASSERT_TRUE(b.WaitForStop(before));
        std::vector<std::string> warnings;
        for (const auto &g : f.Messages.Groups())
            for (const auto &i : g.Items)
                if (i.Kind == MsgKindWarning)
                    warnings.push_back(i.Text);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0], FillMessageText(GetMessageText(1940, true), "0003H-0005H (P3.2)"));

        // Run from the reset: the chip's start-up code jumps to 0003H.
        before = f.RefreshCount();
        f.RunBtnClick();
        ASSERT_TRUE(Stopped(b, before));
        ASSERT_TRUE(b.WaitFor([&] { return !b.prompt.records.empty(); }));
        ASSERT_EQ(b.prompt.records.size(), 1u);
        EXPECT_EQ(b.prompt.records[0].kind, PromptKind::Warning);
        EXPECT_EQ(b.prompt.records[0].text,
                  FillMessageText(GetMessageText(1941, true), HexWord(f.Debug.State().TargetPC) + "H"));

        // From the reset again, a step at source level (the source window in
        // front: the reset shows 0000H, which has no line, in the disassembly
        // window) reaches main's first line on the host.
        before = f.RefreshCount();
        f.ResetBtnClick();
        ASSERT_TRUE(Stopped(b, before));
        f.OpenSource("prog.c", 1, 1, -1);
        ASSERT_FALSE(f.DasmActive());
        before = f.RefreshCount();
        f.TraceBtnClick();
        ASSERT_TRUE(Stopped(b, before));
        const uint16_t pc = f.Debug.State().TargetPC;
        bool line = false;
        for (const auto &[n, a] : p.CLines.at("prog.c"))
            line = line || a == pc;
        EXPECT_TRUE(line) << HexWord(pc);
        EXPECT_EQ(pc, p.Symbols.at("main")) << HexWord(pc);
        EXPECT_EQ(b.prompt.records.size(), 1u);
    });
}

} // namespace
} // namespace orlo
