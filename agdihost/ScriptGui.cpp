// The script's commands on the driver library's windows, run on the GUI
// thread: listing, reading, picturing and closing windows, the tracer
// window's commands, and the answerer that fills in and closes the modal
// dialogs a command opens.
#include "agdihost/Script.h"
#include "common/AtomicFile.h"
#include "common/forms/GuiThread.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <thread>

namespace orlo::agdihost {

namespace {

// What the GUI thread's timer does with the next modal dialog: take its
// picture, then press OK or close it. Set by the script's thread.
struct TDialogAnswer {
    // Guards every field below: the script's thread writes a request and reads Report and Saved,
    // and the GUI thread's timer takes the request and appends to Report and Saved, each under
    // this lock.
    std::mutex Lock;
    // AnswerDialog sets Pending and the timer clears it when it takes the request, so one request
    // answers at most one dialog; Ok chooses between pressing OK and rejecting.
    bool Pending = false, Ok = true;
    // The path for the dialog's picture; when it is empty, no picture is taken.
    std::string Shot;
    // The name=value pairs that SetDialogField applies, in this order, before the dialog is
    // closed.
    std::vector<std::pair<std::string, std::string>> Fields;
    // PrintDialogReport empties this by swapping it out, so each line is printed once.
    std::vector<std::string> Report; // lines for the script's output
    // PictureSaved reads this so that main does not overwrite a dialog's picture with a picture of
    // the screen at the end of the run.
    std::set<std::string> Saved;      // pictures written
} dialogAnswer;

// Writes picture to path in the format its extension names (PNG without
// one). The picture is a file this host makes: it takes the name, never the
// file a link there leads to. Empty, or why it could not be written.
std::string SavePicture(const QImage &picture, const std::string &path)
{
    // The image is encoded into memory first, so that the file itself is written in a single call
    // through WriteGeneratedFile rather than by QImageWriter.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is the path's extension in lower case: "a.PNG" gives "png" and "b.jpg" gives
    // "jpg"; a path with no extension, such as "shot", falls back to png.
    const QByteArray suffix = QFileInfo(QString::fromStdString(path)).suffix().toLower().toLatin1();
    QImageWriter writer(&buffer, suffix.isEmpty() ? QByteArray("png") : suffix);
    // An extension that QImageWriter has no format for fails here, and its error string is
    // returned.
    if (!writer.write(picture))
        return writer.errorString().toStdString();
    std::string error;
    // Callers treat an empty result as success and test it with .empty().
    if (!orlo::WriteGeneratedFile(path, std::string_view(bytes.constData(), size_t(bytes.size())), &error))
        return error;
    return {};
}

// Sets a dialog's field as its user would; a line for the report.
std::string SetDialogField(QDialog *w, const std::string &name, const std::string &value)
{
    // The widget is found by object name among all of the dialog's descendants; if no widget has
    // that name, c is null and every cast below fails, so the last branch is taken.
    auto *c = w->findChild<QWidget *>(QString::fromStdString(name));
    if (auto *e = qobject_cast<QLineEdit *>(c)) {
        e->setText(QString::fromStdString(value));
        // setText does not emit editingFinished, so it is emitted here to run what the dialog does
        // when its user leaves the field.
        emit e->editingFinished(); // its user leaves the field
    } else if (auto *list = qobject_cast<QComboBox *>(c)) {
        // The value is a row index; atoi gives 0 for text that is not a number, so "x" selects row
        // 0 if the list has one.
        int row = std::atoi(value.c_str());
        if (row < 0 || row >= list->count())
            return "dialog field " + name + " has no row " + value;
        list->setCurrentIndex(row);
    } else if (auto *b = qobject_cast<QAbstractButton *>(c); b && b->isCheckable()) {
        if (b->isChecked() != (value != "0"))
            b->click();
    } else if (auto *t = qobject_cast<QTableWidget *>(c)) {
        // Same atoi rule as the combo box; the row's first column becomes the current cell.
        int row = std::atoi(value.c_str());
        if (row < 0 || row >= t->rowCount())
            return "dialog field " + name + " has no row " + value;
        t->setCurrentCell(row, 0);
    } else {
        // This is also reached for a widget of any other type with that name, including a button
        // that is not checkable.
        return "dialog field " + name + " missing";
    }
    // None of these outcomes throws: a failure becomes a report line, like a success.
    return "dialog set " + name + "=" + value;
}

} // namespace

void TScript::OnGui(const std::function<void()> &f)
{
    // A command's error on the GUI thread is the command's failure, on the
    // script's thread: it must not leave the GUI thread's event loop.
    std::exception_ptr failure;
    // failure is captured by reference and tested only after RunOnGuiThread returns.
    orlo::RunOnGuiThread([&] {
        try {
            f();
        } catch (...) {
            // catch (...) also carries back exceptions that do not derive from std::exception.
            failure = std::current_exception();
        }
    });
    // Rethrown on the script's thread, so the command fails there like any other command error.
    if (failure)
        std::rethrow_exception(failure);
}

// "windows" lists the named top-level windows; every other cmd takes a window name as a.at(0).
// "close" closes it, "shot" writes its picture to a.at(1), and anything else lists its labelled
// controls. A missing word makes at() throw.
void TScript::Windows(const std::string &cmd, const std::vector<std::string> &a)
{
    // Returns the first top-level widget whose object name equals name, so a window without a name
    // cannot be addressed.
    auto named = [](const std::string &name) -> QWidget * {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName().toStdString() == name)
                return w;
        return nullptr;
    };
    if (cmd == "windows") {
        std::vector<std::string> lines;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (!w->objectName().isEmpty())
                lines.push_back("window " + w->objectName().toStdString() + " shown=" +
                                std::to_string(w->isVisible()) + " minimised=" +
                                std::to_string(w->isMinimized()) + " title=\"" +
                                w->windowTitle().toStdString() + "\"");
        // Sorting keeps the output independent of the order of Qt's list.
        std::sort(lines.begin(), lines.end());
        for (auto &l : lines)
            Print(l);
        return;
    }
    QWidget *w = named(a.at(0));
    if (!w)
        throw std::runtime_error("no window " + a.at(0));
    if (cmd == "close") {
        // close() returns false when the window refuses to close; this is printed, not counted as
        // a failure.
        Print(std::string("close ") + (w->close() ? "closed" : "refused"));
        return;
    }
    if (cmd == "shot") {
        // grab() renders the widget itself, not what is on the screen; the file format follows the
        // extension of a.at(1).
        if (const std::string why = SavePicture(w->grab().toImage(), a.at(1)); !why.empty())
            throw std::runtime_error("cannot write " + a.at(1) + ": " + why);
        Print("shot " + a.at(0));
        return;
    }
    std::vector<std::string> lines;
    // findChildren is recursive, so controls inside nested pages and panels are listed too.
    for (QWidget *c : w->findChildren<QWidget *>()) {
        std::string text;
        if (auto *l = qobject_cast<QLabel *>(c))
            text = l->text().toStdString();
        else if (auto *b = qobject_cast<QAbstractButton *>(c))
            text = b->text().toStdString();
        else
            continue;
        // Unnamed controls are skipped because the script addresses controls by name.
        if (c->objectName().isEmpty())
            continue;
        lines.push_back("control " + c->objectName().toStdString() + " enabled=" + std::to_string(c->isEnabled()) +
                        " text=\"" + text + "\"");
    }
    std::sort(lines.begin(), lines.end());
    for (auto &l : lines)
        Print(l);
}

// Searched on every tracer command; it reads Qt's widget list, so it is called only inside OnGui.
QWidget *TScript::TracerWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "TFSWV")
            return w;
    return nullptr;
}

TScript::TTracerState TScript::TracerState()
{
    TTracerState st;
    // Everything is read in one OnGui call, so the state is a single snapshot taken on the GUI
    // thread.
    OnGui([&] {
        QWidget *w = TracerWindow();
        // With no window, Found stays false, Selected stays -1, Count stays empty and Rows stays
        // empty.
        if (!w)
            return;
        st.Found = true;
        st.Visible = w->isVisible();
        // The list no longer follows the target: Pause off, paging on.
        auto *pause = w->findChild<QWidget *>("Pause");
        auto *go = w->findChild<QWidget *>("eGo");
        // If either control is missing, Idle is false.
        st.Idle = pause && go && !pause->isEnabled() && go->isEnabled();
        if (auto *c = w->findChild<QLabel *>("sRecords"))
            st.Count = c->text().toStdString();
        auto *g = w->findChild<QTableWidget *>("RecordStringGrid");
        // Selected is the first selected row; with no selection it stays -1.
        if (g && g->selectionModel() && !g->selectionModel()->selectedRows().isEmpty())
            st.Selected = g->selectionModel()->selectedRows().first().row();
        if (g)
            for (int r = 0; r < g->rowCount(); ++r) {
                std::string row;
                for (int c = 0; c < g->columnCount(); ++c)
                    row += (c ? "|" : "") + (g->item(r, c) ? g->item(r, c)->text().toStdString() : "");
                st.Rows.push_back(row);
            }
    });
    return st;
}

void TScript::Tracer(const std::string &cmd, const std::vector<std::string> &a)
{
    if (cmd == "tracer") {
        TTracerState st = TracerState();
        if (!st.Found) {
            Print("tracer none");
            return;
        }
        Print("tracer visible=" + std::to_string(st.Visible) + " count=" + st.Count +
              " rows=" + std::to_string(st.Rows.size()));
        // A window with no rows prints only the summary line.
        if (!st.Rows.empty()) {
            Print("tracer first " + st.Rows.front());
            Print("tracer last " + st.Rows.back());
        }
    } else if (cmd == "tracer-wait") {
        // Waits (with a deadline) for the window's next ticks to show it.
        std::string what = a.at(0);
        // An unknown condition throws on the first test, before any waiting begins.
        auto met = [&](const TTracerState &st) {
            if (what.rfind("records>=", 0) == 0) {
                // Count must start with "C:", and "C:0" never meets the condition. Otherwise the
                // number plus one must reach N: Count "C:9" with records>=10 gives 9+1 >= 10,
                // which is met. Text that is not a number makes stoull throw.
                if (st.Count.rfind("C:", 0) != 0 || st.Count == "C:0")
                    return false;
                return std::stoull(st.Count.substr(2)) + 1 >= std::stoull(what.substr(9));
            }
            // The comparison is of text, so first=5 does not match a cell that reads "05".
            if (what.rfind("first=", 0) == 0)
                return !st.Rows.empty() && Cell0(st.Rows.front()) == what.substr(6);
            if (what == "idle")
                return st.Idle;
            // The selected row must exist in Rows; its first cell is compared as text.
            if (what.rfind("selected=", 0) == 0)
                return st.Selected >= 0 && size_t(st.Selected) < st.Rows.size() &&
                       Cell0(st.Rows[size_t(st.Selected)]) == what.substr(9);
            throw std::runtime_error("tracer-wait takes records>=N, first=N, selected=N or idle");
        };
        // The wait polls a fresh snapshot every 20 ms for up to 120 s. A condition that is met by
        // the first snapshot returns at once without sleeping.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        TTracerState st = TracerState();
        while (!met(st)) {
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("tracer-wait " + what + ": not shown (count " + st.Count + ")");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            st = TracerState();
        }
        Print("tracer-wait " + what + " count=" + st.Count + " rows=" + std::to_string(st.Rows.size()));
    } else if (cmd == "tracer-go") {
        std::string n = a.at(0);
        OnGui([&] {
            if (QWidget *w = TracerWindow()) {
                // If there is no tracer window, nothing is done, but "tracer-go" is still printed.
                w->findChild<QLineEdit *>("eGo")->setText(QString::fromStdString(n));
                w->findChild<QPushButton *>("Go")->click();
            }
        });
        Print("tracer-go " + n);
    } else if (cmd == "tracer-linktest") {
        // The link test button, as its user presses it; its result line.
        std::string result;
        bool enabled = false;
        // The label is read right after click(), so it shows what the click's handlers set during
        // that call. If the window, button or label is missing, the line prints enabled=0 with an
        // empty result.
        OnGui([&] {
            QWidget *w = TracerWindow();
            auto *b = w ? w->findChild<QPushButton *>("LinkTest") : nullptr;
            auto *l = w ? w->findChild<QLabel *>("lLinkTest") : nullptr;
            if (!b || !l)
                return;
            enabled = b->isEnabled();
            b->click();
            result = l->text().toStdString();
        });
        Print("tracer-linktest enabled=" + std::to_string(enabled) + " \"" + result + "\"");
    } else if (cmd == "tracer-rows") {
        for (auto &r : TracerState().Rows)
            Print("tracer-row " + r);
    } else if (cmd == "tracer-stats") {
        // The exception (page 2) or function (page 3) rows with a count.
        int page = a.at(0) == "functions" ? 3 : 2;
        std::vector<std::string> rows;
        OnGui([&] {
            QWidget *w = TracerWindow();
            auto *tabs = w ? w->findChild<QTabWidget *>() : nullptr;
            auto *g = tabs ? tabs->widget(page)->findChild<QTableWidget *>() : nullptr;
            for (int r = 0; g && r < g->rowCount(); ++r) {
                // Rows whose third column is missing or empty are skipped, and every cell is
                // trimmed.
                if (!g->item(r, 2) || g->item(r, 2)->text().isEmpty())
                    continue;
                std::string row;
                for (int c = 0; c < g->columnCount(); ++c)
                    row += (c ? "|" : "") + (g->item(r, c) ? g->item(r, c)->text().trimmed().toStdString() : "");
                rows.push_back(row);
            }
        });
        for (auto &r : rows)
            Print("tracer-stat " + r);
    } else if (cmd == "tracer-row") {
        TTracerState st = TracerState();
        for (auto &r : st.Rows)
            if (Cell0(r) == a.at(0)) {
                Print("tracer-row " + r);
                return;
            }
        Print("tracer-row none");
    } else if (cmd == "tracer-shot") {
        bool saved = false;
        const std::string path = a.at(0);
        // The optional second word is a tab index; stoi throws on text that is not a number, and a
        // negative index leaves the current tab.
        int page = a.size() > 1 ? std::stoi(a[1]) : -1;
        OnGui([&] {
            if (QWidget *w = TracerWindow()) {
                if (auto *tabs = w->findChild<QTabWidget *>(); tabs && page >= 0)
                    tabs->setCurrentIndex(page);
                // The window is enlarged to at least 900 by 480 and never shrunk: a 600 by 800
                // window becomes 900 by 800.
                w->resize(std::max(w->width(), 900), std::max(w->height(), 480));
                // Only success is kept; the error message names the path but not SavePicture's
                // reason.
                saved = SavePicture(w->grab().toImage(), path).empty();
            }
        });
        if (!saved)
            throw std::runtime_error("cannot write " + a.at(0));
        Print("tracer-shot saved");
    } else {
        throw std::runtime_error("unknown command " + cmd);
    }
}

void TScript::AnswerDialog(bool ok, const std::vector<std::string> &words, size_t first)
{
    std::string shot;
    std::vector<std::pair<std::string, std::string>> fields;
    for (size_t i = first; i < words.size(); ++i) {
        size_t eq = words[i].find('=');
        // A word without '=' sets the picture path, and a later word of that kind replaces an
        // earlier one.
        if (eq == std::string::npos)
            shot = words[i];
        else
            fields.emplace_back(words[i].substr(0, eq), words[i].substr(eq + 1));
    }
    AnswerDialog(ok, shot, fields);
}

void TScript::AnswerDialog(bool ok, const std::string &shot,
                           const std::vector<std::pair<std::string, std::string>> &fields)
{
    // Any earlier request that no dialog took is replaced whole. The request answers the next
    // modal dialog the timer sees, whichever command opens it.
    std::lock_guard l(dialogAnswer.Lock);
    dialogAnswer.Pending = true;
    dialogAnswer.Ok = ok;
    dialogAnswer.Shot = shot;
    dialogAnswer.Fields = fields;
}

void TScript::PrintDialogReport()
{
    std::vector<std::string> lines;
    {
        std::lock_guard l(dialogAnswer.Lock);
        // The lock is released before printing, so Print's lock and this one are never held
        // together.
        lines.swap(dialogAnswer.Report);
    }
    for (auto &line : lines)
        Print(line);
}

bool TScript::DialogPending()
{
    std::lock_guard l(dialogAnswer.Lock);
    // Stays true until the timer takes the request.
    return dialogAnswer.Pending;
}

bool PictureSaved(const std::string &path)
{
    std::lock_guard l(dialogAnswer.Lock);
    // Only pictures of dialogs are recorded, and paths are compared as exact strings, so "a.png"
    // and "./a.png" differ.
    return dialogAnswer.Saved.count(path) != 0;
}

std::string SaveScreenPicture(const std::string &path)
{
    std::string error;
    orlo::RunOnGuiThread([&] {
        QScreen *screen = QGuiApplication::primaryScreen();
        // grabWindow(0) takes the whole screen; a missing screen or a null picture produces the
        // error below.
        QPixmap picture = screen ? screen->grabWindow(0) : QPixmap();
        if (picture.isNull()) {
            error = "the screen gave no picture";
            return;
        }
        error = SavePicture(picture.toImage(), path);
    });
    return error;
}

void StartDialogAnswerer(QApplication &app)
{
    // The timer is parented to app, so Qt deletes it along with the application.
    auto *timer = new QTimer(&app);
    QObject::connect(timer, &QTimer::timeout, [] {
        // A QMessageBox is a QDialog, so boxes are answered too. With no modal dialog, the request
        // stays pending.
        auto *w = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!w)
            return;
        bool ok;
        std::string shot;
        std::vector<std::pair<std::string, std::string>> fields;
        {
            std::lock_guard l(dialogAnswer.Lock);
            // With no request, the dialog is left for the script to deal with.
            if (!dialogAnswer.Pending)
                return;
            // The request is cleared before any action, so a box opened by pressing OK is answered
            // only by a later request.
            dialogAnswer.Pending = false;
            ok = dialogAnswer.Ok;
            shot = dialogAnswer.Shot;
            fields = dialogAnswer.Fields;
        }
        // Unlocked from here: pressing OK may open a box that this timer answers.
        std::vector<std::string> report = {"dialog " + w->objectName().toStdString() + " title=\"" +
                                           w->windowTitle().toStdString() + "\""};
        // The report records the dialog as it opened, before any field is set.
        for (auto *t : w->findChildren<QTableWidget *>())
            for (int r = 0; r < t->rowCount(); ++r)
                report.push_back("dialog row " + std::to_string(r) + " \"" +
                                 (t->item(r, 0) ? t->item(r, 0)->text().toStdString() : "") + "\"");
        // A message box's text and buttons, as its user reads them.
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            report.push_back("dialog text \"" + box->text().toStdString() + "\"");
            for (QAbstractButton *b : box->buttons())
                report.push_back("dialog button \"" + b->text().toStdString() + "\"");
        } else {
            // A form's push buttons, in the order they were made.
            for (auto *b : w->findChildren<QPushButton *>())
                report.push_back("dialog button \"" + b->text().toStdString() + "\"");
        }
        // Each field adds one line to the report, whether it was set or not.
        for (auto &[name, value] : fields)
            report.push_back(SetDialogField(w, name, value));
        if (!shot.empty()) {
            // The picture is taken after the fields are set, so it shows the values the script
            // filled in; a failure only adds a report line.
            if (SavePicture(w->grab().toImage(), shot).empty()) {
                std::lock_guard l(dialogAnswer.Lock);
                dialogAnswer.Saved.insert(shot);
            } else {
                report.push_back("dialog picture not written: " + shot);
            }
        }
        QAbstractButton *okButton = nullptr;
        // The first of these names found is used; findChild searches recursively.
        for (const char *name : {"OkBtn", "OKBtn", "bOK"})
            if (!okButton)
                okButton = w->findChild<QAbstractButton *>(name);
        // Cancel rejects the dialog without pressing any button. A dialog with no OK button is
        // accepted directly.
        if (!ok) {
            w->reject();
        } else if (okButton) {
            okButton->click();
            // A dialog still shown after OK has refused its values; it is rejected so that it does
            // not stay open.
            if (w->isVisible()) { // the dialog refused its values
                report.push_back("dialog refused OK");
                w->reject();
            }
        } else {
            w->accept();
        }
        // This line is added even after "dialog refused OK".
        report.push_back(std::string("dialog answered ") + (ok ? "ok" : "cancel"));
        std::lock_guard l(dialogAnswer.Lock);
        // The lines are appended under the lock only after all the work is done; PrintDialogReport
        // prints them later on the script's thread.
        dialogAnswer.Report.insert(dialogAnswer.Report.end(), report.begin(), report.end());
    });
    timer->start(20);
}

} // namespace orlo::agdihost
