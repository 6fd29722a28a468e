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
    if (Runner())
        return Runner()(dialog);
    return dialog.exec();
}

void SetModalRunner(TModalRunner runner) { Runner() = std::move(runner); }

} // namespace orlo
