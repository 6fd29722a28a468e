// The monitor commands, the target model's pod side, breakpoints, halt and
// resume, against the simulated pod's engine with the simulated target chip
// in process (the link's frames go through the engine byte by byte).
#include "common/Helpers.h"
#include "mcs51/MemoryImages.h"
#include "common/Messages.h"
#include "common/Prompt.h"
#include "link/monitor/MonitorCommands.h"
#include "link/pod/PodLink.h"
#include "sim51/Sim8051.h"
#include "sim51/TargetModel.h"
#include "link/target/EmulatorConnect.h"
#include "link/target/TargetControl.h"
#include "link/target/TargetTransfer.h"
#include "podsim/TargetChip.h"

#include "link/FakePorts.h"
#include "monitor/MonitorTestProgram.h"
#include "support/SuiteLinkTiming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

using namespace orlo;
using namespace orlo::test;

namespace {

podsim::TPodSimOptions PodOptions(std::vector<podsim::TFault> faults = {})
{
    podsim::TPodSimOptions o;
    o.kind = 2;
    o.faults = std::move(faults);
    return o;
}

// The pod's side in process: the engine with a chip, and the link to it.
struct PodSide {
    explicit PodSide(int chipIndex, std::vector<podsim::TFault> faults = {})
        : engine(PodOptions(std::move(faults))), chip(ChipOptions(chipIndex)), ports(engine), podLink(ports, TLinkProfile::Ide(), orlo::test::SuiteLinkTiming())
    {
        engine.PreloadCurrentImages(0);
        engine.Chip = &chip;
    }
    static podsim::TTargetChipOptions ChipOptions(int chip)
    {
        podsim::TTargetChipOptions o;
        o.ChipIndex = chip;
        return o;
    }
    podsim::TPodEngine engine;
    podsim::TTargetChip chip;
    test::TEnginePorts ports;
    TPodLink podLink;
};

// Host and pod in one process; the chip holds the monitor file.
struct Bench : PodSide, THostSession {
    explicit Bench(int chipIndex = 23, std::vector<podsim::TFault> faults = {})
        : PodSide(chipIndex, std::move(faults)), THostSession(podLink, chipIndex)
    {
        chip.Complain = [this](const std::string &s) { complaints.push_back(s); };
        std::string error;
        EXPECT_TRUE(chip.ProgramPicture(MonitorFile(), &error)) << error;
    }

    // Connects and starts the monitor.
    void Start()
    {
        Link.ConnectPX2();
        ASSERT_FALSE(Link.LinkFailed);
        Target.ForgetFlash();
        PC = Connect.ResetTarget();
        ASSERT_FALSE(Link.TargetLost);
    }

    // Connected, with the test program in the chip.
    void Loaded()
    {
        Start();
        LoadProgram(Images);
        ASSERT_TRUE(Target.DownloadProgram(0, 0x200));
    }

    // Monitor frames (class 3) with a code, written since mark.
    int Frames(uint8_t code, size_t mark = 0) const
    {
        int n = 0;
        for (size_t i = mark; i < ports.written.size(); ++i)
            n += ports.written[i].size() > 2 && ports.written[i][1] == 3 && ports.written[i][2] == code;
        return n;
    }
    size_t Mark() const { return ports.written.size(); }

    std::vector<std::string> complaints;
};

// A scripted pod for frame-level checks.
struct Wire {
    Wire()
    {
        ports.entries = {{"Orlo Virtual COM Port (COM3)", 3, "x"}};
        Settings.ChipIndex = 23;
        Settings.PodIndex = 1;
        Settings.PinSelect = 0xB2;
        Settings.UseInt = 1;
        Image.Settings = &Settings;
        Image.Pod = TPodFamily::Head15;
        EXPECT_TRUE(Image.BuildMonitorImage());
        Link.OpenCOM(3);
    }
    // A class 3 reply with payload.
    void Reply(std::vector<uint8_t> payload)
    {
        ports.wire->toHost.push_back(uint8_t(payload.size() + 2));
        ports.wire->toHost.push_back(3);
        ports.wire->toHost.insert(ports.wire->toHost.end(), payload.begin(), payload.end());
    }
    std::vector<uint8_t> Last() const { return ports.wire->written.back(); }
    size_t Sent() const { return ports.wire->written.size(); }

    test::TScriptedPorts ports;
    TPodLink Link{ports, TLinkProfile::Ide(), orlo::test::SuiteLinkTiming()};
    TProjectSettings Settings;
    TMonitorImage Image;
    TMemoryImages Images;
    TMonitorLink Monitor{Link, Image, Images};
};

std::vector<uint8_t> WithCheck(std::vector<uint8_t> f)
{
    uint8_t sum = 0;
    for (uint8_t b : f)
        sum = uint8_t(sum + b);
    f.push_back(uint8_t(-sum));
    return f;
}

} // namespace

// ------------------------------------------------------------ frames

TEST(MonitorFrames, EveryCommandByteForByte)
{
    Wire w;
    auto e = [&](uint8_t code) {
        uint16_t a = w.Image.EntryOf(code);
        return std::pair<uint8_t, uint8_t>{uint8_t(a), uint8_t(a >> 8)};
    };
    w.Images.DataImage[0x83] = 0x12;
    w.Images.DataImage[0x82] = 0x34;
    w.Images.DataImage[0x00] = 0x56;
    w.Images.DataImage[0x01] = 0x78;
    w.Images.DataImage[0xA0] = 0x20;
    w.Images.XDataImage[0x2005] = 0xAB;
    w.Images.DataImage[0x40] = 0x11;
    w.Images.UpperIData[0x81] = 0x22;
    w.Images.XDataImage[0x1000] = 0x33;
    std::vector<uint8_t> code(0x10000, 0xEE);
    uint16_t p1 = w.Image.ReadStubOf(0x90), p1w = w.Image.WriteStubOf(0x90);
    struct Case {
        std::function<void()> send;
        std::vector<uint8_t> frame;
        std::vector<uint8_t> reply;
    } cases[] = {
        {[&] { w.Monitor.MonitorReti(); }, {6, 3, 65, e(65).first, e(65).second}, {0}},
        {[&] { w.Monitor.StopMonitorB(); }, {9, 3, 66, e(66).first, e(66).second, 0, 0, 0x20}, {0}},
        {[&] { w.Monitor.SetTargetSP(0x3C); }, {8, 3, 67, e(67).first, e(67).second, 0, 0x3C}, {0}},
        {[&] { uint8_t v = 0; w.Monitor.AccessSfr(false, 0x90, v); },
         {10, 3, 68, e(68).first, e(68).second, uint8_t(p1 >> 8), uint8_t(p1), 0, 0}, {0x5A, 0x55}},
        {[&] { uint8_t v = 0x9C; w.Monitor.AccessSfr(true, 0x90, v); },
         {10, 3, 68, e(68).first, e(68).second, uint8_t(p1w >> 8), uint8_t(p1w), 0, 0x9C}, {0x9C, 0x55}},
        {[&] { w.Monitor.ReadIDataBlock(0x7F, 2); }, {10, 3, 69, e(69).first, e(69).second, 0, 0, 0x7F, 2}, {1, 2}},
        {[&] { w.Monitor.WriteIDataBlock(0x40, 1); }, {11, 3, 70, e(70).first, e(70).second, 0, 0, 0x40, 1, 0x11},
         {0x55}},
        {[&] { w.Monitor.WriteIDataBlock(0x81, 1); }, {11, 3, 70, e(70).first, e(70).second, 0, 0, 0x81, 1, 0x22},
         {0x55}},
        {[&] { w.Monitor.ReadXDataBlock(0x1234, 3); },
         {10, 3, 71, e(71).first, e(71).second, 0x12, 0x34, 0, 3}, {7, 8, 9}},
        {[&] { w.Monitor.WriteXDataBlock(0x1000, 1); },
         {11, 3, 72, e(72).first, e(72).second, 0x10, 0x00, 0, 1, 0x33}, {0x55}},
        {[&] { w.Monitor.WriteXDataPage(0x05, 1); }, {11, 3, 74, e(74).first, e(74).second, 0, 0, 0x05, 1, 0xAB},
         {0x55}},
        {[&] { std::vector<uint8_t> r; w.Monitor.QueryMonitor(0x13F2, 6, r); },
         {10, 3, 75, e(75).first, e(75).second, 0x13, 0xF2, 128, 6}, {'Z', 1, 0, 0x2B, 0x33, 131}},
        {[&] { w.Monitor.ProgramCodeBlock(0x0100, 2, code.data()); },
         {12, 3, 76, e(76).first, e(76).second, 0x01, 0x00, 128, 2, 0xEE, 0xEE}, {0x55}},
        {[&] { w.Monitor.EraseCodeSector(0x0200); }, {9, 3, 77, e(77).first, e(77).second, 0x02, 0x00, 128}, {0x55}},
        {[&] { w.Monitor.ResumeAtBreak(); }, {10, 3, 78, e(78).first, e(78).second, 0x12, 0x34, 0x56, 0x78}, {0x55}},
        {[&] { w.Monitor.ResumeAtStop(); }, {10, 3, 79, e(79).first, e(79).second, 0x12, 0x34, 0x56, 0x78}, {0x55}},
        {[&] { w.Monitor.StopMonitorP(); }, {7, 3, 80, 0x50, 0x05, 0x80}, {0}},
        {[&] { w.Monitor.BreakRequest(); }, {4, 3, 90}, {0}},
        {[&] { w.Monitor.SetRunMode(1); }, {5, 3, 91, 1}, {0}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(int(c.frame[2]));
        w.Reply(c.reply);
        c.send();
        ASSERT_FALSE(w.Link.LinkFailed);
        EXPECT_EQ(w.Last(), WithCheck(c.frame));
        EXPECT_FALSE(w.Link.TargetLost);
    }
    // Read replies land in the images, marked valid.
    EXPECT_EQ(w.Images.DataImage[0x7F], 1);
    EXPECT_EQ(w.Images.UpperIData[0x80], 2);
    EXPECT_EQ(w.Images.DataValid[0x7F], 1);
    EXPECT_EQ(w.Images.UpperIDataValid[0x80], 1);
    EXPECT_EQ(w.Images.XDataImage[0x1235], 8);
}

// Block frames that run past FFFFh take their bytes from 0000h on, as the
// chip's 16-bit addresses do, and never from beyond the 64 KB images.
TEST(MonitorFrames, BlocksWrapAtTheTopOfTheSpace)
{
    Wire w;
    std::vector<uint8_t> code(0x10000, 0xEE);
    code[0xFFFF] = 0x11;
    code[0x0000] = 0x22;
    w.Images.XDataImage[0xFFFF] = 0x33;
    w.Images.XDataImage[0x0000] = 0x44;
    auto data = [&] {
        std::vector<uint8_t> f = w.Last();
        return std::vector<uint8_t>(f.begin() + 9, f.end() - 1);
    };
    w.Reply({0x55});
    w.Monitor.ProgramCodeBlock(0xFFFF, 2, code.data());
    EXPECT_EQ(data(), (std::vector<uint8_t>{0x11, 0x22}));
    w.Reply({0x55});
    w.Monitor.WriteXDataBlock(0xFFFF, 2);
    EXPECT_EQ(data(), (std::vector<uint8_t>{0x33, 0x44}));
}

TEST(MonitorFrames, GuardsAndStubs)
{
    Wire w;
    size_t sent = w.Sent();
    // No read stub for DPL (82h): nothing is sent, the image stays.
    w.Images.DataImage[0x82] = 0x44;
    w.Monitor.ReadSfr(0x82);
    EXPECT_EQ(w.Sent(), sent);
    EXPECT_EQ(w.Images.DataImage[0x82], 0x44);
    // SP goes through SetTargetSP, whatever the map says.
    w.Images.DataImage[0x81] = 0x52;
    w.Reply({0});
    w.Monitor.WriteSfr(0x81);
    EXPECT_EQ(w.Last()[2], 67);
    EXPECT_EQ(w.Last()[6], 0x52);
    // A missing acknowledgement of a block write sets TargetLost; then
    // target commands are skipped, but StopMonitorP clears the latch and goes out.
    w.Reply({0x00});
    w.Monitor.WriteXDataBlock(0, 1);
    EXPECT_TRUE(w.Link.TargetLost);
    sent = w.Sent();
    w.Monitor.SetTargetSP(1);
    w.Monitor.ReadIDataBlock(0, 4);
    EXPECT_EQ(w.Sent(), sent);
    w.Reply({0});
    w.Monitor.BreakRequest();
    EXPECT_EQ(w.Sent(), sent + 1);
    w.Reply({0});
    w.Monitor.StopMonitorP();
    EXPECT_FALSE(w.Link.TargetLost);
    EXPECT_EQ(w.Last()[2], 80);
    // The SFR access without its acknowledgement counts as lost too.
    w.Reply({0x12, 0x00});
    uint8_t v = 0;
    EXPECT_FALSE(w.Monitor.AccessSfr(false, 0x90, v));
    EXPECT_TRUE(w.Link.TargetLost);
    // Simulator: nothing at all.
    w.Link.TargetLost = false;
    w.Link.Config.Simulator = true;
    sent = w.Sent();
    w.Monitor.StopMonitorP();
    w.Monitor.BreakRequest();
    EXPECT_TRUE(w.Monitor.StartMonitor(200, 80));
    EXPECT_EQ(w.Sent(), sent);
}

TEST(MonitorFrames, HaltReplies)
{
    Wire w;
    std::vector<uint8_t> good = {'Z', 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x12, 0x34,
                                 0x81, 0x82, 0x90, 0x91, 0x3F, 'U'};
    w.Reply(good);
    w.Reply({0}); // SetRunMode(0) after a good halt read
    EXPECT_TRUE(w.Monitor.ReadHaltState());
    EXPECT_EQ(w.Last()[2], 91);
    EXPECT_EQ(w.Last()[3], 0);
    const THaltState &h = w.Monitor.HaltState;
    EXPECT_EQ(h.PCON, 0x10);
    EXPECT_EQ(h.FamilySfr, 0x20); // HEAD-15: the clock divider's byte
    EXPECT_EQ(h.PC, 0x1234);
    EXPECT_EQ(h.R1, 0x91);
    EXPECT_EQ(h.SP, 0x3F);
    // 'Z' with a bad last byte: filled, but the target counts as lost.
    std::vector<uint8_t> badTail = good;
    badTail[15] = 0x00;
    badTail[14] = 0x2F;
    w.Reply(badTail);
    size_t sent = w.Sent();
    EXPECT_TRUE(w.Monitor.ReadHaltState());
    EXPECT_EQ(w.Monitor.HaltState.SP, 0x2F);
    EXPECT_TRUE(w.Link.TargetLost);
    EXPECT_EQ(w.Sent(), sent + 1); // no SetRunMode
    // 'U' instead of 'Z'.
    w.Link.TargetLost = false;
    w.Reply({'U'});
    EXPECT_FALSE(w.Monitor.ReadHaltState());
    EXPECT_TRUE(w.Link.TargetLost);
}

// A stop whose halt record does not come (the target answers 'U', or the
// link is down) leaves the host's registers as they were: the record kept
// is an earlier stop's, and nothing more is asked of the pod.
TEST(MonitorFrames, AStopWithoutItsHaltRecordKeepsTheRegisters)
{
    for (bool linkDown : {false, true}) {
        SCOPED_TRACE(linkDown ? "link down" : "target answers U");
        Wire w;
        TTargetControl target(w.Monitor);
        w.Monitor.HaltState.ACC = 0x08; // the stop before
        w.Monitor.HaltState.PC = 0x00A7;
        w.Images.DataImage[0xE0] = 0x06;
        w.Images.DataValid[0xE0] = 1;
        w.Images.DataImage[0x08] = 0x05;
        w.Images.DataValid[0x08] = 1;
        if (linkDown)
            w.Link.LinkFailed = true;
        else
            w.Reply({'U'});
        const size_t sent = w.Sent();
        target.ReadContext({});
        EXPECT_EQ(w.Images.DataImage[0xE0], 0x06);
        EXPECT_EQ(w.Images.DataValid[0xE0], 1);
        EXPECT_EQ(w.Images.DataImage[0x08], 0x05);
        EXPECT_EQ(w.Images.DataValid[0x08], 1);
        EXPECT_EQ(w.Sent(), sent + (linkDown ? 0 : 1)); // the halt read only
        EXPECT_TRUE(w.Link.LinkFailed || w.Link.TargetLost);
    }
}

TEST(MonitorFrames, StartMonitorWritesTheTimeoutAndWaitsForThePower)
{
    for (uint8_t power : {uint8_t(0), PowerFlagOutputReset}) {
        Wire w;
        w.Settings.PowerFlags = power;
        w.Settings.CrystalIndex = 4;
        w.Reply({0});
        w.Reply({0});
        w.Reply({'U'});
        w.Reply({'Z', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 'U'});
        w.Reply({0});
        w.ports.wire->readTimeouts.clear();
        w.Link.Timing.DeadlinePercent = 100; // the times the link asks for, not as the suite stretches them
        EXPECT_TRUE(w.Monitor.StartMonitor(200, 80));
        const auto &sent = w.ports.wire->written;
        ASSERT_GE(sent.size(), 5u);
        size_t at = sent.size() - 5;
        EXPECT_EQ(sent[at], WithCheck({6, 3, 1, 8, 0x02}));     // 600 ms, high byte
        EXPECT_EQ(sent[at + 1], WithCheck({6, 3, 1, 8, 0x58})); // low byte
        EXPECT_EQ(sent[at + 2], WithCheck({6, 3, 92, 200, 80}));
        EXPECT_EQ(sent[at + 3][2], 89);
        // The start's reply is awaited 8000 ms when the pod neither powers
        // nor resets the target, else 2000 ms.
        int waited = w.ports.wire->readTimeouts[2 * 2];
        EXPECT_EQ(waited, power ? 2000 : 8000);
    }
}

TEST(MonitorFrames, StartMonitorFailsWithTheLinkDown)
{
    // A start that cannot go out is a failed start: the connect marks the
    // target lost instead of carrying on as if the monitor ran.
    Wire w;
    w.Link.LinkFailed = true;
    size_t sent = w.Sent();
    EXPECT_FALSE(w.Monitor.StartMonitor(200, 80));
    EXPECT_EQ(w.Sent(), sent);
    // The start also fails when the chip does not acknowledge it.
    Wire silent;
    silent.Reply({0});
    silent.Reply({0});
    silent.Reply({0x00});
    EXPECT_FALSE(silent.Monitor.StartMonitor(200, 80));
}

TEST(MonitorFrames, MonitorTimeoutByCrystalWrittenBack)
{
    Wire w;
    struct Case {
        int pod;
        uint8_t index, wantIndex;
        uint16_t timeout;
    } cases[] = {{0, 0, 0, 6500}, {0, 1, 1, 2600}, {0, 2, 2, 800}, {0, 4, 4, 600}, {0, 7, 7, 300},
                 {0, 8, 3, 700},  {1, 0, 0, 800},  {1, 1, 1, 800}, {1, 3, 3, 700}, {1, 11, 11, 300},
                 {2, 12, 3, 700}, {3, 5, 5, 300}};
    for (const Case &c : cases) {
        w.Link.Config.PodIndex = c.pod;
        w.Settings.CrystalIndex = c.index;
        EXPECT_EQ(w.Monitor.MonitorTimeout(), c.timeout) << c.pod << " " << int(c.index);
        EXPECT_EQ(w.Settings.CrystalIndex, c.wantIndex);
    }
}

// ------------------------------------------------------------ with the chip

TEST(TargetPod, StartReadsTheClockClassAndHaltsAtReset)
{
    Bench b;
    b.Start();
    EXPECT_EQ(b.Monitor.FreqClass, 131); // 11.0592 MHz
    EXPECT_EQ(b.Monitor.HaltState.PC, 0);
    EXPECT_EQ(b.Monitor.HaltState.SP, 7);
    EXPECT_TRUE(b.complaints.empty()) << b.complaints.front();
}

// The chip checks what the host sends against its flash: mistakes are
// refused (the target is lost) and reported.
TEST(TargetPod, ChipRefusesHostMistakes)
{
    struct Case {
        const char *name;
        std::function<void(Bench &)> send;
        const char *complaint;
    } cases[] = {
        {"wrong entry",
         [](Bench &b) {
             b.Image.MonitorEntry[68 - 64] += 1;
             uint8_t v = 0;
             b.Monitor.AccessSfr(false, 0x90, v);
         },
         "sent to"},
        {"stub off by one",
         [](Bench &b) {
             b.Image.ReadStub[0x10] += 1;
             uint8_t v = 0;
             b.Monitor.AccessSfr(false, 0x90, v);
         },
         "no SFR stub"},
        {"erase the monitor", [](Bench &b) { b.Monitor.EraseCodeSector(uint16_t(b.Image.MonitorStart)); },
         "would erase the monitor"},
        {"program the monitor",
         [](Bench &b) { b.Monitor.ProgramCodeBlock(uint16_t(b.Image.MonitorStart), 4, b.Images.CodeImage.data()); },
         "would write into the monitor"},
        {"program without erase",
         [](Bench &b) {
             b.Images.CodeImage[0x0200] = 0x00;
             b.Monitor.ProgramCodeBlock(0x0200, 1, b.Images.CodeImage.data());
             b.Images.CodeImage[0x0200] = 0x55;
             b.Monitor.ProgramCodeBlock(0x0200, 1, b.Images.CodeImage.data());
         },
         "without erasing"},
        {"wrong flash class",
         [](Bench &b) {
             b.Monitor.FreqClass = 128;
             b.Monitor.EraseCodeSector(0x0200);
         },
         "flash class"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        b.Start();
        c.send(b);
        EXPECT_TRUE(b.Link.TargetLost);
        ASSERT_FALSE(b.complaints.empty());
        EXPECT_NE(b.complaints.back().find(c.complaint), std::string::npos) << b.complaints.back();
    }
}

TEST(TargetPod, MonitorMissingFromFlashLosesTheTarget)
{
    Bench b;
    std::string error;
    ASSERT_TRUE(b.chip.ProgramPicture({}, &error));
    b.Link.ConnectPX2();
    b.Connect.StartMonitorSession();
    EXPECT_TRUE(b.Link.TargetLost);
}

// The pod gone (its port closed by the failed link check) and a reset after
// the latches were cleared: the monitor's start fails on the link, which is
// what stays latched; the target is not marked lost, so the user is told
// that the pod cannot be reached rather than that the chip cannot be reset.
TEST(TargetPod, AResetWithThePodGoneFailsTheLinkNotTheTarget)
{
    Bench b;
    b.Start();
    b.Link.CloseCOM();
    b.Link.ResetLinkLatch();
    b.Connect.ResetTarget();
    EXPECT_TRUE(b.Link.LinkFailed);
    EXPECT_FALSE(b.Link.TargetLost);
}

TEST(TargetPod, RunsToABreakpointLikeTheSimulator)
{
    Bench b;
    b.Loaded();
    b.PC = 0;
    ASSERT_TRUE(b.Run({kLoopEnd}));
    EXPECT_EQ(b.PC, kLoopEnd);
    EXPECT_EQ(b.Target.ResumeAtStopFlag, 0);

    // The same program in our simulator.
    auto simImages = SimulateTo(kLoopEnd);
    ASSERT_TRUE(simImages);
    const TMemoryImages &sim = *simImages;
    auto &d = b.Images.DataImage;
    for (uint8_t sfr : {0xE0, 0xD0, 0x81, 0x82, 0x83, 0xF0})
        EXPECT_EQ(d[sfr], sim.DataImage[sfr]) << std::hex << int(sfr);
    // Internal RAM up to SP (above it: the monitor's frame of the first
    // resume and the breakpoint call's return address).
    for (uint8_t a = 0; a <= 0x30; ++a) {
        if (a >= 0x08 && a <= 0x10)
            continue;
        EXPECT_EQ(d[a], sim.DataImage[a]) << std::hex << int(a);
    }
    EXPECT_EQ(d[0x00], 0x50);
    EXPECT_EQ(d[0xE0], 0x15);
    EXPECT_TRUE(b.complaints.empty()) << b.complaints.front();
}

// The chip's own peripherals on the pod run the same core as the IDE's
// simulator: an edge on INT1 latched with EA clear (30h = TCON), ORL SBUF
// starting a frame clocked by every overflow of timer 1 (FFh, SMOD set:
// 160 machine cycles, some 53 polls of INC R7; JNB TI), and a high-priority
// request (timer 0) entered before a low one (external 1) raised with it
// (40h, 41h: the vectors in the order entered).
TEST(TargetPod, ChipPeripheralsAsTheSimulator)
{
    const std::vector<std::pair<uint16_t, std::vector<uint8_t>>> program = {
        {0x0000, {0x02, 0x01, 0x00}},
        {0x000B, {0x76, 0x0B, 0x08, 0x32}}, // MOV @R0,#0Bh; INC R0; RETI
        {0x0013, {0x76, 0x13, 0x08, 0x32}}, // MOV @R0,#13h; INC R0; RETI
        {0x0100, {0x75, 0x81, 0x60,         // MOV SP,#60h
                  0x78, 0x40,               // MOV R0,#40h
                  0x7F, 0x00,               // MOV R7,#00h
                  0x75, 0x88, 0x04,         // MOV TCON,#04h (IT1)
                  0xC2, 0xB3, 0xD2, 0xB3,   // CLR P3.3; SETB P3.3
                  0x85, 0x88, 0x30,         // MOV 30h,TCON
                  0xC2, 0x8B,               // CLR IE1
                  0x75, 0x89, 0x22,         // MOV TMOD,#22h
                  0x75, 0x8D, 0xFF,         // MOV TH1,#FFh
                  0x75, 0x8B, 0xFF,         // MOV TL1,#FFh
                  0x75, 0x87, 0x80,         // MOV PCON,#80h
                  0x75, 0x98, 0x40,         // MOV SCON,#40h
                  0xD2, 0x8E,               // SETB TR1
                  0x43, 0x99, 0x01,         // ORL SBUF,#01h
                  0x0F, 0x30, 0x99, 0xFC,   // wait: INC R7; JNB TI,wait
                  0x75, 0xB8, 0x02,         // MOV IP,#02h
                  0x75, 0xA8, 0x86,         // MOV IE,#86h
                  0x00,                     // NOP
                  0x43, 0x88, 0x28,         // ORL TCON,#28h (TF0 and IE1)
                  0x00, 0x00,               // NOP; NOP
                  0x00, 0x80, 0xFE}},       // done: NOP; SJMP $
    };
    constexpr uint16_t done = 0x0137;
    auto load = [&](TMemoryImages &m) {
        for (const auto &[at, bytes] : program)
            std::copy(bytes.begin(), bytes.end(), m.CodeImage.begin() + at);
    };
    TMemoryImages sim;
    load(sim);
    TSim8051 core(sim);
    core.ResetCpu();
    std::array<uint16_t, 1> stops = {done};
    ASSERT_EQ(core.SimRun(5000, stops).Stop, TSimStop::StopAddress);
    EXPECT_EQ(sim.DataImage[0x30], 0x0C);
    EXPECT_GE(sim.DataImage[0x07], 52);
    EXPECT_LE(sim.DataImage[0x07], 55);
    EXPECT_EQ(sim.DataImage[0x40], 0x0B);
    EXPECT_EQ(sim.DataImage[0x41], 0x13);

    Bench b;
    b.Start();
    load(b.Images);
    ASSERT_TRUE(b.Target.DownloadProgram(0, 0x200));
    b.PC = 0;
    ASSERT_TRUE(b.Run({done}, 30000));
    EXPECT_EQ(b.PC, done);
    auto &d = b.Images.DataImage;
    for (uint8_t a : {0x30, 0x07, 0x40, 0x41})
        EXPECT_EQ(int(d[a]), int(sim.DataImage[a])) << std::hex << int(a);
    EXPECT_TRUE(b.complaints.empty()) << b.complaints.front();
}

// A reset puts the target at address 0 and starts the memory maps afresh:
// what was fetched before it is fetched again, and nothing counts as changed.
TEST(TargetPod, ResetStartsAtZeroWithFreshMemoryMaps)
{
    Bench b;
    b.Loaded();
    b.PC = 0;
    ASSERT_TRUE(b.Run({kSpin}));
    b.Model.ReadXData(0x1234);
    b.Images.XDataImage[0x1234] = 0x00; // stale on the host
    b.PC = b.Connect.ResetTarget();
    ASSERT_FALSE(b.Link.TargetLost);
    EXPECT_EQ(b.PC, 0);
    EXPECT_EQ(b.Target.ResumeAtStopFlag, 0);
    size_t mark = b.Mark();
    b.Model.ValueChanged = 0;
    EXPECT_EQ(b.Model.ReadXData(0x1234), 0x15);
    EXPECT_EQ(b.Frames(71, mark), 1);
    EXPECT_EQ(b.Model.ValueChanged, 0);
}

TEST(TargetPod, RunTimerCountsTheChipsCycles)
{
    Bench b;
    b.Loaded();
    b.PC = 0;
    b.Link.ResetRunTimer();
    ASSERT_TRUE(b.Run({kLoopEnd}));
    ASSERT_TRUE(b.Link.ReadRunTimer());
    // The program's cycles to the breakpoint in our simulator at 11.0592
    // MHz, in whole 10 ns steps; the breakpoint's LCALL into the monitor is
    // the monitor's time, not the program's.
    uint64_t cycles = 0;
    ASSERT_TRUE(SimulateTo(kLoopEnd, &cycles));
    EXPECT_GT(cycles, 0u);
    EXPECT_EQ(b.Link.ElapsedCounter, uint32_t(cycles * 1200000000ull / 11059200));
}

TEST(TargetPod, CacheFetchesOncePerStopAndMarksChanges)
{
    Bench b;
    b.Loaded();
    b.PC = 0;
    ASSERT_TRUE(b.Run({kLoopEnd}));

    size_t mark = b.Mark();
    b.Model.ValueChanged = 0;
    EXPECT_EQ(b.Model.ReadData(0x90), 0xFF);
    EXPECT_EQ(b.Model.ReadData(0x90), 0xFF);
    EXPECT_EQ(b.Frames(68, mark), 1);
    // Read by the halt read: no further access.
    b.Model.ReadData(0xB8);
    b.Model.ReadData(0xE0);
    b.Model.ReadIData(0x45);
    EXPECT_EQ(b.Frames(68, mark), 1);
    EXPECT_EQ(b.Frames(69, mark), 0);
    // XDATA: one frame, then from the image; a first read is never a change.
    b.Model.ValueChanged = 0;
    EXPECT_EQ(b.Model.ReadXData(0x1234), 0xFF);
    b.Model.ReadXData(0x1234);
    EXPECT_EQ(b.Frames(71, mark), 1);
    EXPECT_EQ(b.Model.ValueChanged, 0);
    // A write to P1 goes out at once and the next read reports a change.
    b.Model.WriteData(0x90, 0x5A);
    EXPECT_EQ(b.chip.Sfr(0x90), 0x5A);
    b.Model.ValueChanged = 0;
    EXPECT_EQ(b.Model.ReadData(0x90), 0x5A);
    EXPECT_EQ(b.Model.ValueChanged, 1);
    // Internal RAM written on the host reaches the chip at the next resume.
    b.Model.WriteIData(0x60, 0x99);

    // Next stop: ACC and XDATA changed since the previous stop.
    ASSERT_TRUE(b.Run({kSpin}));
    mark = b.Mark();
    b.Model.ValueChanged = 0;
    EXPECT_EQ(b.Model.ReadXData(0x1234), 0x15);
    EXPECT_EQ(b.Model.ValueChanged, 1);
    EXPECT_EQ(b.Frames(71, mark), 1);
    b.Model.ValueChanged = 0;
    b.Model.ReadData(0xF0);
    EXPECT_EQ(b.Model.ValueChanged, 1); // B: 00h -> 77h
    EXPECT_EQ(b.Images.DataImage[0x60], 0x99);
    b.Model.ReadData(0x90);
    b.Model.ReadData(0x90);
    EXPECT_EQ(b.Frames(68, mark), 1);
    // While the target runs, readers show the image and send nothing.
    b.Transfer.Running = true;
    mark = b.Mark();
    b.Images.DataValid[0x90] = 0;
    b.Model.ReadData(0x90);
    b.Model.ReadXData(0x4000);
    EXPECT_EQ(b.Mark(), mark);
    b.Transfer.Running = false;
}

TEST(TargetPod, DownloadProgramsOnlyChangedSectors)
{
    Bench b;
    b.Start();
    LoadProgram(b.Images);
    // First download after the connect: every sector below the monitor.
    size_t mark = b.Mark();
    ASSERT_TRUE(b.Target.DownloadProgram(0, 0x200));
    EXPECT_EQ(b.Frames(77, mark), int(b.Image.MonitorStart / 512));
    EXPECT_EQ(b.chip.Flash(0x0100), 0x75);
    EXPECT_EQ(b.chip.Flash(0x0000), 0x02);
    EXPECT_EQ(b.chip.Flash(b.Image.MonitorStart - 3), 0x02); // the moved reset jump
    EXPECT_EQ(b.chip.Flash(0x0003), 0x02);                   // the debug vector
    // The same program again: nothing.
    mark = b.Mark();
    ASSERT_TRUE(b.Target.DownloadProgram(0, 0x200));
    EXPECT_EQ(b.Frames(77, mark), 0);
    EXPECT_EQ(b.Frames(76, mark), 0);
    // One byte changed: one sector, and only its used pieces.
    b.Images.CodeImage[0x0601] = 0x00;
    mark = b.Mark();
    ASSERT_TRUE(b.Target.DownloadProgram(0, 0x700));
    EXPECT_EQ(b.Frames(77, mark), 1);
    EXPECT_EQ(b.Frames(76, mark), 1);
    EXPECT_EQ(b.chip.Flash(0x0601), 0x00);
    // A run with unchanged breakpoints programs nothing; moving one
    // breakpoint programs its sector once.
    b.PC = 0;
    ASSERT_TRUE(b.Run({kLoopEnd}));
    mark = b.Mark();
    b.PC = 0;
    ASSERT_TRUE(b.Run({kLoopEnd}));
    EXPECT_EQ(b.Frames(77, mark), 0);
    EXPECT_TRUE(b.complaints.empty()) << b.complaints.front();
}

TEST(TargetPod, FailedDownloadIsRedoneNextTime)
{
    Bench b;
    b.Start();
    LoadProgram(b.Images);
    b.Images.CodeImage[0x0400] = 0x11;
    b.chip.FailProgramNumber = 2; // the second piece: sector 0's second used piece
    EXPECT_FALSE(b.Target.DownloadProgram(0, 0x500));
    EXPECT_TRUE(b.Link.TargetLost);
    // The monitor is started again; the next download redoes what failed.
    b.chip.FailProgramNumber = 0;
    b.Link.TargetLost = false; // as the Reset command does
    b.Connect.StartMonitorSession();
    ASSERT_FALSE(b.Link.TargetLost);
    size_t mark = b.Mark();
    ASSERT_TRUE(b.Target.DownloadProgram(0, 0x500));
    EXPECT_GE(b.Frames(77, mark), 1);
    EXPECT_EQ(b.chip.Flash(0x0100), 0x75);
    EXPECT_EQ(b.chip.Flash(0x0400), 0x11);
    mark = b.Mark();
    ASSERT_TRUE(b.Target.DownloadProgram(0, 0x500));
    EXPECT_EQ(b.Frames(77, mark), 0);
}

// The pod stops answering while a changed sector is erased or programmed:
// the download failed, and the sector does not count as written.
TEST(TargetPod, DownloadCutByALostLinkFails)
{
    // The frames of a first download, to aim at the second one's.
    Bench dry;
    dry.Start();
    LoadProgram(dry.Images);
    size_t mark = dry.Mark();
    ASSERT_TRUE(dry.Target.DownloadProgram(0, 0x700));
    for (uint8_t code : {uint8_t(77), uint8_t(76)}) {
        SCOPED_TRACE(int(code));
        podsim::TFault drop;
        drop.kind = podsim::TFault::NoReply;
        drop.cls = 3;
        drop.code = code;
        drop.skip = dry.Frames(code, mark);
        Bench b(23, {drop});
        b.Start();
        LoadProgram(b.Images);
        ASSERT_TRUE(b.Target.DownloadProgram(0, 0x700));
        b.Images.CodeImage[0x0601] = 0x00;
        EXPECT_FALSE(b.Target.DownloadProgram(0, 0x700));
        EXPECT_TRUE(b.Link.LinkFailed);
        EXPECT_EQ(b.Target.SectorKnown[0x0600 / 512], 0);
    }
}

// The pod goes at each erase and program frame of a download in turn (the
// command carried out, its answer lost). The sector at 0000H is written
// back, its reset jump first, right after its erase; a chip left without
// the jump (the pod gone at that erase) is named at the next connect with
// its repair, and any other chip connects.
TEST(TargetPod, ADownloadCutOffAfterTheResetJumpsEraseIsReportedWithItsRepair)
{
    Bench dry;
    dry.Start();
    LoadProgram(dry.Images);
    const size_t mark = dry.Mark();
    ASSERT_TRUE(dry.Target.DownloadProgram(0, 0x700));
    const auto &frames = dry.ports.written;
    size_t erase = mark;
    while (erase < frames.size() && !(frames[erase].size() > 6 && frames[erase][1] == 3 && frames[erase][2] == 77))
        ++erase;
    ASSERT_LT(erase + 1, frames.size());
    const std::vector<uint8_t> &firstErase = frames[erase], &next = frames[erase + 1];
    EXPECT_EQ(firstErase[5] << 8 | firstErase[6], 0x0000);
    ASSERT_GT(next.size(), 6u);
    EXPECT_EQ(next[2], 76);
    EXPECT_EQ(next[5] << 8 | next[6], 0x0000);

    int told = 0;
    for (uint8_t code : {uint8_t(77), uint8_t(76)}) {
        for (int skip = 0; skip < dry.Frames(code, mark); ++skip) {
            SCOPED_TRACE(std::to_string(code) + " after " + std::to_string(skip));
            podsim::TFault drop;
            drop.kind = podsim::TFault::NoReply;
            drop.cls = 3;
            drop.code = code;
            drop.skip = skip;
            ScriptedPrompt prompt;
            ScopedPrompt scoped(prompt);
            TNoEmulatorHooks hooks;
            Bench b(23, {drop});
            b.Start();
            LoadProgram(b.Images);
            EXPECT_FALSE(b.Target.DownloadProgram(0, 0x700));
            ASSERT_TRUE(b.Link.LinkFailed);
            const bool jumpGone = b.chip.Flash(0) != 0x02;
            b.Settings.PowerFlags = PowerFlagOutputPower | PowerFlagOutputReset;
            b.Connect.Hooks = &hooks;
            b.Connect.ConnectEmulator(false);
            EXPECT_FALSE(b.Link.LinkFailed);
            EXPECT_EQ(bool(b.Link.TargetLost), jumpGone);
            EXPECT_EQ(b.Target.ResetJumpErased, jumpGone);
            std::vector<std::string> warnings;
            for (const auto &r : prompt.records)
                if (r.kind == PromptKind::Warning)
                    warnings.push_back(r.text);
            if (jumpGone) {
                ++told;
                ASSERT_EQ(warnings.size(), 1u);
                EXPECT_EQ(warnings[0], GetMessageText(MsgResetJumpErased, false));
            } else {
                EXPECT_TRUE(warnings.empty());
                EXPECT_EQ(b.Target.ResetJumpErasedText(), "");
            }
        }
    }
    // Only the pod gone at the first erase leaves the chip so.
    EXPECT_EQ(told, 1);
}

TEST(TargetPod, PauseStopsARunningProgramAndResumesAtStop)
{
    Bench b;
    b.Loaded();
    b.PC = 0;
    ASSERT_TRUE(b.Run({}, 50) == false); // runs on: no breakpoint
    ASSERT_TRUE(b.RunsOn());
    ASSERT_TRUE(b.Pause());
    uint16_t pc = b.PC;
    EXPECT_TRUE(pc == kSpin || pc == kSpin + 2) << std::hex << pc;
    EXPECT_EQ(b.Target.ResumeAtStopFlag, 1);
    // Resume after the pause (RETI) and pause again.
    size_t mark = b.Mark();
    EXPECT_FALSE(b.Run({}, 50));
    EXPECT_EQ(b.Frames(79, mark), 1);
    ASSERT_TRUE(b.Pause());
}

// The run worker reads the halt once, 8 ms after the break request: the
// chip must have stopped by the time the pod answers that request, however
// late the pod's own run thread comes to run on a busy machine.
TEST(TargetPod, TheChipHasStoppedWhenTheBreakRequestIsAnswered)
{
    Bench b;
    b.Loaded();
    b.PC = 0;
    for (int pause = 0; pause < 3; ++pause) {
        SCOPED_TRACE(pause);
        ASSERT_FALSE(b.Run({}, 50));
        ASSERT_TRUE(b.RunsOn());
        b.Monitor.BreakRequest();
        EXPECT_TRUE(b.chip.Halted());
        EXPECT_TRUE(b.Link.TargetHalted());
        ASSERT_TRUE(b.WaitStop(0));
        EXPECT_TRUE(b.PC == kSpin || b.PC == kSpin + 2) << std::hex << b.PC;
    }
}

TEST(TargetPod, ProgramThatDisablesInterruptsCannotBePaused)
{
    Bench b;
    b.Loaded();
    b.PC = kDead;
    EXPECT_FALSE(b.Run({}, 50));
    ASSERT_TRUE(b.RunsOn());
    EXPECT_FALSE(b.Pause());
    EXPECT_FALSE(b.chip.Halted());
    // Reset through the pod: the chip comes up in the monitor again.
    b.Monitor.StopMonitorP();
    EXPECT_TRUE(b.chip.Halted());
}

TEST(TargetPod, RefusedBreakpointsDownloadsAndResumes)
{
    Bench b;
    b.Loaded();
    uint16_t ms = uint16_t(b.Image.MonitorStart);
    const std::vector<uint16_t> list = {1, 2, 3, 0x01, 0x05, 0x06, uint16_t(ms - 6), uint16_t(ms - 5),
                                        uint16_t(ms - 3), 0x100};
    b.Target.PlantBreakpoints(list);
    // Not planted: over the reset jump (1, 2), over the debug vector's jump
    // at 03h (3, 5), over the moved reset jump (ms - 5, ms - 3).
    std::vector<uint16_t> want = {1, 2, 3, 5, uint16_t(ms - 5), uint16_t(ms - 3)};
    EXPECT_EQ(b.Target.RefusedBreakpoints, want);
    EXPECT_EQ(b.Target.TargetCodeImage[0x06], 0x12);
    EXPECT_EQ(b.Target.TargetCodeImage[ms - 6], 0x12);
    EXPECT_EQ(b.Target.TargetCodeImage[0x100], 0x12);
    EXPECT_EQ(b.Target.TargetCodeImage[ms - 3], 0x02);
    ScriptedPrompt prompt;
    ScopedPrompt scope(prompt);
    EXPECT_TRUE(b.Target.ReportRefusedBreakpoints());
    ASSERT_EQ(prompt.records.size(), 1u);
    EXPECT_NE(prompt.records[0].text.find("0003H"), std::string::npos);

    // Code reaching into the monitor's area: refused, nothing sent.
    b.Images.CodeImage[ms - 2] = 0x00;
    size_t mark = b.Mark();
    EXPECT_FALSE(b.Target.DownloadProgram(0, uint16_t(ms)));
    EXPECT_EQ(b.Mark(), mark);
    EXPECT_NE(b.Target.Refusal.find("debug monitor"), std::string::npos);
    // Until a download goes through, the chip's older program is not run.
    const std::string refused = b.Target.Refusal;
    EXPECT_FALSE(b.Target.ResumeTarget(b.PC));
    EXPECT_EQ(b.Mark(), mark);
    EXPECT_EQ(b.Target.Refusal, "The last download was refused; the chip does not hold the program that was built, "
                                "so it is not run: " + refused);
    b.Images.CodeImage[ms - 2] = 0xFF;
    // A range that merely reaches the monitor is cut before it.
    EXPECT_TRUE(b.Target.DownloadProgram(0, uint16_t(ms + 0x10)));
    EXPECT_EQ(b.Target.DownloadEnd, ms - 1);

    // Resume with SP above F6h: refused, nothing sent.
    b.Images.DataImage[0x81] = 0xF7;
    mark = b.Mark();
    EXPECT_FALSE(b.Target.ResumeTarget(b.PC));
    EXPECT_EQ(b.Mark(), mark);
    EXPECT_NE(b.Target.Refusal.find("F7H"), std::string::npos);

    // In Chinese the refusals and their boxes come from the catalogue too.
    b.Target.Chinese = true;
    EXPECT_FALSE(b.Target.ResumeTarget(b.PC));
    EXPECT_EQ(b.Target.Refusal, FillMessageText(GetMessageText(2305, true), "F7H"));
    b.Images.DataImage[0x81] = 0x07;
    b.Images.CodeImage[ms - 2] = 0x00;
    EXPECT_FALSE(b.Target.DownloadProgram(0, uint16_t(ms)));
    EXPECT_EQ(b.Target.Refusal.find("程序在 "), 0u) << b.Target.Refusal;
    b.Images.CodeImage[ms - 2] = 0xFF;
    prompt.records.clear();
    EXPECT_TRUE(b.Target.ReportRefusal());
    ASSERT_EQ(prompt.records.size(), 1u);
    EXPECT_EQ(prompt.records[0].caption, GetMessageText(2308, true));
    b.Target.Chinese = false;
}

// The chip holds the monitor's jumps at 0000H-0002H and at the debug vector
// (03h for P3.2): the program cannot run there on the chip, and code of its
// own at the vector is downloaded with a warning.
TEST(TargetPod, TheMonitorsJumpsTakeTheProgramsBytes)
{
    Bench b;
    b.Start();
    ASSERT_EQ(b.Image.DebugVector, 0x03);
    ASSERT_FALSE(b.Image.NoDebugVector);
    const uint32_t ms = b.Image.MonitorStart;
    struct Range {
        uint32_t from, to;
        bool withVector, withoutVector;
    };
    for (const Range &r : std::vector<Range>{{0, 0, true, true},
                                             {2, 3, true, true},
                                             {1, 1, true, true},
                                             {3, 3, true, false},
                                             {5, 7, true, false},
                                             {1, 4, true, true},
                                             {6, 8, false, false},
                                             {0x100, 0x102, false, false}}) {
        SCOPED_TRACE(HexWord(uint16_t(r.from)) + "-" + HexWord(uint16_t(r.to)));
        b.Image.NoDebugVector = 0;
        EXPECT_EQ(b.Target.MonitorCovers(r.from, r.to), r.withVector);
        b.Image.NoDebugVector = 1;
        EXPECT_EQ(b.Target.MonitorCovers(r.from, r.to), r.withoutVector);
    }
    b.Image.NoDebugVector = 0;

    // What counts as the program's code at the vector: a compiler's RETI in
    // an unused vector does not.
    struct Vector {
        std::array<uint8_t, 3> bytes;
        bool code;
    };
    for (const Vector &v : std::vector<Vector>{{{0xFF, 0xFF, 0xFF}, false},
                                               {{0x32, 0xFF, 0xFF}, false},
                                               {{0x02, 0x00, 0x62}, true},
                                               {{0x00, 0xFF, 0xFF}, true},
                                               {{0x32, 0x00, 0xFF}, true},
                                               {{0xFF, 0xFF, 0x04}, true}}) {
        SCOPED_TRACE(HexByte(v.bytes[0]) + HexByte(v.bytes[1]) + HexByte(v.bytes[2]));
        std::fill(b.Images.CodeImage.begin(), b.Images.CodeImage.begin() + 0x200, 0xFF);
        b.Images.CodeImage[0] = 0x02;
        b.Images.CodeImage[2] = 0x30;
        std::copy(v.bytes.begin(), v.bytes.end(), b.Images.CodeImage.begin() + 3);
        EXPECT_EQ(b.Target.ProgramOnDebugVector(), v.code);
        ASSERT_TRUE(b.Target.DownloadProgram(0, 0x200));
        EXPECT_EQ(b.Target.Warning.empty(), !v.code) << b.Target.Warning;
        // The chip holds the monitor's jump there whatever the program has.
        EXPECT_EQ(b.chip.Flash(3), 0x02);
        EXPECT_EQ(b.chip.Flash(4) << 8 | b.chip.Flash(5), int(b.Image.BreakEntry));
    }
    EXPECT_NE(b.Target.Warning.find("0003H-0005H (P3.2)"), std::string::npos) << b.Target.Warning;
    b.Target.Chinese = true;
    ASSERT_TRUE(b.Target.DownloadProgram(0, 0x200));
    EXPECT_NE(b.Target.Warning.find("0003H-0005H (P3.2)"), std::string::npos);
    EXPECT_NE(b.Target.Warning.find("仿真脚"), std::string::npos) << b.Target.Warning;
    // Without the debug interrupt the vector is the program's.
    b.Image.NoDebugVector = 1;
    EXPECT_FALSE(b.Target.ProgramOnDebugVector());
    b.Image.NoDebugVector = 0;

    // Where the chip can resume the program: a resume elsewhere is refused
    // and sends nothing.
    struct Resume {
        uint16_t pc;
        std::vector<uint8_t> code; // at pc
        bool runs;
    };
    b.Images.DataImage[0x81] = 0x30;
    for (const Resume &r : std::vector<Resume>{{0, {0x02, 0x01, 0x00}, true}, // moved below the monitor
                                               {0, {0xFF, 0xFF, 0xFF}, true}, // erased: into the monitor's start
                                               {0, {0x00}, false},
                                               {0, {0x01, 0x30}, false},   // AJMP: relative to its page
                                               {1, {0x00}, false},
                                               {2, {0x80, 0xFE}, false},
                                               {3, {0x00}, false},
                                               {6, {0x00}, true},
                                               {uint16_t(ms - 4), {0x00}, true},
                                               {uint16_t(ms - 4), {0x80, 0xFE}, false},
                                               {uint16_t(ms - 3), {0x00}, false},
                                               {uint16_t(ms + 5), {0x00}, false}}) {
        SCOPED_TRACE(HexWord(r.pc));
        std::fill(b.Images.CodeImage.begin(), b.Images.CodeImage.begin() + 8, 0xFF);
        std::copy(r.code.begin(), r.code.end(), b.Images.CodeImage.begin() + r.pc);
        EXPECT_EQ(b.Target.CannotRunAt(r.pc).empty(), r.runs) << b.Target.CannotRunAt(r.pc);
        if (r.runs)
            continue;
        const size_t mark = b.Mark();
        EXPECT_FALSE(b.Target.ResumeTarget(r.pc));
        EXPECT_EQ(b.Mark(), mark);
        EXPECT_NE(b.Target.Refusal.find(HexWord(r.pc) + "H"), std::string::npos) << b.Target.Refusal;
        std::fill(b.Images.CodeImage.begin() + r.pc, b.Images.CodeImage.begin() + r.pc + long(r.code.size()), 0xFF);
    }
}

// Before the monitor was started its place is unknown: no breakpoint is
// planted, the top of the address space included.
TEST(TargetPod, NoBreakpointsBeforeTheMonitorIsKnown)
{
    Bench b;
    ASSERT_EQ(b.Image.MonitorStart, 0u);
    LoadProgram(b.Images);
    const std::vector<uint16_t> list = {0x0100, 0xFFFE, 0xFFFF};
    b.Target.PlantBreakpoints(list);
    EXPECT_EQ(b.Target.RefusedBreakpoints, list);
    EXPECT_EQ(b.Target.TargetCodeImage.size(), 0x10000u);
    EXPECT_EQ(b.Target.TargetCodeImage[0x0100], 0x75);
}

TEST(TargetPod, ResumeWritesTheFrameAndArmsTheDebugInterrupt)
{
    Bench b;
    b.Start();
    b.Images.DataImage[0x81] = 0x20;
    b.Images.DataImage[0xA8] = 0x00;
    b.Images.DataImage[0x88] = 0x03;
    b.Images.DataImage[0xE0] = 0xAA;
    b.PC = 0;
    b.Target.ResumeAtStopFlag = 0;
    size_t mark = b.Mark();
    ASSERT_TRUE(b.Target.ResumeTarget(b.PC));
    // Frame above SP: resume address MonitorStart - 3, IE with EA and EX0,
    // TCON with IT0 and its flag cleared.
    uint16_t resume = uint16_t(b.Image.MonitorStart - 3);
    EXPECT_EQ(b.Images.DataImage[0x21], uint8_t(resume));
    EXPECT_EQ(b.Images.DataImage[0x22], uint8_t(resume >> 8));
    EXPECT_EQ(b.Images.DataImage[0x23], 0x81);
    EXPECT_EQ(b.Images.DataImage[0x24], 0x01);
    EXPECT_EQ(b.Images.DataImage[0x26], 0xAA);
    EXPECT_EQ(b.Frames(67, mark), 1); // SP := SP + 9
    EXPECT_EQ(b.Frames(78, mark), 1);
    EXPECT_EQ(b.Images.DataImage[0xB8] & 1, 1);
    EXPECT_EQ(b.Images.DataImage[0xB7] & 1, 1);
}

namespace {
struct ProgressRecord : IStatusProgress {
    std::vector<std::string> events;
    void StartProgress(int maximum, const std::string &caption) override
    {
        events.push_back("start " + std::to_string(maximum) + " " + caption);
    }
    void StepProgress() override { events.push_back("step"); }
    void ClearProgress() override { events.push_back("clear"); }
    int Steps() const { return int(std::count(events.begin(), events.end(), "step")); }
};
} // namespace

TEST(TargetPod, BlockTransfersInChunksWithProgress)
{
    Bench b;
    b.Start();
    ProgressRecord progress;
    b.Transfer.Progress = &progress;
    struct Case {
        uint16_t start;
        uint32_t count;
        bool upload;
        int frames;
        std::string caption; // empty: no progress
    } cases[] = {
        {0x0000, 600, true, 19, "start 19 Uploading data... 0000 - 0257"},
        {0x0000, 480, true, 15, ""},
        {0x1000, 512, false, 16, "start 17 Downloading data... 1000 - 11FF"},
        {0xFFF0, 100, false, 1, ""}, // cut at FFFFh
        {0x0100, 0, true, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        progress.events.clear();
        size_t mark = b.Mark();
        if (c.upload)
            b.Transfer.UploadXData(c.start, c.count);
        else
            b.Transfer.DownloadXData(c.start, c.count);
        EXPECT_EQ(b.Frames(c.upload ? 71 : 72, mark), c.frames);
        if (c.caption.empty()) {
            EXPECT_TRUE(progress.events.empty());
        } else {
            ASSERT_FALSE(progress.events.empty());
            EXPECT_EQ(progress.events.front(), c.caption);
            EXPECT_EQ(progress.Steps(), c.frames);
            EXPECT_EQ(progress.events.back(), "clear");
        }
    }
    // Prefetch at FF90h covers FF90h-FFFFh: 112 bytes in four frames.
    b.Images.BeginMemoryRefresh();
    size_t mark = b.Mark();
    b.Model.PrefetchXData(0xFF90);
    EXPECT_EQ(b.Frames(71, mark), 4);
    b.Model.ReadXData(0xFFFF);
    EXPECT_EQ(b.Frames(71, mark), 4);
    // Nothing while the target runs or the link has failed.
    b.Transfer.Running = true;
    b.Transfer.UploadXData(0, 64);
    b.Transfer.Running = false;
    EXPECT_EQ(b.Frames(71, mark), 4);
}

TEST(TargetPod, ProgrammingShowsOneStepPerChangedSector)
{
    Bench b;
    b.Start();
    ProgressRecord progress;
    b.Target.Progress = &progress;
    LoadProgram(b.Images);
    ASSERT_TRUE(b.Target.DownloadProgram(0, 0x400));
    ASSERT_FALSE(progress.events.empty());
    EXPECT_EQ(progress.events.front(), "start 1 Program");
    EXPECT_EQ(progress.Steps(), int(b.Image.MonitorStart / 512));
    progress.events.clear();
    b.Images.CodeImage[0x0100] = 0x00;
    ASSERT_TRUE(b.Target.DownloadProgram(0, 0x400));
    EXPECT_EQ(progress.Steps(), 1);
    // The target's SP is back where it was after the programming.
    EXPECT_EQ(b.chip.Sfr(0x81), b.Images.DataImage[0x81]);
}

TEST(TargetPod, ConnectEmulatorInSimulatorAndWithoutPod)
{
    struct Hooks : TNoEmulatorHooks {
        int about = 0, connect = 0, resetSim = 0;
        std::string first;
        std::vector<uint8_t> states;
        void ShowAbout(const std::string &, const std::string &f, const std::string &) override
        {
            ++about;
            first = f;
        }
        void ConnectCommand() override { ++connect; }
        void ResetSimulator() override { ++resetSim; }
        void SetRefreshState(uint8_t s) override { states.push_back(s); }
    } hooks;
    {
        Bench b;
        b.Link.Config.Simulator = true;
        b.Connect.Hooks = &hooks;
        size_t mark = b.Mark();
        b.Connect.ConnectEmulator(true);
        EXPECT_EQ(b.Mark(), mark);
        EXPECT_EQ(hooks.about, 1);
        EXPECT_EQ(hooks.resetSim, 1);
        EXPECT_NE(hooks.first.find("simulator"), std::string::npos);
        EXPECT_EQ(b.Connect.ModelText, "Pyxis + HEAD-15(IAP15X105)");
    }
    hooks = {};
    {
        Bench b;
        b.ports.present = false;
        b.Connect.Hooks = &hooks;
        b.Connect.ConnectEmulator(true);
        b.Connect.ConnectEmulator(false);
        EXPECT_EQ(hooks.about, 0);
        EXPECT_EQ(hooks.connect, 1); // offered once
        EXPECT_EQ(hooks.states, (std::vector<uint8_t>{4, 4}));
    }
    hooks = {};
    {
        Bench b;
        b.Connect.Hooks = &hooks;
        b.Connect.ConnectEmulator(true);
        EXPECT_FALSE(b.Link.LinkFailed);
        EXPECT_FALSE(b.Link.TargetLost);
        EXPECT_EQ(hooks.about, 1);
        EXPECT_EQ(b.Connect.LAKindAvailable, 1);
        EXPECT_TRUE(b.Link.PodConnected);
        EXPECT_TRUE(b.chip.Halted());
    }
    {
        // Between the analyser and the generator the pod needs other
        // images: a complete reconnect first; within the capture kinds none.
        hooks = {};
        Bench b;
        b.Link.Config.LAKind = TLAKind::Analyser;
        b.Connect.Hooks = &hooks;
        b.Connect.ConnectEmulator(true);
        ASSERT_EQ(hooks.about, 1);
        int programmed = b.engine.ProgramCount;
        b.Link.Config.LAKind = TLAKind::Tracer;
        b.Connect.ReselectLAKind();
        EXPECT_EQ(hooks.about, 1);
        EXPECT_EQ(b.engine.ProgramCount, programmed);
        b.Link.Config.LAKind = TLAKind::Generator;
        b.Connect.ReselectLAKind();
        EXPECT_EQ(hooks.about, 2);
        EXPECT_GT(b.engine.ProgramCount, programmed);
        EXPECT_FALSE(b.Link.LinkFailed);
        EXPECT_FALSE(b.Link.TargetLost);
    }
    for (const bool chinese : {false, true}) {
        // The pod neither powers nor resets the target: the user is asked to
        // power the board (a box with a single Yes button), in the
        // interface's language.
        Bench b;
        b.Settings.PowerFlags = 0;
        b.Connect.Chinese = chinese;
        ScriptedPrompt prompt;
        ScopedPrompt scope(prompt);
        b.Connect.ConnectEmulator(false);
        ASSERT_EQ(prompt.records.size(), 1u);
        EXPECT_EQ(prompt.records[0].kind, PromptKind::Confirmation);
        EXPECT_EQ(prompt.records[0].buttons, unsigned(BtnYes));
        EXPECT_EQ(prompt.records[0].text,
                  chinese ? "请在按键后的5秒钟内给用户板上电"
                          : "Please power on the target board within 5 seconds after pressing the key");
        EXPECT_FALSE(b.Link.TargetLost);
    }
}

// After a connect the main window's extra-function button shows the image of
// the program kind, before the About box.
// A project made in simulator mode (chip 0 on the HEAD-12 pod, EMU PIN
// P4.6) against a pod whose chip holds another chip's monitor: the monitor
// starts and stops but does not answer the project's; the warning names the
// project's chip and pod before the connect command is offered. A chip
// without any monitor gives no such warning.
TEST(TargetPod, AChipWithAnotherChipsMonitorIsNamedAtTheConnect)
{
    struct Hooks : TNoEmulatorHooks {
        int connect = 0;
        void ConnectCommand() override { ++connect; }
    };
    struct Case {
        bool monitorInChip;
        bool warned;
    } cases[] = {{true, true}, {false, false}};
    for (const Case &c : cases) {
        Hooks hooks;
        ScriptedPrompt prompt;
        ScopedPrompt scoped(prompt);
        Bench b(42);
        if (!c.monitorInChip) {
            std::string error;
            ASSERT_TRUE(b.chip.ProgramPicture({}, &error)) << error;
        }
        TProjectSettings made; // as a new project keeps it
        b.UseChip(made.ChipIndex, 0xC6, false, made.CrystalIndex);
        b.Settings.PowerFlags = PowerFlagOutputPower | PowerFlagOutputReset;
        b.Connect.Hooks = &hooks;
        b.Connect.ConnectEmulator(true);
        EXPECT_TRUE(b.Link.TargetLost);
        EXPECT_FALSE(b.Link.LinkFailed);
        EXPECT_EQ(b.Connect.MonitorMismatch, c.warned);
        EXPECT_EQ(hooks.connect, 1);
        std::vector<std::string> warnings;
        for (const auto &r : prompt.records)
            if (r.kind == PromptKind::Warning)
                warnings.push_back(r.text);
        if (!c.warned) {
            EXPECT_TRUE(warnings.empty());
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0], FillMessageText(GetMessageText(2480, false), "IAP12X5A08S2 (HEAD-12)"));
        b.Connect.Chinese = true;
        EXPECT_NE(b.Connect.MonitorMismatchText().find("IAP12X5A08S2 (HEAD-12)"), std::string::npos);
    }
}

TEST(TargetPod, ConnectShowsTheExtraFunctionImage)
{
    struct Hooks : TNoEmulatorHooks {
        std::vector<std::string> calls;
        void ShowLAKindImage(int image) override { calls.push_back("image " + std::to_string(image)); }
        void ShowAbout(const std::string &, const std::string &, const std::string &) override
        {
            calls.push_back("about");
        }
    };
    const std::pair<int, int> cases[] = {{0, 1}, {1, 4}, {2, 9}, {3, 10}};
    for (bool simulator : {true, false}) {
        for (auto [kind, image] : cases) {
            SCOPED_TRACE(std::to_string(kind) + (simulator ? " simulator" : " pod"));
            Hooks hooks;
            Bench b;
            b.Link.Config.Simulator = simulator;
            b.Link.Config.LAKind = TLAKind(kind);
            b.Connect.Hooks = &hooks;
            b.Connect.ConnectEmulator(false);
            EXPECT_EQ(hooks.calls, (std::vector<std::string>{"image " + std::to_string(image), "about"}));
        }
    }
}

// Every command frame the host builds, fed to the pod engine (and through it
// to the target chip): each reaches the handler of its class and code, as the
// protocol header names them, and neither end finds a fault in it. A code
// that one end numbers differently from the other fails here at once.
namespace {

using Seen = std::set<std::pair<int, int>>;

// The engine's trace lines "RX <class>.<code> len <n>" as pairs.
void Collect(podsim::TPodEngine &engine, Seen &seen)
{
    engine.Trace = [&seen](const std::string &line) {
        int cls = 0, code = 0;
        if (std::sscanf(line.c_str(), "RX %d.%d", &cls, &code) == 2)
            seen.insert({cls, code});
    };
}

} // namespace

TEST(PodProtocol, EveryHostCommandFrameReachesItsHandler)
{
    using namespace podproto;
    std::vector<std::string> complaints;
    auto complain = [&complaints](const std::string &s) { complaints.push_back(s); };
    Seen seen;

    // The pod's own commands, from a blank pod's first connect on.
    {
        podsim::TPodSimOptions o;
        o.kind = 2;
        podsim::TPodEngine engine(o);
        engine.Complain = complain;
        Collect(engine, seen);
        test::TEnginePorts ports(engine);
        TPodLink link(ports, TLinkProfile::Ide(), orlo::test::SuiteLinkTiming());
        link.ConnectPX2(); // version, loader, buffer writes, flash program and read-back, restart
        ASSERT_FALSE(link.LinkFailed) << link.UpdateError;
        uint32_t id = 0, second = 0;
        EXPECT_TRUE(link.ReadID(id, second));
        std::array<uint16_t, 8> pens{};
        EXPECT_TRUE(link.ReadPenValues(pens));
        link.ComputePodOptions();
        link.WriteOpt();
        uint8_t value = 0;
        EXPECT_TRUE(link.WritePodReg(podreg::RunTimerReset, 1));
        EXPECT_TRUE(link.ReadPodReg(podreg::RunState, value));
        EXPECT_TRUE(link.WriteLAReg(4, 0));
        EXPECT_TRUE(link.ReadLAReg(4, value));
        EXPECT_TRUE(link.SendTriggerSettings(0, {}));
        EXPECT_TRUE(link.ReadAnalyserStatus());
        std::array<uint8_t, 60> block{};
        EXPECT_TRUE(link.ReadCaptureBlock(block));
        EXPECT_TRUE(link.SendWGConfig(0, 0xFF, 0, 0));
        uint8_t pattern = 0;
        uint32_t remaining = 0;
        uint16_t index = 0;
        EXPECT_TRUE(link.ReadWGPositionReply(pattern, remaining, index));
        EXPECT_TRUE(link.StoreWGBlock());
        EXPECT_TRUE(link.ReadRunTimer());
        EXPECT_FALSE(link.LinkFailed);
        link.EraseMonitor(); // last: the pod restarts into its loader
    }

    // The monitor commands, served by the chip's monitor.
    {
        Bench b;
        b.engine.Complain = complain;
        b.chip.Complain = complain;
        Collect(b.engine, seen);
        b.Loaded(); // start, halt read, erase and program
        uint8_t value = 0;
        b.Monitor.SetTargetSP(0x30);
        EXPECT_TRUE(b.Monitor.AccessSfr(false, 0x90, value));
        EXPECT_TRUE(b.Monitor.AccessSfr(true, 0x90, value));
        b.Monitor.ReadIDataBlock(0x30, 8);
        b.Monitor.WriteIDataBlock(0x30, 8);
        b.Monitor.ReadXDataBlock(0x0100, 8);
        b.Monitor.WriteXDataBlock(0x0100, 8);
        b.Monitor.WriteXDataPage(0x10, 4);
        std::vector<uint8_t> reply;
        EXPECT_TRUE(b.Monitor.QueryMonitor(0x0100, 3, reply));
        b.Monitor.MonitorReti();
        EXPECT_FALSE(b.Link.TargetLost);
        b.PC = 0;
        EXPECT_FALSE(b.Run({}, 50)); // run mode, resume at the break
        ASSERT_TRUE(b.RunsOn());
        ASSERT_TRUE(b.Pause());      // break request, halt read
        EXPECT_FALSE(b.Run({}, 50)); // resume at the stop
        ASSERT_TRUE(b.RunsOn());
        b.Monitor.StopMonitorP(); // the reset into the monitor, wherever the chip is
        b.Monitor.StopMonitorB();
        EXPECT_FALSE(b.Link.LinkFailed);
    }

    const std::vector<std::pair<int, int>> named = {
        {ClassBuffer, -1},
        {ClassSystem, syscmd::Version},
        {ClassSystem, syscmd::ReadId},
        {ClassSystem, syscmd::ProgFlash},
        {ClassSystem, syscmd::ReadFlash},
        {ClassSystem, syscmd::EraseMonitor},
        {ClassSystem, syscmd::RunMonitor},
        {ClassSystem, syscmd::ReadPens},
        {ClassSystem, syscmd::WriteOpt},
        {ClassTarget, podcmd::WritePodReg},
        {ClassTarget, podcmd::ReadPodReg},
        {ClassTarget, podcmd::WriteLAReg},
        {ClassTarget, podcmd::ReadLAReg},
        {ClassTarget, podcmd::Trigger},
        {ClassTarget, podcmd::AnalyserStatus},
        {ClassTarget, podcmd::CaptureBlock},
        {ClassTarget, podcmd::WGConfig},
        {ClassTarget, podcmd::WGPosition},
        {ClassTarget, podcmd::WGStore},
        {ClassTarget, podcmd::RunTimer},
        {ClassTarget, moncmd::Reti},
        {ClassTarget, moncmd::StopB},
        {ClassTarget, moncmd::SetSP},
        {ClassTarget, moncmd::Sfr},
        {ClassTarget, moncmd::ReadIData},
        {ClassTarget, moncmd::WriteIData},
        {ClassTarget, moncmd::ReadXData},
        {ClassTarget, moncmd::WriteXData},
        {ClassTarget, moncmd::WriteXPage},
        {ClassTarget, moncmd::Query},
        {ClassTarget, moncmd::Program},
        {ClassTarget, moncmd::Erase},
        {ClassTarget, moncmd::ResumeBreak},
        {ClassTarget, moncmd::ResumeStop},
        {ClassTarget, moncmd::StopP},
        {ClassTarget, moncmd::HaltRead},
        {ClassTarget, moncmd::Break},
        {ClassTarget, moncmd::RunMode},
        {ClassTarget, moncmd::Start},
    };
    for (const auto &entry : named) {
        const auto cls = entry.first;
        const auto code = entry.second;
        // Buffer writes carry an offset in the code's place.
        const bool found = code >= 0 ? seen.count({cls, code}) > 0
                                     : std::any_of(seen.begin(), seen.end(), [&](auto &s) { return s.first == cls; });
        EXPECT_TRUE(found) << "no frame " << cls << "." << code << " reached the pod";
    }
    EXPECT_TRUE(complaints.empty()) << complaints.front();
}
