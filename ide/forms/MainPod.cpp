// The main window's part in the emulator connect and reset on the pod: the
// progress window of the pod's image updates, the start-up information box
// after a connect, and the analyser or generator set up again after a
// connect or reset and started with each run.
#include "ide/forms/MainAnalyser.h"
#include "ide/forms/MainForm.h"
#include "ide/forms/MainSource.h"
#include "analyser/forms/LAForm.h"
#include "editor/forms/CodeViews.h"
#include "editor/forms/DasmWindow.h"

#include "common/MessageNumbers.h"
#include "common/forms/ModalRunner.h"
#include "common/forms/SharedDialogs.h"
#include "link/forms/ComForm.h"
#include "common/forms/QtText.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace orlo {

void TMANForm::CreatePodHooks()
{
    InitForm = new TInitForm(this);
    InitProgress = std::make_unique<TInitFormProgress>(*InitForm);
    Copyright = new TCopyright(this);
    Debug.SetInitForm(InitProgress.get());
    // On the run worker, at the start of every run on the pod.
    Debug.RunFunctions = [this] {
        if (Analyser)
            Analyser->StartForRun();
    };
}

void TMANForm::ResetExtraFunction()
{
    if (Analyser)
        Analyser->ResetForTarget();
}

void TMANForm::ReinitialiseExtraFunction()
{
    if (!Analyser)
        return;
    Analyser->SetupLAKind(true);
    // The analyser or generator window comes up with its kind, the keyboard
    // staying where it was.
    Analyser->ShowWindow(false);
}

void TMANForm::ShowAbout(const std::string &caption, const std::string &firstLabel, const std::string &secondLabel)
{
    TCopyright &box = *Copyright;
    box.setWindowTitle(Q(caption));
    box.Label1->setText(Q(firstLabel));
    box.Label2->setText(Q(secondLabel));
    box.OKBtn->setText(Q(Text(MsgOk)));
    box.Help->setText(Q(Text(MsgHelp)));
    box.adjustSize();
    if (const QScreen *s = screen())
        box.move(s->availableGeometry().center() - box.rect().center());
    // The connect has reset the target: the window under the box shows it
    // (it was last drawn before the reset, and the refresh that follows the
    // connect comes only once the box is closed). The old execution point
    // is gone; the refresh marks the new one.
    if (Code) {
        Code->ClearExecLines();
        // The disassembly window draws its arrow at the PC when it paints.
        if (TDASMForm *dasm = Code->Views().DasmWindow())
            dasm->DASMemo()->viewport()->update();
    }
    RefreshAllViews();
    RunModal(box);
    // The connect showed the analyser or generator window before the box:
    // the main window, active again once the box is gone (the keyboard back
    // where the user left it), does not hide it.
    if (AnalyserWindow && AnalyserWindow->Visible())
        Analyser->ShowWindow(false);
}

} // namespace orlo
