#pragma once
// Value-change dump of the capture buffer (the last capture, or the merged
// generator pattern), for outside tools that read VCD.
#include "analyser/core/AnalyserState.h"

#include <array>
#include <string>

namespace orlo {

// The first RecordCount records as eight one-bit signals; one VCD time unit
// is one tick of a.TickNs. Signal names must not contain blanks.
std::string CaptureToVcd(const TAnalyser &a, const std::array<std::string, 8> &names);

// The names the window shows: the generator pins' in the generator kind,
// else the channel table's; blanks become underscores.
std::array<std::string, 8> SignalNames(const TAnalyser &a);

} // namespace orlo
