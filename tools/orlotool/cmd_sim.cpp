// orlotool sim: runs an Intel HEX program on a fresh 8051 core and prints the
// registers.
#include "ToolCommand.h"

#include "common/Helpers.h"
#include "mcs51/MemoryImages.h"
#include "common/AtomicFile.h"
#include "common/Platform.h"
#include "sim51/Sim8051.h"
#include "toolchain/hex/IntelHex.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>

namespace {

// The sim command's form. --set may repeat, --dump-xdata takes two values, and FormUsage prints
// the help text below.
const orlo::tool::TToolForm SimForm = {
    "sim", "FILE.hex", SIZE_MAX,
    {
        {"--steps", "N", "runs at most N instructions (default 1, or 10000000 with --until)"},
        {"--until", "ADDR", "stops in front of the instruction at ADDR, after at least one instruction"},
        {"--trace", "", "the registers' line after each instruction"},
        {"--raw", "", "one SimStep at a time (no timers, serial port or interrupts)"},
        {"--dump", "", "internal RAM and the SFRs at the end"},
        {.Name = "--set", .Value = "SPACE:ADDR=BYTE",
         .Help = "a value set after the reset (SPACE is DATA, IDATA, SFR, XDATA or CODE;\n"
                 "IDATA 80h-FFh is the upper internal RAM)",
         .Repeats = true},
        {.Name = "--dump-xdata", .Value = "ADDR COUNT", .Help = "COUNT bytes of XDATA from ADDR at the end",
         .ValueCount = 2},
        {"--serial", "OUT", "writes the bytes the program sent through the serial port (SBUF) to OUT"},
    },
    "    Loads FILE.hex (data records within 0000h-FFFFh) into a fresh 8051 core, resets it,\n"
    "    applies the --set values and runs it with SimRun in batches of 100, or with --raw one\n"
    "    SimStep at a time. ADDR is hexadecimal (0105, 105H or 0x105); the other numbers (N,\n"
    "    COUNT, BYTE) are decimal, or hexadecimal with 0x or H.\n"
    "    Output, after each instruction with --trace and once more at the end always, one line\n"
    "      PC=xxxx A=xx B=xx PSW=xx SP=xx DPTR=xxxx R0=xx R1=xx ... R7=xx CYC=n\n"
    "    (R0-R7 of the bank PSW selects; CYC: machine cycles since the reset in decimal, with --raw\n"
    "    the sum of the instructions' cycles), followed\n"
    "    with --dump by 16 lines 'IDATA XX: b0 b1 ... b15' for internal RAM 00h-FFh as indirect\n"
    "    addressing sees it and 8 lines 'SFR XX: b0 ... b15' for 80h-FFh; with --dump-xdata by lines\n"
    "    'XDATA XXXX: b0 ... b15' (the last one shorter). Hexadecimal is upper-case.\n"
    "    Exit code 0, 1 when the file cannot be read, 2 for bad arguments.\n"};

// Prints count bytes of XDATA in rows of 16, each row headed by its own address. For address 1000h
// and count 20, the second row runs from 1010h to 1000h + min(20, 32) - 1 = 1013h, four bytes. The
// caller keeps address + count within 10000h.
void PrintXData(const orlo::TMemoryImages &m, uint32_t address, uint32_t count)
{
    for (uint32_t row = 0; row < count; row += 16) {
        std::string s = "XDATA " + orlo::HexWord(static_cast<uint16_t>(address + row)) + ":";
        for (uint32_t a = address + row; a < address + std::min(count, row + 16); ++a)
            s += " " + orlo::HexByte(m.XDataImage[a]);
        std::cout << s << '\n';
    }
}

// Index 80h-FFh names two memories: the IDATA rows read UpperIData there, as indirect addressing
// does, while the SFR rows read the upper half of DataImage.
void PrintDump(const orlo::TMemoryImages &m)
{
    for (unsigned row = 0; row < 256; row += 16) {
        std::string s = "IDATA " + orlo::HexByte(static_cast<uint8_t>(row)) + ":";
        for (unsigned a = row; a < row + 16; ++a)
            s += " " + orlo::HexByte(a >= 0x80 ? m.UpperIData[a] : m.DataImage[a]);
        std::cout << s << '\n';
    }
    for (unsigned row = 0x80; row < 256; row += 16) {
        std::string s = "SFR " + orlo::HexByte(static_cast<uint8_t>(row)) + ":";
        for (unsigned a = row; a < row + 16; ++a)
            s += " " + orlo::HexByte(m.DataImage[a]);
        std::cout << s << '\n';
    }
}

// Applies one SPACE:ADDR=BYTE setting after the reset.
bool ApplySet(const std::string &spec, orlo::TMemoryImages &m)
{
    // Only the first ':' and the first '=' are used; text with the '=' before the ':' is rejected.
    const auto colon = spec.find(':');
    const auto eq = spec.find('=');
    if (colon == std::string::npos || eq == std::string::npos || eq < colon)
        return false;
    std::string space = spec.substr(0, colon);
    for (char &ch : space)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    long long address = 0, value = 0;
    // ADDR is read as hexadecimal and BYTE as a number; a value above FFh fails the setting.
    if (!orlo::tool::ParseAddress(spec.substr(colon + 1, eq - colon - 1), address) ||
        !orlo::tool::ParseNumber(spec.substr(eq + 1), value) || value > 0xFF)
        return false;
    // DATA and SFR from 80h to FFh write the same DataImage byte, while IDATA from 80h writes
    // UpperIData. DATA:90=1 and SFR:90=1 are therefore the same setting, and IDATA:90=1 is not. An
    // address outside the space's range returns false.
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

// Checks the options, reads the HEX file into the code image, resets the core, applies the
// settings, steps or runs it, then prints the registers and the requested dumps and writes the
// serial output.
int RunSim(const std::vector<std::string> &argsIn)
{
    orlo::TCommandLine line;
    if (int rc = 0; !orlo::tool::ReadForm(SimForm, argsIn, line, rc))
        return rc;
    const std::vector<std::string> &args = line.Arguments;
    auto bad = [](const std::string &why) { return orlo::tool::BadArgument("sim", why); };
    const std::vector<std::string> sets = line.EachValue("--set");
    const std::string stepsText = line.Value("--steps");
    const std::string untilText = line.Value("--until");
    const bool trace = line.Has("--trace");
    const bool raw = line.Has("--raw");
    const bool dump = line.Has("--dump");
    const std::string serialPath = line.Value("--serial");
    const bool dumpXData = line.Has("--dump-xdata");
    long long xdataAddress = 0, xdataCount = 0;
    if (dumpXData) {
        const std::vector<std::string> xdata = line.ValuesOf("--dump-xdata");
        // The count may reach 10000h, but the address plus the count must stay within 64K: FFF0h
        // with 16 passes, and FFF0h with 17 is rejected.
        if (!orlo::tool::ParseAddress(xdata[0], xdataAddress) || !orlo::tool::ParseNumber(xdata[1], xdataCount) ||
            xdataAddress > 0xFFFF || xdataCount < 1 || xdataCount > 0x10000 || xdataAddress + xdataCount > 0x10000)
            return bad("--dump-xdata takes an address 0..FFFF (hex) and a count of 1 or more within XDATA");
    }
    if (args.size() != 1)
        return bad(args.empty() ? "expected FILE.hex" : "unexpected argument '" + args.back() + "'");
    std::optional<uint16_t> until;
    if (!untilText.empty()) {
        uint32_t a = 0;
        if (!orlo::tool::ParseAddress(untilText, 0xFFFF, a))
            return bad("--until " + untilText + ": not an address 0..FFFF (hex)");
        until = static_cast<uint16_t>(a);
    }
    // With --until the default is large enough to reach a far address. --steps 0 runs nothing and
    // prints the state after the reset.
    long long steps = until ? 10000000 : 1;
    if (!stepsText.empty() && !orlo::tool::ParseNumber(stepsText, steps))
        return bad("--steps " + stepsText + ": not a count");
    // The settings are checked before anything runs.
    {
        // A throw-away image checks every --set before the HEX file is read, so a bad setting
        // gives exit code 2 and nothing runs.
        orlo::TMemoryImages scratch;
        for (const auto &s : sets)
            if (!ApplySet(s, scratch))
                return bad("bad --set " + s + " (SPACE:ADDR=BYTE, ADDR hex)");
    }

    orlo::TMemoryImages images;
    uint32_t low = 0, high = 0;
    std::string error;
    if (!orlo::tool::ReadHexProgram(args[0], images.CodeImage, low, high, error)) {
        std::cerr << "orlotool sim: " << error << '\n';
        return 1;
    }
    // A true result ends the command with exit code 1 before the program runs.
    if (!serialPath.empty() && orlo::tool::OutputReplacesInput("sim", serialPath, {args[0]}))
        return 1;
    orlo::TSim8051 sim(images);
    std::vector<uint8_t> sent;
    // sent collects each byte the core transmits; it outlives every run, and its bytes are written
    // to OUT at the end.
    sim.Serial().TransmitLog = &sent;
    // The settings are applied after ResetTarget so that the reset does not overwrite them.
    sim.ResetTarget();
    for (const auto &s : sets)
        ApplySet(s, images);

    std::vector<uint16_t> stops;
    if (until)
        stops.push_back(*until);
    uint64_t rawCycles = 0;
    // With --raw, SimStep's cycles are summed here; otherwise the core's own counter holds the
    // total.
    auto cycles = [&] { return sim.ElapsedCounter + rawCycles; };
    auto print = [&] {
        std::cout << orlo::tool::RegisterLine(images, sim.CorePC, cycles()) << '\n';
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
            // --trace runs one instruction per batch so that each one is printed. Otherwise a
            // batch is up to 100: 250 steps run as 100, 100 and 50. SimRun may stop early at the
            // --until address, so done adds what it executed.
            const auto batch = static_cast<uint16_t>(trace ? 1 : std::min<long long>(100, steps - done));
            done += sim.SimRun(batch, stops).Executed;
        }
        if (trace)
            print();
        // The check follows at least one instruction, so a program that starts at the --until
        // address does not stop at once.
        if (until && sim.CorePC == *until)
            break;
    }
    // The final line is printed always, even when --trace has just printed the same state.
    print();
    if (dumpXData)
        PrintXData(images, static_cast<uint32_t>(xdataAddress), static_cast<uint32_t>(xdataCount));
    if (!serialPath.empty()) {
        std::string error;
        // A generated file: it takes the name, never the file a link there leads to.
        if (!orlo::WriteGeneratedFile(serialPath,
                                      std::string_view(reinterpret_cast<const char *>(sent.data()), sent.size()),
                                      &error)) {
            std::cerr << "orlotool sim: " << error << '\n';
            return 1;
        }
    }
    // Exit code 0 after a normal run; the file and serial errors above return 1.
    return 0;
}

} // namespace

// Registers the command as "sim", with its usage text taken from SimForm.
ORLO_TOOL_COMMAND(sim, orlo::tool::FormUsage(SimForm), RunSim)
