#include "tessio/TessioMain.h"

#include "analyser/core/AnalyserProgram.h"
#include "analyser/forms/LAForm.h"
#include "analyserlink/LinkPodSession.h"
#include "common/Platform.h"
#include "common/TextCodec.h"
#include "common/Prompt.h"
#include "common/forms/QtPrompt.h"
#include "common/forms/QtTranslations.h"
#include "common/forms/SharedDialogs.h"
#include "link/forms/ComForm.h"
#include "serial/SerialPort.h"
#include "tessio/TessioRecovery.h"

#include <QApplication>
#include <QFont>

#include <cstring>
#include <iostream>

namespace orlo {

std::unique_ptr<IPrompt> MakeTessioPrompt(QWidget *window) { return std::make_unique<TPodProgramPrompt>(window); }

int RunTessio(int argc, char **argv, TLAKind kind)
{
    // The usage, before anything needs a display.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            const char *name = IsWGKind(kind) ? "Tessio-wg" : "Tessio";
            std::cout << "usage: " << name << " [--help] [Qt options]\n"
                      << "  The " << (IsWGKind(kind) ? "signal generator" : "logic analyser")
                      << " of the pod (the other edition: " << (IsWGKind(kind) ? "Tessio" : "Tessio-wg")
                      << ", the " << (IsWGKind(kind) ? "logic analyser" : "signal generator") << ").\n"
                         "  It looks for the pod on the serial ports (real ones, and the ports that simulated\n"
                         "  pods announce in $ORLO_PORT_DIR, else $XDG_RUNTIME_DIR/orlo-ports), connects,\n"
                         "  brings the pod's images up to date and polls it; while no pod is there it keeps\n"
                         "  looking, and the title says so.\n"
                         "  ORLO_LANG=zh|en chooses the language (default: the locale's).\n";
            return 0;
        }
    // The program state exists before any form, with the edition's kind.
    TAnalyser analyser(THostProfile::For(AnalyserHost::Tessio));
    analyser.StartUp(kind);

    QApplication app(argc, argv);
    QApplication::setApplicationName("Tessio");
    QFont font("DejaVu Sans", 9);
    QApplication::setFont(font);

    // The pod link: real serial devices and the ports that simulated pods
    // announce, timed as the environment asks.
    TSystemPorts ports;
    TPodLink link(ports, TLinkProfile::Tessio(), LinkTimingFromEnvironment());
    TLinkPodSession session(link);
    TAnalyserProgram program(analyser, session);
    TLAForm form(program);
    form.ClosingEndsProgram = true;
    TInitForm initForm(&form);
    TInitFormProgress progress(initForm);
    link.InitForm = &progress;
    const std::unique_ptr<IPrompt> prompt = MakeTessioPrompt(&form);
    ScopedPrompt scoped(*prompt);

    // The language is fixed after the forms exist and before the first
    // caption is set (by the first tick).
    analyser.UseChinese = SystemLanguageIsChinese();
    SetFileCodePageChinese(analyser.UseChinese); // the channel names of .LA files
    UseQtTranslations(analyser.UseChinese);
    form.SetLACaptions(false);
    // A capture not saved outlives an end the user did not choose.
    TTessioRecovery recovery(form, analyser, TTessioRecovery::DefaultRoot());
    recovery.CatchEndSignals();
    recovery.Start();
    form.show();
    form.StartPolling();
    const int code = app.exec();
    recovery.End();
    return code;
}

} // namespace orlo
