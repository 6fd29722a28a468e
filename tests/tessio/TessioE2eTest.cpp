// Tessio against the simulated pod through the real serial path: connect
// with the image update, capture a scripted signal and show it, compile and
// download a generator pattern that the pod then plays, lose the pod and
// find it again; and the two programs themselves.
#include "analyser/core/Generator.h"
#include "analyser/forms/LAForm.h"
#include "analyser/forms/LAToolBars.h"
#include "analyserlink/LinkPodSession.h"
#include "common/Prompt.h"
#include "support/AnalyserSignal.h"
#include "support/ChildTest.h"
#include "support/PodSimProcess.h"
#include "support/TestSupport.h"
#include "support/SuiteLinkTiming.h"
#include "support/WaitUntil.h"
#include "analyser/core/AnalyserMessages.h"
#include "analyser/core/LAFile.h"
#include "common/forms/EndSignals.h"
#include "analyser/forms/AnalyserDialogs.h"
#include "tessio/TessioRecovery.h"

#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <set>
#include <thread>

extern char **environ;

namespace orlo {
namespace {

using test::PodSimProcess;
using test::TempDir;


// One edition of the program, in this process, on a pod of the folder.
struct Program {
    TSystemPorts ports;
    TPodLink link;
    TLinkPodSession session{link};
    TAnalyser a{THostProfile::For(AnalyserHost::Tessio)};
    std::unique_ptr<TAnalyserProgram> program;
    std::unique_ptr<TLAForm> form;

    Program(const std::filesystem::path &portDir, uint8_t kind)
        : ports(portDir, false), link(ports, TLinkProfile::Tessio(), orlo::test::SuiteLinkTiming())
    {
        link.Timing.WaitPercent = 10;
        a.StartUp(LAKindOf(kind));
        program = std::make_unique<TAnalyserProgram>(a, session);
        form = std::make_unique<TLAForm>(*program);
        form->resize(880, form->height());
        form->FormResize();
    }
    // Ticks the poll timer (with short real pauses for the pod's restarts)
    // until done() or a generous deadline has passed. What each connect
    // programmed is kept: on a busy machine a connect may fail after its
    // update (the pod's restart outlasting the shortened waits) and the
    // next one, which finds the images current, succeeds.
    template <typename Done> bool TickUntil(Done done)
    {
        // A tick every 20 ms, as the form's timer gives them.
        return test::WaitUntil(
            [&] {
                form->TimerLPTimer();
                programmed.insert(programmed.end(), link.Programmed.begin(), link.Programmed.end());
                return done();
            },
            std::chrono::seconds(60), [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    }
    std::vector<std::string> programmed;
    bool Connect() { return TickUntil([&] { return program->PodConnected; }); }
    // A capture started from the trigger dialog (trigger position 255
    // records before the end), read out by the poll.
    bool Capture()
    {
        form->Runner = [](QDialog &d) {
            auto &t = dynamic_cast<TFLASet &>(d);
            t.TrackBar1->setValue(15);
            QTest::mouseClick(t.StartBtn, Qt::LeftButton);
            return t.result();
        };
        form->bSetLAClick();
        return TickUntil([&] { return !a.LARunning; });
    }
};

// An edition of the program in this process and the analyser pod it is to
// connect to (orlo-podsim with podOptions), in a folder of their own; the
// program's boxes answered by a script.
struct TOnPod {
    TempDir dir;
    PodSimProcess pod;
    ScriptedPrompt prompt;
    ScopedPrompt scoped{prompt};
    Program p;

    TOnPod(const std::vector<std::string> &podOptions, uint8_t kind)
        : pod(dir.path(), podOptions), p(dir.path(), kind)
    {
    }
};

TEST(TessioE2e, AnalyserConnectsWithImageUpdateCapturesAndShows)
{
    TOnPod on({"--kind", "2", "--preload", "current", "--signal", test::AnalyserSignalText()}, 2);
    ASSERT_TRUE(on.pod.Ready());
    ASSERT_TRUE(on.p.Connect());
    Program &p = on.p;
    PodSimProcess &pod = on.pod;
    EXPECT_FALSE(p.programmed.empty()); // Tessio's images differ from the pod's
    EXPECT_EQ(p.form->windowTitle().toStdString(), "Logic Analyzer   SN: 00012345");

    // Trigger position 255 records before the end: the read-out holds the
    // first sample, the signal's changes and the pod's idle fillers.
    ASSERT_TRUE(p.Capture());
    const auto signal = test::AnalyserSignal();
    ASSERT_EQ(p.a.Capture.RecordCount, 256);
    EXPECT_EQ(p.a.Capture.Records[0].Value, 0u);
    EXPECT_EQ(p.a.Capture.Records[0].Duration, 100);
    for (size_t k = 0; k + 1 < signal.size(); ++k) {
        EXPECT_EQ(p.a.Capture.Records[k + 1].Value, signal[k].second) << k;
        EXPECT_EQ(p.a.Capture.Records[k + 1].Duration, int64_t(signal[k + 1].first - signal[k].first)) << k;
    }
    EXPECT_EQ(p.a.Capture.Records[signal.size()].Duration, 0x80000); // idle after the last change

    // Show the first 6000 ticks: channel 7 is high at tick 150, low at 250.
    p.a.Capture.Zoom = p.a.Capture.TotalTime / 6000;
    p.form->FormResize();
    auto pixel = [&](int64_t tick, int y) {
        const int x = p.form->View.LabelWidth + p.form->View.TimeToColumn(tick);
        return p.form->DrawBmp->TraceBitmap.pixel(x, y) | 0xFF000000u;
    };
    const QRgb green = qRgb(0, 0x80, 0);
    EXPECT_EQ(pixel(150, 31), green);
    EXPECT_EQ(pixel(250, 45), green);
    EXPECT_EQ(pixel(3000, 151), qRgb(0x80, 0x80, 0)); // channel 1 high
    EXPECT_EQ(pixel(5000, 165), qRgb(0x80, 0x80, 0)); // and low again
    pod.Stop();
    EXPECT_EQ(pod.Err(), "");
}

// The first capture of the README's demo signal, taken with the window's
// capture button, is shown with its edges told apart: the clock on channel
// 7 draws its edges columns apart, and its first edge is in the window (the whole capture is mostly the pod's idle
// time after the signal's last change).
TEST(TessioE2e, TheFirstCaptureShowsTheDemoSignalsEdgesApart)
{
    TOnPod on({"--kind", "2", "--preload", "current", "--signal", test::DemoSignalText()}, 2);
    ASSERT_TRUE(on.pod.Ready());
    ASSERT_TRUE(on.p.Connect());
    Program &p = on.p;
    PodSimProcess &pod = on.pod;
    ASSERT_TRUE(p.form->ToolBar1->bRunLA->isEnabled());
    QTest::mouseClick(p.form->ToolBar1->bRunLA, Qt::LeftButton);
    ASSERT_TRUE(p.TickUntil([&] { return !p.a.LARunning && p.a.Capture.RecordCount > 1200; }));
    TLAView &view = p.form->View;
    // A column in which channel 7 changes draws an edge (state 3); the
    // clock's edges, 50 ticks apart, lie at least 3 columns apart.
    const std::vector<uint8_t> states = view.ChannelStates(7, view.ColumnTimes());
    std::vector<size_t> edges;
    for (size_t x = 1; x < states.size(); ++x)
        if (states[x] == ColChanged)
            edges.push_back(x);
    EXPECT_GE(edges.size(), 20u) << "zoom " << p.a.Capture.Zoom;
    for (size_t i = 1; i < edges.size(); ++i)
        EXPECT_GE(edges[i] - edges[i - 1], 3u) << "edges in columns " << edges[i - 1] << " and " << edges[i];
    EXPECT_GE(view.TimeToColumn(50), 0);
    // The picture shows it: channel 7's trace (green) is high over some
    // column after the first edge and low over another.
    const int b = view.ChannelBaseline(7);
    const QRgb green = qRgb(0, 0x80, 0);
    bool high = false, low = false;
    for (int x = view.LabelWidth + 1; x < view.LabelWidth + int(states.size()); ++x) {
        high = high || (p.form->DrawBmp->TraceBitmap.pixel(x, b - 14) | 0xFF000000u) == green;
        low = low || (p.form->DrawBmp->TraceBitmap.pixel(x, b) | 0xFF000000u) == green;
    }
    EXPECT_TRUE(high && low);
    // For a look at the window as the user gets it.
    const std::filesystem::path shots = test::BinaryDir() / "screenshots";
    std::filesystem::create_directories(shots);
    p.form->grab().save(QString::fromStdString((shots / "tessio-first-capture.png").string()));
    pod.Stop();
    EXPECT_EQ(pod.Err(), "");
}

// LAPOD.0 has a row of its own only with the extension port as the input:
// on port P2 (the setting at start) its pin serves the logic pen. The port
// is chosen in the trigger dialog, which starts the capture.
TEST(TessioE2e, TheExtensionPortShowsTheRowOfLapod0)
{
    TOnPod on({"--kind", "2", "--preload", "current", "--signal", "0:00,1000:01,3000:00"}, 2);
    ASSERT_TRUE(on.pod.Ready());
    ASSERT_TRUE(on.p.Connect());
    Program &p = on.p;
    PodSimProcess &pod = on.pod;
    const QRgb red = qRgb(0xFF, 0, 0), silver = qRgb(0xC0, 0xC0, 0xC0);
    // Channel 0's baseline: the group's top plus 160.
    const int b0 = p.a.Channels[0].Top + 160;
    auto pixel = [&](int x, int y) { return p.form->DrawBmp->TraceBitmap.pixel(x, y) | 0xFF000000u; };
    p.form->DrawBmpPaint();
    EXPECT_EQ(pixel(p.form->View.LabelWidth + 100, b0), silver);

    p.form->Runner = [](QDialog &d) {
        auto &t = dynamic_cast<TFLASet &>(d);
        EXPECT_TRUE(t.LAPSELItems[0]->isChecked());
        QTest::mouseClick(t.LAPSELItems[1], Qt::LeftButton, {}, QPoint(5, t.LAPSELItems[1]->height() / 2));
        EXPECT_TRUE(t.LAPSELItems[1]->isChecked());
        t.TrackBar1->setValue(15);
        QTest::mouseClick(t.StartBtn, Qt::LeftButton);
        return t.result();
    };
    p.form->bSetLAClick();
    EXPECT_TRUE(p.a.LAControl & 0x80);
    ASSERT_TRUE(p.TickUntil([&] { return !p.a.LARunning; }));

    // The whole capture in view: channel 0 drawn in red, high from tick 1000
    // to 3000, low around it, and its label "LAPOD.0: ..." in the label column.
    p.a.Capture.Zoom = p.a.Capture.TotalTime / 4000;
    p.form->FormResize();
    p.form->DrawBmpPaint();
    auto at = [&](int64_t tick) { return p.form->View.LabelWidth + p.form->View.TimeToColumn(tick); };
    EXPECT_EQ(pixel(at(500), b0), red);
    EXPECT_EQ(pixel(at(2000), b0 - 14), red);
    EXPECT_EQ(pixel(at(2000), b0), silver);
    EXPECT_EQ(pixel(at(3500), b0), red);
    // The label's text, smoothed at its edges, is red where its strokes are.
    int reddish = 0;
    for (int x = 20; x < p.form->View.LabelWidth; ++x)
        for (int y = b0 - 14; y < b0 + 2; ++y) {
            const QRgb c = pixel(x, y);
            reddish += qRed(c) > 0xD0 && qGreen(c) < 0x70 && qBlue(c) < 0x70;
        }
    EXPECT_GT(reddish, 10);
    pod.Stop();
    EXPECT_EQ(pod.Err(), "");
}

TEST(TessioE2e, GeneratorDownloadsWhatItCompiledAndThePodPlaysIt)
{
    TOnPod on({"--kind", "2", "--preload", "current", "--clock", "step:37"}, 3);
    ASSERT_TRUE(on.pod.Ready());
    ASSERT_TRUE(on.p.Connect());
    Program &p = on.p;
    PodSimProcess &pod = on.pod;
    EXPECT_FALSE(p.programmed.empty()); // the generator's image
    EXPECT_EQ(p.form->windowTitle().toStdString(), "Orlo generator   SN: 00012345");

    p.form->Runner = [](QDialog &d) {
        auto &w = dynamic_cast<TWGSet &>(d);
        w.LengthS->setText("20U");
        w.J3S[1]->setText("(H1UL1U)");
        w.J3S[2]->setText("(H3UL2U)");
        w.J3S[3]->setText("L2UR'A'");
        QTest::mouseClick(w.StartBtn, Qt::LeftButton);
        return w.result();
    };
    p.form->bSetLAClick();
    ASSERT_TRUE(p.a.WGRunning);
    ASSERT_GT(p.a.Capture.RecordCount, 10);
    // Every position the pod reports is a step of the compiled pattern with
    // the value it output there.
    std::set<uint8_t> seen;
    for (int i = 0; i < 300; ++i) {
        TWGPositionReply reply;
        ASSERT_TRUE(p.session.AnalyserPod().ReadWGPosition(reply));
        const int64_t count = p.a.Capture.RecordCount;
        const int64_t step = (reply.CurIndex + count - 1) % count;
        EXPECT_EQ(p.a.Capture.Records[step].Value, reply.CurPattern) << "step " << step;
        EXPECT_LE(int64_t(reply.CurRemaining), p.a.Capture.Records[step].Duration);
        seen.insert(reply.CurPattern);
    }
    EXPECT_GE(seen.size(), 4u);
    // The poll moves the "Cur" mark; stop ends the run.
    p.form->TimerLPTimer();
    EXPECT_EQ(p.a.Capture.TriggerTime, p.a.WGPosition);
    p.form->bStopLAClick();
    EXPECT_FALSE(p.a.WGRunning);
    EXPECT_TRUE(p.form->ToolBar1->bRunLA->isEnabled());
    pod.Stop();
    EXPECT_EQ(pod.Err(), "");
}

TEST(TessioE2e, ThePodGoesAwayAndComesBack)
{
    TOnPod on({"--kind", "2", "--preload", "current", "--fault", "gone:300@3.97%3#1"}, 2);
    ASSERT_TRUE(on.pod.Ready());
    ASSERT_TRUE(on.p.Connect());
    Program &p = on.p;
    PodSimProcess &pod = on.pod;
    // The user narrows the window as far as it goes: it stays so while the
    // pod is away and when it is back.
    const QSize narrow = p.form->minimumSize();
    p.form->resize(narrow);
    ASSERT_EQ(p.form->size(), narrow);
    ASSERT_TRUE(p.TickUntil([&] { return !p.program->PodConnected; }));
    EXPECT_EQ(p.form->windowTitle().toStdString(), "Logic Analyzer   No Pyxis connected");
    ASSERT_TRUE(p.Connect());
    EXPECT_EQ(p.form->windowTitle().toStdString(), "Logic Analyzer   SN: 00012345");
    EXPECT_EQ(p.form->size(), narrow) << p.form->width();
    // Polling goes on after the reconnect.
    p.form->TimerLPTimer();
    EXPECT_TRUE(p.program->PodConnected);
    EXPECT_EQ(p.program->Interval, 100);
    pod.Stop();
    EXPECT_NE(pod.Output().find("BACK "), std::string::npos);
}

// The pod goes away after a capture: Run is refused with the pod's absence
// (the window does not enter its running state), and when the pod is back
// the capture and the view on it are still there; Run then works.
TEST(TessioE2e, ACaptureOutlivesThePodsAbsence)
{
    TempDir dir;
    const std::vector<std::string> podArgs = {"--kind", "2", "--preload", "current", "--signal",
                                              test::AnalyserSignalText()};
    auto pod = std::make_unique<PodSimProcess>(dir.path(), podArgs);
    ASSERT_TRUE(pod->Ready());
    ScriptedPrompt prompt;
    ScopedPrompt scoped(prompt);
    Program p(dir.path(), 2);
    ASSERT_TRUE(p.Connect());
    ASSERT_TRUE(p.Capture());
    ASSERT_EQ(p.a.Capture.RecordCount, 256);
    // The user's view: zoomed in and scrolled.
    p.a.Capture.Zoom = 4;
    p.a.Capture.WinStart = 300;
    p.a.Capture.M1 = 1234;
    p.form->FormResize();
    auto view = [&] {
        return std::vector<int64_t>{p.a.Capture.Zoom, p.a.Capture.WinStart, p.a.Capture.M0, p.a.Capture.M1};
    };
    const auto viewed = view();
    ASSERT_EQ(viewed[0], 4);
    auto records = [&] {
        std::vector<std::pair<uint32_t, int64_t>> r;
        for (int64_t i = 0; i < p.a.Capture.RecordCount; ++i)
            r.push_back({p.a.Capture.Records[size_t(i)].Value, p.a.Capture.Records[size_t(i)].Duration});
        return r;
    };
    const auto captured = records();
    const int64_t triggerIndex = p.a.Capture.TriggerIndex, totalTime = p.a.Capture.TotalTime;

    pod.reset();
    ASSERT_TRUE(p.TickUntil([&] { return !p.program->PodConnected; }));
    EXPECT_EQ(p.form->windowTitle().toStdString(), "Logic Analyzer   No Pyxis connected");
    prompt.records.clear();
    ASSERT_TRUE(p.form->ToolBar1->bRunLA->isEnabled());
    QTest::mouseClick(p.form->ToolBar1->bRunLA, Qt::LeftButton);
    ASSERT_EQ(prompt.records.size(), 1u);
    EXPECT_EQ(prompt.records[0].text, "No Pyxis connected");
    EXPECT_FALSE(p.a.LARunning);
    EXPECT_TRUE(p.form->ToolBar1->bRunLA->isEnabled());
    EXPECT_FALSE(p.form->ToolBar1->bStopLA->isEnabled());
    EXPECT_EQ(records(), captured);

    pod = std::make_unique<PodSimProcess>(dir.path(), podArgs);
    ASSERT_TRUE(pod->Ready());
    ASSERT_TRUE(p.Connect());
    EXPECT_EQ(p.form->windowTitle().toStdString(), "Logic Analyzer   SN: 00012345");
    EXPECT_EQ(records(), captured);
    EXPECT_EQ(p.a.Capture.TriggerIndex, triggerIndex);
    EXPECT_EQ(p.a.Capture.TotalTime, totalTime);
    EXPECT_EQ(view(), viewed);
    QTest::mouseClick(p.form->ToolBar1->bRunLA, Qt::LeftButton);
    EXPECT_TRUE(p.a.LARunning);
    EXPECT_EQ(prompt.records.size(), 1u);
    ASSERT_TRUE(p.TickUntil([&] { return !p.a.LARunning; }));
    EXPECT_GT(p.a.Capture.RecordCount, 1);
}

// Both editions answer --help with their usage, without a window.
TEST(TessioE2e, HelpPrintsTheUsage)
{
    for (const char *program : {"Tessio", "Tessio-wg"}) {
        const auto r = test::RunProgram(test::ProgramPath(program), {"--help"});
        EXPECT_EQ(r.exitCode, 0) << program << r.err;
        EXPECT_EQ(r.out.rfind(std::string("usage: ") + program + " [--help]", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("ORLO_PORT_DIR"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(std::string(program) == "Tessio" ? "logic analyser of the pod"
                                                              : "signal generator of the pod"),
                  std::string::npos)
            << r.out;
    }
}

// The programs themselves: each connects, updates the pod's images for its
// edition and sets the pod up, then polls.
TEST(TessioE2e, BothProgramsConnectAndPoll)
{
    struct Edition {
        const char *program, *setup;
    };
    for (const Edition &e : {Edition{"Tessio", "RX 3.96 "}, Edition{"Tessio-wg", "RX 3.99 "}}) {
        TempDir dir;
        PodSimProcess pod(dir.path(), {"--kind", "2", "--preload", "current"});
        ASSERT_TRUE(pod.Ready());
        QProcess tessio;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ORLO_PORT_DIR", QString::fromStdString(dir.path().string()));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_STATE_HOME", QString::fromStdString((dir.path() / "state").string()));
        tessio.setProcessEnvironment(env);
        tessio.start(QString::fromStdString(test::ProgramPath(e.program).string()), {});
        ASSERT_TRUE(tessio.waitForStarted(60000)) << e.program;
        std::string trace;
        test::WaitUntil([&] {
            trace = pod.Output();
            const size_t setup = trace.find(e.setup);
            return setup != std::string::npos && PodSimProcess::Count(trace.substr(setup), "RX 3.97 ") >= 3;
        });
        // SIGTERM ends it at once (it keeps no capture: none was taken).
        tessio.terminate();
        EXPECT_TRUE(tessio.waitForFinished(10000)) << e.program;
        EXPECT_EQ(tessio.exitStatus(), QProcess::NormalExit) << e.program;
        EXPECT_EQ(tessio.exitCode(), 128 + SIGTERM) << e.program;
        EXPECT_NE(trace.find("RX 1.7 "), std::string::npos) << e.program << ": no image update";
        const size_t setup = trace.find(e.setup);
        ASSERT_NE(setup, std::string::npos) << e.program;
        EXPECT_GE(PodSimProcess::Count(trace.substr(setup), "RX 3.97 "), 3) << e.program;
    }
}

// ---------------------------------------------------------------------------
// The work kept through SIGTERM

constexpr const char *RecoveryChildVariable = "ORLO_TESSIO_RECOVERY_CHILD";
constexpr const char *RecoveryKindVariable = "ORLO_TESSIO_RECOVERY_KIND";

// What the generator's child types into the settings dialog: pin 0 a
// script that compiles, pin 1 one still being typed (it does not).
constexpr const char *TypedScripts[] = {"H3UL3U", "H2U(L1U"};
constexpr const char *TypedLength = "4U";

// The program the recovery tests end, its work kept as Tessio keeps it and
// the end signals caught as Tessio catches them, in the folder of
// ORLO_TESSIO_RECOVERY_CHILD. The analyser edition (the default) on the
// pod of the folder takes a capture and writes its .LA image to "expected";
// the generator's (ORLO_TESSIO_RECOVERY_KIND=3) opens its settings dialog
// and types pin scripts and a length into it. Then "ready", and it runs
// until it is ended.
ORLO_CHILD_TEST(TessioRecoveryChild, KeepsItsWorkAndRunsUntilItIsEnded, RecoveryChildVariable)
{
    const char *folder = std::getenv(RecoveryChildVariable);
    const char *kindText = std::getenv(RecoveryKindVariable);
    const uint8_t kind = kindText && std::string(kindText) == "3" ? 3 : 2;
    const std::filesystem::path work(folder);
    ScriptedPrompt prompt;
    ScopedPrompt scoped(prompt);
    Program p(work / "ports", kind);
    p.form->ClosingEndsProgram = true;
    TTessioRecovery recovery(*p.form, p.a, work / "recovery");
    recovery.CatchEndSignals();
    recovery.Start();
    if (kind == 3) {
        p.form->Runner = [&](QDialog &d) {
            if (auto *set = dynamic_cast<TWGSet *>(&d)) {
                set->J3S[0]->setText(TypedScripts[0]);
                set->J3S[1]->setText(TypedScripts[1]);
                set->LengthS->setText(TypedLength);
                test::WriteFileText(work / "ready", "");
            }
            return d.exec();
        };
        p.form->bSetLAClick();
        ADD_FAILURE() << "the settings dialog closed";
        return;
    }
    ASSERT_TRUE(p.Connect());
    QTest::mouseClick(p.form->ToolBar1->bRunLA, Qt::LeftButton);
    ASSERT_TRUE(p.TickUntil([&] { return !p.a.LARunning && p.a.Capture.RecordCount > 100; }));
    ASSERT_TRUE(p.a.CaptureUnsaved);
    const std::vector<uint8_t> image = EncodeLAFile(p.a);
    test::WriteFileText(work / "expected", std::string(image.begin(), image.end()));
    test::WriteFileText(work / "ready", "");
    QApplication::exec();
    ADD_FAILURE() << "the program's loop ended";
}

// Starts the recovery child of the edition kind in work under the umask
// mask, ends it with SIGTERM once it is ready: it must end at once, with
// the signal's exit code.
void RunAndEndTheChild(const std::filesystem::path &work, uint8_t kind, mode_t mask)
{
    std::filesystem::remove(work / "ready");
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        env.push_back(*e);
    env.push_back(std::string(RecoveryChildVariable) + "=" + work.string());
    env.push_back(std::string(RecoveryKindVariable) + "=" + std::to_string(kind));
    std::vector<char *> envp;
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=TessioRecoveryChild.KeepsItsWorkAndRunsUntilItIsEnded";
    char *argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = -1;
    // (The child takes the umask with it.)
    const mode_t before = ::umask(mask);
    const int spawned = ::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data());
    ::umask(before);
    ASSERT_EQ(spawned, 0);
    int status = 0;
    ASSERT_TRUE(test::WaitUntil([&] {
        return std::filesystem::exists(work / "ready") || ::waitpid(pid, &status, WNOHANG) == pid;
    }, std::chrono::seconds(120)));
    ASSERT_TRUE(std::filesystem::exists(work / "ready")) << "the child ended before it was ready: " << status;
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    const bool ended = test::WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(10));
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended) << "not ended within 10 s";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
}

// The copies left under root.
size_t CopiesUnder(const std::filesystem::path &root)
{
    std::error_code ec;
    size_t copies = 0;
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        copies += it->path().extension() == ".copy";
    return copies;
}

// The next start of the edition kind on root, its boxes answered by
// prompt: the program state, its window and its recovery, the offer made.
struct TNextStart {
    TAnalyser a{THostProfile::For(AnalyserHost::Tessio)};
    TSystemPorts ports;
    TPodLink link;
    TLinkPodSession session{link};
    std::unique_ptr<TAnalyserProgram> program;
    std::unique_ptr<TLAForm> form;
    std::vector<uint8_t> empty; // the image before the offer
    std::unique_ptr<TTessioRecovery> recovery;

    TNextStart(const std::filesystem::path &work, uint8_t kind)
        : ports(work / "ports", false), link(ports, TLinkProfile::Tessio(), test::SuiteLinkTiming())
    {
        a.StartUp(LAKindOf(kind));
        program = std::make_unique<TAnalyserProgram>(a, session);
        form = std::make_unique<TLAForm>(*program);
        empty = EncodeLAFile(a);
        recovery = std::make_unique<TTessioRecovery>(*form, a, work / "recovery");
        recovery->Start();
    }
    // Runs events until the prompt has asked text (true) or a deadline.
    static bool Asked(const ScriptedPrompt &prompt, const std::string &text)
    {
        return test::WaitUntil([&] {
            QApplication::processEvents();
            for (const auto &r : prompt.records)
                if (r.text.find(text) != std::string::npos)
                    return true;
            return false;
        });
    }
};

// Tessio sent SIGTERM after a capture ends at once, whatever the umask it
// ran with (002, 022, 077); the next start offers the capture: Cancel keeps
// it for the start after, Yes puts it back into the window (still to be
// saved: the close asks about it), No deletes it.
TEST(TessioRecovery, ACaptureKeptAtSigtermComesBackAtTheNextStart)
{
    TempDir dir;
    const std::filesystem::path work = dir.path(), root = work / "recovery";
    std::filesystem::create_directories(work / "ports");
    PodSimProcess pod(work / "ports", {"--kind", "2", "--preload", "current", "--signal", test::DemoSignalText()});
    ASSERT_TRUE(pod.Ready());
    const std::string offer = "Tessio ended before the capture was saved";
    for (const mode_t mask : {mode_t(002), mode_t(022), mode_t(077)}) {
        SCOPED_TRACE("umask 0" + std::to_string(mask >> 3) + std::to_string(mask & 7));
        RunAndEndTheChild(work, 2, mask);
        if (HasFatalFailure())
            return;
        const std::string expected = test::ReadFileText(work / "expected");
        const std::vector<PromptButton> answers =
            mask == 002 ? std::vector<PromptButton>{BtnCancel, BtnYes, BtnNo} : std::vector<PromptButton>{BtnYes, BtnNo};
        for (const PromptButton answer : answers) {
            SCOPED_TRACE(answer == BtnYes ? "yes" : answer == BtnNo ? "no" : "cancel");
            ScriptedPrompt prompt;
            prompt.buttonAnswers = {answer};
            ScopedPrompt scoped(prompt);
            TNextStart next(work, 2);
            ASSERT_TRUE(TNextStart::Asked(prompt, offer)) << "no offer";
            const std::vector<uint8_t> now = EncodeLAFile(next.a);
            if (answer == BtnYes) {
                EXPECT_TRUE(std::string(now.begin(), now.end()) == expected) << "the capture is not the one taken";
                EXPECT_TRUE(next.a.CaptureUnsaved);
                // The restored capture is this session's copy now; the close
                // asks about it (Discard closes).
                prompt.choiceAnswers = {1};
                next.form->ClosingEndsProgram = true;
                EXPECT_TRUE(next.form->close());
                EXPECT_EQ(prompt.records.back().text, next.form->Msg(AnalyserMsgCaptureNotSaved));
                // Ended without End(): the copy stays for the next start.
            } else {
                EXPECT_TRUE(now == next.empty);
                EXPECT_FALSE(next.a.CaptureUnsaved);
            }
        }
        // After No nothing is left to offer.
        EXPECT_EQ(CopiesUnder(root), 0u);
    }
}

// Tessio-wg sent SIGTERM with its settings dialog open ends at once, whatever
// the umask; the pin scripts and the length typed into the dialog (one
// script not yet one that compiles) come back at the next start's Yes,
// still to be saved (the close asks about them); No deletes the copy.
TEST(TessioRecovery, GeneratorSettingsTypedAtSigtermComeBackAtTheNextStart)
{
    TempDir dir;
    const std::filesystem::path work = dir.path(), root = work / "recovery";
    std::filesystem::create_directories(work / "ports");
    for (const mode_t mask : {mode_t(002), mode_t(022), mode_t(077)}) {
        SCOPED_TRACE("umask 0" + std::to_string(mask >> 3) + std::to_string(mask & 7));
        RunAndEndTheChild(work, 3, mask);
        if (HasFatalFailure())
            return;
        for (const PromptButton answer : {BtnYes, BtnNo}) {
            SCOPED_TRACE(answer == BtnYes ? "yes" : "no");
            ScriptedPrompt prompt;
            prompt.buttonAnswers = {answer};
            ScopedPrompt scoped(prompt);
            TNextStart next(work, 3);
            ASSERT_TRUE(TNextStart::Asked(prompt, "Tessio-wg ended before the generator's settings were saved"))
                << "no offer";
            if (answer == BtnYes) {
                EXPECT_EQ(next.a.WGPins[0].Script, TypedScripts[0]);
                EXPECT_EQ(next.a.WGPins[1].Script, TypedScripts[1]);
                EXPECT_EQ(next.a.WGLengthText, TypedLength);
                EXPECT_TRUE(next.a.GeneratorUnsaved);
                prompt.choiceAnswers = {1};
                next.form->ClosingEndsProgram = true;
                EXPECT_TRUE(next.form->close());
                EXPECT_EQ(prompt.records.back().text, next.form->Msg(AnalyserMsgGeneratorNotSaved));
            } else {
                EXPECT_TRUE(EncodeLAFile(next.a) == next.empty);
                EXPECT_FALSE(next.a.GeneratorUnsaved);
            }
        }
        EXPECT_EQ(CopiesUnder(root), 0u);
    }
}

} // namespace
} // namespace orlo
