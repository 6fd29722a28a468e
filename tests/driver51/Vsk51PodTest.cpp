// The 8051 driver's pod side in process: its commands against the simulated
// Vasko pod's engine and 8051 target, frame by frame.
#include "link/FakePorts.h"

#include "driver51/Vsk51Driver.h"
#include "podsim/PodEngine.h"
#include "podsim/VaskoChip.h"

#include <gtest/gtest.h>

using namespace orlo;
using namespace orlo::driver;

namespace {

struct Pod {
    explicit Pod(uint8_t kind = 'L', bool preload = true)
    {
        engine.Chip = &chip;
        if (preload)
            engine.PreloadCurrentImages(2);
        ports.friendlyBase = "STMicroelectronics Virtual COM Port";
        engine.Complain = [this](const std::string &s) { complaints.push_back(s); };
    }
    podsim::TPodSimOptions Options(uint8_t kind)
    {
        podsim::TPodSimOptions o;
        o.kind = kind;
        return o;
    }
    // Frames the host wrote of class 3 with this code.
    std::vector<std::vector<uint8_t>> Sent(uint8_t cls, uint8_t code) const { return ports.Sent(cls, code); }
    podsim::TVaskoChip chip;
    podsim::TPodEngine engine{Options('L')};
    test::TEnginePorts ports{engine};
    std::vector<std::string> complaints;
};

struct Connected : ::testing::Test {
    Pod pod;
    TVsk51Driver d{&pod.ports};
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

TEST(Vsk51Pod, PodOfAnotherKindIsRefused)
{
    podsim::TPodSimOptions o;
    o.kind = 'D';
    podsim::TPodEngine engine(o);
    test::TEnginePorts ports(engine);
    ports.friendlyBase = "STMicroelectronics Virtual COM Port";
    TVsk51Driver d(&ports);
    EXPECT_FALSE(d.ConnectPod());
    EXPECT_TRUE(d.Link.LinkFailed);
}

TEST(Vsk51Pod, BlankPodIsLoadedOnce)
{
    Pod pod('L', false);
    TVsk51Driver d(&pod.ports);
    ASSERT_TRUE(d.ConnectPod());
    EXPECT_EQ(pod.engine.VaskoDataShifts, 1938);
    EXPECT_EQ(pod.engine.VaskoFirmwareBlocks, 8);
    EXPECT_EQ(pod.engine.ProgramCount, 2); // the two flash blocks
    ASSERT_TRUE(d.ConnectPod());
    EXPECT_EQ(pod.engine.VaskoDataShifts, 1938);
    EXPECT_EQ(pod.engine.ProgramCount, 2);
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
