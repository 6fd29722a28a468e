// Differential test of the 8051 core against the s51 simulator of sdcc-ucsim.
//
// Each program is assembled with sdas8051/sdld, run step by step in
// `orlotool sim --trace --dump` and in s51, and after every s51 step PC, the
// cycle count, the internal RAM 00h-FFh (A, B, R0-R7 and the stack with it)
// and the SFRs below are compared.
//
// Where s51 differs from the behaviour this core implements, the harness masks
// exactly that difference; the masks are listed, by number, in
// SimOracleMasks.md beside this file: 2 P after a direct PSW write, 3 timer
// mode 0's TL bits 5-7, 4 the serial port's bit time, 5 interrupt entry
// cycles and steps, 6 simultaneous requests of both priorities, 7 the cycle that starts
// a timer, 8 INT0/INT1 pins and opcode A5h, 9 bank changes by bit
// instructions, 10 MOVC beyond FFFFh, 11 the hold after SETB EA (1, DA A's
// flags, is gone: both leave AC and OV alone).
#include "support/S51Output.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <regex>
#include <sstream>

namespace {

using orlo::test::HaveProgram;
using orlo::test::ProgramPath;
using orlo::test::RunProgram;
using orlo::test::TempDir;

struct MachineState {
    uint16_t pc = 0;
    uint64_t cycles = 0;
    std::array<uint8_t, 256> idata{};
    std::array<uint8_t, 128> sfr{}; // 80h-FFh
    uint8_t Sfr(uint8_t a) const { return sfr[a - 0x80]; }
};

struct Preset {
    uint8_t sfr;
    uint8_t value;
};

std::string Hex2(unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", v);
    return buf;
}

// Assembles source into dir/name.ihx and returns the code image (FFh where
// nothing is loaded).
bool Assemble(const TempDir &dir, const std::string &name, const std::string &source, std::string &ihx,
              std::vector<uint8_t> &code, std::string &error)
{
    const auto asmPath = dir / (name + ".asm");
    orlo::test::WriteFileText(asmPath, source);
    auto r = RunProgram("sdas8051", {"-plosgff", asmPath.string()});
    if (r.exitCode != 0) {
        error = "sdas8051: " + r.out + r.err;
        return false;
    }
    ihx = (dir / (name + ".ihx")).string();
    r = RunProgram("sdld", {"-i", ihx, (dir / (name + ".rel")).string()});
    if (r.exitCode != 0) {
        error = "sdld: " + r.out + r.err;
        return false;
    }
    const auto bin = (dir / (name + ".bin")).string();
    r = RunProgram("srec_cat", {ihx, "-intel", "-o", bin, "-binary"});
    if (r.exitCode != 0) {
        error = "srec_cat: " + r.out + r.err;
        return false;
    }
    code.assign(0x10000, 0xFF);
    const std::string b = orlo::test::ReadFileText(bin);
    if (b.size() > code.size()) {
        error = "program too large";
        return false;
    }
    std::copy(b.begin(), b.end(), code.begin());
    return true;
}

bool ParseHexRow(const std::string &line, size_t start, uint8_t *out)
{
    std::istringstream in(line.substr(start));
    for (int i = 0; i < 16; ++i) {
        std::string t;
        if (!(in >> t) || t.size() != 2)
            return false;
        out[i] = static_cast<uint8_t>(std::stoul(t, nullptr, 16));
    }
    return true;
}

std::vector<MachineState> RunOurs(const std::string &ihx, int steps, const std::vector<Preset> &presets)
{
    std::vector<std::string> args = {"sim", ihx, "--steps", std::to_string(steps), "--trace", "--dump"};
    for (const auto &p : presets) {
        args.push_back("--set");
        args.push_back("SFR:0x" + Hex2(p.sfr) + "=0x" + Hex2(p.value));
    }
    const auto r = RunProgram(ProgramPath("orlotool"), args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<MachineState> states;
    std::istringstream in(r.out);
    std::string line;
    const std::regex head(R"(^PC=([0-9A-F]{4}) .* CYC=(\d+)$)");
    while (std::getline(in, line)) {
        std::smatch m;
        if (line.starts_with("PC=") && std::regex_match(line, m, head)) {
            states.emplace_back();
            states.back().pc = static_cast<uint16_t>(std::stoul(m[1], nullptr, 16));
            states.back().cycles = std::stoull(m[2]);
        } else if (!states.empty() && line.starts_with("IDATA ")) {
            const unsigned row = static_cast<unsigned>(std::stoul(line.substr(6, 2), nullptr, 16));
            EXPECT_TRUE(ParseHexRow(line, 10, states.back().idata.data() + row)) << line;
        } else if (!states.empty() && line.starts_with("SFR ")) {
            const unsigned row = static_cast<unsigned>(std::stoul(line.substr(4, 2), nullptr, 16));
            EXPECT_TRUE(ParseHexRow(line, 8, states.back().sfr.data() + row - 0x80)) << line;
        }
    }
    if (!states.empty())
        states.pop_back(); // the end line repeats the last traced state
    return states;
}

// When s51 dumps internal RAM and the SFRs: after every step, or once after
// the last (the memory of the steps before is then left zero). s51 writes its
// console a byte or two at a time, so the dumps are most of its run time.
enum class S51Dumps { EveryStep, AtEnd };

std::vector<MachineState> RunS51(const TempDir &dir, const std::string &ihx, int steps,
                                 const std::vector<Preset> &presets, S51Dumps dumps = S51Dumps::EveryStep)
{
    const char *const dump = "dump /h iram 0 0xff 16\ndump /h sfr 0x80 0xff 16\n";
    std::string cmds = "fill rom 0 0xffff 0xff\nfile \"" + ihx + "\"\nfill iram 0 0xff 0\nfill xram 0 0xffff 0xff\n";
    for (const auto &p : presets)
        cmds += "set memory sfr 0x" + Hex2(p.sfr) + " 0x" + Hex2(p.value) + "\n";
    for (int i = 0; i < steps; ++i) {
        cmds += "step\n";
        if (dumps == S51Dumps::EveryStep)
            cmds += dump;
    }
    if (dumps == S51Dumps::AtEnd)
        cmds += dump;
    cmds += "quit\n";
    const auto cmdPath = dir / "s51.cmd";
    orlo::test::WriteFileText(cmdPath, cmds);
    const auto r = RunProgram("s51", {"-t", "C52", "-b", "-q", "-C", cmdPath.string()}, {}, 600000);
    std::vector<MachineState> states;
    std::istringstream in(r.out);
    std::string line;
    // "Stop at 0x...: (109) stepped N ticks"; after an event such as a stack
    // overflow the count follows in "Simulated N ticks".
    const std::regex stop(R"(^Stop at 0x([0-9a-f]+):(?:.*stepped (\d+) ticks)?)");
    const std::regex simulated(R"(^Simulated (\d+) ticks)");
    bool ticksPending = false;
    uint64_t ticks = 0;
    int rows = 0;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_search(line, m, stop)) {
            states.emplace_back();
            ticksPending = !m[2].matched;
            if (m[2].matched)
                ticks += std::stoull(m[2]);
            states.back().pc = static_cast<uint16_t>(std::stoul(m[1], nullptr, 16));
            states.back().cycles = ticks / 12;
            rows = 0;
        } else if (ticksPending && std::regex_search(line, m, simulated)) {
            ticks += std::stoull(m[1]);
            states.back().cycles = ticks / 12;
            ticksPending = false;
        } else if (const auto row = orlo::test::S51DumpRow(line); row && !states.empty() && rows < 24) {
            const unsigned a = row->Address;
            uint8_t *dst = rows < 16 ? states.back().idata.data() + a : states.back().sfr.data() + a - 0x80;
            std::copy(row->Bytes.begin(), row->Bytes.end(), dst);
            ++rows;
        }
    }
    return states;
}

// Opcodes after which P follows A again in both simulators (CJNE A recomputes
// it only in the core, so it does not lift the mask).
bool RecomputesParity(uint8_t op)
{
    if ((op >= 0x24 && op <= 0x2F) || (op >= 0x34 && op <= 0x3F) || (op >= 0x94 && op <= 0x9F) || (op >= 0x44 && op <= 0x4F) ||
        (op >= 0x54 && op <= 0x5F) || (op >= 0x64 && op <= 0x6F) || (op >= 0xE5 && op <= 0xEF) ||
        (op >= 0xC5 && op <= 0xCF))
        return true;
    switch (op) {
    case 0x04: case 0x14: case 0x13: case 0x33: case 0x74: case 0x83: case 0x93: case 0xE0: case 0xE2:
    case 0xE3: case 0xE4: case 0xA4: case 0xD4: case 0xD6: case 0xD7:
        return true;
    default:
        return false;
    }
}

// The direct address an instruction writes, or -1.
int DirectDestination(const std::vector<uint8_t> &code, uint16_t pc)
{
    const uint8_t op = code[pc];
    const uint8_t b1 = code[static_cast<uint16_t>(pc + 1)];
    switch (op) {
    case 0x05: case 0x15: case 0x42: case 0x43: case 0x52: case 0x53: case 0x62: case 0x63: case 0x75:
    case 0x86: case 0x87: case 0xF5: case 0xD0: case 0xD5: case 0xC5:
        return b1;
    case 0x85:
        return code[static_cast<uint16_t>(pc + 2)];
    default:
        if (op >= 0x88 && op <= 0x8F)
            return b1;
        return -1;
    }
}

bool IsVector(uint16_t pc) { return pc == 0x03 || pc == 0x0B || pc == 0x13 || pc == 0x1B || pc == 0x23; }

// Runs a program in both simulators and compares them step by step.
void Compare(const std::string &name, const std::string &source, int steps, const std::vector<Preset> &presets = {})
{
    SCOPED_TRACE(name);
    TempDir dir;
    std::string ihx, error;
    std::vector<uint8_t> code;
    ASSERT_TRUE(Assemble(dir, name, source, ihx, code, error)) << error;
    const auto theirs = RunS51(dir, ihx, steps, presets);
    const auto ours = RunOurs(ihx, steps * 3, presets);
    ASSERT_EQ(theirs.size(), static_cast<size_t>(steps)) << "s51 output not understood";
    ASSERT_FALSE(ours.empty());

    static const uint8_t compared[] = {0x80, 0x81, 0x82, 0x83, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D,
                                       0x90, 0x98, 0xA0, 0xA8, 0xB0, 0xB8, 0xD0, 0xE0, 0xF0};
    uint8_t pswMask = 0;
    size_t j = 0;
    uint16_t prevPc = 0;
    // Interrupt entries so far: each is two machine cycles in the core, as
    // on the chip, and one in s51 (mask 5); s51's timers count one too.
    uint64_t entries = 0;
    for (size_t k = 0; k < theirs.size(); ++k) {
        const MachineState &t = theirs[k];
        ASSERT_LT(j, ours.size()) << "step " << k;
        // s51 runs an interrupt's entry and the routine's first instruction
        // in one step; the core stops at the vector in between.
        if (ours[j].pc != t.pc && IsVector(ours[j].pc) && j + 1 < ours.size()) {
            ++entries;
            ++j;
        }
        const MachineState &o = ours[j];
        const uint8_t op = code[prevPc];
        const std::string where = "after step " + std::to_string(k + 1) + " (opcode " + Hex2(op) + " at " +
                                  Hex2(prevPc >> 8) + Hex2(prevPc & 0xFF) + ")";
        ASSERT_EQ(o.pc, t.pc) << where;

        // Masks that the executed instruction sets or lifts.
        const int dest = DirectDestination(code, prevPc);
        if (dest == 0xE0 || RecomputesParity(op))
            pswMask &= ~0x01;
        if (dest == 0xD0)
            pswMask = 0x01;
        if ((op == 0x92 || op == 0xB2 || op == 0xC2 || op == 0xD2 || op == 0x10) &&
            code[static_cast<uint16_t>(prevPc + 1)] == 0xD0)
            pswMask |= 0x01;

        for (unsigned a = 0; a < 256; ++a)
            ASSERT_EQ(Hex2(o.idata[a]), Hex2(t.idata[a])) << where << ", internal RAM " << Hex2(a);
        const uint8_t tmod = o.Sfr(0x89);
        for (uint8_t a : compared) {
            uint8_t mask = 0xFF;
            if (a == 0xD0)
                mask = static_cast<uint8_t>(~pswMask);
            if (a == 0x98)
                mask = static_cast<uint8_t>(~0x02);
            if ((a == 0x8A && (tmod & 0x03) == 0) || (a == 0x8B && (tmod & 0x30) == 0))
                mask = 0x1F;
            if (entries && a >= 0x8A && a <= 0x8D)
                mask = 0;
            if (entries && a == 0x88)
                mask = 0x5F;
            ASSERT_EQ(Hex2(o.Sfr(a) & mask), Hex2(t.Sfr(a) & mask)) << where << ", SFR " << Hex2(a);
        }
        ASSERT_EQ(o.cycles, t.cycles + entries) << where << ", cycles";
        prevPc = t.pc;
        ++j;
    }
}

class SimOracleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *tool : {"s51", "sdas8051", "sdld", "srec_cat"})
            if (!HaveProgram(tool))
                GTEST_SKIP() << tool << " is not installed";
    }
};

const char *const Vectors = R"(
	.area CSEG (ABS,CODE)
	.org 0
	ljmp start
)";

// Random straight-line programs over every opcode but A5h and RETI, every
// addressing mode, both register banks' worth of registers, the upper
// internal RAM through @Ri and the stack, XDATA through DPTR and P2, and code
// through both MOVC forms. Every jump goes forward to the next label, so
// both paths of a branch meet again.
std::string RandomProgram(unsigned seed, int count)
{
    std::mt19937 rng(seed);
    auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
    auto hex = [&](unsigned v) { return "0x" + Hex2(v); };
    static const unsigned sfrs[] = {0xE0, 0xF0, 0xD0, 0x82, 0x83, 0x81, 0xA0};
    auto direct = [&]() { return hex(pick(4) == 0 ? sfrs[pick(7)] : pick(0x80)); };
    // Bits to read, and bits to write: no P, and no bank select (mask 9).
    auto bit = [&]() {
        switch (pick(4)) {
        case 0: return hex(0xE0 + pick(8));
        case 1: return hex(0xF0 + pick(8));
        case 2: return hex(0xD1 + pick(7));
        default: return hex(pick(0x80));
        }
    };
    auto writableBit = [&]() {
        static const unsigned pswBits[] = {0xD1, 0xD2, 0xD5, 0xD6, 0xD7};
        switch (pick(4)) {
        case 0: return hex(0xE0 + pick(8));
        case 1: return hex(0xF0 + pick(8));
        case 2: return hex(pswBits[pick(5)]);
        default: return hex(pick(0x80));
        }
    };
    auto imm = [&]() { return "#" + hex(pick(256)); };
    auto ri = [&]() { return std::string(pick(2) ? "@r1" : "@r0"); };
    auto rn = [&]() { return "r" + std::to_string(pick(8)); };
    std::ostringstream s;
    // Each seed puts its program in another 2 KB page and at another offset
    // in it, so that jumps and calls reach every page of AJMP and ACALL.
    const unsigned base = (seed % 32) * 0x800;
    static const unsigned codeOffsets[4] = {0x000, 0x100, 0x280, 0x380};
    const unsigned codeOffset = codeOffsets[seed % 4];
    s << Vectors << "\t.org 0x" << std::hex << base + (codeOffset < 0x200 ? 0x700 : 0x100) << std::dec
      << "\ntable:\n";
    for (int i = 0; i < 256; ++i)
        s << "\t.db " << hex(pick(256)) << "\n";
    s << "\t.org 0x" << std::hex << std::max(base + codeOffset, 0x30u) << std::dec << "\nstart:\n";
    int label = 0;
    auto next = [&]() { return "L" + std::to_string(label); };
    auto endLabel = [&]() { s << next() << ":\n"; ++label; };
    static const char *const alu[] = {"add", "addc", "subb", "orl", "anl", "xrl"};
    for (int n = 0; n < count; ++n) {
        if (n == count / 2) {
            // Every register form once, halfway through.
            for (int r = 0; r < 8; ++r) {
                const std::string reg = "r" + std::to_string(r);
                for (const char *op : alu)
                    s << "\t" << op << " a," << reg << "\n";
                s << "\tinc " << reg << "\n\tdec " << reg << "\n\tmov a," << reg << "\n\tmov " << reg
                  << ",a\n\txch a," << reg << "\n\tmov " << reg << "," << imm() << "\n\tmov " << reg << ","
                  << direct() << "\n\tmov " << direct() << "," << reg << "\n\tcjne " << reg << "," << imm()
                  << "," << next() << "\n";
                endLabel();
                s << "\tdjnz " << reg << "," << next() << "\n";
                endLabel();
            }
        }
        switch (pick(40)) {
        case 0: s << "\t" << alu[pick(6)] << " a," << imm() << "\n"; break;
        case 1: s << "\t" << alu[pick(6)] << " a," << direct() << "\n"; break;
        case 2: s << "\t" << alu[pick(6)] << " a," << ri() << "\n"; break;
        case 3: s << "\t" << alu[pick(6)] << " a," << rn() << "\n"; break;
        case 4: s << "\t" << alu[3 + pick(3)] << " " << direct() << ",a\n"; break;
        case 5: s << "\t" << alu[3 + pick(3)] << " " << direct() << "," << imm() << "\n"; break;
        case 6: {
            static const char *const ops[] = {"inc", "dec"};
            static const char *const forms[] = {"a", "", "@r0", "@r1", ""};
            const unsigned f = pick(5);
            s << "\t" << ops[pick(2)] << " " << (f == 1 ? direct() : f == 4 ? rn() : forms[f]) << "\n";
            break;
        }
        case 7: {
            static const char *const ops[] = {"rr a",   "rrc a",    "rl a", "rlc a", "swap a",
                                              "cpl a",  "clr a",    "mul ab", "div ab", "inc dptr",
                                              "nop",    "clr c",    "setb c", "cpl c"};
            s << "\t" << ops[pick(14)] << "\n";
            break;
        }
        case 8: s << "\tmov a," << (pick(2) ? imm() : pick(2) ? direct() : pick(2) ? ri() : rn()) << "\n"; break;
        case 9: s << "\tmov " << direct() << "," << (pick(2) ? imm() : pick(2) ? direct() : pick(2) ? ri() : rn()) << "\n"; break;
        case 10: s << "\tmov " << direct() << ",a\n"; break;
        case 11: s << "\tmov " << ri() << "," << (pick(3) == 0 ? "a" : pick(2) ? imm() : direct()) << "\n"; break;
        case 12: s << "\tmov " << rn() << "," << (pick(3) == 0 ? "a" : pick(2) ? imm() : direct()) << "\n"; break;
        case 13: // MOVC A,@A+DPTR stays below 10000h (mask 10)
            s << "\tmov dptr,#" << hex(pick(0xFF)) << Hex2(pick(256)) << "\n";
            break;
        case 14: s << "\tmovc a,@a+dptr\n"; break;
        case 15: s << "\tmovc a,@a+pc\n"; break;
        case 16: s << "\tmovx a,@dptr\n"; break;
        case 17: s << "\tmovx @dptr,a\n"; break;
        case 18: s << "\tmovx a," << ri() << "\n"; break;
        case 19: s << "\tmovx " << ri() << ",a\n"; break;
        case 20: s << "\tpush " << direct() << "\n"; break;
        case 21: s << "\tpop " << direct() << "\n"; break;
        case 22: s << "\txch a," << (pick(3) == 0 ? direct() : pick(2) ? ri() : rn()) << "\n"; break;
        case 23: s << "\txchd a," << ri() << "\n"; break;
        case 24: {
            static const char *const ops[] = {"anl c,", "anl c,/", "orl c,", "orl c,/", "mov c,", "cpl ",
                                              "clr ", "setb "};
            const unsigned k = pick(8);
            s << "\t" << ops[k] << (k < 5 ? bit() : writableBit()) << "\n";
            break;
        }
        case 25: s << "\tmov " << writableBit() << ",c\n"; break;
        case 26: {
            static const char *const ops[] = {"jc", "jnc", "jz", "jnz", "sjmp"};
            s << "\t" << ops[pick(5)] << " " << next() << "\n\tinc 0x7f\n";
            endLabel();
            break;
        }
        case 27: {
            static const char *const ops[] = {"jb", "jnb", "jbc"};
            const unsigned k = pick(3);
            s << "\t" << ops[k] << " " << (k == 2 ? writableBit() : bit()) << "," << next() << "\n\tinc 0x7e\n";
            endLabel();
            break;
        }
        case 28: {
            const unsigned f = pick(4);
            s << "\tcjne " << (f == 0 ? "a," + imm() : f == 1 ? "a," + direct() : f == 2 ? ri() + "," + imm() : rn() + "," + imm())
              << "," << next() << "\n\tinc 0x7d\n";
            endLabel();
            break;
        }
        case 29: s << "\tdjnz " << (pick(2) ? direct() : rn()) << "," << next() << "\n\tinc 0x7c\n"; endLabel(); break;
        case 30: s << "\t" << (pick(2) ? "ajmp " : "ljmp ") << next() << "\n\tinc 0x7b\n"; endLabel(); break;
        case 31: // a subroutine right here, jumped over and then called
            s << "\tsjmp " << next() << "\nS" << label << ":\tinc r7\n\tret\n";
            s << next() << ":\n\t" << (pick(2) ? "acall" : "lcall") << " S" << label << "\n";
            ++label;
            break;
        case 32: s << "\tmov dptr,#" << next() << "\n\tmov a,#2\n\tjmp @a+dptr\n"; endLabel(); s << "\tinc 0x7a\n\tnop\n"; break;
        case 33: s << "\tmov dptr,#table\n\tmovc a,@a+dptr\n"; break;
        case 34: s << "\tmov psw,#" << hex(pick(256) & 0xFE) << "\n"; break;
        case 35: s << "\tmov sp,#" << hex(pick(256)) << "\n"; break;
        case 36: s << "\tmov r0,#" << hex(0x80 + pick(0x80)) << "\n\tmov @r0," << imm() << "\n"; break;
        case 37: s << "\tmov b,#" << hex(pick(4) == 0 ? 0 : pick(256)) << "\n\tdiv ab\n"; break;
        case 38: s << "\tadd a," << imm() << "\n\tda a\n"; break;
        default: s << "\tmov p2,#" << hex(pick(256)) << "\n"; break;
        }
    }
    s << "\tsjmp .\n";
    return s.str();
}

TEST_F(SimOracleTest, RandomProgramsOverEveryOpcode)
{
    for (unsigned seed = 1; seed <= 16; ++seed)
        Compare("random" + std::to_string(seed), RandomProgram(seed * 7, 350), 600);
}

TEST_F(SimOracleTest, DecimalAdjustOverAllSums)
{
    // Every pair of BCD digits added with and without carry, then DA A: A,
    // CY, AC and OV must agree (DA A changes only CY).
    Compare("daa", std::string(Vectors) + R"(
	.org 0x30
start:
	mov r2,#0
outer:
	mov r3,#0
inner:
	mov a,r2
	mov c,0x00
	addc a,r3
	da a
	mov 0x30,a
	cpl 0x00
	mov a,r3
	add a,#0x13
	da a
	mov r3,a
	jnc inner
	mov a,r2
	add a,#0x07
	mov r2,a
	jnc outer
	sjmp .
)",
            3000);
}

TEST_F(SimOracleTest, DecimalAdjustChangesOnlyTheCarry)
{
    // 38h+49h: AC and OV from the ADD stay (PSW 44h after DA A); 99h+01h:
    // CY from the adjust, AC clear (PSW 80h); then sums with every flag set
    // before the DA A.
    Compare("daa-flags", std::string(Vectors) + R"(
	.org 0x30
start:
	mov a,#0x38
	add a,#0x49
	da a
	mov a,#0x99
	add a,#0x01
	da a
	mov a,#0x7f
	add a,#0x7f
	da a
	mov psw,#0xc4
	mov a,#0x9a
	da a
	mov a,#0x34
	clr c
	da a
	setb c
	mov a,#0x00
	da a
	sjmp .
)",
            20);
}

TEST_F(SimOracleTest, ParityFollowsEveryChangeOfA)
{
    // P after each instruction that changes A; P after a direct write to PSW
    // is the written bit in s51 (mask 2), but follows A in the core.
    Compare("parity", std::string(Vectors) + R"(
	.org 0x30
start:
	mov a,#0x8f
	mov psw,#0x18
	inc a
	dec a
	rlc a
	rrc a
	add a,#0x35
	addc a,#0x01
	subb a,#0x22
	orl a,#0x40
	anl a,#0xf7
	xrl a,#0x19
	mov 0x30,#0x0e
	xch a,0x30
	mov r0,#0x30
	xchd a,@r0
	mov b,#0x07
	mul ab
	mov b,#0x03
	div ab
	mov dptr,#tab
	movc a,@a+dptr
	movx a,@dptr
	pop acc
	push acc
	setb acc.3
	cpl acc.5
	mov acc,#0x81
	clr a
	sjmp .
tab:	.db 0x13, 0x57, 0x9b
)",
            31);
}

// The machine cycles from a write to SBUF until TI in each simulator: the
// program writes SBUF at 0030h, polls TI at 0033h and goes on at 0036h.
std::pair<uint64_t, uint64_t> FrameCycles(const std::string &name, uint8_t scon, uint8_t pcon)
{
    const std::string source = std::string(Vectors) + R"(
	.org 0x30
start:
	mov sbuf,#0x41
w1:	jnb ti,w1
	nop
	sjmp .
)";
    TempDir dir;
    std::string ihx, error;
    std::vector<uint8_t> code;
    EXPECT_TRUE(Assemble(dir, name, source, ihx, code, error)) << error;
    // Timer 1 in mode 2 reloading FDh: an overflow every 3 machine cycles.
    const std::vector<Preset> presets{{0x89, 0x20}, {0x8D, 0xFD}, {0x8B, 0xFD}, {0x88, 0x40}, {0x98, scon}, {0x87, pcon}};
    auto frame = [](const std::vector<MachineState> &states) -> uint64_t {
        uint64_t from = 0;
        for (const auto &st : states) {
            if (st.pc == 0x33 && !from)
                from = st.cycles;
            if (st.pc == 0x36)
                return st.cycles - from;
        }
        return 0;
    };
    const uint64_t ours = frame(RunOurs(ihx, 1200, presets));
    const uint64_t theirs = frame(RunS51(dir, ihx, 600, presets, S51Dumps::AtEnd));
    return {ours, theirs};
}

TEST_F(SimOracleTest, SerialFramesInModesOneAndThree)
{
    // s51 clocks a bit with 16 timer 1 overflows whatever SMOD says (the chip
    // takes 32 with SMOD clear), so the bit times differ; the frames agree in
    // bits: 10 in mode 1 (start, 8 data, stop), 11 in mode 3. Each frame is
    // seen to the next poll of TI (2 cycles).
    const auto [ours1, theirs1] = FrameCycles("mode1", 0x40, 0x00);
    const auto [ours3, theirs3] = FrameCycles("mode3", 0xC0, 0x00);
    const auto [ours1smod, theirs1smod] = FrameCycles("mode1-smod", 0x40, 0x80);
    const uint64_t ourBit = 32 * 3, theirBit = 16 * 3;
    EXPECT_NEAR(double(ours1), 10.0 * ourBit, 2.0);
    EXPECT_NEAR(double(ours3), 11.0 * ourBit, 2.0);
    EXPECT_NEAR(double(ours1smod), 10.0 * ourBit / 2, 2.0);
    EXPECT_NEAR(double(theirs1), 10.0 * theirBit, 2.0);
    EXPECT_NEAR(double(theirs3), 11.0 * theirBit, 2.0);
    EXPECT_NEAR(double(theirs1smod), 10.0 * theirBit, 2.0);
    // Mode 2 (fixed rate, 11 bits of 64 or 32 clocks): s51 is no reference
    // there (a frame of some 16 cycles); the unit tests hold its length.
}

TEST_F(SimOracleTest, SoftwareInterruptsWithPrioritiesAndHolds)
{
    Compare("interrupts", std::string(Vectors) + R"(
	.org 0x03
	inc 0x40
	reti
	.org 0x0b
	inc 0x41
	orl tcon,#0x80	; a high-priority request inside a low-priority routine
	inc 0x41
	reti
	.org 0x13
	inc 0x42
	reti
	.org 0x1b
	inc 0x43
	reti
	.org 0x23
	inc 0x44
	clr ti
	reti
	.org 0x30
start:
	mov sp,#0x80	; the stack in the upper internal RAM
	setb it0
	setb it1
	mov ip,#0x08
	setb tf0	; disabled: nothing happens
	mov ie,#0x9f	; one more instruction before the entry
	nop
	setb ie0
	nop
	setb ie1
	nop
	setb ti
	nop
	clr ea
	setb ie0
	setb ie1
	nop
	mov ie,#0x9f	; both wait for the hold of the IE write
	nop
	nop
	sjmp .
)",
            60);
}

// The flags of the external inputs follow the pins whatever EA says: an
// edge latches IE0/IE1 with interrupts off. (Level mode is left to the unit
// tests: s51 sees a level one instruction late, mask 8.)
TEST_F(SimOracleTest, ExternalInputsLatchWithInterruptsOff)
{
    Compare("int-pins", std::string(Vectors) + R"(
	.org 0x30
start:
	mov tcon,#0x05	; both edge-triggered, EA and EX clear
	clr p3.2
	setb p3.2
	nop
	mov a,tcon
	clr p3.3
	setb p3.3
	mov b,tcon
	sjmp .
)",
            10);
}

// The machine cycles from the first poll of TI after an SBUF write to the
// poll that sees the frame's end, in the core and in s51, with SBUF and A as
// each left them (read after the last step: the program only loops at 0071h
// once it is done, and its receiver is off). The poll loop reloads timer 1
// when TH1 has wrapped to 0 (timer modes 0 and 1; in mode 2 TH1 never does).
// TF1 is left alone: s51 stops clocking its serial port when a program
// clears it.
struct FrameRun {
    uint64_t cycles = 0;
    uint8_t sbuf = 0, acc = 0;
};
std::pair<FrameRun, FrameRun> SbufFrame(const std::string &name, const std::string &write, const std::string &reload,
                                        const std::vector<Preset> &presets, int s51Steps)
{
    const std::string source = std::string(Vectors) + R"(
	.org 0x30
start:
	)" + write + R"(
	ljmp w1
	.org 0x50
w1:	mov r7,th1
	cjne r7,#0,nr
	sjmp rl
nr:	jnb ti,w1
	ljmp done
rl:	)" + reload + R"(
	sjmp w1
	.org 0x70
done:	nop
	sjmp .
)";
    TempDir dir;
    std::string ihx, error;
    std::vector<uint8_t> code;
    EXPECT_TRUE(Assemble(dir, name, source, ihx, code, error)) << error;
    auto frame = [](const std::vector<MachineState> &states) {
        FrameRun r;
        uint64_t from = 0;
        for (const auto &st : states) {
            if (st.pc == 0x50 && !from)
                from = st.cycles;
            if (st.pc == 0x70) {
                r.cycles = st.cycles - from;
                r.sbuf = states.back().Sfr(0x99);
                r.acc = states.back().Sfr(0xE0);
                break;
            }
        }
        return r;
    };
    return {frame(RunOurs(ihx, s51Steps * 3, presets)), frame(RunS51(dir, ihx, s51Steps, presets, S51Dumps::AtEnd))};
}

TEST_F(SimOracleTest, SerialBaudClockIsEveryTimer1Overflow)
{
    // SMOD set: both take 16 overflows a bit (mask 4 is about SMOD clear).
    // Timer 1 overflowing at every machine cycle (TH1 = FFh) or every other
    // clocks each overflow, in its modes 0, 1 and 2, and while timer 0 in
    // mode 3 holds TF1.
    struct Case {
        const char *name;
        uint8_t tmod, th1, tl1, scon;
        const char *reload;
        uint64_t frame; // machine cycles, about
    } const cases[] = {
        {"mode2-ff", 0x20, 0xFF, 0xFF, 0x40, "", 160},
        {"mode2-fe", 0x20, 0xFE, 0xFE, 0x40, "", 320},
        {"mode2-ff-9bit", 0x20, 0xFF, 0xFF, 0xC0, "", 176},
        {"timer0-mode3", 0x23, 0xFF, 0xFF, 0x40, "", 160},
        {"mode1-reloaded", 0x10, 0xFF, 0xF8, 0x40, "mov tl1,#0xf8\n\tmov th1,#0xff", 0},
        {"mode0-reloaded", 0x00, 0xFF, 0x18, 0x40, "mov tl1,#0x18\n\tmov th1,#0xff", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [ours, theirs] = SbufFrame(c.name, "mov sbuf,#0x41", c.reload,
                                              {{0x89, c.tmod}, {0x8D, c.th1}, {0x8B, c.tl1}, {0x88, 0x40},
                                               {0x98, c.scon}, {0x87, 0x80}},
                                              2000);
        ASSERT_GT(theirs.cycles, 0u) << "s51 saw no TI";
        ASSERT_GT(ours.cycles, 0u) << "the core set no TI";
        EXPECT_NEAR(double(ours.cycles), double(theirs.cycles), 4.0);
        if (c.frame) {
            EXPECT_NEAR(double(ours.cycles), double(c.frame), 4.0);
        }
    }
}

TEST_F(SimOracleTest, EveryInstructionThatWritesSbufSends)
{
    // The receive side (read as SBUF) keeps its value; the written value
    // goes out in a frame that ends TI in both.
    const char *const writes[] = {
        "mov sbuf,#0x41",
        "mov a,#0x0f\n\tmov sbuf,a",
        "orl sbuf,#0x01",
        "mov a,#0x0f\n\torl sbuf,a",
        "anl sbuf,#0xf0",
        "xrl sbuf,#0x5a",
        "inc sbuf",
        "dec sbuf",
        "djnz sbuf,.+3",
        "mov a,#0x0f\n\txch a,sbuf",
        "mov sp,#0x60\n\tmov 0x60,#0x55\n\tpop sbuf",
        "mov 0x40,#0x66\n\tmov sbuf,0x40",
        "mov r0,#0x40\n\tmov sbuf,@r0",
        "mov r1,#0x77\n\tmov sbuf,r1",
    };
    int k = 0;
    for (const char *w : writes) {
        SCOPED_TRACE(w);
        const auto [ours, theirs] = SbufFrame("sbuf" + std::to_string(k++), w, "",
                                              {{0x89, 0x20}, {0x8D, 0xFF}, {0x8B, 0xFF}, {0x88, 0x40},
                                               {0x98, 0x40}, {0x87, 0x80}},
                                              400);
        ASSERT_GT(theirs.cycles, 0u) << "s51 sent nothing";
        ASSERT_GT(ours.cycles, 0u) << "the core sent nothing";
        EXPECT_NEAR(double(ours.cycles), double(theirs.cycles), 4.0);
        EXPECT_EQ(Hex2(ours.sbuf), Hex2(theirs.sbuf));
        EXPECT_EQ(Hex2(ours.acc), Hex2(theirs.acc));
    }
}

// Timers running from the first instruction (preset), without interrupts.
const char *const TimerLoop = R"(
	.org 0x30
start:
	inc a
	mov b,a
	mul ab
	div ab
	movx a,@dptr
	inc dptr
	nop
	sjmp start
)";

TEST_F(SimOracleTest, TimersInEveryMode)
{
    struct Case {
        const char *name;
        uint8_t tmod, th0, tl0, th1, tl1, tcon, p3 = 0xFF;
    } const cases[] = {
        {"mode1", 0x11, 0xFF, 0x80, 0xFE, 0x00, 0x50},
        {"mode2", 0x22, 0xF0, 0xF0, 0x80, 0xFE, 0x50},
        {"mode0", 0x00, 0xFF, 0x10, 0xFE, 0x1C, 0x50},
        {"mode3", 0x23, 0xF8, 0xF0, 0x00, 0x00, 0x50},
        {"mode3-tr0-only", 0x03, 0xF8, 0xF0, 0x00, 0x00, 0x10},
        {"timer1-mode3-holds", 0x31, 0x00, 0x00, 0x12, 0x34, 0x50},
        // TH0 in mode 3 counts machine cycles under TR1 alone: with timer 1
        // a counter of a still T1 pin, and with GATE1 set and INT1 low.
        {"mode3-th0-timer1-counter", 0x63, 0xF8, 0xF0, 0x00, 0x00, 0x50},
        {"mode3-th0-gate1-low", 0xA3, 0xF8, 0xF0, 0x00, 0x10, 0x50, 0xF7},
        {"mode3-th0-tr1-only", 0x23, 0xF8, 0xF0, 0x00, 0x00, 0x40},
    };
    for (const auto &c : cases)
        Compare(c.name, std::string(Vectors) + TimerLoop, 400,
                {{0xB0, c.p3}, {0x89, c.tmod}, {0x8C, c.th0}, {0x8A, c.tl0}, {0x8D, c.th1}, {0x8B, c.tl1},
                 {0x88, c.tcon}});
}

TEST_F(SimOracleTest, TimerInterrupts)
{
    // Timer 0 in mode 2 interrupting a loop: the first overflow, its entry
    // (two machine cycles, one more than s51 counts), the routine and the
    // return. Later overflows come at other cycles, as the timers counted
    // the entries differently (mask 5).
    Compare("timer-interrupt", std::string(Vectors) + R"(
	.org 0x0b
	inc 0x41
	reti
	.org 0x30
start:
	inc a
	nop
	sjmp start
)",
            32, {{0x89, 0x02}, {0x8C, 0xE0}, {0x8A, 0xE8}, {0xA8, 0x82}, {0x81, 0x60}, {0x88, 0x10}});
}

} // namespace
