#pragma once
// The trace list: the last snapshot of the simulator's program-counter
// trace, one row per executed instruction with its frame number, the time
// it began counted from the first frame, its disassembly and its source
// line. The snapshot is taken after every stop in simulator mode.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orlo {

class TSim8051;

struct TTraceSnapshot {
    // Code address and machine cycles of each frame, oldest first.
    std::vector<uint16_t> TracePC;
    std::vector<uint64_t> Cycles;
    uint16_t TraceFrameCount() const { return static_cast<uint16_t>(TracePC.size()); }
};

// Reads the core's trace ring in execution order; each frame's cycles come
// from its opcode.
void TakeTraceSnapshot(const TSim8051 &core, const uint8_t *codeImage, TTraceSnapshot &snapshot);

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
