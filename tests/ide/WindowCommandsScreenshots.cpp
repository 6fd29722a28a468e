// The main window's Help and Window menus, the source window's popup and a
// freshly opened DATA view, over the demo project in simulator mode
// (scripts/screenshots.sh runs it under Xvfb with ORLO_LANG=en and zh).
//
//   ide_window_screenshots OUTPUT-FOLDER
#include "editor/forms/SourceWindow.h"
#include "editor/forms/TextEditor.h"
#include "ide/DemoProject.h"
#include "ide/forms/MainForm.h"
#include "support/EventWait.h"
#include "ScreenshotForm.h"

#include "common/Messages.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>

#include <iostream>

using namespace orlo;

int main(int argc, char **argv)
{
    test::TScreenshotMain frame(argc, argv, "ide_window_screenshots");
    const test::TScreenshotProgram &shots = frame.Shots;
    if (!shots.Ok())
        return shots.Usage();
    const auto shown = frame.DemoForm("demo-window", QSize(1000, 700));
    if (!shown)
        return 1;
    TMANForm &form = *shown;
    test::RunEventsUntil([] { return false; }, 300);

    form.OpenSource(form.Project.ProjectDir + DemoSourceName, 1, 1, -1);
    test::RunEventsUntil([] { return false; }, 200);
    for (auto [name, file] : {std::pair{"Help1", "helpmenu"}, std::pair{"View1", "windowmenu"}}) {
        QMenu *m = form.findChild<QMenu *>(name);
        if (!m)
            continue;
        m->popup(form.mapToGlobal(QPoint(10, 30)));
        test::RunEventsUntil([] { return false; }, 300);
        shots.Save(*m, file);
        m->hide();
    }
    if (TSRCForm *s = form.ActiveSource()) {
        emit s->ActiveEditor()->customContextMenuRequested(QPoint(80, 40));
        test::RunEventsUntil([] { return false; }, 300);
        shots.Save(*s->PopupMenu(), "sourcepopup");
        s->PopupMenu()->hide();
    }
    form.OpenSubForm(TagData);
    test::RunEventsUntil([] { return false; }, 500);
    shots.Save(form, "dataview");

    // The peripheral windows opened one after another from their menu: each
    // beside the ones open already, on the screen.
    for (const char *item : {"Ports", "T0", "T1", "T2", "Serial", "Interrupt"})
        if (QAction *a = form.findChild<QAction *>(item)) {
            a->trigger();
            test::RunEventsUntil([] { return false; }, 200);
        }
    const QString screen = shots.PictureOf("peripherals");
    if (QGuiApplication::primaryScreen()->grabWindow(0).save(screen))
        std::cout << screen.toStdString() << "\n";

    // The box a changed emulator option shows before the target's reset.
    QMessageBox reset(QMessageBox::Information, QString::fromStdString(GetMessageText(132, shots.Chinese())),
                      QString::fromStdString(GetMessageText(2240, shots.Chinese())), QMessageBox::Ok);
    reset.show();
    test::RunEventsUntil([] { return false; }, 300);
    shots.Save(reset, "optionsreset");
    return 0;
}
