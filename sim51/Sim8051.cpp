#include "sim51/Sim8051.h"

#include "mcs51/Instructions.h"
#include "mcs51/MemoryImages.h"
#include "sim51/CoverageMap.h"
#include "sim51/Sim8051Cpu.h"

#include <algorithm>
#include <bit>

namespace orlo {

namespace {

// Machine cycles of the hardware call that enters an interrupt routine.
constexpr uint8_t EntryCycles = 2;

} // namespace

TSim8051::TSim8051(TMemoryImages &images, TCoverageMap *coverage, const TSimConfig &config)
    : TraceRing(TraceRingSize, 0), images_(images), coverage_(coverage), code_(images.CodeImage.data()),
      data_(images.DataImage.data()), upper_(images.UpperIData.data()), xdata_(images.XDataImage.data()),
      TraceDepth_(ClampTraceDepth(config.TraceDepth)), serial_(data_), timers_(data_, serial_),
      interrupts_(data_)
{
    for (uint8_t a : TTimers::Sfrs)
        sfrBus_[a & 0x7F] = &timers_;
    for (uint8_t a : TSerialTransmitter::Sfrs)
        sfrBus_[a & 0x7F] = &serial_;
    for (uint8_t a : TInterruptControl::Sfrs)
        sfrBus_[a & 0x7F] = &interrupts_;
}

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

void TSim8051::ClearTraceRing()
{
    TraceIndex = 0;
    TraceWrapped = 0;
}

void TSim8051::ResetCpu()
{
    // The devices first: their pins' last samples are P3 as the program
    // left it.
    timers_.Reset();
    interrupts_.Reset();
    serial_.Reset();
    uint8_t *d = data_;
    d[sfr::SP] = 0x07;
    d[sfr::PSW] = 0x00;
    for (uint8_t port : {sfr::P0, sfr::P1, sfr::P2, sfr::P3})
        d[port] = 0xFF;
    for (uint8_t a : {sfr::DPL, sfr::DPH, sfr::TCON, sfr::TMOD, sfr::TL0, sfr::TL1, sfr::TH0, sfr::TH1, sfr::SCON,
                      sfr::SBUF, sfr::IE, sfr::IP, sfr::ACC, sfr::B})
        d[a] = 0x00;
    d[sfr::P4] = 0xFF;
    d[sfr::CCON] = 0xFF;
    d[sfr::P5] = 0x00;
}

void TSim8051::ResetTarget()
{
    if (coverage_)
        coverage_->ClearCoverage();
    ElapsedCounter = 0;
    RetiReturn = -1;
    ClearTraceRing();
    ResetCpu();
    CorePC = 0;
    images_.ResetMemoryMaps();
}

inline void TSim8051::PushPC(uint16_t pc)
{
    // Low byte first; SP 80h and up addresses the upper internal RAM.
    for (const uint8_t byte : {static_cast<uint8_t>(pc), static_cast<uint8_t>(pc >> 8)}) {
        const uint8_t sp = static_cast<uint8_t>(data_[sfr::SP] + 1);
        data_[sfr::SP] = sp;
        (sp >= 0x80 ? upper_ : data_)[sp] = byte;
    }
}

void TSim8051::TrackXData(uint16_t address, bool write)
{
    TCoverageMap &cov = *coverage_;
    if (cov.DataProfiling) {
        uint32_t &e = cov.ProfileCounts[address];
        if ((e & TCoverageMap::DataCountMask) != TCoverageMap::DataCountMask)
            ++e;
        if (write)
            e |= TCoverageMap::DataWritten;
        else {
            if (!(e & TCoverageMap::DataWritten))
                e |= TCoverageMap::DataReadBeforeWrite;
            e |= TCoverageMap::DataRead;
        }
    }
    cov.CoverageMarks[address] = TCoverageMap::MarkExecuted | TCoverageMap::MarkCovered;
}

// Each case names its instruction and hands it to the group helper in
// Sim8051Cpu.h. Inlined into SimRun and SimStep: the dispatch is one jump
// table in the run's loop.
template <bool Run> [[gnu::always_inline]] inline uint8_t TSim8051::Execute(TCpu<Run> &x)
{
    using cpu::TLogic;
    uint8_t *const d = x.d;
    const uint8_t op = x.Fetch();
    const unsigned n = op & 7;
    const unsigned i = op & 1;

    switch (op) {
    // Jumps and calls.
    case 0x00: break; // NOP
    case 0x01: case 0x21: case 0x41: case 0x61: case 0x81: case 0xA1: case 0xC1: case 0xE1: x.pc = x.Addr11(op); break; // AJMP
    case 0x11: case 0x31: case 0x51: case 0x71: case 0x91: case 0xB1: case 0xD1: case 0xF1: x.Call(x.Addr11(op)); break; // ACALL
    case 0x02: x.pc = x.Fetch16(); break;  // LJMP
    case 0x12: x.Call(x.Fetch16()); break; // LCALL
    case 0x22: x.Ret(); break;
    case 0x32: x.Reti(); break;
    case 0x73: x.pc = static_cast<uint16_t>(x.Dptr() + d[sfr::ACC]); break; // JMP @A+DPTR
    case 0x80: x.JumpIf(true, x.Fetch()); break;                            // SJMP
    case 0x40: x.JumpIf(x.Cy(), x.Fetch()); break;                          // JC
    case 0x50: x.JumpIf(!x.Cy(), x.Fetch()); break;                         // JNC
    case 0x60: x.JumpIf(d[sfr::ACC] == 0, x.Fetch()); break;                // JZ
    case 0x70: x.JumpIf(d[sfr::ACC] != 0, x.Fetch()); break;                // JNZ
    case 0x10: x.JumpOnBitClear(); break;                                   // JBC
    case 0x20: x.JumpOnBit(true); break;                                    // JB
    case 0x30: x.JumpOnBit(false); break;                                   // JNB
    case 0xB4: x.CjneA(true); break;                                        // CJNE A,#data
    case 0xB5: x.CjneA(false); break;                                       // CJNE A,direct
    case 0xB6: case 0xB7: x.CjneAtRi(i); break;
    case 0xB8: case 0xB9: case 0xBA: case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF: x.CjneRn(n); break;
    case 0xD5: x.DjnzDirect(); break;
    case 0xD8: case 0xD9: case 0xDA: case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: x.DjnzRn(n); break;

    // Arithmetic.
    case 0x24: x.Add(x.Fetch(), 0); break; // ADD A,#data
    case 0x25: x.Add(x.Direct(), 0); break;
    case 0x26: case 0x27: x.Add(x.Ind(x.R(i)), 0); break;
    case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2C: case 0x2D: case 0x2E: case 0x2F: x.Add(x.R(n), 0); break;
    case 0x34: x.Add(x.Fetch(), x.Cy()); break; // ADDC
    case 0x35: x.Add(x.Direct(), x.Cy()); break;
    case 0x36: case 0x37: x.Add(x.Ind(x.R(i)), x.Cy()); break;
    case 0x38: case 0x39: case 0x3A: case 0x3B: case 0x3C: case 0x3D: case 0x3E: case 0x3F: x.Add(x.R(n), x.Cy()); break;
    case 0x94: x.Subb(x.Fetch()); break; // SUBB
    case 0x95: x.Subb(x.Direct()); break;
    case 0x96: case 0x97: x.Subb(x.Ind(x.R(i))); break;
    case 0x98: case 0x99: case 0x9A: case 0x9B: case 0x9C: case 0x9D: case 0x9E: case 0x9F: x.Subb(x.R(n)); break;
    case 0x04: x.SetA((d[sfr::ACC] + 1) & 0xFF); break; // INC A
    case 0x05: x.StepDirect(1); break;
    case 0x06: case 0x07: x.StepAtRi(i, 1); break;
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E: case 0x0F: ++x.R(n); break;
    case 0x14: x.SetA((d[sfr::ACC] - 1) & 0xFF); break; // DEC A
    case 0x15: x.StepDirect(-1); break;
    case 0x16: case 0x17: x.StepAtRi(i, -1); break;
    case 0x18: case 0x19: case 0x1A: case 0x1B: case 0x1C: case 0x1D: case 0x1E: case 0x1F: --x.R(n); break;
    case 0xA3: x.SetDptr(x.Dptr() + 1u); break; // INC DPTR
    case 0xA5: x.SetDptr(x.Dptr() - 1u); break; // reserved opcode: DEC DPTR
    case 0xA4: x.Mul(); break;
    case 0x84: x.Div(); break;
    case 0xD4: x.DecimalAdjust(); break;

    // Logic and the accumulator.
    case 0x42: x.template LogicDirectA<TLogic::Or>(); break; // ORL
    case 0x43: x.template LogicDirectImmediate<TLogic::Or>(); break;
    case 0x44: x.template LogicA<TLogic::Or>(x.Fetch()); break;
    case 0x45: x.template LogicA<TLogic::Or>(x.Direct()); break;
    case 0x46: case 0x47: x.template LogicA<TLogic::Or>(x.Ind(x.R(i))); break;
    case 0x48: case 0x49: case 0x4A: case 0x4B: case 0x4C: case 0x4D: case 0x4E: case 0x4F: x.template LogicA<TLogic::Or>(x.R(n)); break;
    case 0x52: x.template LogicDirectA<TLogic::And>(); break; // ANL
    case 0x53: x.template LogicDirectImmediate<TLogic::And>(); break;
    case 0x54: x.template LogicA<TLogic::And>(x.Fetch()); break;
    case 0x55: x.template LogicA<TLogic::And>(x.Direct()); break;
    case 0x56: case 0x57: x.template LogicA<TLogic::And>(x.Ind(x.R(i))); break;
    case 0x58: case 0x59: case 0x5A: case 0x5B: case 0x5C: case 0x5D: case 0x5E: case 0x5F: x.template LogicA<TLogic::And>(x.R(n)); break;
    case 0x62: x.template LogicDirectA<TLogic::Xor>(); break; // XRL
    case 0x63: x.template LogicDirectImmediate<TLogic::Xor>(); break;
    case 0x64: x.template LogicA<TLogic::Xor>(x.Fetch()); break;
    case 0x65: x.template LogicA<TLogic::Xor>(x.Direct()); break;
    case 0x66: case 0x67: x.template LogicA<TLogic::Xor>(x.Ind(x.R(i))); break;
    case 0x68: case 0x69: case 0x6A: case 0x6B: case 0x6C: case 0x6D: case 0x6E: case 0x6F: x.template LogicA<TLogic::Xor>(x.R(n)); break;
    case 0xE4: x.SetA(0); break;                                         // CLR A
    case 0xF4: d[sfr::ACC] = static_cast<uint8_t>(~d[sfr::ACC]); break; // CPL A
    case 0x03: x.RotateRight(); break;                                   // RR A
    case 0x13: x.RotateRightCarry(); break;                              // RRC A
    case 0x23: x.RotateLeft(); break;                                    // RL A
    case 0x33: x.RotateLeftCarry(); break;                               // RLC A
    case 0xC4: x.Swap(); break;

    // Bits.
    case 0x72: x.OrlC(false); break;                      // ORL C,bit
    case 0xA0: x.OrlC(true); break;                       // ORL C,/bit
    case 0x82: x.AnlC(false); break;                      // ANL C,bit
    case 0xB0: x.AnlC(true); break;                       // ANL C,/bit
    case 0xA2: x.SetCY(x.ReadBit(x.Fetch())); break;      // MOV C,bit
    case 0x92: x.WriteBit(x.Fetch(), x.Cy()); break;      // MOV bit,C
    case 0xB2: x.CplBit(); break;                         // CPL bit
    case 0xC2: x.WriteBit(x.Fetch(), false); break;       // CLR bit
    case 0xD2: x.WriteBit(x.Fetch(), true); break;        // SETB bit
    case 0xB3: x.SetCY(!x.Cy()); break;                   // CPL C
    case 0xC3: x.SetCY(false); break;                     // CLR C
    case 0xD3: x.SetCY(true); break;                      // SETB C

    // Moves.
    case 0x74: x.SetA(x.Fetch()); break; // MOV A,source
    case 0xE5: x.SetA(x.Direct()); break;
    case 0xE6: case 0xE7: x.SetA(x.Ind(x.R(i))); break;
    case 0xE8: case 0xE9: case 0xEA: case 0xEB: case 0xEC: case 0xED: case 0xEE: case 0xEF: x.SetA(x.R(n)); break;
    case 0x75: x.MovDirectImmediate(); break; // MOV direct,source
    case 0x85: x.MovDirectDirect(); break;
    case 0x86: case 0x87: x.MovDirectFrom(x.Ind(x.R(i))); break;
    case 0x88: case 0x89: case 0x8A: case 0x8B: case 0x8C: case 0x8D: case 0x8E: case 0x8F: x.MovDirectFrom(x.R(n)); break;
    case 0xF5: x.MovDirectFrom(d[sfr::ACC]); break;
    case 0x76: case 0x77: x.WriteInd(x.R(i), x.Fetch()); break; // MOV @Ri,source
    case 0xA6: case 0xA7: x.WriteInd(x.R(i), x.Direct()); break;
    case 0xF6: case 0xF7: x.WriteInd(x.R(i), d[sfr::ACC]); break;
    case 0x78: case 0x79: case 0x7A: case 0x7B: case 0x7C: case 0x7D: case 0x7E: case 0x7F: x.R(n) = x.Fetch(); break; // MOV Rn,source
    case 0xA8: case 0xA9: case 0xAA: case 0xAB: case 0xAC: case 0xAD: case 0xAE: case 0xAF: x.R(n) = x.Direct(); break;
    case 0xF8: case 0xF9: case 0xFA: case 0xFB: case 0xFC: case 0xFD: case 0xFE: case 0xFF: x.R(n) = d[sfr::ACC]; break;
    case 0x90: x.MovDptr(); break;
    case 0x83: x.MovcA(x.pc); break;     // MOVC A,@A+PC
    case 0x93: x.MovcA(x.Dptr()); break; // MOVC A,@A+DPTR
    case 0xE0: x.MovxRead(x.Dptr()); break;
    case 0xE2: case 0xE3: x.MovxRead(x.XAddrRi(i)); break;
    case 0xF0: x.MovxWrite(x.Dptr()); break;
    case 0xF2: case 0xF3: x.MovxWrite(x.XAddrRi(i)); break;
    case 0xC0: x.Push(); break;
    case 0xD0: x.PopDirect(); break;
    case 0xC5: x.XchDirect(); break;
    case 0xC6: case 0xC7: x.XchAtRi(i); break;
    case 0xC8: case 0xC9: case 0xCA: case 0xCB: case 0xCC: case 0xCD: case 0xCE: case 0xCF: x.XchRn(n); break;
    case 0xD6: case 0xD7: x.XchdAtRi(i); break;
    }
    return op;
}

// The devices after an instruction of cycles machine cycles, then an
// interrupt acceptance. SimRun calls it only while NotePeripherals finds
// work: otherwise none of them changes anything.
[[gnu::always_inline]] inline uint8_t TSim8051::UpdatePeripherals(uint16_t &pc, uint8_t cycles)
{
    timers_.Tick(cycles);
    // After the timers: in modes 1 and 3 their overflows end the frame.
    serial_.Tick(cycles);
    interrupts_.Tick(cycles);
    const uint16_t vector = interrupts_.Accept();
    if (!vector)
        return 0;
    PushPC(pc);
    pc = vector;
    timers_.Tick(EntryCycles);
    serial_.Tick(EntryCycles);
    return EntryCycles;
}

uint32_t TSim8051::Peripherals(uint16_t pc, uint8_t cycles)
{
    const uint8_t entry = UpdatePeripherals(pc, cycles);
    NotePeripherals();
    return static_cast<uint32_t>(entry) << 16 | pc;
}

TSimRun TSim8051::SimRun(uint16_t count, std::span<const uint16_t> stops)
{
    if (count == 0)
        return {};
    const bool trackCode = coverage_ && (coverage_->CodeProfiling || coverage_->CodeCoverage);
    return trackCode || !stops.empty() ? RunLoop<true>(count, stops) : RunLoop<false>(count, stops);
}

// The run's state lives in locals for the batch (the images' bytes may alias
// any member, so members would be reloaded after every store) and is written
// back on return. Checks: code coverage or a stop list is in use.
template <bool Checks> TSimRun TSim8051::RunLoop(const uint16_t requested, std::span<const uint16_t> stopList)
{
    const uint16_t depth = TraceDepth_;
    const bool trackCode = Checks && coverage_ && (coverage_->CodeProfiling || coverage_->CodeCoverage);
    const bool trackData = coverage_ && (coverage_->DataProfiling || coverage_->DataCoverage);
    const uint16_t *const stops = stopList.data();
    const size_t stopCount = stopList.size();
    // Addresses outside [stopLow, stopLow + stopSpan] need no search.
    uint16_t stopLow = 0xFFFF, stopHigh = 0;
    for (size_t k = 0; k < stopCount; ++k) {
        stopLow = std::min(stopLow, stops[k]);
        stopHigh = std::max(stopHigh, stops[k]);
    }
    const uint16_t stopSpan = static_cast<uint16_t>(stopHigh - stopLow);
    uint16_t *const ring = TraceRing.data();
    uint16_t traceIndex = TraceIndex;
    uint16_t count = requested;
    uint64_t elapsed = ElapsedCounter;
    uint8_t cycles = InstrCycles;
    TCpu<true> x{*this, data_, code_, upper_, xdata_, trackData, CorePC};
    // No hold from before the run (a step, the monitor's RETI) reaches
    // past its first instruction; inside it, the acceptance after each
    // instruction ends the hold that instruction set.
    interrupts_.Hold = 0;
    NotePeripherals();
    TSimStop why = TSimStop::CountDone;
    for (;;) {
        const uint16_t pc = x.pc;
        ring[traceIndex] = pc;
        if (++traceIndex & depth) [[unlikely]] {
            TraceWrapped = 1;
            traceIndex = 0;
        }
        if (Checks && trackCode) {
            if (coverage_->CodeProfiling && coverage_->ProfileCounts[pc] != UINT32_MAX)
                ++coverage_->ProfileCounts[pc];
            coverage_->CoverageMarks[pc] = TCoverageMap::MarkExecuted | TCoverageMap::MarkCovered;
        }
        cycles = InstrCycleTable[Execute(x)];
        elapsed += cycles;
        if (peripheralsActive_) [[unlikely]] {
            const uint32_t after = Peripherals(x.pc, cycles);
            x.pc = static_cast<uint16_t>(after);
            elapsed += after >> 16;
        }
        if (--count == 0)
            break;
        if (Checks && stopCount && static_cast<uint16_t>(x.pc - stopLow) <= stopSpan &&
            std::find(stops, stops + stopCount, x.pc) != stops + stopCount) [[unlikely]] {
            why = TSimStop::StopAddress;
            break;
        }
    }
    CorePC = x.pc;
    ElapsedCounter = elapsed;
    InstrCycles = cycles;
    TraceIndex = traceIndex;
    return {why, static_cast<uint16_t>(requested - count)};
}

void TSim8051::SimStep()
{
    interrupts_.Hold = 0;
    TCpu<false> x{*this, data_, code_, upper_, xdata_, false, CorePC};
    InstrCycles = InstrCycleTable[Execute(x)];
    CorePC = x.pc;
}

} // namespace orlo
