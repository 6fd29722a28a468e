#pragma once
// Work handed from any thread to the GUI thread.
#include <functional>

namespace orlo {

// Runs job on the thread of the QApplication and waits for it (at once when
// called on that thread). False, and job not run, when there is no
// QApplication. The work is handed over through standard locks (the posted
// event carries nothing), so that thread checkers see the order of the two
// threads.
bool RunOnGuiThread(const std::function<void()> &job);

// The guard of the layers that touch widgets for code on any thread (the
// pod link's progress window, the prompts): true on the GUI thread (or
// without a QApplication). Off it, the call is counted and reported on
// stderr with where, and false tells the caller to hand its work over with
// RunOnGuiThread. Tests expect the count to stay 0.
bool CheckGuiThread(const char *where);
int OffGuiThreadCalls();

} // namespace orlo
