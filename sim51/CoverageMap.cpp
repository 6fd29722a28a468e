/*
 * Keeps per-address profile counts and coverage marks in two arrays of Entries slots, zeroed on
 * construction and by ClearCoverage. Each query gives false unless its profiling or coverage flag
 * is on, then tests a bit of the address's mark.
 */
#include "sim51/CoverageMap.h"

#include <algorithm>

namespace orlo {

TCoverageMap::TCoverageMap() : ProfileCounts(Entries, 0), CoverageMarks(Entries, 0) {}

void TCoverageMap::ClearCoverage()
{
    std::fill(ProfileCounts.begin(), ProfileCounts.end(), 0);
    std::fill(CoverageMarks.begin(), CoverageMarks.end(), 0);
}

bool TCoverageMap::IsCodeExecuted(uint32_t address) const
{
    if (!CodeProfiling && !CodeCoverage)
        return false;
    return (Mark(address) & MarkExecuted) != 0;
}

bool TCoverageMap::IsCodeCovered(uint32_t address, bool simulator) const
{
    if (!CodeProfiling && !CodeCoverage)
        return false;
    // For the simulator, executed code counts as covered; otherwise only the covered bit does.
    if (simulator)
        return IsCodeExecuted(address);
    return (Mark(address) & MarkCovered) != 0;
}

bool TCoverageMap::IsDataAccessed(uint32_t address) const
{
    // Data queries test the same executed bit, but are gated by the data flags, not the code
    // flags.
    if (!DataProfiling && !DataCoverage)
        return false;
    return (Mark(address) & MarkExecuted) != 0;
}

bool TCoverageMap::AnyCodeExecuted(uint32_t from, uint32_t to) const
{
    // An empty span, or one starting past the table, gives false; a span running past the end is
    // clamped to the last slot.
    if (from > to || from >= Entries)
        return false;
    to = std::min<uint32_t>(to, Entries - 1);
    for (uint32_t a = from; a <= to; ++a)
        if (CoverageMarks[a] & MarkExecuted)
            return true;
    return false;
}

} // namespace orlo
