#include "driver51/forms/DriverForms.h"

#include "common/forms/QtPrompt.h"
#include "driver51/Vsk51Driver.h"
#include "driver51/forms/GuiCall.h"
#include "driver51/forms/SetOptForm.h"

#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace orlo::driver {

namespace {

std::mutex formsLock;
QPointer<TSetOpt> setOpt;

// TInitForm: the pod initialisation's progress window ("Init Vasko"), on
// the GUI thread whatever thread brings the pod up.
class TInitForm : public IProgressWindow {
public:
    void SetCaption(const std::string &caption) override
    {
        Gui([&] { Dialog()->setWindowTitle(QString::fromStdString(caption)); });
    }
    void SetRange(int maximum, int position) override
    {
        Gui([&] {
            Bar()->setRange(0, maximum);
            Bar()->setValue(position);
        });
    }
    void Step() override
    {
        Gui([&] { Bar()->setValue(Bar()->value() + 1); });
    }
    void ShowWindow() override
    {
        Gui([&] { Dialog()->show(); });
    }
    void HideWindow() override
    {
        Gui([&] { Dialog()->hide(); });
    }
    void BringToFront() override
    {
        Gui([&] { Dialog()->raise(); });
    }

private:
    template <class F> void Gui(F f)
    {
        OnGuiThread<bool>([&] {
            f();
            return true;
        });
    }
    QDialog *Dialog()
    {
        if (!dialog_) {
            dialog_ = new QDialog;
            dialog_->setObjectName("TInitForm");
            auto *layout = new QVBoxLayout(dialog_);
            bar_ = new QProgressBar(dialog_);
            layout->addWidget(bar_);
            dialog_->resize(360, 60);
        }
        return dialog_;
    }
    QProgressBar *Bar()
    {
        Dialog();
        return bar_;
    }
    QPointer<QDialog> dialog_;
    QProgressBar *bar_ = nullptr;
};

// The library's prompts (the update check's among them): through the
// message sink when one is set, else on the GUI thread.
class TDriverPrompt : public IPrompt {
public:
    PromptButton Message(PromptKind kind, const std::string &caption, const std::string &text,
                         unsigned buttons) override
    {
        if (TDriverFrame::HasSink())
            return PromptButton(TDriverFrame::CallSink(0, text));
        return OnGuiThread<PromptButton>([&] { return TQtPrompt().Message(kind, caption, text, buttons); });
    }
    std::optional<std::string> Input(const std::string &, const std::string &, const std::string &) override
    {
        return std::nullopt;
    }
    std::optional<std::string> File(const FileDialogRequest &) override { return std::nullopt; }
    std::optional<std::string> Folder(const std::string &, const std::string &) override { return std::nullopt; }
};

void CreateForms()
{
    std::lock_guard l(formsLock);
    if (setOpt || !GuiApp())
        return;
    OnGuiThread<bool>([] {
        setOpt = new TSetOpt;
        return true;
    });
    static TDriverPrompt prompt;
    SetPrompt(&prompt);
    static TInitForm initForm;
    Vsk51Driver().Link.InitForm = &initForm;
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
