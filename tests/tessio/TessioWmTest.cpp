// The analyser window's rename dialog under a window manager: its caption
// ("Modify Name: LAPOD.3") shows whole in its title bar, in both languages.
// ORLO_SCREENSHOT_DIR: the dialog's pictures are saved there as well.
// Every kind of question through the program's own prompt chain opens its
// window, and closing the window after a capture asks Save, Discard or
// Cancel in a box. The offer of a capture an ended session left opens
// before the window, centred on the screen.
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
#include "tessio/TessioRecovery.h"
#include "analyser/core/LAFile.h"
#include "analyser/forms/AnalyserDialogs.h"
#include "ide/RecoveryStore.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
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
#include <vector>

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

    // kind: 2 the analyser edition (Tessio), 3 the generator's (Tessio-wg).
    explicit TessioWindow(bool zh, uint8_t kind = 2) : started(Start(zh, kind)) {}
    bool Start(bool zh, uint8_t kind)
    {
        a.UseChinese = zh;
        a.StartUp(LAKindOf(kind));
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
    // A capture as the user takes one: Run, the pod done, Stop reads it out
    // (samples: value, time stamp).
    void Capture(const std::vector<std::pair<uint8_t, uint32_t>> &samples)
    {
        session.pod.failed = false;
        QTest::mouseClick(form.ToolBar1->bRunLA, Qt::LeftButton);
        session.pod.regReplies = {0x02};
        session.pod.status.CaptureWritePos = uint16_t(samples.size());
        session.pod.SetSamples(samples, 4096);
        QTest::mouseClick(form.ToolBar1->bStopLA, Qt::LeftButton);
    }
    // The generator's settings dialog opened from the window and given
    // pin 0's script (then OK).
    void SetPinScript(const std::string &script)
    {
        form.Runner = [script](QDialog &d) {
            auto &set = dynamic_cast<TWGSet &>(d);
            set.J3S[0]->setText(QString::fromStdString(script));
            QTest::mouseClick(set.OkBtn, Qt::LeftButton);
            return set.result();
        };
        form.bSetLAClick();
        form.Runner = RunDialogModally;
    }
    // A command of the trace's popup menu, as the user picks it.
    void PickFromThePopup(const char *action)
    {
        std::unique_ptr<QMenu> menu(form.PopupMenu(300, 115));
        QAction *item = menu->findChild<QAction *>(action);
        ASSERT_NE(item, nullptr) << action;
        item->trigger();
    }
};

// The copy files under a recovery folder, by kind.
std::map<std::string, int> CopiesUnder(const std::filesystem::path &root)
{
    std::map<std::string, int> kinds;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        TRecoveryCopy copy;
        if (it->path().extension() == ".copy" && TRecoveryStore::ReadCopy(it->path(), copy))
            ++kinds[copy.Kind];
    }
    return kinds;
}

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

// A session that ended with its capture unsaved left a copy; the next
// start offers it, through the program's own prompt chain and before its
// window shows (as Tessio's main does): centred on the screen, not at the
// hidden window's corner; the time of the copy on a line of its own.
TEST(TessioWm, TheRecoveryOfferOpensCentredBeforeTheWindow)
{
    for (const bool zh : {false, true}) {
        SCOPED_TRACE(zh ? "zh" : "en");
        ASSERT_TRUE(UseQtTranslations(zh));
        test::TempDir dir;
        TessioWindow window(zh);
        {
            // The ended session's copy: written, and the store let go
            // without its close.
            TRecoveryStore ended(dir / "recovery");
            ASSERT_TRUE(ended.Open());
            const std::vector<uint8_t> image = EncodeLAFile(window.a);
            ASSERT_TRUE(ended.Write("capture", "capture", "capture", std::string(image.begin(), image.end())));
        }
        TTessioRecovery recovery(window.form, window.a, dir / "recovery");
        const test::TEarlyBoxSeen seen = test::SeeTheBoxBeforeTheWindow(
            [&] { recovery.Start(); }, QString("tessio-recovery-offer-") + (zh ? "zh" : "en"));
        const std::string found = window.form.Msg(AnalyserMsgCaptureCopyFound) + "\n" +
                                  window.form.Msg(AnalyserMsgCaptureCopyMadeAt);
        EXPECT_EQ(seen.text.substr(0, found.size()), found);
        EXPECT_NE(seen.text.find("\n\n" + window.form.Msg(AnalyserMsgRestoreCapture)), std::string::npos) << seen.text;
        EXPECT_TRUE(seen.Centred()) << seen.Where();
        recovery.End();
    }
    UseQtTranslations(false);
}

// The work no file holds, then the window's close from the window manager
// (Alt+F4, as the title bar's close): the question about it opens as a box,
// and each answer does what it says. Cancel keeps the window and the work
// unsaved; Discard closes it; Save writes the file (its dialog answered)
// and closes it. Tessio's work is a capture (Run, then Stop); Tessio-wg's
// the generator's settings changed in its dialog (pin 0's script typed and
// taken with OK; the settings taken as they came ask nothing).
TEST(TessioWm, ClosingWithWorkNotSavedAsksInABox)
{
    struct Case {
        uint8_t kind;
        bool zh;
        const char *button; // the button clicked in the box
        bool closed, saved;
    };
    const Case cases[] = {
        {2, false, "Cancel", false, false}, {2, false, "Discard", true, false}, {2, false, "Save", true, true},
        {2, true, "Save", true, true},      {3, false, "Cancel", false, false}, {3, false, "Discard", true, false},
        {3, false, "Save", true, true},     {3, true, "Save", true, true},
    };
    for (const Case &c : cases) {
        const bool generator = c.kind == 3;
        SCOPED_TRACE(std::string(generator ? "generator " : "analyser ") + (c.zh ? "zh " : "en ") + c.button);
        ASSERT_TRUE(UseQtTranslations(c.zh));
        test::TempDir dir;
        TessioWindow window(c.zh, c.kind);
        window.form.ClosingEndsProgram = true;
        ASSERT_TRUE(window.Shown());
        TLAForm &form = window.form;
        if (generator) {
            window.SetPinScript(window.a.WGPins[0].Script);
            ASSERT_FALSE(window.a.GeneratorUnsaved);
            window.SetPinScript("H1UL1U");
            ASSERT_EQ(window.a.WGPins[0].Script, "H1UL1U");
        } else {
            window.Capture({{0x80, 0}, {0x00, 100}, {0x80, 300}});
            ASSERT_EQ(window.a.Capture.RecordCount, 3);
        }
        ASSERT_TRUE(form.WorkUnsaved());
        ASSERT_TRUE(test::Activate(form));

        const std::filesystem::path file = dir / "capture.LA";
        const std::string words[] = {"Save", "Discard", "Cancel"};
        const int pick = int(std::find(std::begin(words), std::end(words), c.button) - std::begin(words));
        const std::string expectedText =
            form.Program.Msg(generator ? AnalyserMsgGeneratorNotSaved : AnalyserMsgCaptureNotSaved);
        const std::string expectedButton = form.Program.Msg(pick == 0   ? AnalyserMsgSaveCapture
                                                            : pick == 1 ? AnalyserMsgDiscardCapture
                                                                        : AnalyserMsgCancel);
        const test::TCloseSeen seen = test::CloseAndAnswerTheBox(
            form, QString::fromStdString(expectedButton), file,
            QString(generator ? "tessio-wg-close-settings-" : "tessio-close-capture-") + (c.zh ? "zh" : "en"));
        EXPECT_EQ(seen.boxText, expectedText);
        EXPECT_EQ(form.isVisible(), !c.closed);
        ASSERT_EQ(std::filesystem::exists(file), c.saved);
        EXPECT_EQ(!seen.fileDialog.empty(), c.saved);
        EXPECT_EQ(form.WorkUnsaved(), !c.closed);
        if (c.saved && generator) {
            TAnalyser back{THostProfile::For(AnalyserHost::Tessio)};
            back.StartUp(TLAKind::Generator);
            ASSERT_EQ(ReadLAFile(back, file), LAReadResult::Ok);
            EXPECT_EQ(back.WGPins[0].Script, "H1UL1U");
        }
    }
    UseQtTranslations(false);
}

// "Load ORLO file" over a capture not saved, from the trace's popup menu:
// the box asks Save, Discard or Cancel before anything is replaced, and the
// capture's recovery copy is there while it asks. Cancel keeps the capture
// (no file dialog); Discard goes on to the open dialog, whose Cancel still
// keeps the capture and its copy; Save writes the capture first, then opens
// the file. The capture loaded is the file's, with no copy left.
TEST(TessioWm, LoadingOverAnUnsavedCaptureAsksFirst)
{
    struct Case {
        bool zh;
        const char *button;
        bool load;   // the open dialog answered with the file (else cancelled)
        bool loaded; // the window holds the file's capture after
    };
    const Case cases[] = {
        {false, "Cancel", false, false},
        {false, "Discard", false, false},
        {false, "Discard", true, true},
        {false, "Save", true, true},
        {true, "Save", true, true},
    };
    test::TempDir dir;
    // The file loaded: a capture of its own.
    const std::filesystem::path theirs = dir / "theirs.LA";
    {
        TessioWindow other(false);
        other.Capture({{0x01, 0}, {0x03, 50}, {0x07, 90}, {0x0F, 170}, {0x01, 400}});
        ASSERT_TRUE(WriteLAFile(other.a, theirs));
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.zh ? "zh " : "en ") + c.button + (c.load ? " load" : " no load"));
        ASSERT_TRUE(UseQtTranslations(c.zh));
        test::TempDir work;
        TessioWindow window(c.zh);
        ASSERT_TRUE(window.Shown());
        TLAForm &form = window.form;
        TTessioRecovery recovery(form, window.a, work / "recovery");
        recovery.Start();
        window.Capture({{0x80, 0}, {0x00, 100}, {0x80, 300}});
        ASSERT_TRUE(window.a.CaptureUnsaved);
        const std::vector<uint8_t> ours = EncodeLAFile(window.a);
        recovery.Sync();
        ASSERT_EQ(CopiesUnder(work / "recovery")["capture"], 1);

        const std::filesystem::path saved = work / "ours.LA";
        std::vector<std::filesystem::path> files;
        if (std::string(c.button) == "Save")
            files.push_back(saved);
        files.push_back(c.load ? theirs : std::filesystem::path());
        const std::string words[] = {"Save", "Discard", "Cancel"};
        const int pick = int(std::find(std::begin(words), std::end(words), c.button) - std::begin(words));
        const std::string button = form.Program.Msg(pick == 0   ? AnalyserMsgSaveCapture
                                                    : pick == 1 ? AnalyserMsgDiscardCapture
                                                                : AnalyserMsgCancel);
        int copiesAtTheBox = -1;
        test::TBoxAndFileAnswers answers(QString::fromStdString(button), files,
                                         QString("tessio-load-over-capture-") + (c.zh ? "zh" : "en"),
                                         [&] { copiesAtTheBox = CopiesUnder(work / "recovery")["capture"]; });
        window.PickFromThePopup("LoadFile1");
        EXPECT_TRUE(answers.Settled());
        EXPECT_EQ(answers.seen.boxText, form.Program.Msg(AnalyserMsgCaptureNotSaved));
        EXPECT_EQ(answers.seen.clicked.empty(), false) << "no box";
        EXPECT_EQ(copiesAtTheBox, 1) << "the copy went before the answer";
        // Save: its dialog, then the open dialog; Discard: the open dialog;
        // Cancel: none.
        EXPECT_EQ(answers.fileDialogs.size(), size_t(pick == 0 ? 2 : pick == 1 ? 1 : 0));
        EXPECT_EQ(std::filesystem::exists(saved), pick == 0);
        if (pick == 0) {
            TAnalyser back{THostProfile::For(AnalyserHost::Tessio)};
            back.StartUp(TLAKind::Analyser);
            ASSERT_EQ(ReadLAFile(back, saved), LAReadResult::Ok);
            EXPECT_TRUE(EncodeLAFile(back) == ours) << "the capture saved is not the one taken";
        }
        const std::vector<uint8_t> now = EncodeLAFile(window.a);
        if (c.loaded) {
            EXPECT_EQ(window.a.Capture.RecordCount, 5);
            EXPECT_FALSE(window.a.CaptureUnsaved);
        } else {
            EXPECT_TRUE(now == ours) << "the capture was replaced";
            EXPECT_TRUE(window.a.CaptureUnsaved);
        }
        recovery.Sync();
        EXPECT_EQ(CopiesUnder(work / "recovery")["capture"], c.loaded ? 0 : 1);
    }
    UseQtTranslations(false);
}

// Two ended sessions' copies, offered at the start through the program's
// prompt chain: the newest first; Yes to it restores it, and the older one's
// box says that its Yes would replace what was just restored (named by its
// copy's time), so No keeps the newer. Each edition offers its own kind of
// copy only (the analyser its captures, the generator its settings) and
// leaves the other's for the other.
TEST(TessioWm, TwoEndedSessionsAreOfferedNewestFirst)
{
    for (const uint8_t kind : {uint8_t(2), uint8_t(3)}) {
        SCOPED_TRACE(kind == 2 ? "analyser" : "generator");
        test::TempDir work;
        const std::filesystem::path root = work / "recovery";
        const char *kindName = kind == 2 ? "capture" : "generator";
        // Two ended sessions of this edition, the older first, and one of
        // the other edition's.
        std::vector<std::string> images;
        for (const char *script : {"H1UL1U", "H2UL2U"}) {
            TessioWindow made(false, kind);
            if (kind == 2)
                made.Capture({{0x80, 0}, {0x00, script[1] == '1' ? 100u : 200u}, {0x80, 300}});
            else
                made.SetPinScript(script);
            const std::vector<uint8_t> image = EncodeLAFile(made.a);
            images.emplace_back(image.begin(), image.end());
            TRecoveryStore ended(root);
            ASSERT_TRUE(ended.Write(kindName, kindName, kindName, images.back()));
            if (images.size() == 1) {
                // Written a second earlier.
                const std::filesystem::path copy = ended.Folder() / (std::string(kindName) + ".copy");
                std::filesystem::last_write_time(copy,
                                                 std::filesystem::last_write_time(copy) - std::chrono::seconds(1));
            }
        }
        {
            TRecoveryStore other(root);
            const char *otherKind = kind == 2 ? "generator" : "capture";
            ASSERT_TRUE(other.Write(otherKind, otherKind, otherKind, images.front()));
        }
        TessioWindow window(false, kind);
        ASSERT_TRUE(window.Shown());
        TLAForm &form = window.form;
        // The boxes as they come: Yes to the first, No to the second.
        std::vector<std::string> texts;
        QTimer poll;
        test::TWindowInFront inFront;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!inFront.Ready(box))
                return;
            texts.push_back(box->text().toStdString());
            test::SaveFramePicture(*box, QString("tessio-older-copy-%1-%2").arg(kind).arg(texts.size()));
            box->button(texts.size() == 1 ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        poll.start(20);
        TTessioRecovery recovery(form, window.a, root);
        recovery.Start();
        EXPECT_TRUE(test::RunEventsUntil([&] { return texts.size() >= 2 && !QApplication::activeModalWidget(); },
                                         120000));
        poll.stop();
        ASSERT_EQ(texts.size(), 2u);
        const uint16_t found = kind == 2 ? AnalyserMsgCaptureCopyFound : AnalyserMsgGeneratorCopyFound;
        const std::string head = form.Msg(found).substr(0, form.Msg(found).find("%s"));
        EXPECT_EQ(texts[0].rfind(head, 0), 0u) << texts[0];
        EXPECT_EQ(texts[1].rfind(head, 0), 0u) << texts[1];
        const std::string older = form.Msg(AnalyserMsgOlderCopyReplaces);
        EXPECT_EQ(texts[0].find(older.substr(0, older.find("%s"))), std::string::npos) << texts[0];
        EXPECT_NE(texts[1].find(older.substr(0, older.find("%s"))), std::string::npos) << texts[1];
        // The newer is in the window, still to be saved.
        const std::vector<uint8_t> now = EncodeLAFile(window.a);
        if (kind == 2) {
            EXPECT_TRUE(std::string(now.begin(), now.end()) == images[1]) << "not the newer capture";
            EXPECT_TRUE(window.a.CaptureUnsaved);
        } else {
            EXPECT_EQ(window.a.WGPins[0].Script, "H2UL2U");
            EXPECT_TRUE(window.a.GeneratorUnsaved);
        }
        // This session's copy of what was restored, and the other edition's
        // copy left for it.
        const auto copies = CopiesUnder(root);
        EXPECT_EQ(copies.count(kindName) ? copies.at(kindName) : 0, 1);
        EXPECT_EQ(copies.count(kind == 2 ? "generator" : "capture") ? copies.at(kind == 2 ? "generator" : "capture") : 0,
                  1);
    }
}

} // namespace
} // namespace orlo
