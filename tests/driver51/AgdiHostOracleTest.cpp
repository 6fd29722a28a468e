// 1000 single steps of the driver tests' program through libVSK_51.so on
// orlo-podsim's simulated 8051, compared with s51 (sdcc-ucsim) step by step:
// PC, A, B, PSW, SP, DPTR and R0-R7 of the selected bank.
#include "AgdiTestSupport.h"
#include "support/S51Output.h"

#include <gtest/gtest.h>

#include <array>
#include <regex>
#include <sstream>

using namespace orlo::test;

namespace {

struct State {
    unsigned pc = 0, a = 0, b = 0, psw = 0, sp = 0, dptr = 0;
    std::array<unsigned, 8> r{};
    bool operator==(const State &) const = default;
};

std::string Show(const State &s)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, "PC=%04X A=%02X B=%02X PSW=%02X SP=%02X DPTR=%04X R=%02X %02X %02X %02X %02X %02X %02X %02X",
                  s.pc, s.a, s.b, s.psw, s.sp, s.dptr, s.r[0], s.r[1], s.r[2], s.r[3], s.r[4], s.r[5], s.r[6], s.r[7]);
    return buf;
}

std::vector<State> RunS51(const TempDir &dir, const std::string &ihx, int steps)
{
    std::string cmds = "file \"" + ihx + "\"\nfill iram 0 0xff 0\n";
    for (int i = 0; i < steps; ++i)
        cmds += "step\ndump /h iram 0 0xff 16\ndump /h sfr 0x80 0xff 16\n";
    cmds += "quit\n";
    auto cmdPath = dir / "s51.cmd";
    WriteFileText(cmdPath, cmds);
    auto r = RunProgram("s51", {"-t", "C52", "-b", "-q", "-C", cmdPath.string()}, {}, 600000);
    std::vector<State> states;
    std::istringstream in(r.out);
    const std::regex stop(R"(^Stop at 0x([0-9a-f]+):)");
    std::array<unsigned, 256> iram{}, sfr{};
    int rows = 0;
    auto finish = [&] {
        if (states.empty())
            return;
        State &s = states.back();
        s.a = sfr[0xE0], s.b = sfr[0xF0], s.psw = sfr[0xD0], s.sp = sfr[0x81];
        s.dptr = sfr[0x83] << 8 | sfr[0x82];
        for (unsigned i = 0; i < 8; ++i)
            s.r[i] = iram[(s.psw & 0x18) + i];
    };
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, stop)) {
            finish();
            states.emplace_back();
            states.back().pc = unsigned(std::stoul(m[1], nullptr, 16));
            rows = 0;
        } else if (const auto row = S51DumpRow(line); row && !states.empty() && rows < 24) {
            for (unsigned i = 0; i < 16; ++i)
                (rows < 16 ? iram[row->Address + i] : sfr[(row->Address + i) & 0xFF]) = row->Bytes[i];
            ++rows;
        }
    }
    finish();
    return states;
}

std::vector<State> RunDriver(const TempDir &dir, const std::string &ihx, int steps)
{
    auto r = RunAgdiHost(dir, "sink\nenum\nhandover\ninit 0100\nload " + ihx + "\ntrace " + std::to_string(steps) + "\n",
                         "--preload current", {}, 600000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<State> states;
    const std::regex line(R"(^state PC=([0-9A-F]{4}) A=([0-9A-F]{2}) B=([0-9A-F]{2}) PSW=([0-9A-F]{2}) SP=([0-9A-F]{2}) DPTR=([0-9A-F]{4}) R=(.*)$)");
    for (const auto &l : r.Lines("state ")) {
        std::smatch m;
        if (!std::regex_match(l, m, line))
            continue;
        State s;
        s.pc = unsigned(std::stoul(m[1], nullptr, 16));
        s.a = unsigned(std::stoul(m[2], nullptr, 16));
        s.b = unsigned(std::stoul(m[3], nullptr, 16));
        s.psw = unsigned(std::stoul(m[4], nullptr, 16));
        s.sp = unsigned(std::stoul(m[5], nullptr, 16));
        s.dptr = unsigned(std::stoul(m[6], nullptr, 16));
        std::istringstream rs(m[7].str());
        for (auto &v : s.r) {
            std::string b;
            rs >> b;
            v = unsigned(std::stoul(b, nullptr, 16));
        }
        states.push_back(s);
    }
    return states;
}

} // namespace

TEST(AgdiHostOracle, ThousandStepsEqualS51)
{
    for (const char *tool : {"s51", "sdas8051", "sdld"})
        if (!HaveProgram(tool))
            GTEST_SKIP() << tool << " is needed";
    TempDir dir;
    std::string error;
    std::string ihx = AssembleFixture(dir, "counter", error);
    ASSERT_FALSE(ihx.empty()) << error;
    const int steps = 1000;
    auto theirs = RunS51(dir, ihx, steps);
    auto ours = RunDriver(dir, ihx, steps);
    ASSERT_EQ(theirs.size(), size_t(steps)) << "s51 output not understood";
    ASSERT_EQ(ours.size(), size_t(steps));
    for (int i = 0; i < steps; ++i)
        ASSERT_EQ(Show(ours[size_t(i)]), Show(theirs[size_t(i)])) << "after step " << i + 1;
}
