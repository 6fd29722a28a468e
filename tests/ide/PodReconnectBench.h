#pragma once
// The main window on a simulated pod, with a user at the screen who answers
// the program's own boxes and dialogs from the keyboard or the mouse, and
// pods that come and go: shared by the end-to-end tests of a lost pod.
#include "IdeBench.h"
#include "support/IdeDebugAccess.h"
#include "support/PodSimProcess.h"
#include "support/WindowExposed.h"

#include "builder/forms/ProjectOptionsDialog.h"
#include "common/Messages.h"
#include "common/forms/QtPrompt.h"
#include "common/forms/SharedDialogs.h"
#include "support/EventWait.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace orlo {
namespace {

using test::PodSimProcess;
using test::TIdeBench;

// The folder of the screenshots, made when missing.
std::filesystem::path ScreenshotFolder()
{
    const std::filesystem::path shots = std::filesystem::path(test::BinaryDir()) / "screenshots";
    std::filesystem::create_directories(shots);
    return shots;
}

// What the user does to a window once it is on the screen: mapped by the
// window manager and at the size the program gave it (a box is sized as it
// is shown, and the window manager applies that a moment later: a click
// before then lands where the button is not yet). shot: the screen saved
// first, when not empty.
void AnswerWhenShown(QWidget *w, std::function<void()> action, std::string shot = {})
{
    QTimer::singleShot(0, w, [w, shot, action = std::move(action)] {
        const QPointer<QWidget> alive(w);
        if (orlo::test::WaitExposed(w)) {
            EXPECT_TRUE(test::RunEventsUntil([&] {
                return !alive || (w->width() >= w->minimumWidth() && w->height() >= w->minimumHeight());
            })) << "the window never reached its size";
            QApplication::processEvents();
            if (alive && !shot.empty())
                if (QScreen *s = w->screen())
                    s->grabWindow(0).save(QString::fromStdString(shot));
        }
        if (alive)
            action();
    });
}

// The client windows in the window manager's stacking order, bottom first.
inline std::vector<unsigned long> StackingOrder()
{
    const test::ProcessResult r = test::RunProgram("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
    std::vector<unsigned long> ids;
    const size_t hash = r.out.find('#');
    std::istringstream in(hash == std::string::npos ? std::string() : r.out.substr(hash + 1));
    for (std::string id; std::getline(in, id, ',');)
        ids.push_back(std::stoul(id, nullptr, 16));
    return ids;
}

// Whether the window manager stacks upper over lower.
inline bool StackedOver(const QWidget &upper, const QWidget &lower)
{
    const auto ids = StackingOrder();
    const auto u = std::find(ids.begin(), ids.end(), static_cast<unsigned long>(upper.winId()));
    const auto l = std::find(ids.begin(), ids.end(), static_cast<unsigned long>(lower.winId()));
    return u != ids.end() && l != ids.end() && u > l;
}

// The window the window manager has made the active one (its X id; 0 for
// none).
inline unsigned long XActiveWindow()
{
    const test::ProcessResult r = test::RunProgram("xprop", {"-root", "_NET_ACTIVE_WINDOW"});
    const size_t hash = r.out.find('#');
    return hash == std::string::npos ? 0 : std::strtoul(r.out.c_str() + hash + 1, nullptr, 16);
}

// A user at the screen: every modal window that comes up is answered from
// the keyboard or the mouse, from a timer on the GUI thread, so that the
// program's nested event loops run as they do for a person. Message boxes
// get Enter (their OK); the options dialog gets what the scenario says.
class TUser {
public:
    // Enter: the Return key where the dialog has the focus, as a user at
    // the keyboard gives the dialog its default answer.
    // Escape: the dialog closed from the keyboard, nothing chosen.
    enum class OptionsAnswer { Ok, DownloadThenOk, Enter, Escape };
    OptionsAnswer options = OptionsAnswer::Ok;
    // With Enter: the widget that had the focus and the dialog's buttons
    // drawn as the default (their texts) when it was pressed.
    std::string enterFocus;
    std::vector<std::string> enterDefaults;
    bool enterClosedDialog = false;
    // Run once when the options dialog comes up (a pod plugged in then).
    std::function<void()> onOptions;
    std::vector<std::string> boxes;          // message boxes answered, their texts
    std::vector<std::string> optionCaptions; // the options dialog's captions
    int downloads = 0;
    bool downloadConnected = false;
    // The progress window's screenshot during an update, once for each
    // shotPath.
    std::string shotPath;
    // The screen with the next modal window up, saved here before it is
    // answered (then cleared).
    std::string modalShotPath;
    int progressWindowsSeen = 0; // times the progress window came up
    // The options dialog's emulator choice made before its OK, by its
    // caption's number (1505 the simulator, 1507 the pod; 0 leaves it).
    int chooseEmulator = 0;
    // What the progress window showed on the screen while it was up: its
    // captions, and the highest bar value it was painted with.
    std::vector<std::string> progressCaptions;
    int progressPainted = -1;
    // The source window's execution line and the status bar's PC when the
    // options dialog came up.
    std::function<void()> onOptionsSeen;
    // Sees each message box first (its text already noted); true when it
    // answers the box itself, else the user presses Enter.
    std::function<bool(QMessageBox &)> onBox;
    // Each modal window is answered only once it has the keyboard, the
    // window manager showing it as the active window as a person sees it
    // (unset: as soon as it is there).
    bool answerWhenActive = false;

    TUser()
    {
        timer_.setInterval(30);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }

    bool SawBox(const std::string &text) const
    {
        for (const auto &b : boxes)
            if (b.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    void Poll()
    {
        if (busy_)
            return;
        busy_ = true;
        WatchProgress();
        QWidget *m = QApplication::activeModalWidget();
        if (m && (!answerWhenActive || (QApplication::activeWindow() == m && XActiveWindow() == m->winId())))
            Answer(m);
        busy_ = false;
    }

    // The last value the progress bar was painted with; the highest goes
    // straight into the user's record, since a busy machine may paint the
    // bar several times between two polls and close its window before the
    // next one.
    class TPaintWatch : public QObject {
    public:
        TPaintWatch(QObject *parent, int &highest) : QObject(parent), highest_(highest) {}
        int painted = -1;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Paint) {
                painted = static_cast<QProgressBar *>(o)->value();
                highest_ = std::max(highest_, painted);
            }
            return false;
        }

    private:
        int &highest_;
    };

    void WatchProgress()
    {
        bool visible = false;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *init = qobject_cast<TInitForm *>(w);
            if (!init || !init->isVisible())
                continue;
            visible = true;
            if (!paintWatch_) {
                paintWatch_ = new TPaintWatch(init->ProgressBar, progressPainted);
                init->ProgressBar->installEventFilter(paintWatch_);
            }
            if (!progressVisible_) {
                paintWatch_->painted = -1; // shown anew
                progressCaptions.push_back(init->windowTitle().toStdString());
            }
            // Taken once the screen shows the bar on its way.
            if (!shotPath.empty() && shotPath != lastShot_ && paintWatch_->painted >= 8) {
                lastShot_ = shotPath;
                if (QScreen *s = init->screen())
                    s->grabWindow(0).save(QString::fromStdString(shotPath));
            }
        }
        if (visible && !progressVisible_)
            ++progressWindowsSeen;
        progressVisible_ = visible;
    }

    // What the user saw, for a failing test's output.
    static void Note(const std::string &what)
    {
        static const auto start = std::chrono::steady_clock::now();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        std::cerr << "user " << ms.count() << " ms: " << what << "\n";
    }

    void Later(QWidget *w, std::function<void()> action)
    {
        std::string shot;
        std::swap(shot, modalShotPath);
        AnswerWhenShown(w, std::move(action), shot);
    }

    void Answer(QWidget *m)
    {
        const int state = m->property("userState").toInt();
        if (auto *box = qobject_cast<QMessageBox *>(m)) {
            if (state)
                return;
            m->setProperty("userState", 1);
            boxes.push_back(box->text().toStdString());
            Note("box: " + boxes.back());
            if (onBox && onBox(*box))
                return;
            Later(box, [box] { QTest::keyClick(box, Qt::Key_Return); });
            return;
        }
        if (auto *d = qobject_cast<TPrjOptF *>(m)) {
            auto ok = [d] {
                for (QAbstractButton *b : d->findChild<QDialogButtonBox *>()->buttons())
                    if (d->findChild<QDialogButtonBox *>()->buttonRole(b) == QDialogButtonBox::AcceptRole)
                        QTest::mouseClick(b, Qt::LeftButton);
            };
            if (state == 0) {
                m->setProperty("userState", 1);
                optionCaptions.push_back(d->windowTitle().toStdString());
                Note("options dialog: " + optionCaptions.back());
                if (onOptionsSeen)
                    onOptionsSeen();
                if (onOptions) {
                    auto plug = std::move(onOptions);
                    onOptions = nullptr;
                    plug();
                }
                if (options == OptionsAnswer::Escape) {
                    m->setProperty("userState", 3);
                    Later(d, [d] { QTest::keyClick(d, Qt::Key_Escape); });
                } else if (options == OptionsAnswer::Enter) {
                    // Answered with OK should the key have done something
                    // else (the monitor's download, say) and left it open.
                    QObject::connect(d, &TPrjOptF::PodCheckDone, [this, d](bool connected) {
                        ++downloads;
                        downloadConnected = connected;
                    });
                    m->setProperty("userState", 2);
                    Later(d, [this, d] {
                        QWidget *focus = QApplication::focusWidget();
                        enterFocus = focus ? focus->metaObject()->className() + std::string(" ") +
                                                 focus->objectName().toStdString()
                                           : "none";
                        if (auto *b = qobject_cast<QAbstractButton *>(focus))
                            enterFocus += " " + b->text().toStdString();
                        enterDefaults.clear();
                        for (QPushButton *b : d->findChildren<QPushButton *>())
                            if (b->isDefault())
                                enterDefaults.push_back(b->text().toStdString());
                        QTest::keyClick(focus ? focus : d, Qt::Key_Return);
                        enterClosedDialog = !d->isVisible();
                    });
                } else if (options == OptionsAnswer::DownloadThenOk) {
                    QObject::connect(d, &TPrjOptF::PodCheckDone, [this, d](bool connected) {
                        ++downloads;
                        downloadConnected = connected;
                        d->setProperty("userState", 2);
                    });
                    // Emulator page, the focus on Download monitor, Space
                    // (Enter is the dialog's OK, whatever has the focus).
                    Later(d, [d] {
                        d->BtnCPUOpt->setFocus();
                        QTest::keyClick(d->BtnCPUOpt, Qt::Key_Space);
                    });
                } else {
                    m->setProperty("userState", 3);
                    const int emulator = chooseEmulator;
                    Later(d, [d, emulator, ok] {
                        // The Emulator page, the choice clicked, then OK.
                        if (emulator > 0) {
                            d->ProjectOption->setCurrentIndex(d->ProjectOption->count() - 1);
                            QApplication::processEvents(); // the page laid out
                            for (QRadioButton *choice : d->findChildren<QRadioButton *>())
                                if (choice->text().toStdString() == GetMessageText(uint16_t(emulator), false) ||
                                    choice->text().toStdString() == GetMessageText(uint16_t(emulator), true)) {
                                    // On its round mark (the button is wider than its text).
                                    QTest::mouseClick(choice, Qt::LeftButton, {}, QPoint(8, choice->height() / 2));
                                    EXPECT_TRUE(choice->isChecked());
                                }
                        }
                        ok();
                    });
                }
            } else if (state == 2 && !d->PodCheckRunning()) {
                m->setProperty("userState", 3);
                Later(d, ok);
            }
            return;
        }
        if (state)
            return;
        // Any other dialog: its default button.
        m->setProperty("userState", 1);
        boxes.push_back("dialog " + m->objectName().toStdString() + " " + m->metaObject()->className());
        Note(boxes.back());
        Later(m, [m] { QTest::keyClick(m, Qt::Key_Return); });
    }

    QTimer timer_;
    QPointer<TPaintWatch> paintWatch_;
    bool busy_ = false;
    std::string lastShot_;
    bool progressVisible_ = false;
};

// The main window on a pod, a user at it, and the pods that come and go.
class TReconnectBench {
public:
    TIdeBench b;
    TUser *user = nullptr;
    TQtPrompt prompt;
    std::unique_ptr<PodSimProcess> pod;
    std::string monitor;
    std::vector<std::string> extra;

    TReconnectBench()
    {
        monitor = TIdeBench::MonitorFile();
        setenv("ORLO_PORT_DIR", b.dir.path().c_str(), 1);
    }
    ~TReconnectBench()
    {
        b.form.reset();
        delete user;
        SetPrompt(&b.prompt);
        if (pod)
            CheckPod();
        unsetenv("ORLO_PORT_DIR");
    }

    // A pod in the bench's port folder: "current" carries this version's
    // firmware and images, "none" is blank and runs its loader.
    void Plug(const std::string &preload, const std::vector<std::string> &more = {})
    {
        if (pod)
            CheckPod();
        std::vector<std::string> options{"--chip", std::to_string(DemoChipIndex), "--isp", monitor,
                                         "--preload", preload};
        options.insert(options.end(), extra.begin(), extra.end());
        options.insert(options.end(), more.begin(), more.end());
        pod = std::make_unique<PodSimProcess>(b.dir.path(), options);
        ASSERT_TRUE(pod->Ready()) << pod->Stop() << pod->Err();
    }
    // The pod goes away as an unplugged cable does.
    void Unplug()
    {
        if (pod)
            pod->Kill();
    }
    // The same, and the IDE's check of the link notices it.
    void UnplugAndWait()
    {
        Unplug();
        TPodLink *link = SessionOf(b.form->Debug).Link();
        ASSERT_TRUE(b.WaitFor([&] { return link->LinkFailed.load(); }));
    }
    // The pod goes, the IDE notices, and another comes (preload as for
    // Plug); no connect yet.
    void LoseAndPlug(const char *preload, const std::vector<std::string> &more = {})
    {
        UnplugAndWait();
        if (!::testing::Test::HasFatalFailure())
            Plug(preload, more);
    }
    // Nothing the IDE sent was wrong for the pod it talked to.
    void CheckPod()
    {
        pod->Stop();
        EXPECT_EQ(pod->Err().find("host error"), std::string::npos) << pod->Err();
        EXPECT_EQ(pod->Err().find("while the pod runs its loader"), std::string::npos) << pod->Err();
        pod.reset();
    }

    // The main window on the demo project, or on project.
    TMANForm &Start(bool simulator = false, const std::string &project = {})
    {
        TMANForm &f = b.Start(simulator, project.empty() ? b.DemoProject() : project);
        f.resize(1100, 760);
        // From here on the program's own boxes, answered by the user.
        SetPrompt(&prompt);
        user = new TUser;
        if (TPodLink *link = SessionOf(f.Debug).Link())
            link->OpenLinkLog(true);
        EXPECT_TRUE(b.WaitFor([&] { return f.isVisible(); }));
        return f;
    }

    // The tool button of an action, clicked with the mouse when it shows.
    void Click(const char *name)
    {
        TMANForm &f = *b.form;
        QAction *a = f.ActionOf(name);
        ASSERT_NE(a, nullptr) << name;
        for (QToolBar *bar : f.findChildren<QToolBar *>())
            if (auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(a)); button && button->isVisible()) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        a->trigger();
    }

    // A command run as the user gives it, with its nested dialogs answered;
    // true when it has returned and no modal window is left.
    bool Command(const std::function<void()> &command)
    {
        bool done = false;
        QTimer::singleShot(0, b.form.get(), [&] {
            command();
            done = true;
        });
        return b.WaitFor([&] { return done && !QApplication::activeModalWidget(); }, 240000);
    }

    // The main window on a pod with this version's images; false when the
    // pod or its connect failed.
    bool StartOnPod()
    {
        Plug("current");
        if (::testing::Test::HasFatalFailure())
            return false;
        return !Start().Debug.Session().LinkDown();
    }

    // Make, and a run to the demo's first MOV line: the source window
    // stopped on that line (fatal failures otherwise).
    void MakeAndRunToDemoMov(int &line, TSRCForm *&source)
    {
        ASSERT_TRUE(b.Make());
        line = TIdeBench::DemoLine("MOV");
        ASSERT_GT(line, 0);
        source = b.RunToDemoLine(line);
        ASSERT_NE(source, nullptr);
    }

    // The connect button after the pod came back: it opens the options
    // dialog ("Can not connect USB" when the link was lost), whose OK (or
    // Download monitor, then OK) connects.
    void Reconnect(TUser::OptionsAnswer answer = TUser::OptionsAnswer::Ok)
    {
        user->options = answer;
        const size_t captions = user->optionCaptions.size(), boxes = user->boxes.size();
        TMANForm &f = *b.form;
        std::string atClick;
        ASSERT_TRUE(Command([&] {
            atClick = ButtonState(f);
            Click("ComBtn");
        })) << Joined(user->boxes)
            << "; at the click: " << atClick;
        // The button brings up the options dialog (or a box that says why
        // not): when neither came, what the button and the IDE stood at.
        if (user->optionCaptions.size() == captions && user->boxes.size() == boxes)
            ADD_FAILURE() << "the connect button brought up nothing; at the click: " << atClick
                          << "; after: " << ButtonState(f);
    }

    // The connect button and the run control, for a failure's message.
    static std::string ButtonState(TMANForm &f)
    {
        QAction *com = f.ActionOf("ComBtn");
        const TRunState &s = f.Debug.State();
        std::ostringstream o;
        o << "button " << (com->isEnabled() ? "enabled" : "disabled") << ", control "
          << (f.Debug.Control()->IsIdle() ? "idle" : "busy") << " (requested " << int(s.RunRequested) << ", running "
          << int(s.TargetRunning) << ", busy " << int(s.RunBusy) << "), refresh " << int(s.RefreshState)
          << ", modal "
          << (QApplication::activeModalWidget() ? QApplication::activeModalWidget()->metaObject()->className() : "none")
          << ", popup "
          << (QApplication::activePopupWidget() ? QApplication::activePopupWidget()->metaObject()->className()
                                                 : "none");
        return o.str();
    }

    // Another pod in (preload as for Plug), the connect button, and a
    // working session.
    void ReplaceAndReconnect(const char *preload)
    {
        Plug(preload);
        if (::testing::Test::HasFatalFailure())
            return;
        Reconnect();
        if (!::testing::Test::HasFatalFailure())
            ExpectWorkingSession();
    }

    // A working session: the pod answers, and Make builds and downloads
    // the demo into the chip.
    void ExpectWorkingSession(bool zh = false)
    {
        TMANForm &f = *b.form;
        ASSERT_FALSE(f.Debug.Session().LinkDown()) << LinkStory();
        ASSERT_TRUE(b.Make());
        EXPECT_EQ(f.statusBar()->currentMessage().toStdString(), GetMessageText(2550, zh))
            << "boxes: " << Joined(user->boxes);
        EXPECT_EQ(TMANForm::OffThreadWidgetCalls(), 0);
    }

    // What the link, the user and the pod saw, for a failure's message.
    std::string LinkStory()
    {
        TMANForm &f = *b.form;
        std::ostringstream o;
        o << "link failed " << SessionOf(f.Debug).Link()->LinkFailed << ", target lost " << SessionOf(f.Debug).Link()->TargetLost
          << "; " << ButtonState(f) << "; boxes: " << Joined(user->boxes) << "; the pod said: "
          << (pod ? pod->Output().substr(0, 3000) + " err " + pod->Err() + " pid " + std::to_string(pod->Pid()) : "")
          << "; link log: " << test::ReadFileText(SessionOf(f.Debug).Link()->LinkLogPath());
        return o.str();
    }

    static std::string Joined(const std::vector<std::string> &v)
    {
        std::string s;
        for (const auto &t : v)
            s += "[" + t + "] ";
        return s;
    }
};

} // namespace
} // namespace orlo
