// A user's first project, through the menus of the real main window: the
// demo project that the start command writes, File > New project with a new
// module that uses the chip's register names, Make; Cancel at the first
// module keeps the open project; a project never saved leaves no desktop
// file; File > Reopen lists only files that are there, and a project named
// on the command line leaves the last one in it.
#include "IdeBench.h"
#include "editor/forms/SourceWindow.h"
#include "ide/forms/IdeMain.h"
#include "ide/forms/MainSource.h"
#include "toolchain/forms/ProjectWindow.h"

#include <gtest/gtest.h>

#include <QDockWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>

namespace fs = std::filesystem;

namespace orlo {
namespace {

using test::TIdeBench;

// The scripted prompt that also keeps the file dialogs' requests.
class TRequestPrompt : public ScriptedPrompt {
public:
    std::vector<FileDialogRequest> requests;
    std::optional<std::string> File(const FileDialogRequest &r) override
    {
        requests.push_back(r);
        return ScriptedPrompt::File(r);
    }
    std::vector<std::string> Files(const FileDialogRequest &r) override
    {
        requests.push_back(r);
        return ScriptedPrompt::Files(r);
    }
};

// Every desktop file under dir.
std::vector<std::string> DesktopFiles(const fs::path &dir)
{
    std::vector<std::string> found;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        if (e.path().extension() == ".DSK")
            found.push_back(e.path().filename().string());
    return found;
}

// Types the lines into the editor as keys, each ended with Return.
void Type(QWidget *editor, const std::vector<std::string> &lines)
{
    for (const std::string &line : lines) {
        QTest::keyClicks(editor, QString::fromStdString(line));
        QTest::keyClick(editor, Qt::Key_Return);
    }
}

// Closes the one source window as its close button does and waits until it
// is gone (its recent-list entry is made then).
void CloseTheWindow(TIdeBench &b)
{
    TMANForm &f = *b.form;
    ASSERT_EQ(f.MDIHost->subWindowList().size(), 1);
    f.MDIHost->subWindowList().front()->close();
    ASSERT_TRUE(b.WaitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return f.ChildInfos.empty();
    }));
}

TEST(IdeFirstProject, NewProjectFromTheDemoBuildsWithTheChipsNames)
{
    TIdeBench b;
    TRequestPrompt prompt;
    ScopedPrompt scoped(prompt);
    // The start command's first start: OrloSTC --sim --demo DIR.
    TIdeOptions options;
    std::string out, err;
    const fs::path demo = b.dir / "demo";
    ASSERT_EQ(ParseIdeCommandLine({"OrloSTC", "--sim", "--demo", demo.string()}, options, out, err), 0) << err;
    TMANForm &f = b.Start(true, options.ProjectPath);
    ASSERT_EQ(f.Project.ProjectPath(), (demo / DemoProjectName).string());
    // The demo itself uses the chip's names (no EQU of its own) and builds.
    EXPECT_EQ(DemoSource().find("EQU"), std::string::npos);
    EXPECT_NE(DemoSource().find("MOV     P1,A"), std::string::npos);
    ASSERT_TRUE(b.Make());
    ASSERT_FALSE(f.Messages.BuildFailed);

    // File > New project; the Add module step takes a new name in a new
    // folder, Add include is cancelled, Save project names the project.
    const fs::path folder = b.dir / "first";
    fs::create_directories(folder);
    const fs::path module = folder / "FIRST.ASM", saved = folder / "FIRST.PRJ";
    prompt.textAnswers = {module.string(), std::nullopt, saved.string()};
    prompt.requests.clear();
    f.ActionOf("Newproject1")->trigger();
    ASSERT_EQ(prompt.requests.size(), 3u);
    EXPECT_TRUE(prompt.requests[0].anyName); // a name that is not there is taken
    EXPECT_EQ(prompt.requests[2].initialDir, folder.string() + "/"); // Save project: the module's folder
    ASSERT_TRUE(fs::is_regular_file(module));
    EXPECT_EQ(fs::file_size(module), 0u);
    EXPECT_EQ(f.Project.ProjectPath(), saved.string());
    ASSERT_EQ(f.Project.Modules.size(), 1u);
    EXPECT_EQ(f.Project.Modules.front().FileName, "FIRST.ASM");
    // The new project keeps the demo's settings: the chip's names are on.
    EXPECT_EQ(f.Project.ProjectSettings.PredefineSfr, 1);

    // The module opened from the project window with a double click, the
    // program typed into it, Project > Make.
    QTreeWidget *tree = f.ProjectF->ProjectTree;
    QTreeWidgetItem *item = tree->topLevelItem(1)->child(0);
    ASSERT_TRUE(item);
    tree->scrollToItem(item);
    const QPoint at = tree->visualItemRect(item).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(b.WaitFor([&] { return f.FindSource(module.string()) != nullptr; }));
    TSRCForm *w = f.FindSource(module.string());
    Type(w->ActiveEditor(), {"        ORG     0", "        MOV     TMOD,#21H", "        SETB    TR0",
                             "LOOP:   CPL     P1.0", "        SJMP    LOOP", "        END"});
    const int before = f.RefreshCount();
    f.ActionOf("Make1")->trigger();
    ASSERT_TRUE(b.WaitForStop(before));
    ASSERT_FALSE(f.Messages.BuildFailed);
    EXPECT_EQ(f.Debug.State().DebugInfoLoaded, 1);
    EXPECT_FALSE(w->Modified()); // Make saved it
    EXPECT_NE(test::ReadFileText(module).find("MOV     TMOD,#21H"), std::string::npos);
    // MOV TMOD,#21H; SETB TR0; CPL P1.0; SJMP back to it, as the 8051
    // encodes them.
    const auto &code = f.Debug.Images().CodeImage;
    const std::vector<uint8_t> want{0x75, 0x89, 0x21, 0xD2, 0x8C, 0xB2, 0x90, 0x80, 0xFC};
    EXPECT_EQ(std::vector<uint8_t>(code.begin(), code.begin() + long(want.size())), want);
    // No desktop file of a project that was never saved.
    for (const std::string &name : DesktopFiles(b.dir.path()))
        EXPECT_NE(name, "Untitled.DSK");
}

// The demo's first start (OrloSTC --sim --demo DIR) shows its project window
// and DEMO.ASM; once its desktop file says which windows it had, a later
// start with the same command line shows those and no others.
TEST(IdeFirstProject, TheDemosFirstStartShowsItsProjectWindowAndSource)
{
    TIdeBench b;
    const fs::path demo = b.dir / "demo";
    TIdeOptions options;
    std::string out, err;
    ASSERT_EQ(ParseIdeCommandLine({"OrloSTC", "--sim", "--demo", demo.string()}, options, out, err), 0) << err;
    EXPECT_TRUE(options.Demo);
    b.Options = [&](TIdeOptions &o) { o.Demo = options.Demo; };
    TMANForm &f = b.Start(true, options.ProjectPath);
    ASSERT_EQ(f.Project.ProjectPath(), (demo / DemoProjectName).string());
    EXPECT_TRUE(b.WaitFor([&] { return f.View(TagProject)->isVisible(); }));
    const std::string source = (demo / DemoSourceName).string();
    TSRCForm *w = f.FindSource(source);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(f.ActiveSource(), w);

    // The user closes the source window and leaves; the next start opens
    // what the desktop file holds.
    f.MDIHost->activeSubWindow()->close();
    ASSERT_EQ(f.FindSource(source), nullptr);
    ASSERT_TRUE(b.Close());
    TMANForm &again = b.Start(true, options.ProjectPath);
    EXPECT_EQ(again.FindSource(source), nullptr);
}

TEST(IdeFirstProject, CancelAtTheFirstModuleKeepsTheProjectAndAnUnsavedOneLeavesNoDesktopFile)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const fs::path folder = fs::path(project).parent_path();
    TMANForm &f = b.Start(true, project);
    f.OpenSource((folder / DemoSourceName).string(), 1, 1, -1);
    ASSERT_EQ(f.MDIHost->subWindowList().size(), 1);

    // Cancel in Add module: nothing closes, nothing is asked afterwards.
    b.prompt.textAnswers.push_back(std::nullopt);
    f.ActionOf("Newproject1")->trigger();
    EXPECT_EQ(f.Project.ProjectPath(), project);
    EXPECT_EQ(f.Project.Modules.size(), 1u);
    EXPECT_EQ(f.MDIHost->subWindowList().size(), 1);

    // A new module, Save project cancelled: the project stays unsaved in
    // the module's folder; closing it writes no desktop file, and the next
    // New project does not ask to save it.
    const fs::path other = b.dir / "other";
    fs::create_directories(other);
    b.prompt.textAnswers = {(other / "TWO.ASM").string(), std::nullopt, std::nullopt};
    f.ActionOf("Newproject1")->trigger();
    EXPECT_EQ(f.Project.ProjectFileName, "Untitled");
    EXPECT_EQ(f.Project.ProjectDir, other.string() + "/");
    EXPECT_EQ(f.Project.Modules.size(), 1u);
    // The old project's windows went with it.
    EXPECT_TRUE(b.WaitFor([&] { return f.MDIHost->subWindowList().isEmpty(); }));
    b.prompt.buttonAnswers = {BtnNo}; // not saved
    f.ActionOf("Closeproject1")->trigger();
    b.prompt.records.clear();
    b.prompt.textAnswers.push_back(std::nullopt);
    f.ActionOf("Newproject1")->trigger();
    for (const auto &r : b.prompt.records)
        EXPECT_NE(r.what, "message") << r.text;
    ASSERT_TRUE(b.Close());
    EXPECT_EQ(DesktopFiles(b.dir.path()), std::vector<std::string>{"DEMO.DSK"});
}

TEST(IdeFirstProject, ReopenListsOnlyFilesThatAreThere)
{
    TIdeBench b;
    const std::string project = b.DemoProject();
    const fs::path folder = fs::path(project).parent_path();
    TMANForm &f = b.Start(true, project);
    // File > Open with a name that is not there gives an empty window of
    // that name; closed unsaved, it leaves no entry.
    b.prompt.textAnswers.push_back((folder / "GONE.ASM").string());
    f.ActionOf("OpenFile1")->trigger();
    ASSERT_EQ(f.MDIHost->subWindowList().size(), 1);
    CloseTheWindow(b);
    // A real file closed is listed.
    f.OpenSource((folder / DemoSourceName).string(), 1, 1, -1);
    CloseTheWindow(b);
    // An untitled window closed is not.
    f.ActionOf("New1")->trigger();
    CloseTheWindow(b);
    // A project never saved that closes is not listed either.
    b.prompt.textAnswers = {(folder / "NEW.ASM").string(), std::nullopt, std::nullopt};
    f.ActionOf("Newproject1")->trigger();
    ASSERT_EQ(f.Project.ProjectFileName, "Untitled");
    b.prompt.buttonAnswers = {BtnNo}; // not saved
    f.ActionOf("Closeproject1")->trigger();
    ASSERT_TRUE(f.Project.Modules.empty());

    QMenu *reopen = f.ReOpenMenu;
    emit reopen->aboutToShow();
    std::vector<std::string> captions;
    for (QAction *a : reopen->actions())
        captions.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    EXPECT_EQ(captions, (std::vector<std::string>{"&A " + project, "-", "&0 " + (folder / DemoSourceName).string()}));
}

TEST(IdeFirstProject, AProjectNamedAtStartKeepsTheLastOneInReopen)
{
    TIdeBench b;
    const std::string demo = b.DemoProject();
    std::string error;
    const std::string other = WriteAsmProject((b.dir / "other").string(), "OTHER.PRJ", "OTHER.ASM", "  END\n", error);
    ASSERT_FALSE(other.empty()) << error;
    // The IDE closes with the demo open (the layout file names it) ...
    b.Start(true, demo, true);
    ASSERT_TRUE(b.Close());
    // ... and starts with another project on the command line.
    TMANForm &f = b.Start(true, other, true);
    EXPECT_EQ(f.Project.ProjectPath(), other);
    EXPECT_EQ(f.MRUProjects.Items(), std::vector<std::string>{demo});
    ASSERT_TRUE(b.Close());
    // Started without one, it opens the project it had open.
    TMANForm &again = b.Start(true, "", true);
    EXPECT_EQ(again.Project.ProjectPath(), other);
    ASSERT_TRUE(b.Close());
    fs::remove(UserConfigDir() / "OrloStc.INI");
}

} // namespace
} // namespace orlo
