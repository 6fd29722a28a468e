// One real drag under a virtual X server: a floating view's caption dragged
// with xdotool onto the centre of another floating view makes a tab host of
// the two. The test runs itself again under xvfb-run on the xcb platform;
// without xvfb-run or xdotool it is skipped.
#include "support/EventWait.h"
#include "ide/forms/DockHost.h"
#include "support/XDoTool.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QStandardPaths>
#include <QTabBar>
#include <QCursor>
#include <QWindow>

namespace orlo {
namespace {

TEST(DockDrag, CaptionDraggedOntoAViewMakesATabHost)
{
    if (qgetenv("ORLO_DOCK_DRAG_CHILD") != "1") {
        if (QStandardPaths::findExecutable("xvfb-run").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty())
            GTEST_SKIP() << "xvfb-run or xdotool is not installed";
        // xvfb-run -a can lose the race for a display number to another
        // server starting at the same time: the run is tried again then.
        QByteArray out;
        int code = -1;
        for (int attempt = 0; attempt < 3 && !out.contains("Running 1 test"); ++attempt) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("ORLO_DOCK_DRAG_CHILD", "1");
            env.insert("QT_QPA_PLATFORM", "xcb");
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start("xvfb-run", {"-a", "-s", "-screen 0 1280x800x24", QCoreApplication::applicationFilePath(),
                                     "--gtest_filter=DockDrag.*"});
            ASSERT_TRUE(child.waitForFinished(240000)) << "the run under xvfb-run did not end";
            out = child.readAll();
            code = child.exitCode();
        }
        EXPECT_EQ(code, 0) << out.toStdString();
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
        return;
    }
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    QMainWindow main;
    main.setCentralWidget(new QLabel("centre"));
    main.setGeometry(0, 0, 1200, 760);
    TDockFramework fw(&main);
    auto view = [&](const char *name, int tag, QRect where) {
        auto *v = new TDockBase(name, tag, fw, &main);
        v->setObjectName(name);
        v->setWidget(new QLabel(name));
        main.addDockWidget(Qt::RightDockWidgetArea, v);
        v->setFloating(true);
        v->setGeometry(where);
        v->show();
        return v;
    };
    main.show();
    TDockBase *a = view("A", 1, QRect(150, 250, 320, 220));
    TDockBase *b = view("B", 2, QRect(650, 250, 320, 220));
    auto exposed = [](QWidget *w) { return w->windowHandle() && w->windowHandle()->isExposed(); };
    ASSERT_TRUE(test::RunEventsUntil([&] { return exposed(&main) && exposed(a) && exposed(b); }, 60000));
    const QPoint grab = b->Caption()->mapToGlobal(QPoint(30, b->Caption()->height() / 2));
    const QPoint target = a->mapToGlobal(QPoint(a->width() / 2, a->height() / 2));
    const QPoint startPos = b->pos();
    ASSERT_TRUE(test::XDoTool({"mousemove", QString::number(grab.x()), QString::number(grab.y())}));
    ASSERT_TRUE(test::XDoTool({"mousedown", "1"}));
    // Moves in steps; each waits until the view has followed.
    const int steps = 8;
    for (int i = 1; i <= steps; ++i) {
        const QPoint p = grab + (target - grab) * i / steps;
        ASSERT_TRUE(test::XDoTool({"mousemove", QString::number(p.x()), QString::number(p.y())}));
        const QPoint expected = startPos + (p - grab);
        ASSERT_TRUE(test::RunEventsUntil([&] { return (b->pos() - expected).manhattanLength() <= 2; }, 30000))
            << "step " << i << ": the view is at " << b->pos().x() << "," << b->pos().y();
    }
    ASSERT_TRUE(test::XDoTool({"mouseup", "1"}));
    ASSERT_TRUE(test::RunEventsUntil([&] { return fw.Hosts().size() == 1; }, 60000)) << "no host after the drop";
    TDockHost *h = fw.Hosts()[0];
    EXPECT_EQ(h->Kind(), TDockHost::TabHost);
    EXPECT_EQ(h->Clients(), (std::vector<TDockBase *>{a, b}));
    EXPECT_EQ(h->windowTitle(), " A, B");

    // B's tab dragged out of the host: the host with one page left closes,
    // both views float on their own.
    ASSERT_TRUE(test::RunEventsUntil([&] { return exposed(h); }, 60000));
    QTabBar *tabs = nullptr;
    for (QTabBar *t : h->findChildren<QTabBar *>())
        if (t->isVisible() && t->count() == 2)
            tabs = t;
    ASSERT_TRUE(tabs) << "no tab bar in the host";
    int tab = tabs->tabText(0) == "B" ? 0 : 1;
    const QPoint from = tabs->mapToGlobal(tabs->tabRect(tab).center());
    const QPoint to = from + QPoint(250, 260);
    ASSERT_TRUE(test::XDoTool({"mousemove", QString::number(from.x()), QString::number(from.y())}));
    ASSERT_TRUE(test::XDoTool({"mousedown", "1"}));
    for (int i = 1; i <= steps; ++i) {
        const QPoint p = from + (to - from) * i / steps;
        ASSERT_TRUE(test::XDoTool({"mousemove", QString::number(p.x()), QString::number(p.y())}));
        ASSERT_TRUE(test::RunEventsUntil([&] { return QCursor::pos() == p; }, 30000));
        QApplication::processEvents();
    }
    ASSERT_TRUE(test::RunEventsUntil([&] { return b->isFloating(); }, 30000)) << "the page did not come out";
    ASSERT_TRUE(test::XDoTool({"mouseup", "1"}));
    EXPECT_TRUE(test::RunEventsUntil([&] { return fw.Hosts().empty(); }, 60000)) << "the host did not close";
    EXPECT_EQ(a->parentWidget(), &main);
    EXPECT_EQ(b->parentWidget(), &main);
    EXPECT_TRUE(a->isFloating() && b->isFloating());
    for (TDockHost *x : fw.Hosts())
        delete x;
}

} // namespace
} // namespace orlo
