// The operand table against the core: every opcode runs over random
// memory, and what it changes and what its result depends on are found by
// running it again with bytes flipped. Both must be what the table says
// the opcode reads and writes, no more and no less.
#include "mcs51/Instructions.h"
#include "mcs51/MemoryImages.h"
#include "sim51/Sim8051.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace orlo;

// Internal memory by key: 00h-FFh the direct space (RAM and SFRs), 100h +
// address the upper RAM that @Ri reaches from 80h.
constexpr int Upper = 0x100;

struct TState {
    std::array<uint8_t, 0x200> Memory{};
    uint16_t Pc = 0;
};

// One place's keys in internal memory, and its addresses in external and
// code memory (-1: none).
struct TWhere {
    std::vector<int> Keys;
    int XData = -1;
    int Code = -1;
};

std::string PlaceName(uint16_t p)
{
    static const std::map<uint16_t, const char *> names = {
        {place::Acc, "A"},       {place::B, "B"},           {place::Flags, "flags"},     {place::Register, "register"},
        {place::Indirect, "@Ri"}, {place::Direct, "direct"}, {place::Direct3, "direct3"}, {place::BitByte, "bit"},
        {place::Dptr, "DPTR"},   {place::XData, "XDATA"},   {place::Code, "code"},       {place::Sp, "SP"},
        {place::Stack, "stack"},
    };
    const auto it = names.find(p);
    return it == names.end() ? "implicit PSW/P2" : it->second;
}

// Beside the table's places: PSW's parity follows every write of A, and
// register operands and MOVX at Ri read PSW and P2 (not places of their own).
constexpr uint16_t ImplicitPsw = 1u << 14, ImplicitP2 = 1u << 15;

// Where place p of the instruction op, b1, b2 lies in the state s before
// the step.
TWhere Where(uint16_t p, uint8_t op, uint8_t b1, uint8_t b2, const TState &s)
{
    const uint8_t *d = s.Memory.data();
    const TOperands &o = OperandTable[op];
    const TInstruction i = DecodeInstruction(s.Pc, op, b1, b2);
    const uint16_t all = o.Reads | o.Writes;
    const bool viaRi = (all & (place::Indirect | place::XData)) && !(all & place::Dptr);
    const uint8_t reg = static_cast<uint8_t>((d[sfr::PSW] & 0x18) + (viaRi ? op & 1 : op & 7));
    const uint16_t dptr = static_cast<uint16_t>(d[sfr::DPH] << 8 | d[sfr::DPL]);
    const uint8_t sp = d[sfr::SP];
    const auto internal = [](uint8_t a) { return a >= 0x80 ? Upper + a : int(a); };
    const int stackBytes = i.IsCall() || i.Kind == TFlowKind::Return ? 2 : 1;
    TWhere w;
    switch (p) {
    case place::Acc: w.Keys = {sfr::ACC}; break;
    case place::B: w.Keys = {sfr::B}; break;
    case place::Flags: case ImplicitPsw: w.Keys = {sfr::PSW}; break;
    case ImplicitP2: w.Keys = {sfr::P2}; break;
    case place::Register: w.Keys = {reg}; break;
    case place::Indirect: w.Keys = {internal(d[reg])}; break;
    case place::Direct: w.Keys = {b1}; break;
    case place::Direct3: w.Keys = {b2}; break;
    case place::BitByte: w.Keys = {BitByteAddress(b1)}; break;
    case place::Dptr: w.Keys = {sfr::DPL, sfr::DPH}; break;
    case place::XData: w.XData = viaRi ? d[sfr::P2] << 8 | d[reg] : dptr; break;
    case place::Code:
        w.Code = uint16_t(d[sfr::ACC] + ((o.Reads & place::Dptr) ? dptr : i.Next()));
        break;
    case place::Sp: w.Keys = {sfr::SP}; break;
    case place::Stack:
        for (int k = 0; k < stackBytes; ++k)
            w.Keys.push_back(internal(uint8_t((o.Writes & place::Stack) ? sp + 1 + k : sp - k)));
        break;
    default: break;
    }
    return w;
}

// The places of a bit set, one bit each.
std::vector<uint16_t> Places(uint16_t bits)
{
    std::vector<uint16_t> v;
    for (uint16_t b = 1; b != 0; b = uint16_t(b << 1))
        if (bits & b)
            v.push_back(b);
    return v;
}

// The table's reads and writes of op with the implicit PSW and P2.
std::pair<uint16_t, uint16_t> ReadsAndWrites(uint8_t op)
{
    const TOperands &o = OperandTable[op];
    uint16_t r = o.Reads, w = o.Writes;
    if (w & place::Acc) {
        r |= ImplicitPsw;
        w |= ImplicitPsw;
    }
    if ((r | w) & place::Register)
        r |= ImplicitPsw;
    if (((r | w) & place::XData) && !((r | w) & place::Dptr))
        r |= ImplicitP2;
    return {r, w};
}

class TRunner {
public:
    TRunner() : sim_(m_)
    {
        std::mt19937 random(51);
        for (size_t a = 0; a < 0x10000; ++a) {
            m_.XDataImage[a] = uint8_t(random());
            m_.CodeImage[a] = uint8_t(random());
        }
        baseXData_.assign(m_.XDataImage.begin(), m_.XDataImage.begin() + 0x10000);
        baseCode_.assign(m_.CodeImage.begin(), m_.CodeImage.begin() + 0x10000);
    }

    // The state after one step of the instruction at s.Pc.
    TState Step(const TState &s)
    {
        std::copy(s.Memory.begin(), s.Memory.begin() + 0x100, m_.DataImage.begin());
        std::copy(s.Memory.begin() + Upper + 0x80, s.Memory.begin() + Upper + 0x100, m_.UpperIData.begin() + 0x80);
        sim_.CorePC = s.Pc;
        sim_.SimStep();
        TState after = s;
        std::copy(m_.DataImage.begin(), m_.DataImage.begin() + 0x100, after.Memory.begin());
        std::copy(m_.UpperIData.begin() + 0x80, m_.UpperIData.begin() + 0x100, after.Memory.begin() + Upper + 0x80);
        after.Pc = sim_.CorePC;
        return after;
    }
    void FlipXData(int except)
    {
        for (int a = 0; a < 0x10000; ++a)
            if (a != except)
                m_.XDataImage[a] ^= 0xFF;
    }
    void FlipCode(uint16_t from, uint8_t length, int except)
    {
        for (int a = 0; a < 0x10000; ++a)
            if (a != except && uint16_t(a - from) >= length)
                m_.CodeImage[a] ^= 0xFF;
    }
    uint8_t &XData(int a) { return m_.XDataImage[a]; }
    uint8_t &Code(int a) { return m_.CodeImage[a]; }
    void RestoreXData() { std::copy(baseXData_.begin(), baseXData_.end(), m_.XDataImage.begin()); }
    void RestoreCode() { std::copy(baseCode_.begin(), baseCode_.end(), m_.CodeImage.begin()); }
    // The addresses where external memory differs from what it was.
    std::vector<int> XDataChanged() const
    {
        std::vector<int> v;
        for (int a = 0; a < 0x10000; ++a)
            if (m_.XDataImage[a] != baseXData_[a])
                v.push_back(a);
        return v;
    }
    uint8_t BaseXData(int a) const { return baseXData_[a]; }

private:
    TMemoryImages m_;
    TSim8051 sim_;
    std::vector<uint8_t> baseXData_, baseCode_;
};

TEST(OperandTable, EachOpcodeReadsAndWritesWhatItsEntrySays)
{
    TRunner run;
    std::mt19937 random(8051);
    constexpr int Fills = 16;
    for (int op = 0; op < 256; ++op) {
        SCOPED_TRACE("opcode " + [&] {
            char b[8];
            std::snprintf(b, sizeof b, "%02XH", op);
            return std::string(b);
        }());
        const auto [reads, writes] = ReadsAndWrites(uint8_t(op));
        std::set<uint16_t> seenWritten, seenRead;
        for (int fill = 0; fill < Fills; ++fill) {
            // Random memory with the addresses the operands use kept apart:
            // a bank (00h-1Fh), @R0 and @R1 at 50h/51h or C0h/C1h, the stack at
            // 60h or 6Fh, direct operands 30h/40h/90h and 31h/B0h.
            TState s;
            for (auto &b : s.Memory)
                b = uint8_t(random());
            const uint8_t psw = s.Memory[sfr::PSW];
            const uint8_t bank = psw & 0x18;
            const bool upper = fill & 1;
            s.Memory[bank] = upper ? 0xC0 : 0x50;
            s.Memory[bank + 1] = upper ? 0xC1 : 0x51;
            s.Memory[sfr::SP] = fill & 2 ? 0x6F : 0x60;
            // MOVC A,@A+PC reads past itself; A flipped is 0 in some fills (JZ).
            s.Memory[sfr::ACC] = fill % 4 == 3 ? 0xFF : std::max<uint8_t>(s.Memory[sfr::ACC], 2);
            s.Memory[sfr::DPH] |= 0x80;
            s.Pc = uint16_t(0x1000 + random() % 0x6000);
            const uint8_t b1 = std::array<uint8_t, 3>{0x30, 0x40, 0x90}[fill % 3];
            const uint8_t b2 = fill & 4 ? 0xB0 : 0x31;
            const uint8_t length = InstrLengthTable[op];
            run.Code(s.Pc) = uint8_t(op);
            run.Code(uint16_t(s.Pc + 1)) = b1;
            run.Code(uint16_t(s.Pc + 2)) = b2;

            std::set<int> writeKeys;
            int xWrite = -1, xRead = -1, codeRead = -1;
            for (uint16_t p : Places(writes)) {
                const TWhere w = Where(p, uint8_t(op), b1, b2, s);
                writeKeys.insert(w.Keys.begin(), w.Keys.end());
                if (w.XData >= 0)
                    xWrite = w.XData;
            }
            std::set<int> readKeys;
            for (uint16_t p : Places(reads)) {
                const TWhere w = Where(p, uint8_t(op), b1, b2, s);
                readKeys.insert(w.Keys.begin(), w.Keys.end());
                if (w.XData >= 0)
                    xRead = w.XData;
                if (w.Code >= 0)
                    codeRead = w.Code;
            }

            // What it writes.
            const TState after = run.Step(s);
            for (int k = 0; k < 0x200; ++k) {
                if (after.Memory[k] != s.Memory[k]) {
                    EXPECT_TRUE(writeKeys.count(k)) << "writes internal byte " << std::hex << k << ", which its entry does not name";
                }
            }
            for (uint16_t p : Places(writes)) {
                const TWhere w = Where(p, uint8_t(op), b1, b2, s);
                for (int k : w.Keys)
                    if (after.Memory[k] != s.Memory[k])
                        seenWritten.insert(p);
            }
            const std::vector<int> xChanged = run.XDataChanged();
            for (int a : xChanged) {
                EXPECT_EQ(a, xWrite) << "writes XDATA " << std::hex << a << ", which its entry does not name";
                seenWritten.insert(place::XData);
            }
            const uint8_t xWritten = xWrite >= 0 ? run.XData(xWrite) : 0;
            run.RestoreXData();

            // The state after a step from s with the keys in flipped inverted,
            // checked against after: a flipped byte that is neither read nor
            // written comes out inverted, everything else as it was. Tells
            // whether the result differed.
            const auto differs = [&](const TState &flippedState, const std::set<int> &flipped) {
                const TState got = run.Step(flippedState);
                bool differ = got.Pc != after.Pc;
                for (int k = 0; k < 0x200; ++k) {
                    const bool passes = flipped.count(k) && !writeKeys.count(k);
                    differ |= got.Memory[k] != (passes ? uint8_t(after.Memory[k] ^ 0xFF) : after.Memory[k]);
                }
                if (xWrite >= 0) {
                    differ |= run.XData(xWrite) != xWritten;
                    run.RestoreXData();
                }
                return differ;
            };
            // Every byte its entry does not name as read, flipped at once:
            // nothing differs.
            {
                TState flipped = s;
                std::set<int> keys;
                for (int k = 0; k < 0x200; ++k)
                    if (!readKeys.count(k) && (k < 0x100 || k >= Upper + 0x80)) {
                        flipped.Memory[k] ^= 0xFF;
                        keys.insert(k);
                    }
                EXPECT_FALSE(differs(flipped, keys)) << "reads an internal byte its entry does not name";
                run.FlipXData(xRead);
                EXPECT_FALSE(differs(s, {})) << "reads XDATA its entry does not name";
                run.RestoreXData();
                run.FlipCode(s.Pc, length, codeRead);
                EXPECT_FALSE(differs(s, {})) << "reads code its entry does not name";
                run.RestoreCode();
                run.Code(s.Pc) = uint8_t(op);
                run.Code(uint16_t(s.Pc + 1)) = b1;
                run.Code(uint16_t(s.Pc + 2)) = b2;
            }
            // Each place it reads, flipped: the result differs in some fill.
            for (uint16_t p : Places(reads)) {
                const TWhere w = Where(p, uint8_t(op), b1, b2, s);
                bool differ = false;
                if (w.XData >= 0) {
                    run.XData(w.XData) ^= 0xFF;
                    differ = differs(s, {});
                    run.RestoreXData();
                } else if (w.Code >= 0) {
                    run.Code(w.Code) ^= 0xFF;
                    differ = differs(s, {});
                    run.Code(w.Code) ^= 0xFF;
                } else {
                    TState flipped = s;
                    for (int k : w.Keys)
                        flipped.Memory[k] ^= 0xFF;
                    differ = differs(flipped, {w.Keys.begin(), w.Keys.end()});
                }
                if (differ)
                    seenRead.insert(p);
            }
            run.RestoreCode();
        }
        // (A rotate, SWAP or CPL keeps A's parity: PSW may stay as it was.)
        for (uint16_t p : Places(writes & ~ImplicitPsw))
            EXPECT_TRUE(seenWritten.count(p)) << "its entry says it writes " << PlaceName(p) << ", which no fill showed";
        for (uint16_t p : Places(reads))
            EXPECT_TRUE(seenRead.count(p)) << "its entry says it reads " << PlaceName(p) << ", which no fill showed";
    }
}

// The direct address an instruction writes, for the stack walk's test of SP.
TEST(OperandTable, WrittenDirectAddress)
{
    struct Case {
        const char *name;
        uint8_t op, b1, b2;
        int written;
    } cases[] = {
        {"MOV direct,#data", 0x75, 0x81, 0x40, 0x81},
        {"MOV direct,direct: the third byte", 0x85, 0x30, 0x81, 0x81},
        {"POP direct", 0xD0, 0x81, 0, 0x81},
        {"DJNZ direct,rel", 0xD5, 0x81, 0xFE, 0x81},
        {"XCH A,direct", 0xC5, 0x81, 0, 0x81},
        {"ORL direct,A", 0x42, 0x81, 0, 0x81},
        {"ANL direct,#data", 0x53, 0x81, 0x0F, 0x81},
        {"PUSH direct: reads it", 0xC0, 0x81, 0, -1},
        {"MOV A,direct: reads it", 0xE5, 0x81, 0, -1},
        {"CJNE A,direct,rel: reads it", 0xB5, 0x81, 0, -1},
        {"SETB bit: a bit, not a direct byte", 0xD2, 0x81, 0, -1},
        {"MOV @R0,A", 0xF6, 0x81, 0, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WrittenDirectAddress(c.op, c.b1, c.b2), c.written) << c.name;
}

} // namespace
