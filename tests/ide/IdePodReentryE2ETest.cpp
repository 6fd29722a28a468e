// The pod lost while the main window is busy elsewhere: during a step, during
// a run, during File > Exit's question, and at every frame of a download.
// The real main window under a window manager against orlo-podsim, the user
// at the keyboard; the program runs with QT_FATAL_WARNINGS=1, so that a
// warning (a recursive repaint, a painter not active) ends it. The connect
// dialog that a lost pod brings comes once, straight on the event loop: never
// inside a paint event nor inside another box.
#include "PodReconnectBench.h"

#include "editor/forms/SourceWindow.h"
#include "ide/forms/MessageForm.h"
#include "link/pod/PodLink.h"

#include <map>

#include <QMenu>
#include <QMenuBar>
#include <QThread>
#include <QTreeWidget>

namespace orlo {
namespace {

// Every warning Qt printed, for the test's output (QT_FATAL_WARNINGS aborts
// right after the first one is printed).
std::vector<std::string> &Warnings()
{
    static std::vector<std::string> w;
    return w;
}

void NoteWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    std::cerr << "qt: " << text.toStdString() << std::endl;
    if (type != QtDebugMsg && type != QtInfoMsg)
        Warnings().push_back(text.toStdString());
}

// A pod that goes for 1.5 s at the given frame (class 3, the command's code,
// the matching frames let through first) and comes back with its chip as it
// left it.
std::vector<std::string> GoneAt(int code, int skip, int ms = 1500)
{
    return {"--fault", "gone:" + std::to_string(ms) + "@3." + std::to_string(code) + "%" + std::to_string(skip) + "#1"};
}

constexpr int ReadRunTimerCode = 112, SetSpCode = 67, EraseCode = 77, ProgramCode = 76;

// Where the connect dialog came up: the nested event loops under it (its own
// counts one) and the other modal windows open then.
struct TDialogSeen {
    int loopLevel = 0;
    int otherModals = 0;
};

class TReentryBench : public TReconnectBench {
public:
    std::vector<TDialogSeen> dialogs;
    // The next pod, plugged in when the connect dialog comes (the lost one
    // is taken out first).
    std::vector<std::string> nextFault;
    bool pluggedNext = false;

    TReentryBench()
    {
        Warnings().clear();
        previous_ = qInstallMessageHandler(NoteWarnings);
    }
    ~TReentryBench() { qInstallMessageHandler(previous_); }

    // The main window on a pod with this version's images (and the fault
    // given, for the first round), the demo built and downloaded, its source
    // open.
    bool StartWithSource(const std::vector<std::string> &firstFault = {})
    {
        Plug("current", firstFault);
        if (::testing::Test::HasFatalFailure() || Start().Debug.Session().LinkDown())
            return false;
        TMANForm &f = *b.form;
        user->onOptionsSeen = [this] {
            TDialogSeen seen;
            seen.loopLevel = QThread::currentThread()->loopLevel();
            QWidget *dialog = QApplication::activeModalWidget();
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w != dialog && w->isVisible() && w->isModal())
                    ++seen.otherModals;
            dialogs.push_back(seen);
        };
        if (!b.Make())
            return false;
        f.OpenSource(f.Project.ProjectDir + DemoSourceName, 1, 1, -1);
        return f.ActiveSource() != nullptr;
    }

    // The next connect dialog: the lost pod out, the next one in (with
    // nextFault), then its OK.
    void PlugNextAtTheConnect()
    {
        pluggedNext = false;
        user->onOptions = [this] {
            Unplug();
            Plug("current", nextFault);
            pluggedNext = true;
        };
    }

    // A key pressed in the source window, as the user types it.
    void Key(Qt::Key key, Qt::KeyboardModifiers shift = Qt::NoModifier)
    {
        TMANForm &f = *b.form;
        TSRCForm *source = f.ActiveSource();
        if (!source)
            return;
        f.activateWindow();
        source->Memo1()->setFocus();
        QTest::keyClick(source->Memo1(), key, shift);
    }

    // The connect dialog came once for the pod lost since `dialogsBefore`,
    // opened straight on the event loop (its own loop the only one) and over
    // no other box, and the session works again.
    void ExpectOneConnectFromTheMainLoop(size_t dialogsBefore)
    {
        TMANForm &f = *b.form;
        ASSERT_TRUE(b.WaitFor([&] {
            return pluggedNext && f.Debug.Control()->IsIdle() && !QApplication::activeModalWidget() &&
                   !f.Debug.Session().LinkDown();
        }, 240000)) << Joined(user->boxes) << " link down " << f.Debug.Session().LinkDown();
        // Nothing more comes (a second offer would come on the next wake-up).
        EXPECT_FALSE(b.WaitFor([&] { return QApplication::activeModalWidget() != nullptr; }, 500));
        ASSERT_EQ(dialogs.size(), dialogsBefore + 1) << Joined(user->optionCaptions);
        EXPECT_EQ(user->optionCaptions.back(), GetMessageText(1661, false));
        EXPECT_EQ(dialogs.back().loopLevel, 1);
        EXPECT_EQ(dialogs.back().otherModals, 0);
        EXPECT_TRUE(Warnings().empty()) << Warnings().front();
        EXPECT_EQ(TMANForm::OffThreadWidgetCalls(), 0);
    }

    // Rounds in which the pod (each one with fault) goes during what
    // `during` does, which checks the connect that follows; from the main
    // window on the first pod with the demo built and its source open.
    void LoseInRounds(const std::vector<std::string> &fault, const std::function<void(size_t dialogs)> &during)
    {
        nextFault = fault;
        ASSERT_TRUE(StartWithSource(nextFault));
        for (int round = 0; round < Rounds; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            const size_t before = dialogs.size();
            PlugNextAtTheConnect();
            during(before);
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }

    static constexpr int Rounds = 20;

private:
    QtMessageHandler previous_ = nullptr;
};

// F7 held in the source window (the key repeats) while the pod goes during a
// step; the user lets go when the connect dialog comes, plugs the pod back
// and presses its OK.
TEST(IdePodReentry, APodLostDuringAStepWithF7HeldConnectsOnceFromTheMainLoop)
{
    TReentryBench r;
    r.LoseInRounds(GoneAt(ReadRunTimerCode, 1), [&](size_t dialogs) {
        QTimer hold;
        hold.setInterval(40);
        QObject::connect(&hold, &QTimer::timeout, [&] {
            if (r.dialogs.size() > dialogs || QApplication::activeModalWidget())
                return; // let go
            r.Key(Qt::Key_F7);
        });
        hold.start();
        r.ExpectOneConnectFromTheMainLoop(dialogs);
    });
}

// Ctrl+F9, and the pod goes while the program runs.
TEST(IdePodReentry, APodLostDuringARunConnectsOnceFromTheMainLoop)
{
    TReentryBench r;
    r.LoseInRounds(GoneAt(ReadRunTimerCode, 6), [&](size_t dialogs) {
        r.Key(Qt::Key_F9, Qt::ControlModifier);
        r.ExpectOneConnectFromTheMainLoop(dialogs);
    });
}

// File > Exit with the mouse while the program runs, with an edit not saved:
// the pod goes while "Program is running, can not exit" is up, and the user
// answers it once the run has ended. The Exit goes on: the save question
// comes, Cancel keeps the IDE open, and then the connect dialog comes, once.
TEST(IdePodReentry, APodLostDuringExitsQuestionLetsTheExitGoOn)
{
    TReentryBench r;
    ASSERT_TRUE(r.StartWithSource());
    TMANForm &f = *r.b.form;
    TSRCForm *source = f.ActiveSource();
    ASSERT_NE(source, nullptr);
    QAction *exitItem = f.ActionOf("Exit1");
    ASSERT_NE(exitItem, nullptr);
    const std::string running = GetMessageText(858, false), rebuild = GetMessageText(784, false);
    for (int round = 0; round < TReentryBench::Rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A stop first (a later edit then asks before the next run), then an
        // edit; Ctrl+F9 with No to the rebuild: the program runs, the edit
        // unsaved.
        ASSERT_NE(r.b.RunToDemoLine(TIdeBench::DemoLine("MOV")), nullptr) << TReconnectBench::Joined(r.user->boxes);
        r.Key(Qt::Key_End);
        r.Key(Qt::Key_Space);
        ASSERT_TRUE(source->Modified());
        bool ranOut = false, cancelled = false;
        r.user->onBox = [&](QMessageBox &box) {
            const std::string text = box.text().toStdString();
            if (text == rebuild) {
                AnswerWhenShown(&box, [&box] { QTest::mouseClick(box.button(QMessageBox::No), Qt::LeftButton); });
                return true;
            }
            if (text == running) {
                // The pod goes now; the user reads on until the run has ended.
                r.Unplug();
                auto *wait = new QTimer(&box);
                QObject::connect(wait, &QTimer::timeout, [&, wait] {
                    if (!f.Debug.Control()->IsIdle())
                        return;
                    wait->stop();
                    ranOut = true;
                    QTest::keyClick(&box, Qt::Key_Return);
                });
                wait->start(30);
                return true;
            }
            if (box.button(QMessageBox::Cancel) && text.find(source->FileName()) != std::string::npos) {
                cancelled = true;
                AnswerWhenShown(&box, [&box] { QTest::mouseClick(box.button(QMessageBox::Cancel), Qt::LeftButton); });
                return true;
            }
            return false;
        };
        const uint32_t runs = SessionOf(f.Debug).Control().RunsStarted;
        r.Key(Qt::Key_F9, Qt::ControlModifier);
        ASSERT_TRUE(r.b.WaitFor([&] { return SessionOf(f.Debug).Control().RunsStarted != runs && f.Debug.State().TargetRunning; }))
            << TReconnectBench::Joined(r.user->boxes);
        ASSERT_TRUE(source->Modified());

        const size_t dialogs = r.dialogs.size(), boxes = r.user->boxes.size();
        r.nextFault.clear();
        r.PlugNextAtTheConnect();
        ASSERT_TRUE(r.b.ChooseFromMenu(exitItem, 240000, false));
        r.ExpectOneConnectFromTheMainLoop(dialogs);
        r.user->onBox = nullptr;
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        EXPECT_TRUE(ranOut);
        EXPECT_TRUE(cancelled) << TReconnectBench::Joined(r.user->boxes);
        EXPECT_TRUE(f.isVisible());
        EXPECT_TRUE(source->Modified());
        // The running box came first, then the save question: the connect
        // dialog came only once both were answered.
        ASSERT_GE(r.user->boxes.size(), boxes + 2);
        EXPECT_EQ(r.user->boxes[boxes], running);
        // The edit undone for the next round's build.
        source->SetModified(false);
    }
}

// How many frames of the command the pod received ("RX 3.<code> " lines).
int FramesOf(const std::string &output, int code)
{
    const std::string line = "RX 3." + std::to_string(code) + " ";
    int n = 0;
    for (size_t at = output.find(line); at != std::string::npos; at = output.find(line, at + 1))
        n += at == 0 || output[at - 1] == '\n';
    return n;
}

// The edit of the demo source's stack start (MOV SP,#60H at 0100H), its
// digit turned between 6 and 7 with the keys, once the connect's reset is
// shown (its refresh puts the cursor on the execution line). True when the
// source window shows the change.
bool EditTheStackStart(TReentryBench &r, int spLine, char &spDigit)
{
    TMANForm &f = *r.b.form;
    EXPECT_TRUE(r.b.WaitFor([&] { return f.Debug.State().RefreshState == RefreshIdle; }));
    f.OpenSource(f.Project.ProjectDir + DemoSourceName, spLine, 1, -1);
    r.Key(Qt::Key_End);
    for (int i = 0; i < 3; ++i)
        r.Key(Qt::Key_Left);
    r.Key(Qt::Key_Delete);
    spDigit = spDigit == '6' ? '7' : '6';
    r.Key(spDigit == '6' ? Qt::Key_6 : Qt::Key_7);
    return f.ActiveSource() && f.ActiveSource()->Modified();
}

// Make's download cut by the pod going right after the erase of the sector
// at 0000H (the edit changed the program's first sector, which Make writes
// first): Make's own message says, beside the lost link, that the chip's
// reset jump is gone and how to repair it, in both languages.
TEST(IdePodReentry, AMakeCutAfterTheResetJumpsEraseSaysHowToRepairTheChip)
{
    TReentryBench r;
    ASSERT_TRUE(r.StartWithSource());
    TMANForm &f = *r.b.form;
    const int spLine = TIdeBench::DemoLine("SP,#60H");
    ASSERT_GT(spLine, 0);
    char spDigit = '6';
    for (const bool zh : {false, true}) {
        SCOPED_TRACE(zh ? "zh" : "en");
        f.SetLanguage(zh);
        // The erases of a connect's download (which writes the loaded
        // program again), counted on a pod that sees only them.
        r.user->onOptions = nullptr;
        r.LoseAndPlug("current");
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        r.Reconnect();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_FALSE(f.Debug.Session().LinkDown()) << TReconnectBench::Joined(r.user->boxes);
        const int erases = FramesOf(r.pod->Output(), EraseCode);
        ASSERT_GT(erases, 0) << r.pod->Output();
        // A pod that goes at the first erase after them: Make's.
        r.LoseAndPlug("current", GoneAt(EraseCode, erases));
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        r.Reconnect();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_FALSE(f.Debug.Session().LinkDown()) << TReconnectBench::Joined(r.user->boxes);
        ASSERT_TRUE(EditTheStackStart(r, spLine, spDigit));
        const int before = f.RefreshCount();
        f.MakeBtnClick();
        EXPECT_TRUE(r.b.WaitForStop(before));
        ASSERT_GT(FramesOf(r.pod->Output(), EraseCode), erases) << "Make's download erased nothing";
        EXPECT_TRUE(f.Debug.Session().LinkDown());
        std::string entries;
        for (const TMessageGroup &g : f.Messages.Groups())
            for (const TMessageNode &item : g.Items)
                entries += item.Text + "\n";
        EXPECT_NE(entries.find(GetMessageText(1661, zh) + "\n"), std::string::npos) << entries;
        EXPECT_NE(entries.find(GetMessageText(2486, zh) + "\n"), std::string::npos) << entries;
        // The chip repaired as the message says (a pod whose chip has the
        // monitor), for the next round.
        EXPECT_TRUE(r.b.WaitFor([&] { return r.pod->Output().find("BACK") != std::string::npos; }));
        r.user->onOptions = [&] {
            r.Unplug();
            r.Plug("current");
        };
        EXPECT_TRUE(r.Command([&] { r.Click("MakeBtn"); })) << TReconnectBench::Joined(r.user->boxes);
        EXPECT_FALSE(f.Debug.Session().LinkDown()) << TReconnectBench::Joined(r.user->boxes);
    }
    f.SetLanguage(false);
    EXPECT_TRUE(Warnings().empty()) << Warnings().front();
}

// The program's download with the pod going at each of its frames in turn
// (the stack pointer set before and after, every erase and every program
// command), and coming back: the next Make (whose connect dialog finds the
// pod) works, or the user is told that the chip lost its reset jump and what
// repairs it. Then the chip is repaired as the user is told (the monitor
// programmed with the vendor's tool: a pod whose chip has it) and Make works.
// Two downloads are cut: the one of the connect to a pod that came back
// (which downloads the loaded program again), and Make's after an edit of
// the program's first sector (Make writes only what changed).
TEST(IdePodReentry, APodLostAtEachFrameOfADownloadLeavesAWorkingChipOrSaysHowToRepairIt)
{
    TReentryBench r;
    ASSERT_TRUE(r.StartWithSource());
    TMANForm &f = *r.b.form;
    int told = 0;
    std::map<bool, int> frames;
    // The frames of each command that the connect's download sends: a pod
    // that lets them through goes during Make's.
    std::map<int, int> atConnect;
    r.LoseAndPlug("current");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    r.Reconnect();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_FALSE(f.Debug.Session().LinkDown()) << TReconnectBench::Joined(r.user->boxes);
    for (const int code : {SetSpCode, EraseCode, ProgramCode})
        atConnect[code] = FramesOf(r.pod->Output(), code);
    ASSERT_GT(atConnect[ProgramCode], 0) << r.pod->Output();
    // The edit: the stack's start (MOV SP,#60H at 0100H) between 60H and 70H.
    const int spLine = TIdeBench::DemoLine("SP,#60H");
    ASSERT_GT(spLine, 0);
    char spDigit = '6';
    auto editStack = [&] { EXPECT_TRUE(EditTheStackStart(r, spLine, spDigit)); };
    // One frame: false when the download had fewer frames of the command
    // (the pod never went). The box that tells how to repair the chip is
    // photographed as the user sees it.
    auto frame = [&](bool atMake, int code, int skip, bool zh) {
        const std::string repair = GetMessageText(2486, zh);
        f.SetLanguage(zh);
        // A pod that goes at that frame of the connect's or of Make's
        // download.
        const int goneAt = atMake ? atConnect[code] + skip : skip;
        r.nextFault = GoneAt(code, goneAt);
        r.user->onOptions = nullptr;
        r.LoseAndPlug("current", r.nextFault);
        if (::testing::Test::HasFatalFailure())
            return false;
        r.Reconnect();
        if (::testing::Test::HasFatalFailure())
            return false;
        if (atMake) {
            EXPECT_FALSE(f.Debug.Session().LinkDown()) << TReconnectBench::Joined(r.user->boxes);
            editStack();
            const int before = f.RefreshCount();
            f.MakeBtnClick();
            EXPECT_TRUE(r.b.WaitForStop(before));
        }
        if (FramesOf(r.pod->Output(), code) <= goneAt) {
            // The download had fewer frames of the command: the pod stayed.
            EXPECT_FALSE(f.Debug.Session().LinkDown()) << TReconnectBench::Joined(r.user->boxes);
            if (atMake) {
                EXPECT_EQ(f.statusBar()->currentMessage().toStdString(), GetMessageText(2550, zh));
            }
            return false;
        }
        ++frames[atMake];
        EXPECT_TRUE(f.Debug.Session().LinkDown()) << TReconnectBench::Joined(r.user->boxes);
        // The last Make's "finished without errors" is gone with the failed
        // download.
        EXPECT_EQ(f.statusBar()->currentMessage().toStdString(), "");
        // Back with its chip as the frame left it.
        EXPECT_TRUE(r.b.WaitFor([&] { return r.pod->Output().find("BACK") != std::string::npos; }));
        // Make again: its connect dialog (OK finds the pod), then the build.
        const size_t boxes = r.user->boxes.size();
        const std::string shot =
            (ScreenshotFolder() / (std::string("ide-chip-without-reset-jump-") + (zh ? "zh" : "en") + ".png")).string();
        r.user->onBox = [&, shot](QMessageBox &box) {
            if (box.text().toStdString() != repair)
                return false;
            AnswerWhenShown(&box, [&box] { QTest::keyClick(&box, Qt::Key_Return); }, shot);
            return true;
        };
        EXPECT_TRUE(r.Command([&] { r.Click("MakeBtn"); })) << TReconnectBench::Joined(r.user->boxes);
        r.user->onBox = nullptr;
        bool toldHere = false;
        for (size_t i = boxes; i < r.user->boxes.size(); ++i)
            toldHere = toldHere || r.user->boxes[i] == repair;
        std::string entries;
        for (const TMessageGroup &g : f.Messages.Groups())
            for (const TMessageNode &item : g.Items)
                entries += item.Text + "\n";
        if (f.Debug.Session().LinkDown()) {
            // The chip cannot be reset: the user was told why and how to
            // repair it, in the connect's box and under the download.
            EXPECT_TRUE(toldHere) << TReconnectBench::Joined(r.user->boxes);
            EXPECT_NE(entries.find(repair), std::string::npos) << entries;
            EXPECT_EQ(entries.find(GetMessageText(1666, zh) + "\n"), std::string::npos) << entries;
            ++told;
            // Repaired with the vendor's tool (a pod whose chip has the
            // monitor), then Make.
            r.user->onOptions = [&] {
                r.Unplug();
                r.Plug("current");
            };
            EXPECT_TRUE(r.Command([&] { r.Click("MakeBtn"); })) << TReconnectBench::Joined(r.user->boxes);
            EXPECT_FALSE(f.Debug.Session().LinkDown()) << TReconnectBench::Joined(r.user->boxes);
        } else {
            EXPECT_FALSE(toldHere) << TReconnectBench::Joined(r.user->boxes);
        }
        EXPECT_EQ(f.statusBar()->currentMessage().toStdString(), GetMessageText(2550, zh))
            << entries << TReconnectBench::Joined(r.user->boxes);
        return true;
    };
    for (const bool atMake : {false, true})
        for (const int code : {SetSpCode, EraseCode, ProgramCode}) {
            for (int skip = 0; skip < 64; ++skip) {
                SCOPED_TRACE(std::string(atMake ? "Make" : "connect") + ", command " + std::to_string(code) +
                             " after " + std::to_string(skip));
                const bool fired = frame(atMake, code, skip, false);
                ASSERT_FALSE(::testing::Test::HasFatalFailure());
                if (!fired)
                    break;
                // The first erase (the reset jump's sector) once more in
                // Chinese.
                if (!atMake && code == EraseCode && skip == 0) {
                    SCOPED_TRACE("zh");
                    frame(atMake, code, skip, true);
                    f.SetLanguage(false);
                    ASSERT_FALSE(::testing::Test::HasFatalFailure());
                }
            }
        }
    // The pod went at every frame; the first erase of each download (the
    // sector of the reset jump) left the chip without it, and the user was
    // told (in both languages).
    EXPECT_GE(frames[false], 5);
    EXPECT_GE(frames[true], 4);
    EXPECT_EQ(told, 3);
    EXPECT_TRUE(Warnings().empty()) << Warnings().front();
}

} // namespace
} // namespace orlo
