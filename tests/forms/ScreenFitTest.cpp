// Window bounds from a layout file fitted to the screens: off-screen, huge,
// overflowing and negative values all give a window wholly on a screen.
#include "common/forms/ScreenFit.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace orlo {
namespace {

TEST(ScreenFit, BoundsFromAFileLandWhollyOnAScreen)
{
    const QList<QRect> one{QRect(0, 0, 1920, 1040)};
    const QList<QRect> two{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    struct Case {
        const char *what;
        int32_t left, top, width, height;
        QList<QRect> screens;
        QRect fitted;
    } cases[] = {
        {"as stored", 100, 50, 800, 600, one, QRect(100, 50, 800, 600)},
        {"off-screen", -5000, -5000, 800, 600, one, QRect(0, 0, 800, 600)},
        {"past the right edge", 1800, 900, 800, 600, one, QRect(1120, 440, 800, 600)},
        {"huge", 0, 0, 32767, 32767, one, QRect(0, 0, 1920, 1040)},
        {"overflowing", INT32_MAX - 10, INT32_MAX - 10, INT32_MAX, INT32_MAX, one, QRect(0, 0, 1920, 1040)},
        {"negative size", 10, 10, -400, INT32_MIN, one, QRect(10, 10, 320, 240)},
        {"on the second screen", 2000, 100, 800, 600, two, QRect(2000, 100, 800, 600)},
        {"mostly on the second", 1800, 100, 1000, 600, two, QRect(1920, 100, 1000, 600)},
        {"larger than the second", 2000, 0, 3000, 3000, two, QRect(1920, 0, 1280, 1024)},
    };
    for (const Case &c : cases) {
        const QRect r = FitToScreens(c.left, c.top, c.width, c.height, c.screens);
        EXPECT_EQ(r, c.fitted) << c.what;
        bool inside = false;
        for (const QRect &s : c.screens)
            inside = inside || s.contains(r);
        EXPECT_TRUE(inside) << c.what;
    }
}

TEST(ScreenFit, NewToolWindowsOpenBesideTheOnesOpenAlready)
{
    const QRect area(0, 0, 1000, 800);
    const QSize size(200, 300);
    QList<QRect> taken;
    // Six windows opened one after another: down the right edge, then the
    // next column; none covers another, all inside the area.
    const QList<QPoint> expected{{800, 0}, {800, 304}, {596, 0}, {596, 304}, {392, 0}, {392, 304}};
    for (const QPoint &want : expected) {
        const QPoint p = PlaceBesideOthers(size, taken, area);
        EXPECT_EQ(p, want);
        const QRect r(p, size);
        EXPECT_TRUE(area.contains(r));
        for (const QRect &t : taken)
            EXPECT_FALSE(r.intersects(t)) << "covers a window at " << t.x() << "," << t.y();
        taken.push_back(r);
    }
    // A window moved by the user is avoided where it is now.
    EXPECT_EQ(PlaceBesideOthers(size, {QRect(700, 100, 100, 100)}, area), QPoint(800, 204));
    // No free place: inside the area, clear of the last window opened.
    const QList<QRect> crowded{QRect(0, 0, 1000, 400), QRect(0, 400, 500, 400)};
    const QPoint p = PlaceBesideOthers(size, crowded, area);
    EXPECT_TRUE(area.contains(QRect(p, size)));
    EXPECT_FALSE(QRect(p, size).intersects(crowded.back()));
    EXPECT_EQ(PlaceBesideOthers(size, {QRect(0, 0, 1000, 800)}, area), QPoint(800, 0));
    EXPECT_TRUE(area.contains(QRect(PlaceBesideOthers(QSize(2000, 2000), {}, area), area.size())));
}

} // namespace
} // namespace orlo
