// What the target shows when another project takes over, in the real main
// window under a window manager, the File menu's items clicked with the
// mouse: New project and Open project start the target from its reset (the
// status bar, the registers and the run time with it); New project cancelled
// at its first module leaves the target where it stood. In the simulator and
// on orlo-podsim, whose session keeps working afterwards.
#include "IdeBench.h"

#include "common/Helpers.h"
#include "common/Messages.h"
#include "ide/forms/MainSource.h"
#include "link/session/DebugSession.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>

#include <filesystem>

namespace orlo {
namespace {

using test::TIdeBench;
namespace fs = std::filesystem;

// The status bar's run time and register panels, as the user reads them.
std::string Panels(TMANForm &f)
{
    std::string s;
    for (int i = 0; i <= 5; ++i)
        s += (i ? " | " : "") + f.StatusPanel(i).toStdString();
    return s;
}

// The panels of a target just reset: no time run, the registers at their
// reset values.
std::string ResetPanels()
{
    return GetMessageText(787, false) + "0.000us | PC: 0000H | DPTR: 0000H | A: 00H | PSW: 00H | SP: 07H";
}

// The demo built and run to its MOV P1,A line: the target stands inside the
// demo's loop with its own stack.
void RunTheDemo(TIdeBench &b)
{
    TMANForm &f = *b.form;
    ASSERT_TRUE(b.Make()) << f.Messages.PlainText();
    ASSERT_NE(b.RunToDemoLine(TIdeBench::DemoLine("MOV     P1,A")), nullptr);
    ASSERT_NE(f.Debug.State().TargetPC, 0u);
    ASSERT_EQ(f.StatusPanel(5).toStdString(), "SP: 60H");
}

// File > New project: the first module answered with module (cancelled when
// it is empty), Add include cancelled, the project saved as saved.
void NewProject(TIdeBench &b, const fs::path &module, const fs::path &saved)
{
    if (module.empty()) {
        b.prompt.textAnswers = {std::nullopt};
    } else {
        fs::create_directories(module.parent_path());
        b.prompt.textAnswers = {module.string(), std::nullopt, saved.string()};
    }
    ASSERT_TRUE(b.ChooseFromMenu(b.form->ActionOf("Newproject1"), 120000, false));
    EXPECT_TRUE(b.prompt.textAnswers.empty());
}

// The refresh that the project command asked for, applied.
bool Refreshed(TIdeBench &b, int before)
{
    return b.WaitFor([&] {
        return b.form->RefreshCount() > before && b.form->Debug.State().RefreshState == RefreshIdle;
    });
}

TEST(IdeProjectTargetWm, AnotherProjectStartsTheSimulatorFromItsReset)
{
    TIdeBench b;
    const std::string demo = b.DemoProject();
    TMANForm &f = b.Start(true, demo, false, true);
    RunTheDemo(b);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const std::string stopped = Panels(f);

    // Cancelled at its first module, New project keeps the open project and
    // leaves the target where it stands.
    NewProject(b, {}, {});
    EXPECT_EQ(f.Project.ProjectPath(), demo);
    QApplication::processEvents();
    EXPECT_EQ(Panels(f), stopped);

    // A new project: the demo's program, its place and its time are not the
    // new project's. The target starts from its reset, and no window marks
    // a place in the old program.
    const fs::path module = b.dir / "first" / "FIRST.ASM", saved = b.dir / "first" / "FIRST.PRJ";
    int before = f.RefreshCount();
    NewProject(b, module, saved);
    ASSERT_EQ(f.Project.ProjectPath(), saved.string());
    ASSERT_TRUE(Refreshed(b, before));
    EXPECT_EQ(Panels(f), ResetPanels());
    EXPECT_EQ(f.Debug.State().TargetPC, 0u);
    EXPECT_EQ(f.Debug.ReadData(0x81), 0x07);
    EXPECT_TRUE(f.MDIHost->subWindowList().isEmpty());

    // Open project, back to the demo, run in it again; then Open project of
    // the new one does the same.
    b.prompt.textAnswers = {demo};
    ASSERT_TRUE(b.ChooseFromMenu(b.form->ActionOf("OpenProject1"), 120000, false));
    ASSERT_EQ(f.Project.ProjectPath(), demo);
    RunTheDemo(b);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    before = f.RefreshCount();
    b.prompt.textAnswers = {saved.string()};
    ASSERT_TRUE(b.ChooseFromMenu(b.form->ActionOf("OpenProject1"), 120000, false));
    ASSERT_EQ(f.Project.ProjectPath(), saved.string());
    ASSERT_TRUE(Refreshed(b, before));
    EXPECT_EQ(Panels(f), ResetPanels());
    EXPECT_EQ(f.Debug.State().TargetPC, 0u);
}

// On the pod the project change resets the chip through the pod, and the
// session goes on: the demo opened again builds, downloads and runs to its
// line.
TEST(IdeProjectTargetWm, AnotherProjectResetsThePodAndItsSessionGoesOn)
{
    TIdeBench b;
    b.OnPodSim([&] {
        const std::string demo = b.DemoProject();
        TMANForm &f = b.Start(false, demo, false, true);
        ASSERT_FALSE(f.Debug.Session().LinkDown()) << "the pod did not answer";
        RunTheDemo(b);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());

        const fs::path module = b.dir / "pod" / "POD.ASM", saved = b.dir / "pod" / "POD.PRJ";
        const int before = f.RefreshCount();
        NewProject(b, module, saved);
        ASSERT_EQ(f.Project.ProjectPath(), saved.string());
        ASSERT_TRUE(Refreshed(b, before));
        EXPECT_FALSE(f.Debug.Session().LinkDown());
        EXPECT_EQ(f.StatusPanel(1).toStdString(), "PC: 0000H");
        EXPECT_EQ(f.StatusPanel(5).toStdString(), "SP: 07H");

        b.prompt.records.clear();
        b.prompt.textAnswers = {demo};
        ASSERT_TRUE(b.ChooseFromMenu(b.form->ActionOf("OpenProject1"), 120000, false));
        ASSERT_EQ(f.Project.ProjectPath(), demo);
        RunTheDemo(b);
        EXPECT_FALSE(f.Debug.Session().LinkDown());
        for (const auto &r : b.prompt.records)
            EXPECT_NE(r.what, "message") << r.text;
    });
}

} // namespace
} // namespace orlo
