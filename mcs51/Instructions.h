#pragma once
// The 8051 instruction length and machine-cycle tables, indexed by opcode,
// the decoder of the control flow (where an instruction can lead) and the
// operand table (what an instruction names, reads and writes). Every part
// that asks where the program goes or what an instruction touches (the step
// analysis and the steps, the pod's breakpoint checks and mirror, the
// disassembler) asks these.
#include <array>
#include <cstddef>
#include <cstdint>

namespace orlo {

// Length in bytes (1, 2 or 3); the undefined opcode A5h counts as 1.
extern const std::array<uint8_t, 256> InstrLengthTable;
// Machine cycles (1, 2 or 4) of the published instruction set; A5h counts as 2.
extern const std::array<uint8_t, 256> InstrCycleTable;

// The table entries for the opcode at code[address] of a code image (the
// target model's variants that read from the pod build on these).
uint8_t InstructionLengthOf(const uint8_t *codeImage, uint16_t address);
uint8_t InstructionCycles(const uint8_t *codeImage, uint16_t address);

// Opcodes that code outside the decoder writes or looks for: the call a
// breakpoint plants, the stack's pushes and pops the step analysis counts
// and matches.
namespace opcode {
constexpr uint8_t Ljmp = 0x02;  // LJMP addr16
constexpr uint8_t Lcall = 0x12; // LCALL addr16
constexpr uint8_t Push = 0xC0;  // PUSH direct
constexpr uint8_t Pop = 0xD0;   // POP direct
} // namespace opcode

// How the program leaves an instruction.
enum class TFlowKind : uint8_t {
    Next,         // to the next instruction
    Branch,       // to Target or to the next instruction (JBC, JB, JNB, JC, JNC, JZ, JNZ, CJNE, DJNZ)
    Jump,         // to Target only (AJMP, LJMP, SJMP)
    Call,         // to Target, which comes back to the next instruction (ACALL, LCALL)
    Return,       // to the word on the stack (RET, RETI): a return, or a jump to an address the code pushed
    JumpIndirect, // to DPTR + A (JMP @A+DPTR)
};

struct TInstruction {
    uint16_t Address = 0;
    uint8_t Opcode = 0;
    uint8_t Length = 1;
    TFlowKind Kind = TFlowKind::Next;
    // The code address the instruction names (Branch, Jump, Call); the next
    // instruction's address for the other kinds.
    uint16_t Target = 0;

    uint16_t Next() const { return static_cast<uint16_t>(Address + Length); }
    // Target is an address in the instruction's bytes.
    bool HasTarget() const { return Kind == TFlowKind::Branch || Kind == TFlowKind::Jump || Kind == TFlowKind::Call; }
    bool IsCall() const { return Kind == TFlowKind::Call; }
    // The program goes on after it only by a jump (or a return).
    bool NeverFallsThrough() const
    {
        return Kind == TFlowKind::Jump || Kind == TFlowKind::Return || Kind == TFlowKind::JumpIndirect;
    }
    bool IsAjmp() const { return (Opcode & 0x1F) == 0x01; }
    bool IsLjmp() const { return Opcode == opcode::Ljmp; }
    bool IsLcall() const { return Opcode == opcode::Lcall; }
};

// The instruction at address with the opcode and the two bytes after it
// (those it does not have are ignored). Addresses wrap at 16 bits.
TInstruction DecodeInstruction(uint16_t address, uint8_t opcode, uint8_t b1, uint8_t b2);
// The same with the bytes read through readCode(uint16_t) -> uint8_t.
template <class ReadCode> TInstruction DecodeInstructionAt(uint16_t address, ReadCode &&readCode)
{
    return DecodeInstruction(address, readCode(address), readCode(static_cast<uint16_t>(address + 1)),
                             readCode(static_cast<uint16_t>(address + 2)));
}
inline TInstruction DecodeInstructionIn(const uint8_t *codeImage, uint16_t address)
{
    return DecodeInstruction(address, codeImage[address], codeImage[uint16_t(address + 1)],
                             codeImage[uint16_t(address + 2)]);
}
// The operands of an instruction as its assembler text names them, in that
// order (Rn: n is the opcode's low three bits; @Ri: i is its low bit).
enum class TOperandForm : uint8_t {
    None,           // NOP, RET, RETI
    A,              // A (RR, INC, CLR, ...)
    C,              // C
    AB,             // AB (MUL, DIV)
    Dptr,           // DPTR (INC DPTR; A5h, the reserved opcode, as DEC DPTR)
    Rn,             // Rn
    AtRi,           // @Ri
    Direct,         // direct
    Bit,            // bit
    Addr11,         // AJMP, ACALL
    Addr16,         // LJMP, LCALL
    Rel,            // SJMP, JC, JNC, JZ, JNZ
    AtAPlusDptr,    // JMP @A+DPTR
    A_AtAPlusPc,    // MOVC A,@A+PC
    A_AtAPlusDptr,  // MOVC A,@A+DPTR
    A_Imm,          // A,#data
    A_Direct,       // A,direct
    A_AtRi,         // A,@Ri
    A_Rn,           // A,Rn
    A_XAtDptr,      // MOVX A,@DPTR
    A_XAtRi,        // MOVX A,@Ri
    XAtDptr_A,      // MOVX @DPTR,A
    XAtRi_A,        // MOVX @Ri,A
    Direct_A,       // direct,A
    Direct_Imm,     // direct,#data
    Direct_Direct,  // MOV direct,direct: the source in the second byte, the destination in the third
    Direct_AtRi,    // direct,@Ri
    Direct_Rn,      // direct,Rn
    Direct_Rel,     // DJNZ direct,rel
    Bit_C,          // MOV bit,C
    Bit_Rel,        // JBC, JB, JNB
    C_Bit,          // C,bit
    C_NotBit,       // C,/bit
    A_Imm_Rel,      // CJNE A,#data,rel
    A_Direct_Rel,   // CJNE A,direct,rel
    AtRi_Imm_Rel,   // CJNE @Ri,#data,rel
    Rn_Imm_Rel,     // CJNE Rn,#data,rel
    Rn_Rel,         // DJNZ Rn,rel
    Dptr_Imm16,     // MOV DPTR,#data16
    AtRi_A,         // @Ri,A
    AtRi_Direct,    // @Ri,direct
    AtRi_Imm,       // @Ri,#data
    Rn_A,           // Rn,A
    Rn_Direct,      // Rn,direct
    Rn_Imm,         // Rn,#data
};

// The bytes an instruction reads and writes, as bits of TOperands' Reads and
// Writes. A read is a byte whose value the result depends on (a byte that an
// instruction changes only in part, as a flag or a bit, is read too). Beside
// these: every write of A also sets PSW's parity bit, a register operand is
// found through PSW's bank bits, and MOVX at Ri takes the high byte from P2.
namespace place {
constexpr uint16_t Acc = 1u << 0;       // A
constexpr uint16_t B = 1u << 1;         // B
constexpr uint16_t Flags = 1u << 2;     // PSW's CY, AC and OV
constexpr uint16_t Register = 1u << 3;  // Rn, or Ri of @Ri, in the bank PSW selects
constexpr uint16_t Indirect = 1u << 4;  // internal RAM at Ri (80h and up: the upper RAM, never an SFR)
constexpr uint16_t Direct = 1u << 5;    // the direct address in the second byte
constexpr uint16_t Direct3 = 1u << 6;   // the direct address in the third byte (MOV direct,direct's destination)
constexpr uint16_t BitByte = 1u << 7;   // the byte that holds the bit in the second byte
constexpr uint16_t Dptr = 1u << 8;      // DPL and DPH
constexpr uint16_t XData = 1u << 9;     // external RAM at DPTR, or at P2:Ri
constexpr uint16_t Code = 1u << 10;     // code memory at A+DPTR, or at A+PC
constexpr uint16_t Sp = 1u << 11;       // SP
constexpr uint16_t Stack = 1u << 12;    // the bytes at SP: pushed (written) or popped (read)
} // namespace place

struct TOperands {
    TOperandForm Form = TOperandForm::None;
    uint16_t Reads = 0;  // place bits
    uint16_t Writes = 0; // place bits
};

// The operands of each opcode. The disassembler's text and value hints, the
// pod's mirror of a step and the step analysis's stack walk read this one
// table.
extern const std::array<TOperands, 256> OperandTable;

// The direct address that the instruction opcode, b1, b2 writes (a direct
// operand, or MOV direct,direct's destination); -1 when it writes none.
int WrittenDirectAddress(uint8_t opcode, uint8_t b1, uint8_t b2);

// Where RET and RETI go: the byte at SP is the high byte, the one below it
// the low byte.
inline uint16_t ReturnTarget(uint8_t atSp, uint8_t belowSp) { return static_cast<uint16_t>(atSp << 8 | belowSp); }
// Where JMP @A+DPTR goes.
inline uint16_t IndirectJumpTarget(uint16_t dptr, uint8_t a) { return static_cast<uint16_t>(dptr + a); }

} // namespace orlo
