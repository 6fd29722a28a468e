// The File menu as a user opens it from the menu bar of the real main window
// under a window manager: Save as is offered only while a source window is
// the active one (with no window, or with the disassembly window in front,
// it is greyed), and chosen it asks for the new name.
#include "IdeBench.h"

#include "ide/forms/MdiTabs.h"

#include "support/WindowExposed.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <functional>

namespace orlo {
namespace {

using test::TIdeBench;

// The menu of the bar that holds item, opened from the bar as a click on its
// title does; its enabled state as shown; the menu closed again.
bool ShownEnabled(TIdeBench &b, QAction *item, bool &enabled)
{
    TMANForm &f = *b.form;
    QMenu *menu = b.BarMenuOf(item);
    if (!menu)
        return false;
    f.menuBar()->setActiveAction(menu->menuAction());
    if (!b.WaitFor([&] { return menu->isVisible(); }, 20000))
        return false;
    enabled = item->isEnabled();
    menu->hide();
    return b.WaitFor([&] { return !menu->isVisible(); }, 20000);
}

TEST(FileMenuWm, SaveAsOnlyWithASourceWindowActive)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    TMANForm &f = b.Start(true, project, false, true);
    ASSERT_TRUE(orlo::test::WaitExposed(&f));
    f.MDIHost->closeAllSubWindows();
    ASSERT_TRUE(b.WaitFor([&] { return f.MDIHost->subWindowList().isEmpty(); }));
    QAction *saveAs = f.ActionOf("SaveFileas1");
    ASSERT_NE(saveAs, nullptr);

    const struct {
        const char *name;
        std::function<void()> open;
        bool enabled;
    } cases[] = {
        {"no window", [] {}, false},
        {"the disassembly window", [&] { f.OpenSubForm(TagDisassembly); }, false},
        {"a source window", [&] { f.OpenSource(f.Project.ProjectDir + DemoSourceName, 1, 1, -1); }, true},
        {"the disassembly window in front of a source window", [&] { f.OpenSubForm(TagDisassembly); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        bool enabled = !c.enabled;
        ASSERT_TRUE(ShownEnabled(b, saveAs, enabled));
        EXPECT_EQ(enabled, c.enabled);
    }

    // Chosen with the source window in front: the file dialog asks for the
    // new name (cancelled here).
    ASSERT_TRUE(b.ClickWindowTab(DemoSourceName));
    b.prompt.records.clear();
    ASSERT_TRUE(b.ChooseFromMenu(saveAs, 60000, true));
    ASSERT_EQ(b.prompt.records.size(), 1u);
    EXPECT_EQ(b.prompt.records[0].what, "file");
}

} // namespace
} // namespace orlo
