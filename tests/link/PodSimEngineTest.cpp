// The simulated pod's generator engine and fault parsing, driven through the
// link in process.
#include "FakePorts.h"

#include "analyserlink/LinkAnalyserPod.h"
#include "link/pod/PodLink.h"
#include "podsim/PodEngine.h"
#include "support/SuiteLinkTiming.h"

#include <gtest/gtest.h>

using namespace orlo;
using orlo::podsim::TPodEngine;

namespace {

struct Generator {
    Generator()
    {
        engine.PreloadCurrentImages(3); // the generator's logic image
        link.Config.LAKind = TLAKind::Generator;
        link.ConnectPX2();
    }
    // Downloads steps (value, duration) as the generator download does.
    struct Step {
        uint8_t Value;
        int64_t Duration;
    };
    void Download(const std::vector<Step> &steps, uint8_t control)
    {
        link.WriteLAReg(4, control | 0x02);
        uint8_t block[1024] = {};
        for (size_t i = 0; i < steps.size(); ++i) {
            uint32_t d = uint32_t(steps[i].Duration - 1);
            block[4 * i] = steps[i].Value;
            block[4 * i + 1] = uint8_t(d);
            block[4 * i + 2] = uint8_t(d >> 8);
            block[4 * i + 3] = uint8_t(d >> 16);
        }
        pod.WriteGeneratorBlock(block);
        int n = int(steps.size());
        link.SendWGConfig(control, 0xFF, uint8_t((n - 1) & 0xFF), uint8_t((n + 255) / 256 - 1));
    }
    podsim::TPodSimOptions Options()
    {
        podsim::TPodSimOptions o;
        o.ticksPerFrame = 1000;
        return o;
    }
    TPodEngine engine{Options()};
    orlo::test::TEnginePorts ports{engine};
    TPodLink link{ports, TLinkProfile::Ide(), orlo::test::SuiteLinkTiming()};
    TLinkAnalyserPod pod{link};
};

} // namespace

TEST(PodSimGenerator, PlaysTheDownloadedStepsAndReportsItsPosition)
{
    Generator g;
    ASSERT_FALSE(g.link.LinkFailed);
    std::vector<Generator::Step> steps = {{1, 100}, {2, 300}, {4, 50}};
    g.Download(steps, 0x05); // enable, loop
    ASSERT_EQ(g.engine.WGSteps, 3);
    g.link.WriteLAReg(4, 0x15); // run
    uint8_t status = 0;
    // One frame later 1000 ticks have passed: 1000 mod 450 = 100.
    ASSERT_TRUE(g.link.ReadWGPosition());
    EXPECT_EQ(g.link.CurPattern, 2);
    EXPECT_EQ(g.link.CurRemaining, 300u);
    EXPECT_EQ(g.link.CurIndex, 2);
    ASSERT_TRUE(g.link.ReadLAReg(4, status));
    EXPECT_EQ(status, 2); // running
    // The analyser's view of the same reply: the index before reduction.
    TWGPositionReply reply;
    ASSERT_TRUE(g.pod.ReadWGPosition(reply));
    EXPECT_EQ(reply.CurIndex, 2); // 3000 mod 450 = 300: the second step again
    EXPECT_EQ(reply.CurPattern, 2);
    EXPECT_EQ(reply.CurRemaining, 100u);
    // Stopped, it keeps its place.
    g.link.WriteLAReg(4, 0x05);
    ASSERT_TRUE(g.link.ReadWGPosition());
    auto stoppedAt = std::tuple(g.link.CurPattern, g.link.CurRemaining, g.link.CurIndex);
    ASSERT_TRUE(g.link.ReadWGPosition());
    EXPECT_EQ(std::tuple(g.link.CurPattern, g.link.CurRemaining, g.link.CurIndex), stoppedAt);
    ASSERT_TRUE(g.link.ReadLAReg(4, status));
    EXPECT_EQ(status, 0);
}

TEST(PodSimGenerator, PlayedOnceItStopsAndAsksForAReset)
{
    Generator g;
    std::vector<Generator::Step> steps = {{1, 100}, {2, 300}, {4, 50}};
    g.Download(steps, 0x01); // no loop
    g.link.WriteLAReg(4, 0x11);
    uint8_t status = 0;
    ASSERT_TRUE(g.link.ReadLAReg(4, status));
    EXPECT_EQ(status, 1); // ended: reset needed, not running
    ASSERT_TRUE(g.link.ReadWGPosition());
    EXPECT_EQ(g.link.CurPattern, 4);
    EXPECT_EQ(g.link.CurRemaining, 0u);
    EXPECT_EQ(g.link.CurIndex, 3);
    g.link.WriteLAReg(4, 0x03); // reset pulse
    ASSERT_TRUE(g.link.ReadLAReg(4, status));
    EXPECT_EQ(status, 0);
}

namespace {

// A target whose run the test switches, with or without a run time of its own.
struct TestChip : podsim::ITargetChip {
    bool Run = false, KeepsTime = true;
    uint64_t Time = 0; // 10 ns steps
    bool Running() const override { return Run; }
    uint64_t Runs() const override { return 0; }
    std::optional<podsim::Bytes> MonitorCommand(uint8_t, const uint8_t *, int) override { return std::nullopt; }
    std::optional<podsim::Bytes> BulkCommand(uint8_t, const uint8_t *, int, podsim::Bytes &) override
    {
        return std::nullopt;
    }
    void StartRunTimer(std::optional<uint8_t>) override {}
    std::optional<uint64_t> RunTimerTime() const override { return std::nullopt; }
    std::optional<uint64_t> RunTime() const override
    {
        return KeepsTime ? std::optional<uint64_t>(Time) : std::nullopt;
    }
};

} // namespace

// With control bit 3 the generator plays only while the target runs: its
// position follows the target's run time and holds while the target stops,
// also with the pod's clock running on, and the next run continues there.
TEST(PodSimGenerator, GeneratesOnlyWhileTheTargetRuns)
{
    Generator g;
    TestChip chip;
    g.engine.Chip = &chip;
    std::vector<Generator::Step> steps = {{1, 100}, {2, 300}, {4, 50}};
    g.Download(steps, 0x0D); // enable, loop, only while running
    g.link.WriteLAReg(4, 0x0D); // what the host writes before a run: no run bit
    auto position = [&] {
        EXPECT_TRUE(g.link.ReadWGPosition());
        return std::tuple(int(g.link.CurPattern), g.link.CurRemaining, int(g.link.CurIndex));
    };
    // Stopped target: the pod's frames pass, the pattern stays at its start.
    EXPECT_EQ(position(), std::tuple(1, 100u, 1));
    EXPECT_EQ(position(), std::tuple(1, 100u, 1));
    // The target runs 1.5 us (150 steps of 10 ns = 300 ticks): the second step.
    chip.Run = true;
    chip.Time += 150;
    EXPECT_EQ(position(), std::tuple(2, 100u, 2));
    chip.Time += 25; // 50 ticks more
    EXPECT_EQ(position(), std::tuple(2, 50u, 2));
    // Stopped: frames go on, the position holds.
    chip.Run = false;
    EXPECT_EQ(position(), std::tuple(2, 50u, 2));
    EXPECT_EQ(position(), std::tuple(2, 50u, 2));
    // A target reset starts the chip's time from 0; the next run continues.
    chip.Time = 0;
    EXPECT_EQ(position(), std::tuple(2, 50u, 2));
    chip.Run = true;
    chip.Time = 40; // 80 ticks: 430 played, the third step
    EXPECT_EQ(position(), std::tuple(4, 20u, 3));
    chip.Time = 50; // 450: looped to the start
    EXPECT_EQ(position(), std::tuple(1, 100u, 1));
    // The generator's reset pulse rewinds it.
    chip.Time = 100;
    g.link.WriteLAReg(4, 0x0F);
    EXPECT_EQ(position(), std::tuple(1, 100u, 1));
    // Without bit 3 it plays on the pod's own clock, stopped target or not.
    g.link.WriteLAReg(4, 0x15);
    chip.Run = false;
    EXPECT_NE(position(), std::tuple(1, 100u, 1));
}

// A target without a run time of its own: the pod's clock counts while the
// pod sees the target running.
TEST(PodSimGenerator, GeneratesWhileTheTargetIsSeenRunning)
{
    Generator g;
    TestChip chip;
    chip.KeepsTime = false;
    g.engine.Chip = &chip;
    std::vector<Generator::Step> steps = {{1, 1500}, {2, 3000}, {4, 10000}};
    g.Download(steps, 0x09); // enable, only while running, once
    g.link.WriteLAReg(4, 0x09);
    uint8_t status = 0;
    EXPECT_TRUE(g.link.ReadWGPosition());
    EXPECT_EQ(g.link.CurPattern, 1);
    EXPECT_EQ(g.link.CurRemaining, 1500u);
    chip.Run = true;
    EXPECT_TRUE(g.link.ReadWGPosition()); // the first frame that sees the run
    EXPECT_EQ(g.link.CurRemaining, 1500u);
    EXPECT_TRUE(g.link.ReadWGPosition()); // 1000 ticks later
    EXPECT_EQ(g.link.CurRemaining, 500u);
    chip.Run = false;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(g.link.ReadWGPosition());
        EXPECT_EQ(g.link.CurPattern, 1);
        EXPECT_EQ(g.link.CurRemaining, 500u);
    }
    ASSERT_TRUE(g.link.ReadLAReg(4, status));
    EXPECT_EQ(status, 2); // still enabled: it goes on with the next run
}

TEST(PodSimFaults, ParsedFromText)
{
    struct Case {
        const char *text;
        bool ok;
        podsim::TFault::Kind kind;
        int arg, cls, code, skip, count;
    };
    using K = podsim::TFault;
    for (auto c : std::vector<Case>{
             {"noreply", true, K::NoReply, 0, -1, -1, 0, 1},
             {"delay:1500@3.2", true, K::Delay, 1500, 3, 2, 0, 1},
             {"delay@1.3", true, K::Delay, 1500, 1, 3, 0, 1},
             {"gone:200@3.2%2#3", true, K::Gone, 200, 3, 2, 2, 3},
             {"end%4", true, K::End, 0, -1, -1, 4, 1},
             {"wrongtype#4", true, K::WrongType, 0, -1, -1, 0, 4},
             {"sideways", false, K::NoReply, 0, 0, 0, 0, 0},
             {"delay:x", false, K::NoReply, 0, 0, 0, 0, 0},
             {"short@3", false, K::NoReply, 0, 0, 0, 0, 0},
             {"short@3.2.1", false, K::NoReply, 0, 0, 0, 0, 0},
             {"noreply#99999999999", false, K::NoReply, 0, 0, 0, 0, 0},
             {"noreply%99999999999", false, K::NoReply, 0, 0, 0, 0, 0},
         }) {
        SCOPED_TRACE(c.text);
        std::string error;
        auto f = podsim::ParseFault(c.text, &error);
        ASSERT_EQ(f.has_value(), c.ok) << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(f->kind, c.kind);
        EXPECT_EQ(f->arg, c.arg);
        EXPECT_EQ(f->cls, c.cls);
        EXPECT_EQ(f->code, c.code);
        EXPECT_EQ(f->skip, c.skip);
        EXPECT_EQ(f->count, c.count);
    }
    EXPECT_FALSE(podsim::ParseSignal("10:01,5:02", nullptr));
    EXPECT_FALSE(podsim::ParseSignal("10:100", nullptr));
    auto s = podsim::ParseSignal("0:00,10:FF", nullptr);
    ASSERT_TRUE(s);
    EXPECT_EQ((*s)[1].value, 0xFF);
}
