/*
 * Maps the capture buffer onto a bitmap whose trace area starts at LabelWidth and is Columns
 * pixels wide. It also handles zoom, scrolling, marks, measurements and hit-testing. The drawing
 * path is: ColumnTimes gives the time at each column, ChannelStates and BusStates walk the records
 * across those times, and ChannelPolyline, BusCells and BusLabels turn the states into points,
 * cells and labels. Shared state lives in A.Capture (Zoom, WinStart, Columns, TotalTime, the
 * marks, the measure texts) and in the view's sizes and mark boxes. Resize or DragMargin sets
 * Columns, which every conversion uses. Intermediate products are formed in 128 bits and clamped
 * back.
 */
#include "analyser/core/LAView.h"

#include "common/TextCodec.h"

#include <algorithm>

namespace orlo {

namespace {

using i128 = __int128;

// Saturates at the int64 bounds instead of wrapping.
int64_t ClampToI64(i128 v)
{
    if (v > INT64_MAX)
        return INT64_MAX;
    if (v < INT64_MIN)
        return INT64_MIN;
    return static_cast<int64_t>(v);
}

// The high level is drawn this many pixels above the channel's baseline b.
constexpr int32_t RailHeight = 14;

} // namespace

// The colours put red in the low byte and blue in the high byte, as the comments show.
TLAView::TLAView(TAnalyser &a) : A(a)
{
    Marks[0].Colour = 0x0000FF; // red
    Marks[1].Colour = 0x008000; // green
    Marks[2].Colour = 0xFF0000; // blue
}

// Columns is the width left after the labels and an 8-pixel right margin, never negative. A width
// of 600 with LabelWidth 60 gives 532 columns.
void TLAView::Resize(int32_t bitmapWidth, int32_t bitmapHeight)
{
    BitmapWidth = std::max(bitmapWidth, 0);
    BitmapHeight = std::max(bitmapHeight, 0);
    A.Capture.Columns = std::max(BitmapWidth - LabelWidth - 8, 0);
}

// At zoom 1 the whole capture spans Columns columns, so time = WinStart + TotalTime·x /
// (Zoom·Columns). With TotalTime 1000, Columns 500, Zoom 2, WinStart 100 and x 250, the result is
// 350. A zero divisor is replaced by 1.
int64_t TLAView::ColumnToTime(int64_t x) const
{
    const auto &c = A.Capture;
    i128 divisor = static_cast<i128>(c.Zoom) * c.Columns;
    if (divisor == 0)
        divisor = 1;
    return ClampToI64(static_cast<i128>(c.WinStart) + static_cast<i128>(c.TotalTime) * x / divisor);
}

// Inverse of ColumnToTime. It returns -1 for times before WinStart or after the visible span of
// TotalTime / Zoom. With the numbers above, t = 350 maps back to (250·500·2) / 1000 = 250.
int32_t TLAView::TimeToColumn(int64_t t) const
{
    const auto &c = A.Capture;
    const int64_t zoom = c.Zoom ? c.Zoom : 1;
    const int64_t total = c.TotalTime ? c.TotalTime : 1;
    if (t < c.WinStart || static_cast<i128>(t) > static_cast<i128>(c.WinStart) + total / zoom)
        return -1;
    const i128 col = (static_cast<i128>(t) - c.WinStart) * c.Columns * zoom / total;
    return static_cast<int32_t>(std::clamp<i128>(col, INT32_MIN, INT32_MAX));
}

// Keeps a count read from a file from indexing outside the record array.
int64_t TLAView::RecordLimit() const { return std::clamp<int64_t>(A.Capture.RecordCount, 0, MaxCaptureRecords); }

// start receives the start time of the record found. A time at or after the end of the last record
// gives -1.
int64_t TLAView::FindRecord(int64_t t, int64_t &start) const
{
    // The first record whose end lies after t.
    const int64_t limit = RecordLimit();
    start = 0;
    for (int64_t r = 0; r < limit; ++r) {
        const int64_t end = start + A.Capture.Records[r].Duration;
        if (end > t)
            return r;
        start = end;
    }
    return -1;
}

// A time on a boundary goes to the earlier record here, but to the later one in FindRecord. With
// durations 5 and 5, t = 5 gives record 0 here and record 1 there.
uint8_t TLAView::ValueAt(int64_t t) const
{
    // The first record whose cumulative end is at least t; only the valid
    // records are walked.
    const int64_t limit = RecordLimit();
    int64_t end = 0;
    for (int64_t r = 0; r < limit; ++r) {
        end += A.Capture.Records[r].Duration;
        if (end >= t)
            return static_cast<uint8_t>(A.Capture.Records[r].Value);
    }
    return 0;
}

// In the generator kind this gives 0 when WGPodSel is nonzero. Otherwise it gives 0 when bit 7 of
// LAControl is set, and 1 in every other case.
int TLAView::FirstChannel() const
{
    if (A.IsWGKind())
        return A.WGPodSel ? 0 : 1;
    return (A.LAControl & 0x80) ? 0 : 1;
}

// n is not checked, so the caller must keep it between 0 and 7.
std::string TLAView::ChannelName(int n) const
{
    return A.IsWGKind() ? A.WGPins[n].Name : A.Channels[0].Channels[n].Name;
}

uint32_t TLAView::ChannelColour(int n) const
{
    return A.IsWGKind() ? A.WGPins[n].Colour : A.Channels[0].Channels[n].Colour;
}

std::string TLAView::GroupName() const { return A.IsWGKind() ? "WGPOD" : A.Channels[0].Name; }

// Columns + 1 boundaries, one per column plus the right edge.
std::vector<int64_t> TLAView::ColumnTimes() const
{
    std::vector<int64_t> t(static_cast<size_t>(A.Capture.Columns) + 1);
    for (size_t x = 0; x < t.size(); ++x)
        t[x] = ColumnToTime(static_cast<int64_t>(x));
    return t;
}

namespace {

// Walks the records column by column; the level function picks what is
// compared (one channel's bit or the whole value). Calls emit(changed,
// level) per column after the first; stops when the records run out.
template <typename LevelOf, typename Emit>
void WalkColumns(const TCaptureBuffer &c, int64_t limit, const std::vector<int64_t> &times, int64_t r,
                 int64_t start, LevelOf levelOf, uint32_t level, Emit emit)
{
    // The caller pushes the state of column 0, and this loop emits columns 1 to Columns - 1. A
    // column whose time is still inside the current record, or equal to the previous column's
    // time, repeats the level. Otherwise the loop passes every record that ends at or before t,
    // and marks the column changed if any of them differs, so a pulse narrower than a column still
    // shows. When the records run out, fewer states than columns are returned.
    int64_t end = start + c.Records[r].Duration;
    const size_t columns = times.empty() ? 0 : times.size() - 1;
    for (size_t x = 1; x < columns; ++x) {
        const int64_t t = times[x];
        if (times[x - 1] == t || t < end) {
            emit(false, level);
            continue;
        }
        bool changed = false;
        while (true) {
            ++r;
            if (r >= limit)
                return;
            start = end;
            end = start + c.Records[r].Duration;
            const uint32_t l = levelOf(c.Records[r].Value);
            if (l != level) {
                changed = true;
                level = l;
            }
            if (end > t)
                break;
        }
        emit(changed, level);
    }
}

} // namespace

// Returns an empty vector when there are fewer than two times, or when the first column lies past
// the end of the records.
std::vector<uint8_t> TLAView::ChannelStates(int channel, const std::vector<int64_t> &times) const
{
    std::vector<uint8_t> states;
    if (times.size() < 2)
        return states;
    int64_t start = 0;
    const int64_t r = FindRecord(times[0], start);
    if (r < 0)
        return states;
    // channel is a bit index into the record value. Each state is ColHigh, ColLow or ColChanged.
    const uint32_t mask = 1u << channel;
    auto levelOf = [mask](uint32_t v) { return (v & mask) ? 1u : 0u; };
    const uint32_t level = levelOf(A.Capture.Records[r].Value);
    states.push_back(level ? ColHigh : ColLow);
    WalkColumns(A.Capture, RecordLimit(), times, r, start, levelOf, level, [&](bool changed, uint32_t l) {
        states.push_back(changed ? ColChanged : (l ? ColHigh : ColLow));
    });
    return states;
}

// Like ChannelStates, but compares the whole 8-bit value. The value stored for a column is that of
// the last record reached in it.
TBusColumns TLAView::BusStates(const std::vector<int64_t> &times) const
{
    TBusColumns bus;
    if (times.size() < 2)
        return bus;
    int64_t start = 0;
    const int64_t r = FindRecord(times[0], start);
    if (r < 0)
        return bus;
    auto levelOf = [](uint32_t v) { return v & 0xFFu; };
    const uint32_t value = levelOf(A.Capture.Records[r].Value);
    bus.State.push_back(BusStable);
    bus.Value.push_back(static_cast<uint8_t>(value));
    WalkColumns(A.Capture, RecordLimit(), times, r, start, levelOf, value, [&](bool changed, uint32_t v) {
        bus.State.push_back(changed ? BusChanged : BusStable);
        bus.Value.push_back(static_cast<uint8_t>(v));
    });
    return bus;
}

// Drawing starts at LabelWidth, on b for low or b - RailHeight for high. A run of k equal states
// moves right by k pixels. A ColChanged, or any state that differs from the current level, takes
// one pixel for a vertical edge and flips the level. For H,H,H,L the points are (L,b-14),
// (L+2,b-14), (L+3,b-14), (L+3,b), where L is LabelWidth.
std::vector<TPoint> TLAView::ChannelPolyline(const std::vector<uint8_t> &states, int32_t b) const
{
    std::vector<TPoint> points;
    if (states.empty() || states[0] == ColNone)
        return points;
    uint8_t level = states[0];
    auto y = [&] { return level == ColHigh ? b - RailHeight : b; };
    int32_t x = LabelWidth;
    points.push_back({x, y()});
    auto edge = [&] {
        x += 1;
        points.push_back({x, y()});
        level = level == ColHigh ? ColLow : ColHigh;
        points.push_back({x, y()});
    };
    const size_t n = states.size();
    size_t i = 1;
    while (i < n) {
        if (states[i] == ColChanged) {
            edge();
            ++i;
            continue;
        }
        size_t k = 0;
        while (i + k < n && states[i + k] == level)
            ++k;
        if (k > 0) {
            x += static_cast<int32_t>(k);
            points.push_back({x, y()});
        }
        i += k;
        if (i < n) {
            edge();
            ++i;
        }
    }
    return points;
}

// Columns are grouped by 8, and a cell is changing if any of its columns changed. The first cell
// takes the value of column 0, and every other cell takes the value of its last column. With 20
// columns the cells cover 0–7, 8–15 and 16–19.
std::vector<TBusCell> TLAView::BusCells(const TBusColumns &columns)
{
    std::vector<TBusCell> cells;
    const size_t n = columns.State.size();
    for (size_t first = 0; first < n; first += 8) {
        const size_t last = std::min(first + 7, n - 1);
        TBusCell cell;
        for (size_t x = first; x <= last; ++x)
            if (columns.State[x] == BusChanged)
                cell.Changing = true;
        cell.Value = columns.Value[first == 0 ? 0 : last];
        cells.push_back(cell);
    }
    return cells;
}

// For each maximal run of cells that are not changing, a label with the value of the run's last
// cell is centred over the run. It is shown only when the run's width of 8 pixels per cell exceeds
// textWidth + 4. With textWidth 20, a run of 3 cells (24 pixels) gets no label, and a run of 4
// cells (32 pixels) gets one.
std::vector<TBusLabel> TLAView::BusLabels(const std::vector<TBusCell> &cells, int32_t textWidth) const
{
    std::vector<TBusLabel> labels;
    auto cellLeft = [&](size_t i) { return LabelWidth + (i == 0 ? 0 : 4 + 8 * static_cast<int32_t>(i - 1)); };
    auto cellRight = [&](size_t i) { return LabelWidth + 4 + 8 * static_cast<int32_t>(i); };
    size_t i = 0;
    while (i < cells.size()) {
        if (cells[i].Changing) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j + 1 < cells.size() && !cells[j + 1].Changing)
            ++j;
        const int32_t width = 8 * static_cast<int32_t>(j - i + 1);
        if (width > textWidth + 4)
            labels.push_back({(cellLeft(i) + cellRight(j)) / 2 - 4, cells[j].Value});
        i = j + 1;
    }
    return labels;
}

// Groups are stacked from y = 25: a collapsed group takes 25 pixels and an open one 165.
// GroupCount is the last group index, and at most two groups are laid out.
void TLAView::LayoutGroups()
{
    int32_t y = 25;
    for (int g = 0; g <= A.GroupCount && g < 2; ++g) {
        A.Channels[g].Top = y;
        y += A.Channels[g].Collapsed ? 25 : 165;
    }
}

// Mark 1 follows its column, so M1 is taken from that column. M0 and the trigger follow their
// times, so their columns are derived, and -1 hides them. Each box is 20 pixels wide, centred on
// the column, and spans y = 5 to 20.
void TLAView::UpdateMarks()
{
    auto &c = A.Capture;
    c.M1 = ColumnToTime(Marks[1].Column);
    Marks[0].Column = TimeToColumn(c.M0);
    Marks[2].Column = TimeToColumn(c.TriggerTime);
    for (int i = 0; i < 3; ++i) {
        TMarkBox &m = Marks[i];
        m.Visible = i == 1 || m.Column != -1;
        m.Left = m.Column + LabelWidth - 10;
        m.Top = 5;
        m.Right = m.Column + LabelWidth + 10;
        m.Bottom = 20;
    }
}

std::string TLAView::M0Text() const { return "M0: " + A.TicksToText(A.Capture.M0); }
std::string TLAView::M1Text() const { return "M1: " + A.TicksToText(A.Capture.M1); }

std::string TLAView::DeltaText() const
{
    // The difference is formed in 128 bits: marks far apart cannot wrap.
    const i128 d = static_cast<i128>(A.Capture.M1) - A.Capture.M0;
    // An out-of-range difference saturates instead of wrapping.
    std::string number = A.TicksToText(ClampToI64(d));
    return "dM: " + number;
}

// The visible page shrinks with zoom but never falls below 1. If HBarMax + 1 were 1000, zoom 4
// would give 250.
int32_t TLAView::HBarPageSize() const
{
    const int64_t zoom = A.Capture.Zoom ? A.Capture.Zoom : 1;
    return static_cast<int32_t>(std::max<int64_t>((HBarMax + 1) / zoom, 1));
}

// Scales WinStart to the bar's range [0, HBarMax].
int32_t TLAView::HBarPosition() const
{
    const int64_t total = A.Capture.TotalTime ? A.Capture.TotalTime : 1;
    const i128 p = static_cast<i128>(A.Capture.WinStart) * (HBarMax + 1) / total;
    return static_cast<int32_t>(std::clamp<i128>(p, 0, HBarMax));
}

// Half a page rounded up, at least 1: a page of 5 gives 3.
int32_t TLAView::HBarLargeChange() const
{
    const int32_t page = HBarPageSize();
    return std::max(page - page / 2, 1);
}

// WinStart changes only when the window would reach past TotalTime. It is then set from the bar
// position.
void TLAView::AdjustWinStart(int32_t hbarPosition)
{
    auto &c = A.Capture;
    const int64_t zoom = c.Zoom ? c.Zoom : 1;
    if (static_cast<i128>(c.WinStart) + c.TotalTime / zoom > c.TotalTime)
        c.WinStart = ClampToI64(static_cast<i128>(hbarPosition) * c.TotalTime / (HBarMax + 1));
}

// Inverse of HBarPosition.
void TLAView::HBarChange(int32_t position)
{
    A.Capture.WinStart = ClampToI64(static_cast<i128>(position) * A.Capture.TotalTime / (HBarMax + 1));
}

// Each text shows dashes until a measurement fills it. MeasureAt calls this first, so a click
// outside the rows leaves only dashes.
void TLAView::ClearMeasures()
{
    for (auto &t : A.Capture.MeasureTexts)
        t = "----";
}

namespace {

// Runs of equal level around record r; level(record) gives what is compared.
template <typename LevelOf>
void RunAround(const TCaptureBuffer &c, int64_t limit, int64_t r, LevelOf levelOf, int64_t &width, int64_t &next)
{
    // Extends from r in both directions while the level stays the same, within [0, limit). width
    // is the run's total duration, and next is the first record after the run, which can equal
    // limit.
    const uint32_t level = levelOf(c.Records[r].Value);
    int64_t first = r;
    while (first > 0 && levelOf(c.Records[first - 1].Value) == level)
        --first;
    int64_t last = r;
    while (last + 1 < limit && levelOf(c.Records[last + 1].Value) == level)
        ++last;
    width = 0;
    for (int64_t i = first; i <= last; ++i)
        width += c.Records[i].Duration;
    next = last + 1;
}

// Counts record starts after lo and at or before hi where the level differs from the previous
// record. The order of the two marks does not matter. With durations 5,5,5 and levels 0,1,0, lo 0
// and hi 10 count 2, while lo 5 counts 1.
template <typename LevelOf>
int64_t ChangesBetween(const TCaptureBuffer &c, int64_t limit, int64_t a, int64_t b, LevelOf levelOf)
{
    const int64_t lo = std::min(a, b), hi = std::max(a, b);
    int64_t count = 0, start = 0;
    for (int64_t r = 0; r < limit; ++r) {
        if (r > 0 && start > lo && start <= hi && levelOf(c.Records[r].Value) != levelOf(c.Records[r - 1].Value))
            ++count;
        start += c.Records[r].Duration;
        if (start > hi)
            break;
    }
    return count;
}

} // namespace

// Text 1 holds the width of the run under the column. For periods, text 2 holds the sum of that
// run and the next, and text 3 holds (10^9 / tick) / period in integer hertz. With a 10 ns tick
// and a period of 1000 ticks, that is 100000 Hz. Text 0 holds the number of changes between the
// marks, and is filled only when the marks differ.
template <typename LevelOf> void TLAView::Measure(int32_t column, LevelOf levelOf, bool period)
{
    auto &c = A.Capture;
    int64_t start = 0;
    const int64_t r = FindRecord(ColumnToTime(column), start);
    if (r < 0)
        return;
    const int64_t limit = RecordLimit();
    int64_t width = 0, next = 0;
    RunAround(c, limit, r, levelOf, width, next);
    c.MeasureTexts[1] = " " + A.TicksToText(width);
    if (period && next < limit) {
        int64_t otherWidth = 0, after = 0;
        RunAround(c, limit, next, levelOf, otherWidth, after);
        const int64_t ticks = width + otherWidth;
        c.MeasureTexts[2] = " " + A.TicksToText(ticks);
        const int64_t tick = A.TickNs ? A.TickNs : 1;
        c.MeasureTexts[3] = WithThousands((1000000000LL / tick) / std::max<int64_t>(ticks, 1)) + " Hz";
    }
    if (c.M0 != c.M1)
        c.MeasureTexts[0] = std::to_string(ChangesBetween(c, limit, c.M0, c.M1, levelOf));
}

// The bit of the given channel is compared, and the period and frequency are measured.
void TLAView::MeasureChannel(int32_t column, int channel)
{
    const uint32_t mask = 1u << channel;
    Measure(column, [mask](uint32_t v) { return (v & mask) ? 1u : 0u; }, true);
}

// The whole value is compared, and no period is measured.
void TLAView::MeasureBus(int32_t column)
{
    Measure(column, [](uint32_t v) { return v & 0xFFu; }, false);
}

// Only group 0 is measured. Open rows are 20 pixels high from VOffset + 25, with row 0 for channel
// 7: y = VOffset + 70 is row 2, which is channel 5. A collapsed group has one 20-pixel bus row.
void TLAView::MeasureAt(int32_t x, int32_t y)
{
    ClearMeasures();
    if (x < LabelWidth || x > BitmapWidth || y < 20 || y > BitmapHeight - 8)
        return;
    const TChannelGroup &g = A.Channels[0];
    if (g.Collapsed) {
        if (y >= VOffset + 25 && y < VOffset + 45)
            MeasureBus(x - LabelWidth);
    } else if (y >= VOffset + 25 && y < VOffset + 185) {
        MeasureChannel(x - LabelWidth, 7 - (y - VOffset - 25) / 20);
    }
}

// WinStart stays where it is, so the view narrows toward its left edge.
void TLAView::ZoomIn()
{
    if (A.Capture.Zoom < MaxZoom)
        A.Capture.Zoom *= 2;
}

// The upper limit leaves room for a whole page, so the bar's thumb stays inside the range.
int32_t TLAView::ClampedHBarPosition() const
{
    const int32_t page = HBarPageSize();
    const int32_t top = page > 1 ? HBarMax - page + 1 : HBarMax;
    return std::clamp(HBarPosition(), 0, std::max(top, 0));
}

// A wider window can run past the end of the capture, so WinStart is pulled back through the
// clamped bar position.
void TLAView::ZoomOut()
{
    if (A.Capture.Zoom >= 2) {
        A.Capture.Zoom /= 2;
        AdjustWinStart(ClampedHBarPosition());
    }
}

void TLAView::ZoomAll()
{
    A.Capture.Zoom = 1;
    A.Capture.WinStart = 0;
}

// Drags of 5 pixels or less are ignored. Dragging right zooms in, doubling Zoom and w while 2w <
// Columns; dragging left zooms out by the same rule. With Columns 500 and w 100, the zoom doubles
// twice (w = 200, then 400). newStart is taken before the zoom changes, at the drag's left edge.
bool TLAView::ZoomBox(int32_t startX, int32_t endX)
{
    auto &c = A.Capture;
    int64_t w = std::abs(static_cast<int64_t>(startX) - endX);
    if (w <= 5)
        return false;
    bool changed = false;
    int64_t newStart;
    if (startX < endX) {
        newStart = ColumnToTime(startX - LabelWidth);
        while (c.Zoom < MaxZoom && 2 * w < c.Columns) {
            c.Zoom *= 2;
            w *= 2;
            changed = true;
        }
    } else {
        newStart = ColumnToTime(endX - LabelWidth);
        while (c.Zoom > 1 && 2 * w < c.Columns) {
            c.Zoom /= 2;
            w *= 2;
            changed = true;
        }
    }
    if (changed)
        c.WinStart = newStart;
    return changed;
}

bool TLAView::InTraceArea(int32_t x, int32_t y) const
{
    return x >= LabelWidth && x <= BitmapWidth - 8 && y >= 20 && y <= BitmapHeight - 8;
}

// Hits cover the label strip from x = 3 to LabelWidth, and a band 6 pixels below the group's
// scrolled top.
int TLAView::GroupLabelAt(int32_t x, int32_t y) const
{
    for (int g = 0; g <= A.GroupCount && g < 2; ++g) {
        const TChannelGroup &grp = A.Channels[g];
        const int32_t top = grp.Top + VOffset;
        if (x >= 3 && x <= LabelWidth && y >= top + 6 && y <= top + grp.Height + 6)
            return g;
    }
    return -1;
}

// channel is 7 even when no group is hit.
int TLAView::PopupGroupAt(int32_t x, int32_t y, int &channel) const
{
    channel = 7;
    for (int g = 0; g <= A.GroupCount && g < 2; ++g) {
        const TChannelGroup &grp = A.Channels[g];
        const int32_t top = grp.Top + VOffset;
        if (x > 0 && x < BitmapWidth - 8 && y > top + 8 && y < top + grp.Height + 8) {
            // The row under the point, by the same 20-pixel rows the
            // measurements use.
            const int row = std::clamp((y - top) / 20, 0, 7);
            channel = 7 - row;
            return g;
        }
    }
    return -1;
}

// Only the groups after the toggled one are moved, each to sit right under the one before it.
void TLAView::ToggleGroup(int group)
{
    if (group < 0 || group > 1)
        return;
    TChannelGroup &g = A.Channels[group];
    g.Collapsed = g.Collapsed ? 0 : 1;
    g.UpdateHeight();
    for (int i = group + 1; i <= A.GroupCount && i < 2; ++i)
        A.Channels[i].Top = A.Channels[i - 1].Top + A.Channels[i - 1].Height;
}

// Mark 1 is tested first, so it wins where the boxes overlap. The trigger box (2) is never
// returned.
int TLAView::MarkBoxAt(int32_t x, int32_t y) const
{
    for (int i : {1, 0}) {
        const TMarkBox &m = Marks[i];
        if (m.Visible && x > m.Left && x < m.Right && y > m.Top && y < m.Bottom)
            return i;
    }
    return -1;
}

void TLAView::DragMark(int mark, int32_t x, int32_t lastX)
{
    if (mark < 0 || mark > 1)
        return;
    // The column moves by the pointer's step (x - lastX) on top of its position, and is clamped to
    // the trace width.
    const int32_t column = std::clamp((x - LabelWidth) + (x - lastX), 0, std::max(BitmapWidth - LabelWidth - 8, 0));
    Marks[mark].Column = column;
    const int64_t t = ColumnToTime(column);
    if (mark == 0)
        A.Capture.M0 = t;
    else
        A.Capture.M1 = t;
}

// The label strip stays between 20 and 100 pixels, and Columns is recomputed as in Resize.
void TLAView::DragMargin(int32_t x, int32_t lastX)
{
    LabelWidth = std::clamp(LabelWidth + (x - lastX), 20, 100);
    A.Capture.Columns = std::max(BitmapWidth - LabelWidth - 8, 0);
}

bool TLAView::Rename(int group, int channel, const std::string &name)
{
    if (group < 0 || group > 1 || channel < 0 || channel > 7)
        return false;
    // The names are 10-byte short strings of the files' code page in .LA
    // files: a name with a character the code page lacks is refused; a
    // longer one is cut to 10 bytes there, so that it survives a save and
    // load unchanged.
    if (!EncodeFileText(name))
        return false;
    const std::string cut = DecodeFileText(EncodeFileTextBounded(name, 10));
    A.Channels[group].Channels[channel].Name = cut;
    // The generator pin with the same index gets the same name, whichever group was renamed.
    A.WGPins[channel].Name = cut;
    return true;
}

} // namespace orlo
