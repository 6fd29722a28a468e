// 1000 single steps of the driver tests' program through libVSK_51.so on
// orlo-podsim's simulated 8051, compared with s51 (sdcc-ucsim) step by step:
// PC, A, B, PSW, SP, DPTR and R0-R7 of the selected bank. And the SFRs the
// host reads at the stops of a timer and a serial program.
#include "AgdiTestSupport.h"
#include "support/S51Output.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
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

namespace {

// The SFRs compared at each stop (SBUF is not: the core keeps no received byte).
const uint8_t kComparedSfrs[] = {0x80, 0x81, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D,
                                 0x90, 0x98, 0xA0, 0xA8, 0xB0, 0xB8};

using TSfrBlock = std::array<unsigned, 128>; // 80h-FFh

std::string Hex4(unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
    return buf;
}

// tf1Masked: s51 never sets TF1 while timer 1 clocks the serial port (the
// chip does at every overflow), so the serial program's TF1 is not compared.
std::string ShowSfrs(const TSfrBlock &b, bool tf1Masked)
{
    std::string out;
    char buf[16];
    for (uint8_t a : kComparedSfrs) {
        const unsigned mask = a == 0x88 && tf1Masked ? 0x7F : 0xFF;
        std::snprintf(buf, sizeof buf, "%02X=%02X ", a, b[a - 0x80u] & mask);
        out += buf;
    }
    return out;
}

// The program's stop labels (stop1, stop2, ...) in order, from sdas8051's symbol table.
std::vector<unsigned> StopAddresses(const TempDir &dir, const std::string &name)
{
    std::map<int, unsigned> stops;
    const std::string sym = ReadFileText(dir / (name + ".sym"));
    const std::regex label(R"(stop(\d+)\s+([0-9A-F]{6}) R)");
    for (std::sregex_iterator it(sym.begin(), sym.end(), label), end; it != end; ++it)
        stops[std::stoi((*it)[1])] = unsigned(std::stoul((*it)[2], nullptr, 16));
    std::vector<unsigned> out;
    for (auto &[n, a] : stops)
        out.push_back(a);
    return out;
}

// s51: the SFRs after loading, then at each breakpoint the run reaches.
std::vector<TSfrBlock> S51Stops(const TempDir &dir, const std::string &ihx, const std::vector<unsigned> &stops)
{
    std::string cmds = "file \"" + ihx + "\"\nfill iram 0 0xff 0\ndump /h sfr 0x80 0xff 16\n";
    for (unsigned a : stops)
        cmds += "break 0x" + Hex4(a) + "\n";
    for (size_t i = 0; i < stops.size(); ++i)
        cmds += "run\ndump /h sfr 0x80 0xff 16\n";
    cmds += "quit\n";
    auto cmdPath = dir / "s51-sfr.cmd";
    WriteFileText(cmdPath, cmds);
    auto r = RunProgram("s51", {"-t", "C52", "-b", "-q", "-C", cmdPath.string()}, {}, 120000);
    std::vector<TSfrBlock> out;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        const auto row = S51DumpRow(line);
        if (!row)
            continue;
        if (row->Address == 0x80)
            out.emplace_back();
        if (!out.empty() && row->Address >= 0x80)
            for (unsigned i = 0; i < 16; ++i)
                out.back()[row->Address - 0x80 + i] = row->Bytes[i];
    }
    return out;
}

// The driver: the host's DATA read of 80h-FFh after loading, then at each
// breakpoint a go reaches.
std::vector<TSfrBlock> DriverStops(const TempDir &dir, const std::string &ihx, const std::vector<unsigned> &stops)
{
    std::string script = "sink\nenum\nhandover\ninit 0100\nload " + ihx + "\nread F0000080 128\n";
    for (unsigned a : stops)
        script += "bp FF00" + Hex4(a) + "\n";
    for (size_t i = 0; i < stops.size(); ++i)
        script += "go\nread F0000080 128\n";
    auto r = RunAgdiHost(dir, script, "--preload current", {}, 300000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<TSfrBlock> out;
    for (const auto &l : r.Lines("read result=")) {
        EXPECT_EQ(l.rfind("read result=0 ", 0), 0u) << l;
        std::istringstream in(l.substr(l.find(" bytes") + 6));
        TSfrBlock b{};
        for (auto &v : b) {
            std::string w;
            in >> w;
            v = w.empty() ? 0x100 : unsigned(std::stoul(w, nullptr, 16));
        }
        out.push_back(b);
    }
    return out;
}

} // namespace

// The SFRs the host reads through the driver after a reset and at the stops
// of a timer program (TMOD 21h, IE 8Ah, timers in an interrupt routine and
// polled) and a serial program (mode 1 with timer 1, serial interrupt) are
// the target's, as s51 has them at the same breakpoints.
TEST(AgdiHostOracle, SfrsAtStopsEqualS51)
{
    for (const char *tool : {"s51", "sdas8051", "sdld"})
        if (!HaveProgram(tool))
            GTEST_SKIP() << tool << " is needed";
    for (const char *name : {"sfrtimer", "sfrserial"}) {
        SCOPED_TRACE(name);
        const bool serial = std::string(name) == "sfrserial";
        TempDir dir;
        std::string error;
        std::string ihx = AssembleFixture(dir, name, error);
        ASSERT_FALSE(ihx.empty()) << error;
        const auto stops = StopAddresses(dir, name);
        ASSERT_GE(stops.size(), 4u);
        const auto theirs = S51Stops(dir, ihx, stops);
        const auto ours = DriverStops(dir, ihx, stops);
        ASSERT_EQ(theirs.size(), stops.size() + 1) << "s51 output not understood";
        ASSERT_EQ(ours.size(), stops.size() + 1);
        for (size_t i = 0; i < ours.size(); ++i)
            EXPECT_EQ(ShowSfrs(ours[i], serial), ShowSfrs(theirs[i], serial))
                << (i == 0 ? "after the reset" : "at stop " + std::to_string(i));
    }
}
