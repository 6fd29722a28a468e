/*
 * Formats single MCS-51 instructions as text for listings and for exported source. DisassembleAt
 * reads the bytes through ReadCode, looks up length, mnemonic and operand form, and fills
 * DisasmOpcode, DisasmOperandText and DisasmLine for the caller to read. The text helpers share
 * one order of choice: with DisasmExportActive set and Control pointing at a control table,
 * control-file names come first, then the SfrName and BitName callbacks, then numbers. Without the
 * flag, numbers carry a plain H suffix and code addresses are never named.
 */
#include "toolchain/disasm/Disassembler.h"

#include "common/Helpers.h"
#include "mcs51/Instructions.h"
#include "mcs51/Sfr.h"
#include "toolchain/disasm/SfrNames.h"
#include "toolchain/disasm/DisasmControl.h"
#include "toolchain/hex/IntelHex.h"


namespace orlo {

// Indexed by opcode; every mnemonic is padded to 5 characters so operands start in one column.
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

// One byte format shared by export operands and data lines.
std::string ByteText(uint8_t value) { return HexNumberText(value, 2); }

// Decodes the instruction to learn whether it jumps or calls; target is left untouched when the
// result is false.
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
    // Listings write HexByte plus H; export uses ByteText so operands match the DB lines of the
    // same file.
    return DisasmExportActive ? ByteText(value) : HexByte(value) + "H";
}

std::string TDisassembler::DirText(uint8_t address) const
{
    // A control DATA name wins over a register name only while exporting; listings ignore the
    // control file.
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
    // Bits 80h and up lie in bit-addressable registers and are written as register.bit: bit E3h
    // becomes the text for BitByteAddress(E3h) followed by .3.
    if (bit >= 0x80)
        return DirText(BitByteAddress(bit)) + "." + static_cast<char>('0' + (bit & 7));
    return ImmText(bit);
}

std::string TDisassembler::CodeAddressText(uint16_t address) const
{
    // Listings always show the plain address, even where a label is marked.
    if (!DisasmExportActive)
        return HexWord(address) + "H";
    if (Control) {
        const std::string &n = Control->CodeName(address);
        if (!n.empty())
            return n;
        // An unnamed address gets a generated label only when marked; DisasmSourceText uses this
        // same function for label lines, so each reference matches a definition. Example: a marked
        // 1234h with no name gives L, HexWord(1234h) and H.
        if (Control->DisasmLabelMap[address] & MapLabel)
            return "L" + HexWord(address) + "H";
    }
    return WordToHexText(address);
}

std::string TDisassembler::Data16Text(uint16_t value) const
{
    if (DisasmExportActive && Control) {
        // The 16-bit immediate of MOV DPTR is named from XDATA, DB, DW and DS entries, since Index
        // files all of these under xdata_.
        const std::string &n = Control->XDataName(value);
        if (!n.empty())
            return n;
    }
    return WordToHexText(value);
}

std::string TDisassembler::OperandText(uint16_t address, uint8_t op, uint8_t b2, uint8_t b3) const
{
    // The register comes from the low three opcode bits and the indirect register from the lowest
    // bit: opcode E9h gives R1, E7h gives @R1.
    const std::string rn = "R" + std::string(1, static_cast<char>('0' + (op & 7)));
    const std::string ri = "@R" + std::string(1, static_cast<char>('0' + (op & 1)));
    // The code address of a jump or call (rel2, rel3, addr11, addr16).
    auto codeTarget = [&] { return CodeAddressText(DecodeInstruction(address, op, b2, b3).Target); };
    using F = TOperandForm;
    switch (OperandTable[op].Form) {
    case F::None: return {};
    case F::A: return "A";
    case F::C: return "C";
    case F::AB: return "AB";
    case F::Dptr: return "DPTR";
    case F::Rn: return rn;
    case F::AtRi: return ri;
    case F::Direct: return DirText(b2);
    case F::Bit: return BitText(b2);
    case F::Addr11: case F::Addr16: case F::Rel: return codeTarget();
    case F::AtAPlusDptr: return "@A+DPTR";
    case F::A_AtAPlusPc: return "A, @A+PC";
    case F::A_AtAPlusDptr: return "A, @A+DPTR";
    case F::A_Imm: return "A, #" + ImmText(b2);
    case F::A_Direct: return "A, " + DirText(b2);
    case F::A_AtRi: case F::A_XAtRi: return "A, " + ri;
    case F::A_Rn: return "A, " + rn;
    case F::A_XAtDptr: return "A, @DPTR";
    case F::XAtDptr_A: return "@DPTR, A";
    case F::XAtRi_A: case F::AtRi_A: return ri + ", A";
    case F::Direct_A: return DirText(b2) + ", A";
    case F::Direct_Imm: return DirText(b2) + ", #" + ImmText(b3);
    // The second byte holds the source and the third the destination, so b3 is written first.
    case F::Direct_Direct: return DirText(b3) + ", " + DirText(b2);
    case F::Direct_AtRi: return DirText(b2) + ", " + ri;
    case F::Direct_Rn: return DirText(b2) + ", " + rn;
    case F::Direct_Rel: return DirText(b2) + ", " + codeTarget();
    case F::Bit_C: return BitText(b2) + ", C";
    case F::Bit_Rel: return BitText(b2) + ", " + codeTarget();
    case F::C_Bit: return "C, " + BitText(b2);
    case F::C_NotBit: return "C, /" + BitText(b2);
    case F::A_Imm_Rel: return "A, #" + ImmText(b2) + ", " + codeTarget();
    case F::A_Direct_Rel: return "A, " + DirText(b2) + ", " + codeTarget();
    case F::AtRi_Imm_Rel: return ri + ", #" + ImmText(b2) + ", " + codeTarget();
    case F::Rn_Imm_Rel: return rn + ", #" + ImmText(b2) + ", " + codeTarget();
    case F::Rn_Rel: return rn + ", " + codeTarget();
    // The high byte of the immediate comes first in the code.
    case F::Dptr_Imm16: return "DPTR, #" + Data16Text(static_cast<uint16_t>(b2 << 8 | b3));
    case F::AtRi_Direct: return ri + ", " + DirText(b2);
    case F::AtRi_Imm: return ri + ", #" + ImmText(b2);
    case F::Rn_A: return rn + ", A";
    case F::Rn_Direct: return rn + ", " + DirText(b2);
    case F::Rn_Imm: return rn + ", #" + ImmText(b2);
    }
    return {};
}

uint8_t TDisassembler::DisassembleAt(uint16_t Address)
{
    DisasmOperandText.clear();
    uint8_t op = ReadCode(Address);
    uint8_t len = InstrLengthTable[op];
    // Only the bytes the instruction has are read; missing ones are 0, and forms that don't use
    // them ignore them.
    uint8_t b2 = len >= 2 ? ReadCode(static_cast<uint16_t>(Address + 1)) : 0;
    uint8_t b3 = len >= 3 ? ReadCode(static_cast<uint16_t>(Address + 2)) : 0;
    DisasmOpcode = op;
    DisasmOperandText = OperandText(Address, op, b2, b3);
    std::string bytes = HexByte(op);
    if (len >= 2)
        bytes += HexByte(b2);
    if (len >= 3)
        bytes += HexByte(b3);
    // Padded to 6 columns, three bytes' worth, so the mnemonic column is the same for 1-, 2- and
    // 3-byte instructions.
    bytes.resize(6, ' ');
    DisasmLine = HexWord(Address) + "H " + bytes + " " + MnemonicTable[op] + " " + DisasmOperandText;
    return len;
}

// The callbacks keep references to names and useOrloDef, which must outlive dis's use of them; the
// flag is read on each call, so changing it takes effect without reinstalling.
void UseRegisterNames(TDisassembler &dis, const ISfrNames &names, const bool &useOrloDef)
{
    dis.SfrName = [&names, &useOrloDef](uint8_t a) { return useOrloDef ? names.SfrNameAt(a) : std::string(); };
    dis.BitName = [&names, &useOrloDef](uint8_t b) { return useOrloDef ? names.BitNameAt(b) : std::string(); };
}

} // namespace orlo
