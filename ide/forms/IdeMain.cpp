#include "ide/forms/IdeMain.h"

#include "common/CommonState.h"
#include "common/Platform.h"
#include "common/forms/QtPrompt.h"
#include "ide/DemoProject.h"
#include "ide/forms/MainForm.h"
#include "ide/forms/Translations.h"

#include <QApplication>
#include <QFont>
#include <QToolTip>

#include <cstring>
#include <iostream>

namespace orlo {

int RunOrloSTC(int argc, char **argv)
{
    TIdeOptions options;
    // The link-log switch as the command line of the other platform gives
    // it: the program path in quotes, then "/L".
    std::string line = std::string("\"") + (argc > 0 ? argv[0] : "") + "\"";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        line += " " + a;
        if (a == "--demo" && i + 1 < argc) {
            std::string error;
            options.ProjectPath = WriteDemoProject(argv[++i], error);
            if (options.ProjectPath.empty()) {
                std::cerr << "OrloSTC: " << error << '\n';
                return 1;
            }
        } else if (a == "--sim")
            options.Simulator = 1;
        else if (a == "--pod")
            options.Simulator = 0;
        else if (a == "--help" || a == "-h") {
            std::cout << "usage: OrloSTC [--sim|--pod] [--demo DIR | PROJECT.PRJ] [/L]\n"
                         "  --sim, --pod   start in simulator mode or on the pod (default: as last time)\n"
                         "  PROJECT.PRJ    the project to open (default: the last one)\n"
                         "  --demo DIR     writes the demo project into DIR (unless it is there) and opens it\n"
                         "  /L             write the pod link's log\n";
            return 0;
        } else if (!a.starts_with("/") && !a.starts_with("--"))
            options.ProjectPath = a;
        else if (!a.starts_with("/")) {
            std::cerr << "OrloSTC: unknown option " << a << " (see --help)\n";
            return 2;
        }
    }
    options.LinkLog = LinkLogSwitch(line);

    TCommonState common;
    InitStartValues(common);
    QApplication app(argc, argv);
    QApplication::setApplicationName("OrloSTC");
    QApplication::setFont(QFont("DejaVu Sans", 9));
    TMANForm form(common, TIdePaths::FromRunningProgram(argc > 0 ? argv[0] : nullptr), options);
    TQtPrompt prompt(&form);
    ScopedPrompt scoped(prompt);
    if (const char *lang = std::getenv("ORLO_LANG"))
        common.DesktopSettings.Chinese = std::strcmp(lang, "zh") == 0;
    form.StartUp();
    if (const char *lang = std::getenv("ORLO_LANG"))
        form.SetLanguage(std::strcmp(lang, "zh") == 0);
    else
        InstallQtTranslations(form.Chinese());
    form.show();
    return app.exec();
}

} // namespace orlo
