// The main window's part in the emulator connect and reset on the pod: the
// progress window of the pod's image updates, the start-up information box
// after a connect, and the analyser or generator set up again after a
// connect or reset and started with each run.
#include "ide/forms/MainAnalyser.h"
#include "ide/forms/MainForm.h"

#include "common/Prompt.h"
#include "common/forms/SharedDialogs.h"
#include "link/forms/ComForm.h"

namespace orlo {

void TMANForm::CreatePodHooks()
{
    InitForm = new TInitForm(this);
    InitProgress = std::make_unique<TInitFormProgress>(*InitForm);
    Debug.InitForm = InitProgress.get();
    if (TPodLink *link = Debug.Link())
        link->InitForm = Debug.InitForm;
    // On the run worker, at the start of every run on the pod.
    Debug.RunFunctions = [this] {
        if (Analyser)
            Analyser->StartForRun();
    };
}

void TMANForm::ResetExtraFunction()
{
    if (Analyser)
        Analyser->ResetForTarget(!Debug.Simulator());
}

void TMANForm::ReinitialiseExtraFunction()
{
    if (Analyser)
        Analyser->SetupLAKind();
}

void TMANForm::ShowAbout(const std::string &caption, const std::string &firstLabel, const std::string &secondLabel)
{
    Prompt().Message(PromptKind::Information, caption, firstLabel + "\n" + secondLabel, BtnOk);
}

} // namespace orlo
