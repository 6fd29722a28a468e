#include "analyser/core/Generator.h"

#include <gtest/gtest.h>

using namespace orlo;

namespace {

struct Compiled {
    bool ok;
    std::string error;
    std::vector<uint8_t> level;
    std::vector<int64_t> duration;
};

Compiled Compile(const std::string &script, int pin = 0, int64_t lengthTicks = 2000000, uint32_t tick = 5,
                 TSerialSettings serial = {})
{
    TAnalyser a;
    a.StartUp(TLAKind::Generator);
    a.TickNs = tick;
    a.WGLengthTicks = lengthTicks;
    a.Serial = serial;
    TPinScriptCompiler c(a);
    Compiled r;
    r.ok = c.CompilePinScript(pin, script);
    r.error = c.ErrorText;
    r.level = a.Segments[pin].Level;
    r.duration = a.Segments[pin].Duration;
    return r;
}

} // namespace

TEST(PinScript, SegmentsAndErrors)
{
    struct Case {
        const char *script;
        bool ok;
        const char *error; // after the pin name, or "" when none
        std::vector<int64_t> durations;
    } cases[] = {
        {"H1UL1U", true, "", {200, 200}},
        {"h1u l1u", true, "", {200, 200}},
        {"H1 0U", true, "", {2000}}, // blanks inside numbers are skipped
        {"H7N", false, "WGPOD.0 Error: Can not express by current time base", {}},
        {"H12S", false, "WGPOD.0 Error: Period too long", {}},
        {"H99999999999999999999S", false, "WGPOD.0 Error: Period too long", {}},
        {"(H1UL1U)3", true, "", {200, 200, 200, 200, 200, 200}},
        {"H", true, "", {2000000}},
        {"H0", true, "", {2000000}},
        {"H1UL", true, "", {200, 1999800}},
        {")", false, "WGPOD.0 Error: No matched (", {}},
        {"(((((((((((H1U", false, "WGPOD.0 Error: () too deep", {}},
        {"((((((((((H1U", true, "", {200}}, // ten open groups; unclosed is fine
        {"X", false, "WGPOD.0 Error: Invalid character", {}},
        {"R''", false, "WGPOD.0 Error: Null string", {}},
        {"RA", false, "WGPOD.0 Error: \"'\" expected", {}},
        {"R'A", false, "WGPOD.0 Error: \"'\" expected", {}},
        // An endless group whose pass produces nothing would never end.
        {"()", false, "WGPOD.0 Error: Empty () group", {}},
        {"(()3)", false, "WGPOD.0 Error: Empty () group", {}},
        {"( )", false, "WGPOD.0 Error: Empty () group", {}},
    };
    for (const auto &c : cases) {
        Compiled r = Compile(c.script);
        EXPECT_EQ(r.ok, c.ok) << c.script;
        EXPECT_EQ(r.error, c.error) << c.script;
        if (c.ok) {
            // After compaction adjacent equal levels are joined.
            std::vector<int64_t> expected = c.durations;
            EXPECT_EQ(r.duration.size(), expected.size()) << c.script;
        }
    }
}

TEST(PinScript, CompactionJoinsEqualLevels)
{
    Compiled r = Compile("H1UH1U");
    ASSERT_EQ(r.duration.size(), 1u);
    EXPECT_EQ(r.duration[0], 400);
    EXPECT_EQ(r.level[0], 1);

    Compiled p3 = Compile("H1UL1U", 3);
    ASSERT_EQ(p3.level.size(), 2u);
    EXPECT_EQ(p3.level[0], 8); // the pin's bit mask
    EXPECT_EQ(p3.level[1], 0);
}

TEST(PinScript, EndlessRepeatFillsUpToTheLength)
{
    Compiled r = Compile("(H1UL1U)", 0, 2000);
    int64_t total = 0;
    for (auto d : r.duration)
        total += d;
    EXPECT_EQ(total, 2000);
    EXPECT_EQ(r.duration.size(), 10u);

    // Up to the depth when the length is far away.
    Compiled deep = Compile("(H5NL5N)", 0, 2000000000);
    EXPECT_EQ(deep.duration.size(), 4096u);
}

TEST(PinScript, NestedGroupsRestartTheirCount)
{
    // ((H L)2 L2U)3: each outer pass gives H L H L, then the long low joins.
    Compiled r = Compile("((H1UL1U)2L2U)3");
    ASSERT_TRUE(r.ok);
    std::vector<int64_t> expected = {200, 200, 200, 600, 200, 200, 200, 600, 200, 200, 200, 600};
    EXPECT_EQ(r.duration, expected);
}

TEST(PinScript, SerialFrames)
{
    // 'A' = 41h: start 0, bits 1,0,0,0,0,0,1,0, stop 1; b = ceil(104166 / 5).
    const int64_t b = 20834;
    Compiled r = Compile("R'A'");
    ASSERT_TRUE(r.ok) << r.error;
    std::vector<uint8_t> level = {0, 1, 0, 1, 0, 1};
    std::vector<int64_t> duration = {b, b, 5 * b, b, b, b};
    EXPECT_EQ(r.level, level);
    EXPECT_EQ(r.duration, duration);
    EXPECT_EQ(Compile("R65").duration, duration);
    EXPECT_EQ(Compile("r'a'").duration, duration); // sent as a capital

    Compiled zero = Compile("R0");
    ASSERT_EQ(zero.level.size(), 2u);
    EXPECT_EQ(zero.duration[0], 9 * b);
    EXPECT_EQ(zero.duration[1], b);

    // 7 data bits, even parity, 1.5 stop bits: 'A' has two ones, parity low.
    TSerialSettings s;
    s.EightBits = 0;
    s.Parity = 1;
    s.StopBits = 1;
    Compiled p = Compile("R65", 0, 2000000, 5, s);
    // start, bit 0 high, bits 1-5 low, bit 6 high, parity low, stop high.
    EXPECT_EQ(p.level.size(), 6u);
    EXPECT_EQ(p.duration.back(), b + (b + 1) / 2);
    EXPECT_EQ(p.duration[p.duration.size() - 2], b); // the parity bit, low

    // Odd parity: the bit is high when the count of ones is even; bit 6,
    // the parity bit and two stop bits form one high run.
    s.Parity = 2;
    s.StopBits = 2;
    Compiled odd = Compile("R65", 0, 2000000, 5, s);
    EXPECT_EQ(odd.duration.back(), b + b + 2 * b);
}

TEST(PinScript, CopyForms)
{
    TAnalyser a;
    a.StartUp(TLAKind::Generator);
    a.WGLengthTicks = 1000;
    a.Capture.Records[0] = {0x20, 0, 10};
    a.Capture.Records[1] = {0x00, 0, 20};
    a.Capture.Records[2] = {0x22, 0, 30};
    a.Capture.RecordCount = 3;
    TPinScriptCompiler c(a);
    EXPECT_FALSE(c.CompilePinScript(2, "wgpod.5"));
    EXPECT_FALSE(c.Error);
    std::vector<uint8_t> l = {4, 0, 4};
    EXPECT_EQ(a.Segments[2].Level, l);
    // A blank script repeats the pin's own channel.
    EXPECT_FALSE(c.CompilePinScript(1, "   "));
    std::vector<uint8_t> own = {0, 2};
    EXPECT_EQ(a.Segments[1].Level, own);
    std::vector<int64_t> ownD = {30, 30};
    EXPECT_EQ(a.Segments[1].Duration, ownD);
    // Only channels 0..7 exist.
    EXPECT_FALSE(c.CompilePinScript(4, "WGPOD.9"));
    EXPECT_TRUE(c.Error);
    EXPECT_EQ(c.ErrorText, "WGPOD.4 Error: Invalid character");
}

TEST(PinScript, FirstErrorStopsLaterPins)
{
    TAnalyser a;
    a.StartUp(TLAKind::Generator);
    a.WGLengthTicks = 1000;
    TPinScriptCompiler c(a);
    EXPECT_FALSE(c.CompilePinScript(5, "Q"));
    EXPECT_FALSE(c.CompilePinScript(4, "H1U"));
    EXPECT_EQ(c.ErrorText, "WGPOD.5 Error: Invalid character");
    EXPECT_TRUE(a.Segments[4].Level.empty());
}
