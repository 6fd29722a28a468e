// The main window of OrloSTC for a person to look at: the demo project in
// simulator mode, built, stopped at a breakpoint, with the project,
// register and message windows open (scripts/screenshots.sh runs it under
// Xvfb with ORLO_LANG=en and zh). The title bar is drawn above the picture,
// since Xvfb runs without a window manager.
//
//   ide_screenshots OUTPUT-FOLDER
#include "common/CommonState.h"
#include "common/Prompt.h"
#include "ide/DemoProject.h"
#include "ide/forms/MainForm.h"
#include "editor/forms/SourceWindow.h"
#include "EventWait.h"
#include "ScreenshotForm.h"
#include "support/ScreenshotProgram.h"

#include <QApplication>
#include <QDockWidget>
#include <iostream>

using namespace orlo;

namespace {

bool WaitFor(const std::function<bool()> &cond) { return test::RunEventsUntil(cond, 30000); }

} // namespace

int main(int argc, char **argv)
{
    const test::TScreenshotProgram shots(argc, argv, "ide_screenshots", "OrloSTC", test::TScreenshotProgram::LanguageLast);
    if (!shots.Ok())
        return shots.Usage();
    QApplication app(argc, argv);
    QApplication::setFont(QFont("DejaVu Sans", 9));
    ScriptedPrompt prompt;
    ScopedPrompt scoped(prompt);
    std::string error;
    const std::string project = WriteDemoProject(shots.Under("demo-" + shots.Lang()), error);
    if (project.empty()) {
        std::cerr << error << "\n";
        return 1;
    }
    TCommonState common;
    const auto shown = test::ScreenshotForm(common, project, shots.Chinese(), QSize(1180, 760));
    TMANForm &form = *shown;
    form.OpenSubForm(TagProject);
    form.OpenSubForm(TagRegisters);
    int before = form.RefreshCount();
    form.MakeBtnClick();
    WaitFor([&] { return form.RefreshCount() > before && form.Debug.Control()->IsIdle(); });
    const std::string source = form.Project.ProjectDir + DemoSourceName;
    form.OpenSource(source, 14, 1, -1); // MOV PORT1,A
    form.ToggleBreakpoint();
    for (int i = 0; i < 3; ++i) {
        before = form.RefreshCount();
        form.RunBtnClick();
        WaitFor([&] {
            return form.RefreshCount() > before && form.Debug.Control()->IsIdle() &&
                   form.Debug.State().RefreshState == RefreshIdle;
        });
    }
    form.OpenSubForm(TagMessages);
    WaitFor([] { return true; });
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    shots.Save(form, "main");
    form.Debug.State().RunRequested = 0;
    return 0;
}
