// The ARM driver's trace session in process against the simulated pod's
// engine and its Cortex-M target: the configuration words, the option
// items, the frames of the trace commands and what the target's trace unit
// takes from them, the session flags by program kind and core type, and
// the trace data read into the decoder's ring.
#include "driverarm/VskArmDriver.h"
#include "link/FakePorts.h"
#include "podsim/PodEngine.h"
#include "podsim/arm/ArmChip.h"
#include "support/TestSupport.h"
#include "support/SuiteLinkTiming.h"

#include <gtest/gtest.h>

using namespace orlo;
using namespace orlo::driver;

namespace {

uint32_t Sink(void *, uint32_t, const char *) { return 1; }

uint32_t Le32(const std::vector<uint8_t> &f, size_t at)
{
    return uint32_t(f[at]) | f[at + 1] << 8 | f[at + 2] << 16 | uint32_t(f[at + 3]) << 24;
}

// A pod whose trace data reply names more bytes than it sends.
struct TLyingChip : podsim::TArmChip {
    using TArmChip::TArmChip;
    std::optional<podsim::Bytes> BulkCommand(uint8_t, const uint8_t *, int, podsim::Bytes &bulk) override
    {
        bulk = {1, 2, 3};
        return podsim::Bytes{0x10, 0};
    }
};

// A pod whose run-time counter reads the values of Times in turn (in 10 ns
// steps, 40 bits on the wire).
struct TTimerChip : podsim::TArmChip {
    using TArmChip::TArmChip;
    std::vector<uint64_t> Times;
    mutable size_t Next = 0;
    std::optional<uint64_t> RunTime() const override
    {
        return Times.empty() ? 0 : Times[std::min(Next++, Times.size() - 1)];
    }
};

template <class Chip = podsim::TArmChip> struct Session {
    explicit Session(uint32_t laKind, uint32_t coreType = 148)
    {
        engine.Chip = &chip;
        engine.PreloadCurrentImages(2);
        ports.friendlyBase = "STMicroelectronics Virtual COM Port";
        chip.Complain = engine.Complain = [this](const std::string &s) { complaints.push_back(s); };
        TDriverFrame::SetMessageSink(&Sink, nullptr);
        d.HostWindow = &window;
        d.Trace.Options.LAKind = laKind;
        d.Trace.Options.CoreType = coreType;
        d.Trace.Options.HostFolder = dir.path().string();
        connected = d.ConnectSession() == 0;
    }
    ~Session() { TDriverFrame::SetMessageSink(nullptr, nullptr); }
    std::vector<std::vector<uint8_t>> Sent(uint8_t cls, uint8_t code) const { return ports.Sent(cls, code); }
    test::TempDir dir;
    Chip chip{*podsim::FindArmDevice("STM32F407VG")};
    podsim::TPodEngine engine{[] {
        podsim::TPodSimOptions o;
        o.kind = 'L';
        return o;
    }()};
    test::TEnginePorts ports{engine};
    std::vector<std::string> complaints;
    TVskArmDriver d{&ports, orlo::test::SuiteLinkTiming()};
    THostWindow window{};
    bool connected = false;
};

TEST(TraceSession, ConfigurationWordsFromTheDefaultOptions)
{
    Session pod(0); // the target's DWT_CTRL says four comparators: 40000000h
    ASSERT_EQ(pod.d.DwtControl, 0x40000000u);
    TTraceSession &s = pod.d.Trace;
    s.TraceSessionReset();
    s.BuildTraceConfig();
    EXPECT_EQ(s.DwtControlValue, 0x403F161Fu);
    EXPECT_EQ(s.ItmTcrValue, 0x1000Fu);
    const uint32_t words[8] = {0x403F161F, 1, 0x0009, 2, 0, 0x1000F, 0x300000FF, 8};
    EXPECT_TRUE(std::equal(std::begin(words), std::end(words), s.TraceEnableWords));
    EXPECT_EQ(s.DwtComparatorCount, 4u);

    // Time stamps off, prescaler 16, PC sampling 64*3 without the events.
    s.Options.TraceOptions = 0;
    s.Options.TimestampPrescaler = 2;
    s.Options.PCSamplePrescaler = 2;
    s.Options.SwoWordU = 0x1234;
    s.BuildTraceConfig();
    EXPECT_EQ(s.ItmTcrValue, 0x1020Du);
    EXPECT_EQ(s.DwtControlValue, 0x40000405u);
    EXPECT_EQ(s.SwoConfig[0], 0x1234u);
}

TEST(TraceSession, OptionItemsOverTheDefaults)
{
    TTraceOptions o;
    ReadTraceOptions(o, "C:\\Keil\\ARM\\BIN\\UV4.EXE",
                     "-O7 -WL1 -WA147 -TO18 -TC72000000 -TP2 -TDS8003 -TDT2 -TDC1A -TIE12345678 -TIP9 -WU300 -WF7 -WX5");
    EXPECT_EQ(o.HostFolder, "C:\\Keil\\ARM");
    EXPECT_EQ(o.LAKind, 1u);
    EXPECT_EQ(o.CoreType, 147u);
    EXPECT_EQ(o.TraceOptions, 18u);
    EXPECT_EQ(o.CoreClock, 72000000u);
    EXPECT_EQ(o.TracePort, 2u);
    EXPECT_EQ(o.SwoPrescaler, 0x8004u);
    EXPECT_EQ(o.TimestampPrescaler, 2u);
    EXPECT_EQ(o.PCSamplePrescaler, 26u);
    EXPECT_EQ(o.ItmEnable, 0x12345678u);
    EXPECT_EQ(o.ItmPrivilege, 9u);
    EXPECT_EQ(o.SwoWordU, 300u);
    EXPECT_EQ(o.SwoWordF, 7u);
    // Out of range values fall back; missing items keep their defaults.
    ReadTraceOptions(o, "", "-WL7 -TC999 -TDT4 -TDC20 -TP6");
    EXPECT_EQ(o.LAKind, 0u);
    EXPECT_EQ(o.CoreClock, 8000000u);
    EXPECT_EQ(o.TimestampPrescaler, 0u);
    EXPECT_EQ(o.PCSamplePrescaler, 31u);
    EXPECT_EQ(o.TracePort, 4u);
    EXPECT_EQ(o.TraceOptions, 1022u);
    EXPECT_EQ(o.ItmEnable, 0x300000FFu);
}

TEST(TraceSession, ConnectOfTheTracerProgramsTheTargetsTraceUnit)
{
    Session s(1);
    ASSERT_TRUE(s.connected);
    EXPECT_TRUE(s.d.Trace.TraceActive);
    EXPECT_TRUE(s.d.Trace.TraceStarted);
    EXPECT_TRUE(s.d.Trace.TracerWindowAvailable);
    // Four comparators (the count of the target's DWT_CTRL), then the
    // enable words, then the port (sent again after the capture start).
    auto comparators = s.Sent(3, 129), enable = s.Sent(3, 130), port = s.Sent(3, 128);
    ASSERT_EQ(comparators.size(), 4u);
    EXPECT_EQ(comparators[3].size(), 17u);
    EXPECT_EQ(comparators[3][3], 3);
    ASSERT_EQ(enable.size(), 1u);
    ASSERT_EQ(enable[0].size(), 36u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Le32(enable[0], size_t(3 + 4 * i)), s.d.Trace.TraceEnableWords[i]) << i;
    ASSERT_EQ(port.size(), 2u);
    EXPECT_EQ(port[0].size(), 8u);
    std::lock_guard l(s.chip.Lock());
    EXPECT_EQ(s.chip.Trace.DwtCtrl, 0x403F161Fu);
    EXPECT_EQ(s.chip.Trace.ItmTcr, 0x1000Fu);
    EXPECT_EQ(s.chip.Trace.ItmTer, 0x300000FFu);
    EXPECT_TRUE(s.complaints.empty()) << s.complaints[0];
}

TEST(TraceSession, SessionFlagsByProgramKindAndCoreType)
{
    {
        // The analyser: no trace session, nothing of the trace sent, and a
        // step never reads trace data.
        Session s(2);
        ASSERT_TRUE(s.connected);
        EXPECT_FALSE(s.d.Trace.TraceActive);
        EXPECT_TRUE(s.Sent(3, 130).empty());
        s.d.AG_GoStep(2, 1, nullptr);
        EXPECT_TRUE(s.Sent(8, 133).empty());
        EXPECT_FALSE(s.Sent(3, 112).empty()); // the run timer is read after the step
    }
    {
        // An ARM7 core: the session runs, without a tracer window.
        Session s(1, 176);
        ASSERT_TRUE(s.connected);
        EXPECT_TRUE(s.d.Trace.TraceActive);
        EXPECT_FALSE(s.d.Trace.TracerWindowAvailable);
        s.d.AG_GoStep(2, 1, nullptr);
        EXPECT_FALSE(s.Sent(8, 133).empty());
        s.d.AG_Init(0x040C, nullptr);
        EXPECT_FALSE(s.d.Trace.TraceActive);
    }
}

TEST(TraceSession, TraceDataGoesIntoTheRingUntilItIsFull)
{
    Session s(1);
    ASSERT_TRUE(s.connected);
    auto &dec = s.d.Trace.Decoder;
    EXPECT_FALSE(s.d.Trace.ReadTraceData()); // nothing yet
    {
        std::lock_guard l(s.chip.Lock());
        s.chip.Trace.Inject({0x03, 0x41, 0x42, 0x43, 0x44, 0x70});
    }
    EXPECT_TRUE(s.d.Trace.ReadTraceData());
    EXPECT_EQ(dec.SwvInPos, 6u);
    EXPECT_EQ(dec.SwvRing[5], 0x70);
    // 5000 bytes come in two reads (4096 at most each).
    {
        std::lock_guard l(s.chip.Lock());
        s.chip.Trace.Inject(podsim::Bytes(5000, 0x80));
    }
    EXPECT_TRUE(s.d.Trace.ReadTraceData());
    EXPECT_EQ(dec.SwvInPos, 6u + 4096);
    EXPECT_TRUE(s.d.Trace.ReadTraceData());
    EXPECT_FALSE(s.d.Trace.ReadTraceData());
    // One byte of the ring stays free: the rest of a read is dropped.
    dec.SwvInPos = TTraceDecoder::RingSize - 3;
    {
        std::lock_guard l(s.chip.Lock());
        s.chip.Trace.Inject(podsim::Bytes(10, 0x80));
    }
    EXPECT_TRUE(s.d.Trace.ReadTraceData());
    EXPECT_EQ(dec.SwvInPos, TTraceDecoder::RingSize - 1);
    EXPECT_FALSE(s.d.Link.LinkFailed);
}

TEST(TraceSession, AReplyCountBeyondTheBulkDataFailsTheLink)
{
    Session<TLyingChip> s(1);
    ASSERT_TRUE(s.connected);
    EXPECT_FALSE(s.d.Trace.ReadTraceData());
    EXPECT_TRUE(s.d.Link.LinkFailed);
    EXPECT_EQ(s.d.Trace.Decoder.SwvInPos, 0u);
}

TEST(TraceSession, TheRunTimersHighPartIsExtendedAtEachWrap)
{
    Session<TTimerChip> s(1);
    ASSERT_TRUE(s.connected);
    // The counter restarts at 0 (the pod takes the chip's time then); then
    // it reads 1_00000005h, FF_FFFFFFF0h and, wrapped past 40 bits,
    // 00_00000007h: the high part grows by 100h.
    s.chip.Times = {0, 0x0100000005, 0xFFFFFFFFF0, 0x10000000007};
    s.d.Trace.ResetRunTimer();
    s.d.Trace.ReadRunTimer();
    EXPECT_EQ(s.d.Trace.TraceElapsed, 0x0100000005u);
    s.d.Trace.ReadRunTimer();
    EXPECT_EQ(s.d.Trace.TraceElapsed, 0xFFFFFFFFF0u);
    s.d.Trace.ReadRunTimer();
    EXPECT_EQ(s.d.Trace.RunTimerHigh, 0x100u);
    EXPECT_EQ(s.d.Trace.TraceElapsed, 0x10000000007u);
    EXPECT_EQ(s.Sent(3, 112).size(), 3u);
}

// The cycle count is the run time at the core's clock, also for run times
// whose product with the clock passes 64 bits.
TEST(TraceSession, TheCycleCountFollowsTheRunTimeAtTheCoresClock)
{
    struct Case {
        uint64_t ticks;
        uint32_t clock;
        uint64_t cycles;
    } cases[] = {
        {0, 72000000, 0},
        {100, 8000000, 8},                             // 1 us at 8 MHz
        {150000000, 72000000, 108000000},              // 1.5 s at 72 MHz
        {0xFFFFFFFFFFu, 0xFFFFFFFFu, 47223664817658u}, // 40 bits of ticks at 4.29 GHz
        {7, 1000000, 0},                               // under a cycle
    };
    for (const Case &c : cases)
        EXPECT_EQ(CyclesInTicks(c.ticks, c.clock), c.cycles) << c.ticks << " " << c.clock;
    Session<TTimerChip> s(1);
    ASSERT_TRUE(s.connected);
    s.d.Trace.Options.CoreClock = 72000000;
    s.chip.Times = {0, 150000000};
    s.d.Trace.ResetRunTimer();
    s.d.Trace.ReadRunTimer();
    EXPECT_EQ(s.d.Trace.EventCounters[0], 108000000u);
}

} // namespace
