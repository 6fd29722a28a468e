// The main window's command dialogs for a person to look at: the
// find-in-files dialog, the find and replace boxes, the program-kind dialog,
// the copy-project dialog, the object-file dialog of "Load object as..." and
// the File menu, over the demo project in simulator mode
// (scripts/screenshots.sh runs it under Xvfb with ORLO_LANG=en and zh).
//
//   ide_commands_screenshots OUTPUT-FOLDER
#include "common/CommonState.h"
#include "common/Prompt.h"
#include "common/forms/ModalRunner.h"
#include "ide/DemoProject.h"
#include "ide/forms/FindReplace.h"
#include "ide/forms/MainAnalyser.h"
#include "ide/forms/MainForm.h"
#include "EventWait.h"
#include "support/WindowPicture.h"
#include "toolchain/forms/CopyForm.h"
#include "toolchain/forms/FindTF.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <cstring>
#include <iostream>

using namespace orlo;

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: ide_commands_screenshots OUTPUT-FOLDER\n";
        return 2;
    }
    const char *langEnv = std::getenv("ORLO_LANG");
    const std::string lang = langEnv && std::strcmp(langEnv, "zh") == 0 ? "zh" : "en";
    const std::string out = argv[1];
    QApplication app(argc, argv);
    QApplication::setFont(QFont("DejaVu Sans", 9));
    ScriptedPrompt prompt;
    ScopedPrompt scoped(prompt);
    std::string error;
    const std::string project = WriteDemoProject(out + "/demo-commands-" + lang, error);
    if (project.empty()) {
        std::cerr << error << "\n";
        return 1;
    }
    TCommonState common;
    InitStartValues(common);
    TIdeOptions options;
    options.ProjectPath = project;
    options.Simulator = 1;
    options.NoLayoutFile = true;
    TMANForm form(common, TIdePaths::FromExeFolder(QCoreApplication::applicationDirPath().toStdString()), options);
    form.resize(1000, 700);
    form.StartUp();
    form.SetLanguage(lang == "zh");
    form.show();
    test::RunEventsUntil([] { return false; }, 300);

    // Each modal dialog is pictured instead of being run.
    auto picture = [&](const std::string &name) {
        return [&, name](QDialog &d) {
            d.show();
            d.adjustSize();
            test::RunEventsUntil([] { return false; }, 200);
            test::SaveWindowPicture(d, QString::fromStdString(out + "/OrloSTC-" + name + "-" + lang + ".png"));
            d.hide();
            return int(QDialog::Rejected);
        };
    };
    {
        ScopedModalRunner r(picture("findinfiles"));
        form.FindTF1Click();
    }
    {
        ScopedModalRunner r(picture("lakind"));
        form.LASetBtnClick();
    }
    {
        ScopedModalRunner r(picture("copyproject"));
        form.Copyproject1Click();
    }
    {
        ScopedModalRunner r(picture("loadobject"));
        form.LoadOBJas1Click();
    }
    if (QMenu *file = form.findChild<QMenu *>("File1")) {
        file->popup(form.mapToGlobal(QPoint(10, 30)));
        test::RunEventsUntil([] { return false; }, 300);
        test::SaveWindowPicture(*file, QString::fromStdString(out + "/OrloSTC-filemenu-" + lang + ".png"));
        file->hide();
    }
    // The find and replace boxes are modeless.
    form.OpenSource(form.Project.ProjectDir + DemoSourceName, 1, 1, -1);
    form.Find1Click();
    form.FindDialog->adjustSize();
    test::RunEventsUntil([] { return false; }, 200);
    test::SaveWindowPicture(*form.FindDialog, QString::fromStdString(out + "/OrloSTC-find-" + lang + ".png"));
    form.FindDialog->hide();
    form.Replace1Click();
    form.ReplaceDialog->adjustSize();
    test::RunEventsUntil([] { return false; }, 200);
    test::SaveWindowPicture(*form.ReplaceDialog, QString::fromStdString(out + "/OrloSTC-replace-" + lang + ".png"));
    form.ReplaceDialog->hide();
    return 0;
}
