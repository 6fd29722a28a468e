// The trigger, generator and serial frame dialogs over their models.
#include "analyser/forms/AnalyserDialogs.h"
#include "analyser/forms/LAForm.h"
#include "common/Prompt.h"
#include "common/forms/QtPrompt.h"
#include "tessio/FakeSession.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>

namespace orlo {
namespace {

using test::FakeSession;

// While scoped lives, the dialogs' prompts go to prompt.records instead of the screen; the
// analyser is started before Fill so the dialog shows its settings.
struct TriggerFixture : ::testing::Test {
    TAnalyser a{THostProfile::For(AnalyserHost::Tessio)};
    TFLASet dialog{a};
    ScriptedPrompt prompt;
    ScopedPrompt scoped{prompt};

    TriggerFixture()
    {
        a.StartUp(TLAKind::Analyser);
        dialog.Fill();
        dialog.show();
    }
    // Finds a button by its object name, as in channel 5 with code 'D' giving "LA5D"; null when
    // there is none.
    QToolButton *Button(int channel, char code)
    {
        return dialog.findChild<QToolButton *>(QString("LA%1%2").arg(channel).arg(QChar(code)));
    }
    // The pressed buttons, channel by channel in the order L, U, H, D, each as "<channel><code> ":
    // "2H 6L " for example, empty when none is pressed.
    std::string Down()
    {
        std::string s;
        for (int n = 0; n < 8; ++n)
            for (char c : {'L', 'U', 'H', 'D'})
                if (Button(n, c)->isChecked())
                    s += std::to_string(n) + c + " ";
        return s;
    }
};

TEST_F(TriggerFixture, DefaultsOpenWithEverythingUp)
{
    EXPECT_EQ(Down(), "");
    for (int n = 0; n < 8; ++n)
        EXPECT_TRUE(dialog.LAPS[n]->isChecked());
    EXPECT_EQ(dialog.STriggerCounter->text().toStdString(), "1");
    EXPECT_EQ(dialog.TrackBar1->value(), 8);
    EXPECT_FALSE(dialog.TriggerMode->isVisible());
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Trigger Setting");
    EXPECT_TRUE(dialog.StartBtn->isEnabled());
}

TEST_F(TriggerFixture, ButtonRules)
{
    struct Step {
        int channel;
        char code;
        const char *down;
    };
    // The steps run one after another, each expected state following all the clicks before it. An
    // edge (U or D) is held by one channel at most, so a new edge replaces the old one; a level (L
    // or H) is one per channel; an edge on channel 6 replaces that channel's level but keeps
    // channel 2's.
    const Step steps[] = {
        {5, 'D', "5D "},
        {3, 'U', "3U "},    // one edge over all channels
        {3, 'U', ""},       // a down button goes up again
        {2, 'L', "2L "},
        {2, 'H', "2H "},    // one button per channel
        {6, 'L', "2H 6L "}, // levels on several channels
        {6, 'D', "2H 6D "},
        {1, 'U', "1U 2H "},
    };
    for (const Step &s : steps) {
        QTest::mouseClick(Button(s.channel, s.code), Qt::LeftButton);
        EXPECT_EQ(Down(), s.down) << s.channel << s.code;
    }
}

// The edge ends on channel 3 (5D is replaced by 3U), giving EdgeMask 0x08; channel 4 high gives
// level bit 0x10, and channel 6's low level goes with its box. A count of 3 is stored as 2.
TEST_F(TriggerFixture, OkStoresTheButtonsCountAndSlider)
{
    QTest::mouseClick(Button(5, 'D'), Qt::LeftButton);
    QTest::mouseClick(Button(3, 'U'), Qt::LeftButton);
    QTest::mouseClick(Button(4, 'H'), Qt::LeftButton);
    QTest::mouseClick(Button(6, 'L'), Qt::LeftButton);
    dialog.LAPS[6]->setChecked(false);
    dialog.STriggerCounter->setText("3");
    dialog.TrackBar1->setValue(16);
    QTest::mouseClick(dialog.OkBtn, Qt::LeftButton);
    EXPECT_EQ(dialog.Outcome, TDialogOutcome::Ok);
    EXPECT_EQ(a.Trigger.EdgeMask, 0x08);
    EXPECT_TRUE(a.LAControl & 0x20);
    EXPECT_TRUE(a.LAControl & 0x10);
    EXPECT_FALSE(a.LAControl & 0x08);
    EXPECT_EQ(a.Trigger.LevelMask, 0x10); // channel 6's level dropped with its box
    EXPECT_EQ(a.Trigger.LevelValues & 0x10, 0x10);
    EXPECT_EQ(a.Trigger.CounterLo, 2);
    EXPECT_EQ(a.Trigger.PositionLo, 0);
    EXPECT_EQ(a.Trigger.PositionHi, 0);
}

// A count that is not a number is reset to 1 and accepted; 70000 is refused with an error and
// leaves the stored trigger bytes as they were.
TEST_F(TriggerFixture, CountRules)
{
    dialog.STriggerCounter->setText("abc");
    QTest::mouseClick(dialog.OkBtn, Qt::LeftButton);
    EXPECT_EQ(dialog.STriggerCounter->text().toStdString(), "1");
    EXPECT_EQ(dialog.Outcome, TDialogOutcome::Ok);

    TFLASet second(a);
    second.Fill();
    second.STriggerCounter->setText("70000");
    const auto before = a.Trigger.Bytes();
    QTest::mouseClick(second.OkBtn, Qt::LeftButton);
    EXPECT_EQ(second.Outcome, TDialogOutcome::Cancelled);
    ASSERT_EQ(prompt.records.size(), 1u);
    EXPECT_EQ(prompt.records[0].text, "Error: Event CNT");
    EXPECT_EQ(a.Trigger.Bytes(), before);
}

// The analyser window, from which the trigger dialog opens.
struct TriggerFromWindow : ::testing::Test {
    TAnalyser a{THostProfile::For(AnalyserHost::Tessio)};
    // The comma operator runs StartUp while the members are initialised, so the analyser is
    // started before the session, the program and the form are built from it.
    bool started = (a.StartUp(TLAKind::Analyser), true);
    FakeSession session;
    TAnalyserProgram program{a, session};
    TLAForm form{program};
};

TEST_F(TriggerFromWindow, StartWritesTheControlAndStartsACapture)
{
    // The runner takes the place of running the dialog: it clicks Start and returns the result
    // without any event loop.
    form.Runner = [](QDialog &d) {
        auto &t = dynamic_cast<TFLASet &>(d);
        QTest::mouseClick(t.StartBtn, Qt::LeftButton);
        return t.result();
    };
    session.pod.log.clear();
    form.bSetLAClick();
    ASSERT_GE(session.pod.log.size(), 3u);
    EXPECT_EQ(session.pod.log[0], "W4=16"); // OK's write: armed, nothing else
    EXPECT_TRUE(a.LARunning);
    EXPECT_FALSE(form.ToolBar1->bRunLA->isEnabled());
}

// The error box of a dialog opens in front of the dialog (which stays on
// top) and blocks it, instead of opening behind it.
TEST_F(TriggerFromWindow, ErrorBoxOpensInFrontOfTheDialog)
{
    // The first zero timer sets a bad count and queues a second one, then clicks OK; the error box
    // runs its own event loop, inside which the second timer finds it as the active modal widget,
    // records its owner, modality, flags and text, and accepts it. Rejecting then ends the
    // dialog's exec. If no box is found, text stays empty and the test fails.
    form.show();
    TQtPrompt boxes(&form);
    ScopedPrompt scoped(boxes);
    QDialog *dialog = nullptr;
    QWidget *owner = nullptr;
    bool modal = false, onTop = false;
    std::string text;
    form.Runner = [&](QDialog &d) {
        dialog = &d;
        QTimer::singleShot(0, [&] {
            auto &t = dynamic_cast<TFLASet &>(d);
            t.STriggerCounter->setText("70000");
            QTimer::singleShot(0, [&] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                if (!box)
                    return;
                owner = box->parentWidget();
                modal = box->isModal();
                onTop = box->windowFlags() & Qt::WindowStaysOnTopHint;
                text = box->text().toStdString();
                box->accept();
            });
            QTest::mouseClick(t.OkBtn, Qt::LeftButton);
            t.reject();
        });
        return d.exec();
    };
    form.bSetLAClick();
    EXPECT_EQ(text, "Error: Event CNT");
    EXPECT_EQ(owner, dialog);
    EXPECT_TRUE(modal);
    EXPECT_TRUE(onTop);
}

// The program and the form are held by pointer so that they are built in the constructor body,
// after StartUp has made the analyser a generator.
struct GeneratorFixture : ::testing::Test {
    TAnalyser a{THostProfile::For(AnalyserHost::Tessio)};
    FakeSession session;
    std::unique_ptr<TAnalyserProgram> program;
    std::unique_ptr<TLAForm> form;
    ScriptedPrompt prompt;
    ScopedPrompt scoped{prompt};

    GeneratorFixture()
    {
        a.StartUp(TLAKind::Generator);
        program = std::make_unique<TAnalyserProgram>(a, session);
        form = std::make_unique<TLAForm>(*program);
    }
};

// With 1U = 200: pin 0 is high for 1U, pin 1 for 2U, so 0 to 1U gives value 0x03, 1U to 2U gives
// 0x02, and 2U to 4U gives 0x00 lasting 400: three records. OK downloads without running the
// generator.
TEST_F(GeneratorFixture, OkCompilesMergesAndDownloads)
{
    form->Runner = [](QDialog &d) {
        auto &w = dynamic_cast<TWGSet &>(d);
        w.LengthS->setText("4U");
        w.J3S[0]->setText("H1UL1U");
        w.J3S[1]->setText("H2UL2U");
        for (int n = 2; n < 8; ++n)
            w.J3S[n]->setText("L");
        QTest::mouseClick(w.OkBtn, Qt::LeftButton);
        return w.result();
    };
    form->bSetLAClick();
    ASSERT_EQ(a.Capture.RecordCount, 3);
    EXPECT_EQ(a.Capture.Records[0].Value, 0x03u);
    EXPECT_EQ(a.Capture.Records[0].Duration, 200);
    EXPECT_EQ(a.Capture.Records[1].Value, 0x02u);
    EXPECT_EQ(a.Capture.Records[2].Duration, 400);
    EXPECT_EQ(a.WGPins[0].Script, "H1UL1U");
    EXPECT_EQ(session.pod.generatorBlocks.size(), 16u); // 4096 records in blocks of 256
    EXPECT_FALSE(a.WGRunning);
}

// The runner returns Rejected itself, because the bad script leaves the dialog open after OK;
// nothing is compiled into the capture or downloaded.
TEST_F(GeneratorFixture, AScriptErrorKeepsTheDialogOpenAndChangesNothing)
{
    bool stillOpen = false;
    form->Runner = [&](QDialog &d) {
        auto &w = dynamic_cast<TWGSet &>(d);
        w.J3S[0]->setText("H7N");
        QTest::mouseClick(w.OkBtn, Qt::LeftButton);
        stillOpen = w.result() != QDialog::Accepted;
        return int(QDialog::Rejected);
    };
    const int64_t before = a.Capture.RecordCount;
    form->bSetLAClick();
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(prompt.records.size(), 1u);
    EXPECT_EQ(prompt.records[0].text, "WGPOD.0 Error: Can not express by current time base");
    EXPECT_EQ(a.Capture.RecordCount, before);
    EXPECT_TRUE(session.pod.generatorBlocks.empty());
}

// Start must write register 4 with bit 0x10 cleared and 0x02 set before the write of the final
// control, and then swap the Run and Stop buttons.
TEST_F(GeneratorFixture, StartResetsWhenThePodAsksAndRuns)
{
    session.pod.regReplies = {0x01, 0x02};
    form->Runner = [](QDialog &d) {
        auto &w = dynamic_cast<TWGSet &>(d);
        w.LengthS->setText("4U");
        w.J3S[0]->setText("H1UL1U");
        QTest::mouseClick(w.StartBtn, Qt::LeftButton);
        return w.result();
    };
    form->bSetLAClick();
    EXPECT_TRUE(a.WGRunning);
    EXPECT_TRUE(a.WGControl & 0x10);
    const auto &log = session.pod.log;
    const auto reset = std::find(log.begin(), log.end(), "W4=" + std::to_string((a.WGControl & ~0x10) | 0x02));
    const auto run = std::find(log.begin(), log.end(), "W4=" + std::to_string(a.WGControl));
    EXPECT_NE(reset, log.end());
    EXPECT_NE(run, log.end());
    EXPECT_LT(reset, run);
    EXPECT_FALSE(form->ToolBar1->bRunLA->isEnabled());
    EXPECT_TRUE(form->ToolBar1->bStopLA->isEnabled());
}

TEST_F(GeneratorFixture, SerialFrameDialog)
{
    struct Case {
        const char *baud, *data;
        bool ok;
        const char *error;
        uint32_t bitTime;
    };
    // 115200 baud gives 1,000,000,000 / 115200 = 8680.55, stored as 8680; every failing case
    // leaves the bit time of the reset settings, the same 104166 that "00" gives.
    const Case cases[] = {
        {"115200", "8 bits", true, "", 8680},
        {"00", "7 bits", true, "", 104166},
        {"0", "8 bits", false, "Error: Baudrate", 104166},
        {"9600", "7", false, "Error: Data bits", 104166},
    };
    for (const Case &c : cases) {
        a.Serial = TSerialSettings{};
        prompt.records.clear();
        TWG232 d(a);
        d.Fill();
        d.SBaudrate->setEditText(c.baud);
        d.SData->setEditText(c.data);
        EXPECT_EQ(d.OkBtnClick(), c.ok) << c.baud << " " << c.data;
        EXPECT_EQ(a.Serial.BitTimeNs, c.bitTime) << c.baud;
        if (!c.ok) {
            ASSERT_EQ(prompt.records.size(), 1u);
            EXPECT_EQ(prompt.records[0].text, c.error);
        }
    }
    // A stored value out of range shows and stores the default.
    a.Serial.EightBits = 2;
    TWG232 d(a);
    d.Fill();
    EXPECT_EQ(d.SData->currentText().toStdString(), "8 bits");
    EXPECT_EQ(a.Serial.EightBits, 1);
}

} // namespace
} // namespace orlo
