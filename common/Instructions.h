#pragma once
// The 8051 instruction length and machine-cycle tables, indexed by opcode,
// and the decoder of the control flow: where an instruction can lead. Every
// part that asks where the program goes (the step analysis and the steps,
// the pod's breakpoint checks, the disassembler) asks the decoder.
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
    bool IsLjmp() const { return Opcode == 0x02; }
    bool IsLcall() const { return Opcode == 0x12; }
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
// Where RET and RETI go: the byte at SP is the high byte, the one below it
// the low byte.
inline uint16_t ReturnTarget(uint8_t atSp, uint8_t belowSp) { return static_cast<uint16_t>(atSp << 8 | belowSp); }
// Where JMP @A+DPTR goes.
inline uint16_t IndirectJumpTarget(uint16_t dptr, uint8_t a) { return static_cast<uint16_t>(dptr + a); }

} // namespace orlo
