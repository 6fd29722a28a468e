// The shell's state without windows: the navigation history's table of
// cases, the recent lists, the status bar's time text, the program folders,
// the link-log switch and the message list.
#include "ide/IdeCore.h"
#include "common/Messages.h"
#include "ide/MessageList.h"

#include <gtest/gtest.h>

namespace orlo {
namespace {

TEST(TraceList, TableOfCases)
{
    TTraceList t;
    // Empty: both drop-downs offer one blank item.
    EXPECT_EQ(t.BackCaptions(), std::vector<std::string>{BlankMenuCaption});
    EXPECT_EQ(t.ForwardCaptions(), std::vector<std::string>{BlankMenuCaption});
    EXPECT_FALSE(t.CanBack());

    // The same file and line twice (another column) keeps one entry.
    t.Add("a.asm", 5, 1);
    t.Add("a.asm", 5, 9);
    EXPECT_EQ(t.GetCount(), 1);
    EXPECT_EQ(t.GetIndex(), 0);
    EXPECT_EQ(t.BackCaptions(), std::vector<std::string>{"&A a.asm 5"});

    // The 13th push drops the oldest: Count 12, Index 11.
    t.Clear();
    for (int i = 1; i <= 13; ++i)
        t.Add("a.asm", i, 1);
    EXPECT_EQ(t.GetCount(), 12);
    EXPECT_EQ(t.GetIndex(), 11);
    EXPECT_EQ(t.GetEntry(0).Line, 2);
    EXPECT_EQ(t.GetEntry(11).Line, 13);

    // Back, then a new push: inserted after the current one, the forward
    // positions kept and reachable.
    t.Clear();
    t.Add("a.asm", 1, 1);
    t.Add("a.asm", 2, 1);
    t.Add("a.asm", 3, 1);
    t.Back();
    t.Back();
    EXPECT_EQ(t.GetIndex(), 0);
    t.Add("b.asm", 7, 1);
    EXPECT_EQ(t.GetIndex(), 1);
    EXPECT_EQ(t.GetCount(), 4);
    EXPECT_EQ(t.Current().FileName, "b.asm");
    EXPECT_TRUE(t.CanForward());
    t.Forward();
    EXPECT_EQ(t.Current().Line, 2);
    t.Forward();
    EXPECT_EQ(t.Current().Line, 3);
    EXPECT_EQ(t.ForwardCaptions(), std::vector<std::string>{BlankMenuCaption});
    EXPECT_EQ(t.BackCaptions().front(), "&D a.asm 3");
    EXPECT_EQ(t.BackCaptions().back(), "&A a.asm 1");

    // Back at index 0 stays at 0; a push equal to the next slot is ignored.
    t.SetIndex(0);
    t.Back();
    EXPECT_EQ(t.GetIndex(), 0);
    t.Add("b.asm", 7, 3);
    EXPECT_EQ(t.GetCount(), 4);
    // SetIndex outside -1..11 is ignored.
    t.SetIndex(12);
    EXPECT_EQ(t.GetIndex(), 0);
    // The Back drop-down's oldest entry (index -1 while entries exist): the
    // new position goes first, the others follow it.
    t.Clear();
    t.Add("a.asm", 1, 1);
    t.Add("a.asm", 2, 1);
    t.SetIndex(-1);
    t.Add("c.asm", 9, 1);
    EXPECT_EQ(t.GetIndex(), 0);
    EXPECT_EQ(t.GetCount(), 3);
    EXPECT_EQ(t.GetEntry(0).FileName, "c.asm");
    EXPECT_EQ(t.GetEntry(1).Line, 1);
    EXPECT_EQ(t.GetEntry(2).Line, 2);
    t.SetIndex(-1);
    t.Add("c.asm", 9, 4); // the same as the next slot: kept once
    EXPECT_EQ(t.GetCount(), 3);
}

TEST(RecentList, AddKeepsPlaceAndLimit)
{
    TRecentList files(10);
    EXPECT_EQ(files.Captions(false), std::vector<std::string>{BlankMenuCaption});
    for (int i = 0; i < 11; ++i)
        files.Add("/p/f" + std::to_string(i));
    ASSERT_EQ(files.Items().size(), 10u);
    EXPECT_EQ(files.Items().front(), "/p/f10");
    EXPECT_EQ(files.Items().back(), "/p/f1"); // the oldest fell off
    files.Add("/p/f5");                        // listed: keeps its place
    EXPECT_EQ(files.Items().front(), "/p/f10");
    EXPECT_EQ(files.Captions(false)[0], "&0 /p/f10");
    TRecentList projects(5);
    projects.Add("/x/a.prj");
    projects.Add("/x/b.prj");
    EXPECT_EQ(projects.Captions(true), (std::vector<std::string>{"&A /x/b.prj", "&B /x/a.prj"}));
    projects.Remove("/x/b.prj");
    EXPECT_EQ(projects.Items(), std::vector<std::string>{"/x/a.prj"});
    // An empty name is no entry (a layout file may hold one).
    projects.Add("");
    EXPECT_EQ(projects.Items(), std::vector<std::string>{"/x/a.prj"});
}

TEST(StatusBar, ElapsedTimeText)
{
    struct Case {
        double us;
        const char *text;
    } cases[] = {{0, "0.000us"},
                 {0.0004, "0.000us"},
                 {9.5, "9.500us"},
                 {99.25, "99.250us"},
                 {999.999, "999.999us"},
                 {1000.0, "1,000.000us"},
                 {99999.5, "99,999.500us"},
                 {100000.0, "100,000.000us"},
                 {999999.999, "999,999.999us"},
                 {1234567.89, "1,234,567.890us"},
                 {10000000.0, "10,000,000.000us"},
                 {999999999.999, "999,999,999.999us"},
                 {1021386268.446, "1,021,386,268.446us"},
                 {100000000000.0, "100,000,000,000.000us"},
                 {1e12, "1,000,000,000,000.000us"},
                 // the pod's 40-bit run timer full: 2^40 counts of 10 ns
                 {10995116277.76, "10,995,116,277.760us"},
                 {-1, "-"}};
    for (const auto &c : cases)
        EXPECT_EQ(FormatElapsed(c.us), c.text) << c.us;
    // 12 MHz: one cycle a microsecond; a crystal of 0 has no time.
    EXPECT_DOUBLE_EQ(ElapsedMicroseconds(true, 1000, 12000000), 1000.0);
    EXPECT_LT(ElapsedMicroseconds(true, 1000, 0), 0);
    EXPECT_LT(ElapsedMicroseconds(true, 1000, -5), 0);
    EXPECT_EQ(FormatElapsed(ElapsedMicroseconds(true, 1000, 0)), "-");
    EXPECT_DOUBLE_EQ(ElapsedMicroseconds(false, 1000, 0), 10.0);
    EXPECT_DOUBLE_EQ(ElapsedMicroseconds(false, uint64_t(1) << 40, 0), 10995116277.76);
}

TEST(StatusBar, PodStepsTheHostCarriedOutAreNotShownAsNoTime)
{
    struct Case {
        double us;
        uint32_t hostSteps;
        bool chinese;
        std::string text;
    } cases[] = {
        {12.5, 0, false, "12.500us"},
        {0, 0, false, "0.000us"}, // a run that took no time of the chip
        {0, 1, false, GetMessageText(MsgNotMeasuredHostStep, false)},
        {0, 3, true, GetMessageText(MsgNotMeasuredHostStep, true)},
        {1500, 4, false, "1,500.000us + 4 host steps (not measured)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ElapsedText(c.us, c.hostSteps, c.chinese), c.text) << c.us << " " << c.hostSteps;
    EXPECT_EQ(GetMessageText(MsgNotMeasuredHostStep, false), "not measured (host step)");
}

TEST(IdePaths, FoldersAndLinkLogSwitch)
{
    TIdePaths a = TIdePaths::FromExeFolder("/opt/orlo/BIN");
    EXPECT_EQ(a.ExeFolder, "/opt/orlo/BIN/");
    EXPECT_EQ(a.ProgramFolder, "/opt/orlo/");
    EXPECT_EQ(a.ManualFolder, "/opt/orlo/Manual/");
    EXPECT_EQ(a.LayoutFallback, "/opt/orlo/BIN/OrloStc.INI");
    EXPECT_EQ(a.LayoutFileName.filename(), "OrloStc.INI");
    TIdePaths b = TIdePaths::FromExeFolder("/opt/orlo/");
    EXPECT_EQ(b.ExeFolder, "/opt/orlo/");
    EXPECT_EQ(b.ProgramFolder, "/opt/orlo/");

    EXPECT_TRUE(LinkLogSwitch("\"/opt/orlo/OrloSTC\" /l"));
    EXPECT_TRUE(LinkLogSwitch("\"/opt/orlo/OrloSTC\" //L"));
    EXPECT_FALSE(LinkLogSwitch("/opt/orlo/OrloSTC /L"));   // unquoted program path
    EXPECT_FALSE(LinkLogSwitch("\"/opt/orlo/OrloSTC\" / L")); // a blank between
    EXPECT_FALSE(LinkLogSwitch("\"/opt/orlo/OrloSTC\" --sim"));
}

TEST(MessageList, GroupKindsAndErrors)
{
    TMessageList m;
    int shown = 0;
    m.ShowWindow = [&] { ++shown; };
    // An item without a group is dropped.
    m.AddMessageItem(MsgKindError, MsgLinkFile, "x.asm", 1, 1, "lost");
    EXPECT_TRUE(m.Groups().empty());

    m.AddMessageGroup(MsgKindInformation, MsgLinkNote, "", "Build");
    m.AddMessageItem(MsgKindWarning, MsgLinkFile, "a.asm", 3, 1, "careful");
    m.AddMessageItem(MsgKindInformation, MsgLinkNote, "", -1, -1, "fine");
    m.CloseMessageGroup(false);
    EXPECT_EQ(m.Groups()[0].Node.Kind, MsgKindWarning);
    EXPECT_FALSE(m.MessageErrors());
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(m.Groups()[0].Items[0].Text, "careful  <a.asm>");
    EXPECT_EQ(m.Groups()[0].Items[1].Text, "fine");

    // A group without items keeps its kind and is not shown.
    m.AddMessageGroup(MsgKindInformation, MsgLinkNote, "", "Empty");
    m.CloseMessageGroup(false);
    EXPECT_EQ(m.Groups()[1].Node.Kind, MsgKindInformation);
    EXPECT_EQ(shown, 0);

    // An error item: kind 0, errors and BuildFailed set, window shown.
    m.AddMessageGroup(MsgKindInformation, MsgLinkNote, "", "Make");
    const std::string longPath = "/home/user/projects/some deep folder/sources/module_with_a_long_name.c";
    m.AddMessageItem(MsgKindError, MsgLinkFile, longPath, 9, 2, std::string(300, 'e'));
    m.CloseMessageGroup(false);
    EXPECT_EQ(m.Groups()[2].Node.Kind, MsgKindError);
    EXPECT_TRUE(m.MessageErrors());
    EXPECT_TRUE(m.BuildFailed);
    EXPECT_EQ(shown, 1);
    // A long path is kept whole: cut, it would name another file or none.
    EXPECT_EQ(m.Groups()[2].Items[0].FileName, longPath);
    EXPECT_EQ(m.Groups()[2].Items[0].Text.size(), TMessageList::MaxText);

    EXPECT_EQ(TMessageList::MessageKindImage(0), 2);
    EXPECT_EQ(TMessageList::MessageKindImage(0x82), 0);
    EXPECT_EQ(TMessageList::MessageKindImage(9), 1);
    m.ToolExitCode = 3;
    m.ClearMessages();
    EXPECT_TRUE(m.Groups().empty());
    EXPECT_EQ(m.ToolExitCode, 0);
}

} // namespace
} // namespace orlo

namespace orlo {
namespace {

TEST(TraceSnapshot, FramesOfTheRing)
{
    const std::vector<uint16_t> ring = {0x10, 0x11, 0x12, 0x13};
    const auto code = [](uint16_t pc) { return uint8_t(pc == 0x12 ? 0x12 /* LCALL: 2 cycles */ : 0x00); };
    TTraceSnapshot s;
    // An empty ring that never wrapped (just reset) gives no frame: its
    // first slot holds an address of the run before the reset.
    UpdateTraceSnapshot(s, TLAKind::Tracer, true, ring, 4, 0, false, code);
    EXPECT_EQ(s.TraceFrameCount, 0);
    EXPECT_TRUE(s.TracePC.empty());
    UpdateTraceSnapshot(s, TLAKind::Tracer, true, ring, 4, 3, false, code);
    EXPECT_EQ(s.TraceFrameCount, 3);
    EXPECT_EQ(s.TracePC, (std::vector<uint16_t>{0x10, 0x11, 0x12}));
    EXPECT_EQ(s.TraceSnapshot[2], 2u);
    // Wrapped: oldest first from the write index.
    UpdateTraceSnapshot(s, TLAKind::Tracer, true, ring, 4, 2, true, code);
    EXPECT_EQ(s.TracePC, (std::vector<uint16_t>{0x12, 0x13, 0x10, 0x11}));
    // On the pod and for the analyser nothing changes; the timer empties it.
    UpdateTraceSnapshot(s, TLAKind::Tracer, false, ring, 4, 1, false, code);
    EXPECT_EQ(s.TraceFrameCount, 4);
    UpdateTraceSnapshot(s, TLAKind::Analyser, true, ring, 4, 1, false, code);
    EXPECT_EQ(s.TraceFrameCount, 4);
    UpdateTraceSnapshot(s, TLAKind::Timer, true, ring, 4, 1, false, code);
    EXPECT_EQ(s.TraceFrameCount, 0);
}

} // namespace
} // namespace orlo
