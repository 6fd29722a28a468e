// The trace packet decoder and the record store: the decoder's cases, the
// record layout, pages and record files, read-back and the statistics.
#include "driverarm/trace/TraceDecoder.h"
#include "driverarm/trace/TraceStore.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orlo {
namespace {

// Holds a store in a fresh temporary folder and a decoder that writes into it; the store is
// declared first because members are built in declaration order and the decoder is given the store
// at construction.
struct DecoderFixture : ::testing::Test {
    test::TempDir dir;
    TTraceStore store{dir.path()};
    TTraceDecoder decoder{store};

    // Appends the bytes and runs exactly one decode pass; an ASSERT failure here returns from Feed
    // only, so the calling test goes on after it.
    void Feed(std::initializer_list<uint8_t> bytes)
    {
        std::vector<uint8_t> v(bytes);
        ASSERT_TRUE(decoder.Append(v));
        decoder.DecodeTrace();
    }
    // Rewinds the view cursor to 0 on every call, so each call returns every stored record from
    // the first one, as LocalTimestamps relies on when it reads r[1]; the loop ends only because
    // ReadNextViewRecord moves ViewCursor forward.
    std::vector<TTraceRecord> Stored()
    {
        std::vector<TTraceRecord> out;
        store.ViewCursor = 0;
        while (store.ViewCursor < store.TraceRecordCount()) {
            TTraceRecord r;
            store.ReadNextViewRecord(r);
            out.push_back(r);
        }
        return out;
    }
    // Decode passes with no new bytes; a pending record is stored only after enough of these, ten
    // in the ITM test.
    void Idle(int passes)
    {
        for (int i = 0; i < passes; ++i)
            decoder.DecodeTrace();
    }
};

} // namespace

// Two header bytes per class, taken from different parts of the byte range, so a single-value
// match cannot pass.
TEST(TracePacketClasses, Table)
{
    using C = TTracePacketClass;
    struct Case {
        uint8_t h;
        C c;
    } cases[] = {{0x00, C::Padding},  {0x80, C::Padding},   {0x70, C::Overflow},  {0x10, C::LocalTime},
                 {0xC0, C::LocalTime}, {0x08, C::Extension}, {0xFC, C::Extension}, {0x94, C::GlobalTime},
                 {0xB4, C::GlobalTime}, {0x04, C::Reserved}, {0xF4, C::Reserved},  {0x03, C::Software},
                 {0xE9, C::Software},  {0x05, C::Hardware},  {0x47, C::Hardware}};
    for (const auto &k : cases)
        EXPECT_EQ(TracePacketClass(k.h), k.c) << std::hex << int(k.h);
}

TEST_F(DecoderFixture, ItmOutputWaitsForItsTimestampOrTenPasses)
{
    // Header 03h takes a four-byte payload: 41 42 43 44 becomes Data 0x44434241. The record stays
    // pending, with nothing stored, until ten idle passes store it with Number 0 and no time flag.
    Feed({0x03, 0x41, 0x42, 0x43, 0x44});
    EXPECT_EQ(store.TraceRecordCount(), 0u);
    EXPECT_EQ(decoder.PendingTraceRecord.Kind, TraceItmOutput);
    EXPECT_EQ(decoder.PendingTraceRecord.Data, 0x44434241u);
    Idle(10);
    EXPECT_EQ(store.TraceRecordCount(), 1u);
    const auto r = Stored();
    EXPECT_EQ(r[0].Kind, TraceItmOutput);
    EXPECT_EQ(r[0].Number, 0u);
    EXPECT_EQ(r[0].Flags, TraceNumberValid | TraceDataValid);
}

TEST_F(DecoderFixture, DataTraceMergesWithItsValue)
{
    // The 47h packet's payload 00 10 00 20 gives PC 0x20001000. The 85h value packet then merges
    // into that record as a DataRead with Data 7Fh and keeps 85h as its Header. The trailing 70h
    // adds an overflow record and counts one overflow.
    Feed({0x47, 0x00, 0x10, 0x00, 0x20, 0x85, 0x7F, 0x70});
    const auto r = Stored();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].Kind, TraceDataRead);
    EXPECT_EQ(r[0].PC, 0x20001000u);
    EXPECT_EQ(r[0].Data, 0x7Fu);
    EXPECT_EQ(r[0].Number, 0u);
    EXPECT_EQ(r[0].Header, 0x85);
    EXPECT_EQ(r[1].Kind, TraceOverflow);
    EXPECT_EQ(decoder.SwvOverflowCount, 1u);
}

TEST_F(DecoderFixture, ValueOfAnotherComparatorStaysApart)
{
    // The value comes from comparator 1 (95h), not from the comparator of the PC packet. The PC is
    // stored alone as DataPC, and the value stays pending as its own read with Number 1.
    Feed({0x47, 0x00, 0x10, 0x00, 0x20, 0x95, 0x7F});
    const auto r = Stored();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].Kind, TraceDataPC);
    EXPECT_EQ(decoder.PendingTraceRecord.Kind, TraceDataRead);
    EXPECT_EQ(decoder.PendingTraceRecord.Number, 1u);
}

TEST_F(DecoderFixture, LocalTimestamps)
{
    // The local time starts at 100. C0h 05h adds 5, giving 105 with TimeValid set. D0h 05h adds
    // another 5 and sets Delayed. The lone 30h then moves 110 to 113 without storing a record.
    decoder.SwvLocalTime = 100;
    Feed({0x03, 1, 2, 3, 4, 0xC0, 0x05});
    auto r = Stored();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].Time, 105u);
    EXPECT_TRUE(r[0].Flags & TraceTimeValid);
    EXPECT_FALSE(r[0].Flags & TraceDelayed);
    Feed({0x03, 1, 2, 3, 4, 0xD0, 0x05});
    r = Stored();
    EXPECT_TRUE(r[1].Flags & TraceDelayed);
    EXPECT_EQ(decoder.SwvDelayedCount, 1u);
    // No pending record: the time moves on, no record.
    Feed({0x30});
    EXPECT_EQ(decoder.SwvLocalTime, 113u);
    EXPECT_EQ(store.TraceRecordCount(), 2u);
}

TEST_F(DecoderFixture, ExceptionsExtensionsAndUnknowns)
{
    // 07h needs five bytes left before it is taken (it might be a 4-byte packet).
    Feed({0x0E, 0x0F, 0x10, 0x0E, 0x10, 0x21, 0x88, 0x81, 0x01, 0x07, 0x70, 0x00, 0x00, 0x00});
    const auto r = Stored();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].Kind, TraceExceptionEnter);
    EXPECT_EQ(r[0].Number, 15u);
    EXPECT_EQ(r[1].Kind, TraceExceptionExit);
    EXPECT_EQ(r[1].Number, 272u);
    EXPECT_EQ(r[2].Kind, TraceUnknown); // 07h, then 70h read as a header
    EXPECT_EQ(r[3].Kind, TraceOverflow);
}

TEST_F(DecoderFixture, PartialPacketWaitsAtTheStart)
{
    // The 70h overflow is stored at once. The 17h packet lacks one payload byte, so its four bytes
    // are moved to the ring's start and SwvInPos becomes 4. The next byte 08h completes the
    // periodic PC 0x08001000.
    Feed({0x70, 0x17, 0x00, 0x10, 0x00});
    EXPECT_EQ(store.TraceRecordCount(), 1u);
    EXPECT_EQ(decoder.SwvInPos, 4u);
    EXPECT_EQ(decoder.SwvRing[0], 0x17);
    Feed({0x08});
    EXPECT_EQ(decoder.PendingTraceRecord.Kind, TracePeriodicPC);
    EXPECT_EQ(decoder.PendingTraceRecord.PC, 0x08001000u);
}

TEST_F(DecoderFixture, GlobalTimestamps)
{
    // 81h 01h gives 0x81 (low seven bits 1, then 1 shifted by 7). B4h 02h puts 2 at bit 26 and
    // keeps the lower bits.
    Feed({0x94, 0x81, 0x01});
    EXPECT_EQ(decoder.SwvGlobalTime, 0x81u);
    Feed({0xB4, 0x02});
    EXPECT_EQ(decoder.SwvGlobalTime, (uint64_t{2} << 26) | 0x81);
    EXPECT_EQ(Stored().back().Kind, TraceGlobalTimestamp);
}

// Each field's first and last bytes are checked at its offset: Flags at 0-1, Header at 2, Kind at
// 3, Data from 12, PC ending at 19, Time at 24-31 and Prescaler at 32. The decode must give back
// the equal record.
TEST(TraceRecordLayout, FortyBytesLittleEndian)
{
    TTraceRecord r;
    r.Flags = 0x8011;
    r.Header = 0x85;
    r.Kind = 16;
    r.Number = 2;
    r.Address = 0x1234;
    r.Data = 0xAABBCCDD;
    r.PC = 0x20001000;
    r.Time = 0x0102030405060708;
    r.Prescaler = 3;
    uint8_t b[TraceRecordSize];
    EncodeTraceRecord(r, b);
    EXPECT_EQ(b[0], 0x11);
    EXPECT_EQ(b[1], 0x80);
    EXPECT_EQ(b[2], 0x85);
    EXPECT_EQ(b[3], 16);
    EXPECT_EQ(b[12], 0xDD);
    EXPECT_EQ(b[19], 0x20);
    EXPECT_EQ(b[20], 0);
    EXPECT_EQ(b[24], 0x08);
    EXPECT_EQ(b[31], 0x01);
    EXPECT_EQ(b[32], 3);
    EXPECT_EQ(DecodeTraceRecord(b), r);
}

// Each full page file is 2621463 bytes, which is 65536 records of 40 bytes plus 23 more. Records
// 131072 to 139999 fill a third page that is still in memory, so file 2 does not exist. The
// stranger file has a matching name pattern but was never written by this store.
TEST(TraceStore, PagesFilesAndReadBack)
{
    test::TempDir dir;
    TTraceStore store(dir.path());
    const std::string stranger = (dir / "TraceRecord99.REC").string();
    test::WriteFileText(stranger, "not ours");
    for (uint32_t i = 0; i < 140000; ++i) {
        TTraceRecord r;
        r.Kind = TraceItmOutput;
        r.Flags = TraceDataValid;
        r.Data = i;
        store.StoreTraceRecord(r);
    }
    EXPECT_EQ(store.TraceRecordCount(), 140000u);
    for (uint32_t p : {0u, 1u})
        EXPECT_EQ(std::filesystem::file_size(store.RecordFile(p)), 2621463u);
    EXPECT_FALSE(std::filesystem::exists(store.RecordFile(2)));
    // Record 70000 loads file 1 once; the records of the page being filled
    // come from memory.
    store.ViewCursor = 70000;
    TTraceRecord r;
    EXPECT_EQ(store.ReadNextViewRecord(r), 70000u);
    EXPECT_EQ(r.Data, 70000u);
    for (int i = 0; i < 1000; ++i)
        store.ReadNextViewRecord(r);
    EXPECT_EQ(store.PageLoads, 1u);
    // Record 131077 is in the page still being filled, so reading it loads no file. Going back to
    // record 5 then needs file 0, which is the second load.
    store.ViewCursor = 131072 + 5;
    store.ReadNextViewRecord(r);
    EXPECT_EQ(r.Data, 131077u);
    EXPECT_EQ(store.PageLoads, 1u);
    store.ViewCursor = 5;
    store.ReadNextViewRecord(r);
    EXPECT_EQ(r.Data, 5u);
    EXPECT_EQ(store.PageLoads, 2u);
    // A kind-0 record is dropped.
    store.StoreTraceRecord(TTraceRecord{});
    EXPECT_EQ(store.TraceRecordCount(), 140000u);
    // Only the files this store wrote go.
    store.DeleteRecordPages();
    EXPECT_FALSE(std::filesystem::exists(store.RecordFile(0)));
    EXPECT_FALSE(std::filesystem::exists(store.RecordFile(1)));
    EXPECT_TRUE(std::filesystem::exists(stranger));
}

// Moving to another folder removes page files already written in the old one. After the reset,
// 65536 new records fill page 0 in the new folder.
TEST(TraceStore, AnotherFolderTakesTheFilesFromThenOn)
{
    test::TempDir a, b;
    TTraceStore store(a.path());
    TTraceRecord r;
    r.Kind = TraceItmOutput;
    for (uint32_t i = 0; i < 65536; ++i)
        store.StoreTraceRecord(r);
    ASSERT_TRUE(std::filesystem::exists(a / "TraceRecord0.REC"));
    store.SetFolder(b.path());
    EXPECT_FALSE(std::filesystem::exists(a / "TraceRecord0.REC"));
    store.ResetTraceCapture();
    for (uint32_t i = 0; i < 65536; ++i)
        store.StoreTraceRecord(r);
    EXPECT_TRUE(std::filesystem::exists(b / "TraceRecord0.REC"));
    // The same folder again changes nothing.
    store.SetFolder(b.path());
    EXPECT_TRUE(std::filesystem::exists(b / "TraceRecord0.REC"));
}

TEST(TraceStore, DamagedHeaderIsNotLoaded)
{
    test::TempDir dir;
    TTraceStore store(dir.path());
    TTraceRecord r;
    r.Kind = TraceItmOutput;
    for (uint32_t i = 0; i < 65536; ++i)
        store.StoreTraceRecord(r);
    // Byte 5 falls inside the first 23 bytes, before the records, and altering it is enough for
    // the page to be refused.
    std::fstream f(store.RecordFile(0), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(5);
    f.put('X');
    f.close();
    EXPECT_FALSE(store.ReadRecordPage(0));
}

TEST(TraceStore, Statistics)
{
    test::TempDir dir;
    TTraceStore store(dir.path());
    auto rec = [](uint8_t kind, uint32_t number, uint64_t time, bool timed) {
        TTraceRecord r;
        r.Kind = kind;
        r.Number = number;
        r.Time = time;
        r.Flags = timed ? TraceTimeValid : 0;
        return r;
    };
    // An exit without an enter: Shown, ExitTime and Inside only.
    store.StoreTraceRecord(rec(TraceExceptionExit, 15, 50, true));
    auto &e = store.ExceptionStatistics[15];
    EXPECT_EQ(e.ExitTime, 50);
    EXPECT_EQ(e.MaxTimeIn, 0);
    EXPECT_EQ(e.Count, 0u);
    store.StoreTraceRecord(rec(TraceExceptionEnter, 15, 100, true));
    store.StoreTraceRecord(rec(TraceExceptionExit, 15, 130, true));
    store.StoreTraceRecord(rec(TraceExceptionEnter, 15, 200, true));
    store.StoreTraceRecord(rec(TraceExceptionExit, 15, 210, true));
    EXPECT_EQ(e.Count, 2u);
    EXPECT_EQ(e.MinTimeIn, 10);
    EXPECT_EQ(e.MaxTimeIn, 30);
    EXPECT_EQ(e.TotalTime, 40);
    EXPECT_EQ(e.MinTimeOut, 50);
    EXPECT_EQ(e.MaxTimeOut, 70);
    EXPECT_EQ(e.FirstTime, 100);
    // With time stamps on, an enter without a time takes the last one.
    store.TimestampsOn = true;
    store.StoreTraceRecord(rec(TraceExceptionEnter, 3, 0, false));
    EXPECT_EQ(store.ExceptionStatistics[3].EnterTime, 210);
}

} // namespace orlo
