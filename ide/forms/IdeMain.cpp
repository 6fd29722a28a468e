#include "ide/forms/IdeMain.h"

#include "ide/CommonState.h"
#include "common/Platform.h"
#include "common/Prompt.h"
#include "common/Reasons.h"
#include "common/forms/QtPrompt.h"
#include "link/forms/ComForm.h"
#include "ide/DemoProject.h"
#include "ide/RecoveryStore.h"
#include "ide/forms/MainForm.h"

#include <QApplication>
#include <QFont>
#include <QToolTip>

#include <cstring>
#include <iostream>

namespace orlo {

namespace {

// The link-log switch: slashes, then "L" or "l" and nothing else.
bool IsLinkLogSwitch(const std::string &a)
{
    size_t i = 0;
    while (i < a.size() && a[i] == '/')
        ++i;
    return i > 0 && i + 1 == a.size() && (a[i] == 'L' || a[i] == 'l');
}

} // namespace

int ParseIdeCommandLine(const std::vector<std::string> &args, TIdeOptions &options, std::string &out,
                        std::string &err)
{
    // The link-log switch as the command line of the other platform gives
    // it: the program path in quotes, then the switches (never a path,
    // which may hold "/L" as well).
    std::string line = std::string("\"") + (args.empty() ? "" : args[0]) + "\"";
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "--demo" && i + 1 < args.size()) {
            std::string error;
            options.ProjectPath = WriteDemoProject(args[++i], error);
            options.Demo = true;
            if (options.ProjectPath.empty()) {
                options.DemoRefused = error;
                err = "OrloSTC: " + error + "\n";
                return 1;
            }
        } else if (a == "--sim")
            options.Simulator = 1;
        else if (a == "--pod")
            options.Simulator = 0;
        else if (a == "--help" || a == "-h") {
            out = "usage: OrloSTC [--sim|--pod] [--demo DIR | PROJECT.PRJ] [/L]\n"
                  "  --sim, --pod   start in simulator mode or on the pod (default: as last time)\n"
                  "  PROJECT.PRJ    the project to open (default: the last one)\n"
                  "  --demo DIR     opens the demo project in DIR, written there first when DIR has none\n"
                  "                 (a DEMO.ASM of another text there is never written over)\n"
                  "  /L             write the pod link's log\n";
            return -1;
        } else if (IsLinkLogSwitch(a))
            line += " " + a;
        else if (a.starts_with("--")) {
            err = "OrloSTC: unknown option " + a + " (see --help)\n";
            return 2;
        } else
            options.ProjectPath = a;
    }
    options.LinkLog = LinkLogSwitch(line);
    return 0;
}

std::unique_ptr<IPrompt> MakeIdePrompt(QWidget *mainWindow) { return std::make_unique<TPodProgramPrompt>(mainWindow); }

void TellStartRefused(const std::string &why)
{
    Prompt().Message(PromptKind::Error, "OrloSTC", why, BtnOk);
}

namespace {

// Whether a box can be shown and answered: a display to show it on (the
// offscreen and minimal platforms show nobody a box).
bool HaveDisplay()
{
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && (std::strcmp(platform, "offscreen") == 0 || std::strcmp(platform, "minimal") == 0))
        return false;
    for (const char *var : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char *v = std::getenv(var); v && *v)
            return true;
    return false;
}

} // namespace

int RunOrloSTC(int argc, char **argv)
{
    TIdeOptions options;
    std::string out, err;
    // The language of a refusal's reason, before the settings are read.
    const char *lang = std::getenv("ORLO_LANG");
    SetProgramChinese(lang ? std::strcmp(lang, "zh") == 0 : SystemLanguageIsChinese());
    const int parsed = ParseIdeCommandLine(std::vector<std::string>(argv, argv + argc), options, out, err);
    std::cout << out;
    std::cerr << err;
    // A demo that cannot open is told on the screen too: the program was
    // most likely started from a menu, where nobody reads stderr.
    if (parsed > 0 && !options.DemoRefused.empty() && HaveDisplay()) {
        QApplication app(argc, argv);
        QApplication::setApplicationName("OrloSTC");
        const std::unique_ptr<IPrompt> prompt = MakeIdePrompt(nullptr);
        ScopedPrompt scoped(*prompt);
        TellStartRefused(options.DemoRefused);
    }
    if (parsed != 0)
        return parsed < 0 ? 0 : parsed;

    TCommonState common;
    InitStartValues(common);
    QApplication app(argc, argv);
    QApplication::setApplicationName("OrloSTC");
    QApplication::setFont(QFont("DejaVu Sans", 9));
    if (const char *lang = std::getenv("ORLO_LANG"))
        options.Chinese = std::strcmp(lang, "zh") == 0 ? 1 : 0;
    options.RecoveryFolder = TRecoveryStore::DefaultRoot();
    options.RecoveryRequired = true;
    options.LinkTiming = LinkTimingFromEnvironment();
    TMANForm form(common, TIdePaths::FromRunningProgram(argc > 0 ? argv[0] : nullptr), options);
    const std::unique_ptr<IPrompt> prompt = MakeIdePrompt(&form);
    ScopedPrompt scoped(*prompt);
    form.CatchEndOfSession();
    form.StartUp(); // sets the captions and Qt's own texts in the language it chose
    form.show();
    return app.exec();
}

} // namespace orlo
