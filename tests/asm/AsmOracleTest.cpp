// Differential test against sdas8051: every instruction form of the MCS-51
// set, written once in a neutral notation, is translated into this
// assembler's dialect and into sdas8051's, and both must give the same bytes.
// Forms that sdas8051 does not have (A5h, the generic JMP and CALL, PUSH A,
// the "." bit operator) are tested in the instruction test.
#include "AsmTestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>

using namespace orlo;
using namespace orlo::test;

namespace {

// Neutral notation: $XX is a hexadecimal number, @+N / @-N a code address N
// bytes from the instruction's own, &P an 11-bit target in page P of the
// 2 KB block at 1000H, {n} stands for R0..R7 and {i} for @R0/@R1 (the line is
// repeated for each).
const char *const NeutralForms[] = {
    "NOP", "AJMP &{p}", "LJMP $ABCD", "RR A", "INC A", "INC $30", "INC @R{i}", "INC R{n}",
    "JBC $08,@+10", "ACALL &{p}", "LCALL $1234", "RRC A", "DEC A", "DEC $30", "DEC @R{i}", "DEC R{n}",
    "JB $21,@-5", "RET", "RL A", "ADD A,#$12", "ADD A,$30", "ADD A,@R{i}", "ADD A,R{n}",
    "JNB $22,@+0", "RETI", "RLC A", "ADDC A,#$12", "ADDC A,$30", "ADDC A,@R{i}", "ADDC A,R{n}",
    "JC @+20", "ORL $30,A", "ORL $30,#$55", "ORL A,#$12", "ORL A,$30", "ORL A,@R{i}", "ORL A,R{n}",
    "JNC @-20", "ANL $30,A", "ANL $30,#$55", "ANL A,#$12", "ANL A,$30", "ANL A,@R{i}", "ANL A,R{n}",
    "JZ @+127", "XRL $30,A", "XRL $30,#$55", "XRL A,#$12", "XRL A,$30", "XRL A,@R{i}", "XRL A,R{n}",
    "JNZ @-100", "ORL C,$23", "JMP @A+DPTR", "MOV A,#$12", "MOV $30,#$55", "MOV @R{i},#$12", "MOV R{n},#$12",
    "SJMP @+50", "ANL C,$23", "MOVC A,@A+PC", "DIV AB", "MOV $30,$40", "MOV $30,@R{i}", "MOV $30,R{n}",
    "MOV DPTR,#$1234", "MOV $23,C", "MOVC A,@A+DPTR", "SUBB A,#$12", "SUBB A,$30", "SUBB A,@R{i}",
    "SUBB A,R{n}", "ORL C,/$23", "MOV C,$23", "INC DPTR", "MUL AB", "MOV @R{i},$30", "MOV R{n},$30",
    "ANL C,/$23", "CPL $23", "CPL C", "CJNE A,#$12,@+10", "CJNE A,$30,@-10", "CJNE @R{i},#$12,@+3",
    "CJNE R{n},#$12,@+3", "PUSH $30", "CLR $23", "CLR C", "SWAP A", "XCH A,$30", "XCH A,@R{i}", "XCH A,R{n}",
    "POP $30", "SETB $23", "SETB C", "DA A", "DJNZ $30,@-3", "XCHD A,@R{i}", "DJNZ R{n},@+0",
    "MOVX A,@DPTR", "MOVX A,@R{i}", "CLR A", "MOV A,$30", "MOV A,@R{i}", "MOV A,R{n}",
    "MOVX @DPTR,A", "MOVX @R{i},A", "CPL A", "MOV $30,A", "MOV @R{i},A", "MOV R{n},A",
};

constexpr uint32_t Base = 0x1000;
constexpr uint32_t Stride = 4;

std::vector<std::string> Expand()
{
    std::vector<std::string> out;
    for (std::string form : NeutralForms) {
        struct Slot {
            const char *key;
            int count;
        };
        bool done = false;
        for (Slot s : {Slot{"{n}", 8}, Slot{"{i}", 2}, Slot{"{p}", 8}}) {
            size_t at = form.find(s.key);
            if (at == std::string::npos)
                continue;
            for (int k = 0; k < s.count; ++k) {
                std::string line = form;
                line.replace(at, 3, std::to_string(k));
                out.push_back(line);
            }
            done = true;
        }
        if (!done)
            out.push_back(form);
    }
    return out;
}

// Translates a neutral line at address into one dialect.
std::string Translate(const std::string &line, uint32_t address, bool sdas)
{
    auto number = [&](uint32_t v) {
        char b[16];
        if (sdas)
            std::snprintf(b, sizeof b, "0x%04X", v);
        else
            std::snprintf(b, sizeof b, "0%04XH", v);
        return std::string(b);
    };
    std::string out;
    for (size_t i = 0; i < line.size();) {
        char c = line[i];
        if (c == '$') {
            size_t j = i + 1;
            while (j < line.size() && std::isxdigit(static_cast<unsigned char>(line[j])))
                ++j;
            out += number(static_cast<uint32_t>(std::stoul(line.substr(i + 1, j - i - 1), nullptr, 16)));
            i = j;
        } else if (c == '@' && i + 1 < line.size() && (line[i + 1] == '+' || line[i + 1] == '-')) {
            size_t j = i + 2;
            while (j < line.size() && std::isdigit(static_cast<unsigned char>(line[j])))
                ++j;
            int n = std::stoi(line.substr(i + 2, j - i - 2));
            out += number(line[i + 1] == '+' ? address + n : address - n);
            i = j;
        } else if (c == '&') {
            out += number(Base | (static_cast<uint32_t>(line[i + 1] - '0') << 8) | 0x34);
            i += 2;
        } else {
            out += sdas ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c;
            ++i;
        }
    }
    if (sdas) {
        // sdas8051 writes numbers in C notation; restore their case of x.
        for (size_t at = out.find("0x"); at != std::string::npos; at = out.find("0x", at + 2))
            for (size_t k = at + 2; k < at + 6 && k < out.size(); ++k)
                out[k] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[k])));
    }
    return out;
}

std::vector<uint8_t> ReadIntelHex(const std::string &text)
{
    std::vector<uint8_t> image(0x10000, 0xFF);
    size_t pos = 0;
    while ((pos = text.find(':', pos)) != std::string::npos) {
        auto byte = [&](size_t at) { return static_cast<uint8_t>(std::stoul(text.substr(at, 2), nullptr, 16)); };
        uint8_t n = byte(pos + 1);
        uint32_t addr = static_cast<uint32_t>(byte(pos + 3) << 8 | byte(pos + 5));
        uint8_t type = byte(pos + 7);
        if (type == 0)
            for (uint8_t k = 0; k < n; ++k)
                image[(addr + k) & 0xFFFF] = byte(pos + 9 + 2 * k);
        pos += 11 + 2 * n;
    }
    return image;
}

TEST(AsmOracle, EveryInstructionFormAssemblesLikeSdas8051)
{
    if (!HaveProgram("sdas8051") || !HaveProgram("sdld"))
        GTEST_SKIP() << "sdas8051 or sdld not installed";
    std::vector<std::string> lines = Expand();
    std::string ours = "\tORG " + Translate("$1000", 0, false) + "\n";
    std::string theirs = "\t.area CODE (ABS)\n";
    for (size_t k = 0; k < lines.size(); ++k) {
        uint32_t at = Base + static_cast<uint32_t>(k) * Stride;
        char org[32];
        std::snprintf(org, sizeof org, "\tORG 0%04XH\n", at);
        ours += org;
        ours += "\t" + Translate(lines[k], at, false) + "\n";
        std::snprintf(org, sizeof org, "\t.org 0x%04X\n", at);
        theirs += org;
        theirs += "\t" + Translate(lines[k], at, true) + "\n";
    }
    ours += "\tEND\n";

    AsmRun r;
    ASSERT_TRUE(r.Run(ours)) << r.Describe();

    WriteFileText(r.Dir / "ref.asm", theirs);
    ProcessResult as = RunProgram("sdas8051", {"-o", (r.Dir / "ref.rel").string(), (r.Dir / "ref.asm").string()});
    ASSERT_EQ(as.exitCode, 0) << as.out << as.err;
    ProcessResult ld =
        RunProgram("sdld", {"-i", (r.Dir / "ref.ihx").string(), (r.Dir / "ref.rel").string()}, std::string());
    ASSERT_EQ(ld.exitCode, 0) << ld.out << ld.err;
    std::vector<uint8_t> ref = ReadIntelHex(ReadFileText(r.Dir / "ref.ihx"));

    std::set<uint8_t> opcodes;
    for (size_t k = 0; k < lines.size(); ++k) {
        uint32_t at = Base + static_cast<uint32_t>(k) * Stride;
        std::vector<uint8_t> a(r.Code.begin() + at, r.Code.begin() + at + Stride);
        std::vector<uint8_t> b(ref.begin() + at, ref.begin() + at + Stride);
        EXPECT_EQ(HexBytes(a), HexBytes(b)) << lines[k] << "  |  " << Translate(lines[k], at, true);
        opcodes.insert(a[0]);
    }
    // The neutral table covers every opcode of the set (A5h is not one).
    for (int op = 0; op < 256; ++op) {
        if (op != 0xA5) {
            EXPECT_TRUE(opcodes.count(static_cast<uint8_t>(op))) << "opcode " << op << " not covered";
        }
    }
}

} // namespace
