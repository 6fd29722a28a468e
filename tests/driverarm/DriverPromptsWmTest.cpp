// The driver libraries' prompts as the user meets them in the host under a
// window manager: every kind of question opens its window (the port chooser
// as its own dialog) and gives its answer back; the ARM library's analyser
// window, closed after a capture that was never saved, asks Save, Discard
// or Cancel in a box, and each answer does what it says.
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

TEST(DriverPromptsWm, TheArmAnalyserWindowAsksAboutAnUnsavedCaptureInABox)
{
    struct Case {
        bool zh;
        const char *button; // Save, Discard or Cancel
        bool closed, saved;
    };
    const Case cases[] = {
        {false, "Cancel", false, false}, {false, "Discard", true, false}, {false, "Save", true, true},
        {true, "Save", true, true},
    };
    TLAForm &form = ArmAnalyserWindow();
    TAnalyser &a = driver::VskArmDriver().Analyser.A;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.zh ? "zh " : "en ") + c.button);
        ASSERT_TRUE(UseQtTranslations(c.zh));
        test::TempDir dir;
        a.UseChinese = c.zh;
        a.LAKind = TLAKind::Analyser;
        // A capture of three records, never saved.
        for (int i = 0; i < 3; ++i)
            a.Capture.Records[size_t(i)] = {uint32_t(i % 2 ? 0x00 : 0x80), 0, int64_t(100 * (i + 1))};
        a.Capture.RecordCount = 3;
        a.Capture.TotalTime = a.SumDurations(3);
        a.CaptureUnsaved = true;
        // (The window was shown and hidden for the case before.)
        ASSERT_TRUE(test::ShowFramed(form));
        ASSERT_TRUE(test::Activate(form));

        const std::filesystem::path file = dir / "capture.LA";
        const uint16_t number = std::string(c.button) == "Save" ? 1920 : std::string(c.button) == "Discard" ? 1921 : 139;
        const QString button = QString::fromStdString(driver::arm::AnalyserWindowText(number, c.zh));
        const test::TCloseSeen seen =
            test::CloseAndAnswerTheBox(form, button, file, QString("vskarm-close-capture-") + (c.zh ? "zh" : "en"));
        EXPECT_EQ(seen.boxText, driver::arm::AnalyserWindowText(1919, c.zh));
        EXPECT_EQ(form.isVisible(), !c.closed);
        EXPECT_EQ(std::filesystem::exists(file), c.saved);
        EXPECT_EQ(!seen.fileDialog.empty(), c.saved);
        EXPECT_EQ(a.CaptureUnsaved, !c.closed);
        form.hide();
    }
    a.UseChinese = false;
    UseQtTranslations(false);
}

} // namespace
} // namespace orlo
