#pragma once
// A program's prompt chain as the user meets it under a window manager:
// each kind of question asked through it opens its window, framed by the
// window manager with the question's caption, and the answer given in that
// window (a button clicked, a name typed, a file or a row picked) is the one
// the chain returns. ORLO_SCREENSHOT_DIR: each window's picture is saved
// there as <name>-<kind>.png.
#include "common/Prompt.h"
#include "support/TestSupport.h"
#include "support/TitleBar.h"
#include "support/XDoTool.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace orlo::test {

enum class TQuestion { Message, Ask, Input, File, Files, Folder, Choose, Wait };

inline const char *QuestionName(TQuestion q)
{
    switch (q) {
    case TQuestion::Message: return "message";
    case TQuestion::Ask: return "ask";
    case TQuestion::Input: return "input";
    case TQuestion::File: return "file";
    case TQuestion::Files: return "files";
    case TQuestion::Folder: return "folder";
    case TQuestion::Choose: return "choose";
    case TQuestion::Wait: return "wait";
    }
    return "?";
}

// What one question showed and gave back.
struct TQuestionSeen {
    std::string windowClass; // the window's class ("" when none opened)
    std::string title;       // its title
    std::string answer;      // what the prompt returned, as text
    std::string expected;    // what the window's answer should give
};

// The push button of a box that reads text (Qt's "&" marks left out).
inline QAbstractButton *ButtonReading(QWidget &box, const QString &text)
{
    for (QAbstractButton *b : box.findChildren<QAbstractButton *>())
        if (b->isVisible() && b->text().remove('&') == text)
            return b;
    return nullptr;
}

// A file dialog answered as a user does: the name typed into its name
// field, then its OK.
inline void AnswerFileDialog(QFileDialog &files, const std::filesystem::path &path)
{
    if (auto *name = files.findChild<QLineEdit *>("fileNameEdit"))
        name->setText(QString::fromStdString(path.string()));
    QMetaObject::invokeMethod(&files, "accept", Qt::DirectConnection);
}

// The window's close asked of the window manager as a user does (Alt+F4 to
// the active window, which openbox takes as the title bar's close), until
// seen() holds (the close's box was seen), a modal window is open or the
// window is gone; false when none of them came.
inline bool CloseFromTheWindowManager(QWidget &window, const std::function<bool()> &seen)
{
    const QString id = QString::number(window.winId());
    for (int tries = 0; tries < 6; ++tries) {
        if (!XDoTool({"windowactivate", "--sync", id}) || !XDoTool({"key", "--clearmodifiers", "alt+F4"}))
            continue;
        // (A key that went elsewhere on a busy desktop is sent again.)
        if (QTest::qWaitFor([&] { return seen() || QApplication::activeModalWidget() || !window.isVisible(); }, 10000))
            return true;
    }
    return false;
}

// Asks q through prompt; the window that opens for it is answered once the
// window manager has framed it. captionText is the question's caption
// (the window's expected title); dir a folder the file questions may use.
inline TQuestionSeen AskThroughWindows(IPrompt &prompt, TQuestion q, const std::string &captionText,
                                       const std::filesystem::path &dir, const std::string &pictureName = {})
{
    TQuestionSeen seen;
    const std::filesystem::path file = dir / "wave.TXT", folder = dir / "captures";
    std::ofstream(file) << "x\n";
    std::filesystem::create_directories(folder);
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    // The window answered last and when: a window that is still there
    // after its answer (a file dialog still reading its folder) is
    // answered again.
    QWidget *answered = nullptr;
    QElapsedTimer since;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || (w == answered && since.elapsed() < 500))
            return;
        // Framed, in front and with the keyboard (or the deadline passed:
        // the test then says what was there).
        if ((!FramedByTheWindowManager(*w) || QApplication::activeWindow() != w) && waited.elapsed() < 60000)
            return;
        QApplication::processEvents();
        if (!answered) {
            seen.windowClass = w->metaObject()->className();
            seen.title = w->windowTitle().toStdString();
        }
        answered = w;
        since.start();
        const QByteArray shots = qgetenv("ORLO_SCREENSHOT_DIR");
        if (!shots.isEmpty() && !pictureName.empty() && seen.answer.empty()) {
            const QRect frame = WindowFrame(*w);
            QGuiApplication::primaryScreen()
                ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                .save(QString::fromLocal8Bit(shots) + "/" + QString::fromStdString(pictureName) + "-" +
                      QuestionName(q) + ".png");
        }
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            if (q == TQuestion::Message) {
                if (QAbstractButton *no = box->button(QMessageBox::No))
                    no->click();
            } else if (QAbstractButton *b = ButtonReading(*box, "Discard")) {
                b->click();
            }
        } else if (auto *input = qobject_cast<QInputDialog *>(w)) {
            // A name typed, or the second row of a list picked.
            input->setTextValue(q == TQuestion::Choose ? "second (COM2)" : "typed");
            input->accept();
        } else if (auto *files = qobject_cast<QFileDialog *>(w)) {
            AnswerFileDialog(*files, q == TQuestion::Folder ? folder : file);
        } else if (auto *busy = qobject_cast<QProgressDialog *>(w)) {
            if (QAbstractButton *stop = ButtonReading(*busy, "Stop"))
                stop->click();
        } else if (auto *grid = w->findChild<QTableWidget *>("COMGrid")) {
            // The port chooser: the second row, then its OK button.
            grid->setCurrentCell(1, 0);
            if (auto *ok = w->findChild<QPushButton *>("bOK"))
                ok->click();
        } else {
            w->close();
        }
    });
    poll.start(20);
    FileDialogRequest request;
    request.title = captionText;
    request.filter = "Text|*.TXT|All|*.*";
    request.initialDir = dir.string();
    switch (q) {
    case TQuestion::Message:
        seen.expected = std::to_string(BtnNo);
        seen.answer = std::to_string(prompt.Message(PromptKind::Question, captionText, "Go on?", BtnYes | BtnNo));
        break;
    case TQuestion::Ask:
        seen.expected = "1";
        seen.answer = std::to_string(
            prompt.Ask(PromptKind::Confirmation, captionText, "Keep it?", {"Save", "Discard", "Cancel"}, 2));
        break;
    case TQuestion::Input:
        seen.expected = "typed";
        seen.answer = prompt.Input(captionText, "Name:", "old").value_or("(cancelled)");
        break;
    case TQuestion::File:
        seen.expected = file.string();
        seen.answer = prompt.File(request).value_or("(cancelled)");
        break;
    case TQuestion::Files: {
        seen.expected = file.string() + ";";
        for (const std::string &f : prompt.Files(request))
            seen.answer += f + ";";
        break;
    }
    case TQuestion::Folder:
        seen.expected = folder.string();
        seen.answer = prompt.Folder(captionText, dir.string()).value_or("(cancelled)");
        break;
    case TQuestion::Choose:
        seen.expected = "1";
        seen.answer = std::to_string(prompt.Choose(captionText, "Ok", {"first (COM1)", "second (COM2)", "third (COM3)"}));
        break;
    case TQuestion::Wait:
        seen.expected = "1";
        seen.answer = std::to_string(prompt.Wait(captionText, "Working...", "Stop", [] { return false; }));
        break;
    }
    poll.stop();
    return seen;
}

// Every kind of question through prompt: a window with the caption, and its
// answer back.
inline void ExpectEveryQuestionInAWindow(IPrompt &prompt, const std::string &pictureName,
                                         const std::vector<TQuestion> &kinds = {
                                             TQuestion::Message, TQuestion::Ask, TQuestion::Input, TQuestion::File,
                                             TQuestion::Files, TQuestion::Folder, TQuestion::Choose, TQuestion::Wait})
{
    TempDir dir;
    for (TQuestion q : kinds) {
        SCOPED_TRACE(QuestionName(q));
        const std::string caption = std::string("Question ") + QuestionName(q);
        const TQuestionSeen seen = AskThroughWindows(prompt, q, caption, dir.path(), pictureName);
        EXPECT_FALSE(seen.windowClass.empty()) << "no window opened";
        EXPECT_EQ(seen.title, caption) << seen.windowClass;
        EXPECT_EQ(seen.answer, seen.expected) << seen.windowClass;
    }
}

} // namespace orlo::test
