// SimRun, SimStep, the reset, the trace ring and the stop list, and the
// timers, serial transmitter and interrupts of the 8051 core.
#include "mcs51/MemoryImages.h"
#include "sim51/CoverageMap.h"
#include "sim51/Sim8051.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

using orlo::TMemoryImages;
using orlo::TSim8051;
using orlo::TSimStop;
using orlo::TSimRun;
namespace sfr = orlo::sfr;

constexpr uint8_t NOP = 0x00;

struct Machine {
    TMemoryImages m;
    orlo::TCoverageMap coverage;
    TSim8051 sim{m, &coverage};
    std::vector<uint16_t> stops;

    // The first reset records the pins from the zeroed images; the second
    // sees them high, as a program that ran would leave them.
    Machine()
    {
        sim.ResetTarget();
        sim.ResetTarget();
    }
    void Load(uint16_t at, std::vector<uint8_t> code) { std::copy(code.begin(), code.end(), m.CodeImage.begin() + at); }
    uint8_t &D(uint8_t a) { return m.DataImage[a]; }
    // One instruction through SimRun.
    void Step()
    {
        sim.SimRun(1);
    }
    void Steps(int n)
    {
        for (int i = 0; i < n; ++i)
            Step();
    }
    // Timer 1 in mode 2, running: the baud-rate generator.
    void Timer1Baud(uint8_t th1, uint8_t tl1)
    {
        D(sfr::TMOD) = 0x20;
        D(sfr::TH1) = th1;
        D(sfr::TL1) = tl1;
        D(sfr::TCON) = 0x40;
    }
    // Whether the run stopped at an address of stops; executed: how many
    // instructions it executed.
    bool Run(uint16_t count, uint16_t *executed = nullptr)
    {
        const TSimRun run = sim.SimRun(count, stops);
        if (executed)
            *executed = run.Executed;
        return run.Stop == TSimStop::StopAddress;
    }
};

TEST(SimReset, PutsTheCpuAtZeroAndKeepsMemory)
{
    Machine x;
    x.D(0x30) = 0x5A;
    x.m.UpperIData[0x90] = 0xA5;
    x.m.XDataImage[0x1234] = 0x77;
    for (uint8_t a : {sfr::ACC, sfr::B, sfr::PSW, sfr::TCON, sfr::TMOD, sfr::TL0, sfr::TH0, sfr::SCON, sfr::IE,
                      sfr::IP, sfr::DPL, sfr::DPH})
        x.D(a) = 0x5F;
    x.D(sfr::P1) = 0x00;
    x.D(sfr::PCON) = 0x80;
    x.D(0xFE) = 0x12;
    x.D(0xFF) = 0x34;
    x.sim.Interrupts().HighInService = 1;
    x.sim.Interrupts().LowInService = 1;
    x.Load(0, {NOP, NOP});
    x.Steps(2);
    x.sim.ResetTarget();

    EXPECT_EQ(x.sim.CorePC, 0);
    EXPECT_EQ(x.D(sfr::SP), 0x07);
    for (uint8_t p : {sfr::P0, sfr::P1, sfr::P2, sfr::P3, uint8_t(0xC0), uint8_t(0xD8)})
        EXPECT_EQ(x.D(p), 0xFF) << int(p);
    for (uint8_t a : {sfr::ACC, sfr::B, sfr::PSW, sfr::TCON, sfr::TMOD, sfr::TL0, sfr::TH0, sfr::SCON, sfr::IE,
                      sfr::IP, sfr::DPL, sfr::DPH, uint8_t(0xC8)})
        EXPECT_EQ(x.D(a), 0x00) << int(a);
    EXPECT_EQ(x.sim.Interrupts().HighInService, 0);
    EXPECT_EQ(x.sim.Interrupts().LowInService, 0);
    EXPECT_EQ(x.D(0x30), 0x5A);
    EXPECT_EQ(x.m.UpperIData[0x90], 0xA5);
    EXPECT_EQ(x.m.XDataImage[0x1234], 0x77);
    EXPECT_EQ(x.D(sfr::PCON), 0x80);
    EXPECT_EQ(x.D(0xFE), 0x12);
    EXPECT_EQ(x.D(0xFF), 0x34);
    EXPECT_EQ(x.sim.TraceIndex, 0);
    EXPECT_EQ(x.sim.TraceWrapped, 0);
    EXPECT_EQ(x.sim.ElapsedCounter, 0u);
}

TEST(SimTrace, WrapsAtTheDepth)
{
    Machine x;
    x.sim.SetTraceDepth(2048);
    // NOPs everywhere: the instruction at address n is the (n+1)th.
    std::fill(x.m.CodeImage.begin(), x.m.CodeImage.begin() + 0x10000, NOP);
    x.Run(2049);
    EXPECT_EQ(x.sim.TraceWrapped, 1);
    EXPECT_EQ(x.sim.TraceIndex, 1);
    EXPECT_EQ(x.sim.TraceRing[x.sim.TraceIndex], 1); // the oldest: the second instruction
    EXPECT_EQ(x.sim.TraceRing[0], 2048);             // the newest
}

TEST(SimTrace, DepthIsClampedToAPowerOfTwo)
{
    const struct {
        uint32_t requested;
        uint16_t depth;
    } cases[] = {{0, 2048}, {1, 1}, {3, 2}, {2048, 2048}, {3000, 2048}, {16384, 16384}, {16385, 16384},
                 {65535, 16384}, {1u << 20, 16384}};
    for (const auto &c : cases) {
        EXPECT_EQ(TSim8051::ClampTraceDepth(c.requested), c.depth) << c.requested;
        Machine x;
        x.sim.SetTraceDepth(c.requested);
        std::fill(x.m.CodeImage.begin(), x.m.CodeImage.begin() + 0x10000, NOP);
        x.Run(40000); // the ring is never written beyond the depth
        EXPECT_LT(x.sim.TraceIndex, c.depth) << c.requested;
        EXPECT_EQ(x.sim.TraceWrapped, 1) << c.requested;
    }
}

TEST(SimTrace, SettingTheSameDepthAgainKeepsTheRing)
{
    // The settings set the depth again whenever the desktop is written; the
    // ring of the last run must survive that. A new depth empties it.
    Machine x;
    x.sim.SetTraceDepth(16);
    std::fill(x.m.CodeImage.begin(), x.m.CodeImage.begin() + 0x100, NOP);
    x.Run(20);
    ASSERT_EQ(x.sim.TraceWrapped, 1);
    ASSERT_EQ(x.sim.TraceIndex, 4);
    for (uint32_t same : {16u, 17u, 31u}) {
        x.sim.SetTraceDepth(same);
        EXPECT_EQ(x.sim.TraceWrapped, 1) << same;
        EXPECT_EQ(x.sim.TraceIndex, 4) << same;
    }
    x.sim.SetTraceDepth(32);
    EXPECT_EQ(x.sim.TraceDepth(), 32);
    EXPECT_EQ(x.sim.TraceWrapped, 0);
    EXPECT_EQ(x.sim.TraceIndex, 0);
}

TEST(SimRun, StopList)
{
    // 0: NOP; 1: NOP; 2: NOP; 3: SJMP 0
    Machine x;
    x.Load(0, {NOP, NOP, NOP, 0x80, 0xFB});

    uint16_t executed = 0;
    x.stops = {0, 2};
    EXPECT_TRUE(x.Run(100, &executed)); // starts on a stop address: executes it, stops at the next
    EXPECT_EQ(x.sim.CorePC, 2);
    EXPECT_EQ(executed, 2);

    x.stops = {};
    EXPECT_FALSE(x.Run(2, &executed)); // the count runs out
    EXPECT_EQ(x.sim.CorePC, 0);
    EXPECT_EQ(executed, 2);

    const TSimRun none = x.sim.SimRun(0); // nothing to do
    EXPECT_EQ(none.Stop, TSimStop::CountDone);
    EXPECT_EQ(none.Executed, 0);
    EXPECT_EQ(x.sim.CorePC, 0);
}

TEST(SimRun, StopListAndInterruptEntry)
{
    // A pending enabled timer 0 request is accepted after the first
    // instruction; the run stops at the vector only when it is listed.
    for (bool vectorListed : {true, false}) {
        Machine x;
        x.Load(0, {NOP, NOP});
        x.Load(0x0B, {NOP, 0x32});
        x.D(sfr::IE) = 0x82;
        x.D(sfr::TCON) = 0x20;
        x.stops = {1};
        if (vectorListed)
            x.stops.push_back(0x0B);
        const bool stopped = x.Run(100);
        if (vectorListed) {
            EXPECT_TRUE(stopped);
            EXPECT_EQ(x.sim.CorePC, 0x0B);
        } else {
            // NOP at 0Bh, RETI, then the instruction at 1 is reached again.
            EXPECT_TRUE(stopped);
            EXPECT_EQ(x.sim.CorePC, 1);
            EXPECT_EQ(x.sim.TraceRing[1], 0x0B);
            EXPECT_EQ(x.sim.TraceRing[2], 0x0C);
        }
    }
}

TEST(SimStep, RunsOneBareInstruction)
{
    Machine x;
    x.Load(0, {0xA4}); // MUL AB, 4 cycles
    x.D(sfr::TMOD) = 0x01;
    x.D(sfr::TCON) = 0x10; // timer 0 running
    x.D(sfr::IE) = 0x82;
    x.D(sfr::TL0) = 0xFF;
    x.D(sfr::TH0) = 0xFF;
    x.D(sfr::TCON) |= 0x20; // and a pending request
    x.sim.SimStep();
    EXPECT_EQ(x.sim.CorePC, 1);
    EXPECT_EQ(x.sim.InstrCycles, 4);
    EXPECT_EQ(x.sim.ElapsedCounter, 0u);
    EXPECT_EQ(x.sim.TraceIndex, 0);
    EXPECT_EQ(x.D(sfr::TL0), 0xFF);
    EXPECT_EQ(x.D(sfr::SP), 0x07); // nothing accepted
}

TEST(SimRun, ElapsedCounterGoesPast32Bits)
{
    Machine x;
    x.sim.ElapsedCounter = 0xFFFFFFFFu;
    x.Step();
    EXPECT_EQ(x.sim.ElapsedCounter, 0x100000000u);
    EXPECT_EQ(x.sim.ElapsedCounter32(), 0u);
}

TEST(SimRun, RetiStoresTargetPcAndEndsTheRoutine)
{
    Machine x;
    x.Load(0, {0x32});
    x.D(sfr::SP) = 0x09;
    x.D(0x08) = 0x34;
    x.D(0x09) = 0x12;
    x.sim.Interrupts().HighInService = 1;
    x.sim.Interrupts().LowInService = 1;
    x.sim.SimStep();
    EXPECT_EQ(x.sim.CorePC, 0x1234);
    EXPECT_EQ(x.sim.RetiReturn, 0x1234);
    EXPECT_EQ(x.sim.Interrupts().HighInService, 0);
    EXPECT_EQ(x.sim.Interrupts().LowInService, 1);
    EXPECT_EQ(x.sim.Interrupts().Hold, 1);
}

// Timers: one instruction from a preset state, then the timer registers.
TEST(SimTimers, CountAsTheModelSays)
{
    struct Case {
        const char *name;
        uint8_t opcode; // the instruction executed (its cycles are the increment)
        uint8_t tmod, tcon, th0, tl0, th1, tl1, p3;
        uint8_t expTh0, expTl0, expTh1, expTl1, expTcon;
    } const cases[] = {
        {"mode 2 reload keeps the excess", 0xA4, 0x02, 0x10, 0x80, 0xFE, 0, 0, 0xFF, 0x80, 0x82, 0, 0, 0x30},
        {"mode 2 reload when the count runs past FFh again", 0xA4, 0x02, 0x10, 0xFD, 0xFF, 0, 0, 0xFF, 0xFD, 0xFD, 0, 0,
         0x30},
        {"mode 0 keeps TL bits 5-7", NOP, 0x00, 0x10, 0xFF, 0x1F, 0, 0, 0xFF, 0x00, 0x20, 0, 0, 0x30},
        {"mode 0 masks them before the next count", NOP, 0x00, 0x10, 0x00, 0xE0, 0, 0, 0xFF, 0x00, 0x01, 0, 0, 0x10},
        {"mode 1 carries into TH0", NOP, 0x01, 0x10, 0x12, 0xFF, 0, 0, 0xFF, 0x13, 0x00, 0, 0, 0x10},
        {"mode 1 overflow", NOP, 0x01, 0x10, 0xFF, 0xFF, 0, 0, 0xFF, 0x00, 0x00, 0, 0, 0x30},
        // The low pin that holds the gate is INT0 as well: in level mode it
        // raises IE0 (with EA clear too).
        {"gate holds timer 0", NOP, 0x09, 0x10, 0x00, 0x10, 0, 0, 0xFB, 0x00, 0x10, 0, 0, 0x12},
        {"gate open", NOP, 0x09, 0x10, 0x00, 0x10, 0, 0, 0xFF, 0x00, 0x11, 0, 0, 0x10},
        {"TR0 clear", NOP, 0x01, 0x00, 0x00, 0x10, 0, 0, 0xFF, 0x00, 0x10, 0, 0, 0x00},
        {"mode 3 TL0 alone", NOP, 0x03, 0x10, 0x05, 0xFF, 0, 0, 0xFF, 0x05, 0x00, 0, 0, 0x30},
        {"mode 3 TH0 on TR1 sets TF1", NOP, 0x03, 0x50, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x01, 0x00, 0x01, 0xD0},
        {"timer 1 mode 2 no TF1 while timer 0 in mode 3", NOP, 0x23, 0x40, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x01, 0x00, 0x80,
         0x80, 0x40},
        // TH0 in mode 3 counts machine cycles under TR1 alone: neither C/T1
        // nor GATE1 with P3.3 low touches it, while timer 1 follows both.
        {"mode 3 TH0 counts cycles with C/T1 set", NOP, 0x43, 0x40, 0x10, 0x00, 0x00, 0x00, 0xFF, 0x11, 0x00, 0x00, 0x00,
         0x40},
        {"mode 3 TH0 counts while GATE1 holds timer 1", NOP, 0x83, 0x40, 0x10, 0x00, 0x00, 0x10, 0xF7, 0x11, 0x00, 0x00,
         0x10, 0x48},
        {"mode 3 TH0 holds with TR1 clear", NOP, 0x03, 0x10, 0x10, 0x00, 0x00, 0x00, 0xFF, 0x10, 0x01, 0x00, 0x00, 0x10},
        {"timer 1 mode 2", NOP, 0x20, 0x40, 0, 0, 0x80, 0xFF, 0xFF, 0, 0, 0x80, 0x80, 0xC0},
        {"timer 1 mode 3 holds", NOP, 0x30, 0x40, 0, 0, 0x12, 0x34, 0xFF, 0, 0, 0x12, 0x34, 0x40},
        {"timer 1 gate on P3.3", NOP, 0x90, 0x40, 0, 0, 0x00, 0x10, 0xF7, 0, 0, 0x00, 0x10, 0x48},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Machine x;
        x.Load(0, {c.opcode});
        x.D(sfr::TMOD) = c.tmod;
        x.D(sfr::TCON) = c.tcon;
        x.D(sfr::TH0) = c.th0;
        x.D(sfr::TL0) = c.tl0;
        x.D(sfr::TH1) = c.th1;
        x.D(sfr::TL1) = c.tl1;
        x.D(sfr::P3) = c.p3;
        x.Step();
        EXPECT_EQ(x.D(sfr::TH0), c.expTh0);
        EXPECT_EQ(x.D(sfr::TL0), c.expTl0);
        EXPECT_EQ(x.D(sfr::TH1), c.expTh1);
        EXPECT_EQ(x.D(sfr::TL1), c.expTl1);
        EXPECT_EQ(x.D(sfr::TCON), c.expTcon);
    }
}

TEST(SimTimers, CounterCountsFallingEdgesWhileSampled)
{
    Machine x;
    // CLR P3.4; SETB P3.4; CLR TR0; CLR P3.4 (not sampled); SETB TR0 (the
    // fall counts now); SETB P3.4; CLR P3.4
    x.Load(0, {0xC2, 0xB4, 0xD2, 0xB4, 0xC2, 0x8C, 0xC2, 0xB4, 0xD2, 0x8C, 0xD2, 0xB4, 0xC2, 0xB4});
    x.D(sfr::TMOD) = 0x05; // counter, mode 1
    x.D(sfr::TCON) = 0x10;
    const uint8_t expected[] = {1, 1, 1, 1, 2, 2, 3};
    for (uint8_t e : expected) {
        x.Step();
        EXPECT_EQ(x.D(sfr::TL0), e) << "at " << x.sim.CorePC;
    }
}

TEST(SimSerial, Mode0FrameEndsAfterEightCycles)
{
    Machine x;
    x.Load(0, {0xF5, 0x99}); // MOV SBUF,A
    std::fill(x.m.CodeImage.begin() + 2, x.m.CodeImage.begin() + 20, NOP);
    x.D(sfr::ACC) = 0xA5;
    x.Steps(7);
    EXPECT_EQ(x.D(sfr::SCON) & 0x02, 0);
    x.Step();
    EXPECT_EQ(x.D(sfr::SCON) & 0x02, 0x02);
    EXPECT_EQ(x.sim.Serial().TxFrame, 0xFFA5);
    EXPECT_EQ(x.D(sfr::SBUF), 0x00);
}

TEST(SimSerial, FrameLengthsAndFrames)
{
    struct Case {
        uint8_t scon, pcon;
        uint16_t length;
        uint8_t high, low; // the frame of 5Ah
    } const cases[] = {
        {0x00, 0x00, 8, 0xFF, 0x5A},  {0x00, 0x80, 8, 0xFF, 0x5A},   {0x40, 0x00, 320, 0xFE, 0xB4},
        {0x40, 0x80, 160, 0xFE, 0xB4}, {0x80, 0x00, 59, 0xFC, 0xB4}, {0x88, 0x80, 29, 0xFE, 0xB4},
        {0xC8, 0x00, 352, 0xFE, 0xB4}, {0xC0, 0x80, 176, 0xFC, 0xB4},
    };
    for (const auto &c : cases) {
        Machine x;
        x.D(sfr::SCON) = c.scon;
        x.D(sfr::PCON) = c.pcon;
        EXPECT_EQ(x.sim.Serial().FrameLength(), c.length) << int(c.scon) << " " << int(c.pcon);
        // Send 5Ah with timer 1 overflowing at every instruction.
        x.Load(0, {0x75, 0x99, 0x5A, 0x80, 0xFE});
        x.Timer1Baud(0xFF, 0xFF);
        x.Run(1000);
        EXPECT_EQ(x.sim.Serial().TxFrame, c.high << 8 | c.low) << int(c.scon);
    }
}

// The machine cycles from MOV SBUF,A at 0 (SJMP $ after it) to the
// instruction that ends the frame, timer 1 preset and running.
uint64_t CyclesToTi(uint8_t tmod, uint8_t th1, uint8_t tl1, uint8_t scon, uint8_t pcon)
{
    Machine x;
    x.Load(0, {0xF5, 0x99, 0x80, 0xFE}); // MOV SBUF,A; SJMP $
    x.D(sfr::TMOD) = tmod;
    x.D(sfr::TH1) = th1;
    x.D(sfr::TL1) = tl1;
    x.D(sfr::TCON) = 0x40;
    x.D(sfr::SCON) = scon;
    x.D(sfr::PCON) = pcon;
    while (!(x.D(sfr::SCON) & 0x02) && x.sim.ElapsedCounter < 100000)
        x.Step();
    return x.sim.ElapsedCounter;
}

TEST(SimSerial, ModesOneAndThreeTakeEveryTimer1Overflow)
{
    // A bit is 16 overflows of timer 1 with SMOD set, 32 without; each
    // overflow counts, two in one SJMP with TH1 = FFh. Timer 1 clocks the
    // port in every mode, and while timer 0 in mode 3 has taken its TF1.
    struct Case {
        const char *name;
        uint8_t tmod, th1, tl1, scon, pcon;
        uint64_t cycles; // the frame (10 or 11 bits); the instruction that ends it may run 1 more
    } const cases[] = {
        {"mode 2 TH1 FFh SMOD 1", 0x20, 0xFF, 0xFF, 0x40, 0x80, 160},
        {"mode 2 TH1 FEh SMOD 1", 0x20, 0xFE, 0xFE, 0x40, 0x80, 320},
        {"mode 2 TH1 FFh SMOD 0", 0x20, 0xFF, 0xFF, 0x40, 0x00, 320},
        {"mode 3 frame", 0x20, 0xFF, 0xFF, 0xC0, 0x80, 176},
        {"timer 0 in mode 3", 0x23, 0xFF, 0xFF, 0x40, 0x80, 160},
        // Timer 1 in mode 1 from FFFEh: one overflow after 2 cycles, then
        // 65536 cycles to the next; the frame is not over after the first.
        {"mode 1 without reload", 0x10, 0xFF, 0xFE, 0x40, 0x80, 100000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t at = CyclesToTi(c.tmod, c.th1, c.tl1, c.scon, c.pcon);
        EXPECT_GE(at, c.cycles);
        EXPECT_LE(at, c.cycles + 1);
    }

    // With TH1 = FDh (an overflow every 3 cycles) the frame takes about
    // 960 machine cycles.
    Machine y;
    y.Load(0, {0xF5, 0x99});
    std::fill(y.m.CodeImage.begin() + 2, y.m.CodeImage.begin() + 0x10000, NOP);
    y.D(sfr::SCON) = 0x40;
    y.Timer1Baud(0xFD, 0xFD);
    while (!(y.D(sfr::SCON) & 0x02) && y.sim.ElapsedCounter < 5000)
        y.Step();
    EXPECT_GE(y.sim.ElapsedCounter, 960u);
    EXPECT_LE(y.sim.ElapsedCounter, 964u);
}

TEST(SimSerial, Timer1InModesZeroAndOneClocksThePort)
{
    // Timer 1 in mode 0 or 1, reloaded by its interrupt routine to
    // overflow every 8 cycles: MOV TH1,#FFh; MOV TL1,#F8h (mode 1) or #18h
    // (mode 0, five bits); RETI. 160 overflows with SMOD set.
    for (uint8_t tmod : {0x00, 0x10}) {
        SCOPED_TRACE(tmod ? "mode 1" : "mode 0");
        Machine x;
        const uint8_t tl = tmod ? 0xF8 : 0x18;
        x.Load(0, {0xF5, 0x99, 0x80, 0xFE});
        x.Load(0x1B, {0x75, 0x8D, 0xFF, 0x75, 0x8B, tl, 0x32});
        x.D(sfr::SP) = 0x30;
        x.D(sfr::TMOD) = tmod;
        x.D(sfr::TH1) = 0xFF;
        x.D(sfr::TL1) = tl;
        x.D(sfr::TCON) = 0x40;
        x.D(sfr::IE) = 0x88;
        x.D(sfr::SCON) = 0x40;
        x.D(sfr::PCON) = 0x80;
        while (!(x.D(sfr::SCON) & 0x02) && x.sim.ElapsedCounter < 100000)
            x.Step();
        // The routine's reload and entry stretch each period a little
        // beyond 8 cycles; without the port's clock TI never comes.
        EXPECT_GE(x.sim.ElapsedCounter, 160u * 8);
        EXPECT_LT(x.sim.ElapsedCounter, 160u * 16);
    }
}

TEST(SimSerial, TimerOverflowsDoNotShortenMode0)
{
    Machine x;
    x.Load(0, {0xF5, 0x99});
    std::fill(x.m.CodeImage.begin() + 2, x.m.CodeImage.begin() + 20, NOP);
    x.Timer1Baud(0xFF, 0xFF);
    x.Steps(7);
    EXPECT_EQ(x.D(sfr::SCON) & 0x02, 0);
}

TEST(SimInterrupts, ExternalInputsLatchWhileEaIsClear)
{
    // The request flags follow the pins whatever EA and EX0/EX1 say: a
    // program that polls them sees the edge, and the edge is not lost when
    // interrupts come on later.
    Machine x;
    // CLR P3.2; SETB P3.2; CLR P3.3; SETB P3.3; NOP; MOV IE,#85h; NOP; NOP
    x.Load(0, {0xC2, 0xB2, 0xD2, 0xB2, 0xC2, 0xB3, 0xD2, 0xB3, NOP, 0x75, 0xA8, 0x85, NOP, NOP});
    x.Load(0x03, {NOP});
    x.D(sfr::SP) = 0x30;
    x.D(sfr::TCON) = 0x05; // IT0, IT1
    x.Step();
    EXPECT_EQ(x.D(sfr::TCON), 0x07);
    x.Steps(4);
    EXPECT_EQ(x.D(sfr::TCON), 0x0F);
    x.Step(); // the IE write holds one more instruction
    EXPECT_EQ(x.sim.CorePC, 0x0C);
    x.Step();
    EXPECT_EQ(x.sim.CorePC, 0x03);
    EXPECT_EQ(x.D(sfr::TCON), 0x0D);

    // In level mode the flag follows the pin with EA clear as well.
    Machine y;
    y.Load(0, {0xC2, 0xB2, 0xD2, 0xB2}); // CLR P3.2; SETB P3.2
    y.Step();
    EXPECT_EQ(y.D(sfr::TCON), 0x02);
    y.Step();
    EXPECT_EQ(y.D(sfr::TCON), 0x00);

    // A pin the user pulled low between runs is seen at the next one.
    Machine z;
    z.Load(0, {NOP, NOP});
    z.D(sfr::TCON) = 0x04; // IT1
    z.D(sfr::P3) = 0xF7;
    z.Step();
    EXPECT_EQ(z.D(sfr::TCON), 0x0C);
}

TEST(SimInterrupts, LevelModeFollowsThePin)
{
    Machine x;
    x.Load(0, {0xC2, 0xB3, 0xD2, 0xB3}); // CLR P3.3; SETB P3.3
    x.D(sfr::IE) = 0x80;
    x.Step();
    EXPECT_EQ(x.D(sfr::TCON) & 0x08, 0x08);
    x.Step();
    EXPECT_EQ(x.D(sfr::TCON) & 0x08, 0);
}

TEST(SimInterrupts, HighPriorityFirstThenOrderThenNesting)
{
    // A low-priority (external 0) and a high-priority (timer 0) request in
    // the same cycle: the chip polls both levels and takes the high one,
    // whatever the fixed order says; the low one waits for its RETI.
    Machine x;
    x.Load(0, {NOP, NOP, NOP});
    x.Load(0x03, {NOP, NOP, 0x32});
    x.Load(0x0B, {NOP, 0x32});
    x.D(sfr::SP) = 0x30;
    x.D(sfr::IE) = 0x83;
    x.D(sfr::IP) = 0x02;
    x.D(sfr::TCON) = 0x23; // TF0 and IE0, INT0 edge-triggered
    x.Step();
    EXPECT_EQ(x.sim.CorePC, 0x0B);
    EXPECT_EQ(x.sim.Interrupts().HighInService, 1);
    EXPECT_EQ(x.sim.Interrupts().LowInService, 0);
    EXPECT_EQ(x.D(sfr::TCON), 0x03);
    EXPECT_EQ(x.D(sfr::SP), 0x32);
    EXPECT_EQ(x.D(0x31), 0x01); // low byte first
    EXPECT_EQ(x.D(0x32), 0x00);
    x.Step(); // NOP: external 0 cannot interrupt a high-priority routine
    EXPECT_EQ(x.sim.CorePC, 0x0C);
    x.Step(); // RETI
    EXPECT_EQ(x.sim.CorePC, 0x01);
    EXPECT_EQ(x.sim.Interrupts().HighInService, 0);
    x.Step(); // one instruction, then external 0
    EXPECT_EQ(x.sim.CorePC, 0x03);
    EXPECT_EQ(x.sim.Interrupts().LowInService, 1);
    EXPECT_EQ(x.D(sfr::TCON), 0x01);

    // A high-priority request interrupts the low-priority routine.
    x.D(sfr::TCON) |= 0x20;
    x.Step();
    EXPECT_EQ(x.sim.CorePC, 0x0B);
    EXPECT_EQ(x.sim.Interrupts().HighInService, 1);
    EXPECT_EQ(x.sim.Interrupts().LowInService, 1);
    x.Steps(2); // NOP, RETI back into the low routine
    EXPECT_EQ(x.sim.CorePC, 0x04);
    EXPECT_EQ(x.sim.Interrupts().HighInService, 0);
    EXPECT_EQ(x.sim.Interrupts().LowInService, 1);

    // Two requests of one level: the fixed order.
    Machine y;
    y.Load(0, {NOP});
    y.D(sfr::IE) = 0x8A;
    y.D(sfr::IP) = 0x0A;
    y.D(sfr::TCON) = 0xA0; // TF1 and TF0
    y.Step();
    EXPECT_EQ(y.sim.CorePC, 0x0B);
}

TEST(SimInterrupts, OneInstructionAfterRetiAndAfterAnIeWrite)
{
    Machine x;
    // 0: MOV IE,#82h; 3: NOP; 4: NOP; 5: NOP ...
    x.Load(0, {0x75, 0xA8, 0x82, NOP, NOP, NOP, NOP});
    x.Load(0x0B, {0xD2, 0x8D, 0x32}); // SETB TF0 again; RETI
    x.D(sfr::SP) = 0x30;
    x.D(sfr::TCON) = 0x20;
    x.Step();
    EXPECT_EQ(x.sim.CorePC, 3); // held by the IE write
    const uint64_t atNop = x.sim.ElapsedCounter;
    x.Step();
    EXPECT_EQ(x.sim.CorePC, 0x0B);
    EXPECT_EQ(x.sim.TraceRing[x.sim.TraceIndex - 1], 3);
    EXPECT_EQ(x.sim.ElapsedCounter - atNop, 3u); // the NOP and the entry's two cycles
    const uint64_t before = x.sim.ElapsedCounter;
    x.Step();
    EXPECT_EQ(x.sim.ElapsedCounter - before, 1u);
    x.Step(); // RETI with TF0 pending
    EXPECT_EQ(x.sim.CorePC, 4);
    x.Step(); // exactly one instruction, then the entry
    EXPECT_EQ(x.sim.CorePC, 0x0B);
    EXPECT_EQ(x.sim.TraceRing[x.sim.TraceIndex - 1], 4);
    x.Step();
    EXPECT_EQ(x.sim.TraceRing[x.sim.TraceIndex - 1], 0x0B); // the vector is a trace entry

    // An indirect write to A8h holds interrupts too, and leaves IE alone.
    Machine y;
    y.Load(0, {0x78, 0xA8, 0x76, 0x00, NOP}); // MOV R0,#A8h; MOV @R0,#0
    y.D(sfr::IE) = 0x82;
    y.D(sfr::TCON) = 0x20;
    y.D(sfr::SP) = 0x30;
    y.Step();
    EXPECT_EQ(y.sim.CorePC, 0x0B);
    y.sim.CorePC = 2;
    y.D(sfr::TCON) = 0x20;
    y.sim.Interrupts().LowInService = 0;
    y.Step();
    EXPECT_EQ(y.sim.CorePC, 4);
    EXPECT_EQ(y.D(sfr::IE), 0x82);
    y.Step();
    EXPECT_EQ(y.sim.CorePC, 0x0B);
}

TEST(SimInterrupts, SerialRequestIsNotCleared)
{
    Machine x;
    x.Load(0, {NOP});
    x.D(sfr::IE) = 0x90;
    x.D(sfr::SCON) = 0x02;
    x.Step();
    EXPECT_EQ(x.sim.CorePC, 0x23);
    EXPECT_EQ(x.D(sfr::SCON), 0x02);
}

TEST(SimCoverage, MarksExecutedCodeAndXdataWhenSwitchedOn)
{
    Machine x;
    x.Load(0, {0xE0, 0xF0, 0x80, 0xFC}); // MOVX A,@DPTR; MOVX @DPTR,A; SJMP 0
    x.D(sfr::DPL) = 0x10;
    x.Run(3);
    EXPECT_FALSE(x.coverage.AnyCodeExecuted(0, 0xFFFF)); // switches off: nothing written

    x.coverage.CodeProfiling = 1;
    x.coverage.DataProfiling = 1;
    x.Run(6);
    EXPECT_EQ(x.coverage.ProfileCounts[0], 2u);
    EXPECT_EQ(x.coverage.CoverageMarks[2], 0x81);
    EXPECT_TRUE(x.coverage.IsCodeExecuted(1));
    EXPECT_FALSE(x.coverage.IsCodeExecuted(4));
    const uint32_t e = x.coverage.ProfileCounts[0x0010];
    EXPECT_EQ(e & orlo::TCoverageMap::DataCountMask, 4u);
    EXPECT_TRUE(e & orlo::TCoverageMap::DataRead);
    EXPECT_TRUE(e & orlo::TCoverageMap::DataWritten);
    EXPECT_TRUE(e & orlo::TCoverageMap::DataReadBeforeWrite);
    EXPECT_TRUE(x.coverage.IsDataAccessed(0x10));

    x.sim.ResetTarget();
    EXPECT_FALSE(x.coverage.AnyCodeExecuted(0, 0x10000));
    EXPECT_EQ(x.coverage.ProfileCounts[0x10], 0u);
}

} // namespace

// The core's own state (interrupts in service, the serial frame) is not in
// SFR space: a program that writes FCh-FFh (real registers on many chips)
// runs as one that writes ordinary RAM instead, and reads its own values
// back, inside an interrupt routine too.
TEST(SimInterrupts, ProgramWritesToFcFfAreItsOwn)
{
    auto run = [](uint8_t base, bool stopInRoutine) {
        Machine x;
        x.Load(0x00, {0x02, 0x00, 0x30});       // LJMP 0030h
        x.Load(0x0B, {0x05, 0x30, 0x32});       // INC 30h; RETI
        x.Load(0x30, {0x75, 0x89, 0x02,         // MOV TMOD,#02h
                      0x75, 0x8C, 0xC0,         // MOV TH0,#0C0h
                      0x75, 0x98, 0x00,         // MOV SCON,#00h (mode 0)
                      0x75, 0xA8, 0x82,         // MOV IE,#82h
                      0xD2, 0x8C,               // SETB TR0
                      // 3Eh:
                      0x75, base, 0x01,         // MOV base,#01h
                      0x75, uint8_t(base + 1), 0x01, // MOV base+1,#01h
                      0x75, uint8_t(base + 2), 0x55, // MOV base+2,#55h
                      0x75, uint8_t(base + 3), 0xAA, // MOV base+3,#0AAh
                      0xF5, 0x99,               // MOV SBUF,A
                      0x04,                     // INC A
                      0x30, 0x99, 0xFD,         // JNB TI,$
                      0xC2, 0x99,               // CLR TI
                      0x80, 0xEA});             // SJMP 3Eh
        std::vector<uint8_t> sent;
        x.sim.Serial().TransmitLog = &sent;
        x.D(sfr::SP) = 0x50;
        if (stopInRoutine)
            x.stops = {0x0D};
        for (int i = 0; i < 5 && !(x.Run(1000) && stopInRoutine); ++i) {
        }
        return std::make_tuple(x.D(0x30), sent, x.sim.ElapsedCounter, x.sim.CorePC,
                               std::vector<uint8_t>(x.m.DataImage.begin() + base, x.m.DataImage.begin() + base + 4));
    };
    const auto [entries, sent, cycles, pc, own] = run(0xFC, false);
    const auto [entriesRam, sentRam, cyclesRam, pcRam, ownRam] = run(0x31, false);
    EXPECT_GT(entries, 50); // some 110 in 5000 instructions
    EXPECT_EQ(entries, entriesRam);
    EXPECT_EQ(sent, sentRam);
    EXPECT_GT(sent.size(), 100u);
    EXPECT_EQ(cycles, cyclesRam);
    EXPECT_EQ(pc, pcRam);
    EXPECT_EQ(own, (std::vector<uint8_t>{0x01, 0x01, 0x55, 0xAA}));

    // Stopped inside the routine: FCh-FFh hold what the program wrote.
    const auto inRoutine = std::get<4>(run(0xFC, true));
    EXPECT_EQ(std::get<3>(run(0xFC, true)), 0x0D);
    EXPECT_EQ(inRoutine, (std::vector<uint8_t>{0x01, 0x01, 0x55, 0xAA}));
}
