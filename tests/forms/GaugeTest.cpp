// The status-bar gauge: ranges, repaints and the painted picture.
#include "common/forms/Gauge.h"

#include <gtest/gtest.h>

using namespace orlo;

TEST(Gauge, RangesAndClamping)
{
    TGauge g;
    // A gauge constructed with no arguments is 100 by 100 pixels.
    EXPECT_EQ(g.width(), 100);
    EXPECT_EQ(g.height(), 100);
    // 150 is above the default maximum of 100, so progress is clamped to 100 rather than rejected.
    g.SetProgress(150);
    EXPECT_EQ(g.Progress(), 100);
    try {
        g.SetMinValue(200);
        FAIL() << "no exception";
    } catch (const EInvalidOperation &e) {
        // The minimum must stay below the maximum, so with the maximum at 100 the highest allowed
        // minimum is 99.
        EXPECT_STREQ(e.what(), "Value must be between -2147483647 and 99");
    }
    g.SetMinValue(10);
    try {
        g.SetMaxValue(5);
        FAIL() << "no exception";
    } catch (const EInvalidOperation &e) {
        // With the minimum at 10, the smallest allowed maximum is 11.
        EXPECT_STREQ(e.what(), "Value must be between 11 and 2147483647");
    }
    g.SetMaxValue(50);
    // Lowering the maximum to 50 pulls the stored progress of 100 down to the new maximum.
    EXPECT_EQ(g.Progress(), 50);
    // A wide range does not overflow the percentage.
    g.SetMinValue(-2000000000);
    g.SetMaxValue(2000000000);
    g.SetProgress(1000000000);
    // The span is 4e9 and the offset is 1e9 - (-2e9) = 3e9; neither fits in a 32-bit int, yet 3e9
    // / 4e9 gives 75.
    EXPECT_EQ(g.PercentDone(), 75);
}

TEST(Gauge, Helpers)
{
    TGauge g;
    StartProgress(g, 0, "Copying project...");
    // A zero maximum leaves progress and the percentage at 0 when stepped.
    StepProgress(g);
    EXPECT_EQ(g.Progress(), 0);
    EXPECT_EQ(g.PercentDone(), 0);
    StartProgress(g, 1000, "x");
    g.SetProgress(1);
    int before = g.RepaintCount();
    // 2/1000 and 1/1000 both round down to 0%, so no repaint; moving to 500 changes it to 50% and
    // repaints once.
    g.SetProgress(2); // 0% either way
    EXPECT_EQ(g.RepaintCount(), before);
    g.SetProgress(500);
    EXPECT_EQ(g.RepaintCount(), before + 1);
    ShowProgressText(g, "done", 1);
    EXPECT_EQ(g.PercentDone(), 100);
    EXPECT_EQ(g.Caption(), "done");
    ClearProgress(g);
    EXPECT_EQ(g.Caption(), "");
    EXPECT_EQ(g.Progress(), 0);
}

TEST(Gauge, PaintedPicture)
{
    TGauge g;
    g.resize(100, 20);
    g.SetBorderStyle(TGauge::bsNone);
    g.SetForeColor(Qt::blue);
    g.SetBackColor(Qt::white);
    g.SetProgress(50);
    QImage img = g.Render();
    EXPECT_EQ(img.pixelColor(10, 10), QColor(Qt::blue));
    EXPECT_EQ(img.pixelColor(90, 10), QColor(Qt::white));
    // At 50% of 100 pixels, columns 0 to 49 are filled and column 50 is the first empty one.
    EXPECT_EQ(img.pixelColor(49, 10), QColor(Qt::blue));
    EXPECT_EQ(img.pixelColor(50, 10), QColor(Qt::white));
    // The caption is drawn inverted over both parts.
    g.SetCaption("MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM");
    QImage withText = g.Render();
    bool invertedFilled = false, invertedEmpty = false;
    // The row of M's spans both halves, so inverted pixels must appear on each side.
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 20; ++y) {
            QColor c = withText.pixelColor(x, y);
            if (x < 50 && c == QColor(255, 255, 0))
                invertedFilled = true; // blue xor white
            if (x >= 50 && c == QColor(Qt::black))
                invertedEmpty = true; // white xor white
        }
    EXPECT_TRUE(invertedFilled);
    EXPECT_TRUE(invertedEmpty);
    // A quarter pie covers the upper right quadrant.
    g.SetCaption("");
    g.resize(101, 101);
    g.SetKind(TGauge::gkPie);
    g.SetProgress(25);
    QImage pie = g.Render();
    EXPECT_EQ(pie.pixelColor(70, 30), QColor(Qt::blue));
    EXPECT_EQ(pie.pixelColor(30, 30), QColor(Qt::white));
    EXPECT_EQ(pie.pixelColor(70, 70), QColor(Qt::white));
    // A vertical bar fills from the bottom.
    g.SetKind(TGauge::gkVerticalBar);
    QImage bar = g.Render();
    // Progress stays at 25 after the kind changes, so only the bottom quarter near y=95 is filled.
    EXPECT_EQ(bar.pixelColor(50, 95), QColor(Qt::blue));
    EXPECT_EQ(bar.pixelColor(50, 5), QColor(Qt::white));
}
