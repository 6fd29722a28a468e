// The main window's window mechanics for a person to look at: two source
// windows maximised (their buttons at the right end of the menu bar, the
// source tabs above), a tab host and a conjoin host of the main window's
// views (scripts/screenshots.sh runs it under Xvfb with ORLO_LANG=en and zh).
//
//   mechanics_screenshots OUTPUT-FOLDER
#include "support/EventWait.h"
#include "ide/DemoProject.h"
#include "ide/forms/DockHost.h"
#include "ide/forms/MainForm.h"
#include "support/IdeDebugAccess.h"
#include "support/TestSupport.h"
#include "ScreenshotForm.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <iostream>

using namespace orlo;

int main(int argc, char **argv)
{
    test::TScreenshotMain frame(argc, argv, "mechanics_screenshots");
    const test::TScreenshotProgram &shots = frame.Shots;
    if (!shots.Ok())
        return shots.Usage();
    const std::string project = frame.DemoProject("mechanics");
    if (project.empty())
        return 1;
    const std::string dir = shots.Under("mechanics-" + shots.Lang() + "/");
    test::WriteFileText(dir + "TIMER.ASM", "; timer 0 interrupt\n\tORG 000BH\n\tCPL P1.0\n\tRETI\n");
    const auto shown = frame.Form(project, QSize(1100, 700));
    TMANForm &form = *shown;
    form.OpenSubForm(TagProject);
    form.OpenSubForm(TagMessages);
    form.OpenSource(dir + "TIMER.ASM", 1, 1, -1);
    form.OpenSource(form.Project.ProjectDir + DemoSourceName, 1, 1, -1);
    form.MDIHost->activeSubWindow()->showMaximized();
    test::RunEventsUntil([] { return false; }, 300);
    shots.Save(form, "maximised");

    // The breakpoint and bookmark lists as a tab host, the SFR and trace
    // views as a conjoin host.
    TDockFramework &fw = form.Docks();
    const int tags[] = {TagBreakpoints, TagBookmarks, TagSfr, TagTrace};
    for (size_t i = 0; i < 4; ++i) {
        QDockWidget *v = form.View(tags[i]);
        v->setFloating(true);
        v->show();
        v->setGeometry(80 + int(i) * 260, 120, 380, 240);
    }
    test::RunEventsUntil([] { return false; }, 200);
    QWidget *brk = form.View(TagBreakpoints), *sfr = form.View(TagSfr);
    fw.DropOn(brk, form.View(TagBookmarks), QPoint(brk->width() / 2, brk->height() / 2));
    fw.DropOn(sfr, form.View(TagTrace), QPoint(sfr->width() - 5, sfr->height() / 2));
    fw.Activated(dynamic_cast<TDockBase *>(form.View(TagTrace)));
    test::RunEventsUntil([] { return false; }, 300);
    for (TDockHost *h : fw.Hosts()) {
        const bool conjoin = h->Kind() == TDockHost::ConjoinHost;
        h->resize(conjoin ? 760 : 400, 260);
        test::RunEventsUntil([] { return false; }, 200);
        shots.Save(*h, conjoin ? "conjoinhost" : "tabhost");
    }
    SessionOf(form.Debug).State().RunRequested = 0;
    return 0;
}
