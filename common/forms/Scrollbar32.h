#pragma once
// A scroll bar whose position, range and page size are full 32-bit values,
// with the clamping rules of the analyser window's bars: the position stays
// within Min..Max - PageSize + 1 (Max when the page is below 2), a change of
// position from code or from the user fires Change once, and a user action
// passes through the Scroll hook before it is applied.
#include <QScrollBar>

#include <cstdint>
#include <functional>

namespace orlo {

class TScrollbar32 : public QScrollBar {
    Q_OBJECT
public:
    explicit TScrollbar32(Qt::Orientation kind = Qt::Horizontal, QWidget *parent = nullptr);

    // The scroll codes of a user action.
    enum ScrollCode { LineUp, LineDown, PageUp, PageDown, ThumbTrack, Top, Bottom, Other };

    int32_t Position() const { return position_; }
    int32_t Min() const { return min_; }
    int32_t Max() const { return max_; }
    int32_t PageSize() const { return page_; }
    int32_t SmallChange() const { return small_; }
    int32_t LargeChange() const { return large_; }

    void SetPosition(int32_t v) { ApplyScrollRange(v, min_, page_, max_); }
    void SetMin(int32_t v) { ApplyScrollRange(position_, v, page_, max_); }
    void SetMax(int32_t v) { ApplyScrollRange(position_, min_, page_, v); }
    void SetPageSize(int32_t v) { ApplyScrollRange(position_, min_, v, max_); }
    void SetSmallChange(int32_t v);
    void SetLargeChange(int32_t v);
    void ApplyScrollRange(int32_t position, int32_t min, int32_t pageSize, int32_t max);

    // Called with the scroll code and the new position before a user action
    // is applied; it may change the position.
    std::function<void(ScrollCode, int32_t &)> OnScroll;

    // A user action as the bar performs it (the widget's own actions end
    // here too).
    void Scroll(ScrollCode code, int32_t trackPosition = 0);

signals:
    // The position changed (OnChange).
    void Change();

private:
    void ActionTriggered(int action);
    void SyncWidget();

    int32_t position_ = 0, min_ = 0, max_ = 100, page_ = 1;
    int32_t small_ = 1, large_ = 1;
    bool syncing_ = false;
};

} // namespace orlo
