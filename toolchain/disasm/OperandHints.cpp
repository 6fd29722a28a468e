#include "toolchain/disasm/OperandHints.h"

#include "common/Helpers.h"
#include "common/Instructions.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/TextCodec.h"
#include "toolchain/disasm/Disassembler.h"

#include <cstdio>

namespace orlo {

namespace {

std::string Binary8(uint8_t v)
{
    std::string s;
    for (int b = 7; b >= 0; --b)
        s += (v >> b) & 1 ? '1' : '0';
    return s;
}

// A byte shown as a character: printable ASCII as itself, anything else as
// "." so that the hint stays valid text.
char AsCharacter(uint8_t v) { return v >= 0x20 && v < 0x7F ? static_cast<char>(v) : '.'; }

} // namespace

std::string HintByteText(uint8_t v, uint8_t displayFormat)
{
    switch (displayFormat) {
    case 0: return Binary8(v) + "B";
    case 1: return std::to_string(v);
    case 2: return ByteText(v);
    case 3: return std::string("'") + AsCharacter(v) + "'";
    case 4: return ByteText(v) + "(" + std::to_string(v) + ")";
    default: return {};
    }
}

std::string HintWordText(uint16_t v, uint8_t displayFormat)
{
    uint8_t hi = static_cast<uint8_t>(v >> 8), lo = static_cast<uint8_t>(v);
    switch (displayFormat) {
    case 0: return Binary8(hi) + " " + Binary8(lo) + "B";
    case 1: return std::to_string(v);
    case 2: return WordToHexText(v);
    case 3: return std::string("'") + AsCharacter(hi) + AsCharacter(lo) + "'";
    case 4: return WordToHexText(v) + "(" + std::to_string(v) + ")";
    default: return {};
    }
}

TOperandHint OperandValueHint(const TDisassembler &dis, ITargetReads &t, uint8_t fmt, bool chinese, uint16_t Address)
{
    t.ClearValueChanged();
    auto byte = [&](uint8_t v) { return HintByteText(v, fmt); };
    auto word = [&](uint16_t v) { return HintWordText(v, fmt); };
    auto flag = [](bool b) { return std::string(b ? "TRUE" : "FALSE"); };

    const uint8_t op = t.ReadCode(Address);
    const uint8_t b2 = t.ReadCode(static_cast<uint16_t>(Address + 1));
    const uint8_t b3 = t.ReadCode(static_cast<uint16_t>(Address + 2));
    const uint8_t n = op & 7;

    auto acc = [&] { return "A: " + byte(t.ReadData(0xE0)); };
    auto dir = [&](uint8_t x) { return dis.DirText(x) + ": " + byte(t.ReadData(x)); };
    auto bit = [&](uint8_t x) { return dis.BitText(x) + ": " + flag(t.ReadBit(x)); };
    auto rn = [&](uint8_t r) {
        uint8_t bank = t.ReadData(0xD0) & 0x18;
        return "R" + std::to_string(r) + ": " + byte(t.ReadData(static_cast<uint8_t>(r + bank)));
    };
    auto ri = [&](uint8_t i, bool external) {
        uint8_t bank = t.ReadData(0xD0) & 0x18;
        uint8_t v = t.ReadData(static_cast<uint8_t>(i + bank));
        uint8_t target = external ? t.ReadXData(static_cast<uint16_t>(t.ReadData(0xA0) << 8 | v)) : t.ReadIData(v);
        return "R" + std::to_string(i) + ": " + byte(v) + ", @R" + std::to_string(i) + ": " + byte(target);
    };
    auto carry = [&] { return "C: " + flag(t.ReadBit(0xD7)); };
    auto dptr = [&] { return static_cast<uint16_t>(t.ReadData(0x83) << 8 | t.ReadData(0x82)); };
    auto imm = [&](uint8_t v) { return GetMessageText(MsgImmediate, chinese) + ": " + byte(v); };
    auto label = [&](uint16_t a) { return GetMessageText(MsgLabel, chinese) + ": " + word(a); };
    // The code address of a jump or call (rel2, rel3, addr11, addr16).
    auto codeTarget = [&] { return label(DecodeInstruction(Address, op, b2, b3).Target); };
    const std::string sep = ", ";

    std::string s;
    switch (OperandFormatTable[op]) {
    case 0: s = acc(); break;
    case 1: {
        std::string a = acc();
        uint16_t target = static_cast<uint16_t>(t.ReadData(0xE0) + Address + 1);
        s = a + ", PC: " + word(static_cast<uint16_t>(Address + 1)) + ", CODE[" + word(target) +
            "]: " + byte(t.ReadCode(target));
        break;
    }
    case 2: {
        std::string a = acc();
        uint16_t d = dptr();
        uint16_t target = static_cast<uint16_t>(t.ReadData(0xE0) + d);
        s = a + ", DPTR: " + word(d) + ", CODE[" + word(target) + "]: " + byte(t.ReadCode(target));
        break;
    }
    case 3: s = acc() + ", B: " + byte(t.ReadData(0xF0)); break;
    case 4: s = codeTarget(); break;
    case 5: s = dir(b2); break;
    case 6: s = "@A+DPTR: " + word(IndirectJumpTarget(dptr(), t.ReadData(0xE0))); break;
    case 7: s = dir(b2) + sep + acc(); break;
    case 8: s = dir(b3) + sep + dir(b2); break;
    case 9: s = bit(b2) + sep + carry(); break;
    case 10: s = dir(b2) + sep + imm(b3); break;
    case 11: s = dir(b2) + sep + ri(0, false); break;
    case 12: s = dir(b2) + sep + ri(1, false); break;
    case 13: s = acc() + sep + dir(b2); break;
    case 14: s = acc() + sep + imm(b2); break;
    case 15: {
        std::string a = acc();
        uint16_t d = dptr();
        s = a + ", DPTR: " + word(d) + ", @DPTR: " + byte(t.ReadXData(d));
        break;
    }
    case 16: s = acc() + sep + rn(n); break;
    case 17: s = acc() + sep + ri(0, false); break;
    case 18: s = acc() + sep + ri(1, false); break;
    case 19: s = dir(b2) + sep + rn(n); break;
    case 20: s = bit(b2); break;
    case 21: s = carry(); break;
    case 22:
    case 24: s = carry() + sep + bit(b2); break;
    case 25: s = imm(b2); break;
    case 26: s = "DPTR: " + word(dptr()); break;
    case 27: s = dir(b2) + sep + codeTarget(); break;
    case 28: s = acc() + sep + dir(b2) + sep + codeTarget(); break;
    case 29: s = acc() + sep + imm(b2) + sep + codeTarget(); break;
    case 30: s = codeTarget(); break;
    case 31: s = bit(b2) + sep + codeTarget(); break;
    case 32: s = ri(0, false) + sep + imm(b2) + sep + codeTarget(); break;
    case 33: s = ri(1, false) + sep + imm(b2) + sep + codeTarget(); break;
    case 34: s = rn(n) + sep + imm(b2) + sep + codeTarget(); break;
    case 35: s = rn(n) + sep + codeTarget(); break;
    case 36: s = codeTarget(); break;
    case 38: {
        uint16_t d = dptr();
        std::string x = byte(t.ReadXData(d));
        s = "DPTR: " + word(d) + ", @DPTR: " + x + sep + acc();
        break;
    }
    case 39: {
        std::string d = "DPTR: " + word(dptr());
        s = d + sep + GetMessageText(MsgImmediate, chinese) + ": " + word(static_cast<uint16_t>(b2 << 8 | b3));
        break;
    }
    case 40: s = rn(n); break;
    case 41: s = ri(0, false) + sep + acc(); break;
    case 43: s = ri(1, false) + sep + acc(); break;
    case 42: s = ri(0, false) + sep + dir(b2); break;
    case 44: s = ri(1, false) + sep + dir(b2); break;
    case 45: s = rn(n) + sep + acc(); break;
    case 46: s = rn(n) + sep + dir(b2); break;
    case 47: s = rn(n) + sep + imm(b2); break;
    case 48: s = ri(0, false); break;
    case 50: s = ri(1, false); break;
    case 49: s = ri(0, false) + sep + imm(b2); break;
    case 51: s = ri(1, false) + sep + imm(b2); break;
    case 52: s = acc() + sep + ri(0, true); break;
    case 53: s = acc() + sep + ri(1, true); break;
    case 54: s = ri(0, true) + sep + acc(); break;
    case 55: s = ri(1, true) + sep + acc(); break;
    case 56: {
        uint8_t sp = t.ReadData(0x81);
        uint8_t hi = t.ReadIData(sp);
        uint8_t lo = t.ReadIData(static_cast<uint8_t>(sp - 1));
        s = label(static_cast<uint16_t>(hi << 8 | lo));
        break;
    }
    default: break; // 23, 37
    }
    TOperandHint hint;
    hint.Text = CutUtf8(s, 255);
    hint.Changed = t.ValueChanged();
    return hint;
}

} // namespace orlo
