#include "views/TraceList.h"

#include "common/Instructions.h"
#include "link/sim/Sim8051.h"

#include <cstdio>

namespace orlo {

void TakeTraceSnapshot(const TSim8051 &core, const uint8_t *code, TTraceSnapshot &s)
{
    s.TracePC.clear();
    s.Cycles.clear();
    const uint32_t depth = core.TraceDepth();
    auto add = [&](uint32_t i) {
        const uint16_t pc = core.TraceRing[i];
        s.TracePC.push_back(pc);
        s.Cycles.push_back(InstrCycleTable[code[pc]]);
    };
    if (core.TraceWrapped)
        for (uint32_t i = core.TraceIndex; i < depth; ++i)
            add(i);
    for (uint32_t i = 0; i < core.TraceIndex && i < depth; ++i)
        add(i);
}

std::string TraceTimeText(uint64_t cycles, uint32_t hz)
{
    if (hz == 0)
        return "-";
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
    const size_t n = s.TracePC.size();
    rows.reserve(n);
    const size_t step = n / 100 ? n / 100 : 1;
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        if (progress && n > 400 && i % step == 0)
            progress(static_cast<int>(i / step));
        TTraceRow r;
        r.Frame = std::to_string(i);
        r.Time = TraceTimeText(sum, hz);
        sum += s.Cycles[i];
        r.Disassembly = disassemble(s.TracePC[i]);
        while (!r.Disassembly.empty() && r.Disassembly.back() == ' ')
            r.Disassembly.pop_back();
        std::string text, file;
        if (findSource && findSource(s.TracePC[i], text, file)) {
            r.Source = text;
            r.File = file;
        } else {
            r.Source = r.File = " ";
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

} // namespace orlo
