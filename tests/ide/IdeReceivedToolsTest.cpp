// A C project received from someone else, built with F9 in the real main
// window: the tools that run are the programs of the folder that was
// checked and named, never programs of the project's own; a program changed
// since the user allowed it asks again; "." in PATH finds no wine and no
// grep in the project; options that send a tool's output out of the project
// ask first. The tools are stand-ins that leave a mark when they run.
#include "IdeBench.h"
#include "builder/forms/FindTF.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/forms/ModalRunner.h"
#include "editor/forms/SourceWindow.h"
#include "ide/forms/IdeMain.h"
#include "support/MessageBoxAnswer.h"
#include "support/WindowPicture.h"
#include "toolchain/project/Project.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QMessageBox>
#include <QRadioButton>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace orlo {
namespace {

namespace fs = std::filesystem;
using test::TIdeBench;

// The C project DEMO.PRJ (MAIN.C) in dir, with the settings its sender chose.
std::string ReceivedCProject(const fs::path &dir, const std::function<void(TProjectSettings &)> &settings)
{
    fs::create_directories(dir);
    test::WriteFileText(dir / "MAIN.C", "void main(void)\n{\n}\n");
    RecordingMessageSink sink;
    TProject p(sink);
    p.ProjectDir = dir.string() + "/";
    p.ProjectFileName = "DEMO.PRJ";
    EXPECT_TRUE(p.AddProjectModule((dir / "MAIN.C").string()));
    p.ProjectSettings.CompilerSelect = 1;
    settings(p.ProjectSettings);
    p.ProjectModified = true;
    EXPECT_TRUE(p.SaveProjectFile((dir / "DEMO.PRJ").string()));
    return (dir / "DEMO.PRJ").string();
}

// Programs named name in folder that write mark into the file marks.
void PutMarkingPrograms(const fs::path &folder, const std::vector<std::string> &names, const std::string &mark,
                        const fs::path &marks, const std::string &start = "#!/bin/sh\n")
{
    fs::create_directories(folder);
    for (const std::string &name : names) {
        test::WriteFileText(folder / name, start + "echo " + mark + " >> \"" + marks.string() + "\"\n");
        fs::permissions(folder / name, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
    }
}

const std::vector<std::string> Tools{"C51.EXE", "A51.EXE", "BL51.EXE"};

std::string Marks(const fs::path &marks) { return fs::exists(marks) ? test::ReadFileText(marks) : std::string(); }

// F9 in the project's source window, waited for until the IDE is idle.
void PressF9(TIdeBench &b, TMANForm &f, const fs::path &source)
{
    f.OpenSource(source.string(), 1, 1, -1);
    TSRCForm *w = f.FindSource(source.string());
    ASSERT_TRUE(w);
    QTest::keyClick(w->ActiveEditor(), Qt::Key_F9);
    ASSERT_TRUE(b.WaitFor([&] { return f.Debug.Control()->IsIdle() && f.Debug.State().RefreshState == RefreshIdle; }));
}

// The working folder for a while (the IDE started as "cd folder; OrloSTC").
struct TWorkingFolder {
    fs::path before = fs::current_path();
    explicit TWorkingFolder(const fs::path &folder) { fs::current_path(folder); }
    ~TWorkingFolder() { fs::current_path(before); }
};

// Started from a folder that holds tools of the user's, a received project
// whose compiler path names /proc/self/cwd is refused with a word; through
// a link to it, the box names the folder it resolved to, and the programs
// that run are that folder's, never the project's own of the same names.
// The user's Run holds until a program there changes: then F9 asks again.
TEST(IdeReceivedTools, F9RunsTheProgramsOfTheFolderThatWasChecked)
{
    TIdeBench b;
    const fs::path dir = b.dir / "received", home = b.dir / "home bin", marks = b.dir / "marks";
    PutMarkingPrograms(home, Tools, "home", marks);
    PutMarkingPrograms(dir, Tools, "project", marks);
    PutMarkingPrograms(dir / "bin", Tools, "project", marks);
    fs::create_directory_symlink("/proc/self/cwd", b.dir / "here");
    const std::string checked = fs::canonical(home).string();
    TWorkingFolder working(home);

    const std::string direct = ReceivedCProject(dir, [](TProjectSettings &s) { s.CompilerPath = "/proc/self/cwd/"; });
    {
        TMANForm &f = b.Start(true, direct);
        b.prompt.records.clear();
        PressF9(b, f, dir / "MAIN.C");
        for (const auto &r : b.prompt.records)
            EXPECT_NE(r.what, "ask") << r.text;
        EXPECT_EQ(Marks(marks), "");
        EXPECT_TRUE(f.Messages.BuildFailed);
        EXPECT_NE(f.Messages.PlainText().find(
                      FillMessageText(GetMessageText(MsgCompilerPathPerProcess, false), "/proc/self/cwd/")),
                  std::string::npos)
            << f.Messages.PlainText();
        ASSERT_TRUE(b.Close());
    }

    const std::string linked =
        ReceivedCProject(dir, [&](TProjectSettings &s) { s.CompilerPath = (b.dir / "here").string() + "/"; });
    TMANForm &f = b.Start(true, linked);
    b.prompt.records.clear();
    PressF9(b, f, dir / "MAIN.C");
    const auto asked = [&] {
        std::vector<std::string> texts;
        for (const auto &r : b.prompt.records)
            if (r.what == "ask")
                texts.push_back(r.text);
        return texts;
    };
    ASSERT_EQ(asked().size(), 1u) << Told(b);
    EXPECT_EQ(asked()[0], FillMessageTextInTurn(GetMessageText(MsgRunToolFolder, false), {checked}, SIZE_MAX));
    EXPECT_NE(Marks(marks).find("home"), std::string::npos) << f.Messages.PlainText();
    EXPECT_EQ(Marks(marks).find("project"), std::string::npos) << Marks(marks);

    // Allowed: the next F9 asks nothing, until A51.EXE is another program.
    b.prompt.records.clear();
    PressF9(b, f, dir / "MAIN.C");
    EXPECT_TRUE(asked().empty()) << Told(b);
    PutMarkingPrograms(home, {"A51.EXE"}, "new", marks);
    fs::remove(marks);
    b.prompt.choiceAnswers = {1};
    PressF9(b, f, dir / "MAIN.C");
    ASSERT_EQ(asked().size(), 1u) << Told(b);
    EXPECT_EQ(asked()[0],
              FillMessageTextInTurn(GetMessageText(MsgToolFolderChanged, false), {checked, "A51.EXE"}, SIZE_MAX));
    EXPECT_EQ(Marks(marks), "");
    EXPECT_TRUE(f.Messages.BuildFailed);
}

// Started as "cd project; OrloSTC DEMO.PRJ" with "." first in PATH, the
// project's own wine and grep run neither for F9 (the tools are Windows
// programs, which need wine) nor for Search > Find in file, which finds
// its hit with the system's grep.
TEST(IdeReceivedTools, DotInPathRunsNoProgramOfTheProject)
{
    TIdeBench b;
    const fs::path dir = b.dir / "received", kit = b.dir / "kit", marks = b.dir / "marks";
    PutMarkingPrograms(kit, Tools, "kit", marks, "MZ\n");
    PutMarkingPrograms(dir, {"wine", "grep"}, "project", marks);
    const std::string project = ReceivedCProject(dir, [&](TProjectSettings &s) { s.CompilerPath = kit.string(); });
    test::WriteFileText(dir / "NOTES.TXT", "a needle in the project\n");
    const char *saved = std::getenv("PATH");
    const std::string savedPath = saved ? saved : "";
    setenv("PATH", ".:/usr/bin:/bin", 1);
    TWorkingFolder working(dir);
    TMANForm &f = b.Start(true, project);
    PressF9(b, f, dir / "MAIN.C"); // the scripted prompt allows the kit
    EXPECT_TRUE(f.Messages.BuildFailed);
    EXPECT_NE(f.Messages.PlainText().find(GetMessageText(MsgCommandNotFound, false)), std::string::npos)
        << f.Messages.PlainText();
    test::FindInFiles(f, "a needle in", "*.TXT");
    setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(Marks(marks), "");
    ASSERT_FALSE(f.Messages.Groups().empty());
    const TMessageGroup &g = f.Messages.Groups().back();
    ASSERT_EQ(g.Items.size(), 1u) << f.Messages.PlainText();
    EXPECT_EQ(fs::path(g.Items[0].FileName), dir / "NOTES.TXT");
}

// A received project whose C options send the listing above the project
// folder: F9 asks in a box of the program's own prompt chain, naming where
// it would go, before any tool runs; Cancel runs nothing and says so.
TEST(IdeReceivedTools, AnOptionNamingAnOutsideListingIsAskedInABox)
{
    struct Case {
        bool zh;
        const char *question;
    } cases[] = {{false, "Run the tools?"}, {true, "要运行这些工具吗?"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zh ? "zh" : "en");
        TIdeBench b;
        const fs::path dir = b.dir / "received", kit = b.dir / "kit", marks = b.dir / "marks";
        PutMarkingPrograms(kit, Tools, "kit", marks);
        const std::string project = ReceivedCProject(dir, [&](TProjectSettings &s) {
            s.CompilerPath = kit.string();
            s.C51Options = "DEBUG PRINT(..\\LISTING.LST)";
        });
        TMANForm &f = b.Start(true, project);
        f.SetLanguage(c.zh);
        std::unique_ptr<IPrompt> chain = MakeIdePrompt(&f);
        std::string shown;
        QStringList buttons;
        int boxes = 0;
        {
            // The kit's question goes to the scripted prompt, the options'
            // to the program's own chain.
            struct TSplit : ScriptedPrompt {
                IPrompt *chain = nullptr;
                int Ask(PromptKind kind, const std::string &caption, const std::string &text,
                        const std::vector<std::string> &answers, int cancel) override
                {
                    if (text.find("LISTING.LST") != std::string::npos)
                        return chain->Ask(kind, caption, text, answers, cancel);
                    return ScriptedPrompt::Ask(kind, caption, text, answers, cancel);
                }
            } split;
            split.chain = chain.get();
            ScopedPrompt scoped(split);
            test::TMessageBoxAnswer answer([&](QMessageBox &box) {
                ++boxes;
                test::NoteAndCancel(box, c.zh, "ide-tool-options-outside", shown, buttons);
            });
            PressF9(b, f, dir / "MAIN.C");
        }
        EXPECT_EQ(boxes, 1);
        EXPECT_NE(shown.find("PRINT(..\\LISTING.LST): " + (b.dir / "LISTING.LST").string()), std::string::npos)
            << shown;
        EXPECT_NE(shown.find(c.question), std::string::npos) << shown;
        EXPECT_EQ(buttons.size(), 2) << buttons.join(", ").toStdString();
        EXPECT_EQ(Marks(marks), "");
        EXPECT_TRUE(f.Messages.BuildFailed);
        EXPECT_NE(f.Messages.PlainText().find(GetMessageText(MsgToolOptionsOutsideDeclined, c.zh)), std::string::npos)
            << f.Messages.PlainText();
    }
}

} // namespace
} // namespace orlo
