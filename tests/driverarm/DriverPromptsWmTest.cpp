// The driver libraries' prompts as the user meets them in the host under a
// window manager: every kind of question opens its window (the port chooser
// as its own dialog) and gives its answer back; the ARM library's analyser
// window, closed after a capture that was never saved, only hides and
// keeps it; the host's end asks Save or Discard in a box, and each answer
// does what it says.
#include "analyser/forms/LAForm.h"
#include "common/forms/QtTranslations.h"
#include "driver51/DriverFrame.h"
#include "driver51/forms/DriverForms.h"
#include "driverarm/ArmMessages.h"
#include "driverarm/VskArmDriver.h"
#include "driverarm/forms/SetOptForms.h"
#include "support/PromptWindows.h"
#include "support/TestSupport.h"
#include "support/WindowInFront.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>

namespace orlo {
namespace {

using driver::DriverPrompt;

TEST(DriverPromptsWm, TheLibrarysPromptShowsEveryQuestionInAWindow)
{
    ASSERT_FALSE(driver::TDriverFrame::HasSink());
    test::ExpectEveryQuestionInAWindow(DriverPrompt(), "vsk-prompt");
    test::ExpectThePortChooser(DriverPrompt());
}

// The ARM library's analyser window, made as the library makes it once the
// host has a QApplication.
TLAForm &ArmAnalyserWindow()
{
    driver::TVskArmDriver &d = driver::VskArmDriver();
    static const bool installed = [&] {
        driver::InstallSetOptForms(d);
        driver::TDriverFrame::EnsureForms();
        return true;
    }();
    (void)installed;
    auto *form = qobject_cast<TLAForm *>(driver::AnalyserWindow());
    EXPECT_NE(form, nullptr);
    return *form;
}

// A capture of three records, never saved, in the analyser's state.
void TakeACapture(TAnalyser &a)
{
    a.LAKind = TLAKind::Analyser;
    for (int i = 0; i < 3; ++i)
        a.Capture.Records[size_t(i)] = {uint32_t(i % 2 ? 0x00 : 0x80), 0, int64_t(100 * (i + 1))};
    a.Capture.RecordCount = 3;
    a.Capture.TotalTime = a.SumDurations(3);
    a.CaptureUnsaved = true;
}

// The user's close of the analyser window (from the window manager) only
// hides it: the capture stays in it, still to be saved, and nothing is
// asked.
TEST(DriverPromptsWm, ClosingTheAnalyserWindowHidesItAndKeepsTheCapture)
{
    TLAForm &form = ArmAnalyserWindow();
    TAnalyser &a = driver::VskArmDriver().Analyser.A;
    TakeACapture(a);
    ASSERT_TRUE(test::ShowFramed(form));
    ASSERT_TRUE(test::Activate(form));
    bool asked = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            asked = true;
            box->done(QMessageBox::Cancel);
        }
    });
    poll.start(20);
    EXPECT_TRUE(test::CloseFromTheWindowManager(form, [&] { return asked || !form.isVisible(); }));
    EXPECT_TRUE(test::RunEventsUntil([&] { return asked || !form.isVisible(); }, 120000));
    poll.stop();
    EXPECT_FALSE(asked) << "a close that only hides asked about the capture";
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(a.Capture.RecordCount, 3);
    EXPECT_TRUE(a.CaptureUnsaved);
}

// The host's end (its QApplication's loop ends) is where the capture would
// be lost: a box asks Save or Discard. Discard drops the capture from the
// window; Save writes it (its file dialog answered).
TEST(DriverPromptsWm, TheHostsEndAsksAboutAnUnsavedCaptureInABox)
{
    struct Case {
        bool zh;
        const char *button; // Save or Discard
        bool saved;
    };
    const Case cases[] = {{false, "Discard", false}, {false, "Save", true}, {true, "Save", true}};
    ArmAnalyserWindow();
    TAnalyser &a = driver::VskArmDriver().Analyser.A;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.zh ? "zh " : "en ") + c.button);
        ASSERT_TRUE(UseQtTranslations(c.zh));
        test::TempDir dir;
        a.UseChinese = c.zh;
        TakeACapture(a);
        const std::filesystem::path file = dir / "capture.LA";
        const QString button =
            QString::fromStdString(driver::arm::AnalyserWindowText(c.saved ? 1920 : 1921, c.zh));
        test::TCloseSeen seen;
        {
            test::TBoxAndFileAnswers answer(button, {file}, QString("vskarm-host-end-capture-") + (c.zh ? "zh" : "en"));
            // The host ends: its loop quits, and the library hears of it.
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            QApplication::exec();
            seen = answer.seen;
        }
        EXPECT_EQ(seen.boxText, driver::arm::AnalyserWindowText(1919, c.zh));
        EXPECT_EQ(seen.clicked.empty(), false);
        EXPECT_EQ(std::filesystem::exists(file), c.saved);
        EXPECT_EQ(!seen.fileDialog.empty(), c.saved);
        EXPECT_FALSE(a.CaptureUnsaved);
        // Discarded: gone from the window (blank records); saved: still shown.
        EXPECT_EQ(a.Capture.Records[0].Duration, c.saved ? 100 : 0x7FFFF);
    }
    a.UseChinese = false;
    UseQtTranslations(false);
}

} // namespace
} // namespace orlo
