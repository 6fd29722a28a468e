#pragma once
// The IDE's whole debugging session for the tests: its link, its writable
// run state and its parts, which the IDE's own code never reaches (it has
// the session's operations only). A test sets up with it what a pod, a run
// or a lost link would have left.
#include "ide/IdeDebug.h"
#include "link/run/RunControl.h"
#include "link/session/DebugSession.h"

namespace orlo {

struct TIdeDebugAccess {
    static TDebugSession &Session(TIdeDebug &debug) { return *debug.session_; }
};

inline TDebugSession &SessionOf(TIdeDebug &debug) { return TIdeDebugAccess::Session(debug); }

} // namespace orlo
