// The IDE's program-kind and analyser commands without a window: the kind
// dialog and the drop-down, the trigger settings and the analyser window by
// kind, the poll's gate, the titles, and a reset of the target. A fake
// window records what the commands asked of it.
#include "analyser/core/AnalyserMessages.h"
#include "analyser/core/AnalyserProgram.h"
#include "analyser/core/AnalyserState.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/Prompt.h"
#include "ide/IdeAnalyser.h"
#include "ide/IdeDebug.h"
#include "run/RunFakes.h"
#include "support/IdeDebugAccess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace orlo {
namespace {

// The main window as the commands see it: what it was asked, in order.
class TFakeAnalyserWindow : public IAnalyserCommandsWindow {
public:
    bool Chinese() const override { return false; }
    bool OptionsDialogOpen() const override { return false; }
    void PauseAutoRun(bool pause) override { Calls.push_back(pause ? "pause" : "resume"); }
    std::optional<TLAKind> ChooseKind(const TKindDialogTexts &texts, TLAKind selected) override
    {
        Calls.push_back("dialog");
        Texts = texts;
        Selected = selected;
        return Answer;
    }
    void ShowKindImage(int image) override { Calls.push_back("image " + std::to_string(image)); }
    void UpdateCaptions() override { Calls.push_back("captions"); }
    void Wake() override { Calls.push_back("wake"); }
    void TriggerSettings(bool generator) override
    {
        Calls.push_back(generator ? "generator settings" : "trigger settings");
    }
    void OpenAnalyserView() override { Calls.push_back("analyser view"); }
    void ShowAnalyserWindow(bool activate) override { Calls.push_back(activate ? "show active" : "show"); }
    void ShowTitles(const std::string &buttonHint, const std::string &windowTitle) override
    {
        Hint = buttonHint;
        Title = windowTitle;
    }
    bool PollHeldOff() const override { return HeldOff; }
    std::recursive_mutex &RunLock() override
    {
        ++Locks;
        return lock_;
    }

    std::vector<std::string> Calls;
    std::optional<TLAKind> Answer;
    TKindDialogTexts Texts;
    std::optional<TLAKind> Selected;
    std::string Hint, Title;
    bool HeldOff = false;
    int Locks = 0;

private:
    std::recursive_mutex lock_;
};

struct IdeAnalyserCore : ::testing::Test {
    test::TempDir temp;
    test::TFakeHost host;
    TIdeDebug debug{host, nullptr};
    TDesktopSettings desktop;
    TFakeAnalyserWindow window;
    TIdeAnalyser analyser{window, desktop, debug};
    ScriptedPrompt prompt;
    ScopedPrompt scoped{prompt};

    void SetUp() override
    {
        // A pod session looks for its ports here only.
        ::setenv("ORLO_PORT_DIR", (temp / "ports").string().c_str(), 1);
        host.State = &SessionOf(debug).State();
    }
    void TearDown() override { ::unsetenv("ORLO_PORT_DIR"); }
    void AutoRun(bool on) { SessionOf(debug).State().AutoRunOn = on ? 1 : 0; }
    std::string Text(uint16_t number) const { return GetMessageText(number, false); }
};

// The kind dialog offers the four kinds with the kind in effect checked (a
// stored kind above 3 is the timer); Cancel keeps what is stored, OK takes
// the kind and sets the analyser up for it. The automatic run's timer
// stops around the dialog; the kind button shows the kind after it either
// way, and the channel table starts again.
TEST_F(IdeAnalyserCore, TheKindDialogTakesTheKindChosen)
{
    desktop.LAKind = TLAKind(7);
    analyser.A().Channels[0].Channels[0].Name = "CHANGED";
    AutoRun(true);
    analyser.KindCommand();
    EXPECT_EQ(window.Calls, (std::vector<std::string>{"pause", "dialog", "resume", "image 1"}));
    EXPECT_EQ(window.Selected, TLAKind::Timer);
    EXPECT_EQ(desktop.LAKind, TLAKind(7));
    EXPECT_NE(analyser.A().Channels[0].Channels[0].Name, "CHANGED");
    EXPECT_EQ(window.Texts.Title, Text(MsgAnalyserGeneratorSetting));
    EXPECT_EQ(window.Texts.GroupTitle, Text(MsgModeSelect));
    EXPECT_EQ(window.Texts.Ok, Text(MsgOk));
    // The simulator serves no kind; the first two captions are padded to 15.
    EXPECT_EQ(window.Texts.Items[0], "Timer           (Pyxis not support)");
    EXPECT_EQ(window.Texts.Items[3], "Orlo generator (Pyxis not support)");

    window.Calls.clear();
    AutoRun(false);
    window.Answer = TLAKind::Generator;
    analyser.KindCommand();
    EXPECT_EQ(window.Calls, (std::vector<std::string>{"dialog", "captions", "image 10"}));
    EXPECT_EQ(desktop.LAKind, TLAKind::Generator);
    EXPECT_EQ(analyser.A().LAKind, TLAKind::Generator);
    EXPECT_FALSE(analyser.Program().PodConnected);
}

// The drop-down checks the kind in effect and offers what the session
// serves (the simulator: nothing); an item chosen shows its picture first,
// then the kind is taken and the captions follow.
TEST_F(IdeAnalyserCore, TheDropDownShowsAndTakesTheKinds)
{
    desktop.LAKind = TLAKind::Analyser;
    const auto items = analyser.KindItems();
    for (int k = 0; k < LAKindCount; ++k) {
        EXPECT_EQ(items[size_t(k)].Checked, k == 2) << k;
        EXPECT_FALSE(items[size_t(k)].Enabled) << k;
    }
    EXPECT_EQ(items[1].Text, "Tracer         ");
    EXPECT_EQ(items[2].Text, Text(MsgLogicAnalyzerKind));

    analyser.SelectKind(TLAKind::Tracer);
    EXPECT_EQ(window.Calls, (std::vector<std::string>{"image 4", "captions"}));
    EXPECT_EQ(desktop.LAKind, TLAKind::Tracer);
    EXPECT_EQ(analyser.A().LAKind, TLAKind::Tracer);
}

// The trigger button opens the settings of the analyser or the generator,
// the automatic run's timer stopped around them; the other kinds have none.
// Window > Logic analyzer tells which kinds it is for; with one of them it
// opens the window of its tag.
TEST_F(IdeAnalyserCore, TriggerSettingsAndTheAnalyserViewByKind)
{
    struct Case {
        TLAKind kind;
        std::vector<std::string> trigger, view;
    } cases[] = {
        {TLAKind::Timer, {}, {}},
        {TLAKind::Tracer, {}, {}},
        {TLAKind(9), {}, {}},
        {TLAKind::Analyser, {"pause", "trigger settings", "resume"}, {"analyser view"}},
        {TLAKind::Generator, {"pause", "generator settings", "resume"}, {"analyser view"}},
    };
    AutoRun(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.kind));
        desktop.LAKind = c.kind;
        window.Calls.clear();
        analyser.TriggerCommand();
        EXPECT_EQ(window.Calls, c.trigger);
        window.Calls.clear();
        prompt.records.clear();
        analyser.ViewCommand();
        EXPECT_EQ(window.Calls, c.view);
        ASSERT_EQ(prompt.records.size(), c.view.empty() ? 1u : 0u);
        if (c.view.empty()) {
            EXPECT_EQ(prompt.records[0].text, Text(MsgAnalyserWindowKinds));
        }
    }
}

// The analyser window shows, and the analyser is polled, only on the pod
// and for the analyser and generator kinds; a poll the window holds off
// does not touch the pod (nor its lock).
TEST_F(IdeAnalyserCore, TheWindowAndThePollOnlyOnThePodForTheirKinds)
{
    struct Case {
        bool pod;
        TLAKind kind;
        bool heldOff;
        bool shown, polled;
    } cases[] = {
        {false, TLAKind::Analyser, false, false, false}, {false, TLAKind::Generator, false, false, false},
        {true, TLAKind::Timer, false, false, false},     {true, TLAKind::Tracer, false, false, false},
        {true, TLAKind::Analyser, true, true, false},    {true, TLAKind::Analyser, false, true, true},
        {true, TLAKind::Generator, false, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.pod) + " " + std::to_string(int(c.kind)) + " " + std::to_string(c.heldOff));
        if (debug.Simulator() == c.pod) {
            debug.Start(!c.pod);
            host.State = &SessionOf(debug).State();
        }
        desktop.LAKind = c.kind;
        window.HeldOff = c.heldOff;
        window.Calls.clear();
        analyser.ShowWindow(true);
        analyser.ShowWindow(false);
        const std::vector<std::string> shown = {"show active", "show"};
        EXPECT_EQ(window.Calls, c.shown ? shown : std::vector<std::string>());
        window.Locks = 0;
        const int interval = analyser.Poll();
        EXPECT_GT(interval, 0);
        EXPECT_EQ(window.Locks, c.polled ? 1 : 0);
    }
}

// The button's hint names the analyser or the generator; the window keeps
// the title the analyser's own captions give it, with that no pod is
// connected, where the kind has one.
TEST_F(IdeAnalyserCore, TitlesByKind)
{
    const std::string none = analyser.Program().Msg(AnalyserMsgNoPyxisConnected);
    struct Case {
        TLAKind kind;
        std::string hint, title;
    } cases[] = {
        {TLAKind::Timer, Text(MsgLogicAnalyzerTitle), Text(MsgLogicAnalyzerTitle)},
        {TLAKind::Analyser, Text(MsgLogicAnalyzerTitle), analyser.Program().Msg(AnalyserMsgLogicAnalyzer) + "   " + none},
        {TLAKind::Generator, Text(MsgOrloGeneratorTitle), analyser.Program().Msg(AnalyserMsgOrloGenerator) + "   " + none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.kind));
        analyser.SelectKind(c.kind);
        analyser.Captions();
        EXPECT_EQ(window.Hint, c.hint);
        EXPECT_EQ(window.Title, c.title);
    }
}

// A reset of the target clears the capture's records (the generator keeps
// its pattern); a foreign desktop file's defaults stop both and empty the
// capture, the session's end only stops them.
TEST_F(IdeAnalyserCore, AResetAndTheDefaultsClearWhatTheyOwn)
{
    TAnalyser &a = analyser.A();
    for (TLAKind kind : {TLAKind::Analyser, TLAKind::Generator}) {
        SCOPED_TRACE(int(kind));
        analyser.SelectKind(kind);
        a.Capture.RecordCount = 5;
        analyser.ResetForTarget();
        EXPECT_EQ(a.Capture.RecordCount, IsWGKind(kind) ? 5 : 0);
    }
    a.LARunning = a.WGRunning = true;
    a.Capture.Count = 9;
    analyser.StopRunning();
    EXPECT_FALSE(a.LARunning || a.WGRunning);
    EXPECT_EQ(a.Capture.Count, 9);
    a.LARunning = a.WGRunning = true;
    analyser.ClearRunning();
    EXPECT_FALSE(a.LARunning || a.WGRunning);
    EXPECT_EQ(a.Capture.Count, 0);
}

} // namespace
} // namespace orlo
