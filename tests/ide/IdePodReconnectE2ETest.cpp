// The IDE with the pod coming and going, in the real main window under a
// window manager against orlo-podsim, with the program's own message boxes
// answered by a user at the keyboard: the pod is taken away and another
// (the same kind with its images, or a blank one still in its loader) comes
// back at each stage of a session, and every stage ends in a working
// session or a clear message. No widget is touched off the GUI thread on
// the way.
#include "CProject.h"
#include "PodReconnectBench.h"
#include "tests/run/Programs.h"

#include "analyser/forms/LAForm.h"
#include "builder/forms/ProjectOptionsDialog.h"
#include "common/Helpers.h"
#include "common/Messages.h"
#include "common/forms/ModalRunner.h"
#include "common/forms/QtPrompt.h"
#include "common/forms/SharedDialogs.h"
#include "editor/forms/DasmWindow.h"
#include "editor/forms/SourceWindow.h"
#include "ide/forms/MainAnalyser.h"
#include "ide/forms/MessageForm.h"
#include "ide/forms/IdeViews.h"
#include "ide/forms/MainSource.h"
#include "views/forms/PeripheralForms.h"
#include "views/forms/RegisterForms.h"

#include "support/IdeDebugAccess.h"
#include "support/WindowExposed.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTableWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QToolBar>
#include <QToolButton>

#include <filesystem>

namespace orlo {
namespace {

struct TReplacement {
    const char *name;
    const char *preload;
};
const TReplacement Replacements[] = {{"same", "current"}, {"blank", "none"}};

// body once for each replacement, each time on a fresh main window on a pod
// with this version's images; a fatal failure ends the test.
void ForEachReplacement(const std::function<void(TReconnectBench &, TMANForm &, const TReplacement &)> &body)
{
    for (const auto &rep : Replacements) {
        SCOPED_TRACE(rep.name);
        TReconnectBench r;
        ASSERT_TRUE(r.StartOnPod());
        body(r, *r.b.form, rep);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

TEST(IdePodReconnect, DownloadMonitorOnABlankPodAfterALostOneRepeatedly)
{
    TReconnectBench r;
    ASSERT_TRUE(r.StartOnPod());
    TMANForm &f = *r.b.form;
    const std::filesystem::path shots = ScreenshotFolder();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The second round in Chinese.
        const bool zh = round == 1;
        f.SetLanguage(zh);
        // The cable out, a blank pod in, then the connect button: the
        // options dialog, Download monitor with Space, the steps, OK.
        r.Unplug();
        r.Plug("none");
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const size_t boxesBefore = r.user->boxes.size();
        const int progressBefore = r.user->progressWindowsSeen;
        if (round < 2)
            r.user->shotPath = (shots / (std::string("ide-blank-pod-bringup-") + (zh ? "zh" : "en") + ".png")).string();
        r.Reconnect(TUser::OptionsAnswer::DownloadThenOk);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        r.user->shotPath.clear();
        EXPECT_EQ(r.user->downloads, round + 1);
        EXPECT_TRUE(r.user->downloadConnected);
        // The pod was brought up before the steps came: the progress window
        // showed the update, and the steps name the pod's port.
        EXPECT_GT(r.user->progressWindowsSeen, progressBefore);
        bool steps = false;
        for (size_t i = boxesBefore; i < r.user->boxes.size(); ++i)
            steps = steps || r.user->boxes[i].find(GetMessageText(2401, zh)) != std::string::npos;
        EXPECT_TRUE(steps) << TReconnectBench::Joined(r.user->boxes);
        r.ExpectWorkingSession(zh);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
    }
    f.SetLanguage(false);
}

// The connect dialog that a lost pod brings ("Can not connect USB"): Enter
// is its OK and connects again; Download monitor, on the page the dialog
// opens at, is not its default button. Photographed in both languages.
TEST(IdePodReconnect, EnterInTheConnectDialogAfterALostPodConnectsAgain)
{
    TReconnectBench r;
    ASSERT_TRUE(r.StartOnPod());
    TMANForm &f = *r.b.form;
    // The key goes where the window manager gives the keyboard.
    r.user->answerWhenActive = true;
    for (const bool zh : {false, true}) {
        SCOPED_TRACE(zh ? "zh" : "en");
        f.SetLanguage(zh);
        r.UnplugAndWait();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        r.Plug("current");
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const size_t boxes = r.user->boxes.size();
        r.user->modalShotPath =
            (ScreenshotFolder() / (std::string("ide-connect-dialog-after-lost-pod-") + (zh ? "zh" : "en") + ".png"))
                .string();
        r.Reconnect(TUser::OptionsAnswer::Enter);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        EXPECT_EQ(r.user->optionCaptions.back(), GetMessageText(1661, zh));
        EXPECT_EQ(r.user->enterDefaults, std::vector<std::string>{GetMessageText(138, zh)}) << r.user->enterFocus;
        EXPECT_EQ(r.user->downloads, 0) << "Enter ran Download monitor; the focus was on " << r.user->enterFocus;
        EXPECT_TRUE(r.user->enterClosedDialog) << "Enter did not give the dialog its OK; the focus was on "
                                               << r.user->enterFocus;
        for (size_t i = boxes; i < r.user->boxes.size(); ++i)
            EXPECT_EQ(r.user->boxes[i].find(GetMessageText(2401, zh)), std::string::npos) << r.user->boxes[i];
        r.ExpectWorkingSession(zh);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
    }
    f.SetLanguage(false);
}

TEST(IdePodReconnect, IdleAndInTheOptionsDialog)
{
    ForEachReplacement([](TReconnectBench &r, TMANForm &f, const TReplacement &rep) {
        // Idle: the pod goes, the check timer notices, another comes, the
        // connect button brings the session back.
        r.UnplugAndWait();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        r.ReplaceAndReconnect(rep.preload);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());

        // In the options dialog: the pod is changed while it is open; OK
        // connects the new one.
        r.user->onOptions = [&] {
            r.Unplug();
            r.Plug(rep.preload);
        };
        ASSERT_TRUE(r.Command([&] { f.ActionOf("ProjectOption")->trigger(); }));
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        r.ExpectWorkingSession();
    });
}

// The pod goes for good a given number of answers into a connect: a pod
// that ends itself after that frame, plugged in with the link down.
std::vector<std::string> EndsAfter(int answers) { return {"--fault", "end%" + std::to_string(answers)}; }

// The connect button, whose OK connects to a pod that ends itself on the
// way: the user is told, and the link stays down.
void LoseThePodWhileConnecting(TReconnectBench &r)
{
    r.user->options = TUser::OptionsAnswer::Ok;
    const size_t boxes = r.user->boxes.size(), captions = r.user->optionCaptions.size();
    ASSERT_TRUE(r.Command([&] { r.Click("ComBtn"); })) << TReconnectBench::Joined(r.user->boxes);
    EXPECT_TRUE(r.pod->WaitForEnd());
    EXPECT_TRUE(r.b.form->Debug.Session().LinkDown());
    // The failed connect offered a new one: the options dialog again, with
    // "Can not connect USB" as its caption.
    bool told = false;
    for (size_t i = captions + 1; i < r.user->optionCaptions.size(); ++i)
        told = told || r.user->optionCaptions[i] == GetMessageText(1661, false);
    EXPECT_TRUE(told || r.user->boxes.size() > boxes) << TReconnectBench::Joined(r.user->optionCaptions);
}

TEST(IdePodReconnect, WhileConnectingAndDuringAnImageUpdate)
{
    ForEachReplacement([](TReconnectBench &r, TMANForm &f, const TReplacement &rep) {
        // Connecting: with the link down, the connect button's OK connects
        // again; the pod goes a few answers into that connect.
        r.LoseAndPlug("current", EndsAfter(4));
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        LoseThePodWhileConnecting(r);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        r.ReplaceAndReconnect(rep.preload);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());

        // During an image update: a pod with the generator's images is
        // reprogrammed for the timer kind; it goes while its flash is
        // erased, the progress window up.
        r.LoseAndPlug("current-generator", EndsAfter(30));
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const int seen = r.user->progressWindowsSeen;
        LoseThePodWhileConnecting(r);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        EXPECT_GT(r.user->progressWindowsSeen, seen);
        EXPECT_FALSE(f.InitForm->isVisible());
        r.ReplaceAndReconnect(rep.preload);
    });
}

// The analyser window's frame once the window manager has framed it and
// the window shows at size (its frame is larger than the window).
bool Framed(TIdeBench &b, QWidget &w, QSize size = {})
{
    return b.WaitFor([&] {
        return w.isVisible() && w.frameGeometry().width() > w.width() && (size.isEmpty() || w.size() == size);
    });
}

TEST(IdePodReconnect, WhileRunningAndStoppedWithTheAnalyserWindowOpen)
{
    ForEachReplacement([](TReconnectBench &r, TMANForm &f, const TReplacement &rep) {
        ASSERT_TRUE(r.b.Make());

        // Running: the pod goes while the target runs. The run ends with
        // the link down and the IDE offers a new connect (the options
        // dialog), for which the pod comes back; else the connect button.
        f.ActionOf("RunBtn")->trigger();
        ASSERT_TRUE(r.b.WaitFor([&] { return f.Debug.State().TargetRunning != 0; }));
        bool plugged = false;
        r.user->onOptions = [&] {
            r.Plug(rep.preload);
            plugged = true;
        };
        r.Unplug();
        ASSERT_TRUE(r.b.WaitFor([&] {
            return f.Debug.Control()->IsIdle() && !f.Debug.State().TargetRunning &&
                   (plugged || f.Debug.Session().LinkDown()) && !QApplication::activeModalWidget();
        }));
        if (!plugged) {
            r.user->onOptions = nullptr;
            r.Plug(rep.preload);
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
        }
        if (f.Debug.Session().LinkDown())
            r.Reconnect();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        r.ExpectWorkingSession();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());

        // Stopped with the analyser (or the generator) window open: the
        // kind, the window from the Window menu, then the pod goes. The window keeps its size and says that no pod is
        // connected.
        const bool generator = &rep != &Replacements[0];
        ASSERT_TRUE(r.Command(
            [&] { f.findChild<QAction *>(generator ? "WaveGenerator1" : "LogicAnalyzer1")->trigger(); }));
        ASSERT_FALSE(f.Debug.Session().LinkDown());
        ASSERT_TRUE(r.Command([&] { f.ActionOf("Logicanalyzer2")->trigger(); }));
        TLAForm &la = f.AnalyserWindow->Form();
        ASSERT_TRUE(Framed(r.b, la));
        ASSERT_TRUE(r.b.WaitFor([&] { return f.Analyser->Program().PodConnected; }));
        // The size the window manager settled on (a busy machine frames and
        // places the window a while after it shows).
        QSize size;
        int still = 0;
        ASSERT_TRUE(r.b.WaitFor([&] {
            const QSize now = la.frameGeometry().size();
            still = now == size ? still + 1 : 0;
            size = now;
            return still >= 25;
        }));
        const std::string serialTitle = la.windowTitle().toStdString();
        EXPECT_NE(serialTitle.find("SN: 00012345"), std::string::npos) << serialTitle;
        r.Unplug();
        ASSERT_TRUE(r.b.WaitFor([&] { return la.windowTitle().contains(QString::fromStdString(f.Analyser->Program().Msg(135))); }))
            << la.windowTitle().toStdString() << " link failed " << SessionOf(f.Debug).Link()->LinkFailed
            << " analyser connected " << f.Analyser->Program().PodConnected;
        // The polls go on with the pod gone: the window never grows.
        EXPECT_FALSE(r.b.WaitFor([&] { return la.frameGeometry().size() != size; }, 3000))
            << la.frameGeometry().width() << "x" << la.frameGeometry().height() << " after " << size.width() << "x"
            << size.height();
        EXPECT_LE(la.frameGeometry().width(), la.screen()->availableGeometry().width());
        r.Plug(rep.preload);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        r.Reconnect();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        // Shown again at its size once the window manager has framed it.
        EXPECT_TRUE(r.b.WaitFor([&] { return la.frameGeometry().size() == size; }))
            << la.frameGeometry().width() << "x" << la.frameGeometry().height();
        EXPECT_NE(la.windowTitle().toStdString().find("SN: 00012345"), std::string::npos)
            << la.windowTitle().toStdString();
        r.ExpectWorkingSession();
    });
}

// The message window's entries as the user reads them, each group with its
// items; the texts that are empty are counted in `empty`.
std::string MessageEntries(TMANForm &f, int &empty)
{
    std::string all;
    empty = 0;
    if (!f.MessageForm)
        return all;
    QTreeWidget *tree = f.MessageForm->Tree();
    for (int g = 0; g < tree->topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = tree->topLevelItem(g);
        all += "[" + group->text(0).toStdString() + "]";
        empty += group->text(0).trimmed().isEmpty();
        for (int i = 0; i < group->childCount(); ++i) {
            all += " (" + group->child(i)->text(0).toStdString() + ")";
            empty += group->child(i)->text(0).trimmed().isEmpty();
        }
        all += "\n";
    }
    return all;
}

// Run from the keyboard in the source window with the pod unplugged, then
// plugged in again: the user is told that the pod cannot be reached (the
// connect command comes up as "Can not connect USB"), no entry of the
// message window is without text, and with the pod back the program runs.
TEST(IdePodReconnect, RunFromTheKeyboardWithThePodGoneAndBack)
{
    TReconnectBench r;
    ASSERT_TRUE(r.StartOnPod());
    TMANForm &f = *r.b.form;
    const std::filesystem::path shots = ScreenshotFolder();
    f.OpenSource(f.Project.ProjectDir + DemoSourceName, 1, 1, -1);
    TSRCForm *source = f.ActiveSource();
    ASSERT_NE(source, nullptr);
    // F9 or Ctrl+F9 pressed in the source window.
    auto press = [&](Qt::KeyboardModifiers shift) {
        return r.Command([&] {
            f.activateWindow();
            source->Memo1()->setFocus();
            QTest::keyClick(source->Memo1(), Qt::Key_F9, shift);
        });
    };
    auto toldNoConnect = [&](size_t captionsBefore, bool zh) {
        for (size_t i = captionsBefore; i < r.user->optionCaptions.size(); ++i)
            if (r.user->optionCaptions[i] == GetMessageText(1661, zh))
                return true;
        return false;
    };
    for (const bool zh : {false, true}) {
        SCOPED_TRACE(zh ? "zh" : "en");
        const std::string language = zh ? "zh" : "en";
        f.SetLanguage(zh);
        int empty = 0;

        // F9: the demo is built and downloaded.
        ASSERT_TRUE(press(Qt::NoModifier)) << TReconnectBench::Joined(r.user->boxes);
        ASSERT_TRUE(r.b.WaitFor([&] { return f.Debug.Control()->IsIdle() && f.Debug.State().DebugInfoLoaded; }));
        EXPECT_EQ(f.statusBar()->currentMessage().toStdString(), GetMessageText(2550, zh));

        // The cable out, then Ctrl+F9: the connect command says that the
        // pod cannot be reached; nothing runs.
        r.UnplugAndWait();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        size_t captions = r.user->optionCaptions.size();
        r.user->modalShotPath = (shots / ("ide-run-pod-gone-" + language + ".png")).string();
        ASSERT_TRUE(press(Qt::ControlModifier)) << TReconnectBench::Joined(r.user->boxes);
        EXPECT_TRUE(toldNoConnect(captions, zh))
            << "options dialogs: " << TReconnectBench::Joined(r.user->optionCaptions)
            << "; boxes: " << TReconnectBench::Joined(r.user->boxes);
        EXPECT_TRUE(f.Debug.Session().LinkDown());
        EXPECT_FALSE(f.Debug.State().TargetRunning);
        const std::string gone = MessageEntries(f, empty);
        EXPECT_EQ(empty, 0) << gone;

        // The pod back, Ctrl+F9: the connect command again, whose OK finds
        // the pod (its information box comes up); every message says what
        // happened.
        r.Plug("current");
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        captions = r.user->optionCaptions.size();
        const size_t about = r.b.AboutBoxes.size();
        ASSERT_TRUE(press(Qt::ControlModifier)) << TReconnectBench::Joined(r.user->boxes);
        EXPECT_TRUE(toldNoConnect(captions, zh)) << TReconnectBench::Joined(r.user->optionCaptions);
        ASSERT_FALSE(f.Debug.Session().LinkDown()) << TReconnectBench::Joined(r.user->boxes);
        EXPECT_GT(r.b.AboutBoxes.size(), about);
        const std::string back = MessageEntries(f, empty);
        EXPECT_EQ(empty, 0) << back;
        f.grab().save(QString::fromStdString((shots / ("ide-run-pod-back-" + language + ".png")).string()));

        // Ctrl+F9 once more: the program is built, downloaded and runs.
        const uint32_t runs = SessionOf(f.Debug).Control().RunsStarted;
        ASSERT_TRUE(press(Qt::ControlModifier)) << TReconnectBench::Joined(r.user->boxes);
        ASSERT_TRUE(r.b.WaitFor([&] { return SessionOf(f.Debug).Control().RunsStarted != runs; }))
            << MessageEntries(f, empty) << TReconnectBench::Joined(r.user->boxes);
        EXPECT_TRUE(r.b.WaitFor([&] { return f.Debug.State().TargetRunning != 0; }));
        const std::string running = MessageEntries(f, empty);
        EXPECT_EQ(empty, 0) << running;
        const int before = f.RefreshCount();
        r.Click("PauseBtn");
        ASSERT_TRUE(r.b.WaitForStop(before));
        EXPECT_FALSE(f.Debug.Session().LinkDown());
        EXPECT_EQ(TMANForm::OffThreadWidgetCalls(), 0);
    }
    f.SetLanguage(false);
}

// An item of the main window's menu bar chosen with the mouse; true when the
// command has returned and no modal window is left.
bool ChooseFromMenu(TReconnectBench &r, QAction *item) { return r.b.ChooseFromMenu(item, 240000, true); }

std::string Text(const QRect &r)
{
    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + " at " + std::to_string(r.x()) + "," +
           std::to_string(r.y());
}

// The screen's picture of a window, frame and all, for a person to look at.
void Shot(QWidget &w, const std::string &name)
{
    const std::filesystem::path shots = ScreenshotFolder();
    const QRect r = w.frameGeometry();
    if (QScreen *s = w.screen())
        s->grabWindow(0, r.x(), r.y(), r.width(), r.height())
            .save(QString::fromStdString((shots / (name + ".png")).string()));
}

// Analyser polls of the main window from now on.
class TPollCount {
public:
    explicit TPollCount(TMANForm &f)
    {
        auto *timer = f.findChild<QTimer *>("AnalyserTimer");
        EXPECT_NE(timer, nullptr);
        if (timer)
            connection_ = QObject::connect(timer, &QTimer::timeout, [this] { ++count; });
    }
    ~TPollCount() { QObject::disconnect(connection_); }
    int count = 0;

private:
    QMetaObject::Connection connection_;
};

TEST(IdePodReconnect, TheAnalyserWindowKeepsTheSizeTheUserGaveItAcrossPodLoss)
{
    struct Case {
        const char *name;
        bool zh;
        const char *kind; // the Emulator menu's program kind
    };
    const Case cases[] = {{"analyser en", false, "LogicAnalyzer1"}, {"generator zh", true, "WaveGenerator1"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TReconnectBench r;
        ASSERT_TRUE(r.StartOnPod());
        TMANForm &f = *r.b.form;
        f.SetLanguage(c.zh);
        ASSERT_TRUE(r.Command([&] { f.findChild<QAction *>(c.kind)->trigger(); }));
        ASSERT_FALSE(f.Debug.Session().LinkDown());

        // Window > Logic analyzer with the mouse.
        ASSERT_TRUE(ChooseFromMenu(r, f.ActionOf("Logicanalyzer2")));
        ASSERT_TRUE(f.AnalyserWindow->Made());
        TLAForm &la = f.AnalyserWindow->Form();
        ASSERT_TRUE(r.b.WaitFor([&] { return f.Analyser->Program().PodConnected; }));
        ASSERT_TRUE(Framed(r.b, la));
        const QString serial = "SN: 00012345";
        ASSERT_TRUE(r.b.WaitFor([&] { return la.windowTitle().contains(serial); })) << la.windowTitle().toStdString();

        // The user narrows it as far as it goes, or to 760 pixels.
        const QSize narrow(std::max(760, la.minimumWidth()), la.height());
        la.resize(narrow);
        ASSERT_TRUE(Framed(r.b, la, narrow)) << la.width() << " min " << la.minimumWidth();
        const QRect frame = la.frameGeometry();
        const QRect screen = la.screen()->availableGeometry();

        const QString none = QString::fromStdString(f.Analyser->Program().Msg(135));
        for (int round = 0; round < 4; ++round) {
            const TReplacement &rep = Replacements[round % 2];
            SCOPED_TRACE(std::string("round ") + std::to_string(round) + " " + rep.name);
            // The pod goes: the window says so, and its polls go on meanwhile.
            r.Unplug();
            ASSERT_TRUE(r.b.WaitFor([&] { return la.windowTitle().contains(none); })) << la.windowTitle().toStdString();
            TPollCount polls(f);
            ASSERT_TRUE(r.b.WaitFor([&] { return polls.count >= 5; }));
            EXPECT_EQ(la.frameGeometry(), frame) << Text(la.frameGeometry()) << " was " << Text(frame);
            EXPECT_TRUE(screen.contains(la.frameGeometry())) << Text(la.frameGeometry());
            if (round == 0)
                Shot(la, std::string("ide-analyser-pod-gone-") + (c.zh ? "zh" : "en"));
            // It comes back (the same pod, or a blank one that is brought up).
            r.Plug(rep.preload);
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
            r.Reconnect();
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
            ASSERT_TRUE(r.b.WaitFor([&] { return la.windowTitle().contains(serial); })) << la.windowTitle().toStdString();
            TPollCount pollsBack(f);
            ASSERT_TRUE(r.b.WaitFor([&] { return pollsBack.count >= 5; }));
            EXPECT_EQ(la.frameGeometry(), frame) << Text(la.frameGeometry()) << " was " << Text(frame);
            EXPECT_TRUE(screen.contains(la.frameGeometry())) << Text(la.frameGeometry());
        }
        Shot(la, std::string("ide-analyser-pod-back-") + (c.zh ? "zh" : "en"));
        f.SetLanguage(false);
    }
}

TEST(IdePodReconnect, AKindChangeReconnectShowsTheSerialNumberAndTheResetTarget)
{
    TReconnectBench r;
    ASSERT_TRUE(r.StartOnPod());
    TMANForm &f = *r.b.form;
    int line = 0;
    TSRCForm *source = nullptr;
    ASSERT_NO_FATAL_FAILURE(r.MakeAndRunToDemoMov(line, source));
    ASSERT_NE(f.Debug.State().TargetPC, 0);
    ASSERT_EQ(source->ExecLine(), line);

    // The generator needs the pod's other images: the kind's OK connects
    // again, which resets the target.
    const int before = f.RefreshCount();
    ASSERT_TRUE(r.Command([&] { f.findChild<QAction *>("WaveGenerator1")->trigger(); }));
    ASSERT_FALSE(f.Debug.Session().LinkDown());
    ASSERT_TRUE(r.b.WaitForStop(before));
    EXPECT_EQ(f.Debug.State().TargetPC, 0);
    EXPECT_EQ(f.StatusPanel(1).toStdString(), "PC: 0000H");
    EXPECT_NE(source->ExecLine(), line);
    ASSERT_TRUE(f.AnalyserWindow->Made());
    TLAForm &la = f.AnalyserWindow->Form();
    EXPECT_TRUE(la.isVisible());
    EXPECT_EQ(la.windowTitle().toStdString(), GetMessageText(1035, false) + "   SN: 00012345");
}

TEST(IdePodReconnect, ExitWithTheAnalyserWindowOpenEndsTheProgram)
{
    TReconnectBench r;
    ASSERT_TRUE(r.StartOnPod());
    TMANForm &f = *r.b.form;

    // Window > Logic analyzer with the timer kind says which kinds the
    // window is for.
    ASSERT_TRUE(r.Command([&] { f.ActionOf("Logicanalyzer2")->trigger(); }));
    EXPECT_TRUE(r.user->SawBox(GetMessageText(2558, false))) << TReconnectBench::Joined(r.user->boxes);
    EXPECT_FALSE(f.AnalyserWindow->Made() && f.AnalyserWindow->Form().isVisible());

    ASSERT_TRUE(r.Command([&] { f.findChild<QAction *>("LogicAnalyzer1")->trigger(); }));
    ASSERT_TRUE(r.Command([&] { f.ActionOf("Logicanalyzer2")->trigger(); }));
    ASSERT_TRUE(f.AnalyserWindow->Made());
    ASSERT_TRUE(r.b.WaitFor([&] { return f.AnalyserWindow->Form().isVisible(); }));

    // File > Exit with the mouse, in the program's own event loop: the loop
    // (and with it the program) ends; the deadline only keeps a broken
    // program from hanging the test.
    QMenu *file = r.b.BarMenuOf(f.ActionOf("Exit1"));
    ASSERT_NE(file, nullptr);
    QTimer::singleShot(0, &f, [&] { f.menuBar()->setActiveAction(file->menuAction()); });
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        if (!file->isVisible())
            return;
        clicker.stop();
        QTest::mouseClick(file, Qt::LeftButton, {}, file->actionGeometry(f.ActionOf("Exit1")).center());
    });
    clicker.start(30);
    // The deadline is the test's own timer: left on the application, it
    // would end the event loops of the tests that run after this one (every
    // exec then returns at once, dialogs included).
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, qApp, [] { qApp->exit(2); });
    deadline.start(120000);
    EXPECT_EQ(qApp->exec(), 0);
    deadline.stop();
    // A second quit posted as the last window closed is not left for them
    // either.
    QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
    EXPECT_FALSE(f.isVisible());
    EXPECT_FALSE(f.AnalyserWindow->Form().isVisible());
}

// Simulator mode with a blank pod plugged in: Emulator option, the pod
// chosen, OK, then OK on the note that the options changed. The first OK
// brings the pod up: the progress window is painted while its firmware is
// written, nothing reaches the pod while its loader runs, and the session
// works.
TEST(IdePodReconnect, ABlankPodChosenFromTheSimulatorComesUpAtTheFirstOk)
{
    for (const bool zh : {false, true}) {
        SCOPED_TRACE(zh ? "zh" : "en");
        TReconnectBench r;
        r.Plug("none");
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        TMANForm &f = r.Start(true);
        f.SetLanguage(zh);
        ASSERT_TRUE(f.Debug.Simulator());
        r.user->shotPath =
            (ScreenshotFolder() / (std::string("ide-blank-pod-from-simulator-") + (zh ? "zh" : "en") + ".png")).string();
        r.user->chooseEmulator = 1507;
        const size_t about = r.b.AboutBoxes.size();
        ASSERT_TRUE(ChooseFromMenu(r, f.ActionOf("ProjectOption"))) << TReconnectBench::Joined(r.user->boxes);
        EXPECT_FALSE(f.Debug.Simulator());
        EXPECT_TRUE(r.user->SawBox(GetMessageText(2240, zh))) << TReconnectBench::Joined(r.user->boxes);
        EXPECT_FALSE(r.user->SawBox(GetMessageText(1661, zh))) << TReconnectBench::Joined(r.user->boxes);
        // The firmware's progress window was up with its caption, and the
        // screen showed its bar on the way.
        EXPECT_NE(std::find(r.user->progressCaptions.begin(), r.user->progressCaptions.end(), GetMessageText(1753, zh)),
                  r.user->progressCaptions.end())
            << TReconnectBench::Joined(r.user->progressCaptions);
        EXPECT_GE(r.user->progressPainted, 8);
        EXPECT_FALSE(f.InitForm->isVisible());
        // The pod's information box names the hardware emulator.
        ASSERT_GT(r.b.AboutBoxes.size(), about);
        EXPECT_EQ(r.b.AboutBoxes.back().mode, GetMessageText(959, zh));
        r.ExpectWorkingSession(zh);
        f.SetLanguage(false);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// The pod goes while the program runs: the run ends, the connect command
// comes up saying "Can not connect USB", and meanwhile neither the status
// bar nor the source window shows a PC or a run time; the pod back, its OK
// connects, the target starts from its reset and the next run works.
TEST(IdePodReconnect, ARunThatLosesThePodSaysSoAndShowsNoPc)
{
    TReconnectBench r;
    ASSERT_TRUE(r.StartOnPod());
    TMANForm &f = *r.b.form;
    int line = 0;
    TSRCForm *source = nullptr;
    ASSERT_NO_FATAL_FAILURE(r.MakeAndRunToDemoMov(line, source));
    ASSERT_EQ(source->ExecLine(), line);

    std::string pcShown, timeShown;
    int execShown = -1;
    bool plugged = false;
    r.user->onOptionsSeen = [&] {
        pcShown = f.StatusPanel(1).toStdString();
        timeShown = f.StatusPanel(0).toStdString();
        execShown = source->ExecLine();
    };
    r.user->onOptions = [&] {
        r.Plug("current");
        plugged = true;
    };
    const size_t captions = r.user->optionCaptions.size();
    r.Click("RunBtn");
    ASSERT_TRUE(r.b.WaitFor([&] { return f.Debug.State().TargetRunning != 0; }));
    r.Unplug();
    ASSERT_TRUE(r.b.WaitFor([&] {
        return plugged && f.Debug.Control()->IsIdle() && !QApplication::activeModalWidget();
    }, 240000)) << TReconnectBench::Joined(r.user->boxes);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_EQ(r.user->optionCaptions.size(), captions + 1) << TReconnectBench::Joined(r.user->optionCaptions);
    EXPECT_EQ(r.user->optionCaptions.back(), GetMessageText(1661, false));
    EXPECT_FALSE(r.user->SawBox(GetMessageText(834, false))) << TReconnectBench::Joined(r.user->boxes);
    EXPECT_EQ(pcShown, "PC: -");
    EXPECT_EQ(timeShown, GetMessageText(787, false) + "-");
    EXPECT_EQ(execShown, 0);

    // Connected again: the target starts from its reset.
    ASSERT_FALSE(f.Debug.Session().LinkDown()) << TReconnectBench::Joined(r.user->boxes);
    ASSERT_TRUE(r.b.WaitFor([&] { return f.StatusPanel(1).toStdString() == "PC: 0000H"; }))
        << f.StatusPanel(1).toStdString();
    EXPECT_EQ(f.StatusPanel(0).toStdString(), GetMessageText(787, false) + "0.000us");
    r.user->onOptionsSeen = nullptr;
    // The next commands work: Make, and a run to the line.
    r.ExpectWorkingSession();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    source = r.b.RunToDemoLine(line);
    ASSERT_NE(source, nullptr) << TReconnectBench::Joined(r.user->boxes);
    EXPECT_EQ(source->ExecLine(), line);
    EXPECT_EQ(f.StatusPanel(1).toStdString(), "PC: " + HexWord(f.Debug.State().TargetPC) + "H");
}

// The connect's start-up box answered here, not by the user's timer: look
// reads what the screen shows while the box is up, then OK closes it.
class TStartUpBoxLook {
public:
    explicit TStartUpBoxLook(std::function<void(TCopyright &)> look)
        : runner_([look = std::move(look)](QDialog &d) {
              auto *box = qobject_cast<TCopyright *>(&d);
              if (!box)
                  return d.exec();
              box->setProperty("userState", 1);
              QTimer::singleShot(0, box, [look, box] {
                  look(*box);
                  box->OKBtn->click();
              });
              return d.exec();
          })
    {
    }

private:
    ScopedModalRunner runner_;
};

// The status bar's panels: time, PC, DPTR, A, PSW, SP.
std::string StatusPanels(TMANForm &f)
{
    std::string s;
    for (int i = 0; i < 6; ++i)
        s += (i ? "  " : "") + f.StatusPanel(i).toStdString();
    return s;
}

// The names and values a register window shows.
std::string RegisterRows(TRegisterForm &view)
{
    std::string s;
    for (int r = 0; r < view.RegGrid->rowCount(); ++r)
        for (int c = 0; c < view.RegGrid->columnCount(); ++c)
            if (QTableWidgetItem *item = view.RegGrid->item(r, c))
                s += item->text().toStdString() + (c + 1 < view.RegGrid->columnCount() ? "=" : " ");
    return s;
}

// Stepped on the host up to the loop with F8, and the pod goes (while the
// program runs from there, or stopped): once it is back, the connect's OK
// resets the target. From the connect's start-up box on, everything shown
// is the reset target's (the status bar, the SFR and REG windows as after
// the first download's reset, no execution line), and the next F8 steps
// from it.
TEST(IdePodReconnect, AReconnectAfterHostStepsShowsTheResetTarget)
{
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running ? "lost while running" : "lost while stopped");
        TReconnectBench r;
        ASSERT_TRUE(r.StartOnPod());
        TMANForm &f = *r.b.form;
        ASSERT_TRUE(r.b.Make());
        f.OpenSubForm(TagSfr);
        f.OpenSubForm(TagRegisters);
        TRegisterForm &sfrView = *f.ViewSet->SfrView, &regView = *f.ViewSet->RegView;
        const std::string resetPanels = StatusPanels(f), resetSfrs = RegisterRows(sfrView),
                          resetRegs = RegisterRows(regView);
        ASSERT_NE(resetSfrs.find(" SP=07 "), std::string::npos) << resetSfrs;
        f.OpenSource(f.Project.ProjectDir + DemoSourceName, 1, 1, -1);
        TSRCForm *source = f.ActiveSource();
        ASSERT_NE(source, nullptr);
        auto press = [&](Qt::Key key, Qt::KeyboardModifiers shift = Qt::NoModifier) {
            f.activateWindow();
            source->Memo1()->setFocus();
            QTest::keyClick(source->Memo1(), key, shift);
        };
        auto step = [&] {
            const int before = f.RefreshCount();
            press(Qt::Key_F8);
            return r.b.WaitForStop(before);
        };
        // LJMP, MOV SP,#60H, MOV R6,#0, MOV R7,#0: each stepped on the host.
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(step()) << i;
        ASSERT_EQ(f.StatusPanel(0).toStdString(), GetMessageText(787, false) + GetMessageText(2481, false));
        ASSERT_EQ(f.StatusPanel(1).toStdString(), "PC: 0107H");
        ASSERT_EQ(f.StatusPanel(5).toStdString(), "SP: 60H");
        ASSERT_EQ(source->ExecLine(), TIdeBench::DemoLine("LOOP:"));

        // What the main window shows while the connect's start-up box is up.
        std::string boxPanels, boxSfrs, boxRegs;
        int boxExec = -1, refreshes = 0;
        TStartUpBoxLook look([&](TCopyright &) {
            boxPanels = StatusPanels(f);
            boxSfrs = RegisterRows(sfrView);
            boxRegs = RegisterRows(regView);
            boxExec = source->ExecLine();
            refreshes = f.RefreshCount();
        });
        if (running) {
            // Ctrl+F9; the run ends with the pod, and the connect command
            // comes up, for which the pod comes back.
            bool plugged = false;
            r.user->onOptions = [&] {
                r.Plug("current");
                plugged = true;
            };
            press(Qt::Key_F9, Qt::ControlModifier);
            ASSERT_TRUE(r.b.WaitFor([&] { return f.Debug.State().TargetRunning != 0; }));
            r.Unplug();
            ASSERT_TRUE(r.b.WaitFor([&] {
                return plugged && f.Debug.Control()->IsIdle() && !QApplication::activeModalWidget();
            }, 240000)) << TReconnectBench::Joined(r.user->boxes);
        } else {
            r.LoseAndPlug("current");
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
            r.Reconnect();
        }
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_FALSE(f.Debug.Session().LinkDown()) << TReconnectBench::Joined(r.user->boxes);
        EXPECT_EQ(boxPanels, resetPanels);
        EXPECT_EQ(boxExec, 0);
        EXPECT_EQ(boxSfrs, resetSfrs);
        EXPECT_EQ(boxRegs, resetRegs);
        // And once the connect's own refresh has come.
        ASSERT_TRUE(r.b.WaitForStop(refreshes));
        EXPECT_EQ(StatusPanels(f), resetPanels);
        EXPECT_EQ(RegisterRows(sfrView), resetSfrs);
        EXPECT_EQ(RegisterRows(regView), resetRegs);
        // The program stays loaded with its lines: the reset's PC is on the
        // LJMP at 0000H.
        EXPECT_EQ(source->ExecLine(), TIdeBench::DemoLine("LJMP"));

        // F8 steps the LJMP at 0000H of the program the reconnect kept (and
        // downloaded into the chip again).
        ASSERT_TRUE(step());
        EXPECT_EQ(f.StatusPanel(1).toStdString(), "PC: 0100H");
        EXPECT_EQ(f.StatusPanel(5).toStdString(), "SP: 07H");
        EXPECT_EQ(source->ExecLine(), TIdeBench::DemoLine("START:"));
    }
}

// Make with the pod gone offers the connect; cancelled by a pod that is
// not there, the build goes on and its failed download has a line of its
// own in the message window. Another pod plugged in, Make connects to it
// (the connect command, whose OK finds it) and downloads.
TEST(IdePodReconnect, MakeConnectsAfterThePodWasReplaced)
{
    TReconnectBench r;
    ASSERT_TRUE(r.StartOnPod());
    TMANForm &f = *r.b.form;
    ASSERT_TRUE(r.b.Make());

    r.UnplugAndWait();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    size_t captions = r.user->optionCaptions.size();
    ASSERT_TRUE(r.Command([&] { r.Click("MakeBtn"); })) << TReconnectBench::Joined(r.user->boxes);
    ASSERT_GT(r.user->optionCaptions.size(), captions);
    EXPECT_EQ(r.user->optionCaptions[captions], GetMessageText(1661, false));
    EXPECT_TRUE(f.Debug.Session().LinkDown());
    // The assembler's line reads as the good assembly it was; the download
    // says what went wrong under its own line.
    const auto &groups = f.Messages.Groups();
    int empty = 0;
    const std::string entries = MessageEntries(f, empty);
    // (The object files saved afterwards have lines of their own.)
    size_t at = 0;
    while (at < groups.size() && groups[at].Node.Number != 851)
        ++at;
    ASSERT_LT(at, groups.size()) << entries;
    ASSERT_GT(at, 0u) << entries;
    const TMessageGroup &download = groups[at], &assembler = groups[at - 1];
    EXPECT_EQ(download.Node.Number, 851) << entries;
    EXPECT_EQ(download.Node.Kind & 0x7F, MsgKindError) << entries;
    ASSERT_EQ(download.Items.size(), 1u) << entries;
    EXPECT_EQ(download.Items[0].Text, GetMessageText(1661, false));
    EXPECT_EQ(assembler.Node.Number, 378) << entries;
    EXPECT_NE(assembler.Node.Kind & 0x7F, MsgKindError) << entries;
    for (const TMessageNode &item : assembler.Items)
        EXPECT_NE(item.Kind & 0x7F, MsgKindError) << entries;
    EXPECT_EQ(empty, 0) << entries;

    // Another pod: Make offers the connect, whose OK finds it.
    r.Plug("current");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    captions = r.user->optionCaptions.size();
    const size_t boxes = r.user->boxes.size();
    ASSERT_TRUE(r.Command([&] { r.Click("MakeBtn"); })) << TReconnectBench::Joined(r.user->boxes);
    ASSERT_GT(r.user->optionCaptions.size(), captions);
    EXPECT_EQ(r.user->optionCaptions[captions], GetMessageText(1661, false));
    ASSERT_FALSE(f.Debug.Session().LinkDown()) << TReconnectBench::Joined(r.user->boxes);
    for (size_t i = boxes; i < r.user->boxes.size(); ++i)
        EXPECT_EQ(r.user->boxes[i].find(GetMessageText(1661, false)), std::string::npos) << r.user->boxes[i];
    EXPECT_EQ(f.statusBar()->currentMessage().toStdString(), GetMessageText(2550, false))
        << MessageEntries(f, empty);
    for (const TMessageGroup &g : f.Messages.Groups())
        EXPECT_NE(g.Node.Number, 851) << MessageEntries(f, empty);
    // The next command works: the program runs to a line.
    const int line = TIdeBench::DemoLine("MOV");
    TSRCForm *source = r.b.RunToDemoLine(line);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->ExecLine(), line);
}

// The analyser window's first place, chosen from the Emulator menu's kind
// on a 1000-pixel screen, is on the screen, frame and all.
TEST(IdePodReconnect, TheAnalyserWindowsFirstPlaceIsOnTheScreen)
{
    TReconnectBench r;
    ASSERT_TRUE(r.StartOnPod());
    TMANForm &f = *r.b.form;
    ASSERT_TRUE(r.Command([&] { f.findChild<QAction *>("LogicAnalyzer1")->trigger(); }));
    ASSERT_TRUE(f.AnalyserWindow->Made());
    TLAForm &la = f.AnalyserWindow->Form();
    ASSERT_TRUE(Framed(r.b, la));
    const QRect screen = la.screen()->availableGeometry();
    EXPECT_TRUE(r.b.WaitFor([&] { return screen.contains(la.frameGeometry()); }, 10000))
        << Text(la.frameGeometry()) << " on " << Text(screen);
    Shot(la, "ide-analyser-first-place");
    r.ExpectWorkingSession();
}

// Window > Logic analyzer over a maximised main window brings the analyser
// window to the front, also when the main window was clicked over it
// meanwhile; a reconnect, whose start-up box comes over the main window,
// leaves it in front.
TEST(IdePodReconnect, TheAnalyserWindowComesToTheFrontOfAMaximisedMainWindow)
{
    TReconnectBench r;
    ASSERT_TRUE(r.StartOnPod());
    TMANForm &f = *r.b.form;
    ASSERT_TRUE(r.Command([&] { f.findChild<QAction *>("LogicAnalyzer1")->trigger(); }));
    f.showMaximized();
    ASSERT_TRUE(r.b.WaitFor([&] {
        return f.isMaximized() && f.frameGeometry().width() >= f.screen()->availableGeometry().width() * 9 / 10;
    }));

    ASSERT_TRUE(ChooseFromMenu(r, f.ActionOf("Logicanalyzer2")));
    ASSERT_TRUE(f.AnalyserWindow->Made());
    TLAForm &la = f.AnalyserWindow->Form();
    EXPECT_TRUE(r.b.WaitFor([&] { return la.isVisible() && StackedOver(la, f); }));
    Shot(f, "ide-analyser-over-maximised-en");

    // The main window clicked to the front, then the command again.
    f.raise();
    f.activateWindow();
    ASSERT_TRUE(r.b.WaitFor([&] { return StackedOver(f, la); }));
    ASSERT_TRUE(ChooseFromMenu(r, f.ActionOf("Logicanalyzer2")));
    EXPECT_TRUE(r.b.WaitFor([&] { return StackedOver(la, f); }));

    // The pod goes and comes back: the reconnect shows the window again, in front.
    const QString none = QString::fromStdString(f.Analyser->Program().Msg(135));
    r.Unplug();
    ASSERT_TRUE(r.b.WaitFor([&] { return la.windowTitle().contains(none); })) << la.windowTitle().toStdString();
    r.Plug("current");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    r.Reconnect();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_FALSE(f.Debug.Session().LinkDown());
    EXPECT_TRUE(r.b.WaitFor([&] { return la.isVisible() && StackedOver(la, f); }));
    Shot(f, "ide-analyser-after-reconnect-en");
}

// ---------------------------------------------------------------------------
// An sdcc program loaded with Load OMF across resets and reconnects

// A C program (test::CTimerProgram unless named) compiled by sdcc with its
// project, the main window on the pod with it, and Project > Load OMF file
// chosen from the menu: the program and its debug information loaded (fatal
// failures otherwise).
void StartOnThePodWithTheCProgram(TReconnectBench &r, test::TProgram &p, const char *source = test::CTimerProgram)
{
    p = test::CompileProgram(source);
    ASSERT_TRUE(p.Ok) << p.Error;
    std::string error;
    const std::string project = test::WriteCProject(p, error);
    ASSERT_FALSE(project.empty()) << error;
    r.Plug("current");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    TMANForm &f = r.Start(false, project);
    ASSERT_FALSE(f.Debug.Session().LinkDown()) << TReconnectBench::Joined(r.user->boxes);
    f.Project.ProjectSettings.CompilerSelect = 1; // outside tools: the object file is loaded
    ASSERT_TRUE(ChooseFromMenu(r, f.ActionOf("OMF")));
    ASSERT_TRUE(r.b.WaitFor([&] { return f.Debug.Control()->IsIdle() && f.Debug.State().RefreshState == RefreshIdle; }));
    ASSERT_EQ(f.Debug.State().DebugInfoLoaded, 1);
}

// A key pressed in a source window, as the user does after a click into it.
void PressIn(TMANForm &f, TSRCForm &source, Qt::Key key, Qt::KeyboardModifiers shift = Qt::NoModifier)
{
    f.activateWindow();
    source.Memo1()->setFocus();
    QTest::keyClick(source.Memo1(), key, shift);
}

// test::CSwitchProgram started on the pod, prog.c open in source and a
// breakpoint (Ctrl+F8) on its `case 1:` line (9), whose call covers case
// 1's first instruction (line 10); covered names the pair as the question
// and the stop's report list it.
void BreakOnTheCaseLine(TReconnectBench &r, test::TProgram &p, TSRCForm *&source, std::string &covered)
{
    ASSERT_NO_FATAL_FAILURE(StartOnThePodWithTheCProgram(r, p, test::CSwitchProgram));
    const std::map<int, uint16_t> &lines = p.CLines.at("prog.c");
    TMANForm &f = *r.b.form;
    f.OpenSource(f.Project.ProjectDir + "prog.c", 9, 1, -1);
    source = f.ActiveSource();
    ASSERT_NE(source, nullptr);
    PressIn(f, *source, Qt::Key_F8, Qt::ControlModifier);
    ASSERT_EQ(f.Lists().BreakList.size(), 1u);
    covered = HexWord(lines.at(9)) + "H (" + HexWord(lines.at(10)) + "H)";
}

// The request a key gives in a source window, waited for until the target
// has stopped and the stop is shown.
void StopAfterKey(TReconnectBench &r, TSRCForm &source, Qt::Key key, Qt::KeyboardModifiers shift = Qt::NoModifier)
{
    TMANForm &f = *r.b.form;
    const int before = f.RefreshCount();
    PressIn(f, source, key, shift);
    ASSERT_TRUE(r.b.WaitForTargetStop(before)) << TReconnectBench::Joined(r.user->boxes);
}

// After a run on the pod stopped by Pause, Run > Reset, Project > Load OMF
// file and a reconnect (the pod out and back, the connect button's OK)
// each start the target from its reset: the status bar shows no time run,
// as the simulator's does, not the last run's.
TEST(IdePodReconnect, AfterResetLoadOmfAndAReconnectNoRunTimeIsShown)
{
    if (!test::HaveProgram("sdcc"))
        GTEST_SKIP() << "sdcc is needed";
    TReconnectBench r;
    test::TProgram p;
    ASSERT_NO_FATAL_FAILURE(StartOnThePodWithTheCProgram(r, p));
    TMANForm &f = *r.b.form;
    const std::string noTime = GetMessageText(787, false) + "0.000us";
    const struct {
        const char *name;
        std::function<void()> road;
    } roads[] = {
        {"Run > Reset", [&] { ASSERT_TRUE(ChooseFromMenu(r, f.ActionOf("Reset1"))); }},
        {"Project > Load OMF file", [&] { ASSERT_TRUE(ChooseFromMenu(r, f.ActionOf("OMF"))); }},
        {"a reconnect", [&] {
             r.LoseAndPlug("current");
             if (!::testing::Test::HasFatalFailure())
                 r.Reconnect();
         }},
    };
    for (const auto &road : roads) {
        SCOPED_TRACE(road.name);
        // Run from the tool bar, a while, Pause: the status bar shows the
        // time the run took.
        TPodLink &link = *SessionOf(f.Debug).Link();
        const int before = f.RefreshCount();
        r.Click("RunBtn");
        ASSERT_TRUE(r.b.WaitFor([&] { return f.Debug.State().TargetRunning != 0 && link.ElapsedCounter > 100000; }));
        r.Click("PauseBtn");
        ASSERT_TRUE(r.b.WaitForTargetStop(before));
        ASSERT_NE(f.StatusPanel(0).toStdString(), noTime);
        ASSERT_NE(f.StatusPanel(1).toStdString(), "PC: 0000H");

        road.road();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_FALSE(f.Debug.Session().LinkDown()) << TReconnectBench::Joined(r.user->boxes);
        ASSERT_TRUE(r.b.WaitFor([&] {
            return f.Debug.Control()->IsIdle() && f.Debug.State().RefreshState == RefreshIdle &&
                   f.StatusPanel(1).toStdString() == "PC: 0000H";
        })) << f.StatusPanel(1).toStdString();
        EXPECT_EQ(f.StatusPanel(0).toStdString(), noTime);
    }
}

// The program counter each time a widget was painted: what the screen
// shows of a view drawn from it.
class TPaintedPc : public QObject {
public:
    TPaintedPc(QWidget &w, TMANForm &f) : f_(f) { w.installEventFilter(this); }
    int pc = -1;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            pc = int(f_.Debug.State().TargetPC);
        return false;
    }

private:
    TMANForm &f_;
};

// A breakpoint (Ctrl+F8) on the `case 1:` line of test::CSwitchProgram
// covers case 1's first instruction with its call: every Ctrl+F9 and F4 on
// the pod asks first, naming the breakpoint and line 10, whose code would
// not run; Enter (the box's default) runs nothing, "Run" runs. While the box
// asks, nothing runs yet: the status is idle and Pause is off. A request run
// with the breakpoint says so in the message window at its stop. F7 on a
// line the host steps (k++, no call) plants nothing and asks nothing.
// Photographed in both languages.
TEST(IdePodReconnect, ACaseLinesBreakpointIsToldAtEveryRun)
{
    if (!test::HaveProgram("sdcc"))
        GTEST_SKIP() << "sdcc is needed";
    TReconnectBench r;
    test::TProgram p;
    ASSERT_NO_FATAL_FAILURE(StartOnThePodWithTheCProgram(r, p, test::CSwitchProgram));
    const std::map<int, uint16_t> &lines = p.CLines.at("prog.c");
    ASSERT_EQ(lines.at(10), lines.at(9) + 2);
    TMANForm &f = *r.b.form;
    f.OpenSource(f.Project.ProjectDir + "prog.c", 9, 1, -1);
    TSRCForm *source = f.ActiveSource();
    ASSERT_NE(source, nullptr);
    PressIn(f, *source, Qt::Key_F8, Qt::ControlModifier);
    ASSERT_EQ(f.Lists().BreakList.size(), 1u);
    ASSERT_EQ(f.Lists().BreakList[0].Address, lines.at(9));
    // The caret on line 25 (k++) for F4.
    const int kLine = 25;
    for (const bool zh : {false, true}) {
        SCOPED_TRACE(zh ? "zh" : "en");
        f.SetLanguage(zh);
        const std::string covered = HexWord(lines.at(9)) + "H (" + HexWord(lines.at(10)) + "H)";
        struct Step {
            const char *name;
            Qt::Key key;
            Qt::KeyboardModifiers shift;
            bool run; // "Run" clicked, else Enter
        };
        // From the reset (m is 0): the run stops at the breakpoint after
        // case 0; the run to k++ from there.
        ASSERT_TRUE(ChooseFromMenu(r, f.ActionOf("Reset1")));
        ASSERT_TRUE(r.b.WaitFor([&] { return f.Debug.Control()->IsIdle() && f.Debug.State().RefreshState == RefreshIdle; }));
        ASSERT_EQ(f.Debug.State().TargetPC, 0u);
        const Step steps[] = {
            {"Ctrl+F9, Enter", Qt::Key_F9, Qt::ControlModifier, false},
            {"Ctrl+F9, Run", Qt::Key_F9, Qt::ControlModifier, true},
            {"F4, Enter", Qt::Key_F4, Qt::NoModifier, false},
            {"F4, Run", Qt::Key_F4, Qt::NoModifier, true},
        };
        int n = 0;
        for (const Step &step : steps) {
            SCOPED_TRACE(step.name);
            const size_t boxes = r.user->boxes.size();
            const uint16_t pcBefore = f.Debug.State().TargetPC;
            const std::string shot =
                n++ == 0 ? (ScreenshotFolder() / (std::string("ide-covered-breakpoint-") + (zh ? "zh" : "en") + ".png")).string()
                         : std::string();
            bool pauseWhileAsked = true, idleWhileAsked = false;
            r.user->onBox = [&, shot](QMessageBox &box) {
                if (box.text().toStdString().find(covered) == std::string::npos)
                    return false;
                pauseWhileAsked = f.ActionOf("PauseBtn")->isEnabled();
                idleWhileAsked = f.Debug.Control()->IsIdle();
                const std::string runText = GetMessageText(2313, zh);
                AnswerWhenShown(&box, [&box, run = step.run, runText] {
                    if (!run) {
                        QTest::keyClick(&box, Qt::Key_Return);
                        return;
                    }
                    for (QAbstractButton *b : box.buttons())
                        if (b->text().toStdString() == runText)
                            QTest::mouseClick(b, Qt::LeftButton);
                }, shot);
                return true;
            };
            f.OpenSource(f.Project.ProjectDir + "prog.c", kLine, 1, -1);
            const int before = f.RefreshCount();
            PressIn(f, *f.ActiveSource(), step.key, step.shift);
            ASSERT_TRUE(r.b.WaitFor([&] { return r.user->boxes.size() > boxes; })) << "the request said nothing";
            const std::string &told = r.user->boxes[boxes];
            EXPECT_FALSE(pauseWhileAsked) << "Pause on while the box asked";
            EXPECT_TRUE(idleWhileAsked) << "the status ran while the box asked";
            const size_t messagesBefore = f.Messages.PlainText().size();
            EXPECT_NE(told.find(FillMessageText(GetMessageText(2309, zh), covered)), std::string::npos) << told;
            const std::string line = FillMessageTextInTurn(
                GetMessageText(2311, zh), {"10", "prog.c", HexWord(lines.at(10)) + "H", HexWord(lines.at(9)) + "H"});
            EXPECT_NE(told.find(line), std::string::npos) << told;
            if (step.run) {
                ASSERT_TRUE(r.b.WaitForTargetStop(before)) << TReconnectBench::Joined(r.user->boxes);
                const uint16_t stop = step.key == Qt::Key_F4 ? lines.at(kLine) : lines.at(9);
                EXPECT_EQ(f.Debug.State().TargetPC, stop);
                const std::string said = FillMessageTextInTurn(GetMessageText(MsgCoveredRunStop, zh),
                                                               {HexWord(stop) + "H", covered});
                ASSERT_TRUE(r.b.WaitFor([&] { return f.Messages.PlainText().find(said) != std::string::npos; }))
                    << f.Messages.PlainText();
                if (step.key == Qt::Key_F9) {
                    QApplication::processEvents();
                    if (QScreen *s = f.screen())
                        s->grabWindow(0).save(QString::fromStdString(
                            (ScreenshotFolder() / (std::string("ide-covered-stop-") + (zh ? "zh" : "en") + ".png")).string()));
                }
            } else {
                ASSERT_TRUE(r.b.WaitFor([&] { return !QApplication::activeModalWidget() && f.Debug.Control()->IsIdle(); }));
                EXPECT_EQ(f.Debug.State().TargetPC, pcBefore) << "ran although the user said no";
                EXPECT_EQ(f.Messages.PlainText().size(), messagesBefore) << "a stop told of a request not made";
            }
            r.user->onBox = nullptr;
        }
        // At k++ (line 25) F7 steps on the host to line 26: no question.
        ASSERT_EQ(f.Debug.State().TargetPC, lines.at(kLine));
        const size_t boxes = r.user->boxes.size();
        const int before = f.RefreshCount();
        PressIn(f, *f.ActiveSource(), Qt::Key_F7);
        ASSERT_TRUE(r.b.WaitForTargetStop(before)) << TReconnectBench::Joined(r.user->boxes);
        EXPECT_EQ(f.Debug.State().TargetPC, lines.at(kLine + 1));
        EXPECT_EQ(r.user->boxes.size(), boxes) << TReconnectBench::Joined(r.user->boxes);
    }
    f.SetLanguage(false);
}

// The covered-breakpoint question open, the pod pulled, Run: the request
// finds no pod, the connect command comes up ("Can not connect USB") and
// Escape closes it. Nothing ran, so the message window tells no stop of a
// covered run (it told "Stopped at 0000H after a run with breakpoints ..."
// before). The pod back, the next connect works, and a run that does stop
// at the breakpoint is told as a covered run.
TEST(IdePodReconnect, APodPulledWhileTheCoveredQuestionIsOpenTellsNoStop)
{
    if (!test::HaveProgram("sdcc"))
        GTEST_SKIP() << "sdcc is needed";
    TReconnectBench r;
    test::TProgram p;
    TSRCForm *source = nullptr;
    std::string covered;
    ASSERT_NO_FATAL_FAILURE(BreakOnTheCaseLine(r, p, source, covered));
    const std::map<int, uint16_t> &lines = p.CLines.at("prog.c");
    TMANForm &f = *r.b.form;
    // The covered run's report, as the message window shows it, without its
    // address.
    const std::string coveredTold = GetMessageText(MsgCoveredRunStop, false).substr(
        GetMessageText(MsgCoveredRunStop, false).find("%s") + 2, 40);
    const std::string runText = GetMessageText(2313, false);
    // The user pulls the pod while the question is open, then clicks Run.
    const auto pullThenRun = [&](QMessageBox &box) {
        if (box.text().toStdString().find(covered) == std::string::npos)
            return false;
        AnswerWhenShown(&box, [&r, &box, runText] {
            r.Unplug();
            for (QAbstractButton *b : box.buttons())
                if (b->text().toStdString() == runText)
                    QTest::mouseClick(b, Qt::LeftButton);
        });
        return true;
    };
    r.user->onBox = pullThenRun;
    r.user->options = TUser::OptionsAnswer::Escape;
    const size_t captions = r.user->optionCaptions.size();
    const size_t boxes = r.user->boxes.size();
    PressIn(f, *source, Qt::Key_F9, Qt::ControlModifier);
    ASSERT_TRUE(r.b.WaitFor([&] {
        return r.user->optionCaptions.size() > captions && f.Debug.Control()->IsIdle() &&
               !QApplication::activeModalWidget();
    }, 240000)) << TReconnectBench::Joined(r.user->boxes);
    EXPECT_TRUE(r.user->boxes.size() > boxes && r.user->boxes[boxes].find(covered) != std::string::npos)
        << TReconnectBench::Joined(r.user->boxes);
    EXPECT_EQ(r.user->optionCaptions.back(), GetMessageText(1661, false));
    ASSERT_TRUE(r.b.WaitFor([&] { return f.Debug.State().RefreshState == RefreshIdle; }));
    EXPECT_EQ(f.Messages.PlainText().find(coveredTold), std::string::npos) << f.Messages.PlainText();
    EXPECT_TRUE(f.Debug.Session().LinkDown());

    // The pod back: the connect button's OK connects, and a run to the
    // breakpoint is a covered run that says so.
    r.user->onBox = [&](QMessageBox &box) {
        if (box.text().toStdString().find(covered) == std::string::npos)
            return false;
        AnswerWhenShown(&box, [&box, runText] {
            for (QAbstractButton *b : box.buttons())
                if (b->text().toStdString() == runText)
                    QTest::mouseClick(b, Qt::LeftButton);
        });
        return true;
    };
    r.Plug("current");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(r.Reconnect());
    ASSERT_FALSE(f.Debug.Session().LinkDown()) << r.LinkStory();
    ASSERT_TRUE(r.b.WaitFor([&] { return f.Debug.Control()->IsIdle() && f.Debug.State().RefreshState == RefreshIdle; }));
    // The run control's messages have run many times since the Escape: a
    // stop of the request that never ran would have been told by now.
    EXPECT_EQ(f.Messages.PlainText().find(coveredTold), std::string::npos) << f.Messages.PlainText();
    f.OpenSource(f.Project.ProjectDir + "prog.c", 9, 1, -1);
    ASSERT_NE(f.ActiveSource(), nullptr);
    const int before = f.RefreshCount();
    PressIn(f, *f.ActiveSource(), Qt::Key_F9, Qt::ControlModifier);
    ASSERT_TRUE(r.b.WaitForTargetStop(before)) << TReconnectBench::Joined(r.user->boxes);
    EXPECT_EQ(f.Debug.State().TargetPC, lines.at(9));
    const std::string said =
        FillMessageTextInTurn(GetMessageText(MsgCoveredRunStop, false), {HexWord(lines.at(9)) + "H", covered});
    EXPECT_TRUE(r.b.WaitFor([&] { return f.Messages.PlainText().find(said) != std::string::npos; }))
        << f.Messages.PlainText();
    r.user->onBox = nullptr;
}

// A breakpoint whose call covers case 1's code, and F7 from a reset: the
// step runs on the chip only the start-up code's call of
// __sdcc_external_startup and stops at main's first line, so it cannot come
// to the covered instruction and asks nothing (it asked, and "Do not run"
// dropped the step). A run that can come there still asks.
TEST(IdePodReconnect, TheFirstStepAfterAResetAsksNothingOfACoverThatItCannotReach)
{
    if (!test::HaveProgram("sdcc"))
        GTEST_SKIP() << "sdcc is needed";
    TReconnectBench r;
    test::TProgram p;
    TSRCForm *source = nullptr;
    std::string covered;
    ASSERT_NO_FATAL_FAILURE(BreakOnTheCaseLine(r, p, source, covered));
    const std::map<int, uint16_t> &lines = p.CLines.at("prog.c");
    TMANForm &f = *r.b.form;
    const std::string asked = FillMessageText(GetMessageText(2309, false), covered);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(ChooseFromMenu(r, f.ActionOf("Reset1")));
        ASSERT_TRUE(r.b.WaitFor([&] { return f.Debug.Control()->IsIdle() && f.Debug.State().RefreshState == RefreshIdle; }));
        ASSERT_EQ(f.Debug.State().TargetPC, 0u);
        const size_t boxes = r.user->boxes.size();
        f.OpenSource(f.Project.ProjectDir + "prog.c", 9, 1, -1);
        ASSERT_NE(f.ActiveSource(), nullptr);
        ASSERT_NO_FATAL_FAILURE(StopAfterKey(r, *f.ActiveSource(), Qt::Key_F7));
        EXPECT_EQ(r.user->boxes.size(), boxes) << TReconnectBench::Joined(r.user->boxes);
        // At main's first line: a line of main, before its switch.
        const uint16_t pc = f.Debug.State().TargetPC;
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [pc](const auto &l) { return l.second == pc; }))
            << HexWord(pc);
        EXPECT_LT(pc, lines.at(9));
        EXPECT_NE(pc, 0u);
    }
    // Ctrl+F9 can come to case 1: the question (Enter: not run).
    const size_t boxes = r.user->boxes.size();
    f.OpenSource(f.Project.ProjectDir + "prog.c", 9, 1, -1);
    ASSERT_NE(f.ActiveSource(), nullptr);
    PressIn(f, *f.ActiveSource(), Qt::Key_F9, Qt::ControlModifier);
    ASSERT_TRUE(r.b.WaitFor([&] { return r.user->boxes.size() > boxes && f.Debug.Control()->IsIdle(); }));
    EXPECT_NE(r.user->boxes[boxes].find(asked), std::string::npos) << r.user->boxes[boxes];
}

// The pod pulled and another plugged in, then Project > Load OMF file: the
// connect command comes up where the failure is ("Can not connect USB" its
// caption), its OK connects to the pod that is back, and the message window
// says that the program was downloaded into the chip again; the last word
// is no "Can not connect USB", and F7 steps the program from its reset.
TEST(IdePodReconnect, ALoadOmfAfterAPulledPodOffersTheConnectAndSaysWhatItDid)
{
    if (!test::HaveProgram("sdcc"))
        GTEST_SKIP() << "sdcc is needed";
    TReconnectBench r;
    test::TProgram p;
    ASSERT_NO_FATAL_FAILURE(StartOnThePodWithTheCProgram(r, p));
    TMANForm &f = *r.b.form;
    for (const bool noticed : {true, false}) {
        SCOPED_TRACE(noticed ? "the pull noticed first" : "the pull found by the download");
        const size_t captions = r.user->optionCaptions.size();
        r.user->options = TUser::OptionsAnswer::Ok;
        if (noticed) {
            ASSERT_NO_FATAL_FAILURE(r.LoseAndPlug("current"));
            ASSERT_TRUE(ChooseFromMenu(r, f.ActionOf("OMF")));
        } else {
            // No event runs between the pull and the command: the pod's
            // keep-alive has not found it gone, the download does.
            ASSERT_FALSE(f.Debug.Session().LinkDown());
            r.Unplug();
            r.Plug("current");
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
            f.ActionOf("OMF")->trigger();
        }
        ASSERT_TRUE(r.b.WaitFor([&] {
            return f.Debug.Control()->IsIdle() && !QApplication::activeModalWidget() &&
                   f.Debug.State().RefreshState == RefreshIdle;
        }, 240000)) << TReconnectBench::Joined(r.user->boxes);
        ASSERT_EQ(r.user->optionCaptions.size(), captions + 1) << TReconnectBench::Joined(r.user->optionCaptions);
        EXPECT_EQ(r.user->optionCaptions.back(), GetMessageText(1661, false));
        ASSERT_FALSE(f.Debug.Session().LinkDown()) << r.LinkStory();
        const std::string said = f.Messages.PlainText();
        const std::string again = GetMessageText(2344, false);
        if (!noticed) {
            // The download that failed is told, and then what the connect did.
            EXPECT_NE(said.find(GetMessageText(1661, false)), std::string::npos) << said;
            EXPECT_NE(said.find(again.substr(0, again.find("%s"))), std::string::npos) << said;
            EXPECT_LT(said.find(GetMessageText(1661, false)), said.rfind(again.substr(0, again.find("%s")))) << said;
        }
        EXPECT_EQ(f.Debug.State().DebugInfoLoaded, 1);
        ASSERT_TRUE(r.b.WaitFor([&] { return f.StatusPanel(1).toStdString() == "PC: 0000H"; }));
        f.OpenSource(f.Project.ProjectDir + "prog.c", 1, 1, -1);
        TSRCForm *source = f.ActiveSource();
        ASSERT_NE(source, nullptr);
        ASSERT_NO_FATAL_FAILURE(StopAfterKey(r, *source, Qt::Key_F7));
        EXPECT_EQ(source->ExecLine(), 6) << TReconnectBench::Joined(r.user->boxes);
    }
}

// The pod out and back while the C program loaded with Load OMF stands at
// a breakpoint: the connect button's OK with nothing changed connects again
// without saying that the options changed, and keeps the program and its
// debug information: no Load OMF again, the breakpoint keeps its address,
// F8 steps by C lines from the reset, and a run stops at the breakpoint
// (the program was downloaded into the chip of the pod that came back).
// While the connect's start-up box is up, the disassembly window's
// execution arrow and the Timer/Counter 1 window show the reset target.
TEST(IdePodReconnect, AReconnectWithTheSameOptionsKeepsTheLoadedProgram)
{
    if (!test::HaveProgram("sdcc"))
        GTEST_SKIP() << "sdcc is needed";
    for (const bool zh : {false, true}) {
        SCOPED_TRACE(zh ? "zh" : "en");
        TReconnectBench r;
        test::TProgram p;
        ASSERT_NO_FATAL_FAILURE(StartOnThePodWithTheCProgram(r, p));
        TMANForm &f = *r.b.form;
        f.SetLanguage(zh);
        const std::map<int, uint16_t> &lines = p.CLines.at("prog.c");

        // A breakpoint on "r++;" (Ctrl+F8), Ctrl+F9: main has set up
        // Timer/Counter 1.
        f.OpenSource(f.Project.ProjectDir + "prog.c", 11, 1, -1);
        TSRCForm *source = f.ActiveSource();
        ASSERT_NE(source, nullptr);
        PressIn(f, *source, Qt::Key_F8, Qt::ControlModifier);
        ASSERT_EQ(f.Lists().BreakList.size(), 1u);
        ASSERT_EQ(f.Lists().BreakList[0].Address, lines.at(11));
        ASSERT_NO_FATAL_FAILURE(StopAfterKey(r, *source, Qt::Key_F9, Qt::ControlModifier));
        ASSERT_EQ(f.Debug.State().TargetPC, lines.at(11));

        // The Timer/Counter 1 window from the Peripherals menu, the
        // disassembly window from the View menu.
        QAction *t1Item = nullptr;
        for (QAction *a : f.ViewSet->Peripherals->actions())
            if (a->objectName() == "T1")
                t1Item = a;
        ASSERT_NE(t1Item, nullptr);
        ASSERT_TRUE(ChooseFromMenu(r, t1Item));
        TTimerForm &t1 = *f.ViewSet->PeripheralViews->T1;
        ASSERT_TRUE(r.b.WaitFor([&] { return t1.isVisible(); }));
        auto timer1 = [&] {
            return t1.TMODS->Text().toStdString() + " " + t1.THS->Text().toStdString() + " " +
                   t1.TLS->Text().toStdString();
        };
        EXPECT_EQ(timer1(), "21H 0FDH 0FDH");
        ASSERT_TRUE(ChooseFromMenu(r, f.ActionOf("CPU1")));
        TDASMForm *dasm = f.Code->Views().DasmWindow();
        ASSERT_NE(dasm, nullptr);
        TPaintedPc painted(*dasm->DASMemo()->viewport(), f);
        ASSERT_TRUE(r.b.WaitFor([&] { return painted.pc == int(lines.at(11)); }));

        // The pod out and back, the connect button, OK with nothing changed.
        r.LoseAndPlug("current");
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        std::string boxTimer1;
        int boxPainted = -1;
        const std::string shot =
            (ScreenshotFolder() / (std::string("ide-reconnect-same-options-") + (zh ? "zh" : "en") + ".png")).string();
        TStartUpBoxLook look([&](TCopyright &box) {
            // What the screen shows behind the box once it is up and the
            // disassembly window has been drawn for the reset (the old
            // execution point stays when it is not drawn again).
            if (orlo::test::WaitExposed(&box))
                r.b.WaitFor([&] { return painted.pc == 0; }, 10000);
            boxTimer1 = timer1();
            boxPainted = painted.pc;
            if (QScreen *screen = box.screen())
                screen->grabWindow(0).save(QString::fromStdString(shot));
        });
        const size_t captions = r.user->optionCaptions.size();
        r.Reconnect();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_FALSE(f.Debug.Session().LinkDown()) << r.LinkStory();
        EXPECT_GT(r.user->optionCaptions.size(), captions);
        EXPECT_FALSE(r.user->SawBox(GetMessageText(2240, zh))) << TReconnectBench::Joined(r.user->boxes);
        EXPECT_EQ(boxTimer1, "00H 00H 00H");
        EXPECT_EQ(boxPainted, 0);
        ASSERT_TRUE(r.b.WaitFor([&] {
            return f.Debug.Control()->IsIdle() && f.Debug.State().RefreshState == RefreshIdle &&
                   f.StatusPanel(1).toStdString() == "PC: 0000H";
        })) << f.StatusPanel(1).toStdString();
        EXPECT_EQ(f.Debug.State().DebugInfoLoaded, 1);
        ASSERT_EQ(f.Lists().BreakList.size(), 1u);
        EXPECT_EQ(f.Lists().BreakList[0].Address, lines.at(11));
        EXPECT_EQ(f.Lists().BreakList[0].State, 1);

        // F8 in the C source, its tab clicked: main's first line, from the
        // reset.
        ASSERT_TRUE(r.b.ClickWindowTab("prog.c"));
        ASSERT_NO_FATAL_FAILURE(StopAfterKey(r, *source, Qt::Key_F8));
        EXPECT_EQ(f.Debug.State().TargetPC, lines.at(6));
        EXPECT_EQ(source->ExecLine(), 6);
        EXPECT_EQ(f.Debug.State().DebugInfoLoaded, 1);
        // Run without breakpoints, which writes nothing into the chip's
        // flash, and Pause: the chip ran the program's loop.
        int before = f.RefreshCount();
        TPodLink &link = *SessionOf(f.Debug).Link();
        r.Click("RunBrkBtn");
        ASSERT_TRUE(r.b.WaitFor([&] { return f.Debug.State().TargetRunning != 0 && link.ElapsedCounter > 100000; }));
        r.Click("PauseBtn");
        ASSERT_TRUE(r.b.WaitForTargetStop(before));
        EXPECT_GE(f.Debug.State().TargetPC, lines.at(11)) << HexWord(f.Debug.State().TargetPC);
        EXPECT_LT(f.Debug.State().TargetPC, lines.at(12)) << HexWord(f.Debug.State().TargetPC);
        // Ctrl+F9: the chip runs on to the breakpoint.
        ASSERT_NO_FATAL_FAILURE(StopAfterKey(r, *source, Qt::Key_F9, Qt::ControlModifier));
        EXPECT_EQ(f.Debug.State().TargetPC, lines.at(11));
        EXPECT_EQ(source->ExecLine(), 11);
        EXPECT_FALSE(f.Debug.Session().LinkDown());
        f.SetLanguage(false);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

} // namespace
} // namespace orlo
