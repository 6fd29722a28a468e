#pragma once
// The 8051 instruction set as TSim8051::Execute runs it, by instruction group:
// the operands and flags that every group shares, then jumps and calls,
// arithmetic, logic and the accumulator, bit operations, and moves.
//
// Included by Sim8051.cpp alone. Every function is forced inline: Execute's
// dispatch compiles to one jump table over bodies as if they were written in
// place, and the run loop's TCpu never leaves registers for a call.
#include "sim51/Sim8051.h"

#include <array>
#include <bit>
#include <cstdint>

namespace orlo {

namespace cpu {

constexpr uint8_t FlagCY = 0x80, FlagAC = 0x40, FlagOV = 0x04, FlagP = 0x01;

constexpr std::array<uint8_t, 256> MakeParityTable()
{
    std::array<uint8_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v)
        t[v] = static_cast<uint8_t>(std::popcount(v) & 1);
    return t;
}
inline constexpr std::array<uint8_t, 256> Parity = MakeParityTable();

// The three byte-wise logic operations of ORL, ANL and XRL.
enum class TLogic { Or, And, Xor };

template <TLogic L> constexpr uint8_t Apply(uint8_t x, uint8_t y)
{
    if constexpr (L == TLogic::Or)
        return x | y;
    else if constexpr (L == TLogic::And)
        return x & y;
    else
        return x ^ y;
}

} // namespace cpu

// The instructions' view of the core: the images as raw pointers, whether
// XDATA accesses are tracked, and the program counter, which an instruction
// advances and may replace. SimRun keeps one for a whole batch so that the
// pointers stay in registers (the images' bytes may alias any member).
template <bool Run> struct TSim8051::TCpu {
    TSim8051 &sim;
    uint8_t *const d;
    const uint8_t *const c;
    uint8_t *const up;
    uint8_t *const xd;
    const bool trackData;
    uint16_t pc;

    // ---- operands ----

    [[gnu::always_inline]] uint8_t Fetch() { return c[pc++]; }
    [[gnu::always_inline]] uint16_t Fetch16()
    {
        const uint8_t hi = Fetch();
        const uint8_t lo = Fetch();
        return static_cast<uint16_t>(hi << 8 | lo);
    }
    // Rn of the selected bank.
    [[gnu::always_inline]] uint8_t &R(unsigned n) { return d[RegisterAddress(d[sfr::PSW], n)]; }
    // Indirect internal RAM: 80h and up is the upper RAM, not the SFRs.
    [[gnu::always_inline]] uint8_t &Ind(uint8_t a) { return a >= 0x80 ? up[a] : d[a]; }
    // The byte at a direct address: an SFR a device owns is read over the
    // bus.
    [[gnu::always_inline]] uint8_t ReadDirect(uint8_t a)
    {
        if (a >= 0x80) [[unlikely]]
            if (ISimDevice *device = sim.SfrDevice(a))
                return device->ReadSfr(a);
        return d[a];
    }
    // The byte at a direct address given by the next code byte.
    [[gnu::always_inline]] uint8_t Direct() { return ReadDirect(Fetch()); }
    [[gnu::always_inline]] uint16_t Dptr() const { return static_cast<uint16_t>(d[sfr::DPH] << 8 | d[sfr::DPL]); }
    [[gnu::always_inline]] void SetDptr(unsigned v)
    {
        d[sfr::DPL] = static_cast<uint8_t>(v);
        d[sfr::DPH] = static_cast<uint8_t>(v >> 8);
    }

    // ---- flags and destinations ----

    [[gnu::always_inline]] unsigned Cy() const { return d[sfr::PSW] >> 7; }
    [[gnu::always_inline]] void SetCY(bool v) { d[sfr::PSW] = v ? (d[sfr::PSW] | cpu::FlagCY) : (d[sfr::PSW] & ~cpu::FlagCY); }
    [[gnu::always_inline]] void SetP() { d[sfr::PSW] = static_cast<uint8_t>((d[sfr::PSW] & ~cpu::FlagP) | cpu::Parity[d[sfr::ACC]]); }
    [[gnu::always_inline]] void SetA(unsigned v)
    {
        d[sfr::ACC] = static_cast<uint8_t>(v);
        SetP();
    }
    // Every write to a direct address. An SFR a device owns is written
    // over the bus (the device may start work: whether the run must tick
    // the devices is noted again). P follows A as on the chip: a write to
    // PSW cannot set it otherwise.
    [[gnu::always_inline]] void WriteDirect(uint8_t a, unsigned v)
    {
        if (a >= 0x80) [[unlikely]] {
            if (ISimDevice *device = sim.SfrDevice(a)) {
                device->WriteSfr(a, static_cast<uint8_t>(v));
                sim.NotePeripherals();
                return;
            }
            d[a] = static_cast<uint8_t>(v);
            if (a == sfr::ACC || a == sfr::PSW)
                SetP();
            return;
        }
        d[a] = static_cast<uint8_t>(v);
    }
    // After an instruction of the destination group that addressed @Ri
    // (upper RAM from 80h, never an SFR): the address of IE holds
    // interrupts all the same, and those of ACC and PSW have P follow A,
    // as a write of the SFR there would.
    [[gnu::always_inline]] void IndirectTouched(uint8_t a)
    {
        if (a == sfr::IE)
            sim.interrupts_.Hold = 1;
        else if (a == sfr::ACC || a == sfr::PSW)
            SetP();
    }
    [[gnu::always_inline]] void WriteInd(uint8_t a, unsigned v)
    {
        Ind(a) = static_cast<uint8_t>(v);
        IndirectTouched(a);
    }
    [[gnu::always_inline]] bool ReadBit(uint8_t b) { return (ReadDirect(BitByteAddress(b)) >> (b & 7)) & 1; }
    [[gnu::always_inline]] void WriteBit(uint8_t b, bool v)
    {
        const uint8_t a = BitByteAddress(b);
        const uint8_t m = static_cast<uint8_t>(1u << (b & 7));
        const uint8_t old = ReadDirect(a);
        WriteDirect(a, v ? (old | m) : (old & ~m));
    }
    [[gnu::always_inline]] uint8_t Pop()
    {
        const uint8_t sp = d[sfr::SP];
        const uint8_t v = Ind(sp);
        d[sfr::SP] = static_cast<uint8_t>(sp - 1);
        return v;
    }

    // ---- jumps and calls ----

    [[gnu::always_inline]] void JumpIf(bool cond, uint8_t off)
    {
        if (cond)
            pc = static_cast<uint16_t>(pc + static_cast<int8_t>(off));
    }
    // The target of AJMP and ACALL: the opcode's top three bits and the next
    // byte within the 2 KB page of the following instruction.
    [[gnu::always_inline]] uint16_t Addr11(uint8_t op)
    {
        const uint8_t lo = Fetch();
        return static_cast<uint16_t>((pc & 0xF800) | ((op & 0xE0) << 3) | lo);
    }
    [[gnu::always_inline]] void Call(uint16_t target)
    {
        sim.PushPC(pc);
        pc = target;
    }
    [[gnu::always_inline]] void Ret()
    {
        const uint8_t hi = Pop();
        const uint8_t lo = Pop();
        pc = static_cast<uint16_t>(hi << 8 | lo);
    }
    [[gnu::always_inline]] void Reti()
    {
        Ret();
        sim.RetiReturn = pc;
        sim.interrupts_.EndOfInterrupt();
    }
    // JB (set) and JNB (not set).
    [[gnu::always_inline]] void JumpOnBit(bool set)
    {
        const uint8_t b = Fetch();
        const uint8_t off = Fetch();
        JumpIf(ReadBit(b) == set, off);
    }
    // JBC: the bit is cleared whether or not the jump is taken.
    [[gnu::always_inline]] void JumpOnBitClear()
    {
        const uint8_t b = Fetch();
        const uint8_t off = Fetch();
        const bool v = ReadBit(b);
        WriteBit(b, false);
        JumpIf(v, off);
    }
    [[gnu::always_inline]] void Cjne(uint8_t x, uint8_t y, uint8_t off)
    {
        SetCY(x < y);
        JumpIf(x != y, off);
    }
    // CJNE A,#data and CJNE A,direct.
    [[gnu::always_inline]] void CjneA(bool immediate)
    {
        const uint8_t v = immediate ? Fetch() : Direct();
        const uint8_t off = Fetch();
        Cjne(d[sfr::ACC], v, off);
        SetP();
    }
    [[gnu::always_inline]] void CjneAtRi(unsigned i)
    {
        const uint8_t a = R(i);
        const uint8_t v = Fetch();
        const uint8_t off = Fetch();
        Cjne(Ind(a), v, off);
        IndirectTouched(a);
    }
    [[gnu::always_inline]] void CjneRn(unsigned n)
    {
        const uint8_t v = Fetch();
        const uint8_t off = Fetch();
        Cjne(R(n), v, off);
    }
    [[gnu::always_inline]] void DjnzDirect()
    {
        const uint8_t a = Fetch();
        const uint8_t off = Fetch();
        const uint8_t v = static_cast<uint8_t>(ReadDirect(a) - 1);
        WriteDirect(a, v);
        JumpIf(v != 0, off);
    }
    [[gnu::always_inline]] void DjnzRn(unsigned n)
    {
        const uint8_t off = Fetch();
        JumpIf(--R(n) != 0, off);
    }

    // ---- arithmetic ----

    [[gnu::always_inline]] void Add(uint8_t v, unsigned carry)
    {
        const unsigned a = d[sfr::ACC];
        const unsigned r = a + v + carry;
        uint8_t psw = d[sfr::PSW] & ~(cpu::FlagCY | cpu::FlagAC | cpu::FlagOV);
        if (r > 0xFF)
            psw |= cpu::FlagCY;
        if ((a & 0x0F) + (v & 0x0F) + carry > 0x0F)
            psw |= cpu::FlagAC;
        if (~(a ^ v) & (a ^ r) & 0x80)
            psw |= cpu::FlagOV;
        d[sfr::PSW] = psw;
        SetA(r & 0xFF);
    }
    [[gnu::always_inline]] void Subb(uint8_t v)
    {
        const int a = d[sfr::ACC];
        const int borrow = static_cast<int>(Cy());
        const int r = a - v - borrow;
        uint8_t psw = d[sfr::PSW] & ~(cpu::FlagCY | cpu::FlagAC | cpu::FlagOV);
        if (r < 0)
            psw |= cpu::FlagCY;
        if ((a & 0x0F) - (v & 0x0F) - borrow < 0)
            psw |= cpu::FlagAC;
        if ((a ^ v) & (a ^ r) & 0x80)
            psw |= cpu::FlagOV;
        d[sfr::PSW] = psw;
        SetA(static_cast<unsigned>(r) & 0xFF);
    }
    // INC and DEC of a direct address (step +1 or -1).
    [[gnu::always_inline]] void StepDirect(int step)
    {
        const uint8_t a = Fetch();
        WriteDirect(a, static_cast<unsigned>(ReadDirect(a) + step));
    }
    [[gnu::always_inline]] void StepAtRi(unsigned i, int step)
    {
        const uint8_t a = R(i);
        WriteInd(a, static_cast<unsigned>(Ind(a) + step));
    }
    [[gnu::always_inline]] void Mul()
    {
        const unsigned p = d[sfr::ACC] * d[sfr::B];
        uint8_t psw = d[sfr::PSW] & ~(cpu::FlagCY | cpu::FlagOV);
        if (p > 0xFF)
            psw |= cpu::FlagOV;
        d[sfr::B] = static_cast<uint8_t>(p >> 8);
        d[sfr::PSW] = psw;
        SetA(p & 0xFF);
    }
    // DIV AB: a zero divisor sets OV and leaves A and B alone.
    [[gnu::always_inline]] void Div()
    {
        const uint8_t a = d[sfr::ACC], b = d[sfr::B];
        const uint8_t psw = d[sfr::PSW] & ~(cpu::FlagCY | cpu::FlagOV);
        if (b == 0) {
            d[sfr::PSW] = psw | cpu::FlagOV;
            return;
        }
        d[sfr::B] = a % b;
        d[sfr::PSW] = psw;
        SetA(a / b);
    }
    [[gnu::always_inline]] void DecimalAdjust()
    {
        unsigned a = d[sfr::ACC];
        uint8_t psw = d[sfr::PSW];
        const bool lowAdjust = (a & 0x0F) > 9 || (psw & cpu::FlagAC);
        if (lowAdjust) {
            a += 0x06;
            if (a > 0xFF)
                psw |= cpu::FlagCY;
            a &= 0xFF;
        }
        if ((psw & cpu::FlagCY) || (a >> 4) > 9) {
            a += 0x60;
            if (a > 0xFF)
                psw |= cpu::FlagCY;
            a &= 0xFF;
        }
        // As on the chip, only CY changes: AC and OV keep their values.
        d[sfr::PSW] = psw;
        SetA(a);
    }

    // ---- logic and the accumulator ----

    // ORL/ANL/XRL direct,A.
    template <cpu::TLogic L> [[gnu::always_inline]] void LogicDirectA()
    {
        const uint8_t a = Fetch();
        WriteDirect(a, cpu::Apply<L>(ReadDirect(a), d[sfr::ACC]));
    }
    // ORL/ANL/XRL direct,#data.
    template <cpu::TLogic L> [[gnu::always_inline]] void LogicDirectImmediate()
    {
        const uint8_t a = Fetch();
        const uint8_t v = Fetch();
        WriteDirect(a, cpu::Apply<L>(ReadDirect(a), v));
    }
    // ORL/ANL/XRL A,source.
    template <cpu::TLogic L> [[gnu::always_inline]] void LogicA(uint8_t v) { SetA(cpu::Apply<L>(d[sfr::ACC], v)); }
    [[gnu::always_inline]] void RotateRight() { d[sfr::ACC] = static_cast<uint8_t>(d[sfr::ACC] >> 1 | d[sfr::ACC] << 7); }
    [[gnu::always_inline]] void RotateLeft() { d[sfr::ACC] = static_cast<uint8_t>(d[sfr::ACC] << 1 | d[sfr::ACC] >> 7); }
    [[gnu::always_inline]] void RotateRightCarry()
    {
        const uint8_t a = d[sfr::ACC];
        const unsigned c0 = Cy();
        SetCY(a & 1);
        SetA((a >> 1) | (c0 << 7));
    }
    [[gnu::always_inline]] void RotateLeftCarry()
    {
        const uint8_t a = d[sfr::ACC];
        const unsigned c0 = Cy();
        SetCY(a & 0x80);
        SetA(((a << 1) | c0) & 0xFF);
    }
    [[gnu::always_inline]] void Swap() { d[sfr::ACC] = static_cast<uint8_t>(d[sfr::ACC] << 4 | d[sfr::ACC] >> 4); }

    // ---- bits ----

    // ORL C,bit (invert false) and ORL C,/bit (invert true); ANL likewise.
    [[gnu::always_inline]] void OrlC(bool invert)
    {
        const uint8_t b = Fetch();
        SetCY(Cy() | (ReadBit(b) != invert));
    }
    [[gnu::always_inline]] void AnlC(bool invert)
    {
        const uint8_t b = Fetch();
        SetCY(Cy() & (ReadBit(b) != invert));
    }
    [[gnu::always_inline]] void CplBit()
    {
        const uint8_t b = Fetch();
        WriteBit(b, !ReadBit(b));
    }

    // ---- moves ----

    [[gnu::always_inline]] void MovDirectImmediate()
    {
        const uint8_t a = Fetch();
        const uint8_t v = Fetch();
        WriteDirect(a, v);
    }
    // MOV direct,direct: the source address comes first.
    [[gnu::always_inline]] void MovDirectDirect()
    {
        const uint8_t src = Fetch();
        const uint8_t dst = Fetch();
        WriteDirect(dst, ReadDirect(src));
    }
    [[gnu::always_inline]] void MovDirectFrom(uint8_t v)
    {
        const uint8_t a = Fetch();
        WriteDirect(a, v);
    }
    [[gnu::always_inline]] void MovDptr()
    {
        const uint8_t hi = Fetch();
        const uint8_t lo = Fetch();
        d[sfr::DPH] = hi;
        d[sfr::DPL] = lo;
    }
    [[gnu::always_inline]] void MovcA(uint16_t base) { SetA(c[static_cast<uint16_t>(base + d[sfr::ACC])]); }
    // External RAM through @DPTR or P2 and @Ri.
    [[gnu::always_inline]] uint16_t XAddrRi(unsigned i) { return static_cast<uint16_t>(d[sfr::P2] << 8 | R(i)); }
    [[gnu::always_inline]] void MovxRead(uint16_t a)
    {
        if constexpr (Run)
            if (trackData)
                sim.TrackXData(a, false);
        SetA(xd[a]);
    }
    [[gnu::always_inline]] void MovxWrite(uint16_t a)
    {
        if constexpr (Run)
            if (trackData)
                sim.TrackXData(a, true);
        xd[a] = d[sfr::ACC];
    }
    // PUSH: the byte is read after SP has moved (PUSH SP pushes the new SP).
    [[gnu::always_inline]] void Push()
    {
        const uint8_t a = Fetch();
        const uint8_t sp = static_cast<uint8_t>(d[sfr::SP] + 1);
        d[sfr::SP] = sp;
        Ind(sp) = ReadDirect(a);
    }
    [[gnu::always_inline]] void PopDirect()
    {
        const uint8_t a = Fetch();
        WriteDirect(a, Pop());
    }
    [[gnu::always_inline]] void XchDirect()
    {
        const uint8_t a = Fetch();
        const uint8_t t = ReadDirect(a);
        WriteDirect(a, d[sfr::ACC]);
        SetA(t);
    }
    [[gnu::always_inline]] void XchAtRi(unsigned i)
    {
        const uint8_t a = R(i);
        const uint8_t t = Ind(a);
        Ind(a) = d[sfr::ACC];
        IndirectTouched(a);
        SetA(t);
    }
    [[gnu::always_inline]] void XchRn(unsigned n)
    {
        uint8_t &r = R(n);
        const uint8_t t = r;
        r = d[sfr::ACC];
        SetA(t);
    }
    // XCHD A,@Ri: the low nibbles change places.
    [[gnu::always_inline]] void XchdAtRi(unsigned i)
    {
        const uint8_t a = R(i);
        const uint8_t t = Ind(a);
        const uint8_t acc = d[sfr::ACC];
        Ind(a) = static_cast<uint8_t>((t & 0xF0) | (acc & 0x0F));
        IndirectTouched(a);
        SetA((acc & 0xF0) | (t & 0x0F));
    }
};

} // namespace orlo
