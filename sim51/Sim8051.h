#pragma once
// A classic 12-clock 8051 core that keeps its whole state in a set of memory
// images: SFRs and the lower internal RAM in DataImage, the upper 128 bytes of
// internal RAM in UpperIData, external RAM in XDataImage and the program in
// CodeImage. The IDE runs one on its target model's images, the simulated pod
// one on its chip's own images.
//
// SimRun executes a batch of instructions with its devices (SimDevices.h:
// timers 0 and 1, the serial transmitter, the interrupt control with the
// external inputs and interrupt acceptance), the PC trace ring and the stop
// list; SimStep executes one bare instruction. The program's accesses of a
// device's SFRs go to the device over the SFR bus.
#include "mcs51/Sfr.h"
#include "sim51/SimDevices.h"
#include "sim51/SimStop.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orlo {

class TMemoryImages;
class TCoverageMap;

// What the core reads from the IDE settings.
struct TSimConfig {
    // Entries of the trace ring in use; clamped by ClampTraceDepth.
    uint32_t TraceDepth = 2048;
};

class TSim8051 {
public:
    static constexpr size_t TraceRingSize = 16385;
    static constexpr uint16_t MaxTraceDepth = 16384;
    static constexpr uint16_t DefaultTraceDepth = 2048;

    // The core works on images (which must outlive it); coverage may be null.
    explicit TSim8051(TMemoryImages &images, TCoverageMap *coverage = nullptr,
                      const TSimConfig &config = {});
    TSim8051(const TSim8051 &) = delete;
    TSim8051 &operator=(const TSim8051 &) = delete;

    // Executes up to count instructions (see the class comment), stopping in
    // front of any address of stops (never in front of the first
    // instruction of a call). stops is the caller's and is not kept.
    TSimRun SimRun(uint16_t count, std::span<const uint16_t> stops = {});
    // Executes exactly one instruction at CorePC with no peripheral update,
    // no interrupt acceptance, no trace entry and no cycle count.
    void SimStep();
    void ClearTraceRing();
    // The simulator's share of the target reset: coverage cleared, elapsed
    // cycles and trace ring cleared, the CPU reset, CorePC 0 and the memory
    // maps reset.
    void ResetTarget();
    // The CPU reset alone: the devices' pin memories, interrupt and serial
    // state, and the SFR reset values. Internal RAM, XDATA, code and other
    // SFRs are kept.
    void ResetCpu();

    // The devices.
    TSerialTransmitter &Serial() { return serial_; }
    TInterruptControl &Interrupts() { return interrupts_; }

    // TraceDepth: a power of two of at most 16384. A value from a file that is
    // not one is rounded down to one; 0 gives the default 2048. A depth that
    // differs from the current one empties the ring.
    static uint16_t ClampTraceDepth(uint32_t requested);
    void SetTraceDepth(uint32_t requested);
    uint16_t TraceDepth() const { return TraceDepth_; }

    // The elapsed machine cycles as the 32-bit value the views show.
    uint32_t ElapsedCounter32() const { return static_cast<uint32_t>(ElapsedCounter); }

    // Program counter: on return from SimRun the next instruction.
    uint16_t CorePC = 0;
    // Machine cycles of the instruction just executed (1, 2 or 4).
    uint8_t InstrCycles = 0;
    // Machine cycles since the last reset or run start, counted in 64 bits.
    uint64_t ElapsedCounter = 0;

    std::vector<uint16_t> TraceRing;
    uint16_t TraceIndex = 0;
    uint8_t TraceWrapped = 0;

    // The return address of the last RETI executed, -1 when none since the
    // caller last cleared it (the run control shows it as the target's PC).
    int32_t RetiReturn = -1;

private:
    // The instruction set by group (Sim8051Cpu.h), run by Execute.
    template <bool Run> struct TCpu;
    // Executes the instruction at x.pc, leaving x.pc at the next one, and
    // returns its opcode.
    template <bool Run> static uint8_t Execute(TCpu<Run> &x);
    // After each instruction of a run: the devices ticked (the timers, the
    // serial transmitter, the interrupt control's external inputs, in that
    // order), then an interrupt accepted, entered with a hardware call that
    // the timers and the transmitter count too; returns the machine cycles
    // of the entry (0 when none).
    uint8_t UpdatePeripherals(uint16_t &pc, uint8_t cycles);
    // UpdatePeripherals and NotePeripherals out of the run loop's way (its
    // registers stay its own): the pc after them in the low half, the
    // entry's cycles in the high half.
    [[gnu::noinline]] uint32_t Peripherals(uint16_t pc, uint8_t cycles);
    template <bool Checks> TSimRun RunLoop(uint16_t count, std::span<const uint16_t> stopList);
    // Whether UpdatePeripherals has anything to do: the transmitter is busy,
    // a timer runs, or the interrupt control is active. Noted at a run's
    // start, after each UpdatePeripherals and after every write of a
    // device's SFR: only those change it.
    void NotePeripherals()
    {
        peripheralsActive_ = serial_.TxBusy || timers_.Running() || interrupts_.Active();
    }
    // The device that owns the SFR at address (80h-FFh), or none.
    ISimDevice *SfrDevice(uint8_t address) const { return sfrBus_[address & 0x7F]; }
    void PushPC(uint16_t pc);
    void TrackXData(uint16_t address, bool write);

    TMemoryImages &images_;
    TCoverageMap *coverage_;
    uint8_t *code_;
    uint8_t *data_;
    uint8_t *upper_;
    uint8_t *xdata_;
    uint16_t TraceDepth_ = DefaultTraceDepth;
    uint8_t peripheralsActive_ = 0;
    TSerialTransmitter serial_;
    TTimers timers_;
    TInterruptControl interrupts_;
    // The SFR bus: the device that owns each SFR address (80h-FFh), none
    // for the SFRs the core keeps as plain bytes.
    std::array<ISimDevice *, 128> sfrBus_{};
};

} // namespace orlo
