// The tracer's models: time and percent texts, the record filter, the DWT
// comparator words, the easy comparator setting and the record list paging.
#include "driverarm/trace/TraceDecoder.h"
#include "driverarm/trace/TraceView.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace orlo {
namespace {

// Turns a message number into "m" followed by its decimal digits, so expectations such as "m496"
// name the message a cell or error shows without depending on any language's text table.
std::string Msg(uint16_t n) { return "m" + std::to_string(n); }

// Index 0 reads the count as clock ticks: 5 ticks at 8 MHz are 0.625us, and 1234567 ticks at 1 GHz
// are 1,234.567us. Index -1 with clock 0 takes 100 counts per microsecond. Index 3 multiplies by
// 64, so 1 count at 64 MHz is 1.000us. A zero count gives a bare "0".
TEST(TraceTexts, FormatTraceTime)
{
    // One expectation per row: the index that picks a factor, the raw count, the clock in Hz and
    // the exact text.
    struct Case {
        int p;
        uint64_t v;
        uint32_t clock;
        const char *text;
    } cases[] = {
        {0, 0, 8000000, "0"},
        {0, 5, 8000000, "0.625us"},
        {-1, 100, 0, "1.000us"},
        {-1, 123456700, 0, "1,234,567.000us"},
        {0, 1234567, 1000000, "1,234,567.000us"},
        {0, 1234567, 1000000000, "1,234.567us"},
        {3, 1, 64000000, "1.000us"},
        {7, 8, 8000000, "1.000us"}, // unknown index counts as factor 1
        {0, 999999999999ull, 1000000, "999999,999,999.000us"},
    };
    // The failure message prints the index and count so a failing row can be told apart.
    for (const auto &c : cases)
        EXPECT_EQ(FormatTraceTime(c.p, c.v, c.clock), c.text) << c.p << " " << c.v;
}

// The percent is the first argument over the second with five decimals (50 of 200 is 25.00000%).
// The text is empty for a zero total and for the third argument 144.
TEST(TraceTexts, PercentAndPeriod)
{
    EXPECT_EQ(FormatTracePercent(50, 200, 147), "25.00000%");
    EXPECT_EQ(FormatTracePercent(50, 200, 144), "");
    EXPECT_EQ(FormatTracePercent(50, 0, 148), "");
    // A disabled sampler shows "<Disabled>". Setting 31 at 100 MHz is 16384 cycles (163.840us),
    // and setting 0 is 64 cycles (640ns). At 1 MHz the same 16384 cycles switch to milliseconds,
    // padded with a leading space.
    EXPECT_EQ(PCSamplePeriodText(false, 3, 100000000), "<Disabled>");
    EXPECT_EQ(PCSamplePeriodText(true, 31, 100000000), "163.840us");
    EXPECT_EQ(PCSamplePeriodText(true, 0, 100000000), "640ns");
    EXPECT_EQ(PCSamplePeriodText(true, 31, 1000000), " 16.384ms");
}

// The first argument, 7, comes back whenever the text is not a whole number: a trailing space,
// letters, an empty or blank text, a bare "0x" or a bad hex digit. Leading spaces are skipped, the
// prefix may be either case, and 4294967296 gives 0 rather than 7.
TEST(TraceFilter, ParseFilterNumber)
{
    struct Case {
        const char *text;
        uint32_t v;
    } cases[] = {{"0x1F", 31},      {"300", 300},          {"12 ", 7},   {"xyz", 7}, {"", 7},
                 {"0x", 7},         {"  42", 42},          {"0X8000ABCD", 0x8000ABCD},
                 {"4294967296", 0}, {"0xabc", 0xABC},      {"0x1g", 7},  {" ", 7}};
    for (const auto &c : cases)
        EXPECT_EQ(ParseFilterNumber(7, c.text), c.v) << c.text;
}

TEST(TraceFilter, Conditions)
{
    // A data read with number 1 at address 0x20001234 whose number, data and address are all
    // marked valid. The delayed copy differs only by TraceDelayed.
    TTraceRecord read{TraceNumberValid | TraceDataValid | TraceAddressValid, 0, TraceDataRead, 1, 0x20001234, 5, 0};
    TTraceRecord delayed = read;
    delayed.Flags |= TraceDelayed;
    TTraceFilter f;
    // A default filter is off, so every record passes.
    EXPECT_TRUE(f.Passes(read));
    f.On = true;
    f.Flags = FilterTypeBit | FilterNumberBit;
    f.Type = 10; // Data Read
    // Only the low 8 bits are compared, so 0x101 matches number 1 and then rejects number 2.
    f.Number = 0x101; // low 8 bits compared
    EXPECT_TRUE(f.Passes(read));
    read.Number = 2;
    EXPECT_FALSE(f.Passes(read));
    f.Flags = FilterAddressBit;
    // The address condition passes 0x1234 and rejects 0x8000ABCD against 0x20001234, so only the
    // low 16 bits take part.
    f.Address = 0x8000ABCD;
    EXPECT_FALSE(f.Passes(read));
    f.Address = 0x1234;
    EXPECT_TRUE(f.Passes(read));
    // Once the address is no longer marked valid, the same address condition rejects the record.
    read.Flags &= ~TraceAddressValid;
    EXPECT_FALSE(f.Passes(read));
    f.Flags = FilterDelayBit;
    // Delay 1 keeps only undelayed records; Delay 0 keeps only delayed ones.
    f.Delay = 1; // "No"
    EXPECT_TRUE(f.Passes(read));
    EXPECT_FALSE(f.Passes(delayed));
    f.Delay = 0;
    EXPECT_FALSE(f.Passes(read));
    EXPECT_TRUE(f.Passes(delayed));
    f.Flags = FilterTypeBit;
    // A record with no valid flags and type TraceOverflow passes type 99.
    f.Type = 99; // out of range counts as Overflow
    TTraceRecord overflow{0, 0, TraceOverflow};
    EXPECT_TRUE(f.Passes(overflow));
}

TEST(DwtComparators, MaskPatternAndParse)
{
    // Each mask value gives a 12-character picture of which compare bits take part; the loop
    // checks that all 32 values keep that width.
    EXPECT_EQ(DwtMaskPattern(0), "CCCC CCCC   ");
    EXPECT_EQ(DwtMaskPattern(1), "CCCC CCCcccx");
    EXPECT_EQ(DwtMaskPattern(4), "CCCC CCCX   ");
    EXPECT_EQ(DwtMaskPattern(17), "CCCcccx XXXX");
    EXPECT_EQ(DwtMaskPattern(31), "cxxxXXX XXXX");
    EXPECT_EQ(DwtMaskPattern(25), "CcccxXX XXXX");
    EXPECT_EQ(DwtMaskPattern(26), "CccxxXX XXXX");
    for (uint32_t m = 0; m < 32; ++m)
        EXPECT_EQ(DwtMaskPattern(m).size(), 12u);
    // Mask 8 clears the low 8 address bits.
    EXPECT_EQ(DwtAddressMask(8), 0xFFFFFF00u);
    struct Case {
        const char *text;
        uint32_t v;
        int radix;
    } cases[] = {{" 0x1f ", 0x1F, 16}, {"100", 100, 10}, {"12G", 0, 10}, {"", 0, 16},
                 {"0x", 0, 16},        {"4294967297", 1, 10}, {"0xFFFFFFFFF", 0xFFFFFFFF, 16}};
    for (const auto &c : cases) {
        // Starting from 0 shows that every call writes the radix.
        int radix = 0;
        EXPECT_EQ(ParseNumberText(c.text, radix), c.v) << c.text;
        EXPECT_EQ(radix, c.radix) << c.text;
    }
}

TEST(DwtComparators, EditRules)
{
    TDwtComparators c;
    // The same function word loads into the cycle list (message 581) for comparator 0 but into the
    // address list (555) for comparator 1, where DwtCycMatch is dropped.
    c.Function[0] = c.Function[1] = 0x81;
    TDwtEdit e;
    e.Load(c, 0);
    EXPECT_EQ(e.List, TDwtList::Cycle);
    EXPECT_EQ(DwtFunctionList(e.List)[e.FunctionEntry].Message, 581);
    e.Load(c, 1);
    EXPECT_EQ(e.List, TDwtList::Address);
    EXPECT_EQ(DwtFunctionList(e.List)[e.FunctionEntry].Message, 555);
    EXPECT_FALSE(e.Function & DwtCycMatch);

    c.Function[2] = 0x21; // code 1 with EMITRANGE
    e.Load(c, 2);
    EXPECT_EQ(DwtFunctionList(e.List)[e.FunctionEntry].Message, 556);
    // A word that fits no list entry falls back to message 550 and clears bits 0x2F.
    c.Function[2] = 0x22; // code 2 with EMITRANGE fits no entry
    e.Load(c, 2);
    EXPECT_EQ(DwtFunctionList(e.List)[e.FunctionEntry].Message, 550);
    EXPECT_EQ(e.Function & 0x2F, 0u);

    // Choosing data comparison while the cycle counter was compared.
    e.Load(TDwtComparators{{}, {}, {0x81}}, 0);
    // Data-value match and cycle-count match exclude each other: setting one clears the other's
    // bit and switches the list to match.
    e.SetDataVMatch(1);
    EXPECT_FALSE(e.Function & DwtCycMatch);
    EXPECT_EQ(e.List, TDwtList::DataValue);
    e.SetCycMatch(1);
    EXPECT_FALSE(e.Function & DwtDataVMatch);
    EXPECT_EQ(e.List, TDwtList::Cycle);

    // Store masks the ignored address bits and clears the reserved bits.
    TDwtComparators out;
    // Mask 8 makes Store clear the low 8 bits of 0x12345678, giving 0x12345600. The function word
    // keeps no bits outside 0x000FFFAF.
    c.Comp[3] = 0x12345678;
    c.Mask[3] = 8;
    c.Function[3] = 0xFFF00057;
    e.Load(c, 3);
    e.Store(out);
    EXPECT_EQ(out.Comp[3], 0x12345600u);
    EXPECT_EQ(out.Function[3] & ~0x000FFFAFu, 0u);
    // The echoed text keeps the radix it was typed in: hex padded to eight digits, decimal
    // unpadded, bad text shown as 0.
    EXPECT_EQ(e.SetCompText(" 0x1f "), "0x0000001F");
    EXPECT_EQ(e.SetCompText("100"), "100");
    EXPECT_EQ(e.SetCompText("12G"), "0");
    // An entry index past the list's end is taken as entry 0.
    e.TakeFunction(99); // past the end counts as the first entry
    EXPECT_EQ(e.FunctionEntry, 0);
}

TEST(EasySetting, Jobs)
{
    TDwtComparators c;
    // Every comparator starts at 0xAA so the test can see which ones Store overwrites and which it
    // leaves alone.
    for (int i = 0; i < 8; ++i)
        c.Comp[i] = c.Mask[i] = c.Function[i] = 0xAA;
    TEasySettings s;
    s.Address = 0x20001234;
    s.Mask = 4;
    s.TakeFunction(4); // message 554, code 7
    // Mask 4 clears the low 4 address bits: 0x20001234 becomes 0x20001230. Store zeroes
    // comparators 1 to 6 and leaves comparator 7 at 0xAA.
    s.Store(c);
    EXPECT_EQ(c.Comp[0], 0x20001230u);
    EXPECT_EQ(c.Mask[0], 4u);
    EXPECT_EQ(c.Function[0], 7u);
    for (int i = 1; i < 7; ++i)
        EXPECT_EQ(c.Comp[i] | c.Mask[i] | c.Function[i], 0u);
    EXPECT_EQ(c.Comp[7], 0xAAu);

    s.Select = 1;
    // With data size 0, only the low byte of 0x1234 is kept, so the text reads back as "0x34".
    s.SetDataVSize(0);
    s.SetDataText("0x1234");
    EXPECT_EQ(s.DataText(), "0x34");
    // The data-value job lands in comparator 1 and clears comparator 0's function.
    s.Store(c);
    EXPECT_EQ(c.Comp[1], 0x34u);
    EXPECT_TRUE(c.Function[1] & DwtDataVMatch);
    EXPECT_EQ(c.Function[0], 0u);

    s.Select = 2;
    // A decimal count stays in decimal and goes to comparator 0 with DwtCycMatch set.
    s.SetDataText("1000000");
    EXPECT_EQ(s.DataText(), "1000000");
    s.Store(c);
    EXPECT_EQ(c.Comp[0], 1000000u);
    EXPECT_TRUE(c.Function[0] & DwtCycMatch);

    s.Select = 3;
    // Normalise turns the out-of-range job 3 back into job 0.
    s.Normalise();
    EXPECT_EQ(s.Select, 0u);
}

// A store filled by the decoder with data-read packets of comparators 0-3.
struct ViewFixture : ::testing::Test {
    // Members are built in declaration order, so the folder exists before the store, and the store
    // before its decoder.
    test::TempDir dir;
    TTraceStore store{dir.path()};
    TTraceDecoder decoder{store};
    TTraceRecordView view;
    TTraceFilter filter;

    // Numbering continues from the records already stored. Record k is a data read of comparator k
    // % 4 carrying the byte k & 0xFF, so later checks can predict each cell. A failed ASSERT
    // returns from Fill only, and the test then goes on.
    void Fill(uint32_t records)
    {
        std::vector<uint8_t> bytes;
        const uint32_t start = store.TraceRecordCount();
        for (uint32_t i = 0; i < records; ++i) {
            const uint32_t n = (start + i) % 4;
            // Data read of comparator n (one byte), then a local time stamp.
            bytes.push_back(uint8_t(0x85 | n << 4));
            bytes.push_back(uint8_t(start + i));
            bytes.push_back(0x10);
            // Bytes go to the decoder in chunks of just over 4000, each decoded before the next
            // chunk is built.
            if (bytes.size() > 4000) {
                ASSERT_TRUE(decoder.Append(bytes));
                decoder.DecodeTrace();
                bytes.clear();
            }
        }
        ASSERT_TRUE(decoder.Append(bytes));
        // Up to 20 passes decode the last chunk, then the record count must be exact.
        for (int i = 0; i < 20 && store.TraceRecordCount() < start + records; ++i)
            decoder.DecodeTrace();
        ASSERT_EQ(store.TraceRecordCount(), start + records);
    }
    // Every tick uses an 8 MHz clock and Msg texts. `shown` is the number of rows the caller
    // already holds.
    TTraceRecordView::TTick Tick(bool running, size_t shown = 0)
    {
        return view.Tick(store, running, filter, 8000000, shown, Msg);
    }
};

TEST_F(ViewFixture, LiveFollowsThenStopsOnce)
{
    // With 250 records, a live first tick clears the grid and shows the newest 100, records 150 to
    // 249. The count text gives the last record index, 249, not the count.
    Fill(250);
    auto t = Tick(true);
    ASSERT_EQ(t.Rows.size(), 100u);
    EXPECT_TRUE(t.Cleared);
    EXPECT_EQ(t.Rows.front().Record, 150u);
    EXPECT_EQ(t.Rows.back().Record, 249u);
    EXPECT_EQ(t.Rows.back().Cells[1], "m496");
    EXPECT_EQ(t.CountText, "C:249");
    Fill(50);
    // Told that 100 rows are shown, the next live tick adds only the 50 new records without
    // clearing.
    t = Tick(true, 100);
    EXPECT_FALSE(t.Cleared);
    ASSERT_EQ(t.Rows.size(), 50u);
    EXPECT_EQ(t.Rows.front().Record, 250u);
    // The first tick after running stops pauses the view. After that, new records add no rows, but
    // the count text still moves to 309 (250 + 50 + 10 - 1).
    t = Tick(false, 150);
    EXPECT_TRUE(view.TracePaused);
    Fill(10);
    t = Tick(false, 150);
    EXPECT_TRUE(t.Rows.empty());
    EXPECT_FALSE(t.Cleared);
    EXPECT_EQ(t.CountText, "C:309");
}

TEST_F(ViewFixture, PagingThroughLargeCapture)
{
    Fill(140000);
    view.Pause();
    // Pages start at multiples of 1000. The last page of 140000 records starts at 139000 and has
    // 1000 rows, with no row selected.
    view.Bottom(store.TraceRecordCount());
    auto t = Tick(false);
    ASSERT_EQ(t.Rows.size(), 1000u);
    EXPECT_EQ(t.Rows.front().Record, 139000u);
    EXPECT_EQ(t.SelectedRow, -1);
    // A page with records after it shows 1001 rows; Top selects row 0.
    view.Top();
    t = Tick(false);
    ASSERT_EQ(t.Rows.size(), 1001u);
    EXPECT_EQ(t.Rows.front().Record, 0u);
    EXPECT_EQ(t.SelectedRow, 0);
    // Going to 70123 opens the page at 70000 and selects row 123. Cell 4 shows the record's data
    // byte, 70123 & 0xFF = 0xEB, as "0xEB".
    EXPECT_TRUE(view.Go("70123", store.TraceRecordCount()));
    t = Tick(false);
    EXPECT_EQ(t.Rows.front().Record, 70000u);
    ASSERT_EQ(t.SelectedRow, 123);
    EXPECT_EQ(t.Rows[123].Record, 70123u);
    EXPECT_EQ(t.Rows[123].Cells[4], "0x" + std::string(1, "0123456789ABCDEF"[(70123 & 0xFF) >> 4]) +
                                            "0123456789ABCDEF"[70123 & 0xF]);
    // Text that is not a number, and a record past the end, are refused.
    EXPECT_FALSE(view.Go("abc", store.TraceRecordCount()));
    EXPECT_FALSE(view.Go("140001", store.TraceRecordCount()));
    view.PageDown(store.TraceRecordCount());
    EXPECT_EQ(view.PageStart, 71000u);
    view.PageUp();
    view.PageUp();
    EXPECT_EQ(view.PageStart, 69000u);
    view.Bottom(store.TraceRecordCount());
    EXPECT_EQ(view.PageStart, 139000u);
    view.PageDown(store.TraceRecordCount());
    EXPECT_EQ(view.PageStart, 139000u);
    // For 2500 records the last page starts at (2500 - 1) rounded down to a thousand, which is
    // 2000.
    view.Bottom(2500);
    EXPECT_EQ(view.PageStart, 2000u);
    // PageLoads above 0 shows that pages were read back through the store.
    EXPECT_GT(store.PageLoads, 0u);

    // Filter: data reads of comparator 1 only, plus the selected record.
    filter.On = true;
    filter.Flags = FilterTypeBit | FilterNumberBit;
    filter.Type = 10;
    filter.Number = 1;
    // Refiltering while paging from the start resets PageStart to 0. The rows are the comparator 1
    // reads plus record 5000 itself, still 1001 of them.
    view.Refilter("5000", true, store.TraceRecordCount());
    EXPECT_EQ(view.PageStart, 0u);
    t = Tick(false);
    ASSERT_FALSE(t.Rows.empty());
    for (const auto &row : t.Rows)
        EXPECT_TRUE(row.Record % 4 == 1 || row.Record == 5000) << row.Record;
    EXPECT_EQ(t.Rows.size(), 1001u);
    // Without paging from the start, Refilter moves to the page that holds record 5000. Text that
    // is not a number selects index 0.
    view.Refilter("5000", false, store.TraceRecordCount());
    EXPECT_EQ(view.PageStart, 5000u);
    view.Refilter("x", false, store.TraceRecordCount());
    EXPECT_EQ(view.SelectIndex, 0);
}

// A page file that holds other records than were written to it, or that
// is no regular file, shows its records as empty with an error, never
// another page's data; a page that cannot be written is reported at once.
TEST_F(ViewFixture, DamagedPageFilesAndFailedWritesAreErrors)
{
    // Record files hold 65536 records each, so 140000 records fill files 0 and 1 and part of file
    // 2.
    Fill(140000);
    view.Pause();
    ASSERT_TRUE(view.Go("100", store.TraceRecordCount()));
    auto t = Tick(false);
    ASSERT_EQ(t.Rows[100].Record, 100u);
    const std::string shown = t.Rows[100].Cells[4];
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(t.Error, "");

    // Page 1's file in page 0's place.
    std::filesystem::copy_file(store.RecordFile(1), store.RecordFile(0),
                               std::filesystem::copy_options::overwrite_existing);
    // Visiting record 70000 on page 1 first means record 100 has to be fetched again from the
    // replaced page 0 file.
    ASSERT_TRUE(view.Go("70000", store.TraceRecordCount()));
    Tick(false);
    ASSERT_TRUE(view.Go("100", store.TraceRecordCount()));
    t = Tick(false);
    ASSERT_EQ(t.Rows[100].Record, 100u);
    // The damaged page shows its records with empty cells. The error text starts with message 2500
    // and appears on one tick only.
    EXPECT_EQ(t.Rows[100].Cells[4], "");
    EXPECT_EQ(t.Error.rfind("m2500", 0), 0u) << t.Error;
    EXPECT_NE(t.Error.find("does not hold the records written to it"), std::string::npos) << t.Error;
    EXPECT_EQ(Tick(false).Error, "") << "reported once";

    // A FIFO in place of page 1: an error, not a read that never ends.
    std::filesystem::remove(store.RecordFile(1));
    // A FIFO in page 1's place gives a "not a regular file" error rather than a read that blocks.
    ASSERT_EQ(mkfifo(store.RecordFile(1).c_str(), 0600), 0);
    ASSERT_TRUE(view.Go("70000", store.TraceRecordCount()));
    t = Tick(false);
    EXPECT_NE(t.Error.find("not a regular file"), std::string::npos) << t.Error;

    // Record files that cannot be written (a file where their folder
    // should be, as a full disk): the tick after the page filled says so.
    test::TempDir other;
    test::WriteFileText(other / "notafolder", "");
    store.SetFolder(other / "notafolder");
    // 140000 % 65536 is 8928, so 56608 more records complete the page at 196608, which then has to
    // be written into a folder path that is a plain file.
    Fill(65536 - 140000 % 65536);
    t = Tick(false);
    EXPECT_EQ(t.Error.rfind("m2500", 0), 0u) << t.Error;
}

TEST(TraceStatisticsRows, CellsAndExceptionRows)
{
    TTraceStatistics e;
    // Empty statistics give an empty text in every cell.
    auto c = StatisticsCells(e, 0, 8000000, 0, 147);
    for (const auto &cell : c)
        EXPECT_EQ(cell, "");
    e.Count = 2;
    e.TotalTime = 8;
    e.MaxTimeIn = 4;
    // At 8 MHz, the total of 8 ticks shows as 1.000us and the maximum of 4 ticks as 0.500us. The
    // share is 8 over the fourth argument, 16: 50%.
    c = StatisticsCells(e, 0, 8000000, 16, 147);
    EXPECT_EQ(c[0], "2");
    EXPECT_EQ(c[1], "1.000us");
    EXPECT_EQ(c[2], ""); // MinTimeIn never set
    EXPECT_EQ(c[3], "0.500us");
    EXPECT_EQ(c[8], "50.00000%");
    // How many exception rows there are depends on the argument: 37 for 144, 137 for 147, none for
    // 154. For 148 the last row is "ExtIRQ 127".
    EXPECT_EQ(TraceExceptionRows(144).size(), 37u);
    EXPECT_EQ(TraceExceptionRows(147).size(), 137u);
    EXPECT_EQ(TraceExceptionRows(148).back().second, "ExtIRQ 127");
    EXPECT_TRUE(TraceExceptionRows(154).empty());
}

} // namespace
} // namespace orlo
