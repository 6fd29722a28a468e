#pragma once
// SIGTERM, SIGHUP and SIGINT (a log-out, a closed terminal, a shutdown,
// Ctrl+C in the starting terminal) end the program within seconds,
// whatever is open: the handler only notes the signal; the GUI thread, in
// whatever event loop it is (a box, a dialog), keeps the unsaved work
// (recovery copies) and ends the program without a question. Where some
// work could not be kept, the program is not ended: it asks as its own
// close does. Should the GUI thread not get there (stuck in a long call), a
// watch thread ends the program after a deadline, with the copies the
// program keeps on its own. The outside tools that run then (ToolGroups.h)
// end with the program.
#include <chrono>
#include <functional>

class QObject;

namespace orlo {

// Installs the handlers once per program. keep(sig) runs on the GUI thread
// (owner's), asks nothing and returns whether all the work is kept: the
// program then ends with exit code 128 + sig. When it returns false the
// program goes on (the watch's deadline is called off) and the owner asks
// as its close does; a later signal calls keep again. name prefixes the
// line told on stderr.
void CatchEndSignals(QObject *owner, const char *name, std::function<bool(int)> keep,
                     std::chrono::milliseconds deadline = std::chrono::seconds(8));

} // namespace orlo
