// orlotool sim: runs an Intel HEX program on a fresh 8051 core and prints the
// registers.
#include "ToolCommand.h"

#include "common/MemoryImages.h"
#include "common/Platform.h"
#include "link/sim/Sim8051.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

namespace {

const char *const SimUsage =
    "sim FILE.hex [--steps N] [--until ADDR] [--trace] [--raw] [--dump] [--set SPACE:ADDR=BYTE ...]\n"
    "    Loads FILE.hex (data records within 0000h-FFFFh) into a fresh 8051 core, resets it,\n"
    "    applies the --set values (SPACE is DATA, IDATA, SFR, XDATA or CODE; IDATA 80h-FFh is the\n"
    "    upper internal RAM) and runs it with SimRun in batches of 100, or with --raw one SimStep\n"
    "    at a time (no timers, serial port or interrupts). --steps N runs at most N instructions\n"
    "    (default 1, or 10000000 with --until); --until ADDR stops in front of the instruction at\n"
    "    ADDR, after at least one instruction. Numbers are decimal, or hexadecimal with 0x or H.\n"
    "    Output, after each instruction with --trace and once more at the end always, one line\n"
    "      PC=xxxx A=xx B=xx PSW=xx SP=xx DPTR=xxxx R0=xx R1=xx ... R7=xx CYC=n\n"
    "    (R0-R7 of the bank PSW selects; CYC: machine cycles since the reset in decimal, with --raw\n"
    "    the sum of the instructions' cycles), followed\n"
    "    with --dump by 16 lines 'IDATA XX: b0 b1 ... b15' for internal RAM 00h-FFh as indirect\n"
    "    addressing sees it and 8 lines 'SFR XX: b0 ... b15' for 80h-FFh. Hexadecimal is upper-case.\n"
    "    Exit code 0, 1 when the file cannot be read, 2 for bad arguments.";

std::string Hex(unsigned v, int digits)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, v);
    return buf;
}

// Loads the data records of an Intel HEX text into code; false with a message
// on the first bad line.
bool LoadIntelHex(const std::string &text, std::vector<uint8_t> &code, std::string &error)
{
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (line.empty())
            continue;
        auto fail = [&](const std::string &why) {
            error = "line " + std::to_string(lineNo) + ": " + why;
            return false;
        };
        if (line[0] != ':' || line.size() < 11 || (line.size() - 1) % 2 != 0)
            return fail("not an Intel HEX record");
        std::vector<uint8_t> bytes;
        for (size_t i = 1; i < line.size(); i += 2) {
            unsigned v = 0;
            for (size_t k = i; k < i + 2; ++k) {
                const char ch = line[k];
                unsigned digit;
                if (ch >= '0' && ch <= '9')
                    digit = static_cast<unsigned>(ch - '0');
                else if (ch >= 'A' && ch <= 'F')
                    digit = static_cast<unsigned>(ch - 'A' + 10);
                else if (ch >= 'a' && ch <= 'f')
                    digit = static_cast<unsigned>(ch - 'a' + 10);
                else
                    return fail("bad hexadecimal digit");
                v = v * 16 + digit;
            }
            bytes.push_back(static_cast<uint8_t>(v));
        }
        const size_t count = bytes[0];
        if (bytes.size() != count + 5)
            return fail("record length does not match its count");
        unsigned sum = 0;
        for (uint8_t b : bytes)
            sum += b;
        if (sum & 0xFF)
            return fail("bad checksum");
        const unsigned address = static_cast<unsigned>(bytes[1] << 8 | bytes[2]);
        switch (bytes[3]) {
        case 0x00:
            if (address + count > 0x10000)
                return fail("data beyond FFFFh");
            std::copy(bytes.begin() + 4, bytes.begin() + 4 + static_cast<long>(count), code.begin() + address);
            break;
        case 0x01:
            return true;
        case 0x02:
        case 0x04:
            if (count != 2 || bytes[4] != 0 || bytes[5] != 0)
                return fail("data beyond FFFFh");
            break;
        case 0x03:
        case 0x05:
            break;
        default:
            return fail("unknown record type");
        }
    }
    return true;
}

std::string RegisterLine(const orlo::TMemoryImages &m, uint16_t pc, uint64_t cycles)
{
    using namespace orlo::sfr;
    const auto &d = m.DataImage;
    std::string s = "PC=" + Hex(pc, 4) + " A=" + Hex(d[ACC], 2) + " B=" + Hex(d[B], 2) + " PSW=" + Hex(d[PSW], 2) +
                    " SP=" + Hex(d[SP], 2) + " DPTR=" + Hex(d[DPH], 2) + Hex(d[DPL], 2);
    const unsigned bank = d[PSW] & 0x18u;
    for (unsigned r = 0; r < 8; ++r)
        s += " R" + std::to_string(r) + "=" + Hex(d[bank + r], 2);
    return s + " CYC=" + std::to_string(cycles);
}

void PrintDump(const orlo::TMemoryImages &m)
{
    for (unsigned row = 0; row < 256; row += 16) {
        std::string s = "IDATA " + Hex(row, 2) + ":";
        for (unsigned a = row; a < row + 16; ++a)
            s += " " + Hex(a >= 0x80 ? m.UpperIData[a] : m.DataImage[a], 2);
        std::cout << s << '\n';
    }
    for (unsigned row = 0x80; row < 256; row += 16) {
        std::string s = "SFR " + Hex(row, 2) + ":";
        for (unsigned a = row; a < row + 16; ++a)
            s += " " + Hex(m.DataImage[a], 2);
        std::cout << s << '\n';
    }
}

// Applies one SPACE:ADDR=BYTE setting after the reset.
bool ApplySet(const std::string &spec, orlo::TMemoryImages &m)
{
    const auto colon = spec.find(':');
    const auto eq = spec.find('=');
    if (colon == std::string::npos || eq == std::string::npos || eq < colon)
        return false;
    std::string space = spec.substr(0, colon);
    for (char &ch : space)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    long long address = 0, value = 0;
    if (!orlo::tool::ParseNumber(spec.substr(colon + 1, eq - colon - 1), address) ||
        !orlo::tool::ParseNumber(spec.substr(eq + 1), value) || value > 0xFF)
        return false;
    if (space == "DATA" && address <= 0xFF)
        m.DataImage[static_cast<size_t>(address)] = static_cast<uint8_t>(value);
    else if (space == "IDATA" && address <= 0xFF)
        (address >= 0x80 ? m.UpperIData : m.DataImage)[static_cast<size_t>(address)] = static_cast<uint8_t>(value);
    else if (space == "SFR" && address >= 0x80 && address <= 0xFF)
        m.DataImage[static_cast<size_t>(address)] = static_cast<uint8_t>(value);
    else if (space == "XDATA" && address <= 0xFFFF)
        m.XDataImage[static_cast<size_t>(address)] = static_cast<uint8_t>(value);
    else if (space == "CODE" && address <= 0xFFFF)
        m.CodeImage[static_cast<size_t>(address)] = static_cast<uint8_t>(value);
    else
        return false;
    return true;
}

int RunSim(const std::vector<std::string> &argsIn)
{
    std::vector<std::string> args = argsIn;
    auto usage = [] {
        std::cerr << "usage: orlotool " << SimUsage << '\n';
        return 2;
    };
    std::vector<std::string> sets;
    for (;;) {
        std::string s = orlo::tool::TakeOption(args, "--set");
        if (s.empty())
            break;
        sets.push_back(s);
    }
    const std::string stepsText = orlo::tool::TakeOption(args, "--steps");
    const std::string untilText = orlo::tool::TakeOption(args, "--until");
    const bool trace = orlo::tool::TakeFlag(args, "--trace");
    const bool raw = orlo::tool::TakeFlag(args, "--raw");
    const bool dump = orlo::tool::TakeFlag(args, "--dump");
    if (args.size() != 1 || args[0].starts_with("--"))
        return usage();
    std::optional<uint16_t> until;
    if (!untilText.empty()) {
        long long a = 0;
        if (!orlo::tool::ParseNumber(untilText, a) || a > 0xFFFF)
            return usage();
        until = static_cast<uint16_t>(a);
    }
    long long steps = until ? 10000000 : 1;
    if (!stepsText.empty() && !orlo::tool::ParseNumber(stepsText, steps))
        return usage();

    std::vector<uint8_t> bytes;
    if (!orlo::ReadFileBytes(args[0], bytes)) {
        std::cerr << "orlotool sim: cannot read " << args[0] << '\n';
        return 1;
    }
    orlo::TMemoryImages images;
    std::string error;
    if (!LoadIntelHex(std::string(bytes.begin(), bytes.end()), images.CodeImage, error)) {
        std::cerr << "orlotool sim: " << args[0] << ": " << error << '\n';
        return 1;
    }
    orlo::TSim8051 sim(images);
    sim.ResetTarget();
    for (const auto &s : sets)
        if (!ApplySet(s, images)) {
            std::cerr << "orlotool sim: bad --set " << s << '\n';
            return usage();
        }

    std::vector<uint16_t> stops;
    if (until)
        stops.push_back(*until);
    sim.RunBreakList = stops;
    uint64_t rawCycles = 0;
    auto cycles = [&] { return sim.ElapsedCounter + rawCycles; };
    auto print = [&] {
        std::cout << RegisterLine(images, sim.CorePC, cycles()) << '\n';
        if (dump)
            PrintDump(images);
    };
    long long done = 0;
    while (done < steps) {
        if (raw) {
            sim.SimStep();
            rawCycles += sim.InstrCycles;
            ++done;
        } else {
            const auto batch = static_cast<uint16_t>(trace ? 1 : std::min<long long>(100, steps - done));
            sim.SimRunCount = batch;
            sim.SimRun();
            done += batch - sim.SimRunCount;
        }
        if (trace)
            print();
        if (until && sim.CorePC == *until)
            break;
    }
    print();
    return 0;
}

} // namespace

ORLO_TOOL_COMMAND(sim, SimUsage, RunSim)
