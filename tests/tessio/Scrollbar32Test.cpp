// The 32-bit scroll bar: its clamping rules and its change notification.
#include "common/forms/Scrollbar32.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace orlo {
namespace {

TEST(Scrollbar32, ClampingRules)
{
    struct Case {
        const char *what;
        int32_t min, max, page, position;
        int32_t storedPage, storedPosition;
    };
    // Position is limited to max − page + 1, so page 10 on 0..100 gives 91. A page wider than the
    // range is stored as the range's size, 101, with position 0. A position below the minimum is
    // raised to it, and the full int32 range keeps INT32_MAX. The slider's value() must match
    // Position() in each case.
    const Case cases[] = {
        {"position below the page end", 0, 100, 10, 95, 10, 91},
        {"page larger than the range", 0, 100, 200, 50, 101, 0},
        {"page of 1 reaches the maximum", 0, 30000, 1, 30000, 1, 30000},
        {"raised to the minimum", 10, 100, 1, 5, 1, 10},
        {"32-bit range", 0, 1000000, 1, 700000, 1, 700000},
        {"widest range", INT32_MIN, INT32_MAX, 1, INT32_MAX, 1, INT32_MAX},
    };
    for (const Case &c : cases) {
        TScrollbar32 bar;
        bar.ApplyScrollRange(c.position, c.min, c.page, c.max);
        EXPECT_EQ(bar.PageSize(), c.storedPage) << c.what;
        EXPECT_EQ(bar.Position(), c.storedPosition) << c.what;
        EXPECT_EQ(bar.value(), c.storedPosition) << c.what;
    }
}

TEST(Scrollbar32, ChangeFiresOnceAndOnlyForANewPosition)
{
    TScrollbar32 bar;
    bar.SetMax(30000);
    bar.SetLargeChange(30000);
    bar.SetPosition(29990);
    QSignalSpy spy(&bar, &TScrollbar32::Change);
    // PageDown from 29990 by 30000 is cut to the maximum and fires Change once. Setting the same
    // position and maximum again fires nothing.
    bar.Scroll(TScrollbar32::PageDown);
    EXPECT_EQ(bar.Position(), 30000);
    EXPECT_EQ(spy.count(), 1);
    bar.SetPosition(30000);
    bar.SetMax(30000);
    EXPECT_EQ(spy.count(), 1);
}

TEST(Scrollbar32, UserActionsFollowTheScrollCodes)
{
    TScrollbar32 bar;
    bar.ApplyScrollRange(500, 0, 10, 1000);
    bar.SetSmallChange(3);
    bar.SetLargeChange(100);
    struct Step {
        TScrollbar32::ScrollCode code;
        int32_t track, expected;
    };
    // With a small change of 3 and a large change of 100, Bottom and an oversized ThumbTrack both
    // stop at 1000 − 10 + 1 = 991.
    const Step steps[] = {
        {TScrollbar32::LineDown, 0, 503}, {TScrollbar32::LineUp, 0, 500},  {TScrollbar32::PageUp, 0, 400},
        {TScrollbar32::PageDown, 0, 500}, {TScrollbar32::Top, 0, 0},       {TScrollbar32::Bottom, 0, 991},
        {TScrollbar32::ThumbTrack, 70000, 991}, {TScrollbar32::ThumbTrack, 123, 123},
    };
    for (const Step &s : steps) {
        bar.Scroll(s.code, s.track);
        EXPECT_EQ(bar.Position(), s.expected) << int(s.code);
    }
    // The hook sees the action and may change the position.
    bar.OnScroll = [](TScrollbar32::ScrollCode, int32_t &p) { p = 42; };
    bar.Scroll(TScrollbar32::LineDown);
    EXPECT_EQ(bar.Position(), 42);
}

TEST(Scrollbar32, TheWidgetsOwnStepsGoThroughTheRules)
{
    TScrollbar32 bar;
    bar.ApplyScrollRange(0, 0, 1, 1000000);
    bar.SetLargeChange(250000);
    QSignalSpy spy(&bar, &TScrollbar32::Change);
    // The slider's own page step takes the large change of 250000, past 16 bits, and still goes
    // through Position and fires Change once.
    bar.triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(bar.Position(), 250000);
    EXPECT_EQ(bar.value(), 250000);
    EXPECT_EQ(spy.count(), 1);
}

} // namespace
} // namespace orlo
