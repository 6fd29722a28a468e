// The main window's Build all: the project's assembler module through the
// build driver, the outputs written, the program ready to step.
#include "IdeBench.h"
#include "common/Helpers.h"
#include "ide/DemoProject.h"
#include "link/run/RunControl.h"
#include "link/session/DebugSession.h"
#include "sim51/CoverageMap.h"
#include "support/IdeDebugAccess.h"

#include <gtest/gtest.h>

#include <QDockWidget>
#include <QStatusBar>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace orlo::test {
namespace {

TEST(IdeBuild, BuildAllWritesTheOutputsAndTheProgramSteps)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    f.Project.ProjectSettings.AutoHex = 1;
    const fs::path before = fs::current_path();
    int refreshes = f.RefreshCount();
    f.Buildall1Click();
    EXPECT_FALSE(f.Messages.BuildFailed);
    EXPECT_EQ(f.Debug.State().DebugInfoLoaded, 1);
    EXPECT_EQ(fs::current_path(), before);
    const std::string name = SplitPath(f.Project.ProjectFileName).Name;
    EXPECT_TRUE(fs::exists(fs::path(f.Project.ProjectDir) / (UpperCaseAscii(name) + ".HEX")));
    ASSERT_TRUE(b.WaitForStop(refreshes));
    refreshes = f.RefreshCount();
    f.Debug.Control()->TraceBtnClick();
    ASSERT_TRUE(f.Debug.Control()->WaitForIdle(std::chrono::seconds(30)));
    EXPECT_NE(f.Debug.State().TargetPC, 0);
}

// Make's result is seen without looking for the message window: a good
// build says so in the status bar, a failed one brings the hidden message
// window forward with its errors.
TEST(IdeBuild, MakeShowsItsResultWhereTheUserLooks)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    f.resize(900, 700);
    QDockWidget *messages = f.View(TagMessages);
    messages->close();
    ASSERT_TRUE(b.WaitFor([&] { return !messages->isVisible(); }));
    const int before = f.RefreshCount();
    f.ActionOf("MakeBtn")->trigger();
    ASSERT_FALSE(f.Messages.BuildFailed);
    EXPECT_EQ(f.statusBar()->currentMessage().toStdString(), GetMessageText(2550, false));
    EXPECT_FALSE(messages->isVisible());
    ASSERT_TRUE(b.WaitForStop(before));

    const fs::path source = fs::path(f.Project.ProjectDir) / DemoSourceName;
    {
        std::ofstream out(source, std::ios::trunc);
        out << "        BOGUS   R9,#1\n" << DemoSource();
    }
    f.ActionOf("MakeBtn")->trigger();
    ASSERT_TRUE(f.Messages.BuildFailed);
    EXPECT_TRUE(f.statusBar()->currentMessage().isEmpty());
    EXPECT_TRUE(b.WaitFor([&] { return messages->isVisible() && !messages->visibleRegion().isEmpty(); }));
}

// Make starts the program's analysis afresh: the coverage marks of the last
// run and the float byte order of the last debug information go even when
// the build fails; Build all keeps both. (A build that succeeds resets the
// CPU, which clears the marks anyway: the failing build tells the commands
// apart.)
TEST(IdeBuild, MakeClearsCoverageAndFloatOrderBuildAllKeepsThem)
{
    TIdeBench b;
    TMANForm &f = b.Start(true, b.DemoProject());
    int refreshes = f.RefreshCount();
    f.MakeBtnClick();
    ASSERT_EQ(f.Debug.State().DebugInfoLoaded, 1);
    ASSERT_TRUE(b.WaitForStop(refreshes));

    TCoverageMap &coverage = SessionOf(f.Debug).Coverage();
    coverage.CodeCoverage = 1;
    auto marked = [&] {
        return std::count_if(coverage.CoverageMarks.begin(), coverage.CoverageMarks.end(),
                             [](uint8_t m) { return m != 0; });
    };
    std::vector<uint16_t> traced;
    for (int i = 0; i < 4; ++i) {
        traced.push_back(f.Debug.State().TargetPC);
        refreshes = f.RefreshCount();
        f.Debug.Control()->TraceBtnClick();
        ASSERT_TRUE(b.WaitForStop(refreshes));
    }
    for (uint16_t pc : traced)
        EXPECT_TRUE(coverage.IsCodeExecuted(pc)) << HexWord(pc);
    const auto runMarks = marked();
    ASSERT_GE(runMarks, 2);

    // The source no longer assembles.
    const fs::path source = fs::path(f.Project.ProjectDir) / DemoSourceName;
    {
        std::ofstream out(source, std::ios::trunc);
        out << "        BOGUS   R9,#1\n" << DemoSource();
    }
    f.DebugInfo.SwapFloatBytes = 1;
    f.Buildall1Click();
    ASSERT_TRUE(f.Messages.BuildFailed);
    EXPECT_EQ(marked(), runMarks);
    for (uint16_t pc : traced)
        EXPECT_TRUE(coverage.IsCodeExecuted(pc)) << HexWord(pc);
    EXPECT_EQ(f.DebugInfo.SwapFloatBytes, 1);

    f.MakeBtnClick();
    ASSERT_TRUE(f.Messages.BuildFailed);
    EXPECT_EQ(marked(), 0);
    EXPECT_TRUE(std::all_of(coverage.ProfileCounts.begin(), coverage.ProfileCounts.end(),
                            [](uint32_t c) { return c == 0; }));
    EXPECT_EQ(f.DebugInfo.SwapFloatBytes, 0);
}

} // namespace
} // namespace orlo::test
