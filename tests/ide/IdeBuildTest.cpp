// The main window's Build all: the project's assembler module through the
// build driver, the outputs written, the program ready to step.
#include "IdeBench.h"
#include "common/Helpers.h"
#include "link/run/RunControl.h"

#include <gtest/gtest.h>

#include <filesystem>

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

} // namespace
} // namespace orlo::test
