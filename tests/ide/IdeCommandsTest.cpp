// The main window's project window and its commands, the File, Edit and
// Search commands with their dialogs, and the program-kind commands,
// offscreen in the real main window with a scripted prompt.
#include "IdeBench.h"
#include "support/IdeDebugAccess.h"
#include "support/WindowPicture.h"
#include "LoadObjectAnswer.h"
#include "analyser/core/AnalyserState.h"
#include "common/Platform.h"
#include "common/forms/ModalRunner.h"
#include "common/forms/QtPrompt.h"
#include "common/MessageNumbers.h"
#include "ide/forms/IdeMain.h"
#include "support/MessageBoxAnswer.h"
#include "support/WindowPicture.h"
#include "ide/IdeFiles.h"
#include "ide/forms/FindReplace.h"
#include "ide/forms/MainAnalyser.h"
#include "editor/forms/SourceWindow.h"
#include "editor/forms/DasmWindow.h"
#include "editor/forms/DisasmDialog.h"
#include "editor/forms/CodeViews.h"
#include "debuginfo/forms/RegisterEditor.h"
#include "ide/forms/IdeViews.h"
#include "ide/forms/MainSource.h"
#include "ide/forms/MessageForm.h"
#include "debuginfo/forms/WatchWindow.h"
#include "toolchain/forms/CopyForm.h"
#include "builder/forms/FindTF.h"
#include "builder/forms/ProjectOptionsDialog.h"
#include "toolchain/forms/ProjectWindow.h"
#include "views/forms/BlockDialogs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QDockWidget>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QRadioButton>
#include <QTest>
#include <QApplication>
#include <QTimer>
#include <QMessageBox>
#include <QTreeWidget>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace orlo {
namespace {

using test::TIdeBench;

std::vector<std::string> Captions(QMdiArea *host)
{
    std::vector<std::string> v;
    for (QMdiSubWindow *w : host->subWindowList())
        if (TSRCForm *s = TMainCodeViews::SourceOf(w))
            v.push_back(fs::path(s->FileName()).filename().string());
    return v;
}

void SetText(TSRCForm *w, const std::string &text)
{
    w->Memo1()->Clear();
    w->Memo1()->Core().InsertText(text);
}

// The lines of the window's text, each ended by a line feed.
std::string TextOf(TSRCForm *w)
{
    const TEditorCore &core = w->Memo1()->Core();
    std::string t;
    for (int i = 1; i <= core.GetLineCount(); ++i)
        t += core.GetLineText(i) + "\n";
    return t;
}

// A file's text with the editor's CR LF line ends read as LF.
std::string FileText(const fs::path &p)
{
    std::string t = test::ReadFileText(p);
    std::erase(t, '\r');
    return t;
}

const ScriptedPrompt::Record *LastOf(const ScriptedPrompt &p, const std::string &what)
{
    for (auto it = p.records.rbegin(); it != p.records.rend(); ++it)
        if (it->what == what)
            return &*it;
    return nullptr;
}

TEST(IdeProjectWindow, TheProjectWindowIsTheMainWindowsTreeAndRunsItsCommands)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    ASSERT_NE(f.ProjectF, nullptr);
    EXPECT_EQ(f.View(TagProject)->widget(), f.ProjectF);
    QTreeWidget *tree = f.ProjectF->ProjectTree;
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(tree->topLevelItem(1)->childCount(), 1); // the demo's one module

    // Add module takes every file chosen.
    test::WriteFileText(b.dir / "demo" / "A.ASM", "  END\n");
    test::WriteFileText(b.dir / "demo" / "B.ASM", "  END\n");
    b.prompt.textAnswers.push_back((b.dir / "demo" / "A.ASM").string() + "\n" + (b.dir / "demo" / "B.ASM").string());
    f.ActionOf("AddtoProject1")->trigger();
    EXPECT_EQ(f.Project.CountProjectModules(), 3);
    EXPECT_EQ(tree->topLevelItem(1)->childCount(), 3);
    ASSERT_NE(LastOf(b.prompt, "files"), nullptr);

    // Save project as: the file is written and the desktop file beside it.
    const fs::path copy = b.dir / "demo" / "COPY.PRJ";
    b.prompt.textAnswers.push_back(copy.string());
    f.ActionOf("Saveprojectas2")->trigger();
    EXPECT_TRUE(fs::is_regular_file(copy));
    EXPECT_EQ(f.Project.ProjectFileName, "COPY.PRJ");
    EXPECT_NE(f.windowTitle().toStdString().find("COPY.PRJ]"), std::string::npos);

    // Close project: the tree shows empty groups, the title names no
    // project, and the first project is in the recent list.
    f.ActionOf("Closeproject1")->trigger();
    EXPECT_EQ(tree->topLevelItem(1)->childCount(), 0);
    EXPECT_EQ(tree->topLevelItem(2)->childCount(), 0);
    EXPECT_EQ(f.windowTitle().toStdString().find("COPY.PRJ"), std::string::npos) << f.windowTitle().toStdString();
    EXPECT_EQ(f.windowTitle().toStdString().find('['), std::string::npos) << f.windowTitle().toStdString();

    // Open project through the File menu: the tree fills again.
    b.prompt.textAnswers.push_back(copy.string());
    f.ActionOf("OpenProject1")->trigger();
    EXPECT_EQ(f.Project.CountProjectModules(), 3);
    EXPECT_EQ(tree->topLevelItem(1)->childCount(), 3);
    EXPECT_NE(f.windowTitle().toStdString().find("COPY.PRJ]"), std::string::npos);

    // New project cancelled at its first module: the open project stays.
    b.prompt.textAnswers.push_back(std::nullopt);
    f.ActionOf("Newproject1")->trigger();
    EXPECT_EQ(f.Project.ProjectPath(), copy.string());
    EXPECT_EQ(f.Project.CountProjectModules(), 3);
    EXPECT_EQ(tree->topLevelItem(1)->childCount(), 3);
}

// What belonged to a project goes with it: its debug information, the
// flags and line tables of its last build, its watches and its tracer frames
// (a stale line table would send the next step to the old program's lines).
TEST(IdeProjectWindow, ClosingOrOpeningAProjectDropsWhatTheOldOneLeft)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    const std::string demo = f.Project.ProjectPath();
    auto build = [&] {
        f.Buildall1Click();
        ASSERT_EQ(f.Debug.State().DebugInfoLoaded, 1);
        ASSERT_TRUE(f.Debug.Control()->BuiltinAsmBuild());
        ASSERT_FALSE(f.Debug.Lines.Modules.empty());
        f.Code->Watch()->AddToWatch("ACC");
        ASSERT_FALSE(f.Code->Watch()->Tree.Top.empty());
        f.Trace.TracePC = {0x0000, 0x0003};
        f.Trace.TraceFrameCount = 2;
        SessionOf(f.Debug).State().SourceEdited = 1;
        SessionOf(f.Debug).State().DebugStarted = 1;
        // The watch changed the project: not saved when it closes.
        b.prompt.buttonAnswers = {BtnNo};
    };
    auto expectDropped = [&](const char *what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(f.DebugInfo.ScopeRoot, nullptr);
        EXPECT_EQ(f.Debug.State().DebugInfoLoaded, 0);
        EXPECT_FALSE(f.Debug.Control()->BuiltinAsmBuild());
        EXPECT_TRUE(f.Debug.Lines.Modules.empty());
        EXPECT_EQ(f.Debug.State().SourceEdited, 0);
        EXPECT_EQ(f.Debug.State().DebugStarted, 0);
        EXPECT_TRUE(f.Code->Watch()->Tree.Top.empty());
        EXPECT_EQ(f.Code->Watch()->Model->rowCount(), 0);
        EXPECT_EQ(f.Trace.TraceFrameCount, 0);
    };

    build();
    f.ActionOf("Closeproject1")->trigger();
    expectDropped("close");

    b.prompt.textAnswers.push_back(demo);
    f.ActionOf("OpenProject1")->trigger();
    ASSERT_EQ(f.Project.ProjectPath(), demo);
    build();
    // Opening another project (here the same file again) starts clean too.
    b.prompt.textAnswers.push_back(demo);
    f.ActionOf("OpenProject1")->trigger();
    expectDropped("open");
    // And so does the recent-project list's road.
    build();
    ASSERT_TRUE(f.OpenProject(demo));
    expectDropped("reopen");
}

// Close project saves nothing afterwards: File > Exit (with a New project
// cancelled at its first module on the way) leaves the closed project's
// file and the desktop file its close wrote byte for byte as they were,
// whether the project had unsaved changes or not and whichever Close
// project closed it; the next start opens the project whole.
TEST(IdeProjectWindow, AClosedProjectIsNotWrittenAgainAtExit)
{
    struct Case {
        const char *name;
        bool changed;    // a module added (not saved) before the close
        bool popup;      // the project window's Close project, else the File menu's
        bool newProject; // File > New project, cancelled, between close and exit
    };
    const Case cases[] = {
        {"unchanged, File menu", false, false, false},
        {"changed, File menu", true, false, false},
        {"changed, project window", true, true, false},
        {"changed, File menu, New project cancelled", true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TIdeBench b;
        const TIdeBench::TDemoStart demo = b.StartOnDemoSource(3);
        const std::string &project = demo.project, &source = demo.source;
        const fs::path &dir = demo.dir;
        const fs::path desktop = DesktopFileName(dir.string() + "/", DemoProjectName);
        TMANForm &f = *demo.form;
        f.Lists().BreakList.push_back({source, 3, -1, 1});
        const std::string projectBytes = test::ReadFileText(project);
        if (c.changed) {
            test::WriteFileText(dir / "EXTRA.ASM", "  END\n");
            b.prompt.textAnswers.push_back((dir / "EXTRA.ASM").string());
            f.ActionOf("AddtoProject1")->trigger();
            ASSERT_EQ(f.Project.CountProjectModules(), 2);
            ASSERT_TRUE(f.Project.ProjectModified);
        }
        // A changed project is asked about: No closes it as it was saved.
        if (c.changed)
            b.prompt.buttonAnswers.push_back(BtnNo);
        if (c.popup) {
            f.OpenSubForm(TagProject);
            QAction *close = nullptr;
            for (QAction *a : f.ProjectF->BuildPopupMenu(QPoint(1, 1))->actions())
                if (a->text().toStdString() == GetMessageText(147, false))
                    close = a;
            ASSERT_NE(close, nullptr);
            close->trigger();
        } else {
            f.ActionOf("Closeproject1")->trigger();
        }
        ASSERT_EQ(f.Project.CountProjectModules(), 0);
        ASSERT_TRUE(b.WaitFor([&] { return f.MDIHost->subWindowList().isEmpty(); }));
        const bool hadDesktop = fs::exists(desktop);
        const std::string desktopBytes = hadDesktop ? test::ReadFileText(desktop) : std::string();
        b.prompt.records.clear();
        if (c.newProject) {
            b.prompt.textAnswers.push_back(std::nullopt);
            f.ActionOf("Newproject1")->trigger();
        }
        f.ActionOf("Exit1")->trigger();
        EXPECT_FALSE(f.isVisible());
        for (const auto &r : b.prompt.records)
            EXPECT_NE(r.what, "message") << r.text; // no question to save it
        // Compared whole, told short.
        EXPECT_TRUE(test::ReadFileText(project) == projectBytes) << "the project file was written again";
        EXPECT_EQ(fs::exists(desktop), hadDesktop);
        if (hadDesktop) {
            EXPECT_TRUE(test::ReadFileText(desktop) == desktopBytes) << "the desktop file was written again";
        }

        // The next start: the project as it was saved, with the breakpoint
        // and the window its desktop file kept when the File menu closed it.
        TMANForm &g = b.Start(true, project);
        EXPECT_EQ(g.Project.CountProjectModules(), 1);
        if (!c.popup) {
            ASSERT_EQ(g.Lists().BreakList.size(), 1u);
            EXPECT_EQ(g.Lists().BreakList[0].Line, 3);
            EXPECT_NE(g.FindSource(source), nullptr);
        }
    }
}

// While the target runs, Open project and New project are off and do
// nothing: the program and the images belong to the run worker.
TEST(IdeProjectWindow, NoOtherProjectWhileTheTargetRuns)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    f.Buildall1Click();
    ASSERT_EQ(f.Debug.State().DebugInfoLoaded, 1);
    const std::string demo = f.Project.ProjectPath();
    const int before = f.RefreshCount();
    f.RunBtnClick();
    ASSERT_FALSE(f.Debug.Control()->IsIdle());
    QMenu *file = f.findChild<QMenu *>("File1");
    emit file->aboutToShow();
    EXPECT_FALSE(f.ActionOf("OpenProject1")->isEnabled());
    EXPECT_FALSE(f.ActionOf("Newproject1")->isEnabled());
    const size_t asked = b.prompt.records.size();
    f.OpenPRJBtnClick();
    f.Newproject1Click();
    EXPECT_EQ(b.prompt.records.size(), asked);
    EXPECT_EQ(f.Project.ProjectPath(), demo);
    EXPECT_EQ(f.Debug.State().DebugInfoLoaded, 1);
    f.PauseBtnClick();
    ASSERT_TRUE(b.WaitForStop(before));
    emit file->aboutToShow();
    EXPECT_TRUE(f.ActionOf("OpenProject1")->isEnabled());
    EXPECT_TRUE(f.ActionOf("Newproject1")->isEnabled());
}

// Make and Build all start with the File menu's Save all: modified sources
// and a modified project file are written before the build. Load OMF builds
// nothing and saves nothing: the source stays modified, the file as it was.
TEST(IdeProjectWindow, BuildsStartWithSaveAll)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    const fs::path module = fs::path(f.Project.ProjectDir) / f.Project.Modules.front().FileName;
    f.OpenSource(module.string(), 1, 1, -1);
    TSRCForm *w = f.ActiveSource();
    ASSERT_NE(w, nullptr);
    const std::string original = FileText(module);
    struct Command {
        const char *name;
        std::function<void()> run;
        bool saves = true;
    };
    const Command commands[] = {
        {"Make", [&] { f.MakeBtnClick(); }},
        {"Build all", [&] { f.Buildall1Click(); }},
        {"Load OMF", [&] { f.OMFClick(); }, false},
    };
    int n = 0;
    for (const auto &c : commands) {
        SCOPED_TRACE(c.name);
        const std::string comment = "; edit " + std::to_string(++n) + "\n";
        w->Memo1()->Core().MoveCaretTo(1, 1, false);
        w->Memo1()->Core().InsertText(comment);
        ASSERT_TRUE(w->Modified());
        f.Project.ProjectModified = true;
        const std::string before = FileText(module);
        c.run();
        if (c.saves) {
            EXPECT_FALSE(w->Modified());
            EXPECT_EQ(FileText(module).substr(0, comment.size()), comment);
            EXPECT_FALSE(f.Project.ProjectModified);
        } else {
            EXPECT_TRUE(w->Modified());
            EXPECT_EQ(FileText(module), before);
        }
    }
    EXPECT_NE(FileText(module), original);
}

// The Make button and menu item are off for the whole build and on again
// afterwards, after a failed build too; while the target runs, Make, Build
// all and Load OMF do nothing (the run worker reads the code image).
TEST(IdeProjectWindow, BuildCommandsAndTheMakeButton)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    std::vector<bool> during;
    auto changed = f.Messages.Changed;
    f.Messages.Changed = [&] {
        during.push_back(f.ActionOf("MakeBtn")->isEnabled() || f.ActionOf("Make1")->isEnabled());
        if (changed)
            changed();
    };
    const fs::path module = fs::path(f.Project.ProjectDir) / f.Project.Modules.front().FileName;
    const std::string good = test::ReadFileText(module);
    for (bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "failed build" : "build");
        test::WriteFileText(module, fail ? "        MOV     A,#\n        END\n" : good);
        during.clear();
        f.Buildall1Click();
        EXPECT_EQ(f.Messages.BuildFailed, fail);
        EXPECT_EQ(f.Debug.State().DebugInfoLoaded, fail ? 0 : 1);
        // The clear before and the closing of the group after are outside
        // the disabled stretch; every message of the build inside it.
        ASSERT_GE(during.size(), 3u);
        EXPECT_EQ(std::count(during.begin() + 1, during.end() - 1, true), 0);
        EXPECT_TRUE(f.ActionOf("MakeBtn")->isEnabled());
        EXPECT_TRUE(f.ActionOf("Make1")->isEnabled());
    }
    f.Messages.Changed = changed;

    test::WriteFileText(module, good);
    f.Buildall1Click();
    ASSERT_EQ(f.Debug.State().DebugInfoLoaded, 1);
    int before = f.RefreshCount();
    f.RunBtnClick();
    ASSERT_FALSE(f.Debug.Control()->IsIdle());
    const size_t groups = f.Messages.Groups().size();
    f.Messages.AddMessageGroup(MsgKindInformation, MsgLinkNote, "", "marker");
    for (auto command : {&TMANForm::MakeBtnClick, &TMANForm::Buildall1Click, &TMANForm::OMFClick})
        (f.*command)();
    // Nothing cleared the messages or the debug information.
    EXPECT_EQ(f.Messages.Groups().size(), groups + 1);
    EXPECT_EQ(f.Debug.State().DebugInfoLoaded, 1);
    f.PauseBtnClick();
    ASSERT_TRUE(b.WaitForStop(before));
}

// The project's listing options reach Make's assembler: a paged listing has
// a header (message 370's "Page") on each page and a form feed after it; an
// unpaged one has neither, and no empty lines filling a page.
TEST(IdeProjectWindow, MakeWritesTheListingPagedOnlyWhenAsked)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    f.Project.ProjectSettings.ListingFile = 1;
    const fs::path module = fs::path(f.Project.ProjectDir) / f.Project.Modules.front().FileName;
    fs::path listing = module;
    listing.replace_extension(".LST");
    for (uint8_t paged : {0, 1}) {
        SCOPED_TRACE(paged ? "paged" : "not paged");
        f.Project.ProjectSettings.ListingPaged = paged;
        fs::remove(listing);
        f.ActionOf("Buildall1")->trigger();
        ASSERT_FALSE(f.Messages.BuildFailed) << f.Messages.PlainText();
        ASSERT_TRUE(fs::is_regular_file(listing)) << f.Messages.PlainText();
        const std::string text = test::ReadFileText(listing);
        EXPECT_EQ(text.find("Page") != std::string::npos, paged != 0);
        EXPECT_EQ(text.find('\f') != std::string::npos, paged != 0);
        if (!paged) {
            EXPECT_EQ(text.find("\n\n\n"), std::string::npos) << "a page filled with empty lines";
        }
    }
}

// Project > Load OMF file that fails (no object file, its dialog
// cancelled) loses none of the user's watches: they stay in the project and
// show again, with their values, after the next good build.
TEST(IdeProjectWindow, AFailedLoadOmfKeepsTheProjectsWatches)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    f.ActionOf("Watch1")->trigger();
    auto make = [&] {
        const int before = f.RefreshCount();
        f.ActionOf("Make1")->trigger();
        return b.WaitForStop(before) && f.Debug.State().DebugInfoLoaded == 1;
    };
    auto listed = [&] {
        std::vector<std::string> v;
        for (const TWatchItem &w : f.Project.Watches)
            v.push_back(w.Expression);
        return v;
    };
    auto shown = [&] {
        std::vector<std::string> v;
        for (const auto &n : f.Code->Watch()->Tree.Top)
            if (n->Item && (n->Item->Expression == "ACC" || n->Item->Expression == "P1"))
                v.push_back(n->Item->Expression);
        return v;
    };
    ASSERT_TRUE(make());
    f.Code->Watch()->AddToWatch("ACC");
    f.Code->Watch()->AddToWatch("P1");
    const std::vector<std::string> watches{"P1", "ACC"};
    ASSERT_EQ(listed(), watches);
    ASSERT_EQ(shown(), (std::vector<std::string>{"ACC", "P1"}));

    b.prompt.textAnswers.push_back(std::nullopt);
    f.ActionOf("OMF")->trigger();
    ASSERT_TRUE(b.WaitFor([&] { return f.Debug.Control()->IsIdle(); }));
    EXPECT_EQ(f.Debug.State().DebugInfoLoaded, 0);
    EXPECT_NE(f.Messages.PlainText().find("Error405"), std::string::npos) << f.Messages.PlainText();
    EXPECT_EQ(listed(), watches);

    ASSERT_TRUE(make());
    EXPECT_EQ(listed(), watches);
    ASSERT_EQ(shown(), (std::vector<std::string>{"ACC", "P1"}));
    for (const auto &n : f.Code->Watch()->Tree.Top)
        if (n->Item && n->Item->Expression == "P1") {
            uint8_t changed = 0;
            std::string text;
            f.Code->Watch()->Tree.WatchNodeText(n.get(), changed, text);
            EXPECT_EQ(n->Item->Error, 0) << text;
            EXPECT_NE(text.find("FFH"), std::string::npos) << text; // the port's reset value
        }
}

// File > Save object as and Load object as on the code image, through the
// object-file dialog, with a project open (the reset after a load must not
// build the project over the image); the saved HEX read back by srec_cat
// holds the code.
TEST(IdeObjectFiles, SaveAndLoadObjectAs)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    ASSERT_NE(f.ActionOf("SaveOBJas1"), nullptr);
    ASSERT_NE(f.ActionOf("LoadOBJas1"), nullptr);
    auto &code = SessionOf(f.Debug).Images().CodeImage;
    const uint16_t low = 0x0100, high = 0x013F;
    std::vector<uint8_t> program;
    for (int i = low; i <= high; ++i)
        program.push_back(uint8_t(i * 7 + 3));
    std::copy(program.begin(), program.end(), code.begin() + low);

    test::TObjectAnswer answer{};
    int shown = 0;
    ScopedModalRunner runner([&](QDialog &d) { return test::AnswerObjectDialog(d, answer, &shown); });

    // Save: the typed range as Intel HEX.
    answer = {1, b.dir / "saved" / "OUT.HEX", false, "0100H", "013FH"};
    fs::create_directories(answer.file.parent_path());
    f.ActionOf("SaveOBJas1")->trigger();
    EXPECT_EQ(shown, 1);
    ASSERT_TRUE(fs::is_regular_file(answer.file)) << f.Messages.PlainText();
    if (test::HaveProgram("srec_cat")) {
        const fs::path bin = b.dir / "saved" / "OUT.BIN";
        auto r = test::RunProgram("srec_cat", {answer.file.string(), "-intel", "-offset", "-" + std::to_string(low),
                                               "-o", bin.string(), "-binary"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string bytes = test::ReadFileText(bin);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), program);
    }

    // Load: the image comes back with its range, the target is reset, and
    // the image is a bare object (no source lines lead into it).
    std::fill(code.begin(), code.begin() + 0x10000, uint8_t(0));
    SessionOf(f.Debug).State().TargetPC = 0x1234;
    answer = {1, answer.file, true, "", ""};
    f.ActionOf("LoadOBJas1")->trigger();
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(std::vector<uint8_t>(code.begin() + low, code.begin() + high + 1), program);
    EXPECT_EQ(f.ObjectFiles().CodeLow, low);
    EXPECT_EQ(f.ObjectFiles().CodeHigh, high);
    EXPECT_TRUE(f.Debug.Control()->ObjectImageLoaded());
    EXPECT_TRUE(f.Debug.Lines.Modules.empty());
    EXPECT_EQ(f.Debug.State().TargetPC, 0);
    EXPECT_NE(f.Messages.PlainText().find("Load object " + answer.file.string()), std::string::npos)
        << f.Messages.PlainText();

    // A binary file with Default loads from address 0 up to its length.
    const fs::path raw = b.dir / "saved" / "RAW.BIN";
    test::WriteFileText(raw, std::string("\x02\x00\x30\xA5", 4));
    answer = {0, raw, true, "", ""};
    f.ActionOf("LoadOBJas1")->trigger();
    EXPECT_EQ(code[0], 0x02);
    EXPECT_EQ(code[3], 0xA5);
    EXPECT_EQ(f.ObjectFiles().CodeLow, 0);
    EXPECT_EQ(f.ObjectFiles().CodeHigh, 3);
}

// Load object as of a FIFO, as HEX and as binary: refused at once with a
// word in the messages, never waited on; the image stays as it was.
TEST(IdeObjectFiles, LoadObjectRefusesWhatIsNoRegularFile)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    auto &code = SessionOf(f.Debug).Images().CodeImage;
    code[0] = 0x5A;
    struct TCase {
        int format; // 0 binary, 1 Intel HEX
        const char *name;
    } cases[] = {{1, "PIPE.HEX"}, {0, "PIPE.BIN"}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path fifo = b.dir / c.name;
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        int shown = 0;
        ScopedModalRunner runner([&](QDialog &d) { return test::AnswerObjectDialog(d, {c.format, fifo}, &shown); });
        f.ActionOf("LoadOBJas1")->trigger();
        EXPECT_EQ(shown, 1);
        EXPECT_NE(f.Messages.PlainText().find(GetMessageText(102, false) + fifo.string() + ": not a regular file"),
                  std::string::npos)
            << f.Messages.PlainText();
        EXPECT_EQ(code[0], 0x5A);
    }
}

// A loaded object that the pod could not take (its link down) is told as a
// build's download is: under a "Downloading program..." line of its own,
// with the reason the download gives (what the target refused, else why
// the link went, and a cut download's repair).
TEST(IdeObjectFiles, ADownloadThatFailsSaysWhy)
{
    TIdeBench b;
    ScopedModalRunner cancel([&](QDialog &d) {
        if (d.windowTitle().toStdString() == GetMessageText(1661, b.StartedInChinese))
            return int(QDialog::Rejected); // the connect offered at the start
        return test::AnswerLoadHexAs(d, b.dir / "PROG.HEX");
    });
    setenv("ORLO_PORT_DIR", b.dir.path().c_str(), 1);
    TMANForm &f = b.Start(false, b.DemoProject());
    unsetenv("ORLO_PORT_DIR");
    ASSERT_TRUE(f.Debug.Session().LinkDown());
    f.SetLanguage(false);
    test::WriteFileText(b.dir / "PROG.HEX", ":03000000020030CB\r\n:00000001FF\r\n");
    f.ActionOf("LoadOBJas1")->trigger();
    const auto &groups = f.Messages.Groups();
    const auto download = std::find_if(groups.begin(), groups.end(),
                                       [](const auto &g) { return g.Node.Number == MsgDownloadingProgram; });
    ASSERT_NE(download, groups.end()) << f.Messages.PlainText();
    ASSERT_EQ(download->Items.size(), 1u) << f.Messages.PlainText();
    EXPECT_EQ(download->Items[0].Kind & 0x7F, MsgKindError);
    EXPECT_EQ(download->Items[0].Text, f.Debug.Session().RefusalText());
    EXPECT_FALSE(download->Items[0].Text.empty());
}

// A HEX file that loads but is damaged (a line that is not a record, no end
// record) is loaded with a warning for each in the message window, the first
// naming the line.
TEST(IdeObjectFiles, ADamagedHexFileLoadsWithWarnings)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    const fs::path file = b.dir / "DAMAGED.HEX";
    test::WriteFileText(file, ":03010000020100F9\r\n; a note\r\n:0201030074F591\r\n");
    ScopedModalRunner runner([&](QDialog &d) { return test::AnswerLoadHexAs(d, file); });
    f.ActionOf("LoadOBJas1")->trigger();
    EXPECT_EQ(f.ObjectFiles().CodeLow, 0x0100);
    EXPECT_EQ(f.ObjectFiles().CodeHigh, 0x0104);
    const std::string text = f.Messages.PlainText();
    EXPECT_NE(text.find("Load object " + file.string() + " (0100H - 0104H)"), std::string::npos) << text;
    EXPECT_NE(text.find("Lines that are not HEX records were ignored, from line 2"), std::string::npos) << text;
    EXPECT_NE(text.find("No end record: the file may be cut short"), std::string::npos) << text;
}

// While the target runs "Load object as..." is off and does nothing.
TEST(IdeObjectFiles, NoLoadWhileTheTargetRuns)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    f.Buildall1Click();
    ASSERT_EQ(f.Debug.State().DebugInfoLoaded, 1);
    int shown = 0;
    ScopedModalRunner runner([&](QDialog &) {
        ++shown;
        return int(QDialog::Rejected);
    });
    const int before = f.RefreshCount();
    f.RunBtnClick();
    ASSERT_FALSE(f.Debug.Control()->IsIdle());
    QMenu *file = f.findChild<QMenu *>("File1");
    emit file->aboutToShow();
    EXPECT_FALSE(f.ActionOf("LoadOBJas1")->isEnabled());
    f.LoadOBJas1Click();
    EXPECT_EQ(shown, 0);
    f.PauseBtnClick();
    ASSERT_TRUE(b.WaitForStop(before));
    emit file->aboutToShow();
    EXPECT_TRUE(f.ActionOf("LoadOBJas1")->isEnabled());
}

bool HasErrorMark(TSRCForm *w, int line)
{
    for (const auto &m : w->ActiveEditor()->Core().MarkerList())
        if (m.Kind == MarkerError && m.IsSet() && m.Para == line)
            return true;
    return false;
}

// A C project built by the outside tools' stand-ins (sdcc behind them):
// MAIN.C (source) in "c project", the tools in "tool kit". Returns the
// project folder.
fs::path OutsideToolsProject(TIdeBench &b, TMANForm &f,
                             const std::string &source = "int counter;\nvoid main(void)\n{\n    while (1)\n"
                                                         "        counter++;\n}\n")
{
    const fs::path dir = b.dir / "c project", tools = b.dir / "tool kit";
    fs::create_directories(dir);
    fs::create_directories(tools);
    for (const char *tool : {"C51.EXE", "A51.EXE", "PLM51.EXE", "BL51.EXE"})
        fs::copy_file(test::ProgramPath("orlo-tool-standin"), tools / tool);
    test::WriteFileText(dir / "MAIN.C", source);
    f.Project.ProjectDir = dir.string() + "/";
    f.Project.ProjectFileName = "CDEMO.PRJ";
    EXPECT_TRUE(f.Project.AddProjectModule((dir / "MAIN.C").string()));
    f.Project.ProjectSettings.CompilerSelect = 1;
    f.Project.ProjectSettings.CompilerPath = tools.string();
    f.Project.ProjectModified = true;
    return dir;
}

// The outside tools' road in the main window, through stand-ins of the
// tools: a compiler warning lands in the message window, a click opens the
// module at its line with an error mark, and the next build clears the mark.
TEST(IdeOutsideTools, DiagnosticsLeadToTheSourceLine)
{
    if (!test::HaveProgram("sdcc"))
        GTEST_SKIP() << "sdcc is not installed";
    TIdeBench b;
    TMANForm &f = b.Start(true, "");
    const fs::path dir = OutsideToolsProject(b, f);
    test::WriteFileText(dir / "STANDIN.CTL",
                        "C51 MAIN diag *** WARNING C280 IN LINE 4 OF MAIN.C: 'x': unreferenced local variable\n");

    f.MakeBtnClick();
    ASSERT_FALSE(f.Messages.BuildFailed) << f.Messages.PlainText();
    ASSERT_EQ(f.Debug.State().DebugInfoLoaded, 1) << f.Messages.PlainText();
    EXPECT_FALSE(f.Debug.Control()->BuiltinAsmBuild());
    EXPECT_TRUE(fs::is_regular_file(dir / "CDEMO.PRJ")); // Save all wrote the project
    QTreeWidget *tree = f.MessageForm->Tree();
    QTreeWidgetItem *warning = nullptr;
    for (int g = 0; g < tree->topLevelItemCount(); ++g)
        for (int i = 0; i < tree->topLevelItem(g)->childCount(); ++i)
            if (tree->topLevelItem(g)->child(i)->text(0).contains("C280"))
                warning = tree->topLevelItem(g)->child(i);
    ASSERT_NE(warning, nullptr) << f.Messages.PlainText();
    f.MessageForm->Activate(warning, false);
    TSRCForm *w = f.ActiveSource();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(fs::path(w->FileName()), dir / "MAIN.C");
    EXPECT_EQ(w->CaretLine(), 4);
    EXPECT_TRUE(HasErrorMark(w, 4));

    // The next build starts with the marks cleared.
    fs::remove(dir / "STANDIN.CTL");
    f.Buildall1Click();
    EXPECT_FALSE(f.Messages.BuildFailed) << f.Messages.PlainText();
    EXPECT_FALSE(HasErrorMark(w, 4));
}

// A received project whose compiler path names a folder the user never
// allowed: Make asks in a box of the program's own prompt chain before any
// tool runs; the box's Cancel runs nothing and the message window says so.
// (The stand-ins, run, would write TOOLS.LOG in the project folder.)
TEST(IdeOutsideTools, MakeAsksInABoxBeforeAToolFolderOnlyTheProjectNamesRuns)
{
    struct Case {
        bool zh;
        const char *question;
    } cases[] = {{false, "Run the programs in it?"}, {true, "要运行其中的程序吗?"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zh ? "zh" : "en");
        TIdeBench b;
        TMANForm &f = b.Start(true, "");
        const fs::path dir = OutsideToolsProject(b, f);
        f.SetLanguage(c.zh);
        const std::string folder = fs::canonical(b.dir / "tool kit").string();
        std::unique_ptr<IPrompt> chain = MakeIdePrompt(&f);
        SetPrompt(chain.get());
        std::string shown;
        QStringList buttons;
        {
            test::TMessageBoxAnswer answer([&](QMessageBox &box) {
                test::NoteAndCancel(box, c.zh, "ide-tool-folder", shown, buttons);
            });
            f.MakeBtnClick();
        }
        SetPrompt(&b.prompt);
        EXPECT_NE(shown.find(folder), std::string::npos) << shown;
        EXPECT_NE(shown.find(c.question), std::string::npos) << shown;
        EXPECT_EQ(buttons.size(), 2) << buttons.join(", ").toStdString();
        EXPECT_FALSE(fs::exists(dir / "TOOLS.LOG"));
        EXPECT_TRUE(f.Messages.BuildFailed);
        EXPECT_NE(f.Messages.PlainText().find(FillMessageText(GetMessageText(MsgToolFolderDeclined, c.zh), folder)),
                  std::string::npos)
            << f.Messages.PlainText();
    }
}

// An outside compiler's program starts in code with no source line (sdcc's
// start-up at 0000H): Make shows the disassembly window at the PC, the
// window the user looks at until a step.
TEST(IdeOutsideTools, MakeShowsTheDisassemblyAtAPcWithoutSourceLine)
{
    if (!test::HaveProgram("sdcc"))
        GTEST_SKIP() << "sdcc is not installed";
    TIdeBench b;
    TMANForm &f = b.Start(true, "");
    OutsideToolsProject(b, f);
    ASSERT_FALSE(f.Code->Views().DasmOpen());

    const int before = f.RefreshCount();
    f.ActionOf("Make1")->trigger();
    ASSERT_TRUE(b.WaitForStop(before));
    ASSERT_EQ(f.Debug.State().DebugInfoLoaded, 1) << f.Messages.PlainText();
    EXPECT_EQ(f.Debug.State().TargetPC, 0);
    ASSERT_TRUE(f.Code->Views().DasmOpen());
    TDASMForm *dasm = f.Code->Views().DasmWindow();
    EXPECT_EQ(f.MDIHost->activeSubWindow() ? f.MDIHost->activeSubWindow()->widget() : nullptr, dasm);
    EXPECT_EQ(dasm->CaretAddress(), 0);
    EXPECT_EQ(f.ActiveSource(), nullptr);
}

// A watch whose memory the user set by hand (Edit watch: DATA, Dword) on
// a variable that a later build moves: the small model keeps TICKS in
// DATA, the large one (C51's LARGE, set in the options dialog) in XDATA.
// The Make after the switch warns in the message window that the watch
// still reads DATA; so does Load OMF of a program built in the large model.
TEST(IdeOutsideTools, AHandSetWatchWhoseVariableMovedIsWarned)
{
    if (!test::HaveProgram("sdcc"))
        GTEST_SKIP() << "sdcc is not installed";
    TIdeBench b;
    TMANForm &f = b.Start(true, "");
    const fs::path dir =
        OutsideToolsProject(b, f, "unsigned long TICKS;\nvoid main(void)\n{\n    while (1)\n        TICKS++;\n}\n");
    ASSERT_TRUE(b.Make());
    ASSERT_EQ(f.Debug.State().DebugInfoLoaded, 1) << f.Messages.PlainText();

    // Ctrl+F7 on TICKS in MAIN.C, then Edit watch on its line of the watch
    // window: its own memory off, DATA and Dword.
    f.OpenSource(f.Project.ProjectDir + "MAIN.C", 1, 1, -1);
    TSRCForm *w = f.ActiveSource();
    ASSERT_NE(w, nullptr);
    f.activateWindow();
    w->Memo1()->setFocus();
    w->Memo1()->GotoLineCol(5, 9);
    QTest::keyClick(w->Memo1(), Qt::Key_Right);
    ASSERT_EQ(w->CaretExpr(), "TICKS");
    QTest::keyClick(w->Memo1(), Qt::Key_F7, Qt::ControlModifier);
    TWatchForm *watch = f.Code->Watch();
    ASSERT_NE(watch, nullptr);
    TWatchNode *ticks = nullptr;
    for (const auto &n : watch->Tree.Top)
        if (n->Item && n->Item->Expression == "TICKS")
            ticks = n.get();
    ASSERT_NE(ticks, nullptr);
    bool edited = false;
    {
        ScopedModalRunner answer([&](QDialog &d) {
            auto *dialog = qobject_cast<TInspectF *>(&d);
            if (!dialog)
                return int(QDialog::Rejected);
            if (dialog->DefaultBox->isChecked())
                dialog->DefaultBox->click();
            for (QRadioButton *r : dialog->findChildren<QRadioButton *>())
                if (r->text() == "DATA" || r->text() == "Dword")
                    r->click();
            dialog->OkBtn->click();
            edited = true;
            return d.result();
        });
        watch->PEditWatch();
    }
    ASSERT_TRUE(edited);
    ASSERT_EQ(ticks->Item->Default, 0);
    ASSERT_EQ(ticks->Item->Segment, 0);
    ASSERT_EQ(ticks->Item->ValueType, 4);
    // In the small model the watch reads the variable's own memory.
    ASSERT_TRUE(b.Make());
    ASSERT_EQ(f.Debug.State().DebugInfoLoaded, 1) << f.Messages.PlainText();
    const std::string warning = GetMessageText(2591, false);
    EXPECT_EQ(f.Messages.PlainText().find(warning), std::string::npos) << f.Messages.PlainText();

    // The C compiler's command line set in the options dialog, then Make.
    const std::string smallModel = f.Project.ProjectSettings.C51Options;
    auto makeWith = [&](const std::string &c51) {
        bool set = false;
        {
            ScopedModalRunner answer([&](QDialog &d) {
                auto *line = d.findChild<QLineEdit *>("Edit2");
                if (!qobject_cast<TPrjOptF *>(&d) || !line)
                    return int(QDialog::Rejected);
                line->setText(QString::fromStdString(c51));
                for (QPushButton *button : d.findChildren<QPushButton *>())
                    if (button->text() == "OK") {
                        button->click();
                        break;
                    }
                set = true;
                return d.result();
            });
            f.ActionOf("ProjectOption")->trigger();
        }
        ASSERT_TRUE(set);
        ASSERT_EQ(f.Project.ProjectSettings.C51Options, c51);
        ASSERT_TRUE(b.Make());
        ASSERT_EQ(f.Debug.State().DebugInfoLoaded, 1) << f.Messages.PlainText();
    };
    const std::string moved = "TICKS: the variable lies in XDATA, the watch reads DATA";
    // The large model: the Make compiles MAIN.C again, though its source
    // is older than its object file, and warns.
    ASSERT_NO_FATAL_FAILURE(makeWith(smallModel + " LARGE"));
    std::string said = f.Messages.PlainText();
    EXPECT_NE(said.find(warning), std::string::npos) << said;
    EXPECT_NE(said.find(moved), std::string::npos) << said;
    // In the message window, in front.
    ASSERT_TRUE(f.MessageForm && f.MessageForm->isVisible());
    QTreeWidget *tree = f.MessageForm->Tree();
    QTreeWidgetItem *line = nullptr;
    for (int g = 0; g < tree->topLevelItemCount(); ++g)
        if (tree->topLevelItem(g)->text(0).toStdString() == moved)
            line = tree->topLevelItem(g);
    ASSERT_NE(line, nullptr) << said;
    // Its double click opens the watch window, where Edit watch is.
    f.View(TagWatch)->hide();
    f.MessageForm->Activate(line, false);
    EXPECT_TRUE(f.View(TagWatch)->isVisible());

    // Load OMF of a program built outside in the large model warns the same
    // way (the project's Make is back in the small model, which does not).
    const fs::path omf = dir / "CDEMO", large = b.dir / "large.omf";
    fs::copy_file(omf, large);
    ASSERT_NO_FATAL_FAILURE(makeWith(smallModel));
    EXPECT_EQ(f.Messages.PlainText().find(warning), std::string::npos) << f.Messages.PlainText();
    fs::copy_file(large, omf, fs::copy_options::overwrite_existing);
    const int before = f.RefreshCount();
    f.ActionOf("OMF")->trigger();
    ASSERT_TRUE(b.WaitForStop(before));
    ASSERT_EQ(f.Debug.State().DebugInfoLoaded, 1) << f.Messages.PlainText();
    said = f.Messages.PlainText();
    EXPECT_NE(said.find(warning), std::string::npos) << said;
    EXPECT_NE(said.find(moved), std::string::npos) << said;
}

TEST(IdeProjectWindow, CopyProjectCopiesIntoTheChosenFolder)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    const fs::path dest = b.dir / "copy";
    fs::create_directories(dest);
    std::string shownProject;
    ScopedModalRunner runner([&](QDialog &d) {
        auto *form = qobject_cast<TCopyForm *>(&d);
        if (!form)
            return int(QDialog::Rejected);
        shownProject = form->ProjectEdit->text().toStdString();
        EXPECT_EQ(form->windowTitle().toStdString(), "Copy project");
        form->DirEdit->setText(QString::fromStdString(dest.string()));
        return int(QDialog::Accepted);
    });
    f.ActionOf("Copyproject1")->trigger();
    EXPECT_EQ(shownProject, f.Project.ProjectPath());
    EXPECT_TRUE(fs::is_regular_file(dest / f.Project.ProjectFileName));
    EXPECT_TRUE(fs::is_regular_file(dest / f.Project.Modules.front().FileName));
}

// Copy project onto a folder that already holds its files, with the real
// box: the overwrite question offers Yes, No, Cancel and All, and All copies
// every later file without asking again.
TEST(IdeProjectWindow, CopyProjectsAllOverwritesEveryFileAfterOneQuestion)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    const fs::path dest = b.dir / "copy";
    fs::create_directories(dest);
    const fs::path from = f.Project.ProjectDir;
    const std::vector<std::string> names = {f.Project.ProjectFileName, f.Project.Modules.front().FileName};
    for (const std::string &n : names)
        test::WriteFileText(dest / n, "old");
    int boxes = 0;
    QStringList captions;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        ++boxes;
        for (QAbstractButton *button : box->buttons())
            captions << button->text().remove('&');
        if (QAbstractButton *all = box->button(QMessageBox::YesToAll))
            all->click();
        else
            box->reject();
    });
    poll.start(20);
    TQtPrompt real;
    SetPrompt(&real);
    {
        ScopedModalRunner runner([&](QDialog &d) {
            auto *form = qobject_cast<TCopyForm *>(&d);
            if (!form)
                return int(QDialog::Rejected);
            form->DirEdit->setText(QString::fromStdString(dest.string()));
            return int(QDialog::Accepted);
        });
        f.ActionOf("Copyproject1")->trigger();
    }
    SetPrompt(&b.prompt);
    poll.stop();
    EXPECT_EQ(boxes, 1) << captions.join(", ").toStdString();
    EXPECT_EQ(captions.size(), 4) << captions.join(", ").toStdString();
    for (const std::string &n : names)
        EXPECT_EQ(test::ReadFileText(dest / n), test::ReadFileText(from / n)) << n;
}

TEST(IdeFileCommands, UntitledWindowsAreNumberedAndSavingFreesTheNumber)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, "");
    f.New1Click();
    f.New1Click();
    EXPECT_EQ(Captions(f.MDIHost), (std::vector<std::string>{"NONAME1", "NONAME2"}));
    // Saving the first under a name frees 1 for the next New.
    f.MDIHost->setActiveSubWindow(f.MDIHost->subWindowList()[0]);
    SetText(f.ActiveSource(), "  NOP\n");
    const fs::path named = b.dir / "FIRST.ASM";
    b.prompt.textAnswers.push_back(named.string());
    f.SaveFile1Click(); // a NONAME window goes to Save as
    EXPECT_EQ(FileText(named), "  NOP\n");
    f.New1Click();
    EXPECT_EQ(Captions(f.MDIHost), (std::vector<std::string>{"FIRST.ASM", "NONAME2", "NONAME1"}));

    // Open of a file that does not exist gives an empty window with that name.
    const fs::path missing = b.dir / "NEW.C";
    b.prompt.textAnswers.push_back(missing.string());
    f.OpenFile1Click();
    ASSERT_NE(f.ActiveSource(), nullptr);
    EXPECT_EQ(f.ActiveSource()->FileName(), missing.string());
    EXPECT_EQ(f.ActiveSource()->Memo1()->Core().GetTextSize(), 0);

    // An existing name that cannot be read is an error, not an empty window,
    // and says why.
    const size_t windows = f.MDIHost->subWindowList().size();
    b.prompt.textAnswers.push_back(b.dir.path().string());
    f.OpenFile1Click();
    EXPECT_EQ(f.MDIHost->subWindowList().size(), windows);
    ASSERT_NE(LastOf(b.prompt, "message"), nullptr);
    EXPECT_EQ(LastOf(b.prompt, "message")->text, "File reading error: " + b.dir.path().string() + ": not a regular file");
}

TEST(IdeFileCommands, SaveAsOntoAnExistingFileAnsweredNoWritesNothing)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, "");
    const fs::path mine = b.dir / "MINE.ASM", other = b.dir / "OTHER.ASM";
    test::WriteFileText(mine, "MINE\n");
    test::WriteFileText(other, "OTHER\n");
    f.OpenFileName = mine.string();
    f.OpenSubForm(TagSource);
    SetText(f.ActiveSource(), "CHANGED\n");
    b.prompt.textAnswers.push_back(other.string());
    b.prompt.buttonAnswers.push_back(BtnNo);
    f.SaveFileas1Click();
    EXPECT_EQ(FileText(other), "OTHER\n");
    EXPECT_EQ(FileText(mine), "MINE\n");
    EXPECT_EQ(f.ActiveSource()->FileName(), mine.string());
    ASSERT_NE(LastOf(b.prompt, "message"), nullptr);
    EXPECT_EQ(LastOf(b.prompt, "message")->text, "File exist, overwrite ? " + other.string());

    // Yes writes the text under the new name, which the window then keeps.
    b.prompt.textAnswers.push_back(other.string());
    b.prompt.buttonAnswers.push_back(BtnYes);
    f.SaveFileas1Click();
    EXPECT_EQ(FileText(other), "CHANGED\n");
    EXPECT_EQ(f.ActiveSource()->FileName(), other.string());
    EXPECT_EQ(f.ChildInfos.front().FileName, other.string());

    // Save all asks before an untitled window overwrites a file.
    f.New1Click();
    SetText(f.ActiveSource(), "UNTITLED\n");
    b.prompt.textAnswers.push_back(mine.string());
    b.prompt.buttonAnswers.push_back(BtnNo);
    f.SaveAllFileClick();
    EXPECT_EQ(FileText(mine), "MINE\n");
    EXPECT_EQ(LastOf(b.prompt, "message")->text, "File exist, overwrite ? " + mine.string());
}

TEST(IdeSearchCommands, FindReplaceGotoLineAndGotoAddress)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, "");
    const fs::path file = b.dir / "S.ASM";
    test::WriteFileText(file, "alpha\nbeta ALPHA\ngamma alpha\n");
    f.OpenFileName = file.string();
    f.OpenSubForm(TagSource);
    TSRCForm *e = f.ActiveSource();
    f.ActiveSource()->GotoLineCol(2, 1);

    f.Find1Click();
    ASSERT_NE(f.FindDialog, nullptr);
    f.FindDialog->FindText->setText("alpha");
    f.FindDialog->MatchCase->setChecked(true);
    f.FindDialog->FindNext->click();
    EXPECT_EQ(f.SearchOptions, 4);
    EXPECT_EQ(f.ActiveSource()->CaretLine(), 3); // "ALPHA" on line 2 does not match the case
    EXPECT_FALSE(f.FindDialog->isVisible());

    // Upward from the start of line 3: back to line 1; Find next keeps the
    // direction.
    f.ActiveSource()->GotoLineCol(3, 1);
    f.FindDialog->Up->setChecked(true);
    f.FindDialog->MatchCase->setChecked(false);
    f.FindDialog->FindNext->click();
    EXPECT_EQ(f.SearchOptions, 2);
    EXPECT_EQ(f.ActiveSource()->CaretLine(), 2);
    f.FindNext1Click();
    EXPECT_EQ(f.ActiveSource()->CaretLine(), 1);
    f.FindNext1Click();
    EXPECT_EQ(LastOf(b.prompt, "message")->text, "Search string 'alpha' not found");

    // Replace all, whole words, from the caret on.
    f.ActiveSource()->GotoLineCol(1, 1);
    f.Replace1Click();
    f.ReplaceDialog->FindText->setText("alpha");
    f.ReplaceDialog->ReplaceText->setText("omega");
    f.ReplaceDialog->WholeWord->setChecked(true);
    f.ReplaceDialog->ReplaceAll->click();
    EXPECT_EQ(f.SearchOptions, 0x60);
    EXPECT_EQ(TextOf(e), "omega\nbeta omega\ngamma omega\n\n"); // the last line is empty

    // Goto line: a number moves the caret, other text is ignored.
    b.prompt.textAnswers.push_back("3");
    f.GotoLine1Click();
    EXPECT_EQ(f.ActiveSource()->CaretLine(), 3);
    EXPECT_EQ(LastOf(b.prompt, "input")->text, "Enter line number (1 to 4)|1");
    b.prompt.textAnswers.push_back("x");
    f.GotoLine1Click();
    EXPECT_EQ(f.ActiveSource()->CaretLine(), 3);

    // Goto address offers the program counter with a leading 0 above 9FFFh.
    SetText(f.ActiveSource(), "");
    SessionOf(f.Debug).State().TargetPC = 0xA000;
    b.prompt.textAnswers.push_back("1+");
    f.GotoAddress1Click();
    EXPECT_EQ(LastOf(b.prompt, "input")->text, "Enter address/label|0A000H");
    EXPECT_EQ(LastOf(b.prompt, "message")->text, "Error in expression");
}

TEST(IdeSearchCommands, FindInFilesSearchesAFolderWithAMask)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, "");
    fs::create_directories(b.dir / "src" / "sub dir");
    test::WriteFileText(b.dir / "src" / "main.c", "int x;\n/* Needle */\n");
    test::WriteFileText(b.dir / "src" / "sub dir" / "a b.c", "needle here\n");
    test::WriteFileText(b.dir / "src" / "NOTES.TXT", "needle\n");
    test::WriteFileText(b.dir / "src" / "UTIL.C", "\n\nint needle;\n");
    ScopedModalRunner runner([&](QDialog &d) {
        auto *form = qobject_cast<TFindF *>(&d);
        if (!form)
            return int(QDialog::Rejected);
        EXPECT_FALSE(form->GroupBox2->isEnabled());
        form->ComboBox1->setCurrentText("needle");
        form->RadioItems[2]->setChecked(true);
        EXPECT_TRUE(form->GroupBox2->isEnabled());
        // The mask ignores letter case: *.C takes main.c and UTIL.C.
        form->ComboBox2->setCurrentText(QString::fromStdString((b.dir / "src" / "*.C").string()));
        form->CheckBox4->setChecked(true);
        return int(QDialog::Accepted);
    });
    f.FindTF1Click();
    ASSERT_FALSE(f.Messages.Groups().empty());
    const TMessageGroup &g = f.Messages.Groups().back();
    EXPECT_EQ(g.Node.Text, "Find in file: 'needle'");
    // Case ignored, names with blanks kept whole, the mask's files only.
    std::vector<std::pair<std::string, int>> hits;
    for (const auto &i : g.Items)
        hits.push_back({i.Text, i.Line});
    std::sort(hits.begin(), hits.end());
    const std::string src = (b.dir / "src").string();
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].first.substr(0, (src + "/UTIL.C:3:").size()), src + "/UTIL.C:3:");
    EXPECT_EQ(hits[0].second, 3);
    EXPECT_EQ(hits[1].first.substr(0, (src + "/main.c:2:").size()), src + "/main.c:2:");
    EXPECT_EQ(hits[1].second, 2);
    EXPECT_EQ(hits[2].first.substr(0, (src + "/sub dir/a b.c:1:").size()), src + "/sub dir/a b.c:1:");
    EXPECT_EQ(hits[2].second, 1);
    EXPECT_TRUE(f.View(TagMessages)->isVisible());
}

// The process's current folder, another one for the life of the object.
class CurrentFolder {
public:
    explicit CurrentFolder(const fs::path &to) : old_(fs::current_path()) { fs::current_path(to); }
    ~CurrentFolder() { fs::current_path(old_); }

private:
    fs::path old_;
};

// Emulator > Assembler predefine symbol, then Output and its Output button:
// the file names the export shows; before reads them (and may write a file).
std::vector<std::string> ExportSymbols(TMANForm &f, const std::function<void(const std::vector<std::string> &)> &before = {})
{
    std::vector<std::string> names;
    ScopedModalRunner runner([&](QDialog &d) {
        if (auto *out = qobject_cast<TOUTPUT *>(&d)) {
            for (QLineEdit *name : {out->CCHKS, out->ACHKS, out->PCHKS})
                names.push_back(name->text().toStdString());
            if (before)
                before(names);
            out->OUTPUT->click();
            return d.result();
        }
        if (auto *edit = qobject_cast<TEditReg *>(&d))
            edit->OUTPUTBtn->click();
        return int(QDialog::Rejected);
    });
    f.ActionOf("EditReg")->trigger();
    return names;
}

// Emulator > Assembler predefine symbol > Output over the user's own C
// header of the default name: a box of the program's own prompt chain asks
// first; No keeps the header and writes the other two files, Yes (the next
// time) replaces it.
TEST(IdeFileNames, SymbolOutputAsksBeforeReplacingAFileThatIsThere)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    const fs::path project = f.Project.ProjectDir;
    const std::string own = "/* the user's own header */\n";
    std::vector<std::string> shown;
    auto output = [&](QMessageBox::StandardButton click) {
        std::unique_ptr<IPrompt> chain = MakeIdePrompt(&f);
        SetPrompt(chain.get());
        std::vector<fs::path> names;
        test::TMessageBoxAnswers answers([&](QMessageBox &box) { box.button(click)->click(); });
        for (const std::string &name : ExportSymbols(f, [&](const std::vector<std::string> &shownNames) {
                 if (!fs::exists(project / shownNames[0]))
                     test::WriteFileText(project / shownNames[0], own);
             }))
            names.push_back(project / name);
        SetPrompt(&b.prompt);
        shown.insert(shown.end(), answers.Texts.begin(), answers.Texts.end());
        return names;
    };
    const std::vector<fs::path> names = output(QMessageBox::No);
    ASSERT_EQ(names.size(), 3u);
    ASSERT_EQ(shown.size(), 1u) << "no question before the header was replaced";
    EXPECT_EQ(shown[0], FillMessageText(GetMessageText(MsgReplaceDefineFile, false), names[0].string()));
    EXPECT_EQ(test::ReadFileText(names[0]), own);
    EXPECT_TRUE(fs::is_regular_file(names[1]) && fs::is_regular_file(names[2]));
    output(QMessageBox::Yes);
    // Asked of each of the three files now there.
    EXPECT_EQ(shown.size(), 4u);
    EXPECT_NE(test::ReadFileText(names[0]), own);
}

// Relative names that the user types lie in the project's folder, wherever
// the IDE was started: the symbol export, Save object, Disassemble to file
// and Find in files' folder and mask.
TEST(IdeFileNames, RelativeNamesLieInTheProjectFolder)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    ASSERT_TRUE(b.Make());
    const fs::path project = f.Project.ProjectDir;
    test::TempDir elsewhere;
    CurrentFolder started(elsewhere.path());
    auto here = [&] {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(elsewhere.path()))
            names.push_back(e.path().filename().string());
        return names;
    };

    // Emulator > Assembler predefine symbol > Output, with the default names.
    const std::vector<std::string> exported = ExportSymbols(f);
    ASSERT_EQ(exported.size(), 3u);
    for (const std::string &name : exported) {
        EXPECT_FALSE(fs::path(name).has_parent_path()) << name;
        EXPECT_TRUE(fs::is_regular_file(project / name)) << name;
    }

    // File > Save object as, a name without a folder.
    {
        ScopedModalRunner runner([&](QDialog &d) {
            auto *obj = qobject_cast<TObjForm *>(&d);
            if (!obj)
                return int(QDialog::Rejected);
            obj->ObjFNEdit->setText("SAVED.HEX");
            obj->Format->Item(1)->setChecked(true);
            obj->FileOK->click();
            return d.result();
        });
        f.ActionOf("SaveOBJas1")->trigger();
    }
    EXPECT_TRUE(fs::is_regular_file(project / "SAVED.HEX")) << f.Messages.PlainText();

    // File > Disassemble, a listing without a folder.
    f.DisassembleExec = [](TDisAsm &d) {
        d.FileEdit()->setText("LISTING.LST");
        return true;
    };
    f.ActionOf("Disassemble1")->trigger();
    EXPECT_TRUE(fs::is_regular_file(project / "LISTING.LST")) << f.Messages.PlainText();

    // Search > Find in file, in a folder given as a mask alone.
    test::WriteFileText(project / "FIND.ASM", "; a needle in the project\n");
    test::FindInFiles(f, "a needle in", "*.asm");
    ASSERT_FALSE(f.Messages.Groups().empty());
    const TMessageGroup &g = f.Messages.Groups().back();
    ASSERT_EQ(g.Items.size(), 1u) << f.Messages.PlainText();
    EXPECT_EQ(fs::path(g.Items[0].FileName), project / "FIND.ASM");

    EXPECT_TRUE(here().empty());
}

TEST(IdeProgramKind, TheKindDialogAndTheDropDown)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, "");
    ASSERT_NE(f.Analyser, nullptr);
    // A stored kind of 7 preselects the timer; Cancel leaves 7 stored and
    // the channel table is reset all the same.
    f.Common().DesktopSettings.LAKind = TLAKind(7);
    f.Analyser->A().Channels[0].Channels[0].Name = "CHANGED";
    std::vector<std::string> items;
    int selected = -1;
    ScopedModalRunner runner([&](QDialog &d) {
        auto *dialog = qobject_cast<TLASetF *>(&d);
        if (!dialog)
            return int(QDialog::Rejected);
        selected = dialog->Selected();
        items.clear();
        for (auto *i : dialog->Items)
            items.push_back(i->text().toStdString());
        return int(QDialog::Rejected);
    });
    f.ActionOf("LASetBtn")->trigger();
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(f.Common().DesktopSettings.LAKind, TLAKind(7));
    EXPECT_NE(f.Analyser->A().Channels[0].Channels[0].Name, "CHANGED");
    // The simulator offers no kind: each carries the not-supported suffix
    // and can still be chosen.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0], "Timer           (Pyxis not support)"); // padded to 15
    EXPECT_EQ(items[3], "Orlo generator (Pyxis not support)");

    // Choosing an item of the drop-down sets its kind (the simulator's
    // drop-down, once open, offers none).
    f.findChild<QAction *>("WaveGenerator1")->trigger();
    EXPECT_EQ(f.Common().DesktopSettings.LAKind, TLAKind::Generator);
    EXPECT_EQ(f.ActionOf("LASetBtn")->property("Image").toInt(), 10);
    EXPECT_EQ(f.ActionOf("LWBtn")->toolTip().toStdString(), "Orlo generator");
    // The drop-down checks exactly the current kind.
    f.Common().DesktopSettings.LAKind = TLAKind::Analyser;
    emit f.findChild<QMenu *>("ToolSetMenu")->aboutToShow();
    for (const char *name : {"Timer2", "Tracer1", "LogicAnalyzer1", "WaveGenerator1"}) {
        EXPECT_EQ(f.findChild<QAction *>(name)->isChecked(), std::string(name) == "LogicAnalyzer1") << name;
        EXPECT_FALSE(f.findChild<QAction *>(name)->isEnabled()) << name;
    }

    // TrigBtn does nothing for the timer and tracer kinds.
    int dialogs = 0;
    ScopedModalRunner count([&](QDialog &) {
        ++dialogs;
        return int(QDialog::Rejected);
    });
    for (uint16_t kind : {0, 1}) {
        f.Common().DesktopSettings.LAKind = TLAKind(kind);
        f.ActionOf("TrigBtn")->trigger();
    }
    EXPECT_EQ(dialogs, 0);
}


TEST(IdeDesktopDefaults, AForeignDesktopFileStopsTheAnalyserAndEmptiesItsCapture)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    TMANForm &f = b.Start(true, "");
    ASSERT_NE(f.Analyser, nullptr);
    TAnalyser &a = f.Analyser->A();
    const fs::path dsk = fs::path(project).replace_extension(".DSK");
    // A desktop file of this program leaves the analyser as it is; one of
    // another program (its header differs) gives the settings' defaults.
    for (bool foreign : {false, true}) {
        SCOPED_TRACE(foreign ? "foreign header" : "own header");
        TDesktopData d;
        d.Settings.Header = foreign ? std::string("Desktop file of another program") : std::string(DesktopHeader);
        d.Settings.TraceDepth = 512;
        d.Settings.LAKind = TLAKind::Generator;
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(ComposeDesktopFile(d, bytes, error)) << error;
        ASSERT_TRUE(WriteFileAtomic(dsk, bytes));
        a.LARunning = true;
        a.WGRunning = true;
        a.Capture.Count = 1234;
        f.Common().DesktopSettings.LAKind = TLAKind::Analyser;
        f.Common().DesktopSettings.TraceDepth = 77;
        f.ProjectDesktopRead(project);
        EXPECT_EQ(a.LARunning, !foreign);
        EXPECT_EQ(a.WGRunning, !foreign);
        EXPECT_EQ(a.Capture.Count, foreign ? 0 : 1234);
        EXPECT_EQ(f.Common().DesktopSettings.TraceDepth, foreign ? 1024 : 512);
        // The kind comes from the file either way; the defaults keep it.
        EXPECT_EQ(f.Common().DesktopSettings.LAKind, TLAKind::Generator);
    }
}

// The dialogs without a window of the IDE to ask speak the IDE's language,
// not the environment's: Emulator > Assembler predefine symbol in a Chinese
// IDE on an English system, then after the switch to English; the project's
// title names an untitled project in the window's language.
TEST(IdeLanguage, DialogsAndTitleFollowTheIdesChoiceNotTheEnvironment)
{
    struct Env {
        std::string name, old;
        bool had;
        Env(const char *n, const char *value) : name(n)
        {
            const char *o = std::getenv(n);
            had = o != nullptr;
            old = o ? o : "";
            ::setenv(n, value, 1);
        }
        ~Env() { had ? ::setenv(name.c_str(), old.c_str(), 1) : ::unsetenv(name.c_str()); }
    } lang("ORLO_LANG", "en"), lcAll("LC_ALL", "C");
    TIdeBench b;
    b.startLanguage = 1;
    b.keepLanguage = true;
    TMANForm &f = b.Start(true, b.DemoProject());
    ASSERT_TRUE(f.Chinese());
    int shot = 0;
    const auto titleOfSymbols = [&] {
        std::string title, header;
        ScopedModalRunner runner([&](QDialog &d) {
            if (auto *edit = qobject_cast<TEditReg *>(&d)) {
                title = edit->windowTitle().toStdString();
                header = edit->RegList->headerItem()->text(0).toStdString();
                // ORLO_SCREENSHOT_DIR: the dialog's picture, for a person.
                if (const QByteArray dir = qgetenv("ORLO_SCREENSHOT_DIR"); !dir.isEmpty())
                    test::SaveWindowPicture(*edit, QString::fromLocal8Bit(dir) +
                                                       QString("/ide-symbol-define-%1.png").arg(shot++));
            }
            return int(QDialog::Rejected);
        });
        f.ActionOf("EditReg")->trigger();
        return title + " | " + header;
    };
    EXPECT_EQ(titleOfSymbols(), GetMessageText(MsgSymbolDefine, true) + " | " + GetMessageText(MsgSymbolName, true));
    f.SetLanguage(false);
    EXPECT_EQ(titleOfSymbols(), GetMessageText(MsgSymbolDefine, false) + " | " + GetMessageText(MsgSymbolName, false));
    f.SetLanguage(true);
    EXPECT_EQ(titleOfSymbols(), GetMessageText(MsgSymbolDefine, true) + " | " + GetMessageText(MsgSymbolName, true));

    // An untitled project: "[未命名]" in the Chinese title, "[Untitled]" in
    // the English one.
    f.Project.ProjectFileName = "Untitled";
    f.UpdateCaptions();
    EXPECT_NE(f.windowTitle().toStdString().find("[未命名]"), std::string::npos) << f.windowTitle().toStdString();
    f.SetLanguage(false);
    EXPECT_NE(f.windowTitle().toStdString().find("[Untitled]"), std::string::npos) << f.windowTitle().toStdString();
}

} // namespace
} // namespace orlo
