// Registers after a go-until through libVSK_ARM.so and the simulated ARM
// target against qemu-system-arm (an STM32F405 board) driven by
// gdb-multiarch, for the same program and stop address.
#include "driver51/AgdiTestSupport.h"
#include "driverarm/ArmTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>

using namespace orlo::test;

namespace {

// Registers at the given stop at `address` under QEMU.
std::map<std::string, uint32_t> QemuRegisters(const std::string &elf, uint32_t address, int stops, std::string &log)
{
    // The breakpoint is set once and each "continue" runs until it is hit again, so `stops` counts
    // arrivals at the address.
    std::vector<std::string> commands = {"break *0x" + Hex(address)};
    for (int i = 0; i < stops; ++i)
        commands.push_back("continue");
    commands.push_back("info registers");
    log = QemuGdb("netduinoplus2", elf, commands);
    std::map<std::string, uint32_t> out;
    // With multiline, ^ matches at every line start, so each "name 0xvalue" row of gdb's register
    // dump yields one entry; only the hex column is kept.
    std::regex line(R"(^(\w+)\s+0x([0-9a-f]+)\s)", std::regex::multiline);
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
        out[(*it)[1]] = uint32_t(std::stoul((*it)[2], nullptr, 16));
    return out;
}

TEST(VskArmOracle, RegistersAfterGoUntilMatchQemu)
{
    if (!HaveProgram("qemu-system-arm") || !HaveProgram("gdb-multiarch"))
        GTEST_SKIP() << "qemu-system-arm or gdb-multiarch is not installed";
    auto sym = ArmSymbols("counter");
    ASSERT_TRUE(sym.count("after_wide"));
    uint32_t stop = sym["after_wide"];
    std::string log;
    // Three stops here match the three `until` commands below, so both sides report the same
    // arrival at after_wide.
    auto q = QemuRegisters(ArmProgram("counter", "elf").string(), stop, 3, log);
    ASSERT_TRUE(q.count("pc")) << log;
    ASSERT_EQ(q["pc"], stop) << log;

    TempDir dir;
    // The script loads the Intel hex image of the same program and goes until the stop address
    // three times before dumping registers.
    std::string script = "sink\nhandover\ninit 0100\nload " + ArmProgram("counter", "hex").string() +
                         "\ninit 040D\nuntil " + Hex(stop) + "\nuntil " + Hex(stop) + "\nuntil " + Hex(stop) +
                         "\narmregs\ninit 040C\n";
    // The library is found two directories above the host program, under lib.
    auto library = (ProgramPath("orlo-agdihost").parent_path().parent_path() / "lib" / "libVSK_ARM.so").string();
    auto r = RunAgdiHost(dir, script, "--arm STM32F407VG" + ArmFlashArgs(dir.path(), "counter"),
                         {"--library", library, "--enum", "EnumUvARM7"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // Exactly one armregs line must be printed, or the pairs below would be parsed from the wrong
    // output.
    auto lines = r.Lines("armregs ");
    ASSERT_EQ(lines.size(), 1u) << r.out;
    std::map<std::string, uint32_t> ours;
    // The driver prints NAME=value with eight uppercase hex digits, unlike gdb's lowercase 0x
    // form.
    std::regex pair(R"((\w+)=([0-9A-F]{8}))");
    for (std::sregex_iterator it(lines[0].begin(), lines[0].end(), pair), end; it != end; ++it)
        ours[(*it)[1]] = uint32_t(std::stoul((*it)[2], nullptr, 16));
    // A register missing from either map reads as 0 through operator[], so it only fails if the
    // other side is nonzero.
    for (int i = 0; i <= 12; ++i) {
        std::string n = "R" + std::to_string(i), g = "r" + std::to_string(i);
        EXPECT_EQ(ours[n], q[g]) << n;
    }
    EXPECT_EQ(ours["SP"], q["sp"]);
    EXPECT_EQ(ours["LR"], q["lr"]);
    EXPECT_EQ(ours["PC"], q["pc"]);
    EXPECT_EQ(ours["xPSR"], q["xpsr"]);
}

} // namespace
