#pragma once
// What a tracer window works on, owned here as the driver owns it: a record
// store in a folder of its own, its decoder, the settings, the dialogs'
// state and the run time and event counters. Links() joins them for a
// window; the caller adds Running, Active and TraceStart.
#include "driverarm/forms/TracerWindow.h"
#include "driverarm/trace/TraceDecoder.h"

#include "support/TestSupport.h"

#include <array>
#include <cstdint>

namespace orlo::test {

struct TTracerParts {
    TTracerParts(const TTracerSettings &tracerSettings, uint64_t elapsedTicks,
                 const std::array<uint64_t, 6> &eventCounters)
        : settings(tracerSettings), elapsed(elapsedTicks), counters(eventCounters)
    {
    }

    TempDir dir;
    TTraceStore store{dir.path()};
    TTraceDecoder decoder{store};
    TTracerSettings settings;
    TDwtComparators comparators;
    TEasySettings easy;
    TTraceFilter filter;
    uint64_t elapsed;
    std::array<uint64_t, 6> counters; // CYCCNT, CPI, EXC, SLEEP, LSU, FOLD

    TTracerLinks Links(TTraceMessages messages)
    {
        TTracerLinks l;
        l.Store = &store;
        l.Decoder = &decoder;
        l.Messages = std::move(messages);
        l.Settings = &settings;
        l.Comparators = &comparators;
        l.Easy = &easy;
        l.Filter = &filter;
        l.TraceElapsed = &elapsed;
        l.EventCounters = counters.data();
        return l;
    }
};

} // namespace orlo::test
