// Screenshots of the code views for a person to look at: a source window of
// an sdcc C program stopped at a breakpoint in the simulator, the
// disassembly window at the stop, and the breakpoint and bookmark lists.
// scripts/screenshots.sh runs it under Xvfb.
//
//   codeviews_screenshots OUTPUT-FOLDER
#include "CodeViewSession.h"
#include "support/ScreenshotProgram.h"

#include <QApplication>

#include <iostream>

int main(int argc, char **argv)
{
    using namespace orlo;
    QApplication app(argc, argv);
    const test::TScreenshotProgram shots(argc, argv, "codeviews_screenshots", "codeviews");
    if (!shots.Ok())
        return shots.Usage();

    test::TCodeViewSession cv;
    if (!cv.Ok()) {
        std::cerr << "codeviews_screenshots: sdcc or the load failed: " << cv.p.Error << "\n";
        return 1;
    }
    auto &sim = cv.sim;
    auto &views = cv.views;
    views.OpenSource("prog.c", 1, 1, -1);
    TSRCForm *w = views.ActiveSource();
    for (int line : {8, 16}) {
        w->Memo1()->GotoLineCol(line, 1);
        w->ToggleBreakPoint();
    }
    w->Memo1()->GotoLineCol(6, 1);
    w->Memo1()->Core().SetBookmark(6, 1);
    w->BookmarkChanged(6, 1, 0);
    w->Memo1()->Core().SetBookmark(19, 2);
    w->BookmarkChanged(19, 2, 0);
    auto stop = [&] { cv.Stop(); };
    views.ResetBtnClick();
    stop();
    views.RunBtnClick(); // stops on line 8, first pass of the loop
    stop();
    views.RunBtnClick();
    stop();
    views.RunBtnClick();
    stop();
    views.RunBtnClick(); // line 16
    stop();
    w->resize(720, 420);
    w->move(0, 0);
    QApplication::processEvents();
    w->Memo1()->setFocus();
    w->Memo1()->GotoLineCol(16, 7);
    w->CaretStep(16, 7);
    shots.Settle();
    // The hint is a window of its own: the picture is taken from the screen.
    shots.GrabScreen(*w, "source-stopped");

    TDASMForm *d = views.OpenDasmWindow();
    d->resize(720, 420);
    d->ShowDasmAt(uint16_t(sim.State().TargetPC.load()), true);
    views.Lists().ToggleDasmBreak(sim.State().TargetPC.load() + 2);
    QApplication::processEvents();
    shots.Save(*d, "disassembly");

    TBRKForm *b = views.BreakListWindow();
    b->RefreshList();
    b->resize(900, 160);
    b->show();
    QApplication::processEvents();
    shots.Save(*b, "breakpoints");
    TMRKForm *m = views.BookListWindow();
    m->RefreshList();
    m->resize(900, 160);
    m->show();
    QApplication::processEvents();
    shots.Save(*m, "bookmarks");
    w->Memo1()->Core().SetModified(false);
    return 0;
}
