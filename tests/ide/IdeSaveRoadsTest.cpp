// Every road that writes what the user made, in the real main window: the
// writers under a failing disk (the file stays whole, nothing is left beside
// it, the user is told), opening another project over modified windows, a
// refused reload followed by a save, a reload of a split window, a Make
// whose save or output fails, a folder that cannot be written, two
// programs on one project, the project's own changes at Close project,
// Open project and Exit, a project save that fails, a Make whose outputs
// are links to its source, a save that changes only the typed line, the
// backups of the "Backup file" option, and a save cut short by a kill.
#include "IdeBench.h"
#include "debuginfo/regdefs/RegisterEditing.h"
#include "editor/forms/DisasmDialog.h"
#include "editor/forms/SourceWindow.h"
#include "ide/forms/FindReplace.h"
#include "ide/forms/MainSource.h"
#include "ide/forms/MessageForm.h"
#include "toolchain/forms/ProjectWindow.h"
#include "support/ChildTest.h"
#include "support/FileFaults.h"
#include "common/AtomicFile.h"
#include "common/LeftBackups.h"
#include "common/forms/ModalRunner.h"
#include "ide/CommonState.h"
#include "ide/MessageList.h"
#include "ide/ProjectDesktop.h"
#include "ide/forms/IdeMain.h"
#include "support/MessageBoxAnswer.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDockWidget>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>

namespace orlo {
namespace {

namespace fs = std::filesystem;
using test::ScopedFileFaults;
using test::TIdeBench;

void Activate()
{
    QEvent e(QEvent::ApplicationActivate);
    QApplication::sendEvent(qApp, &e);
}

void AppendOutside(const std::string &file, const std::string &line) { std::ofstream(file, std::ios::app) << line; }


std::set<std::string> NamesIn(const fs::path &dir)
{
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

std::string Listed(const std::set<std::string> &names)
{
    std::string s;
    for (const auto &n : names)
        s += n + " ";
    return s;
}

// How many prompts of a kind ("message", "ask", "file") hold text.
size_t Prompts(const TIdeBench &b, const std::string &what, const std::string &text)
{
    size_t n = 0;
    for (const auto &r : b.prompt.records)
        n += r.what == what && r.text.find(text) != std::string::npos;
    return n;
}

// The MDI frame of the source window of file.
QMdiSubWindow *Frame(TMANForm &f, const std::string &file)
{
    for (QMdiSubWindow *w : f.MDIHost->subWindowList())
        if (TSRCForm *s = TMainCodeViews::SourceOf(w); s && s->FileName() == file)
            return w;
    return nullptr;
}

std::string SaveChangesQuestion(const std::string &file) { return FillMessageText(GetMessageText(798, false), file); }

// A second project beside the demo: OTHER.PRJ with OTHER.ASM.
std::string OtherProject(TIdeBench &b)
{
    std::string error;
    const std::string p = WriteAsmProject((b.dir / "other").string(), "OTHER.PRJ", "OTHER.ASM", "\tNOP\n\tEND\n", error);
    EXPECT_FALSE(p.empty()) << error;
    return p;
}

// The main window on the demo project, with OTHER.PRJ beside it and the
// demo's source open: that source's window (null when it did not open).
TSRCForm *StartWithOther(TIdeBench &b, std::string &project, std::string &other, std::string &source)
{
    project = b.DemoProject();
    other = OtherProject(b);
    source = (fs::path(project).parent_path() / DemoSourceName).string();
    TMANForm &f = b.Start(true, project);
    f.OpenSource(source, 1, 1, -1);
    return f.FindSource(source);
}

// Every writer, with a write, fsync, rename or truncate of its file failing
// at the first, a middle and the last call: the file holds what it held
// before, whole; no temporary file or backup is left beside it; the user is
// told the file and the failure.
TEST(IdeSaveRoads, EveryWriterKeepsItsFileWholeWhenTheDiskFails)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const fs::path dir = fs::path(project).parent_path();
    TMANForm &f = b.Start(true, project, true);
    const std::string source = (dir / "SAVE.ASM").string(), linked = (dir / "LINKED.ASM").string(),
                      saveAs = (dir / "SAVEAS.ASM").string();
    test::WriteFileText(source, "; save\n");
    test::WriteFileText(linked, "; linked\n");
    fs::create_hard_link(linked, dir / "LINKED.LNK");
    test::WriteFileText(saveAs, "; the file saved over\n");
    ASSERT_TRUE(b.Make());
    // Types into the window of file (opened when needed).
    auto typeInto = [&](const std::string &file) {
        if (!f.FindSource(file))
            f.OpenSource(file, 1, 1, -1);
        TSRCForm *w = f.FindSource(file);
        EXPECT_TRUE(w);
        if (w)
            QTest::keyClicks(w->ActiveEditor(), "; more ");
        return w;
    };
    std::string regError;
    // Make from the menu; the build's own refresh is waited for.
    auto make = [&] {
        f.ActionOf("Make1")->trigger();
        EXPECT_TRUE(b.WaitFor([&] {
            return f.Debug.Control()->IsIdle() && f.Debug.State().RefreshState == RefreshIdle;
        }));
    };
    struct Row {
        const char *name;
        fs::path target;
        std::function<void()> prepare; // the change that the write takes to the disk
        std::function<void()> act;     // the user's command
    };
    const std::vector<Row> rows = {
        {"editor save", source, [&] { typeInto(source); },
         [&] { QTest::keyClick(f.FindSource(source)->ActiveEditor(), Qt::Key_F2); }},
        {"editor save of a hard-linked file", linked, [&] { typeInto(linked); },
         [&] { QTest::keyClick(f.FindSource(linked)->ActiveEditor(), Qt::Key_F2); }},
        {"save as", saveAs,
         [&] {
             // The window that a good save as left on the file goes.
             if (QMdiSubWindow *done = Frame(f, saveAs)) {
                 f.FindSource(saveAs)->SetModified(false);
                 delete done;
             }
             typeInto(source);
             b.prompt.textAnswers.push_back(saveAs);
             b.prompt.buttonAnswers.push_back(BtnYes); // overwrite it
         },
         [&] {
             f.MDIHost->setActiveSubWindow(Frame(f, source));
             f.ActionOf("SaveFileas1")->trigger();
         }},
        {"HEX output", dir / "DEMO.HEX", [&] { f.Project.ProjectSettings.AutoHex = 1; }, make},
        {"binary output", dir / "DEMO.BIN", [&] { f.Project.ProjectSettings.AutoBin = 1; }, make},
        {"project file", dir / "DEMO.PRJ",
         [&] {
             f.Project.ProjectSettings.FillValue ^= 1;
             f.Project.ProjectModified = true;
         },
         [&] { f.ActionOf("SaveProjectAS1")->trigger(); }},
        {"desktop file", DesktopFileName(dir.string() + "/", "DEMO.PRJ"), [] {},
         [&] { f.ActionOf("SaveProjectAS1")->trigger(); }},
        {"layout file", f.Paths.LayoutFileName, [] {}, [&] { f.SaveIDE(); }},
        {"register export", dir / "REGS.H", [] {},
         [&] {
             TRegisterDefState regs;
             regError.clear();
             WriteDefineFile(dir / "REGS.H", regs, "AT89C51", TDefineLanguage::C, &regError);
         }},
        {"disassembly export", dir / "DEMO.LST",
         [&] {
             f.DisassembleExec = [&](TDisAsm &d) {
                 d.FileEdit()->setText(QString::fromStdString((dir / "DEMO.LST").string()));
                 d.SetMode(0);
                 return true;
             };
         },
         [&] { f.ActionOf("Disassemble1")->trigger(); }},
    };
    const int errors[] = {ENOSPC, EIO, EFBIG};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string part = r.target.filename().string();
        // Once without a fault: the file is there and the calls are counted.
        r.prepare();
        int calls = 0;
        {
            ScopedFileFaults count(0, 0, false, part);
            r.act();
            calls = count.Calls();
        }
        b.prompt.buttonAnswers.clear();
        b.prompt.textAnswers.clear();
        ASSERT_TRUE(fs::exists(r.target));
        ASSERT_GE(calls, 2);
        const int positions[] = {1, (calls + 1) / 2, calls};
        for (int p = 0; p < 3; ++p) {
            SCOPED_TRACE("call " + std::to_string(positions[p]) + " of " + std::to_string(calls));
            r.prepare();
            const std::string before = test::ReadFileText(r.target);
            const auto names = NamesIn(r.target.parent_path());
            b.prompt.records.clear();
            f.Messages.ClearMessages();
            {
                ScopedFileFaults fault(positions[p], errors[p], false, part);
                r.act();
            }
            b.prompt.buttonAnswers.clear();
            b.prompt.textAnswers.clear();
            EXPECT_TRUE(test::ReadFileText(r.target) == before) << "the file is not what it was";
            EXPECT_EQ(Listed(NamesIn(r.target.parent_path())), Listed(names));
            const std::string told = Told(b) + regError;
            EXPECT_NE(told.find(r.target.string()), std::string::npos) << told;
            EXPECT_NE(told.find(std::strerror(errors[p])), std::string::npos) << told;
        }
    }
    EXPECT_EQ(test::ReadFileText(dir / "LINKED.LNK"), test::ReadFileText(linked));
}

// File > Open project and the Reopen list over a modified window ask as
// Save does: "save changes?" first, then (Yes) the questions of the File
// menu's Save. A cancel, or a save that could not be made (a read-only file
// not saved under another name, a full disk), keeps the window with its
// edits and the open project; the other project does not open.
TEST(IdeSaveRoads, OpeningAnotherProjectAsksBeforeItClosesModifiedWindows)
{
    enum Road { Menu, Reopen };
    enum Setup { OutsideLine, ReadOnly, DiskFull, Nothing };
    struct Case {
        const char *name;
        Road road;
        Setup setup;
        PromptButton save;    // to "save changes?"
        int outside;          // to the outside change: 1 overwrite, 3 cancel (-1: not asked)
        bool opened;          // the other project opened
        const char *onDisk;   // "typed", "outside" (the loaded text and the outside line), "loaded"
    };
    const Case cases[] = {
        {"outside line, save, cancel", Menu, OutsideLine, BtnYes, 3, false, "outside"},
        {"outside line, save, overwrite", Reopen, OutsideLine, BtnYes, 1, true, "typed"},
        {"outside line, do not save", Menu, OutsideLine, BtnNo, -1, true, "outside"},
        {"cancel", Reopen, Nothing, BtnCancel, -1, false, "loaded"},
        {"read-only file, save, not under another name", Reopen, ReadOnly, BtnYes, -1, false, "loaded"},
        {"full disk, save", Menu, DiskFull, BtnYes, -1, false, "loaded"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TIdeBench b;
        std::string project, other, source;
        TSRCForm *w = StartWithOther(b, project, other, source);
        ASSERT_TRUE(w);
        TMANForm &f = *b.form;
        const std::string loaded = test::ReadFileText(source);
        QTest::keyClicks(w->ActiveEditor(), "; typed ");
        if (c.setup == OutsideLine)
            AppendOutside(source, "; from outside\n");
        if (c.setup == ReadOnly)
            fs::permissions(source, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        const std::string before = test::ReadFileText(source);
        b.prompt.records.clear();
        b.prompt.buttonAnswers = {c.save};
        if (c.setup == ReadOnly)
            b.prompt.buttonAnswers.push_back(BtnNo); // not under another name
        if (c.outside >= 0)
            b.prompt.choiceAnswers = {c.outside};
        {
            ScopedFileFaults full(c.setup == DiskFull ? 1 : 0, ENOSPC, true, DemoSourceName);
            if (c.road == Menu) {
                b.prompt.textAnswers.push_back(other);
                f.ActionOf("OpenProject1")->trigger();
            } else {
                f.MRUProjectAdd(other);
                QMenu menu;
                f.FillReopenMenu(&menu);
                QAction *item = nullptr;
                for (QAction *a : menu.actions())
                    if (a->data().toString().toStdString() == other)
                        item = a;
                ASSERT_TRUE(item);
                item->trigger();
            }
        }
        EXPECT_EQ(Prompts(b, "message", SaveChangesQuestion(source)), 1u) << Told(b);
        EXPECT_EQ(Prompts(b, "ask", source), c.outside >= 0 ? 1u : 0u);
        EXPECT_EQ(f.Project.ProjectFileName, c.opened ? "OTHER.PRJ" : "DEMO.PRJ");
        if (c.opened) {
            EXPECT_EQ(f.FindSource(source), nullptr);
        } else {
            ASSERT_EQ(f.FindSource(source), w) << "the window was closed";
            EXPECT_TRUE(w->Modified());
            EXPECT_EQ(w->Memo1()->Core().GetLineText(1).substr(0, 8), "; typed ");
        }
        const std::string onDisk = test::ReadFileText(source);
        if (std::string(c.onDisk) == "typed")
            EXPECT_TRUE(onDisk.starts_with("; typed ") && onDisk.find("; from outside") == std::string::npos)
                << onDisk;
        else if (std::string(c.onDisk) == "outside")
            EXPECT_EQ(onDisk, loaded + "; from outside\n");
        else
            EXPECT_EQ(onDisk, before);
        if (c.setup == DiskFull) {
            EXPECT_NE(Told(b).find(std::strerror(ENOSPC)), std::string::npos) << Told(b);
        }
        fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write);
        if (!c.opened)
            w->SetModified(false);
    }
}

// A "No" to the reload question leaves the window's text standing for the
// version it was loaded from: F2 then asks before writing over the other
// program's text, and the reload question is not asked again for the same
// change.
TEST(IdeSaveRoads, ARefusedReloadStillGuardsTheNextSave)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const std::string file = (fs::path(project).parent_path() / "TWO.ASM").string();
    test::WriteFileText(file, "; loaded\n");
    TMANForm &f = b.Start(true, project);
    f.OpenSource(file, 1, 1, -1);
    TSRCForm *w = f.FindSource(file);
    ASSERT_TRUE(w);
    QWidget *editor = w->ActiveEditor();
    AppendOutside(file, "; from the other program\n");
    const std::string outside = test::ReadFileText(file);
    b.prompt.records.clear();
    b.prompt.buttonAnswers = {BtnNo};
    Activate();
    EXPECT_EQ(Prompts(b, "message", file + GetMessageText(1379, false)), 1u);
    Activate();
    EXPECT_EQ(Prompts(b, "message", file + GetMessageText(1379, false)), 1u) << "asked twice for one change";
    QTest::keyClicks(editor, "; typed ");
    b.prompt.choiceAnswers = {3}; // cancel
    QTest::keyClick(editor, Qt::Key_F2);
    EXPECT_EQ(Prompts(b, "ask", file), 1u) << Told(b);
    EXPECT_EQ(test::ReadFileText(file), outside);
    EXPECT_TRUE(w->Modified());
    b.prompt.choiceAnswers = {1}; // overwrite
    QTest::keyClick(editor, Qt::Key_F2);
    EXPECT_EQ(Prompts(b, "ask", file), 2u);
    EXPECT_EQ(test::ReadFileText(file), "; typed ; loaded\n");
    EXPECT_FALSE(w->Modified());
}

// Sends a drag of the mouse with the left button over w from one point to
// another (w's coordinates).
void Drag(QWidget *w, QPoint from, QPoint to)
{
    const QPointF g1 = w->mapToGlobal(QPointF(from)), g2 = w->mapToGlobal(QPointF(to));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(from), g1, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), g2, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(to), g2, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// A split window whose file is reloaded: the upper pane shows the new text
// too, and what is typed there marks the window modified and is saved.
TEST(IdeSaveRoads, AReloadReachesTheSplitPane)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const std::string file = (fs::path(project).parent_path() / "SPLIT.ASM").string();
    std::string text;
    for (int i = 1; i <= 40; ++i)
        text += "; line " + std::to_string(i) + "\n";
    test::WriteFileText(file, text);
    TMANForm &f = b.Start(true, project);
    f.resize(900, 700);
    f.OpenSource(file, 1, 1, -1);
    TSRCForm *w = f.FindSource(file);
    ASSERT_TRUE(w);
    Frame(f, file)->showMaximized();
    ASSERT_TRUE(b.WaitFor([&] { return w->height() > 300; }));
    // The splitter at the top, dragged down.
    QWidget *splitter = w->VSplitP();
    const QPoint at(splitter->width() / 2, 1);
    Drag(splitter, at, at + QPoint(0, 150));
    ASSERT_NE(w->SplitEditorA(), nullptr) << "no split";
    TOvcTextFileEditor *upper = w->SplitEditorA();
    EXPECT_EQ(upper->Core().GetLineText(1), "; line 1");
    // Changed outside, reloaded.
    test::WriteFileText(file, "; new text\n" + text);
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
    b.prompt.buttonAnswers = {BtnYes};
    Activate();
    EXPECT_EQ(w->Memo1()->Core().GetLineText(1), "; new text");
    EXPECT_EQ(upper->Core().GetLineText(1), "; new text") << "the split pane kept the old text";
    // Typed in the upper pane: the window is modified, and F2 saves it.
    upper->GotoLineCol(1, 1);
    QTest::keyClicks(upper, "; upper ");
    EXPECT_TRUE(w->Modified());
    QTest::keyClick(upper, Qt::Key_F2);
    EXPECT_TRUE(test::ReadFileText(file).starts_with("; upper ; new text")) << test::ReadFileText(file);
    EXPECT_FALSE(w->Modified());
}

// A Make whose source save or HEX write fails ends as failed: no success
// in the status bar, no execution point, the debug information not taken
// for loaded, and the message window says which file and why.
TEST(IdeSaveRoads, AMakeWhoseSaveOrOutputFailsEndsAsFailed)
{
    struct Case {
        const char *name;
        const char *file;
        bool typed;
    };
    const Case cases[] = {{"HEX file", "DEMO.HEX", false}, {"binary file", "DEMO.BIN", false},
                          {"source", DemoSourceName, true}};
    TIdeBench b;
    const TIdeBench::TDemoStart demo = b.StartOnDemoSource();
    const fs::path &dir = demo.dir;
    const std::string &source = demo.source;
    TMANForm &f = *demo.form;
    TSRCForm *w = demo.window;
    ASSERT_TRUE(w);
    const std::string success = GetMessageText(2550, false);
    auto make = [&] {
        f.ActionOf("Make1")->trigger();
        EXPECT_TRUE(b.WaitFor([&] {
            return f.Debug.Control()->IsIdle() && f.Debug.State().RefreshState == RefreshIdle;
        }));
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        f.Project.ProjectSettings.AutoHex = 1;
        f.Project.ProjectSettings.AutoBin = 1;
        b.prompt.records.clear();
        make();
        ASSERT_EQ(f.statusBar()->currentMessage().toStdString(), success) << Told(b);
        ASSERT_GT(w->ExecLine(), 0);
        if (c.typed) {
            w->Memo1()->GotoLineCol(1, 1);
            QTest::keyClicks(w->ActiveEditor(), "; typed ");
        }
        const fs::path target = dir / c.file;
        const std::string before = test::ReadFileText(target);
        b.prompt.records.clear();
        {
            ScopedFileFaults full(1, ENOSPC, true, c.file);
            make();
        }
        EXPECT_NE(f.statusBar()->currentMessage().toStdString(), success);
        EXPECT_TRUE(f.Messages.BuildFailed);
        EXPECT_EQ(f.Debug.State().DebugInfoLoaded, 0);
        EXPECT_EQ(w->ExecLine(), 0) << "the execution point is drawn";
        EXPECT_EQ(test::ReadFileText(target), before);
        const std::string told = Told(b);
        EXPECT_NE(told.find(target.string()), std::string::npos) << told;
        EXPECT_NE(told.find(std::strerror(ENOSPC)), std::string::npos) << told;
        if (c.typed) {
            EXPECT_NE(told.find(FillMessageText(GetMessageText(2568, false), source)), std::string::npos) << told;
            EXPECT_TRUE(w->Modified());
            QTest::keyClick(w->ActiveEditor(), Qt::Key_F2);
            EXPECT_FALSE(w->Modified());
        }
    }
}

// A file that may be written in a folder that may not: the save says so and
// offers Save as; the file in the folder stays as it was.
TEST(IdeSaveRoads, AFolderThatCannotBeWrittenOffersSaveAs)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const fs::path locked = b.dir / "locked";
    fs::create_directory(locked);
    const std::string file = (locked / "KEEP.ASM").string(), other = (b.dir / "KEEP2.ASM").string();
    test::WriteFileText(file, "; kept\n");
    TMANForm &f = b.Start(true, project);
    f.OpenSource(file, 1, 1, -1);
    TSRCForm *w = f.FindSource(file);
    ASSERT_TRUE(w);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    QTest::keyClicks(w->ActiveEditor(), "; typed ");
    b.prompt.records.clear();
    b.prompt.buttonAnswers = {BtnYes};
    b.prompt.textAnswers = {other};
    QTest::keyClick(w->ActiveEditor(), Qt::Key_F2);
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(Prompts(b, "message", FillMessageText(GetMessageText(2567, false), file)), 1u) << Told(b);
    EXPECT_EQ(Prompts(b, "file", ""), 1u);
    EXPECT_EQ(test::ReadFileText(file), "; kept\n");
    EXPECT_EQ(test::ReadFileText(other), "; typed ; kept\n");
    EXPECT_EQ(w->FileName(), other);
}

// The second program of the two-program tests: opens the project named by
// ORLO_SECOND_PROJECT, changes its fill value and saves it.
ORLO_CHILD_TEST(IdeSaveRoads, SecondProgramSavesTheProject, "ORLO_SECOND_PROJECT")
{
    const char *project = std::getenv("ORLO_SECOND_PROJECT");
    TIdeBench b;
    TMANForm &f = b.Start(true, project);
    ASSERT_EQ(f.Project.ProjectPath(), project);
    f.Project.ProjectSettings.FillValue = 0x11;
    f.Project.ProjectModified = true;
    f.ActionOf("SaveProjectAS1")->trigger();
    EXPECT_FALSE(f.Project.ProjectModified);
}

// Another OrloSTC saves the project that f has open; returns what it wrote.
std::string SaveFromASecondProgram(TMANForm &f)
{
    const std::string ours = test::ReadFileText(f.Project.ProjectPath());
    ::setenv("ORLO_SECOND_PROJECT", f.Project.ProjectPath().c_str(), 1);
    const auto second = test::RunProgram("/proc/self/exe", {"--gtest_filter=IdeSaveRoads.SecondProgramSavesTheProject"},
                                         {}, 240000);
    ::unsetenv("ORLO_SECOND_PROJECT");
    EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
    const std::string theirs = test::ReadFileText(f.Project.ProjectPath());
    EXPECT_NE(theirs, ours) << "the second program did not save";
    return theirs;
}

// The question before a write over a project file that another program
// wrote since it was read, asked times, with its buttons.
void ExpectOutsideChangeQuestion(const TIdeBench &b, const std::string &project, size_t times)
{
    const std::string question = FillMessageText(GetMessageText(2569, false), project);
    EXPECT_EQ(Prompts(b, "ask", question), times) << Told(b);
    for (const auto &r : b.prompt.records) {
        if (r.what == "ask" && r.text == question) {
            EXPECT_EQ(r.captions, (std::vector<std::string>{GetMessageText(2565, false), GetMessageText(607, false),
                                                             GetMessageText(139, false)}));
        }
    }
}

// Two OrloSTC programs on one project: the second saves it while the first
// holds changes of its own; the first one's Save project asks before writing
// over the file: Cancel leaves the second one's file, Overwrite writes.
TEST(IdeSaveRoads, TwoProgramsOnOneProject)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    TMANForm &f = b.Start(true, project);
    f.Project.ProjectSettings.FillValue = 0x22;
    f.Project.ProjectModified = true;
    const std::string theirs = SaveFromASecondProgram(f);
    b.prompt.records.clear();
    b.prompt.choiceAnswers = {2}; // cancel
    f.ActionOf("SaveProjectAS1")->trigger();
    ExpectOutsideChangeQuestion(b, project, 1);
    EXPECT_EQ(test::ReadFileText(project), theirs);
    EXPECT_TRUE(f.Project.ProjectModified);
    b.prompt.choiceAnswers = {0}; // overwrite
    f.ActionOf("SaveProjectAS1")->trigger();
    ExpectOutsideChangeQuestion(b, project, 2);
    EXPECT_NE(test::ReadFileText(project), theirs);
    EXPECT_FALSE(f.Project.ProjectModified);
    // Written by this program: the next save asks nothing.
    f.Project.ProjectSettings.FillValue = 0x33;
    f.Project.ProjectModified = true;
    f.ActionOf("SaveProjectAS1")->trigger();
    ExpectOutsideChangeQuestion(b, project, 2);
    EXPECT_FALSE(f.Project.ProjectModified);
}

// The second OrloSTC of TwoIdesKeepEachOthersBreakpoints: started on the
// project named by ORLO_SECOND_PROJECT, which the first has open. It is
// told so at its start (and goes on, the first answer), sets a breakpoint
// on line 4 of DEMO.ASM and ends with File > Exit.
TEST(IdeSaveRoads, SecondProgramSetsABreakpoint)
{
    const char *project = std::getenv("ORLO_SECOND_PROJECT");
    if (!project)
        GTEST_SKIP() << "run by TwoIdesKeepEachOthersBreakpoints";
    TIdeBench b;
    TMANForm &f = b.Start(true, project);
    // (In the language the start reads from its settings.)
    const std::string en = GetMessageText(MsgProjectOpenElsewhere, false), zh = GetMessageText(MsgProjectOpenElsewhere, true);
    ASSERT_EQ(Prompts(b, "ask", en.substr(0, en.find("%s"))) + Prompts(b, "ask", zh.substr(0, zh.find("%s"))), 1u)
        << Told(b);
    f.Lists().BreakList.push_back({(fs::path(project).parent_path() / DemoSourceName).string(), 4, -1, 1});
    ASSERT_TRUE(b.ChooseFromMenu(f.ActionOf("Exit1"), 60000, false));
    EXPECT_FALSE(f.isVisible());
}

// Two OrloSTC on one project: the second is told at its start, in a box of
// the program's prompt chain, that the project is open in the other (Read
// only and Go on). Gone on, it sets a breakpoint and exits; the first then
// sets one of its own and exits: the desktop file keeps both, and the next
// start brings both back. Opened read only, a session writes nothing.
TEST(IdeSaveRoads, TwoIdesKeepEachOthersBreakpoints)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const std::string source = (fs::path(project).parent_path() / DemoSourceName).string();
    TMANForm &f = b.Start(true, project);

    // The question as the second start shows it: Read only leaves the file.
    {
        std::unique_ptr<IPrompt> chain = MakeIdePrompt(&f);
        ScopedPrompt scoped(*chain);
        TMessageList messages;
        TCommonState common;
        TProjectDesktop second(messages, common);
        QStringList buttons;
        test::TMessageBoxAnswers answers([&](QMessageBox &box) {
            for (QAbstractButton *button : box.buttons())
                buttons << button->text().remove('&');
            for (QAbstractButton *button : box.buttons())
                if (button->text().remove('&') == QString::fromStdString(GetMessageText(MsgReadOnly, false)))
                    button->click();
        });
        second.Read(project);
        ASSERT_EQ(answers.Texts.size(), 1u);
        EXPECT_EQ(answers.Texts[0],
                  FillMessageText(GetMessageText(MsgProjectOpenElsewhere, false), std::to_string(::getpid())) + project);
        EXPECT_EQ(buttons.size(), 2) << buttons.join(", ").toStdString();
        EXPECT_TRUE(second.ReadOnly());
    }
    SetPrompt(&b.prompt);

    ::setenv("ORLO_SECOND_PROJECT", project.c_str(), 1);
    const auto run = test::RunProgram("/proc/self/exe", {"--gtest_filter=IdeSaveRoads.SecondProgramSetsABreakpoint"},
                                      {}, 240000);
    ::unsetenv("ORLO_SECOND_PROJECT");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    ASSERT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
    f.Lists().BreakList.push_back({source, 6, -1, 1});
    ASSERT_TRUE(b.ChooseFromMenu(f.ActionOf("Exit1"), 60000, false));
    ASSERT_FALSE(f.isVisible());
    TMANForm &again = b.Start(true, project);
    std::vector<int> lines;
    for (const TBreakRec &r : again.Lists().BreakList)
        if (r.FileName == source)
            lines.push_back(r.Line);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<int>{4, 6})) << Told(b);
}

// Project > Add module with a new module EXTRA.ASM beside the project: a
// change of the project that no file holds yet.
void AddModule(TIdeBench &b)
{
    const fs::path extra = fs::path(b.form->Project.ProjectDir) / "EXTRA.ASM";
    test::WriteFileText(extra, "  END\n");
    b.prompt.textAnswers.push_back(extra.string());
    ASSERT_TRUE(b.ChooseFromMenu(b.form->ActionOf("AddtoProject1"), 60000, false));
    ASSERT_EQ(b.form->Project.CountProjectModules(), 2);
    ASSERT_TRUE(b.form->Project.ProjectModified);
}

// Whether the project file at path lists the added module.
bool HoldsTheAddedModule(const fs::path &path) { return test::ReadFileText(path).find("EXTRA.ASM") != std::string::npos; }

// At Exit, the project that another program saved meanwhile: the question
// offers Overwrite, Save project as and Cancel; Cancel keeps the program
// open with its change, either of the others writes it and the program ends.
TEST(IdeSaveRoads, ExitOverAProjectAnotherProgramSaved)
{
    enum Ending { Overwrite, SaveAs };
    for (const Ending ending : {Overwrite, SaveAs}) {
        SCOPED_TRACE(ending == Overwrite ? "overwrite" : "save as");
        TIdeBench b;
        const std::string project = b.DemoProject();
        // (Beside the modules: a project names its modules in its own folder.)
        const fs::path elsewhere = fs::path(project).parent_path() / "OURS.PRJ";
        TMANForm &f = b.Start(true, project);
        AddModule(b);
        const std::string theirs = SaveFromASecondProgram(f);
        b.prompt.records.clear();
        b.prompt.choiceAnswers = {2}; // cancel
        ASSERT_TRUE(b.ChooseFromMenu(f.ActionOf("Exit1"), 60000, false));
        ExpectOutsideChangeQuestion(b, project, 1);
        EXPECT_TRUE(f.isVisible()) << "the program ended";
        EXPECT_EQ(test::ReadFileText(project), theirs);
        EXPECT_TRUE(f.Project.ProjectModified);
        EXPECT_EQ(f.Project.CountProjectModules(), 2);

        b.prompt.choiceAnswers = {ending == Overwrite ? 0 : 1};
        if (ending == SaveAs)
            b.prompt.textAnswers = {elsewhere.string()};
        ASSERT_TRUE(b.ChooseFromMenu(f.ActionOf("Exit1"), 60000, false));
        ExpectOutsideChangeQuestion(b, project, 2);
        EXPECT_FALSE(f.isVisible());
        if (ending == Overwrite) {
            EXPECT_TRUE(HoldsTheAddedModule(project));
        } else {
            EXPECT_EQ(test::ReadFileText(project), theirs);
            EXPECT_TRUE(HoldsTheAddedModule(elsewhere));
        }
    }
}

// File > Close project and the project window's Close project over a
// project with a module added and not saved ask as New project does:
// Cancel keeps the project and its windows, No closes it with its file as
// it was, Yes saves it first. A Cancel at a window's "save changes?" that
// follows keeps the project open too.
TEST(IdeSaveRoads, CloseProjectAsksAboutTheProjectsChanges)
{
    enum Road { Menu, ProjectWindow };
    struct Case {
        const char *name;
        Road road;
        PromptButton project; // to "DEMO.PRJ has changed, do you wish to save?"
        bool typed;           // the demo's window holds an edit (its question cancelled)
        bool closed;
        bool saved;           // the file lists the added module
    };
    const Case cases[] = {
        {"cancel", Menu, BtnCancel, false, false, false},
        {"no", Menu, BtnNo, false, true, false},
        {"yes", Menu, BtnYes, false, true, true},
        {"project window, cancel", ProjectWindow, BtnCancel, false, false, false},
        {"project window, yes", ProjectWindow, BtnYes, false, true, true},
        {"no, then a window's question cancelled", Menu, BtnNo, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TIdeBench b;
        const TIdeBench::TDemoStart demo = b.StartOnDemoSource();
        const std::string &project = demo.project, &source = demo.source;
        TMANForm &f = *demo.form;
        TSRCForm *w = demo.window;
        ASSERT_TRUE(w);
        if (c.typed)
            QTest::keyClicks(w->ActiveEditor(), "; typed ");
        AddModule(b);
        const std::string before = test::ReadFileText(project);
        b.prompt.records.clear();
        b.prompt.buttonAnswers = {c.project};
        if (c.typed)
            b.prompt.buttonAnswers.push_back(BtnCancel);
        if (c.road == Menu) {
            ASSERT_TRUE(b.ChooseFromMenu(f.ActionOf("Closeproject1"), 60000, false));
        } else {
            f.OpenSubForm(TagProject);
            QAction *close = nullptr;
            for (QAction *a : f.ProjectF->BuildPopupMenu(QPoint(1, 1))->actions())
                if (a->text().toStdString() == GetMessageText(147, false))
                    close = a;
            ASSERT_NE(close, nullptr);
            close->trigger();
        }
        EXPECT_EQ(Prompts(b, "message", SaveChangesQuestion(project)), 1u) << Told(b);
        EXPECT_EQ(Prompts(b, "message", SaveChangesQuestion(source)), c.typed ? 1u : 0u) << Told(b);
        EXPECT_EQ(f.Project.CountProjectModules(), c.closed ? 0 : 2);
        if (c.closed) {
            EXPECT_TRUE(b.WaitFor([&] { return f.MDIHost->subWindowList().isEmpty(); }));
        } else {
            EXPECT_EQ(f.Project.ProjectPath(), project);
            EXPECT_TRUE(f.Project.ProjectModified);
            EXPECT_EQ(f.FindSource(source), w) << "the window was closed";
            EXPECT_EQ(w->Modified(), c.typed);
        }
        if (c.saved) {
            EXPECT_TRUE(HoldsTheAddedModule(project));
        } else {
            EXPECT_TRUE(test::ReadFileText(project) == before) << "the project file was written";
        }
        if (!c.closed)
            w->SetModified(false);
    }
}

// A full disk under the project file: the save of File > Exit, of Yes to
// New project's question and of Yes to Close project's names the file and
// why and offers Save project as. Cancel keeps the program and the project
// open with the added module; Save project as writes it elsewhere and the
// road goes on (New project to its first module).
TEST(IdeSaveRoads, AProjectSaveThatFailsKeepsTheProjectOpen)
{
    enum Road { Exit, NewProject, CloseProject };
    struct Case {
        const char *name;
        Road road;
        bool saveAs; // Save project as, else Cancel
    };
    const Case cases[] = {
        {"exit, cancel", Exit, false},
        {"exit, save as", Exit, true},
        {"new project, cancel", NewProject, false},
        {"new project, save as", NewProject, true},
        {"close project, cancel", CloseProject, false},
        {"close project, save as", CloseProject, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TIdeBench b;
        const std::string project = b.DemoProject();
        // (Beside the modules: a project names its modules in its own folder.)
        const fs::path elsewhere = fs::path(project).parent_path() / "SAVED.PRJ";
        TMANForm &f = b.Start(true, project);
        AddModule(b);
        const std::string before = test::ReadFileText(project);
        b.prompt.records.clear();
        if (c.road != Exit)
            b.prompt.buttonAnswers = {BtnYes}; // save it
        b.prompt.choiceAnswers = {c.saveAs ? 0 : 1};
        if (c.saveAs)
            b.prompt.textAnswers = {elsewhere.string()};
        if (c.saveAs && c.road == NewProject)
            b.prompt.textAnswers.push_back(std::nullopt); // the first module: none
        {
            ScopedFileFaults full(1, ENOSPC, true, DemoProjectName);
            const char *item = c.road == Exit ? "Exit1" : c.road == NewProject ? "Newproject1" : "Closeproject1";
            ASSERT_TRUE(b.ChooseFromMenu(f.ActionOf(item), 60000, false));
        }
        // The failure, with the file and why, and the offer.
        size_t offers = 0;
        for (const auto &r : b.prompt.records)
            if (r.what == "ask" && r.text.find(project) != std::string::npos &&
                r.text.find(std::strerror(ENOSPC)) != std::string::npos &&
                r.text.find(GetMessageText(2548, false)) != std::string::npos) {
                ++offers;
                EXPECT_EQ(r.captions,
                          (std::vector<std::string>{GetMessageText(607, false), GetMessageText(139, false)}));
            }
        EXPECT_EQ(offers, 1u) << Told(b);
        EXPECT_TRUE(test::ReadFileText(project) == before) << "the project file changed";
        const size_t files = Prompts(b, "file", "");
        if (!c.saveAs) {
            EXPECT_TRUE(f.isVisible());
            EXPECT_EQ(f.Project.ProjectPath(), project);
            EXPECT_EQ(f.Project.CountProjectModules(), 2);
            EXPECT_TRUE(f.Project.ProjectModified);
            EXPECT_EQ(files, 0u) << "New project went on";
            continue;
        }
        EXPECT_TRUE(HoldsTheAddedModule(elsewhere));
        switch (c.road) {
        case Exit:
            EXPECT_FALSE(f.isVisible());
            EXPECT_EQ(b.common.DesktopSettings.ProjectPath, elsewhere.string()) << "the next start opens another";
            break;
        case NewProject:
            EXPECT_EQ(files, 2u) << "New project did not go on to its first module";
            EXPECT_EQ(f.Project.ProjectPath(), elsewhere.string());
            break;
        case CloseProject: EXPECT_EQ(f.Project.CountProjectModules(), 0); break;
        }
    }
}

// File > Open project cancelled, in its file dialog or at the question
// about the project's or a window's changes, changes nothing: the program
// stays loaded with its debug information and no window comes forward.
TEST(IdeSaveRoads, CancelAtOpenProjectChangesNothing)
{
    enum Change { None, Project, Window };
    struct Case {
        const char *name;
        Change change;
    };
    const Case cases[] = {{"file dialog", None}, {"the project's question", Project}, {"a window's question", Window}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TIdeBench b;
        std::string project, other, source;
        TSRCForm *w = StartWithOther(b, project, other, source);
        ASSERT_TRUE(w);
        TMANForm &f = *b.form;
        ASSERT_TRUE(b.Make());
        ASSERT_EQ(f.Debug.State().DebugInfoLoaded, 1);
        QMdiSubWindow *active = f.MDIHost->activeSubWindow();
        ASSERT_EQ(TMainCodeViews::SourceOf(active), w);
        if (c.change == Project)
            AddModule(b);
        if (c.change == Window)
            QTest::keyClicks(w->ActiveEditor(), "; typed ");
        // (An added module itself marks the build's debug information old.)
        const uint8_t loaded = f.Debug.State().DebugInfoLoaded;
        b.prompt.records.clear();
        b.prompt.textAnswers = {c.change == None ? std::nullopt : std::optional<std::string>(other)};
        b.prompt.buttonAnswers = {BtnCancel};
        ASSERT_TRUE(b.ChooseFromMenu(f.ActionOf("OpenProject1"), 60000, false));
        EXPECT_EQ(Prompts(b, "message", ""), c.change == None ? 0u : 1u) << Told(b);
        // Whatever the command posted has run.
        bool flushed = false;
        QTimer::singleShot(0, &f, [&] { flushed = true; });
        ASSERT_TRUE(b.WaitFor([&] { return flushed; }));
        EXPECT_EQ(f.Project.ProjectPath(), project);
        EXPECT_EQ(f.Debug.State().DebugInfoLoaded, loaded) << "the debug information was dropped";
        for (QMdiSubWindow *m : f.MDIHost->subWindowList())
            EXPECT_NE(m->property("Tag").toInt(), int(TagDisassembly)) << "a disassembly window came";
        EXPECT_EQ(f.MDIHost->activeSubWindow(), active);
        EXPECT_EQ(w->Modified(), c.change == Window);
        EXPECT_EQ(f.Project.ProjectModified, c.change == Project);
        w->SetModified(false);
    }
}

// F9 with the project's HEX, binary or listing file a symbolic or a hard
// link to its source: nothing is written through it, the source keeps its
// bytes, the Make fails and the message window says which file is the
// source; the status bar does not say it finished without errors.
TEST(IdeSaveRoads, MakeWritesNoOutputOverItsSource)
{
    struct Case {
        const char *output;
        bool symbolic;
    };
    const Case cases[] = {{"DEMO.HEX", true}, {"DEMO.HEX", false}, {"DEMO.BIN", true},
                          {"DEMO.LST", true}, {"DEMO.LST", false}};
    TIdeBench b;
    const std::string project = b.DemoProject();
    const fs::path dir = fs::path(project).parent_path();
    const fs::path source = dir / DemoSourceName;
    TMANForm &f = b.Start(true, project);
    f.Project.ProjectSettings.AutoHex = 1;
    f.Project.ProjectSettings.AutoBin = 1;
    f.Project.ProjectSettings.ListingFile = 1;
    f.OpenSource(source.string(), 1, 1, -1);
    TSRCForm *w = f.FindSource(source.string());
    ASSERT_TRUE(w);
    const std::string success = GetMessageText(2550, false);
    auto f9 = [&] {
        QTest::keyClick(w->ActiveEditor(), Qt::Key_F9);
        EXPECT_TRUE(b.WaitFor([&] {
            return f.Debug.Control()->IsIdle() && f.Debug.State().RefreshState == RefreshIdle;
        }));
    };
    f9();
    ASSERT_EQ(f.statusBar()->currentMessage().toStdString(), success) << Told(b);
    const std::string before = test::ReadFileText(source);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.output) + (c.symbolic ? " symbolic link" : " hard link"));
        const fs::path output = dir / c.output;
        fs::remove(output);
        if (c.symbolic)
            fs::create_symlink(DemoSourceName, output);
        else
            fs::create_hard_link(source, output);
        b.prompt.records.clear();
        f9();
        EXPECT_TRUE(test::ReadFileText(source) == before) << "the source was written over";
        EXPECT_EQ(fs::is_symlink(output), c.symbolic);
        EXPECT_NE(f.statusBar()->currentMessage().toStdString(), success);
        EXPECT_TRUE(f.Messages.BuildFailed);
        // (The listing's error, an item of the assembler, names the files
        // without their folders.)
        const bool listing = output.extension() == ".LST";
        const std::string told = Told(b);
        const std::string refusal = FillMessageText(GetMessageText(2508, false),
                                                    listing ? output.filename().string() : output.string()) +
                                    (listing ? std::string(DemoSourceName) : source.string());
        EXPECT_NE(told.find(refusal), std::string::npos) << told;
        // The message window's line, longer than the window with its two
        // full paths, is whole: scrolled to and in its tool tip.
        const auto *messages = f.View(TagMessages)->findChild<TMessageF *>();
        ASSERT_TRUE(messages);
        const QTreeWidget *tree = messages->Tree();
        const QTreeWidgetItem *line = nullptr;
        for (QTreeWidgetItemIterator it(const_cast<QTreeWidget *>(tree)); *it; ++it)
            if ((*it)->text(0).toStdString().find(refusal) != std::string::npos)
                line = *it;
        ASSERT_TRUE(line) << told;
        EXPECT_EQ(line->toolTip(0), line->text(0));
        EXPECT_GE(tree->header()->sectionSize(0), tree->fontMetrics().horizontalAdvance(line->text(0)));
        fs::remove(output);
    }
    // Without the links the Make goes through again.
    f9();
    EXPECT_EQ(f.statusBar()->currentMessage().toStdString(), success) << Told(b);
}

// F9 with the HEX or binary file a symbolic or hard link to the project
// file, its desktop file or the layout file: nothing is written through it,
// the Make fails and names the file, and the status bar does not say it
// finished without errors.
TEST(IdeSaveRoads, MakeWritesNoOutputOverTheProjectOrItsSettings)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const fs::path dir = fs::path(project).parent_path();
    TMANForm &f = b.Start(true, project);
    f.Project.ProjectSettings.AutoHex = 1;
    f.Project.ProjectSettings.AutoBin = 1;
    f.OpenSource((dir / DemoSourceName).string(), 1, 1, -1);
    TSRCForm *w = f.FindSource((dir / DemoSourceName).string());
    ASSERT_TRUE(w);
    // The desktop and layout files are there to be linked to.
    f.ProjectDesktopWrite();
    f.SaveIDE();
    const std::string desktop = DesktopFileName(dir.string() + "/", fs::path(project).filename().string());
    struct Case {
        const char *output;
        fs::path kept;
        bool symbolic;
    };
    const Case cases[] = {{"DEMO.HEX", project, true},
                          {"DEMO.BIN", project, false},
                          {"DEMO.HEX", desktop, true},
                          {"DEMO.BIN", f.Paths.LayoutFileName, true}};
    const std::string success = GetMessageText(2550, false);
    auto f9 = [&] {
        QTest::keyClick(w->ActiveEditor(), Qt::Key_F9);
        EXPECT_TRUE(b.WaitFor([&] {
            return f.Debug.Control()->IsIdle() && f.Debug.State().RefreshState == RefreshIdle;
        }));
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.output) + " -> " + c.kept.string());
        ASSERT_TRUE(fs::exists(c.kept));
        const fs::path output = dir / c.output;
        fs::remove(output);
        if (c.symbolic)
            fs::create_symlink(c.kept, output);
        else
            fs::create_hard_link(c.kept, output);
        const std::string before = test::ReadFileText(c.kept);
        b.prompt.records.clear();
        f9();
        EXPECT_TRUE(test::ReadFileText(c.kept) == before) << "written over";
        EXPECT_NE(f.statusBar()->currentMessage().toStdString(), success);
        EXPECT_TRUE(f.Messages.BuildFailed);
        const std::string refusal = FillMessageText(GetMessageText(2508, false), output.string()) + c.kept.string();
        EXPECT_NE(Told(b).find(refusal), std::string::npos) << Told(b);
        fs::remove(output);
    }
    // The project still loads.
    EXPECT_TRUE(f.Project.LoadProjectFile(project)) << Told(b);
}

// A project received with its outputs links out of its folder (DEMO.HEX
// -> ../victim.txt, DEMO.BIN -> ../other.txt, DEMO.LST -> ../listing.txt):
// F9 writes each output as a new file in the project folder, where the link
// stood; the files the links led to keep their text.
TEST(IdeSaveRoads, MakeReplacesLinksAtItsOutputsNames)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const fs::path dir = fs::path(project).parent_path();
    const fs::path outside = dir.parent_path();
    const std::pair<const char *, const char *> links[] = {
        {"DEMO.HEX", "victim.txt"}, {"DEMO.BIN", "other.txt"}, {"DEMO.LST", "listing.txt"}};
    for (const auto &[output, victim] : links) {
        test::WriteFileText(outside / victim, std::string("the user's ") + victim + "\n");
        fs::create_symlink(fs::path("..") / victim, dir / output);
    }
    TMANForm &f = b.Start(true, project);
    f.Project.ProjectSettings.AutoHex = 1;
    f.Project.ProjectSettings.AutoBin = 1;
    f.Project.ProjectSettings.ListingFile = 1;
    f.OpenSource((dir / DemoSourceName).string(), 1, 1, -1);
    TSRCForm *w = f.FindSource((dir / DemoSourceName).string());
    ASSERT_TRUE(w);
    QTest::keyClick(w->ActiveEditor(), Qt::Key_F9);
    EXPECT_TRUE(b.WaitFor([&] {
        return f.Debug.Control()->IsIdle() && f.Debug.State().RefreshState == RefreshIdle;
    }));
    EXPECT_EQ(f.statusBar()->currentMessage().toStdString(), GetMessageText(2550, false)) << Told(b);
    for (const auto &[output, victim] : links) {
        SCOPED_TRACE(output);
        EXPECT_EQ(test::ReadFileText(outside / victim), std::string("the user's ") + victim + "\n");
        EXPECT_FALSE(fs::is_symlink(dir / output));
        EXPECT_TRUE(fs::is_regular_file(dir / output));
    }
    EXPECT_EQ(test::ReadFileText(dir / "DEMO.HEX").rfind(":", 0), 0u);
}

// A file with LF, CR or mixed line ends and trailing blanks, opened with
// File > Open, one character typed, F2: the file differs from before only
// in that character.
TEST(IdeSaveRoads, ASaveChangesOnlyTheTypedLine)
{
    struct Case {
        const char *name;
        std::string text;
        int line, column;
    };
    const Case cases[] = {
        {"LF.ASM", "; one  \n\tNOP\n; three\t\n\tEND\n", 3, 3},
        {"CR.ASM", "; one\r\tNOP  \r; three\r\tEND\r", 3, 3},
        {"MIXED.ASM", "; one\r\n\tNOP \n; three\r; four  \r\n\tEND", 4, 1},
    };
    TIdeBench b;
    const std::string project = b.DemoProject();
    const fs::path dir = fs::path(project).parent_path();
    TMANForm &f = b.Start(true, project);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name;
        test::WriteFileText(file, c.text);
        b.prompt.textAnswers.push_back(file.string());
        f.ActionOf("OpenFile1")->trigger();
        TSRCForm *w = f.FindSource(file.string());
        ASSERT_TRUE(w);
        w->GotoLineCol(c.line, c.column);
        QTest::keyClicks(w->ActiveEditor(), "x");
        QTest::keyClick(w->ActiveEditor(), Qt::Key_F2);
        EXPECT_FALSE(w->Modified());
        // The expected bytes: "x" at that line and column.
        std::string expected = c.text;
        size_t at = 0;
        for (int l = 1; l < c.line; ++l) {
            at = expected.find_first_of("\r\n", at);
            at += expected.compare(at, 2, "\r\n") == 0 ? 2 : 1;
        }
        expected.insert(at + size_t(c.column) - 1, "x");
        EXPECT_EQ(test::ReadFileText(file), expected);
    }
}

// The "Backup file" option ticked in the editor options: DEMO.ASM and
// DEMO.C saved with F2 keep backups of their own, DEMO.ASM.BAK and
// DEMO.C.BAK. A backup that cannot be written: F2 saves all the same and
// warns why; the window is not modified, and the next F2 asks nothing
// about the file having changed.
TEST(IdeSaveRoads, BackupsAreNamedAfterTheWholeFileName)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const fs::path dir = fs::path(project).parent_path();
    const fs::path asmFile = dir / DemoSourceName, cFile = dir / "DEMO.C";
    test::WriteFileText(cFile, "int counter;\n");
    TMANForm &f = b.Start(true, project);
    {
        ScopedModalRunner tick([](QDialog &d) {
            for (QCheckBox *box : d.findChildren<QCheckBox *>())
                if (box->text().toStdString() == GetMessageText(1376, false))
                    box->setChecked(true);
            return int(QDialog::Accepted);
        });
        f.ActionOf("ColorSet")->trigger();
    }
    ASSERT_TRUE(f.Project.BackupOnSave);
    const std::string asmBefore = test::ReadFileText(asmFile), cBefore = test::ReadFileText(cFile);
    // Private sources: their backups are private too, a new one and one
    // that was readable by all before.
    const fs::perms own = fs::perms::owner_read | fs::perms::owner_write;
    fs::permissions(asmFile, own);
    fs::permissions(cFile, own);
    test::WriteFileText(dir / "DEMO.ASM.BAK", "; an older backup\n");
    fs::permissions(dir / "DEMO.ASM.BAK", own | fs::perms::group_read | fs::perms::others_read);
    for (const fs::path &file : {asmFile, cFile}) {
        f.OpenSource(file.string(), 1, 1, -1);
        f.FindSource(file.string())->GotoLineCol(1, 1);
        QTest::keyClicks(f.FindSource(file.string())->ActiveEditor(), "; new ");
        QTest::keyClick(f.FindSource(file.string())->ActiveEditor(), Qt::Key_F2);
    }
    EXPECT_EQ(test::ReadFileText(dir / "DEMO.ASM.BAK"), asmBefore);
    EXPECT_EQ(test::ReadFileText(dir / "DEMO.C.BAK"), cBefore);
    EXPECT_FALSE(fs::exists(dir / "DEMO.BAK"));
    EXPECT_EQ(fs::status(dir / "DEMO.ASM.BAK").permissions(), own);
    EXPECT_EQ(fs::status(dir / "DEMO.C.BAK").permissions(), own);

    // The backup cannot be written (a read-only file of its name).
    fs::permissions(dir / "DEMO.C.BAK", fs::perms::owner_read);
    TSRCForm *w = f.FindSource(cFile.string());
    b.prompt.records.clear();
    w->GotoLineCol(1, 1);
    QTest::keyClicks(w->ActiveEditor(), "; more ");
    QTest::keyClick(w->ActiveEditor(), Qt::Key_F2);
    EXPECT_EQ(test::ReadFileText(cFile), "; more ; new int counter;\n");
    EXPECT_FALSE(w->Modified());
    const std::string warning = FillMessageText(GetMessageText(2509, false), cFile.string());
    ASSERT_EQ(b.prompt.records.size(), 1u) << Told(b);
    EXPECT_EQ(b.prompt.records[0].what, "message");
    EXPECT_TRUE(b.prompt.records[0].text.starts_with(warning)) << Told(b);
    EXPECT_NE(b.prompt.records[0].text.find("DEMO.C.BAK"), std::string::npos) << Told(b);
    EXPECT_EQ(Prompts(b, "message", GetMessageText(101, false)), 0u) << "told as a failed save";
    // The next save asks nothing: the file is the window's own.
    b.prompt.records.clear();
    w->GotoLineCol(1, 1);
    QTest::keyClicks(w->ActiveEditor(), "; last ");
    QTest::keyClick(w->ActiveEditor(), Qt::Key_F2);
    EXPECT_EQ(Prompts(b, "ask", cFile.string()), 0u) << Told(b);
    EXPECT_EQ(test::ReadFileText(cFile), "; last ; more ; new int counter;\n");
    fs::permissions(dir / "DEMO.C.BAK", fs::perms::owner_read | fs::perms::owner_write);
}

// The writer that KilledSavesAreFoundAtOpen runs in a process of its own:
// the file named by ORLO_KILLED_SAVE, loaded into an editor, gets the text
// of ORLO_KILLED_SAVE_TEXT; the save's in-place write of the hard-linked
// file is killed between its first two pieces.
int KilledWrites = 0;
bool KilledBackupDone = false;
int KillAtSecondPiece(TFileOp op, const char *)
{
    // ORLO_KILLED_SAVE_AT=end: at the very end, as the backup goes.
    if (op == TFileOp::Unlink && std::getenv("ORLO_KILLED_SAVE_AT"))
        std::raise(SIGKILL);
    if (std::getenv("ORLO_KILLED_SAVE_AT"))
        return 0;
    if (op == TFileOp::Sync)
        KilledBackupDone = true; // the backup's: the new text's pieces follow
    else if (op == TFileOp::Write && KilledBackupDone && ++KilledWrites == 2)
        std::raise(SIGKILL);
    return 0;
}

ORLO_CHILD_TEST(IdeSaveRoads, WriterKilledInTheMiddleOfASave, "ORLO_KILLED_SAVE")
{
    const char *file = std::getenv("ORLO_KILLED_SAVE");
    const char *text = std::getenv("ORLO_KILLED_SAVE_TEXT");
    ASSERT_TRUE(text) << "ORLO_KILLED_SAVE_TEXT names the new text";
    TEditorCore e;
    e.LoadFromFile(file);
    e.SelectAll(true);
    e.InsertText(test::ReadFileText(text));
    SetFileFaultHook(&KillAtSecondPiece);
    e.SaveToFile(file);
    ADD_FAILURE() << "the save was not killed";
}

// Closes the source window w (its frame, as the user does) and waits until
// it is gone for good, before its file is opened again.
void CloseSourceWindow(TIdeBench &b, TMANForm &f, TSRCForm *w)
{
    for (QMdiSubWindow *sub : f.MDIHost->subWindowList())
        if (TMainCodeViews::SourceOf(sub) == w)
            sub->close();
    const QPointer<TSRCForm> closed(w);
    ASSERT_TRUE(b.WaitFor([&] {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !closed;
    })) << Told(b);
}

// Search > Replace's Replace All of MOV by MOVX from line 1 of w, the
// dialog closed after it; lastLine is then the file's last line.
void ReplaceMovByMovx(TMANForm &f, TSRCForm &w, int lines, const std::string &lastLine)
{
    w.GotoLineCol(1, 1);
    f.Replace1Click();
    f.ReplaceDialog->FindText->setText("MOV");
    f.ReplaceDialog->ReplaceText->setText("MOVX");
    f.ReplaceDialog->ReplaceAll->click();
    ASSERT_EQ(w.Memo1()->Core().GetLineRaw(lines), lastLine);
    f.ReplaceDialog->close();
}

// A save of a hard-linked file killed in the middle of its in-place write
// leaves the file part new, part old. Opened with File > Open, the IDE
// offers the backup beside it; Yes puts the old text back whole (under
// both names) and the window shows it. With the window open when the
// kill comes, F2 asks first; No writes nothing.
TEST(IdeSaveRoads, KilledSavesAreFoundAtOpen)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const fs::path dir = fs::path(project).parent_path();
    const fs::path file = dir / "BIG.ASM", link = dir / "BIG.LNK", newText = b.dir / "new.txt";
    std::string oldText, text;
    for (int i = 0; i < 8000; ++i) {
        oldText += "; old line " + std::to_string(100000 + i) + "\n";
        text += "; new line " + std::to_string(100000 + i) + "\n";
    }
    test::WriteFileText(file, oldText);
    fs::create_hard_link(file, link);
    test::WriteFileText(newText, text);
    auto killedSave = [&] {
        ::setenv("ORLO_KILLED_SAVE", file.c_str(), 1);
        ::setenv("ORLO_KILLED_SAVE_TEXT", newText.c_str(), 1);
        const auto r =
            test::RunProgram("/proc/self/exe", {"--gtest_filter=IdeSaveRoads.WriterKilledInTheMiddleOfASave"}, {}, 240000);
        ::unsetenv("ORLO_KILLED_SAVE");
        ::unsetenv("ORLO_KILLED_SAVE_TEXT");
        EXPECT_EQ(r.exitCode, -1) << "not killed: " << r.out << r.err;
        const std::string now = test::ReadFileText(file);
        EXPECT_TRUE(now == text.substr(0, 65536) + oldText.substr(65536)) << "not cut after the first piece";
        EXPECT_TRUE(test::ReadFileText(link) == now);
        EXPECT_EQ(FindLeftBackups(file).size(), 1u);
    };
    killedSave();
    const fs::path backup = FindLeftBackups(file).at(0);
    TMANForm &f = b.Start(true, project);
    b.prompt.records.clear();
    b.prompt.textAnswers.push_back(file.string());
    b.prompt.buttonAnswers.push_back(BtnYes);
    f.ActionOf("OpenFile1")->trigger();
    const std::string question = FillMessageText(GetMessageText(2510, false), file.string()) + backup.string() +
                                 GetMessageText(2511, false);
    EXPECT_EQ(Prompts(b, "message", question), 1u) << Told(b);
    EXPECT_TRUE(test::ReadFileText(file) == oldText) << "not restored whole";
    EXPECT_TRUE(test::ReadFileText(link) == oldText);
    EXPECT_FALSE(fs::exists(backup));
    // The spliced text the file held is kept beside it, and named.
    const fs::path replaced = file.string() + ".orlo-replaced";
    EXPECT_TRUE(test::ReadFileText(replaced) == text.substr(0, 65536) + oldText.substr(65536));
    EXPECT_EQ(Prompts(b, "message", FillMessageText(GetMessageText(2270, false), replaced.string())), 1u) << Told(b);
    fs::remove(replaced);
    TSRCForm *w = f.FindSource(file.string());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Memo1()->Core().GetLineText(1), "; old line 100000");
    EXPECT_EQ(w->Memo1()->Core().GetLineCount(), 8001);

    // Killed again while the window is open: F2 names the backup first.
    killedSave();
    const fs::path second = FindLeftBackups(file).at(0);
    const std::string spliced = test::ReadFileText(file);
    w->GotoLineCol(1, 1);
    QTest::keyClicks(w->ActiveEditor(), "; typed ");
    b.prompt.records.clear();
    b.prompt.choiceAnswers = {1};              // the file changed outside: overwrite it
    b.prompt.buttonAnswers.push_back(BtnNo);   // not over the left backup
    QTest::keyClick(w->ActiveEditor(), Qt::Key_F2);
    const std::string before = FillMessageText(GetMessageText(2510, false), file.string()) + second.string() +
                               GetMessageText(2512, false);
    EXPECT_EQ(Prompts(b, "message", before), 1u) << Told(b);
    EXPECT_TRUE(test::ReadFileText(file) == spliced);
    EXPECT_TRUE(w->Modified());
    EXPECT_TRUE(test::ReadFileText(second) == oldText);
    w->SetModified(false);

    // A new file made under the name (the cut one lives on as BIG.LNK) is
    // not offered the backup: File > Open asks nothing and shows its text.
    CloseSourceWindow(b, f, w);
    fs::remove(file);
    test::WriteFileText(file, "; a new file\n");
    b.prompt.records.clear();
    b.prompt.textAnswers.push_back(file.string());
    f.ActionOf("OpenFile1")->trigger();
    EXPECT_EQ(Prompts(b, "message", FillMessageText(GetMessageText(2510, false), file.string())), 0u) << Told(b);
    EXPECT_EQ(test::ReadFileText(file), "; a new file\n");
    w = f.FindSource(file.string());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Memo1()->Core().GetLineText(1), "; a new file");
    EXPECT_TRUE(test::ReadFileText(second) == oldText);
}

// A file of 1500 lines with CR LF and LF ends mixed: its first line
// deleted, Replace All on 749 lines, F2. Every line keeps its own line
// end, the replaced ones as the untouched ones.
TEST(IdeSaveRoads, ReplaceAllKeepsEachLinesOwnLineEnd)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const fs::path file = fs::path(project).parent_path() / "MIXED.ASM";
    std::string text, expected;
    for (int i = 1; i <= 1500; ++i) {
        const std::string line = "\tMOV A,#" + std::to_string(i % 256) + " ; line " + std::to_string(i) +
                                 (i % 2 ? " OLD" : "");
        const std::string end = i % 3 == 0 || i % 7 == 0 ? "\r\n" : "\n";
        text += line + end;
        if (i > 1)
            expected += (i % 2 ? line.substr(0, line.size() - 3) + "NEW" : line) + end;
    }
    test::WriteFileText(file, text);
    TMANForm &f = b.Start(true, project);
    b.prompt.textAnswers.push_back(file.string());
    f.ActionOf("OpenFile1")->trigger();
    TSRCForm *w = f.FindSource(file.string());
    ASSERT_TRUE(w);
    w->GotoLineCol(1, 1);
    QTest::keyClick(w->ActiveEditor(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(w->ActiveEditor(), Qt::Key_Delete);
    ASSERT_EQ(w->Memo1()->Core().GetLineCount(), 1500) << "line 1 not deleted"; // the empty last one counts
    f.Replace1Click();
    f.ReplaceDialog->FindText->setText("OLD");
    f.ReplaceDialog->ReplaceText->setText("NEW");
    f.ReplaceDialog->WholeWord->setChecked(true);
    f.ReplaceDialog->ReplaceAll->click();
    QTest::keyClick(w->ActiveEditor(), Qt::Key_F2);
    ASSERT_FALSE(w->Modified()) << Told(b);
    const std::string saved = test::ReadFileText(file);
    EXPECT_EQ(saved.size(), expected.size());
    // The first line that differs, for the report.
    size_t at = 0;
    while (at < saved.size() && at < expected.size() && saved[at] == expected[at])
        ++at;
    EXPECT_TRUE(saved == expected) << "differs at byte " << at << ": "
                                   << saved.substr(at > 40 ? at - 40 : 0, 80);
}

// A file of alternating CR LF and LF lines: Ctrl+Y on line 3, a character
// typed at the end of each of the next six lines, F2. Every line is saved
// with its own line end, the typed ones too (they took their neighbour's).
TEST(IdeSaveRoads, LinesTypedOnBelowADeletedLineKeepTheirOwnEnds)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const fs::path file = fs::path(project).parent_path() / "ALT.ASM";
    std::vector<std::pair<std::string, std::string>> lines;
    for (int i = 1; i <= 14; ++i)
        lines.push_back({"\tNOP ; line " + std::to_string(i), i % 2 ? "\r\n" : "\n"});
    auto bytes = [&] {
        std::string out;
        for (const auto &[text, end] : lines)
            out += text + end;
        return out;
    };
    test::WriteFileText(file, bytes());
    TMANForm &f = b.Start(true, project);
    b.prompt.textAnswers.push_back(file.string());
    f.ActionOf("OpenFile1")->trigger();
    TSRCForm *w = f.FindSource(file.string());
    ASSERT_TRUE(w) << Told(b);
    QWidget *editor = w->ActiveEditor();
    w->GotoLineCol(3, 1);
    QTest::keyClick(editor, Qt::Key_Y, Qt::ControlModifier);
    ASSERT_EQ(w->Memo1()->Core().GetLineRaw(3), "\tNOP ; line 4") << "line 3 not deleted";
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(editor, Qt::Key_End);
        QTest::keyClicks(editor, "x");
        QTest::keyClick(editor, Qt::Key_Down);
        QTest::keyClick(editor, Qt::Key_Home);
    }
    QTest::keyClick(editor, Qt::Key_F2);
    ASSERT_FALSE(w->Modified()) << Told(b);
    lines.erase(lines.begin() + 2);
    for (size_t i = 2; i < 8; ++i)
        lines[i].first += "x";
    EXPECT_EQ(test::ReadFileText(file), bytes());
}

// Edits far larger than the undo buffer, made with the keys and menus of
// the real window on a 3000-line file: Ctrl+Z (or Edit > Undo, which is
// enabled) brings the text back whole, and F2 then writes the file as it
// was.
TEST(IdeSaveRoads, BigEditsCanBeUndone)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const fs::path file = fs::path(project).parent_path() / "BIG.ASM";
    std::string text;
    for (int i = 1; i <= 3000; ++i)
        text += "\tMOV A,#" + std::to_string(i % 256) + " ; line " + std::to_string(i) + (i % 3 ? "\r\n" : "\n");
    TMANForm &f = b.Start(true, project);
    struct Case {
        const char *name;
        std::function<void(TSRCForm &)> edit;
        bool undoFromMenu;
    };
    const Case cases[] = {
        {"600 lines (20 KB) selected with Shift+Down and deleted",
         [&](TSRCForm &w) {
             w.GotoLineCol(1001, 1);
             for (int i = 0; i < 600; ++i)
                 QTest::keyClick(w.ActiveEditor(), Qt::Key_Down, Qt::ShiftModifier);
             QTest::keyClick(w.ActiveEditor(), Qt::Key_Delete);
         },
         false},
        {"Edit > Select all, Delete",
         [&](TSRCForm &w) {
             ASSERT_TRUE(b.ChooseFromMenu(f.ActionOf("Selectall1"), 60000, true));
             QTest::keyClick(w.ActiveEditor(), Qt::Key_Delete);
         },
         true},
        {"Replace All on 3000 lines", [&](TSRCForm &w) { ReplaceMovByMovx(f, w, 3000, "\tMOVX A,#184 ; line 3000"); },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFileText(file, text);
        b.prompt.textAnswers.push_back(file.string());
        f.ActionOf("OpenFile1")->trigger();
        TSRCForm *w = f.FindSource(file.string());
        ASSERT_TRUE(w) << Told(b);
        ASSERT_EQ(f.ActiveSource(), w);
        c.edit(*w);
        ASSERT_TRUE(w->Modified()) << "nothing was edited";
        ASSERT_NE(w->Memo1()->Core().FileText(), text);
        if (c.undoFromMenu)
            ASSERT_TRUE(b.ChooseFromMenu(f.ActionOf("Undo1"), 60000, true));
        else
            QTest::keyClick(w->ActiveEditor(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(w->Memo1()->Core().FileText() == text) << "not undone whole";
        EXPECT_FALSE(w->Modified());
        QTest::keyClick(w->ActiveEditor(), Qt::Key_F2);
        EXPECT_TRUE(test::ReadFileText(file) == text);
        CloseSourceWindow(b, f, w);
    }
}

// A big edit made with the keys and menus of the real window, then the next
// keystrokes: the big edit stays in the history, and Ctrl+Z, pressed for
// the typed text and then for the edit, brings the file's text back whole.
TEST(IdeSaveRoads, BigEditsStayUndoableAfterTheNextKeys)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const fs::path file = fs::path(project).parent_path() / "BIG.ASM";
    std::string text;
    for (int i = 1; i <= 3050; ++i)
        text += "\tMOV A,#" + std::to_string(i % 256) + " ; line " + std::to_string(i) + "\n";
    TMANForm &f = b.Start(true, project);
    auto selectDown = [](TSRCForm &w, int from, int lines) {
        w.GotoLineCol(from, 1);
        for (int i = 0; i < lines; ++i)
            QTest::keyClick(w.ActiveEditor(), Qt::Key_Down, Qt::ShiftModifier);
    };
    struct Case {
        const char *name;
        std::function<void(TSRCForm &)> edit;
        int undos; // Ctrl+Z presses that bring the text back
    };
    const Case cases[] = {
        {"1000 lines selected, hello typed over them",
         [&](TSRCForm &w) {
             selectDown(w, 11, 1000);
             QTest::keyClicks(w.ActiveEditor(), "hello");
         },
         1},
        {"450 lines deleted, one letter typed",
         [&](TSRCForm &w) {
             selectDown(w, 101, 450);
             QTest::keyClick(w.ActiveEditor(), Qt::Key_Delete);
             QTest::keyClicks(w.ActiveEditor(), "x");
         },
         2},
        {"Replace All over 3050 lines, one letter typed",
         [&](TSRCForm &w) {
             ReplaceMovByMovx(f, w, 3050, "\tMOVX A,#234 ; line 3050");
             w.GotoLineCol(7, 1);
             QTest::keyClicks(w.ActiveEditor(), "x");
         },
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFileText(file, text);
        b.prompt.textAnswers.push_back(file.string());
        f.ActionOf("OpenFile1")->trigger();
        TSRCForm *w = f.FindSource(file.string());
        ASSERT_TRUE(w) << Told(b);
        c.edit(*w);
        ASSERT_NE(w->Memo1()->Core().FileText(), text) << "nothing was edited";
        for (int i = 0; i < c.undos; ++i) {
            emit f.findChild<QMenu *>("Edit1")->aboutToShow(); // sets the items' states
            ASSERT_TRUE(f.ActionOf("Undo1")->isEnabled()) << "press " << i + 1;
            QTest::keyClick(w->ActiveEditor(), Qt::Key_Z, Qt::ControlModifier);
        }
        EXPECT_TRUE(w->Memo1()->Core().FileText() == text) << "not undone whole";
        EXPECT_FALSE(w->Modified());
        w->Memo1()->Core().SetModified(false); // closed without a question when the undo failed
        CloseSourceWindow(b, f, w);
    }
}

// Files in UTF-16 with a byte order mark, either order, open with their
// characters (File > Open), and three typed characters and F2 write them
// back as UTF-16 in the same order, the mark kept: nothing else moves.
TEST(IdeSaveRoads, Utf16FilesOpenDecodedAndSaveInTheirOwnForm)
{
    auto utf16 = [](const std::u16string &text, bool bigEndian) {
        std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t c : text) {
            const char hi = char(c >> 8), lo = char(c & 0xFF);
            out += bigEndian ? hi : lo;
            out += bigEndian ? lo : hi;
        }
        return out;
    };
    const std::u16string text = u"; 计数器\r\n    MOV A,#1\r\n    END\r\n";
    TIdeBench b;
    const std::string project = b.DemoProject();
    const fs::path dir = fs::path(project).parent_path();
    TMANForm &f = b.Start(true, project);
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        const fs::path file = dir / (bigEndian ? "BE.ASM" : "LE.ASM");
        test::WriteFileText(file, utf16(text, bigEndian));
        b.prompt.textAnswers.push_back(file.string());
        f.ActionOf("OpenFile1")->trigger();
        TSRCForm *w = f.FindSource(file.string());
        ASSERT_TRUE(w) << Told(b);
        EXPECT_EQ(w->Memo1()->Core().GetLineText(1), "; 计数器");
        EXPECT_EQ(w->Memo1()->Core().GetLineText(2), "    MOV A,#1");
        w->GotoLineCol(2, 1);
        QTest::keyClicks(w->ActiveEditor(), "L1:");
        QTest::keyClick(w->ActiveEditor(), Qt::Key_F2);
        EXPECT_FALSE(w->Modified()) << Told(b);
        EXPECT_TRUE(test::ReadFileText(file) == utf16(u"; 计数器\r\nL1:    MOV A,#1\r\n    END\r\n", bigEndian));
    }
    // A UTF-16 file with an odd number of bytes opens empty and read-only,
    // with a word: F2 never writes it as something else.
    const fs::path odd = dir / "ODD.ASM";
    const std::string oddBytes = utf16(text, false) + "x";
    test::WriteFileText(odd, oddBytes);
    b.prompt.records.clear();
    b.prompt.textAnswers.push_back(odd.string());
    f.ActionOf("OpenFile1")->trigger();
    EXPECT_NE(Told(b).find(GetMessageText(2532, false)), std::string::npos) << Told(b);
    if (TSRCForm *w = f.FindSource(odd.string())) {
        EXPECT_TRUE(w->Memo1()->Core().ReadOnly);
        QTest::keyClicks(w->ActiveEditor(), "typed");
        QTest::keyClick(w->ActiveEditor(), Qt::Key_F2);
        EXPECT_FALSE(w->Modified());
    }
    EXPECT_TRUE(test::ReadFileText(odd) == oddBytes);
}

// The writer that ProjectFilesCutShortAreOfferedBack runs in a process of
// its own: the file ORLO_KILLED_FILE gets the bytes of ORLO_KILLED_FILE_TEXT,
// and the in-place write of the hard-linked file is killed before it cuts
// the file to the new, shorter length.
ORLO_CHILD_TEST(IdeSaveRoads, ProjectWriterKilledBeforeItsTruncate, "ORLO_KILLED_FILE")
{
    const char *file = std::getenv("ORLO_KILLED_FILE");
    const char *text = std::getenv("ORLO_KILLED_FILE_TEXT");
    ASSERT_TRUE(text) << "ORLO_KILLED_FILE_TEXT names the new bytes";
    SetFileFaultHook([](TFileOp op, const char *) {
        if (op == TFileOp::Truncate)
            std::raise(SIGKILL);
        return 0;
    });
    WriteFileAtomic(file, test::ReadFileText(text));
    ADD_FAILURE() << "the save was not killed";
}

// A save of a hard-linked project file or desktop file killed during its
// in-place write leaves the new text over the start of the old: the next
// start names the backup and offers the old text back; Yes, and the project
// loads.
TEST(IdeSaveRoads, ProjectFilesCutShortAreOfferedBack)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const fs::path dir = fs::path(project).parent_path();
    b.Start(true, project);
    ASSERT_TRUE(b.Close()); // the desktop file written
    const std::string desktop = DesktopFileName(dir.string() + "/", fs::path(project).filename().string());
    for (const fs::path &file : {fs::path(project), fs::path(desktop)}) {
        SCOPED_TRACE(file.string());
        const std::string old = test::ReadFileText(file);
        ASSERT_GT(old.size(), 100u);
        fs::create_hard_link(file, dir / "ARCHIVE");
        const fs::path shorter = b.dir / "shorter.bin";
        test::WriteFileText(shorter, std::string(old.size() / 2, 'x'));
        ::setenv("ORLO_KILLED_FILE", file.c_str(), 1);
        ::setenv("ORLO_KILLED_FILE_TEXT", shorter.c_str(), 1);
        const auto r = test::RunProgram("/proc/self/exe",
                                        {"--gtest_filter=IdeSaveRoads.ProjectWriterKilledBeforeItsTruncate"}, {}, 240000);
        ::unsetenv("ORLO_KILLED_FILE");
        ::unsetenv("ORLO_KILLED_FILE_TEXT");
        ASSERT_EQ(r.exitCode, -1) << "not killed: " << r.out << r.err;
        ASSERT_NE(test::ReadFileText(file), old);
        const std::vector<fs::path> left = FindLeftBackups(file);
        ASSERT_EQ(left.size(), 1u);
        b.prompt.records.clear();
        b.prompt.buttonAnswers = {BtnYes};
        b.startLanguage = 0; // the question comes before Start sets the language
        TMANForm &f = b.Start(true, project);
        const std::string question = FillMessageText(GetMessageText(2510, false), file.string()) + left[0].string() +
                                     GetMessageText(2511, false);
        EXPECT_EQ(Prompts(b, "message", question), 1u) << Told(b);
        EXPECT_TRUE(test::ReadFileText(dir / "ARCHIVE") == old);
        EXPECT_EQ(f.Project.ProjectPath(), project);
        EXPECT_EQ(Prompts(b, "message", GetMessageText(102, false)), 0u) << Told(b);
        EXPECT_FALSE(fs::exists(left[0]));
        ASSERT_TRUE(b.Close());
        fs::remove(dir / "ARCHIVE");
        fs::remove(fs::path(file.string() + ".orlo-new"));
    }
}

// A save killed through one name of a hard-linked file is offered back
// under the other (F3 on COPY.ASM after a save of MAIN.ASM was cut short);
// Yes puts the old text back under both names and keeps the new text that
// save was writing beside the file, as the box then says. A save killed at
// its very end, when the file already held its new text whole, is offered
// as what it is: Yes keeps the file as it is and leaves nothing beside it.
TEST(IdeSaveRoads, KilledSavesAreFoundUnderAnyNameAndAtTheirEnd)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const fs::path dir = fs::path(project).parent_path();
    const fs::path newText = b.dir / "new.txt";
    std::string oldText, text;
    for (int i = 0; i < 8000; ++i) {
        oldText += "; old line " + std::to_string(100000 + i) + "\n";
        text += "; new line " + std::to_string(100000 + i) + "\n";
    }
    test::WriteFileText(newText, text);
    auto killedSave = [&](const fs::path &file, bool atEnd) {
        ::setenv("ORLO_KILLED_SAVE", file.c_str(), 1);
        ::setenv("ORLO_KILLED_SAVE_TEXT", newText.c_str(), 1);
        if (atEnd)
            ::setenv("ORLO_KILLED_SAVE_AT", "end", 1);
        const auto r =
            test::RunProgram("/proc/self/exe", {"--gtest_filter=IdeSaveRoads.WriterKilledInTheMiddleOfASave"}, {}, 240000);
        ::unsetenv("ORLO_KILLED_SAVE");
        ::unsetenv("ORLO_KILLED_SAVE_TEXT");
        ::unsetenv("ORLO_KILLED_SAVE_AT");
        EXPECT_EQ(r.exitCode, -1) << "not killed: " << r.out << r.err;
        EXPECT_EQ(FindLeftBackups(file).size(), 1u);
    };
    TMANForm &f = b.Start(true, project);
    auto open = [&](const fs::path &file) {
        b.prompt.records.clear();
        b.prompt.textAnswers.push_back(file.string());
        b.prompt.buttonAnswers.push_back(BtnYes);
        f.ActionOf("OpenFile1")->trigger(); // F3
        return f.FindSource(file.string());
    };

    // Cut in the middle, opened under the other name.
    const fs::path main = dir / "MAIN.ASM", copy = dir / "COPY.ASM";
    test::WriteFileText(main, oldText);
    fs::create_hard_link(main, copy);
    killedSave(main, false);
    const fs::path backup = FindLeftBackups(main).at(0);
    TSRCForm *w = open(copy);
    ASSERT_TRUE(w) << Told(b);
    const std::string question = FillMessageText(GetMessageText(2510, false), copy.string()) + backup.string() +
                                 GetMessageText(2511, false);
    EXPECT_EQ(Prompts(b, "message", question), 1u) << Told(b);
    EXPECT_TRUE(test::ReadFileText(main) == oldText) << "not restored whole";
    EXPECT_TRUE(test::ReadFileText(copy) == oldText);
    EXPECT_EQ(w->Memo1()->Core().GetLineText(1), "; old line 100000");
    const fs::path kept = dir / "COPY.ASM.orlo-new";
    EXPECT_TRUE(test::ReadFileText(kept) == text) << "the new text was thrown away";
    EXPECT_EQ(Prompts(b, "message", FillMessageText(GetMessageText(2535, false), kept.string())), 1u) << Told(b);

    // Cut at its very end.
    const fs::path end = dir / "END.ASM", endLink = dir / "END.LNK";
    test::WriteFileText(end, oldText);
    fs::create_hard_link(end, endLink);
    killedSave(end, true);
    EXPECT_TRUE(test::ReadFileText(end) == text);
    const fs::path endBackup = FindLeftBackups(end).at(0);
    w = open(end);
    ASSERT_TRUE(w) << Told(b);
    const std::string finished = FillMessageText(GetMessageText(2533, false), end.string()) + endBackup.string() +
                                 GetMessageText(2534, false);
    EXPECT_EQ(Prompts(b, "message", finished), 1u) << Told(b);
    EXPECT_EQ(Prompts(b, "message", GetMessageText(2511, false)), 0u) << Told(b);
    EXPECT_TRUE(test::ReadFileText(end) == text);
    EXPECT_TRUE(test::ReadFileText(endLink) == text);
    EXPECT_EQ(w->Memo1()->Core().GetLineText(1), "; new line 100000");
    EXPECT_FALSE(fs::exists(endBackup));
    for (const auto &e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().rfind(".orlo-", 0), std::string::npos) << e.path();
}

// The demo project's window with Backup file on (the project's option and
// the source window's), its source open.
TSRCForm *StartWithBackups(TIdeBench &b, const std::string &project, const fs::path &file)
{
    TMANForm &f = b.Start(true, project);
    f.Project.BackupOnSave = 1;
    f.OpenSource(file.string(), 1, 1, -1);
    TSRCForm *w = f.FindSource(file.string());
    if (w)
        w->Memo1()->Core().MakeBackup = true;
    return w;
}

// Backup file on, with DEMO.ASM.BAK a symbolic or a hard link to DEMO.ASM:
// F2 saves the typed text and warns that the backup, the file itself, was
// not written; the old text never goes over the new.
TEST(IdeSaveRoads, ABackupThatIsTheFileItselfIsNotWritten)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const fs::path dir = fs::path(project).parent_path();
    const fs::path file = dir / DemoSourceName, backup = dir / (std::string(DemoSourceName) + ".BAK");
    TSRCForm *w = StartWithBackups(b, project, file);
    ASSERT_TRUE(w);
    for (bool symbolic : {true, false}) {
        SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
        fs::remove(backup);
        if (symbolic)
            fs::create_symlink(file.filename(), backup);
        else
            fs::create_hard_link(file, backup);
        const std::string before = test::ReadFileText(file);
        b.prompt.records.clear();
        w->GotoLineCol(1, 1);
        QTest::keyClicks(w->ActiveEditor(), "; typed ");
        QTest::keyClick(w->ActiveEditor(), Qt::Key_F2);
        EXPECT_EQ(test::ReadFileText(file), "; typed " + before);
        EXPECT_FALSE(w->Modified());
        EXPECT_EQ(fs::is_symlink(backup), symbolic);
        const std::string warning = FillMessageText(GetMessageText(2509, false), file.string()) + backup.string() +
                                    ": " + FillMessageText(GetMessageText(2531, false), file.string());
        EXPECT_EQ(Prompts(b, "message", warning), 1u) << Told(b);
        EXPECT_EQ(Prompts(b, "message", GetMessageText(101, false)), 0u) << "told as a failed save";
    }
    fs::remove(backup);
}

// File > Open of a FIFO (an archive may hold one) is refused with a word at
// once: nothing waits for a writer, and no window opens.
TEST(IdeSaveRoads, OpenRefusesWhatIsNoRegularFile)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const fs::path fifo = fs::path(project).parent_path() / "PIPE.ASM";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    TMANForm &f = b.Start(true, project);
    b.prompt.records.clear();
    b.prompt.textAnswers.push_back(fifo.string());
    f.ActionOf("OpenFile1")->trigger();
    EXPECT_EQ(Prompts(b, "message", GetMessageText(102, false) + fifo.string() + ": not a regular file"), 1u)
        << Told(b);
    EXPECT_EQ(f.FindSource(fifo.string()), nullptr);
}

// Save with backups over a file that became a sparse file of a terabyte
// outside the editor: the old file is copied aside in pieces, holes kept
// as holes, and takes the backup's name with the file's mode; the new text
// is saved.
TEST(IdeSaveRoads, ABackupOfAHugeSparseFileIsCopiedInPieces)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const fs::path dir = fs::path(project).parent_path();
    const fs::path file = dir / DemoSourceName, backup = dir / (std::string(DemoSourceName) + ".BAK");
    TSRCForm *w = StartWithBackups(b, project, file);
    ASSERT_TRUE(w);
    const std::string shown = test::ReadFileText(file);

    // Replaced outside: a head, a terabyte of hole, a tail.
    const uint64_t size = uint64_t(1) << 40;
    {
        fs::remove(file);
        std::ofstream out(file, std::ios::binary);
        out << "; head\n";
    }
    fs::resize_file(file, size - 6);
    {
        std::ofstream out(file, std::ios::binary | std::ios::app);
        out << "; tail";
    }
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    b.prompt.records.clear();
    b.prompt.choiceAnswers = {1}; // the file changed outside: overwrite it
    w->GotoLineCol(1, 1);
    QTest::keyClicks(w->ActiveEditor(), "; typed ");
    QTest::keyClick(w->ActiveEditor(), Qt::Key_F2);
    EXPECT_EQ(Prompts(b, "message", GetMessageText(101, false)), 0u) << Told(b);
    EXPECT_EQ(Prompts(b, "message", GetMessageText(2509, false).substr(0, 10)), 0u) << Told(b);
    EXPECT_FALSE(w->Modified());
    EXPECT_EQ(test::ReadFileText(file), "; typed " + shown);

    struct stat st {};
    ASSERT_EQ(::stat(backup.c_str(), &st), 0);
    EXPECT_EQ(uint64_t(st.st_size), size);
    EXPECT_LT(uint64_t(st.st_blocks) * 512, uint64_t(1) << 20) << "the holes were written";
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    std::ifstream in(backup, std::ios::binary);
    char head[7] = {}, tail[6] = {};
    in.read(head, sizeof head);
    in.seekg(std::streamoff(size - 6));
    in.read(tail, sizeof tail);
    EXPECT_EQ(std::string(head, sizeof head), "; head\n");
    EXPECT_EQ(std::string(tail, sizeof tail), "; tail");
    fs::remove(backup);
}

} // namespace
} // namespace orlo
