#include "driver51/forms/DriverForms.h"

#include "common/forms/QtPrompt.h"
#include "driver51/Vsk51Driver.h"
#include "driver51/forms/SetOptForm.h"

#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <mutex>

namespace orlo::driver {

namespace {

QApplication *GuiApp() { return qobject_cast<QApplication *>(QCoreApplication::instance()); }

// Runs f on the GUI thread and waits for its result.
template <class R, class F> R OnGuiThread(F f)
{
    QApplication *app = GuiApp();
    if (!app)
        return R{};
    if (QThread::currentThread() == app->thread())
        return f();
    R result{};
    QMetaObject::invokeMethod(app, [&] { result = f(); }, Qt::BlockingQueuedConnection);
    return result;
}

std::mutex formsLock;
QPointer<TSetOpt> setOpt;

void CreateForms()
{
    std::lock_guard l(formsLock);
    if (setOpt || !GuiApp())
        return;
    OnGuiThread<bool>([] {
        setOpt = new TSetOpt;
        return true;
    });
    TDriverFrame::SetBoxPresenter([](uint32_t, const std::string &text, int kind, unsigned buttons) {
        return OnGuiThread<uint32_t>([&] {
            TQtPrompt prompt;
            return uint32_t(prompt.Message(PromptKind(kind), "", text, buttons));
        });
    });
    TVsk51Driver::SetSettingsDialog([](TVsk51Driver &driver) {
        bool chinese = driver.UseChinese;
        return OnGuiThread<bool>([&] {
            if (!setOpt)
                return false;
            setOpt->SetOptCaptions(chinese);
            return setOpt->exec() == QDialog::Accepted;
        });
    });
}

} // namespace

void InstallDriverForms() { TDriverFrame::SetEnsureForms(CreateForms); }

} // namespace orlo::driver
