// The IDE with the pod, in the real main window against orlo-podsim: a Run
// starts the capture that runs with the target and the generator that
// follows the target's run state; Reset puts them back; the connect shows
// its information box and the progress of the pod's image update; the
// monitor download shows its steps while the pod's port is free; the run
// timer is shown whole past the 42.9 s of its low word; the chip keeps to
// its clock in the pod's real-time mode.
#include "IdeBench.h"
#include "support/AnalyserSignal.h"
#include "support/IdeDebugAccess.h"
#include "analyser/core/AnalyserProgram.h"
#include "analyser/core/AnalyserState.h"
#include "analyser/forms/AnalyserDialogs.h"
#include "common/Messages.h"
#include "common/forms/ModalRunner.h"
#include "common/forms/SharedDialogs.h"
#include "ide/forms/MainAnalyser.h"
#include "analyser/forms/LAForm.h"
#include "link/target/EmulatorConnect.h"
#include "builder/forms/ProjectOptionsDialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <chrono>

namespace orlo {
namespace {

using test::TIdeBench;

// The values of the capture's records in order, each change once.
std::vector<uint8_t> CapturedChanges(const TAnalyser &a)
{
    std::vector<uint8_t> v;
    for (int64_t k = 0; k < a.Capture.RecordCount; ++k)
        if (v.empty() || v.back() != a.Capture.Records[size_t(k)].Value)
            v.push_back(uint8_t(a.Capture.Records[size_t(k)].Value));
    return v;
}

// Run from the tool bar until the pod's run timer has counted (the worker
// is past the run's start), then Pause; waits for the stop's refresh.
void RunAndPause(TIdeBench &b, const std::function<bool()> &whileRunning)
{
    TMANForm &f = *b.form;
    const int before = f.RefreshCount();
    f.ActionOf("RunBtn")->trigger();
    ASSERT_TRUE(b.WaitFor(whileRunning));
    f.ActionOf("PauseBtn")->trigger();
    ASSERT_TRUE(b.WaitForStop(before));
    ASSERT_FALSE(f.Debug.Session().LinkDown());
}

// The demo built in the main window on the pod, the program kind chosen and
// the analyser's poll connected.
void MakeWithKind(TIdeBench &b, TMANForm &f, const char *kind)
{
    ASSERT_TRUE(b.Make());
    f.findChild<QAction *>(kind)->trigger();
    ASSERT_FALSE(f.Debug.Session().LinkDown());
    ASSERT_TRUE(b.WaitFor([&] { return f.Analyser->Program().PodConnected; }));
}

// The start-up information box as a connect showed it: the mode, the model
// of the demo project ("Pyxis + " the pod's name and the chip's), OK and
// Help; with the pod its serial number in the caption.
void ExpectAboutBox(TMANForm &f, const TIdeBench::AboutBox &box, bool simulator, const std::string &serial,
                    bool zh = false)
{
    const TProjectSettings &s = f.Project.ProjectSettings;
    const std::string model = TEmulatorConnect::MakeModelText(s.PodIndex, s.ChipIndex);
    // The pod's and the chip's names are both there.
    EXPECT_EQ(model.find("Pyxis + "), 0u);
    EXPECT_GT(model.find('('), 8u) << model;
    EXPECT_GT(model.size(), model.find('(') + 2) << model;
    if (simulator) {
        EXPECT_EQ(box.caption, "");
        EXPECT_EQ(box.mode, GetMessageText(958, zh));
        EXPECT_EQ(box.model, GetMessageText(960, zh) + model);
    } else {
        EXPECT_EQ(box.caption, GetMessageText(962, zh) + "  SN: " + serial);
        EXPECT_EQ(box.mode, GetMessageText(959, zh));
        EXPECT_EQ(box.model, GetMessageText(1659, zh) + model);
    }
    EXPECT_EQ(box.ok, GetMessageText(138, zh));
    EXPECT_EQ(box.help, GetMessageText(140, zh));
    EXPECT_FALSE(box.helpEnabled);
}

TEST(IdePodEndToEnd, RunStartsTheAutomaticCaptureAndResetClearsIt)
{
    TIdeBench b;
    b.OnPodSimDemo(
        [&](TMANForm &f) {
            MakeWithKind(b, f, "LogicAnalyzer1");
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
            TAnalyser &a = f.Analyser->A();
            // The IDE's capture runs with the target: its own Start is off.
            ASSERT_TRUE(a.IsLAAuto());
            ASSERT_FALSE(a.LARunning);

            RunAndPause(b, [&] { return SessionOf(f.Debug).Link()->ElapsedCounter > 0; });
            // The capture ended with the run and the poll read it back.
            ASSERT_TRUE(b.WaitFor([&] { return !a.LARunning && a.Capture.RecordCount > 2; }));
            std::vector<uint8_t> expected{0};
            for (const auto &[tick, value] : test::AnalyserSignal())
                expected.push_back(value);
            EXPECT_EQ(CapturedChanges(a), expected);

            // Reset on the pod empties the capture.
            f.ActionOf("ResetBtn")->trigger();
            EXPECT_EQ(a.Capture.RecordCount, 0);
            EXPECT_FALSE(f.Debug.Session().LinkDown());
            EXPECT_EQ(TMANForm::OffThreadWidgetCalls(), 0);
        },
        {"--signal", test::AnalyserSignalText()});
}

TEST(IdePodEndToEnd, RunStartsTheGeneratorAndResetRewindsIt)
{
    TIdeBench b;
    b.OnPodSimDemo([&](TMANForm &f) {
        MakeWithKind(b, f, "WaveGenerator1");
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        TAnalyser &a = f.Analyser->A();
        ASSERT_TRUE(a.IsWGAuto());
        // A pattern generated only while the target runs, stored with OK:
        // the dialog's Start is off then.
        bool startOff = false;
        {
            ScopedModalRunner runner([&](QDialog &d) {
                auto *g = dynamic_cast<TWGSet *>(&d);
                if (!g)
                    return int(QDialog::Rejected);
                if (!g->WGAuto->isChecked())
                    QTest::mouseClick(g->WGAuto, Qt::LeftButton);
                startOff = !g->StartBtn->isEnabled();
                g->LengthS->setText("20U");
                g->J3S[1]->setText("(H1UL1U)");
                QTest::mouseClick(g->OkBtn, Qt::LeftButton);
                return g->result();
            });
            f.ActionOf("TrigBtn")->trigger();
        }
        EXPECT_TRUE(startOff);
        ASSERT_FALSE(a.WGRunning);
        ASSERT_EQ(a.WGPosition, 0);

        // The generator plays while the target runs; the poll follows it.
        RunAndPause(b, [&] { return a.WGPosition != 0; });
        EXPECT_TRUE(a.WGRunning);

        // Reset on the pod: the generator back at its start.
        f.ActionOf("ResetBtn")->trigger();
        EXPECT_EQ(a.WGPosition, 0);
        EXPECT_FALSE(f.Debug.Session().LinkDown());
        EXPECT_EQ(TMANForm::OffThreadWidgetCalls(), 0);
    });
}

TEST(IdePodEndToEnd, ConnectShowsTheUpdateProgressAndTheInformationBox)
{
    TIdeBench b;
    // The pod carries the generator's images: the IDE's connect with the
    // timer kind reprograms the capture images, with its progress window.
    b.OnPodSimDemo(
        [&](TMANForm &f) {
            ASSERT_NE(f.InitForm, nullptr);
            const std::string caption = f.InitForm->windowTitle().toStdString();
            EXPECT_TRUE(caption == GetMessageText(1750, false) || caption == GetMessageText(1750, true)) << caption;
            EXPECT_GT(f.InitForm->ProgressBar->value(), 0);
            EXPECT_FALSE(f.InitForm->isVisible());

            // The information box: the hardware emulator, the model and the
            // pod's serial number (orlo-podsim's default 00012345h).
            ASSERT_EQ(b.AboutBoxes.size(), 1u);
            ExpectAboutBox(f, b.AboutBoxes[0], false, "00012345", b.StartedInChinese);
            EXPECT_TRUE(f.Copyright->isHidden());

            // The generator needs the pod's other images: choosing it
            // connects again, with the box once more (here in Chinese), and
            // brings up the generator's window.
            f.SetLanguage(true);
            f.findChild<QAction *>("WaveGenerator1")->trigger();
            ASSERT_FALSE(f.Debug.Session().LinkDown());
            ASSERT_EQ(b.AboutBoxes.size(), 2u);
            ExpectAboutBox(f, b.AboutBoxes[1], false, "00012345", true);
            ASSERT_TRUE(f.AnalyserWindow->Made());
            EXPECT_TRUE(f.AnalyserWindow->Form().isVisible());
            // Its title is the analyser's own, and a language round trip
            // gives it back the same (it took the IDE's hint, another text).
            const std::string title = f.AnalyserWindow->Form().windowTitle().toStdString();
            EXPECT_EQ(title, "波形发生器窗口   SN: 00012345");
            f.SetLanguage(false);
            EXPECT_EQ(f.AnalyserWindow->Form().windowTitle().toStdString(), "Orlo generator   SN: 00012345");
            f.SetLanguage(true);
            EXPECT_EQ(f.AnalyserWindow->Form().windowTitle().toStdString(), title);
            // Back to the timer kind: the connect hides the window and
            // leaves it hidden.
            f.SetLanguage(false);
            f.findChild<QAction *>("Timer2")->trigger();
            ASSERT_EQ(b.AboutBoxes.size(), 3u);
            ExpectAboutBox(f, b.AboutBoxes[2], false, "00012345");
            EXPECT_FALSE(f.AnalyserWindow->Form().isVisible());
        },
        {"--preload", "current-generator"});
}

TEST(IdePodEndToEnd, SimulatorConnectShowsTheSimulatorInformation)
{
    // The box speaks the language the program is started in (ORLO_LANG),
    // also where that is not the one it would take from its settings.
    for (const int chinese : {1, 0}) {
        TIdeBench b;
        b.startLanguage = chinese;
        TMANForm &f = b.Start(true, b.DemoProject());
        EXPECT_EQ(b.StartedInChinese, chinese == 1);
        ASSERT_EQ(b.AboutBoxes.size(), 1u);
        ExpectAboutBox(f, b.AboutBoxes[0], true, "", chinese == 1);
    }
}

// A prompt that notes, when the monitor download's steps are shown, whether
// the pod's port is free for the chip vendor's programming tool.
class StepsPrompt : public ScriptedPrompt {
public:
    explicit StepsPrompt(TPodLink &link) : link_(link) {}
    PromptButton Message(PromptKind kind, const std::string &caption, const std::string &text,
                         unsigned buttons) override
    {
        if (text.find("2. COM Port: ") != std::string::npos) {
            ++steps;
            portOpenDuringSteps = link_.PortOpen;
            searchBusyDuringSteps = link_.PortSearchBusy;
        }
        return ScriptedPrompt::Message(kind, caption, text, buttons);
    }
    int steps = 0;
    bool portOpenDuringSteps = true, searchBusyDuringSteps = false;

private:
    TPodLink &link_;
};

TEST(IdePodEndToEnd, MonitorDownloadShowsTheStepsWhileThePortIsFree)
{
    TIdeBench b;
    b.OnPodSimDemo([&](TMANForm &f) {
        TPodLink &link = *SessionOf(f.Debug).Link();
        StepsPrompt prompt(link);
        bool checked = false, connected = false, openAfter = false;
        {
            ScopedPrompt scoped(prompt);
            ScopedModalRunner runner([&](QDialog &d) {
                auto *dialog = qobject_cast<TPrjOptF *>(&d);
                if (!dialog)
                    return int(QDialog::Rejected);
                QObject::connect(dialog, &TPrjOptF::PodCheckDone, [&](bool c) {
                    checked = true;
                    connected = c;
                    openAfter = link.PortOpen;
                });
                dialog->BtnCPUOpt->click();
                EXPECT_TRUE(b.WaitFor([&] { return checked; }));
                dialog->reject();
                return dialog->result();
            });
            f.ActionOf("ComBtn")->trigger();
        }
        SetPrompt(&b.prompt);
        EXPECT_EQ(prompt.steps, 1);
        EXPECT_FALSE(prompt.portOpenDuringSteps);
        EXPECT_TRUE(prompt.searchBusyDuringSteps);
        ASSERT_TRUE(checked);
        EXPECT_TRUE(connected);
        EXPECT_TRUE(openAfter);
        EXPECT_FALSE(link.PortSearchBusy);
    });
}

// Status bar panel 0: "Time: " and the microseconds with thousands commas.
double StatusMicroseconds(TMANForm &f)
{
    std::string t = f.Panels[0]->text().toStdString();
    const size_t colon = t.find(':');
    std::string digits;
    for (char c : t.substr(colon == std::string::npos ? 0 : colon + 1))
        if ((c >= '0' && c <= '9') || c == '.')
            digits += c;
    return digits.empty() ? -1.0 : std::stod(digits);
}

// A delay loop of 5 x 131843 machine cycles after 3 of LJMP and MOV, then a
// line to stop at.
const char *const DelaySource = R"(        ORG     0
        LJMP    START
        ORG     100H
START:  MOV     R5,#5
L3:     MOV     R6,#0
L2:     MOV     R7,#0
L1:     DJNZ    R7,L1
        DJNZ    R6,L2
        DJNZ    R5,L3
DONE:   SJMP    DONE
        END
)";

TEST(IdePodEndToEnd, ARunOfSixtySecondsShowsSixtySeconds)
{
    TIdeBench b;
    // The pod's run timer counts 92 times as fast: the loop's 0.715 s at
    // the project's crystal (11.0592 MHz, which the pod clocks the chip
    // with; 12 clocks a machine cycle) show as 65.8 s, past the 42.9 s of
    // the timer's low word.
    constexpr int Scale = 92;
    b.OnPodSim(
        [&] {
            std::string error;
            const std::string project =
                WriteAsmProject((b.dir / "delay").string(), "DELAY.PRJ", "DELAY.ASM", DelaySource, error);
            ASSERT_FALSE(project.empty()) << error;
            TMANForm &f = b.Start(false, project);
            ASSERT_FALSE(f.Debug.Session().LinkDown()) << "the pod did not answer";
            ASSERT_TRUE(b.Make());
            f.OpenSource(f.Project.ProjectDir + "DELAY.ASM", 10, 1, -1);
            const int before = f.RefreshCount();
            f.RuntoCursor1Click();
            ASSERT_TRUE(b.WaitForStop(before));
            ASSERT_EQ(f.Debug.State().TargetPC, 0x010Cu);
            const double cycles = 2 + 1 + 5.0 * 131843; // LJMP, MOV R5 and the loops
            const double expected = cycles * 12 / 11.0592 * Scale;
            const double shown = StatusMicroseconds(f);
            EXPECT_NEAR(shown, expected, expected * 0.005) << f.Panels[0]->text().toStdString();
            EXPECT_GT(shown, 65e6);
        },
        {"--run-timer-scale", std::to_string(Scale)});
}

TEST(IdePodEndToEnd, TheChipKeepsToItsClockInRealTime)
{
    TIdeBench b;
    b.OnPodSimDemo(
        [&](TMANForm &f) {
            ASSERT_TRUE(b.Make());
            const auto start = std::chrono::steady_clock::now();
            auto wall = [&] {
                return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
            };
            // At least a second of the machine's time.
            RunAndPause(b, [&] { return wall() > 1.2e6; });
            const double shown = StatusMicroseconds(f), took = wall();
            // Never ahead of the clock; behind it only as far as a busy
            // machine holds the chip back (beside two suites at once on 8
            // cores, the chip had run 0.37 s in 1.2 s): a chip held back ten
            // times over is a fault of its pacing, not of the machine.
            EXPECT_LT(shown, took * 1.03) << shown << " us shown after " << took << " us";
            EXPECT_GT(shown, took * 0.1) << shown << " us shown after " << took << " us";
        },
        {"--clock", "real"});
}

} // namespace
} // namespace orlo
