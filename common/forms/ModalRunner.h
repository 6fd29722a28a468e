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
// Installs runner (empty: exec() again); returns the one it replaces.
TModalRunner SetModalRunner(TModalRunner runner);

// Installs a runner for the lifetime of the object (for tests); the one it
// replaced is back afterwards, so a test's own runner can sit inside one
// that its fixture keeps for every dialog.
class ScopedModalRunner {
public:
    explicit ScopedModalRunner(TModalRunner runner) : previous_(SetModalRunner(std::move(runner))) {}
    ~ScopedModalRunner() { SetModalRunner(std::move(previous_)); }
    ScopedModalRunner(const ScopedModalRunner &) = delete;
    ScopedModalRunner &operator=(const ScopedModalRunner &) = delete;

private:
    TModalRunner previous_;
};

} // namespace orlo
