#include "common/forms/ModalRunner.h"

#include <QDialog>

namespace orlo {

namespace {
TModalRunner &Runner()
{
    static TModalRunner runner;
    return runner;
}
} // namespace

int RunModal(QDialog &dialog)
{
    // A copy: the runner may install another while it runs.
    if (TModalRunner runner = Runner())
        return runner(dialog);
    return dialog.exec();
}

TModalRunner SetModalRunner(TModalRunner runner)
{
    TModalRunner previous = std::move(Runner());
    Runner() = std::move(runner);
    return previous;
}

} // namespace orlo
