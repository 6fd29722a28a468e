/*
 * Keeps the bar's own 32-bit position, range, page and step values and treats the QScrollBar as a
 * view of them. Every setter goes through ApplyScrollRange, which clamps the values, stores them,
 * pushes them to the widget with SyncWidget and then fires Change. User actions come in through
 * ActionTriggered, which maps them to Scroll: that clamps the new position, offers it to OnScroll
 * and sets it. The syncing_ flag keeps the widget's own valueChanged from feeding back while
 * SyncWidget runs.
 */
#include "common/forms/Scrollbar32.h"

#include "common/forms/Guarded.h"

#include <QSignalBlocker>

#include <algorithm>

namespace orlo {

TScrollbar32::TScrollbar32(Qt::Orientation kind, QWidget *parent) : QScrollBar(kind, parent)
{
    // A horizontal bar starts 121 pixels wide at the style's height; a vertical one keeps the size
    // the widget gives it.
    if (kind == Qt::Horizontal)
        resize(121, sizeHint().height());
    setFocusPolicy(Qt::StrongFocus);
    SyncWidget();
    connect(this, &QAbstractSlider::actionTriggered, this, &TScrollbar32::ActionTriggered);
    // Covers value changes that do not come through an action; SetPosition clamps them to our
    // rules.
    connect(this, &QAbstractSlider::valueChanged, this, Guard([this](int v) {
        if (!syncing_)
            SetPosition(v);
    }));
}

void TScrollbar32::SetSmallChange(int32_t v)
{
    // A step below 1 would make line scrolling do nothing, so 0 or negative becomes 1.
    small_ = std::max(v, 1);
    setSingleStep(small_);
}

void TScrollbar32::SetLargeChange(int32_t v) { large_ = std::max(v, 1); }

void TScrollbar32::ApplyScrollRange(int32_t position, int32_t min, int32_t pageSize, int32_t max)
{
    // Work in 64 bits: Max - Min + 1 does not fit 32 bits for the widest range.
    const int64_t span = static_cast<int64_t>(max) - min + 1;
    // The page cannot exceed the range; with max below min the span is 0 or less and the page
    // becomes 0.
    if (pageSize > span)
        pageSize = static_cast<int32_t>(std::max<int64_t>(span, 0));
    int64_t p = std::max<int64_t>(position, min);
    // The highest position, for example min 0, max 99, page 10: 99 - 10 + 1 = 90, so position 95
    // becomes 90.
    const int64_t top = pageSize > 1 ? static_cast<int64_t>(max) - pageSize + 1 : max;
    p = std::min(p, top);
    const bool changed = p != position_;
    min_ = min;
    max_ = max;
    page_ = pageSize;
    if (changed)
        position_ = static_cast<int32_t>(p);
    // The widget is brought in line before Change, so handlers of Change read a bar that already
    // shows the new position.
    SyncWidget();
    if (changed)
        emit Change();
}

void TScrollbar32::SyncWidget()
{
    // The widget shows Min..(the highest position) with the page as the
    // thumb; its own signals are not fed back while it is brought in line.
    syncing_ = true;
    const QSignalBlocker block(static_cast<QAbstractSlider *>(this));
    const int32_t top = page_ > 1 ? static_cast<int32_t>(std::max<int64_t>(static_cast<int64_t>(max_) - page_ + 1, min_))
                                  : max_;
    setRange(min_, std::max(top, min_));
    setPageStep(std::max(page_, 1));
    setSingleStep(small_);
    setValue(position_);
    syncing_ = false;
}

void TScrollbar32::Scroll(ScrollCode code, int32_t trackPosition)
{
    // Works in 64 bits so that the position plus or minus a step cannot wrap past the int32 limits
    // before it is clamped.
    int64_t p = position_;
    switch (code) {
    case LineUp: p -= small_; break;
    case LineDown: p += small_; break;
    case PageUp: p -= large_; break;
    case PageDown: p += large_; break;
    case ThumbTrack: p = trackPosition; break;
    case Top: p = min_; break;
    case Bottom: p = max_; break;
    case Other: break;
    }
    p = std::max<int64_t>(p, min_);
    p = std::min<int64_t>(p, page_ < 2 ? max_ : static_cast<int64_t>(max_) - page_ + 1);
    int32_t pos = static_cast<int32_t>(p);
    if (OnScroll)
        OnScroll(code, pos);
    // SetPosition clamps again, so a position changed by OnScroll still stays within the range.
    SetPosition(pos);
}

void TScrollbar32::ActionTriggered(int action)
{
    ScrollCode code = Other;
    switch (action) {
    case SliderSingleStepSub: code = LineUp; break;
    case SliderSingleStepAdd: code = LineDown; break;
    case SliderPageStepSub: code = PageUp; break;
    case SliderPageStepAdd: code = PageDown; break;
    case SliderMove: code = ThumbTrack; break;
    case SliderToMinimum: code = Top; break;
    case SliderToMaximum: code = Bottom; break;
    default: break;
    }
    if (code == Other)
        return;
    // For a thumb drag this is where the thumb is being dragged to; the other codes ignore it.
    const int32_t track = sliderPosition();
    Scroll(code, track);
    // The widget would apply its own step next; keep it on ours.
    setSliderPosition(position_);
}

} // namespace orlo
