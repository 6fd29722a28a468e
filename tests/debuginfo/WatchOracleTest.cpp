// Watch values against sdcc and s51: the C program of
// tests/fixtures/watch/watchprog.c is built with `sdcc -mmcs51 --debug`, run
// in our simulator to its STOP line and in s51 to the same address. Every
// variable's value, every structure member, array element and pointer
// target, as the watch window shows it, must equal the value that the same
// type, space and address (from sdcc's .cdb) give over s51's memory, read by
// the rules of the watch window (the compilers' byte order, most significant
// byte first; floats with their low mantissa byte first). Then values are
// written through the evaluator and through s51's set commands, and both
// memories must agree.
#include "CdbTypes.h"
#include "LoadHelper.h"
#include "SdccCheck.h"
#include "support/S51Output.h"

#include "common/RealNumbers.h"
#include "debuginfo/expr/Evaluator.h"
#include "mcs51/MemoryImages.h"
#include "sim51/Sim8051.h"
#include "sim51/TargetModel.h"
#include "toolchain/hex/IntelHex.h"

#include <gtest/gtest.h>

using namespace orlo;
using namespace orlo::test;

namespace {

std::string Upper(std::string s)
{
    for (char &c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// What s51 shows: internal RAM as indirect addressing sees it, external RAM.
struct S51Memory {
    std::array<uint8_t, 256> iram{};
    std::vector<uint8_t> xram = std::vector<uint8_t>(0x200, 0);
    std::vector<uint8_t> code;
};

constexpr unsigned XramDumped = 0x200;

// Runs s51 to Stop, dumps the memories, applies the set commands and dumps
// them again.
std::pair<S51Memory, S51Memory> RunS51(const TempDir &dir, uint16_t stop, const std::vector<std::string> &sets)
{
    char b[8];
    std::snprintf(b, sizeof b, "0x%04x", stop);
    std::string cmds = "fill rom 0 0xffff 0xff\nfile \"" + (dir / "watchprog.ihx").string() +
                       "\"\nfill iram 0 0xff 0\nfill xram 0 0xffff 0xff\nbreak " + b + "\nrun\n";
    const std::string dumps = "dump /h iram 0 0xff 16\ndump /h xram 0 0x1ff 16\n";
    cmds += dumps;
    for (const std::string &s : sets)
        cmds += s + "\n";
    cmds += dumps + "quit\n";
    WriteFileText(dir / "s51.cmd", cmds);
    const ProcessResult r = RunProgram("s51", {"-t", "8052", "-b", "-q", "-C", (dir / "s51.cmd").string()}, {}, 120000);
    std::pair<S51Memory, S51Memory> out;
    std::istringstream in(r.out);
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        const auto row = S51DumpRow(line);
        if (!row)
            continue;
        S51Memory &mem = rows < 48 ? out.first : out.second;
        const bool iram = rows % 48 < 16;
        for (unsigned i = 0; i < 16; ++i)
            (iram ? mem.iram[row->Address + i] : mem.xram[row->Address + i]) = row->Bytes[i];
        ++rows;
    }
    EXPECT_EQ(rows, 96) << r.out << r.err;
    return out;
}

// The watch window's decimal text of a value of a .cdb type over s51's
// memory, written from the rules: multi-byte integers most significant byte
// first, floats least significant mantissa byte first, pointers as
// [SPACE:address] => target.
class Reference {
public:
    Reference(CdbProgram &p, const S51Memory &m) : p_(p), m_(m) {}

    uint8_t Byte(char space, unsigned a) const
    {
        switch (space) {
        case 'F': return a < XramDumped ? m_.xram[a] : 0xFF;
        case 'D': return a < m_.code.size() ? m_.code[a] : 0xFF;
        default: return m_.iram[a & 0xFF];
        }
    }
    uint32_t Bytes(char space, unsigned a, int n) const
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = v << 8 | Byte(space, a + unsigned(i));
        return v;
    }

    std::string Text(const CdbType &t, char space, unsigned a, size_t from = 0, bool bit = false) const
    {
        if (from < t.declarators.size()) {
            const std::string &d = t.declarators[from];
            if (d.rfind("DA", 0) == 0) {
                const int n = std::stoi(d.substr(2));
                const int element = Size(t, from + 1);
                std::string s = "(";
                for (int i = 0; i < n; ++i)
                    s += (i ? "," : "") + Text(t, space, a + unsigned(i * element), from + 1);
                return s + ")";
            }
            if (d == "DG") {
                // Memory type, address high, address low; the older
                // compilers' codes 1 IDATA, 2 and 3 XDATA, 4 DATA, 5 CODE.
                const uint32_t v = Bytes(space, a, 3);
                const unsigned type = v >> 16, target = v & 0xFFFF;
                static const char *names[] = {"", "IDATA:", "XDATA:", "XDATA:", "DATA:", "CODE:"};
                static const char spaces[] = {0, 'G', 'F', 'F', 'E', 'D'};
                if (type < 1 || type > 5)
                    return "Invalid pointer";
                const bool byte = type == 1 || type == 3 || type == 4;
                return std::string("[*") + (type == 3 ? "PDATA:" : names[type]) +
                       std::to_string(byte ? target & 0xFF : target) + "] => " +
                       Text(t, spaces[type], target, from + 1);
            }
            // Memory-specific pointers.
            const bool word = d == "DX" || d == "DC";
            const unsigned target = Bytes(space, a, word ? 2 : 1);
            const char targetSpace = d == "DX" ? 'F' : d == "DC" ? 'D' : d == "DI" ? 'G' : 'E';
            const char *name = d == "DX" ? "XDATA:" : d == "DC" ? "CODE:" : d == "DI" ? "IDATA:" : "DATA:";
            return std::string("[") + name + std::to_string(target) + "] => " +
                   Text(t, targetSpace, target, from + 1);
        }
        const std::string &b = t.base;
        if (bit) {
            const uint8_t byte = m_.iram[0x20 + (a >> 3)];
            return (byte >> (a & 7)) & 1 ? "TRUE" : "FALSE";
        }
        if (b.rfind("ST", 0) == 0) {
            std::string s = "(";
            bool first = true;
            for (const CdbMember &m : p_.structs.at(b.substr(2))) {
                s += (first ? "" : ",") + Upper(m.name) + ":" + Text(m.type, space, a + unsigned(m.offset));
                first = false;
            }
            return s + ")";
        }
        if (b == "SC")
            return t.isUnsigned ? std::to_string(Byte(space, a)) : std::to_string(int8_t(Byte(space, a)));
        if (b == "SI")
            return t.isUnsigned ? std::to_string(Bytes(space, a, 2)) : std::to_string(int16_t(Bytes(space, a, 2)));
        if (b == "SL")
            return t.isUnsigned ? std::to_string(Bytes(space, a, 4)) : std::to_string(int32_t(Bytes(space, a, 4)));
        if (b == "SF")
            return FloatToText({Byte(space, a + 3), Byte(space, a + 2), Byte(space, a + 1), Byte(space, a)});
        return "?";
    }

    int Size(const CdbType &t, size_t from) const
    {
        if (from == t.declarators.size()) {
            if (t.base.rfind("ST", 0) == 0) {
                int size = 0;
                for (const CdbMember &m : p_.structs.at(t.base.substr(2)))
                    size = std::max(size, m.offset + Size(m.type, 0));
                return size;
            }
            return t.base == "SC" ? 1 : t.base == "SI" ? 2 : 4;
        }
        const std::string &d = t.declarators[from];
        if (d.rfind("DA", 0) == 0)
            return std::stoi(d.substr(2)) * Size(t, from + 1);
        return d == "DX" || d == "DC" ? 2 : 1;
    }

private:
    CdbProgram &p_;
    const S51Memory &m_;
};

struct Watched {
    std::string expr;
    std::string expected;
};

// Every symbol, every member and element one level down, every pointer's
// target: the expressions and their reference texts.
std::vector<Watched> WatchList(CdbProgram &p, const Reference &ref, const std::string &function)
{
    std::vector<Watched> out;
    for (const CdbSymbol &s : p.symbols) {
        if (CdbOmf::Space(s.space) < 0 || s.address < 0 || (!s.type.declarators.empty() && s.type.declarators[0] == "DF"))
            continue;
        if (!s.function.empty() && s.function != function)
            continue;
        // A global hidden by a local of the stop's procedure is not reachable by name.
        if (s.function.empty() && p.Find(s.name, function))
            continue;
        const std::string name = Upper(s.name);
        const bool bit = s.space == 'H';
        out.push_back({name, ref.Text(s.type, s.space, unsigned(s.address), 0, bit)});
        if (!s.type.declarators.empty() && s.type.declarators[0].rfind("DA", 0) == 0) {
            const int n = std::stoi(s.type.declarators[0].substr(2));
            const int size = ref.Size(s.type, 1);
            for (int i = 0; i < n; ++i) {
                out.push_back({name + "[" + std::to_string(i) + "]",
                               ref.Text(s.type, s.space, unsigned(s.address + i * size), 1)});
                if (s.type.declarators.size() == 1 && s.type.base.rfind("ST", 0) == 0)
                    for (const CdbMember &m : p.structs.at(s.type.base.substr(2)))
                        out.push_back({name + "[" + std::to_string(i) + "]." + Upper(m.name),
                                       ref.Text(m.type, s.space, unsigned(s.address + i * size + m.offset))});
            }
        } else if (!s.type.declarators.empty() && s.type.declarators[0] != "DG") {
            const std::string &d = s.type.declarators[0];
            const unsigned target = ref.Bytes(s.space, unsigned(s.address), d == "DX" || d == "DC" ? 2 : 1);
            const char space = d == "DX" ? 'F' : d == "DC" ? 'D' : d == "DI" ? 'G' : 'E';
            out.push_back({"*" + name, ref.Text(s.type, space, target, 1)});
        } else if (s.type.base.rfind("ST", 0) == 0) {
            for (const CdbMember &m : p.structs.at(s.type.base.substr(2)))
                out.push_back({name + "." + Upper(m.name), ref.Text(m.type, s.space, unsigned(s.address + m.offset))});
        }
    }
    return out;
}

} // namespace

TEST(WatchOracle, ValuesAndWritesEqualS51)
{
    if (!HaveProgram("sdcc") || !HaveProgram("s51"))
        GTEST_SKIP() << "sdcc or s51 is not installed";
    TempDir dir;
    std::filesystem::copy_file(Fixture("watch/watchprog.c"), dir / "watchprog.c");
    {
        const ProcessResult r = RunSdcc(dir.path(), {"watchprog.c"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    CdbProgram program = ReadCdb(ReadFileText(dir / "watchprog.cdb"), ReadFileText(dir / "watchprog.rst"));
    ASSERT_GT(program.symbols.size(), 20u);

    // The stop: the line marked STOP.
    const uint16_t stop = program.StopAddress(ReadFileText(dir / "watchprog.c"));
    ASSERT_NE(stop, 0);

    // Our side: the type records from the .cdb, the program from the .ihx,
    // the simulator run to the stop.
    CdbOmf omf(program, "watchprog");
    LoadFixture load({{"watchprog", LanguageC}});
    ASSERT_TRUE(load.Load(omf.data)) << load.sink.LastText();
    TMemoryImages images;
    THexParseResult hex;
    const std::string ihx = ReadFileText(dir / "watchprog.ihx");
    ASSERT_TRUE(ParseIntelHex(ihx, 0x10000, hex));
    for (const auto &record : hex.Records)
        std::copy(record.Data.begin(), record.Data.end(), images.CodeImage.begin() + record.Address);
    TSim8051 sim(images);
    sim.ResetTarget();
    const std::vector<uint16_t> stops{stop};
    for (int i = 0; i < 100000 && sim.CorePC != stop; ++i)
        sim.SimRun(100, stops);
    ASSERT_EQ(sim.CorePC, stop);
    TTargetModel target(images);
    TRegisterDefState regs;
    TExpressionEvaluator eval(load.info, regs, target);
    eval.TargetPC = stop;

    // The writes, through the evaluator and as s51 commands with the bytes
    // the watch window's byte order gives.
    struct Write {
        std::string name, value;
        std::vector<std::string> s51;
    };
    auto addressOf = [&](const std::string &name, const std::string &function = {}) {
        const CdbSymbol *s = program.Find(name, function);
        EXPECT_TRUE(s) << name;
        return s ? s->address : 0;
    };
    auto hex2 = [](unsigned v) {
        char b[8];
        std::snprintf(b, sizeof b, "0x%02x", v & 0xFF);
        return std::string(b);
    };
    auto setIram = [&](int a, std::vector<unsigned> bytes) {
        std::string s = "set memory iram " + hex2(unsigned(a));
        for (unsigned v : bytes)
            s += " " + hex2(v);
        return s;
    };
    const int si = addressOf("si"), fl = addressOf("fl"), local = addressOf("local", "fill");
    const int xrecs = addressOf("xrecs"), xat = addressOf("xat"), flag2 = addressOf("flag2");
    const int grid = addressOf("grid"), iptr = addressOf("iptr"), ibuf = addressOf("ibuf");
    char xb[64];
    std::snprintf(xb, sizeof xb, "set memory xram 0x%04x 0x09", unsigned(xrecs + 6)); // struct rec: 6 bytes
    std::string xrecsSet = xb;
    std::snprintf(xb, sizeof xb, "set memory xram 0x%04x 0x00", unsigned(xat));
    std::string xatSet = xb;
    std::snprintf(xb, sizeof xb, "set bit 0x%02x 1", unsigned(flag2));
    std::string bitSet = xb;
    const std::vector<Write> writes = {
        {"UC", "5AH", {setIram(addressOf("uc"), {0x5A})}},
        {"SI", "-2", {setIram(si, {0xFF, 0xFE})}},
        {"SL", "12345678H", {setIram(addressOf("sl"), {0x12, 0x34, 0x56, 0x78})}},
        {"FL", "REAL(1.5)", {setIram(fl, {0x00, 0x00, 0xC0, 0x3F})}},
        {"LOCAL", "1234H", {setIram(local, {0x12, 0x34})}},
        {"XRECS[1].A", "9", {xrecsSet}},
        {"XAT", "0", {xatSet}},
        {"FLAG2", "1", {bitSet}},
        {"GRID[1][2]", "'z'", {setIram(grid + 5, {'z'})}},
        {"IPTR", ".IBUF+1", {setIram(iptr, {unsigned(ibuf + 1)})}},
    };
    std::vector<std::string> sets;
    for (const Write &w : writes)
        sets.insert(sets.end(), w.s51.begin(), w.s51.end());

    const auto [before, after] = RunS51(dir, stop, sets);
    S51Memory s51Before = before, s51After = after;
    s51Before.code = s51After.code = std::vector<uint8_t>(images.CodeImage.begin(), images.CodeImage.begin() + 0x10000);

    // The simulators agree on the memory at the stop.
    for (unsigned a = 0; a < 256; ++a)
        ASSERT_EQ(a < 0x80 ? images.DataImage[a] : images.UpperIData[a], s51Before.iram[a]) << "iram " << a;
    for (unsigned a = 0; a < XramDumped; ++a)
        ASSERT_EQ(images.XDataImage[a], s51Before.xram[a]) << "xram " << a;

    // Every watched expression shows what the reference reads from s51's memory.
    Reference ref(program, s51Before);
    const std::vector<Watched> list = WatchList(program, ref, "fill");
    EXPECT_GT(list.size(), 50u);
    bool sawLocal = false;
    for (const Watched &w : list) {
        TWatchItem item;
        InitWatchItem(item, 0, FormatDecimal);
        item.Expression = w.expr;
        std::string text;
        uint8_t changed = 0;
        eval.EvaluateWatchItem(text, 255, item, changed);
        EXPECT_EQ(text, w.expected) << w.expr;
        EXPECT_EQ(item.Error, 0) << w.expr;
        sawLocal = sawLocal || w.expr == "INNER";
    }
    EXPECT_TRUE(sawLocal);
    // sdcc's generic pointers hold the address first and its own space tag
    // last: read in the compilers' order they name no space.
    bool sawGeneric = false;
    for (const Watched &w : list)
        sawGeneric = sawGeneric || (w.expr == "GPTR" && w.expected == "Invalid pointer");
    EXPECT_TRUE(sawGeneric);
    // The local DEPTH (an unsigned char) hides the global int of that name.
    {
        TExprValue v;
        ASSERT_TRUE(eval.EvaluateText("DEPTH", v));
        EXPECT_EQ(v.Kind, 3);
        EXPECT_EQ(v.Value, 21);
    }

    // The writes through the evaluator leave the memory s51's set commands leave.
    for (const Write &w : writes) {
        eval.SetText(w.name);
        ASSERT_NO_THROW(eval.ParseDesignatorOnly()) << w.name;
        const uint8_t space = eval.DesignatorSpace;
        const uint16_t type = eval.DesignatorType, address = eval.DesignatorAddress;
        TExprValue value;
        eval.ParseValueText(w.value, value);
        ASSERT_EQ(eval.ErrorFlag, 0) << w.value;
        ASSERT_NO_THROW(eval.WriteTypedValue(space, type, address, value)) << w.name << " " << eval.LastErrorText;
    }
    for (unsigned a = 0; a < 256; ++a)
        EXPECT_EQ(a < 0x80 ? images.DataImage[a] : images.UpperIData[a], s51After.iram[a]) << "iram " << a;
    for (unsigned a = 0; a < XramDumped; ++a)
        EXPECT_EQ(images.XDataImage[a], s51After.xram[a]) << "xram " << a;
}
