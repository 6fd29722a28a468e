#include "analyser/forms/TessioMain.h"

#include "analyser/core/AbsentPod.h"
#include "analyser/forms/LAForm.h"
#include "common/Platform.h"
#include "common/Prompt.h"
#include "common/forms/QtPrompt.h"

#include <QApplication>
#include <QFont>

namespace orlo {

int RunTessio(int argc, char **argv, uint8_t kind)
{
    // The program state exists before any form, with the edition's kind.
    TAnalyser analyser(THostProfile::For(AnalyserHost::Tessio));
    analyser.StartUp(kind);

    QApplication app(argc, argv);
    QApplication::setApplicationName("Tessio");
    QApplication::setApplicationDisplayName("Pyxis Logic analyzer/Orlo Generator");
    QFont font("DejaVu Sans", 9);
    QApplication::setFont(font);

    TNoPodSession session;
    TAnalyserProgram program(analyser, session);
    TLAForm form(program);
    TQtPrompt prompt(&form);
    ScopedPrompt scoped(prompt);

    // The language is fixed after the forms exist and before the first
    // caption is set (by the first tick).
    analyser.UseChinese = SystemLanguageIsChinese();
    form.SetLACaptions(false);
    form.show();
    form.StartPolling();
    return app.exec();
}

} // namespace orlo
