// The simulated target's trace unit: the packets its events make (checked
// byte by byte and through the driver's decoder), flow control and
// overflow, and the supervisor call the core takes and leaves with
// exception trace, driven through the pod's commands in process.
#include "common/Bytes.h"
#include "driverarm/ArmTestSupport.h"
#include "driverarm/trace/TraceDecoder.h"
#include "podproto/PodProtocol.h"
#include "podsim/arm/ArmChip.h"
#include "support/TestSupport.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

using namespace orlo;
using namespace orlo::podsim;

namespace {

constexpr uint32_t ItmOn = 0x10000 | 0x0D;        // ITMENA, SYNCENA, TXENA, bus 1
constexpr uint32_t DwtExceptions = 1u << 16, DwtPCSample = 1u << 12;

TArmTrace Unit(uint32_t tcr, uint32_t dwt = 0x40000000, uint32_t ter = 0xFFFFFFFF)
{
    TArmTrace t;
    const uint32_t words[8] = {dwt, 1, 8, 2, 0, tcr, ter, 8};
    t.SetEnable(words);
    return t;
}

TEST(ArmTrace, StimulusWritesBecomeSoftwarePackets)
{
    struct Case {
        uint32_t Offset, Value, Tcr, Ter;
        unsigned Size;
        Bytes Want;
    } cases[] = {
        {0, 0x41, ItmOn, 1, 1, {0x01, 0x41}},
        {4, 0xBEEF, ItmOn, 2, 2, {0x0A, 0xEF, 0xBE}},
        {31 * 4, 0x44434241, ItmOn, 0x80000000, 4, {0xFB, 0x41, 0x42, 0x43, 0x44}},
        {28 * 4, 5, ItmOn, 0x10000000, 4, {0xE3, 5, 0, 0, 0}},
        {4, 0x41, ItmOn, 1, 1, {}},     // port 1 not enabled
        {0, 0x41, ItmOn & ~1u, 1, 1, {}}, // ITM off
    };
    for (const Case &c : cases) {
        TArmTrace t = Unit(c.Tcr, 0x40000000, c.Ter);
        t.Write(c.Offset, c.Value, c.Size);
        EXPECT_EQ(t.Take(100), c.Want) << "offset " << c.Offset;
    }
}

TEST(ArmTrace, LocalTimeStampsFollowEachPacketInPrescaledCycles)
{
    struct Case {
        uint32_t Prescaler;
        int Cycles;
        Bytes Stamp;
    } cases[] = {
        {0, 3, {0x30}},             // short form
        {0, 6, {0x60}},
        {0, 0, {0xC0, 0x00}},       // long form, nothing elapsed
        {0, 200, {0xC0, 0xC8, 0x01}},
        {1, 200, {0xC0, 0x32}},     // 200 / 4
        {3, 200, {0x30}},           // 200 / 64, remainder kept for the next
    };
    for (const Case &c : cases) {
        TArmTrace t = Unit(ItmOn | 2 | c.Prescaler << 8);
        for (int i = 0; i < c.Cycles; ++i)
            t.Instruction(0x08000000);
        t.Write(0, 0x41, 1);
        Bytes want = {0x01, 0x41};
        want.insert(want.end(), c.Stamp.begin(), c.Stamp.end());
        EXPECT_EQ(t.Take(100), want) << "prescaler " << c.Prescaler << " cycles " << c.Cycles;
    }
}

TEST(ArmTrace, PCSamplesAtThePeriodOfTheControlWord)
{
    // POSTPRESET 1 with the 64-cycle tap: every 128 cycles; with bit 9 the
    // 1024 tap: every 2048.
    for (auto [dwt, period] : {std::pair{0x40000000u | DwtPCSample | 1u << 1, 128},
                               std::pair{0x40000000u | DwtPCSample | 0x200 | 1u << 1, 2048}}) {
        TArmTrace t = Unit(ItmOn, dwt);
        for (int i = 0; i < 3 * period; ++i)
            t.Instruction(0x08000100 + uint32_t(i % 4) * 2);
        Bytes b = t.Take(1000);
        ASSERT_EQ(b.size(), 15u) << period;
        EXPECT_EQ(b[0], 0x17);
        EXPECT_EQ(b[5], 0x17);
    }
    // Without TXENA no hardware packet leaves the ITM.
    TArmTrace t = Unit(1, 0x40000000 | DwtPCSample);
    for (int i = 0; i < 1000; ++i)
        t.Instruction(0x08000100);
    EXPECT_TRUE(t.Take(100).empty());
}

TEST(ArmTrace, ExceptionAndDataTracePackets)
{
    TArmTrace t = Unit(ItmOn, 0x40000000 | DwtExceptions);
    t.Exception(1, 11);
    t.Exception(2, 272);
    t.Exception(3, 0);
    EXPECT_EQ(t.Take(100), (Bytes{0x0E, 0x0B, 0x10, 0x0E, 0x10, 0x21, 0x0E, 0x00, 0x30}));
    TArmTrace off = Unit(ItmOn);
    off.Exception(1, 11);
    EXPECT_TRUE(off.Take(100).empty());

    // Comparator 1: PC and data value of a halfword write in 20001000h-
    // 20001003h; comparator 2: address offset and data of a byte read.
    TArmTrace d = Unit(ItmOn);
    d.SetComparator(1, 0x20001000, 2, 3);
    d.SetComparator(2, 0x20002000, 0, 2 | 1u << 5);
    EXPECT_TRUE(d.DataTraceOn());
    d.Instruction(0x08000200);
    d.DataAccess(true, 0x20001002, 0xBEEF, 2);
    d.DataAccess(false, 0x20002000, 0x7F, 1);
    d.DataAccess(false, 0x20003000, 0x11, 4); // no comparator
    EXPECT_EQ(d.Take(100), (Bytes{0x57, 0x00, 0x02, 0x00, 0x08, 0x9E, 0xEF, 0xBE, 0x6E, 0x00, 0x20, 0xA5, 0x7F}));
}

// Every data trace function of the comparator dialog, on a read and a
// write of one word: the packets the core sends (comparator 2, PC
// 08000200h, address 20001234h, value 11223344h).
TEST(ArmTrace, EveryDataTraceFunctionSendsItsPackets)
{
    const Bytes pc = {0x67, 0x00, 0x02, 0x00, 0x08}, address = {0x6E, 0x34, 0x12};
    const Bytes read = {0xA7, 0x44, 0x33, 0x22, 0x11}, write = {0xAF, 0x44, 0x33, 0x22, 0x11};
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes b;
        for (const Bytes &p : parts)
            b.insert(b.end(), p.begin(), p.end());
        return b;
    };
    constexpr uint32_t Range = 1u << 5;
    struct Case {
        uint32_t Function;
        Bytes OnRead, OnWrite;
    } cases[] = {
        {1, pc, pc},
        {1 | Range, address, address},
        {2, read, write},
        {2 | Range, join({address, read}), join({address, write})},
        {3, join({pc, read}), join({pc, write})},
        {3 | Range, join({address, read}), join({address, write})},
        {12, read, {}},
        {12 | Range, address, {}},
        {13, {}, write},
        {13 | Range, {}, address},
        {14, join({pc, read}), {}},
        {14 | Range, join({address, read}), {}},
        {15, {}, join({pc, write})},
        {15 | Range, {}, join({address, write})},
        {0, {}, {}},
        {5, {}, {}}, // watchpoint: a debug event, no packet
        {9, {}, {}}, // CMPMATCH
    };
    for (const Case &c : cases) {
        TArmTrace t = Unit(ItmOn);
        t.SetComparator(2, 0x20001234, 0, c.Function);
        EXPECT_EQ(t.DataTraceOn(), !c.OnRead.empty() || !c.OnWrite.empty()) << "function " << c.Function;
        t.Instruction(0x08000200);
        t.DataAccess(false, 0x20001234, 0x11223344, 4);
        EXPECT_EQ(t.Take(100), c.OnRead) << "function " << c.Function << " read";
        t.DataAccess(true, 0x20001234, 0x11223344, 4);
        EXPECT_EQ(t.Take(100), c.OnWrite) << "function " << c.Function << " write";
    }
}

// With time stamps on, a match's PC and data value packets are followed by
// one time stamp, so that the host joins them into one record with its time.
TEST(ArmTrace, ATimeStampFollowsAMatchsPackets)
{
    TArmTrace t = Unit(ItmOn | 2);
    t.SetComparator(0, 0x20000200, 0, 3);
    for (int i = 0; i < 5; ++i)
        t.Instruction(0x08000100 + 2 * uint32_t(i));
    t.DataAccess(true, 0x20000200, 0x5A, 1);
    Bytes b = t.Take(100);
    EXPECT_EQ(b, (Bytes{0x47, 0x08, 0x01, 0x00, 0x08, 0x8D, 0x5A, 0x50}));
    test::TempDir dir;
    TTraceStore store(dir.path());
    store.TimestampsOn = true;
    TTraceDecoder decoder(store);
    ASSERT_TRUE(decoder.Append(b));
    decoder.DecodeTrace();
    ASSERT_EQ(store.TraceRecordCount(), 1u);
    TTraceRecord r;
    store.ReadNextViewRecord(r);
    EXPECT_EQ(r.Kind, TraceDataWrite);
    EXPECT_EQ(r.PC, 0x08000108u);
    EXPECT_EQ(r.Data, 0x5Au);
    EXPECT_EQ(r.Time, 5u);
    EXPECT_EQ(r.Flags & (TracePCValid | TraceDataValid | TraceTimeValid),
              TracePCValid | TraceDataValid | TraceTimeValid);
}

TEST(ArmTrace, AFullFifoHoldsTheCoreAndReportsLostPackets)
{
    TArmTrace t = Unit(ItmOn, 0x40000000 | DwtExceptions);
    Bytes filler(TArmTrace::FifoSize - 2, 0);
    t.Inject(filler);
    EXPECT_EQ(t.Read(0), 0u); // the stimulus port is not ready
    t.Exception(1, 15);       // no room: lost
    EXPECT_EQ(t.Pending(), TArmTrace::FifoSize - 2);
    t.Take(TArmTrace::FifoSize);
    EXPECT_EQ(t.Read(0), 1u);
    t.Exception(2, 15);
    EXPECT_EQ(t.Take(100), (Bytes{0x70, 0x0E, 0x0F, 0x20}));
}

TEST(ArmTrace, TheDriversDecoderReadsThePodsStream)
{
    TArmTrace t = Unit(ItmOn | 2, 0x40000000 | DwtExceptions);
    for (int i = 0; i < 10; ++i)
        t.Instruction(0x08000000);
    t.Write(0, 0x12345678, 4);
    t.Exception(1, 15);
    t.Write(29 * 4, 7, 1);
    t.Write(0, 0x99, 1);
    test::TempDir dir;
    TTraceStore store(dir.path());
    store.TimestampsOn = true;
    TTraceDecoder decoder(store);
    Bytes b = t.Take(1000);
    ASSERT_TRUE(decoder.Append(b));
    decoder.DecodeTrace();
    // Each time stamp completes the record before it.
    ASSERT_EQ(store.TraceRecordCount(), 4u);
    TTraceRecord r;
    store.ReadNextViewRecord(r);
    EXPECT_EQ(r.Kind, TraceItmOutput);
    EXPECT_EQ(r.Data, 0x12345678u);
    EXPECT_EQ(r.Time, 10u);
    store.ReadNextViewRecord(r);
    EXPECT_EQ(r.Kind, TraceExceptionEnter);
    EXPECT_EQ(r.Number, 15u);
    store.ReadNextViewRecord(r);
    EXPECT_EQ(r.Kind, TraceFunctionExit);
    EXPECT_EQ(r.Data, 7u);
}

// Little-endian words after the bytes P, as the pod's commands take them.
Bytes Words(std::initializer_list<uint32_t> ws, Bytes p = {})
{
    for (uint32_t w : ws)
        for (int i = 0; i < 4; ++i)
            p.push_back(uint8_t(w >> (8 * i)));
    return p;
}

// The chip with one of the test programs in its flash, as a programmer left
// it, driven through the pod's commands.
struct TChipBench {
    explicit TChipBench(const std::string &program) : Program(program) {}
    // Loads the program and resets the core; false (with a failure) when the
    // program is not built.
    bool Load()
    {
        sym = test::ArmSymbols(Program);
        EXPECT_FALSE(sym.empty()) << "the " << Program << " program is not built";
        if (sym.empty())
            return false;
        std::lock_guard l(chip.Lock());
        if (!chip.PreloadFlash(0, test::ArmImage(Program))) {
            ADD_FAILURE() << "the flash did not take the " << Program << " program";
            return false;
        }
        chip.Reset(0xFFFFFFFF);
        return true;
    }
    Bytes Cmd(uint8_t code, const Bytes &p)
    {
        auto r = chip.MonitorCommand(code, p.data(), int(p.size()));
        EXPECT_TRUE(r.has_value());
        return r.value_or(Bytes{});
    }
    // Turns the trace unit on: DWT control word and ITM control word.
    Bytes Enable(uint32_t dwt, uint32_t tcr) { return Cmd(130, Words({dwt, 1u, 8u, 2u, 0u, tcr, 0xFFFFFFFFu, 8u})); }
    // The trace the pod holds, through the driver's decoder.
    std::vector<TTraceRecord> Records()
    {
        Bytes bulk;
        chip.BulkCommand(133, nullptr, 0, bulk);
        test::TempDir dir;
        TTraceStore store(dir.path());
        TTraceDecoder decoder(store);
        EXPECT_TRUE(decoder.Append(bulk));
        decoder.DecodeTrace();
        decoder.FlushPending();
        std::vector<TTraceRecord> records;
        TTraceRecord r;
        while (store.ViewCursor < store.TraceRecordCount()) {
            store.ReadNextViewRecord(r);
            records.push_back(r);
        }
        return records;
    }
    std::string Program;
    TArmChip chip{*FindArmDevice("STM32F407VG")};
    std::map<std::string, uint32_t> sym;
};

// The chip with the itm program.
class ArmChipTraceTest : public ::testing::Test, protected TChipBench {
protected:
    ArmChipTraceTest() : TChipBench("itm") {}
    void SetUp() override { ASSERT_TRUE(Load()); }
};

TEST_F(ArmChipTraceTest, SupervisorCallsAreTakenThroughTheVectorTableAndTraced)
{
    EXPECT_EQ(Enable(0x40000000 | DwtExceptions, ItmOn), Bytes{0});
    const uint32_t sp = chip.Reg(13);
    // svc, five handler instructions, and back: twice.
    for (int i = 0; i < 12; ++i)
        Cmd(85, {});
    EXPECT_EQ(chip.Reg(15), sym.at("reset_handler") + 4);
    EXPECT_EQ(chip.Reg(13), sp);
    EXPECT_EQ(chip.Reg(16) & 0x1FF, 0u); // thread mode again
    uint8_t count[4] = {};
    chip.ReadMemory(sym.at("svc_count"), count, 4);
    EXPECT_EQ(count[0], 2);
    Bytes bulk;
    auto reply = chip.BulkCommand(133, nullptr, 0, bulk);
    ASSERT_TRUE(reply.has_value());
    const Bytes once = {0x0E, 0x0B, 0x10, 0x0E, 0x0B, 0x20, 0x0E, 0x00, 0x30};
    Bytes want = once;
    want.insert(want.end(), once.begin(), once.end());
    EXPECT_EQ(bulk, want);
    EXPECT_EQ(*reply, (Bytes{uint8_t(want.size()), 0}));
}

TEST(ArmChipDataTrace, DataTraceReportsTheProgramsLoadsAndStores)
{
    // Comparator 0 on svc_count: the itm program's two supervisor calls
    // each read the count and write it back one higher (0, 1; 1, 2). Each
    // function takes the accesses it is for.
    struct Case {
        uint32_t Function;
        std::vector<std::pair<int, uint32_t>> Records;
        bool WithPC;
    } const cases[] = {
        {3, {{TraceDataRead, 0}, {TraceDataWrite, 1}, {TraceDataRead, 1}, {TraceDataWrite, 2}}, true},
        {12, {{TraceDataRead, 0}, {TraceDataRead, 1}}, false},
        {13, {{TraceDataWrite, 1}, {TraceDataWrite, 2}}, false},
        {14, {{TraceDataRead, 0}, {TraceDataRead, 1}}, true},
        {15, {{TraceDataWrite, 1}, {TraceDataWrite, 2}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("function " + std::to_string(c.Function));
        TChipBench bench("itm");
        ASSERT_TRUE(bench.Load());
        const auto &sym = bench.sym;
        EXPECT_EQ(bench.Cmd(129, Words({sym.at("svc_count"), 0u, c.Function}, {0})), Bytes{0});
        EXPECT_EQ(bench.Enable(0x40000000u, ItmOn), Bytes{0});
        for (int i = 0; i < 12; ++i)
            bench.Cmd(85, {});
        std::vector<std::pair<int, uint32_t>> records;
        for (const TTraceRecord &r : bench.Records()) {
            records.push_back({r.Kind, r.Data});
            // The PC is that of the handler's load or store.
            EXPECT_EQ(bool(r.Flags & TracePCValid), c.WithPC);
            if (c.WithPC) {
                EXPECT_GE(r.PC, sym.at("svc_handler"));
                EXPECT_LT(r.PC, sym.at("svc_handler") + 10);
            }
        }
        EXPECT_EQ(records, c.Records);
    }
}

// The dwtself program sets comparator 1 itself (FUNCTION 0Eh on `watched`:
// its reads with the PC and the value); the host only turns the trace on.
// Its three reads come out as records, run or stepped, the store between
// them does not.
TEST(ArmChipDataTrace, ComparatorsTheProgramSetsItselfTraceItsReads)
{
    for (bool stepped : {false, true}) {
        SCOPED_TRACE(stepped ? "stepped" : "run");
        TChipBench bench("dwtself");
        ASSERT_TRUE(bench.Load());
        TArmChip &chip = bench.chip;
        const auto &sym = bench.sym;
        std::vector<std::string> complaints;
        chip.Complain = [&complaints](const std::string &s) { complaints.push_back(s); };
        EXPECT_EQ(bench.Enable(0x40000000u, ItmOn), Bytes{0});
        const uint32_t done = sym.at("done") & ~1u;
        if (stepped) {
            for (int i = 0; i < 40 && chip.Reg(15) != done; ++i)
                bench.Cmd(podproto::armcmd::StepCore, {});
        } else {
            // A breakpoint at done (a code comparator), then a run to it.
            bench.Cmd(podproto::armcmd::BreakComparators,
                      Words({(done & 0x1FFFFFFC) | ((done & 2) ? 0x80000000u : 0x40000000u) | 1u}, {0, 1}));
            bench.Cmd(podproto::armcmd::RunCore, {0});
            ASSERT_TRUE(test::WaitUntil([&chip] { return chip.Halted(); }, std::chrono::seconds(60)));
        }
        ASSERT_EQ(chip.Reg(15), done);
        uint8_t function[4] = {};
        chip.ReadMemory(sym.at("results"), function, 4);
        EXPECT_EQ(function[0], 0x0E);
        std::vector<std::pair<int, uint32_t>> records;
        for (const TTraceRecord &r : bench.Records()) {
            records.push_back({r.Kind, r.Data});
            EXPECT_TRUE(r.Flags & TracePCValid);
            EXPECT_GE(r.PC, sym.at("first_read") & ~1u);
            EXPECT_LT(r.PC, done);
        }
        const std::vector<std::pair<int, uint32_t>> want = {
            {TraceDataRead, 0x41}, {TraceDataRead, 0x42}, {TraceDataRead, 0x43}};
        EXPECT_EQ(records, want);
        EXPECT_TRUE(complaints.empty()) << complaints.front();
    }
}

// A program that sets a DWT watchpoint itself, run or stepped with the pod
// as the debugger (C_DEBUGEN), a breakpoint at done for the run that does
// not halt for the watchpoint.
struct TWatchpointBench : TChipBench {
    static constexpr uint32_t Dfsr = 0xE000ED30, Demcr = 0xE000EDFC, DwtTrap = 1u << 2, Trcena = 1u << 24,
                              Matched = 1u << 24;
    TWatchpointBench(const std::string &program, bool stepped) : TChipBench(program), Stepped(stepped) {}
    bool Load()
    {
        if (!TChipBench::Load())
            return false;
        Done = sym.at("done") & ~1u;
        Cmd(podproto::armcmd::BreakComparators,
            Words({(Done & 0x1FFFFFFC) | ((Done & 2) ? 0x80000000u : 0x40000000u) | 1u}, {0, 1}));
        return true;
    }
    uint32_t Word(uint32_t address)
    {
        Bytes b = Cmd(podproto::armcmd::ReadMemoryBlock, Words({address}, {1}));
        return b.size() == 4 ? GetLe32(b.data()) : 0xDEADBEEFu;
    }
    // Runs (or steps) until the core halts of itself; false when it did not
    // within the deadline.
    bool Go()
    {
        if (Stepped) {
            // The step that halts the core for the watchpoint ends there as
            // every step does: DFSR tells it apart.
            for (int i = 0; i < 60 && !(Word(Dfsr) & DwtTrap) && chip.Reg(15) != Done; ++i)
                Cmd(podproto::armcmd::StepCore, {});
            return true;
        }
        Cmd(podproto::armcmd::RunCore, {0});
        return test::WaitUntil(
            [this] { return (GetLe32(Cmd(podproto::armcmd::ReadDebugStatus, {}).data()) & 0x00020000) != 0; },
            std::chrono::seconds(60));
    }
    // The host clears DFSR.DWTTRAP and DEMCR.TRCENA (set by the program).
    void ClearTrapAndTrace()
    {
        Cmd(podproto::armcmd::WriteMemoryBlock, Words({Dfsr, DwtTrap}, {1}));
        EXPECT_EQ(Word(Dfsr) & DwtTrap, 0u);
        const uint32_t demcr = Word(Demcr);
        EXPECT_TRUE(demcr & Trcena);
        Cmd(podproto::armcmd::WriteMemoryBlock, Words({Demcr, demcr & ~Trcena}, {1}));
    }
    bool Stepped;
    uint32_t Done = 0;
};

// The dwtwatch program sets a write watchpoint on `watched` itself (TRCENA,
// FUNCTION 6). The store halts the core after it as a debug event, which
// the host sees as any stop: DHCSR halted, the PC after the store,
// DFSR.DWTTRAP. The program's reads of FUNCTION1 see MATCHED once. With
// TRCENA cleared by the host the second store does not halt the core, nor
// set MATCHED. Run or stepped alike.
TEST(ArmChipWatchpoints, AWatchpointTheProgramSetsHaltsTheCoreAfterTheAccess)
{
    for (bool stepped : {false, true}) {
        SCOPED_TRACE(stepped ? "stepped" : "run");
        TWatchpointBench bench("dwtwatch", stepped);
        ASSERT_TRUE(bench.Load());
        const auto &sym = bench.sym;
        ASSERT_TRUE(bench.Go());
        EXPECT_EQ(bench.chip.Reg(15), sym.at("after_store") & ~1u);
        EXPECT_EQ(bench.Word(bench.Dfsr) & bench.DwtTrap, bench.DwtTrap);
        EXPECT_EQ(bench.Word(sym.at("watched")), 0x41u);
        bench.ClearTrapAndTrace();
        ASSERT_TRUE(bench.Go());
        EXPECT_EQ(bench.chip.Reg(15), bench.Done);
        EXPECT_EQ(bench.Word(bench.Dfsr) & bench.DwtTrap, 0u);
        EXPECT_EQ(bench.Word(sym.at("watched")), 0x42u);
        const uint32_t results = sym.at("results");
        EXPECT_EQ(bench.Word(results), 6u);
        EXPECT_EQ(bench.Word(results + 4), 6u | bench.Matched);
        EXPECT_EQ(bench.Word(results + 8), 6u);
        EXPECT_EQ(bench.Word(results + 12), 6u);
    }
}

// The dwtpc program sets a PC watchpoint on the instruction at `watched`
// itself (TRCENA, FUNCTION 4): MATCHED stays clear until that instruction
// runs, and the core halts after it as a debug event (the PC at the next
// instruction, the instruction done, DFSR.DWTTRAP), as for a data
// watchpoint. The program's reads of FUNCTION1 see MATCHED once. With
// TRCENA cleared by the host the second pass through `watched` does not
// halt the core, nor set MATCHED. Run or stepped alike.
TEST(ArmChipWatchpoints, APcWatchpointTheProgramSetsHaltsTheCoreAfterTheInstruction)
{
    for (bool stepped : {false, true}) {
        SCOPED_TRACE(stepped ? "stepped" : "run");
        TWatchpointBench bench("dwtpc", stepped);
        ASSERT_TRUE(bench.Load());
        const auto &sym = bench.sym;
        ASSERT_TRUE(bench.Go());
        EXPECT_EQ(bench.chip.Reg(15), sym.at("after_match") & ~1u);
        EXPECT_EQ(bench.chip.Reg(3), 1u); // the instruction ran once
        EXPECT_EQ(bench.Word(bench.Dfsr) & bench.DwtTrap, bench.DwtTrap);
        bench.ClearTrapAndTrace();
        ASSERT_TRUE(bench.Go());
        EXPECT_EQ(bench.chip.Reg(15), bench.Done);
        EXPECT_EQ(bench.chip.Reg(3), 2u);
        EXPECT_EQ(bench.Word(bench.Dfsr) & bench.DwtTrap, 0u);
        const uint32_t results = sym.at("results");
        const std::vector<uint32_t> want = {4u, 4u, 4u | bench.Matched, 4u, 4u, 4u};
        std::vector<uint32_t> got;
        for (uint32_t k = 0; k < want.size(); ++k)
            got.push_back(bench.Word(results + 4 * k));
        EXPECT_EQ(got, want);
    }
}

} // namespace
