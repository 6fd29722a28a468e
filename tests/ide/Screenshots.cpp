// The main window of OrloSTC for a person to look at: the demo project in
// simulator mode, built, stopped at a breakpoint, with the project,
// register and message windows open (scripts/screenshots.sh runs it under
// Xvfb with ORLO_LANG=en and zh). The title bar is drawn above the picture,
// since Xvfb runs without a window manager.
//
//   ide_screenshots OUTPUT-FOLDER
#include "ide/DemoProject.h"
#include "ide/forms/MainForm.h"
#include "debuginfo/expr/WatchTree.h"
#include "debuginfo/forms/WatchWindow.h"
#include "editor/forms/SourceWindow.h"
#include "ide/forms/MainSource.h"
#include "support/EventWait.h"
#include "support/IdeDebugAccess.h"
#include "ScreenshotForm.h"

#include <QApplication>
#include <QDockWidget>
#include <QTreeView>
#include <iostream>

using namespace orlo;

namespace {

bool WaitFor(const std::function<bool()> &cond) { return test::RunEventsUntil(cond, 30000); }

} // namespace

int main(int argc, char **argv)
{
    test::TScreenshotMain frame(argc, argv, "ide_screenshots");
    const test::TScreenshotProgram &shots = frame.Shots;
    if (!shots.Ok())
        return shots.Usage();
    const auto shown = frame.DemoForm("demo", QSize(1180, 760));
    if (!shown)
        return 1;
    TMANForm &form = *shown;
    form.OpenSubForm(TagProject);
    form.OpenSubForm(TagRegisters);
    int before = form.RefreshCount();
    form.MakeBtnClick();
    WaitFor([&] { return form.RefreshCount() > before && form.Debug.Control()->IsIdle(); });
    const std::string source = form.Project.ProjectDir + DemoSourceName;
    form.OpenSource(source, 14, 1, -1); // MOV P1,A
    form.ToggleBreakpoint();
    // A run or step command, waited for until its stop is shown.
    const auto stopAfter = [&form](void (TMANForm::*command)()) {
        const int refreshes = form.RefreshCount();
        (form.*command)();
        WaitFor([&] {
            return form.RefreshCount() > refreshes && form.Debug.Control()->IsIdle() &&
                   form.Debug.State().RefreshState == RefreshIdle;
        });
    };
    for (int i = 0; i < 3; ++i)
        stopAfter(&TMANForm::RunBtnClick);
    form.OpenSubForm(TagMessages);
    WaitFor([] { return true; });
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    shots.Save(form, "main");

    // The watch window's symbol tree of the assembler build, opened, and the
    // trace list of the last steps with its source and file columns.
    for (int i = 0; i < 4; ++i)
        stopAfter(&TMANForm::TraceBtnClick);
    form.OpenSubForm(TagWatch);
    TWatchForm *watch = form.Code->Watch();
    if (watch->Tree.SymbolTreeNode) {
        watch->SelectNode(watch->Tree.SymbolTreeNode);
        watch->PExpand();
        watch->WatchTree->expand(watch->WatchTree->currentIndex());
    }
    form.OpenSubForm(TagTrace);
    for (int tag : {TagWatch, TagTrace}) {
        QDockWidget *dock = form.View(tag);
        dock->setFloating(true);
        dock->resize(tag == TagTrace ? 760 : 420, 300);
    }
    test::TScreenshotProgram::Settle();
    shots.Save(*form.View(TagWatch), "watch-symbols");
    shots.Save(*form.View(TagTrace), "trace-source");
    SessionOf(form.Debug).State().RunRequested = 0;
    return 0;
}
