/*
 * Tests the .LA capture file. EncodeLAFile writes a TAnalyser into LAFileSize bytes and
 * DecodeLAFile reads them back, while WriteLAFile, ReadLAFile and OpenLAFile go through disk. The
 * byte image is compared with one written by an independent Python script, names are checked in
 * their code page, and malformed input must be refused with the state untouched. Reading also
 * converts durations between 5 ns and 10 ns ticks, and in the generator edition opening a file
 * downloads the converted pattern to the pod.
 */
#include "analyser/core/LAFile.h"
#include "common/Platform.h"

#include "FakeAnalyserPod.h"
#include "support/FileCodePage.h"
#include "support/TestSupport.h"
#include "common/TextCodec.h"

#include <gtest/gtest.h>

using namespace orlo;

namespace {

// The state that make_la_fixture.py writes.
TAnalyser FixtureState()
{
    TAnalyser a;
    a.StartUp(TLAKind::Analyser);
    a.TickNs = 5;
    a.Trigger = {0xFF, 0x12, 0x02, 0x08, 0x03, 0x00, 0xFF, 0x07};
    a.LAControl = 0x20;
    a.LPPin = 0x87;
    // Every record slot gets the same filler, because all 4096 are written: 598 + 4096 × 16 =
    // 66134, where the record count follows them.
    for (int i = 0; i < MaxCaptureRecords; ++i)
        a.Capture.Records[i] = {0, 0, 0x7FFFF};
    a.Capture.Records[0] = {0x5A, 0, 300};
    // Record 1 sits exactly at the 80000h stamp range, which is still accepted.
    a.Capture.Records[1] = {0xA5, 0, 0x80000};
    a.Capture.Records[2] = {0x01, 0, 1};
    a.Capture.RecordCount = 3;
    a.Capture.TriggerIndex = 1;
    // TotalTime is the sum of the three durations.
    a.Capture.TotalTime = 300 + 0x80000 + 1;
    a.Capture.TriggerTime = 300;
    a.Capture.M0 = 10;
    a.Capture.M1 = 20;
    a.WGPins[0].Script = "H1UL1U";
    a.WGLoop = 1;
    a.WGAuto = 0;
    a.WGPodSel = 1;
    a.Serial.Parity = 2;
    a.Serial.StopBits = 1;
    a.WGControl = 0x85;
    a.WGOutputMask = 0xF0;
    a.WGLengthLo = 2;
    a.WGLengthHi = 0;
    a.WGPosition = 1234;
    return a;
}

} // namespace

TEST(LAFile, BytesMatchIndependentFixture)
{
    test::TempDir dir;
    const auto fixture = dir / "fixture.LA";
    const auto script = test::SourceDir() / "tests/analyser/make_la_fixture.py";
    // Needs python3 at /usr/bin/python3; the script writes its file into the temporary folder.
    auto r = test::RunProgram("/usr/bin/python3", {script.string(), fixture.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<uint8_t> expected;
    ASSERT_TRUE(ReadFileBytes(fixture, expected));
    const std::vector<uint8_t> ours = EncodeLAFile(FixtureState());
    ASSERT_EQ(ours.size(), LAFileSize);
    ASSERT_EQ(expected.size(), LAFileSize);
    // Bytes are compared one by one so a failure names the first differing offset.
    for (size_t i = 0; i < ours.size(); ++i)
        ASSERT_EQ(ours[i], expected[i]) << "first difference at offset " << i;
}

TEST(LAFile, RoundTripThroughDisk)
{
    test::TempDir dir;
    const TAnalyser original = FixtureState();
    std::string err;
    ASSERT_TRUE(WriteLAFile(original, dir / "a.LA", &err)) << err;
    EXPECT_EQ(std::filesystem::file_size(dir / "a.LA"), LAFileSize);
    TAnalyser back;
    back.StartUp(TLAKind::Analyser);
    ASSERT_EQ(ReadLAFile(back, dir / "a.LA", &err), LAReadResult::Ok) << err;
    // Compared as encoded bytes, so every stored field counts.
    EXPECT_EQ(EncodeLAFile(back), EncodeLAFile(original));
}

// orlotool's VCD of a capture is a file it generates: it takes its name,
// and a symbolic link or a hard link found there leads nowhere it writes.
// (The capture file itself is the user's and follows its link.)
TEST(LAFile, TheToolsVcdTakesItsNameAndAUserCaptureFollowsItsLink)
{
    test::TempDir dir, outside;
    std::string err;
    ASSERT_TRUE(WriteLAFile(FixtureState(), dir / "a.LA", &err)) << err;
    const std::filesystem::path vcd = dir / "a.vcd", there = outside / "there";
    for (bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "hard link" : "symbolic link");
        std::filesystem::remove(vcd);
        test::WriteFileText(there, "the user's file");
        if (hard)
            std::filesystem::create_hard_link(there, vcd);
        else
            std::filesystem::create_symlink(there, vcd);
        const auto r = test::RunProgram(test::ProgramPath("orlotool"), {"la", "vcd", (dir / "a.LA").string(), "-o", vcd.string()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(test::ReadFileText(there), "the user's file");
        // symlink_status looks at vcd itself: it must now be a regular file, not a link.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(vcd)));
        // $enddefinitions ends a VCD header, showing the tool wrote its output there.
        EXPECT_NE(test::ReadFileText(vcd).find("$enddefinitions"), std::string::npos);
    }
    const std::filesystem::path capture = outside / "b.LA";
    // The link points to a file that does not exist yet; writing through it creates the file
    // outside and leaves the link in place.
    std::filesystem::create_symlink(capture, dir / "b.LA");
    ASSERT_TRUE(WriteLAFile(FixtureState(), dir / "b.LA", &err)) << err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "b.LA"));
    EXPECT_EQ(std::filesystem::file_size(capture), LAFileSize);
}

TEST(LAFile, ChineseNamesAreStoredWithinTheirBytes)
{
    test::FileCodePage chinese(true);
    TAnalyser a = FixtureState();
    a.Channels[0].Channels[3].Name = "时钟信号线路"; // six characters, twelve GBK bytes
    // Each channel name slot is 16 bytes from offset 260, a length byte then the text, so byte 260
    // + 3 × 16 = 308 is channel 3's length.
    const auto bytes = EncodeLAFile(a);
    // Channel 3's name slot holds at most ten bytes: five whole characters.
    EXPECT_EQ(bytes[260 + 3 * 16], 10);
    TAnalyser back;
    back.StartUp(TLAKind::Analyser);
    ASSERT_EQ(DecodeLAFile(back, bytes), LAReadResult::Ok);
    EXPECT_EQ(back.Channels[0].Channels[3].Name, "时钟信号线");
}

TEST(LAFile, NamesAreCodePageTextNeverGuessedFromTheirBytes)
{
    // 时 and 位 are CA B1 and CE BB in GBK, bytes that are valid UTF-8 as
    // well: the reader must not take them for UTF-8.
    test::FileCodePage chinese(true);
    // Counts how many of the GBK encodings would also pass as UTF-8.
    int looksUtf8 = 0;
    for (const char *name : {"时", "位", "时位", "数据", "地址总线"}) {
        const std::string gbk = *Utf8ToGbk(name);
        looksUtf8 += IsValidUtf8(gbk);
        TAnalyser a = FixtureState();
        a.Channels[0].Channels[2].Name = name;
        auto bytes = EncodeLAFile(a);
        // The text starts one byte into the slot, after the length byte.
        EXPECT_EQ(std::string(bytes.begin() + 260 + 2 * 16 + 1, bytes.begin() + 260 + 2 * 16 + 1 + gbk.size()), gbk)
            << name;
        TAnalyser back;
        back.StartUp(TLAKind::Analyser);
        ASSERT_EQ(DecodeLAFile(back, bytes), LAReadResult::Ok);
        EXPECT_EQ(back.Channels[0].Channels[2].Name, name);
    }
    EXPECT_GT(looksUtf8, 0) << "the cases include GBK bytes that are valid UTF-8";
    // With the English setting the same field is Windows-1252.
    test::FileCodePage english(false);
    TAnalyser a = FixtureState();
    a.Channels[0].Channels[2].Name = "Über°";
    auto bytes = EncodeLAFile(a);
    // A length byte of 5, then one byte per character.
    EXPECT_EQ(std::string(bytes.begin() + 260 + 2 * 16, bytes.begin() + 260 + 2 * 16 + 6), "\x05\xDC" "ber\xB0");
    TAnalyser back;
    back.StartUp(TLAKind::Analyser);
    ASSERT_EQ(DecodeLAFile(back, bytes), LAReadResult::Ok);
    EXPECT_EQ(back.Channels[0].Channels[2].Name, "Über°");
}

TEST(LAFile, WriteFailureIsReported)
{
    std::string err;
    // Writing into a folder that does not exist must fail and fill err.
    EXPECT_FALSE(WriteLAFile(FixtureState(), "/nonexistent-folder/x.LA", &err));
    EXPECT_FALSE(err.empty());
}

TEST(LAFile, MalformedFilesChangeNothing)
{
    const std::vector<uint8_t> good = EncodeLAFile(FixtureState());
    // with overlays bytes at an offset on a copy of the good file; i64 gives a value's eight
    // bytes, low first.
    auto with = [&](size_t off, std::vector<uint8_t> bytes) {
        auto d = good;
        std::copy(bytes.begin(), bytes.end(), d.begin() + static_cast<long>(off));
        return d;
    };
    auto i64 = [](int64_t v) {
        std::vector<uint8_t> b(8);
        for (int i = 0; i < 8; ++i)
            b[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
        return b;
    };
    // Offsets used: tick at 256, record i's value at 598 + 16i and its duration at 606 + 16i, the
    // record count at 66134, the trigger index at 66142 and the serial bit time at 68873.
    struct Case {
        const char *what;
        std::vector<uint8_t> data;
        LAReadResult result;
    } cases[] = {
        {"empty", {}, LAReadResult::BadHeader},
        {"first byte 0", with(0, {0}), LAReadResult::BadHeader},
        {"other header", with(5, {'X'}), LAReadResult::BadHeader},
        {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + 1000), LAReadResult::Truncated},
        {"record count too large", with(66134, i64(5000)), LAReadResult::BadContents},
        {"record count negative", with(66134, i64(-1)), LAReadResult::BadContents},
        {"trigger index below any capture", with(66142, i64(-65537)), LAReadResult::BadContents},
        {"zero duration", with(598 + 16 + 8, i64(0)), LAReadResult::BadContents},
        {"duration past the stamp range", with(598 + 8, i64(0x80001)), LAReadResult::BadContents},
        {"value above eight bits", with(598, {0, 1, 0, 0}), LAReadResult::BadContents},
        {"tick of 0 ns", with(256, {0, 0, 0, 0}), LAReadResult::BadContents},
        {"serial bit time 0", with(68873, {0, 0, 0, 0}), LAReadResult::BadContents},
    };
    for (const auto &c : cases) {
        TAnalyser a;
        a.StartUp(TLAKind::Analyser);
        // A marker in the state, so the encodings before and after differ if decoding wrote
        // anything.
        a.Capture.Records[0].Value = 0x42;
        const auto before = EncodeLAFile(a);
        std::string err;
        EXPECT_EQ(DecodeLAFile(a, c.data, &err), c.result) << c.what;
        EXPECT_EQ(EncodeLAFile(a), before) << c.what << " changed the state";
    }
}

TEST(LAFile, OutOfListSerialChoicesReadAsTheDialogShowsThem)
{
    auto d = EncodeLAFile(FixtureState());
    d[68877] = 2; // data bits
    d[68878] = 7; // parity
    d[68879] = 9; // stop bits
    TAnalyser a;
    a.StartUp(TLAKind::Analyser);
    ASSERT_EQ(DecodeLAFile(a, d), LAReadResult::Ok);
    // Out-of-list values read as EightBits 1, parity 0 and stop bits 0.
    EXPECT_EQ(a.Serial.EightBits, 1);
    EXPECT_EQ(a.Serial.Parity, 0);
    EXPECT_EQ(a.Serial.StopBits, 0);
}

namespace {

// Builds a capture with the given tick and durations: values 1, 2, 3 and on in eight bits, the
// trigger on the last record, TriggerTime the sum of the others, and markers at 100 and 40000h.
TAnalyser WithRecords(uint32_t tick, std::vector<int64_t> durations)
{
    TAnalyser a;
    a.StartUp(TLAKind::Analyser);
    a.TickNs = tick;
    for (size_t i = 0; i < durations.size(); ++i)
        a.Capture.Records[i] = {static_cast<uint32_t>((i + 1) & 0xFF), 0, durations[i]};
    a.Capture.RecordCount = static_cast<int64_t>(durations.size());
    a.Capture.TriggerIndex = static_cast<int64_t>(durations.size()) - 1;
    int64_t before = 0;
    for (size_t i = 0; i + 1 < durations.size(); ++i)
        before += durations[i];
    a.Capture.TriggerTime = before;
    a.Capture.M0 = 100;
    a.Capture.M1 = 0x40000;
    return a;
}

} // namespace

TEST(LAFile, TimeBaseConversionOnRead)
{
    // A 10 ns file read at 5 ns: durations double, long ones split at 80000h.
    {
        // 40000h doubles to exactly 80000h; 50000h doubles to A0000h, which splits into 80000h and
        // 20000h that both keep value 2; 7 becomes 14.
        TAnalyser file = WithRecords(10, {0x40000, 0x50000, 7});
        TAnalyser a;
        a.StartUp(TLAKind::Analyser);
        ASSERT_EQ(DecodeLAFile(a, EncodeLAFile(file)), LAReadResult::Ok);
        EXPECT_EQ(a.TickNs, 5u);
        ASSERT_EQ(a.Capture.RecordCount, 4);
        EXPECT_EQ(a.Capture.Records[0].Duration, 0x80000);
        EXPECT_EQ(a.Capture.Records[1].Duration, 0x80000);
        EXPECT_EQ(a.Capture.Records[2].Duration, 0x20000);
        EXPECT_EQ(a.Capture.Records[1].Value, 2u);
        EXPECT_EQ(a.Capture.Records[2].Value, 2u);
        EXPECT_EQ(a.Capture.Records[3].Duration, 14);
        // The trigger record moves with the split; times scale with the tick.
        EXPECT_EQ(a.Capture.TriggerIndex, 3);
        EXPECT_EQ(a.Capture.TriggerTime, 2 * (0x40000 + 0x50000));
        EXPECT_EQ(a.Capture.M0, 200);
        EXPECT_EQ(a.Capture.M1, 0x80000);
        EXPECT_EQ(a.Capture.TotalTime, 2 * (0x40000 + 0x50000 + 7));
    }
    // A 5 ns file read at 10 ns: durations halve, never below 1.
    {
        // Halving truncates: 9 becomes 4, and 1 would become 0 but is kept at 1.
        TAnalyser file = WithRecords(5, {1, 9, 0x80000});
        TAnalyser a(THostProfile::For(AnalyserHost::Ide));
        a.StartUp(TLAKind::Analyser); // the IDE's analyser ticks at 10 ns
        ASSERT_EQ(a.TickNs, 10u);
        ASSERT_EQ(DecodeLAFile(a, EncodeLAFile(file)), LAReadResult::Ok);
        EXPECT_EQ(a.Capture.Records[0].Duration, 1);
        EXPECT_EQ(a.Capture.Records[1].Duration, 4);
        EXPECT_EQ(a.Capture.Records[2].Duration, 0x40000);
        EXPECT_EQ(a.Capture.M0, 50);
        EXPECT_EQ(a.Capture.TotalTime, 1 + 4 + 0x40000);
    }
    // Other pairs: no conversion.
    {
        // A 20 ns file is not converted, so durations and markers stay as written.
        TAnalyser file = WithRecords(20, {3, 0x80000});
        TAnalyser a;
        a.StartUp(TLAKind::Analyser);
        ASSERT_EQ(DecodeLAFile(a, EncodeLAFile(file)), LAReadResult::Ok);
        EXPECT_EQ(a.Capture.Records[0].Duration, 3);
        EXPECT_EQ(a.Capture.Records[1].Duration, 0x80000);
        EXPECT_EQ(a.Capture.M0, 100);
    }
}

TEST(LAFile, DoublingAFullBufferKeepsAtMostTheBuffer)
{
    // 4096 records of 60000h double to C0000h and would each split in two, 8192 records; only 4096
    // are kept and the trigger index stays within them.
    std::vector<int64_t> d(4096, 0x60000);
    TAnalyser file = WithRecords(10, d);
    TAnalyser a;
    a.StartUp(TLAKind::Analyser);
    ASSERT_EQ(DecodeLAFile(a, EncodeLAFile(file)), LAReadResult::Ok);
    EXPECT_EQ(a.Capture.RecordCount, 4096);
    EXPECT_LE(a.Capture.TriggerIndex, 4095);
    for (int i = 0; i < 4096; ++i)
        ASSERT_LE(a.Capture.Records[i].Duration, 0x80000);
}

namespace {

// Opens, in the generator edition on a pod of the given kind, a pattern
// saved by a 10 ns host.
void OpenGeneratorFile(TAnalyser &a, const std::vector<int64_t> &durations, uint8_t podKind = 0)
{
    // The file carries the generator kind and a 10 ns tick. PodKind is set after StartUp and
    // before opening, and opening downloads through the analyser's pod.
    TAnalyser file = WithRecords(10, durations);
    file.LAKind = TLAKind::Generator;
    test::TempDir dir;
    ASSERT_TRUE(WriteLAFile(file, dir / "wg.LA"));
    a.StartUp(TLAKind::Generator);
    a.PodKind = podKind;
    ASSERT_EQ(OpenLAFile(a, dir / "wg.LA"), LAReadResult::Ok);
}

} // namespace

TEST(LAFile, GeneratorEditionDownloadsTheConvertedPattern)
{
    // Two steps, one of 50000h ticks.
    test::FakeAnalyserPod pod;
    TAnalyser a(THostProfile{}, &pod);
    OpenGeneratorFile(a, {0x50000, 100});
    ASSERT_EQ(pod.generatorBlocks.size(), 16u);
    // What is downloaded is already in 5 ns ticks: 80000h, 20000h, 200.
    const auto &b = pod.generatorBlocks[0];
    // After the pattern byte, a duration is stored in three bytes as the duration less one, so 1
    // is added back.
    auto duration = [&](int i) { return 1 + (b[4 * i + 1] | b[4 * i + 2] << 8 | b[4 * i + 3] << 16); };
    EXPECT_EQ(duration(0), 0x80000);
    EXPECT_EQ(duration(1), 0x20000);
    EXPECT_EQ(duration(2), 200);
    EXPECT_EQ(pod.wgConfig[2], 2); // three steps: length low byte 2
    EXPECT_EQ(pod.wgConfig[3], 0);
}

TEST(LAFile, CapturesWithTheTriggerBeforeTheirFirstRecordOpenAgain)
{
    // A capture shorter than the trigger position (or an empty one) puts the
    // trigger index far below -1; the file written from it must open again.
    struct Case {
        const char *what;
        uint8_t status;
        uint16_t writePos;
    } cases[] = {
        {"three samples", 0x02, 3},
        {"not done: empty", 0x00, 0},
    };
    for (const auto &c : cases) {
        TAnalyser a;
        a.StartUp(TLAKind::Analyser);
        // 4096 samples with stamps 10 apart; status 02h with write position 3 gives the
        // three-sample capture, status 00h the empty one.
        std::vector<uint8_t> values(4096, 0x11);
        std::vector<uint32_t> stamps(4096);
        for (size_t i = 0; i < stamps.size(); ++i)
            stamps[i] = static_cast<uint32_t>(10 * i);
        a.DecodeCapture(values, stamps, c.status, c.writePos);
        // Precondition for each case: the decoded trigger index lies below -1.
        ASSERT_LT(a.Capture.TriggerIndex, -1) << c.what;
        TAnalyser b;
        b.StartUp(TLAKind::Analyser);
        std::string err;
        // Encoded and decoded again, the count, trigger index and total time must survive.
        ASSERT_EQ(DecodeLAFile(b, EncodeLAFile(a), &err), LAReadResult::Ok) << c.what << ": " << err;
        EXPECT_EQ(b.Capture.RecordCount, a.Capture.RecordCount) << c.what;
        EXPECT_EQ(b.Capture.TriggerIndex, a.Capture.TriggerIndex) << c.what;
        EXPECT_EQ(b.Capture.TotalTime, a.Capture.TotalTime) << c.what;
    }
}

TEST(LAFile, GeneratorOnASmallPodGetsNoMoreStepsThanItsMemory)
{
    // A full 10 ns pattern doubled for a 1024-step pod: every split pushes
    // steps along, but the pod holds 1024 of them; the length bytes must not
    // claim more than are sent.
    test::FakeAnalyserPod pod;
    TAnalyser a(THostProfile{}, &pod);
    // 1024 steps of 50000h double to A0000h and each split in two, 2048 wanted, while pod kind 3
    // holds 1024.
    OpenGeneratorFile(a, std::vector<int64_t>(1024, 0x50000), 3);
    ASSERT_EQ(a.WGDepth(), 1024);
    EXPECT_LE(a.Capture.RecordCount, 1024);
    // 1024 steps of four bytes fill four 1024-byte blocks.
    ASSERT_EQ(pod.generatorBlocks.size(), 4u);
    // The length bytes store the count minus one, so one is added back.
    const int claimed = 256 * pod.wgConfig[3] + pod.wgConfig[2] + 1;
    EXPECT_LE(pod.wgConfig[3], 3);
    EXPECT_LE(claimed, 1024);
}
