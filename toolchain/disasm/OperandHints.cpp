/*
 * Builds the hover hint for one 8051 instruction from the live target values. It reads the opcode
 * and the next two code bytes through the target reads, then picks the operand form from
 * OperandTable. For each operand it reads the current value and formats it in the chosen display
 * format. Register and bit names come from the disassembler's DirText and BitText. The target's
 * changed flag is cleared before any read, so the hint's Changed mark reflects only the reads made
 * for this one hint.
 */
#include "toolchain/disasm/OperandHints.h"

#include "common/Helpers.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/TextCodec.h"
#include "mcs51/Instructions.h"
#include "mcs51/Sfr.h"
#include "toolchain/disasm/Disassembler.h"

#include <cstdio>

namespace orlo {

namespace {

// Eight digits, most significant bit first: 05h gives "00000101".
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

// For example, 41h gives "01000001B", "65", "41H", "'A'" or "41H(65)" for formats 0 to 4.
std::string HintByteText(uint8_t v, uint8_t displayFormat)
{
    switch (displayFormat) {
    case 0: return Binary8(v) + "B";
    case 1: return std::to_string(v);
    case 2: return ByteText(v);
    case 3: return std::string("'") + AsCharacter(v) + "'";
    case 4: return ByteText(v) + "(" + std::to_string(v) + ")";
    // An unknown format gives empty values, so the hint then holds only the names and separators.
    default: return {};
    }
}

// The binary and character forms work on the two bytes, high byte first. For example, 4142h gives
// "01000001 01000010B" or "'AB'".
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
    // This must come before the first read: ValueChanged gathers the reads from here on, and only
    // those reads.
    t.ClearValueChanged();
    auto byte = [&](uint8_t v) { return HintByteText(v, fmt); };
    auto word = [&](uint16_t v) { return HintWordText(v, fmt); };
    auto flag = [](bool b) { return std::string(b ? "TRUE" : "FALSE"); };

    // All three bytes are read whatever the instruction's length. The casts wrap the address, so
    // at FFFFh the second byte comes from 0000h.
    const uint8_t op = t.ReadCode(Address);
    const uint8_t b2 = t.ReadCode(static_cast<uint16_t>(Address + 1));
    const uint8_t b3 = t.ReadCode(static_cast<uint16_t>(Address + 2));
    // n is the register number in the low three bits, so op E9h gives R1. i is the low bit that
    // picks R0 or R1 for the @Ri forms.
    const uint8_t n = op & 7, i = op & 1;

    auto acc = [&] { return "A: " + byte(t.ReadData(sfr::ACC)); };
    auto dir = [&](uint8_t x) { return dis.DirText(x) + ": " + byte(t.ReadData(x)); };
    auto bit = [&](uint8_t x) { return dis.BitText(x) + ": " + flag(t.ReadBit(x)); };
    auto rn = [&](uint8_t r) {
        // PSW is read for every Rn operand because the register's direct address depends on the
        // bank that PSW selects.
        return "R" + std::to_string(r) + ": " + byte(t.ReadData(RegisterAddress(t.ReadData(sfr::PSW), r)));
    };
    // @Ri: internal RAM, or with external external RAM at P2:Ri.
    auto ri = [&](bool external) {
        uint8_t v = t.ReadData(RegisterAddress(t.ReadData(sfr::PSW), i));
        // The external form addresses XDATA with P2 as the high byte: P2=12h and R0=34h read
        // 1234h.
        uint8_t target = external ? t.ReadXData(static_cast<uint16_t>(t.ReadData(sfr::P2) << 8 | v)) : t.ReadIData(v);
        return "R" + std::to_string(i) + ": " + byte(v) + ", @R" + std::to_string(i) + ": " + byte(target);
    };
    auto carry = [&] { return "C: " + flag(t.ReadBit(sfr::CY)); };
    auto dptr = [&] { return static_cast<uint16_t>(t.ReadData(sfr::DPH) << 8 | t.ReadData(sfr::DPL)); };
    auto imm = [&](uint8_t v) { return GetMessageText(MsgImmediate, chinese) + ": " + byte(v); };
    auto label = [&](uint16_t a) { return GetMessageText(MsgLabel, chinese) + ": " + word(a); };
    // The code address of a jump or call (rel2, rel3, addr11, addr16).
    auto codeTarget = [&] { return label(DecodeInstruction(Address, op, b2, b3).Target); };
    const std::string sep = ", ";

    std::string s;
    using F = TOperandForm;
    switch (OperandTable[op].Form) {
    case F::None:
        // RET and RETI: the return address on the stack.
        if (DecodeInstruction(Address, op, b2, b3).Kind == TFlowKind::Return) {
            uint8_t sp = t.ReadData(sfr::SP);
            uint8_t hi = t.ReadIData(sp);
            uint8_t lo = t.ReadIData(static_cast<uint8_t>(sp - 1));
            s = label(ReturnTarget(hi, lo));
        }
        break;
    case F::A: s = acc(); break;
    case F::C: s = carry(); break;
    case F::AB: s = acc() + ", B: " + byte(t.ReadData(sfr::B)); break;
    case F::Dptr: s = "DPTR: " + word(dptr()); break;
    case F::Rn: s = rn(n); break;
    case F::AtRi: s = ri(false); break;
    case F::Direct: s = dir(b2); break;
    case F::Bit: s = bit(b2); break;
    case F::Addr11: case F::Addr16: case F::Rel: s = codeTarget(); break;
    case F::AtAPlusDptr: s = "@A+DPTR: " + word(IndirectJumpTarget(dptr(), t.ReadData(sfr::ACC))); break;
    case F::A_AtAPlusPc: {
        std::string a = acc();
        // PC is the address after this one-byte MOVC. With A=10h at 0100h, the code byte shown is
        // CODE[0111h]; the sum wraps at 16 bits.
        uint16_t target = static_cast<uint16_t>(t.ReadData(sfr::ACC) + Address + 1);
        s = a + ", PC: " + word(static_cast<uint16_t>(Address + 1)) + ", CODE[" + word(target) +
            "]: " + byte(t.ReadCode(target));
        break;
    }
    case F::A_AtAPlusDptr: {
        std::string a = acc();
        uint16_t d = dptr();
        // The sum wraps at 16 bits: DPTR=FFF0h with A=20h reads CODE[0010h].
        uint16_t target = static_cast<uint16_t>(t.ReadData(sfr::ACC) + d);
        s = a + ", DPTR: " + word(d) + ", CODE[" + word(target) + "]: " + byte(t.ReadCode(target));
        break;
    }
    case F::A_Imm: s = acc() + sep + imm(b2); break;
    case F::A_Direct: s = acc() + sep + dir(b2); break;
    case F::A_AtRi: s = acc() + sep + ri(false); break;
    case F::A_Rn: s = acc() + sep + rn(n); break;
    case F::A_XAtDptr: {
        std::string a = acc();
        uint16_t d = dptr();
        s = a + ", DPTR: " + word(d) + ", @DPTR: " + byte(t.ReadXData(d));
        break;
    }
    case F::A_XAtRi: s = acc() + sep + ri(true); break;
    case F::XAtDptr_A: {
        uint16_t d = dptr();
        std::string x = byte(t.ReadXData(d));
        s = "DPTR: " + word(d) + ", @DPTR: " + x + sep + acc();
        break;
    }
    case F::XAtRi_A: s = ri(true) + sep + acc(); break;
    case F::Direct_A: s = dir(b2) + sep + acc(); break;
    case F::Direct_Imm: s = dir(b2) + sep + imm(b3); break;
    // In the direct,direct encoding the second byte is the source and the third the destination,
    // so the third byte is shown first, in written operand order.
    case F::Direct_Direct: s = dir(b3) + sep + dir(b2); break;
    case F::Direct_AtRi: s = dir(b2) + sep + ri(false); break;
    case F::Direct_Rn: s = dir(b2) + sep + rn(n); break;
    case F::Direct_Rel: s = dir(b2) + sep + codeTarget(); break;
    case F::Bit_C: s = bit(b2) + sep + carry(); break;
    case F::Bit_Rel: s = bit(b2) + sep + codeTarget(); break;
    case F::C_Bit:
    // The NOT form still shows the bit's own value, not its complement.
    case F::C_NotBit: s = carry() + sep + bit(b2); break;
    case F::A_Imm_Rel: s = acc() + sep + imm(b2) + sep + codeTarget(); break;
    case F::A_Direct_Rel: s = acc() + sep + dir(b2) + sep + codeTarget(); break;
    case F::AtRi_Imm_Rel: s = ri(false) + sep + imm(b2) + sep + codeTarget(); break;
    case F::Rn_Imm_Rel: s = rn(n) + sep + imm(b2) + sep + codeTarget(); break;
    case F::Rn_Rel: s = rn(n) + sep + codeTarget(); break;
    case F::Dptr_Imm16: {
        std::string d = "DPTR: " + word(dptr());
        // The immediate word is stored high byte first: bytes 90h 12h 34h load 1234h.
        s = d + sep + GetMessageText(MsgImmediate, chinese) + ": " + word(static_cast<uint16_t>(b2 << 8 | b3));
        break;
    }
    case F::AtRi_A: s = ri(false) + sep + acc(); break;
    case F::AtRi_Direct: s = ri(false) + sep + dir(b2); break;
    case F::AtRi_Imm: s = ri(false) + sep + imm(b2); break;
    case F::Rn_A: s = rn(n) + sep + acc(); break;
    case F::Rn_Direct: s = rn(n) + sep + dir(b2); break;
    case F::Rn_Imm: s = rn(n) + sep + imm(b2); break;
    }
    TOperandHint hint;
    // The text is cut to 255 bytes without splitting a UTF-8 character. Changed is read only after
    // every read above has run.
    hint.Text = CutUtf8(s, 255);
    hint.Changed = t.ValueChanged();
    return hint;
}

} // namespace orlo
