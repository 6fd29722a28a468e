// A project received from someone else, in the real main window: the files
// the programs generate take their own names where the project planted
// links out of its folder, the desktop file opens windows outside the
// folder only when the user agrees, a huge file named as a backup is named
// and skipped, and the demo is never written over what a folder holds.
#include "IdeBench.h"
#include "common/AtomicFile.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "editor/forms/SourceWindow.h"
#include "toolchain/forms/ProjectWindow.h"
#include "ide/RecoveryStore.h"
#include "ide/forms/IdeMain.h"
#include "common/Reasons.h"
#include "support/MessageBoxAnswer.h"
#include "toolchain/project/Project.h"

#include <gtest/gtest.h>

#include <QDockWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QAbstractButton>
#include <QStatusBar>
#include <QTreeWidget>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

namespace orlo {
namespace {

namespace fs = std::filesystem;
using test::TIdeBench;


// Changes the project file as the one who sent it may have.
void ChangeProject(const std::string &project, const std::function<void(TProjectSettings &)> &change)
{
    RecordingMessageSink sink;
    TProject p(sink);
    ASSERT_TRUE(p.LoadProjectFile(project));
    change(p.ProjectSettings);
    p.ProjectModified = true;
    ASSERT_TRUE(p.SaveProjectFile(project));
}

void Press(TSRCForm *w, Qt::Key key) { QTest::keyClick(w->ActiveEditor(), key); }

// A project received with the names of its generated files links to files
// out of its folder (symbolic or hard): the desktop file, the source's
// backup, the HEX, binary and listing files, and the layout file's name as
// well. Make, F2 with the project's backups on and Exit write each as a new
// file at its own name; every file outside keeps its bytes.
TEST(IdeReceivedProject, GeneratedFilesReplaceTheirLinksAndLeaveTheFilesOutsideAlone)
{
    for (const bool symbolic : {true, false}) {
        SCOPED_TRACE(symbolic ? "symbolic links" : "hard links");
        TIdeBench b;
        const std::string project = b.DemoProject();
        const fs::path dir = fs::path(project).parent_path(), outside = b.dir / "outside";
        const fs::path source = dir / DemoSourceName;
        fs::create_directories(outside);
        // The sender armed backups and every output.
        ChangeProject(project, [](TProjectSettings &s) {
            s.BackupOnSave = 1;
            s.AutoHex = 1;
            s.AutoBin = 1;
            s.ListingFile = 1;
        });
        const fs::path layout = TIdePaths::FromExeFolder((b.dir / "bin").string()).LayoutFileName;
        ASSERT_FALSE(layout.empty());
        // (The layout file's victim beside it: a hard link stays on one
        // file system.)
        const std::pair<fs::path, fs::path> links[] = {
            {dir / "DEMO.DSK", outside / "desktop.txt"},   {dir / "DEMO.ASM.BAK", outside / "backup.txt"},
            {dir / "DEMO.HEX", outside / "hex.txt"},       {dir / "DEMO.BIN", outside / "bin.txt"},
            {dir / "DEMO.LST", outside / "listing.txt"},   {layout, layout.parent_path() / "layout.txt"}};
        auto victimText = [](const fs::path &victim) { return "the user's own " + victim.filename().string() + "\n"; };
        for (const auto &[name, victim] : links) {
            fs::create_directories(victim.parent_path());
            test::WriteFileText(victim, victimText(victim));
            fs::remove(name);
            if (symbolic)
                fs::create_symlink(name.parent_path() == dir ? fs::relative(victim, dir) : victim, name);
            else
                fs::create_hard_link(victim, name);
        }
        const std::string before = test::ReadFileText(source);
        {
            TMANForm &f = b.Start(true, project, true);
            ASSERT_TRUE(f.Project.BackupOnSave);
            f.OpenSource(source.string(), 1, 1, -1);
            TSRCForm *w = f.FindSource(source.string());
            ASSERT_TRUE(w);
            w->GotoLineCol(1, 1);
            QTest::keyClicks(w->ActiveEditor(), "; typed");
            Press(w, Qt::Key_Return);
            Press(w, Qt::Key_F2);
            EXPECT_FALSE(w->Modified()) << Told(b);
            Press(w, Qt::Key_F9);
            EXPECT_TRUE(b.WaitFor([&] {
                return f.Debug.Control()->IsIdle() && f.Debug.State().RefreshState == RefreshIdle;
            }));
            EXPECT_EQ(f.statusBar()->currentMessage().toStdString(), GetMessageText(2550, false)) << Told(b);
            ASSERT_TRUE(b.Close());
        }
        for (const auto &[name, victim] : links) {
            SCOPED_TRACE(name.string());
            EXPECT_EQ(test::ReadFileText(victim), victimText(victim));
            EXPECT_FALSE(fs::is_symlink(name));
            ASSERT_TRUE(fs::is_regular_file(name));
            EXPECT_FALSE(fs::equivalent(name, victim));
            EXPECT_EQ(fs::hard_link_count(name), 1u);
        }
        EXPECT_EQ(test::ReadFileText(source), "; typed\n" + before);
        EXPECT_EQ(test::ReadFileText(dir / "DEMO.ASM.BAK"), before);
        EXPECT_EQ(test::ReadFileText(dir / "DEMO.HEX").rfind(':', 0), 0u);
        // The files written there are the programs' own: the next start
        // reads them back.
        TMANForm &again = b.Start(true, project, true);
        EXPECT_NE(again.FindSource(source.string()), nullptr) << Told(b);
        b.form.reset();
        fs::remove(layout);
        fs::remove(layout.parent_path() / "layout.txt");
    }
}

// A desktop file that opens windows on files outside the project's folder
// (one there, and one through a link in the folder that leads out of it):
// one question names them all; "Only those in the folder" opens the
// project's own source alone, "Open them too" every window. A desktop file
// with windows only in the folder asks nothing.
TEST(IdeReceivedProject, ADesktopFileOpensWindowsOutsideTheFolderOnlyWhenTheUserSays)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const fs::path dir = fs::path(project).parent_path(), outside = b.dir / "home";
    const fs::path source = dir / DemoSourceName, far = outside / "PROFILE.ASM", near = dir / "NEAR.ASM",
                   linked = dir / "LINKED.ASM", inside = dir / "sub" / "INSIDE.ASM";
    fs::create_directories(outside);
    fs::create_directories(inside.parent_path());
    test::WriteFileText(far, "; the user's own file\n");
    test::WriteFileText(outside / "OTHER.ASM", "; another file of the user\n");
    test::WriteFileText(near, "; in the folder\n");
    test::WriteFileText(inside, "; in a folder of the project\n");
    fs::create_symlink(fs::path("..") / "home" / "OTHER.ASM", linked);
    auto writeDesktop = [&](const std::vector<fs::path> &files) {
        fs::remove(dir / "DEMO.DSK");
        TMANForm &f = b.Start(true, project);
        for (const fs::path &file : files) {
            f.OpenSource(file.string(), 1, 1, -1);
            ASSERT_TRUE(f.FindSource(file.string())) << file;
        }
        ASSERT_TRUE(b.Close());
    };
    struct Case {
        const char *name;
        std::vector<fs::path> windows;
        std::vector<fs::path> asked; // the files the question names
        int answer;                  // 0 open them too, 1 only those in the folder
        std::vector<fs::path> open, closed;
    };
    const Case cases[] = {
        {"only in the folder", {source, far, linked}, {far, linked}, 1, {source}, {far, linked}},
        {"open them too", {source, far, linked}, {far, linked}, 0, {source, far, linked}, {}},
        {"none outside", {source, near, inside}, {}, 0, {source, near, inside}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeDesktop(c.windows);
        b.prompt.records.clear();
        b.prompt.choiceAnswers = {c.answer};
        TMANForm &f = b.Start(true, project);
        size_t asks = 0;
        for (const auto &r : b.prompt.records) {
            if (r.what != "ask")
                continue;
            ++asks;
            EXPECT_NE(r.text.find(GetMessageText(MsgDesktopOpensOutside, false)), std::string::npos) << r.text;
            for (const fs::path &file : c.asked)
                EXPECT_NE(r.text.find(file.string()), std::string::npos) << r.text;
            for (const fs::path &file : c.windows) {
                if (std::find(c.asked.begin(), c.asked.end(), file) == c.asked.end()) {
                    EXPECT_EQ(r.text.find("\n" + file.string()), std::string::npos) << r.text;
                }
            }
            EXPECT_EQ(r.captions, (std::vector<std::string>{GetMessageText(MsgOpenOutsideFiles, false),
                                                             GetMessageText(MsgOnlyInProjectFolder, false)}));
        }
        EXPECT_EQ(asks, c.asked.empty() ? 0u : 1u) << Told(b);
        if (c.asked.empty())
            b.prompt.choiceAnswers.clear();
        for (const fs::path &file : c.open)
            EXPECT_TRUE(f.FindSource(file.string())) << file;
        for (const fs::path &file : c.closed)
            EXPECT_FALSE(f.FindSource(file.string())) << file;
        ASSERT_TRUE(b.Close());
    }
    EXPECT_EQ(test::ReadFileText(far), "; the user's own file\n");
}

// A received project whose module and include file are links to files
// outside its folder (the user's own, elsewhere): opening the project asks
// once, naming where each lies. Declined, the module opened from the
// Project window is read-only, says why, and a typed line and F2 leave the
// file outside as it was; agreed, it is edited where it lies.
TEST(IdeReceivedProject, AModuleLinkedOutOfTheFolderIsAskedAboutBeforeItIsEdited)
{
    for (const int answer : {1, 0}) {
        SCOPED_TRACE(answer ? "open them read-only" : "edit them there");
        TIdeBench b;
        const std::string project = b.DemoProject();
        const fs::path dir = fs::path(project).parent_path(), victim = b.dir / "victim";
        const fs::path module = dir / DemoSourceName, include = dir / "DEFS.INC";
        fs::create_directories(victim);
        const std::string text = "; the user's own file\n        END\n";
        test::WriteFileText(victim / "MAIN.ASM", text);
        test::WriteFileText(victim / "DEFS.INC", "; the user's definitions\n");
        fs::remove(module);
        fs::create_symlink(victim / "MAIN.ASM", module);
        fs::create_symlink(fs::path("..") / "victim" / "DEFS.INC", include);
        {
            RecordingMessageSink sink;
            TProject p(sink);
            ASSERT_TRUE(p.LoadProjectFile(project));
            p.Includes.push_front({IncludeKind, "DEFS.INC"});
            p.ProjectModified = true;
            ASSERT_TRUE(p.SaveProjectFile(project));
        }
        fs::remove(dir / "DEMO.DSK");
        b.prompt.records.clear();
        b.prompt.choiceAnswers = {answer};
        TMANForm &f = b.Start(true, project);
        const bool zh = b.StartedInChinese; // the language the project opened in
        size_t asks = 0;
        for (const auto &r : b.prompt.records) {
            if (r.what != "ask")
                continue;
            ++asks;
            EXPECT_EQ(r.text.rfind(GetMessageText(MsgProjectFilesOutside, zh), 0), 0u) << r.text;
            EXPECT_NE(r.text.find("\n" + std::string(DemoSourceName) + " -> " + fs::canonical(victim / "MAIN.ASM").string()),
                      std::string::npos)
                << r.text;
            EXPECT_NE(r.text.find("\nDEFS.INC -> " + fs::canonical(victim / "DEFS.INC").string()), std::string::npos)
                << r.text;
            EXPECT_EQ(r.captions, (std::vector<std::string>{GetMessageText(MsgEditOutsideFiles, zh),
                                                             GetMessageText(MsgOpenOutsideReadOnly, zh)}));
        }
        EXPECT_EQ(asks, 1u) << Told(b);

        // The module, opened from the Project window with a double click.
        f.ActionOf("ProjectManager1")->trigger();
        ASSERT_TRUE(b.WaitFor([&] { return f.View(TagProject)->isVisible(); }));
        QTreeWidget *tree = f.ProjectF->ProjectTree;
        QTreeWidgetItem *item = tree->topLevelItem(1)->child(0);
        ASSERT_TRUE(item);
        ASSERT_EQ(item->text(0).toStdString().find(DemoSourceName) != std::string::npos, true)
            << item->text(0).toStdString();
        tree->scrollToItem(item);
        const QPoint at = tree->visualItemRect(item).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
        ASSERT_TRUE(b.WaitFor([&] { return f.FindSource(module.string()) != nullptr; }));
        TSRCForm *w = f.FindSource(module.string());
        const std::string note = FillMessageTextInTurn(GetMessageText(MsgOutsideOpenedReadOnly, f.Chinese()),
                                                       {module.string(), fs::canonical(victim / "MAIN.ASM").string()},
                                                       std::string::npos);
        EXPECT_EQ(f.Messages.PlainText().find(note) != std::string::npos, answer == 1) << f.Messages.PlainText();
        QString title;
        for (QMdiSubWindow *frame : f.MDIHost->subWindowList())
            if (frame->widget() == w)
                title = frame->windowTitle();
        EXPECT_EQ(title.contains(QString::fromStdString("[" + GetMessageText(MsgReadOnly, f.Chinese()) + "]")), answer == 1)
            << title.toStdString();
        w->GotoLineCol(1, 1);
        QTest::keyClicks(w->ActiveEditor(), "; typed ");
        Press(w, Qt::Key_F2);
        EXPECT_EQ(test::ReadFileText(victim / "MAIN.ASM"), answer == 1 ? text : "; typed " + text);
        ASSERT_TRUE(b.Close());
    }
}

// A hidden file of 1 TB (sparse: a few bytes in an archive) named as the
// left backup of the project file, of its desktop file and of the source:
// the IDE starts on the project and opens the source; each is named once in
// a warning, none is read or offered.
TEST(IdeReceivedProject, AHugeFileNamedAsABackupIsNamedAndPassedOver)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const fs::path dir = fs::path(project).parent_path(), source = dir / DemoSourceName;
    {
        TMANForm &f = b.Start(true, project);
        f.OpenSource(source.string(), 1, 1, -1);
        ASSERT_TRUE(b.Close());
    }
    // (No process has this number: the writer that left them has ended.)
    const std::string tail = ".orlo-backup-999999999-abcdef";
    std::vector<fs::path> huge;
    for (const char *name : {"DEMO.PRJ", "DEMO.DSK", DemoSourceName}) {
        const fs::path backup = dir / ("." + std::string(name) + tail);
        const int fd = ::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << backup;
        ASSERT_EQ(::ftruncate(fd, off_t(1) << 40), 0) << std::strerror(errno);
        ::close(fd);
        huge.push_back(backup);
    }
    b.prompt.records.clear();
    TMANForm &f = b.Start(true, project);
    EXPECT_EQ(f.Project.ProjectPath(), project) << Told(b);
    EXPECT_TRUE(f.FindSource(source.string())) << Told(b);
    for (const fs::path &backup : huge) {
        SCOPED_TRACE(backup.string());
        // (The window speaks the system's language until the bench makes
        // it English, after the start.)
        const std::string of = (dir / backup.filename().string().substr(1, 8)).string();
        const std::string en = FillMessageText(GetMessageText(MsgNoBackupTooLarge, false), of) + backup.string(),
                          zh = FillMessageText(GetMessageText(MsgNoBackupTooLarge, true), of) + backup.string();
        size_t named = 0;
        for (const auto &r : b.prompt.records)
            if (r.text.find(backup.string()) != std::string::npos) {
                ++named;
                EXPECT_EQ(r.buttons, unsigned(BtnOk)) << r.text;
                EXPECT_TRUE(r.text == en || r.text == zh) << r.text;
            }
        EXPECT_EQ(named, 1u) << Told(b);
        EXPECT_TRUE(fs::exists(backup));
    }
    // A save and an open again ask nothing more of them.
    b.prompt.records.clear();
    TSRCForm *w = f.FindSource(source.string());
    ASSERT_TRUE(w);
    QTest::keyClicks(w->ActiveEditor(), "; x");
    Press(w, Qt::Key_F2);
    EXPECT_FALSE(w->Modified()) << Told(b);
    EXPECT_TRUE(b.prompt.records.empty()) << Told(b);
    for (const fs::path &backup : huge)
        fs::remove(backup);
}

// A file of 1 TB (sparse) among an ended session's recovery copies is
// passed over unread; the true copy beside it is offered.
TEST(IdeReceivedProject, AHugeFileAmongTheRecoveryCopiesIsPassedOver)
{
    TIdeBench b;
    const fs::path root = b.dir / "recovery";
    {
        TRecoveryStore ended(root);
        ASSERT_TRUE(ended.Write("source-1", "source", (b.dir / "A.ASM").string(), "; typed\n"));
        ASSERT_TRUE(ended.Write("source-2", "source", (b.dir / "B.ASM").string(), "; also typed\n"));
        ASSERT_EQ(ended.Keys().size(), 2u);
        // (A program that ends leaves its session folder: no Close.)
        fs::path copy;
        for (const auto &e : fs::recursive_directory_iterator(root))
            if (e.path().filename() == "source-2.copy")
                copy = e.path();
        ASSERT_FALSE(copy.empty());
        ASSERT_EQ(::truncate(copy.c_str(), off_t(1) << 40), 0) << std::strerror(errno);
    }
    TRecoveryStore now(root);
    std::vector<TEndedSession> sessions = now.EndedSessions();
    ASSERT_EQ(sessions.size(), 1u);
    const std::vector<TRecoveryCopy> copies = sessions[0].Copies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].Path, (b.dir / "A.ASM").string());
    EXPECT_EQ(copies[0].Bytes, "; typed\n");
}

// OrloSTC --demo DIR writes nothing over what DIR holds: a project there is
// opened as it is; a DEMO.ASM there without a project is refused with a
// word unless it is the demo's own text; a link at either name is not
// written through.
TEST(IdeReceivedProject, TheDemoIsNeverWrittenOverWhatIsThere)
{
    TIdeBench b;
    const std::string demoText = DemoSource();
    struct Case {
        const char *name;
        std::function<void(const fs::path &dir, const fs::path &victim)> make;
        bool refused;
        bool projectWritten; // a new DEMO.PRJ
    };
    const Case cases[] = {
        {"an empty folder", [](const fs::path &, const fs::path &) {}, false, true},
        {"the user's own DEMO.ASM",
         [](const fs::path &d, const fs::path &) { test::WriteFileText(d / "DEMO.ASM", "; mine\n"); }, true, false},
        {"the demo's DEMO.ASM of a first start cut short",
         [&](const fs::path &d, const fs::path &) { test::WriteFileText(d / "DEMO.ASM", demoText); }, false, true},
        {"DEMO.ASM a link to the user's file",
         [](const fs::path &d, const fs::path &v) { fs::create_symlink(v, d / "DEMO.ASM"); }, true, false},
        {"DEMO.ASM a link to no file",
         [](const fs::path &d, const fs::path &v) { fs::create_symlink(v.string() + ".none", d / "DEMO.ASM"); }, true,
         false},
        {"a DEMO.PRJ of the user's and no source",
         [](const fs::path &d, const fs::path &) { test::WriteFileText(d / "DEMO.PRJ", "not a project\n"); }, false,
         false},
        {"DEMO.PRJ a link to the user's file",
         [](const fs::path &d, const fs::path &v) { fs::create_symlink(v, d / "DEMO.PRJ"); }, false, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = b.dir / ("demo" + std::to_string(++n)), victim = b.dir / ("victim" + std::to_string(n));
        fs::create_directories(dir);
        test::WriteFileText(victim, "; the user's file\n");
        c.make(dir, victim);
        const bool hadProject = fs::exists(fs::symlink_status(dir / "DEMO.PRJ"));
        const std::string projectBefore = hadProject ? test::ReadFileText(dir / "DEMO.PRJ") : std::string();
        const bool hadSource = fs::exists(fs::symlink_status(dir / "DEMO.ASM"));
        const bool sourceWasLink = fs::is_symlink(dir / "DEMO.ASM");
        const std::string sourceBefore = fs::is_regular_file(dir / "DEMO.ASM") ? test::ReadFileText(dir / "DEMO.ASM")
                                                                                 : std::string();
        TIdeOptions options;
        std::string out, err;
        const int result = ParseIdeCommandLine({"OrloSTC", "--sim", "--demo", dir.string()}, options, out, err);
        EXPECT_EQ(test::ReadFileText(victim), "; the user's file\n");
        EXPECT_FALSE(fs::exists(victim.string() + ".none"));
        if (c.refused) {
            EXPECT_EQ(result, 1);
            EXPECT_NE(err.find((dir / "DEMO.ASM").string()), std::string::npos) << err;
            EXPECT_NE(err.find("not written over"), std::string::npos) << err;
            EXPECT_NE(err.find(options.DemoRefused), std::string::npos) << "not the refusal the box tells";
            EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "DEMO.PRJ")));
        } else {
            EXPECT_EQ(result, 0) << err;
            EXPECT_EQ(options.ProjectPath, (fs::absolute(dir) / "DEMO.PRJ").string());
        }
        if (hadSource && fs::is_regular_file(fs::symlink_status(dir / "DEMO.ASM"))) {
            EXPECT_EQ(test::ReadFileText(dir / "DEMO.ASM"), sourceBefore);
        }
        if (!hadSource && !hadProject) {
            EXPECT_EQ(test::ReadFileText(dir / "DEMO.ASM"), demoText);
        }
        EXPECT_EQ(fs::is_symlink(dir / "DEMO.ASM"), sourceWasLink);
        if (hadProject) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "DEMO.ASM")) && !hadSource) << "a source was written";
            if (fs::is_regular_file(fs::symlink_status(dir / "DEMO.PRJ"))) {
                EXPECT_EQ(test::ReadFileText(dir / "DEMO.PRJ"), projectBefore);
            }
        }
        if (c.projectWritten) {
            RecordingMessageSink sink;
            TProject p(sink);
            EXPECT_TRUE(p.LoadProjectFile((dir / "DEMO.PRJ").string()));
        }
    }
}

// OrloSTC --demo DIR over the user's own DEMO.ASM: the refusal is shown
// in a box of the program's own prompt chain as well (a program started
// from a menu has nobody reading stderr), in the language shown.
TEST(IdeReceivedProject, TheDemosRefusalIsShownInABox)
{
    TIdeBench b;
    for (const bool chinese : {false, true}) {
        SCOPED_TRACE(chinese ? "zh" : "en");
        const fs::path dir = b.dir / (chinese ? "zh" : "en");
        fs::create_directories(dir);
        test::WriteFileText(dir / "DEMO.ASM", "; mine\n");
        SetProgramChinese(chinese);
        TIdeOptions options;
        std::string out, err;
        ASSERT_EQ(ParseIdeCommandLine({"OrloSTC", "--demo", dir.string()}, options, out, err), 1);
        SetProgramChinese(false);
        const std::string why = FillMessageText(GetMessageText(2268, chinese), (fs::absolute(dir) / "DEMO.ASM").string());
        EXPECT_EQ(options.DemoRefused, why);
        std::unique_ptr<IPrompt> chain = MakeIdePrompt(nullptr);
        ScopedPrompt scoped(*chain);
        test::TMessageBoxAnswers answers([](QMessageBox &box) { box.button(QMessageBox::Ok)->click(); });
        TellStartRefused(options.DemoRefused);
        ASSERT_EQ(answers.Texts.size(), 1u);
        EXPECT_EQ(answers.Texts[0], why);
        EXPECT_EQ(test::ReadFileText(dir / "DEMO.ASM"), "; mine\n");
    }
    SetPrompt(&b.prompt);
}

} // namespace
} // namespace orlo
