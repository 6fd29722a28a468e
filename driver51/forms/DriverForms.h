#pragma once
// The driver's windows: the settings dialog and the message boxes, shown
// on the thread that owns the host's QApplication. Nothing is created until
// a QApplication exists; without one the driver answers its boxes with the
// default button (or through the message sink).
#include "driver51/DriverAnalyser.h"
#include "common/Prompt.h"
#include "link/pod/PodLink.h"

class QWidget;

namespace orlo::driver {

// Installs the hooks that create the forms on first need.
void InstallDriverForms();

// The forms both driver libraries carry, made on the GUI thread (nothing
// without a QApplication). The analyser window of analyser, hidden, with
// its timer polling; once per library. Closing the window only hides it and
// keeps its capture; when the host ends (its QApplication's loop ends) a
// capture not saved since it was taken is asked about: Save or Discard.
void CreateAnalyserWindow(TDriverAnalyser &analyser, bool chinese);
// The pod initialisation's progress window ("Init Vasko") for link, the
// library's prompts (the port chooser among them) and its message boxes.
void InstallLinkForms(TPodLink &link);
// The library's prompt chain, which InstallLinkForms installs: every kind
// of question opens its window on the GUI thread (the port chooser as
// TCOMF), unless the host's message sink answers it.
IPrompt &DriverPrompt();
// Qt's own texts in Chinese when the library speaks Chinese.
void UseDriverLanguage(bool chinese);
// The analyser window once CreateAnalyserWindow has made it (for tests).
QWidget *AnalyserWindow();

} // namespace orlo::driver
