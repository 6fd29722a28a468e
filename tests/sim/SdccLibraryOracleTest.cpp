// C programs that exercise sdcc's own library (printf with longs and floats,
// software floating point and maths, string functions, qsort and bsearch,
// malloc and free) are built with sdcc in the small and large models and run
// to their end in `orlotool sim` and in s51. Their output, written to XDATA
// (a 16-bit length at 7000h, the text after it) and read back with
// --dump-xdata, must be the same in both, and so must the machine cycles, as
// no peripheral runs. One program sends its output through the serial port
// instead, read with --serial.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace orlo {
namespace {

namespace fs = std::filesystem;
using test::Fixture;
using test::HaveProgram;
using test::ProgramPath;
using test::ReadFileText;
using test::RunProgram;
using test::TempDir;

// The fixture programs write a 16-bit length here, low byte first, then their text. Both
// simulators dump the same 1000h bytes from this address.
constexpr unsigned OutputAddress = 0x7000;
constexpr unsigned OutputSize = 0x1000;

struct RunResult {
    uint64_t cycles = 0;
    std::vector<uint8_t> xdata; // OutputSize bytes from OutputAddress
    // The length is little-endian: dump bytes 05 00 give the five characters from offset 2. Fewer
    // than two bytes gives an empty string. A length past the dump gives a marker string, so the
    // comparison fails with a readable message.
    std::string Text() const
    {
        if (xdata.size() < 2)
            return {};
        const size_t length = xdata[0] | xdata[1] << 8;
        if (length + 2 > xdata.size())
            return "<bad length " + std::to_string(length) + ">";
        return std::string(xdata.begin() + 2, xdata.begin() + 2 + static_cast<long>(length));
    }
};

// Builds program NAME.c of the fixtures in dir; gives the IHX file and the
// address of stop(), where every run ends.
bool Build(const TempDir &dir, const std::string &name, const std::string &model, bool serial, fs::path &ihx,
           unsigned &stop, std::string &error)
{
    // The model is part of the IHX name, so the small and large builds of one program get distinct
    // files.
    const fs::path source = Fixture("sdcc-lib") / (name + ".c");
    ihx = dir / (name + "_" + model + ".ihx");
    std::vector<std::string> args{"-mmcs51", "--model-" + model, "-o", ihx.string(), source.string()};
    // SERIAL_OUT is defined ahead of the other options when the program should print through the
    // serial port instead.
    if (serial)
        args.insert(args.begin(), "-DSERIAL_OUT");
    const auto r = RunProgram("sdcc", args, {}, 300000);
    if (r.exitCode != 0) {
        error = "sdcc: " + r.out + r.err;
        return false;
    }
    // sdcc writes its .map beside the IHX. The regex takes the 8-digit code-space (C:) address on
    // the line for the symbol _stop.
    fs::path map = ihx;
    map.replace_extension(".map");
    std::smatch m;
    const std::string text = ReadFileText(map);
    if (!std::regex_search(text, m, std::regex(R"(C:\s+([0-9A-Fa-f]{8})\s+_stop\s)"))) {
        error = "no _stop in " + map.string();
        return false;
    }
    stop = static_cast<unsigned>(std::stoul(m[1], nullptr, 16));
    return true;
}

// The address is formatted as four lowercase hex digits with 0x, e.g. 0x7000 gives "0x7000" and
// 1A3h gives "0x01a3". Both simulators' command lines take it in this form.
std::string HexAddress(unsigned a)
{
    char s[16];
    std::snprintf(s, sizeof s, "0x%04x", a);
    return s;
}

// Runs the program until the stop address, within a large step limit, and dumps the output area.
// The final register line supplies the cycle count and must show PC at the stop address. Each
// "XDATA" line contributes the hex bytes after its colon, in order.
RunResult RunOurs(const fs::path &ihx, unsigned stop, const std::vector<std::string> &extra = {})
{
    std::vector<std::string> args{"sim", ihx.string(), "--until", HexAddress(stop), "--steps", "200000000",
                                  "--dump-xdata", HexAddress(OutputAddress), std::to_string(OutputSize)};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto r = RunProgram(ProgramPath("orlotool"), args, {}, 600000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    RunResult result;
    std::istringstream in(r.out);
    std::string line;
    const std::regex end(R"(^PC=([0-9A-F]{4}) .* CYC=(\d+)$)");
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_match(line, m, end)) {
            EXPECT_EQ(std::stoul(m[1], nullptr, 16), stop) << "the run did not reach its end";
            result.cycles = std::stoull(m[2]);
        } else if (line.starts_with("XDATA ")) {
            std::istringstream bytes(line.substr(line.find(':') + 1));
            std::string b;
            while (bytes >> b)
                result.xdata.push_back(static_cast<uint8_t>(std::stoul(b, nullptr, 16)));
        }
    }
    return result;
}

// Drives s51 through a command script: load the IHX, break at the stop address, run, dump
// 7000h-7FFFh at 16 bytes a row, then quit. Extra options go before -C so they take effect along
// with the script.
RunResult RunS51(const TempDir &dir, const fs::path &ihx, unsigned stop, const std::vector<std::string> &extra = {})
{
    const fs::path cmd = dir / "s51.cmd";
    test::WriteFileText(cmd, "file \"" + ihx.string() + "\"\nbreak " + HexAddress(stop) + "\nrun\ndump xram " +
                                 HexAddress(OutputAddress) + " " + HexAddress(OutputAddress + OutputSize - 1) +
                                 " 16\nquit\n");
    std::vector<std::string> args{"-t", "C52", "-b", "-q"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-C", cmd.string()});
    const auto r = RunProgram("s51", args, {}, 600000);
    RunResult result;
    std::istringstream in(r.out);
    std::string line;
    const std::regex ticks(R"(^Simulated (\d+) ticks)");
    const std::regex row(R"(^0x([0-9a-f]{4})\s+((?:[0-9a-f]{2} ){0,15}[0-9a-f]{2})\b.*)");
    bool stopped = false;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_search(line, m, ticks)) {
            // s51 reports clock ticks, and a classic 8051 machine cycle is 12 clocks. For example,
            // 120000 ticks gives 10000 cycles, the unit orlotool reports.
            result.cycles = std::stoull(m[1]) / 12;
        } else if (line.find(HexAddress(stop).substr(2) + " ") != std::string::npos && line.starts_with("0x")) {
            stopped = true; // the disassembly line of the stop address
        } else if (std::regex_match(line, m, row)) {
            std::istringstream bytes(m[2].str());
            std::string b;
            while (bytes >> b)
                result.xdata.push_back(static_cast<uint8_t>(std::stoul(b, nullptr, 16)));
        }
    }
    EXPECT_TRUE(stopped) << "s51 did not reach the end:\n" << r.out;
    return result;
}

// Skips rather than fails on machines without sdcc or s51 on the path.
class SdccLibraryOracle : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *tool : {"sdcc", "s51"})
            if (!HaveProgram(tool))
                GTEST_SKIP() << tool << " is not installed";
    }
};

TEST_F(SdccLibraryOracle, ProgramsGiveTheSameOutputAndCyclesAsS51)
{
    const struct {
        const char *name;
        const char *text; // what the program prints
    } programs[] = {
        {"fp", "3.1416 -0.0625 -0.1963\n1 1.4142 2.7183\n2.3026 2.3562\n0.4488 123456\n3141\n"},
        {"sort", "-1200 -8 -3 0 1 5 7 8 42 42 99 31000 \n-1200:0 31000:11 7:6 6:-1 \n"},
        {"text", "123456789 -98765 864197523 75bcd15 27570D4\n-12 40000 beef 777 Q    42|42   |-0042\n"
                 "Hello, 8051 world 17 1\n8051 world|orld\n*******,05 -321 2000000000 cdef\nMIXED.\n"},
        {"heap", "0:- 1:b 2:- 3:d 4:- 5:f 6:- 7:h \n16 no big\n1\n1\n"},
    };
    // Each program is built and run in both memory models, each in its own TempDir.
    for (const auto &p : programs)
        for (const std::string model : {"small", "large"}) {
            SCOPED_TRACE(std::string(p.name) + " " + model);
            TempDir dir;
            fs::path ihx;
            unsigned stop = 0;
            std::string error;
            ASSERT_TRUE(Build(dir, p.name, model, false, ihx, stop, error)) << error;
            const RunResult theirs = RunS51(dir, ihx, stop);
            const RunResult ours = RunOurs(ihx, stop);
            // s51's output is also checked against the known text, so a broken build or fixture is
            // told apart from a difference between the simulators.
            EXPECT_EQ(theirs.Text(), p.text) << "the program itself";
            EXPECT_EQ(ours.Text(), theirs.Text());
            // The lower bound rules out two runs that agree only because both stopped almost at
            // once.
            EXPECT_GT(ours.cycles, 10000u);
            EXPECT_EQ(ours.cycles, theirs.cycles);
        }
}

TEST_F(SdccLibraryOracle, SerialOutputIsTheSameAsS51s)
{
    TempDir dir;
    fs::path ihx;
    unsigned stop = 0;
    std::string error;
    // The same "text" program is built with SERIAL_OUT. Its output goes only to the serial files,
    // so the XDATA results are not used.
    ASSERT_TRUE(Build(dir, "text", "small", true, ihx, stop, error)) << error;
    RunS51(dir, ihx, stop, {"-S", "out=" + (dir / "theirs.txt").string()});
    RunOurs(ihx, stop, {"--serial", (dir / "ours.txt").string()});
    const std::string theirs = ReadFileText(dir / "theirs.txt");
    // Checking the start of s51's file keeps two empty files from passing as equal.
    EXPECT_EQ(theirs.substr(0, 10), "123456789 ");
    EXPECT_EQ(ReadFileText(dir / "ours.txt"), theirs);
}

} // namespace
} // namespace orlo
