// The docking rules without widgets: stripes, fitting, close button,
// active captions, drop zones and host captions.
#include "ide/DockLayout.h"

#include <gtest/gtest.h>

namespace orlo {
namespace {

// The size is the argument plus 2, with a floor of 11: 13 gives 15, while 9, 8 and -3 all give 11.
TEST(DockLayout, GrabberSizeHasAFloorOfEleven)
{
    EXPECT_EQ(DockGrabberSize(13), 15);
    EXPECT_EQ(DockGrabberSize(9), 11);
    EXPECT_EQ(DockGrabberSize(8), 11);
    EXPECT_EQ(DockGrabberSize(-3), 11);
}

TEST(DockLayout, StripeColoursRoundHalvesToEven)
{
    // Grey 0x80 -> 0xC0: step 2 exactly.
    EXPECT_EQ(DockStripeColour(DockGreyStart, DockGreyEnd, 0), (TDockRgb{0x80, 0x80, 0x80}));
    // Stripe i is start + (end - start) * i / 32, so the grey step is 0x40 / 32 = 2 and stripe 31
    // is 0x80 + 62 = 0xBE.
    EXPECT_EQ(DockStripeColour(DockGreyStart, DockGreyEnd, 31), (TDockRgb{0xBE, 0xBE, 0xBE}));
    // Navy (0,0,128) -> (16,132,208): red step 0.5, green 4.125, blue 2.5.
    struct Case { int i; TDockRgb c; } cases[] = {
        {1, {0, 4, 130}},   // 0.5 -> 0, 4.125 -> 4, 2.5 -> 2
        {3, {2, 12, 136}},  // 1.5 -> 2, 12.375 -> 12, 7.5 -> 8
        {5, {2, 21, 140}},  // 2.5 -> 2, 20.625 -> 21, 12.5 -> 12
        {31, {16, 128, 206}}, // 15.5 -> 16, 127.875 -> 128, 77.5 -> 78
    };
    // Halves round to even: 0.5 gives 0, 15.5 gives 16 and 77.5 gives 78, so stripe 31's blue is
    // 128 + 78 = 206.
    for (const auto &c : cases)
        EXPECT_EQ(DockStripeColour({0, 0, 128}, {16, 132, 208}, c.i), c.c) << c.i;
}

TEST(DockLayout, StripesCoverTheStripWithoutGaps)
{
    for (bool vertical : {false, true}) {
        const TDockRect r{1, 1, 101, 14};
        // Vertical stripes run bottom-up, so the walk starts at B and moves toward T.
        int edge = vertical ? r.B : r.L;
        for (int i = 0; i < 32; ++i) {
            // Each stripe must begin where the previous one ended, so the 32 stripes leave no gaps
            // or overlaps.
            const TDockRect s = DockStripeRect(r, i, vertical);
            if (vertical) {
                EXPECT_EQ(s.B, edge);
                edge = s.T;
            } else {
                EXPECT_EQ(s.L, edge);
                edge = s.R;
            }
        }
        // After 32 stripes the edge has reached the opposite side of the strip.
        EXPECT_EQ(edge, vertical ? r.T : r.R);
    }
    // Stripe 0 of a 100-wide strip: round(0)..round(3.125).
    EXPECT_EQ(DockStripeRect({0, 0, 100, 10}, 0, false), (TDockRect{0, 0, 3, 10}));
    // Bottom-up: stripe 0 is the lowest.
    EXPECT_EQ(DockStripeRect({0, 0, 10, 64}, 0, true), (TDockRect{0, 62, 10, 64}));
}

TEST(DockLayout, CloseButtonAndHitTest)
{
    const int g = 15; // a = 11
    const TDockRect h = DockCloseButton(DockCaptionStrip({0, 0, 200, 100}, g, false), g, false);
    EXPECT_EQ(h, (TDockRect{187, 3, 197, 12}));
    // A strip too narrow moves the button to the left edge + 3.
    EXPECT_EQ(DockCloseButton({0, 0, 10, 15}, g, false).L, 3);
    const TDockRect v = DockCloseButton(DockCaptionStrip({0, 0, 200, 100}, g, true), g, true);
    EXPECT_EQ(v, (TDockRect{4, 3, 12, 11}));
    EXPECT_EQ(DockCloseButton({0, 0, 15, 8}, g, true).B, 5);
    // Edges included.
    EXPECT_TRUE(DockCloseHit(h, 187, 3));
    EXPECT_TRUE(DockCloseHit(h, 197, 12));
    EXPECT_FALSE(DockCloseHit(h, 186, 5));
    EXPECT_FALSE(DockCloseHit(h, 198, 5));
    EXPECT_FALSE(DockCloseHit(h, 190, 13));
}

TEST(DockLayout, ActiveOnlyForTheTopTagBit)
{
    // Tags 1 to 20 map to bit 1 << (tag - 1); 0 and 21 give no bit, so those views are never
    // active.
    EXPECT_EQ(DockWindowBit(1), 1u);
    EXPECT_EQ(DockWindowBit(20), 1u << 19);
    EXPECT_EQ(DockWindowBit(0), 0u);
    EXPECT_EQ(DockWindowBit(21), 0u);
    // Tag 3 has bit 4, which matches TopTag 4.
    EXPECT_TRUE(DockCaptionActive({3}, 4));
    EXPECT_FALSE(DockCaptionActive({3}, 0));
    EXPECT_FALSE(DockCaptionActive({0}, 0));
    EXPECT_FALSE(DockCaptionActive({21}, 0));
    // A tab host is active when any page is.
    EXPECT_TRUE(DockCaptionActive({2, 5, 7}, DockWindowBit(5)));
}

TEST(DockLayout, FittingByPixelWidth)
{
    // Each character 6 pixels; "..." 9.
    auto w = [](const std::string &t) { return t == "..." ? 9 : int(t.size()) * 6; };
    const int g = 15;
    // Room = width - 26 (horizontal). "Memory" is 36 wide.
    EXPECT_EQ(DockFitCaption("Memory", 62, g, false, w), "Memory");    // exactly fits
    EXPECT_EQ(DockFitCaption("Memory", 61, g, false, w), "Memo...");   // one pixel short: room 35-9=26
    EXPECT_EQ(DockFitCaption("Memory", 26, g, false, w), "");          // no room
    EXPECT_EQ(DockFitCaption("Memory", 30, g, false, w), "...");       // room 4 -> nothing fits
    // Vertical: room = height - 16.
    EXPECT_EQ(DockFitCaption("Memory", 52, g, true, w), "Memory");
    EXPECT_EQ(DockFitCaption("Memory", 51, g, true, w), "Memo...");
    // Whole UTF-8 characters.
    auto wz = [](const std::string &t) { return t == "..." ? 9 : int(t.size()) * 4; }; // 12 per CJK char
    // At 60 the room is 34, less 9 for "..." leaves 25, so two 3-byte characters (24 pixels) fit
    // and no character is split.
    EXPECT_EQ(DockFitCaption("\xe5\x86\x85\xe5\xad\x98\xe7\xaa\x97", 60, g, false, wz), "\xe5\x86\x85\xe5\xad\x98...");
}

TEST(DockLayout, DropZonesByFifths)
{
    // The outer fifth of the width is left or right over the full height. Between them, the outer
    // fifth of the height is top or bottom, and the rest is client. Points at x = W, y = H or
    // below zero are outside.
    const int W = 100, H = 50; // W5 = 20, H5 = 10
    struct Case { int x, y; TDockZone z; } cases[] = {
        {0, 0, ZoneLeft},    {19, 25, ZoneLeft},  {19, 49, ZoneLeft},
        {20, 0, ZoneTop},    {79, 9, ZoneTop},
        {80, 0, ZoneRight},  {99, 49, ZoneRight}, {80, 25, ZoneRight},
        {20, 40, ZoneBottom}, {79, 49, ZoneBottom},
        {20, 10, ZoneClient}, {79, 39, ZoneClient}, {50, 25, ZoneClient},
        {100, 25, ZoneNone}, {50, 50, ZoneNone},  {-1, 0, ZoneNone},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetDockZone(W, H, c.x, c.y).Zone, c.z) << c.x << "," << c.y;
    // The side zones preview the matching half, and the client zone previews its own inner
    // rectangle, 20..80 by 10..40.
    EXPECT_EQ(GetDockZone(W, H, 5, 5).Preview, (TDockRect{0, 0, 50, 50}));
    EXPECT_EQ(GetDockZone(W, H, 50, 5).Preview, (TDockRect{0, 0, 100, 25}));
    EXPECT_EQ(GetDockZone(W, H, 90, 5).Preview, (TDockRect{50, 0, 100, 50}));
    EXPECT_EQ(GetDockZone(W, H, 50, 45).Preview, (TDockRect{0, 25, 100, 50}));
    EXPECT_EQ(GetDockZone(W, H, 50, 25).Preview, (TDockRect{20, 10, 80, 40}));
}

TEST(DockLayout, HostCaption)
{
    EXPECT_EQ(DockHostCaption({{"A"}, {"B"}}), " A, B");
    EXPECT_EQ(DockHostCaption({}), "");
    // An entry whose second flag is false, or whose third flag is true, is left out of the
    // caption.
    EXPECT_EQ(DockHostCaption({{"A", false}, {"B"}}), " B");
    EXPECT_EQ(DockHostCaption({{"A"}, {"B", true, true}, {"C"}}), " A, C");
}

} // namespace
} // namespace orlo
