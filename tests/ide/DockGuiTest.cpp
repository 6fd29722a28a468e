// The dock framework offscreen: caption strips rendered into images, the
// close button, and the drop rule over its zone cases (host kind,
// membership, caption), undocking, tab host merging and panel drops.
#include "ide/forms/DockHost.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QTest>

#include <memory>

namespace orlo {
namespace {

class DockGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        main = std::make_unique<QMainWindow>();
        main->setCentralWidget(new QLabel("centre"));
        main->resize(900, 600);
        fw = std::make_unique<TDockFramework>(main.get());
        main->show();
    }
    void TearDown() override
    {
        for (TDockHost *h : fw->Hosts())
            delete h;
        fw.reset();
        main.reset();
    }
    TDockBase *Floating(const QString &name, int tag, QRect where)
    {
        auto *v = new TDockBase(name, tag, *fw, main.get());
        v->setObjectName(name);
        v->setWidget(new QLabel(name));
        main->addDockWidget(Qt::RightDockWidgetArea, v);
        v->setFloating(true);
        v->setGeometry(where);
        v->show();
        return v;
    }
    static void Settle()
    {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::unique_ptr<QMainWindow> main;
    std::unique_ptr<TDockFramework> fw;
};

TEST_F(DockGui, CaptionStripRendering)
{
    auto *v = Floating("Memory", 3, QRect(100, 100, 300, 200));
    TDockCaption *c = v->Caption();
    const int g = fw->PanelPro.GrabberSize();
    ASSERT_GE(g, 11);
    c->resize(300, g);
    // Grey while another view is on top.
    QImage img(c->size(), QImage::Format_RGB32);
    c->render(&img);
    EXPECT_EQ(img.pixelColor(2, g - 3), QColor(0x80, 0x80, 0x80));
    // Active: the first stripe in the start colour, the last near the end.
    fw->Activated(v);
    EXPECT_EQ(fw->PanelPro.TopTag, 4u);
    c->render(&img);
    EXPECT_EQ(img.pixelColor(2, g - 3), QColor(0, 0, 128));
    const TDockRgb last = DockStripeColour({0, 0, 128}, {16, 132, 208}, 31);
    const TDockRect inner{1, 1, 299, g - 1};
    const TDockRect s31 = DockStripeRect(inner, 30, false);
    EXPECT_EQ(img.pixelColor(s31.L, g - 3), QColor(DockStripeColour({0, 0, 128}, {16, 132, 208}, 30).R,
                                                   DockStripeColour({0, 0, 128}, {16, 132, 208}, 30).G,
                                                   DockStripeColour({0, 0, 128}, {16, 132, 208}, 30).B));
    (void)last;
    // Fitting at exactly-fits and one pixel short, measured by the font.
    const QFontMetrics fm(fw->PanelPro.Font);
    const int exact = fm.horizontalAdvance("Memory") + 1 + g + 10;
    c->resize(exact, g);
    EXPECT_EQ(c->FittedText(), "Memory");
    c->resize(exact - 1, g);
    EXPECT_TRUE(c->FittedText().endsWith("...")) << c->FittedText().toStdString();
    EXPECT_LT(c->FittedText().size(), 9);
    // Vertical strip for the top and bottom areas.
    v->setFloating(false);
    main->addDockWidget(Qt::BottomDockWidgetArea, v);
    Settle();
    EXPECT_TRUE(c->Vertical());
    EXPECT_EQ(c->sizeHint().width(), g);
}

// A vertical strip (a dock in the bottom area) holds its caption whole and
// centred across it, Chinese (drawn by a fallback font with metrics of its
// own) as well as Latin.
TEST_F(DockGui, VerticalCaptionHoldsTheWholeLine)
{
    for (const char *title : {"DATA", "信息", "观察"}) {
        auto *v = Floating(QString::fromUtf8(title), 9, QRect(100, 100, 300, 200));
        v->setFloating(false);
        main->addDockWidget(Qt::BottomDockWidgetArea, v);
        Settle();
        fw->Activated(v); // white text on the blue stripes
        TDockCaption *c = v->Caption();
        ASSERT_TRUE(c->Vertical());
        const int g = c->sizeHint().width();
        EXPECT_GE(g, c->LineMetrics().Height) << title;
        c->resize(g, 200);
        QImage img(c->size(), QImage::Format_RGB32);
        c->render(&img);
        // The columns with ink of the text (the stripes' red is at most 16)
        // inside the etched edge, below the close button.
        int first = g, last = -1;
        for (int y = g + 2; y < 199; ++y)
            for (int x = 1; x < g - 1; ++x)
                if (img.pixelColor(x, y).red() > 100) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        ASSERT_GE(last, first) << title << ": no text drawn";
        EXPECT_GE(first, 2) << title; // clear of the edge
        EXPECT_LE(last, g - 3) << title;
        EXPECT_LE(std::abs(first - (g - 1 - last)), 2) << title << " " << first << ".." << last << " of " << g;
        delete v;
    }
}

TEST_F(DockGui, CloseButtonHidesAndPressNeverDrags)
{
    auto *v = Floating("Watch", 9, QRect(100, 100, 300, 200));
    Settle();
    TDockCaption *c = v->Caption();
    const TDockRect b = c->CloseRect();
    QTest::mousePress(c, Qt::LeftButton, {}, QPoint(b.L + 1, b.T + 1));
    EXPECT_TRUE(c->ClosePressed());
    QTest::mouseRelease(c, Qt::LeftButton, {}, QPoint(b.L + 1, b.T + 1));
    Settle();
    EXPECT_FALSE(v->isVisible());
}

TEST_F(DockGui, DropOnFloatingViewCentreMakesTabHost)
{
    auto *a = Floating("A", 1, QRect(100, 100, 300, 200));
    auto *b = Floating("B", 2, QRect(500, 100, 300, 200));
    Settle();
    EXPECT_FALSE(fw->DropOn(a, a, QPoint(150, 100)));
    ASSERT_TRUE(fw->DropOn(a, b, QPoint(150, 100)));
    Settle();
    ASSERT_EQ(fw->Hosts().size(), 1u);
    TDockHost *t = fw->Hosts()[0];
    EXPECT_EQ(t->Kind(), TDockHost::TabHost);
    EXPECT_EQ(t->Clients(), (std::vector<TDockBase *>{a, b}));
    EXPECT_EQ(t->windowTitle(), " A, B");
    EXPECT_EQ(main->tabifiedDockWidgets(a).size(), 0); // in the host, not the main window
    EXPECT_EQ(t->tabifiedDockWidgets(a), QList<QDockWidget *>{b});
    // A tab host refuses one of its own pages.
    EXPECT_FALSE(fw->DropOn(t, b, QPoint(t->width() / 2, t->height() / 2)));
    // Undocking the second-to-last page closes the host; the last floats.
    fw->Undock(b);
    Settle();
    EXPECT_TRUE(fw->Hosts().empty());
    EXPECT_EQ(a->parentWidget(), main.get());
    EXPECT_TRUE(a->isFloating());
    EXPECT_TRUE(b->isFloating());
}

TEST_F(DockGui, DropOnEdgeMakesConjoinHost)
{
    struct Case { QPoint p; bool beside; Qt::Orientation o; } cases[] = {
        {{10, 100}, false, Qt::Horizontal},  // left: B before A
        {{290, 100}, true, Qt::Horizontal},  // right
        {{150, 10}, false, Qt::Vertical},    // top
        {{150, 190}, true, Qt::Vertical},    // bottom
    };
    for (const auto &c : cases) {
        auto *a = Floating("A", 1, QRect(100, 100, 300, 200));
        auto *b = Floating("B", 2, QRect(500, 100, 300, 200));
        Settle();
        a->resize(300, 200);
        ASSERT_TRUE(fw->DropOn(a, b, c.p));
        Settle();
        ASSERT_EQ(fw->Hosts().size(), 1u);
        TDockHost *h = fw->Hosts()[0];
        EXPECT_EQ(h->Kind(), TDockHost::ConjoinHost);
        EXPECT_EQ(h->windowTitle(), h->Clients()[0] == a ? " A, B" : " B, A");
        const QPoint pa = a->mapTo(h, QPoint(0, 0)), pb = b->mapTo(h, QPoint(0, 0));
        if (c.o == Qt::Horizontal) {
            EXPECT_EQ(pb.x() > pa.x(), c.beside) << c.p.x();
            EXPECT_EQ(pb.y(), pa.y());
        } else {
            EXPECT_EQ(pb.y() > pa.y(), c.beside) << c.p.y();
            EXPECT_EQ(pb.x(), pa.x());
        }
        // Closing one view of two hides the host.
        b->close();
        Settle();
        EXPECT_FALSE(h->isVisible());
        QPointer<TDockBase> pa2 = a, pb2 = b;
        for (TDockHost *x : fw->Hosts())
            delete x; // takes its views with it
        delete pa2.data();
        delete pb2.data();
        Settle();
    }
}

TEST_F(DockGui, TabHostOnTabHostCentreMerges)
{
    auto *a = Floating("A", 1, QRect(100, 100, 300, 200));
    auto *b = Floating("B", 2, QRect(500, 100, 300, 200));
    auto *c = Floating("C", 3, QRect(100, 400, 300, 200));
    auto *d = Floating("D", 4, QRect(500, 400, 300, 200));
    Settle();
    ASSERT_TRUE(fw->DropOn(a, b, QPoint(150, 100)));
    ASSERT_TRUE(fw->DropOn(c, d, QPoint(150, 100)));
    Settle();
    ASSERT_EQ(fw->Hosts().size(), 2u);
    TDockHost *t1 = a->Host(), *t2 = c->Host();
    t1->resize(300, 200);
    ASSERT_TRUE(fw->DropOn(t1, t2, QPoint(150, 100)));
    Settle();
    ASSERT_EQ(fw->Hosts().size(), 1u);
    EXPECT_EQ(t1->Clients(), (std::vector<TDockBase *>{a, b, c, d}));
    EXPECT_EQ(t1->windowTitle(), " A, B, C, D");
}

TEST_F(DockGui, DropsInAPanel)
{
    auto *a = new TDockBase("A", 1, *fw, main.get());
    a->setWidget(new QLabel("A"));
    main->addDockWidget(Qt::LeftDockWidgetArea, a);
    auto *b = Floating("B", 2, QRect(500, 100, 300, 200));
    auto *c = Floating("C", 3, QRect(500, 400, 300, 200));
    Settle();
    ASSERT_TRUE(fw->InPanel(a));
    ASSERT_TRUE(fw->DropOn(a, b, QPoint(a->width() / 2, a->height() / 2)));
    Settle();
    EXPECT_TRUE(fw->Hosts().empty());
    EXPECT_EQ(main->tabifiedDockWidgets(a), QList<QDockWidget *>{b});
    ASSERT_TRUE(fw->DropOn(a, c, QPoint(a->width() / 2, a->height() - 2)));
    Settle();
    EXPECT_EQ(main->dockWidgetArea(c), Qt::LeftDockWidgetArea);
    EXPECT_FALSE(c->isFloating());
    EXPECT_FALSE(main->tabifiedDockWidgets(a).contains(c));
    // A panel view closing reports its area (the panel may collapse).
    Qt::DockWidgetArea closed = Qt::NoDockWidgetArea;
    fw->ViewClosedInPanel = [&](Qt::DockWidgetArea area) { closed = area; };
    c->close();
    EXPECT_EQ(closed, Qt::LeftDockWidgetArea);
}

TEST_F(DockGui, PanelOpensToAQuarter)
{
    auto *a = Floating("A", 1, QRect(100, 100, 300, 200));
    auto *b = Floating("B", 2, QRect(500, 100, 300, 200));
    Settle();
    fw->ShowDockPanel(Qt::LeftDockWidgetArea, a);
    Settle();
    EXPECT_FALSE(a->isFloating());
    EXPECT_NEAR(a->width(), main->width() / 4, 8);
    fw->ShowDockPanel(Qt::BottomDockWidgetArea, b);
    Settle();
    EXPECT_EQ(main->dockWidgetArea(b), Qt::BottomDockWidgetArea);
    EXPECT_NEAR(b->height(), main->height() / 4, 8);
}

} // namespace
} // namespace orlo
