// The IDE's build without a window: Make through the built-in assembler
// into the debugging session, a failing assembly, a source left unsaved, the
// outside tools missing or their folder declined, and a build on the pod
// whose link is down. A fake window records what the build asked of it.
#include "builder/BuildDriver.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/Prompt.h"
#include "debuginfo/DebugInfo.h"
#include "ide/IdeBuild.h"
#include "ide/IdeDebug.h"
#include "ide/MessageList.h"
#include "link/pod/PodLink.h"
#include "link/run/RunControl.h"
#include "run/RunFakes.h"
#include "tests/support/TestSupport.h"
#include "toolchain/asm/Assembler.h"
#include "toolchain/hex/ObjectFiles.h"
#include "toolchain/project/Project.h"
#include "support/IdeDebugAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace orlo {
namespace {

using namespace std::chrono_literals;

// An environment variable set for the test's time.
class TScopedEnv {
public:
    TScopedEnv(const char *name, const std::string &value) : name_(name)
    {
        if (const char *old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~TScopedEnv() { old_ ? ::setenv(name_.c_str(), old_->c_str(), 1) : ::unsetenv(name_.c_str()); }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// The main window as the build sees it: what it was asked, in order.
class TFakeBuildWindow : public IBuildWindow {
public:
    TFakeBuildWindow(TIdeDebug &debug, TProject &project, TMessageList &messages)
        : debug_(debug), project_(project), messages_(messages)
    {
    }
    bool Chinese() const override { return false; }
    bool SaveAllFiles(std::vector<std::pair<std::string, std::string>> &unsaved) override
    {
        Calls.push_back("save all");
        unsaved = Unsaved;
        return Unsaved.empty();
    }
    std::string ActiveSourceFile() const override { return {}; }
    void ConnectCommand() override { Calls.push_back("connect"); }
    bool OptionsCommandRunning() const override { return false; }
    void ResetAfterDownload() override
    {
        Calls.push_back("reset");
        debug_.Control()->ResetBtnClick();
    }
    void ClearExecutionPoint() override { Calls.push_back("no execution point"); }
    std::vector<TAsmPredefinedSymbol> RegisterSymbols() override { return {}; }
    TObjectFiles &ObjectFiles() override
    {
        if (!files_ || images_ != &SessionOf(debug_).Images()) {
            images_ = &SessionOf(debug_).Images();
            files_ = std::make_unique<TObjectFiles>(*images_, project_.ProjectSettings, messages_);
        }
        return *files_;
    }
    void ClearTracer() override {}
    void ClearEditorMarks() override {}
    void SetMakeEnabled(bool on) override { MakeEnabled = on; }
    void ResetDasmWindow() override {}
    void CodeRangeLoaded(uint16_t low, uint16_t high) override { Range = {low, high}; }
    void SymbolTreeChanged() override {}
    void RefreshMessageTree() override {}
    void ShowMessageWindow() override { Calls.push_back("message window"); }
    void ShowStatus(const std::string &text) override { Status = text; }
    std::vector<TWatchSpaceMismatch> WatchSpaceMismatches() override { return {}; }
    void RefreshBreakAddresses() override {}
    void RefreshProjectTree() override {}

    std::vector<std::pair<std::string, std::string>> Unsaved;
    std::vector<std::string> Calls;
    std::string Status = "(untouched)";
    std::optional<std::pair<uint16_t, uint16_t>> Range;
    bool MakeEnabled = true;

    bool Called(const std::string &what) const { return std::find(Calls.begin(), Calls.end(), what) != Calls.end(); }

private:
    TIdeDebug &debug_;
    TProject &project_;
    TMessageList &messages_;
    TMemoryImages *images_ = nullptr;
    std::unique_ptr<TObjectFiles> files_;
};

constexpr const char *Program = "        ORG     0\n"
                                "        LJMP    START\n"
                                "        ORG     30H\n"
                                "START:  MOV     R0,#5\n"
                                "LOOP:   DJNZ    R0,LOOP\n"
                                "        SJMP    START\n"
                                "        END\n";

struct IdeBuildCore : ::testing::Test {
    test::TempDir temp;
    fs::path dir = temp / "my project";
    // No user's settings, no Windows tool folders: only what a test sets.
    TScopedEnv config{"XDG_CONFIG_HOME", (temp / "config").string()};
    TScopedEnv roots{"ORLO_KEIL_ROOTS", (temp / "no roots").string()};
    TScopedEnv ports{"ORLO_PORT_DIR", (temp / "ports").string()};
    test::TFakeHost host;
    TIdeDebug debug{host, nullptr};
    TMessageList messages;
    TProject project{messages};
    TAssembler assembler;
    TDebugInfo info;
    TFakeBuildWindow window{debug, project, messages};
    TIdeBuild build{window, project, messages, assembler, info, debug};
    ScriptedPrompt prompt;
    std::unique_ptr<ScopedPrompt> scoped;

    void SetUp() override
    {
        for (const fs::path &folder : {dir, temp / "config", temp / "no roots", temp / "ports"})
            fs::create_directories(folder);
        project.ProjectDir = dir.string() + "/";
        project.ProjectFileName = "DEMO.PRJ";
        host.State = &SessionOf(debug).State();
        scoped = std::make_unique<ScopedPrompt>(prompt);
    }
    void TearDown() override
    {
        if (debug.Control()) {
            EXPECT_TRUE(debug.Control()->WaitForIdle(60s));
        }
    }
    void AddSource(const std::string &name, const std::string &text)
    {
        test::WriteFileText(dir / name, text);
        ASSERT_TRUE(project.AddProjectModule((dir / name).string()));
    }
    bool HasText(const std::string &text) const { return messages.PlainText().find(text) != std::string::npos; }
    std::string Text(uint16_t number) const { return GetMessageText(number, false); }
};

// Make of a project whose one source is an assembler file: the built-in
// assembler writes the program into the session's code image, its debug
// information is loaded, the target is reset, and the status line says so.
TEST_F(IdeBuildCore, MakeAssemblesIntoTheSessionAndResetsTheTarget)
{
    AddSource("COUNT.ASM", Program);
    SessionOf(debug).State().SourceEdited = 1;
    build.Make();
    EXPECT_FALSE(messages.BuildFailed) << messages.PlainText();
    EXPECT_FALSE(build.Building());
    EXPECT_EQ(debug.State().DebugInfoLoaded, 1);
    EXPECT_EQ(debug.State().SourceEdited, 0);
    EXPECT_TRUE(debug.Control()->BuiltinAsmBuild());
    EXPECT_EQ(window.Calls, (std::vector<std::string>{"save all", "reset"}));
    EXPECT_EQ(window.Status, Text(MsgMakeFinished));
    EXPECT_TRUE(window.MakeEnabled);
    ASSERT_TRUE(window.Range.has_value());
    EXPECT_EQ(window.Range->first, 0x0000);
    EXPECT_EQ(window.Range->second, 0x0035);
    const auto &code = debug.Images().CodeImage;
    EXPECT_EQ(code[0], 0x02); // LJMP 0030H
    EXPECT_EQ(code[1], 0x00);
    EXPECT_EQ(code[2], 0x30);
    EXPECT_EQ(code[0x30], 0x78); // MOV R0,#5
    ASSERT_TRUE(debug.Control()->WaitForIdle(60s));
    EXPECT_EQ(debug.State().TargetPC, 0);
}

// A source with an error: the build fails, nothing is loaded or reset, and
// the status line is emptied for the message window's errors.
TEST_F(IdeBuildCore, AFailingAssemblyLoadsNothing)
{
    AddSource("BAD.ASM", "        ORG     0\n        BOGUS   R9,#1\n        END\n");
    build.Make();
    EXPECT_TRUE(messages.BuildFailed);
    EXPECT_EQ(debug.State().DebugInfoLoaded, 0);
    EXPECT_FALSE(window.Called("reset"));
    EXPECT_EQ(window.Status, "");
    EXPECT_FALSE(window.Range.has_value());
    EXPECT_TRUE(window.MakeEnabled);
}

// A source that Save all left unsaved stops the build before anything is
// assembled: the message names the file and the write's error.
TEST_F(IdeBuildCore, ASourceLeftUnsavedStopsTheBuild)
{
    AddSource("COUNT.ASM", Program);
    const std::string file = (dir / "COUNT.ASM").string();
    window.Unsaved = {{file, "No space left on device"}};
    build.Make();
    EXPECT_TRUE(messages.BuildFailed);
    EXPECT_EQ(debug.State().DebugInfoLoaded, 0);
    EXPECT_EQ(window.Calls, (std::vector<std::string>{"save all"}));
    EXPECT_TRUE(HasText(FillMessageText(Text(MsgNotSavedBuildStopped), file) + " (No space left on device)"))
        << messages.PlainText();
    EXPECT_EQ(debug.Images().CodeImage[0], 0xFF);
    EXPECT_TRUE(window.MakeEnabled);
}

// A C project whose compiler folder holds no tools, with none elsewhere:
// the build fails with the missing compiler's error and runs nothing.
TEST_F(IdeBuildCore, NoCompilerAnywhereFailsTheBuild)
{
    AddSource("MAIN.C", "void main(void) { for (;;); }\n");
    fs::create_directories(temp / "empty kit");
    project.ProjectSettings.CompilerSelect = 1;
    project.ProjectSettings.CompilerPath = (temp / "empty kit").string();
    build.Make();
    EXPECT_TRUE(messages.BuildFailed);
    EXPECT_TRUE(HasText(Text(MsgNoCompiler))) << messages.PlainText();
    // The compiler meant may be sdcc, whose programs come in by Load OMF.
    EXPECT_TRUE(HasText(Text(MsgNoCompilerLoadOmf))) << messages.PlainText();
    EXPECT_EQ(debug.State().DebugInfoLoaded, 0);
    EXPECT_FALSE(window.Called("reset"));
    EXPECT_EQ(window.Status, "");
}

// A tool folder that only the project names: the question comes before
// any tool runs; its Cancel runs nothing and the build fails, saying why.
TEST_F(IdeBuildCore, ADeclinedToolFolderRunsNothing)
{
    AddSource("MAIN.C", "void main(void) { for (;;); }\n");
    const fs::path kit = temp / "tool kit";
    fs::create_directories(kit);
    for (const char *tool : {"C51.EXE", "A51.EXE", "BL51.EXE"})
        fs::copy_file(test::ProgramPath("orlo-tool-standin"), kit / tool);
    project.ProjectSettings.CompilerSelect = 1;
    project.ProjectSettings.CompilerPath = kit.string();
    prompt.choiceAnswers.push_back(1); // Cancel
    build.Make();
    ASSERT_EQ(prompt.records.size(), 1u);
    EXPECT_NE(prompt.records[0].text.find(fs::canonical(kit).string()), std::string::npos) << prompt.records[0].text;
    EXPECT_TRUE(messages.BuildFailed);
    EXPECT_TRUE(HasText(FillMessageText(Text(MsgToolFolderDeclined), fs::canonical(kit).string())))
        << messages.PlainText();
    EXPECT_FALSE(fs::exists(dir / "TOOLS.LOG"));
    EXPECT_FALSE(window.Called("reset"));
}

// On the pod with its link down the connect command comes first; left
// down, the build goes on, its download fails under a line of its own with
// the target's reason and the message window comes to the front: no good
// build is announced, nor is the connect offered a second time.
TEST_F(IdeBuildCore, ABuildOnAPodWhoseLinkIsDownOffersTheConnectAndReportsTheDownload)
{
    debug.Start(false);
    ASSERT_NE(SessionOf(debug).Link(), nullptr);
    SessionOf(debug).Link()->LinkFailed = true;
    AddSource("COUNT.ASM", Program);
    build.Make();
    ASSERT_FALSE(window.Calls.empty());
    EXPECT_EQ(window.Calls.front(), "connect");
    // Offered once: the failed download does not offer it again.
    EXPECT_EQ(std::count(window.Calls.begin(), window.Calls.end(), "connect"), 1);
    EXPECT_TRUE(window.Called("message window"));
    EXPECT_EQ(window.Status, "");
    EXPECT_TRUE(HasText(Text(MsgDownloadingProgram))) << messages.PlainText();
    // What the target refused (no monitor has run on it).
    const std::string refusal = debug.Session().RefusalText();
    EXPECT_FALSE(refusal.empty());
    EXPECT_TRUE(HasText(refusal)) << messages.PlainText();
}

} // namespace
} // namespace orlo
