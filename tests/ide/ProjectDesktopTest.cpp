// The project's desktop file without a window: what a write keeps and how
// it reaches the disk, what a read brings back, warns of and asks.
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/Prompt.h"
#include "common/Reasons.h"
#include "ide/CommonState.h"
#include "ide/MessageList.h"
#include "ide/ProjectDesktop.h"
#include "tests/support/TestSupport.h"
#include "toolchain/project/Project.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace orlo {
namespace {

struct ProjectDesktop : ::testing::Test {
    test::TempDir temp;
    fs::path dir = temp / "my project";
    TMessageList messages;
    TProject project{messages};
    TCommonState common;
    TProjectDesktop desktop{messages, common};
    ScriptedPrompt prompt;
    std::unique_ptr<ScopedPrompt> scoped;

    void SetUp() override
    {
        fs::create_directories(dir);
        UseProject(dir, "DEMO.PRJ");
        common.DesktopSettings.Header = std::string(DesktopHeader);
        scoped = std::make_unique<ScopedPrompt>(prompt);
    }
    // A saved project at folder/name (its file is there).
    void UseProject(const fs::path &folder, const std::string &name)
    {
        project.ProjectDir = folder.string() + "/";
        project.ProjectFileName = name;
        test::WriteFileText(folder / name, "project\n");
    }
    fs::path DesktopPath() const { return DesktopFileName(project.ProjectDir, project.ProjectFileName); }
    static TDesktopData Data() { return {}; } // what the window hands over
    static TEditorWindowEntry Window(const fs::path &file, uint8_t state = 0)
    {
        TEditorWindowEntry e;
        e.Left = 10;
        e.Top = 20;
        e.Width = 300;
        e.Height = 200;
        e.WindowState = state;
        e.FileName = file.string();
        return e;
    }
    std::vector<std::string> Prompts(const std::string &what) const
    {
        std::vector<std::string> out;
        for (const auto &r : prompt.records)
            if (r.what == what)
                out.push_back(r.text);
        return out;
    }
    std::string Text(uint16_t number) const { return GetMessageText(number, false); }
};

// What the window hands over comes back: the breakpoints of files that are
// there and every address breakpoint, the bookmarks of files that are
// there, the windows back to front, maximised as the front one was; the
// desktop settings too, but for the mode the program runs in.
TEST_F(ProjectDesktop, AWriteComesBackWithWhatIsStillThere)
{
    const fs::path main = dir / "MAIN.ASM", gone = dir / "GONE.ASM";
    test::WriteFileText(main, "        END\n");
    TDesktopData d = Data();
    d.Breaks = {{main.string(), 3, 0x30, 1}, {gone.string(), 4, 0x40, 1}, {"", 0, 0x100, 0}};
    d.Books = {{main.string(), 7, 1, 1}, {gone.string(), 2, 2, 1}};
    d.Windows = {Window(main)};
    common.DesktopSettings.Simulator = 1;
    common.DesktopSettings.LAKind = TLAKind::Generator;
    common.TraceDepth = 512;
    ASSERT_TRUE(desktop.Write(project, d, true));

    common.DesktopSettings.Simulator = 0;
    common.DesktopSettings.LAKind = TLAKind::Timer;
    common.TraceDepth = 0;
    const TDesktopRead r = desktop.Read(project.ProjectPath());
    ASSERT_EQ(r.Result, TDesktopRead::TResult::Read) << messages.PlainText();
    EXPECT_EQ(r.Data.Breaks, (std::vector<TBreakRec>{{main.string(), 3, 0x30, 1}, {"", 0, 0x100, 0}}));
    EXPECT_EQ(r.Data.Books, (std::vector<TBookRec>{{main.string(), 7, 1, 1}}));
    ASSERT_EQ(r.Data.Windows.size(), 1u);
    EXPECT_EQ(r.Data.Windows[0].FileName, main.string());
    EXPECT_EQ(r.Data.Windows[0].Width, 300);
    EXPECT_TRUE(r.Maximised);
    EXPECT_TRUE(desktop.OpenWindow(r, r.Data.Windows[0]));
    EXPECT_TRUE(prompt.records.empty());
    EXPECT_EQ(common.DesktopSettings.LAKind, TLAKind::Generator);
    EXPECT_EQ(common.TraceDepth, 512);
    EXPECT_EQ(common.DesktopSettings.Simulator, 0);
    EXPECT_EQ(common.DesktopSettings.ProjectPath, project.ProjectPath());
}

// Two sessions on one project (two desktops here): the second one's read
// asks, with Go on and Read only. Gone on, each write keeps what the other
// added since it read the file, and a record that one deleted is not put
// back from the other's file; opened read only, it writes nothing and says
// so. The question comes again only with another start.
TEST_F(ProjectDesktop, TwoSessionsOnOneProjectMergeOrLeaveTheFile)
{
    const fs::path main = dir / "MAIN.ASM";
    test::WriteFileText(main, "        END\n");
    TDesktopData d = Data();
    d.Breaks = {{main.string(), 1, -1, 1}, {main.string(), 2, -1, 1}};
    d.Windows = {Window(main)};
    ASSERT_TRUE(desktop.Write(project, d, false));
    ASSERT_EQ(desktop.Read(project.ProjectPath()).Result, TDesktopRead::TResult::Read);
    EXPECT_TRUE(prompt.records.empty()) << "asked with no other session";

    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read only" : "gone on");
        TMessageList otherMessages;
        TCommonState otherCommon;
        otherCommon.DesktopSettings.Header = std::string(DesktopHeader);
        TProjectDesktop other{otherMessages, otherCommon};
        prompt.records.clear();
        prompt.choiceAnswers = {readOnly ? 1 : 0};
        ASSERT_EQ(other.Read(project.ProjectPath()).Result, TDesktopRead::TResult::Read);
        ASSERT_EQ(prompt.records.size(), 1u);
        EXPECT_TRUE(prompt.records[0].text.starts_with(Text(MsgProjectOpenElsewhere).substr(0, 20)))
            << prompt.records[0].text;
        EXPECT_NE(prompt.records[0].text.find(std::to_string(::getpid())), std::string::npos);
        EXPECT_TRUE(prompt.records[0].text.ends_with(project.ProjectPath()));
        EXPECT_EQ(prompt.records[0].captions, (std::vector<std::string>{Text(MsgGoOn), Text(MsgReadOnly)}));
        EXPECT_EQ(other.ReadOnly(), readOnly);
        // The other session adds line 5 and deletes line 2; this one
        // adds line 9 and writes first.
        TDesktopData theirs = Data();
        theirs.Breaks = {{main.string(), 1, -1, 1}, {main.string(), 5, -1, 1}};
        theirs.Windows = {Window(main)};
        TDesktopData ours = Data();
        ours.Breaks = {{main.string(), 1, -1, 1}, {main.string(), 2, -1, 1}, {main.string(), 9, -1, 1}};
        ours.Windows = {Window(main)};
        ASSERT_TRUE(desktop.Write(project, ours, false));
        const std::string before = test::ReadFileText(DesktopPath());
        ASSERT_TRUE(other.Write(project, theirs, false));
        if (readOnly) {
            EXPECT_EQ(test::ReadFileText(DesktopPath()), before);
            EXPECT_NE(otherMessages.PlainText().find(Text(MsgDesktopLeftToOther)), std::string::npos)
                << otherMessages.PlainText();
            continue;
        }
        // Line 9 kept (added here), line 2 gone (deleted there).
        const TDesktopRead back = desktop.Read(project.ProjectPath());
        EXPECT_EQ(back.Data.Breaks, (std::vector<TBreakRec>{{main.string(), 1, -1, 1}, {main.string(), 5, -1, 1},
                                                            {main.string(), 9, -1, 1}}));
        EXPECT_NE(otherMessages.PlainText().find(FillMessageText(Text(MsgDesktopMerged), "1")), std::string::npos)
            << otherMessages.PlainText();
        // Its own file now: the next write merges nothing.
        ASSERT_TRUE(other.Write(project, theirs, false));
        EXPECT_EQ(desktop.Read(project.ProjectPath()).Data.Breaks, theirs.Breaks);
        ASSERT_TRUE(desktop.Write(project, d, false));
    }
}

// A window whose file cannot be read where it is (here behind a looping
// link) is not opened: the user is told the system's reason, and its entry
// stays in the file written next, with the windows open then. A missing
// file is told and its entry goes.
TEST_F(ProjectDesktop, AnUnreadableWindowKeepsItsEntryAMissingOneGoes)
{
    fs::create_symlink(dir / "loop b", dir / "loop a");
    fs::create_symlink(dir / "loop a", dir / "loop b");
    const fs::path unreadable = dir / "loop a" / "MAIN.ASM", missing = dir / "MISSING.ASM", open = dir / "OPEN.ASM";
    test::WriteFileText(open, "        END\n");
    TDesktopData d = Data();
    d.Windows = {Window(unreadable), Window(missing), Window(open)};
    ASSERT_TRUE(desktop.Write(project, d, false));

    const TDesktopRead r = desktop.Read(project.ProjectPath());
    ASSERT_EQ(r.Result, TDesktopRead::TResult::Read) << messages.PlainText();
    ASSERT_EQ(r.Data.Windows.size(), 3u);
    EXPECT_FALSE(desktop.OpenWindow(r, r.Data.Windows[0]));
    EXPECT_FALSE(desktop.OpenWindow(r, r.Data.Windows[1]));
    EXPECT_TRUE(desktop.OpenWindow(r, r.Data.Windows[2]));
    const auto boxes = Prompts("message");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], FillMessageText(Text(MsgDesktopFileUnreadable), unreadable.string()) + ErrnoText(ELOOP));
    EXPECT_EQ(boxes[1], "The File " + missing.string() + " Does not Exsit!");
    ASSERT_EQ(desktop.UnreadWindows.size(), 1u);
    EXPECT_EQ(desktop.UnreadWindows[0].FileName, unreadable.string());

    // The next write, with only the readable window open, keeps the entry.
    TDesktopData again = Data();
    again.Windows = {Window(open)};
    ASSERT_TRUE(desktop.Write(project, again, false));
    const TDesktopRead next = desktop.Read(project.ProjectPath());
    ASSERT_EQ(next.Data.Windows.size(), 2u);
    EXPECT_EQ(next.Data.Windows[0].FileName, unreadable.string());
    EXPECT_EQ(next.Data.Windows[1].FileName, open.string());
}

// The entries kept for unreadable files belong to their project: another
// project read after it (with no desktop file, or one that cannot be read)
// does not write them into its own.
TEST_F(ProjectDesktop, KeptEntriesDoNotPassToAnotherProject)
{
    fs::create_symlink(dir / "loop b", dir / "loop a");
    fs::create_symlink(dir / "loop a", dir / "loop b");
    TDesktopData d = Data();
    d.Windows = {Window(dir / "loop a" / "MAIN.ASM")};
    ASSERT_TRUE(desktop.Write(project, d, false));
    const TDesktopRead r = desktop.Read(project.ProjectPath());
    EXPECT_FALSE(desktop.OpenWindow(r, r.Data.Windows.at(0)));
    ASSERT_EQ(desktop.UnreadWindows.size(), 1u);

    struct Case {
        const char *name;
        const char *desktopText; // nullptr: no desktop file
    } cases[] = {{"no desktop file", nullptr}, {"a desktop file that cannot be read", "not a desktop file"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path other = temp / c.name;
        fs::create_directories(other);
        UseProject(other, "OTHER.PRJ");
        if (c.desktopText)
            test::WriteFileText(DesktopPath(), c.desktopText);
        desktop.Read(project.ProjectPath());
        EXPECT_TRUE(desktop.UnreadWindows.empty());
        ASSERT_TRUE(desktop.Write(project, Data(), false));
        EXPECT_TRUE(desktop.Read(project.ProjectPath()).Data.Windows.empty());
    }
}

// Windows on files outside the project's folder open only when the user
// says so, asked once for them all; those inside open either way.
TEST_F(ProjectDesktop, WindowsOutsideTheProjectFolderOpenOnlyWhenTheUserSays)
{
    const fs::path inside = dir / "MAIN.ASM", outsideA = temp / "A.ASM", outsideB = temp / "B.ASM";
    for (const fs::path &file : {inside, outsideA, outsideB})
        test::WriteFileText(file, "        END\n");
    TDesktopData d = Data();
    d.Windows = {Window(outsideA), Window(inside), Window(outsideB)};
    ASSERT_TRUE(desktop.Write(project, d, false));
    for (const int answer : {1, 0}) { // only in the project folder; open them
        SCOPED_TRACE(answer);
        prompt.records.clear();
        prompt.choiceAnswers = {answer};
        const TDesktopRead r = desktop.Read(project.ProjectPath());
        const auto asks = Prompts("ask");
        ASSERT_EQ(asks.size(), 1u);
        EXPECT_NE(asks[0].find(outsideA.string()), std::string::npos) << asks[0];
        EXPECT_NE(asks[0].find(outsideB.string()), std::string::npos) << asks[0];
        EXPECT_EQ(asks[0].find(inside.string()), std::string::npos) << asks[0];
        EXPECT_EQ(desktop.OpenWindow(r, r.Data.Windows[0]), answer == 0);
        EXPECT_TRUE(desktop.OpenWindow(r, r.Data.Windows[1]));
        EXPECT_EQ(desktop.OpenWindow(r, r.Data.Windows[2]), answer == 0);
    }
}

// The file replaces a link at its name: the file the link led to keeps
// what it held.
TEST_F(ProjectDesktop, AWriteReplacesALinkAtItsNameNeverWritingThroughIt)
{
    const fs::path victim = temp / "victim.txt";
    test::WriteFileText(victim, "someone else's file\n");
    fs::create_symlink(victim, DesktopPath());
    ASSERT_TRUE(desktop.Write(project, Data(), false)) << messages.PlainText();
    EXPECT_EQ(test::ReadFileText(victim), "someone else's file\n");
    EXPECT_FALSE(fs::is_symlink(DesktopPath()));
    EXPECT_EQ(desktop.Read(project.ProjectPath()).Result, TDesktopRead::TResult::Read) << messages.PlainText();
}

// A file that cannot be written is said in the message list and to the
// caller, with the file's name; a project never saved writes nothing.
TEST_F(ProjectDesktop, AWriteThatFailsSaysSoAndAnUnsavedProjectWritesNothing)
{
    fs::create_directories(DesktopPath()); // a folder where the file goes
    std::string failure;
    EXPECT_FALSE(desktop.Write(project, Data(), false, &failure));
    EXPECT_NE(failure.find(DesktopPath().string()), std::string::npos) << failure;
    EXPECT_NE(messages.PlainText().find(Text(MsgDesktopFileNotWritten)), std::string::npos) << messages.PlainText();

    project.ProjectFileName = "Untitled";
    messages.ClearMessages();
    EXPECT_TRUE(desktop.Write(project, Data(), false));
    EXPECT_FALSE(fs::exists(DesktopFileName(project.ProjectDir, "Untitled")));
    EXPECT_TRUE(messages.PlainText().empty()) << messages.PlainText();
}

} // namespace
} // namespace orlo
