// The main window closed and started again several times under a real X
// server with a window manager: every docked view, the status bar and the
// window itself come back exactly where they were left, and a restored
// source window has its tab.
#include "IdeBench.h"
#include "common/Platform.h"
#include "ide/forms/MainDock.h"
#include "ide/forms/MdiTabs.h"
#include "editor/forms/SourceWindow.h"

#include "support/WindowExposed.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>

#include <filesystem>
#include <map>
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
    // The main window's own docks on the window (the pages behind a tab
    // group's front page lie outside it), by name: raising a page reorders
    // the children.
    std::map<std::string, QRect> docks;
    for (QDockWidget *d : f.findChildren<QDockWidget *>())
        if (d->parentWidget() == &f && d->isVisible() && !d->isFloating() && f.rect().intersects(d->geometry()))
            docks[d->objectName().toStdString()] = d->geometry();
    for (const auto &[name, r] : docks)
        rect(name.c_str(), r);
    return o.str();
}

TEST(LayoutRestart, DocksComeBackWhereTheyWereLeftRoundAfterRound)
{
    std::filesystem::remove(UserConfigDir() / "OrloStc.INI");
    TIdeBench b;
    const std::string project = b.DemoProject();
    TMANForm *f = &b.Start(true, project, true, true);
    ASSERT_TRUE(orlo::test::WaitExposed(f));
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
    // Message brought to the front of its tab group by its tab, then the
    // bottom panel dragged taller by the splitter above it: the Watch page
    // behind keeps the height it had.
    QTabBar *row = nullptr;
    int message = -1;
    for (QTabBar *bar : f->findChildren<QTabBar *>(Qt::FindDirectChildrenOnly))
        for (int i = 0; i < bar->count(); ++i)
            if (bar->isVisible() && bar->tabData(i).value<quintptr>() == quintptr(f->View(TagMessages))) {
                row = bar;
                message = i;
            }
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->count(), 2);
    QTest::mouseClick(row, Qt::LeftButton, {}, row->tabRect(message).center());
    ASSERT_TRUE(b.WaitFor([&] { return row->currentIndex() == message && f->View(TagMessages)->y() > 0; }));
    QDockWidget *bottom = f->View(TagMessages);
    const int before = bottom->height();
    const QRect centre = f->centralWidget()->geometry();
    const QPoint grip(centre.center().x(), (centre.bottom() + bottom->y()) / 2 + 1);
    auto mouse = [f](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(at), QPointF(f->mapToGlobal(at)), button, held, Qt::NoModifier);
        QApplication::sendEvent(f, &e);
    };
    mouse(QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, grip - QPoint(0, 80), Qt::NoButton, Qt::LeftButton);
    // (The main window moves its splitter on a timer of its own.)
    const bool dragged = b.WaitFor([&] { return bottom->height() == before + 80; });
    mouse(QEvent::MouseButtonRelease, grip - QPoint(0, 80), Qt::LeftButton, Qt::NoButton);
    ASSERT_TRUE(dragged) << before << " -> " << bottom->height();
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
        ASSERT_TRUE(orlo::test::WaitExposed(f));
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

// A window left as tall as the screen's free area (its bounds at the top
// edge, the frame's title bar above them): at the next start the whole
// frame, title bar and status bar, is on the screen, and it stays there at
// the start after.
TEST(LayoutRestart, TheFrameOfAWindowAsTallAsTheScreenStaysOnTheScreen)
{
    std::filesystem::remove(UserConfigDir() / "OrloStc.INI");
    TIdeBench b;
    const std::string project = b.DemoProject();
    TMANForm *f = &b.Start(true, project, true, true);
    ASSERT_TRUE(orlo::test::WaitExposed(f));
    const QRect area = f->screen()->availableGeometry();
    f->setGeometry(area.left() + 40, area.top(), 1000, area.height());
    ASSERT_TRUE(b.WaitFor([&] { return f->geometry().height() == area.height(); }));
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(b.Close());
        f = &b.Start(true, project, true, true);
        ASSERT_TRUE(orlo::test::WaitExposed(f));
        // Framed by the window manager (a title bar above the bounds), then
        // inside the screen.
        EXPECT_TRUE(b.WaitFor([&] {
            const QRect frame = f->frameGeometry();
            return frame.top() < f->geometry().top() && area.contains(frame);
        })) << "frame " << f->frameGeometry().x() << "," << f->frameGeometry().y() << " "
            << f->frameGeometry().width() << "x" << f->frameGeometry().height() << " on " << area.width() << "x"
            << area.height();
        EXPECT_TRUE(area.contains(f->statusBar()->geometry().translated(f->geometry().topLeft())));
    }
}

// A first start without a layout file at the window's own size, Project and
// Message opened from the Window menu (Message alone in the bottom panel),
// then restarts with nothing touched: in either language the panels keep
// their sizes round after round.
class LayoutRestartFromScratch : public testing::TestWithParam<int> {};

TEST_P(LayoutRestartFromScratch, PanelsOpenedFromTheMenuKeepTheirSizes)
{
    std::filesystem::remove(UserConfigDir() / "OrloStc.INI");
    TIdeBench b;
    b.startLanguage = GetParam();
    b.keepLanguage = true;
    const std::string project = b.DemoProject();
    TMANForm *f = &b.Start(true, project, true, true);
    ASSERT_TRUE(orlo::test::WaitExposed(f));
    ASSERT_EQ(f->Chinese(), GetParam() == 1);
    QMenu *window = f->findChild<QMenu *>("View1");
    ASSERT_NE(window, nullptr);
    for (const char *item : {"ProjectManager1", "Message1"}) {
        emit window->aboutToShow();
        f->ActionOf(item)->trigger();
    }
    ASSERT_TRUE(b.WaitFor([&] { return f->View(TagProject)->isVisible() && f->View(TagMessages)->isVisible(); }));
    ASSERT_EQ(f->dockWidgetArea(f->View(TagProject)), Qt::LeftDockWidgetArea);
    ASSERT_EQ(f->dockWidgetArea(f->View(TagMessages)), Qt::BottomDockWidgetArea);
    // The panels settle (the bottom one opens to a quarter of the window):
    // nothing moves through ten passes of the event loop.
    std::string left = Snapshot(*f);
    int still = 0;
    ASSERT_TRUE(b.WaitFor([&] {
        const std::string now = Snapshot(*f);
        still = now == left ? still + 1 : 0;
        left = now;
        return still >= 10 && f->View(TagMessages)->height() >= f->height() / 4 - 2;
    }));

    for (int round = 1; round <= 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(b.Close());
        f = &b.Start(true, project, true, true);
        ASSERT_TRUE(orlo::test::WaitExposed(f));
        const bool same = b.WaitFor([&] { return Snapshot(*f) == left; }, 20000);
        EXPECT_TRUE(same) << "left:\n" << left << "now:\n" << Snapshot(*f);
        if (!same)
            break;
    }
}

// After a restart that restores several source windows, the tab row shows
// one tab per window, whole, from the first paint: a tab for each file, none
// scrolled out of the row, in the window's first size and either language.
class LayoutRestartTabs : public testing::TestWithParam<int> {};

TEST_P(LayoutRestartTabs, RestoredSourceWindowsShowTheirTabs)
{
    std::filesystem::remove(UserConfigDir() / "OrloStc.INI");
    TIdeBench b;
    b.startLanguage = GetParam();
    b.keepLanguage = true;
    const std::string project = b.DemoProject();
    const std::vector<std::string> names = {DemoSourceName, "NOTES.TXT", "TABLES.INC"};
    for (size_t i = 1; i < names.size(); ++i)
        test::WriteFileText(std::filesystem::path(project).parent_path() / names[i], "; " + names[i] + "\n");
    TMANForm *f = &b.Start(true, project, true, true);
    ASSERT_TRUE(orlo::test::WaitExposed(f));
    f->resize(1100, 760);
    for (const std::string &name : names)
        f->OpenSource(f->Project.ProjectDir + name, 1, 1, -1);
    ASSERT_TRUE(b.WaitFor([&] { return f->MDIHost->subWindowList().size() == int(names.size()); }));

    // Three windows, two, then two maximised.
    for (auto [count, maximised] : {std::pair{3, false}, std::pair{2, false}, std::pair{2, true}}) {
        SCOPED_TRACE(std::to_string(count) + (maximised ? " maximised windows" : " windows"));
        if (count < int(f->MDIHost->subWindowList().size())) {
            f->MDIHost->subWindowList().last()->close();
            ASSERT_TRUE(b.WaitFor([&] { return f->MDIHost->subWindowList().size() == count; }));
        }
        if (maximised) {
            f->MDIHost->activeSubWindow()->showMaximized();
            ASSERT_TRUE(b.WaitFor([&] { return f->MDIHost->activeSubWindow()->isMaximized(); }));
        }
        ASSERT_TRUE(b.Close());
        // The tab row as it is first painted.
        QTabBar *tabs = nullptr;
        QStringList painted;
        struct PaintWatch : QObject {
            std::function<void()> seen;
            bool eventFilter(QObject *, QEvent *e) override
            {
                if (e->type() == QEvent::Paint && seen)
                    seen();
                return false;
            }
        } watch;
        auto shown = [&] {
            // The tabs that lie whole inside the row.
            QStringList out;
            for (int i = 0; i < tabs->count(); ++i)
                if (const QRect r = tabs->tabRect(i); r.left() >= 0 && r.right() < tabs->width() && tabs->isTabVisible(i))
                    out << tabs->tabText(i);
            return out;
        };
        b.AfterStartUp = [&](TMANForm &started) {
            tabs = started.MdiTabs->HostTab();
            watch.seen = [&] {
                if (painted.isEmpty() && tabs->isVisible())
                    painted = shown() << QString("(%1 tabs)").arg(tabs->count());
            };
            tabs->installEventFilter(&watch);
        };
        f = &b.Start(true, project, true, true);
        b.AfterStartUp = nullptr;
        ASSERT_TRUE(orlo::test::WaitExposed(f));
        ASSERT_EQ(f->Chinese(), GetParam() == 1);
        ASSERT_TRUE(b.WaitFor([&] { return !painted.isEmpty() && f->MDIHost->subWindowList().size() == count; }, 20000));
        QStringList expected;
        for (int i = 0; i < count; ++i)
            expected << QString::fromStdString(names[size_t(i)]);
        QStringList got = shown();
        got.sort();
        expected.sort();
        std::ostringstream rects;
        rects << "row " << tabs->width() << "x" << tabs->height() << ":";
        for (int i = 0; i < tabs->count(); ++i) {
            const QRect r = tabs->tabRect(i);
            rects << " " << tabs->tabText(i).toStdString() << " " << r.x() << "," << r.y() << " " << r.width() << "x"
                  << r.height();
        }
        EXPECT_EQ(got.join(", ").toStdString(), expected.join(", ").toStdString())
            << "first painted: " << painted.join(", ").toStdString() << "; " << rects.str();
        painted.removeLast();
        painted.sort();
        EXPECT_EQ(painted.join(", ").toStdString(), expected.join(", ").toStdString());
        tabs->removeEventFilter(&watch);
    }
}

// Source windows opened with F3 and a view docked below them from the
// Window menu, then Exit and a new start: the tab row shows every restored
// window, and Window > Cascade keeps them. In English with three windows
// and the Message view, in Chinese with four maximised windows and the
// Watch view.
struct TBottomDockCase {
    int language;
    const char *viewItem;
    int viewTag;
    int windows;
    bool maximised;
};

class LayoutRestartBottomDock : public testing::TestWithParam<TBottomDockCase> {};

TEST_P(LayoutRestartBottomDock, TabsComeBackWithAViewDockedBelow)
{
    const TBottomDockCase c = GetParam();
    std::filesystem::remove(UserConfigDir() / "OrloStc.INI");
    TIdeBench b;
    b.startLanguage = c.language;
    b.keepLanguage = true;
    const std::string project = b.DemoProject();
    const std::filesystem::path dir = std::filesystem::path(project).parent_path();
    std::vector<std::string> names = {DemoSourceName, "NOTES.TXT", "TABLES.INC", "VECTORS.INC"};
    names.resize(size_t(c.windows));
    for (size_t i = 1; i < names.size(); ++i)
        test::WriteFileText(dir / names[i], "; " + names[i] + "\n");
    TMANForm *f = &b.Start(true, project, true, true);
    ASSERT_TRUE(orlo::test::WaitExposed(f));
    f->resize(1100, 760);
    f->OpenSource(f->Project.ProjectDir + DemoSourceName, 1, 1, -1);
    // The others with F3 in the source window, answering the file dialog.
    for (size_t i = 1; i < names.size(); ++i) {
        TSRCForm *active = f->ActiveSource();
        ASSERT_NE(active, nullptr);
        b.prompt.textAnswers.push_back((dir / names[i]).string());
        QTest::keyClick(active->Memo1(), Qt::Key_F3);
        ASSERT_TRUE(b.WaitFor([&] { return f->MDIHost->subWindowList().size() == int(i + 1); }));
    }
    if (c.maximised) {
        f->MDIHost->activeSubWindow()->showMaximized();
        ASSERT_TRUE(b.WaitFor([&] { return f->MDIHost->activeSubWindow()->isMaximized(); }));
    }
    ASSERT_TRUE(b.ChooseFromMenu(f->ActionOf(c.viewItem), 60000, true));
    ASSERT_TRUE(b.WaitFor([&] { return f->View(c.viewTag)->isVisible(); }));
    ASSERT_EQ(f->dockWidgetArea(f->View(c.viewTag)), Qt::BottomDockWidgetArea);
    ASSERT_TRUE(b.ChooseFromMenu(f->ActionOf("Exit1"), 60000, true));
    ASSERT_TRUE(b.WaitFor([&] { return !b.form || !b.form->isVisible(); }));
    ASSERT_TRUE(b.Close());

    f = &b.Start(true, project, true, true);
    ASSERT_TRUE(orlo::test::WaitExposed(f));
    ASSERT_EQ(f->Chinese(), c.language == 1);
    QTabBar *tabs = f->MdiTabs->HostTab();
    QStringList expected;
    for (const std::string &n : names)
        expected << QString::fromStdString(n);
    expected.sort();
    // The tabs that lie whole inside the row, and the row itself shown.
    const auto shown = [&] {
        QStringList out;
        if (!tabs->isVisible() || tabs->height() <= 0)
            return out;
        for (int i = 0; i < tabs->count(); ++i)
            if (const QRect r = tabs->tabRect(i);
                tabs->isTabVisible(i) && r.left() >= 0 && r.right() < tabs->width() && r.height() <= tabs->height() + 1)
                out << tabs->tabText(i);
        out.sort();
        return out;
    };
    const auto state = [&] {
        std::ostringstream o;
        const QWidget *title = f->MdiTabs->PnlTitle();
        o << "windows " << f->MDIHost->subWindowList().size() << ", row " << tabs->width() << "x" << tabs->height()
          << (tabs->isVisible() ? "" : " hidden") << " at " << tabs->y() << " in a title row " << title->width() << "x"
          << title->height() << ", tabs:";
        for (int i = 0; i < tabs->count(); ++i) {
            const QRect r = tabs->tabRect(i);
            o << " " << tabs->tabText(i).toStdString() << " " << r.x() << "," << r.y() << " " << r.width() << "x"
              << r.height();
        }
        return o.str();
    };
    EXPECT_TRUE(b.WaitFor([&] { return f->MDIHost->subWindowList().size() == c.windows && shown() == expected; },
                          20000))
        << state();
    EXPECT_EQ(f->View(c.viewTag)->isVisible(), true);
    ASSERT_TRUE(b.ChooseFromMenu(f->ActionOf("Cascade1"), 60000, true));
    EXPECT_TRUE(b.WaitFor([&] { return shown() == expected; }, 20000)) << "after Cascade: " << state();
}

// Fifteen untitled windows from File > New beside a source file, the front
// one maximised, then Exit and a new start: only the file comes back, with
// no box about the untitled ones, maximised as the windows were left.
TEST(LayoutRestart, UntitledWindowsAreNotOpenedAgain)
{
    std::filesystem::remove(UserConfigDir() / "OrloStc.INI");
    TIdeBench b;
    const std::string project = b.DemoProject();
    TMANForm *f = &b.Start(true, project, true, true);
    ASSERT_TRUE(orlo::test::WaitExposed(f));
    f->OpenSource(f->Project.ProjectDir + DemoSourceName, 1, 1, -1);
    for (int i = 1; i <= 15; ++i)
        ASSERT_TRUE(b.ChooseFromMenu(f->ActionOf("New1"), 60000, true)) << i;
    ASSERT_EQ(f->MDIHost->subWindowList().size(), 16);
    ASSERT_EQ(f->MDIHost->activeSubWindow()->windowTitle().toStdString(), "NONAME15");
    f->MDIHost->activeSubWindow()->showMaximized();
    ASSERT_TRUE(b.WaitFor([&] { return f->MDIHost->activeSubWindow()->isMaximized(); }));
    ASSERT_TRUE(b.ChooseFromMenu(f->ActionOf("Exit1"), 60000, true));
    ASSERT_TRUE(b.Close());

    b.prompt.records.clear();
    f = &b.Start(true, project, true, true);
    ASSERT_TRUE(orlo::test::WaitExposed(f));
    QTabBar *tabs = f->MdiTabs->HostTab();
    EXPECT_TRUE(b.WaitFor([&] { return tabs->count() == 1 && tabs->tabText(0) == DemoSourceName; }, 20000))
        << "tabs: " << tabs->count();
    EXPECT_EQ(f->MDIHost->subWindowList().size(), 1);
    for (const auto &r : b.prompt.records)
        ADD_FAILURE() << r.what << ": " << r.text;
    EXPECT_TRUE(b.WaitFor([&] { return f->MDIHost->subWindowList().size() == 1 && f->MDIHost->subWindowList()[0]->isMaximized(); }, 20000))
        << "the window is not maximised";
}

INSTANTIATE_TEST_SUITE_P(Cases, LayoutRestartBottomDock,
                         testing::Values(TBottomDockCase{0, "Message1", TagMessages, 3, false},
                                         TBottomDockCase{1, "Watch1", TagWatch, 4, true}),
                         [](const testing::TestParamInfo<TBottomDockCase> &i) {
                             return i.param.language ? "ChineseWatchMaximised" : "EnglishMessage";
                         });

INSTANTIATE_TEST_SUITE_P(Languages, LayoutRestartTabs, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int> &i) { return i.param ? "Chinese" : "English"; });

INSTANTIATE_TEST_SUITE_P(Languages, LayoutRestartFromScratch, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int> &i) { return i.param ? "Chinese" : "English"; });

} // namespace
} // namespace orlo
