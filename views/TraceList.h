#pragma once
// The trace list: the last snapshot of the simulator's program-counter
// trace, one row per executed instruction with its frame number, the time
// it began counted from the first frame, its disassembly and its source
// line. The snapshot is taken after every stop in simulator mode.
#include "common/DesktopSettings.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orlo {

// The trace list's copy of the simulator's program-counter ring: the PC of
// each frame, oldest first, and the machine cycles of its instruction.
struct TTraceSnapshot {
    std::vector<uint16_t> TracePC;
    std::vector<uint64_t> TraceSnapshot;
    uint16_t TraceFrameCount = 0;
};

// UpdateTraceSnapshot for the tracer in simulator mode (other kinds and the
// pod leave the snapshot as it is; the timer kind empties it). ring holds
// depth entries (a power of two); index is the ring's write index; readCode
// gives the opcode at an address.
void UpdateTraceSnapshot(TTraceSnapshot &s, TLAKind laKind, bool simulator, const std::vector<uint16_t> &ring,
                         uint16_t depth, uint16_t index, bool wrapped, const std::function<uint8_t(uint16_t)> &readCode);

// "   0.0us": microseconds with one decimal, right-aligned in 6 characters,
// of cycles machine cycles at 12 clocks each; "-" without a crystal.
std::string TraceTimeText(uint64_t cycles, uint32_t crystalHz);

// One row of the list.
struct TTraceRow {
    std::string Frame, Time, Disassembly, Source, File;
};

// The rows of a snapshot; findSource gives a line's text and file for an
// address (false when none); disassemble the instruction's text.
std::vector<TTraceRow> TraceRows(const TTraceSnapshot &snapshot, uint32_t crystalHz,
                                 const std::function<std::string(uint16_t)> &disassemble,
                                 const std::function<bool(uint16_t, std::string &, std::string &)> &findSource,
                                 const std::function<void(int)> &progress = {});

} // namespace orlo
