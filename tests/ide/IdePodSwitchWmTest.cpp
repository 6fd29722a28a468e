// The first key after a connect in the real main window under a window
// manager, as a user meets it: the switch from the simulator to the pod (a
// click into a source window, the Emulator option of the options dialog set
// to the pod, OK, the boxes that follow answered) and a reconnect after the
// pod was out, then Ctrl+F9 pressed once on the keyboard (through the X
// server, to the window that has the keyboard). With each program kind the
// key reaches the source window's editor and the program runs; with the
// analyser and the generator the connect opens their window too, in front
// of the main window, which must not take the keyboard from the window the
// user works in (the key went to the analyser window, and nothing ran until
// a click into the editor).
#include "PodReconnectBench.h"

#include "analyser/forms/LAForm.h"
#include "editor/forms/SourceWindow.h"
#include "ide/forms/MainAnalyser.h"
#include "ide/forms/MainSource.h"
#include "support/XDoTool.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QStandardPaths>

#include <optional>

namespace orlo {
namespace {

std::string Describe(const QWidget *w)
{
    if (!w)
        return "none";
    std::string s = w->metaObject()->className();
    if (!w->objectName().isEmpty())
        s += " " + w->objectName().toStdString();
    if (w->window() != w)
        s += " in " + Describe(w->window());
    return s;
}

// The top-level windows on the screen with their X ids, and the window the
// window manager has made active and the one with the X keyboard focus.
std::string Windows()
{
    std::string s = "X active " + std::to_string(XActiveWindow()) + ", X focus " +
                    test::XDoTool({"getwindowfocus", "-f"}).value_or("?") + ";";
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            s += " [" + Describe(w) + " " + std::to_string(w->winId()) + "]";
    return s;
}

// The widget that is given each press of a key first (its shortcut check or
// the press itself), one for each press as the X server time tells them
// apart; and the widgets given a mouse button's release.
class TInputWatch : public QObject {
public:
    explicit TInputWatch(int key) : key_(key) { qApp->installEventFilter(this); }
    ~TInputWatch() override { qApp->removeEventFilter(this); }
    std::vector<QWidget *> keyReceivers, releaseReceivers;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        auto *w = qobject_cast<QWidget *>(o);
        if (!w)
            return false;
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) {
            auto *k = static_cast<QKeyEvent *>(e);
            if (k->key() == key_ && k->timestamp() != lastPress_) {
                lastPress_ = k->timestamp();
                keyReceivers.push_back(w);
            }
        } else if (e->type() == QEvent::MouseButtonRelease) {
            auto *m = static_cast<QMouseEvent *>(e);
            if (m->timestamp() != lastRelease_) {
                lastRelease_ = m->timestamp();
                releaseReceivers.push_back(w);
            }
        }
        return false;
    }

private:
    int key_;
    quint64 lastPress_ = 0, lastRelease_ = 0;
};

// The screen as the user sees it, for a person to look at.
void Shot(QWidget &w, const std::string &name)
{
    if (QScreen *s = w.screen())
        s->grabWindow(0).save(QString::fromStdString((ScreenshotFolder() / (name + ".png")).string()));
}

struct TKindRow {
    const char *name;
    const char *kind;    // the Emulator menu's program kind
    bool analyserWindow; // the connect opens the analyser's window
};
void PrintTo(const TKindRow &row, std::ostream *out) { *out << row.name; }

const TKindRow KindRows[] = {
    {"timer", "Timer2", false},
    {"analyser", "LogicAnalyzer1", true},
    {"generator", "WaveGenerator1", true},
};

// A click with the mouse into the editor where no other window covers it,
// through the X server; its focus and its window active once the click has
// come (a fatal failure otherwise).
void ClickInto(TReconnectBench &r, QWidget &editor)
{
    TInputWatch click(0);
    auto covered = [&](QPoint p) {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w != editor.window() && w->isVisible() && w->frameGeometry().contains(p))
                return true;
        return false;
    };
    std::optional<QPoint> spot;
    for (int y = 1; y < 8 && !spot; ++y)
        for (int x = 1; x < 8 && !spot; ++x)
            if (const QPoint p = editor.mapToGlobal(QPoint(editor.width() * x / 8, editor.height() * y / 8)); !covered(p))
                spot = p;
    ASSERT_TRUE(spot) << "the editor is covered; " << Windows();
    const QPoint at = *spot;
    ASSERT_TRUE(test::XDoTool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"}));
    ASSERT_TRUE(r.b.WaitFor([&] { return !click.releaseReceivers.empty(); }));
    EXPECT_TRUE(editor.isAncestorOf(click.releaseReceivers.front())) << Describe(click.releaseReceivers.front());
    ASSERT_TRUE(r.b.WaitFor([&] { return QApplication::focusWidget() == &editor && editor.isActiveWindow(); }))
        << "the focus is on " << Describe(QApplication::focusWidget());
}

// Once the window manager and the program agree on the active window (the
// user sees which it is), Ctrl+F9 pressed once through the X server: the
// key reaches the editor first, the program runs, and Pause stops it
// (fatal failures otherwise). withAnalyser: the analyser's window is in
// front of the main window meanwhile.
void CtrlF9RunsTheProgram(TReconnectBench &r, QWidget &editor, bool withAnalyser, const std::string &shot)
{
    TMANForm &f = *r.b.form;
    ASSERT_TRUE(r.b.WaitFor([&] {
        QWidget *active = QApplication::activeWindow();
        return !QApplication::activeModalWidget() && !f.InitForm->isVisible() && active &&
               active->winId() == XActiveWindow();
    })) << "active: " << Describe(QApplication::activeWindow()) << "; " << Windows();

    TInputWatch watch(Qt::Key_F9);
    const uint32_t runs = SessionOf(f.Debug).Control().RunsStarted;
    ASSERT_TRUE(test::XDoTool({"key", "ctrl+F9"}));
    ASSERT_TRUE(r.b.WaitFor([&] { return !watch.keyReceivers.empty(); }, 20000))
        << "the key reached no widget; active: " << Describe(QApplication::activeWindow()) << "; " << Windows();
    if (watch.keyReceivers.front() != &editor) {
        Shot(f, shot + "-missed");
        FAIL() << "the key went to " << Describe(watch.keyReceivers.front()) << "; " << Windows();
    }
    ASSERT_TRUE(r.b.WaitFor([&] { return SessionOf(f.Debug).Control().RunsStarted != runs; }, 240000))
        << TReconnectBench::Joined(r.user->boxes);
    EXPECT_TRUE(r.b.WaitFor([&] { return f.Debug.State().TargetRunning != 0; }));
    EXPECT_EQ(watch.keyReceivers.size(), 1u);
    // The keyboard still in the source window, the analyser's window in
    // front of the main window.
    EXPECT_EQ(QApplication::focusWidget(), &editor) << Describe(QApplication::focusWidget());
    if (withAnalyser) {
        EXPECT_TRUE(f.AnalyserWindow->Form().isVisible() && StackedOver(f.AnalyserWindow->Form(), f)) << Windows();
    }
    Shot(f, shot);
    const int before = f.RefreshCount();
    r.Click("PauseBtn");
    ASSERT_TRUE(r.b.WaitForStop(before));
    EXPECT_EQ(TMANForm::OffThreadWidgetCalls(), 0);
}

// The demo source open in the main window: its editor.
QWidget *OpenDemoSource(TMANForm &f)
{
    f.OpenSource(f.Project.ProjectDir + DemoSourceName, 1, 1, -1);
    TSRCForm *source = f.ActiveSource();
    return source ? source->Memo1() : nullptr;
}

class IdePodSwitch : public ::testing::TestWithParam<TKindRow> {};

// Simulator mode with the demo source clicked into; Emulator > Emulator
// option, the pod chosen, OK, the boxes answered; Ctrl+F9.
TEST_P(IdePodSwitch, TheFirstCtrlF9AfterTheSwitchToThePodRunsTheProgram)
{
    ASSERT_FALSE(QStandardPaths::findExecutable("xdotool").isEmpty()) << "xdotool is not installed";
    const TKindRow &row = GetParam();
    TReconnectBench r;
    r.Plug("current");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    TMANForm &f = r.Start(true);
    ASSERT_TRUE(f.Debug.Simulator());
    // From here on the start-up box comes up on the screen, and the user
    // answers each box once it has the keyboard.
    r.b.modal.reset();
    r.user->answerWhenActive = true;
    // The program kind the user chose in an earlier session on the pod.
    QAction *kind = f.findChild<QAction *>(row.kind);
    ASSERT_NE(kind, nullptr);
    kind->trigger();
    QWidget *editor = OpenDemoSource(f);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(r.b.WaitFor([&] { return editor->isVisible() && f.isActiveWindow(); }));
    ASSERT_NO_FATAL_FAILURE(ClickInto(r, *editor));

    // The note that the options changed and the start-up box come up.
    r.user->chooseEmulator = 1507;
    ASSERT_TRUE(r.b.ChooseFromMenu(f.ActionOf("ProjectOption"), 240000, true))
        << TReconnectBench::Joined(r.user->boxes);
    ASSERT_FALSE(f.Debug.Simulator());
    ASSERT_FALSE(f.Debug.Session().LinkDown()) << TReconnectBench::Joined(r.user->boxes);
    EXPECT_TRUE(r.user->SawBox("TCopyright")) << TReconnectBench::Joined(r.user->boxes);
    if (row.analyserWindow) {
        ASSERT_TRUE(f.AnalyserWindow->Made());
        EXPECT_TRUE(r.b.WaitFor([&] { return f.AnalyserWindow->Form().isVisible(); }));
    }
    CtrlF9RunsTheProgram(r, *editor, row.analyserWindow, std::string("ide-pod-switch-") + row.name);
}

// On the pod with the analyser, its window opened from the Window menu (it
// has the keyboard) and the demo source clicked into; the pod out and back,
// the connect button, OK, the start-up box answered; Ctrl+F9.
TEST(IdePodSwitchReconnect, TheFirstCtrlF9AfterAReconnectWithTheAnalyserRunsTheProgram)
{
    ASSERT_FALSE(QStandardPaths::findExecutable("xdotool").isEmpty()) << "xdotool is not installed";
    TReconnectBench r;
    ASSERT_TRUE(r.StartOnPod());
    TMANForm &f = *r.b.form;
    r.b.modal.reset();
    r.user->answerWhenActive = true;
    ASSERT_TRUE(r.Command([&] { f.findChild<QAction *>("LogicAnalyzer1")->trigger(); }));
    ASSERT_TRUE(r.b.ChooseFromMenu(f.ActionOf("Logicanalyzer2"), 240000, true));
    ASSERT_TRUE(f.AnalyserWindow->Made());
    TLAForm &la = f.AnalyserWindow->Form();
    ASSERT_TRUE(r.b.WaitFor([&] { return la.isActiveWindow() && la.winId() == XActiveWindow(); }))
        << Describe(QApplication::activeWindow()) << "; " << Windows();
    QWidget *editor = OpenDemoSource(f);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(r.b.WaitFor([&] { return editor->isVisible(); }));
    ASSERT_NO_FATAL_FAILURE(ClickInto(r, *editor));

    r.UnplugAndWait();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    r.Plug("current");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const size_t boxes = r.user->boxes.size();
    r.Reconnect();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_FALSE(f.Debug.Session().LinkDown()) << TReconnectBench::Joined(r.user->boxes);
    ASSERT_GT(r.user->boxes.size(), boxes);
    EXPECT_NE(r.user->boxes.back().find("TCopyright"), std::string::npos) << TReconnectBench::Joined(r.user->boxes);
    EXPECT_TRUE(r.b.WaitFor([&] { return la.isVisible(); }));
    CtrlF9RunsTheProgram(r, *editor, true, "ide-pod-reconnect-analyser");
}

INSTANTIATE_TEST_SUITE_P(Kinds, IdePodSwitch, ::testing::ValuesIn(KindRows),
                         [](const ::testing::TestParamInfo<TKindRow> &i) { return std::string(i.param.name); });

} // namespace
} // namespace orlo
