// The analyser window's rename dialog under a window manager: its caption
// ("Modify Name: LAPOD.3") shows whole in its title bar, in both languages.
// ORLO_SCREENSHOT_DIR: the dialog's pictures are saved there as well.
// Every kind of question through the program's own prompt chain opens its
// window, and closing the window after a capture asks Save, Discard or
// Cancel in a box.
#include "analyser/forms/LAForm.h"
#include "common/forms/QtPrompt.h"
#include "common/forms/QtTranslations.h"
#include "common/forms/SharedDialogs.h"
#include "support/TestSupport.h"
#include "support/TitleBar.h"
#include "analyser/core/AnalyserMessages.h"
#include "support/PromptWindows.h"
#include "support/WindowInFront.h"
#include "tessio/FakeSession.h"
#include "tessio/TessioMain.h"

#include <QApplication>
#include <QToolButton>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QScrollBar>
#include <QMenu>
#include <QTreeView>
#include <QTest>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace orlo {
namespace {

// Tessio's analyser window, its pod not there, shown under the window
// manager with the program's own prompts.
struct TessioWindow {
    TAnalyser a{THostProfile::For(AnalyserHost::Tessio)};
    test::FakeSession session;
    bool started; // the language and the pod set before the window is made
    TAnalyserProgram program{a, session};
    TLAForm form{program};
    std::unique_ptr<IPrompt> prompt = MakeTessioPrompt(&form);
    ScopedPrompt scoped{*prompt};

    explicit TessioWindow(bool zh) : started(Start(zh)) {}
    bool Start(bool zh)
    {
        a.UseChinese = zh;
        a.StartUp(TLAKind::Analyser);
        session.pod.failed = true;
        return true;
    }
    bool Shown()
    {
        if (!test::ShowFramed(form))
            return false;
        form.FormResize();
        return true;
    }
};

TEST(TessioWm, RenameDialogShowsItsWholeCaption)
{
    for (bool zh : {false, true}) {
        SCOPED_TRACE(zh ? "zh" : "en");
        TessioWindow window(zh);
        ASSERT_TRUE(window.Shown());
        TLAForm &form = window.form;

        QString caption;
        int columns = -1, frameWidth = 0;
        Qt::WindowFlags flags;
        QTimer poll;
        test::TWindowInFront inFront;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *d = qobject_cast<TChgNForm *>(QApplication::activeModalWidget());
            // (In front: the title's text is drawn white on an active frame.)
            if (!inFront.Ready(d))
                return;
            poll.stop();
            QApplication::processEvents();
            caption = d->windowTitle();
            columns = test::TitleTextColumns(*d);
            frameWidth = test::WindowFrame(*d).width();
            flags = d->windowFlags();
            test::SaveFramePicture(*d, QString("tessio-rename-") + (zh ? "zh" : "en"));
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


// Tessio's own file dialogs, opened from the trace's popup as a user does:
// an .LA file's type is the analyser's name for it (not the system's
// "libtool library"), a folder reads as the files do, and the date column
// shows each date whole in the dialog as the window manager sizes it.
TEST(TessioWm, FileDialogsNameTheirFilesAndShowWholeDates)
{
    test::TempDir dir;
    std::ofstream(dir / "wave.LA") << std::string(2962, 'x');
    std::filesystem::create_directories(dir / "captures");
    const QString oldCurrent = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(dir.path().string()));
    struct Case {
        bool zh;
        const char *action;
    } cases[] = {{false, "LoadFile1"}, {true, "LoadFile1"}, {false, "SaveFile1"}, {true, "SaveFile1"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.zh ? "zh " : "en ") + c.action);
        ASSERT_TRUE(UseQtTranslations(c.zh));
        TessioWindow window(c.zh);
        ASSERT_TRUE(window.Shown());
        TLAForm &form = window.form;

        // What each row shows: name -> type, date; and what the date column
        // leaves to each date.
        std::map<QString, QStringList> rows;
        std::map<QString, int> dateRoom, dateNeeds;
        bool scrolls = false;
        // What the dialog showed, for a failure's message.
        QString seen = "no file dialog seen";
        QTimer poll;
        test::TWindowInFront inFront;
        QElapsedTimer waited;
        waited.start();
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!d || !d->isVisible())
                return;
            auto *list = d->findChild<QTreeView *>("treeView");
            // The folder listed and every column in sight (no scroll bar
            // under the list), in the dialog as the window manager framed it.
            auto ready = [&] {
                return inFront.Ready(d, list && list->model()->rowCount(list->rootIndex()) >= 2 &&
                                            !list->horizontalScrollBar()->isVisible());
            };
            if (!ready())
                return;
            // The list as drawn once the window manager has sized the dialog.
            // The file model goes on sorting and adding rows meanwhile, which
            // leaves an index taken before it pointing anywhere: every index
            // below is taken afresh.
            poll.stop();
            QApplication::processEvents();
            if (!ready()) {
                poll.start();
                return;
            }
            scrolls = list && list->horizontalScrollBar()->isVisible();
            seen = QString("after %1 ms, the dialog in %2 listed").arg(waited.elapsed()).arg(d->directory().absolutePath());
            if (list) {
                const QModelIndex root = list->rootIndex();
                seen += " (" + root.data(QFileSystemModel::FilePathRole).toString() + ")";
                const QFontMetrics fm(list->font());
                for (int row = 0; row < list->model()->rowCount(root); ++row) {
                    const QModelIndex name = list->model()->index(row, 0, root);
                    seen += " " + name.data().toString();
                    const QString date = list->model()->index(row, 3, root).data().toString();
                    rows[name.data().toString()] = {list->model()->index(row, 2, root).data().toString(), date};
                    const QRect cell = list->visualRect(list->model()->index(row, 3, root));
                    dateRoom[name.data().toString()] =
                        std::min(cell.right(), list->viewport()->width() - 1) - cell.left() + 1;
                    dateNeeds[name.data().toString()] = fm.horizontalAdvance(date);
                }
            }
            test::SaveFramePicture(*d, QString("tessio-") + c.action + "-" + (c.zh ? "zh" : "en"));
            d->reject();
        });
        poll.start(20);
        std::unique_ptr<QMenu> menu(form.PopupMenu(300, 115));
        QAction *open = menu->findChild<QAction *>(c.action);
        ASSERT_NE(open, nullptr);
        open->trigger();
        poll.stop();

        ASSERT_EQ(rows.count("wave.LA"), 1u) << seen.toStdString();
        EXPECT_FALSE(scrolls) << "the list scrolls sideways";
        ASSERT_EQ(rows.count("captures"), 1u);
        EXPECT_EQ(rows["wave.LA"][0].toStdString(), c.zh ? "逻辑分析仪波形文件" : "LA ORLO file");
        EXPECT_EQ(rows["captures"][0].toStdString(), c.zh ? "文件夹" : "Folder");
        for (const QString &name : {QString("wave.LA"), QString("captures")}) {
            const QLocale locale = c.zh ? QLocale(QLocale::Chinese, QLocale::China) : QLocale::system();
            const QString file = QString::fromStdString((dir / name.toStdString()).string());
            EXPECT_EQ(rows[name][1], locale.toString(QFileInfo(file).lastModified(), QLocale::ShortFormat))
                << name.toStdString();
            // The cell's text has a margin on each side.
            EXPECT_GT(dateRoom[name], dateNeeds[name]) << name.toStdString() << ": " << rows[name][1].toStdString();
        }
    }
    QDir::setCurrent(oldCurrent);
    ASSERT_TRUE(UseQtTranslations(false));
}

// (These come last: a file dialog answered in a folder of theirs leaves Qt
// opening its next file dialog there, where the dialogs above expect the
// current folder.)
// The program's prompt chain shows every kind of question in a window, the
// port chooser as its own dialog, and gives the window's answer back.
TEST(TessioWm, ThePromptChainShowsEveryQuestionInAWindow)
{
    TessioWindow window(false);
    ASSERT_TRUE(window.Shown());
    test::ExpectEveryQuestionInAWindow(*window.prompt, "tessio-prompt");
    test::ExpectThePortChooser(*window.prompt);
}

// Run, then the window's close from the window manager (Alt+F4, as the
// title bar's close): the question about the capture opens as a box, and
// each answer does what it says. Cancel keeps the window and the capture
// unsaved; Discard closes it; Save writes the file (its dialog answered)
// and closes it.
TEST(TessioWm, ClosingAfterACaptureAsksInABox)
{
    struct Case {
        bool zh;
        const char *button; // the button clicked in the box
        bool closed, saved;
    };
    const Case cases[] = {
        {false, "Cancel", false, false}, {false, "Discard", true, false}, {false, "Save", true, true},
        {true, "Save", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.zh ? "zh " : "en ") + c.button);
        ASSERT_TRUE(UseQtTranslations(c.zh));
        test::TempDir dir;
        TessioWindow window(c.zh);
        window.form.ClosingEndsProgram = true;
        ASSERT_TRUE(window.Shown());
        TLAForm &form = window.form;
        // A capture: Run, the pod done, Stop reads it out.
        window.session.pod.failed = false;
        QTest::mouseClick(form.ToolBar1->bRunLA, Qt::LeftButton);
        window.session.pod.regReplies = {0x02};
        window.session.pod.status.CaptureWritePos = 3;
        window.session.pod.SetSamples({{0x80, 0}, {0x00, 100}, {0x80, 300}}, 4096);
        QTest::mouseClick(form.ToolBar1->bStopLA, Qt::LeftButton);
        ASSERT_EQ(window.a.Capture.RecordCount, 3);
        ASSERT_TRUE(window.a.CaptureUnsaved);
        ASSERT_TRUE(test::Activate(form));

        const std::filesystem::path file = dir / "capture.LA";
        const std::string words[] = {"Save", "Discard", "Cancel"};
        const int pick = int(std::find(std::begin(words), std::end(words), c.button) - std::begin(words));
        const std::string expectedText = form.Program.Msg(AnalyserMsgCaptureNotSaved);
        const std::string expectedButton = form.Program.Msg(pick == 0 ? AnalyserMsgSaveCapture
                                                            : pick == 1 ? AnalyserMsgDiscardCapture
                                                                        : AnalyserMsgCancel);
        const test::TCloseSeen seen =
            test::CloseAndAnswerTheBox(form, QString::fromStdString(expectedButton), file,
                                       QString("tessio-close-capture-") + (c.zh ? "zh" : "en"));
        EXPECT_EQ(seen.boxText, expectedText);
        EXPECT_EQ(form.isVisible(), !c.closed);
        EXPECT_EQ(std::filesystem::exists(file), c.saved);
        EXPECT_EQ(!seen.fileDialog.empty(), c.saved);
        EXPECT_EQ(window.a.CaptureUnsaved, !c.closed);
    }
    UseQtTranslations(false);
}

} // namespace
} // namespace orlo
