// OrloSTC's prompts as the user meets them under a window manager: the
// program's prompt chain shows every kind of question in a window and gives
// its answer back, and the program started on the pod with two pods there
// (a fresh home: no port used before) opens the port chooser, and the pod
// picked in it is the one the connect goes to.
#include "ide/forms/IdeMain.h"
#include "support/EventWait.h"
#include "support/PodSimProcess.h"
#include "support/PromptWindows.h"
#include "support/TestSupport.h"
#include "support/XDoTool.h"

#include <QApplication>
#include <QMainWindow>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace orlo {
namespace {

TEST(IdePromptsWm, ThePromptChainShowsEveryQuestionInAWindow)
{
    QMainWindow main;
    main.resize(800, 600);
    test::ExpectThePromptChainOf(main, MakeIdePrompt, "orlostc-prompt", true);
}

// The lines of a pod's log that are frames it received (--trace).
int FramesIn(const std::string &log) { return test::PodSimProcess::Count(log, "\n") - 1; }

// OrloSTC --pod in a fresh home with two pods on one port folder: the
// chooser "Select PORT" opens (no row taken in silence), the second row is
// picked with the keyboard, and only that pod hears the connect. The rows
// are the ports in the order of their numbers.
TEST(IdePromptsWm, TwoPodsTheChooserOpensAndThePickedPodGetsTheConnect)
{
    test::TempDir home;
    const std::filesystem::path ports = home / "ports", runtime = home / "run";
    std::filesystem::create_directories(ports);
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    test::PodSimProcess one(ports, {"--chip", "42", "--preload", "current", "--serial", "0000A001"});
    test::PodSimProcess two(ports, {"--chip", "42", "--preload", "current", "--serial", "0000A002"});
    ASSERT_TRUE(one.Ready() && two.Ready());
    ASSERT_NE(one.Number(), two.Number());
    test::PodSimProcess &second = one.Number() > two.Number() ? one : two;
    test::PodSimProcess &first = one.Number() > two.Number() ? two : one;
    const int firstBefore = FramesIn(first.Output()), secondBefore = FramesIn(second.Output());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(home.path().string()));
    for (const char *var : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        env.remove(var);
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
    env.insert("ORLO_PORT_DIR", QString::fromStdString(ports.string()));
    env.insert("ORLO_LANG", "en");
    QProcess ide;
    ide.setProcessEnvironment(env);
    ide.setWorkingDirectory(QString::fromStdString(home.path().string()));
    ide.setProcessChannelMode(QProcess::ForwardedChannels);
    ide.start(QString::fromStdString(test::ProgramPath("OrloSTC").string()), {"--pod"});
    ASSERT_TRUE(ide.waitForStarted(60000));
    struct TStop {
        QProcess &p;
        ~TStop()
        {
            p.kill();
            p.waitForFinished(60000);
        }
    } stop{ide};

    // The chooser's window, once the window manager shows it (a look a
    // tenth of a second: each is a run of xdotool).
    std::string chooser;
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            chooser = test::XDoTool({"search", "--onlyvisible", "--name", "^Select PORT$"}).value_or("");
            return !chooser.empty() || ide.state() == QProcess::NotRunning;
        },
        std::chrono::minutes(3),
        [] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }));
    ASSERT_FALSE(chooser.empty()) << "no port chooser; OrloSTC ended with " << ide.exitCode();
    chooser = chooser.substr(0, chooser.find('\n'));
    // Nothing was sent to either pod while the user chooses.
    EXPECT_EQ(FramesIn(first.Output()), firstBefore);
    EXPECT_EQ(FramesIn(second.Output()), secondBefore);
    ASSERT_TRUE(test::XDoTool({"windowactivate", "--sync", QString::fromStdString(chooser)}).has_value());
    ASSERT_TRUE(test::XDoTool({"key", "--clearmodifiers", "Down", "Return"}).has_value());

    // The picked pod hears the connect (the version request and what
    // follows); the other hears nothing.
    EXPECT_TRUE(test::RunEventsUntil([&] { return FramesIn(second.Output()) >= secondBefore + 3; }, 180000))
        << second.Output();
    EXPECT_EQ(FramesIn(first.Output()), firstBefore) << first.Output();
}

} // namespace
} // namespace orlo
