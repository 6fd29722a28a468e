#pragma once
// The trace unit of the simulated Cortex-M target: the ITM (stimulus ports,
// trace enable and control registers), the DWT's trace side (control word,
// cycle counter, four comparators) and the trace port the host configures.
// What the emulated code and the core do becomes ITM and DWT packets in a
// FIFO that the pod hands to the host in bulk frames: stimulus port writes,
// periodic PC samples, exception entries, exits and returns, data trace of
// comparator hits, local time stamps and overflow. The owner serialises
// every call (the chip's lock).
#include "podsim/PodEngine.h"

#include <array>
#include <cstdint>
#include <deque>

namespace orlo::podsim {

class TArmTrace {
public:
    static constexpr uint32_t ItmBase = 0xE0000000, DwtBase = 0xE0001000, MappedSize = 0x2000;
    static constexpr size_t FifoSize = 65536;
    static constexpr int Comparators = 4;

    // ---- what the host programs ----
    // Trace port: the bytes of the port command as sent.
    std::array<uint8_t, 4> PortBytes{};
    uint32_t DwtCtrl = 0x40000000, ItmTcr = 0, ItmTer = 0, ItmTpr = 0;
    std::array<uint32_t, 5> TpiuWords{}; // words 1-4 of the enable command
    std::array<uint32_t, Comparators> Comp{}, Mask{}, Function{};
    void SetEnable(const uint32_t words[8]);
    void SetComparator(int index, uint32_t comp, uint32_t mask, uint32_t function);
    // Whether any comparator asks for data trace (the core then reports
    // its loads and stores).
    bool DataTraceOn() const;
    // Whether any comparator matches loads or stores (data trace, the
    // watchpoints 5-7 that are debug events of the core, ETM triggers).
    bool DataComparatorsOn() const;

    // ---- what the core does ----
    uint64_t Cycles = 0; // one a retired instruction
    uint32_t CurrentPC = 0;
    // Register reads and writes in the mapped range (offset from ItmBase).
    // A read of DWT_FUNCTIONn clears its MATCHED bit.
    uint32_t Read(uint32_t offset);
    void Write(uint32_t offset, uint32_t value, unsigned size);
    void Instruction(uint32_t pc);
    // Exception trace: function 1 entry, 2 exit, 3 return to number.
    void Exception(int function, uint32_t number);
    // A load or store of the core: its data trace packets, and with the
    // DWT on (DEMCR.TRCENA: dwtOn) MATCHED of each comparator it matches.
    // True when a watchpoint matched.
    bool DataAccess(bool write, uint32_t address, uint32_t value, unsigned size, bool dwtOn = true);
    // The instruction at pc runs: with the DWT on, MATCHED of each
    // comparator that matches instruction addresses (FUNCTION 4, the PC
    // watchpoint, and 8, the ETM trigger) and pc. True when a PC watchpoint
    // matched.
    bool InstructionAddress(uint32_t pc, bool dwtOn);

    // Up to max bytes out of the FIFO.
    Bytes Take(size_t max);
    size_t Pending() const { return fifo_.size(); }
    // Bytes put in for tests of the host's decoder.
    void Inject(const Bytes &bytes);
    // A scripted stream, delivered once, when the trace is first enabled.
    Bytes Script;

private:
    bool ItmOn() const { return ItmTcr & 1; }
    bool DwtPacketsOn() const { return ItmOn() && (ItmTcr & 8); }
    uint64_t SamplePeriod() const;
    // A source packet and, when time stamps are on, its local time stamp.
    void Packet(std::initializer_list<uint8_t> head, uint32_t payload, int payloadBytes);
    // The packets of one event (a data trace match's PC or address and data
    // value) and one local time stamp after them all, as the core sends
    // them; all or, without room, none.
    void Group(const Bytes &packets);
    bool Room(size_t n) const { return fifo_.size() + n + 1 <= FifoSize; }

    // DWT_FUNCTIONn.MATCHED (bit 24): set by a match, cleared by a read.
    std::array<bool, Comparators> matched_{};
    bool Matches(int n, uint32_t address) const;

    std::deque<uint8_t> fifo_;
    bool overflow_ = false;
    uint64_t lastStamp_ = 0, nextSample_ = 0;
};

} // namespace orlo::podsim
