/*
 * Simulates an 8051-family core one instruction at a time over buffers borrowed from
 * TMemoryImages: the code image, the low internal RAM with the SFR space (data_), the upper
 * indirect RAM and external data. SimRun loops by recording the PC in a power-of-two trace ring
 * and in the coverage map, decoding the instruction in Execute, then advancing the serial
 * transmitter, timers 0 and 1 and interrupt acceptance in UpdatePeripherals using that
 * instruction's cycle count. The loop ends when the run count reaches zero or the PC lands on a
 * stop address. SimStep executes a single instruction with no peripheral, trace or coverage
 * update. Execute hands state to UpdatePeripherals through members: InstrCycles, IntHold (which
 * blocks interrupt acceptance after a RETI or a write to IE) and the transmit state started by a
 * MOV to SBUF. CorePC carries the PC between calls, and ResetTarget sets the reset register values
 * and clears coverage and the trace ring.
 */
#include "link/sim/Sim8051.h"

#include "common/Instructions.h"
#include "common/MemoryImages.h"
#include "link/sim/CoverageMap.h"

#include <algorithm>
#include <bit>

namespace orlo {

namespace {

// Bit masks within PSW: carry in bit 7, auxiliary carry in bit 6, overflow in bit 2 and parity in
// bit 0.
constexpr uint8_t FlagCY = 0x80, FlagAC = 0x40, FlagOV = 0x04, FlagP = 0x01;

// Built at compile time: entry v is 1 when v has an odd number of set bits, so 03h gives 0 and 07h
// gives 1. setP copies this value into PSW.P, which keeps the total count of ones in A plus P
// even.
constexpr std::array<uint8_t, 256> MakeParityTable()
{
    std::array<uint8_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v)
        t[v] = static_cast<uint8_t>(std::popcount(v) & 1);
    return t;
}
constexpr std::array<uint8_t, 256> Parity = MakeParityTable();

// Interrupt sources in the order of acceptance.
constexpr uint16_t Vectors[5] = {0x0003, 0x000B, 0x0013, 0x001B, 0x0023};
// TCON request flag cleared on entry (none for the serial port).
constexpr uint8_t ClearOnEntry[5] = {0x02, 0x20, 0x08, 0x80, 0x00};

// Modes 0 and 1: TL (its low five bits in mode 0, where the whole sum is
// kept) carries into TH; true when TH wraps to 0.
inline bool CountIntoHigh(uint8_t &tl, uint8_t &th, unsigned inc, bool mode0)
{
    // Example in mode 1 with TL=FEh, TH=FFh and inc=2: sum is 100h, which exceeds FFh, so TL
    // becomes 00h, TH wraps to 00h and true is returned.
    const unsigned sum = (mode0 ? (tl & 0x1Fu) : tl) + inc;
    tl = static_cast<uint8_t>(sum);
    // The && short-circuits, so TH is incremented only when the low part overflows.
    return sum > (mode0 ? 0x1Fu : 0xFFu) && ++th == 0;
}

// An external interrupt input: in edge mode (IT set) a fall since the last
// sample sets the request, in level mode the request follows the pin.
inline void SampleExternal(uint8_t &tcon, uint8_t p3, uint8_t pin, uint8_t it, uint8_t request, uint8_t &last)
{
    // Edge mode: `last` holds the pin level from the previous sample. A high-to-low change sets
    // the request, and nothing here clears it; UpdatePeripherals clears it through ClearOnEntry
    // when the interrupt is taken.
    if (tcon & it) {
        if (!(p3 & pin) && last)
            tcon |= request;
    } else {
        // Level mode: a low pin sets the request and a high pin clears it again at every sample.
        tcon = (p3 & pin) ? (tcon & ~request) : (tcon | request);
    }
    last = p3 & pin;
}

// Mode 2 reload after an overflow: the reload value plus the counts beyond
// the overflow, taken modulo the reload period, so that a count that runs
// past FFh again (possible with TH of FDh and up) lands where the counter
// would be; only one overflow per instruction is signalled.
inline uint8_t Reload(unsigned counted, uint8_t reload)
{
    // Callers only call this after the 8-bit sum has passed FFh, so counted is at least 100h.
    // Example with reload FDh: period is 3, and TL=FEh plus 4 counts gives 102h, so TL becomes FDh
    // + (2 % 3) = FFh, matching the sequence FF, FD, FE, FF.
    const unsigned period = 0x100u - reload;
    return static_cast<uint8_t>(reload + (counted - 0x100u) % period);
}

} // namespace

// Raw pointers into the images' buffers are cached here, so those buffers must keep their storage
// for this object's lifetime. TraceRing is sized TraceRingSize once and filled with zeros.
TSim8051::TSim8051(TMemoryImages &images, TCoverageMap *coverage, const TSimConfig &config)
    : TraceRing(TraceRingSize, 0), images_(images), coverage_(coverage), code_(images.CodeImage.data()),
      data_(images.DataImage.data()), upper_(images.UpperIData.data()), xdata_(images.XDataImage.data()),
      TraceDepth_(ClampTraceDepth(config.TraceDepth))
{
}

// Zero selects the default depth. Otherwise the value is capped at MaxTraceDepth or rounded down
// to a power of two, so that SimRun can detect the wrap with a single AND; for example, 100
// becomes 64 and 64 stays 64.
uint16_t TSim8051::ClampTraceDepth(uint32_t requested)
{
    if (requested == 0)
        return DefaultTraceDepth;
    if (requested >= MaxTraceDepth)
        return MaxTraceDepth;
    return static_cast<uint16_t>(std::bit_floor(requested));
}

void TSim8051::SetTraceDepth(uint32_t requested)
{
    // The settings set the depth again at every desktop write; only a new
    // depth empties the ring (its entries would be read with the wrong size).
    const uint16_t depth = ClampTraceDepth(requested);
    if (depth == TraceDepth_)
        return;
    TraceDepth_ = depth;
    ClearTraceRing();
}

// Only the write position and the wrap flag are reset; old entries remain in TraceRing and are
// overwritten from slot 0 onward.
void TSim8051::ClearTraceRing()
{
    TraceIndex = 0;
    TraceWrapped = 0;
}

void TSim8051::ResetCpu()
{
    uint8_t *d = data_;
    // P3 is read before the ports are set to FFh, so the last-pin samples keep the levels from
    // before the reset, and the first edge checks afterward compare against those levels.
    const uint8_t p3 = d[sfr::P3];
    T0PinLast = p3 & 0x10;
    T1PinLast = p3 & 0x20;
    Int0PinLast = p3 & 0x04;
    Int1PinLast = p3 & 0x08;
    // No interrupt level stays in service, so acceptance in UpdatePeripherals starts unmasked by
    // any leftover level.
    d[sfr::HighInService] = 0;
    d[sfr::LowInService] = 0;
    TxBusy = 0;
    SerialActive = 0;
    // With SP at 07h the first push lands at 08h, just above register bank 0.
    d[sfr::SP] = 0x07;
    d[sfr::PSW] = 0x00;
    for (uint8_t port : {sfr::P0, sfr::P1, sfr::P2, sfr::P3})
        d[port] = 0xFF;
    for (uint8_t a : {sfr::DPL, sfr::DPH, sfr::TCON, sfr::TMOD, sfr::TL0, sfr::TL1, sfr::TH0, sfr::TH1, sfr::SCON,
                      sfr::SBUF, sfr::IE, sfr::IP, sfr::ACC, sfr::B})
        d[a] = 0x00;
    d[0xC0] = 0xFF;
    d[0xD8] = 0xFF;
    d[0xC8] = 0x00;
}

void TSim8051::ResetTarget()
{
    // Coverage is cleared only when a map was supplied, because coverage_ may be null.
    if (coverage_)
        coverage_->ClearCoverage();
    ElapsedCounter = 0;
    // -1 means no RETI has executed since the reset; RETI stores here the address it returned to.
    RetiReturn = -1;
    ClearTraceRing();
    ResetCpu();
    CorePC = 0;
    images_.ResetMemoryMaps();
}

// Called from movDirect when a MOV writes SBUF. UpdatePeripherals then counts TxCount up to
// TxLength to end the frame, and the byte is logged when the frame starts rather than when it
// ends.
void TSim8051::StartTransmit()
{
    TxBusy = 1;
    SerialActive = 1;
    TxCount = 0;
    TxLength = SerialFrameLength();
    if (TransmitLog)
        TransmitLog->push_back(data_[sfr::TxByte]);
}

// Returns the length in the units UpdatePeripherals counts: instruction cycles in modes 0 and 2,
// and timer 1 overflows in modes 1 and 3. SMOD (PCON bit 7) selects the shorter count in modes 1,
// 2 and 3, and mode 0 ignores it.
uint16_t TSim8051::SerialFrameLength() const
{
    const bool smod = (data_[sfr::PCON] & 0x80) != 0;
    switch (data_[sfr::SCON] >> 6) {
    case 0:
        return 8;
    case 2:
        return smod ? 29 : 59;
    default:
        return smod ? 176 : 352;
    }
}

void TSim8051::EndOfInterrupt()
{
    // A high-level handler can only be running on top of a low-level one, so clearing the high
    // flag first ends the innermost handler.
    if (data_[sfr::HighInService])
        data_[sfr::HighInService] = 0;
    else
        data_[sfr::LowInService] = 0;
    // Setting IntHold stops UpdatePeripherals from accepting an interrupt after this RETI, so at
    // least one instruction of the interrupted code runs first.
    IntHold = 1;
}

inline void TSim8051::PushPC(uint16_t pc)
{
    // Low byte first; SP 80h and up addresses the upper internal RAM.
    for (const uint8_t byte : {static_cast<uint8_t>(pc), static_cast<uint8_t>(pc >> 8)}) {
        // SP is incremented before each store and wraps FFh to 00h. Pushing 1234h with SP at 07h
        // stores 34h at 08h and 12h at 09h, leaving SP at 09h.
        const uint8_t sp = static_cast<uint8_t>(data_[sfr::SP] + 1);
        data_[sfr::SP] = sp;
        (sp >= 0x80 ? upper_ : data_)[sp] = byte;
    }
}

void TSim8051::TrackXData(uint16_t address, bool write)
{
    // Reached only when trackData_ is set, and that flag requires coverage_ to be non-null, so the
    // dereference has a target.
    TCoverageMap &cov = *coverage_;
    if (cov.DataProfiling) {
        uint32_t &e = cov.ProfileCounts[address];
        // The access count saturates at DataCountMask instead of wrapping into the flag bits.
        if ((e & TCoverageMap::DataCountMask) != TCoverageMap::DataCountMask)
            ++e;
        if (write)
            e |= TCoverageMap::DataWritten;
        else {
            // A read that finds no earlier write to this address is flagged as a read before
            // write.
            if (!(e & TCoverageMap::DataWritten))
                e |= TCoverageMap::DataReadBeforeWrite;
            e |= TCoverageMap::DataRead;
        }
    }
    cov.CoverageMarks[address] = TCoverageMap::MarkExecuted | TCoverageMap::MarkCovered;
}

// Decodes and executes one instruction at pc and returns the next pc. When Run is true (SimRun
// only), MOVX accesses are also recorded in the coverage map. Side effects go to memory,
// InstrCycles, IntHold, RetiReturn and the transmit state.
template <bool Run> uint16_t TSim8051::Execute(uint16_t pc)
{
    using namespace sfr;
    uint8_t *const d = data_;
    const uint8_t *const c = code_;
    uint8_t *const up = upper_;

    auto fetch = [&]() -> uint8_t { return c[pc++]; };
    // The register bank comes from PSW bits 3 and 4; with PSW at 10h, R3 is d[13h].
    auto R = [&](unsigned n) -> uint8_t & { return d[(d[PSW] & 0x18) + n]; };
    // Indirect addresses 80h and up reach the upper RAM, because the SFRs at those addresses are
    // only reachable by direct addressing.
    auto ind = [&](uint8_t a) -> uint8_t & { return a >= 0x80 ? up[a] : d[a]; };
    auto setP = [&]() { d[PSW] = static_cast<uint8_t>((d[PSW] & ~FlagP) | Parity[d[ACC]]); };
    auto setA = [&](unsigned v) {
        d[ACC] = static_cast<uint8_t>(v);
        setP();
    };
    // The checks after an instruction of the destination group.
    auto touched = [&](uint8_t a) {
        // A write to IE blocks interrupt acceptance for this instruction. A write to ACC through a
        // direct address must refresh P, just as setA does.
        if (a == IE)
            IntHold = 1;
        else if (a == ACC)
            setP();
    };
    // Used by read-modify-write instructions; a write to SBUF here only stores the byte and does
    // not start a transmission.
    auto writeDirect = [&](uint8_t a, unsigned v) {
        d[a] = static_cast<uint8_t>(v);
        touched(a);
    };
    // MOV to a direct address: SBUF starts a frame instead of being stored.
    auto movDirect = [&](uint8_t a, uint8_t v) {
        if (a == SBUF) {
            d[TxByte] = v;
            StartTransmit();
            return;
        }
        d[a] = v;
        touched(a);
    };
    auto writeInd = [&](uint8_t a, unsigned v) {
        ind(a) = static_cast<uint8_t>(v);
        touched(a);
    };
    // The byte is found by BitByteAddress and the bit within it is selected by the low three bits
    // of the bit address.
    auto readBit = [&](uint8_t b) -> bool { return (d[BitByteAddress(b)] >> (b & 7)) & 1; };
    auto writeBit = [&](uint8_t b, bool v) {
        const uint8_t a = BitByteAddress(b);
        const uint8_t m = static_cast<uint8_t>(1u << (b & 7));
        d[a] = v ? (d[a] | m) : (d[a] & ~m);
        touched(a);
    };
    auto cy = [&]() -> unsigned { return d[PSW] >> 7; };
    auto setCY = [&](bool v) { d[PSW] = v ? (d[PSW] | FlagCY) : (d[PSW] & ~FlagCY); };
    // The offset is signed and relative to pc after all operand bytes are fetched: SJMP at 0100h
    // with offset FEh gives 0102h - 2 = 0100h, a jump to itself.
    auto jumpIf = [&](bool cond, uint8_t off) {
        if (cond)
            pc = static_cast<uint16_t>(pc + static_cast<int8_t>(off));
    };
    auto pop = [&]() -> uint8_t {
        // Reads at SP and then decrements, the reverse of PushPC's increment-then-store order.
        const uint8_t sp = d[SP];
        const uint8_t v = ind(sp);
        d[SP] = static_cast<uint8_t>(sp - 1);
        return v;
    };
    auto call = [&](uint16_t target) {
        PushPC(pc);
        pc = target;
    };
    auto ret = [&]() {
        // The high byte is popped first because PushPC pushed the low byte first.
        const uint8_t hi = pop();
        const uint8_t lo = pop();
        pc = static_cast<uint16_t>(hi << 8 | lo);
    };
    auto dptr = [&]() -> uint16_t { return static_cast<uint16_t>(d[DPH] << 8 | d[DPL]); };
    auto setDptr = [&](unsigned v) {
        d[DPL] = static_cast<uint8_t>(v);
        d[DPH] = static_cast<uint8_t>(v >> 8);
    };
    // Example: 7Fh + 01h gives 80h. The operands share a sign but the result does not, so OV is
    // set; CY and AC come from the carries out of bit 7 and out of the low nibble.
    auto add = [&](uint8_t v, unsigned carry) {
        const unsigned a = d[ACC];
        const unsigned r = a + v + carry;
        uint8_t psw = d[PSW] & ~(FlagCY | FlagAC | FlagOV);
        if (r > 0xFF)
            psw |= FlagCY;
        if ((a & 0x0F) + (v & 0x0F) + carry > 0x0F)
            psw |= FlagAC;
        if (~(a ^ v) & (a ^ r) & 0x80)
            psw |= FlagOV;
        d[PSW] = psw;
        setA(r & 0xFF);
    };
    // Example: 80h - 01h with CY clear gives 7Fh. The operands differ in sign and the result's
    // sign differs from A, so OV is set; CY is set only on a borrow out of bit 7.
    auto subb = [&](uint8_t v) {
        const int a = d[ACC];
        const int borrow = static_cast<int>(cy());
        const int r = a - v - borrow;
        uint8_t psw = d[PSW] & ~(FlagCY | FlagAC | FlagOV);
        if (r < 0)
            psw |= FlagCY;
        if ((a & 0x0F) - (v & 0x0F) - borrow < 0)
            psw |= FlagAC;
        if ((a ^ v) & (a ^ r) & 0x80)
            psw |= FlagOV;
        d[PSW] = psw;
        setA(static_cast<unsigned>(r) & 0xFF);
    };
    // CY receives the unsigned comparison x < y whether or not the jump is taken.
    auto cjne = [&](uint8_t x, uint8_t y, uint8_t off) {
        setCY(x < y);
        jumpIf(x != y, off);
    };
    auto movxRead = [&](uint16_t a) {
        if constexpr (Run)
            if (trackData_)
                TrackXData(a, false);
        setA(xdata_[a]);
    };
    auto movxWrite = [&](uint16_t a) {
        if constexpr (Run)
            if (trackData_)
                TrackXData(a, true);
        xdata_[a] = d[ACC];
    };
    // The high address byte comes from the P2 latch and the low byte from R0 or R1.
    auto xaddrRi = [&](unsigned i) -> uint16_t { return static_cast<uint16_t>(d[P2] << 8 | R(i)); };

    const uint8_t op = fetch();
    // InstrCycles is read by UpdatePeripherals right after this call returns.
    InstrCycles = InstrCycleTable[op];
    // n selects Rn from the low three opcode bits, and i selects R0 or R1 for the @Ri forms.
    const unsigned n = op & 7;
    const unsigned i = op & 1;

    switch (op) {
    case 0x00: // NOP
        break;
    case 0x01: case 0x21: case 0x41: case 0x61: case 0x81: case 0xA1: case 0xC1: case 0xE1: { // AJMP
        const uint8_t lo = fetch();
        // The top five bits of the already-advanced pc are kept. Example: pc 1234h with opcode 61h
        // and operand 56h gives 1000h | 300h | 56h = 1356h.
        pc = static_cast<uint16_t>((pc & 0xF800) | ((op & 0xE0) << 3) | lo);
        break;
    }
    case 0x11: case 0x31: case 0x51: case 0x71: case 0x91: case 0xB1: case 0xD1: case 0xF1: { // ACALL
        const uint8_t lo = fetch();
        call(static_cast<uint16_t>((pc & 0xF800) | ((op & 0xE0) << 3) | lo));
        break;
    }
    case 0x02: { // LJMP
        const uint8_t hi = fetch();
        const uint8_t lo = fetch();
        pc = static_cast<uint16_t>(hi << 8 | lo);
        break;
    }
    case 0x12: { // LCALL
        const uint8_t hi = fetch();
        const uint8_t lo = fetch();
        call(static_cast<uint16_t>(hi << 8 | lo));
        break;
    }
    case 0x22: // RET
        ret();
        break;
    case 0x32: // RETI
        ret();
        // Recorded after ret() so that it holds the address execution resumes at.
        RetiReturn = pc;
        EndOfInterrupt();
        break;
    case 0x03: // RR A
        // Rotating, swapping or complementing A leaves its count of ones odd or even as before
        // (for a complement, 8 - p has the same parity as p), so these cases skip setP.
        d[ACC] = static_cast<uint8_t>(d[ACC] >> 1 | d[ACC] << 7);
        break;
    case 0x13: { // RRC A
        const uint8_t a = d[ACC];
        const unsigned c0 = cy();
        setCY(a & 1);
        setA((a >> 1) | (c0 << 7));
        break;
    }
    case 0x23: // RL A
        d[ACC] = static_cast<uint8_t>(d[ACC] << 1 | d[ACC] >> 7);
        break;
    case 0x33: { // RLC A
        const uint8_t a = d[ACC];
        const unsigned c0 = cy();
        setCY(a & 0x80);
        setA(((a << 1) | c0) & 0xFF);
        break;
    }
    case 0x04: // INC A
        setA((d[ACC] + 1) & 0xFF);
        break;
    case 0x05: { // INC direct
        const uint8_t a = fetch();
        writeDirect(a, d[a] + 1);
        break;
    }
    case 0x06: case 0x07: { // INC @Ri
        const uint8_t a = R(i);
        writeInd(a, ind(a) + 1);
        break;
    }
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E: case 0x0F: // INC Rn
        // Rn always lies in 00h to 1Fh, never at IE or ACC, so no touched check is needed.
        ++R(n);
        break;
    case 0x14: // DEC A
        setA((d[ACC] - 1) & 0xFF);
        break;
    case 0x15: { // DEC direct
        const uint8_t a = fetch();
        writeDirect(a, d[a] - 1);
        break;
    }
    case 0x16: case 0x17: { // DEC @Ri
        const uint8_t a = R(i);
        writeInd(a, ind(a) - 1);
        break;
    }
    case 0x18: case 0x19: case 0x1A: case 0x1B: case 0x1C: case 0x1D: case 0x1E: case 0x1F: // DEC Rn
        --R(n);
        break;
    case 0x10: { // JBC bit,rel: the bit is cleared whether or not the jump is taken
        const uint8_t b = fetch();
        const uint8_t off = fetch();
        const bool v = readBit(b);
        // Clearing goes through writeBit, so a JBC on an ACC or IE bit still gets the touched
        // checks.
        writeBit(b, false);
        jumpIf(v, off);
        break;
    }
    case 0x20: { // JB bit,rel
        const uint8_t b = fetch();
        const uint8_t off = fetch();
        jumpIf(readBit(b), off);
        break;
    }
    case 0x30: { // JNB bit,rel
        const uint8_t b = fetch();
        const uint8_t off = fetch();
        jumpIf(!readBit(b), off);
        break;
    }
    case 0x40: // JC
        jumpIf(cy(), fetch());
        break;
    case 0x50: // JNC
        jumpIf(!cy(), fetch());
        break;
    case 0x60: // JZ
        jumpIf(d[ACC] == 0, fetch());
        break;
    case 0x70: // JNZ
        jumpIf(d[ACC] != 0, fetch());
        break;
    case 0x80: // SJMP
        jumpIf(true, fetch());
        break;
    case 0x73: // JMP @A+DPTR
        pc = static_cast<uint16_t>(dptr() + d[ACC]);
        break;

    case 0x24: add(fetch(), 0); break; // ADD A,#data
    case 0x25: add(d[fetch()], 0); break;
    case 0x26: case 0x27: add(ind(R(i)), 0); break;
    case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2C: case 0x2D: case 0x2E: case 0x2F: add(R(n), 0); break;
    case 0x34: add(fetch(), cy()); break; // ADDC
    case 0x35: add(d[fetch()], cy()); break;
    case 0x36: case 0x37: add(ind(R(i)), cy()); break;
    case 0x38: case 0x39: case 0x3A: case 0x3B: case 0x3C: case 0x3D: case 0x3E: case 0x3F: add(R(n), cy()); break;
    case 0x94: subb(fetch()); break; // SUBB
    case 0x95: subb(d[fetch()]); break;
    case 0x96: case 0x97: subb(ind(R(i))); break;
    case 0x98: case 0x99: case 0x9A: case 0x9B: case 0x9C: case 0x9D: case 0x9E: case 0x9F: subb(R(n)); break;

    // ORL, ANL, XRL to a direct address and to A.
    case 0x42: { const uint8_t a = fetch(); writeDirect(a, d[a] | d[ACC]); break; }
    case 0x43: { const uint8_t a = fetch(); const uint8_t v = fetch(); writeDirect(a, d[a] | v); break; }
    case 0x44: setA(d[ACC] | fetch()); break;
    case 0x45: setA(d[ACC] | d[fetch()]); break;
    case 0x46: case 0x47: setA(d[ACC] | ind(R(i))); break;
    case 0x48: case 0x49: case 0x4A: case 0x4B: case 0x4C: case 0x4D: case 0x4E: case 0x4F: setA(d[ACC] | R(n)); break;
    case 0x52: { const uint8_t a = fetch(); writeDirect(a, d[a] & d[ACC]); break; }
    case 0x53: { const uint8_t a = fetch(); const uint8_t v = fetch(); writeDirect(a, d[a] & v); break; }
    case 0x54: setA(d[ACC] & fetch()); break;
    case 0x55: setA(d[ACC] & d[fetch()]); break;
    case 0x56: case 0x57: setA(d[ACC] & ind(R(i))); break;
    case 0x58: case 0x59: case 0x5A: case 0x5B: case 0x5C: case 0x5D: case 0x5E: case 0x5F: setA(d[ACC] & R(n)); break;
    case 0x62: { const uint8_t a = fetch(); writeDirect(a, d[a] ^ d[ACC]); break; }
    case 0x63: { const uint8_t a = fetch(); const uint8_t v = fetch(); writeDirect(a, d[a] ^ v); break; }
    case 0x64: setA(d[ACC] ^ fetch()); break;
    case 0x65: setA(d[ACC] ^ d[fetch()]); break;
    case 0x66: case 0x67: setA(d[ACC] ^ ind(R(i))); break;
    case 0x68: case 0x69: case 0x6A: case 0x6B: case 0x6C: case 0x6D: case 0x6E: case 0x6F: setA(d[ACC] ^ R(n)); break;

    // Carry-bit operations.
    case 0x72: { const uint8_t b = fetch(); setCY(cy() | readBit(b)); break; }  // ORL C,bit
    case 0xA0: { const uint8_t b = fetch(); setCY(cy() | !readBit(b)); break; } // ORL C,/bit
    case 0x82: { const uint8_t b = fetch(); setCY(cy() & readBit(b)); break; }  // ANL C,bit
    case 0xB0: { const uint8_t b = fetch(); setCY(cy() & !readBit(b)); break; } // ANL C,/bit
    case 0xA2: setCY(readBit(fetch())); break;                                  // MOV C,bit
    case 0x92: writeBit(fetch(), cy()); break;                                  // MOV bit,C
    case 0xB2: { const uint8_t b = fetch(); writeBit(b, !readBit(b)); break; }  // CPL bit
    case 0xC2: writeBit(fetch(), false); break;                                 // CLR bit
    case 0xD2: writeBit(fetch(), true); break;                                  // SETB bit
    case 0xB3: setCY(!cy()); break;                                             // CPL C
    case 0xC3: setCY(false); break;                                             // CLR C
    case 0xD3: setCY(true); break;                                              // SETB C

    // MOV.
    case 0x74: setA(fetch()); break;
    case 0xE5: setA(d[fetch()]); break;
    case 0xE6: case 0xE7: setA(ind(R(i))); break;
    case 0xE8: case 0xE9: case 0xEA: case 0xEB: case 0xEC: case 0xED: case 0xEE: case 0xEF: setA(R(n)); break;
    // The MOV forms go through movDirect, so any MOV that targets SBUF starts a transmission.
    case 0x75: { const uint8_t a = fetch(); const uint8_t v = fetch(); movDirect(a, v); break; }
    case 0x76: case 0x77: writeInd(R(i), fetch()); break;
    case 0x78: case 0x79: case 0x7A: case 0x7B: case 0x7C: case 0x7D: case 0x7E: case 0x7F: R(n) = fetch(); break;
    // The encoding puts the source address first and the destination address second.
    case 0x85: { const uint8_t src = fetch(); const uint8_t dst = fetch(); movDirect(dst, d[src]); break; }
    case 0x86: case 0x87: { const uint8_t a = fetch(); movDirect(a, ind(R(i))); break; }
    case 0x88: case 0x89: case 0x8A: case 0x8B: case 0x8C: case 0x8D: case 0x8E: case 0x8F: {
        const uint8_t a = fetch();
        movDirect(a, R(n));
        break;
    }
    case 0xA6: case 0xA7: writeInd(R(i), d[fetch()]); break;
    case 0xA8: case 0xA9: case 0xAA: case 0xAB: case 0xAC: case 0xAD: case 0xAE: case 0xAF: R(n) = d[fetch()]; break;
    case 0xF5: movDirect(fetch(), d[ACC]); break;
    case 0xF6: case 0xF7: writeInd(R(i), d[ACC]); break;
    case 0xF8: case 0xF9: case 0xFA: case 0xFB: case 0xFC: case 0xFD: case 0xFE: case 0xFF: R(n) = d[ACC]; break;
    case 0x90: { // MOV DPTR,#data16
        const uint8_t hi = fetch();
        const uint8_t lo = fetch();
        d[DPH] = hi;
        d[DPL] = lo;
        break;
    }
    // pc has already moved past this one-byte opcode, so the table offset is relative to the next
    // instruction; the sum wraps at 64K.
    case 0x83: setA(c[static_cast<uint16_t>(pc + d[ACC])]); break;     // MOVC A,@A+PC
    case 0x93: setA(c[static_cast<uint16_t>(dptr() + d[ACC])]); break; // MOVC A,@A+DPTR
    case 0xE0: movxRead(dptr()); break;
    // Paged MOVX: the address comes from P2 and R0 or R1, as xaddrRi builds it.
    case 0xE2: case 0xE3: movxRead(xaddrRi(i)); break;
    case 0xF0: movxWrite(dptr()); break;
    case 0xF2: case 0xF3: movxWrite(xaddrRi(i)); break;

    case 0xA3: setDptr(dptr() + 1u); break;  // INC DPTR
    case 0xA5: setDptr(dptr() - 1u); break;  // reserved opcode: DEC DPTR
    case 0x84: {                             // DIV AB
        const uint8_t a = d[ACC], b = d[B];
        uint8_t psw = d[PSW] & ~(FlagCY | FlagOV);
        // A divisor of zero sets OV, clears CY and leaves A and B unchanged.
        if (b == 0) {
            d[PSW] = psw | FlagOV;
            break;
        }
        d[B] = a % b;
        d[PSW] = psw;
        setA(a / b);
        break;
    }
    case 0xA4: { // MUL AB
        // Example: 10h * 10h = 100h puts 01h in B and 00h in A and sets OV; CY is always cleared.
        const unsigned p = d[ACC] * d[B];
        uint8_t psw = d[PSW] & ~(FlagCY | FlagOV);
        if (p > 0xFF)
            psw |= FlagOV;
        d[B] = static_cast<uint8_t>(p >> 8);
        d[PSW] = psw;
        setA(p & 0xFF);
        break;
    }
    case 0xD4: { // DA A
        unsigned a = d[ACC];
        uint8_t psw = d[PSW];
        // Example after ADD of 38h and 45h: A is 7Dh, its low nibble Dh exceeds 9, so 06h is added
        // to give 83h; the high nibble 8 needs no adjustment, which yields the BCD result 83.
        const bool lowAdjust = (a & 0x0F) > 9 || (psw & FlagAC);
        if (lowAdjust) {
            a += 0x06;
            if (a > 0xFF)
                psw |= FlagCY;
            a &= 0xFF;
        }
        // CY is only ever set in this case, never cleared, so a carry left by the preceding
        // addition still triggers the high adjustment.
        if ((psw & FlagCY) || (a >> 4) > 9) {
            a += 0x60;
            if (a > 0xFF)
                psw |= FlagCY;
            a &= 0xFF;
        }
        psw &= ~(FlagAC | FlagOV);
        if (lowAdjust)
            psw |= FlagAC;
        d[PSW] = psw;
        setA(a);
        break;
    }
    case 0xB4: { const uint8_t v = fetch(); const uint8_t off = fetch(); cjne(d[ACC], v, off); setP(); break; }
    case 0xB5: { const uint8_t a = fetch(); const uint8_t off = fetch(); cjne(d[ACC], d[a], off); setP(); break; }
    case 0xB6: case 0xB7: {
        const uint8_t a = R(i);
        const uint8_t v = fetch();
        const uint8_t off = fetch();
        cjne(ind(a), v, off);
        touched(a);
        break;
    }
    case 0xB8: case 0xB9: case 0xBA: case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF: {
        const uint8_t v = fetch();
        const uint8_t off = fetch();
        cjne(R(n), v, off);
        break;
    }
    case 0xC0: { // PUSH: the byte is read after SP has moved (PUSH SP pushes the new SP)
        const uint8_t a = fetch();
        const uint8_t sp = static_cast<uint8_t>(d[SP] + 1);
        d[SP] = sp;
        // The source is read by direct addressing, so PUSH of an address 80h or above reads an
        // SFR.
        ind(sp) = d[a];
        break;
    }
    case 0xD0: {                        // POP
        const uint8_t a = fetch();
        // Going through writeDirect makes POP ACC refresh P and POP IE set IntHold.
        writeDirect(a, pop());
        break;
    }
    case 0xC4: d[ACC] = static_cast<uint8_t>(d[ACC] << 4 | d[ACC] >> 4); break; // SWAP A
    case 0xC5: {                                                                  // XCH A,direct
        const uint8_t a = fetch();
        const uint8_t t = d[a];
        d[a] = d[ACC];
        touched(a);
        setA(t);
        break;
    }
    case 0xC6: case 0xC7: {
        const uint8_t a = R(i);
        const uint8_t t = ind(a);
        ind(a) = d[ACC];
        touched(a);
        setA(t);
        break;
    }
    case 0xC8: case 0xC9: case 0xCA: case 0xCB: case 0xCC: case 0xCD: case 0xCE: case 0xCF: {
        uint8_t &r = R(n);
        const uint8_t t = r;
        r = d[ACC];
        setA(t);
        break;
    }
    case 0xD6: case 0xD7: { // XCHD A,@Ri
        const uint8_t a = R(i);
        const uint8_t t = ind(a);
        const uint8_t acc = d[ACC];
        ind(a) = static_cast<uint8_t>((t & 0xF0) | (acc & 0x0F));
        touched(a);
        setA((acc & 0xF0) | (t & 0x0F));
        break;
    }
    case 0xD5: { // DJNZ direct,rel
        const uint8_t a = fetch();
        const uint8_t off = fetch();
        const uint8_t v = static_cast<uint8_t>(d[a] - 1);
        writeDirect(a, v);
        jumpIf(v != 0, off);
        break;
    }
    case 0xD8: case 0xD9: case 0xDA: case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: {
        const uint8_t off = fetch();
        // The register wraps from 00h to FFh, so a count starting at 0 loops 256 times.
        jumpIf(--R(n) != 0, off);
        break;
    }
    case 0xE4: setA(0); break;                           // CLR A
    case 0xF4: d[ACC] = static_cast<uint8_t>(~d[ACC]); break; // CPL A
    }
    return pc;
}

inline void TSim8051::UpdatePeripherals(uint16_t &pc)
{
    using namespace sfr;
    uint8_t *const d = data_;
    // Every step below uses the cycle count of the instruction that Execute just ran.
    const uint8_t cyc = InstrCycles;

    if (SerialActive && TxBusy) {
        const uint8_t mode = d[SCON] >> 6;
        // Only modes 0 and 2 count cycles here; in modes 1 and 3, TxCount advances on timer 1
        // overflows further below, and those are seen at the next call.
        if (!(mode & 1))
            TxCount = static_cast<uint16_t>(TxCount + cyc);
        if (TxCount >= TxLength) {
            const uint8_t byte = d[TxByte];
            uint16_t frame;
            // Frames are laid out low bit first with idle ones above. In mode 1 the byte 41h gives
            // FE82h: a start bit 0 in bit 0, the data in bits 1 to 8 and a stop bit 1 in bit 9.
            // Modes 2 and 3 put SCON bit 3 in bit 9.
            if (mode == 0)
                frame = static_cast<uint16_t>(0xFF00 | byte);
            else if (mode == 1)
                frame = static_cast<uint16_t>(0xFE00 | byte << 1);
            else
                frame = static_cast<uint16_t>(0xFC00 | ((d[SCON] >> 3) & 1) << 9 | byte << 1);
            // Completion sets SCON bit 1, which the interrupt check below treats as a serial
            // request.
            d[SCON] |= 0x02;
            TxBusy = 0;
            SerialActive = 0;
            d[TxFrameHigh] = static_cast<uint8_t>(frame >> 8);
            d[TxFrameLow] = static_cast<uint8_t>(frame);
        }
    }

    ElapsedCounter += cyc;

    uint8_t tcon = d[TCON];
    // Timer work is skipped when neither run bit (TCON 10h or 40h) is set.
    if (tcon & 0x50) {
        const uint8_t tmod = d[TMOD];
        const uint8_t p3 = d[P3];
        const bool t0Mode3 = (tmod & 0x03) == 0x03;
        // With the gate bit in TMOD, timer 0 also needs the INT0 pin (P3 bit 2) high.
        if ((tcon & 0x10) && !((tmod & 0x08) && !(p3 & 0x04))) {
            unsigned inc = cyc;
            if (tmod & 0x04) {
                // Counter mode counts a falling edge on the pin between instructions, so it counts
                // at most one per instruction, whatever the cycle count.
                inc = (!(p3 & 0x10) && T0PinLast) ? 1 : 0;
                T0PinLast = p3 & 0x10;
            }
            switch (tmod & 0x03) {
            case 0:
            case 1:
                if (CountIntoHigh(d[TL0], d[TH0], inc, !(tmod & 0x01)))
                    tcon |= 0x20;
                break;
            case 2: {
                const unsigned tl = d[TL0] + inc;
                if (tl > 0xFF) {
                    tcon |= 0x20;
                    d[TL0] = Reload(tl, d[TH0]);
                } else {
                    d[TL0] = static_cast<uint8_t>(tl);
                }
                break;
            }
            default: {
                const unsigned tl = d[TL0] + inc;
                d[TL0] = static_cast<uint8_t>(tl);
                if (tl > 0xFF)
                    tcon |= 0x20;
                break;
            }
            }
        }
        if ((tcon & 0x40) && !((tmod & 0x80) && !(p3 & 0x08))) {
            unsigned inc = cyc;
            if (tmod & 0x40) {
                inc = (!(p3 & 0x20) && T1PinLast) ? 1 : 0;
                T1PinLast = p3 & 0x20;
            }
            // When timer 0 is in mode 3, TH0 counts with timer 1's run condition and clock and
            // sets TF1, so timer 1's own overflows stop setting TF1.
            if (t0Mode3) {
                const unsigned th = d[TH0] + inc;
                d[TH0] = static_cast<uint8_t>(th);
                if (th > 0xFF)
                    tcon |= 0x80;
            }
            switch ((tmod >> 4) & 0x03) {
            case 0:
            case 1:
                if (CountIntoHigh(d[TL1], d[TH1], inc, !(tmod & 0x10)) && !t0Mode3)
                    tcon |= 0x80;
                break;
            case 2: {
                const unsigned tl = d[TL1] + inc;
                if (tl > 0xFF) {
                    d[TL1] = Reload(tl, d[TH1]);
                    if (!t0Mode3) {
                        tcon |= 0x80;
                        // The overflow clocks the serial port only in modes 1 and 3.
                        if (d[SCON] & 0x40)
                            TxCount = static_cast<uint16_t>(TxCount + 1);
                    }
                } else {
                    d[TL1] = static_cast<uint8_t>(tl);
                }
                break;
            }
            default: // mode 3: timer 1 holds its count
                break;
            }
        }
    }

    // External inputs are sampled only while IE bit 7 is set; while it is clear, the pin-last
    // values are not updated either.
    if (d[IE] & 0x80) {
        const uint8_t p3 = d[P3];
        SampleExternal(tcon, p3, 0x04, 0x01, 0x02, Int0PinLast);
        SampleExternal(tcon, p3, 0x08, 0x04, 0x08, Int1PinLast);

        const uint8_t ie = d[IE];
        // A high-level handler in service blocks every source; a low-level one lets through only
        // sources marked in IP.
        if ((ie & 0x1F) && !d[HighInService]) {
            uint8_t mask = ie & 0x1F;
            if (d[LowInService])
                mask &= d[IP];
            // TCON bits 1, 5, 3 and 7 (IE0, TF0, IE1, TF1) move to bits 0 to 3, and RI or TI
            // becomes bit 4, matching the Vectors order.
            const uint8_t pending = static_cast<uint8_t>(((tcon >> 1) & 0x01) | ((tcon >> 4) & 0x02) |
                                                         ((tcon >> 1) & 0x04) | ((tcon >> 4) & 0x08) |
                                                         ((d[SCON] & 0x03) ? 0x10 : 0));
            const uint8_t requests = pending & mask;
            if (requests && !IntHold) {
                // The lowest set bit wins: with both TF0 and TF1 pending, the source is 1 and the
                // vector is 000Bh.
                const unsigned source = static_cast<unsigned>(std::countr_zero(requests));
                tcon &= ~ClearOnEntry[source];
                if (d[IP] & (1u << source))
                    d[HighInService] = 1;
                else
                    d[LowInService] = 1;
                // The pushed pc is the address of the instruction that would have run next, which
                // RETI later returns to.
                PushPC(pc);
                pc = Vectors[source];
            }
        }
    }
    // Flag changes collect in the local copy and are stored once; TCON is read only after Execute,
    // so writes by the instruction are kept.
    d[TCON] = tcon;
}

// Runs until SimRunCount reaches zero or the next pc is in RunBreakList, and leaves CorePC at the
// next instruction in either case.
TSimStop TSim8051::SimRun()
{
    // A count of zero executes nothing.
    if (SimRunCount == 0)
        return TSimStop::CountDone;
    const uint16_t depth = TraceDepth_;
    const bool trackCode = coverage_ && (coverage_->CodeProfiling || coverage_->CodeCoverage);
    // Stored in a member because Execute's MOVX handlers read it.
    trackData_ = coverage_ && (coverage_->DataProfiling || coverage_->DataCoverage);
    const uint16_t *const stops = RunBreakList.data();
    const size_t stopCount = RunBreakList.size();
    uint16_t pc = CorePC;
    for (;;) {
        CorePC = pc;
        TraceRing[TraceIndex] = pc;
        // The depth is a power of two, so TraceIndex has that bit set exactly when it reaches the
        // depth; with depth 64, the index goes 63, then 64, and is reset to 0.
        if (++TraceIndex & depth) {
            TraceWrapped = 1;
            TraceIndex = 0;
        }
        // Cleared before each instruction; Execute may set it again for UpdatePeripherals in the
        // same iteration.
        IntHold = 0;
        if (trackCode) {
            // The code profile count saturates at UINT32_MAX.
            if (coverage_->CodeProfiling && coverage_->ProfileCounts[pc] != UINT32_MAX)
                ++coverage_->ProfileCounts[pc];
            coverage_->CoverageMarks[pc] = TCoverageMap::MarkExecuted | TCoverageMap::MarkCovered;
        }
        pc = Execute<true>(pc);
        UpdatePeripherals(pc);
        // The run count is checked before the stop list, so when both conditions end the run,
        // CountDone is returned.
        if (--SimRunCount == 0) {
            CorePC = pc;
            return TSimStop::CountDone;
        }
        // Tested after execution and any interrupt vectoring, so a run that starts on a stop
        // address still executes that instruction.
        if (stopCount && std::find(stops, stops + stopCount, pc) != stops + stopCount) {
            CorePC = pc;
            return TSimStop::StopAddress;
        }
    }
}

// Executes one instruction without timers, serial, interrupts, trace, coverage or SimRunCount.
void TSim8051::SimStep()
{
    IntHold = 0;
    CorePC = Execute<false>(CorePC);
}

} // namespace orlo
