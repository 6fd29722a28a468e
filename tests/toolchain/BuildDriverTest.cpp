// The build through the outside tools, run by stand-in programs of ours
// installed under the tools' names into a temporary tool folder.
#include "common/Messages.h"
#include "common/MessageNumbers.h"
#include "common/Prompt.h"
#include "debuginfo/DebugInfo.h"
#include "tests/support/TestSupport.h"
#include "builder/BuildCommands.h"
#include "builder/BuildDriver.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace orlo;
using orlo::test::ReadFileText;
using orlo::test::WriteFileText;

namespace {

std::string Replace(std::string s, const std::string &from, const std::string &to)
{
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
    return s;
}

int Count(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

struct BuildFixture : ::testing::Test {
    orlo::test::TempDir temp;
    fs::path dir = temp / "my project";
    fs::path tools = temp / "tool kit";
    RecordingMessageSink sink;
    TProject project{sink};
    TDebugInfo info;
    std::vector<uint8_t> image = std::vector<uint8_t>(0x20000, 0xFF);
    std::vector<std::string> calls;
    std::unique_ptr<TBuildDriver> driver;

    void SetUp() override
    {
        fs::create_directories(dir);
        fs::create_directories(tools);
        fs::path standin = orlo::test::ProgramPath("orlo-tool-standin");
        ASSERT_TRUE(fs::exists(standin));
        for (const char *tool : {"C51.EXE", "A51.EXE", "PLM51.EXE", "BL51.EXE"})
            fs::copy_file(standin, tools / tool);
        WriteFileText(dir / "MAIN.C", "int counter;\nvoid main(void)\n{\n    while (1)\n        counter++;\n}\n");
        WriteFileText(dir / "UTIL.ASM", "        NOP\n        END\n");
        WriteFileText(dir / "CALC.PLM", "CALC: DO;\nEND CALC;\n");
        project.ProjectDir = dir.string() + "/";
        project.ProjectFileName = "DEMO.PRJ";
        ASSERT_TRUE(project.AddProjectModule((dir / "MAIN.C").string()));
        ASSERT_TRUE(project.AddProjectModule((dir / "UTIL.ASM").string()));
        ASSERT_TRUE(project.AddProjectModule((dir / "CALC.PLM").string()));
        project.ProjectSettings.CompilerPath = tools.string();
        project.ProjectSettings.LinkerOptions = "RS(256) MYLIB.LIB PL(60)";

        TBuildHooks hooks;
        hooks.SimulatorSelected = [] { return true; };
        hooks.LoadDebugInfo = [this](uint16_t &low, uint16_t &high, std::vector<std::string> &) {
            TDebugProject p;
            p.ProjectDir = fs::path(project.ProjectDir);
            p.ProjectFileName = project.ProjectFileName;
            p.FindModuleLanguage = [this](const std::string &name) { return project.FindModuleLanguage(name); };
            TCodeTarget code{image};
            bool ok = LoadDebugInfo(info, p, code, &sink);
            low = code.CodeLow;
            high = code.CodeHigh;
            return ok;
        };
        hooks.DownloadProgram = [this](uint16_t start, uint32_t length) {
            calls.push_back("download " + std::to_string(start) + " " + std::to_string(length));
        };
        hooks.ResetTarget = [this] { calls.push_back("reset"); };
        driver = std::make_unique<TBuildDriver>(project, sink, hooks);
        driver->ToolFolderCandidates.clear();
        // The user allowed the tool kit once (the question's own tests are
        // below): remembered in build settings of the test's own.
        driver->BuildSettingsFile = temp / "build.ini";
        Confirm(tools);
        // The stand-ins run sdcc's tools, which a busy machine can hold back
        // past the program's own limit for one tool (a link took more than
        // 18 s beside two suites at once); the test of that limit sets its own.
        driver->ToolTimeOut = std::chrono::milliseconds(240000);
    }

    // The user's "Run" for the programs of a folder, as the settings keep it.
    void Confirm(const fs::path &folder)
    {
        std::vector<std::string> lines;
        for (const auto &e : fs::directory_iterator(folder))
            lines.push_back(TBuildDriver::ToolIdentityLine(fs::canonical(e.path()), nullptr));
        ASSERT_TRUE(driver->RememberTools(lines, nullptr));
    }

    std::string Log() { return fs::exists(dir / "TOOLS.LOG") ? ReadFileText(dir / "TOOLS.LOG") : std::string(); }
    void ClearLog()
    {
        fs::remove(dir / "TOOLS.LOG");
        sink.entries.clear();
        calls.clear();
    }
    std::vector<RecordingMessageSink::Entry> Items(uint8_t kind)
    {
        std::vector<RecordingMessageSink::Entry> out;
        for (const auto &e : sink.entries)
            if (!e.group && e.kind == kind)
                out.push_back(e);
        return out;
    }
    std::string AllText()
    {
        std::string t;
        for (const auto &e : sink.entries)
            t += e.text + "\n";
        return t;
    }
};

TEST_F(BuildFixture, ThreeModulesBuildLinkAndLoad)
{
    if (!orlo::test::HaveProgram("sdcc"))
        GTEST_SKIP() << "sdcc is not installed";
    fs::path before = fs::current_path();
    driver->BuildProject(false);
    ASSERT_FALSE(driver->BuildFailed) << AllText();
    EXPECT_TRUE(driver->DebugInfoLoaded);
    EXPECT_EQ(fs::current_path(), before); // the tools' folders are their own
    EXPECT_TRUE(Items(MsgKindError).empty()) << AllText();
    EXPECT_FALSE(driver->ToolsInBin);
    EXPECT_TRUE(driver->UseBL51);

    // The link file, byte for byte.
    std::string golden = Replace(ReadFileText(orlo::test::Fixture("build/ORLO.LIN")), "<DIR>", project.ProjectDir);
    EXPECT_EQ(ReadFileText(dir / "ORLO.LIN"), golden);

    // Each tool got its argument vector (options split outside parentheses),
    // the project folder (the tool folder for the link) and the environment.
    std::string log = Log();
    std::string kit = tools.string() + "/";
    std::string d = project.ProjectDir;
    EXPECT_NE(log.find("C51 cwd=" + dir.string() + " C51INC=" + kit + " C51LIB=" + kit + " PATH=" + kit + " [" + d +
                       "MAIN.C] [DB] [SB] [OE]\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("PLM51 cwd=" + dir.string()), std::string::npos) << log;
    EXPECT_NE(log.find(" [" + d + "CALC.PLM] [DB] [SB] [XR] [ROM(LARGE)]\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" [" + d + "UTIL.ASM] [DB] [SB]\n"), std::string::npos) << log;
    EXPECT_NE(log.find("BL51 cwd=" + tools.string() + " C51INC=" + kit), std::string::npos) << log;
    EXPECT_NE(log.find(" [@" + d + "ORLO.LIN]\n"), std::string::npos) << log;

    // The linked program's debug information and code.
    EXPECT_TRUE(fs::exists(dir / "DEMO"));
    EXPECT_LT(driver->CodeLow, driver->CodeHigh);
    ASSERT_NE(info.ScopeRoot, nullptr);
    EXPECT_EQ(calls.back(), "reset");
    EXPECT_EQ(calls.front(), "download " + std::to_string(driver->CodeLow) + " " +
                                 std::to_string(driver->CodeHigh - driver->CodeLow + 1));

    // A second Make compiles nothing; touching one source compiles that
    // module alone; an include file newer than the objects compiles them all.
    ClearLog();
    driver->BuildProject(false);
    EXPECT_FALSE(driver->BuildFailed) << AllText();
    log = Log();
    EXPECT_EQ(Count(log, "C51 ") + Count(log, "A51 ") + Count(log, "PLM51 "), 0) << log;
    EXPECT_EQ(Count(log, "BL51 "), 1);

    ClearLog();
    fs::last_write_time(dir / "UTIL.ASM", fs::last_write_time(dir / "UTIL.OBJ") + std::chrono::seconds(2));
    driver->BuildProject(false);
    EXPECT_FALSE(driver->BuildFailed) << AllText();
    log = Log();
    EXPECT_EQ(Count(log, "A51 "), 1) << log;
    EXPECT_EQ(Count(log, "C51 "), 0) << log;
    EXPECT_EQ(Count(log, "PLM51 "), 0) << log;

    ClearLog();
    WriteFileText(dir / "DEFS.H", "#define X 1\n");
    fs::last_write_time(dir / "DEFS.H", fs::file_time_type::clock::now() + std::chrono::seconds(5));
    ASSERT_TRUE(project.AddProjectInclude((dir / "DEFS.H").string()));
    driver->BuildProject(false);
    log = Log();
    EXPECT_EQ(Count(log, "C51 ") + Count(log, "A51 ") + Count(log, "PLM51 "), 3) << log << AllText();

    // Build all compiles everything again.
    ClearLog();
    driver->BuildProject(true);
    log = Log();
    EXPECT_EQ(Count(log, "\n"), 4) << log;
}

TEST_F(BuildFixture, DiagnosticsBecomeItemsWithFileAndLine)
{
    if (!orlo::test::HaveProgram("sdcc"))
        GTEST_SKIP() << "sdcc is not installed";
    WriteFileText(dir / "STANDIN.CTL",
                  "C51 MAIN diag *** WARNING C280 IN LINE 3 OF MAIN.C: 'x': unreferenced local variable\n"
                  "A51 UTIL diag *** WARNING #A41 IN 1 (UTIL.ASM, LINE 1): MISSING 'END' STATEMENT\n"
                  "BL51 * diag *** WARNING L16: UNCALLED SEGMENT, IGNORED FOR OVERLAY PROCESS\n"
                  "PLM51 CALC diag ** NOT A DIAGNOSTIC\n");
    driver->BuildProject(false);
    EXPECT_FALSE(driver->BuildFailed) << AllText();
    auto warnings = Items(MsgKindWarning);
    ASSERT_EQ(warnings.size(), 3u) << AllText();
    // Modules are compiled in list order (the newest first): CALC, UTIL, MAIN.
    EXPECT_EQ(warnings[0].fileName, "UTIL.ASM");
    EXPECT_EQ(warnings[0].line, 1);
    EXPECT_EQ(warnings[1].fileName, "MAIN.C");
    EXPECT_EQ(warnings[1].line, 3);
    EXPECT_EQ(warnings[1].column, 1);
    EXPECT_EQ(warnings[1].link, MsgLinkFile);
    EXPECT_EQ(warnings[1].text, "WARNING C280 IN LINE 3 OF MAIN.C: 'x': unreferenced local variable");
    EXPECT_EQ(warnings[2].fileName, "DEMO.M51");
    EXPECT_EQ(warnings[2].line, -1);
    // A click opens a file of the project folder.
    for (const auto &w : warnings)
        EXPECT_TRUE(fs::exists(dir / w.fileName)) << w.fileName;

    // An error fails the build, removes the module's object file and stops
    // before the link.
    ClearLog();
    WriteFileText(dir / "STANDIN.CTL",
                  "PLM51 CALC diag *** ERROR #28 IN FILE CALC.PLM, LINE #2, INVALID STATEMENT\n");
    driver->BuildProject(true);
    EXPECT_TRUE(driver->BuildFailed);
    EXPECT_FALSE(driver->DebugInfoLoaded);
    auto errors = Items(MsgKindError);
    ASSERT_EQ(errors.size(), 1u) << AllText();
    EXPECT_EQ(errors[0].fileName, "CALC.PLM");
    EXPECT_EQ(errors[0].line, 2);
    EXPECT_FALSE(fs::exists(dir / "CALC.OBJ"));
    EXPECT_EQ(Count(Log(), "BL51 "), 0);
    EXPECT_TRUE(std::find(calls.begin(), calls.end(), "reset") == calls.end());
}

// Each scripted failure of a tool fails the build with a report, and the
// event loop keeps turning while a tool runs.
TEST_F(BuildFixture, ToolFailuresAreReported)
{
    struct Case {
        const char *control;
        std::string expected;
    };
    const Case cases[] = {
        {"C51 MAIN exit 2", "error code 2"},
        {"C51 MAIN sleep 30", "did not finish in time"}, // the sleeper is stopped, not waited for
        {"C51 MAIN flood", "output too long"},
        {"C51 MAIN crash", "crashed"},
        {"C51 MAIN nolisting", GetMessageText(108, false)},
        {"BL51 * nolisting", GetMessageText(109, false)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.control);
        // A short time-out only where the tool sleeps: a busy machine may be
        // slow to run the others.
        const bool sleeps = std::string(c.control).find("sleep") != std::string::npos;
        driver->ToolTimeOut = sleeps ? std::chrono::milliseconds(1500) : std::chrono::milliseconds(60000);
        ClearLog();
        WriteFileText(dir / "STANDIN.CTL", std::string(c.control) + "\n");
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(10);
        driver->BuildProject(true);
        timer.stop();
        EXPECT_TRUE(driver->BuildFailed);
        EXPECT_NE(AllText().find(c.expected), std::string::npos) << AllText();
        if (sleeps) {
            EXPECT_GT(ticks, 0);
        }
    }
}

// An output of the build that is the same file as one of its inputs (a
// symbolic or a hard link to a source, to another module's object file, to
// the response file) is not written, nor is its name removed: the build
// fails and says which file, and the input keeps its bytes.
TEST_F(BuildFixture, AnOutputThatIsAnInputIsNotWritten)
{
    struct Case {
        const char *output, *input;
        bool symbolic;
        bool needsCompiler; // earlier modules are compiled first
    };
    const Case cases[] = {
        {"ORLO.LIN", "MAIN.C", true, false},   {"MAIN.LST", "MAIN.C", false, false},
        {"MAIN.OBJ", "CALC.PLM", true, false}, {"MAIN.LST", "UTIL.OBJ", true, true},
        {"DEMO", "ORLO.LIN", true, true},      {"DEMO.M51", "UTIL.ASM", false, true},
    };
    // (An input that the build makes again, an object file, is linked by
    // name: a hard link would keep the old file. The modules compile in the
    // order CALC, UTIL, MAIN.)
    const bool compiler = orlo::test::HaveProgram("sdcc");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output);
        if (c.needsCompiler && !compiler)
            continue;
        ClearLog();
        const fs::path input = dir / c.input, output = dir / c.output;
        // An input made by the build itself (an object file) is made first.
        if (!fs::exists(input)) {
            driver->BuildProject(true);
            ASSERT_TRUE(fs::exists(input)) << AllText();
        }
        ClearLog();
        fs::remove(output);
        if (c.symbolic)
            fs::create_symlink(c.input, output);
        else
            fs::create_hard_link(input, output);
        const std::string before = ReadFileText(input);
        // Build all: the old outputs are removed first, but for these.
        driver->BuildProject(true);
        EXPECT_TRUE(driver->BuildFailed);
        EXPECT_FALSE(driver->DebugInfoLoaded);
        EXPECT_TRUE(ReadFileText(input) == before) << "the input was written over";
        EXPECT_EQ(fs::is_symlink(output), c.symbolic);
        EXPECT_TRUE(fs::exists(output));
        const std::string expected = FillMessageText(GetMessageText(2508, false), output.string()) + input.string();
        bool said = false;
        for (const auto &e : Items(MsgKindError))
            said = said || e.text.find(expected) != std::string::npos;
        EXPECT_TRUE(said) << AllText();
        fs::remove(output);
    }
}

// A project received with ORLO.LIN a link out of its folder: the build
// writes the linker's response file as a new file where the link stood;
// the file it led to keeps its text. With the project file, or its
// desktop file, at the link's end the build fails instead and names it.
TEST_F(BuildFixture, TheResponseFileReplacesALinkAtItsName)
{
    const fs::path victim = dir.parent_path() / "victim.txt";
    WriteFileText(victim, "the user's text\n");
    fs::create_symlink(victim, dir / "ORLO.LIN");
    driver->BuildProject(true);
    EXPECT_EQ(ReadFileText(victim), "the user's text\n");
    EXPECT_FALSE(fs::is_symlink(dir / "ORLO.LIN"));
    EXPECT_NE(ReadFileText(dir / "ORLO.LIN").find("TO "), std::string::npos);
    fs::remove(victim);

    const fs::path kept = dir / "DEMO.DSK";
    WriteFileText(kept, "desktop\n");
    driver->KeptFiles = {kept.string()};
    fs::remove(dir / "ORLO.LIN");
    fs::create_symlink("DEMO.DSK", dir / "ORLO.LIN");
    ClearLog();
    driver->BuildProject(true);
    EXPECT_TRUE(driver->BuildFailed);
    EXPECT_EQ(ReadFileText(kept), "desktop\n");
    const std::string expected =
        FillMessageText(GetMessageText(2508, false), (dir / "ORLO.LIN").string()) + kept.string();
    bool said = false;
    for (const auto &e : Items(MsgKindError))
        said = said || e.text.find(expected) != std::string::npos;
    EXPECT_TRUE(said) << AllText();
}

TEST_F(BuildFixture, ToolFolders)
{
    // No tools: message 1165.
    project.ProjectSettings.CompilerPath = (temp / "nothing").string();
    driver->BuildProject(false);
    EXPECT_TRUE(driver->BuildFailed);
    EXPECT_NE(AllText().find(GetMessageText(1165, false)), std::string::npos);

    // A kit found only among the candidate folders, under BIN: the compiler
    // path becomes that folder and the environment points into it.
    fs::path kit = temp / "keil" / "C51";
    fs::create_directories(kit / "BIN");
    for (const char *tool : {"C51.EXE", "A51.EXE", "BL51.EXE"})
        fs::copy_file(tools / tool, kit / "BIN" / tool);
    driver->ToolFolderCandidates = {(temp / "none").string(), kit.string()};
    driver->BuildFailed = false;
    ASSERT_TRUE(driver->LocateCompiler());
    EXPECT_TRUE(driver->ToolsInBin);
    EXPECT_TRUE(driver->UseBL51);
    std::string k = fs::canonical(kit).string() + "/";
    EXPECT_EQ(driver->CompilerPath, k);
    auto env = driver->ToolEnvironment();
    ASSERT_EQ(env.size(), 3u);
    EXPECT_EQ(env[0], (std::pair<std::string, std::string>{"C51INC", k + "INC/"}));
    EXPECT_EQ(env[1], (std::pair<std::string, std::string>{"PATH", k + "BIN/"}));
    EXPECT_EQ(env[2], (std::pair<std::string, std::string>{"C51LIB", k + "LIB/"}));

    // L51 links when BL51 is absent from the compiler path.
    fs::remove(tools / "BL51.EXE");
    fs::copy_file(orlo::test::ProgramPath("orlo-tool-standin"), tools / "L51.EXE");
    Confirm(tools);
    project.ProjectSettings.CompilerPath = tools.string();
    ASSERT_TRUE(driver->LocateCompiler());
    EXPECT_FALSE(driver->UseBL51);
    EXPECT_FALSE(driver->ToolsInBin);
}

// A received project names a tool folder of its own: its programs run only
// after the user allowed that folder, asked before anything runs. A folder
// inside the project, a relative compiler path and a folder other users can
// change are refused with a word and run nothing; the user's "Cancel" runs
// nothing either; the answer "Run" is remembered by the folder's canonical
// path, so the next Make does not ask.
struct ReceivedProjectFixture : BuildFixture {
    // Stand-ins that leave a mark when they run, whatever their arguments.
    void PutMarkingTools(const fs::path &folder, const std::string &mark = "ran")
    {
        fs::create_directories(folder);
        for (const char *tool : {"C51.EXE", "A51.EXE", "PLM51.EXE", "BL51.EXE", "L51.EXE"}) {
            WriteFileText(folder / tool, "#!/bin/sh\necho " + mark + " >> \"" + (temp / "ran").string() + "\"\n");
            fs::permissions(folder / tool, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                               fs::perms::others_read | fs::perms::others_exec);
        }
    }
    bool Ran() { return fs::exists(temp / "ran"); }
    std::string Marks() { return Ran() ? ReadFileText(temp / "ran") : std::string(); }
};

// A prompt that notes, at the question, whether a tool has run already.
struct WatchingPrompt : ScriptedPrompt {
    std::function<bool()> ran;
    bool ranBeforeQuestion = false;
    int Ask(PromptKind kind, const std::string &caption, const std::string &text,
            const std::vector<std::string> &buttons, int cancelButton) override
    {
        ranBeforeQuestion = ranBeforeQuestion || ran();
        return ScriptedPrompt::Ask(kind, caption, text, buttons, cancelButton);
    }
};

TEST_F(ReceivedProjectFixture, AToolFolderOnlyTheProjectNamesRunsAfterTheUsersYes)
{
    WatchingPrompt prompt;
    prompt.ran = [this] { return Ran(); };
    ScopedPrompt scoped(prompt);
    const fs::path received = temp / "received tools";
    PutMarkingTools(received);
    const std::string canonical = fs::canonical(received).string();
    fs::remove(driver->BuildSettingsFile);

    // Cancel: asked once, nothing runs, the build fails and says why.
    project.ProjectSettings.CompilerPath = received.string();
    prompt.choiceAnswers = {1};
    driver->BuildProject(false);
    ASSERT_EQ(prompt.records.size(), 1u);
    EXPECT_EQ(prompt.records[0].what, "ask");
    EXPECT_NE(prompt.records[0].text.find(canonical), std::string::npos) << prompt.records[0].text;
    EXPECT_EQ(prompt.records[0].captions, (std::vector<std::string>{"Run", "Cancel"}));
    EXPECT_FALSE(prompt.ranBeforeQuestion);
    EXPECT_FALSE(Ran());
    EXPECT_TRUE(driver->BuildFailed);
    EXPECT_NE(AllText().find(FillMessageText(GetMessageText(MsgToolFolderDeclined, false), canonical)),
              std::string::npos)
        << AllText();
    EXPECT_EQ(AllText().find(GetMessageText(MsgNoCompiler, false)), std::string::npos) << AllText();
    EXPECT_FALSE(fs::exists(driver->BuildSettingsFile));

    // Run: the tools run after the question, and the folder is remembered.
    ClearLog();
    prompt.records.clear();
    driver->BuildProject(false);
    ASSERT_EQ(prompt.records.size(), 1u);
    EXPECT_FALSE(prompt.ranBeforeQuestion);
    EXPECT_TRUE(Ran()) << AllText();
    std::string remembered;
    for (const char *tool : {"A51.EXE", "BL51.EXE", "C51.EXE", "L51.EXE", "PLM51.EXE"})
        remembered += TBuildDriver::ToolIdentityLine(canonical + "/" + tool, nullptr) + "\n";
    EXPECT_EQ(ReadFileText(driver->BuildSettingsFile), remembered);

    // Named again (through a link, with another spelling): not asked again.
    fs::create_symlink(received, temp / "link to tools");
    project.ProjectSettings.CompilerPath = (temp / "link to tools").string() + "/";
    prompt.records.clear();
    fs::remove(temp / "ran");
    driver->BuildProject(false);
    EXPECT_TRUE(prompt.records.empty());
    EXPECT_TRUE(Ran());
}

TEST_F(ReceivedProjectFixture, ToolFoldersThatAreRefusedRunNothingAndAskNothing)
{
    ScriptedPrompt prompt; // would answer Run
    ScopedPrompt scoped(prompt);
    fs::remove(driver->BuildSettingsFile);
    PutMarkingTools(dir); // the tools in the project folder itself
    PutMarkingTools(dir / "tools");
    const fs::path open = temp / "open tools";
    PutMarkingTools(open);
    fs::permissions(open, fs::perms::all);
    const fs::path openTool = temp / "kit with an open tool";
    PutMarkingTools(openTool);
    fs::permissions(openTool / "C51.EXE", fs::perms::all);
    const fs::path strangers = temp / "strangers";
    PutMarkingTools(strangers);
    const bool chowned = ::geteuid() == 0 && ::chown(strangers.c_str(), 65534, 65534) == 0;
    struct Case {
        std::string path;
        uint16_t word;
        std::string named; // what the word names
    } cases[] = {
        {"./", MsgCompilerPathRelative, "./"},
        {".", MsgCompilerPathRelative, "."},
        {"tools/", MsgCompilerPathRelative, "tools/"},
        {dir.string(), MsgToolFolderInProject, fs::canonical(dir).string()},
        {(dir / "tools").string(), MsgToolFolderInProject, fs::canonical(dir / "tools").string()},
        {open.string(), MsgToolFolderOpen, fs::canonical(open).string()},
        {openTool.string(), MsgToolFolderOpen, fs::canonical(openTool).string()},
        {strangers.string(), MsgToolFolderOpen, fs::canonical(strangers).string()},
    };
    const fs::path before = fs::current_path();
    fs::current_path(dir); // as with "cd proj; OrloSTC DEMO.PRJ"
    for (const Case &c : cases) {
        if (c.path == strangers.string() && !chowned)
            continue;
        SCOPED_TRACE(c.path);
        ClearLog();
        project.ProjectSettings.CompilerPath = c.path;
        driver->BuildProject(false);
        EXPECT_TRUE(driver->BuildFailed);
        EXPECT_FALSE(Ran());
        EXPECT_TRUE(prompt.records.empty());
        const std::string word = GetMessageText(c.word, false);
        EXPECT_NE(AllText().find(word.substr(0, word.find("%s")) + c.named), std::string::npos) << AllText();
        EXPECT_NE(AllText().find(GetMessageText(MsgNoCompiler, false)), std::string::npos) << AllText();
    }
    fs::current_path(before);
    // A Windows drive path names no folder here: no word, no run.
    ClearLog();
    project.ProjectSettings.CompilerPath = "C:\\COMP51\\";
    driver->BuildProject(false);
    EXPECT_FALSE(Ran());
    EXPECT_EQ(AllText().find(GetMessageText(MsgCompilerPathRelative, false).substr(0, 10)), std::string::npos)
        << AllText();
}

// A compiler path that names another folder in each process: checked in
// the IDE's, /proc/self/cwd is the folder the IDE was started in (here one
// that holds tools of the user's), while the tool's child, already in the
// project folder, would find the project's own programs there. Such a path
// is refused with a word; one that reaches it through a link is resolved
// once, and the programs that run are those of the folder the box named.
TEST_F(ReceivedProjectFixture, TheProgramThatRunsIsTheOneThatWasChecked)
{
    ScriptedPrompt prompt; // answers Run
    ScopedPrompt scoped(prompt);
    fs::remove(driver->BuildSettingsFile);
    const fs::path home = temp / "home bin";
    PutMarkingTools(home, "home");
    PutMarkingTools(dir, "project");
    fs::create_directory_symlink("/proc/self/cwd", temp / "here");
    const std::string checked = fs::canonical(home).string();
    const fs::path before = fs::current_path();
    fs::current_path(home);
    for (const char *path : {"/proc/self/cwd/", "/proc/self/cwd", "/dev/fd/../../proc/self/cwd/", "/dev/fd/3/"}) {
        SCOPED_TRACE(path);
        ClearLog();
        project.ProjectSettings.CompilerPath = path;
        driver->BuildProject(false);
        EXPECT_TRUE(driver->BuildFailed);
        EXPECT_EQ(Marks(), "");
        EXPECT_TRUE(prompt.records.empty());
        EXPECT_NE(AllText().find(FillMessageText(GetMessageText(MsgCompilerPathPerProcess, false), path)),
                  std::string::npos)
            << AllText();
    }
    ClearLog();
    project.ProjectSettings.CompilerPath = (temp / "here").string() + "/";
    driver->BuildProject(false);
    fs::current_path(before);
    ASSERT_EQ(prompt.records.size(), 1u);
    EXPECT_NE(prompt.records[0].text.find(checked), std::string::npos) << prompt.records[0].text;
    // Every program started, the linker's folder and the tools' PATH are
    // those of the folder that was checked.
    EXPECT_NE(Marks().find("home"), std::string::npos) << AllText();
    EXPECT_EQ(Marks().find("project"), std::string::npos) << Marks();
    EXPECT_EQ(driver->CompilerPath, checked + "/");
    EXPECT_EQ(driver->ToolFolder, checked + "/");
    for (const auto &[tool, program] : driver->ToolPrograms)
        EXPECT_EQ(program, checked + "/" + tool);
    EXPECT_EQ(driver->ToolEnvironment()[1], (std::pair<std::string, std::string>{"PATH", checked + "/"}));
    EXPECT_EQ(AllText().find("/proc/"), std::string::npos) << AllText();
}

// The user's "Run" holds for the programs as they were: one replaced (the
// same size and time, other bytes), one touched, one added since, and a
// folder remembered by its path alone (an older setting) ask again, naming
// what changed; Cancel then runs nothing. Unchanged, nothing is asked.
TEST_F(ReceivedProjectFixture, AConfirmedFolderWhoseProgramChangedAsksAgain)
{
    ScriptedPrompt prompt;
    ScopedPrompt scoped(prompt);
    const fs::path received = temp / "received tools";
    const std::string canonical = (fs::canonical(temp.path()) / "received tools").string();
    project.ProjectSettings.CompilerPath = received.string();
    struct Case {
        const char *what;
        std::function<void()> change;
        std::string named; // the programs the question names; empty: the first question's text
    } cases[] = {
        {"replaced, same size and time",
         [&] {
             const auto time = fs::last_write_time(received / "A51.EXE");
             std::string text = ReadFileText(received / "A51.EXE");
             text[text.size() - 2] = 'X';
             WriteFileText(received / "A51.EXE", text);
             fs::last_write_time(received / "A51.EXE", time);
         },
         "A51.EXE"},
        {"touched", [&] { fs::last_write_time(received / "C51.EXE", fs::file_time_type::clock::now() - std::chrono::hours(1)); },
         "C51.EXE"},
        {"added", [&] { fs::copy_file(received / "A51.EXE", received / "L51.EXE"); }, "L51.EXE"},
        {"remembered by its path", [&] { WriteFileText(driver->BuildSettingsFile, "ConfirmedToolFolder=" + canonical + "\n"); },
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(received);
        PutMarkingTools(received);
        fs::remove(received / "L51.EXE");
        fs::remove(driver->BuildSettingsFile);
        // Allowed once, then not asked while nothing changed.
        driver->BuildProject(false);
        ASSERT_EQ(prompt.records.size(), 1u);
        ASSERT_TRUE(Ran());
        prompt.records.clear();
        ClearLog();
        fs::remove(temp / "ran");
        driver->BuildProject(false);
        EXPECT_TRUE(prompt.records.empty());
        EXPECT_TRUE(Ran());
        fs::remove(temp / "ran");

        c.change();
        prompt.choiceAnswers = {1};
        driver->BuildProject(false);
        ASSERT_EQ(prompt.records.size(), 1u);
        const std::string expected =
            c.named.empty() ? FillMessageTextInTurn(GetMessageText(MsgRunToolFolder, false), {canonical}, SIZE_MAX)
                            : FillMessageTextInTurn(GetMessageText(MsgToolFolderChanged, false), {canonical, c.named},
                                                    SIZE_MAX);
        EXPECT_EQ(prompt.records[0].text, expected);
        EXPECT_FALSE(Ran());
        EXPECT_TRUE(driver->BuildFailed);
        prompt.records.clear();
    }
}

// Options of a received project that name a tool's output: those that lead
// out of the project folder (a listing above it, an object file by a full
// path, a drive of wine's, the linker's map in the linker's own folder) are
// named in one question before anything runs; Cancel runs nothing, Run is
// not asked again. One inside the folder is not asked; one that is an input
// of the build (the source itself) is refused.
TEST_F(ReceivedProjectFixture, OptionsThatSendOutputsOutOfTheProjectAreAsked)
{
    WatchingPrompt prompt;
    prompt.ran = [this] { return Ran(); };
    ScopedPrompt scoped(prompt);
    const fs::path kit = temp / "kit";
    PutMarkingTools(kit);
    driver->ToolFolderCandidates = {}; // the kit is confirmed below
    Confirm(kit);
    project.ProjectSettings.CompilerPath = kit.string();
    project.ProjectSettings.C51Options = "DEBUG PRINT(..\\OUTSIDE.LST) OJ(sub/MAIN.OBJ)";
    project.ProjectSettings.A51Options = "XREF oj (\"" + (temp / "abs.obj").string() + "\") EP(C:\\ERRORS.TXT)";
    project.ProjectSettings.PlmOptions = "PRINT(CALC.LST)";
    project.ProjectSettings.LinkerOptions = "RS(256) PR(DEMO.M51)";
    const std::string kitPath = fs::canonical(kit).string();
    // (The modules' options in the project's order, the linker's last.)
    const std::string list = "    oj (\"" + (temp / "abs.obj").string() + "\"): " + (temp / "abs.obj").string() +
                             "\n    EP(C:\\ERRORS.TXT)\n    PRINT(..\\OUTSIDE.LST): " +
                             (temp / "OUTSIDE.LST").string() + "\n    PR(DEMO.M51): " + kitPath + "/DEMO.M51";
    const std::string question = FillMessageTextInTurn(GetMessageText(MsgToolOptionsOutside, false), {list}, SIZE_MAX);

    prompt.choiceAnswers = {1};
    driver->BuildProject(false);
    ASSERT_EQ(prompt.records.size(), 1u);
    EXPECT_EQ(prompt.records[0].text, question);
    EXPECT_EQ(prompt.records[0].captions, (std::vector<std::string>{"Run", "Cancel"}));
    EXPECT_FALSE(Ran());
    EXPECT_TRUE(driver->BuildFailed);
    EXPECT_NE(AllText().find(GetMessageText(MsgToolOptionsOutsideDeclined, false)), std::string::npos) << AllText();

    prompt.records.clear();
    driver->BuildProject(false);
    ASSERT_EQ(prompt.records.size(), 1u);
    EXPECT_FALSE(prompt.ranBeforeQuestion);
    EXPECT_TRUE(Ran());
    fs::remove(temp / "ran");
    prompt.records.clear();
    driver->BuildProject(false);
    EXPECT_TRUE(prompt.records.empty());
    EXPECT_TRUE(Ran());

    // Inside the folder only: nothing asked; the source as a listing is
    // refused and keeps its bytes.
    driver->AllowedOutsideOutputs.clear();
    project.ProjectSettings.A51Options = project.ProjectSettings.LinkerOptions = "";
    project.ProjectSettings.C51Options = "PRINT(sub/../MAIN.LST)";
    fs::remove(temp / "ran");
    prompt.records.clear();
    driver->BuildProject(false);
    EXPECT_TRUE(prompt.records.empty());
    EXPECT_TRUE(Ran());
    const std::string source = ReadFileText(dir / "MAIN.C");
    project.ProjectSettings.C51Options = "PRINT(main.c)";
    fs::create_symlink(dir / "MAIN.C", dir / "main.c");
    fs::remove(temp / "ran");
    ClearLog();
    driver->BuildProject(false);
    EXPECT_TRUE(prompt.records.empty());
    EXPECT_FALSE(Ran());
    EXPECT_TRUE(driver->BuildFailed);
    EXPECT_NE(AllText().find(FillMessageText(GetMessageText(MsgSameAsInput, false), (dir / "main.c").string())),
              std::string::npos)
        << AllText();
    EXPECT_EQ(ReadFileText(dir / "MAIN.C"), source);
}

TEST(BuildDriverParse, NamedOutputs)
{
    struct Case {
        std::string options;
        bool linker;
        std::vector<std::string> controls, files;
    } cases[] = {
        {"DEBUG PRINT(..\\OUT.LST) OBJECTEXTEND", false, {"PRINT(..\\OUT.LST)"}, {"..\\OUT.LST"}},
        {"pr (x.lst) oj( \"a b.obj\" )", false, {"pr (x.lst)", "oj( \"a b.obj\" )"}, {"x.lst", "a b.obj"}},
        {"SRC(m.a51) PP(m.i) EP(e.txt) ERRORPRINT(f) PREPRINT(g) OBJECT(h)", false,
         {"SRC(m.a51)", "PP(m.i)", "EP(e.txt)", "ERRORPRINT(f)", "PREPRINT(g)", "OBJECT(h)"},
         {"m.a51", "m.i", "e.txt", "f", "g", "h"}},
        {"NOPRINT NOOBJECT DEFINE(PRINT(x)) INCDIR(..\\inc) PRINTX(y) XPR(z)", false, {}, {}},
        {"PRINT() PRINT(unclosed", false, {"PRINT(unclosed"}, {"unclosed"}},
        {"RS(256) PRINT(a.m51) OBJECT(b) PR(c)", true, {"PRINT(a.m51)", "PR(c)"}, {"a.m51", "c"}},
        {"", true, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        std::vector<std::string> controls, files;
        for (const auto &named : TBuildDriver::NamedOutputs(c.options, c.linker)) {
            controls.push_back(named.Control);
            files.push_back(named.File);
        }
        EXPECT_EQ(controls, c.controls);
        EXPECT_EQ(files, c.files);
    }
}

// PATH's relative entries (".", "", "bin") and those under /proc or /dev/fd
// are not searched: they name the folder the program was started in, or
// the child's. A program is started by its full path only.
TEST(ToolRunner, ProgramsAreFoundInFullPathEntriesOnly)
{
    orlo::test::TempDir temp;
    fs::create_directories(temp / "bin");
    WriteFileText(temp / "bin" / "tool", "#!/bin/sh\nexit 0\n");
    fs::permissions(temp / "bin" / "tool", fs::perms::owner_all);
    WriteFileText(temp / "tool", "#!/bin/sh\nexit 0\n");
    fs::permissions(temp / "tool", fs::perms::owner_all);
    const fs::path before = fs::current_path();
    fs::current_path(temp.path());
    const char *saved = std::getenv("PATH");
    const std::string savedPath = saved ? saved : "";
    struct Case {
        std::string path;
        std::string found;
    } cases[] = {
        {".", ""},
        {":" + (temp / "none").string(), ""},
        {"bin:./bin", ""},
        {"/proc/self/cwd:/proc/self/cwd/bin:/dev/fd/../../proc/self/cwd", ""},
        {".:" + (temp / "bin").string() + "/", (temp / "bin").string() + "/tool"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        setenv("PATH", c.path.c_str(), 1);
        EXPECT_EQ(FindProgramInPath("tool"), c.found);
    }
    setenv("PATH", savedPath.c_str(), 1);
    for (const char *program : {"tool", "./tool", "bin/tool", ""}) {
        SCOPED_TRACE(program);
        TToolRun run;
        run.Program = program;
        EXPECT_EQ(RunToolProcess(run).Outcome, TToolOutcome::NotStarted);
    }
    TToolRun run;
    run.Program = (temp / "tool").string();
    EXPECT_EQ(RunToolProcess(run).Outcome, TToolOutcome::Finished);
    fs::current_path(before);
    EXPECT_TRUE(IsPerProcessPath("//proc/1/cwd"));
    EXPECT_FALSE(IsPerProcessPath("/process/x"));
    EXPECT_FALSE(IsPerProcessPath("/dev/fdx"));
}

// A folder given without a full path is joined once: the listing of a
// project whose folder is relative is found where it is.
TEST_F(BuildFixture, ARelativeProjectFolderIsJoinedOnce)
{
    const fs::path before = fs::current_path();
    fs::current_path(temp.path());
    project.ProjectDir = "my project/";
    WriteFileText(dir / "MAIN.LST", "*** WARNING C280 IN LINE 4 OF MAIN.C: 'x': unreferenced local variable\n");
    const bool parsed = driver->ParseListing("MAIN", ".LST", ".C", true, 1);
    fs::current_path(before);
    EXPECT_TRUE(parsed) << AllText();
    ASSERT_EQ(Items(MsgKindWarning).size(), 1u) << AllText();
    EXPECT_EQ(Items(MsgKindWarning)[0].line, 4);
}

TEST(BuildDriverParse, ListingLines)
{
    struct Case {
        const char *line;
        uint8_t language;
        bool parseLines;
        int number;
        const char *file;
    };
    const Case cases[] = {
        {"*** ERROR C202 IN LINE 12 OF MAIN.C: 'x': undefined identifier", LanguageC, true, 12, "MAIN.C"},
        {"*** WARNING C280 IN LINE 7 OF MAIN.C", LanguageC, true, 7, ""},
        {"*** ERROR #28 IN FILE MAIN.PLM, LINE #12, INVALID", LanguagePlm, true, 12, "MAIN.PLM"},
        {"*** ERROR #A45 IN 12 (TEST.ASM, LINE 12): UNDEFINED SYMBOL", LanguageAsm, true, 12, "TEST.ASM"},
        {"*** ERROR #A45 IN FILE X.ASM, LINE #9, BAD", LanguageAsm, true, 9, "X.ASM"},
        {"*** FATAL ERROR 210: I/O-ERROR ON SOURCE FILE", LanguageC, true, 0, ""},
        {"*** WARNING L16: UNCALLED SEGMENT", 4, false, -1, ""},
    };
    for (const auto &c : cases) {
        std::string file = "stale";
        EXPECT_EQ(TBuildDriver::ParseListingLine(c.line, c.language, file, c.parseLines), c.number) << c.line;
        EXPECT_EQ(file, c.file) << c.line;
    }
}

TEST(BuildDriverParse, OptionSplitting)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(SplitToolOptions("DB SB XR ROM(LARGE)"), (V{"DB", "SB", "XR", "ROM(LARGE)"}));
    EXPECT_EQ(SplitToolOptions("  DEFINE(A, B)  OE "), (V{"DEFINE(A, B)", "OE"}));
    EXPECT_EQ(SplitToolOptions("INCDIR(\"a b\") \"my file.lib\""), (V{"INCDIR(\"a b\")", "my file.lib"}));
    EXPECT_EQ(SplitToolOptions(""), V{});
}

} // namespace

namespace {

// The Make command around the driver: a single C source without project
// modules builds alone in its own folder; an unsupported file is refused.
TEST_F(BuildFixture, MakeOfASingleSource)
{
    if (!orlo::test::HaveProgram("sdcc"))
        GTEST_SKIP() << "sdcc is not installed";
    TMemoryImages images;
    TObjectFiles files(images, project.ProjectSettings, sink);
    std::vector<std::string> boxes;
    std::vector<bool> makeButton;
    TBuildCommandHooks hooks;
    hooks.InformationBox = [&](const std::string &t) { boxes.push_back(t); };
    hooks.SetMakeEnabled = [&](bool on) { makeButton.push_back(on); };
    TBuildCommands commands(project, *driver, files, hooks);

    fs::path solo = temp / "solo dir";
    fs::create_directories(solo);
    WriteFileText(solo / "BLINK.C", "void main(void)\n{\n    for (;;) ;\n}\n");
    WriteFileText(solo / "NOTES.TXT", "");
    project.Modules.clear();
    project.ProjectSettings.CompilerSelect = 1;
    project.ProjectSettings.LinkerOptions = "RS(256)";
    fs::path before = fs::current_path();

    commands.Make((solo / "NOTES.TXT").string());
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(makeButton, (std::vector<bool>{false, true}));

    commands.Make((solo / "BLINK.C").string());
    EXPECT_FALSE(driver->BuildFailed) << AllText();
    EXPECT_FALSE(driver->BuiltinAsmBuild);
    EXPECT_EQ(project.MainSourceName, "BLINK.C");
    EXPECT_EQ(project.ProjectDir, solo.string() + "/");
    EXPECT_EQ(project.ProjectFileName, "BLINK.PRJ");
    EXPECT_EQ(fs::current_path(), before);
    EXPECT_TRUE(fs::exists(solo / "BLINK.HEX"));
    EXPECT_NE(ReadFileText(solo / "ORLO.LIN").find("TO " + solo.string() + "/BLINK\r\n"), std::string::npos);
}

} // namespace

// Without build.ini's folders the compilers are looked for where the host
// registration looks for the Keil host: ORLO_KEIL_ROOTS, else the drives of
// $WINEPREFIX (drive_c where the prefix maps no c:).
TEST(BuildDriver, DefaultToolFoldersAreOnTheWindowsToolRoots)
{
    namespace fs = std::filesystem;
    const char *oldRoots = std::getenv("ORLO_KEIL_ROOTS");
    const char *oldPrefix = std::getenv("WINEPREFIX");
    const std::string savedRoots = oldRoots ? oldRoots : "", savedPrefix = oldPrefix ? oldPrefix : "";
    test::TempDir mapped, bare;
    fs::create_directories(mapped / "drive_c");
    fs::create_directories(mapped / "dosdevices");
    fs::create_directory_symlink("../drive_c", mapped / "dosdevices" / "c:");
    unsetenv("ORLO_KEIL_ROOTS");
    struct Case {
        const char *name;
        fs::path prefix, first;
    } cases[] = {
        {"a prefix with its drives", mapped.path(), mapped / "dosdevices" / "c:" / "Keil/C51"},
        {"a prefix without dosdevices", bare.path(), bare / "drive_c" / "Keil/C51"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setenv("WINEPREFIX", c.prefix.c_str(), 1);
        const std::vector<std::string> folders = TBuildDriver::DefaultToolFolderCandidates();
        ASSERT_FALSE(folders.empty());
        EXPECT_EQ(folders[0], c.first.string());
    }
    setenv("ORLO_KEIL_ROOTS", "/keil/one:/keil/two", 1);
    const std::vector<std::string> listed = TBuildDriver::DefaultToolFolderCandidates();
    EXPECT_EQ(listed, (std::vector<std::string>{"/keil/one/Keil/C51", "/keil/one/KEIL/C51", "/keil/one/Keil_v5/C51",
                                                "/keil/one/KEIL_V5/C51", "/keil/two/Keil/C51", "/keil/two/KEIL/C51",
                                                "/keil/two/Keil_v5/C51", "/keil/two/KEIL_V5/C51"}));
    if (oldRoots)
        setenv("ORLO_KEIL_ROOTS", savedRoots.c_str(), 1);
    else
        unsetenv("ORLO_KEIL_ROOTS");
    if (oldPrefix)
        setenv("WINEPREFIX", savedPrefix.c_str(), 1);
    else
        unsetenv("WINEPREFIX");
}
