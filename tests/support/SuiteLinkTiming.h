#pragma once
// The pod link's timing the suite asks for (ctest's environment), for the
// links and sessions a test builds in its own process: what a program's
// main would give them.
#include "link/pod/LinkTiming.h"

namespace orlo::test {

inline TLinkTiming SuiteLinkTiming() { return LinkTimingFromEnvironment(); }

} // namespace orlo::test
