// F8 in the disassembly window of the real main window, in the simulator
// and on orlo-podsim, on a call of a routine that calls itself: the step
// ends at the call's return address once the call itself has returned (SP
// back at its level), not at the first deeper return there; on the pod,
// where a breakpoint's call at that return address would cover the target of
// the routine's own jump, no box names a breakpoint the user did not set.
#include "IdeBench.h"
#include "tests/run/RunPrograms.h"
#include "editor/forms/DasmWindow.h"
#include "ide/DemoProject.h"
#include "ide/IdeCore.h"
#include "ide/forms/IdeViews.h"
#include "ide/forms/MainSource.h"

#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace orlo {
namespace {

using test::TIdeBench;

// The demo project with the recursion as its program, built; then F8 seven
// times in the disassembly window, from the reset to LCALL DOWN and over it.
void StepOverTheRecursion(TIdeBench &b, TMANForm &f)
{
    ASSERT_TRUE(b.Make());
    ASSERT_EQ(f.Debug.State().DebugInfoLoaded, 1) << f.Messages.PlainText();
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        // The stop shows a line of the source in its window: the user goes
        // back to the disassembly window for each step.
        f.OpenSubForm(TagDisassembly);
        TDASMForm *d = f.Code->Views().DasmWindow();
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(f.DasmActive());
        f.activateWindow();
        d->DASMemo()->setFocus();
        const int before = f.RefreshCount();
        QTest::keyClick(d->DASMemo(), Qt::Key_F8);
        ASSERT_TRUE(b.WaitForTargetStop(before));
    }
    EXPECT_EQ(b.Registers(),
              "PC=010C A=32 B=00 PSW=01 SP=30 DPTR=0000 R0=00 R1=00 R2=00 R3=00 R4=00 R5=00 R6=02 R7=00");
    EXPECT_TRUE(b.prompt.records.empty()) << b.prompt.records[0].text;
}

TEST(IdeStepOver, F8OverARecursiveCallInTheDisassemblyWindow)
{
    for (const bool simulator : {true, false}) {
        SCOPED_TRACE(simulator ? "simulator" : "pod");
        TIdeBench b;
        const std::filesystem::path project = b.DemoProject();
        test::WriteFileText(project.parent_path() / DemoSourceName, test::RecursionProgram);
        if (simulator) {
            TMANForm &f = b.Start(true, project.string());
            StepOverTheRecursion(b, f);
        } else {
            b.OnPodSim([&] {
                TMANForm &f = b.Start(false, project.string());
                ASSERT_FALSE(f.Debug.Session().LinkDown()) << "the pod did not answer";
                StepOverTheRecursion(b, f);
            });
        }
    }
}

} // namespace
} // namespace orlo
