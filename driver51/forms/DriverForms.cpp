#include "driver51/forms/DriverForms.h"

#include "analyser/forms/LAForm.h"
#include "common/TextCodec.h"
#include "common/forms/Guarded.h"
#include "common/forms/GuiThread.h"
#include "common/forms/QtPrompt.h"
#include "common/forms/QtTranslations.h"
#include "driver51/Vsk51Driver.h"
#include "driver51/forms/SetOptForm.h"
#include "link/forms/ComForm.h"

#include <QApplication>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include <functional>
#include <mutex>

namespace orlo::driver {

namespace {

QApplication *GuiApp() { return qobject_cast<QApplication *>(QCoreApplication::instance()); }

// Runs f on the GUI thread and waits for its result (R{} when there is no
// QApplication).
template <class R, class F> R OnGuiThread(F f)
{
    R result{};
    RunOnGuiThread([&] { result = f(); });
    return result;
}

std::mutex formsLock;
QPointer<TSetOpt> setOpt;
QPointer<TLAForm> laForm;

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

// The library's prompts (the update check's and the analyser window's among
// them). With the host's message sink set (the test host), the sink answers
// a message box; it sees a question box's text, which is then answered by
// the box's cancel button; it cannot type a name or pick a file, so those
// questions are cancelled, and a list gets its first row. Without a QApplication the terminal prompt answers. Otherwise every
// question opens its window on the GUI thread, the port chooser as TCOMF.
class TDriverPrompt : public IPrompt {
public:
    PromptButton Message(PromptKind kind, const std::string &caption, const std::string &text,
                         unsigned buttons) override
    {
        if (TDriverFrame::HasSink())
            return PromptButton(TDriverFrame::CallSink(0, text));
        if (!GuiApp())
            return terminal_.Message(kind, caption, text, buttons);
        return OnGuiThread<PromptButton>([&] { return TQtPrompt().Message(kind, caption, text, buttons); });
    }
    int Ask(PromptKind kind, const std::string &caption, const std::string &text,
            const std::vector<std::string> &buttons, int cancelButton) override
    {
        if (TDriverFrame::HasSink()) {
            // The sink answers with a message box's buttons, which name none
            // of these: it sees the question, and the box's cancel button
            // (Escape's answer) answers it.
            TDriverFrame::CallSink(0, text);
            return cancelButton;
        }
        if (!GuiApp())
            return terminal_.Ask(kind, caption, text, buttons, cancelButton);
        return OnGuiThread<int>([&] { return TQtPrompt(laForm).Ask(kind, caption, text, buttons, cancelButton); });
    }
    std::optional<std::string> Input(const std::string &caption, const std::string &label,
                                     const std::string &initial) override
    {
        if (TDriverFrame::HasSink() || !GuiApp())
            return terminal_.Input(caption, label, initial);
        return OnGuiThread<std::optional<std::string>>([&] { return TQtPrompt().Input(caption, label, initial); });
    }
    std::optional<std::string> File(const FileDialogRequest &request) override
    {
        if (TDriverFrame::HasSink() || !GuiApp())
            return terminal_.File(request);
        return OnGuiThread<std::optional<std::string>>([&] {
            OffTopWhileOpen offTop;
            return TQtPrompt(offTop.form).File(request);
        });
    }
    std::vector<std::string> Files(const FileDialogRequest &request) override
    {
        if (TDriverFrame::HasSink() || !GuiApp())
            return terminal_.Files(request);
        return OnGuiThread<std::vector<std::string>>([&] {
            OffTopWhileOpen offTop;
            return TQtPrompt(offTop.form).Files(request);
        });
    }
    std::optional<std::string> Folder(const std::string &caption, const std::string &initial) override
    {
        if (TDriverFrame::HasSink() || !GuiApp())
            return terminal_.Folder(caption, initial);
        return OnGuiThread<std::optional<std::string>>([&] {
            OffTopWhileOpen offTop;
            return TQtPrompt(offTop.form).Folder(caption, initial);
        });
    }
    // The update check's busy box with its cancel button.
    bool Wait(const std::string &caption, const std::string &text, const std::string &cancelText,
              const std::function<bool()> &done) override
    {
        if (TDriverFrame::HasSink() || !GuiApp())
            return terminal_.Wait(caption, text, cancelText, done);
        return OnGuiThread<bool>([&] { return TQtPrompt().Wait(caption, text, cancelText, done); });
    }
    // The port chooser TCOMF, when several pods answer.
    int Choose(const std::string &caption, const std::string &okText, const std::vector<std::string> &items,
               const std::vector<bool> &held) override
    {
        if (TDriverFrame::HasSink() || !GuiApp())
            return terminal_.Choose(caption, okText, items, held);
        return OnGuiThread<int>([&] { return TPodProgramPrompt(nullptr).Choose(caption, okText, items, held); });
    }

private:
    // The analyser window drops its stay-on-top style while a file or
    // folder dialog is open (the dialog would open behind it).
    struct OffTopWhileOpen {
        QPointer<TLAForm> form = laForm;
        const bool onTop = form && form->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        OffTopWhileOpen()
        {
            if (onTop) {
                form->setWindowFlag(Qt::WindowStaysOnTopHint, false);
                form->show();
            }
        }
        ~OffTopWhileOpen()
        {
            if (onTop && form) {
                form->setWindowFlag(Qt::WindowStaysOnTopHint, true);
                form->show();
            }
        }
    };
    TTerminalPrompt terminal_;
};

void CreateForms()
{
    std::lock_guard l(formsLock);
    if (setOpt || !GuiApp())
        return;
    TVsk51Driver &driver = Vsk51Driver();
    OnGuiThread<bool>([] {
        setOpt = new TSetOpt;
        return true;
    });
    UseDriverLanguage(driver.UseChinese);
    CreateAnalyserWindow(driver.Analyser, driver.UseChinese);
    InstallLinkForms(driver.Link);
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

QWidget *AnalyserWindow() { return laForm; }

void CreateAnalyserWindow(TDriverAnalyser &analyser, bool chinese)
{
    if (!GuiApp())
        return;
    OnGuiThread<bool>([&] {
        if (laForm)
            return true;
        // The analyser window, hidden until the first reset of a session
        // whose option -WL asks for the analyser or the generator. Closing
        // it only hides it: the capture stays in it.
        SetFileCodePageChinese(chinese); // channel names in .LA files
        analyser.A.UseChinese = chinese;
        laForm = new TLAForm(analyser.Program);
        laForm->setAttribute(Qt::WA_QuitOnClose, false);
        laForm->hide();
        // The host's end is where the capture would be lost: it cannot be
        // called off, so the box offers Save and Discard.
        QObject::connect(GuiApp(), &QCoreApplication::aboutToQuit, laForm, [] {
            if (laForm)
                Guarded([] { laForm->LetUnsavedCaptureGo(false); });
        });
        laForm->StartPolling();
        return true;
    });
    analyser.SetWindowHooks(
        [](const std::function<void()> &work) {
            OnGuiThread<bool>([&] {
                work();
                return true;
            });
        },
        [](bool minimised) {
            if (!laForm)
                return;
            if (!minimised) {
                laForm->showNormal();
                laForm->raise();
            } else if (laForm->isVisible()) {
                laForm->showMinimized();
            }
        });
}

void UseDriverLanguage(bool chinese)
{
    // Qt's own texts (the boxes' buttons) follow the library's language; an
    // English library leaves the host's choice alone.
    if (chinese && GuiApp())
        OnGuiThread<bool>([] { return UseQtTranslations(true); });
}

IPrompt &DriverPrompt()
{
    static TDriverPrompt prompt;
    return prompt;
}

void InstallLinkForms(TPodLink &link)
{
    SetPrompt(&DriverPrompt());
    static TInitForm initForm;
    link.InitForm = &initForm;
    TDriverFrame::SetBoxPresenter([](uint32_t, const std::string &text, int kind, unsigned buttons) {
        return OnGuiThread<uint32_t>([&] {
            TQtPrompt prompt;
            return uint32_t(prompt.Message(PromptKind(kind), "", text, buttons));
        });
    });
}

void InstallDriverForms() { TDriverFrame::SetEnsureForms(CreateForms); }

} // namespace orlo::driver
