// Run > Auto Trace/Step in the real main window under a window manager,
// started from the Run menu and ended as a user tries to end it: the same
// item chosen again, Pause from the menu, the Pause button, Esc in the
// source window. While it runs the item is checked and Pause is on, also
// between the automatic steps (when nothing runs); once ended, the timer
// steps no more.
#include "IdeBench.h"

#include "editor/forms/SourceWindow.h"
#include "ide/forms/MainSource.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QToolBar>
#include <QWindow>

#include <filesystem>
#include <functional>

namespace orlo {
namespace {

using test::TIdeBench;
namespace fs = std::filesystem;

TEST(AutoRunWm, EndedByTheItemPauseAndEsc)
{
    TIdeBench b;
    const std::string demo = b.DemoProject();
    TMANForm &f = b.Start(true, demo, false, true);
    f.showMaximized();
    ASSERT_TRUE(b.WaitFor([&] { return f.windowHandle() && f.windowHandle()->isExposed(); }));
    ASSERT_TRUE(b.Make());
    const std::string source = (fs::path(demo).parent_path() / DemoSourceName).string();
    f.OpenSource(source, 1, 1, -1);
    TSRCForm *w = f.FindSource(source);
    ASSERT_NE(w, nullptr);
    QAction *autoRun = f.ActionOf("AutoRun1");
    QAction *pauseItem = f.ActionOf("Pause1");
    QAction *pauseButton = f.ActionOf("PauseBtn");
    auto *debugBar = f.findChild<QToolBar *>("ToolBar3");
    ASSERT_NE(debugBar, nullptr);
    QWidget *pauseWidget = debugBar->widgetForAction(pauseButton);
    ASSERT_NE(pauseWidget, nullptr);

    // A step over first: the automatic steps repeat it.
    int before = f.RefreshCount();
    f.activateWindow();
    w->Memo1()->setFocus();
    QTest::keyClick(w->Memo1(), Qt::Key_F8);
    ASSERT_TRUE(b.WaitForStop(before));

    struct Way {
        const char *what;
        std::function<void()> end;
    };
    const Way ways[] = {
        {"Auto Trace/Step chosen again", [&] { EXPECT_TRUE(b.ChooseFromMenu(autoRun, 30000, true)); }},
        {"Run > Pause", [&] { EXPECT_TRUE(b.ChooseFromMenu(pauseItem, 30000, true)); }},
        {"the Pause button", [&] { QTest::mouseClick(pauseWidget, Qt::LeftButton, {}, pauseWidget->rect().center()); }},
        {"Esc in the source window",
         [&] {
             f.activateWindow();
             w->Memo1()->setFocus();
             QTest::keyClick(w->Memo1(), Qt::Key_Escape);
         }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.what);
        EXPECT_FALSE(autoRun->isChecked());
        before = f.RefreshCount();
        ASSERT_TRUE(b.ChooseFromMenu(autoRun, 30000, true));
        // Two stops of its own: it runs.
        ASSERT_TRUE(b.WaitFor([&] { return f.RefreshCount() >= before + 2; })) << f.RefreshCount() - before;
        ASSERT_EQ(f.Debug.State().AutoRunOn, 1);
        // Between two steps: nothing runs, and still the item is checked and
        // both Pauses are on.
        ASSERT_TRUE(b.WaitFor([&] {
            return f.Debug.Control()->IsIdle() && f.Debug.State().RefreshState == RefreshIdle &&
                   f.Debug.State().AutoRunOn;
        }));
        EXPECT_TRUE(autoRun->isChecked());
        EXPECT_TRUE(autoRun->isEnabled());
        EXPECT_TRUE(pauseItem->isEnabled());
        EXPECT_TRUE(pauseButton->isEnabled());
        EXPECT_TRUE(pauseWidget->isEnabled());

        way.end();
        ASSERT_TRUE(b.WaitFor([&] { return !f.Debug.State().AutoRunOn && f.Debug.Control()->IsIdle(); }));
        ASSERT_TRUE(b.WaitFor([&] { return f.Debug.State().RefreshState == RefreshIdle; }));
        EXPECT_FALSE(autoRun->isChecked());
        EXPECT_FALSE(pauseItem->isEnabled());
        EXPECT_FALSE(pauseButton->isEnabled());
        // The timer's ticks step no more.
        const uint16_t pc = f.Debug.State().TargetPC;
        const int stops = f.RefreshCount();
        for (int i = 0; i < 3; ++i)
            f.Debug.Control()->Timer1Timer();
        EXPECT_TRUE(f.Debug.Control()->IsIdle());
        EXPECT_EQ(f.Debug.State().TargetPC, pc);
        EXPECT_EQ(f.RefreshCount(), stops);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

} // namespace
} // namespace orlo
