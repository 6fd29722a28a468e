/*
 * Keeps the run's stop list as the first RunBreakCount entries of a fixed array of MaxBreaks
 * addresses. It provides lookups, an add that skips duplicates, a plain append, a removal that
 * keeps order, and the spacing checks that find entries less than 3 bytes apart.
 */
#include "link/run/RunState.h"

#include <algorithm>
#include <cstdlib>

namespace orlo {

bool TRunState::IsStopAddress(uint16_t Address) const
{
    const auto end = RunBreakList.begin() + RunBreakCount;
    return std::find(RunBreakList.begin(), end, Address) != end;
}

bool TRunState::AddStopAddress(uint16_t Address)
{
    if (IsStopAddress(Address))
        return true;
    return AppendStopAddress(Address);
}

bool TRunState::AppendStopAddress(uint16_t Address)
{
    if (RunBreakCount >= MaxBreaks)
        return false;
    RunBreakList[RunBreakCount++] = Address;
    return true;
}

bool TRunState::RemoveStopAddress(uint16_t Address)
{
    // Scanning down from the end finds the last match; the copy shifts the tail down one slot over
    // it.
    for (uint16_t i = RunBreakCount; i-- > 0;)
        if (RunBreakList[i] == Address) {
            std::copy(RunBreakList.begin() + i + 1, RunBreakList.begin() + RunBreakCount, RunBreakList.begin() + i);
            --RunBreakCount;
            return true;
        }
    return false;
}

bool TRunState::NoOtherBreakNear(uint16_t Address) const
{
    for (uint16_t i = 0; i < RunBreakCount; ++i) {
        const uint16_t entry = RunBreakList[i];
        // For Address 0100h, an entry 0102h (distance 2) fails and 0103h passes; equal entries
        // never count.
        if (entry != Address && std::abs(int(entry) - int(Address)) < 3)
            return false;
    }
    return true;
}

bool TRunState::BreakSpacingOk()
{
    for (int i = 0; i + 1 < RunBreakCount; ++i)
        for (int j = i + 1; j < RunBreakCount; ++j) {
            const int a = RunBreakList[i], b = RunBreakList[j];
            if (a != b && std::abs(b - a) < 3) {
                // Stored 1-based: a pair at array slots 0 and 2 reads as 1 and 3.
                CloseBreakIndex1 = i + 1;
                CloseBreakIndex2 = j + 1;
                return false;
            }
        }
    return true;
}

} // namespace orlo
