// The disassembler against outside tools: the s51 simulator's disassembler
// for every opcode, sdas8051 re-assembling what it writes, and SDCC's
// register headers against the shipped chip definition file.
#include "CodeImage.h"

#include "debuginfo/regdefs/RegisterDefs.h"
#include "mcs51/Instructions.h"
#include "support/TestSupport.h"
#include "toolchain/disasm/DisasmControl.h"
#include "toolchain/disasm/DisasmExport.h"
#include "toolchain/disasm/Disassembler.h"
#include "toolchain/hex/IntelHex.h"
#include "toolchain/project/MessageSink.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace orlo {
namespace {

using test::TCodeImage;

// Upper-case hex, zero-padded to at least digits; a wider value keeps all its digits.
std::string Hex(unsigned v, int digits)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, v);
    return buf;
}

// One Intel HEX record: count, address high and low, type, data, then a checksum that makes the
// byte sum zero mod 256. Example: the end record (no data, address 0, type 1) has sum 1 and
// checksum FFh, giving ":00000001FF".
std::string HexRecord(unsigned address, const std::vector<uint8_t> &data, unsigned type = 0)
{
    std::vector<uint8_t> b = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                              static_cast<uint8_t>(address), static_cast<uint8_t>(type)};
    b.insert(b.end(), data.begin(), data.end());
    unsigned sum = 0;
    std::string s = ":";
    for (uint8_t x : b) {
        s += Hex(x, 2);
        sum += x;
    }
    // The outer mask turns a sum of 00h into checksum 00 rather than 100.
    return s + Hex((0x100 - (sum & 0xFF)) & 0xFF, 2) + "\n";
}

// Covers from..to inclusive in records of at most 16 bytes, then the end record. Example:
// 1000h-4FFFh is 4000h bytes, so 1024 data records.
std::string HexFile(const TCodeImage &code, unsigned from, unsigned to)
{
    std::string s;
    for (unsigned a = from; a <= to; a += 16) {
        // Shortens the last record when the range is not a multiple of 16 bytes.
        unsigned n = std::min(16u, to - a + 1);
        s += HexRecord(a, std::vector<uint8_t>(code.Bytes.begin() + a, code.Bytes.begin() + a + n));
    }
    return s + HexRecord(0, {}, 1);
}

// Operand bytes that exercise low and high direct addresses, bits of RAM and
// of registers, and relative offsets at both ends.
const std::pair<uint8_t, uint8_t> Variants[] = {{0x35, 0x47}, {0xE3, 0x9C}, {0x80, 0x7F}, {0x00, 0xFF}};

// Where an opcode was written, so later checks can find it again.
struct Placed {
    uint16_t address;
    uint8_t opcode;
};

// Every opcode in every variant, four bytes apart.
std::vector<Placed> PlaceAllOpcodes(TCodeImage &code)
{
    std::vector<Placed> placed;
    for (size_t v = 0; v < std::size(Variants); ++v)
        for (unsigned op = 0; op < 256; ++op) {
            // Each variant gets its own 4 KB block at 1000h, 2000h, 3000h and 4000h, with one
            // 4-byte slot per opcode. Example: variant 1, opcode 10h goes to 2000h + 40h = 2040h.
            // Every slot lies below 5000h, inside the range HexFile writes.
            uint16_t a = static_cast<uint16_t>(0x1000 * (v + 1) + op * 4);
            // The slot holds the opcode, both variant bytes and a 00 pad, so no instruction runs
            // into the next slot.
            code.Put(a, {static_cast<uint8_t>(op), Variants[v].first, Variants[v].second, 0x00});
            placed.push_back({a, static_cast<uint8_t>(op)});
        }
    // Not here: AJMP and ACALL in the last two bytes of a 2 KB block. The
    // processor takes the block from the address after the instruction (the
    // unit tests check that); s51 and sdas8051 both take it from the
    // instruction's own address.
    return placed;
}

// An operand reduced to what both tools must agree on: a prefix (#, /) and
// a number, or else the upper-case text.
struct Operand {
    std::string prefix;
    // -1 marks an operand with no number; then only text is compared.
    long value = -1;
    std::string text;
    // The defaulted comparison covers prefix, value and text alike.
    bool operator==(const Operand &) const = default;
};

// Shows a number as prefix and hex, or else the text, for failure messages.
std::ostream &operator<<(std::ostream &os, const Operand &o)
{
    if (o.value >= 0)
        return os << o.prefix << std::hex << o.value << std::dec;
    return os << o.text;
}

// An empty string gives no operands rather than one empty one. Otherwise n separators give n+1
// pieces: "A, 30H" split on ", " gives "A" and "30H".
std::vector<std::string> SplitOperands(const std::string &s, const std::string &sep)
{
    std::vector<std::string> out;
    if (s.empty())
        return out;
    size_t pos = 0;
    while (true) {
        size_t next = s.find(sep, pos);
        out.push_back(s.substr(pos, next - pos));
        if (next == std::string::npos)
            break;
        pos = next + sep.size();
    }
    return out;
}

Operand OursOperand(std::string t)
{
    Operand o;
    // Any run of # and / prefixes is moved off the text first.
    while (!t.empty() && (t[0] == '#' || t[0] == '/')) {
        o.prefix += t[0];
        t.erase(0, 1);
    }
    std::smatch m;
    // Only upper-case hex with an H suffix counts as a number; an optional .n bit suffix follows.
    // Names such as ACC do not match and fall through to text.
    static const std::regex number(R"(^([0-9A-F]+)H(?:\.([0-7]))?$)");
    if (std::regex_match(t, m, number)) {
        // A bit is folded into one address by adding its number to the byte: E0H.3 gives E3h, the
        // form s51 prints.
        o.value = std::stol(m[1], nullptr, 16) + (m[2].matched ? std::stol(m[2]) : 0);
        return o;
    }
    // When the rest is not a number, the prefix is dropped and only the upper-case text is
    // compared.
    o.prefix.clear();
    o.text = t;
    return o;
}

// s51 writes numbers as 0x and two or four digits; a bit operand is its
// address followed by the register's and the bit number ("0xe30xe0 <ACC>.3").
Operand S51Operand(std::string t)
{
    Operand o;
    // No 0x means a register or other name; it is upper-cased to match our text.
    size_t x = t.find("0x");
    if (x == std::string::npos) {
        for (char &c : t)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        o.text = t;
        return o;
    }
    // Whatever comes before the 0x (# or /, for example) is the prefix.
    o.prefix = t.substr(0, x);
    size_t digits = 0;
    // Digit scanning stops at the next "0x" because 0 is itself a hex digit. Without that stop,
    // "0xe30xe0" would read as e30e0 instead of e3.
    while (x + 2 + digits < t.size() && std::isxdigit(static_cast<unsigned char>(t[x + 2 + digits])) &&
           t.compare(x + 2 + digits, 2, "0x") != 0)
        ++digits;
    o.value = std::stol(t.substr(x + 2, digits), nullptr, 16);
    return o;
}

// Drops trailing spaces only, so padded fields compare equal to plain ones.
std::string Trim(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

TEST(DisassemblerOracle, AgreesWithS51ForEveryOpcode)
{
    // Skips rather than fails where the simulator is missing, so the suite still runs without it.
    if (!test::HaveProgram("s51"))
        GTEST_SKIP() << "s51 not installed";
    TCodeImage code;
    std::vector<Placed> placed = PlaceAllOpcodes(code);
    test::TempDir dir;
    test::WriteFileText(dir / "all.hex", HexFile(code, 0x1000, 0x4FFF));
    std::string commands;
    for (const Placed &p : placed)
        commands += "dc 0x" + Hex(p.address, 4) + " 0x" + Hex(p.address, 4) + "\n";
    commands += "quit\n";
    auto r = test::RunProgram("s51", {"-t", "8052", (dir / "all.hex").string()}, commands);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // s51 echoes its commands between its answers: pick the answers out.
    std::map<unsigned, std::string> answers;
    // An answer is a four-digit address, two spaces and "?", then the text up to the escape
    // sequence that ends the line. The lazy match stops at the first such sequence.
    static const std::regex answer("0x([0-9a-f]{4})  \\? (.*?)\x1b\\[0K");
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), answer); it != std::sregex_iterator(); ++it)
        answers[std::stoul((*it)[1], nullptr, 16)] = (*it)[2];
    // One answer per placed instruction (1024); fewer means the output was not parsed as expected.
    ASSERT_EQ(answers.size(), placed.size());

    TDisassembler dis(code.Reader());
    // Splits an answer into its byte dump, mnemonic and operands; each byte in the dump takes
    // three characters.
    static const std::regex fields(R"(^((?:[0-9a-f]{2} )+)\s*(\S+)\s*(.*)$)");
    for (const Placed &p : placed) {
        SCOPED_TRACE("opcode " + Hex(p.opcode, 2) + " at " + Hex(p.address, 4) + ": s51 says " +
                     answers[p.address]);
        std::smatch m;
        const std::string &a = answers[p.address];
        ASSERT_TRUE(std::regex_match(a, m, fields));
        // Example: a dump of "75 30 a5 " has 9 characters, so 3 bytes.
        size_t s51Length = m[1].length() / 3;
        std::string s51Mnemonic = m[2];
        std::string s51Operands = Trim(m[3]);
        uint8_t length = dis.DisassembleAt(p.address);
        std::string mnemonic = Trim(MnemonicTable[p.opcode]);
        if (p.opcode == 0xA5) { // unused by the published set: DEC DPTR here, "-" there
            EXPECT_EQ(s51Mnemonic, "-");
            EXPECT_EQ(length, 1);
            EXPECT_EQ(mnemonic, "DEC");
            EXPECT_EQ(dis.DisasmOperandText, "DPTR");
            continue;
        }
        EXPECT_EQ(length, s51Length);
        EXPECT_EQ(mnemonic, s51Mnemonic);
        std::vector<Operand> ours, theirs;
        // Our operands are separated by ", ", s51's by a bare comma.
        for (const std::string &t : SplitOperands(dis.DisasmOperandText, ", "))
            ours.push_back(OursOperand(t));
        for (const std::string &t : SplitOperands(s51Operands, ","))
            theirs.push_back(S51Operand(t));
        EXPECT_EQ(ours, theirs) << dis.DisasmLine;
    }
}

// The dialect of sdas8051: numbers as 0x.., bit "X.n" as X+n. Outside the
// export hex numbers may begin with a letter (bareHex); the export writes a
// leading 0, and its names (CH, for one) must stay names.
std::string SdasOperand(std::string t, bool bareHex = false)
{
    std::string prefix;
    while (!t.empty() && (t[0] == '#' || t[0] == '/')) {
        prefix += t[0];
        t.erase(0, 1);
    }
    std::string bit;
    size_t dot = t.find('.');
    if (dot != std::string::npos && t.find('@') == std::string::npos) {
        bit = t.substr(dot + 1);
        t = t.substr(0, dot);
    }
    static const std::regex number(R"(^([0-9][0-9A-F]*)H$)");
    static const std::regex bareNumber(R"(^([0-9A-F]+)H$)");
    std::smatch m;
    if (std::regex_match(t, m, bareHex ? bareNumber : number))
        t = "0x" + std::string(m[1]);
    if (!bit.empty())
        t = "(" + t + "+" + bit + ")";
    return prefix + t;
}

// A5h is written as a plain data byte, because the published set has no such instruction for
// sdas8051 to assemble; the byte comparison still holds.
std::string SdasInstruction(const std::string &mnemonic, const std::string &operands, bool bareHex = false)
{
    if (mnemonic == "DEC" && operands == "DPTR")
        return "\t.db 0xA5\n";
    std::string line = "\t" + mnemonic;
    std::vector<std::string> ops = SplitOperands(operands, ", ");
    for (size_t i = 0; i < ops.size(); ++i)
        line += (i ? ", " : " ") + SdasOperand(ops[i], bareHex);
    return line + "\n";
}

// The bytes of an Intel HEX text by address.
std::map<uint32_t, uint8_t> HexBytes(const std::string &text)
{
    std::map<uint32_t, uint8_t> bytes;
    THexParseResult parsed;
    if (!ParseIntelHex(text, 65536, parsed))
        ADD_FAILURE() << parsed.Error << " at line " << parsed.ErrorLine;
    for (const THexRecord &r : parsed.Records)
        for (size_t i = 0; i < r.Data.size(); ++i)
            bytes[r.Address + static_cast<uint32_t>(i)] = r.Data[i];
    return bytes;
}

// Assembles with sdas8051 and links with sdld; the bytes by address.
std::map<uint32_t, uint8_t> AssembleWithSdas(const test::TempDir &dir, const std::string &body, std::string &log)
{
    test::WriteFileText(dir / "x.asm", "\t.area CSEG (ABS,CODE)\n" + body);
    auto as = test::RunProgram("sdas8051", {"-plosgff", (dir / "x.asm").string()});
    log = as.out + as.err;
    if (as.exitCode != 0)
        return {};
    auto ld = test::RunProgram("sdld", {"-n", "-i", (dir / "x.ihx").string(), (dir / "x.rel").string()});
    log += ld.out + ld.err;
    // A zero exit without an output file also counts as failure.
    if (ld.exitCode != 0 || !std::filesystem::exists(dir / "x.ihx"))
        return {};
    return HexBytes(test::ReadFileText(dir / "x.ihx"));
}

// Each placed instruction is disassembled, written back at its own address, reassembled and
// compared byte for byte. Only the instruction's own length is checked, not the pad byte.
TEST(DisassemblerOracle, SdasReassemblesEveryInstruction)
{
    if (!test::HaveProgram("sdas8051") || !test::HaveProgram("sdld"))
        GTEST_SKIP() << "sdas8051 not installed";
    TCodeImage code;
    std::vector<Placed> placed = PlaceAllOpcodes(code);
    TDisassembler dis(code.Reader());
    std::string body;
    for (const Placed &p : placed) {
        dis.DisassembleAt(p.address);
        // bareHex is set because this text does not come from the export, and its numbers may
        // begin with a letter.
        body += "\t.org 0x" + Hex(p.address, 4) + "\n" +
                SdasInstruction(Trim(MnemonicTable[dis.DisasmOpcode]), dis.DisasmOperandText, true);
    }
    test::TempDir dir;
    std::string log;
    auto bytes = AssembleWithSdas(dir, body, log);
    ASSERT_FALSE(bytes.empty()) << log;
    for (const Placed &p : placed) {
        // Disassembled again only so DisasmLine names the instruction in a failure message.
        dis.DisassembleAt(p.address);
        for (uint8_t i = 0; i < InstrLengthTable[p.opcode]; ++i) {
            auto it = bytes.find(p.address + i);
            ASSERT_NE(it, bytes.end()) << dis.DisasmLine;
            EXPECT_EQ(it->second, code.Bytes[p.address + i]) << dis.DisasmLine;
        }
    }
}

// The export's source in sdas8051's dialect.
std::string SdasSource(const std::string &source)
{
    std::istringstream in(source);
    std::string line, out;
    static const std::regex equ(R"(^(\S+)\s+EQU\s+(\S+)$)");
    static const std::regex directive(R"(^        (ORG|DB|DW)\s+(.*)$)");
    static const std::regex instruction(R"(^        (\S+)\s*(.*)$)");
    std::smatch m;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == ';' || line == "        END")
            continue;
        if (std::regex_match(line, m, equ)) {
            out += std::string(m[1]) + " = " + SdasOperand(m[2]) + "\n";
        } else if (std::regex_match(line, m, directive)) {
            std::string what = m[1], args = m[2];
            if (what == "ORG") {
                out += "\t.org " + SdasOperand(args) + "\n";
                continue;
            }
            // Items: quoted runs as .ascii, numbers as .db or .dw.
            size_t i = 0;
            // Items are taken one at a time. A quoted run is searched for first, so commas inside
            // quotes do not split it. Example: "'AB', 0DH" gives .ascii "AB" and then .db 0x0D.
            while (i < args.size()) {
                if (args[i] == '\'') {
                    size_t close = args.find('\'', i + 1);
                    out += "\t.ascii \"" + args.substr(i + 1, close - i - 1) + "\"\n";
                    i = close + 1;
                } else {
                    size_t end = args.find(", ", i);
                    std::string item = args.substr(i, end == std::string::npos ? std::string::npos : end - i);
                    out += (what == "DW" ? "\t.dw " : "\t.db ") + SdasOperand(item) + "\n";
                    i = end == std::string::npos ? args.size() : end;
                }
                // Steps over the separator so the next item starts on its first character.
                if (args.compare(i, 2, ", ") == 0)
                    i += 2;
            }
        } else if (std::regex_match(line, m, instruction)) {
            out += SdasInstruction(m[1], m[2]);
        } else {
            out += line + "\n"; // a label
        }
    }
    return out;
}

// Compiled by sdcc to give a real image with a string, a word table, a data byte, a bit and an
// SFR, so the export has both data and code to write.
const char *const SampleProgram = R"(
__code const char greeting[] = "Hello, world: 'quoted'\n";
__code const unsigned int table[] = {0x1234, 0xA55A, 0xFFFF, 7};
__data unsigned char counter;
__bit flag;
volatile __sfr __at(0x90) P1;
unsigned int sum(unsigned char n)
{
    unsigned int s = 0;
    while (n--)
        s += table[n & 3] ^ greeting[n % sizeof greeting];
    return s;
}
void main(void)
{
    for (;;) {
        counter++;
        flag = !flag;
        P1 = (unsigned char)sum(counter);
        if (flag)
            P1 ^= 0x55;
    }
}
)";

// Compiles the sample and finds its string and table. A control file naming those areas is
// written, then the export runs, is converted to sdas8051's dialect and reassembled. Every byte
// from 0 to the last address must come back unchanged.
TEST(DisassemblerOracle, ExportedSourceReassemblesToTheSameBytes)
{
    if (!test::HaveProgram("sdcc") || !test::HaveProgram("sdas8051") || !test::HaveProgram("sdld"))
        GTEST_SKIP() << "sdcc not installed";
    test::TempDir dir;
    test::WriteFileText(dir / "p.c", SampleProgram);
    auto cc = test::RunProgram("sdcc", {"-mmcs51", "-o", (dir / "p.ihx").string(), (dir / "p.c").string()});
    ASSERT_EQ(cc.exitCode, 0) << cc.out << cc.err;
    auto program = HexBytes(test::ReadFileText(dir / "p.ihx"));
    ASSERT_FALSE(program.empty());
    TCodeImage code;
    // The highest address sdcc wrote; it bounds the search, the export and the final comparison.
    uint32_t last = 0;
    for (auto [a, b] : program) {
        code.Bytes[a] = b;
        last = std::max(last, a);
    }

    // The string as a text area, the table as words, a gap left out: the
    // control file names the areas where sdcc put them.
    std::string text(reinterpret_cast<const char *>(code.Bytes.data()), last + 1);
    size_t greeting = text.find("Hello, world");
    ASSERT_NE(greeting, std::string::npos);
    // The four table bytes are searched in both byte orders, since the test does not fix how sdcc
    // stores a word.
    size_t table = text.find(std::string("\x12\x34\xA5\x5A", 4));
    if (table == std::string::npos)
        table = text.find(std::string("\x34\x12\x5A\xA5", 4));
    ASSERT_NE(table, std::string::npos);
    // The greeting is 23 characters plus its terminating zero, so greeting..greeting+23 covers 24
    // bytes. The table's four words take 8 bytes, table..table+7.
    std::string controlText = "REM areas of the sample program\n"
                              "DS ('GREETING', " + Hex(static_cast<unsigned>(greeting), 4) + "H-" +
                              Hex(static_cast<unsigned>(greeting + 23), 4) + "H, 'the greeting')\n"
                              "DW ('TABLE', " + Hex(static_cast<unsigned>(table), 4) + "H-" +
                              Hex(static_cast<unsigned>(table + 7), 4) + "H)\n"
                              "DATA ('COUNTER', 30H)\n"
                              "CODE ('START', 0)\n";
    test::WriteFileText(dir / "p.ctl", controlText);

    TRegisterDefState regs;
    RebuildSfrList(regs, "IAP15X2K61", ShippedChipDefinitionFile());
    // The chip definition must load without notes before its names are used.
    ASSERT_TRUE(regs.LoadNotes.empty());
    TDisassembler dis(code.Reader());
    TDisasmControl control;
    TDisAsmSettings settings;
    UseRegisterNames(dis, regs, settings.UseOrloDef);
    settings.DisAsmMode = 1;
    settings.DisAsmEdit = (dir / "p.asm").string();
    settings.CtrlFNEdit = (dir / "p.ctl").string();
    // Makes the export run through the last byte sdcc wrote.
    settings.DisasmEnd = last;
    RecordingMessageSink messages;
    TDisasmExportContext ctx{dis, control, regs, settings, messages, false};
    ASSERT_TRUE(ExportDisassembly(ctx));
    std::string source = test::ReadFileText(dir / "p.asm");
    // Both checks show the control file took effect: the greeting got its label and the table came
    // out as words.
    ASSERT_NE(source.find("GREETING:"), std::string::npos);
    ASSERT_NE(source.find("        DW     "), std::string::npos);

    std::string log;
    auto bytes = AssembleWithSdas(dir, SdasSource(source), log);
    ASSERT_FALSE(bytes.empty()) << log << "\n" << SdasSource(source);
    // An address missing from the reassembled bytes fails as surely as a wrong value.
    for (uint32_t a = 0; a <= last; ++a) {
        auto it = bytes.find(a);
        ASSERT_NE(it, bytes.end()) << "address " << Hex(a, 4);
        ASSERT_EQ(it->second, code.Bytes[a]) << "address " << Hex(a, 4);
    }
}

// SDCC's headers: "__sfr __at (0x80) P0 ;", "__sbit __at (0xD7) CY ;",
// "SFR(AUXR, 0x8E);", "SBIT(CF, 0xD8, 7);".
std::map<std::string, uint32_t> SdccHeaderNames(const std::filesystem::path &file)
{
    std::map<std::string, uint32_t> names;
    std::string text = test::ReadFileText(file);
    static const std::regex at(R"(__s(?:fr|bit)\s+__at\s*\(\s*0x([0-9A-Fa-f]+)\s*\)\s+(\w+))");
    static const std::regex sfr(R"(\bSFR\((\w+),\s*0x([0-9A-Fa-f]+)\))");
    static const std::regex sbit(R"(\bSBIT\((\w+),\s*0x([0-9A-Fa-f]+),\s*([0-7])\))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), at); it != std::sregex_iterator(); ++it)
        names[(*it)[2]] = std::stoul((*it)[1], nullptr, 16);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), sfr); it != std::sregex_iterator(); ++it)
        names[(*it)[1]] = std::stoul((*it)[2], nullptr, 16);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), sbit); it != std::sregex_iterator(); ++it)
        names[(*it)[1]] = std::stoul((*it)[2], nullptr, 16) + std::stoul((*it)[3]);
    return names;
}

// For each chip, every name found in both our definitions and SDCC's headers must have the same
// address. The count of shared names guards against a pass with almost nothing compared.
TEST(ChipDefinitionOracle, AgreesWithSdccHeaders)
{
    const std::filesystem::path include = "/usr/share/sdcc/include/mcs51";
    if (!std::filesystem::exists(include / "8051.h") || !std::filesystem::exists(include / "stc12.h"))
        GTEST_SKIP() << "SDCC headers not installed";
    auto core = SdccHeaderNames(include / "8051.h");
    auto stc12 = SdccHeaderNames(include / "stc12.h");
    // Minimum counts show the header patterns actually matched; a near-empty map would make the
    // comparison pass vacuously.
    ASSERT_GT(core.size(), 20u);
    ASSERT_GT(stc12.size(), 40u);
    for (const char *chip : {"IAP12X5A08S2", "IAP12X5A62AD", "IAP15X2K61", "IAP15X4K58", "STC8XXK64SX",
                             "STC8C/H/GXK16XX"}) {
        TRegisterDefState s;
        LoadRegisterDefs(s, chip, ShippedChipDefinitionFile());
        std::map<std::string, uint32_t> ours;
        for (const TRegisterDef &d : s.RegisterDefs)
            ours[d.Name] = d.Value;
        // rfind from position 0 is a starts-with test for the IAP12 prefix.
        bool isStc12 = std::string(chip).rfind("IAP12", 0) == 0;
        size_t shared = 0;
        for (const auto *header : {&core, &stc12}) {
            // Only the IAP12 chips are held to the STC12 header; the others are compared against
            // the core header alone.
            if (header == &stc12 && !isStc12)
                continue;
            for (const auto &[name, address] : *header) {
                auto it = ours.find(name);
                if (it == ours.end())
                    continue;
                ++shared;
                EXPECT_EQ(it->second, address) << chip << ": " << name;
            }
        }
        // The 8051 core (less SDCC's port bit names) and, for the STC12
        // family, the whole of SDCC's header.
        EXPECT_GE(shared, isStc12 ? 120u : 60u) << chip;
    }
}

} // namespace
} // namespace orlo
