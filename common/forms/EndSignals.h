#pragma once
// SIGTERM and SIGHUP (a log-out, a closed terminal, a shutdown) end the
// program within seconds, whatever is open: the handler only notes the
// signal; the GUI thread, in whatever event loop it is (a box, a dialog),
// keeps the unsaved work (recovery copies) and ends the program without a
// question. Should the GUI thread not get there (stuck in a long call), a
// watch thread ends the program after a deadline, with the copies the
// program keeps on its own.
#include <chrono>
#include <functional>

class QObject;

namespace orlo {

// Installs the handlers once per program. keep(sig) runs on the GUI thread
// (owner's), asks nothing and returns; the program then ends with exit code
// 128 + sig. name prefixes the line told on stderr.
void CatchEndSignals(QObject *owner, const char *name, std::function<void(int)> keep,
                     std::chrono::milliseconds deadline = std::chrono::seconds(8));

} // namespace orlo
