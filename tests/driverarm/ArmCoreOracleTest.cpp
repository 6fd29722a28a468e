// The simulated Cortex-M core against qemu-system-arm driven by
// gdb-multiarch, stop by stop, on programs of our own: a SysTick-driven
// counter, a hard-float start-up that grants the FPU through CPACR (and a
// floating-point instruction before it, which faults), single steps
// through IT blocks, and a load where no device answers that lands in
// HardFault, the floating-point context across an exception (stacked at
// once, and lazily), CCR's division-by-zero and unaligned-access traps,
// two interrupts of one group that differ in subpriority, an SVC escalated
// to HardFault, the unaligned LDM, STM, LDRD, STRD and exclusive
// accesses that fault whatever CCR says, an unprivileged task on the
// process stack (an SVC, an interrupt it pends through STIR, a read of
// CPUID that faults, an exception between LDREX and STREX), the SRAM
// bit-band alias, CCR.STKALIGN cleared and set, and an interrupt taken
// inside an IT block, and MPU regions that fault a store and a fetch;
// faults inside IT blocks (a bus fault and CCR's traps), loads into the PC
// that leave Thumb state, MVFR0/MVFR1 and FPCCR.ASPEN clear, and exception
// stacking and unstacking that the MPU does not allow, instructions of
// IT blocks fetched from an execute-never region, and the same
// floating-point code with FPCCR.ASPEN cleared and set round after round,
// run and stepped; floating-point loads and stores whose access faults as
// the first instruction of a new floating-point context, and a return to a
// frame with T clear at a halfword. At
// every stop the core registers (and S0-S31, FPSCR on the M4F), CONTROL, the
// program's RAM and the top of the stack are equal, and for the plans that
// ask for them ICSR, FPCCR and FPCAR, and SHCSR, CFSR, HFSR, MMFAR and BFAR.
// Where qemu departs from the architecture, a plan names the bits and the
// architecture's value for them, and the core is held to that.
#include "driverarm/ArmTestSupport.h"
#include "podproto/PodProtocol.h"
#include "podsim/arm/ArmChip.h"
#include "support/TestSupport.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <regex>
#include <thread>

using namespace orlo::podsim;
namespace armcmd = orlo::podproto::armcmd;
using namespace orlo::test;

namespace {

// A register whose bits qemu gives where the architecture (ARMv7-M) has
// others: where qemu's value holds all of Qemu, the core's holds
// Architecture in their place.
struct TDeparture {
    const char *Register;
    uint32_t Qemu, Architecture;
};

struct TPlan {
    const char *Name, *Program, *Machine, *Device;
    std::vector<std::string> Breaks; // symbols
    std::vector<std::string> Actions; // "continue" or "stepi", each ends at a stop
    bool Fpu;
    int RamWords;
    int StackWords = 8; // words below the top of the stack
    bool System = false; // ICSR, FPCCR and FPCAR as well
    bool Faults = false; // SHCSR, CFSR, HFSR, MMFAR and BFAR as well
    std::vector<TDeparture> Departures = {}; // each met at some stop
};

// FPCCR bit 10 is reserved on ARMv7-M; qemu sets it (ARMv8-M's UFRDY)
// where UsageFault could be taken when a lazy frame is kept.
const TDeparture FpccrBit10 = {"fpccr", 1u << 10, 0};
// An instruction at a halfword that is not a word boundary with T clear
// (after a return to a frame with T clear): the architecture takes
// INVSTATE, qemu a PC alignment fault, UNALIGNED.
const TDeparture InvStateAtAHalfword = {"cfsr", 1u << 24, 1u << 17};

// The fault registers from SHCSR on, as gdb reads them in one go (DFSR,
// the fourth, is left out: the debugger's own stops set it differently).
constexpr uint32_t FaultRegisters = 0xE000ED24;
const char *const FaultNames[] = {"shcsr", "cfsr", "hfsr", nullptr, "mmfar", "bfar"};

struct TStopState {
    std::map<std::string, uint32_t> Regs;
    std::vector<uint32_t> Ram, Stack;
};

constexpr uint32_t StackTop = 0x20004000;
uint32_t StackWatch(const TPlan &plan) { return StackTop - 4 * uint32_t(plan.StackWords); }

std::vector<std::string> Steps(int n, std::vector<std::string> before = {}, std::vector<std::string> after = {})
{
    for (int i = 0; i < n; ++i)
        before.push_back("stepi");
    before.insert(before.end(), after.begin(), after.end());
    return before;
}

std::vector<TStopState> QemuStops(const TPlan &plan, std::string &log)
{
    auto sym = ArmSymbols(plan.Program);
    std::vector<std::string> c;
    for (auto &b : plan.Breaks)
        c.push_back("break *0x" + Hex(sym.at(b)));
    std::string fpRegs = "info registers";
    for (int i = 0; i < 32; ++i)
        fpRegs += " s" + std::to_string(i);
    fpRegs += " fpscr";
    for (auto &a : plan.Actions) {
        c.push_back(a);
        c.push_back("echo @@stop\\n");
        c.push_back("info registers");
        if (plan.Fpu)
            c.push_back(fpRegs);
        if (plan.System) {
            c.push_back("echo @@sys\\n");
            c.push_back("x/1xw 0xE000ED04");
            c.push_back("x/2xw 0xE000EF34");
        }
        if (plan.Faults) {
            c.push_back("echo @@faults\\n");
            c.push_back("x/6xw 0x" + Hex(FaultRegisters));
        }
        c.push_back("echo @@ram\\n");
        c.push_back("x/" + std::to_string(plan.RamWords) + "xw 0x20000000");
        c.push_back("echo @@stack\\n");
        c.push_back("x/" + std::to_string(plan.StackWords) + "xw 0x" + Hex(StackWatch(plan)));
        c.push_back("echo @@end\\n");
    }
    log = QemuGdb(plan.Machine, ArmProgram(plan.Program, "elf"), c);
    std::vector<TStopState> out;
    std::regex reg(R"(^(\w+)\s+0x([0-9a-f]+)\s)"), raw(R"(^(s\d+)\s.*\(raw 0x([0-9a-f]+)\))");
    size_t at = 0;
    while ((at = log.find("@@stop\n", at)) != std::string::npos) {
        size_t ram = log.find("@@ram\n", at), stack = log.find("@@stack\n", at), end = log.find("@@end\n", at);
        if (ram == std::string::npos || stack == std::string::npos || end == std::string::npos)
            break;
        TStopState s;
        size_t faults = log.find("@@faults\n", at);
        if (faults == std::string::npos || faults > ram)
            faults = ram;
        size_t sys = log.find("@@sys\n", at);
        if (sys == std::string::npos || sys > faults)
            sys = faults;
        std::istringstream regs(log.substr(at, sys - at));
        std::string line;
        std::smatch m;
        while (std::getline(regs, line))
            if (std::regex_search(line, m, raw) || std::regex_search(line, m, reg))
                s.Regs[m[1]] = uint32_t(std::stoul(m[2], nullptr, 16));
        // The words gdb shows by address ("0xe000ef34:\t0x... 0x...").
        // Memory the debugger cannot reach at this stop (qemu's system
        // control space for unprivileged code) gives none: its address is
        // shown with no words after it (the error goes to stderr, and the
        // next address follows on the same line).
        auto dump = [&](size_t from, size_t to) {
            std::map<uint32_t, uint32_t> words;
            const std::string text = log.substr(from, to - from);
            static const std::regex token(R"(0x([0-9a-f]+)(?:\s+<[^>]*>)?(:?))");
            uint32_t at = 0;
            bool inDump = false;
            for (std::sregex_iterator it(text.begin(), text.end(), token), end; it != end; ++it) {
                const uint32_t v = uint32_t(std::stoul((*it)[1], nullptr, 16));
                if ((*it)[2].length()) {
                    at = v;
                    inDump = true;
                } else if (inDump && (*it)[1].length() == 8) {
                    words[at] = v;
                    at += 4;
                }
            }
            return words;
        };
        auto values = [](const std::map<uint32_t, uint32_t> &words) {
            std::vector<uint32_t> out;
            for (auto &[at, w] : words)
                out.push_back(w);
            return out;
        };
        if (plan.System) {
            auto words = dump(sys, faults);
            const std::pair<const char *, uint32_t> registers[] = {
                {"icsr", 0xE000ED04}, {"fpccr", 0xE000EF34}, {"fpcar", 0xE000EF38}};
            for (auto [name, at] : registers)
                if (words.count(at))
                    s.Regs[name] = words[at];
        }
        if (plan.Faults) {
            auto words = dump(faults, ram);
            for (size_t k = 0; k < std::size(FaultNames); ++k)
                if (FaultNames[k] && words.count(FaultRegisters + 4 * uint32_t(k)))
                    s.Regs[FaultNames[k]] = words[FaultRegisters + 4 * uint32_t(k)];
        }
        s.Ram = values(dump(ram, stack));
        s.Stack = values(dump(stack, end));
        out.push_back(s);
        at = end;
    }
    return out;
}

// The same plan on the simulated target, through the pod's debug commands.
class TOurCore {
public:
    explicit TOurCore(const TPlan &plan) : plan_(plan), chip_(*FindArmDevice(plan.Device))
    {
        chip_.Complain = [this](const std::string &s) { Log += s + "\n"; };
        chip_.PreloadFlash(0, ArmImage(plan.Program));
        Cmd(armcmd::ResetCore, {0xFF, 0xFF, 0xFF, 0xFF});
        auto sym = ArmSymbols(plan.Program);
        std::vector<uint32_t> words;
        for (auto &b : plan.Breaks) {
            uint32_t a = sym.at(b), bit = (a & 2) ? 0x80000000u : 0x40000000u;
            bool merged = false;
            for (uint32_t &w : words)
                if ((w & 0x1FFFFFFC) == (a & 0x1FFFFFFC)) {
                    w |= bit;
                    merged = true;
                }
            if (!merged)
                words.push_back((a & 0x1FFFFFFC) | bit | 1);
        }
        Bytes p{0, uint8_t(words.size())};
        for (uint32_t w : words)
            Put(p, w);
        Cmd(armcmd::BreakComparators, p);
    }
    std::vector<TStopState> Run()
    {
        std::vector<TStopState> out;
        for (auto &a : plan_.Actions) {
            if (a == "continue") {
                Cmd(armcmd::RunCore, {0});
                orlo::test::WaitUntil([&] { return (Word(Cmd(armcmd::ReadDebugStatus, {}), 0) & (1u << 17)) != 0; });
            } else {
                Cmd(armcmd::StepCore, {});
            }
            out.push_back(State());
        }
        return out;
    }
    std::string Log;

private:
    static void Put(Bytes &b, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    }
    static uint32_t Word(const Bytes &b, size_t k)
    {
        return k * 4 + 4 > b.size() ? 0
                                    : uint32_t(b[4 * k]) | b[4 * k + 1] << 8 | b[4 * k + 2] << 16 |
                                          uint32_t(b[4 * k + 3]) << 24;
    }
    Bytes Cmd(uint8_t code, Bytes params)
    {
        return chip_.MonitorCommand(code, params.data(), int(params.size())).value_or(Bytes{});
    }
    std::vector<uint32_t> Memory(uint32_t address, int words)
    {
        Bytes p{uint8_t(words)};
        Put(p, address);
        Bytes b = Cmd(armcmd::ReadMemoryBlock, p);
        std::vector<uint32_t> out;
        for (int k = 0; k < words; ++k)
            out.push_back(Word(b, size_t(k)));
        return out;
    }
    TStopState State()
    {
        TStopState s;
        Bytes a = Cmd(armcmd::ReadCoreRegisters, {1, 0}), b = Cmd(armcmd::ReadCoreRegisters, {0, 1});
        for (int r = 0; r <= 12; ++r)
            s.Regs["r" + std::to_string(r)] = Word(a, size_t(r));
        const char *names[] = {"sp", "lr", "pc", "xpsr"};
        for (int k = 0; k < 4; ++k)
            s.Regs[names[k]] = Word(b, size_t(k));
        s.Regs["control"] = Word(b, 7) >> 24; // the special registers' word: CONTROL in its top byte
        if (plan_.Fpu) {
            Bytes f;
            for (uint8_t part = 0; part < 3; ++part) {
                Bytes q = Cmd(armcmd::ReadFpuRegisters, {1, part});
                f.insert(f.end(), q.begin(), q.end());
            }
            for (int i = 0; i < 32; ++i)
                s.Regs["s" + std::to_string(i)] = Word(f, size_t(i));
            s.Regs["fpscr"] = Word(f, 32);
        }
        if (plan_.System) {
            s.Regs["icsr"] = Memory(0xE000ED04, 1)[0];
            auto fp = Memory(0xE000EF34, 2);
            s.Regs["fpccr"] = fp[0];
            s.Regs["fpcar"] = fp[1];
        }
        if (plan_.Faults) {
            auto words = Memory(FaultRegisters, int(std::size(FaultNames)));
            for (size_t k = 0; k < words.size(); ++k)
                if (FaultNames[k])
                    s.Regs[FaultNames[k]] = words[k];
        }
        s.Ram = Memory(0x20000000, plan_.RamWords);
        s.Stack = Memory(StackWatch(plan_), plan_.StackWords);
        return s;
    }
    const TPlan &plan_;
    TArmChip chip_;
};

class ArmCoreOracle : public ::testing::TestWithParam<TPlan> {};

TEST_P(ArmCoreOracle, EveryStopMatchesQemu)
{
    if (!HaveProgram("qemu-system-arm") || !HaveProgram("gdb-multiarch"))
        GTEST_SKIP() << "qemu-system-arm or gdb-multiarch is not installed";
    const TPlan &plan = GetParam();
    std::string log;
    auto theirs = QemuStops(plan, log);
    ASSERT_EQ(theirs.size(), plan.Actions.size()) << log;
    // qemu's values where it departs from the architecture become the
    // architecture's; each departure a plan names is met somewhere.
    std::vector<int> met(plan.Departures.size(), 0);
    for (TStopState &stop : theirs)
        for (size_t k = 0; k < plan.Departures.size(); ++k) {
            const TDeparture &d = plan.Departures[k];
            auto it = stop.Regs.find(d.Register);
            if (it != stop.Regs.end() && (it->second & d.Qemu) == d.Qemu) {
                it->second = (it->second & ~d.Qemu) | d.Architecture;
                ++met[k];
            }
        }
    for (size_t k = 0; k < plan.Departures.size(); ++k)
        EXPECT_GT(met[k], 0) << "qemu no longer departs in " << plan.Departures[k].Register << ":\n" << log;
    TOurCore core(plan);
    auto ours = core.Run();
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t i = 0; i < theirs.size(); ++i) {
        SCOPED_TRACE("stop " + std::to_string(i) + " after " + plan.Actions[i] + "; pod log:\n" + core.Log);
        ASSERT_TRUE(theirs[i].Regs.count("pc")) << log;
        for (auto &[name, value] : theirs[i].Regs) {
            if (!ours[i].Regs.count(name))
                continue;
            EXPECT_EQ(Hex(ours[i].Regs[name]), Hex(value)) << name;
        }
        EXPECT_EQ(ours[i].Ram, theirs[i].Ram) << "RAM";
        EXPECT_EQ(ours[i].Stack, theirs[i].Stack) << "stack";
        if (::testing::Test::HasFailure())
            break; // the first stop that differs tells
    }
}

const TPlan Plans[] = {
    {"SysTickM3", "systick", "netduino2", "STM32F103RB", {"handler_exit"},
     {"continue", "continue", "continue", "continue"}, false, 2},
    {"SysTickM4F", "systick", "netduinoplus2", "STM32F407VG", {"handler_exit"}, {"continue", "continue", "continue"},
     true, 2},
    {"HardFloat", "hardfloat", "netduinoplus2", "STM32F407VG", {"fault_seen", "compute", "results_stored"},
     Steps(16, {"continue", "continue"}, {"continue"}), true, 8},
    {"ItBlocks", "itblock", "netduino2", "STM32F103RB", {"blocks"}, Steps(26, {"continue"}), false, 2},
    {"BusFaultToHardFault", "busfault", "mps2-an385", "STM32F103RB", {"hard_seen", "bus_seen", "done"},
     {"continue", "continue", "continue"}, false, 8},
    {"FpContextAcrossSvc", "fpcontext", "netduinoplus2", "STM32F407VG", {"thread_ready", "handler_used", "thread_back"},
     {"continue", "continue", "continue"}, true, 5},
    {"CcrTraps", "cputraps", "netduino2", "STM32F103RB", {"usage_seen", "traps_done"}, std::vector<std::string>(9, "continue"),
     false, 6},
    {"SubpriorityInOneGroup", "subprio", "mps2-an386", "STM32F407VG", {"pending_set", "irq1_entry", "irq0_entry", "done"},
     std::vector<std::string>(4, "continue"), true, 5, 8, true},
    {"LazyFpStacking", "lazyfp", "mps2-an386", "STM32F407VG",
     {"svc_entry", "svc_fp", "pendsv_entry", "pendsv_fp", "thread_back"}, std::vector<std::string>(9, "continue"), true, 1,
     56, true},
    {"SvcEscalatedToHardFault", "svcescalate", "mps2-an385", "STM32F103RB", {"hard_seen", "pendsv_back", "done"},
     {"continue", "continue", "continue"}, false, 6, 16},
    {"UnalignedAccessesThatAlwaysFault", "unaligned", "mps2-an385", "STM32F103RB", {"usage_seen", "hard_seen", "done"},
     std::vector<std::string>(10, "continue"), false, 20},
    // The handlers store PSP, MSP, CONTROL and EXC_RETURN where the RAM
    // compare sees them (gdb does not show those registers of qemu's core).
    {"UnprivilegedTaskOnTheProcessStack", "unpriv", "mps2-an386", "STM32F407VG",
     {"svc_seen", "irq_seen", "hard_seen", "strex_done", "done"}, std::vector<std::string>(6, "continue"), true, 48},
    {"SramBitBandAlias", "bitband", "mps2-an386", "STM32F407VG", {"done"}, {"continue"}, true, 8},
    {"StackAlignmentOffAndOn", "stkalign", "mps2-an386", "STM32F407VG", {"svc_seen", "done"},
     {"continue", "continue", "continue"}, true, 6, 16},
    {"InterruptInsideAnItBlock", "itirq", "mps2-an386", "STM32F407VG", {"irq_seen", "done"}, {"continue", "continue"},
     true, 3},
    {"MpuRegionsFaultAStoreAndAFetch", "mpu", "mps2-an386", "STM32F407VG", {"mem_seen", "done"},
     {"continue", "continue", "continue"}, true, 12},
    // A fault in the first slot of an IT block: the frame keeps the block's
    // IT state, and the rest of the block runs under it after the return.
    // The same for CCR's traps of a division by zero and an unaligned load;
    // and no trap for a division whose condition fails.
    {"FaultsInsideItBlocks", "itfault", "mps2-an386", "STM32F407VG", {"fault_seen", "done"},
     std::vector<std::string>(4, "continue"), true, 16, 16, false, true},
    // The same blocks an instruction at a time.
    {"FaultsInsideItBlocksStepped", "itfault", "mps2-an386", "STM32F407VG", {"block1"},
     Steps(40, {"continue"}), true, 16, 16, false, true},
    // Loads into the PC of an even address: INVSTATE at the next fetch, T
    // clear in the frame.
    {"LoadsIntoThePcThatLeaveThumbState", "interwork", "mps2-an386", "STM32F407VG", {"usage_seen", "done"},
     std::vector<std::string>(6, "continue"), true, 16, 16, false, true},
    {"LoadsIntoThePcThatLeaveThumbStateStepped", "interwork", "mps2-an386", "STM32F407VG", {"leave_thumb"},
     Steps(90, {"continue"}), true, 16, 16, false, true},
    // MVFR0 and MVFR1, and floating-point instructions with and without
    // FPCCR.ASPEN.
    {"FpWithoutAutomaticStatePreservation", "fpnoaspen", "mps2-an386", "STM32F407VG",
     {"fp_off", "fp_on", "svc_seen", "done"}, std::vector<std::string>(5, "continue"), true, 12, 28, true, true},
    {"FpWithoutAutomaticStatePreservationStepped", "fpnoaspen", "mps2-an386", "STM32F407VG", {"fp_off"},
     Steps(40, {"continue"}), true, 12, 28, true, true},
    // Stacking and unstacking that the MPU does not allow.
    {"StackingAndUnstackingUnderTheMpu", "mpustack", "mps2-an386", "STM32F407VG", {"mem_seen", "svc_seen", "done"},
     std::vector<std::string>(4, "continue"), true, 128, 16, false, true},
    {"StackingAndUnstackingUnderTheMpuStepped", "mpustack", "mps2-an386", "STM32F407VG", {"task"},
     Steps(110, {"continue"}), true, 128, 16, false, true},
    // Stacking and unstacking where no device answers: BusFault STKERR and
    // UNSTKERR, and both escalated to HardFault with BusFault disabled.
    {"StackingAndUnstackingBusErrors", "stkerr", "mps2-an386", "STM32F407VG",
     {"bus_seen", "svc_seen", "hard_seen", "done"}, std::vector<std::string>(9, "continue"), true, 44, 16, false, true},
    {"StackingAndUnstackingBusErrorsStepped", "stkerr", "mps2-an386", "STM32F407VG", {"task"},
     Steps(150, {"continue"}), true, 44, 16, false, true},
    // The MPU on PUSH, POP, VPUSH and VPOP: DACCVIOL with MSTKERR.
    {"MpuOnPushPopAndVpush", "mpupush", "mps2-an386", "STM32F407VG", {"mem_seen", "done"},
     std::vector<std::string>(5, "continue"), true, 24, 16, false, true},
    {"MpuOnPushPopAndVpushStepped", "mpupush", "mps2-an386", "STM32F407VG", {"task"},
     Steps(120, {"continue"}), true, 24, 16, false, true},
    // Lazy floating-point state preservation the MPU does not allow
    // (MLSPERR), taken before the floating-point instruction runs.
    {"LazyFpPreservationUnderTheMpu", "lazympu", "mps2-an386", "STM32F407VG", {"svc_fp", "mem_seen", "svc_seen", "done"},
     std::vector<std::string>(5, "continue"), true, 24, 16, false, true},
    {"LazyFpPreservationUnderTheMpuStepped", "lazympu", "mps2-an386", "STM32F407VG", {"task"},
     Steps(110, {"continue"}), true, 24, 16, false, true},
    // SHCSR's pending bits, MSR CONTROL in handler mode, a return with T
    // clear in the stacked xPSR, an EXC_RETURN value branched to in thread
    // mode.
    {"ExceptionReturnAndControl", "excreturn", "mps2-an386", "STM32F407VG",
     {"svc_seen", "usage_seen", "mem_seen", "done"}, std::vector<std::string>(4, "continue"), true, 12, 16, false,
     true},
    // Stepped up to the branch to the EXC_RETURN value (a step of which
    // takes the fault at once here, where the core ends the step at
    // FFFFFFF8h and faults with the next).
    {"ExceptionReturnAndControlStepped", "excreturn", "mps2-an386", "STM32F407VG", {"pended"},
     Steps(51, {"continue"}), true, 12, 16, false, true},
    // FPCA follows the floating-point instructions with ASPEN set again
    // after a round of the same code with ASPEN clear.
    {"AspenSetAfterARoundWithout", "aspenloop", "mps2-an386", "STM32F407VG", {"svc_seen", "round_back", "done"},
     std::vector<std::string>(5, "continue"), true, 12, 32, true, true},
    {"AspenSetAfterARoundWithoutStepped", "aspenloop", "mps2-an386", "STM32F407VG", {"round"},
     Steps(60, {"continue"}), true, 12, 32, true, true},
    // The same round of floating-point code with ASPEN clear, set, clear
    // and set, the round writing FPCCR itself: FPCA, the frame and FPSCR
    // follow ASPEN in every round.
    {"AspenEveryOtherRound", "aspenround", "mps2-an386", "STM32F407VG", {"svc_seen", "round_back", "done"},
     std::vector<std::string>(9, "continue"), true, 32, 32, true, true},
    {"AspenEveryOtherRoundStepped", "aspenround", "mps2-an386", "STM32F407VG", {"round"},
     Steps(130, {"continue"}), true, 32, 32, true, true},
    // Instructions inside IT blocks fetched from an execute-never region:
    // IACCVIOL whether their condition fails or passes, the block's IT
    // state stacked.
    {"ExecuteNeverInsideItBlocks", "xnit", "mps2-an386", "STM32F407VG", {"mem_seen", "failed_back", "done"},
     std::vector<std::string>(4, "continue"), true, 12, 16, false, true},
    {"ExecuteNeverInsideItBlocksStepped", "xnit", "mps2-an386", "STM32F407VG", {"first_call"},
     Steps(80, {"continue"}), true, 12, 16, false, true},
    // VLDR, VPUSH and VPOP of an unprivileged task whose access the MPU
    // does not allow, each the first floating-point instruction of a new
    // context: the unit's checks before the access start the context, and
    // the fault stacks an extended frame (below the region, where a basic
    // frame would take MSTKERR), the floating-point room kept lazily.
    {"FpAccessFaultInANewContext", "fpfault", "mps2-an386", "STM32F407VG", {"mem_seen", "done"},
     std::vector<std::string>(4, "continue"), true, 128, 16, true, true, {FpccrBit10}},
    {"FpAccessFaultInANewContextStepped", "fpfault", "mps2-an386", "STM32F407VG", {"task"},
     Steps(80, {"continue"}), true, 128, 16, true, true, {FpccrBit10}},
    // A return to a frame with T clear at a halfword: INVSTATE there, the
    // handler sets T and the task runs on.
    {"ReturnWithTClearToAHalfword", "tclear", "mps2-an386", "STM32F407VG", {"usage_seen", "done"},
     {"continue", "continue"}, true, 12, 16, false, true, {InvStateAtAHalfword}},
    {"ReturnWithTClearToAHalfwordStepped", "tclear", "mps2-an386", "STM32F407VG", {"svc_handler"},
     Steps(20, {"continue"}), true, 12, 16, false, true, {InvStateAtAHalfword}},
};

INSTANTIATE_TEST_SUITE_P(Programs, ArmCoreOracle, ::testing::ValuesIn(Plans),
                         [](const auto &info) { return std::string(info.param.Name); });

} // namespace
