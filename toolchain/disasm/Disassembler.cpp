#include "toolchain/disasm/Disassembler.h"

#include "common/Helpers.h"
#include "common/Instructions.h"
#include "toolchain/disasm/SfrNames.h"
#include "toolchain/disasm/DisasmControl.h"
#include "toolchain/hex/IntelHex.h"


namespace orlo {

const std::array<const char *, 256> MnemonicTable = {
    "NOP  ", "AJMP ", "LJMP ", "RR   ", "INC  ", "INC  ", "INC  ", "INC  ",
    "INC  ", "INC  ", "INC  ", "INC  ", "INC  ", "INC  ", "INC  ", "INC  ",
    "JBC  ", "ACALL", "LCALL", "RRC  ", "DEC  ", "DEC  ", "DEC  ", "DEC  ",
    "DEC  ", "DEC  ", "DEC  ", "DEC  ", "DEC  ", "DEC  ", "DEC  ", "DEC  ",
    "JB   ", "AJMP ", "RET  ", "RL   ", "ADD  ", "ADD  ", "ADD  ", "ADD  ",
    "ADD  ", "ADD  ", "ADD  ", "ADD  ", "ADD  ", "ADD  ", "ADD  ", "ADD  ",
    "JNB  ", "ACALL", "RETI ", "RLC  ", "ADDC ", "ADDC ", "ADDC ", "ADDC ",
    "ADDC ", "ADDC ", "ADDC ", "ADDC ", "ADDC ", "ADDC ", "ADDC ", "ADDC ",
    "JC   ", "AJMP ", "ORL  ", "ORL  ", "ORL  ", "ORL  ", "ORL  ", "ORL  ",
    "ORL  ", "ORL  ", "ORL  ", "ORL  ", "ORL  ", "ORL  ", "ORL  ", "ORL  ",
    "JNC  ", "ACALL", "ANL  ", "ANL  ", "ANL  ", "ANL  ", "ANL  ", "ANL  ",
    "ANL  ", "ANL  ", "ANL  ", "ANL  ", "ANL  ", "ANL  ", "ANL  ", "ANL  ",
    "JZ   ", "AJMP ", "XRL  ", "XRL  ", "XRL  ", "XRL  ", "XRL  ", "XRL  ",
    "XRL  ", "XRL  ", "XRL  ", "XRL  ", "XRL  ", "XRL  ", "XRL  ", "XRL  ",
    "JNZ  ", "ACALL", "ORL  ", "JMP  ", "MOV  ", "MOV  ", "MOV  ", "MOV  ",
    "MOV  ", "MOV  ", "MOV  ", "MOV  ", "MOV  ", "MOV  ", "MOV  ", "MOV  ",
    "SJMP ", "AJMP ", "ANL  ", "MOVC ", "DIV  ", "MOV  ", "MOV  ", "MOV  ",
    "MOV  ", "MOV  ", "MOV  ", "MOV  ", "MOV  ", "MOV  ", "MOV  ", "MOV  ",
    "MOV  ", "ACALL", "MOV  ", "MOVC ", "SUBB ", "SUBB ", "SUBB ", "SUBB ",
    "SUBB ", "SUBB ", "SUBB ", "SUBB ", "SUBB ", "SUBB ", "SUBB ", "SUBB ",
    "ORL  ", "AJMP ", "MOV  ", "INC  ", "MUL  ", "DEC  ", "MOV  ", "MOV  ",
    "MOV  ", "MOV  ", "MOV  ", "MOV  ", "MOV  ", "MOV  ", "MOV  ", "MOV  ",
    "ANL  ", "ACALL", "CPL  ", "CPL  ", "CJNE ", "CJNE ", "CJNE ", "CJNE ",
    "CJNE ", "CJNE ", "CJNE ", "CJNE ", "CJNE ", "CJNE ", "CJNE ", "CJNE ",
    "PUSH ", "AJMP ", "CLR  ", "CLR  ", "SWAP ", "XCH  ", "XCH  ", "XCH  ",
    "XCH  ", "XCH  ", "XCH  ", "XCH  ", "XCH  ", "XCH  ", "XCH  ", "XCH  ",
    "POP  ", "ACALL", "SETB ", "SETB ", "DA   ", "DJNZ ", "XCHD ", "XCHD ",
    "DJNZ ", "DJNZ ", "DJNZ ", "DJNZ ", "DJNZ ", "DJNZ ", "DJNZ ", "DJNZ ",
    "MOVX ", "AJMP ", "MOVX ", "MOVX ", "CLR  ", "MOV  ", "MOV  ", "MOV  ",
    "MOV  ", "MOV  ", "MOV  ", "MOV  ", "MOV  ", "MOV  ", "MOV  ", "MOV  ",
    "MOVX ", "ACALL", "MOVX ", "MOVX ", "CPL  ", "MOV  ", "MOV  ", "MOV  ",
    "MOV  ", "MOV  ", "MOV  ", "MOV  ", "MOV  ", "MOV  ", "MOV  ", "MOV  ",
};

const std::array<uint8_t, 256> OperandFormatTable = {
    37,  4, 36,  0,  0,  5, 48, 50, 40, 40, 40, 40, 40, 40, 40, 40,  // 00
    31,  4, 36,  0,  0,  5, 48, 50, 40, 40, 40, 40, 40, 40, 40, 40,  // 10
    31,  4, 56,  0, 14, 13, 17, 18, 16, 16, 16, 16, 16, 16, 16, 16,  // 20
    31,  4, 56,  0, 14, 13, 17, 18, 16, 16, 16, 16, 16, 16, 16, 16,  // 30
    30,  4,  7, 10, 14, 13, 17, 18, 16, 16, 16, 16, 16, 16, 16, 16,  // 40
    30,  4,  7, 10, 14, 13, 17, 18, 16, 16, 16, 16, 16, 16, 16, 16,  // 50
    30,  4,  7, 10, 14, 13, 17, 18, 16, 16, 16, 16, 16, 16, 16, 16,  // 60
    30,  4, 22,  6, 14, 10, 49, 51, 47, 47, 47, 47, 47, 47, 47, 47,  // 70
    30,  4, 22,  1,  3,  8, 11, 12, 19, 19, 19, 19, 19, 19, 19, 19,  // 80
    39,  4,  9,  2, 14, 13, 17, 18, 16, 16, 16, 16, 16, 16, 16, 16,  // 90
    24,  4, 22, 26,  3, 26, 42, 44, 46, 46, 46, 46, 46, 46, 46, 46,  // A0
    24,  4, 20, 21, 29, 28, 32, 33, 34, 34, 34, 34, 34, 34, 34, 34,  // B0
     5,  4, 20, 21,  0, 13, 17, 18, 16, 16, 16, 16, 16, 16, 16, 16,  // C0
     5,  4, 20, 21,  0, 27, 17, 18, 35, 35, 35, 35, 35, 35, 35, 35,  // D0
    15,  4, 52, 53,  0, 13, 17, 18, 16, 16, 16, 16, 16, 16, 16, 16,  // E0
    38,  4, 54, 55,  0,  7, 41, 43, 45, 45, 45, 45, 45, 45, 45, 45,  // F0
};

std::string ByteText(uint8_t value) { return HexNumberText(value, 2); }

bool CodeTargetOf(uint16_t address, uint8_t opcode, uint8_t b2, uint8_t b3, uint16_t &target)
{
    const TInstruction i = DecodeInstruction(address, opcode, b2, b3);
    if (!i.HasTarget())
        return false;
    target = i.Target;
    return true;
}

TDisassembler::TDisassembler(TReadCodeFn readCode) : ReadCode(std::move(readCode)) {}

std::string TDisassembler::ImmText(uint8_t value) const
{
    return DisasmExportActive ? ByteText(value) : HexByte(value) + "H";
}

std::string TDisassembler::DirText(uint8_t address) const
{
    if (DisasmExportActive && Control) {
        const std::string &n = Control->DataName(address);
        if (!n.empty())
            return n;
    }
    if (SfrName) {
        std::string n = SfrName(address);
        if (!n.empty())
            return n;
    }
    return ImmText(address);
}

std::string TDisassembler::BitText(uint8_t bit) const
{
    if (DisasmExportActive && Control) {
        const std::string &n = Control->BitName(bit);
        if (!n.empty())
            return n;
    }
    if (BitName) {
        std::string n = BitName(bit);
        if (!n.empty())
            return n;
    }
    if (bit >= 0x80)
        return DirText(static_cast<uint8_t>(bit & 0xF8)) + "." + static_cast<char>('0' + (bit & 7));
    return ImmText(bit);
}

std::string TDisassembler::CodeAddressText(uint16_t address) const
{
    if (!DisasmExportActive)
        return HexWord(address) + "H";
    if (Control) {
        const std::string &n = Control->CodeName(address);
        if (!n.empty())
            return n;
        if (Control->DisasmLabelMap[address] & MapLabel)
            return "L" + HexWord(address) + "H";
    }
    return WordToHexText(address);
}

std::string TDisassembler::Data16Text(uint16_t value) const
{
    if (DisasmExportActive && Control) {
        const std::string &n = Control->XDataName(value);
        if (!n.empty())
            return n;
    }
    return WordToHexText(value);
}

std::string TDisassembler::OperandText(uint16_t address, uint8_t op, uint8_t b2, uint8_t b3) const
{
    const std::string n(1, static_cast<char>('0' + (op & 7)));
    // The code address of a jump or call (rel2, rel3, addr11, addr16).
    auto codeTarget = [&] { return CodeAddressText(DecodeInstruction(address, op, b2, b3).Target); };
    switch (OperandFormatTable[op]) {
    case 0: return "A";
    case 1: return "A, @A+PC";
    case 2: return "A, @A+DPTR";
    case 3: return "AB";
    case 4: return codeTarget();
    case 5: return DirText(b2);
    case 6: return "@A+DPTR";
    case 7: return DirText(b2) + ", A";
    case 8: return DirText(b3) + ", " + DirText(b2);
    case 9: return BitText(b2) + ", C";
    case 10: return DirText(b2) + ", #" + ImmText(b3);
    case 11: return DirText(b2) + ", @R0";
    case 12: return DirText(b2) + ", @R1";
    case 13: return "A, " + DirText(b2);
    case 14: return "A, #" + ImmText(b2);
    case 15: return "A, @DPTR";
    case 16: return "A, R" + n;
    case 17: case 52: return "A, @R0";
    case 18: case 53: return "A, @R1";
    case 19: return DirText(b2) + ", R" + n;
    case 20: return BitText(b2);
    case 21: return "C";
    case 22: return "C, " + BitText(b2);
    case 24: return "C, /" + BitText(b2);
    case 25: return "#" + ImmText(b2);
    case 26: return "DPTR";
    case 27: return DirText(b2) + ", " + codeTarget();
    case 28: return "A, " + DirText(b2) + ", " + codeTarget();
    case 29: return "A, #" + ImmText(b2) + ", " + codeTarget();
    case 30: return codeTarget();
    case 31: return BitText(b2) + ", " + codeTarget();
    case 32: return "@R0, #" + ImmText(b2) + ", " + codeTarget();
    case 33: return "@R1, #" + ImmText(b2) + ", " + codeTarget();
    case 34: return "R" + n + ", #" + ImmText(b2) + ", " + codeTarget();
    case 35: return "R" + n + ", " + codeTarget();
    case 36: return codeTarget();
    case 38: return "@DPTR, A";
    case 39: return "DPTR, #" + Data16Text(static_cast<uint16_t>(b2 << 8 | b3));
    case 40: return "R" + n;
    case 41: case 54: return "@R0, A";
    case 42: return "@R0, " + DirText(b2);
    case 43: case 55: return "@R1, A";
    case 44: return "@R1, " + DirText(b2);
    case 45: return "R" + n + ", A";
    case 46: return "R" + n + ", " + DirText(b2);
    case 47: return "R" + n + ", #" + ImmText(b2);
    case 48: return "@R0";
    case 49: return "@R0, #" + ImmText(b2);
    case 50: return "@R1";
    case 51: return "@R1, #" + ImmText(b2);
    default: return {}; // 23, 37, 56
    }
}

uint8_t TDisassembler::DisassembleAt(uint16_t Address)
{
    DisasmOperandText.clear();
    uint8_t op = ReadCode(Address);
    uint8_t len = InstrLengthTable[op];
    uint8_t b2 = len >= 2 ? ReadCode(static_cast<uint16_t>(Address + 1)) : 0;
    uint8_t b3 = len >= 3 ? ReadCode(static_cast<uint16_t>(Address + 2)) : 0;
    DisasmOpcode = op;
    DisasmOperandText = OperandText(Address, op, b2, b3);
    std::string bytes = HexByte(op);
    if (len >= 2)
        bytes += HexByte(b2);
    if (len >= 3)
        bytes += HexByte(b3);
    bytes.resize(6, ' ');
    DisasmLine = HexWord(Address) + "H " + bytes + " " + MnemonicTable[op] + " " + DisasmOperandText;
    return len;
}

void UseRegisterNames(TDisassembler &dis, const ISfrNames &names, const bool &useOrloDef)
{
    dis.SfrName = [&names, &useOrloDef](uint8_t a) { return useOrloDef ? names.SfrNameAt(a) : std::string(); };
    dis.BitName = [&names, &useOrloDef](uint8_t b) { return useOrloDef ? names.BitNameAt(b) : std::string(); };
}

} // namespace orlo
