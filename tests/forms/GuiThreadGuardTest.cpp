// The guard of the layers that touch widgets for code on any thread: the pod
// update's progress window and the prompts count a call made off the GUI
// thread (tests expect none) and do their work on the GUI thread all the
// same.
#include "PodUpdateBench.h"

#include "common/forms/GuiThread.h"
#include "common/forms/QtPrompt.h"
#include "common/forms/SharedDialogs.h"
#include "link/forms/ComForm.h"
#include "link/pod/PodLink.h"
#include "support/EventWait.h"

#include <QApplication>
#include <QMessageBox>
#include <QProgressBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace orlo;

using test::RunEventsUntil;

TEST(GuiThreadGuard, CallsOnTheGuiThreadAreNotCounted)
{
    TInitForm form;
    TInitFormProgress progress(form);
    const int before = OffGuiThreadCalls();
    progress.SetCaption("Update firmware");
    progress.SetRange(4, 1);
    progress.Step();
    EXPECT_TRUE(CheckGuiThread("here"));
    EXPECT_EQ(OffGuiThreadCalls(), before);
    EXPECT_EQ(form.ProgressBar->value(), 2);
}

TEST(GuiThreadGuard, AnUpdateOnAWorkerIsCountedAndPaintedOnTheGuiThread)
{
    // A blank pod's firmware and image update run on a worker thread, as
    // the options dialog once did: every call of the progress window is
    // counted, and the window is only ever touched on the GUI thread.
    test::TPodUpdateBench pod;
    TPodLink &link = pod.link;
    TInitForm &form = pod.form;
    std::atomic<bool> offThreadPaint{false};
    struct PaintWatch : QObject {
        std::atomic<bool> &flag;
        explicit PaintWatch(std::atomic<bool> &f) : flag(f) {}
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint && QThread::currentThread() != qApp->thread())
                flag = true;
            return false;
        }
    } watch(offThreadPaint);
    form.ProgressBar->installEventFilter(&watch);
    const int before = OffGuiThreadCalls();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        link.ConnectPX2();
        done = true;
    });
    const bool finished = RunEventsUntil([&] { return done.load(); }, 120000);
    worker.join();
    ASSERT_TRUE(finished);
    ASSERT_FALSE(link.LinkFailed);
    EXPECT_GT(OffGuiThreadCalls(), before);
    EXPECT_FALSE(offThreadPaint);
    EXPECT_GT(form.ProgressBar->value(), 0);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.ProgressBar->maximum(), 253);
}

TEST(GuiThreadGuard, AMessageBoxAskedForOnAWorkerIsCountedAndShownOnTheGuiThread)
{
    TQtPrompt prompt;
    const int before = OffGuiThreadCalls();
    bool boxOnGuiThread = false;
    QString text;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        answer.stop();
        boxOnGuiThread = box->thread() == qApp->thread();
        text = box->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    answer.start(10);
    std::atomic<bool> done{false};
    PromptButton pressed = BtnCancel;
    std::thread worker([&] {
        pressed = prompt.Message(PromptKind::Information, "", "1. RUN stc-isp-15xx Software", BtnOk);
        done = true;
    });
    const bool finished = RunEventsUntil([&] { return done.load(); }, 120000);
    worker.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(OffGuiThreadCalls(), before + 1);
    EXPECT_TRUE(boxOnGuiThread);
    EXPECT_EQ(text.toStdString(), "1. RUN stc-isp-15xx Software");
    EXPECT_EQ(pressed, BtnOk);
}
