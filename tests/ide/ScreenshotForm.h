#pragma once
// The main window as the screenshot programs show it: a project in
// simulator mode, no layout file, in the language asked, shown.
#include "common/Prompt.h"
#include "common/forms/ModalRunner.h"
#include "common/forms/SharedDialogs.h"
#include "ide/CommonState.h"
#include "ide/DemoProject.h"
#include "ide/forms/MainForm.h"
#include "support/EventWait.h"
#include "support/ScreenshotProgram.h"
#include "support/SuiteLinkTiming.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QMessageBox>
#include <QPushButton>
#include <QSize>
#include <QTimer>

#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

namespace orlo::test {

inline std::unique_ptr<TMANForm> ScreenshotForm(TCommonState &common, const std::string &project, bool chinese,
                                                QSize size = QSize(1180, 760))
{
    InitStartValues(common);
    TIdeOptions options;
    options.ProjectPath = project;
    options.Simulator = 1;
    options.NoLayoutFile = true;
    options.LinkTiming = orlo::test::SuiteLinkTiming();
    auto form = std::make_unique<TMANForm>(
        common, TIdePaths::FromExeFolder(QCoreApplication::applicationDirPath().toStdString()), options);
    form->resize(size);
    form->StartUp();
    form->SetLanguage(chinese);
    form->show();
    return form;
}

// Runs act: the first message box it shows is pictured as name (once its
// window has settled), and it and any that follow are closed with Escape.
inline void PictureFirstBox(const TScreenshotProgram &shots, const char *name, const std::function<void()> &act)
{
    QTimer poll;
    bool pictured = false, busy = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || busy)
            return;
        busy = true;
        if (!pictured) {
            RunEventsUntil([] { return false; }, 300);
            shots.Save(*box, name);
            pictured = true;
        }
        box->reject();
        busy = false;
    });
    poll.start(50);
    act();
    poll.stop();
}

// The frame of the main window's screenshot programs: the pictures named
// OrloSTC-NAME-LANGUAGE.png, the application (made only when the output
// folder was named) in the pictures' font, prompts answered by a script, the
// connect's information box closed with OK, and the main window's shared
// state.
class TScreenshotMain {
public:
    TScreenshotMain(int &argc, char **argv, const char *program)
        : Shots(argc, argv, program, "OrloSTC", TScreenshotProgram::LanguageLast)
    {
        if (!Shots.Ok())
            return;
        app_.emplace(argc, argv);
        QApplication::setFont(QFont("DejaVu Sans", 9));
    }

    const TScreenshotProgram Shots;
    TCommonState Common;

    // The demo project written to the output folder's folder-LANGUAGE; empty
    // (said on stderr) when it could not be written.
    std::string DemoProject(const std::string &folder) const
    {
        std::string error;
        const std::string project = WriteDemoProject(Shots.Under(folder + "-" + Shots.Lang()), error);
        if (project.empty())
            std::cerr << error << "\n";
        return project;
    }

    // The main window over project, in the program's language.
    std::unique_ptr<TMANForm> Form(const std::string &project, QSize size = QSize(1180, 760))
    {
        return ScreenshotForm(Common, project, Shots.Chinese(), size);
    }

    // The main window over the demo project written as DemoProject writes
    // it; null when the project could not be written.
    std::unique_ptr<TMANForm> DemoForm(const std::string &folder, QSize size = QSize(1180, 760))
    {
        const std::string project = DemoProject(folder);
        if (project.empty())
            return nullptr;
        return Form(project, size);
    }

private:
    std::optional<QApplication> app_;
    ScriptedPrompt prompt_;
    ScopedPrompt scoped_{prompt_};
    // The connect's information box is closed with OK unless a picture of
    // it is asked for; other dialogs run as usual.
    ScopedModalRunner about_{[](QDialog &d) {
        auto *box = qobject_cast<TCopyright *>(&d);
        if (!box)
            return d.exec();
        box->OKBtn->click();
        return box->result();
    }};
};

} // namespace orlo::test
