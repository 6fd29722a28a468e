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
#include "support/XDoTool.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTest>
#include <QElapsedTimer>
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
    test::TempDir dir;
    EXPECT_EQ(test::AskThroughWindows(DriverPrompt(), test::TQuestion::Choose, "Select PORT", dir.path()).windowClass,
              "orlo::TCOMF");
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
        a.LAKind = 2;
        // A capture of three records, never saved.
        for (int i = 0; i < 3; ++i)
            a.Capture.Records[size_t(i)] = {uint32_t(i % 2 ? 0x00 : 0x80), 0, int64_t(100 * (i + 1))};
        a.Capture.RecordCount = 3;
        a.Capture.TotalTime = a.SumDurations(3);
        a.CaptureUnsaved = true;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, 60000));
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &form; }, 60000));

        const std::filesystem::path file = dir / "capture.LA";
        const uint16_t number = std::string(c.button) == "Save" ? 1920 : std::string(c.button) == "Discard" ? 1921 : 139;
        const QString button = QString::fromStdString(driver::arm::AnalyserWindowText(number, c.zh));
        std::string boxText, clicked, fileDialog;
        QElapsedTimer shown;
        shown.start();
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget *w = QApplication::activeModalWidget();
            // The box framed and given the focus; a window manager that is slow to
            // hand the focus over on a busy machine gets a minute, then the box is
            // answered all the same (it is modal: nothing else can close it).
            if (!w || !w->isVisible())
                return;
            if ((!test::FramedByTheWindowManager(*w) || QApplication::activeWindow() != w) && shown.elapsed() < 60000)
                return;
            if (auto *box = qobject_cast<QMessageBox *>(w)) {
                if (!clicked.empty())
                    return;
                boxText = box->text().toStdString();
                const QByteArray shots = qgetenv("ORLO_SCREENSHOT_DIR");
                if (!shots.isEmpty()) {
                    const QRect frame = test::WindowFrame(*box);
                    QGuiApplication::primaryScreen()
                        ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                        .save(QString::fromLocal8Bit(shots) + "/vskarm-close-capture-" + (c.zh ? "zh" : "en") + ".png");
                }
                if (QAbstractButton *b = test::ButtonReading(*box, button)) {
                    clicked = b->text().toStdString();
                    b->click();
                }
            } else if (auto *files = qobject_cast<QFileDialog *>(w)) {
                fileDialog = files->windowTitle().toStdString();
                test::AnswerFileDialog(*files, file);
            }
        });
        poll.start(20);
        ASSERT_TRUE(test::CloseFromTheWindowManager(form, [&] { return !clicked.empty(); }));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !clicked.empty(); }, 60000)) << "no box";
        EXPECT_TRUE(QTest::qWaitFor([&] { return !QApplication::activeModalWidget(); }, 60000));
        poll.stop();
        EXPECT_EQ(boxText, driver::arm::AnalyserWindowText(1919, c.zh));
        EXPECT_EQ(form.isVisible(), !c.closed);
        EXPECT_EQ(std::filesystem::exists(file), c.saved);
        EXPECT_EQ(!fileDialog.empty(), c.saved);
        EXPECT_EQ(a.CaptureUnsaved, !c.closed);
        form.hide();
    }
    a.UseChinese = false;
    UseQtTranslations(false);
}

} // namespace
} // namespace orlo
