// The pod's extra functions inside the IDE against orlo-podsim: the
// program-kind dialog and drop-down show what the connected pod offers, the
// logic analyser kind is chosen, the analyser window opens from the tool
// bar, the trigger dialog starts a capture that the main window's analyser
// poll reads back while the event loop runs; then the signal generator kind
// plays a pattern; a capture ends and is read back with the window never
// made. And the options dialog's pod check on the IDE's own link while
// the analyser's window polls.
#include "IdeBench.h"
#include "support/AnalyserSignal.h"
#include "analyser/core/AnalyserState.h"
#include "analyser/forms/AnalyserDialogs.h"
#include "analyser/forms/LAForm.h"
#include "common/forms/ModalRunner.h"
#include "ide/forms/MainAnalyser.h"
#include "builder/forms/ProjectOptionsDialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

namespace orlo {
namespace {

using test::TIdeBench;

TEST(IdeAnalyserEndToEnd, KindsCaptureAndGeneratorOnPodSim)
{
    TIdeBench b;
    b.OnPodSimDemo(
        [&](TMANForm &f) {
            ASSERT_NE(f.Analyser, nullptr);

            // The drop-down offers what the pod has: all but the tracer.
            emit f.findChild<QMenu *>("ToolSetMenu")->aboutToShow();
            const std::pair<const char *, bool> offered[] = {
                {"Timer2", true}, {"Tracer1", false}, {"LogicAnalyzer1", true}, {"WaveGenerator1", true}};
            for (const auto &[name, enabled] : offered)
                EXPECT_EQ(f.findChild<QAction *>(name)->isEnabled(), enabled) << name;

            // The kind dialog: only the tracer carries the not-supported
            // suffix; the logic analyser is chosen.
            std::vector<std::string> items;
            {
                ScopedModalRunner runner([&](QDialog &d) {
                    auto *dialog = qobject_cast<TLASetF *>(&d);
                    if (!dialog)
                        return int(QDialog::Rejected);
                    for (auto *i : dialog->Items)
                        items.push_back(i->text().toStdString());
                    dialog->Select(2);
                    return int(QDialog::Accepted);
                });
                f.ActionOf("LASetBtn")->trigger();
            }
            ASSERT_EQ(items.size(), 4u);
            EXPECT_EQ(items[1].find("not support") != std::string::npos, true) << items[1];
            for (size_t k : {0u, 2u, 3u})
                EXPECT_EQ(items[k].find("not support"), std::string::npos) << items[k];
            EXPECT_EQ(f.Common().DesktopSettings.LAKind, TLAKind::Analyser);
            EXPECT_EQ(f.Analyser->A().LAKind, TLAKind::Analyser);
            EXPECT_EQ(f.ActionOf("LASetBtn")->property("Image").toInt(), 9);
            ASSERT_FALSE(f.Debug.Session().LinkDown());

            // The window from the tool bar; the pod is polled for it.
            f.ActionOf("LWBtn")->trigger();
            TLAForm &w = f.AnalyserWindow->Form();
            EXPECT_TRUE(w.isVisible());
            ASSERT_TRUE(b.WaitFor([&] { return f.Analyser->Program().PodConnected; }));

            // The trigger dialog's Start: the capture runs on the pod and the
            // poll reads it back while the IDE's event loop runs.
            {
                ScopedModalRunner runner([&](QDialog &d) {
                    auto *t = dynamic_cast<TFLASet *>(&d);
                    if (!t)
                        return int(QDialog::Rejected);
                    // The IDE's dialog opens in the automatic mode; the
                    // user's mode enables Start and the trigger position.
                    QTest::mouseClick(t->TriggerModeItems[1], Qt::LeftButton);
                    EXPECT_TRUE(t->StartBtn->isEnabled());
                    t->TrackBar1->setValue(15);
                    QTest::mouseClick(t->StartBtn, Qt::LeftButton);
                    return t->result();
                });
                f.ActionOf("TrigBtn")->trigger();
            }
            TAnalyser &a = f.Analyser->A();
            ASSERT_TRUE(a.LARunning);
            ASSERT_TRUE(b.WaitFor([&] { return !a.LARunning; }));
            const auto signal = test::AnalyserSignal();
            ASSERT_EQ(a.Capture.RecordCount, 256);
            EXPECT_EQ(a.Capture.Records[0].Value, 0u);
            for (size_t k = 0; k + 1 < signal.size(); ++k) {
                EXPECT_EQ(a.Capture.Records[k + 1].Value, signal[k].second) << k;
                EXPECT_EQ(a.Capture.Records[k + 1].Duration, int64_t(signal[k + 1].first - signal[k].first)) << k;
            }

            // The generator kind from the drop-down: TrigBtn opens its
            // settings, Start downloads the pattern and the pod plays it.
            f.findChild<QAction *>("WaveGenerator1")->trigger();
            EXPECT_EQ(f.Common().DesktopSettings.LAKind, TLAKind::Generator);
            EXPECT_EQ(f.ActionOf("LWBtn")->toolTip().toStdString(), "Orlo generator");
            ASSERT_FALSE(f.Debug.Session().LinkDown());
            ASSERT_TRUE(b.WaitFor([&] { return f.Analyser->Program().PodConnected; }));
            {
                ScopedModalRunner runner([&](QDialog &d) {
                    auto *g = dynamic_cast<TWGSet *>(&d);
                    if (!g)
                        return int(QDialog::Rejected);
                    g->LengthS->setText("20U");
                    g->J3S[1]->setText("(H1UL1U)");
                    QTest::mouseClick(g->StartBtn, Qt::LeftButton);
                    return g->result();
                });
                f.ActionOf("TrigBtn")->trigger();
            }
            EXPECT_TRUE(a.WGRunning);
            EXPECT_GT(a.Capture.RecordCount, 2);
            // The poll follows the pod's position.
            ASSERT_TRUE(b.WaitFor([&] { return a.WGPosition != 0; }));
            w.bStopLAClick();
            EXPECT_FALSE(a.WGRunning);
            EXPECT_EQ(TMANForm::OffThreadWidgetCalls(), 0);
        },
        {"--signal", test::AnalyserSignalText()});
}

// The main window polls the analyser whether its window is shown or not: a
// capture started with the window closed ends and is read back; the timer
// kind is never polled.
TEST(IdeAnalyserEndToEnd, TheMainWindowPollsWithoutTheAnalyserWindow)
{
    TIdeBench b;
    b.OnPodSimDemo(
        [&](TMANForm &f) {
            ASSERT_NE(f.Analyser, nullptr);
            TAnalyser &a = f.Analyser->A();

            // The timer kind: the poll leaves the pod alone.
            f.findChild<QAction *>("Timer2")->trigger();
            ASSERT_EQ(f.Common().DesktopSettings.LAKind, TLAKind::Timer);
            f.Analyser->Program().PodConnected = false;
            EXPECT_EQ(f.Analyser->Poll(), 200);
            EXPECT_FALSE(f.Analyser->Program().PodConnected);

            f.findChild<QAction *>("LogicAnalyzer1")->trigger();
            ASSERT_FALSE(f.Debug.Session().LinkDown());
            ASSERT_TRUE(b.WaitFor([&] { return f.Analyser->Program().PodConnected; }));
            // The kind comes with its window; the user closes it.
            ASSERT_TRUE(f.AnalyserWindow->Made());
            EXPECT_TRUE(f.AnalyserWindow->Form().isVisible());
            f.AnalyserWindow->Form().close();
            // A capture in the user's mode (not while the target runs).
            a.LAControl &= uint8_t(~0x08);
            a.StartLA();
            ASSERT_TRUE(a.LARunning);
            ASSERT_TRUE(b.WaitFor([&] { return !a.LARunning; }));
            // The pod's square wave on channel 7 was read back.
            ASSERT_GT(a.Capture.RecordCount, 2);
            bool high = false, low = false;
            for (int k = 0; k < a.Capture.RecordCount; ++k) {
                high = high || (a.Capture.Records[k].Value & 0x80);
                low = low || !(a.Capture.Records[k].Value & 0x80);
            }
            EXPECT_TRUE(high && low);
            EXPECT_FALSE(f.AnalyserWindow->Form().isVisible());
            EXPECT_EQ(TMANForm::OffThreadWidgetCalls(), 0);
        },
        {"--signal", test::AnalyserSignalText()});
}

TEST(IdeOptionsEndToEnd, PodCheckOnTheIdesLinkWhileTheAnalyserPolls)
{
    TIdeBench b;
    b.OnPodSimDemo([&](TMANForm &f) {
        f.findChild<QAction *>("LogicAnalyzer1")->trigger();
        f.ActionOf("LWBtn")->trigger();
        ASSERT_TRUE(b.WaitFor([&] { return f.Analyser->Program().PodConnected; }));

        bool checked = false, connected = false, pausedDuring = false, responsive = false;
        {
            ScopedModalRunner runner([&](QDialog &d) {
                auto *dialog = qobject_cast<TPrjOptF *>(&d);
                if (!dialog)
                    return int(QDialog::Rejected);
                QObject::connect(dialog, &TPrjOptF::PodCheckDone, [&](bool c) {
                    checked = true;
                    connected = c;
                });
                pausedDuring = f.OptionsDialogOpen();
                dialog->BtnCPUOpt->click();
                EXPECT_TRUE(b.WaitFor([&] { return checked; }));
                // The check ran on the user-interface thread; the dialog
                // takes input again after it.
                responsive = dialog->ProjectOption->isEnabled() && !dialog->PodCheckRunning();
                dialog->accept();
                return dialog->result();
            });
            f.ProjectOptionsClick();
        }
        EXPECT_TRUE(pausedDuring);
        EXPECT_FALSE(f.OptionsDialogOpen());
        EXPECT_TRUE(checked);
        EXPECT_TRUE(connected);
        EXPECT_TRUE(responsive);
        // The steps box named the pod's port; OK reconnected the emulator.
        bool steps = false;
        for (const auto &r : b.prompt.records)
            steps = steps || r.text.find("2. COM Port: ") != std::string::npos;
        EXPECT_TRUE(steps);
        EXPECT_FALSE(f.Debug.Session().LinkDown());
        ASSERT_TRUE(b.WaitFor([&] { return f.Analyser->Program().PodConnected; }));
    });
}

} // namespace
} // namespace orlo
