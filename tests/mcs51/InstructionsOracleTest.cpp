// The instruction length and cycle tables against outside tools: the lengths
// and cycle counts that sdas8051 lists for one instruction of every opcode
// (its listing gives oscillator clocks, 12 per machine cycle), and the clocks
// that the s51 simulator counts when it steps each opcode once.
#include "mcs51/Instructions.h"

#include "support/Opcodes8051.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <tuple>
#include <regex>
#include <sstream>

using namespace orlo;

namespace {

struct TListed {
    std::vector<int> bytes;
    int clocks = 0;
};

// Lines of a linked listing (.rst): address, the code bytes, "[clocks]",
// the source line number, the source.
std::map<int, TListed> ParseListing(const std::string &text)
{
    static const std::regex line(R"(^\s*([0-9A-F]{6})((?: [0-9A-F]{2})+)\s+\[(\d+)\]\s+(\d+)\s)");
    std::map<int, TListed> out;
    std::istringstream in(text);
    std::string s;
    while (std::getline(in, s)) {
        std::smatch m;
        if (!std::regex_search(s, m, line))
            continue;
        TListed l;
        std::istringstream bytes(m[2].str());
        std::string b;
        while (bytes >> b)
            l.bytes.push_back(std::stoi(b, nullptr, 16));
        l.clocks = std::stoi(m[3].str());
        out[std::stoi(m[4].str())] = l;
    }
    return out;
}

} // namespace

TEST(InstructionsOracle, LengthsAndCyclesAgreeWithSdas8051)
{
    if (!test::HaveProgram("sdas8051") || !test::HaveProgram("sdld"))
        GTEST_SKIP() << "sdas8051/sdld not installed";
    test::TempDir dir;
    // Line 1 and 2 set up an absolute area; opcode forms follow one a line.
    std::string source = "\t.area CSEG (ABS,CODE)\n\t.org 0\n";
    std::map<int, uint8_t> opcodeOfLine;
    int lineNo = 3;
    for (const auto &f : test::OpcodeForms) {
        if (f.text[0] == '\0')
            continue; // the undefined opcode
        source += std::string("\t") + f.text + "\n";
        opcodeOfLine[lineNo++] = f.opcode;
    }
    test::WriteFileText(dir / "ops.asm", source);
    auto as = test::RunProgram("sdas8051", {"-l", "-o", (dir / "ops.asm").string()});
    ASSERT_EQ(as.exitCode, 0) << as.out << as.err;
    // Linking fills in the page bits of AJMP and ACALL in the listing.
    auto ld = test::RunProgram("sdld", {"-u", "-i", (dir / "ops.ihx").string(), (dir / "ops.rel").string()});
    ASSERT_EQ(ld.exitCode, 0) << ld.out << ld.err;
    std::map<int, TListed> listed = ParseListing(test::ReadFileText(dir / "ops.rst"));

    ASSERT_EQ(listed.size(), opcodeOfLine.size());
    for (const auto &[ln, op] : opcodeOfLine) {
        ASSERT_TRUE(listed.count(ln)) << "line " << ln;
        const TListed &l = listed[ln];
        const auto &form = test::OpcodeForms[op];
        SCOPED_TRACE(form.text);
        // The form's text really is this opcode.
        EXPECT_EQ(l.bytes.front(), op);
        EXPECT_EQ(int(l.bytes.size()), form.length);
        EXPECT_EQ(int(l.bytes.size()), InstrLengthTable[op]);
        // sdas8051 counts the clocks of AJMP and ACALL from the opcode byte
        // before the page bits are filled in, which belongs to another
        // instruction; s51 checks those two below.
        if ((op & 0x1F) == 0x01 || (op & 0x1F) == 0x11)
            continue;
        EXPECT_EQ(l.clocks, 12 * form.cycles);
        EXPECT_EQ(l.clocks, 12 * InstrCycleTable[op]);
    }
}

TEST(InstructionsOracle, CyclesAgreeWithS51)
{
    if (!test::HaveProgram("s51"))
        GTEST_SKIP() << "s51 not installed";
    // Each opcode is put at address 0 with two zero operand bytes and
    // stepped once; s51 reports the clocks of the step.
    std::string commands;
    std::vector<uint8_t> ops;
    for (int op = 0; op < 256; ++op) {
        if (op == 0xA5)
            continue; // undefined: the system's own count
        char line[64];
        std::snprintf(line, sizeof line, "set mem rom 0 0x%02x 0 0\npc 0\nstep\n", op);
        commands += line;
        ops.push_back(uint8_t(op));
    }
    commands += "quit\n";
    auto r = test::RunProgram("s51", {"-t", "51", "-b"}, commands);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    static const std::regex stepped(R"(stepped (\d+) ticks)");
    std::vector<int> clocks;
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), stepped), end; it != end; ++it)
        clocks.push_back(std::stoi((*it)[1].str()));
    ASSERT_EQ(clocks.size(), ops.size()) << r.out.substr(0, 2000);
    for (size_t i = 0; i < ops.size(); ++i) {
        SCOPED_TRACE(test::OpcodeForms[ops[i]].text);
        EXPECT_EQ(clocks[i], 12 * InstrCycleTable[ops[i]]);
    }
}

// Where each opcode leads, as s51 executes it: every opcode is stepped once
// at two places (an AJMP or ACALL at 07FEh reaches into the next 2 KB block)
// with a return address on the stack and DPTR and A set. The decoder's
// target is where a jump or call goes, either way of a conditional branch,
// the stack's word for RET and RETI, DPTR + A for JMP @A+DPTR, and the next
// instruction for every other opcode.
TEST(InstructionsOracle, ControlFlowAgreesWithS51)
{
    if (!test::HaveProgram("s51"))
        GTEST_SKIP() << "s51 not installed";
    struct TCase {
        uint16_t address;
        uint8_t op, b1, b2;
    };
    std::vector<TCase> cases;
    std::string commands;
    for (const auto &[address, b1, b2] : {std::tuple<uint16_t, uint8_t, uint8_t>{0x07FE, 0x85, 0x7F},
                                          std::tuple<uint16_t, uint8_t, uint8_t>{0x1234, 0x7E, 0x86}}) {
        for (int op = 0; op < 256; ++op) {
            if (op == 0xA5)
                continue; // undefined: the system's own
            char line[320];
            std::snprintf(line, sizeof line,
                          "set mem rom 0x%04x 0x%02x 0x%02x 0x%02x\n"
                          "set mem sfr 0x81 0x30\nset mem iram 0x30 0x45\nset mem iram 0x2f 0x67\n"
                          "set mem sfr 0x83 0x20\nset mem sfr 0x82 0x10\nset mem sfr 0xe0 0x05\n"
                          "pc 0x%04x\nstep\n",
                          address, op, b1, b2, address);
            commands += line;
            cases.push_back({address, uint8_t(op), b1, b2});
        }
    }
    commands += "quit\n";
    auto r = test::RunProgram("s51", {"-t", "51", "-b"}, commands);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    static const std::regex stopped(R"(Stop at 0x([0-9a-fA-F]+))");
    std::vector<uint16_t> pcs;
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), stopped), end; it != end; ++it)
        pcs.push_back(static_cast<uint16_t>(std::stoul((*it)[1].str(), nullptr, 16)));
    ASSERT_EQ(pcs.size(), cases.size()) << r.out.substr(0, 2000);
    for (size_t n = 0; n < cases.size(); ++n) {
        const TCase &c = cases[n];
        SCOPED_TRACE(test::OpcodeForms[c.op].text + std::string(" at ") + std::to_string(c.address));
        const TInstruction i = DecodeInstruction(c.address, c.op, c.b1, c.b2);
        EXPECT_EQ(i.Next(), uint16_t(c.address + InstrLengthTable[c.op]));
        switch (i.Kind) {
        case TFlowKind::Next:
            EXPECT_EQ(pcs[n], i.Next());
            break;
        case TFlowKind::Branch:
            EXPECT_NE(i.Target, i.Next());
            EXPECT_TRUE(pcs[n] == i.Target || pcs[n] == i.Next()) << pcs[n];
            break;
        case TFlowKind::Jump:
        case TFlowKind::Call:
            EXPECT_EQ(pcs[n], i.Target);
            break;
        case TFlowKind::Return:
            EXPECT_EQ(pcs[n], ReturnTarget(0x45, 0x67));
            break;
        case TFlowKind::JumpIndirect:
            EXPECT_EQ(pcs[n], IndirectJumpTarget(0x2010, 0x05));
            break;
        }
    }
}
