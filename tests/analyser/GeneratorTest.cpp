/*
 * Exercises the waveform generator. ApplyWGSetting parses a length text and eight pin scripts into
 * per-pin Segments, merges them into Capture.Records as (pattern, duration) steps and sets the
 * length and control bytes, or fails with err and keeps the old setting. MergePins and
 * WGDownloadRecords are also driven directly, DownloadWG is checked against FakeAnalyserPod's call
 * log, and ReadWGPosition turns a pod reply into a tick position. Durations are in 5 ns ticks
 * after StartUp, so 1 us is 200 ticks.
 */
#include "analyser/core/Generator.h"

#include "FakeAnalyserPod.h"

#include <gtest/gtest.h>

#include <random>

using namespace orlo;
using orlo::test::FakeAnalyserPod;

namespace {

// Builds dialog values with only the length and the eight scripts set; the other fields keep their
// defaults.
TWGDialogValues Values(const std::string &length, std::array<std::string, 8> scripts)
{
    TWGDialogValues v;
    v.LengthText = length;
    v.Scripts = scripts;
    return v;
}

// Lists the merged steps as (pattern, duration in ticks) pairs, so whole patterns can be compared.
std::vector<std::pair<uint32_t, int64_t>> Steps(const TAnalyser &a)
{
    std::vector<std::pair<uint32_t, int64_t>> s;
    for (int64_t i = 0; i < a.Capture.RecordCount; ++i)
        s.emplace_back(a.Capture.Records[i].Value, a.Capture.Records[i].Duration);
    return s;
}

} // namespace

TEST(Generator, MergeTwoPins)
{
    TAnalyser a;
    a.StartUp(TLAKind::Generator);
    std::string err;
    ASSERT_TRUE(ApplyWGSetting(a, Values("4U", {"H1UL1U", "H2UL2U", "L", "L", "L", "L", "L", "L"}), err)) << err;
    // Both pins are high for 1 us (200 ticks), pin 1 alone for the next 1 us, then both are low
    // for the 400 ticks left of the 800-tick length; pin 0 is bit 01h, pin 1 bit 02h.
    std::vector<std::pair<uint32_t, int64_t>> expected = {{0x03, 200}, {0x02, 200}, {0x00, 400}};
    EXPECT_EQ(Steps(a), expected);
    EXPECT_EQ(a.StepCount, 3u);
    EXPECT_EQ(a.WGLengthTicks, 800);
    EXPECT_EQ(a.WGControl, 0x05); // enable and loop
    EXPECT_EQ(a.WGPins[0].Script, "H1UL1U");
}

TEST(Generator, LongStepsSplitAtTheStampRange)
{
    TAnalyser a;
    a.StartUp(TLAKind::Generator);
    std::string err;
    ASSERT_TRUE(ApplyWGSetting(a, Values("10M", {"H10M", "L", "L", "L", "L", "L", "L", "L"}), err)) << err;
    // 10 ms is 2,000,000 ticks; steps are cut at 80000h = 524,288 ticks, so three full pieces
    // leave 2,000,000 − 1,572,864 = 427,136 ticks.
    std::vector<std::pair<uint32_t, int64_t>> expected = {
        {1, 0x80000}, {1, 0x80000}, {1, 0x80000}, {1, 2000000 - 3 * 0x80000}};
    EXPECT_EQ(Steps(a), expected);
    EXPECT_EQ(a.Capture.TotalTime, 2000000);
}

TEST(Generator, LengthTexts)
{
    // Units do not depend on case: "10m" gives the same 2,000,000 ticks as "10M". A bare number is
    // in ns, so 2000 gives 400 ticks. A length must be a whole number of 5 ns ticks, so "7N" is
    // refused; 11 s is accepted and 12 s is over the limit.
    struct Case {
        const char *text;
        bool ok;
        int64_t ticks;
        const char *error;
    } cases[] = {
        {"10m", true, 2000000, ""},
        {"4U", true, 800, ""},
        {"2000", true, 400, ""},
        {"11S", true, 2200000000LL, ""},
        {"0", false, 0, "Error: ORLO length Error"},
        {"12S", false, 0, "Error: ORLO length Error"},
        {"99999999999999S", false, 0, "Error: ORLO length Error"},
        {"abc", false, 0, "Error: ORLO length Error"},
        {"7N", false, 0, "Error: Can not express by current time base"},
        // The time base is checked before the length limit.
        {"11000000001N", false, 0, "Error: Can not express by current time base"},
        {"   ", false, 0, "Error: ORLO length to long"},
    };
    for (const auto &c : cases) {
        TAnalyser a;
        a.StartUp(TLAKind::Generator);
        std::string err;
        const bool ok = ApplyWGSetting(a, Values(c.text, {"L", "L", "L", "L", "L", "L", "L", "L"}), err);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (ok)
            EXPECT_EQ(a.WGLengthTicks, c.ticks) << c.text;
        else
            EXPECT_EQ(err, c.error) << c.text;
    }
}

TEST(Generator, FailedApplyChangesNothing)
{
    TAnalyser a;
    a.StartUp(TLAKind::Generator);
    std::string err;
    ASSERT_TRUE(ApplyWGSetting(a, Values("4U", {"H1UL1U", "L", "L", "L", "L", "L", "L", "L"}), err));
    const auto steps = Steps(a);
    const auto length = a.WGLengthText;
    // Pin 2's script holds Q, refused as an invalid character; the message names the pin by its
    // index.
    auto v = Values("8U", {"H1U", "L", "Q", "L", "L", "L", "L", "L"});
    v.Loop = false;
    EXPECT_FALSE(ApplyWGSetting(a, v, err));
    EXPECT_EQ(err, "WGPOD.2 Error: Invalid character");
    EXPECT_EQ(Steps(a), steps);
    EXPECT_EQ(a.WGLengthText, length);
    // The loop flag in the refused values is not taken either.
    EXPECT_EQ(a.WGLoop, 1);
    EXPECT_EQ(a.WGPins[0].Script, "H1UL1U");
}

TEST(Generator, BlankScriptsRepeatTheShownPattern)
{
    TAnalyser a;
    a.StartUp(TLAKind::Generator);
    std::string err;
    ASSERT_TRUE(ApplyWGSetting(a, Values("4U", {"H1UL1U", "H2UL2U", "L", "L", "L", "L", "L", "L"}), err));
    const auto first = Steps(a);
    // Applying again with every script blank keeps the same pattern.
    ASSERT_TRUE(ApplyWGSetting(a, Values("4U", {"", "", "", "", "", "", "", ""}), err)) << err;
    EXPECT_EQ(Steps(a), first);
}

TEST(Generator, FullMergeStoresDepthMinusOne)
{
    TAnalyser a;
    a.StartUp(TLAKind::Generator);
    std::string err;
    // The group yields more steps than fit, and the merge stops at 4095, one below the 4096-record
    // depth.
    ASSERT_TRUE(ApplyWGSetting(a, Values("10M", {"(H5NL5N)", "L", "L", "L", "L", "L", "L", "L"}), err)) << err;
    EXPECT_EQ(a.StepCount, 4095u);
    EXPECT_EQ(a.Capture.RecordCount, 4095);
}

TEST(Generator, LengthBytesAndDownloadRecords)
{
    TAnalyser a;
    a.StartUp(TLAKind::Generator);
    a.WGLengthTicks = 1 << 20;
    for (int steps : {256, 257}) {
        for (int p = 0; p < 8; ++p)
            a.Segments[p].Clear();
        // Pin 0 alternates low and high one tick at a time, so every tick is its own step and the
        // record count equals steps.
        for (int i = 0; i < steps; ++i) {
            a.Segments[0].Level.push_back(i % 2);
            a.Segments[0].Duration.push_back(1);
        }
        a.Segments[0].LastIndex = steps - 1;
        a.WGLengthTicks = steps;
        MergePins(a);
        EXPECT_EQ(a.Capture.RecordCount, steps);
        // The length bytes hold the step count minus one: 255 is FFh, 256 is 0100h.
        if (steps == 256) {
            EXPECT_EQ(a.WGLengthLo, 0xFF);
            EXPECT_EQ(a.WGLengthHi, 0);
        } else {
            EXPECT_EQ(a.WGLengthLo, 0x00);
            EXPECT_EQ(a.WGLengthHi, 1);
        }
    }
    // Each of the 4096 records is four bytes: the pattern, then the duration minus one in three
    // bytes.
    const auto rec = WGDownloadRecords(a);
    ASSERT_EQ(rec.size(), 4096u * 4);
    // A step of one tick is sent as duration bytes 00 00 00.
    EXPECT_EQ(rec[0], 0);
    EXPECT_EQ(rec[1], 0);
    EXPECT_EQ(rec[2], 0);
    EXPECT_EQ(rec[3], 0);
    // The second record starts with pin 0 high, pattern 01h.
    EXPECT_EQ(rec[4], 1);
}

TEST(Generator, DownloadSequence)
{
    FakeAnalyserPod pod;
    // The analyser talks to the fake pod through the pointer given here.
    TAnalyser a(THostProfile{}, &pod);
    a.StartUp(TLAKind::Generator);
    std::string err;
    ASSERT_TRUE(ApplyWGSetting(a, Values("4U", {"H1UL1U", "L", "L", "L", "L", "L", "L", "L"}), err));
    ASSERT_TRUE(DownloadWG(a));
    ASSERT_EQ(pod.generatorBlocks.size(), 16u);
    // The reset pulse with enable and loop, the sixteen blocks, the
    // configuration, and the generator started.
    std::vector<std::string> sequence{"W4=7"};
    sequence.insert(sequence.end(), 16, "B");
    // The configuration carries 05h first, and length bytes 2 and 0 for three steps.
    sequence.insert(sequence.end(), {"C5,255,2,0", "W4=7", "W4=7"});
    EXPECT_EQ(pod.log, sequence);
    EXPECT_EQ(pod.generatorBlocks[0][0], 0x01);
    // Block 0 opens with the first step: pattern 01h for 200 ticks, stored as 199.
    EXPECT_EQ(pod.generatorBlocks[0][1], 199); // 200 ticks - 1
}

TEST(Generator, PositionFromReply)
{
    TAnalyser a;
    a.StartUp(TLAKind::Generator);
    // The three steps end at ticks 100, 150 and 180. A reply's position is the end of its matched
    // step less the remaining ticks, e.g. 150 − 10 = 140.
    a.Capture.Records[0] = {0x01, 0, 100};
    a.Capture.Records[1] = {0x02, 0, 50};
    a.Capture.Records[2] = {0x03, 0, 30};
    a.Capture.RecordCount = 3;
    struct Case {
        uint8_t pattern;
        uint32_t remaining;
        uint16_t index;
        int64_t position;
    } cases[] = {
        {0x02, 10, 2, 140},   // in step 1, 10 ticks left
        {0x01, 0, 0, 100},    // index 0 starts the search at step 0
        {0x03, 5, 2, 175},    // step 1 is not 03h: back to step 0, wrap to step 2
        {0x02, 0, 4098, 150}, // the index is taken modulo the depth
        {0x09, 0, 100, 100},  // not found: past the steps, back two moves to step 0
    };
    for (const auto &c : cases) {
        ReadWGPosition(a, TWGPositionReply{c.pattern, c.remaining, c.index});
        EXPECT_EQ(a.WGPosition, c.position) << int(c.pattern) << " " << c.index;
    }
    // With no steps the position is 0.
    a.Capture.RecordCount = 0;
    ReadWGPosition(a, TWGPositionReply{1, 5, 1});
    EXPECT_EQ(a.WGPosition, 0);
}

// The merge against a brute-force per-tick OR of the eight pins, on random
// scripts; no step may exceed the stamp range.
TEST(Generator, MergeMatchesPerTickOr)
{
    // A fixed seed keeps the 60 random rounds the same on each run.
    std::mt19937 rng(7);
    for (int round = 0; round < 60; ++round) {
        TAnalyser a;
        a.StartUp(TLAKind::Generator);
        std::array<std::string, 8> scripts;
        for (int p = 0; p < 8; ++p) {
            std::string s;
            const int items = 1 + static_cast<int>(rng() % 5);
            for (int i = 0; i < items; ++i) {
                // An item is 1 to 40 us, or 3000 to 6999 us. The long ones exceed 80000h ticks
                // (about 2621 us) and must be split.
                s += (rng() % 2) ? "H" : "L";
                // Mostly short, sometimes beyond the 80000h-tick step limit.
                s += std::to_string(rng() % 7 == 0 ? 3000 + rng() % 4000 : 1 + rng() % 40) + "U";
            }
            // About a third of the scripts become a group repeated one to three times.
            if (rng() % 3 == 0)
                s = "(" + s + ")" + std::to_string(1 + rng() % 3);
            scripts[p] = s;
        }
        std::string err;
        ASSERT_TRUE(ApplyWGSetting(a, Values("30M", scripts), err)) << err;
        // Brute force: each pin's level at each 1 us (200 ticks) sample.
        const int64_t total = a.Capture.TotalTime;
        int64_t step = 0, stepStart = 0;
        // Samples every 200 ticks up to the 30 ms total; step and stepStart advance to the merged
        // step that holds t.
        for (int64_t t = 0; t < total; t += 200) {
            while (t >= stepStart + a.Capture.Records[step].Duration) {
                stepStart += a.Capture.Records[step].Duration;
                ++step;
            }
            uint32_t expected = 0;
            for (int p = 0; p < 8; ++p) {
                const auto &seg = a.Segments[p];
                int64_t start = 0;
                // Past the end of its segments a pin keeps its last level. Each stored level is
                // ORed in as it stands, so it already carries the pin's bit.
                uint8_t level = seg.Level.empty() ? 0 : seg.Level.back();
                for (size_t i = 0; i < seg.Level.size(); ++i) {
                    if (t < start + seg.Duration[i]) {
                        level = seg.Level[i];
                        break;
                    }
                    start += seg.Duration[i];
                }
                expected |= level;
            }
            ASSERT_EQ(a.Capture.Records[step].Value, expected) << "round " << round << " tick " << t;
        }
        // No merged step may exceed the 80000h-tick stamp range.
        for (int64_t i = 0; i < a.Capture.RecordCount; ++i)
            ASSERT_LE(a.Capture.Records[i].Duration, 0x80000);
    }
}
