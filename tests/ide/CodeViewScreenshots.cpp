// The source and disassembly windows' popups for a person to look at: the
// source popup opened by a right click on a line, the tab row with the
// disassembly window's tab, and that tab's own popup.
// scripts/screenshots.sh runs it under Xvfb with ORLO_LANG=en and zh.
//
//   code_view_screenshots OUTPUT-FOLDER
#include "ScreenshotForm.h"

#include "editor/forms/DasmWindow.h"
#include "editor/forms/SourceWindow.h"
#include "editor/forms/TextEditor.h"
#include "ide/forms/MainSource.h"
#include "ide/forms/MdiTabs.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTabBar>

#include <iostream>

using namespace orlo;

int main(int argc, char **argv)
{
    test::TScreenshotMain frame(argc, argv, "code_view_screenshots");
    const test::TScreenshotProgram &shots = frame.Shots;
    if (!shots.Ok())
        return shots.Usage();
    const auto owner = frame.DemoForm("code-views", QSize(1000, 640));
    if (!owner)
        return 1;
    TMANForm &form = *owner;
    form.OpenSource(form.Project.ProjectDir + DemoSourceName, 1, 1, -1);
    form.OpenSubForm(TagDisassembly);
    TSRCForm *w = form.ActiveSource() ? form.ActiveSource() : form.FindSource(form.Project.ProjectDir + DemoSourceName);
    TDASMForm *d = form.Code->Views().DasmWindow();
    if (!w || !d) {
        std::cerr << "code_view_screenshots: the windows did not open\n";
        return 1;
    }
    form.MDIHost->tileSubWindows();
    shots.Settle();
    shots.Save(form, "code-view-tabs");

    // A right click on line 12 of the source window.
    TOvcTextFileEditor *memo = w->Memo1();
    memo->SetTopLine(1);
    memo->GotoLineCol(4, 1);
    const QPoint at(memo->LeftMargin() + 12 * memo->CharWidth(), 11 * memo->LineHeight() + memo->LineHeight() / 2);
    w->CaretStep(12, 13, at);
    w->PopupAt(memo->viewport()->mapToGlobal(at));
    shots.Settle();
    shots.GrabScreen(form, "code-view-source-popup");
    w->PopupMenu()->close();
    shots.Settle();

    // A right click on the disassembly window's tab.
    QTabBar *tabs = form.MdiTabs->HostTab();
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == "Disassembly") {
            form.MdiTabs->HostTabMouseUp(tabs->tabRect(i).center());
            break;
        }
    shots.Settle();
    shots.GrabScreen(form, "code-view-tab-popup");
    d->PopupMenu()->close();
    shots.Settle();
    return 0;
}
