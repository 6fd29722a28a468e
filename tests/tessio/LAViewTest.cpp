// The analyser window's model: tick/column mapping, column states, the
// polyline and the bus cells, measurements and zoom.
#include "analyser/core/LAView.h"

#include "support/FileCodePage.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace orlo {
namespace {

// Each test gets a fresh TAnalyser started up as TLAKind::Analyser and a TLAView over it; tests
// then set the capture fields they need directly.
struct ViewFixture : ::testing::Test {
    TAnalyser a{THostProfile::For(AnalyserHost::Tessio)};
    // Declared after the analyser it binds to, since members are built in declaration order.
    TLAView v{a};

    // StartUp runs in the constructor body, so it comes after the view has been built.
    ViewFixture() { a.StartUp(TLAKind::Analyser); }

    // Records (value, duration); TotalTime is their sum.
    void SetRecords(const std::vector<std::pair<uint32_t, int64_t>> &records)
    {
        // Writes record slots in place; only the first RecordCount of them count as the capture.
        for (size_t i = 0; i < records.size(); ++i) {
            a.Capture.Records[i].Value = records[i].first;
            a.Capture.Records[i].Duration = records[i].second;
        }
        a.Capture.RecordCount = static_cast<int64_t>(records.size());
        // RecordCount must be set first, since SumDurations covers that many records: {{0, 5}, {1,
        // 5}} gives TotalTime 10.
        a.Capture.TotalTime = a.SumDurations(a.Capture.RecordCount);
    }
    // Resize's width less LabelWidth and 8 px becomes the column count: with the starting
    // LabelWidth of 88, SetColumns(100) resizes to 196 wide.
    void SetColumns(int columns) { v.Resize(columns + v.LabelWidth + 8, 250); }
    // One digit per column of the current window, the state plus '0', so state 3 reads as '3'.
    std::string States(int channel)
    {
        std::string s;
        for (uint8_t st : v.ChannelStates(channel, v.ColumnTimes()))
            s += static_cast<char>('0' + st);
        return s;
    }
};

TEST_F(ViewFixture, ColumnToTimeIsExactAtEveryZoom)
{
    struct Case {
        int64_t zoom, total, winStart;
        int columns;
        int64_t x, expected;
    };
    // Each expectation is WinStart + x × TotalTime / (Zoom × Columns), rounded down: 5 × 8 / (4 ×
    // 8) = 1.25 gives 1. In the 2^56 rows, Zoom × Columns does not fit in 64 bits and the quotient
    // is 0, so only WinStart is left.
    const Case cases[] = {
        {1, 2000, 0, 703, 352, 1001},                 // 352 * 2000 / 703
        {int64_t(1) << 30, int64_t(1) << 40, 7, 1024, 1000, 7 + 1000},
        // zoom x columns is beyond 64 bits: one tick spans many windows
        {int64_t(1) << 56, int64_t(1) << 31, 12345, 5120, 5000, 12345},
        {int64_t(1) << 56, int64_t(1) << 31, 12345, 1000, 999, 12345},
        {4, 8, 0, 8, 5, 1},
    };
    for (const Case &c : cases) {
        a.Capture.Zoom = c.zoom;
        a.Capture.TotalTime = c.total;
        a.Capture.WinStart = c.winStart;
        a.Capture.Columns = c.columns;
        EXPECT_EQ(v.ColumnToTime(c.x), c.expected) << "zoom " << c.zoom << " x " << c.x;
    }
}

TEST_F(ViewFixture, TimeToColumnOutsideTheWindowIsMinusOne)
{
    // The window starts at 100 and spans TotalTime / Zoom = 500 ticks, 5 per column. Both ends map
    // to a column (100 to 0, 600 to 100), and times outside give -1.
    a.Capture.TotalTime = 1000;
    a.Capture.Columns = 100;
    a.Capture.Zoom = 2;
    a.Capture.WinStart = 100;
    EXPECT_EQ(v.TimeToColumn(99), -1);
    EXPECT_EQ(v.TimeToColumn(100), 0);
    EXPECT_EQ(v.TimeToColumn(350), 50);
    EXPECT_EQ(v.TimeToColumn(600), 100);
    EXPECT_EQ(v.TimeToColumn(601), -1);
    // Even at a zoom this large, the window's start still maps to column 0.
    a.Capture.Zoom = int64_t(1) << 56;
    EXPECT_EQ(v.TimeToColumn(100), 0);
}

TEST_F(ViewFixture, ValueAtWalksOnlyTheValidRecords)
{
    SetRecords({{0x11, 10}, {0x22, 10}});
    // Holds a value past the two counted records. Time 25, after TotalTime 20, must still read 0
    // rather than 0x33.
    a.Capture.Records[2] = {0x33, 0, 10}; // beyond RecordCount
    a.Capture.Count = 4096;
    EXPECT_EQ(v.ValueAt(0), 0x11);
    // Time 10 still reads the first record and 11 the second, so a record of duration 10 starting
    // at 0 covers times up to 10.
    EXPECT_EQ(v.ValueAt(10), 0x11);
    EXPECT_EQ(v.ValueAt(11), 0x22);
    EXPECT_EQ(v.ValueAt(25), 0);
}

// Digits read 1 for low, 2 for high and 3 for a column holding an edge. In "1111132222", 10 ticks
// over 10 columns, the level rises in column 5.
TEST_F(ViewFixture, ChannelStatesPerColumn)
{
    struct Case {
        const char *what;
        std::vector<std::pair<uint32_t, int64_t>> records;
        int columns;
        int64_t zoom;
        std::string expected;
        int64_t total = 0; // 0: the sum of the durations
    };
    // 11 low ticks, seven one-tick toggles starting high, then 22 high ticks: 40 in all. Over 4
    // columns that is 10 ticks each, so the toggles at ticks 11..17 fall within one column.
    std::vector<std::pair<uint32_t, int64_t>> glitch = {{0, 11}};
    for (int i = 0; i < 7; ++i)
        glitch.push_back({(i % 2) ? 0u : 1u, 1});
    glitch.push_back({1, 22});
    // In the last case, zoom 4 makes the 8 columns cover 2 ticks, 4 columns to a tick. The high
    // tick fills 2222, the edge takes the next column and the low tick the remaining 111. In the
    // second case, TotalTime 10 over 3 ticks of records leaves the later columns out of the
    // string.
    const Case cases[] = {
        {"edge", {{0, 5}, {1, 5}}, 10, 1, "1111132222"},
        {"records run out", {{0, 3}}, 10, 1, "111", 10},
        {"toggles within one column end at the last level", glitch, 4, 1, "1132"},
        {"columns sharing one tick repeat the level", {{1, 1}, {0, 1}, {1, 6}}, 8, 4, "22223111"},
    };
    for (const Case &c : cases) {
        SetRecords(c.records);
        // A nonzero total replaces the sum, here so that the window runs past the last record.
        if (c.total)
            a.Capture.TotalTime = c.total;
        SetColumns(c.columns);
        a.Capture.Zoom = c.zoom;
        a.Capture.WinStart = 0;
        EXPECT_EQ(States(0), c.expected) << c.what;
    }
}

TEST_F(ViewFixture, PolylineRunsAndEdges)
{
    // Columns start at x 88, the label width. Low is drawn at the baseline 45 and high 14 px above
    // it at 31. The run of 1s ends at 92, and the edge column 93 draws the vertical line.
    const std::vector<uint8_t> states = {1, 1, 1, 1, 1, 3, 2, 2, 2, 2};
    const std::vector<TPoint> expected = {{88, 45}, {92, 45}, {93, 45}, {93, 31}, {97, 31}};
    EXPECT_EQ(v.ChannelPolyline(states, 45), expected);
    // A level change without a changed column draws its edge one column on.
    const std::vector<uint8_t> step = {2, 2, 1, 1};
    const std::vector<TPoint> stepExpected = {{88, 31}, {89, 31}, {90, 31}, {90, 45}, {91, 45}};
    EXPECT_EQ(v.ChannelPolyline(step, 45), stepExpected);
    // A row that starts with state 0 gives no points.
    EXPECT_TRUE(v.ChannelPolyline({0, 1, 1}, 45).empty());
}

TEST_F(ViewFixture, BusCellsAndValueLabels)
{
    // 200 ticks over 64 columns, with the value changing at tick 100, which falls in column 32.
    SetRecords({{0x3A, 100}, {0xC5, 100}});
    SetColumns(64);
    const TBusColumns columns = v.BusStates(v.ColumnTimes());
    ASSERT_EQ(columns.State.size(), 64u);
    EXPECT_EQ(columns.State[32], BusChanged);
    EXPECT_EQ(columns.Value[40], 0xC5);
    // Each cell groups 8 columns, so 64 columns give 8 cells. Cell 4 covers columns 32..39 and so
    // holds the change, with the value after it.
    const std::vector<TBusCell> cells = TLAView::BusCells(columns);
    ASSERT_EQ(cells.size(), 8u);
    EXPECT_FALSE(cells[0].Changing);
    EXPECT_EQ(cells[0].Value, 0x3A);
    EXPECT_TRUE(cells[4].Changing);
    EXPECT_EQ(cells[4].Value, 0xC5);
    // Runs of cells 0..3 (32 px) and 5..7 (24 px); labels need more than
    // the text width + 4.
    const std::vector<TBusLabel> labels = v.BusLabels(cells, 14);
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0].Value, 0x3A);
    EXPECT_EQ(labels[0].CentreX, (88 + 88 + 28) / 2 - 4);
    EXPECT_EQ(labels[1].Value, 0xC5);
    // With text width 20, a run must exceed 24 px, so only the 32 px run of cells 0..3 gets a
    // label.
    EXPECT_EQ(v.BusLabels(cells, 20).size(), 1u);
}

TEST_F(ViewFixture, MeasureChannelWidthPeriodFrequencyAndChanges)
{
    std::vector<std::pair<uint32_t, int64_t>> square;
    // Channel 7 (bit 0x80) is high and low for 100 ticks each, 1000 ticks over 100 columns. At 5
    // ns per tick, a run is 500ns, a period 1000ns, and the frequency 1,000,000 Hz.
    for (int i = 0; i < 10; ++i)
        square.push_back({(i % 2) ? 0u : 0x80u, 100});
    SetRecords(square);
    SetColumns(100);
    a.Capture.M0 = 0;
    a.Capture.M1 = 450;
    v.ClearMeasures();
    // Column 5 is tick 50, in the first high run. Between the marks at 0 and 450 the level changes
    // at 100, 200, 300 and 400, hence "4".
    v.MeasureChannel(5, 7);
    const auto &t = a.Capture.MeasureTexts;
    EXPECT_EQ(t[0], "4");
    EXPECT_EQ(t[1], " 500ns");
    EXPECT_EQ(t[2], " 1,000ns");
    EXPECT_EQ(t[3], "1,000,000 Hz");

    // The last run has nothing after it; marks at one place count nothing.
    a.Capture.M1 = 0;
    v.ClearMeasures();
    // Column 95 is tick 950, in the last run, whose width is known but whose period is not.
    v.MeasureChannel(95, 7);
    EXPECT_EQ(t[0], "----");
    EXPECT_EQ(t[1], " 500ns");
    EXPECT_EQ(t[2], "----");
    EXPECT_EQ(t[3], "----");
}

TEST_F(ViewFixture, HoverPicksTheRowUnderThePoint)
{
    // 400 ticks over 100 columns. x 90 is column 2 past the 88 px labels, tick 8, in the first
    // record. Channel 1's period is 100 low plus 300 high ticks, 400 ticks or 2,000ns.
    SetRecords({{0x80, 100}, {0x02, 300}});
    SetColumns(100);
    v.MeasureAt(90, 30);  // channel 7's row
    EXPECT_EQ(a.Capture.MeasureTexts[1], " 500ns");
    v.MeasureAt(90, 150); // channel 1's row: low for 100 ticks, then high
    EXPECT_EQ(a.Capture.MeasureTexts[1], " 500ns");
    EXPECT_EQ(a.Capture.MeasureTexts[2], " 2,000ns");
    v.MeasureAt(50, 150); // the label column
    EXPECT_EQ(a.Capture.MeasureTexts[1], "----");
    // With group 0 collapsed, the same point hits its bus row.
    a.Channels[0].Collapsed = 1;
    v.MeasureAt(90, 30);  // the bus row: the value runs, no period
    EXPECT_EQ(a.Capture.MeasureTexts[1], " 500ns");
    EXPECT_EQ(a.Capture.MeasureTexts[2], "----");
}

TEST_F(ViewFixture, BoxZoomDoublesWhileTheBoxFits)
{
    struct Case {
        int64_t zoomBefore;
        int startX, endX;
        int64_t zoomAfter;
    };
    // While the doubled box still fits the 401 columns the zoom doubles, starting from 1. A
    // right-to-left box divides the zoom by the factor the same box would zoom in by (8 / 4 = 2),
    // and zoom never drops below 1.
    const Case cases[] = {
        {1, 150, 250, 4}, // 100 px with 401 columns: 100, 200, 400
        {1, 150, 251, 2}, // 101 px: 101, 202
        {1, 150, 155, 1}, // too narrow
        {8, 250, 150, 2}, // to the left: zoom out
        {1, 250, 150, 1},
    };
    SetRecords({{0, 4000}});
    for (const Case &c : cases) {
        SetColumns(401);
        a.Capture.Zoom = c.zoomBefore;
        a.Capture.WinStart = 0;
        // Taken before ZoomBox, as ColumnToTime depends on the zoom that ZoomBox changes. The new
        // window starts at the box's left edge.
        const int64_t leftTime = v.ColumnToTime(std::min(c.startX, c.endX) - v.LabelWidth);
        const bool changed = v.ZoomBox(c.startX, c.endX);
        EXPECT_EQ(a.Capture.Zoom, c.zoomAfter) << c.startX << ".." << c.endX;
        EXPECT_EQ(changed, c.zoomAfter != c.zoomBefore);
        EXPECT_EQ(a.Capture.WinStart, changed ? leftTime : 0);
    }
}

TEST_F(ViewFixture, ZoomButtonsStopAtTheirLimits)
{
    // MaxZoom / 2 doubled once reaches MaxZoom, and a second press leaves it there, as ZoomOut
    // does at 1.
    a.Capture.Zoom = TLAView::MaxZoom / 2;
    v.ZoomIn();
    EXPECT_EQ(a.Capture.Zoom, TLAView::MaxZoom);
    v.ZoomIn();
    EXPECT_EQ(a.Capture.Zoom, TLAView::MaxZoom);
    a.Capture.Zoom = 1;
    v.ZoomOut();
    EXPECT_EQ(a.Capture.Zoom, 1);
}

TEST_F(ViewFixture, ZoomOutPullsTheWindowBackInsideTheCapture)
{
    SetRecords({{0, 30001}});
    SetColumns(100);
    a.Capture.Zoom = 4;
    // Zoom 2 spans 30001 / 2 = 15000 ticks, so a window from 25000 would pass the capture's end.
    // It is moved to end at TotalTime instead.
    a.Capture.WinStart = 25000; // shows 25000..32500 after zooming out to 2
    v.ZoomOut();
    EXPECT_EQ(a.Capture.Zoom, 2);
    EXPECT_EQ(a.Capture.WinStart, 30001 - 15000);
}

TEST_F(ViewFixture, ScrollBarValues)
{
    SetRecords({{0, 30001}});
    a.Capture.Zoom = 4;
    a.Capture.WinStart = 3000;
    // The page is TotalTime / Zoom truncated, 30001 / 4 = 7500, and the large change is half of
    // it, 3750.
    EXPECT_EQ(v.HBarPageSize(), 7500);
    EXPECT_EQ(v.HBarPosition(), 3000);
    EXPECT_EQ(v.HBarLargeChange(), 3750);
    a.Capture.Zoom = int64_t(1) << 40;
    // 30001 / 2^40 is 0, which is raised to a page of 1.
    EXPECT_EQ(v.HBarPageSize(), 1);
    v.HBarChange(15000);
    EXPECT_EQ(a.Capture.WinStart, 15000);
}

TEST_F(ViewFixture, MarkTextsAndDifference)
{
    a.Capture.M0 = 20000;
    a.Capture.M1 = 0;
    // Ticks print at 5 ns each: 20000 gives 100,000ns, and M1 − M0 = −20000 gives −100,000ns.
    EXPECT_EQ(v.M0Text(), "M0: 100,000ns");
    EXPECT_EQ(v.DeltaText(), "dM: -100,000ns");
    a.Capture.M0 = 0;
    a.Capture.M1 = int64_t(1) << 32;
    // 2^32 ticks is 21,474,836,480 ns, which needs more than 32 bits.
    EXPECT_EQ(v.DeltaText(), "dM: 21,474,836,480ns");
}

TEST_F(ViewFixture, MarksFollowTheirAnchors)
{
    SetRecords({{0, 1000}});
    SetColumns(100);
    a.Capture.M0 = 500;
    // Mark 1 is anchored by its column: column 20 of 100, over 1000 ticks, sets M1 to 200. Mark 0
    // is anchored by its time: M0 at 500 lands on column 50.
    v.Marks[1].Column = 20;
    // A negative trigger time hides the third mark.
    a.Capture.TriggerTime = -1;
    v.UpdateMarks();
    EXPECT_EQ(a.Capture.M1, 200);
    EXPECT_EQ(v.Marks[0].Column, 50);
    EXPECT_TRUE(v.Marks[0].Visible);
    EXPECT_FALSE(v.Marks[2].Visible);
    // Left is the mark's pixel (the column plus the 88 px labels) less 10.
    EXPECT_EQ(v.Marks[0].Left, 50 + 88 - 10);
    a.Capture.Zoom = 4;
    // Zoom 4 from 600 spans 250 ticks, so M0 at 500 lies outside, and column 20 now means 600 + 20
    // × 2.5 = 650.
    a.Capture.WinStart = 600; // M0 scrolls out; M1 stays on its column
    v.UpdateMarks();
    EXPECT_FALSE(v.Marks[0].Visible);
    EXPECT_TRUE(v.Marks[1].Visible);
    EXPECT_EQ(a.Capture.M1, 650);
}

TEST_F(ViewFixture, DragsAreKeptInTheirBounds)
{
    SetRecords({{0, 1000}});
    SetColumns(100);
    // However far it is dragged, the label width stops at 20 on the left and at 100 on the right,
    // and the columns shrink by however much it grows.
    v.DragMargin(0, 88);
    EXPECT_EQ(v.LabelWidth, 20);
    v.DragMargin(500, 20);
    EXPECT_EQ(v.LabelWidth, 100);
    EXPECT_EQ(a.Capture.Columns, 196 - 100 - 8);
    v.DragMark(0, 150, 140); // (150 - 100) + (150 - 140)
    EXPECT_EQ(v.Marks[0].Column, 60);
    EXPECT_EQ(a.Capture.M0, v.ColumnToTime(60));
    // Dragged past the end, the mark stops at the last column, 88.
    v.DragMark(1, 1000, 0);
    EXPECT_EQ(v.Marks[1].Column, 196 - 100 - 8);
}

TEST_F(ViewFixture, GroupToggleAndHitAreas)
{
    // x 2 misses the group label. Collapsing group 0 to height 25 removes the label's hit area,
    // and expanding it restores height 166.
    v.LayoutGroups();
    EXPECT_EQ(v.GroupLabelAt(50, 100), 0);
    EXPECT_EQ(v.GroupLabelAt(2, 100), -1);
    v.ToggleGroup(0);
    EXPECT_EQ(a.Channels[0].Height, 25);
    EXPECT_EQ(v.GroupLabelAt(50, 100), -1);
    v.ToggleGroup(0);
    EXPECT_EQ(a.Channels[0].Height, 166);
    SetColumns(500);
    int channel = -1;
    // y 115 lies in channel 3's row of group 0, while y 200 hits no group.
    EXPECT_EQ(v.PopupGroupAt(100, 115, channel), 0);
    EXPECT_EQ(channel, 3);
    EXPECT_EQ(v.PopupGroupAt(100, 200, channel), -1);
}

TEST_F(ViewFixture, RenameSetsChannelAndPinAndFitsTheFileField)
{
    test::FileCodePage chinese(true);
    v.Rename(0, 3, "CLK");
    EXPECT_EQ(a.Channels[0].Channels[3].Name, "CLK");
    EXPECT_EQ(a.WGPins[3].Name, "CLK");
    // Names keep at most 10 bytes in the file's code page: 14 Latin letters keep 10, and five
    // 2-byte Chinese characters fill the same 10.
    v.Rename(0, 4, "ABCDEFGHIJKLMN");
    EXPECT_EQ(a.Channels[0].Channels[4].Name, "ABCDEFGHIJ");
    v.Rename(0, 5, "时钟信号线路");   // 2 bytes each in the file
    EXPECT_EQ(a.WGPins[5].Name, "时钟信号线");
    // A character the code page lacks: refused, nothing changed.
    EXPECT_FALSE(v.Rename(0, 5, "CLK\xF0\x9F\x98\x80"));
    EXPECT_EQ(a.WGPins[5].Name, "时钟信号线");
    // In Windows-1252 such a character takes one byte, and Chinese none.
    test::FileCodePage english(false);
    EXPECT_TRUE(v.Rename(0, 6, "Über°ABCDEFG"));
    EXPECT_EQ(a.WGPins[6].Name, "Über°ABCDE");
    EXPECT_FALSE(v.Rename(0, 6, "时钟"));
}

TEST_F(ViewFixture, NamesAndFirstChannelByKind)
{
    // The first channel is 1 until LAControl's 0x80 bit is set. In the generator it is 1 until
    // WGPodSel is 1, and the names switch from LAPOD to WGPOD.
    EXPECT_EQ(v.FirstChannel(), 1);
    a.LAControl |= 0x80;
    EXPECT_EQ(v.FirstChannel(), 0);
    EXPECT_EQ(v.ChannelName(2), "LAPOD.2");
    EXPECT_EQ(v.GroupName(), "LAPOD");
    a.LAKind = TLAKind::Generator;
    EXPECT_EQ(v.FirstChannel(), 1);
    a.WGPodSel = 1;
    EXPECT_EQ(v.FirstChannel(), 0);
    EXPECT_EQ(v.ChannelName(2), "WGPOD.2");
    EXPECT_EQ(v.GroupName(), "WGPOD");
    EXPECT_EQ(v.ThirdMarkText(), "Cur");
}

} // namespace
} // namespace orlo
