// The main window's code views for a person to look at: an sdcc C program
// with its OMF file in simulator mode, stopped at a breakpoint with the
// value hint of a variable, the breakpoint and bookmark lists docked; the
// disassembly window at the stop; the editor options dialog; both list
// windows on their own; the disassemble-to-file dialog.
// scripts/screenshots.sh runs it under Xvfb with ORLO_LANG=en and zh.
//
//   ide_source_screenshots OUTPUT-FOLDER
#include "CProject.h"
#include "support/EventWait.h"
#include "support/IdeDebugAccess.h"
#include "ScreenshotForm.h"

#include "common/Prompt.h"
#include "editor/forms/DisasmDialog.h"
#include "editor/forms/SourceWindow.h"
#include "ide/CommonState.h"
#include "ide/forms/MainForm.h"
#include "ide/forms/MainSource.h"
#include "tests/run/RunPrograms.h"

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QThread>

#include <iostream>

using namespace orlo;

namespace {

bool WaitFor(const std::function<bool()> &cond) { return test::RunEventsUntil(cond, 30000); }

} // namespace

int main(int argc, char **argv)
{
    test::TScreenshotMain frame(argc, argv, "ide_source_screenshots");
    const test::TScreenshotProgram &shots = frame.Shots;
    if (!shots.Ok())
        return shots.Usage();
    const test::TProgram p = test::CompileProgram(test::CProgram);
    std::string error;
    const std::string project = p.Ok ? test::WriteCProject(p, error) : std::string();
    if (project.empty()) {
        std::cerr << "ide_source_screenshots: sdcc or the project failed: " << p.Error << error << "\n";
        return 1;
    }
    const auto owner = frame.Form(project);
    TMANForm &form = *owner;
    form.Project.ProjectSettings.CompilerSelect = 1;
    auto stopped = [&](int before) {
        WaitFor([&] {
            return form.RefreshCount() > before && form.Debug.Control()->IsIdle() &&
                   form.Debug.State().RefreshState == RefreshIdle;
        });
    };
    int before = form.RefreshCount();
    form.OMFClick();
    stopped(before);
    test::GiveCTypes(form.DebugInfo.ScopeRoot);

    form.OpenSource("prog.c", 1, 1, -1);
    TSRCForm *w = form.ActiveSource();
    if (!w) {
        std::cerr << "ide_source_screenshots: prog.c did not open\n";
        return 1;
    }
    for (int line : {8, 16}) {
        w->Memo1()->GotoLineCol(line, 1);
        form.ToggleBreakpoint();
    }
    w->Memo1()->Core().SetBookmark(6, 1);
    w->BookmarkChanged(6, 1, 0);
    w->Memo1()->Core().SetBookmark(19, 2);
    w->BookmarkChanged(19, 2, 0);
    form.OpenSubForm(TagBreakpoints);
    form.OpenSubForm(TagBookmarks);
    form.OpenSubForm(TagWatch);
    // F7 to main, then runs: line 8 three times, then line 16.
    before = form.RefreshCount();
    form.TraceBtnClick();
    stopped(before);
    for (int i = 0; i < 4; ++i) {
        before = form.RefreshCount();
        form.RunBtnClick();
        stopped(before);
    }
    w = form.ActiveSource();
    form.activateWindow();
    w->Memo1()->setFocus();
    w->Memo1()->GotoLineCol(16, 7);
    shots.Settle();
    w->CaretStep(16, 7);
    shots.Settle();
    shots.GrabScreen(form, "source-stopped");

    form.Code->Views().OpenDasmWindow()->ShowDasmAt(uint16_t(form.Debug.State().TargetPC), true);
    shots.Settle();
    shots.Save(form, "disassembly");

    // The File, Run and Emulator menus opened from the menu bar.
    for (auto [name, file] : {std::pair{"File1", "file-menu"}, std::pair{"Run1", "run-menu"},
                              std::pair{"Hardware", "emulator-menu"}}) {
        QMenu *menu = form.findChild<QMenu *>(name);
        const QRect at = form.menuBar()->actionGeometry(menu->menuAction());
        menu->popup(form.menuBar()->mapToGlobal(at.bottomLeft()));
        shots.Settle();
        const QRect r(form.mapToGlobal(QPoint(0, 0)), QSize(form.width(), 420));
        QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).save(shots.PictureOf(file));
        menu->hide();
        shots.Settle();
    }

    TColor dialog(form.Code->EditorOptions, form.Project, shots.Chinese(), &form);
    dialog.Applied = [&form] { form.Code->ApplyEditorOptions(); };
    dialog.Prepare();
    dialog.ElementS->setCurrentRow(2);
    dialog.show();
    dialog.move(40, 40);
    shots.Settle();
    shots.Save(dialog, "editor-options");
    dialog.Finish(false);

    // The two list windows on their own, wide enough for every column.
    for (auto [tag, name] : {std::pair{int(TagBreakpoints), "breakpoints"}, std::pair{int(TagBookmarks), "bookmarks"}}) {
        QDockWidget *dock = form.View(tag);
        dock->setFloating(true);
        dock->resize(820, 150);
        dock->move(60, 60);
        shots.Settle();
        shots.Save(*dock, QString("list-") + name);
        dock->setFloating(false);
    }

    // The disassemble-to-file dialog as File > Disassemble offers it after the build.
    form.DisassembleExec = [&](TDisAsm &d) {
        d.show();
        d.move(40, 40);
        shots.Settle();
        shots.Save(d, "disassemble");
        return false;
    };
    form.ActionOf("Disassemble1")->trigger();
    w->Memo1()->Core().SetModified(false);
    SessionOf(form.Debug).State().RunRequested = 0;
    return 0;
}
