// The peripheral views' initialisation code against sdcc and s51: the C text
// wrapped in a main with <8052.h>, compiled and run in s51, leaves the
// registers as the view showed them; the assembler text, assembled by our
// assembler and run in our simulator, writes the same values.
#include "views/Peripherals.h"

#include "mcs51/MemoryImages.h"
#include "sim51/Sim8051.h"
#include "sim51/TargetModel.h"
#include "support/S51Output.h"
#include "support/TestSupport.h"
#include "toolchain/asm/Assembler.h"
#include "toolchain/project/MessageSink.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>
#include <sstream>

namespace orlo {
namespace {

using namespace sfr;

// One register setup for a view: these registers are written into the data image before the view
// reads them, and the view's init code must bring them back in both simulators.
struct Case {
    const char *name;
    std::map<uint8_t, uint8_t> registers; // as the view shows them
    // Called with true for the C text compiled by sdcc and with false for the assembler text run
    // in our simulator; both calls read the same view state.
    std::function<std::vector<std::string>(TSfrAccess &, bool)> lines;
    std::vector<uint8_t> compared;         // registers no running timer changes
    std::map<uint8_t, uint8_t> masks;      // bits compared where not all are
};

// Each case fills only its own registers, so every other SFR reads 0 when the view is read; the
// serial cases compare TCON and PCON or T2CON through masks because the generated code also starts
// a timer.
std::vector<Case> Cases()
{
    return {
        {"timer 0", {{TMOD, 0xA5}, {TH0, 0xFF}, {TL0, 0x00}, {TCON, 0x00}},
         [](TSfrAccess &s, bool c) { return TimerSourceLines(ReadTimerView(s, 0), 0, c); },
         {TMOD, TH0, TL0, TCON}, {}},
        {"timer 1", {{TMOD, 0x21}, {TH1, 0xFD}, {TL1, 0x10}, {TCON, 0x05}},
         [](TSfrAccess &s, bool c) { return TimerSourceLines(ReadTimerView(s, 1), 1, c); },
         {TMOD, TH1, TL1, TCON}, {}},
        {"timer 2", {{T2CON, 0x31}, {RCAP2H, 0xFF}, {RCAP2L, 0xDC}, {TH2, 0x12}, {TL2, 0x34}},
         [](TSfrAccess &s, bool c) { return Timer2SourceLines(ReadTimer2View(s), c); },
         {T2CON, RCAP2H, RCAP2L, TH2, TL2}, {}},
        {"serial with timer 1", {{SCON, 0x50}, {TMOD, 0x21}, {TH1, 0xFD}, {PCON, 0x80}, {T2CON, 0x00}},
         [](TSfrAccess &s, bool c) { return SerialSourceLines(s, c); },
         {SCON, TMOD, TH1, PCON, TCON},
         {{TCON, 0x40}, {PCON, 0x80}}},
        {"serial with timer 2", {{SCON, 0xD0}, {T2CON, 0x30}, {RCAP2H, 0xFF}, {RCAP2L, 0xDC}},
         [](TSfrAccess &s, bool c) { return SerialSourceLines(s, c); },
         {SCON, T2CON, RCAP2H, RCAP2L},
         {{T2CON, 0x3F}}},
        {"interrupts", {{IE, 0x92}, {IP, 0x15}},
         [](TSfrAccess &s, bool c) { return IntSourceLines(s.Read(IE), s.Read(IP), c); },
         {IE, IP}, {}},
    };
}

// The value the code should leave: the view's registers, T2CON with TR2
// where the serial block starts timer 2, TR1 set by the timer 1 block.
uint8_t Expected(const Case &k, uint8_t reg)
{
    // A register absent from the case's map is expected to be 0, as the fresh image holds.
    uint8_t v = k.registers.count(reg) ? k.registers.at(reg) : 0;
    // Worked: the view's T2CON 30H gains 04H, so 34H is expected, and the 3FH mask compares its
    // six low bits.
    if (std::string(k.name) == "serial with timer 2" && reg == T2CON)
        v |= 0x04;
    // TCON is not in this case's map, so 0 becomes 40H, and the 40H mask compares only that bit.
    if (std::string(k.name) == "serial with timer 1" && reg == TCON)
        v |= 0x40;
    return v;
}

// Registers without a mask compare all eight bits.
uint8_t Mask(const Case &k, uint8_t reg) { return k.masks.count(reg) ? k.masks.at(reg) : 0xFF; }

// Compiles the C lines with sdcc into init.ihx, has s51 load it as a C52, run 5000 steps and dump
// SFRs 80H-FFH in hex rows of 16, and collects those rows by address.
std::map<uint8_t, uint8_t> RunInS51(const test::TempDir &dir, const std::vector<std::string> &lines)
{
    std::ostringstream c;
    c << "#include <8052.h>\nvoid main(void)\n{\n";
    for (const auto &l : lines)
        c << l << "\n";
    // The endless loop keeps control inside main once the init lines have run.
    c << "  while (1)\n    ;\n}\n";
    const auto src = dir / "init.c";
    test::WriteFileText(src, c.str());
    auto r = test::RunProgram("sdcc", {"-mmcs51", "-o", (dir / "init.ihx").string(), src.string()});
    // A failed compile is reported with the whole C text, and the function carries on.
    EXPECT_EQ(r.exitCode, 0) << r.err << c.str();
    const auto cmd = dir / "s51.cmd";
    test::WriteFileText(cmd, "file \"" + (dir / "init.ihx").string() +
                                 "\"\nstep 5000\ndump /h sfr 0x80 0xff 16\nquit\n");
    r = test::RunProgram("s51", {"-t", "C52", "-b", "-q", "-C", cmd.string()}, {}, 120000);
    std::map<uint8_t, uint8_t> sfr;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        // Lines of s51 output that are not dump rows are skipped.
        const auto row = test::S51DumpRow(line);
        if (!row)
            continue;
        for (unsigned i = 0; i < 16; ++i)
            sfr[static_cast<uint8_t>(row->Address + i)] = row->Bytes[i];
    }
    return sfr;
}

// Names our assembler predefines for the generated lines; TR1 is given as bit address 8EH, bit 6
// of TCON at 88H, which is the 40H that Expected adds to TCON.
std::vector<TAsmPredefinedSymbol> Names8052()
{
    return {{"PCON", PCON}, {"TCON", TCON}, {"TMOD", TMOD}, {"TL0", TL0}, {"TL1", TL1}, {"TH0", TH0},
            {"TH1", TH1},   {"SCON", SCON}, {"IE", IE},     {"IP", IP},   {"T2CON", T2CON}, {"RCAP2L", RCAP2L},
            {"RCAP2H", RCAP2H}, {"TL2", TL2}, {"TH2", TH2}, {"TR1", 0x8E}};
}

// Assembles the same lines at address 0 followed by a self-jump, resets our simulated CPU, runs
// 200 steps and reads SFRs 80H-FFH back from the data image.
std::map<uint8_t, uint8_t> RunOurs(const test::TempDir &dir, const std::vector<std::string> &lines)
{
    std::string source = "CSEG AT 0\n";
    for (const auto &l : lines)
        source += l + "\n";
    source += "HERE: SJMP HERE\nEND\n";
    const auto path = dir / "INIT.ASM";
    test::WriteFileText(path, source);
    TMemoryImages images;
    TAssembler a;
    a.Options.ListingEnabled = false;
    a.Options.PredefineSfr = true;
    a.Options.PredefinedSymbols = Names8052();
    RecordingMessageSink sink;
    a.Messages = &sink;
    // On failure the last assembler message and the whole source are shown.
    EXPECT_TRUE(a.Assemble(path, images)) << (sink.entries.empty() ? "" : sink.entries.back().text) << source;
    TSim8051 core(images);
    core.ResetCpu();
    for (int i = 0; i < 200; ++i)
        core.SimStep();
    std::map<uint8_t, uint8_t> sfr;
    for (int r = 0x80; r <= 0xFF; ++r)
        sfr[static_cast<uint8_t>(r)] = images.DataImage[r];
    return sfr;
}

} // namespace

TEST(PeripheralOracle, InitialisationCodeSetsTheRegistersTheViewShows)
{
    if (!test::HaveProgram("sdcc") || !test::HaveProgram("s51"))
        GTEST_SKIP() << "sdcc and s51 are needed";
    // Each case gets fresh images and its own temporary directory, so no register or file carries
    // over between cases.
    for (const auto &k : Cases()) {
        SCOPED_TRACE(k.name);
        TMemoryImages m;
        TTargetModel model(m);
        TSfrAccess sfr(model, m);
        for (auto [reg, v] : k.registers)
            m.DataImage[reg] = v;
        test::TempDir dir;
        const auto theirs = RunInS51(dir, k.lines(sfr, true));
        const auto ours = RunOurs(dir, k.lines(sfr, false));
        // Both runs are checked against the same expected value under the same mask; map::at
        // throws if a compared register is absent from a run's map.
        for (uint8_t reg : k.compared) {
            const uint8_t mask = Mask(k, reg);
            EXPECT_EQ(theirs.at(reg) & mask, Expected(k, reg) & mask) << "s51, register " << std::hex << int(reg);
            EXPECT_EQ(ours.at(reg) & mask, Expected(k, reg) & mask) << "ours, register " << std::hex << int(reg);
        }
    }
}

} // namespace orlo
