#pragma once
// The analyser window's model: the mapping between ticks and pixel columns,
// the reduction of the capture to one state per column, the marks, the
// measurements under the mouse and the zoom rules. The window only paints
// what this computes, so everything here is tested without a display.
#include "analyser/core/AnalyserState.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orlo {

struct TMarkBox {
    int32_t Column = 0; // pixel column in the trace area, -1 = not shown
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    uint32_t Colour = 0; // 0x00BBGGRR
    bool Visible = true;
};

struct TPoint {
    int32_t X = 0, Y = 0;
    bool operator==(const TPoint &) const = default;
};

// Column states of one channel: 0 no data, 1 low, 2 high, 3 changed within
// the column. Of the bus: 6 stable, 7 changed within the column.
enum : uint8_t { ColNone = 0, ColLow = 1, ColHigh = 2, ColChanged = 3, BusStable = 6, BusChanged = 7 };

struct TBusColumns {
    std::vector<uint8_t> State; // 6 or 7 per drawn column
    std::vector<uint8_t> Value; // the last value seen in the column
};

struct TBusCell {
    bool Changing = false;
    uint8_t Value = 0;
};

// A value label over a run of stable bus cells.
struct TBusLabel {
    int32_t CentreX = 0; // centre of the run, already moved 4 pixels left
    uint8_t Value = 0;
};

class TLAView {
public:
    explicit TLAView(TAnalyser &a);

    TAnalyser &A;
    static constexpr int32_t HBarMax = 30000;
    static constexpr int64_t MaxZoom = MaxViewZoom;

    int32_t LabelWidth = 88;
    int32_t BitmapWidth = 0, BitmapHeight = 0;
    int32_t VOffset = 0;
    std::array<TMarkBox, 3> Marks;

    int32_t GridCols() const { return (BitmapWidth - LabelWidth - 8) / 10; }
    int32_t GridRows() const { return (BitmapHeight - 28) / 10; }
    // Sets the bitmap size and Columns (the trace area's width).
    void Resize(int32_t bitmapWidth, int32_t bitmapHeight);

    // Tick at pixel column x of the trace area. Exact for every zoom: the
    // product of zoom and columns is formed in 128 bits.
    int64_t ColumnToTime(int64_t x) const;
    // Column of tick t, -1 when it lies outside the window.
    int32_t TimeToColumn(int64_t t) const;
    // Value of the record that holds tick t (0 when none).
    uint8_t ValueAt(int64_t t) const;
    // 1 when channel 0 is not drawn (its pin serves the logic pen on P2).
    int FirstChannel() const;
    bool Drawn() const { return IsAnalyserKind(A.LAKind); }

    // Names and colours by kind.
    std::string ChannelName(int n) const;
    uint32_t ChannelColour(int n) const;
    std::string GroupName() const;
    uint32_t BusColour() const { return A.Channels[0].BusColour; }

    // ColumnToTime of every column 0..Columns.
    std::vector<int64_t> ColumnTimes() const;
    // One state per drawn column (the vector ends where the records end).
    std::vector<uint8_t> ChannelStates(int channel, const std::vector<int64_t> &times) const;
    TBusColumns BusStates(const std::vector<int64_t> &times) const;
    // The polyline of a channel row with baseline b (low at b, high at b - 14).
    std::vector<TPoint> ChannelPolyline(const std::vector<uint8_t> &states, int32_t b) const;
    // Cells of 8 columns; cell i is drawn centred on column 8i (the first is
    // 4 pixels wide, the others 8).
    static std::vector<TBusCell> BusCells(const TBusColumns &columns);
    // Value labels over runs of stable cells wider than textWidth + 4.
    std::vector<TBusLabel> BusLabels(const std::vector<TBusCell> &cells, int32_t textWidth) const;

    // Baselines of the rows: channel n of the expanded group, or the bus.
    int32_t ChannelBaseline(int n) const { return A.Channels[0].Top + VOffset - 20 * n + 160; }
    int32_t BusBaseline() const { return A.Channels[0].Top + VOffset + 20; }
    // Lays out the groups (their Top) as the drawing does.
    void LayoutGroups();

    // Marks: M1 is held as a column, M0 and the third mark as times.
    void UpdateMarks();
    std::string ThirdMarkText() const { return A.IsWGKind() ? "Cur" : "Trg"; }

    // Panels.
    std::string M0Text() const;
    std::string M1Text() const;
    std::string DeltaText() const;

    // Horizontal scroll bar.
    int32_t HBarPageSize() const;
    int32_t HBarPosition() const;
    int32_t HBarLargeChange() const;
    void AdjustWinStart(int32_t hbarPosition);
    // A position of the bar moved by the user.
    void HBarChange(int32_t position);

    // Measurements under the mouse.
    void ClearMeasures();
    void MeasureChannel(int32_t column, int channel);
    void MeasureBus(int32_t column);
    // Hover at (x, y): fills the measure texts for the row under the point.
    void MeasureAt(int32_t x, int32_t y);

    // Zoom.
    void ZoomIn();
    // Zoom out; the window start is pulled back when the view would run
    // past the end, as the scroll bar's clamped position says.
    void ZoomOut();
    // The scroll bar position for the current view, clamped as the bar clamps it.
    int32_t ClampedHBarPosition() const;
    void ZoomAll();
    // The end of a box drag from startX to endX (window coordinates).
    // Returns true when the zoom changed.
    bool ZoomBox(int32_t startX, int32_t endX);

    // Point inside the trace area (the box-zoom area).
    bool InTraceArea(int32_t x, int32_t y) const;
    // Which group's label area holds the point (double click), -1 none.
    int GroupLabelAt(int32_t x, int32_t y) const;
    // Which group the popup menu is for, -1 none; row gives the channel.
    int PopupGroupAt(int32_t x, int32_t y, int &channel) const;
    void ToggleGroup(int group);
    // Mark label box under the point (mark 1 first), -1 none.
    int MarkBoxAt(int32_t x, int32_t y) const;
    // Moves a mark during a drag.
    void DragMark(int mark, int32_t x, int32_t lastX);
    void DragMargin(int32_t x, int32_t lastX);

    // Renames channel `channel` of `group` and generator pin `channel`.
    // False (nothing changed) when the name has a character that the files'
    // code page cannot hold.
    bool Rename(int group, int channel, const std::string &name);

private:
    // Width (and period and frequency when asked) of the run around the
    // column, and the changes between the marks, of what levelOf picks.
    template <typename LevelOf> void Measure(int32_t column, LevelOf levelOf, bool period);
    int64_t FindRecord(int64_t t, int64_t &start) const;
    int64_t RecordLimit() const;
};

} // namespace orlo
