#include "common/Instructions.h"

namespace orlo {

// Rows are the high nibble of the opcode, columns the low nibble.
const std::array<uint8_t, 256> InstrLengthTable = {
    // 0 1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    1, 2, 3, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 0x NOP AJMP LJMP RR INC
    3, 2, 3, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 1x JBC ACALL LCALL RRC DEC
    3, 2, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 2x JB AJMP RET RL ADD
    3, 2, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 3x JNB ACALL RETI RLC ADDC
    2, 2, 2, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 4x JC AJMP ORL
    2, 2, 2, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 5x JNC ACALL ANL
    2, 2, 2, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 6x JZ AJMP XRL
    2, 2, 2, 1, 2, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, // 7x JNZ ACALL ORL C JMP MOV #
    2, 2, 2, 1, 1, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, // 8x SJMP AJMP ANL C MOVC DIV MOV dir
    3, 2, 2, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 9x MOV DPTR ACALL MOV bit MOVC SUBB
    2, 2, 2, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, // Ax ORL C AJMP MOV C INC DPTR MUL A5 MOV
    2, 2, 2, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, // Bx ANL C ACALL CPL CJNE
    2, 2, 2, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // Cx PUSH AJMP CLR SWAP XCH
    2, 2, 2, 1, 1, 3, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, // Dx POP ACALL SETB DA DJNZ XCHD
    1, 2, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // Ex MOVX AJMP CLR A MOV A
    1, 2, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // Fx MOVX ACALL CPL A MOV dir,A
};

const std::array<uint8_t, 256> InstrCycleTable = {
    // 0 1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 0x
    2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 1x
    2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 2x
    2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 3x
    2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 4x
    2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 5x
    2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 6x
    2, 2, 2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 7x
    2, 2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, // 8x
    2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 9x
    2, 2, 1, 2, 4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, // Ax
    2, 2, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, // Bx
    2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // Cx
    2, 2, 1, 1, 1, 2, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, // Dx
    2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // Ex
    2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // Fx
};

uint8_t InstructionLengthOf(const uint8_t *codeImage, uint16_t address)
{
    return InstrLengthTable[codeImage[address]];
}

uint8_t InstructionCycles(const uint8_t *codeImage, uint16_t address)
{
    return InstrCycleTable[codeImage[address]];
}

TInstruction DecodeInstruction(uint16_t address, uint8_t opcode, uint8_t b1, uint8_t b2)
{
    TInstruction i;
    i.Address = address;
    i.Opcode = opcode;
    i.Length = InstrLengthTable[opcode];
    const uint16_t next = i.Next();
    i.Target = next;
    const auto relative = [&](uint8_t rel) { return static_cast<uint16_t>(next + static_cast<int8_t>(rel)); };
    if ((opcode & 0x0F) == 0x01) {
        // AJMP, ACALL: 11 bits within the 2 KB block of the next instruction.
        i.Kind = opcode & 0x10 ? TFlowKind::Call : TFlowKind::Jump;
        i.Target = static_cast<uint16_t>((next & 0xF800) | (opcode >> 5) << 8 | b1);
        return i;
    }
    switch (opcode) {
    case 0x02: // LJMP
        i.Kind = TFlowKind::Jump;
        i.Target = static_cast<uint16_t>(b1 << 8 | b2);
        return i;
    case 0x12: // LCALL
        i.Kind = TFlowKind::Call;
        i.Target = static_cast<uint16_t>(b1 << 8 | b2);
        return i;
    case 0x80: // SJMP
        i.Kind = TFlowKind::Jump;
        i.Target = relative(b1);
        return i;
    case 0x40: case 0x50: case 0x60: case 0x70: // JC, JNC, JZ, JNZ
        i.Kind = TFlowKind::Branch;
        i.Target = relative(b1);
        return i;
    case 0x10: case 0x20: case 0x30: case 0xD5: // JBC, JB, JNB, DJNZ dir: rel in the third byte
        i.Kind = TFlowKind::Branch;
        i.Target = relative(b2);
        return i;
    case 0x22: case 0x32: // RET, RETI
        i.Kind = TFlowKind::Return;
        return i;
    case 0x73: // JMP @A+DPTR
        i.Kind = TFlowKind::JumpIndirect;
        return i;
    default:
        break;
    }
    if (opcode >= 0xB4 && opcode <= 0xBF) { // CJNE
        i.Kind = TFlowKind::Branch;
        i.Target = relative(b2);
    } else if (opcode >= 0xD8 && opcode <= 0xDF) { // DJNZ Rn
        i.Kind = TFlowKind::Branch;
        i.Target = relative(b1);
    }
    return i;
}

} // namespace orlo
