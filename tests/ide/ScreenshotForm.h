#pragma once
// The main window as the screenshot programs show it: a project in
// simulator mode, no layout file, 1180 x 760, in the language asked for.
#include "common/CommonState.h"
#include "ide/forms/MainForm.h"

#include <QCoreApplication>

#include <memory>
#include <string>

namespace orlo::test {

inline std::unique_ptr<TMANForm> StartScreenshotForm(TCommonState &common, const std::string &project, bool chinese)
{
    InitStartValues(common);
    TIdeOptions options;
    options.ProjectPath = project;
    options.Simulator = 1;
    options.NoLayoutFile = true;
    auto form = std::make_unique<TMANForm>(
        common, TIdePaths::FromExeFolder(QCoreApplication::applicationDirPath().toStdString()), options);
    form->resize(1180, 760);
    form->StartUp();
    form->SetLanguage(chinese);
    form->show();
    return form;
}

} // namespace orlo::test
