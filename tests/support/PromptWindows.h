#pragma once
// A program's prompt chain as the user meets it under a window manager:
// each kind of question asked through it opens its window, framed by the
// window manager with the question's caption, and the answer given in that
// window (a button clicked, a name typed, a file or a row picked) is the one
// the chain returns. ORLO_SCREENSHOT_DIR: each window's picture is saved
// there as <name>-<kind>.png.
#include "common/Prompt.h"
#include "support/EventWait.h"
#include "support/TestSupport.h"
#include "support/TitleBar.h"
#include "support/WindowInFront.h"
#include "support/XDoTool.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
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
    std::string offScreen;   // a file dialog's frame where it is not wholly on the screen ("" when it is)
};

// w's frame where it is not wholly inside its screen's available area
// (its title bar above the screen, say): "" when it is.
inline std::string FrameOffTheScreen(const QWidget &w)
{
    const QRect frame = WindowFrame(w);
    const QRect area = w.screen() ? w.screen()->availableGeometry() : QRect();
    if (area.contains(frame))
        return {};
    return "frame at " + std::to_string(frame.x()) + "," + std::to_string(frame.y()) + " " +
           std::to_string(frame.width()) + "x" + std::to_string(frame.height()) + " on a screen area at " +
           std::to_string(area.x()) + "," + std::to_string(area.y()) + " " + std::to_string(area.width()) + "x" +
           std::to_string(area.height());
}

// The push button of a box that reads text (Qt's "&" marks left out).
inline QAbstractButton *ButtonReading(QWidget &box, const QString &text)
{
    for (QAbstractButton *b : box.findChildren<QAbstractButton *>())
        if (b->isVisible() && b->text().remove('&') == text)
            return b;
    return nullptr;
}

// w's picture with its frame, as ORLO_SCREENSHOT_DIR/name.png, when that
// folder is set.
inline void SaveFramePicture(const QWidget &w, const QString &name)
{
    const QByteArray shots = qgetenv("ORLO_SCREENSHOT_DIR");
    if (shots.isEmpty())
        return;
    const QRect frame = WindowFrame(w);
    QGuiApplication::primaryScreen()
        ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
        .save(QString::fromLocal8Bit(shots) + "/" + name + ".png");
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
// window is gone; false when none of them came by the deadline.
inline bool CloseFromTheWindowManager(QWidget &window, const std::function<bool()> &seen,
                                      std::chrono::milliseconds deadline = WindowManagerDeadline)
{
    const QString id = QString::number(window.winId());
    const QPointer<QWidget> alive(&window);
    QElapsedTimer sent;
    return RunEventsUntil(
        [&] {
            if (seen() || QApplication::activeModalWidget() || !alive || !window.isVisible())
                return true;
            // (A key that went elsewhere on a busy desktop is sent again.)
            if (!sent.isValid() || sent.elapsed() >= 10000) {
                sent.start();
                if (XDoTool({"windowactivate", "--sync", id}))
                    XDoTool({"key", "--clearmodifiers", "alt+F4"});
            }
            return false;
        },
        int(deadline.count()));
}

// What a window's close asked and did: the box's text, the text of the
// button clicked in it, and the title of the file dialog that followed
// (empty when none opened).
struct TCloseSeen {
    std::string boxText, clicked, fileDialog;
};

// Answers the questions a command asks under the window manager, once each
// window is framed and in front: in the first box, the button that reads
// button is clicked (its picture saved as pictureName, see
// SaveFramePicture); the file dialogs that follow are given files in turn
// (an empty path cancels that dialog, and a dialog past the list's end is
// given its last name). atBox runs as the box is seen, before its answer.
class TBoxAndFileAnswers {
public:
    TBoxAndFileAnswers(const QString &button, std::vector<std::filesystem::path> files, const QString &pictureName,
                       std::function<void()> atBox = {})
        : button_(button), files_(std::move(files)), picture_(pictureName), atBox_(std::move(atBox))
    {
        QObject::connect(&poll_, &QTimer::timeout, [this] { Answer(); });
        poll_.start(20);
    }
    TCloseSeen seen;
    std::vector<std::string> fileDialogs; // the titles of the file dialogs answered, in turn
    bool Clicked() const { return !seen.clicked.empty(); }
    // True once no modal window is left (generous deadline).
    bool Settled() { return RunEventsUntil([] { return !QApplication::activeModalWidget(); }, 120000); }

private:
    void Answer()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!inFront_.Ready(w))
            return;
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            if (Clicked())
                return;
            seen.boxText = box->text().toStdString();
            SaveFramePicture(*box, picture_);
            if (atBox_)
                atBox_();
            if (QAbstractButton *b = ButtonReading(*box, button_)) {
                seen.clicked = b->text().toStdString();
                b->click();
            }
        } else if (auto *files = qobject_cast<QFileDialog *>(w)) {
            // (A dialog still there after its answer is answered again.)
            if (files != lastDialog_) {
                lastDialog_ = files;
                fileDialogs.push_back(files->windowTitle().toStdString());
                seen.fileDialog = fileDialogs.back();
            }
            const size_t n = std::min(fileDialogs.size(), files_.size());
            const std::filesystem::path file = n ? files_[n - 1] : std::filesystem::path();
            if (file.empty())
                files->reject();
            else
                AnswerFileDialog(*files, file);
        }
    }
    QString button_;
    std::vector<std::filesystem::path> files_;
    QString picture_;
    std::function<void()> atBox_;
    QPointer<QFileDialog> lastDialog_;
    TWindowInFront inFront_;
    QTimer poll_;
};

// Closes window from the window manager and answers the box that asks about
// the unsaved work: the button that reads button is clicked, and a file
// dialog that follows is given file. The box's picture is saved as
// pictureName (see SaveFramePicture). Done once no modal window is left.
inline TCloseSeen CloseAndAnswerTheBox(QWidget &window, const QString &button, const std::filesystem::path &file,
                                       const QString &pictureName)
{
    TBoxAndFileAnswers answers(button, {file}, pictureName);
    EXPECT_TRUE(CloseFromTheWindowManager(window, [&] { return answers.Clicked(); })) << "no close came";
    EXPECT_TRUE(RunEventsUntil([&] { return answers.Clicked(); }, 120000)) << "no box";
    // The close has run its course once no box is left.
    EXPECT_TRUE(answers.Settled());
    return answers.seen;
}

// What a box raised before the program's window showed: its text, its
// frame and the screen's available area.
struct TEarlyBoxSeen {
    std::string text;
    QRect frame, area;
    // Centred on the screen: the frame's middle near the area's, within a
    // tenth of the area (Qt places the box by the size it has before its
    // last layout, and the window manager adds its frame), where a box at
    // the screen's corner is half the area off.
    bool Centred() const
    {
        const QPoint off = frame.center() - area.center();
        return !frame.isEmpty() && std::abs(off.x()) <= area.width() / 10 && std::abs(off.y()) <= area.height() / 10;
    }
    std::string Where() const
    {
        return "frame at " + std::to_string(frame.x()) + "," + std::to_string(frame.y()) + " " +
               std::to_string(frame.width()) + "x" + std::to_string(frame.height()) + " on a screen area " +
               std::to_string(area.width()) + "x" + std::to_string(area.height());
    }
};

// Runs ask (the program's own code that raises a box through its prompt
// chain while its window is not shown yet); the message box it opens is
// looked at once the window manager has framed it, its picture saved as
// pictureName (see SaveFramePicture), and closed with its OK (a box
// without one: as closed from its title bar). An empty text
// when no box opened.
inline TEarlyBoxSeen SeeTheBoxBeforeTheWindow(const std::function<void()> &ask, const QString &pictureName)
{
    TEarlyBoxSeen seen;
    TWindowInFront inFront;
    QTimer poll;
    bool done = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (done || !box || !inFront.Ready(box, FramedByTheWindowManager(*box)))
            return;
        done = true;
        seen.text = box->text().toStdString();
        seen.frame = WindowFrame(*box);
        seen.area = box->screen() ? box->screen()->availableGeometry() : QRect();
        SaveFramePicture(*box, pictureName);
        // (A box without OK takes this as closed: its cancel.)
        box->done(QMessageBox::Ok);
    });
    poll.start(20);
    ask();
    poll.stop();
    return seen;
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
    TWindowInFront inFront;
    // The window answered last and when: a window that is still there
    // after its answer (a file dialog still reading its folder) is
    // answered again.
    QWidget *answered = nullptr;
    QElapsedTimer since;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || (w == answered && since.elapsed() < 500))
            return;
        if (!inFront.Ready(w))
            return;
        QApplication::processEvents();
        if (!answered) {
            seen.windowClass = w->metaObject()->className();
            seen.title = w->windowTitle().toStdString();
        }
        answered = w;
        since.start();
        if (!pictureName.empty() && seen.answer.empty())
            SaveFramePicture(*w, QString::fromStdString(pictureName) + "-" + QuestionName(q));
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
            // Where the window manager placed it, its title bar in sight.
            if (seen.offScreen.empty())
                seen.offScreen = FrameOffTheScreen(*files);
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
        seen.answer = std::to_string(prompt.Choose(captionText, "Ok", {"first (COM1)", "second (COM2)", "third (COM3)"}, {}));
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
        EXPECT_EQ(seen.offScreen, "") << seen.windowClass;
    }
}

// The list choice of prompt is the port chooser, in a dialog of its own.
inline void ExpectThePortChooser(IPrompt &prompt)
{
    TempDir dir;
    EXPECT_EQ(AskThroughWindows(prompt, TQuestion::Choose, "Select PORT", dir.path()).windowClass, "orlo::TCOMF");
}

// The prompt chain a program makes for its main window (the window shown and
// framed by the window manager first) shows every kind of question in a
// window; portChooser: its list choice is the port chooser.
inline void ExpectThePromptChainOf(QWidget &window, const std::function<std::unique_ptr<IPrompt>(QWidget *)> &make,
                                   const std::string &pictureName, bool portChooser)
{
    ASSERT_TRUE(ShowFramed(window)) << "the window manager did not frame the program's window";
    const std::unique_ptr<IPrompt> prompt = make(&window);
    ScopedPrompt scoped(*prompt);
    ExpectEveryQuestionInAWindow(*prompt, pictureName);
    if (portChooser)
        ExpectThePortChooser(*prompt);
}

} // namespace orlo::test
