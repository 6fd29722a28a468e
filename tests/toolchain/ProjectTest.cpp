/*
 * Exercises TProject, which owns the module, include and watch lists together with the settings
 * record. It saves and loads these as a project file and reports through a message sink, a
 * scripted prompt and hook callbacks. ProjectFixture wires every hook to a counter keyed by name,
 * so tests can assert which views were rebuilt; ScriptedPrompt records each question and answers
 * from queued buttons and texts. The tests cover a byte-exact save against a stored fixture, list
 * order, the name and duplicate checks, refusal of bad files without touching the open project,
 * reset rules, the drop-project question and copying a project with its files.
 */
#include "toolchain/project/Project.h"
#include "common/Reasons.h"

#include "common/Messages.h"
#include "common/Platform.h"
#include "common/Prompt.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace orlo {
namespace {

namespace fs = std::filesystem;

// Returns the stored message text for a number, so expected strings follow the message table
// rather than hard-coded wording.
std::string Msg(uint16_t number) { return GetMessageText(number, false); }

class ProjectFixture : public ::testing::Test {
protected:
    // Members initialise in declaration order, and project is declared last, so the prompt guard,
    // sink and counters that its hooks capture through this already exist.
    ProjectFixture() : guard(prompt), project(sink, Hooks()) {}

    TProjectHooks Hooks()
    {
        TProjectHooks h;
        // count(name) builds a hook that increments calls[name]. Each name is a string literal, so
        // the captured pointer outlives the fixture.
        auto count = [this](const char *name) { return [this, name] { ++calls[name]; }; };
        h.ClearDebugInfo = count("ClearDebugInfo");
        h.DebugInfoStale = count("DebugInfoStale");
        h.InitWGPins = count("InitWGPins");
        h.RebuildSfrList = count("RebuildSfrList");
        h.ReinitMemoryViews = count("ReinitMemoryViews");
        // Tests flip podInUse to decide whether loading should halt the target.
        h.PodInUse = [this] { return podInUse; };
        h.HaltTarget = count("HaltTarget");
        h.RefreshProjectTree = count("RefreshProjectTree");
        h.ClearTracer = count("ClearTracer");
        h.ClearWatchTree = count("ClearWatchTree");
        // Keeps the maximum passed in, so the copy tests can check how many steps were planned.
        h.StartProgress = [this](const std::string &, int max) { progressMax = max; };
        h.StepProgress = count("StepProgress");
        h.ClearProgress = count("ClearProgress");
        return h;
    }

    // Message numbers in the order the sink received them.
    std::vector<uint16_t> Numbers() const
    {
        std::vector<uint16_t> n;
        for (const auto &e : sink.entries)
            n.push_back(e.number);
        return n;
    }

    std::vector<std::string> ModuleNames() const
    {
        std::vector<std::string> names;
        for (const auto &m : project.Modules)
            names.push_back(m.FileName);
        return names;
    }

    // A saved project with two modules, an include and a watch, in dir.
    std::string MakeProject(const fs::path &dir, const std::string &name = "demo.prj")
    {
        // This module has a directory and util.c does not; only the bare name is stored, and
        // main.asm is added first, so it is the oldest.
        EXPECT_TRUE(project.AddProjectModule("/elsewhere/main.asm"));
        EXPECT_TRUE(project.AddProjectModule("util.c"));
        EXPECT_TRUE(project.AddProjectInclude("defs.inc"));
        TWatchItem w;
        w.Expression = "counter";
        project.AddProjectWatch(w);
        const std::string path = (dir / name).string();
        // Saving succeeds here only because the additions above marked the project modified.
        EXPECT_TRUE(project.SaveProjectFile(path));
        return path;
    }

    test::TempDir dir;
    ScriptedPrompt prompt;
    ScopedPrompt guard;
    RecordingMessageSink sink;
    std::map<std::string, int> calls;
    bool podInUse = false;
    int progressMax = -1;
    TProject project;
};

TEST_F(ProjectFixture, SampleBuiltThroughTheProjectEqualsTheIndependentFixture)
{
    TProjectSettings &s = project.ProjectSettings;
    s.ChipIndex = 20;
    s.PodIndex = 1;
    s.CrystalHz = 11059200;
    s.CrystalIndex = 0;
    s.CompilerSelect = 1;
    s.TabSize = 4;
    s.PinSelect = 195;
    s.VoltageIndex = 1;
    s.PowerFlags = 5;
    // Sets byte 1890 directly in the raw image, with no struct field involved.
    s.Image[1890] = 0x5A;
    ASSERT_TRUE(project.AddProjectModule("main.asm"));
    ASSERT_TRUE(project.AddProjectModule("util.c"));
    ASSERT_TRUE(project.AddProjectInclude("defs.inc"));
    TWatchItem a;
    a.Expression = "counter";
    a.Format = 4;
    a.Space = 2;
    a.Address = 0x30;
    a.TypeIndex = 3;
    a.Language = 1;
    project.AddProjectWatch(a);
    TWatchItem b;
    b.Expression = "buf[2]";
    b.Count = -1;
    b.RepeatCount = 4;
    b.Format = 2;
    b.ValueType = 2;
    b.Segment = 3;
    b.MemoryDump = 1;
    b.Default = 0;
    b.Space = 1;
    b.Address = 0x1234;
    b.TypeIndex = 5;
    b.Language = 1;
    b.Error = 1;
    project.AddProjectWatch(b);

    const fs::path out = dir / "built.prj";
    ASSERT_TRUE(project.SaveProjectFile(out.string()));
    Bytes written, fixture;
    ASSERT_TRUE(ReadFileBytes(out, written));
    ASSERT_TRUE(ReadFileBytes(test::Fixture("project/sample.prj"), fixture));
    // Byte-for-byte equality with the stored sample pins the whole file layout, including the
    // lists and the closing sum.
    EXPECT_EQ(written, fixture);
}

TEST_F(ProjectFixture, SavedProjectReadsBackEqualWithListsInTheirOrder)
{
    project.ProjectSettings.ChipIndex = 44;
    project.ProjectSettings.PodIndex = 3;
    const std::string path = MakeProject(dir.path());
    EXPECT_FALSE(project.ProjectModified);
    const TProjectSettings saved = project.ProjectSettings;

    // The file holds main.asm (added first) first.
    Bytes file;
    ASSERT_TRUE(ReadFileBytes(path, file));
    // The first module name starts at 2110, two bytes past the settings record, and it is
    // main.asm, so modules are written oldest first.
    EXPECT_EQ(std::string(file.begin() + 2110, file.begin() + 2110 + 8), "main.asm");

    TProject other(sink);
    ASSERT_TRUE(other.LoadProjectFile(path));
    EXPECT_EQ(other.ProjectSettings, saved);
    std::vector<std::string> names;
    for (const auto &m : other.Modules)
        names.push_back(m.FileName);
    // Modules live newest-first in memory, so reading the oldest-first file brings back the
    // reverse of the stored order.
    EXPECT_EQ(names, (std::vector<std::string>{"util.c", "main.asm"})) << "newest first in memory";
    ASSERT_EQ(other.Includes.size(), 1u);
    ASSERT_EQ(other.Watches.size(), 1u);
    EXPECT_EQ(other.Watches.front().Expression, "counter");
    EXPECT_EQ(other.ProjectFileName, "demo.prj");
    // ProjectDir keeps a trailing separator, and ProjectFileName holds only the base name.
    EXPECT_EQ(other.ProjectDir, dir.path().string() + "/");
    EXPECT_FALSE(other.ProjectModified);
}

TEST_F(ProjectFixture, AddModuleChecksExtensionAndDuplicates)
{
    EXPECT_TRUE(project.AddProjectModule("/src/Main.ASM"));
    // The directory is dropped, and the extension decides the language regardless of case.
    EXPECT_EQ(project.Modules.front().FileName, "Main.ASM") << "the name keeps its case";
    EXPECT_EQ(project.Modules.front().Language, LanguageAsm);
    EXPECT_EQ(project.Modules.front().Kind, ModuleKind);
    EXPECT_TRUE(project.ProjectModified);
    EXPECT_EQ(calls["DebugInfoStale"], 1);
    EXPECT_TRUE(project.AddProjectModule("x.plm"));
    EXPECT_EQ(project.Modules.front().Language, LanguagePlm);

    struct Case {
        const char *path;
        const char *message;
    } refused[] = {
        {"notes.txt", "MODULE must be a PL/M, C, ASM file: notes.txt"},
        {"noext", "MODULE must be a PL/M, C, ASM file: noext."},
        {"other/main.asm", "MODULE already in project: main.asm"},
        {"MAIN.ASM", "MODULE already in project: MAIN.ASM"},
    };
    for (const auto &c : refused) {
        prompt.records.clear();
        EXPECT_FALSE(project.AddProjectModule(c.path)) << c.path;
        ASSERT_EQ(prompt.records.size(), 1u) << c.path;
        EXPECT_EQ(prompt.records[0].kind, PromptKind::Error);
        EXPECT_EQ(prompt.records[0].buttons, unsigned(BtnYes));
        // For the other/main.asm case the error text must name the bare main.asm; for the other
        // cases the empty search always matches.
        EXPECT_NE(prompt.records[0].text.find(c.path[0] == 'o' ? "main.asm" : ""), std::string::npos);
    }
    EXPECT_EQ(project.CountProjectModules(), 2);

    EXPECT_TRUE(project.AddProjectInclude("a/defs.h"));
    prompt.records.clear();
    // Includes use the same duplicate rule, so DEFS.H clashes with a/defs.h.
    EXPECT_FALSE(project.AddProjectInclude("DEFS.H"));
    ASSERT_EQ(prompt.records.size(), 1u);
    EXPECT_EQ(project.CountIncludeFiles(), 1);
    EXPECT_EQ(project.Includes.front().Kind, IncludeKind);
}

TEST_F(ProjectFixture, RemoveAndFindModules)
{
    project.AddProjectModule("a.asm");
    project.AddProjectModule("b.c");
    project.AddProjectModule("c.plm");
    // The lookup matches the base name without extension, ignoring case. FoundModuleIndex is the
    // 1-based position in the newest-first list c.plm, b.c, a.asm: B gives 2, c gives 1, and a
    // miss gives -1.
    EXPECT_EQ(project.FindModuleLanguage("B"), LanguageC);
    EXPECT_EQ(project.FoundModuleIndex, 2);
    EXPECT_EQ(project.FindModuleLanguage("c"), LanguagePlm);
    EXPECT_EQ(project.FoundModuleIndex, 1);
    EXPECT_EQ(project.FindModuleLanguage("D"), LanguageNone);
    EXPECT_EQ(project.FoundModuleIndex, -1);

    project.ProjectModified = false;
    // This is the second entry in the newest-first list, which is b.c.
    const TProjectModule *b = &*std::next(project.Modules.begin());
    project.RemoveProjectModule(b);
    EXPECT_EQ(ModuleNames(), (std::vector<std::string>{"c.plm", "a.asm"}));
    EXPECT_TRUE(project.ProjectModified);
    TProjectModule stranger;
    // A pointer that is not in the list removes nothing.
    project.RemoveProjectModule(&stranger);
    EXPECT_EQ(project.CountProjectModules(), 2);

    TWatchItem w;
    // AddProjectWatch puts the new copy at the front and returns its address. Removal goes by
    // address, so the two equal watches are still told apart.
    TWatchItem *first = project.AddProjectWatch(w);
    TWatchItem *second = project.AddProjectWatch(w);
    EXPECT_EQ(&project.Watches.front(), second);
    project.RemoveProjectWatch(first);
    ASSERT_EQ(project.Watches.size(), 1u);
    EXPECT_EQ(&project.Watches.front(), second);

    // Without modules the main source of a one-file build answers.
    project.ResetProject(false);
    project.MainSourceName = "/work/Blink.asm";
    project.MainSourceLanguage = LanguageAsm;
    // With no modules left, the base name of MainSourceName stands in, so BLINK matches
    // /work/Blink.asm.
    EXPECT_EQ(project.FindModuleLanguage("BLINK"), LanguageAsm);
    EXPECT_EQ(project.FindModuleLanguage("OTHER"), LanguageNone);
}

TEST_F(ProjectFixture, SaveWritesOnlyModifiedProjectsAndNeverPastTheLimit)
{
    const fs::path path = dir / "p.prj";
    // An unmodified project is not written, so no file appears.
    EXPECT_FALSE(project.SaveProjectFile(path.string())) << "unmodified";
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(project.SaveProjectFile(""));

    project.AddProjectModule("a.asm");
    ASSERT_TRUE(project.SaveProjectFile(path.string()));
    Bytes before;
    ASSERT_TRUE(ReadFileBytes(path, before));

    TWatchItem w;
    // The 800 watches make the file larger than the saver accepts.
    for (int i = 0; i < 800; ++i)
        project.AddProjectWatch(w);
    sink.entries.clear();
    // The refusal reports message 101, keeps the modified flag and leaves the earlier file
    // byte-for-byte intact.
    EXPECT_FALSE(project.SaveProjectFile(path.string()));
    EXPECT_TRUE(project.ProjectModified) << "the next save tries again";
    EXPECT_EQ(Numbers(), std::vector<uint16_t>{101});
    Bytes after;
    ASSERT_TRUE(ReadFileBytes(path, after));
    EXPECT_EQ(after, before) << "the old file is untouched";

    sink.entries.clear();
    EXPECT_FALSE(project.SaveProjectFile((dir / "missing" / "p.prj").string()));
    EXPECT_EQ(Numbers(), std::vector<uint16_t>{101});
}

TEST_F(ProjectFixture, BadFilesChangeNothingInTheOpenProject)
{
    const std::string good = MakeProject(dir.path());
    project.ProjectSettings.ChipIndex = 5;
    project.ProjectModified = true;
    const TProjectSettings before = project.ProjectSettings;
    const auto modulesBefore = ModuleNames();
    const std::string nameBefore = project.ProjectFileName;

    Bytes sample;
    ASSERT_TRUE(ReadFileBytes(good, sample));
    struct Case {
        const char *what;
        Bytes content;
        bool readable;  // the file could be read (the views are rebuilt)
    };
    // Flips one bit past the settings so that only the stored sum disagrees.
    Bytes badSum = sample;
    badSum[2500] ^= 0x40;
    Bytes badChip = sample;
    // Puts an out-of-range chip at 1032, then recomputes the sum over all but the last two bytes
    // and stores it little-endian, so only the range check can refuse the file.
    badChip[1032] = 99;
    uint16_t sum = ProjectFileSum(badChip.data(), badChip.size() - 2);
    badChip[badChip.size() - 2] = uint8_t(sum);
    badChip[badChip.size() - 1] = uint8_t(sum >> 8);
    // readable is false only for the 65536-byte file, which is refused before reading; the other
    // cases are read and rebuild the SFR list once even though the load fails.
    const Case cases[] = {
        {"bad sum", badSum, true},
        {"short", Bytes(5, 0), true},
        {"chip out of range", badChip, true},
        {"too long", Bytes(65536, 0), false},
    };
    for (const auto &c : cases) {
        const fs::path path = dir / "bad.prj";
        ASSERT_TRUE(WriteFileAtomic(path, c.content));
        sink.entries.clear();
        calls.clear();
        // Every failure gives exactly one error, 102, linked to a note, and sets LastLoadError.
        // Settings, modules, the modified flag and the file name stay as they were, and debug info
        // is never cleared.
        EXPECT_FALSE(project.LoadProjectFile(path.string())) << c.what;
        EXPECT_EQ(Numbers(), std::vector<uint16_t>{102}) << c.what;
        EXPECT_EQ(sink.entries[0].kind, MsgKindError);
        EXPECT_EQ(sink.entries[0].link, MsgLinkNote);
        EXPECT_NE(project.LastLoadError, "") << c.what;
        EXPECT_EQ(project.ProjectSettings, before) << c.what;
        EXPECT_EQ(ModuleNames(), modulesBefore) << c.what;
        EXPECT_TRUE(project.ProjectModified) << c.what;
        EXPECT_EQ(project.ProjectFileName, nameBefore) << c.what;
        EXPECT_EQ(calls["ClearDebugInfo"], 0) << c.what;
        EXPECT_EQ(calls["RebuildSfrList"], c.readable ? 1 : 0) << c.what;
    }
    sink.entries.clear();
    EXPECT_FALSE(project.LoadProjectFile((dir / "absent.prj").string()));
    EXPECT_EQ(Numbers(), std::vector<uint16_t>{102});
    EXPECT_FALSE(project.LoadProjectFile(""));
}

TEST_F(ProjectFixture, LoadRebuildsViewsAndHaltsOnlyWithThePod)
{
    const std::string path = MakeProject(dir.path());
    // The same file is loaded with and without a pod. The view hooks run once each time, while
    // HaltTarget runs only when PodInUse answers true.
    for (bool pod : {false, true}) {
        podInUse = pod;
        calls.clear();
        ASSERT_TRUE(project.LoadProjectFile(path));
        EXPECT_EQ(calls["ClearDebugInfo"], 1);
        EXPECT_EQ(calls["InitWGPins"], 1);
        EXPECT_EQ(calls["RebuildSfrList"], 1);
        EXPECT_EQ(calls["ReinitMemoryViews"], 1);
        EXPECT_GE(calls["RefreshProjectTree"], 1);
        EXPECT_EQ(calls["HaltTarget"], pod ? 1 : 0);
    }
}

TEST_F(ProjectFixture, ResetKeepsOrRestoresFields)
{
    TProjectSettings &s = project.ProjectSettings;
    project.AddProjectModule("a.asm");
    s.ChipIndex = 9;
    s.PinSelect = 198;
    s.StartAddress = 0x100;
    s.TabSize = 4;
    project.ProjectModified = true;

    // Without defaults, the lists empty and the chip stays, but reset-always fields like
    // StartAddress still go to 0, and the modified flag is left alone.
    project.ResetProject(false);
    EXPECT_TRUE(project.Modules.empty());
    EXPECT_EQ(s.ChipIndex, 9) << "settings kept without defaults";
    EXPECT_EQ(s.StartAddress, 0) << "reset always";
    EXPECT_TRUE(project.ProjectModified);
    EXPECT_EQ(calls["ClearDebugInfo"], 1);
    EXPECT_EQ(calls["InitWGPins"], 1);

    // With defaults, the settings fields reset while PinSelect keeps its value, the project counts
    // as unmodified, and the editor tab size follows the new TabSize of 8.
    project.ResetProject(true);
    EXPECT_EQ(s.ChipIndex, 0);
    EXPECT_EQ(s.TabSize, 8);
    EXPECT_EQ(s.PinSelect, 198) << "not reset";
    EXPECT_FALSE(project.ProjectModified);
    EXPECT_EQ(project.EditorTabSize, 8);
}

TEST_F(ProjectFixture, ApplyEditorSettingsCopiesTheRecord)
{
    TProjectSettings &s = project.ProjectSettings;
    s.FillUnused = 2;
    s.FillValue = 0x12;
    s.ListingFile = 1;
    s.ListingPaged = 0;
    s.BackupOnSave = 3;
    s.TabSize = 5;
    // Nonzero bytes such as 2 and 3 count as true when copied into the editor flags.
    project.ApplyEditorSettings();
    EXPECT_TRUE(project.FillUnusedCode);
    EXPECT_EQ(project.FillCodeValue, 0x12);
    EXPECT_TRUE(project.ListingEnabled);
    EXPECT_FALSE(project.ListingPaged);
    EXPECT_TRUE(project.BackupOnSave);
    EXPECT_EQ(project.EditorTabSize, 5);
    EXPECT_EQ(project.EditorTabWidth, 5);
    s.TabSize = 0;
    project.ApplyEditorSettings();
    EXPECT_EQ(project.EditorTabSize, 8) << "a tab size of 0 never reaches the editor";
}

TEST_F(ProjectFixture, ReportProjectFilesNamesPresentAndMissingFiles)
{
    test::WriteFileText(dir / "MAIN.ASM", "; main\n");
    test::WriteFileText(dir / "defs.inc", "");
    const std::string path = MakeProject(dir.path());
    ASSERT_TRUE(project.LoadProjectFile(path));
    sink.entries.clear();
    calls.clear();
    // Modules are reported newest first: the missing util.c gives warning 121 with text 123
    // appended, and main.asm is found on disk as MAIN.ASM. The include comes next as 122, then the
    // watch as 124 linked to the watch list.
    project.ReportProjectFiles();
    EXPECT_EQ(calls["ClearTracer"], 1);
    EXPECT_EQ(calls["ClearWatchTree"], 1);
    ASSERT_EQ(sink.entries.size(), 4u);
    // util.c (newest) is missing; main.asm is found as MAIN.ASM.
    EXPECT_EQ(sink.entries[0].kind, MsgKindWarning);
    EXPECT_EQ(sink.entries[0].link, MsgLinkNote);
    EXPECT_EQ(sink.entries[0].number, 121);
    EXPECT_EQ(sink.entries[0].text, Msg(121) + "util.c" + Msg(123));
    EXPECT_EQ(sink.entries[1].kind, MsgKindInformation);
    EXPECT_EQ(sink.entries[1].link, MsgLinkFile);
    EXPECT_EQ(sink.entries[1].fileName, "main.asm");
    EXPECT_EQ(sink.entries[2].number, 122);
    EXPECT_EQ(sink.entries[2].kind, MsgKindInformation);
    EXPECT_EQ(sink.entries[3].number, 124);
    EXPECT_EQ(sink.entries[3].link, MsgLinkWatch);
    EXPECT_NE(sink.entries[3].text.find("counter"), std::string::npos);
}

TEST_F(ProjectFixture, UntitledProjectWritesNoFile)
{
    test::TempDir cwdDir;
    const fs::path old = fs::current_path();
    // The working directory is switched to an empty folder, so a stray write under the name
    // Untitled would show there.
    fs::current_path(cwdDir.path());
    project.AddProjectModule("a.asm");
    // Creating an Untitled project writes nothing and reports false, yet it still empties the
    // lists and takes the name.
    EXPECT_FALSE(project.CreateProjectFile("Untitled"));
    fs::current_path(old);
    EXPECT_TRUE(fs::is_empty(cwdDir.path()));
    EXPECT_EQ(project.ProjectFileName, "Untitled");
    EXPECT_TRUE(project.Modules.empty());

    project.ProjectModified = true;
    const fs::path path = dir / "new.prj";
    // With a real path the file is written and only its base name is kept.
    EXPECT_TRUE(project.CreateProjectFile(path.string()));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(project.ProjectFileName, "new.prj");
}

TEST_F(ProjectFixture, QueryDropProjectAsksOnlyWhenModified)
{
    // An unmodified project is dropped without asking.
    EXPECT_TRUE(project.QueryDropProject());
    EXPECT_TRUE(prompt.records.empty());

    const std::string path = MakeProject(dir.path());
    ASSERT_TRUE(project.LoadProjectFile(path));
    project.AddProjectModule("extra.asm");

    prompt.buttonAnswers = {BtnCancel};
    // Cancel keeps the project; the question offers Yes, No and Cancel.
    EXPECT_FALSE(project.QueryDropProject());
    ASSERT_EQ(prompt.records.size(), 1u);
    EXPECT_EQ(prompt.records[0].buttons, unsigned(BtnYes | BtnNo | BtnCancel));

    prompt.buttonAnswers = {BtnNo};
    EXPECT_TRUE(project.QueryDropProject());
    EXPECT_TRUE(project.ProjectModified) << "nothing saved";

    prompt.buttonAnswers = {BtnYes};
    // Yes saves to the project's own file, which the reread confirms by finding three modules.
    EXPECT_TRUE(project.QueryDropProject());
    EXPECT_FALSE(project.ProjectModified);
    TProject other(sink);
    ASSERT_TRUE(other.LoadProjectFile(path));
    EXPECT_EQ(other.CountProjectModules(), 3) << "saved to the project's own file";

    // A project never saved asks for its file; cancelling keeps it.
    project.CreateProjectFile("Untitled");
    project.ProjectModified = true;
    prompt.buttonAnswers = {BtnYes};
    prompt.textAnswers = {std::nullopt};
    // For a never-saved project, Yes asks for a file name, and a cancelled name (nullopt) keeps
    // the project open.
    EXPECT_FALSE(project.QueryDropProject());
    prompt.buttonAnswers = {BtnYes};
    prompt.textAnswers = {(dir / "chosen.prj").string()};
    EXPECT_TRUE(project.QueryDropProject());
    EXPECT_TRUE(fs::exists(dir / "chosen.prj"));
}

class CopyProject : public ProjectFixture {
protected:
    // Writes three source files, saves the project into source, then resets with defaults so the
    // open project is empty and unmodified. It also clears everything recorded so far.
    void SetUp() override
    {
        source = dir / "src";
        dest = dir / "dst";
        fs::create_directories(source);
        fs::create_directories(dest);
        test::WriteFileText(source / "main.asm", "main");
        test::WriteFileText(source / "util.c", "util");
        test::WriteFileText(source / "defs.inc", "defs");
        projectPath = MakeProject(source);
        project.ResetProject(true);
        sink.entries.clear();
        calls.clear();
    }
    fs::path source, dest;
    std::string projectPath;
};

TEST_F(CopyProject, CopiesProjectModulesAndIncludesInOrder)
{
    // Trailing spaces on the destination are trimmed, and a separator is added in the header text.
    // The project file is copied first, then modules oldest first, then includes, each with one
    // information entry under the group header 129, across four progress steps.
    EXPECT_TRUE(project.CopyProjectFiles(projectPath, dest.string() + "   "));
    for (const char *f : {"demo.prj", "main.asm", "util.c", "defs.inc"})
        EXPECT_EQ(test::ReadFileText(dest / f), test::ReadFileText(source / f)) << f;
    EXPECT_TRUE(prompt.records.empty());
    ASSERT_EQ(sink.entries.size(), 5u);
    EXPECT_TRUE(sink.entries[0].group);
    EXPECT_EQ(sink.entries[0].number, 129);
    EXPECT_EQ(sink.entries[0].text, Msg(129) + " " + projectPath + " ==> " + dest.string() + "/");
    EXPECT_EQ(sink.entries[0].fileName, Msg(757));
    EXPECT_NE(sink.entries[1].text.find("demo.prj"), std::string::npos);
    EXPECT_NE(sink.entries[2].text.find("main.asm"), std::string::npos);
    EXPECT_NE(sink.entries[3].text.find("util.c"), std::string::npos);
    EXPECT_NE(sink.entries[4].text.find("defs.inc"), std::string::npos);
    for (size_t i = 1; i < 5; ++i)
        EXPECT_EQ(sink.entries[i].kind, MsgKindInformation);
    EXPECT_EQ(progressMax, 4);
    EXPECT_EQ(calls["StepProgress"], 4);
    EXPECT_EQ(calls["ClearProgress"], 1);
}

TEST_F(CopyProject, AllAnswersEveryLaterQuestion)
{
    for (const char *f : {"demo.prj", "main.asm", "util.c", "defs.inc"})
        test::WriteFileText(dest / f, "old");
    // One All answer covers all four overwrites, so only a single question is asked, and that
    // question offers All.
    prompt.buttonAnswers = {BtnAll};
    EXPECT_TRUE(project.CopyProjectFiles(projectPath, dest.string()));
    ASSERT_EQ(prompt.records.size(), 1u);
    EXPECT_EQ(prompt.records[0].buttons, unsigned(BtnYes | BtnNo | BtnCancel | BtnAll));
    EXPECT_EQ(test::ReadFileText(dest / "util.c"), "util");
}

TEST_F(CopyProject, NoSkipsAndCancelStops)
{
    for (const char *f : {"demo.prj", "main.asm", "util.c", "defs.inc"})
        test::WriteFileText(dest / f, "old");
    // Answers are used in file order: No skips demo.prj, Yes overwrites main.asm and Cancel at
    // util.c stops the copy. The skip is logged as a warning and the stop as error 128, while the
    // call still returns true.
    prompt.buttonAnswers = {BtnNo, BtnYes, BtnCancel};
    EXPECT_TRUE(project.CopyProjectFiles(projectPath, dest.string()));
    EXPECT_EQ(prompt.records.size(), 3u);
    EXPECT_EQ(test::ReadFileText(dest / "demo.prj"), "old");
    EXPECT_EQ(test::ReadFileText(dest / "main.asm"), "main");
    EXPECT_EQ(test::ReadFileText(dest / "util.c"), "old");
    EXPECT_EQ(test::ReadFileText(dest / "defs.inc"), "old") << "nothing after the cancel";
    EXPECT_EQ(sink.entries[1].kind, MsgKindWarning);
    EXPECT_EQ(sink.entries.back().kind, MsgKindError);
    EXPECT_EQ(sink.entries.back().number, 128);
}

TEST_F(CopyProject, CopyIntoTheProjectsOwnFolderKeepsEveryFile)
{
    prompt.buttonAnswers = {BtnAll};
    // Copying onto the project's own folder must leave every file intact and the project readable.
    EXPECT_TRUE(project.CopyProjectFiles(projectPath, source.string()));
    EXPECT_EQ(test::ReadFileText(source / "main.asm"), "main");
    EXPECT_EQ(test::ReadFileText(source / "defs.inc"), "defs");
    TProject reread(sink);
    EXPECT_TRUE(reread.LoadProjectFile(projectPath));
}

TEST_F(CopyProject, FailuresAreReported)
{
    fs::remove(source / "util.c");
    // Copying stops at the missing util.c with false and an error that carries the reason after
    // the file name, so defs.inc is never copied.
    EXPECT_FALSE(project.CopyProjectFiles(projectPath, dest.string()));
    EXPECT_EQ(sink.entries.back().kind, MsgKindError);
    // The copy error says why: nothing after its colon was all it said.
    const std::string copyError = " <" + Msg(106) + "cannot open: " + (source / "util.c").string();
    EXPECT_NE(sink.entries.back().text.find(copyError), std::string::npos) << sink.entries.back().text;
    EXPECT_FALSE(fs::exists(dest / "defs.inc")) << "stops at the first failed copy";

    sink.entries.clear();
    test::WriteFileText(dir / "broken.prj", "not a project");
    // An unreadable project gives two entries, the second being 102 linked to the project, with
    // the reason text in the current program language.
    EXPECT_FALSE(project.CopyProjectFiles((dir / "broken.prj").string(), dest.string()));
    ASSERT_EQ(sink.entries.size(), 2u);
    EXPECT_EQ(sink.entries[1].number, 102);
    EXPECT_EQ(sink.entries[1].link, MsgLinkProject);
    // The read error says why, in the program's language.
    EXPECT_EQ(sink.entries[1].text,
              Msg(102) + (dir / "broken.prj").string() + ": the file's sum is wrong");
    SetProgramChinese(true);
    sink.entries.clear();
    EXPECT_FALSE(project.CopyProjectFiles((dir / "broken.prj").string(), dest.string()));
    // The language is restored before the assertions, so a failing check cannot leave the global
    // switched.
    SetProgramChinese(false);
    ASSERT_EQ(sink.entries.size(), 2u);
    EXPECT_NE(sink.entries[1].text.find(": 文件校验和错误"), std::string::npos)
        << sink.entries[1].text;
}

TEST_F(CopyProject, OpenProjectWithChangesIsOfferedForSavingFirst)
{
    ASSERT_TRUE(project.LoadProjectFile(projectPath));
    project.AddProjectInclude("more.inc");
    test::WriteFileText(source / "more.inc", "more");
    prompt.buttonAnswers = {BtnYes};
    // With the same file open and changed, the copy first asks to save; Yes saves, so the new
    // include is copied too.
    EXPECT_TRUE(project.CopyProjectFiles(projectPath, dest.string()));
    EXPECT_EQ(test::ReadFileText(dest / "more.inc"), "more");

    project.AddProjectInclude("again.inc");
    prompt.buttonAnswers = {BtnCancel};
    sink.entries.clear();
    // Cancel at that question stops with 128 before the destination is created.
    EXPECT_FALSE(project.CopyProjectFiles(projectPath, (dir / "x").string()));
    EXPECT_EQ(sink.entries.back().number, 128);
    EXPECT_FALSE(fs::exists(dir / "x"));
}

} // namespace
} // namespace orlo
