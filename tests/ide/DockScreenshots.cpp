// The dock framework for a person to look at: a main window with a left
// panel, a floating tab host and a floating conjoin host, their caption
// strips active and grey (scripts/screenshots.sh runs it under Xvfb with
// ORLO_LANG=en and zh).
//
//   dock_screenshots OUTPUT-FOLDER
#include "ide/forms/DockHost.h"
#include "support/ScreenshotProgram.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <iostream>

using namespace orlo;

int main(int argc, char **argv)
{
    const test::TScreenshotProgram shots(argc, argv, "dock_screenshots", "dock", test::TScreenshotProgram::LanguageLast);
    if (!shots.Ok())
        return shots.Usage();
    const bool zh = shots.Chinese();
    QApplication app(argc, argv);
    QApplication::setFont(QFont("DejaVu Sans", 9));
    QMainWindow main;
    main.setWindowTitle("OrloSTC");
    main.setCentralWidget(new QPlainTextEdit(";  main.asm\n        MOV A,#12H\n"));
    main.resize(900, 560);
    TDockFramework fw(&main);
    if (zh) {
        QFont f = fw.PanelPro.Font;
        f.setFamilies({"Arial", "WenQuanYi Micro Hei"});
        fw.PanelPro.Font = f;
    }
    auto view = [&](const char *en, const char *cn, int tag) {
        auto *v = new TDockBase(QString::fromUtf8(zh ? cn : en), tag, fw, &main);
        v->setObjectName(en);
        auto *t = new QPlainTextEdit(QString::fromUtf8(zh ? cn : en));
        v->setWidget(t);
        main.addDockWidget(Qt::LeftDockWidgetArea, v);
        return v;
    };
    TDockBase *project = view("Project", "工程", 8);
    TDockBase *regs = view("Registers", "寄存器", 4);
    main.splitDockWidget(project, regs, Qt::Vertical);
    TDockBase *m1 = view("Memory 1", "存储器 1", 1);
    TDockBase *m2 = view("Memory 2", "存储器 2", 2);
    TDockBase *watch = view("Watch", "观察", 9);
    TDockBase *sfr = view("SFR", "特殊功能寄存器", 5);
    TDockBase *bp = view("Breakpoints", "断点", 10);
    for (TDockBase *v : {m1, m2, watch, sfr, bp}) {
        v->setFloating(true);
        v->resize(320, 220);
    }
    main.show();
    fw.Activated(project);
    QApplication::processEvents();
    // A tab host of three memory/watch views, a conjoin host of two.
    fw.DropOn(m1, m2, QPoint(m1->width() / 2, m1->height() / 2));
    fw.DropOn(m2->Host(), watch, QPoint(m1->width() / 2, m1->height() / 2));
    fw.DropOn(sfr, bp, QPoint(sfr->width() - 5, sfr->height() / 2));
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    shots.Save(main, "panel");
    for (TDockHost *h : fw.Hosts()) {
        h->resize(h->Kind() == TDockHost::ConjoinHost ? 560 : 360, 240);
        fw.Activated(h->Kind() == TDockHost::ConjoinHost ? sfr : m1);
        for (int i = 0; i < 10; ++i)
            QApplication::processEvents();
        shots.Save(*h, h->Kind() == TDockHost::ConjoinHost ? "conjoinhost" : "tabhost");
    }
    return 0;
}
