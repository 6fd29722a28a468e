#include "analyser/core/AnalyserState.h"

#include "FakeAnalyserPod.h"

#include <gtest/gtest.h>

using namespace orlo;
using orlo::test::FakeAnalyserPod;

TEST(AnalyserState, HostProfilesDiffer)
{
    struct Case {
        AnalyserHost host;
        uint8_t podKind;
        int depth;
        uint32_t laTick;
        uint8_t control;
    } cases[] = {
        {AnalyserHost::Tessio, 0, 4096, 5, 0},   {AnalyserHost::Tessio, 3, 1024, 5, 0},
        {AnalyserHost::Tessio, 'D', 4096, 5, 0}, {AnalyserHost::Ide, 'D', 2048, 10, 8},
        {AnalyserHost::Ide, 3, 1024, 10, 8},     {AnalyserHost::Vsk51, 3, 4096, 5, 8},
        {AnalyserHost::VskArm, 3, 4096, 10, 8},
    };
    for (const auto &c : cases) {
        TAnalyser a(THostProfile::For(c.host));
        a.PodKind = c.podKind;
        EXPECT_EQ(a.CaptureDepth(), c.depth);
        a.InitLASettings();
        EXPECT_EQ(a.TickNs, c.laTick);
        EXPECT_EQ(a.LAControl, c.control);
    }
}

TEST(AnalyserState, InitCaptureIsFlatZeroOverDepthTicks)
{
    TAnalyser a;
    a.InitCapture();
    EXPECT_EQ(a.Capture.RecordCount, 4096);
    EXPECT_EQ(a.Capture.TotalTime, 4096);
    EXPECT_EQ(a.Capture.TriggerIndex, -1);
    EXPECT_EQ(a.Capture.Records[0].Value, 0u);
    EXPECT_EQ(a.Capture.Columns, 100);
}

TEST(AnalyserState, ChannelTableDefaults)
{
    TAnalyser a;
    const auto &g = a.Channels[0];
    EXPECT_EQ(g.Name, "LAPOD");
    EXPECT_EQ(g.Channels[7].Name, "LAPOD.7");
    EXPECT_EQ(g.Channels[1].Colour, 0x008080u);
    EXPECT_EQ(g.Height, 166);
    TChannelGroup collapsed = g;
    collapsed.Collapsed = 1;
    collapsed.UpdateHeight();
    EXPECT_EQ(collapsed.Height, 25);
}

TEST(AnalyserState, TicksToTextGroupsThousands)
{
    TAnalyser a;
    a.TickNs = 5;
    EXPECT_EQ(a.TicksToText(1234567), "6,172,835ns");
    EXPECT_EQ(a.TicksToText(0), "0ns");
    EXPECT_EQ(WithThousands(999), "999");
    EXPECT_EQ(WithThousands(1000), "1,000");
    EXPECT_EQ(WithThousands(1234567890), "1,234,567,890");
    // At most three separators.
    EXPECT_EQ(WithThousands(1234567890123LL), "1234,567,890,123");
    // The sign stands before the digits, never before a separator.
    EXPECT_EQ(WithThousands(-100000), "-100,000");
    EXPECT_EQ(WithThousands(-999), "-999");
}

namespace {

// Decodes samples given in pod memory order.
TAnalyser Decode(const std::vector<std::pair<uint8_t, uint32_t>> &samples, uint8_t status, uint16_t writePos,
                 uint8_t laControl = 0, uint8_t podKind = 0)
{
    TAnalyser a;
    a.PodKind = podKind;
    a.InitLASettings();
    a.LAControl = laControl;
    const int depth = a.CaptureDepth();
    std::vector<uint8_t> values(depth, 0);
    std::vector<uint32_t> stamps(depth, 0);
    for (size_t i = 0; i < samples.size(); ++i) {
        values[i] = samples[i].first;
        stamps[i] = samples[i].second;
    }
    a.DecodeCapture(values, stamps, status, writePos);
    return a;
}

} // namespace

TEST(AnalyserState, DecodeTimeStampDifferences)
{
    struct Case {
        uint32_t a, b;
        int64_t duration;
    } cases[] = {
        {0x10, 0x7FFF0, 0x7FFE0}, // forward
        {0x7FFF0, 0x10, 0x20},    // across the wrap
        {0x1234, 0x1234, 0x80000}, // equal stamps: one full wrap
        {0x100, 0x101, 1},
        // A stamp with bits above the 19-bit counter is taken modulo it.
        {0x7FFFF, 0xFFFFF, 0x80000},
    };
    for (const auto &c : cases) {
        TAnalyser a = Decode({{1, c.a}, {2, c.b}, {3, c.b + 1}}, 0x02, 3);
        EXPECT_EQ(a.Capture.RecordCount, 3);
        EXPECT_EQ(a.Capture.Records[0].Duration, c.duration) << std::hex << c.a << " " << c.b;
        EXPECT_GE(a.Capture.Records[1].Duration, 1);
        EXPECT_EQ(a.Capture.Records[2].Duration, 1); // the last record
    }
}

TEST(AnalyserState, DecodeWrappedRingStartsAtWritePosition)
{
    std::vector<std::pair<uint8_t, uint32_t>> s(4096);
    for (int i = 0; i < 4096; ++i) {
        // Time order starts at pod index 100.
        const int k = (i - 100 + 4096) % 4096;
        s[i] = {static_cast<uint8_t>(k & 0xFF), static_cast<uint32_t>(10 * k)};
    }
    TAnalyser a = Decode(s, 0x03, 100);
    EXPECT_EQ(a.Capture.RecordCount, 4096);
    EXPECT_EQ(a.Capture.Records[0].Value, 0u);
    EXPECT_EQ(a.Capture.Records[1].Value, 1u);
    EXPECT_EQ(a.Capture.Records[0].Duration, 10);
    // Default position (4095 div 2 = 2047): 4096 - 2047 - 1.
    EXPECT_EQ(a.Capture.TriggerIndex, 2048);
    EXPECT_EQ(a.Capture.TriggerTime, 2048 * 10);
    EXPECT_EQ(a.Capture.TotalTime, 4095 * 10 + 1);
}

TEST(AnalyserState, DecodeUnwrappedAutoAndNotDone)
{
    TAnalyser a = Decode({{1, 0}, {0, 50}, {1, 80}}, 0x02, 3, 0x08);
    EXPECT_EQ(a.Capture.RecordCount, 3);
    EXPECT_EQ(a.Capture.TriggerIndex, 2); // automatic: the last record
    EXPECT_EQ(a.Capture.TriggerTime, 50 + 30);

    TAnalyser notDone = Decode({{1, 0}, {0, 50}}, 0x01, 2);
    EXPECT_EQ(notDone.Capture.RecordCount, 0);
    EXPECT_EQ(notDone.Capture.TotalTime, 0);
}

TEST(AnalyserState, StartAndReadCaptureThroughThePod)
{
    FakeAnalyserPod pod;
    TAnalyser a(THostProfile{}, &pod);
    a.StartUp(TLAKind::Analyser);
    pod.regReplies = {0x02}; // done at once
    a.StartLA();
    EXPECT_TRUE(a.LARunning);
    EXPECT_EQ(pod.slept, 200);
    ASSERT_GE(pod.log.size(), 3u);
    EXPECT_EQ(pod.log[0], "T0,255,0,0,0,0,0,255,7");
    EXPECT_EQ(pod.log[1], "W4=3");  // enable and clear, not armed
    EXPECT_EQ(pod.log[2], "W4=17"); // armed
    EXPECT_EQ(a.LAControl, 0x11);

    pod.log.clear();
    pod.status.CaptureWritePos = 2;
    pod.SetSamples({{0x05, 100}, {0x0A, 160}}, 4096);
    ASSERT_TRUE(a.ReadCapture());
    EXPECT_FALSE(a.LARunning);
    EXPECT_EQ(pod.nextBlock, 274u); // ceil(4096 / 15) blocks
    EXPECT_EQ(a.Capture.RecordCount, 2);
    EXPECT_EQ(a.Capture.Records[0].Value, 5u);
    EXPECT_EQ(a.Capture.Records[0].Duration, 60);
    // Not forced (already done), then the stop pulse.
    EXPECT_EQ(pod.log[0], "R4");
    EXPECT_NE(std::find(pod.log.begin(), pod.log.end(), "W4=21"), pod.log.end());
}

TEST(AnalyserState, ReadCaptureForcesTriggerAndKeepsCaptureWhenLinkIsDown)
{
    FakeAnalyserPod pod;
    TAnalyser a(THostProfile{}, &pod);
    a.StartUp(TLAKind::Analyser);
    a.LAControl = 0x11;
    pod.regReplies = {0x00, 0x00, 0x02};
    pod.status.CaptureWritePos = 0;
    pod.SetSamples({}, 4096);
    ASSERT_TRUE(a.ReadCapture());
    EXPECT_EQ(pod.log[1], "W4=81"); // forced trigger: 11h | 40h

    const int64_t before = a.Capture.RecordCount;
    a.Capture.Records[0].Value = 0x77;
    pod.failed = true;
    a.LARunning = true;
    EXPECT_FALSE(a.ReadCapture());
    EXPECT_FALSE(a.LARunning);
    EXPECT_EQ(a.Capture.RecordCount, before);
    EXPECT_EQ(a.Capture.Records[0].Value, 0x77u);
}

TEST(AnalyserState, RunStopButtons)
{
    FakeAnalyserPod pod;
    TAnalyser a(THostProfile{}, &pod);
    a.StartUp(TLAKind::Analyser);
    auto s = a.UpdateRunStopButtons();
    EXPECT_TRUE(s.Run);
    EXPECT_FALSE(s.Stop);
    a.LARunning = true;
    s = a.UpdateRunStopButtons();
    EXPECT_FALSE(s.Run);
    EXPECT_TRUE(s.Stop);
    a.LAControl |= 0x08;
    s = a.UpdateRunStopButtons();
    EXPECT_FALSE(s.Run || s.Stop);

    a.StartUp(TLAKind::Generator);
    pod.regReplies = {0x02};
    s = a.UpdateRunStopButtons();
    EXPECT_TRUE(a.WGRunning);
    EXPECT_TRUE(s.Stop);
    EXPECT_FALSE(s.Run);
}

// The first capture of a session is shown with its edges told apart: a
// signal of a few hundred changes followed by the pod's idle fillers would
// otherwise put every edge into the first columns. Later captures show the
// whole capture again; captures without edges leave the fit to the next one.
TEST(AnalyserState, TheFirstCaptureWithEdgesIsShownWithTheEdgesApart)
{
    // Samples in time order: (value, tick); the stamps are the ticks modulo
    // the pod's counter.
    using Samples = std::vector<std::pair<uint8_t, int64_t>>;
    auto decode = [](TAnalyser &a, const Samples &s) {
        std::vector<uint8_t> values(size_t(a.CaptureDepth()), 0);
        std::vector<uint32_t> stamps(size_t(a.CaptureDepth()), 0);
        for (size_t i = 0; i < s.size(); ++i) {
            values[i] = s[i].first;
            stamps[i] = uint32_t(s[i].second % StampWrap);
        }
        a.DecodeCapture(values, stamps, 0x02, uint16_t(s.size()));
    };
    // `changes` edges `gap` ticks apart from tick `start`, then idle fillers.
    auto signal = [](int64_t start, int changes, int64_t gap, int fillers) {
        Samples s{{0, 0}};
        uint8_t v = 0;
        int64_t t = start;
        for (int i = 0; i < changes; ++i, t += gap)
            s.push_back({v ^= 0x80, t});
        for (int i = 0; i < fillers; ++i)
            s.push_back({v, s.back().second + StampWrap});
        return s;
    };
    // At the zoom a typical gap spans EdgeColumns columns; at half of it, not.
    auto apart = [](const TAnalyser &a, int64_t gap) {
        const auto span = [&](int64_t zoom) {
            return double(gap) * a.Capture.Columns * double(zoom) / double(a.Capture.TotalTime);
        };
        return span(a.Capture.Zoom) >= TAnalyser::EdgeColumns &&
               (a.Capture.Zoom == 1 || span(a.Capture.Zoom / 2) < TAnalyser::EdgeColumns);
    };

    TAnalyser a;
    a.InitLASettings();
    a.Capture.Columns = 700;
    // No edges yet: the whole capture, and the next one is still the first.
    decode(a, signal(0, 0, 0, 50));
    EXPECT_EQ(a.Capture.Zoom, 1);
    EXPECT_FALSE(a.EdgesShown);

    // The demo's clock: 1200 edges 50 ticks apart, then 847 fillers.
    decode(a, signal(50, 1200, 50, 847));
    EXPECT_GT(a.Capture.Zoom, 1);
    EXPECT_TRUE(apart(a, 50)) << a.Capture.Zoom;
    EXPECT_EQ(a.Capture.WinStart, 0);
    EXPECT_TRUE(a.EdgesShown);
    // The view starts before the first edge: it is in the window.
    const int64_t end = a.Capture.WinStart + a.Capture.TotalTime / a.Capture.Zoom;
    EXPECT_GT(end, 50 + 10 * 50);

    // The next capture: the whole of it, as the Zoom all button shows it.
    decode(a, signal(50, 1200, 50, 847));
    EXPECT_EQ(a.Capture.Zoom, 1);
    EXPECT_EQ(a.Capture.WinStart, 0);

    struct Case {
        const char *what;
        Samples samples;
        int64_t gap;       // the typical gap
        int64_t winStart;  // where the view starts
    } cases[] = {
        // Edges far apart already at the whole view: nothing to zoom.
        {"wide", signal(100, 3, 200, 0), 200, 0},
        // A burst after a long quiet time: the view starts a gap before it.
        {"late", [&] {
             Samples s = signal(0, 0, 0, 40);
             const int64_t t = s.back().second;
             for (int i = 1; i <= 300; ++i)
                 s.push_back({uint8_t(i & 1 ? 0x01 : 0), t + 20 * i});
             for (int i = 0; i < 40; ++i)
                 s.push_back({s.back().first, s.back().second + StampWrap});
             return s;
         }(),
         20, 40 * StampWrap},
        // One glitch of a tick among a clock of 100: the clock decides.
        {"glitch", [&] {
             Samples s = signal(100, 400, 100, 300);
             const auto [v, t] = s[200];
             s.insert(s.begin() + 201, {{uint8_t(v | 0x02), t + 1}, {v, t + 2}});
             return s;
         }(),
         100, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TAnalyser b;
        b.InitLASettings();
        b.Capture.Columns = 700;
        decode(b, c.samples);
        EXPECT_TRUE(b.EdgesShown);
        EXPECT_TRUE(apart(b, c.gap)) << b.Capture.Zoom;
        EXPECT_EQ(b.Capture.WinStart, c.winStart);
    }
}
