// libVSK_ARM.so driven by the test host orlo-agdihost against the simulated
// Cortex-M target of orlo-podsim (--arm), with the counter program built by
// the tree.
#include "driver51/AgdiTestSupport.h"
#include "driverarm/ArmTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>

using namespace orlo::test;

namespace {

HostRun RunArm(const TempDir &dir, const std::string &body, const std::string &device = "STM32F407VG",
               const std::string &prelude = "", const std::string &program = "counter")
{
    std::string script = prelude + "sink\nhandover\ninit 0100\nload " + ArmProgram(program, "hex").string() +
                         "\ninit 040D\n" + body + "\ninit 040C\n";
    auto library = (ProgramPath("orlo-agdihost").parent_path().parent_path() / "lib" / "libVSK_ARM.so").string();
    // The flash holds the program already: the download writes reach flash
    // only through a flash algorithm, which these sessions do not configure.
    return RunAgdiHost(dir, script, "--arm " + device + ArmFlashArgs(dir.path(), program),
                       {"--library", library, "--enum", "EnumUvARM7"});
}

// name=value pairs of a register line.
std::map<std::string, uint32_t> Values(const std::string &line)
{
    std::map<std::string, uint32_t> out;
    std::regex pair(R"((\w+)=([0-9A-F]{8}))");
    for (std::sregex_iterator it(line.begin(), line.end(), pair), end; it != end; ++it)
        out[(*it)[1]] = uint32_t(std::stoul((*it)[2], nullptr, 16));
    return out;
}

std::vector<std::map<std::string, uint32_t>> AllValues(const HostRun &r, const std::string &prefix)
{
    std::vector<std::map<std::string, uint32_t>> out;
    for (auto &l : r.Lines(prefix))
        out.push_back(Values(l));
    return out;
}

class VskArmE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        sym = ArmSymbols("counter");
        ASSERT_TRUE(sym.count("wide_upper")) << "the counter program is not built";
    }
    std::string S(const std::string &name) { return Hex(sym.at(name)); }
    TempDir dir;
    std::map<std::string, uint32_t> sym;
};

TEST_F(VskArmE2e, ConnectLoadsAndResetsFromTheVectorTable)
{
    auto r = RunArm(dir, "symbols\nregs\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.After("init 0100", "init"), "init 0100 result=0");
    EXPECT_FALSE(r.Has("missing export")) << r.out;
    EXPECT_TRUE(r.Has("callback session-info"));
    auto regs = AllValues(r, "regs ");
    ASSERT_EQ(regs.size(), 1u) << r.out;
    EXPECT_EQ(regs[0]["R15"], sym["reset_handler"]);
    EXPECT_EQ(regs[0]["R13"], 0x20004000u);
    EXPECT_FALSE(r.Has("host error")) << r.out;
}

TEST_F(VskArmE2e, GoStopsAtAComparatorWithRegistersFromExecutedCode)
{
    auto r = RunArm(dir, "bp " + S("after_add") + "\ngo\narmregs\nread 20000000 4\ngo\narmregs\nread 20000000 4\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto regs = AllValues(r, "armregs ");
    ASSERT_EQ(regs.size(), 2u) << r.out;
    EXPECT_EQ(regs[0]["PC"], sym["after_add"]);
    EXPECT_EQ(regs[0]["R0"], 1u); // one turn of the loop
    EXPECT_EQ(regs[1]["PC"], sym["after_add"]);
    EXPECT_EQ(regs[1]["R0"], 2u);
    EXPECT_EQ(regs[1]["R2"], 4u); // add.w r2, r0, #3 of the first turn
    auto reads = r.Lines("read result=0");
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_NE(reads[0].find("bytes 00 00 00 00"), std::string::npos); // not yet stored
    EXPECT_NE(reads[1].find("bytes 01 00 00 00"), std::string::npos); // the first turn's store
    EXPECT_EQ(r.After("go", "go"), "go result=0 pc=" + S("after_add"));
    EXPECT_FALSE(r.Has("host error")) << r.out;
}

TEST_F(VskArmE2e, StepsAdvanceByTheRealInstructionLength)
{
    auto r = RunArm(dir, "bp " + S("loop") + "\ngo\nunbp " + S("loop") + "\nstep 1\nstep 1\nstep 1\nstep 1\nstep 1\nstep 1\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto steps = r.Lines("step result=0 pc=");
    ASSERT_EQ(steps.size(), 6u) << r.out;
    uint32_t loop = sym["loop"];
    // adds (2), str (2), add.w (4), nop (2), add.w in the upper halfword (4), eor.w (4).
    uint32_t expected[] = {loop + 2, loop + 4, loop + 8, sym["wide_upper"], sym["after_wide"], sym["loop_end"]};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(steps[i], "step result=0 pc=" + Hex(expected[i])) << "step " << i;
}

// Registers written right after a stop (the go ends by marking the mirror
// stale) are what the host reads back and what the next step runs with:
// through AG_RegAcc and through the register window's edit.
TEST_F(VskArmE2e, RegistersWrittenAfterAStopAreKeptAndRunWith)
{
    auto r = RunArm(dir, "bp " + S("after_add") + "\ngo\nregwrite 0 12345678\nregs\narmregs\nunbp " + S("after_add") +
                             "\nstep 1\narmregs\nread " + Hex(sym["counter"]) + " 4\nbp " + S("after_wide") +
                             "\ngo\nview\nviewset 4 CAFEF00D\nregs\nstep 1\narmregs\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.After("regwrite 0 12345678", "regwrite"), "regwrite result=0");
    auto regs = AllValues(r, "regs ");
    ASSERT_EQ(regs.size(), 2u) << r.out;
    EXPECT_EQ(regs[0]["R0"], 0x12345678u);
    EXPECT_EQ(regs[0]["R15"], sym["after_add"]);
    auto all = AllValues(r, "armregs ");
    ASSERT_EQ(all.size(), 3u) << r.out;
    EXPECT_EQ(all[0]["R0"], 0x12345678u);
    // The step ran "str r0, [r1]" with the written R0.
    EXPECT_EQ(all[1]["PC"], sym["after_add"] + 2);
    EXPECT_EQ(all[1]["R0"], 0x12345678u);
    EXPECT_TRUE(r.Has("read result=0 error=00000000 bytes 78 56 34 12")) << r.out;
    // The window's edit of R4 at after_wide: "eor.w r5, r4, r0" runs with it.
    EXPECT_EQ(r.After("viewset 4 CAFEF00D", "viewset"), "viewset result=1");
    EXPECT_EQ(regs[1]["R4"], 0xCAFEF00Du);
    EXPECT_EQ(all[2]["R4"], 0xCAFEF00Du);
    EXPECT_EQ(all[2]["R5"], 0xCAFEF00Du ^ all[2]["R0"]);
    EXPECT_FALSE(r.Has("host error")) << r.out;
}

// An edit in the register window changes the edited register of the
// registers as they are, whether the window was refreshed before the last
// stop, at it, or never: every other word (the PC included) stays.
TEST_F(VskArmE2e, RegisterWindowEditChangesOnlyTheEditedRegister)
{
    struct TCase {
        const char *Refreshes, *Before;
        uint32_t Pc; // offset from reset_handler
    } const cases[] = {
        {"none", "", 0},
        {"one", "view\nstep 1\n", 2},
        {"two", "view\nstep 1\nview\nstep 1\n", 4},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string("refreshes: ") + c.Refreshes);
        auto r = RunArm(dir, c.Before + std::string("regs\narmregs\nviewset 5 77\narmregs\nview\nstep 1\narmregs\n"));
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.After("viewset 5 77", "viewset"), "viewset result=1") << r.out;
        auto all = AllValues(r, "armregs ");
        ASSERT_EQ(all.size(), 3u) << r.out;
        EXPECT_EQ(all[0]["PC"], sym["reset_handler"] + c.Pc);
        auto edited = all[0];
        edited["R5"] = 0x77;
        EXPECT_EQ(all[1], edited);
        EXPECT_TRUE(r.Has("item 5 group=0 name=\"R5      \" text=\"0x00000077\"")) << r.out;
        // The next step runs from there.
        EXPECT_EQ(all[2]["PC"], sym["reset_handler"] + c.Pc + 2);
        EXPECT_EQ(all[2]["R5"], 0x77u);
        EXPECT_FALSE(r.Has("host error")) << r.out;
    }
}

TEST_F(VskArmE2e, GoAndRunToAddressStopWhereTheHostAsked)
{
    // Go from a breakpoint with one on the next instruction; run to an
    // address that holds a breakpoint with passes left; run to an address
    // while a breakpoint of another kind makes the driver step.
    auto r = RunArm(dir, "bp " + S("loop") + "\ngo\nbp " + S("after_add") + "\ngo\narmregs\nunbp " + S("loop") +
                             "\nunbp " + S("after_add") + "\nbp " + S("after_wide") + " count=5\nuntil " +
                             S("after_wide") + "\narmregs\nunbp " + S("after_wide") + "\nbp 20000000 kind=1\nuntil " +
                             S("after_add") + "\narmregs\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto gos = r.Lines("go result=");
    ASSERT_EQ(gos.size(), 2u) << r.out;
    EXPECT_EQ(gos[1], "go result=0 pc=" + S("after_add"));
    auto untils = r.Lines("until result=");
    ASSERT_EQ(untils.size(), 2u) << r.out;
    EXPECT_EQ(untils[0], "until result=0 pc=" + S("after_wide"));
    EXPECT_EQ(untils[1], "until result=0 pc=" + S("after_add"));
    // Each stop is the first arrival: one more turn of the loop only for
    // the last.
    auto regs = AllValues(r, "armregs ");
    ASSERT_EQ(regs.size(), 3u) << r.out;
    EXPECT_EQ(regs[0]["R0"], 1u);
    EXPECT_EQ(regs[1]["R0"], 1u);
    EXPECT_EQ(regs[2]["R0"], 2u);
    EXPECT_FALSE(r.Has("host error")) << r.out;
}

TEST_F(VskArmE2e, AHostStopEndsAGoThatCountsPassesDown)
{
    // Every arrival at the loop's head stops the core and goes on; the
    // host's stop must end the go, wherever it finds the core.
    auto r = RunArm(dir, "bp " + S("loop") + " count=1000\nstop-when 2 RX 3.84 len\ngo\narmregs\n",
                    "STM32F407VG --trace");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto go = r.Lines("go result=");
    ASSERT_EQ(go.size(), 1u) << r.out;
    EXPECT_EQ(go[0].rfind("go result=0 stop=1 pc=", 0), 0u) << go[0];
    auto regs = AllValues(r, "armregs ");
    ASSERT_EQ(regs.size(), 1u) << r.out;
    // Ended by the stop (when it came depends on the load), not by the
    // passes running out.
    EXPECT_LT(regs[0]["R0"], 1000u);
}

TEST_F(VskArmE2e, TwoBreakpointsInOneComparatorWord)
{
    ASSERT_EQ(sym["loop"] & ~3u, sym["after_add"] & ~3u);
    auto r = RunArm(dir, "bp " + S("loop") + "\nbp " + S("after_add") + "\ngo\ngo\ngo\narmregs\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto gos = r.Lines("go result=");
    ASSERT_EQ(gos.size(), 3u);
    EXPECT_EQ(gos[0], "go result=0 pc=" + S("loop"));
    EXPECT_EQ(gos[1], "go result=0 pc=" + S("after_add"));
    EXPECT_EQ(gos[2], "go result=0 pc=" + S("loop"));
    EXPECT_EQ(AllValues(r, "armregs ").at(0)["R0"], 1u);
}

TEST_F(VskArmE2e, BreakpointOnTheUpperHalfwordOfAWideInstruction)
{
    ASSERT_EQ(sym["wide_upper"] & 2, 2u);
    auto r = RunArm(dir, "bp " + S("wide_upper") + "\ngo\narmregs\nstep 1\narmregs\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto regs = AllValues(r, "armregs ");
    ASSERT_EQ(regs.size(), 2u);
    EXPECT_EQ(regs[0]["PC"], sym["wide_upper"]);
    EXPECT_EQ(regs[0]["R4"], 0u); // stopped before it ran
    EXPECT_EQ(regs[1]["PC"], sym["after_wide"]);
    EXPECT_EQ(regs[1]["R4"], regs[0]["R2"] + 4 * 7);
}

TEST_F(VskArmE2e, RamBreakpointIsPatchedAndHiddenFromReads)
{
    // movs r6, #5; adds r6, #1; adds r6, #1; b . in RAM, started there.
    auto r = RunArm(dir, "write 20001000 05 26 01 36 01 36 FE E7\nregwrite 15 20001001\n"
                         "bp 20001004\ngo\narmregs\nread 20001000 8\nread 20001004 4 4\n"
                         "unbp 20001004\nstep 1\nread 20001004 4 4\narmregs\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto regs = AllValues(r, "armregs ");
    ASSERT_EQ(regs.size(), 2u) << r.out;
    EXPECT_EQ(regs[0]["PC"], 0x20001004u);
    EXPECT_EQ(regs[0]["R6"], 6u);
    auto reads = r.Lines("read result=0");
    ASSERT_EQ(reads.size(), 3u);
    // The patch (BKPT, 00 BE) is not seen through the driver's reads.
    EXPECT_NE(reads[0].find("bytes 05 26 01 36 01 36 FE E7"), std::string::npos) << reads[0];
    EXPECT_NE(reads[1].find("bytes 01 36 FE E7"), std::string::npos) << reads[1];
    EXPECT_NE(reads[2].find("bytes 01 36 FE E7"), std::string::npos) << reads[2];
    EXPECT_EQ(regs[1]["R6"], 7u);
}

TEST_F(VskArmE2e, WrittenMemoryIsSeenInAFreshSessionAndPartialWritesKeepNeighbours)
{
    auto r = RunArm(dir, "write 20002000 11 22 33 44 55 66 77 88\n"
                         "init 040C\nhandover\ninit 0100\n"
                         "write 20002005 AA\nread 20002000 8\n"
                         "init 040C\nhandover\ninit 0100\nread 20002000 8\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto reads = r.Lines("read result=0");
    ASSERT_EQ(reads.size(), 2u) << r.out;
    for (auto &line : reads)
        EXPECT_NE(line.find("bytes 11 22 33 44 55 AA 77 88"), std::string::npos) << line;
}

TEST_F(VskArmE2e, RegisterWindowItemsAndFpuEditsReachTheCore)
{
    auto r = RunArm(dir, "view\nviewset 772 400921FB54442D18\nviewset 1026 f:1.5\nviewset 1027 f:-0.25\n"
                         "viewset 1028 f:123456\nviewset 1544 1\nstep 1\narmregs fpu\nview\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(r.Has("callback register-view groups=5 items=150")) << r.out;
    auto edits = r.Lines("viewset result=");
    ASSERT_EQ(edits.size(), 5u);
    for (auto &e : edits)
        EXPECT_EQ(e, "viewset result=1");
    // After a step the floating-point words come back from the core.
    auto fp = Values(r.Lines("fpregs ").at(0));
    EXPECT_EQ(fp["S6"], 0x54442D18u);
    EXPECT_EQ(fp["S7"], 0x400921FBu);
    EXPECT_EQ(fp["S1"], 0x3FC00000u);
    EXPECT_EQ(fp["S2"], 0xBE800000u);
    EXPECT_EQ(fp["S3"], 0x47F12000u);
    // Items read at their byte offsets: names padded by group, texts.
    EXPECT_TRUE(r.Has("item 13 group=0 name=\"R13 (SP)\" text=\"0x20004000\""));
    EXPECT_TRUE(r.Has("item 17 group=1 name=\"MSP     \" text=\"0x20004000\""));
    EXPECT_TRUE(r.Has("item 35 group=2 name=\"CONTROL  \" text=\"0  \""));
    EXPECT_TRUE(r.Has("item 48 group=3 name=\"Mode        \" text=\"Thread\""));
    EXPECT_TRUE(r.Has("item 772 group=4 name=\"D3          \" text=\"0x400921FB54442D18\" changed=1"));
    EXPECT_TRUE(r.Has("item 1026 group=4 name=\"S1          \" text=\" 1.5\""));
    EXPECT_TRUE(r.Has("item 1027 group=4 name=\"S2          \" text=\"-0.25\""));
    EXPECT_TRUE(r.Has("item 1028 group=4 name=\"S3          \" text=\" 1.234560E+5\""));
    EXPECT_TRUE(r.Has("item 1544 group=4 name=\"RMode       \" text=\"RP\" changed=1")) << r.out;
    EXPECT_FALSE(r.Has("item 261 ")) << "the Cortex-M4 view has no Q item";
}

// The rounding mode edited in the register window is FPSCR bits 23-22 of the
// core, beside the other bits (FZ set first); the window shows its name.
TEST_F(VskArmE2e, RoundingModeEditsReachFpscr)
{
    std::string body = "view\nviewset 1543 1\n";
    for (const char *mode : {"3", "1", "2", "0", "2"})
        body += "viewset 1544 " + std::string(mode) + "\nstep 1\narmregs fpu\nview\n";
    auto r = RunArm(dir, body);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto edits = r.Lines("viewset result=");
    ASSERT_EQ(edits.size(), 6u) << r.out;
    for (auto &e : edits)
        EXPECT_EQ(e, "viewset result=1");
    auto fp = r.Lines("fpregs ");
    auto items = r.Lines("item 1544 ");
    ASSERT_EQ(fp.size(), 5u) << r.out;
    ASSERT_EQ(items.size(), 6u) << r.out;
    const struct {
        uint32_t Fpscr;
        const char *Name;
    } expected[] = {{0x01C00000, "RZ"}, {0x01400000, "RP"}, {0x01800000, "RM"}, {0x01000000, "RN"},
                    {0x01800000, "RM"}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(Values(fp[i])["FPSCR"], expected[i].Fpscr) << fp[i];
        EXPECT_NE(items[i + 1].find("text=\"" + std::string(expected[i].Name) + "\""), std::string::npos)
            << items[i + 1];
    }
}

TEST_F(VskArmE2e, HostStopHaltsARunningGoWithConsistentRegisters)
{
    auto r = RunArm(dir, "stop-after 300\ngo\nread 20000000 4\narmregs\nnotes\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.After("go", "go").find("stop=1"), std::string::npos) << r.out;
    auto regs = AllValues(r, "armregs ").at(0);
    EXPECT_GT(regs["R0"], 1u); // the loop ran many turns
    // The counter in RAM and R0 agree with where the loop stopped.
    auto read = r.Lines("read result=0").at(0);
    uint32_t counter = 0;
    unsigned b[4];
    ASSERT_EQ(std::sscanf(read.c_str() + read.find("bytes ") + 6, "%x %x %x %x", &b[0], &b[1], &b[2], &b[3]), 4);
    counter = b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24;
    EXPECT_LE(regs["R0"] - counter, 1u);
    EXPECT_TRUE(r.Has("notes shutdowns=0"));
}

TEST_F(VskArmE2e, CortexM3HasTheFullViewWithoutFpu)
{
    auto r = RunArm(dir, "view\nregs\n", "STM32F103C8");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(r.Has("callback register-view groups=4 items=37")) << r.out;
    EXPECT_TRUE(r.Has("item 261 group=0 name=\"Q       \""));
    EXPECT_FALSE(r.Has("host error")) << r.out;
}

} // namespace

TEST_F(VskArmE2e, CoreTypeChoosesTheRegisterWindow)
{
    struct Case {
        const char *CoreType;
        const char *Callback;
        bool HasBasepri, HasQ;
    } cases[] = {
        {"144", "groups=4 items=30", false, false}, // Cortex-M0: the reduced view
        {"154", "groups=4 items=30", false, false}, // Cortex-R4 too
        {"147", "groups=4 items=37", true, true},   // Cortex-M3 on a core with an FPU: the full view
        {"148", "groups=5 items=150", true, false},
    };
    for (const Case &c : cases) {
        auto r = RunArm(dir, "view\n", "STM32F407VG", std::string("enum -WA") + c.CoreType + "\n");
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_TRUE(r.Has("enum result=7"));
        EXPECT_TRUE(r.Has(std::string("callback register-view ") + c.Callback)) << c.CoreType << r.out;
        EXPECT_EQ(r.Has("item 32 group=2 name=\"BASEPRI  \""), c.HasBasepri) << c.CoreType;
        EXPECT_EQ(r.Has("item 261 group=0 name=\"Q       \""), c.HasQ) << c.CoreType;
        EXPECT_TRUE(r.Has("item 53 group=3 name=\"Elapsed Time\"")) << c.CoreType;
    }
}

TEST_F(VskArmE2e, Arm7WindowShowsTheBanksOfTheCurrentMode)
{
    auto r = RunArm(dir,
                    "view\n"
                    "viewset 256 11\nviewset 8 12345678\nviewset 14 0000AAAA\nviewset 512 AABBCCDD\nview\n"
                    "viewset 256 10\nviewset 512 1\nviewset 513 1\nview\n"
                    "viewset 264 13\nviewset 14 BBBB0000\nviewset 257 1\nviewset 37 5\nviewset 265 1\n"
                    "viewset 15 20001000\nview\nregs\n",
                    "STM32F407VG", "enum -WA176\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(r.Has("callback register-view groups=8 items=110")) << r.out;
    EXPECT_TRUE(r.Has("view groups \"Current\"(open) \"User/System\" \"Fast Interrupt\" \"Interrupt\" "
                      "\"Supervisor\" \"About\" \"Undefined\" \"Internal\"(open)"))
        << r.out;
    std::vector<std::string> views;
    for (size_t at = r.out.find("\nview groups"); at != std::string::npos;) {
        size_t next = r.out.find("\nview groups", at + 1);
        views.push_back(r.out.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    ASSERT_EQ(views.size(), 4u) << r.out;
    // fresh: every register 0; mode 0 has no name and no SPSR
    EXPECT_NE(views[0].find("item 37 group=7 name=\"Mode        \" text=\"UNKNOW\""), std::string::npos) << views[0];
    EXPECT_NE(views[0].find("item 512 group=0 name=\"SPSR    \" text=\"--------\""), std::string::npos);
    EXPECT_NE(views[0].find("item 15 group=7 name=\"PC $        \""), std::string::npos);
    EXPECT_NE(views[0].find("item 16 group=2 name=\"R8      \" text=\"0x00000000\""), std::string::npos);
    EXPECT_NE(views[0].find("item 1801 group=6 name=\"        \" text=\"\""), std::string::npos);
    // FIQ: R8-R14 and SPSR are the FIQ bank's
    EXPECT_NE(views[1].find("item 37 group=7 name=\"Mode        \" text=\"FIQ\""), std::string::npos) << views[1];
    EXPECT_NE(views[1].find("item 8 group=0 name=\"R8      \" text=\"0x12345678\" changed=1"), std::string::npos);
    EXPECT_NE(views[1].find("item 8 group=1 name=\"R8      \" text=\"0x12345678\""), std::string::npos);
    EXPECT_NE(views[1].find("item 16 group=2 name=\"R8      \" text=\"0x12345678\""), std::string::npos);
    EXPECT_NE(views[1].find("item 22 group=2 name=\"R14 (LR)\" text=\"0x0000AAAA\""), std::string::npos);
    EXPECT_NE(views[1].find("item 512 group=0 name=\"SPSR    \" text=\"0xAABBCCDD\""), std::string::npos);
    EXPECT_NE(views[1].find("item 768 group=2 name=\"SPSR    \" text=\"0xAABBCCDD\""), std::string::npos);
    EXPECT_NE(views[1].find("item 264 group=0 name=\"M       \" text=\"0x11\""), std::string::npos);
    // User: the unbanked registers, no SPSR (its edits change nothing)
    EXPECT_NE(views[2].find("item 8 group=0 name=\"R8      \" text=\"0x00000000\""), std::string::npos) << views[2];
    EXPECT_NE(views[2].find("item 512 group=0 name=\"SPSR    \" text=\"--------\""), std::string::npos);
    EXPECT_NE(views[2].find("item 768 group=2 name=\"SPSR    \" text=\"0xAABBCCDD\""), std::string::npos);
    EXPECT_NE(views[2].find("item 37 group=7 name=\"Mode        \" text=\"User\""), std::string::npos);
    // the mode field set to Supervisor, then its banked LR and the N bit
    EXPECT_NE(views[3].find("item 37 group=7 name=\"Mode        \" text=\"Supervisor\""), std::string::npos)
        << views[3];
    EXPECT_NE(views[3].find("item 14 group=0 name=\"R14 (LR)\" text=\"0xBBBB0000\""), std::string::npos);
    EXPECT_NE(views[3].find("item 26 group=4 name=\"R14 (LR)\" text=\"0xBBBB0000\""), std::string::npos);
    EXPECT_NE(views[3].find("item 22 group=2 name=\"R14 (LR)\" text=\"0x0000AAAA\""), std::string::npos);
    EXPECT_NE(views[3].find("item 256 group=0 name=\"CPSR    \" text=\"0x80000013\""), std::string::npos);
    EXPECT_NE(views[3].find("item 257 group=0 name=\"N       \" text=\"1  \""), std::string::npos);
    EXPECT_NE(views[3].find("item 15 group=7 name=\"PC $        \" text=\"0x20001000\""), std::string::npos);
    auto edits = r.Lines("viewset result=");
    ASSERT_EQ(edits.size(), 13u);
    for (size_t i = 0; i < edits.size(); ++i)
        EXPECT_EQ(edits[i], i == 11 ? "viewset result=0" : "viewset result=1") << "edit " << i;
    // R15 of the window is the program counter
    EXPECT_EQ(Values(r.Lines("regs ").at(0))["R15"], 0x20001000u) << r.out;
}

TEST_F(VskArmE2e, SettingsDialogBuildsTheSettingsFromTheProjectFile)
{
    const std::string project = (dir / "Blinky_Target 1").string();
    std::filesystem::copy_file(Fixture("armproject/Blinky.uvprojx"), dir / "Blinky.uvprojx");
    std::string script = "sink\nproject " + project + "\ncap 2 ok\ncap 1 ok -O7 -WD3\n"
                         "cap 1 cancel -O7 -WD3\ncap 1 ok -O7 -WD3 -WI\"STM32F103C8\" -WV\"STMicroelectronics\""
                         " -WK\"Keil.STM32F1xx_DFP.2.3.0\" -WY\"Cortex-M3\" -Z0\"Flash\" -Q0\"STM32F10x_128.FLM\"\n"
                         "project /nowhere/None_Target 1\ncap 110 ok -WJ2 -WD9\ncap 100 ok\ncap 3 ok\n";
    auto library = (ProgramPath("orlo-agdihost").parent_path().parent_path() / "lib" / "libVSK_ARM.so").string();
    auto r = RunAgdiHost(dir, script, "--arm STM32F103C8", {"--library", library, "--enum", "EnumUvARM7"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto caps = r.Lines("cap result=");
    ASSERT_EQ(caps.size(), 7u) << r.out;
    EXPECT_EQ(caps[0], "cap result=7 options=\"\"");
    // another device than the project's: the project's settings, its family's reset kind
    EXPECT_NE(caps[1].find("cap result=1 options=\" -O32768 -F7 "), std::string::npos) << caps[1];
    for (const char *part : {" -Z0\"Flash\" -Q0\"STM32F10x_128.FLM\" -J00 -L008000000 -N000020000 -M000000000",
                             " -WP\"/opt/keil/C51/Flash\" -WI\"STM32F103C8\" -WV\"STMicroelectronics\"",
                             " -WK\"Keil.STM32F1xx_DFP.2.3.0\" -WY\"Cortex-M3\" -WZ12000000 -WH",
                             " -WS0100 -WD7",
                             " -WT1 ", " -AB20000000 -AS00001000"})
        EXPECT_NE(caps[1].find(part), std::string::npos) << part << "\n" << caps[1];
    EXPECT_EQ(caps[2], "cap result=0 options=\"-O7 -WD3\"");
    // the project's device named: the option text's settings stay
    EXPECT_NE(caps[3].find("cap result=1 options=\" -O7 -F7 "), std::string::npos) << caps[3];
    EXPECT_NE(caps[3].find(" -WD3 "), std::string::npos) << caps[3];
    EXPECT_NE(caps[3].find(" -AS00000800"), std::string::npos) << caps[3];
    // no project file: the option text alone, clamped (SPD runs at 1M)
    EXPECT_NE(caps[4].find(" -WI\"\" "), std::string::npos) << caps[4];
    EXPECT_NE(caps[4].find(" -WD6 "), std::string::npos) << caps[4];
    EXPECT_NE(caps[4].find(" -WJ2 "), std::string::npos) << caps[4];
    EXPECT_EQ(caps[5], "cap result=1 options=\"\"");
    EXPECT_EQ(caps[6], "cap result=0 options=\"\"");
    EXPECT_FALSE(r.Has("host error")) << r.out;
}

// The host's questions and hand-overs: the features of a connect, the
// record that AG_Init 0x0418 adjusts by its word 1, an address without an
// attribute word, and the shutdown notice of the session's end.
TEST_F(VskArmE2e, HostInterfaceAnswers)
{
    auto r = RunArm(dir,
                    "feature 1\nfeature 2\nfeature 6\nfeature 7\nfeature 12\nfeature 13\n"
                    "initrec 0418 0 5 0 0 0 0 0 0 3\ninitrec 0418 0 6 0 7 0 0 0 0 1\n"
                    "initrec 0418 1 2 0 7 0 0 0 0 3\ninitrec 0418 0 3 0 7 0 0 0 0 3\ninitrec 0418 0 5\n"
                    "init 0322\ninit 0415\ninit 0313\n"
                    "bpinfo 1 60000000\nbpinfo 7 60000000\nbpinfo 8 60000000\nbpinfo 1 " +
                        S("loop") + "\nnotes\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    for (auto [n, v] : {std::pair{1, 1}, {2, 0}, {6, 0}, {7, 1}, {12, 1}, {13, 0}})
        EXPECT_TRUE(r.Has("feature " + std::to_string(n) + " = " + std::to_string(v))) << n << r.out;
    auto recs = r.Lines("initrec 0418 ");
    ASSERT_EQ(recs.size(), 5u) << r.out;
    EXPECT_EQ(recs[0], "initrec 0418 result=0 00000004 00000005 00000000 00000020 00000000 00000000 00000000 00000000 00000002 00000000");
    EXPECT_EQ(recs[1], "initrec 0418 result=0 00000004 00000006 00000000 00000020 00000000 00000000 00000000 00000000 00000000 00000000");
    EXPECT_EQ(recs[2], "initrec 0418 result=0 00000005 00000002 00000000 00000007 00000000 00000000 00000000 00000000 00000002 00000000");
    EXPECT_EQ(recs[3], "initrec 0418 result=0 00000000 00000003 00000000 00000007 00000000 00000000 00000000 00000000 00000003 00000000");
    EXPECT_EQ(r.After("init 0322", "init"), "init 0322 result=0");
    EXPECT_EQ(r.After("init 0415", "init"), "init 0415 result=0");
    EXPECT_EQ(r.After("init 0313", "init"), "init 0313 result=0");
    EXPECT_EQ(r.After("bpinfo 1 60000000", "bpinfo"), "bpinfo 1 = 80000000");
    EXPECT_EQ(r.After("bpinfo 7 60000000", "bpinfo"), "bpinfo 7 = 80000000");
    EXPECT_EQ(r.After("bpinfo 8 60000000", "bpinfo"), "bpinfo 8 = 80000000");
    EXPECT_EQ(r.After("bpinfo 1 " + S("loop"), "bpinfo"), "bpinfo 1 = 00000000");
    EXPECT_TRUE(r.Has("notes shutdowns=0")) << r.out;
    // The session's end closes the link and tells the host, once.
    EXPECT_EQ(r.Lines("post message=").size(), 1u) << r.out;
    EXPECT_EQ(r.out.rfind("post message="), r.out.find("post message=", r.out.find("> init 040C")));
    EXPECT_FALSE(r.Has("message 8 ")) << r.out;
}

// allreg hands the library a buffer that holds the record of its code: the
// 33 words of code 26 arrive whole (they are the words armregs fpu shows),
// and a code whose record the host does not know is refused before the
// library could write past a buffer.
TEST_F(VskArmE2e, AllRegHoldsEachRecordAndRefusesUnknownCodes)
{
    auto r = RunArm(dir, "bp " + S("after_add") + "\ngo\narmregs fpu\nallreg 1\nallreg 26\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto words = [](const std::string &line) {
        std::vector<std::string> out;
        std::regex word(R"((?:^|[ =])([0-9A-F]{8})(?= |$))");
        for (std::sregex_iterator it(line.begin(), line.end(), word), end; it != end; ++it)
            out.push_back((*it)[1]);
        return out;
    };
    const std::string all1 = r.After("allreg 1", "allreg words="), all26 = r.After("allreg 26", "allreg words=");
    ASSERT_EQ(all1.rfind("allreg words=23 ", 0), 0u) << r.out;
    ASSERT_EQ(all26.rfind("allreg words=33 ", 0), 0u) << r.out;
    EXPECT_EQ(words(all1), words(r.Lines("armregs result=0").at(0))) << r.out;
    EXPECT_EQ(words(all26), words(r.Lines("fpregs result=0").at(0))) << r.out;

    auto refused = RunArm(dir, "allreg 27\n");
    EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
    EXPECT_TRUE(refused.Has("error: line ")) << refused.out;
    EXPECT_TRUE(refused.Has("allreg: code 27 has no register record this host knows")) << refused.out;
    EXPECT_FALSE(refused.Has("allreg result=")) << refused.out;
}

// The dwtpc program sets a DWT PC watchpoint on `watched` itself; a
// breakpoint on the same instruction stops the first go before it runs.
// The next go steps off the breakpoint first: that step runs the
// instruction, the watchpoint halts the core after it, and the go ends
// there, as it would in a run (DFSR.DWTTRAP tells it from the step's own
// end), instead of running on to `done`.
TEST_F(VskArmE2e, AWatchpointOnABreakpointsInstructionStopsTheGoThatStepsOffIt)
{
    const auto dwt = ArmSymbols("dwtpc");
    const std::string watched = Hex(dwt.at("watched") & ~1u);
    auto r = RunArm(dir, "bp " + watched + "\ngo\ngo\nread E000ED30 4\n", "STM32F407VG", "", "dwtpc");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto goes = r.Lines("go result=0 pc=");
    ASSERT_EQ(goes.size(), 2u) << r.out;
    EXPECT_EQ(goes[0], "go result=0 pc=" + watched);
    EXPECT_EQ(goes[1], "go result=0 pc=" + Hex(dwt.at("after_match") & ~1u)) << r.out;
    EXPECT_TRUE(r.Has("read result=0 error=00000000 bytes 04 00 00 00")) << r.out; // DFSR.DWTTRAP
}

// regwrite's index is decimal: 15 and 1280 are the PC, 16 is no register
// of the ARM library and is refused before the library is asked.
TEST_F(VskArmE2e, RegwriteIndexesAreDecimal)
{
    auto r = RunArm(dir, "regwrite 15 " + S("after_add") + "\nregs\nregwrite 1280 " + S("after_wide") + "\nregs\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto regs = AllValues(r, "regs ");
    ASSERT_EQ(regs.size(), 2u) << r.out;
    EXPECT_EQ(regs[0]["R15"], sym["after_add"]);
    EXPECT_EQ(regs[1]["R15"], sym["after_wide"]);
    auto refused = RunArm(dir, "regwrite 16 0\n");
    EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
    EXPECT_TRUE(refused.Has("regwrite: index 16 is no register of the ARM library (0-15, 1280)")) << refused.out;
    EXPECT_FALSE(refused.Has("regwrite result=")) << refused.out;
}

// The pod goes away in the middle of a session: the first call that meets
// the dead link fails, shows the communication error once and tells the
// host once; every later call is refused without a box or a notice.
TEST_F(VskArmE2e, AfterTheLinkFailsEveryCallIsRefusedOnce)
{
    struct TCase {
        const char *First;    // the call that meets the dead link
        const char *Expected; // its answer
    } cases[] = {
        {"read 20000000 4", "read result=2 error=20000000 bytes EE EE EE EE"},
        {"write 20000000 01 02 03 04", "write result=5 error=20000000"},
        // The step before the kill left the registers to be read again.
        {"regs", "regs R0=refused"},
        // A run that could not start is no success, and its PC is not the core's.
        {"step 1", "step result=1"},
        {"go", "go result=1"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.First);
        auto r = RunArm(dir, "keep-going\nstep 1\nkill-pod\n" + std::string(c.First) +
                                 "\nnotes\nbpinfo 1 " + S("loop") + "\nbp " + S("loop") + "\nbpinfo 5\nread 20000000 4\n"
                                 "regs\nhist 0 0 0\nstep 1\nnotes\ninit 0314\n");
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        // Its box and notice come before its answer.
        std::string first = r.out.substr(r.out.find("> " + std::string(c.First), r.out.find("pod killed")));
        EXPECT_EQ(first.find("message 8 \"Communcation error\"\npost message=1101 w=5 l=0\n" + std::string(c.Expected)),
                  first.find('\n') + 1)
            << r.out;
        EXPECT_EQ(r.Lines("message 8 \"Communcation error\"").size(), 1u) << r.out;
        auto notes = r.Lines("notes shutdowns=");
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_EQ(notes[0].substr(0, 17), "notes shutdowns=1");
        EXPECT_EQ(notes[1].substr(0, 17), "notes shutdowns=1");
        EXPECT_EQ(r.After("bpinfo 1 " + S("loop"), "bpinfo"), "bpinfo 1 = 00000000");
        EXPECT_TRUE(r.Has("bp refused")) << r.out;
        EXPECT_EQ(r.After("bpinfo 5", "bpinfo"), "bpinfo 5 = 00000000");
        EXPECT_TRUE(r.Has("read result=1 error=00000000")) << r.out;
        // A download after the failure is refused at once.
        EXPECT_EQ(r.After("init 0314", "init"), "init 0314 result=1");
        EXPECT_FALSE(r.Has("Flash")) << r.out;
    }
}

// The pod killed while the core runs: the go fails with the communication
// error and the session's end, and its PC is not passed off as the core's;
// a later go fails without another box.
TEST_F(VskArmE2e, APodKilledMidRunFailsTheGo)
{
    auto r = RunArm(dir, "keep-going\nkill-after 300\ngo\nnotes\ngo\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(r.Has("message 8 \"Communcation error\"\npost message=1101 w=5 l=0\ngo result=1")) << r.out;
    EXPECT_EQ(r.Lines("go result=1").size(), 2u) << r.out;
    EXPECT_EQ(r.Lines("message 8 ").size(), 1u) << r.out;
    EXPECT_TRUE(r.Has("notes shutdowns=1")) << r.out;
}

// A core that locks up (a fault in the HardFault handler, taken while the
// emulator handles an exception) or loops from fault to fault for good
// leaves a pod that answers: the go ends (by itself, or by the host's
// stop), the registers are read, and the host's end ends the pod.
TEST_F(VskArmE2e, APodWithALockedUpOrFaultLoopingCoreAnswersAndEnds)
{
    ASSERT_TRUE(ArmSymbols("lockup").count("fault_loop")) << "the lockup program is not built";
    struct {
        const char *Name;
        std::string Body;
        uint32_t Pc;
    } cases[] = {
        {"lockup", "go\narmregs\nread 20000000 4\n", 0xFFFFFFFE},
        {"fault loop", "write 20000000 01\nstop-after 500\ngo\narmregs\nread 20000000 4\n", 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir d;
        auto r = RunArm(d, c.Body + "notes\n", "STM32F407VG", "", "lockup");
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        auto regs = AllValues(r, "armregs ");
        ASSERT_EQ(regs.size(), 1u) << r.out;
        if (c.Pc) {
            EXPECT_EQ(Hex(regs[0]["PC"]), Hex(c.Pc)) << r.out;
            EXPECT_TRUE(r.Has("message 2300 ")) << r.out; // the core is locked up
        } else
            EXPECT_NE(r.After("go", "go").find("stop=1"), std::string::npos) << r.out;
        EXPECT_EQ(r.Lines("read result=0").size(), 1u) << r.out;
        EXPECT_TRUE(r.Has("notes shutdowns=0")) << r.out;
    }
}

// The register window's run-time items after a run: the elapsed time from
// the pod's run timer, the cycle count (States) that time makes at the
// core's clock, and those cycles again in microseconds (uSec).
TEST_F(VskArmE2e, TheRegisterWindowShowsTheRunsTimeAndCycles)
{
    auto r = RunArm(dir, "bp " + S("after_add") + "\ngo\nview\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto micros = [&](const std::string &name) -> int64_t {
        std::smatch m;
        std::regex re("item \\d+ group=3 name=\"" + name + " *\" text=\"(\\d+)\\.(\\d{3})us\"");
        if (!std::regex_search(r.out, m, re))
            return -1;
        return std::stoll(m[1].str()) * 1000 + std::stoll(m[2].str()); // nanoseconds
    };
    int64_t elapsed = micros("Elapsed Time"), us = micros("uSec");
    ASSERT_GT(elapsed, 0) << r.out;
    ASSERT_GE(us, 0) << r.out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"re(item 51 group=3 name="States *" text="(\d+)")re"))) << r.out;
    uint64_t states = std::stoull(m[1].str());
    EXPECT_GT(states, 0u) << r.out;
    // The cycles at the default 8 MHz clock, and back in time: the times
    // agree to a cycle (125 ns) and the rounding of the texts.
    EXPECT_EQ(states, uint64_t(elapsed) * 8 / 1000) << r.out;
    EXPECT_NEAR(double(us), double(states) * 125.0, 1.0) << r.out;
    EXPECT_LE(elapsed - us, 126) << r.out;
}

TEST(VskArmFirmwareE2e, WhatTheProgramSendsThroughItsUsartGoesToTheFileOfTheOption)
{
    auto sym = ArmSymbols("firmware");
    ASSERT_TRUE(sym.count("done")) << "the firmware program is not built";
    TempDir dir;
    auto usart = dir / "usart.txt";
    auto library = (ProgramPath("orlo-agdihost").parent_path().parent_path() / "lib" / "libVSK_ARM.so").string();
    auto r = RunAgdiHost(dir,
                         "sink\nhandover\ninit 0100\ninit 040D\nbp " + Hex(sym["done"]) + "\ngo\narmregs\ninit 040C\n",
                         "--arm STM32F103RB" + ArmFlashArgs(dir.path(), "firmware") + " --arm-usart " + usart.string(),
                         {"--library", library, "--enum", "EnumUvARM7"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto lines = r.Lines("armregs ");
    ASSERT_EQ(lines.size(), 1u) << r.out;
    EXPECT_NE(lines[0].find("PC=" + Hex(sym["done"])), std::string::npos) << lines[0];
    // The pod has ended with the host: its file is complete.
    EXPECT_EQ(ReadFileText(usart), "hello from USART1\n");
}
