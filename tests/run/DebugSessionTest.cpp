// The debugging session's operations for the pod link and the run state's
// flags: in simulator mode the link's answer nothing and touch nothing; in
// pod mode they reach the session's link; the flags' operations change
// exactly their flags and the run control's settings they imply.
#include "RunFakes.h"

#include "analyserlink/LinkAnalyserPod.h"
#include "link/pod/PodLink.h"
#include "link/run/RunControl.h"
#include "link/run/RunState.h"
#include "link/session/DebugSession.h"
#include "link/target/EmulatorConnect.h"
#include "toolchain/project/ProjectSettings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace orlo;
using orlo::test::TFakeHost;

namespace {

// A system without serial ports: a link over it never opens one.
class TNoPorts : public IPortSystem {
public:
    // Counts each call to OpenPort; because OpenPort always returns null, every open the link
    // tries fails.
    int opens = 0;
    std::vector<TPortEntry> EnumeratePorts() override { return {}; }
    // Counts the attempt and returns no port, so the link never gets a serial port over this
    // system.
    std::unique_ptr<ISerialPort> OpenPort(int, std::string *) override
    {
        ++opens;
        return nullptr;
    }
    // No port is ever reported as held, and SleepMs returns at once, so a link over this system
    // does not wait.
    bool PortHeld(const TPortEntry &) override { return false; }
    void SleepMs(int) override {}
};

// Every method does nothing; the window only gives the session an address to pass on, which the
// pod test compares with link.InitForm.
struct TProgress : IProgressWindow {
    void SetCaption(const std::string &) override {}
    void SetRange(int, int) override {}
    void Step() override {}
    void ShowWindow() override {}
    void HideWindow() override {}
    void BringToFront() override {}
};

} // namespace

// The session is built from the host alone, with no pod link. Every setter runs first, so the
// false, zero and empty answers below show that none of those setters reached any state the
// getters read.
TEST(DebugSession, TheLinkOperationsAnswerNothingInTheSimulator)
{
    TFakeHost host;
    TDebugSession s(host);
    TProgress progress;
    s.SetLinkDown();
    s.ClearTargetLost();
    s.OpenLinkLog(true);
    s.SetProgressWindow(&progress);
    s.SetLAKind(TLAKind::Analyser);
    TProjectSettings project;
    s.UseProject(project);
    EXPECT_FALSE(s.LinkDown());
    EXPECT_FALSE(s.LinkFailed());
    EXPECT_FALSE(s.TargetLost());
    EXPECT_FALSE(s.PodConnected());
    EXPECT_FALSE(s.PortSearchBusy());
    EXPECT_EQ(s.PodID(), 0u);
    EXPECT_EQ(s.PodKind(), 0);
    EXPECT_EQ(s.PortBusyText(false), "");
    EXPECT_FALSE(s.PodAnswers());
    // The pens start as 1 to 8, so a refused read can be seen to leave them alone: pens[7] is
    // still 8.
    std::array<uint16_t, 8> pens{1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(s.ReadPenValues(pens));
    EXPECT_EQ(pens[7], 8) << "values untouched";
    EXPECT_EQ(s.LinkLock(), nullptr);
    // Without a link, SessionAnalyserPod gives an empty optional.
    EXPECT_FALSE(SessionAnalyserPod(s).has_value());
}

// The link runs over TNoPorts, so no serial port opens; the test sets the link's fields by hand
// and reads them back through the session.
TEST(DebugSession, TheLinkOperationsReachTheSessionsLinkOnThePod)
{
    TFakeHost host;
    TNoPorts ports;
    TPodLink link(ports);
    TDebugSession s(link, host);
    EXPECT_EQ(s.LinkLock(), &link.LinkLock);
    EXPECT_TRUE(SessionAnalyserPod(s).has_value());

    // The session's getters report these fields as they stand: for example, PodID gives back
    // exactly 0x12345678.
    link.PodConnected = true;
    link.PortSearchBusy = true;
    link.PodID = 0x12345678;
    link.PodKind = PodKindS;
    EXPECT_TRUE(s.PodConnected());
    EXPECT_TRUE(s.PortSearchBusy());
    EXPECT_EQ(s.PodID(), 0x12345678u);
    EXPECT_EQ(s.PodKind(), PodKindS);

    // SetLinkDown marks the link itself as failed, and both LinkFailed and LinkDown on the session
    // then report it.
    s.SetLinkDown();
    EXPECT_TRUE(link.LinkFailed);
    EXPECT_TRUE(s.LinkFailed());
    EXPECT_TRUE(s.LinkDown());
    // A failed link is not asked: nothing is sent, and the pod has not
    // answered.
    EXPECT_FALSE(s.PodAnswers());
    // With LinkFailed cleared by hand and TargetLost cleared by the session, LinkDown reports
    // false again.
    link.LinkFailed = false;
    link.TargetLost = true;
    EXPECT_TRUE(s.TargetLost());
    s.ClearTargetLost();
    EXPECT_FALSE(link.TargetLost);
    EXPECT_FALSE(s.LinkDown());

    TProgress progress;
    s.SetProgressWindow(&progress);
    EXPECT_EQ(link.InitForm, &progress);

    // Each setting gets a distinct value, so each Config field can be matched to its own source.
    // Simulator starts as true so the test can show it ends false after UseProject and SetLAKind.
    TProjectSettings project;
    project.PodIndex = 3;
    project.VoltageIndex = 1;
    project.CrystalIndex = 5;
    project.PowerFlags = 6;
    project.PowerDownDelayIndex = 2;
    link.Config.Simulator = true;
    s.UseProject(project);
    s.SetLAKind(TLAKind::Generator);
    EXPECT_EQ(link.Config.PodIndex, 3);
    EXPECT_EQ(link.Config.VoltageIndex, 1);
    EXPECT_EQ(link.Config.CrystalIndex, 5);
    EXPECT_EQ(link.Config.PowerFlags, 6);
    EXPECT_EQ(link.Config.PowerDownDelayIndex, 2);
    EXPECT_EQ(link.Config.LAKind, TLAKind::Generator);
    EXPECT_FALSE(link.Config.Simulator);
}

TEST(DebugSession, AReconnectReportIsDroppedAndNoOtherRefresh)
{
    // RefreshReconnect is the only one of these states that the drop turns into RefreshIdle; every
    // other state must survive it.
    const uint8_t states[] = {RefreshStopped, RefreshViews, RefreshWatch, RefreshStatus, RefreshReconnect, RefreshIdle};
    for (uint8_t before : states) {
        SCOPED_TRACE(int(before));
        TFakeHost host;
        TDebugSession s(host);
        // The refresh state is set first and LinkLostDuringRun second, so the drop sees both a
        // pending refresh and a lost-link report.
        s.RequestRefresh(before);
        s.State().LinkLostDuringRun = 1;
        s.DropReconnectReport();
        EXPECT_EQ(s.State().LinkLostDuringRun, 0);
        // For example, RefreshWatch stays RefreshWatch, while RefreshReconnect becomes
        // RefreshIdle; LinkLostDuringRun goes to 0 in every case.
        EXPECT_EQ(s.State().RefreshState, before == RefreshReconnect ? uint8_t(RefreshIdle) : before);
    }
}

TEST(DebugSession, EachFlagOperationChangesItsFlagsOnly)
{
    using F = std::atomic<uint8_t> TRunState::*;
    // The run control's two settings the program's events set.
    enum TSetting { Builtin, Object };
    // One operation, the flags it must set with their values, and the run control settings it must
    // set; every flag and setting not listed must keep its starting value.
    struct TCase {
        const char *what;
        std::function<void(TDebugSession &)> op;
        std::vector<std::pair<F, uint8_t>> after;       // the flags changed, with their value
        std::vector<std::pair<TSetting, bool>> settings; // the settings changed, with their value
    };
    const TCase cases[] = {
        {"SourceEdited", [](TDebugSession &s) { s.SourceEdited(); },
         {{&TRunState::SourceEdited, 1}, {&TRunState::RebuildPending, 1}}, {}},
        {"SourcesMatchProgram", [](TDebugSession &s) { s.SourcesMatchProgram(); }, {{&TRunState::SourceEdited, 0}}, {}},
        {"BuildStarting", [](TDebugSession &s) { s.BuildStarting(); },
         {{&TRunState::SourceEdited, 0}, {&TRunState::RebuildPending, 0}, {&TRunState::DebugStarted, 0}},
         {{Builtin, false}}},
        {"ProgramLoaded(ok, built-in)", [](TDebugSession &s) { s.ProgramLoaded(true, true); },
         {{&TRunState::DebugInfoLoaded, 1}, {&TRunState::RebuildPending, 0}, {&TRunState::SourceEdited, 0}},
         {{Builtin, true}}},
        {"ProgramLoaded(failed)", [](TDebugSession &s) { s.ProgramLoaded(false, false); },
         {{&TRunState::DebugInfoLoaded, 0}}, {{Builtin, false}}},
        {"BuildEnded(debug information)", [](TDebugSession &s) { s.BuildEnded(true, false); },
         {{&TRunState::DebugInfoLoaded, 1}, {&TRunState::RebuildPending, 0}}, {{Builtin, false}, {Object, false}}},
        {"BuildEnded(none, built-in)", [](TDebugSession &s) { s.BuildEnded(false, true); },
         {{&TRunState::DebugInfoLoaded, 0}, {&TRunState::RebuildPending, 0}}, {{Builtin, true}, {Object, false}}},
        {"DropDebugInfo", [](TDebugSession &s) { s.DropDebugInfo(); }, {{&TRunState::DebugInfoLoaded, 0}}, {}},
        {"CodeImageReplaced", [](TDebugSession &s) { s.CodeImageReplaced(); },
         {{&TRunState::DebugInfoLoaded, 0}, {&TRunState::DebugStarted, 0}}, {}},
        {"ObjectFileLoaded", [](TDebugSession &s) { s.ObjectFileLoaded(); }, {}, {{Object, true}}},
        {"AskReconnect", [](TDebugSession &s) { s.AskReconnect(); }, {{&TRunState::ReconnectAsked, 1}}, {}},
        {"SetAutoRun(false)", [](TDebugSession &s) { s.SetAutoRun(false); }, {{&TRunState::AutoRunOn, 0}}, {}},
        {"SetAutoRun(true)", [](TDebugSession &s) { s.SetAutoRun(true); }, {{&TRunState::AutoRunOn, 1}}, {}},
        {"TraceSnapshotTaken", [](TDebugSession &s) { s.TraceSnapshotTaken(); },
         {{&TRunState::TraceSnapshotDue, 0}}, {}},
        {"RequestTraceSnapshot", [](TDebugSession &s) { s.RequestTraceSnapshot(); },
         {{&TRunState::TraceSnapshotDue, 1}}, {}},
        {"ClearRunRequest", [](TDebugSession &s) { s.ClearRunRequest(); }, {{&TRunState::RunRequested, 0}}, {}},
        {"RequestRefresh(RefreshWatch)", [](TDebugSession &s) { s.RequestRefresh(RefreshWatch); },
         {{&TRunState::RefreshState, RefreshWatch}}, {}},
    };
    // The check covers every flag here, including flags no case names, so an operation that
    // touches an unlisted flag fails its case.
    const F flags[] = {&TRunState::SourceEdited,   &TRunState::RebuildPending, &TRunState::DebugStarted,
                       &TRunState::DebugInfoLoaded, &TRunState::ReconnectAsked, &TRunState::AutoRunOn,
                       &TRunState::TraceSnapshotDue, &TRunState::RunRequested,  &TRunState::RefreshState,
                       &TRunState::LinkLostDuringRun};
    // Each case runs twice, with every flag and both settings starting at 0 and then at 1. A
    // change shows only from the opposite start, so both starts are needed.
    for (const TCase &c : cases)
        for (uint8_t start : {uint8_t(0), uint8_t(1)}) {
            SCOPED_TRACE(std::string(c.what) + " from " + std::to_string(start));
            TFakeHost host;
            TDebugSession s(host);
            // The settings are set while the new session has no run request, because a request
            // makes the setters refuse. The ASSERT makes sure the starting values took.
            ASSERT_TRUE(s.Control().SetBuiltinAsmBuild(start != 0));
            ASSERT_TRUE(s.Control().SetObjectImageLoaded(start != 0));
            // A run request makes the run control busy, which refuses the
            // settings: it is not set for the operations that change them.
            const uint8_t requested = c.settings.empty() ? start : 0;
            // Each flag is written through its member pointer. RunRequested stays 0 for cases that
            // change settings, so the run control accepts them.
            for (F f : flags)
                (s.State().*f) = f == &TRunState::RunRequested ? requested : start;
            c.op(s);
            // The expected value is the start value unless the case lists the flag. For example,
            // SourceEdited from 0 expects SourceEdited and RebuildPending to be 1 and every other
            // flag 0.
            for (F f : flags) {
                uint8_t expected = f == &TRunState::RunRequested ? requested : start;
                for (auto [changed, value] : c.after)
                    if (changed == f)
                        expected = value;
                EXPECT_EQ((s.State().*f).load(), expected);
            }
            // The expected settings follow the same rule. For example, BuildEnded(true, false)
            // from 1 expects both the built-in and object settings to be false.
            bool builtin = start != 0, object = start != 0;
            for (auto [setting, value] : c.settings)
                (setting == Builtin ? builtin : object) = value;
            EXPECT_EQ(s.Control().BuiltinAsmBuild(), builtin);
            EXPECT_EQ(s.Control().ObjectImageLoaded(), object);
        }
}

namespace {
// A connect that forgets the program, as the IDE's hooks make the pod's do:
// its debug information dropped, its object image by the session.
struct TForgettingHooks : TNoEmulatorHooks {
    // This is set only after the session exists, because the session takes the hooks when it is
    // built; ResetSimulator dereferences it.
    TDebugSession *session = nullptr;
    // Drops the debug information and marks debugging as started, so any connect that calls it
    // loses DebugInfoLoaded unless the session restores it.
    void ResetSimulator() override
    {
        session->DropDebugInfo();
        session->State().DebugStarted = 1;
    }
};
} // namespace

// Covers all four pairs of forgetting or keeping the program with having loaded something or not.
TEST(DebugSession, AConnectWithTheSameOptionsKeepsTheProgram)
{
    for (TConnectProgram program : {TConnectProgram::Forget, TConnectProgram::Keep})
        for (bool loaded : {false, true}) {
            SCOPED_TRACE(std::string(program == TConnectProgram::Keep ? "keep" : "forget") +
                         (loaded ? ", loaded" : ", nothing loaded"));
            TFakeHost host;
            TForgettingHooks hooks;
            TDebugSession s(host, &hooks);
            // The hooks get the session's address after construction and before any connect calls
            // ResetSimulator.
            hooks.session = &s;
            // DebugInfoLoaded becomes equal to loaded, and the built-in setting becomes false.
            s.BuildEnded(loaded, false);
            if (loaded)
                s.ObjectFileLoaded();
            EXPECT_TRUE(s.Connect(false, program));
            // Only a loaded program with Keep ends with debug information: Forget with a loaded
            // program ends with 0, and nothing loaded ends with 0 either way.
            const bool kept = loaded && program == TConnectProgram::Keep;
            EXPECT_EQ(s.State().DebugInfoLoaded != 0, kept);
            // The simulator's connect keeps a bare image either way; kept or
            // not, nothing else the connect set is undone.
            EXPECT_EQ(s.Control().ObjectImageLoaded(), loaded);
            // DebugStarted is 1 in all four pairs: keeping the program does not reset what the
            // connect set.
            EXPECT_EQ(s.State().DebugStarted, 1);
        }
}

TEST(DebugSession, TheRunControlsSettingsChangeOnlyWhileNoRequestRuns)
{
    TFakeHost host;
    TDebugSession s(host);
    using F = std::atomic<uint8_t> TRunState::*;
    // Each flag is tested alone and reset to 0 at the end of the loop, so the next pass sees only
    // its own busy flag.
    for (F busy : {&TRunState::RunRequested, &TRunState::TargetRunning, &TRunState::RunBusy}) {
        s.State().*busy = 1;
        // While busy, both setters refuse and return false.
        EXPECT_FALSE(s.Control().SetBuiltinAsmBuild(true));
        EXPECT_FALSE(s.Control().SetObjectImageLoaded(true));
        // These events would set the object and built-in settings, as the table test shows, yet
        // while busy both settings stay false.
        s.ObjectFileLoaded();
        s.BuildEnded(true, true);
        EXPECT_FALSE(s.Control().BuiltinAsmBuild());
        EXPECT_FALSE(s.Control().ObjectImageLoaded());
        s.State().*busy = 0;
    }
    // With no busy flag left, the same setters succeed and their values read back as true.
    EXPECT_TRUE(s.Control().SetBuiltinAsmBuild(true));
    EXPECT_TRUE(s.Control().SetObjectImageLoaded(true));
    EXPECT_TRUE(s.Control().BuiltinAsmBuild());
    EXPECT_TRUE(s.Control().ObjectImageLoaded());
}
