// The analyser window's rename dialog under a window manager: its caption
// ("Modify Name: LAPOD.3") shows whole in its title bar, in both languages.
// ORLO_SCREENSHOT_DIR: the dialog's pictures are saved there as well.
#include "analyser/forms/LAForm.h"
#include "common/forms/QtPrompt.h"
#include "common/forms/SharedDialogs.h"
#include "support/TitleBar.h"
#include "tessio/FakeSession.h"

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace orlo {
namespace {

TEST(TessioWm, RenameDialogShowsItsWholeCaption)
{
    for (bool zh : {false, true}) {
        SCOPED_TRACE(zh ? "zh" : "en");
        TAnalyser a{THostProfile::For(AnalyserHost::Tessio)};
        a.UseChinese = zh;
        a.StartUp(2);
        test::FakeSession session;
        session.pod.failed = true;
        TAnalyserProgram program(a, session);
        TLAForm form(program);
        TQtPrompt prompt(&form);
        ScopedPrompt scoped(prompt);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, 60000));
        form.FormResize();

        QString caption;
        int columns = -1, frameWidth = 0;
        Qt::WindowFlags flags;
        QTimer poll;
        int ticks = 0;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *d = qobject_cast<TChgNForm *>(QApplication::activeModalWidget());
            if (!d || !d->isVisible())
                return;
            if ((!test::FramedByTheWindowManager(*d) || QApplication::activeWindow() != d) && ++ticks < 1500)
                return;
            poll.stop();
            QApplication::processEvents();
            caption = d->windowTitle();
            columns = test::TitleTextColumns(*d);
            frameWidth = test::WindowFrame(*d).width();
            flags = d->windowFlags();
            const QByteArray dir = qgetenv("ORLO_SCREENSHOT_DIR");
            if (!dir.isEmpty()) {
                const QRect frame = test::WindowFrame(*d);
                QGuiApplication::primaryScreen()
                    ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                    .save(QString::fromLocal8Bit(dir) + "/tessio-rename-" + (zh ? "zh" : "en") + ".png");
            }
            d->reject();
        });
        poll.start(20);
        std::unique_ptr<QMenu> menu(form.PopupMenu(300, 115));
        QAction *rename = menu->findChild<QAction *>("Modify1");
        ASSERT_NE(rename, nullptr);
        rename->trigger();
        poll.stop();
        ASSERT_FALSE(caption.isEmpty()) << "no rename dialog";
        EXPECT_TRUE(caption.endsWith("POD.3")) << caption.toStdString();
        EXPECT_GT(columns, 0) << "no title text seen";
        const int whole = test::WholeTitleColumns(caption, flags);
        EXPECT_GE(columns, whole - 1) << caption.toStdString() << " shortened in a frame " << frameWidth << " wide";
    }
}

} // namespace
} // namespace orlo
