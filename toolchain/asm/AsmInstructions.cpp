// Instruction encoding and the directives ORG, DB, DW, USES, INCLUDE,
// TITLE, PAGE, IF, ELSE and ENDIF of the built-in assembler.
#include "toolchain/asm/AsmImpl.h"

#include "common/MessageNumbers.h"
#include "common/Platform.h"
#include "mcs51/Instructions.h"

#include <cstring>

namespace fs = std::filesystem;

namespace orlo {

namespace {

// Operand forms the encoder tells apart. Registers and register-indirect forms come from keywords,
// OpImm from a leading '#' and OpNotBit from a leading '/'. Anything else is an expression
// (OpExpr), which each instruction uses as a direct, bit or code address.
enum OperandKind : uint8_t { OpA, OpAB, OpC, OpDptr, OpPC, OpAtADptr, OpAtAPC, OpAtR, OpAtDptr, OpR, OpImm, OpNotBit, OpExpr };

struct TOperand {
    // Stays OpExpr on every path that reads a value without a prefix, including HIGH, LOW and
    // MASK.
    OperandKind Kind = OpExpr;
    uint8_t N = 0; // register number, or 0/1 for @R0/@R1
    // Holds the value and its source text. Text is set for keyword operands too, so Bad can name
    // any operand.
    TAsmValue V;
};

} // namespace

// Operand reading and byte emission with fix-ups, local to this file.
struct AsmEncoder {
    // Assembler state shared with the lexer. Every operand read advances m.Tok, and every byte and
    // fix-up goes through it. An encoder lives for one EncodeInstruction call only.
    TAssembler::Impl &m;

    // Reads one operand from the current token and leaves m.Tok on the token after it, which
    // callers then test for a comma or the line end.
    TOperand Operand()
    {
        TOperand op;
        const TAsmToken &t = m.Tok;
        op.V.Text = t.Text;
        if (t.Kind == TkKeyword) {
            switch (t.Class) {
            case KwA: op.Kind = OpA; break;
            case KwAB: op.Kind = OpAB; break;
            case KwC: op.Kind = OpC; break;
            case KwDptr: op.Kind = OpDptr; break;
            case KwPC: op.Kind = OpPC; break;
            // The table stores 6 and 7 for @R0 and @R1, so N becomes 0 or 1 and is added straight
            // to the @Ri opcode bases.
            case KwAtR: op.Kind = OpAtR; op.N = static_cast<uint8_t>(t.Value - 6); break;
            case KwAtDptr: op.Kind = OpAtDptr; break;
            // R0..R7 are stored as 8..15, so N is 0..7. For example R5 gives N = 5, and MOV A,R5
            // encodes as E8h + 5 = EDh.
            case KwReg: op.Kind = OpR; op.N = static_cast<uint8_t>(t.Value - 8); break;
            // '@' may start a word, so "@A" lexes as one keyword and @A+DPTR arrives as three
            // tokens: @A, '+', then DPTR or PC.
            case KwAtA:
                m.AsmNextToken();
                if (!m.IsChar('+'))
                    m.AsmError(MsgBadOperand);
                m.AsmNextToken();
                if (m.IsKeyword(KwDptr))
                    op.Kind = OpAtADptr;
                else if (m.IsKeyword(KwPC))
                    op.Kind = OpAtAPC;
                else
                    m.AsmError(MsgBadOperand);
                break;
            // Other keywords go to the expression reader, which accepts HIGH, LOW and MASK and
            // reports any other keyword as a bad operand.
            default: op.V = m.Value(); return op; // HIGH, LOW, MASK start an expression
            }
            // Fixed operands end at their last token, so the following token is fetched here; the
            // value paths already stop on it.
            m.AsmNextToken();
            return op;
        }
        if (m.IsChar('#')) {
            m.AsmNextToken();
            op.Kind = OpImm;
            op.V = m.Value();
            return op;
        }
        // A leading '/' marks a complemented bit operand; only the ANL and ORL carry forms in
        // Logic accept it.
        if (m.IsChar('/')) {
            m.AsmNextToken();
            op.Kind = OpNotBit;
            op.V = m.Value();
            return op;
        }
        // A missing operand is reported here rather than as an expression error.
        if (t.Kind == TkEol || t.Kind == TkEnd)
            m.AsmError(MsgBadOperand);
        op.V = m.Value();
        return op;
    }

    // Consumes the separator between operands; any other token is reported as a missing comma.
    void Comma()
    {
        if (!m.IsChar(','))
            m.AsmError(MsgCommaExpected);
        m.AsmNextToken();
    }

    // Neither form returns; the first names the offending operand's text in the message.
    [[noreturn]] void Bad(const TOperand &op) { m.AsmError(MsgBadOperand, op.V.Text); }
    [[noreturn]] void Bad() { m.AsmError(MsgBadOperand); }

    void Byte(uint8_t b) { m.EmitByte(b); }

    // A byte operand that must fit: a direct or bit address 00h-FFh, or an
    // immediate -256..255, a negative value as its low byte.
    void ByteOperand(const TAsmValue &v, bool immediate)
    {
        // An undefined symbol cannot be range-checked yet, so the byte is left to a fix-up whose
        // kind tells immediate from address.
        if (v.Forward) {
            m.AddFixup(v, immediate ? FixupImmediateByte : FixupAddressByte);
            return;
        }
        if (!FitsByteOperand(v.Value, immediate))
            m.AsmError(MsgOutOfRange, v.Text);
        m.EmitByte(static_cast<uint8_t>(v.Value));
    }
    void Dir(const TAsmValue &v) { ByteOperand(v, false); }
    void Imm(const TAsmValue &v) { ByteOperand(v, true); }

    // Relative offset to the end of the instruction.
    void Rel(const TAsmValue &v)
    {
        if (v.Forward) {
            m.AddFixup(v, FixupRelative);
            return;
        }
        // Rel is called only for the last byte of its instruction, so TargetPC + 1 is taken as the
        // address after it. Example: with the offset byte at 0102h and target 0100h, d = 100h -
        // 103h = -3, emitted as 0FDh.
        int d = static_cast<int>(v.Value) - (static_cast<int>(m.A.TargetPC) + 1);
        // A target beyond the signed 8-bit range is an error, not a wrapped offset.
        if (d < -128 || d > 127)
            m.AsmError(MsgJumpOutOfRange, v.Text);
        m.EmitByte(static_cast<uint8_t>(d));
    }

    // 11-bit address inside the 2 KB block of the next instruction.
    void Addr11(uint8_t opcode, const TAsmValue &v)
    {
        // For a forward target only the opcode is emitted now; the address part is left to the
        // FixupAddress11 fix-up.
        if (v.Forward) {
            m.EmitByte(opcode);
            m.AddFixup(v, FixupAddress11);
            return;
        }
        // Addr11 is called before any byte of its instruction is emitted, so TargetPC + 2 is the
        // next instruction's address, and its top five bits must match the target's.
        if (((m.A.TargetPC + 2) & 0xF800) != (v.Value & 0xF800u))
            m.AsmError(MsgJumpOutOfRange, v.Text);
        // Target bits 8-10 go into the opcode's top three bits. Example: ACALL 0534h gives (534h
        // >> 3) & E0h = A0h, so the bytes are 0B1h and 34h.
        m.EmitByte(static_cast<uint8_t>(opcode | ((v.Value >> 3) & 0xE0)));
        m.EmitByte(static_cast<uint8_t>(v.Value));
    }

    // 16-bit address or value, high byte first.
    void Word(const TAsmValue &v)
    {
        if (v.Forward) {
            m.AddFixup(v, FixupWord);
            return;
        }
        m.EmitByte(static_cast<uint8_t>(v.Value >> 8));
        m.EmitByte(static_cast<uint8_t>(v.Value));
    }

    // The A-based arithmetic and logic forms: Rn, @Ri, #d, dir.
    void Arith(uint8_t base)
    {
        // Called with the A operand already consumed, so only the comma and the source operand
        // remain.
        Comma();
        TOperand b = Operand();
        switch (b.Kind) {
        // Offsets from the row base are +8+n for Rn, +6+i for @Ri, +4 for #data and +5 for direct.
        // Example: ADDC A,@R1 is 30h + 6 + 1 = 37h.
        case OpR: Byte(static_cast<uint8_t>(base + 8 + b.N)); break;
        case OpAtR: Byte(static_cast<uint8_t>(base + 6 + b.N)); break;
        case OpImm: Byte(static_cast<uint8_t>(base + 4)); Imm(b.V); break;
        case OpExpr: Byte(static_cast<uint8_t>(base + 5)); Dir(b.V); break;
        default: Bad(b);
        }
    }

    // Shared by ANL, ORL and XRL. base is the opcode row of the A and direct forms, and cBit and
    // cNotBit are the C,bit and C,/bit opcodes. XRL passes a zero cBit, so a C destination falls
    // through to Bad.
    void Logic(uint8_t base, uint8_t cBit, uint8_t cNotBit)
    {
        TOperand a = Operand();
        if (a.Kind == OpA) {
            Arith(base);
            return;
        }
        if (a.Kind == OpC && cBit) {
            Comma();
            TOperand b = Operand();
            if (b.Kind == OpExpr) {
                Byte(cBit);
                Dir(b.V);
            } else if (b.Kind == OpNotBit) {
                Byte(cNotBit);
                Dir(b.V);
            } else {
                Bad(b);
            }
            return;
        }
        // The remaining forms write a direct address: base + 2 for dir,A and base + 3 for
        // dir,#data, with the address byte before the immediate. Example: ORL 90h,#1 gives 43h 90h
        // 01h.
        if (a.Kind != OpExpr)
            Bad(a);
        Comma();
        TOperand b = Operand();
        if (b.Kind == OpA) {
            Byte(static_cast<uint8_t>(base + 2));
            Dir(a.V);
        } else if (b.Kind == OpImm) {
            Byte(static_cast<uint8_t>(base + 3));
            Dir(a.V);
            Imm(b.V);
        } else {
            Bad(b);
        }
    }

    void Mov()
    {
        // Both operands are read before any check, so a missing comma is reported before an
        // unsupported pair.
        TOperand a = Operand();
        Comma();
        TOperand b = Operand();
        // Dispatches on the destination, then the source. Bad never returns, so the inner defaults
        // do not fall into the next case.
        switch (a.Kind) {
        case OpA:
            switch (b.Kind) {
            case OpR: Byte(static_cast<uint8_t>(0xE8 + b.N)); return;
            case OpAtR: Byte(static_cast<uint8_t>(0xE6 + b.N)); return;
            case OpImm: Byte(0x74); Imm(b.V); return;
            case OpExpr: Byte(0xE5); Dir(b.V); return;
            default: Bad(b);
            }
        case OpR:
            switch (b.Kind) {
            case OpA: Byte(static_cast<uint8_t>(0xF8 + a.N)); return;
            case OpImm: Byte(static_cast<uint8_t>(0x78 + a.N)); Imm(b.V); return;
            case OpExpr: Byte(static_cast<uint8_t>(0xA8 + a.N)); Dir(b.V); return;
            default: Bad(b);
            }
        case OpAtR:
            switch (b.Kind) {
            case OpA: Byte(static_cast<uint8_t>(0xF6 + a.N)); return;
            case OpImm: Byte(static_cast<uint8_t>(0x76 + a.N)); Imm(b.V); return;
            case OpExpr: Byte(static_cast<uint8_t>(0xA6 + a.N)); Dir(b.V); return;
            default: Bad(b);
            }
        // MOV DPTR accepts only #data, written as a 16-bit word, high byte first.
        case OpDptr:
            if (b.Kind != OpImm)
                Bad(b);
            Byte(0x90);
            Word(b.V);
            return;
        case OpC:
            if (b.Kind != OpExpr)
                Bad(b);
            Byte(0xA2);
            Dir(b.V);
            return;
        case OpExpr:
            switch (b.Kind) {
            case OpA: Byte(0xF5); Dir(a.V); return;
            case OpR: Byte(static_cast<uint8_t>(0x88 + b.N)); Dir(a.V); return;
            case OpAtR: Byte(static_cast<uint8_t>(0x86 + b.N)); Dir(a.V); return;
            case OpC: Byte(0x92); Dir(a.V); return;
            case OpImm: Byte(0x75); Dir(a.V); Imm(b.V); return;
            case OpExpr: Byte(0x85); Dir(b.V); Dir(a.V); return; // source byte first
            default: Bad(b);
            }
        default: Bad(a);
        }
    }

    // Serves one-operand instructions with a single legal form. DIV and MUL pass OpAB; the rest
    // expect A.
    void RequireA(uint8_t opcode, OperandKind kind = OpA)
    {
        TOperand a = Operand();
        if (a.Kind != kind)
            Bad(a);
        Byte(opcode);
    }

    // Encodes one instruction whose mnemonic is the current token. Each case reads its operands in
    // source order and emits the opcode before its operand bytes.
    void Encode(uint8_t mnemonic)
    {
        // The start address, taken before any byte is emitted. JMP and CALL measure their short
        // forms from it.
        const uint32_t addr = m.A.TargetPC;
        m.AsmNextToken();
        switch (mnemonic) {
        case MnADD: case MnADDC: case MnSUBB: {
            TOperand a = Operand();
            if (a.Kind != OpA)
                Bad(a);
            Arith(mnemonic == MnADD ? 0x20 : mnemonic == MnADDC ? 0x30 : 0x90);
            return;
        }
        case MnANL: Logic(0x50, 0x82, 0xB0); return;
        case MnORL: Logic(0x40, 0x72, 0xA0); return;
        case MnXRL: Logic(0x60, 0, 0); return;
        // Reads three operands: the compared pair, then the target. Only A with a direct or
        // immediate value, and Rn or @Ri with an immediate value, are encoded.
        case MnCJNE: {
            TOperand a = Operand();
            Comma();
            TOperand b = Operand();
            Comma();
            TOperand c = Operand();
            if (c.Kind != OpExpr)
                Bad(c);
            if (a.Kind == OpA && b.Kind == OpExpr)
                Byte(0xB5);
            else if (a.Kind == OpA && b.Kind == OpImm)
                Byte(0xB4);
            else if (a.Kind == OpR && b.Kind == OpImm)
                Byte(static_cast<uint8_t>(0xB8 + a.N));
            else if (a.Kind == OpAtR && b.Kind == OpImm)
                Byte(static_cast<uint8_t>(0xB6 + a.N));
            else
                Bad(a.Kind == OpA || a.Kind == OpR || a.Kind == OpAtR ? b : a);
            // The compared value goes before the offset, which must be the final byte for Rel.
            if (b.Kind == OpImm)
                Imm(b.V);
            else
                Dir(b.V);
            Rel(c.V);
            return;
        }
        case MnCLR: case MnCPL: {
            bool clr = mnemonic == MnCLR;
            TOperand a = Operand();
            if (a.Kind == OpA)
                Byte(clr ? 0xE4 : 0xF4);
            else if (a.Kind == OpC)
                Byte(clr ? 0xC3 : 0xB3);
            else if (a.Kind == OpExpr) {
                Byte(clr ? 0xC2 : 0xB2);
                Dir(a.V);
            } else
                Bad(a);
            return;
        }
        case MnSETB: {
            TOperand a = Operand();
            if (a.Kind == OpC)
                Byte(0xD3);
            else if (a.Kind == OpExpr) {
                Byte(0xD2);
                Dir(a.V);
            } else
                Bad(a);
            return;
        }
        case MnDA: RequireA(0xD4); return;
        case MnDIV: RequireA(0x84, OpAB); return;
        case MnMUL: RequireA(0xA4, OpAB); return;
        case MnRL: RequireA(0x23); return;
        case MnRLC: RequireA(0x33); return;
        case MnRR: RequireA(0x03); return;
        case MnRRC: RequireA(0x13); return;
        case MnSWAP: RequireA(0xC4); return;
        case MnINC: case MnDEC: {
            bool inc = mnemonic == MnINC;
            TOperand a = Operand();
            switch (a.Kind) {
            case OpA: Byte(inc ? 0x04 : 0x14); return;
            case OpR: Byte(static_cast<uint8_t>((inc ? 0x08 : 0x18) + a.N)); return;
            case OpAtR: Byte(static_cast<uint8_t>((inc ? 0x06 : 0x16) + a.N)); return;
            case OpDptr: Byte(inc ? 0xA3 : 0xA5); return;
            case OpExpr: Byte(inc ? 0x05 : 0x15); Dir(a.V); return;
            default: Bad(a);
            }
        }
        // The target must be a plain expression and is checked before the counter operand picks
        // the opcode.
        case MnDJNZ: {
            TOperand a = Operand();
            Comma();
            TOperand b = Operand();
            if (b.Kind != OpExpr)
                Bad(b);
            if (a.Kind == OpR) {
                Byte(static_cast<uint8_t>(0xD8 + a.N));
            } else if (a.Kind == OpExpr) {
                Byte(0xD5);
                Dir(a.V);
            } else {
                Bad(a);
            }
            Rel(b.V);
            return;
        }
        case MnJB: case MnJBC: case MnJNB: {
            TOperand a = Operand();
            if (a.Kind != OpExpr)
                Bad(a);
            Comma();
            TOperand b = Operand();
            if (b.Kind != OpExpr)
                Bad(b);
            // The bit address goes before the offset.
            Byte(mnemonic == MnJB ? 0x20 : mnemonic == MnJBC ? 0x10 : 0x30);
            Dir(a.V);
            Rel(b.V);
            return;
        }
        case MnJC: case MnJNC: case MnJZ: case MnJNZ: case MnSJMP: {
            TOperand a = Operand();
            if (a.Kind != OpExpr)
                Bad(a);
            // Opcodes in the order JC, JNC, JZ, JNZ, SJMP; i picks the entry.
            static constexpr uint8_t op[] = {0x40, 0x50, 0x60, 0x70, 0x80};
            int i = mnemonic == MnJC ? 0 : mnemonic == MnJNC ? 1 : mnemonic == MnJZ ? 2 : mnemonic == MnJNZ ? 3 : 4;
            Byte(op[i]);
            Rel(a.V);
            return;
        }
        case MnAJMP: case MnACALL: {
            TOperand a = Operand();
            if (a.Kind != OpExpr)
                Bad(a);
            // 01h and 11h carry zero page bits; Addr11 ORs in the target's.
            Addr11(mnemonic == MnAJMP ? 0x01 : 0x11, a.V);
            return;
        }
        case MnLJMP: case MnLCALL: {
            TOperand a = Operand();
            if (a.Kind != OpExpr)
                Bad(a);
            Byte(mnemonic == MnLJMP ? opcode::Ljmp : opcode::Lcall);
            Word(a.V);
            return;
        }
        case MnJMP: case MnCALL: {
            TOperand a = Operand();
            // Only JMP takes @A+DPTR; CALL with it falls to Bad.
            if (mnemonic == MnJMP && a.Kind == OpAtADptr) {
                Byte(0x73);
                return;
            }
            if (a.Kind != OpExpr)
                Bad(a);
            bool jump = mnemonic == MnJMP;
            if (a.V.Forward) {
                // Forward targets always take the long form.
                Byte(jump ? opcode::Ljmp : opcode::Lcall);
                Word(a.V);
                return;
            }
            uint32_t target = a.V.Value;
            // The short forms are two bytes long, so offsets and blocks are measured from addr +
            // 2.
            int d = static_cast<int>(target) - static_cast<int>(addr + 2);
            // Picks the smallest form that reaches: SJMP (jump only), then AJMP/ACALL within the
            // same 2 KB block, then LJMP/LCALL. Example: JMP 0120h at 0100h gives d = 120h - 102h
            // = 1Eh, so 80h 1Eh. CALL 0500h at 0100h stays in block 0 and becomes ACALL.
            if (jump && d >= -128 && d <= 127) {
                Byte(0x80);
                Byte(static_cast<uint8_t>(d));
            } else if (((addr + 2) & 0xF800) == (target & 0xF800)) {
                Addr11(jump ? 0x01 : 0x11, a.V);
            } else {
                Byte(jump ? opcode::Ljmp : opcode::Lcall);
                Word(a.V);
            }
            return;
        }
        case MnMOV: Mov(); return;
        case MnMOVC: {
            TOperand a = Operand();
            if (a.Kind != OpA)
                Bad(a);
            Comma();
            TOperand b = Operand();
            if (b.Kind == OpAtADptr)
                Byte(0x93);
            else if (b.Kind == OpAtAPC)
                Byte(0x83);
            else
                Bad(b);
            return;
        }
        case MnMOVX: {
            TOperand a = Operand();
            Comma();
            TOperand b = Operand();
            // Only A paired with @Ri or @DPTR, either way round, is encoded. The operand named as
            // bad is the one that is not A.
            if (a.Kind == OpA && b.Kind == OpAtR)
                Byte(static_cast<uint8_t>(0xE2 + b.N));
            else if (a.Kind == OpA && b.Kind == OpAtDptr)
                Byte(0xE0);
            else if (a.Kind == OpAtR && b.Kind == OpA)
                Byte(static_cast<uint8_t>(0xF2 + a.N));
            else if (a.Kind == OpAtDptr && b.Kind == OpA)
                Byte(0xF0);
            else
                Bad(a.Kind == OpA ? b : a);
            return;
        }
        case MnPUSH: case MnPOP: {
            TOperand a = Operand();
            Byte(mnemonic == MnPUSH ? opcode::Push : opcode::Pop);
            // A is written as a direct address because these two instructions only take a direct
            // operand.
            if (a.Kind == OpA)
                Byte(0xE0); // the accumulator's direct address
            else if (a.Kind == OpExpr)
                Dir(a.V);
            else
                Bad(a);
            return;
        }
        case MnXCH: {
            TOperand a = Operand();
            if (a.Kind != OpA)
                Bad(a);
            Comma();
            TOperand b = Operand();
            if (b.Kind == OpR)
                Byte(static_cast<uint8_t>(0xC8 + b.N));
            else if (b.Kind == OpAtR)
                Byte(static_cast<uint8_t>(0xC6 + b.N));
            else if (b.Kind == OpExpr) {
                Byte(0xC5);
                Dir(b.V);
            } else
                Bad(b);
            return;
        }
        case MnXCHD: {
            TOperand a = Operand();
            if (a.Kind != OpA)
                Bad(a);
            Comma();
            TOperand b = Operand();
            // Only @R0 or @R1 is accepted.
            if (b.Kind != OpAtR)
                Bad(b);
            Byte(static_cast<uint8_t>(0xD6 + b.N));
            return;
        }
        case MnNOP: Byte(0x00); return;
        case MnRET: Byte(0x22); return;
        case MnRETI: Byte(0x32); return;
        case MnTRAP: {
            TOperand a = Operand();
            // TRAP requires an immediate operand, emitted as one byte after 0A5h.
            if (a.Kind != OpImm)
                Bad(a);
            Byte(0xA5);
            Imm(a.V);
            return;
        }
        // Every mnemonic value in the keyword table has a case above, so only a value from
        // elsewhere reaches this.
        default: m.InternalError("unknown mnemonic");
        }
    }
};

// Entry point for an instruction line.
void TAssembler::Impl::EncodeInstruction(uint8_t mnemonic)
{
    CheckCodeSegment();
    // PrevPC is set first, because the lexer reads '$' from PrevPC; '$' in the operands then means
    // this instruction's own address.
    A.PrevPC = static_cast<uint16_t>(A.TargetPC);
    AsmEncoder{*this}.Encode(mnemonic);
}

// Sets the location counter from an expression; undefined symbols are reported by the expression
// reader, and moving backwards is refused.
void TAssembler::Impl::OrgDirective()
{
    CheckCodeSegment();
    AsmNextToken();
    uint16_t v = AsmExpression();
    if (v < A.TargetPC)
        AsmError(MsgBadOrg);
    if (!CodeLowFixed) {
        // The first ORG before any code sets the program's low address.
        A.CodeLow = v;
        ListingStart = v;
        CodeLowFixed = true;
    }
    A.TargetPC = v;
    // A '$' read before the next instruction or data line resets PrevPC gives the new address.
    A.PrevPC = v;
    // The new address goes out as an address record, high byte first.
    WriteRecord(LkAddress, {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
}

// Handles DB (words false) and DW (words true) lists. count tracks bytes, not items, and becomes
// the closing record's single count byte.
void TAssembler::Impl::DataDirective(bool words)
{
    CheckCodeSegment();
    A.PrevPC = static_cast<uint16_t>(A.TargetPC);
    int count = 0;
    auto counted = [&](int n) {
        count += n;
        // Reaching 256 bytes is an error, so a line holds at most 255 bytes: 127 DW values fit but
        // 128 do not.
        if (count >= 256)
            AsmError(MsgDataTooLong);
    };
    AsmNextToken();
    while (Tok.Kind != TkEol && Tok.Kind != TkEnd) {
        // Commas are skipped wherever they appear, so empty items such as "DB 1,,2" are accepted.
        if (IsChar(',')) {
            AsmNextToken();
            continue;
        }
        // In DB each character of a string becomes one byte, so "AB" gives two bytes.
        if (Tok.Kind == TkString && !words) {
            counted(static_cast<int>(Tok.Text.size()));
            for (char c : Tok.Text)
                EmitByte(static_cast<uint8_t>(c));
            AsmNextToken();
            continue;
        }
        if (Tok.Kind == TkString) { // DW: first character * 256 + second
            // A one-character string has that character in the low byte and zero in the high byte.
            uint16_t v = Tok.Value;
            counted(2);
            EmitByte(static_cast<uint8_t>(v >> 8));
            EmitByte(static_cast<uint8_t>(v));
            AsmNextToken();
            continue;
        }
        TAsmValue v = Value();
        counted(words ? 2 : 1);
        // A forward reference counts its bytes now; the fix-up supplies them later.
        if (v.Forward) {
            AddFixup(v, words ? FixupWord : FixupDataByte);
        } else if (words) {
            EmitByte(static_cast<uint8_t>(v.Value >> 8));
            EmitByte(static_cast<uint8_t>(v.Value));
        } else {
            EmitByte(static_cast<uint8_t>(v.Value));
        }
    }
    // An empty DB line writes a record with count 0.
    WriteRecord(words ? LkWords : LkBytes, {static_cast<uint8_t>(count)});
}

// Copies a file's bytes into the code unchanged, after checking that they end within 64 KB and
// within CodeLimit.
void TAssembler::Impl::UsesDirective()
{
    CheckCodeSegment();
    AsmNextToken();
    if (Tok.Kind != TkString)
        AsmError(MsgFileNameExpected);
    std::string name = Tok.Text;
    AsmNextToken();
    if (Tok.Kind != TkEol && Tok.Kind != TkEnd)
        AsmError(MsgUnexpectedCharacter);
    std::string path = ResolveSourcePath(name, false);
    std::vector<uint8_t> data;
    std::error_code ec;
    // A missing file, a directory and a failed read all give the same read error, naming the file
    // as written.
    if (!fs::is_regular_file(path, ec) || !ReadFileBytes(path, data))
        AsmError(MsgFileReadError, name);
    if (A.TargetPC + data.size() > 0x10000 || A.TargetPC + data.size() > CodeLimit)
        AsmError(MsgProgramOutOfRange);
    for (uint8_t b : data)
        EmitByte(b);
    // PrevPC moves past the copied bytes, so a following '$' gives the address after them.
    A.PrevPC = static_cast<uint16_t>(A.TargetPC);
    A.AsmUsesFiles.push_back(path);
    // The address after the data goes out as an address record, high byte first.
    WriteRecord(LkAddress, {static_cast<uint8_t>(A.TargetPC >> 8), static_cast<uint8_t>(A.TargetPC)});
}

// Switches reading to another source file; AsmNextToken returns to this file when the included one
// ends.
void TAssembler::Impl::IncludeDirective()
{
    AsmNextToken();
    if (Tok.Kind != TkString)
        AsmError(MsgFileNameExpected);
    std::string name = Tok.Text;
    AsmNextToken();
    // The line end is already consumed here, so after the included file ends, reading goes on from
    // the next line of this one.
    if (Tok.Kind != TkEol)
        AsmError(MsgUnexpectedCharacter);
    OpenAsmSource(name, false);
}

// Only the first TITLE sets the listing title, but every TITLE writes a record.
void TAssembler::Impl::TitleDirective()
{
    AsmNextToken();
    if (Tok.Kind != TkString)
        AsmError(MsgTitleStringExpected);
    if (!TitleSeen) {
        A.ListingTitle = Tok.Text;
        TitleSeen = true;
    }
    // The record is written while Tok still holds the string; the next token is read only
    // afterwards.
    WriteRecord(LkTitle);
    AsmNextToken();
}

// Compares two expressions as 16-bit values. When they differ, lines up to the matching ELSE or
// ENDIF are skipped; otherwise they are assembled and a later ELSE skips its own part.
void TAssembler::Impl::IfDirective()
{
    AsmNextToken();
    uint16_t a = AsmExpression();
    if (!IsChar('='))
        AsmError(MsgEqualsExpected);
    AsmNextToken();
    uint16_t b = AsmExpression();
    if (Tok.Kind != TkEol)
        AsmError(MsgUnexpectedCharacter);
    // Depth runs from 1 to MaxIfDepth, and ElseSeen[depth] records whether that level has had its
    // ELSE.
    if (IfDepth >= TAssembler::MaxIfDepth)
        AsmError(MsgIfTooDeep);
    ++IfDepth;
    ElseSeen[IfDepth] = false;
    WriteLineFlag(0);
    // Example: IF 1=2 skips to ELSE or ENDIF, while IF 3=3 assembles the lines that follow.
    if (a != b)
        SkipConditional();
}

// ELSE is reached only while assembling, which means the IF part was taken, so the ELSE part is
// skipped.
void TAssembler::Impl::ElseDirective()
{
    AsmNextToken();
    if (Tok.Kind != TkEol)
        AsmError(MsgUnexpectedCharacter);
    if (IfDepth == 0)
        AsmError(MsgIfExpected);
    // A second ELSE at one level is reported as a missing ENDIF.
    if (ElseSeen[IfDepth])
        AsmError(MsgEndifExpected);
    ElseSeen[IfDepth] = true;
    WriteLineFlag(0);
    SkipConditional();
}

void TAssembler::Impl::EndifDirective()
{
    AsmNextToken();
    if (Tok.Kind != TkEol)
        AsmError(MsgUnexpectedCharacter);
    if (IfDepth == 0)
        AsmError(MsgIfExpected);
    // Lowers the depth for ENDIF reached while assembling; inside skipped regions SkipConditional
    // handles ENDIF itself.
    --IfDepth;
    WriteLineFlag(0);
}

// Skips whole lines until the ELSE or ENDIF of the current level. Nested IF and ENDIF are counted
// so inner ones do not end the skip. Only each line's first token is examined.
void TAssembler::Impl::SkipConditional()
{
    // The level whose ELSE or ENDIF ends the skip; deeper levels are entered and left on the way.
    const int level = IfDepth;
    for (;;) {
        AsmNextToken(); // the line's first token
        // Reaching the end of the main source while skipping means an ENDIF is missing.
        if (Tok.Kind == TkEnd)
            AsmError(MsgEndifExpected);
        bool done = false;
        if (IsKeyword(KwIf)) {
            if (IfDepth >= TAssembler::MaxIfDepth)
                AsmError(MsgIfTooDeep);
            ++IfDepth;
            ElseSeen[IfDepth] = false;
        } else if (IsKeyword(KwElse)) {
            if (ElseSeen[IfDepth])
                AsmError(MsgEndifExpected);
            ElseSeen[IfDepth] = true;
            done = IfDepth == level;
        } else if (IsKeyword(KwEndif)) {
            if (IfDepth == 0)
                AsmError(MsgIfExpected);
            // At the owning level, ENDIF both ends the skip and closes the level; an ELSE there
            // leaves the level open for its ENDIF.
            done = IfDepth == level;
            --IfDepth;
        }
        // The rest of each skipped line is discarded without being tokenized.
        SkipRestOfLine();
        WriteLineFlag(0);
        if (done)
            return;
    }
}

} // namespace orlo
