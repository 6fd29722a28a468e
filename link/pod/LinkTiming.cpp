#include "link/pod/LinkTiming.h"

#include <cstdint>
#include <cstdlib>

namespace orlo {

int TLinkTiming::Deadline(int ms) const { return int(int64_t(ms) * DeadlinePercent / 100); }

int TLinkTiming::Wait(int ms) const { return int(int64_t(ms) * WaitPercent / 100); }

namespace {
// The percent in the variable name when it lies in [low, high], else 100.
int PercentFromEnvironment(const char *name, int low, int high)
{
    const char *s = std::getenv(name);
    if (!s)
        return 100;
    const int v = std::atoi(s);
    return v >= low && v <= high ? v : 100;
}
} // namespace

TLinkTiming LinkTimingFromEnvironment()
{
    TLinkTiming t;
    t.DeadlinePercent = PercentFromEnvironment("ORLO_LINK_DEADLINE_PERCENT", 100, 10000);
    t.WaitPercent = PercentFromEnvironment("ORLO_LINK_WAIT_PERCENT", 1, 100);
    return t;
}

} // namespace orlo
