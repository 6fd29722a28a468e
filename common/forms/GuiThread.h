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

} // namespace orlo
