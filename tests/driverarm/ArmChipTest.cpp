// The simulated Cortex-M target behind the pod, driven through its class 3
// debug commands in process, with the counter program built by the tree.
#include "driverarm/ArmTestSupport.h"
#include "podproto/PodProtocol.h"
#include "podsim/arm/ArmChip.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace orlo::podsim;
namespace armcmd = orlo::podproto::armcmd;
using orlo::test::ArmImage;
using orlo::test::ArmSymbols;

namespace {

void Put32(Bytes &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
uint32_t Word(const Bytes &b, int k) { return uint32_t(b[4 * k]) | b[4 * k + 1] << 8 | b[4 * k + 2] << 16 | uint32_t(b[4 * k + 3]) << 24; }

class ArmChipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Load("counter", "STM32F407VG");
        ASSERT_TRUE(sym.count("loop")) << "the counter program is not built";
    }
    // A fresh target of the device whose flash holds the program (none:
    // erased flash), reset.
    void Load(const std::string &program, const std::string &device)
    {
        complaints.clear();
        chip = std::make_unique<TArmChip>(*FindArmDevice(device));
        chip->Complain = [this](const std::string &s) { complaints.push_back(s); };
        sym = program.empty() ? std::map<std::string, uint32_t>{} : ArmSymbols(program);
        // The flash holds the program as a programmer left it (plain memory
        // writes do not reach flash).
        if (!program.empty()) {
            ASSERT_TRUE(chip->PreloadFlash(0, ArmImage(program)));
        }
        Bytes r = Cmd(armcmd::ResetCore, {0xFF, 0xFF, 0xFF, 0xFF});
        ASSERT_EQ(r.size(), 5u);
        EXPECT_EQ(r[4], 0); // reset status
    }
    // Code at 20001000h, the handler of exception n at 20001010h, both in
    // RAM, with a vector table at 20002000h that VTOR points to.
    void RamProgramWithHandler(const Bytes &code, int n, const Bytes &handler)
    {
        Write(0x20001000, code);
        Write(0x20001010, handler);
        for (uint32_t at = 0; at < 64; at += 4)
            Write(0x20002000 + at, {0, 0, 0, 0});
        Write(0x20002000 + 4 * uint32_t(n), {0x11, 0x10, 0x00, 0x20});
        Write(0xE000ED08, {0x00, 0x20, 0x00, 0x20});
    }
    // The core registers: mirror words 0 to 20 given by index (others 0,
    // xPSR Thumb).
    void SetRegisters(std::map<int, uint32_t> regs)
    {
        if (!regs.count(16))
            regs[16] = 0x01000000;
        Bytes low{0, 0}, high{1, 1};
        for (int r = 0; r <= 12; ++r)
            Put32(low, regs[r]);
        for (int r = 13; r <= 20; ++r)
            Put32(high, regs[r]);
        Cmd(armcmd::WriteCoreRegisters, low);
        Cmd(armcmd::WriteCoreRegisters, high);
    }
    bool Logged(const std::string &text) const
    {
        for (auto &c : complaints)
            if (c.find(text) != std::string::npos)
                return true;
        return false;
    }
    Bytes Cmd(uint8_t code, Bytes params)
    {
        auto r = chip->MonitorCommand(code, params.data(), int(params.size()));
        EXPECT_TRUE(r.has_value());
        return r.value_or(Bytes{});
    }
    void Write(uint32_t address, const Bytes &data)
    {
        Bytes p{uint8_t(data.size() / 4)};
        Put32(p, address);
        p.insert(p.end(), data.begin(), data.end());
        Cmd(armcmd::WriteMemoryBlock, p);
    }
    Bytes Read(uint32_t address, int words)
    {
        Bytes p{uint8_t(words)};
        Put32(p, address);
        return Cmd(armcmd::ReadMemoryBlock, p);
    }
    void Comparators(std::vector<uint32_t> words)
    {
        Bytes p{0, uint8_t(words.size())};
        for (uint32_t w : words)
            Put32(p, w);
        Cmd(armcmd::BreakComparators, p);
    }
    std::vector<uint32_t> Registers()
    {
        Bytes a = Cmd(armcmd::ReadCoreRegisters, {1, 0}), b = Cmd(armcmd::ReadCoreRegisters, {0, 1});
        std::vector<uint32_t> r;
        for (int k = 0; k < 13; ++k)
            r.push_back(Word(a, k));
        for (int k = 0; k < 9; ++k)
            r.push_back(Word(b, k)); // 13-20, then DHCSR
        return r;
    }
    bool WaitHalted()
    {
        return orlo::test::WaitUntil([&] { return (Word(Cmd(armcmd::ReadDebugStatus, {}), 0) & (1u << 17)) != 0; },
                               std::chrono::seconds(5));
    }
    static uint32_t ComparatorWord(uint32_t address)
    {
        return (address & 0x1FFFFFFC) | ((address & 2) ? 0x80000000u : 0x40000000u) | 1;
    }

    std::unique_ptr<TArmChip> chip;
    std::map<std::string, uint32_t> sym;
    std::vector<std::string> complaints;
};

TEST_F(ArmChipTest, IdentifiesAsCortexM4WithDebugUnits)
{
    Bytes ids = Cmd(armcmd::ReadTargetIds, {});
    ASSERT_EQ(ids.size(), 32u);
    EXPECT_EQ(Word(ids, 0), TArmChip::DebugPortIdcode);
    EXPECT_EQ((Word(ids, 5) >> 4) & 0xF, 4u); // Cortex-M4
    EXPECT_TRUE(Word(ids, 6) & (1u << 17));  // halted after reset
    Bytes units = Cmd(armcmd::ReadDebugUnits, {});
    EXPECT_EQ((Word(units, 6) >> 4) & 7, 6u);  // six code comparators
    EXPECT_EQ(Word(units, 7) >> 28, 4u);       // four DWT comparators
    // The same registers through the memory reads.
    EXPECT_EQ(Word(Read(0xE000ED00, 1), 0), Word(ids, 5));
    EXPECT_TRUE(Word(Read(0xE000EDF0, 1), 0) & (1u << 17));
}

TEST_F(ArmChipTest, ResetTakesStackAndEntryFromTheVectorTable)
{
    auto r = Registers();
    EXPECT_EQ(r[15], sym["reset_handler"]);
    EXPECT_EQ(r[13], 0x20004000u);
    EXPECT_EQ(r[17], 0x20004000u); // MSP
    EXPECT_EQ(r[16] & 0x01000000u, 0x01000000u); // Thumb
}

TEST_F(ArmChipTest, GoStopsAtAComparatorWithTheCounterOfExecutedCode)
{
    // Two turns through the loop: the comparator on after_add stops the
    // core before the store, with R0 counted by the code.
    Comparators({ComparatorWord(sym["after_add"])});
    Cmd(armcmd::RunCore, {0});
    ASSERT_TRUE(WaitHalted());
    auto r = Registers();
    EXPECT_EQ(r[15], sym["after_add"]);
    EXPECT_EQ(r[0], 1u);
    Cmd(armcmd::RunCore, {0}); // resumes over the breakpoint it stands on
    ASSERT_TRUE(WaitHalted());
    r = Registers();
    EXPECT_EQ(r[15], sym["after_add"]);
    EXPECT_EQ(r[0], 2u);
    EXPECT_EQ(Word(Read(sym["counter"], 1), 0), 1u); // the store of the first turn
    EXPECT_EQ(r[2], 4u);                              // add.w r2, r0, #3 of the first turn
}

TEST_F(ArmChipTest, StepsAdvanceByTheInstructionLength)
{
    Comparators({ComparatorWord(sym["loop"])});
    Cmd(armcmd::RunCore, {0});
    ASSERT_TRUE(WaitHalted());
    uint32_t expected[] = {sym["loop"] + 2, sym["loop"] + 4, sym["loop"] + 8, sym["wide_upper"],
                           sym["after_wide"], sym["loop_end"], sym["loop_end"] + 4 - 4 + 4};
    uint32_t pc = Registers()[15];
    int lengths[] = {2, 2, 4, 2, 4, 4};
    for (int i = 0; i < 6; ++i) {
        Cmd(armcmd::StepCore, {});
        uint32_t next = Registers()[15];
        EXPECT_EQ(next - pc, uint32_t(lengths[i])) << "step " << i;
        EXPECT_EQ(next, expected[i]);
        pc = next;
    }
    Cmd(armcmd::StepCore, {}); // the branch back
    EXPECT_EQ(Registers()[15], sym["loop"]);
}

TEST_F(ArmChipTest, TwoBreakpointsInOneComparatorWord)
{
    // loop (lower halfword) and after_add (upper) share one word.
    ASSERT_EQ(sym["loop"] & ~3u, sym["after_add"] & ~3u);
    uint32_t word = ComparatorWord(sym["loop"]) | ComparatorWord(sym["after_add"]);
    EXPECT_EQ(word, (sym["loop"] & 0x1FFFFFFC) | 0xC0000001u);
    Comparators({word});
    Cmd(armcmd::RunCore, {0});
    ASSERT_TRUE(WaitHalted());
    EXPECT_EQ(Registers()[15], sym["loop"]);
    Cmd(armcmd::RunCore, {0});
    ASSERT_TRUE(WaitHalted());
    EXPECT_EQ(Registers()[15], sym["after_add"]);
}

TEST_F(ArmChipTest, BreakpointOnAWideInstructionInTheUpperHalfword)
{
    ASSERT_EQ(sym["wide_upper"] & 2, 2u);
    Comparators({ComparatorWord(sym["wide_upper"])});
    Cmd(armcmd::RunCore, {0});
    ASSERT_TRUE(WaitHalted());
    auto r = Registers();
    EXPECT_EQ(r[15], sym["wide_upper"]);
    EXPECT_EQ(r[4], 0u); // not yet executed
    Cmd(armcmd::StepCore, {});
    r = Registers();
    EXPECT_EQ(r[15], sym["after_wide"]);
    EXPECT_EQ(r[4], r[2] + 4 * 7);
}

TEST_F(ArmChipTest, BkptInRamHaltsAtTheInstruction)
{
    // A two-instruction program in RAM: movs r6, #5; bkpt #0.
    Write(0x20001000, {0x05, 0x26, 0x00, 0xBE});
    Bytes p{1, 1};
    for (int r = 13; r <= 20; ++r)
        Put32(p, r == 15 ? 0x20001001u : r == 16 ? 0x01000000u : r == 13 || r == 17 ? 0x20004000u : 0u);
    Cmd(armcmd::WriteCoreRegisters, p);
    EXPECT_EQ(Registers()[15], 0x20001000u);
    Cmd(armcmd::RunCore, {0});
    ASSERT_TRUE(WaitHalted()) << Registers()[15] << " " << (complaints.empty() ? "" : complaints[0]);
    auto r = Registers();
    EXPECT_EQ(r[6], 5u);
    EXPECT_EQ(r[15], 0x20001002u);
}

TEST_F(ArmChipTest, EachStatusReadOfARunningCoreFollowsASlice)
{
    // A RAM program of 262146 instructions (14 slices of 20000):
    // movs r6, #1; lsls r6, r6, #17; loop: subs r6, #1; bne loop; bkpt #0.
    Write(0x20001000, {0x01, 0x26, 0x76, 0x04, 0x01, 0x3E, 0xFD, 0xD1, 0x00, 0xBE, 0x00, 0x00});
    Bytes p{1, 1};
    for (int r = 13; r <= 20; ++r)
        Put32(p, r == 15 ? 0x20001001u : r == 16 ? 0x01000000u : r == 13 || r == 17 ? 0x20004000u : 0u);
    Cmd(armcmd::WriteCoreRegisters, p);
    Cmd(armcmd::RunCore, {0});
    // A host polling as fast as it can sees the core halted after no more
    // status reads than the core ran slices, however slow the core's
    // thread is to get the processor.
    int reads = 0;
    bool halted = false;
    while (!halted && reads < 100000) {
        halted = Word(Cmd(armcmd::ReadDebugStatus, {}), 0) & (1u << 17);
        ++reads;
    }
    ASSERT_TRUE(halted);
    EXPECT_LE(reads, 15);
    auto r = Registers();
    EXPECT_EQ(r[6], 0u);
    EXPECT_EQ(r[15], 0x20001008u);
}

TEST_F(ArmChipTest, HaltStopsARunningCore)
{
    Cmd(armcmd::RunCore, {0});
    EXPECT_FALSE(Word(Cmd(armcmd::ReadDebugStatus, {}), 0) & (1u << 17));
    // Memory reads interleave with the run.
    uint32_t a = Word(Read(sym["counter"], 1), 0);
    Cmd(armcmd::HaltCore, {});
    EXPECT_TRUE(Word(Cmd(armcmd::ReadDebugStatus, {}), 0) & (1u << 17));
    EXPECT_GE(Word(Read(sym["counter"], 1), 0), a);
}

TEST_F(ArmChipTest, SavedRamIsRestored)
{
    Write(0x20002000, {1, 2, 3, 4, 5, 6, 7, 8});
    Bytes p;
    Put32(p, 0x20002000);
    p.push_back(8);
    p.push_back(0);
    Cmd(armcmd::SaveTargetRam, p);
    Write(0x20002000, {0, 0, 0, 0, 0, 0, 0, 0});
    Cmd(armcmd::RestoreTargetRam, p);
    EXPECT_EQ(Read(0x20002000, 2), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(ArmChipTest, FloatingPointRegistersReadAndWrite)
{
    Bytes p{66};
    Put32(p, 0x40490FDB); // S2 = pi
    Cmd(armcmd::WriteFpuRegister, p);
    Bytes q{33};
    Put32(q, 0x03000000); // FPSCR
    Cmd(armcmd::WriteFpuRegister, q);
    Bytes a = Cmd(armcmd::ReadFpuRegisters, {1, 0}), b = Cmd(armcmd::ReadFpuRegisters, {0, 1}), c = Cmd(armcmd::ReadFpuRegisters, {0, 2});
    ASSERT_EQ(a.size(), 40u);
    ASSERT_EQ(b.size(), 40u);
    ASSERT_EQ(c.size(), 52u);
    EXPECT_EQ(Word(a, 2), 0x40490FDBu);
    EXPECT_EQ(Word(c, 12), 0x03000000u);
}

TEST_F(ArmChipTest, ComparatorFrameWithoutFlagClearsTheUnit)
{
    Comparators({ComparatorWord(sym["loop"])});
    Bytes p{6};
    for (int i = 0; i < 6; ++i)
        Put32(p, 0);
    Cmd(armcmd::BreakComparators, p);
    EXPECT_EQ(Word(Read(0xE0002008, 1), 0), 0u);
    EXPECT_TRUE(complaints.empty());
}

TEST_F(ArmChipTest, FirmwareStartUpRunsOnTheDevicePeripherals)
{
    Load("firmware", "STM32F103RB");
    Comparators({ComparatorWord(sym["done"])});
    Cmd(armcmd::RunCore, {0});
    ASSERT_TRUE(WaitHalted()) << [&] { Cmd(armcmd::HaltCore, {}); return Registers()[15]; }();
    ASSERT_EQ(Registers()[15], sym["done"]) << (complaints.empty() ? "" : complaints.back());
    Bytes out = Read(sym["out"], 8);
    EXPECT_EQ(Word(out, 0), 1u << 13);     // GPIOC pins: set 13 and 2, reset 2
    EXPECT_EQ(Word(out, 1), 0x00300000u); // CRH as written
    EXPECT_EQ(Word(out, 2), 128u);        // flash size in KB
    EXPECT_EQ(Word(Read(0x1FFFF7E8, 1), 0), Word(out, 3)); // the unique ID, both paths
    EXPECT_EQ(Word(out, 4), 0x65u);       // IRQ 6 (more urgent) before IRQ 5
    // SysTick counts core cycles: about 50 after the reload.
    EXPECT_GE(99 - Word(out, 6), 45u);
    EXPECT_LE(99 - Word(out, 6), 55u);
    EXPECT_EQ(Word(out, 7), 5u); // no count flag yet
    EXPECT_TRUE(Logged("USART1: hello from USART1"));
    EXPECT_FALSE(Logged("ARM core")) << complaints.back();
    // The clock controller through the debugger: the same model.
    EXPECT_EQ(Word(Read(0x40021000, 1), 0) & 0x03030000u, 0x03030000u);
    EXPECT_EQ(Word(Read(0xE000E100, 1), 0), 0x60u); // NVIC enables
}

TEST_F(ArmChipTest, DebuggerAndCoreShareTheSystemControlSpace)
{
    EXPECT_EQ(Word(Read(0xE000ED00, 1), 0), 0x410FC241u); // CPUID
    Write(0xE000ED88, {0x00, 0x00, 0xF0, 0x00});           // CPACR: FPU on
    EXPECT_EQ(Word(Read(0xE000ED88, 1), 0), 0x00F00000u);
    EXPECT_EQ(chip->System().Cpacr, 0x00F00000u);
    Write(0xE000ED08, {0x00, 0x10, 0x00, 0x20}); // VTOR
    EXPECT_EQ(chip->System().Vtor, 0x20001000u);
    // F4 peripherals and ID area through the debugger.
    Write(0x40023800, {0x83, 0x00, 0x01, 0x01}); // RCC CR: HSEON, PLLON
    EXPECT_EQ(Word(Read(0x40023800, 1), 0) & 0x03030000u, 0x03030000u);
    EXPECT_EQ(Word(Read(0x1FFF7A20, 1), 0) >> 16, 1024u); // flash size in KB
    // A reset request through AIRCR resets the halted core.
    Write(0xE000ED0C, {0x04, 0x00, 0xFA, 0x05});
    EXPECT_EQ(Registers()[15], sym["reset_handler"]);
    EXPECT_EQ(chip->System().Cpacr, 0u);
}

TEST_F(ArmChipTest, ErasedFlashLocksTheCoreUpAtFFFFFFFE)
{
    // A failed download: the vector table reads FFFFFFFFh, the fetch at
    // FFFFFFFEh faults, the HardFault cannot be stacked.
    Load("", "STM32F103C8");
    Cmd(armcmd::RunCore, {0});
    ASSERT_TRUE(WaitHalted()) << [&] { Cmd(armcmd::HaltCore, {}); return Registers()[15]; }() << " " << complaints.size();
    auto r = Registers();
    EXPECT_EQ(r[15], 0xFFFFFFFEu);
    EXPECT_TRUE(r[21] & (1u << 19)); // DHCSR: locked up
    EXPECT_TRUE(chip->LockedUp());
    EXPECT_TRUE(Logged("locked up")) << (complaints.empty() ? "" : complaints[0]);
    // A step does not pretend to move on.
    Cmd(armcmd::StepCore, {});
    EXPECT_EQ(Registers()[15], 0xFFFFFFFEu);
    EXPECT_TRUE(chip->LockedUp());
}

TEST_F(ArmChipTest, UndefinedInstructionRaisesUsageFaultEscalated)
{
    // udf #0 at a RAM address, the HardFault handler: b .
    RamProgramWithHandler({0x00, 0xDE, 0x00, 0xBF}, 3, {0xFE, 0xE7, 0x00, 0xBF});
    Bytes p{1, 1};
    for (int r = 13; r <= 20; ++r)
        Put32(p, r == 15 ? 0x20001001u : r == 16 ? 0x01000000u : r == 13 || r == 17 ? 0x20004000u : 0u);
    Cmd(armcmd::WriteCoreRegisters, p);
    Cmd(armcmd::StepCore, {}); // the step ends at the handler's first instruction
    auto r = Registers();
    EXPECT_EQ(r[15], 0x20001010u);
    EXPECT_EQ(r[16] & 0x1FF, 3u);
    EXPECT_EQ(Word(Read(0xE000ED28, 1), 0), 1u << 16); // UNDEFINSTR
    EXPECT_EQ(Word(Read(0xE000ED2C, 1), 0), 1u << 30); // FORCED
    EXPECT_EQ(Word(Read(0x20004000 - 8, 1), 0), 0x20001000u); // the stacked PC
    EXPECT_TRUE(Logged("UsageFault (undefined instruction) at PC 20001000h, escalated to HardFault"));
}

TEST_F(ArmChipTest, AnExceptionFromThreadModeOnTheProcessStackStacksThereAndReturnsThere)
{
    // svc #0; nop; the SVC handler: bx lr.
    RamProgramWithHandler({0x00, 0xDF, 0x00, 0xBF}, 11, {0x70, 0x47, 0x00, 0xBF});
    // Thread mode on the process stack (CONTROL.SPSEL), MSP 20004000h, PSP 20003000h.
    Bytes p{1, 1};
    for (int r = 13; r <= 20; ++r)
        Put32(p, r == 15 ? 0x20001001u : r == 16 ? 0x01000000u : r == 13 || r == 18 ? 0x20003000u
                 : r == 17 ? 0x20004000u : r == 20 ? 0x02000000u : 0u);
    Cmd(armcmd::WriteCoreRegisters, p);
    Cmd(armcmd::StepCore, {}); // into the handler
    auto r = Registers();
    EXPECT_EQ(r[15], 0x20001010u);
    EXPECT_EQ(r[14], 0xFFFFFFFDu);
    EXPECT_EQ(r[13], 0x20004000u); // handler mode: the main stack
    EXPECT_EQ(r[17], 0x20004000u);
    EXPECT_EQ(r[18], 0x20003000u - 32);
    EXPECT_EQ(Word(Read(0x20003000 - 8, 1), 0), 0x20001002u); // the stacked return address
    Cmd(armcmd::StepCore, {}); // bx lr: back on the process stack
    r = Registers();
    EXPECT_EQ(r[15], 0x20001002u);
    EXPECT_EQ(r[13], 0x20003000u);
    EXPECT_EQ(r[18], 0x20003000u);
    EXPECT_EQ(r[17], 0x20004000u);
    EXPECT_EQ(r[16] & 0x1FF, 0u);
    EXPECT_EQ((r[20] >> 24) & 2, 2u); // SPSEL again
}

TEST_F(ArmChipTest, AnUnprivilegedThreadOnTheProcessStackTakesAndLeavesExceptionsTheSameWay)
{
    // svc #0; nop; the SVC handler: bx lr. Thread mode on the process stack,
    // privileged (CONTROL 2) and unprivileged (CONTROL 3): the frame goes
    // below PSP, PSP moves, handler mode runs on MSP with nPRIV kept, and
    // the return comes back to the process stack. The debugger reads MSP,
    // PSP and CONTROL as they are in either.
    for (uint32_t control : {2u, 3u}) {
        SCOPED_TRACE("CONTROL " + std::to_string(control));
        Load("counter", "STM32F407VG");
        RamProgramWithHandler({0x00, 0xDF, 0x00, 0xBF}, 11, {0x70, 0x47, 0x00, 0xBF});
        SetRegisters({{0, 0x63}, {13, 0x20003000}, {15, 0x20001001}, {17, 0x20004000}, {18, 0x20003000},
                      {20, control << 24}});
        auto r = Registers();
        EXPECT_EQ(r[17], 0x20004000u);
        EXPECT_EQ(r[18], 0x20003000u);
        EXPECT_EQ(r[20] >> 24, control);
        Cmd(armcmd::StepCore, {}); // into the handler
        r = Registers();
        EXPECT_EQ(r[15], 0x20001010u);
        EXPECT_EQ(r[14], 0xFFFFFFFDu);
        EXPECT_EQ(r[13], 0x20004000u);
        EXPECT_EQ(r[17], 0x20004000u);
        EXPECT_EQ(r[18], 0x20003000u - 32);
        EXPECT_EQ(r[20] >> 24, control & 1); // SPSEL clear in handler mode, nPRIV kept
        EXPECT_EQ(Word(Read(0x20003000 - 32, 1), 0), 0x63u);      // the stacked r0
        EXPECT_EQ(Word(Read(0x20003000 - 8, 1), 0), 0x20001002u); // the stacked return address
        Cmd(armcmd::StepCore, {}); // bx lr
        r = Registers();
        EXPECT_EQ(r[15], 0x20001002u);
        EXPECT_EQ(r[13], 0x20003000u);
        EXPECT_EQ(r[18], 0x20003000u);
        EXPECT_EQ(r[17], 0x20004000u);
        EXPECT_EQ(r[20] >> 24, control);
    }
}

TEST_F(ArmChipTest, UnprivilegedStoresToTheSystemControlSpaceFaultExceptStirWithUserSetMPend)
{
    // str r2, [r1] in unprivileged thread mode on the main stack; the
    // HardFault handler: b . (BusFault is not enabled: escalated).
    struct TCase {
        uint32_t Address, Ccr;
        bool Faults;
    };
    const TCase cases[] = {{0xE000ED00, 0x200, true},  // CPUID
                           {0xE000ED04, 0x200, true},  // ICSR
                           {0xE000EF00, 0x200, true},  // STIR, closed to unprivileged code
                           {0xE000EF00, 0x202, false}, // STIR with CCR.USERSETMPEND
                           {0xE0001000, 0x200, true}}; // DWT_CTRL
    for (const TCase &c : cases) {
        SCOPED_TRACE(orlo::test::Hex(c.Address) + " CCR " + orlo::test::Hex(c.Ccr));
        Load("counter", "STM32F407VG");
        RamProgramWithHandler({0x0A, 0x60, 0x00, 0xBF}, 3, {0xFE, 0xE7, 0x00, 0xBF});
        Write(0xE000ED14, {uint8_t(c.Ccr), uint8_t(c.Ccr >> 8), 0, 0});
        SetRegisters({{1, c.Address}, {2, 5}, {13, 0x20004000}, {15, 0x20001001}, {17, 0x20004000}, {20, 1u << 24}});
        Cmd(armcmd::StepCore, {});
        auto r = Registers();
        if (c.Faults) {
            EXPECT_EQ(r[15], 0x20001010u);
            EXPECT_EQ(Word(Read(0xE000ED28, 1), 0), 0x8200u); // PRECISERR, BFARVALID
            EXPECT_EQ(Word(Read(0xE000ED38, 1), 0), c.Address);
            EXPECT_EQ(Word(Read(0xE000ED2C, 1), 0), 1u << 30); // FORCED
            EXPECT_EQ(Word(Read(0x20004000 - 8, 1), 0), 0x20001000u); // the store again
        } else {
            EXPECT_EQ(r[15], 0x20001002u);
            EXPECT_EQ(Word(Read(0xE000ED28, 1), 0), 0u);
            EXPECT_EQ(Word(Read(0xE000E200, 1), 0), 1u << 5); // IRQ 5 pending
        }
    }
}

TEST_F(ArmChipTest, BitBandAliasesReachRamAndPeripheralBitsForCoreAndDebugger)
{
    // str r2, [r1]; ldr r3, [r4]; bkpt: bit 5 of GPIOA's output register
    // set through its alias, the pin read back through the input
    // register's alias.
    Write(0x20001000, {0x0A, 0x60, 0x23, 0x68, 0x00, 0xBE, 0x00, 0xBF});
    const uint32_t odrBit5 = 0x42000000 + 0x20014 * 32 + 5 * 4, idrBit5 = 0x42000000 + 0x20010 * 32 + 5 * 4;
    SetRegisters({{1, odrBit5}, {2, 0xFFFFFFFF}, {3, 7}, {4, idrBit5}, {13, 0x20004000}, {15, 0x20001001},
                  {17, 0x20004000}});
    Cmd(armcmd::RunCore, {0});
    ASSERT_TRUE(WaitHalted());
    auto r = Registers();
    EXPECT_EQ(r[15], 0x20001004u) << (complaints.empty() ? "" : complaints.back());
    EXPECT_EQ(r[3], 1u);
    EXPECT_EQ(Word(Read(0x40020014, 1), 0), 0x20u);
    // The debugger: a word of the RAM alias for each bit.
    Write(0x20002000, {0x00, 0x00, 0x00, 0x00});
    Write(0x22000000 + 0x2000 * 32 + 9 * 4, {0x01, 0x00, 0x00, 0x00});
    EXPECT_EQ(Word(Read(0x20002000, 1), 0), 0x200u);
    Bytes bits = Read(0x22000000 + 0x2000 * 32 + 8 * 4, 2);
    EXPECT_EQ(Word(bits, 0), 0u);
    EXPECT_EQ(Word(bits, 1), 1u);
    EXPECT_TRUE(complaints.empty()) << complaints.front();
}

TEST_F(ArmChipTest, MpuRegionsDecideByPrivilegeWithTheDefaultMapForPrivilegedCodeOnly)
{
    // ldr r2, [r1]; the HardFault handler: b . (MemManage is not enabled:
    // escalated). Region 0: 20000000h-20003FFFh open to all; region 1
    // (its higher number wins): 20002000h-200020FFh privileged only; the
    // default map behind them for privileged code.
    struct TCase {
        uint32_t Address;
        bool Privileged, Faults;
    };
    const TCase cases[] = {{0x20002000, false, true},
                           {0x20002000, true, false},
                           {0x20003000, false, false},
                           {0x40023800, false, true},
                           {0x40023800, true, false}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(orlo::test::Hex(c.Address) + (c.Privileged ? " privileged" : " unprivileged"));
        Load("counter", "STM32F407VG");
        RamProgramWithHandler({0x0A, 0x68, 0x00, 0xBF}, 3, {0xFE, 0xE7, 0x00, 0xBF});
        EXPECT_EQ(Word(Read(0xE000ED90, 1), 0), 0x800u); // MPU_TYPE: eight regions
        Write(0xE000ED9C, {0x10, 0x00, 0x00, 0x20, (13 << 1) | 1, 0x00, 0x00, 0x03});      // RBAR, RASR
        Write(0xE000ED9C, {0x11, 0x20, 0x00, 0x20, (7 << 1) | 1, 0x00, 0x00, 0x01});
        Write(0xE000ED94, {0x05, 0x00, 0x00, 0x00}); // ENABLE, PRIVDEFENA
        SetRegisters({{1, c.Address}, {2, 0x77}, {13, 0x20004000}, {15, 0x20001001}, {17, 0x20004000},
                      {20, c.Privileged ? 0u : 1u << 24}});
        Cmd(armcmd::StepCore, {});
        auto r = Registers();
        if (c.Faults) {
            EXPECT_EQ(r[15], 0x20001010u);
            EXPECT_EQ(Word(Read(0xE000ED28, 1), 0), 0x82u); // DACCVIOL, MMARVALID
            EXPECT_EQ(Word(Read(0xE000ED34, 1), 0), c.Address);
            EXPECT_EQ(r[2], 0x77u);
        } else {
            EXPECT_EQ(r[15], 0x20001002u);
            EXPECT_EQ(Word(Read(0xE000ED28, 1), 0), 0u);
        }
    }
}

} // namespace

TEST_F(ArmChipTest, PeripheralRegistersStartWithTheChipsResetValues)
{
    struct TCase {
        const char *Device;
        uint32_t Address, Value;
        const char *Name;
    } const cases[] = {
        {"STM32F407VG", 0x40023800, 0x00000083, "RCC_CR"},
        {"STM32F407VG", 0x40023804, 0x24003010, "RCC_PLLCFGR"},
        {"STM32F407VG", 0x40023808, 0x00000000, "RCC_CFGR"},
        {"STM32F407VG", 0x40023830, 0x00100000, "RCC_AHB1ENR"},
        {"STM32F407VG", 0x40023840, 0x00000000, "RCC_APB1ENR"},
        {"STM32F407VG", 0x40023850, 0x7E6791FF, "RCC_AHB1LPENR"},
        {"STM32F407VG", 0x40023854, 0x000000F1, "RCC_AHB2LPENR"},
        {"STM32F407VG", 0x40023858, 0x00000001, "RCC_AHB3LPENR"},
        {"STM32F407VG", 0x40023860, 0x36FEC9FF, "RCC_APB1LPENR"},
        {"STM32F407VG", 0x40023864, 0x00075F33, "RCC_APB2LPENR"},
        {"STM32F407VG", 0x40023874, 0x0E000000, "RCC_CSR"},
        {"STM32F407VG", 0x40023884, 0x20003000, "RCC_PLLI2SCFGR"},
        {"STM32F407VG", 0x40020000, 0xA8000000, "GPIOA_MODER"},
        {"STM32F407VG", 0x40020008, 0x0C000000, "GPIOA_OSPEEDR"},
        {"STM32F407VG", 0x4002000C, 0x64000000, "GPIOA_PUPDR"},
        {"STM32F407VG", 0x40020400, 0x00000280, "GPIOB_MODER"},
        {"STM32F407VG", 0x40020408, 0x000000C0, "GPIOB_OSPEEDR"},
        {"STM32F407VG", 0x4002040C, 0x00000100, "GPIOB_PUPDR"},
        {"STM32F407VG", 0x40020800, 0x00000000, "GPIOC_MODER"},
        {"STM32F407VG", 0x40011000, 0x000000C0, "USART1_SR"},
        {"STM32F407VG", 0x40023C00, 0x00000000, "FLASH_ACR"},
        {"STM32F407VG", 0x40023C0C, 0x00000000, "FLASH_SR"},
        {"STM32F407VG", 0x40023C10, 0x80000000, "FLASH_CR"},
        {"STM32F407VG", 0x40023C14, 0x0FFFAAED, "FLASH_OPTCR"},
        {"STM32F103RB", 0x40021000, 0x00000083, "RCC_CR"},
        {"STM32F103RB", 0x40021014, 0x00000014, "RCC_AHBENR"},
        {"STM32F103RB", 0x40021018, 0x00000000, "RCC_APB2ENR"},
        {"STM32F103RB", 0x40021024, 0x0C000000, "RCC_CSR"},
        {"STM32F103RB", 0x40010800, 0x44444444, "GPIOA_CRL"},
        {"STM32F103RB", 0x40013800, 0x000000C0, "USART1_SR"},
    };
    for (const TCase &c : cases) {
        Load("", c.Device);
        EXPECT_EQ(orlo::test::Hex(Word(Read(c.Address, 1), 0)), orlo::test::Hex(c.Value)) << c.Device << " " << c.Name;
    }
    // A program that switches a clock on keeps the others: RCC_AHB1ENR |= 1
    // (ldr r2, [r1]; orr r2, r2, #1; str r2, [r1]; bkpt).
    Load("", "STM32F407VG");
    Write(0x20001000, {0x0A, 0x68, 0x42, 0xF0, 0x01, 0x02, 0x0A, 0x60, 0x00, 0xBE});
    SetRegisters({{1, 0x40023830}, {13, 0x20004000}, {15, 0x20001001}, {17, 0x20004000}});
    Cmd(armcmd::RunCore, {0});
    ASSERT_TRUE(WaitHalted());
    EXPECT_EQ(orlo::test::Hex(Word(Read(0x40023830, 1), 0)), orlo::test::Hex(0x00100001));
    // A system reset brings the reset values back.
    Cmd(armcmd::ResetCore, {0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(orlo::test::Hex(Word(Read(0x40023830, 1), 0)), orlo::test::Hex(0x00100000));
}

// A wrong key in FLASH_KEYR's unlock sequence: the bus answers the store
// with an error, an imprecise BusFault (CFSR.IMPRECISERR, BFAR not valid)
// taken after the store, before the next instruction (the stacked PC);
// escalated to HardFault (HFSR.FORCED) where BusFault is disabled. FLASH_CR
// stays locked until the next reset, the right keys written after it
// included.
TEST_F(ArmChipTest, AWrongFlashKeyIsABusErrorAndLocksTheFlashUntilReset)
{
    struct TCase {
        const char *Name;
        uint32_t Shcsr;
        int Exception;
        uint32_t Hfsr;
    } const cases[] = {
        {"BusFault enabled", 0x00020000, 5, 0},
        {"BusFault disabled", 0, 3, 0x40000000},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Load("", "STM32F407VG");
        // str r2,[r1] (KEY1); str r3,[r1] (a wrong key); nop; b .; the
        // handler: bkpt; nop.
        RamProgramWithHandler({0x0A, 0x60, 0x0B, 0x60, 0x00, 0xBF, 0xFE, 0xE7}, c.Exception, {0x00, 0xBE, 0x00, 0xBF});
        Bytes shcsr;
        Put32(shcsr, c.Shcsr);
        Write(0xE000ED24, shcsr);
        SetRegisters({{1, 0x40023C04}, {2, 0x45670123}, {3, 0x12345678}, {13, 0x20004000}, {15, 0x20001001},
                      {17, 0x20004000}});
        Cmd(armcmd::RunCore, {0});
        ASSERT_TRUE(WaitHalted());
        const auto regs = Registers();
        EXPECT_EQ(orlo::test::Hex(regs[15]), "20001010");
        EXPECT_EQ(orlo::test::Hex(Word(Read(0xE000ED28, 1), 0)), "00000400"); // CFSR: IMPRECISERR alone
        EXPECT_EQ(orlo::test::Hex(Word(Read(0xE000ED2C, 1), 0)), orlo::test::Hex(c.Hfsr));
        EXPECT_EQ(orlo::test::Hex(Word(Read(regs[13] + 24, 1), 0)), "20001004"); // the stacked PC: the nop
        EXPECT_EQ(orlo::test::Hex(Word(Read(0x40023C10, 1), 0)), "80000000");
        // The right keys now: FLASH_CR stays locked; a reset opens it again.
        Write(0x40023C04, {0x23, 0x01, 0x67, 0x45});
        Write(0x40023C04, {0xAB, 0x89, 0xEF, 0xCD});
        EXPECT_EQ(orlo::test::Hex(Word(Read(0x40023C10, 1), 0)), "80000000");
        Cmd(armcmd::ResetCore, {0xFF, 0xFF, 0xFF, 0xFF});
        Write(0x40023C04, {0x23, 0x01, 0x67, 0x45});
        Write(0x40023C04, {0xAB, 0x89, 0xEF, 0xCD});
        EXPECT_EQ(orlo::test::Hex(Word(Read(0x40023C10, 1), 0)), "00000000");
        EXPECT_TRUE(Logged("the bus refused the store to 40023C04")) << testing::PrintToString(complaints);
    }
}

// A program written for the chip writes its flash through the device's own
// flash interface: the vendor library's unlock, a word programmed with PG,
// a store PSIZE refuses, a sector erase, the lock; a system reset locks the
// interface again.
TEST_F(ArmChipTest, AProgramWritesTheFlashThroughTheF4FlashInterface)
{
    Load("f4flash", "STM32F407VG");
    ASSERT_TRUE(sym.count("done")) << "the f4flash program is not built";
    Comparators({ComparatorWord(sym["done"])});
    Cmd(armcmd::RunCore, {0});
    ASSERT_TRUE(WaitHalted());
    ASSERT_EQ(orlo::test::Hex(Registers()[15]), orlo::test::Hex(sym["done"]));
    Bytes r = Read(sym["results"], 9);
    const char *names[] = {"CR before", "CR unlocked", "word", "SR", "SR refused", "word refused", "word erased",
                           "SR erased", "CR locked"};
    const uint32_t want[] = {0x80000000, 0x00000000, 0x12345678, 0x00000000, 0x00000040,
                             0xFFFFFFFF, 0xFFFFFFFF, 0x00000001, 0x8100025A};
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(orlo::test::Hex(Word(r, k)), orlo::test::Hex(want[k])) << names[k];
    Cmd(armcmd::ResetCore, {0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(orlo::test::Hex(Word(Read(0x40023C10, 1), 0)), "80000000");
}
