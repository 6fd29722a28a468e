// The main window closed and started again several times under a real X
// server with a window manager: every docked view, the status bar and the
// window itself come back exactly where they were left, and a restored
// source window has its tab.
#include "IdeBench.h"
#include "common/Platform.h"
#include "ide/forms/MainDock.h"
#include "ide/forms/MdiTabs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>

#include <filesystem>
#include <sstream>

namespace orlo {
namespace {

using test::TIdeBench;

// Where everything the layout file keeps is on the screen.
std::string Snapshot(TMANForm &f)
{
    std::ostringstream o;
    auto rect = [&o](const char *name, const QRect &r) {
        o << name << ' ' << r.x() << ',' << r.y() << ' ' << r.width() << 'x' << r.height() << '\n';
    };
    rect("window", f.geometry());
    rect("status", QRect(f.statusBar()->mapTo(&f, QPoint(0, 0)), f.statusBar()->size()));
    rect("mdi", QRect(f.MDIHost->mapTo(&f, QPoint(0, 0)), f.MDIHost->size()));
    for (QDockWidget *d : f.findChildren<QDockWidget *>())
        if (d->isVisible() && !d->isFloating() && f.rect().intersects(d->geometry()))
            rect(d->objectName().toUtf8().constData(), d->geometry());
    return o.str();
}

TEST(LayoutRestart, DocksComeBackWhereTheyWereLeftRoundAfterRound)
{
    std::filesystem::remove(UserConfigDir() / "OrloStc.INI");
    TIdeBench b;
    const std::string project = b.DemoProject();
    TMANForm *f = &b.Start(true, project, true, true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
    f->resize(1100, 760);
    // Project on the left, Message and Watch at the bottom, one source file.
    f->OpenSubForm(TagProject);
    f->OpenSubForm(TagMessages);
    f->OpenSubForm(TagWatch);
    ASSERT_EQ(f->dockWidgetArea(f->View(TagProject)), Qt::LeftDockWidgetArea);
    ASSERT_EQ(f->dockWidgetArea(f->View(TagMessages)), Qt::BottomDockWidgetArea);
    ASSERT_EQ(f->dockWidgetArea(f->View(TagWatch)), Qt::BottomDockWidgetArea);
    f->OpenSource(f->Project.ProjectDir + DemoSourceName, 1, 1, -1);
    ASSERT_TRUE(b.WaitFor([&] { return f->width() == 1100 && f->height() == 760; }));
    std::string left = Snapshot(*f);

    for (int round = 1; round <= 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (round == 5) {
            // The last rounds with the source window maximised.
            f->MDIHost->subWindowList().first()->showMaximized();
            ASSERT_TRUE(b.WaitFor([&] { return f->MDIHost->subWindowList().first()->isMaximized(); }));
            left = Snapshot(*f);
        }
        ASSERT_TRUE(b.Close());
        f = &b.Start(true, project, true, true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
        // The source window opened from the desktop file has its tab.
        QTabBar *tabs = f->MdiTabs->HostTab();
        EXPECT_TRUE(b.WaitFor([&] { return tabs->count() == 1 && tabs->tabText(0) == DemoSourceName; }, 20000))
            << "tabs: " << tabs->count();
        // Everything where it was left, to the pixel.
        const bool same = b.WaitFor([&] { return Snapshot(*f) == left; }, 20000);
        EXPECT_TRUE(same) << "left:\n" << left << "now:\n" << Snapshot(*f);
        if (!same)
            break;
        left = Snapshot(*f);
    }
}

} // namespace
} // namespace orlo
