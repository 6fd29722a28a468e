// The first step of an sdcc program in the simulator, in the real main
// window under a window manager, as the README's C recipe has the user do
// it: Project > Load OMF file from the menu, then F7 in the disassembly
// window at 0000H, or Run > Reset and F8 after a click on the C source's
// tab. Each step goes over the start-up code and stops at main's first line
// (the code after the start-up is an interrupt routine that never runs).
#include "CProject.h"
#include "IdeBench.h"

#include "common/Helpers.h"
#include "editor/forms/SourceWindow.h"
#include "ide/forms/MainSource.h"

#include <QAction>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace orlo {
namespace {

using test::TIdeBench;

// A key pressed as the user presses it: into the control that has the
// focus, in the main window (fatal failure when the focus is elsewhere).
void Press(TIdeBench &b, Qt::Key key, Qt::KeyboardModifiers shift = Qt::NoModifier)
{
    TMANForm &f = *b.form;
    ASSERT_TRUE(b.WaitFor([&] {
        QWidget *w = QApplication::focusWidget();
        return f.isActiveWindow() && w && w->window() == &f;
    })) << "the main window has no focus";
    QTest::keyClick(QApplication::focusWidget(), key, shift);
}

// The step (or reset) that key gives, waited for until its stop is shown.
void StepWith(TIdeBench &b, Qt::Key key, Qt::KeyboardModifiers shift = Qt::NoModifier)
{
    const int before = b.form->RefreshCount();
    ASSERT_NO_FATAL_FAILURE(Press(b, key, shift));
    ASSERT_TRUE(b.WaitForTargetStop(before)) << "the step never stopped: " << b.Registers();
}

TEST(IdeCFirstStepWm, TheFirstStepOverTheStartUpCodeStopsAtMain)
{
    if (!test::HaveProgram("sdcc"))
        GTEST_SKIP() << "sdcc is needed";
    const test::TProgram p = test::CompileProgram(test::CTimerProgram);
    ASSERT_TRUE(p.Ok) << p.Error;
    const std::map<int, uint16_t> &lines = p.CLines.at("prog.c");
    ASSERT_TRUE(lines.count(3) && lines.count(6));
    TIdeBench b;
    ASSERT_NO_FATAL_FAILURE(test::StartCProjectMaximised(b, p));
    TMANForm &f = *b.form;
    f.OpenSource("prog.c", 1, 1, -1);
    TSRCForm *source = f.ActiveSource();
    ASSERT_NE(source, nullptr);

    ASSERT_TRUE(b.ChooseFromMenu(f.ActionOf("OMF"), 60000, true));
    ASSERT_TRUE(b.WaitFor([&] { return f.Debug.Control()->IsIdle() && f.Debug.State().RefreshState == RefreshIdle; }));
    ASSERT_EQ(f.Debug.State().DebugInfoLoaded, 1);
    ASSERT_EQ(f.Debug.State().TargetPC, 0u);
    ASSERT_TRUE(f.DasmActive());

    // F7 in the disassembly window at 0000H.
    ASSERT_NO_FATAL_FAILURE(StepWith(b, Qt::Key_F7));
    EXPECT_EQ(f.Debug.State().TargetPC, lines.at(6)) << "the interrupt routine is at " << HexWord(lines.at(3));
    EXPECT_EQ(f.StatusPanel(1).toStdString(), "PC: " + HexWord(lines.at(6)) + "H");

    // Run > Reset (Ctrl+F2), a click on the C source's tab, F8.
    ASSERT_NO_FATAL_FAILURE(StepWith(b, Qt::Key_F2, Qt::ControlModifier));
    ASSERT_EQ(f.Debug.State().TargetPC, 0u);
    ASSERT_TRUE(b.ClickWindowTab("prog.c"));
    ASSERT_EQ(f.ActiveSource(), source);
    ASSERT_FALSE(f.DasmActive());
    ASSERT_NO_FATAL_FAILURE(StepWith(b, Qt::Key_F8));
    EXPECT_EQ(f.Debug.State().TargetPC, lines.at(6));
    EXPECT_EQ(f.ActiveSource(), source);
    EXPECT_EQ(source->ExecLine(), 6);

    // The steps go on by C lines from there.
    ASSERT_NO_FATAL_FAILURE(StepWith(b, Qt::Key_F8));
    EXPECT_EQ(f.Debug.State().TargetPC, lines.at(7));
    EXPECT_EQ(source->ExecLine(), 7);
}

} // namespace
} // namespace orlo
