/*
 * Copies the simulator's program-counter ring into a snapshot, oldest frame first, with each
 * frame's machine cycles taken from its opcode. It also turns a snapshot into list rows with
 * cumulative times, disassembly and source. UpdateTraceSnapshot fills the vectors that TraceRows
 * later reads. TraceRows reads only as many frames as the smallest of the snapshot's three counts
 * allows.
 */
#include "views/TraceList.h"

#include "mcs51/Instructions.h"

#include <algorithm>
#include <cstdio>

namespace orlo {

void UpdateTraceSnapshot(TTraceSnapshot &s, TLAKind laKind, bool simulator, const std::vector<uint16_t> &ring,
                         uint16_t depth, uint16_t index, bool wrapped, const std::function<uint8_t(uint16_t)> &readCode)
{
    laKind = LAKindOf(laKind);
    if (laKind == TLAKind::Timer) {
        s.TraceFrameCount = 0;
        return;
    }
    // Any other case leaves the snapshot untouched, including a ring shorter than depth, since the
    // masked indexing below reads any of its first depth slots.
    if (laKind != TLAKind::Tracer || !simulator || depth == 0 || ring.size() < depth)
        return;
    // An empty ring (after a reset) has no frame: its first slot still
    // holds an address of the run before.
    if (!wrapped && index == 0) {
        s.TracePC.clear();
        s.TraceSnapshot.clear();
        s.TraceFrameCount = 0;
        return;
    }
    uint32_t first = 0, last = 0;
    // A wrapped ring holds depth frames with the oldest at the write index: depth 8 and index 3
    // give positions 3..10, masked to slots 3,4,5,6,7,0,1,2. An unwrapped ring runs from slot 0 to
    // index - 1.
    if (wrapped) {
        first = index;
        last = uint32_t(index) + depth - 1;
    } else if (index > 0) {
        last = uint32_t(index) - 1;
    }
    const uint32_t frames = last - first + 1;
    s.TracePC.assign(frames, 0);
    s.TraceSnapshot.assign(frames, 0);
    for (uint32_t i = 0; i < frames; ++i) {
        // The mask wraps positions correctly only because depth is a power of two.
        const uint16_t pc = ring[(first + i) & (depth - 1u)];
        s.TracePC[i] = pc;
        // The opcode at the PC indexes InstrCycleTable for the instruction's machine cycles.
        s.TraceSnapshot[i] = InstrCycleTable[readCode(pc)];
    }
    s.TraceFrameCount = uint16_t(frames);
}

std::string TraceTimeText(uint64_t cycles, uint32_t hz)
{
    if (hz == 0)
        return "-";
    // 12e6 / hz microseconds per machine cycle: at 12 MHz one cycle is 1.0us, so 3 cycles read "
    // 3.0us".
    const long double t = (1.2e7L / static_cast<long double>(hz)) * static_cast<long double>(cycles);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%6.1Lfus", t);
    return buf;
}

std::vector<TTraceRow> TraceRows(const TTraceSnapshot &s, uint32_t hz,
                                 const std::function<std::string(uint16_t)> &disassemble,
                                 const std::function<bool(uint16_t, std::string &, std::string &)> &findSource,
                                 const std::function<void(int)> &progress)
{
    std::vector<TTraceRow> rows;
    // The smallest of the three lengths bounds the loop, so a frame count larger than the vectors
    // reads nothing past them.
    const size_t n = std::min<size_t>({s.TraceFrameCount, s.TracePC.size(), s.TraceSnapshot.size()});
    rows.reserve(n);
    // step is a hundredth of n and at least 1, so progress gets values from 0 to about 100; it is
    // called only for more than 400 rows.
    const size_t step = n / 100 ? n / 100 : 1;
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        if (progress && n > 400 && i % step == 0)
            progress(static_cast<int>(i / step));
        TTraceRow r;
        r.Frame = std::to_string(i);
        // The time is taken before this frame's cycles are added, so frame 0 reads 0.0us and each
        // row shows when its instruction began.
        r.Time = TraceTimeText(sum, hz);
        sum += s.TraceSnapshot[i];
        r.Disassembly = disassemble(s.TracePC[i]);
        while (!r.Disassembly.empty() && r.Disassembly.back() == ' ')
            r.Disassembly.pop_back();
        std::string text, file;
        if (findSource && findSource(s.TracePC[i], text, file)) {
            r.Source = text;
            r.File = file;
        } else {
            // Rows without a source line get a single space in both columns.
            r.Source = r.File = " ";
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

} // namespace orlo
