// The ARM driver's core in process against the simulated pod's engine and
// its Cortex-M target: the frames of the debug commands, the memory cache's
// pieces, partial-word writes, verify, the page cap, the comparators and the
// analyser's poll permission.
#include "driverarm/ArmPod.h"
#include "driverarm/VskArmDriver.h"
#include "podproto/PodProtocol.h"
#include "support/SuiteLinkTiming.h"

#include <gtest/gtest.h>

#include <array>

#include <cstdio>
#include <set>

using namespace orlo;
using namespace orlo::driver;

namespace {

using Pod = test::TArmPod;

std::vector<std::pair<uint32_t, std::string>> boxes;
uint32_t Sink(void *, uint32_t number, const char *text)
{
    boxes.push_back({number, text});
    return 1;
}

uint32_t Le32(const std::vector<uint8_t> &f, int at)
{
    return uint32_t(f[size_t(at)]) | f[size_t(at) + 1] << 8 | f[size_t(at) + 2] << 16 | uint32_t(f[size_t(at) + 3]) << 24;
}

struct Connected : ::testing::Test {
    Pod pod;
    TVskArmDriver d{&pod.ports, orlo::test::SuiteLinkTiming()};
    THostWindow window{};
    void SetUp() override
    {
        boxes.clear();
        TDriverFrame::SetMessageSink(&Sink, nullptr);
        d.HostWindow = &window;
        ASSERT_EQ(d.ConnectSession(), 0u);
        ASSERT_FALSE(d.Link.LinkFailed);
        pod.ports.written.clear();
    }
    void TearDown() override { TDriverFrame::SetMessageSink(nullptr, nullptr); }
    uint32_t Access(uint32_t code, uint32_t address, std::vector<uint8_t> &bytes, uint32_t *error = nullptr)
    {
        THostSlot rec[arSlots] = {address, 0};
        uint32_t r = d.AG_MemAcc(code, bytes.data(), rec, uint32_t(bytes.size()));
        if (error)
            *error = uint32_t(rec[arErrorAddress]);
        return r;
    }
};

} // namespace

TEST(VskArmBringUp, APodLastBroughtUpByThe8051DriverGetsTheArmImages)
{
    Pod pod;
    pod.engine.PreloadCurrentImages(2); // the 8051 driver's versions
    TVskArmDriver d{&pod.ports, orlo::test::SuiteLinkTiming()};
    EXPECT_EQ(d.ConnectAndStoreIdcode(), int(podsim::TArmChip::DebugPortIdcode));
    EXPECT_EQ(pod.engine.VaskoDataShifts, 1938);
    EXPECT_EQ(pod.engine.VaskoFirmwareBlocks, 12); // 12280 bytes in blocks of at most 1024
    EXPECT_EQ(pod.engine.VaskoVersions[0], VskArmPodVersion);
    EXPECT_EQ(pod.engine.VaskoVersions[1], VskArmPodVersion);
    EXPECT_NE(d.Options.ShownFirmwareVersion, 0u);
    EXPECT_EQ(d.Options.ShownSoftwareVersion, 256u);
    EXPECT_EQ(d.Options.Idcode, int(podsim::TArmChip::DebugPortIdcode));

    ASSERT_EQ(VskArmImagePair().Fpga.size(), FpgaImageSize);
    ASSERT_EQ(VskArmImagePair().Firmware.size(), VskArmFirmwareSize);
}

TEST_F(Connected, ConnectReadsIdentityUnitsAndRegisters)
{
    EXPECT_EQ(uint32_t(d.Idcode), podsim::TArmChip::DebugPortIdcode);
    EXPECT_EQ(d.BreakComparatorCount, 6);
    EXPECT_TRUE(d.HasFpu());
    EXPECT_EQ(d.DwtControl >> 28, 4u);
    EXPECT_TRUE(pod.complaints.empty()) << pod.complaints[0];
}

// The link test: the block goes into the pod's buffer as 18 frames in one
// write, the 7-byte link test frame asks for 1024 bytes, and every byte comes
// back; bytes the pod does not send stay 5Ah in the bulk buffer.
TEST_F(Connected, TheLinkTestWritesOneBatchAndReadsTheBlockBack)
{
    int differing = -1, milliseconds = -1;
    ASSERT_TRUE(d.LinkTest(differing, milliseconds));
    EXPECT_EQ(differing, 0);
    EXPECT_GE(milliseconds, 0);
    ASSERT_EQ(pod.ports.written.size(), 2u);
    EXPECT_EQ(pod.ports.written[0].size(), 1132u);
    EXPECT_EQ(pod.ports.written[1], (std::vector<uint8_t>{7, 8, 136, 0, 0x00, 0x04, uint8_t(-(7 + 8 + 136 + 4))}));
    // Fewer bytes asked for than the buffer holds: the rest stays 5Ah.
    ASSERT_TRUE(d.TestLinkTransfer(0, 1000));
    EXPECT_EQ(d.Link.BulkCount, 1000);
    EXPECT_EQ(d.Link.BulkReply[1000], 0x5A);
    EXPECT_EQ(d.Link.BulkReply[4095], 0x5A);
    EXPECT_TRUE(pod.complaints.empty()) << pod.complaints[0];
    // After a link failure nothing is sent and the test fails.
    pod.ports.written.clear();
    d.Link.LinkFailed = true;
    EXPECT_FALSE(d.LinkTest(differing, milliseconds));
    EXPECT_TRUE(pod.ports.written.empty());
}

TEST_F(Connected, MemoryBlockFramesCarryWordCountAndAddress)
{
    uint8_t data[52] = {};
    ASSERT_TRUE(d.WriteMemoryBlock(0x20000100, data, 52));
    ASSERT_TRUE(d.ReadMemoryBlock(0x20000100, data, 52));
    auto w = pod.Sent(81), r = pod.Sent(80);
    ASSERT_EQ(w.size(), 1u);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(w[0].size(), 61u);
    EXPECT_EQ(w[0][3], 13);
    EXPECT_EQ(r[0].size(), 9u);
    EXPECT_EQ(r[0][3], 13);
    EXPECT_EQ(Le32(r[0], 4), 0x20000100u);
}

TEST_F(Connected, ReadsAreCutIntoAlignedPiecesAndServedFromTheCache)
{
    std::vector<uint8_t> pattern(64);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = uint8_t(0x40 + i);
    pod.chip.WriteMemory(0x20000200, pattern.data(), 64);

    // 3 bytes one above a multiple of 4: one command of 4 bytes.
    std::vector<uint8_t> three(3);
    EXPECT_EQ(Access(1, 0x20000201, three), 0u);
    EXPECT_EQ(three, (std::vector<uint8_t>{0x41, 0x42, 0x43}));
    auto r = pod.Sent(80);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0][3], 1);
    EXPECT_EQ(Le32(r[0], 4), 0x20000200u);

    // 60 bytes two above a multiple of 4: 52 bytes from A - 2, then the
    // remaining 10 from A + 50.
    d.InvalidateMemoryCache();
    pod.ports.written.clear();
    std::vector<uint8_t> sixty(60);
    uint32_t a = 0x20000202;
    EXPECT_EQ(Access(1, a, sixty), 0u);
    EXPECT_TRUE(std::equal(sixty.begin(), sixty.end(), pattern.begin() + 2));
    r = pod.Sent(80);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(Le32(r[0], 4), a - 2);
    EXPECT_EQ(r[0][3], 13);
    EXPECT_EQ(Le32(r[1], 4), a + 50);
    EXPECT_EQ(r[1][3], 3);

    // The same bytes again: nothing is sent.
    pod.ports.written.clear();
    EXPECT_EQ(Access(1, a, sixty), 0u);
    EXPECT_TRUE(pod.Sent(80).empty());
    // Uncached reads always go to the target.
    EXPECT_EQ(Access(4, a, sixty), 0u);
    EXPECT_EQ(pod.Sent(80).size(), 2u);
}

TEST_F(Connected, PartialWordWritesKeepTheNeighbours)
{
    uint8_t word[4] = {0x11, 0x22, 0x33, 0x44};
    pod.chip.WriteMemory(0x20000300, word, 4);
    pod.chip.WriteMemory(0x2000FFFC, word, 4);
    std::vector<uint8_t> one = {0xAA};
    EXPECT_EQ(Access(2, 0x20000301, one), 0u);
    uint8_t back[4] = {};
    pod.chip.ReadMemory(0x20000300, back, 4);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 4), (std::vector<uint8_t>{0x11, 0xAA, 0x33, 0x44}));
    // Across a page end: the words on both sides keep their other bytes.
    uint8_t next[4] = {0x55, 0x66, 0x77, 0x88};
    pod.chip.WriteMemory(0x20010000, next, 4);
    std::vector<uint8_t> two = {0xBB, 0xCC};
    EXPECT_EQ(Access(2, 0x2000FFFF, two), 0u);
    uint8_t both[8] = {};
    pod.chip.ReadMemory(0x2000FFFC, both, 8);
    EXPECT_EQ(std::vector<uint8_t>(both, both + 8),
              (std::vector<uint8_t>{0x11, 0x22, 0x33, 0xBB, 0xCC, 0x66, 0x77, 0x88}));
}

// Where no memory is (past the F407's RAM, the external memory and device
// regions) the pod reads zeros, with no error its reply could carry: a
// write there is not kept as the target's, the next read asks the target
// and gets what it holds. Written RAM reads back what was written.
TEST_F(Connected, AWriteWhereNoMemoryIsIsNotReadBackFromTheCache)
{
    for (uint32_t address : {0x20020000u, 0x30000000u, 0xA0000000u, 0x20000500u}) {
        SCOPED_TRACE(::testing::Message() << std::hex << address);
        const bool ram = address == 0x20000500u;
        std::vector<uint8_t> before(4, 0xEE), written = {0x12, 0x34, 0x56, 0x78}, after(4, 0xEE);
        EXPECT_EQ(Access(1, address, before), 0u);
        EXPECT_EQ(before, std::vector<uint8_t>(4, 0));
        EXPECT_EQ(Access(2, address, written), 0u);
        pod.ports.written.clear();
        EXPECT_EQ(Access(1, address, after), 0u);
        EXPECT_EQ(after, ram ? written : std::vector<uint8_t>(4, 0));
        EXPECT_EQ(pod.Sent(80).size(), 1u); // asked of the target
    }
}

TEST_F(Connected, VerifiedDownloadReportsTheFirstDifference)
{
    d.OptionBits |= ArmOptVerify;
    std::vector<uint8_t> good = {1, 2, 3, 4, 5, 6, 7, 8};
    uint32_t error = 1;
    EXPECT_EQ(Access(3, 0x20000400, good, &error), 0u);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(d.LowestLoaded, 0x20000400u);
    // Nothing answers at 30000000h: the read-back differs at its first byte
    // that is not 0.
    std::vector<uint8_t> lost = {0, 9, 9, 9};
    EXPECT_EQ(Access(3, 0x30000000, lost, &error), 5u);
    EXPECT_EQ(error, 0x30000001u);
    EXPECT_EQ(d.LowestLoaded, 0x20000400u);
}

TEST_F(Connected, CacheBeyondItsCapFailsWithTheAddressAndOneMessage)
{
    d.FreeMemoryPages();
    d.PageCap = 1;
    std::vector<uint8_t> b(4);
    uint32_t error = 0;
    EXPECT_EQ(Access(1, 0x20000000, b, &error), 0u);
    EXPECT_EQ(Access(1, 0x20010000, b, &error), 2u);
    EXPECT_EQ(error, 0x20010000u);
    EXPECT_EQ(Access(1, 0x20020000, b, &error), 2u);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(d.AttrPointer(0x20010000), nullptr);
}

TEST_F(Connected, ComparatorWordsShareAWordAndRunOut)
{
    d.BreakComparators.fill(0);
    EXPECT_TRUE(d.TryComparator(0x08000010));
    EXPECT_TRUE(d.TryComparator(0x08000012));
    EXPECT_EQ(d.BreakComparators[0], 0x08000010u | 0xC0000001u);
    for (uint32_t k = 1; k < 6; ++k)
        EXPECT_TRUE(d.TryComparator(0x08000100 + 0x10 * k));
    EXPECT_EQ(d.BreakComparators[5], 0x08000150u | 0x40000001u);
    EXPECT_FALSE(d.TryComparator(0x08000400));
    EXPECT_FALSE(d.TryComparator(0x20000000)); // RAM gets a patch instead
    // The ignore message names up to three addresses.
    std::vector<uint32_t> list = {0x08000400, 0x08000404, 0x08000408, 0x0800040C};
    EXPECT_EQ(d.IgnoreMessage(list, 0),
              "Breakpoints > 6  or can not set hardware breakpoint on this address\r\n"
              "Ignore:  0x08000400, 0x08000404, 0x08000408, ...");
}

TEST_F(Connected, AFullBreakAddressListFailsTheSwitchOfANewAddress)
{
    for (uint32_t i = 0; i < TVskArmDriver::MaxBreakAddresses; ++i)
        ASSERT_TRUE(d.AddBreakAddress(0x08000000 + 2 * i));
    THostSlot node[hbSlots] = {};
    node[hbFlags] = HB_ENABLED;
    node[hbAddress] = 0x20000100;
    EXPECT_EQ(d.SwitchBreakpoint(true, node), 0);
    EXPECT_EQ(d.BreakAddrList.size(), TVskArmDriver::MaxBreakAddresses);
    node[hbAddress] = 0x08000000; // listed already
    EXPECT_EQ(d.SwitchBreakpoint(true, node), 1);
    EXPECT_EQ(d.SwitchBreakpoint(false, node), 1);
    node[hbAddress] = 0x20000100; // room again
    EXPECT_EQ(d.SwitchBreakpoint(true, node), 1);
    EXPECT_EQ(d.BreakAddrList.back(), 0x20000100u);
}

TEST_F(Connected, RamPatchesRestoreTheirOwnHalfwords)
{
    uint8_t code[8] = {0x01, 0x30, 0x02, 0x30, 0x03, 0x30, 0x04, 0x30};
    pod.chip.WriteMemory(0x20000500, code, 8);
    d.BreakAddrList = {0x20000502, 0x20000504};
    d.InstallBreakpoints(0, false);
    uint8_t back[8] = {};
    pod.chip.ReadMemory(0x20000500, back, 8);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 8), (std::vector<uint8_t>{0x01, 0x30, 0x00, 0xBE, 0x00, 0xBE, 0x04, 0x30}));
    d.BreakAddrList = {0x20000504};
    d.InstallBreakpoints(0, false);
    d.BreakAddrList = {};
    d.InstallBreakpoints(0, false);
    pod.chip.ReadMemory(0x20000500, back, 8);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 8), std::vector<uint8_t>(code, code + 8));
    EXPECT_TRUE(d.PatchList.empty());
}

TEST_F(Connected, NothingIsSentWhileTheLinkIsDown)
{
    d.Link.LinkFailed = true;
    uint32_t status = d.DebugStatus;
    auto mirror = d.RegisterMirror;
    uint8_t b[4];
    EXPECT_FALSE(d.ReadMemoryBlock(0x20000000, b, 4));
    d.ReadCoreRegisters(1);
    d.ReadFpuRegisters(1);
    d.HaltCore();
    d.WriteBreakComparators(0);
    EXPECT_NE(d.ResetCore(0xFFFFFFFF), 0);
    EXPECT_TRUE(pod.ports.written.empty());
    EXPECT_EQ(d.DebugStatus, status);
    EXPECT_EQ(d.RegisterMirror, mirror);
}

TEST_F(Connected, RegisterWritesFollowTheStackSelection)
{
    window = {};
    uint32_t v = 0x20003000;
    d.RegisterMirror[20] = 0;
    EXPECT_EQ(d.AG_RegAcc(2, 13, &v), 0u);
    EXPECT_EQ(d.RegisterMirror[17], 0x20003000u);
    d.RegisterMirror[20] = 2u << 24; // CONTROL.SPSEL
    v = 0x20002000;
    EXPECT_EQ(d.AG_RegAcc(2, 13, &v), 0u);
    EXPECT_EQ(d.RegisterMirror[18], 0x20002000u);
    THostSlot pc = 0;
    d.HostPCCell = &pc;
    v = 0x08000011;
    EXPECT_EQ(d.AG_RegAcc(2, 15, &v), 0u);
    EXPECT_EQ(pc, 0x08000010u);
    EXPECT_EQ(d.RegisterMirror[15], 0x08000010u);
}

TEST_F(Connected, RegistersAnswerFromTheMirrorBeforeTheHostWindowIsHandedOver)
{
    d.HostWindow = nullptr;
    d.RegistersValid = true;
    d.RegisterMirror[3] = 0x1234;
    d.RegisterMirror[15] = 0x08000100;
    d.RegisterMirror[23] = 0x3F800000; // S0
    uint32_t v = 0;
    EXPECT_EQ(d.AG_RegAcc(1, 3, &v), 0u);
    EXPECT_EQ(v, 0x1234u);
    EXPECT_EQ(d.AG_RegAcc(1, 0x500, &v), 0u);
    EXPECT_EQ(v, 0x08000100u);
    std::array<uint32_t, 23> core{};
    EXPECT_EQ(d.AG_AllReg(1, core.data()), 0u);
    EXPECT_EQ(core[3], 0x1234u);
    EXPECT_EQ(core[15], 0x08000100u);
    std::array<uint32_t, 33> fpu{};
    EXPECT_EQ(d.AG_AllReg(26, fpu.data()), 0u);
    EXPECT_EQ(fpu[0], 0x3F800000u);
    EXPECT_TRUE(pod.ports.written.empty()); // all from the mirror
    v = 0x55;
    EXPECT_EQ(d.AG_RegAcc(2, 4, &v), 0u);
    EXPECT_EQ(d.RegisterMirror[4], 0x55u);
    EXPECT_EQ(d.AG_AllReg(2, core.data()), 0u);
    EXPECT_EQ(d.RegisterMirror[4], 0x55u);
    EXPECT_FALSE(d.DriverFatal);
    // A session that has failed still refuses.
    d.DriverFatal = true;
    EXPECT_EQ(d.AG_RegAcc(1, 3, &v), 1u);
    EXPECT_EQ(d.AG_AllReg(1, core.data()), 1u);
}

TEST(VskArmFloatText, FormatsOfTheFloatAndDoubleItems)
{
    struct Case {
        double x;
        int n;
        const char *text;
    } cases[] = {{0, 8, " 0.0"},          {1.5, 8, " 1.5"},           {-0.25, 8, "-0.25"},
                 {123456.0, 8, " 1.234560E+5"}, {0.0000001, 8, " 1.000000E-7"}, {3.14159265358979, 16, " 3.14159265358979"},
                 {99999.5, 8, " 99999.5"}, {-12.0, 8, "-12.0"}};
    for (auto &c : cases)
        EXPECT_EQ(FloatText(c.x, c.n), c.text) << c.x;
}

TEST_F(Connected, RegisterWindowEditsAreRefusedWhileTheTargetRuns)
{
    for (uint8_t coreType : {uint8_t(176), uint8_t(148)}) {
        d.Options.CoreType = coreType;
        d.RegisterView();
        auto set = reinterpret_cast<uint32_t (*)(uint8_t *, const void *)>(d.ViewRecord[rvSetValue]);
        uint8_t *items = reinterpret_cast<uint8_t *>(d.ViewRecord[rvItems]);
        uint8_t *r0 = items; // the first item: R0 in both windows
        ASSERT_EQ(r0[RV_ITEM_ID] | r0[RV_ITEM_ID + 1] << 8, 0);
        uint32_t value = 0x1234;
        d.HostRunning = true;
        EXPECT_EQ(set(r0, &value), 0u) << int(coreType);
        d.HostRunning = false;
        EXPECT_EQ(set(r0, &value), 1u) << int(coreType);
        EXPECT_EQ(coreType == 176 ? d.Arm7RegisterFile[0] : d.RegisterMirror[0], 0x1234u);
        d.DriverFatal = true;
        EXPECT_EQ(set(r0, &value), 0u) << int(coreType);
        d.DriverFatal = false;
    }
}

TEST_F(Connected, ResetClearsTheEventCountersOfCoresThatHaveThem)
{
    for (auto [coreType, sent] : {std::pair<uint8_t, size_t>{147, 1}, {148, 1}, {144, 0}, {0, 0}}) {
        pod.ports.written.clear();
        d.Options.CoreType = coreType;
        d.ResetSession();
        EXPECT_EQ(pod.Sent(74).size(), sent) << int(coreType);
    }
}

TEST_F(Connected, TheFirstResetAllowsTheAnalysersPollAndABoxHoldsItWhileOpen)
{
    EXPECT_FALSE(d.PollAllowed); // connected, not yet reset
    d.ResetSession();
    EXPECT_TRUE(d.PollAllowed);
    EXPECT_FALSE(d.AnalyserFirstReset);
    static bool pollDuringBox;
    pollDuringBox = true;
    d.SetMessageSink([](void *ctx, uint32_t, const char *) {
        pollDuringBox = static_cast<TVskArmDriver *>(ctx)->PollAllowed;
        return uint32_t(1);
    }, &d);
    d.DriverMessageBox(8, d.Text(8), 0, 0);
    EXPECT_FALSE(pollDuringBox);
    EXPECT_TRUE(d.PollAllowed);
    // A box while the permission is held leaves it held.
    const bool saved = d.HoldPoll();
    d.DriverMessageBox(8, d.Text(8), 0, 0);
    EXPECT_FALSE(d.PollAllowed);
    d.RestorePoll(saved);
    EXPECT_TRUE(d.PollAllowed);
}

// Every frame of the ARM debug command set, fed to the simulated pod and its
// Cortex-M target: each arrives under the code that the protocol header names
// and is served without a complaint, so a code that one end numbers
// differently from the other fails here.
TEST(VskArmCommands, EveryHostFrameReachesItsHandler)
{
    using namespace podproto;
    Pod pod;
    // The flash holds a vector table whose reset handler is a loop (B .), so
    // that the run the reset starts stays on code whenever the halt comes.
    ASSERT_TRUE(pod.chip.PreloadFlash(0, {0x00, 0x10, 0x00, 0x20, 0x09, 0x00, 0x00, 0x08, 0xFE, 0xE7}));
    std::set<int> seen;
    pod.engine.Trace = [&seen](const std::string &line) {
        int cls = 0, code = 0;
        if (std::sscanf(line.c_str(), "RX %d.%d", &cls, &code) == 2 && cls == ClassTarget)
            seen.insert(code);
    };
    TVskArmDriver d{&pod.ports, orlo::test::SuiteLinkTiming()};
    THostWindow window{};
    d.HostWindow = &window;
    ASSERT_EQ(d.ConnectSession(), 0u);
    EXPECT_TRUE(d.ConnectDebugPort());
    EXPECT_TRUE(d.ReadTargetIds());
    EXPECT_TRUE(d.ReadDebugUnits());
    d.SendIdentifyWord(VskArmPodVersion);
    EXPECT_EQ(d.ResetCore(0xFFFFFFFF), 0);
    EXPECT_TRUE(d.ResetEventCounters());
    // A loop in RAM to run, step and halt: B . (twice).
    const uint8_t loop[8] = {0xFE, 0xE7, 0xFE, 0xE7, 0xFE, 0xE7, 0xFE, 0xE7};
    ASSERT_TRUE(d.WriteMemoryBlock(0x20000000, loop, 8));
    uint8_t back[8] = {};
    ASSERT_TRUE(d.ReadMemoryBlock(0x20000000, back, 8));
    EXPECT_EQ(back[1], 0xE7);
    d.SaveTargetRam(0x20000000, 8);
    d.RestoreTargetRam(0x20000000, 8);
    d.ReadCoreRegisters(0);
    d.RegisterMirror[15] = 0x20000000;
    d.WriteCoreRegisters(1);
    d.ReadCoreRegisters(1);
    EXPECT_EQ(d.RegisterMirror[15] & ~1u, 0x20000000u);
    d.StepCore();
    d.ReadDebugStatus();
    d.WriteBreakComparators(0);
    d.ClearBreakComparators();
    EXPECT_TRUE(d.SetRunFlag(1));
    d.RunCore(0);
    d.HaltCore();
    EXPECT_TRUE(d.SetRunFlag(0));
    d.WriteCallRegisters();
    d.ReadResultRegister();
    d.ReadFpuRegisters(1);
    d.WriteFpuRegister(64, 0x3F800000);
    EXPECT_TRUE(d.ResetAndRun());
    d.HaltCore();
    EXPECT_FALSE(d.Link.LinkFailed);
    d.ReadCoreRegisters(1);
    EXPECT_EQ(d.RegisterMirror[15] & ~1u, 0x08000008u); // on the reset handler's loop

    for (uint8_t code :
         {armcmd::IdentifyWord, armcmd::ConnectDebugPort, armcmd::ReadTargetIds, armcmd::ReadDebugUnits,
          armcmd::SetRunFlag, armcmd::ReadResultRegister, armcmd::WriteCallRegisters, armcmd::ResetCore,
          armcmd::ResetAndRun, armcmd::ResetEventCounters, armcmd::ReadMemoryBlock, armcmd::WriteMemoryBlock,
          armcmd::ReadCoreRegisters, armcmd::WriteCoreRegisters, armcmd::RunCore, armcmd::StepCore,
          armcmd::ReadDebugStatus, armcmd::HaltCore, armcmd::BreakComparators, armcmd::SaveTargetRam,
          armcmd::RestoreTargetRam, armcmd::ReadFpuRegisters, armcmd::WriteFpuRegister})
        EXPECT_TRUE(seen.count(code)) << "no frame 3." << int(code) << " reached the pod";
    EXPECT_TRUE(pod.complaints.empty()) << pod.complaints.front();
}
