// The main window's command dialogs for a person to look at: the
// find-in-files dialog, the find and replace boxes, the program-kind dialog,
// the copy-project dialog, the object-file dialog of "Load object as...", the
// warnings of a damaged HEX file loaded with it in the message window, the
// connect's information box, the File menu, the question before a save
// over a file changed outside the IDE, the project's questions (save
// changes, a save that failed, a file another program wrote), the boxes of
// a backup that could not be written and of one that a save cut short
// left (in its middle, at its very end, and where the text of the cut save
// was kept), and a Make that refuses to write its HEX file over its source,
// over the demo project in
// simulator mode (scripts/screenshots.sh runs it under Xvfb with ORLO_LANG=en
// and zh).
//
//   ide_commands_screenshots OUTPUT-FOLDER
#include "common/forms/ModalRunner.h"
#include "common/forms/QtPrompt.h"
#include "ide/DemoProject.h"
#include "ide/forms/FindReplace.h"
#include "ide/forms/MainAnalyser.h"
#include "ide/forms/MainForm.h"
#include "ide/forms/MainSource.h"
#include "ide/forms/MessageForm.h"
#include "debuginfo/forms/WatchWindow.h"
#include "support/EventWait.h"
#include "LoadObjectAnswer.h"
#include "ScreenshotForm.h"
#include "toolchain/forms/CopyForm.h"
#include "support/FileFaults.h"
#include "support/TestSupport.h"
#include "builder/forms/FindTF.h"
#include "views/forms/BlockDialogs.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QCheckBox>
#include <QMenu>
#include <QTreeWidget>
#include <filesystem>
#include <QMessageBox>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>
#include <iostream>

using namespace orlo;

int main(int argc, char **argv)
{
    test::TScreenshotMain frame(argc, argv, "ide_commands_screenshots");
    const test::TScreenshotProgram &shots = frame.Shots;
    if (!shots.Ok())
        return shots.Usage();
    const std::string project = frame.DemoProject("demo-commands");
    if (project.empty())
        return 1;
    const auto shown = frame.Form(project, QSize(1000, 700));
    TMANForm &form = *shown;
    test::RunEventsUntil([] { return false; }, 300);

    // Each modal dialog is pictured instead of being run.
    auto picture = [&](const std::string &name) {
        return [&, name](QDialog &d) {
            d.show();
            d.adjustSize();
            test::RunEventsUntil([] { return false; }, 200);
            shots.Save(d, QString::fromStdString(name));
            d.hide();
            return int(QDialog::Rejected);
        };
    };
    {
        ScopedModalRunner r(picture("findinfiles"));
        form.FindTF1Click();
    }
    {
        ScopedModalRunner r(picture("lakind"));
        form.ActionOf("LASetBtn")->trigger();
    }
    {
        ScopedModalRunner r(picture("copyproject"));
        form.Copyproject1Click();
    }
    {
        ScopedModalRunner r(picture("loadobject"));
        form.LoadOBJas1Click();
    }
    {
        // A HEX file with a line that is not a record and no end record:
        // loaded, with a warning for each in the message window.
        const std::string hex = (std::filesystem::path(project).parent_path() / "DAMAGED.HEX").string();
        std::ofstream(hex, std::ios::binary) << ":03010000020100F9\r\n; a note\r\n:0201030074F591\r\n";
        ScopedModalRunner r([&](QDialog &d) { return test::AnswerLoadHexAs(d, hex); });
        form.LoadOBJas1Click();
        if (TMessageF *messages = form.findChild<TMessageF *>())
            messages->Tree()->expandAll();
        test::RunEventsUntil([] { return false; }, 300);
        shots.Save(form, "damagedhex");
    }
    {
        // The information box of a connect (the simulator's here).
        ScopedModalRunner r(picture("connectinfo"));
        form.ConnectEmulator(false);
    }
    if (QMenu *file = form.findChild<QMenu *>("File1")) {
        file->popup(form.mapToGlobal(QPoint(10, 30)));
        test::RunEventsUntil([] { return false; }, 300);
        shots.Save(*file, "filemenu");
        file->hide();
    }
    // The find and replace boxes are modeless.
    form.OpenSource(form.Project.ProjectDir + DemoSourceName, 1, 1, -1);
    form.Find1Click();
    form.FindDialog->adjustSize();
    test::RunEventsUntil([] { return false; }, 200);
    shots.Save(*form.FindDialog, "find");
    form.FindDialog->hide();
    form.Replace1Click();
    form.ReplaceDialog->adjustSize();
    test::RunEventsUntil([] { return false; }, 200);
    shots.Save(*form.ReplaceDialog, "replace");
    form.ReplaceDialog->hide();

    // The views after a switch into the pictures' language from the other
    // one (Help > Chinese), and a good Make's line in the status bar.
    form.SetLanguage(!shots.Chinese());
    for (const char *name : {"Watch1", "CPU1", "Trace1", "BreakPoints1"})
        form.ActionOf(name)->trigger();
    if (QAction *chinese = form.findChild<QAction *>("Chinese1")) {
        chinese->setChecked(form.Chinese());
        chinese->trigger();
    }
    form.ActionOf("MakeBtn")->trigger();
    test::RunEventsUntil([] { return false; }, 500);
    shots.Save(form, "languageswitch");
    if (TWatchForm *watch = form.Code->Watch()) {
        QMenu *popup = watch->BuildPopupMenu(nullptr);
        popup->popup(form.mapToGlobal(QPoint(200, 200)));
        test::RunEventsUntil([] { return false; }, 300);
        shots.Save(*popup, "watchpopup");
        popup->hide();
        watch->InspectF->OpenWatchDialog(nullptr, "R7", false, false);
        watch->InspectF->show();
        test::RunEventsUntil([] { return false; }, 300);
        shots.Save(*watch->InspectF, "editwatch");
        watch->InspectF->hide();
    }
    if (QMenu *peripherals = form.findChild<QMenu *>("Peripherals")) {
        peripherals->popup(form.mapToGlobal(QPoint(300, 30)));
        test::RunEventsUntil([] { return false; }, 300);
        shots.Save(*peripherals, "peripheralsmenu");
        peripherals->hide();
    }
    {
        // Save over a file changed outside: the real question box, pictured
        // and then closed with Escape (nothing written).
        const std::string source = form.Project.ProjectDir + DemoSourceName;
        form.OpenSource(source, 1, 1, -1);
        if (TSRCForm *w = form.ActiveSource())
            w->Memo1()->Core().InsertText("; edited\n");
        std::ofstream(source, std::ios::app) << "; from outside\n";
        TQtPrompt qt(&form);
        ScopedPrompt real(qt);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            poll.stop();
            test::RunEventsUntil([] { return false; }, 300);
            shots.Save(*box, "outsidechange");
            box->reject();
        });
        poll.start(50);
        form.SaveFile1Click();
    }
    {
        // The project's questions, the real boxes pictured: Close project
        // over a changed project answered Yes, its save failing on a full
        // disk (closed with Escape: the project stays open), and Save
        // project over a file that another program wrote (Escape).
        const std::string prj = form.Project.ProjectPath();
        form.Project.ProjectModified = true;
        TQtPrompt qt(&form);
        ScopedPrompt real(qt);
        std::deque<std::string> names{"projectchanged", "projectnotsaved", "projectoutside"};
        QMessageBox *seen = nullptr;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || box == seen || names.empty())
                return;
            seen = box;
            test::RunEventsUntil([] { return false; }, 300);
            shots.Save(*box, QString::fromStdString(names.front()));
            if (names.front() == "projectchanged" && box->button(QMessageBox::Yes))
                box->button(QMessageBox::Yes)->click();
            else
                box->reject();
            names.pop_front();
        });
        poll.start(50);
        {
            test::ScopedFileFaults full(1, ENOSPC, true, std::filesystem::path(prj).filename().string());
            form.Closeproject2();
        }
        const auto stamp = std::filesystem::last_write_time(prj);
        const std::string bytes = test::ReadFileText(prj);
        test::WriteFileText(prj, bytes);
        std::filesystem::last_write_time(prj, stamp + std::chrono::seconds(5));
        form.SaveProjectAS1Click();
    }
    {
        // (The project's questions above left it changed and not saved;
        // nothing more of it is pictured.)
        form.Project.ProjectModified = false;
        // The boxes of the saves that keep what the user had: a backup that
        // could not be written (a good save's warning), and a backup that a
        // save cut short left beside a file, offered at its open and named
        // before its save. Each real box pictured, then answered No or OK.
        const std::filesystem::path dir = std::filesystem::path(project).parent_path();
        TQtPrompt qt(&form);
        ScopedPrompt real(qt);
        const std::string kept = (dir / "KEPT.ASM").string();
        std::ofstream(kept) << "; kept\n";
        std::ofstream(kept + ".BAK") << "; older\n";
        std::filesystem::permissions(kept + ".BAK", std::filesystem::perms::owner_read);
        form.OpenSource(kept, 1, 1, -1);
        if (TSRCForm *w = form.ActiveSource()) {
            w->Memo1()->Core().MakeBackup = true;
            w->Memo1()->Core().InsertText("; edited\n");
        }
        test::PictureFirstBox(shots, "backupnotwritten", [&] { form.SaveFile1Click(); });
        // A backup of a writer that has ended: a process that is gone.
        const pid_t gone = fork();
        if (gone == 0)
            _exit(0);
        waitpid(gone, nullptr, 0);
        const std::string cut = (dir / "CUT.ASM").string();
        std::ofstream(cut) << "; new text; old text\n";
        std::ofstream((dir / (".CUT.ASM.orlo-backup-" + std::to_string(gone) + "-Ab12Cd")).string()) << "; old\n";
        test::PictureFirstBox(shots, "leftbackupopen", [&] { form.OpenSource(cut, 1, 1, -1); });
        const std::string later = (dir / "LATER.ASM").string();
        std::ofstream(later) << "; new text; old text\n";
        form.OpenSource(later, 1, 1, -1);
        std::ofstream((dir / (".LATER.ASM.orlo-backup-" + std::to_string(gone) + "-Ab12Cd")).string()) << "; old\n";
        if (TSRCForm *w = form.ActiveSource())
            w->Memo1()->Core().InsertText("; edited\n");
        test::PictureFirstBox(shots, "leftbackupsave", [&] { form.SaveFile1Click(); });
        // A save cut at its very end: the file holds what the writer's
        // temporary file holds; the box offers to keep the file as it is.
        const std::string ended = (dir / "ENDED.ASM").string();
        std::ofstream(ended) << "; new text\n";
        std::ofstream((dir / (".orlo-" + std::to_string(gone) + "-Ef34Gh")).string()) << "; new text\n";
        std::ofstream((dir / (".ENDED.ASM.orlo-backup-" + std::to_string(gone) + "-Ef34Gh")).string()) << "; old\n";
        test::PictureFirstBox(shots, "finishedsave", [&] { form.OpenSource(ended, 1, 1, -1); });
        // The old text put back over a cut save: the text that save was
        // writing is kept beside the file, and the box says where.
        const std::string undone = (dir / "UNDONE.ASM").string();
        std::ofstream(undone) << "; new text; old text\n";
        std::ofstream((dir / (".orlo-" + std::to_string(gone) + "-Ij56Kl")).string()) << "; new text\n";
        std::ofstream((dir / (".UNDONE.ASM.orlo-backup-" + std::to_string(gone) + "-Ij56Kl")).string()) << "; old\n";
        {
            // Yes to the offer; then each box that tells what was kept
            // beside the file (the new text, the text the file held).
            QTimer poll;
            int boxes = 0;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                if (!box || box->property("answered").toBool())
                    return;
                box->setProperty("answered", true);
                if (boxes++ == 0) {
                    box->button(QMessageBox::Yes)->click();
                    return;
                }
                test::RunEventsUntil([] { return false; }, 300);
                shots.Save(*box, boxes == 2 ? QString("newtextkept") : QString("newtextkept-%1").arg(boxes - 1));
                box->accept();
            });
            poll.start(50);
            form.OpenSource(undone, 1, 1, -1);
            poll.stop();
        }
        // A Make whose HEX file is a link to its source: refused, in the
        // message window.
        form.Project.ProjectSettings.AutoHex = 1;
        std::filesystem::remove(dir / "DEMO.HEX");
        std::filesystem::create_symlink(DemoSourceName, dir / "DEMO.HEX");
        // (The edits of the boxes above stay unsaved: the Make's save of
        // the windows would ask about them again.)
        for (const std::string &edited : {later, form.Project.ProjectDir + DemoSourceName})
            if (TSRCForm *w = form.FindSource(edited))
                w->SetModified(false);
        form.OpenSource(form.Project.ProjectDir + DemoSourceName, 1, 1, -1);
        form.ActionOf("Make1")->trigger();
        test::RunEventsUntil([&] { return form.Messages.BuildFailed && form.Debug.Control()->IsIdle(); }, 30000);
        form.OpenSubForm(TagMessages);
        if (TMessageF *messages = form.findChild<TMessageF *>())
            messages->Tree()->expandAll();
        test::RunEventsUntil([] { return false; }, 300);
        shots.Save(form, "makerefused");
        std::filesystem::remove(dir / "DEMO.HEX");
    }
    return 0;
}
