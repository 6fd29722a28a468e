#pragma once
// How the program's own modal dialogs are run: exec() by default; tests
// install a runner that fills the dialog and answers it without an event
// loop of its own.
#include <functional>

class QDialog;

namespace orlo {

using TModalRunner = std::function<int(QDialog &)>;

// Runs dialog modally through the installed runner; returns its result code.
int RunModal(QDialog &dialog);
// Installs runner (empty: exec() again).
void SetModalRunner(TModalRunner runner);

// Installs a runner for the lifetime of the object (for tests).
class ScopedModalRunner {
public:
    explicit ScopedModalRunner(TModalRunner runner) { SetModalRunner(std::move(runner)); }
    ~ScopedModalRunner() { SetModalRunner({}); }
};

} // namespace orlo
