#include "mcs51/Instructions.h"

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

namespace {

using F = TOperandForm;

// The operands of one opcode, by the map's rows and columns.
constexpr TOperands OperandsOf(uint8_t op)
{
    using namespace place;
    const auto o = [](F form, uint16_t reads, uint16_t writes) {
        // A flag or a bit is changed in its byte: the byte's other bits are kept.
        return TOperands{form, uint16_t(reads | (writes & (Flags | BitByte))), writes};
    };
    const uint8_t row = op >> 4, column = op & 0x0F;
    if (column == 0x01) // AJMP, ACALL
        return row & 1 ? o(F::Addr11, Sp, Sp | Stack) : o(F::Addr11, 0, 0);
    // Columns 4 to F of the rows whose source is A's partner: #data, direct,
    // @Ri, Rn.
    const auto withA = [&](uint16_t reads, uint16_t writes) {
        const uint16_t r = reads | Acc;
        if (column == 0x04)
            return o(F::A_Imm, r, writes);
        if (column == 0x05)
            return o(F::A_Direct, r | Direct, writes);
        if (column <= 0x07)
            return o(F::A_AtRi, r | Register | Indirect, writes);
        return o(F::A_Rn, r | Register, writes);
    };
    switch (row) {
    case 0x2: // ADD
        if (column >= 0x04)
            return withA(0, Acc | Flags);
        break;
    case 0x3: // ADDC
    case 0x9: // SUBB
        if (column >= 0x04)
            return withA(Flags, Acc | Flags);
        break;
    case 0x4: // ORL
    case 0x5: // ANL
    case 0x6: // XRL
        if (column >= 0x04)
            return withA(0, Acc);
        break;
    default:
        break;
    }
    if (column >= 0x08) {
        switch (row) {
        case 0x0: return o(F::Rn, Register, Register);                     // INC Rn
        case 0x1: return o(F::Rn, Register, Register);                     // DEC Rn
        case 0x7: return o(F::Rn_Imm, 0, Register);                        // MOV Rn,#data
        case 0x8: return o(F::Direct_Rn, Register, Direct);                // MOV direct,Rn
        case 0xA: return o(F::Rn_Direct, Direct, Register);                // MOV Rn,direct
        case 0xB: return o(F::Rn_Imm_Rel, Register, Flags);                // CJNE Rn,#data,rel
        case 0xC: return o(F::A_Rn, Acc | Register, Acc | Register);       // XCH A,Rn
        case 0xD: return o(F::Rn_Rel, Register, Register);                 // DJNZ Rn,rel
        case 0xE: return o(F::A_Rn, Register, Acc);                        // MOV A,Rn
        default: return o(F::Rn_A, Acc, Register);                         // MOV Rn,A
        }
    }
    if (column == 0x06 || column == 0x07) {
        const uint16_t ri = Register, at = Register | Indirect;
        switch (row) {
        case 0x0: return o(F::AtRi, at, Indirect);                         // INC @Ri
        case 0x1: return o(F::AtRi, at, Indirect);                         // DEC @Ri
        case 0x7: return o(F::AtRi_Imm, ri, Indirect);                     // MOV @Ri,#data
        case 0x8: return o(F::Direct_AtRi, at, Direct);                    // MOV direct,@Ri
        case 0xA: return o(F::AtRi_Direct, ri | Direct, Indirect);         // MOV @Ri,direct
        case 0xB: return o(F::AtRi_Imm_Rel, at, Flags);                    // CJNE @Ri,#data,rel
        case 0xC: return o(F::A_AtRi, Acc | at, Acc | Indirect);           // XCH A,@Ri
        case 0xD: return o(F::A_AtRi, Acc | at, Acc | Indirect);           // XCHD A,@Ri
        case 0xE: return o(F::A_AtRi, at, Acc);                            // MOV A,@Ri
        default: return o(F::AtRi_A, Acc | ri, Indirect);                  // MOV @Ri,A
        }
    }
    switch (op) {
    case 0x00: return o(F::None, 0, 0);                                    // NOP
    case 0x02: return o(F::Addr16, 0, 0);                                  // LJMP
    case 0x12: return o(F::Addr16, Sp, Sp | Stack);                        // LCALL
    case 0x03: case 0x23: case 0xC4: case 0xF4:                            // RR, RL, SWAP, CPL A
    case 0x04: case 0x14:                                                  // INC A, DEC A
        return o(F::A, Acc, Acc);
    case 0x13: case 0x33: return o(F::A, Acc | Flags, Acc | Flags);        // RRC, RLC
    case 0xD4: return o(F::A, Acc | Flags, Acc | Flags);                   // DA A
    case 0xE4: return o(F::A, 0, Acc);                                     // CLR A
    case 0x05: case 0x15: return o(F::Direct, Direct, Direct);             // INC direct, DEC direct
    case 0x10: return o(F::Bit_Rel, BitByte, BitByte);                     // JBC
    case 0x20: case 0x30: return o(F::Bit_Rel, BitByte, 0);                // JB, JNB
    case 0x22: case 0x32: return o(F::None, Sp | Stack, Sp);               // RET, RETI
    case 0x40: case 0x50: return o(F::Rel, Flags, 0);                      // JC, JNC
    case 0x60: case 0x70: return o(F::Rel, Acc, 0);                        // JZ, JNZ
    case 0x80: return o(F::Rel, 0, 0);                                     // SJMP
    case 0x42: case 0x52: case 0x62: return o(F::Direct_A, Direct | Acc, Direct);   // ORL/ANL/XRL direct,A
    case 0x43: case 0x53: case 0x63: return o(F::Direct_Imm, Direct, Direct);       // ORL/ANL/XRL direct,#data
    case 0x72: case 0x82: return o(F::C_Bit, Flags | BitByte, Flags);      // ORL C,bit; ANL C,bit
    case 0xA0: case 0xB0: return o(F::C_NotBit, Flags | BitByte, Flags);   // ORL C,/bit; ANL C,/bit
    case 0xA2: return o(F::C_Bit, BitByte, Flags);                         // MOV C,bit
    case 0x92: return o(F::Bit_C, Flags, BitByte);                         // MOV bit,C
    case 0xB2: case 0xC2: case 0xD2: return o(F::Bit, 0, BitByte);         // CPL, CLR, SETB bit
    case 0xB3: case 0xC3: case 0xD3: return o(F::C, 0, Flags);             // CPL, CLR, SETB C
    case 0x73: return o(F::AtAPlusDptr, Acc | Dptr, 0);                    // JMP @A+DPTR
    case 0x74: return o(F::A_Imm, 0, Acc);                                 // MOV A,#data
    case 0x75: return o(F::Direct_Imm, 0, Direct);                         // MOV direct,#data
    case 0x83: return o(F::A_AtAPlusPc, Acc | Code, Acc);                  // MOVC A,@A+PC
    case 0x93: return o(F::A_AtAPlusDptr, Acc | Dptr | Code, Acc);         // MOVC A,@A+DPTR
    case 0x84: case 0xA4: return o(F::AB, Acc | B, Acc | B | Flags);       // DIV AB, MUL AB
    case 0x85: return o(F::Direct_Direct, Direct, Direct3);                // MOV direct,direct
    case 0x90: return o(F::Dptr_Imm16, 0, Dptr);                           // MOV DPTR,#data16
    case 0xA3: case 0xA5: return o(F::Dptr, Dptr, Dptr);                   // INC DPTR; A5h: DEC DPTR
    case 0xB4: return o(F::A_Imm_Rel, Acc, Flags);                         // CJNE A,#data,rel
    case 0xB5: return o(F::A_Direct_Rel, Acc | Direct, Flags);             // CJNE A,direct,rel
    case 0xC0: return o(F::Direct, Direct | Sp, Sp | Stack);               // PUSH
    case 0xD0: return o(F::Direct, Sp | Stack, Sp | Direct);               // POP
    case 0xC5: return o(F::A_Direct, Acc | Direct, Acc | Direct);          // XCH A,direct
    case 0xD5: return o(F::Direct_Rel, Direct, Direct);                    // DJNZ direct,rel
    case 0xE0: return o(F::A_XAtDptr, Dptr | XData, Acc);                  // MOVX A,@DPTR
    case 0xE2: case 0xE3: return o(F::A_XAtRi, Register | XData, Acc);     // MOVX A,@Ri
    case 0xE5: return o(F::A_Direct, Direct, Acc);                         // MOV A,direct
    case 0xF0: return o(F::XAtDptr_A, Acc | Dptr, XData);                  // MOVX @DPTR,A
    case 0xF2: case 0xF3: return o(F::XAtRi_A, Acc | Register, XData);     // MOVX @Ri,A
    case 0xF5: return o(F::Direct_A, Acc, Direct);                         // MOV direct,A
    default: break;
    }
    return o(F::None, 0, 0); // not reached: every opcode is above
}

constexpr std::array<TOperands, 256> MakeOperandTable()
{
    std::array<TOperands, 256> t{};
    for (int op = 0; op < 256; ++op)
        t[op] = OperandsOf(uint8_t(op));
    return t;
}

} // namespace

// Constant-initialised: tables of other files derive from it while they are
// initialised themselves.
constinit const std::array<TOperands, 256> OperandTable = MakeOperandTable();

int WrittenDirectAddress(uint8_t opcode, uint8_t b1, uint8_t b2)
{
    const uint16_t writes = OperandTable[opcode].Writes;
    if (writes & place::Direct)
        return b1;
    if (writes & place::Direct3)
        return b2;
    return -1;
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
