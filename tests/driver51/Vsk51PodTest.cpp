// The 8051 driver's pod side in process: its commands against the simulated
// Vasko pod's engine and 8051 target, frame by frame.
#include "link/FakePorts.h"

#include "driver51/Vsk51Driver.h"
#include "podproto/PodProtocol.h"
#include "podsim/PodEngine.h"
#include "podsim/VaskoChip.h"
#include "support/SuiteLinkTiming.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>

using namespace orlo;
using namespace orlo::driver;

namespace {

struct Pod {
    explicit Pod(bool preload = true, std::vector<podsim::TSignalChange> signal = {})
        : engine{Options('L', std::move(signal))}
    {
        engine.Chip = &chip;
        if (preload)
            engine.PreloadCurrentImages(2);
        ports.friendlyBase = "STMicroelectronics Virtual COM Port";
        engine.Complain = [this](const std::string &s) { complaints.push_back(s); };
    }
    static podsim::TPodSimOptions Options(uint8_t kind, std::vector<podsim::TSignalChange> signal)
    {
        podsim::TPodSimOptions o;
        o.kind = kind;
        o.signal = std::move(signal);
        return o;
    }
    // Frames the host wrote of class 3 with this code.
    std::vector<std::vector<uint8_t>> Sent(uint8_t cls, uint8_t code) const { return ports.Sent(cls, code); }
    podsim::TVaskoChip chip;
    podsim::TPodEngine engine;
    test::TEnginePorts ports{engine};
    std::vector<std::string> complaints;
};

struct Connected : ::testing::Test {
    Pod pod;
    TVsk51Driver d{&pod.ports, orlo::test::SuiteLinkTiming()};
    THostWindow window{};
    void SetUp() override
    {
        d.HostWindow = &window;
        ASSERT_TRUE(d.ConnectPod());
        d.InitTarget();
        d.SetDefaultAttributes();
        ASSERT_FALSE(d.Link.LinkFailed);
    }
};

} // namespace

TEST_F(Connected, CurrentPodGetsOnlyItsVersionsAndTheFlashCheck)
{
    EXPECT_EQ(pod.engine.VaskoDataShifts, 0);
    EXPECT_EQ(pod.engine.VaskoFirmwareBlocks, 0);
    EXPECT_EQ(pod.Sent(1, 15).size(), 1u);
    EXPECT_EQ(pod.engine.ProgramCount, 0);
    EXPECT_EQ(pod.Sent(1, 8).size(), 1u); // the flash check's read
    EXPECT_EQ(pod.engine.VaskoStarts, 1);
}

TEST_F(Connected, ResetFrameSendsZerosInItsSpareBytes)
{
    auto resets = pod.Sent(3, 81);
    ASSERT_FALSE(resets.empty());
    EXPECT_EQ(resets[0], (std::vector<uint8_t>{8, 3, 81, 200, 2, 0, 0, resets[0][7]}));
    EXPECT_TRUE(pod.complaints.empty()) << pod.complaints[0];
}

TEST_F(Connected, XDataWriteOfFortyBytesIsTwoCommands)
{
    std::vector<uint8_t> bytes(40);
    for (int i = 0; i < 40; ++i)
        bytes[size_t(i)] = uint8_t(0xA0 + i);
    pod.ports.written.clear();
    d.WriteMemory(0x01000100, bytes.data(), 40);
    auto writes = pod.Sent(3, 66);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0][3], 32);
    EXPECT_EQ(writes[0][4] | writes[0][5] << 8, 0x0100);
    EXPECT_EQ(writes[0][6], 0xA0);
    EXPECT_EQ(writes[1][3], 8);
    EXPECT_EQ(writes[1][4] | writes[1][5] << 8, 0x0120);
    EXPECT_EQ(writes[1][6], 0xA0 + 32);
    EXPECT_EQ(pod.chip.XData(0x0127), 0xA0 + 39);
}

TEST_F(Connected, DataReadsComeFromTheMirrorWithoutCommands)
{
    uint8_t one = 0x42;
    d.WriteMemory(0xF0000030, &one, 1); // reaches the chip
    EXPECT_EQ(pod.chip.IRam(0x30), 0x42);
    pod.ports.written.clear();
    uint8_t a = 0, b = 0;
    d.ReadMemory(0xF0000030, &a, 1);
    d.ReadMemory(0xF0000030, &b, 1);
    EXPECT_EQ(a, 0x42);
    EXPECT_EQ(b, 0x42);
    EXPECT_TRUE(pod.ports.written.empty());
}

// A DATA or IDATA read or write that runs past FFh stops there: the rest of
// the host's buffer is left as it was, and 00h onwards is neither read nor
// written.
TEST_F(Connected, DataAndIdataRequestsEndAtTheTopOfTheSpace)
{
    for (uint32_t space : {0xF0u, 0xF3u}) {
        SCOPED_TRACE(space);
        for (int i = 0; i < 256; ++i)
            d.DataMirror[size_t(i)] = uint8_t(i);
        std::vector<uint8_t> buffer(32, 0xEE);
        d.ReadMemory(space << 24 | 0xF0, buffer.data(), 32);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(buffer[size_t(i)], space == 0xF0 ? 0xF0 + i : pod.chip.IRam(uint8_t(0xF0 + i))) << i;
        for (int i = 16; i < 32; ++i)
            EXPECT_EQ(buffer[size_t(i)], 0xEE) << i;
    }
    // A write: the bytes past FFh reach nothing.
    std::vector<uint8_t> bytes(32, 0x77);
    const uint8_t low = d.DataMirror[0x00];
    d.WriteMemory(0xF00000F0, bytes.data(), 32);
    EXPECT_EQ(d.DataMirror[0xFF], 0x77);
    EXPECT_EQ(d.DataMirror[0x00], low);
}

TEST_F(Connected, IndirectRamGoesToTheUpperMirror)
{
    uint8_t v = 0x5A;
    d.WriteMemory(0xF3000090, &v, 1);
    EXPECT_EQ(pod.chip.IRam(0x90), 0x5A);
    d.DataMirror[0x190] = 0;
    d.ReadIRam(0x90, 1);
    EXPECT_EQ(d.DataMirror[0x190], 0x5A);
    d.ReadIRam(0x10, 1);
    EXPECT_EQ(d.DataMirror[0x10], pod.chip.IRam(0x10));
}

TEST_F(Connected, StoppedStateParityFollowsAcc)
{
    for (auto [acc, parity] : {std::pair{0x07, 1}, std::pair{0x03, 0}}) {
        d.DataMirror[0xE0] = uint8_t(acc);
        d.Stopped.ACC = uint8_t(acc);
        d.Stopped.PSW = 0;
        d.WriteStoppedState();
        d.ReadStoppedState();
        EXPECT_EQ(d.Stopped.ACC, acc);
        EXPECT_EQ(d.Stopped.PSW & 1, parity) << acc;
    }
}

// The break request's answer comes with the target already stopped: the
// status read right after it says so, with no wait between them.
TEST_F(Connected, ABreakRequestIsAnsweredWithTheTargetStopped)
{
    for (int round = 0; round < 3; ++round) {
        d.GoCommand();
        d.ReadStatus();
        ASSERT_EQ(d.PodStatus & 0x09, 0x09) << "the target does not run, round " << round;
        d.SetBreakRequest();
        d.ReadStatus();
        EXPECT_EQ(d.PodStatus & 0x09, 0x08) << "the target still runs, round " << round;
        EXPECT_EQ(d.PodControl[1] & 0x10, 0) << "the break request is still pending, round " << round;
    }
    EXPECT_FALSE(d.Link.LinkFailed);
    EXPECT_TRUE(pod.complaints.empty()) << pod.complaints.front();
}

TEST_F(Connected, WhileTheTargetIsLostOnlyControlStatusAndResetSend)
{
    d.Link.TargetLost = true;
    pod.ports.written.clear();
    d.ReadStatus();
    d.WriteControl();
    uint8_t v = 1;
    d.WriteMemory(0x01000000, &v, 1);
    d.StepCommand();
    d.ReadStoppedState();
    EXPECT_EQ(pod.ports.written.size(), 2u);
    EXPECT_TRUE(d.ResetTargetCommand());
    EXPECT_FALSE(d.Link.TargetLost);
}

TEST_F(Connected, BlankCodeReadsAndRunsAsErasedFlash)
{
    // The host's code image reads FFh where nothing was loaded.
    uint8_t code[16] = {};
    d.ReadMemory(uint32_t(SpaceCode) << 24 | 0x4000, code, sizeof code);
    for (uint8_t b : code)
        EXPECT_EQ(b, 0xFF);
    // The target's code cleared by the host is erased too: after MOV A,#5Ah
    // the blank byte runs as MOV R7,A (00h would be a NOP).
    d.ClearCodeRange(0x0000, 0x7FFF, 0);
    d.CodeImage[0x0100] = 0x74;
    d.CodeImage[0x0101] = 0x5A;
    d.WriteCodeChunk(0x0100, 2);
    d.SavedPC = 0x0100;
    d.WriteStoppedState();
    d.StepCommand();
    d.StepCommand();
    d.ReadStoppedState();
    EXPECT_EQ(d.SavedPC, 0x0103u);
    d.ReadIRam(0x07, 1);
    EXPECT_EQ(d.DataMirror[0x07], 0x5A);
    EXPECT_TRUE(pod.complaints.empty()) << pod.complaints[0];
}

TEST(Vsk51Pod, PodOfAnotherKindIsRefused)
{
    podsim::TPodSimOptions o;
    o.kind = 'D';
    podsim::TPodEngine engine(o);
    test::TEnginePorts ports(engine);
    ports.friendlyBase = "STMicroelectronics Virtual COM Port";
    TVsk51Driver d(&ports, orlo::test::SuiteLinkTiming());
    EXPECT_FALSE(d.ConnectPod());
    EXPECT_TRUE(d.Link.LinkFailed);
}

TEST(Vsk51Pod, BlankPodIsLoadedOnce)
{
    Pod pod(false);
    TVsk51Driver d(&pod.ports, orlo::test::SuiteLinkTiming());
    ASSERT_TRUE(d.ConnectPod());
    EXPECT_EQ(pod.engine.VaskoDataShifts, 1938);
    EXPECT_EQ(pod.engine.VaskoFirmwareBlocks, 8);
    EXPECT_EQ(pod.engine.ProgramCount, 2); // the two flash blocks
    ASSERT_TRUE(d.ConnectPod());
    EXPECT_EQ(pod.engine.VaskoDataShifts, 1938);
    EXPECT_EQ(pod.engine.ProgramCount, 2);
}

// Every frame the 8051 driver builds, from a blank pod's bring-up to each
// target command, fed to the simulated Vasko pod: each arrives under the
// class and code that the protocol header names and is served without a
// complaint, so a code that one end numbers differently fails here.
TEST(Vsk51Pod, EveryHostFrameReachesItsHandler)
{
    using namespace podproto;
    Pod pod(false);
    std::set<std::pair<int, int>> seen;
    pod.engine.Trace = [&seen](const std::string &line) {
        int cls = 0, code = 0;
        if (std::sscanf(line.c_str(), "RX %d.%d", &cls, &code) == 2)
            seen.insert({cls, code});
    };
    pod.chip.Complain = [&pod](const std::string &s) { pod.complaints.push_back(s); };
    TVsk51Driver d(&pod.ports, orlo::test::SuiteLinkTiming());
    ASSERT_TRUE(d.ConnectPod()); // version, ID, FPGA, firmware, versions, flash check, start
    EXPECT_EQ(pod.engine.VaskoStarts, 1);
    ASSERT_TRUE(d.ResetTargetCommand());
    EXPECT_TRUE(d.HistorySupported);
    d.StartHistory();
    d.SetCodeAddress(0x0100);
    d.CodeImage[0x0100] = 0x74; // MOV A,#5Ah
    d.CodeImage[0x0101] = 0x5A;
    d.WriteCodeChunk(0x0100, 2);
    d.XDataImage[0x0040] = 0x99;
    d.WriteXDataChunk(0x0040, 1);
    d.DataMirror[0x31] = 0x31;
    d.WriteIRam(0x31, 1);
    d.DataMirror[0x90] = 0x0F;
    d.WriteSFR(0x90, 1);
    d.ClearCodeRange(0x0200, 0x020F, 0x00);
    d.SetBreakpoint(0x0400, 4);
    d.XDataImage[0x0040] = 0;
    d.ReadXDataChunk(0x0040, 1);
    EXPECT_EQ(d.XDataImage[0x0040], 0x99);
    d.DataMirror[0x31] = 0;
    d.ReadIRam(0x31, 1);
    EXPECT_EQ(d.DataMirror[0x31], 0x31);
    d.ReadSFR(0x90, 1);
    EXPECT_EQ(d.DataMirror[0x90], 0x0F);
    d.SavedPC = 0x0100;
    d.WriteStoppedState();
    d.StepCommand();
    d.ReadStoppedState();
    EXPECT_EQ(d.Stopped.ACC, 0x5A);
    EXPECT_EQ(d.SavedPC, 0x0102u);
    d.ReadHistoryCount();
    EXPECT_EQ(d.HistoryCount, 1);
    d.ReadHistory(1);
    d.GoCommand();
    d.SetBreakRequest(); // status, then the control words with the break bit
    test::WaitUntil([&] {
        d.ReadStatus();
        return !(d.PodStatus & 1) || d.Link.LinkFailed;
    }, std::chrono::seconds(30));
    EXPECT_FALSE(d.PodStatus & 1) << "the target still runs";
    EXPECT_FALSE(d.Link.LinkFailed);

    const std::vector<std::pair<int, int>> named = {
        {ClassBuffer, -1},
        {ClassSystem, syscmd::Version},
        {ClassSystem, syscmd::ReadId},
        {ClassSystem, syscmd::ReadPens},
        {ClassSystem, syscmd::WriteOpt},
        {ClassSystem, syscmd::FirmwareBlock},
        {ClassSystem, syscmd::StartPod},
        {ClassSystem, syscmd::ReadFlash},
        {ClassSystem, syscmd::ProgFlash},
        {ClassTarget, vskcmd::WriteControl},
        {ClassTarget, vskcmd::ReadStatus},
        {ClassTarget, vskcmd::SetCodeAddress},
        {ClassTarget, vskcmd::WriteCodeChunk},
        {ClassTarget, vskcmd::WriteXDataChunk},
        {ClassTarget, vskcmd::WriteIRam},
        {ClassTarget, vskcmd::WriteSFR},
        {ClassTarget, vskcmd::SetBreakpoint},
        {ClassTarget, vskcmd::ReadXDataChunk},
        {ClassTarget, vskcmd::ReadIRam},
        {ClassTarget, vskcmd::ReadSFR},
        {ClassTarget, vskcmd::ClearCodeRange},
        {ClassTarget, vskcmd::Step},
        {ClassTarget, vskcmd::Go},
        {ClassTarget, vskcmd::ReadStoppedState},
        {ClassTarget, vskcmd::WriteStoppedState},
        {ClassTarget, vskcmd::ResetTarget},
        {ClassTarget, vskcmd::StartHistory},
        {ClassTarget, vskcmd::ReadHistoryCount},
        {ClassTarget, vskcmd::ReadHistory},
    };
    for (const auto &[cls, code] : named) {
        const bool found = code >= 0 ? seen.count({cls, code}) > 0
                                     : std::any_of(seen.begin(), seen.end(),
                                                   [cls = cls](auto &s) { return s.first == cls; });
        EXPECT_TRUE(found) << "no frame " << cls << "." << code << " reached the pod";
    }
    EXPECT_TRUE(pod.complaints.empty()) << pod.complaints.front();
}

TEST(Vsk51Pod, FirmwareTrailer)
{
    TImageBytes image(16, 0);
    uint32_t length = 1, version = 1;
    FirmwareTrailer(image, length, version);
    EXPECT_EQ(length, 0u); // no blocks to send
    image[8] = 0x20; // 32 > 16 bytes: counts as 0
    FirmwareTrailer(image, length, version);
    EXPECT_EQ(length, 0u);
    image[8] = 8, image[12] = 0x00, image[13] = 0x01, image[14] = 0x51, image[15] = 0x03;
    FirmwareTrailer(image, length, version);
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(version, 0x03510100u);
}

namespace {

// A connected session whose pod sees a counter on its analyser inputs.
struct AnalyserSession : ::testing::Test {
    static std::vector<podsim::TSignalChange> Counter()
    {
        std::vector<podsim::TSignalChange> s = {{0, 0}};
        for (uint64_t i = 1; i <= 20; ++i)
            s.push_back({i * 3000, uint8_t(i * 2)});
        return s;
    }
    Pod pod{true, Counter()};
    TVsk51Driver d{&pod.ports, orlo::test::SuiteLinkTiming()};
    THostWindow window{};
    void SetUp() override
    {
        d.HostWindow = &window;
        d.Link.Timing.WaitPercent = 0;
        ASSERT_TRUE(d.ConnectPod());
        d.InitTarget();
        d.SetDefaultAttributes();
    }
    // The analyser register writes that reached the pod, as (register, value).
    std::vector<std::pair<int, int>> RegisterWrites() const
    {
        std::vector<std::pair<int, int>> w;
        for (auto &f : pod.Sent(3, 3))
            w.push_back({f[3], f[4]});
        return w;
    }
};

using Writes = std::vector<std::pair<int, int>>;

} // namespace

TEST_F(AnalyserSession, FirstResetSetsTheKindsDefaultsAndAllowsThePoll)
{
    d.Options.WL = 2;
    d.Analyser.A.LAControl = 0x81;
    d.Analyser.A.Trigger.PositionLo = 7;
    d.Analyser.A.Capture.RecordCount = 5;
    pod.ports.written.clear();
    EXPECT_FALSE(d.PollAllowed);
    d.ResetAnalyser();
    EXPECT_TRUE(d.PollAllowed);
    EXPECT_FALSE(d.AnalyserFirstReset);
    TAnalyser &a = d.Analyser.A;
    EXPECT_EQ(a.LAKind, TLAKind::Analyser);
    EXPECT_EQ(a.LAControl, 8); // automatic capture
    EXPECT_EQ(a.Trigger.PositionLo + 256 * a.Trigger.PositionHi, 2047);
    EXPECT_EQ(a.TickNs, 5u);
    EXPECT_EQ(a.Capture.RecordCount, 4096); // emptied
    // Only the pen's restart on input 7 reached the pod.
    EXPECT_EQ(RegisterWrites(), (Writes{{8, 0x47}}));
    EXPECT_EQ(pod.Sent(3, 96).size(), 0u);
    // A later reset of the analyser kind sends nothing and keeps the settings.
    a.Trigger.PositionLo = 9;
    pod.ports.written.clear();
    d.ResetAnalyser();
    EXPECT_TRUE(pod.ports.written.empty());
    EXPECT_EQ(a.Trigger.PositionLo, 9);
}

TEST_F(AnalyserSession, GeneratorDefaultsThenResetPulseAtEveryLaterReset)
{
    d.Options.WL = 3;
    TAnalyser &a = d.Analyser.A;
    a.WGControl = 0x15;
    d.ResetAnalyser();
    EXPECT_EQ(a.WGControl, 8); // generate only while the target runs
    EXPECT_EQ(a.WGLengthLo, 0xFF); // half the depth
    EXPECT_EQ(a.WGLengthHi, 7);
    EXPECT_FALSE(a.WGRunning);
    a.WGRunning = true;
    a.WGPosition = 1234;
    pod.ports.written.clear();
    d.ResetAnalyser();
    EXPECT_EQ(RegisterWrites(), (Writes{{4, 0x0A}}));
    EXPECT_FALSE(a.WGRunning);
    EXPECT_EQ(a.WGPosition, 0);
}

TEST_F(AnalyserSession, RunStartsTheAutomaticCaptureWhichThePollReadsOut)
{
    d.Options.WL = 2;
    d.ResetAnalyser();
    pod.ports.written.clear();
    d.HostRunning = true;
    d.StepOnce();
    d.HostRunning = false;
    // Trigger settings, then clear with the arm bit off, then armed.
    ASSERT_EQ(pod.Sent(3, 96).size(), 1u);
    EXPECT_EQ(RegisterWrites(), (Writes{{4, 0x0B}, {4, 0x19}}));
    TAnalyser &a = d.Analyser.A;
    EXPECT_TRUE(a.LARunning);
    EXPECT_EQ(pod.engine.WritePos, 21);
    // The window's timer: the capture is done, the poll reads it out.
    EXPECT_EQ(d.Analyser.Program.Tick(), 100);
    EXPECT_FALSE(a.LARunning);
    ASSERT_EQ(a.Capture.RecordCount, 21);
    for (int k = 0; k < 20; ++k) {
        EXPECT_EQ(a.Capture.Records[size_t(k)].Value, uint32_t(k * 2) & 0xFF) << k;
        EXPECT_EQ(a.Capture.Records[size_t(k)].Duration, 3000) << k;
    }
    EXPECT_TRUE(pod.complaints.empty()) << pod.complaints[0];
}

TEST_F(AnalyserSession, ThePollWaitsForThePermissionAndTheLink)
{
    d.Options.WL = 2;
    TAnalyser &a = d.Analyser.A;
    a.LAKind = TLAKind::Analyser;
    pod.ports.written.clear();
    d.Analyser.Program.Tick(); // before the first reset
    EXPECT_TRUE(pod.ports.written.empty());
    d.ResetAnalyser();
    pod.ports.written.clear();
    d.Analyser.Program.Tick();
    EXPECT_EQ(pod.Sent(3, 97).size(), 1u); // the status, then the pen values (the code repeated)
    auto pens = pod.Sent(1, 12);
    ASSERT_EQ(pens.size(), 1u);
    EXPECT_EQ(pens[0].size(), 5u);
    EXPECT_EQ(pens[0][3], 12);
    EXPECT_TRUE(pod.complaints.empty()) << pod.complaints[0];
    // A box takes the permission away while it is open.
    d.SetMessageSink([](void *ctx, uint32_t, const char *) {
        auto *self = static_cast<AnalyserSession *>(ctx);
        self->pod.ports.written.clear();
        self->d.Analyser.Program.Tick();
        EXPECT_FALSE(self->d.PollAllowed);
        EXPECT_TRUE(self->pod.ports.written.empty());
        return uint32_t(4);
    }, this);
    d.DriverMessageBox(133, d.Text(133), 0, 0);
    d.SetMessageSink(nullptr, nullptr);
    EXPECT_TRUE(d.PollAllowed);
    // The closed link: nothing is sent and nothing latched.
    d.CloseSession();
    pod.ports.written.clear();
    d.Analyser.Program.Tick();
    EXPECT_TRUE(pod.ports.written.empty());
    EXPECT_FALSE(d.Link.LinkFailed);
}
