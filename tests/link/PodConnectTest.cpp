// Connect and image update against the simulated pod's engine in process.
#include "FakePorts.h"

#include "common/Messages.h"
#include "podproto/PodImages.h"
#include "link/pod/PodLink.h"
#include "podsim/PodEngine.h"
#include "support/SuiteLinkTiming.h"

#include <gtest/gtest.h>

using namespace orlo;
using orlo::podsim::TPodEngine;
using orlo::podsim::TPodSimOptions;
using orlo::test::TEnginePorts;
namespace pi = orlo::podimages;

namespace {

// Progress window that counts show, hide and step calls, keeps every caption and the last range
// maximum, and ignores the second range value.
struct Recorder : IProgressWindow {
    std::vector<std::string> captions;
    int steps = 0, shown = 0, hidden = 0, maximum = 0;
    void SetCaption(const std::string &c) override { captions.push_back(c); }
    void SetRange(int m, int) override { maximum = m; }
    void Step() override { ++steps; }
    void ShowWindow() override { ++shown; }
    void HideWindow() override { ++hidden; }
    void BringToFront() override {}
};

// Members are declared engine, ports, link and progress, and are built in that order. The ports
// wrap the engine and the link uses the ports. The progress pointer is set in the body, once every
// member exists.
struct Bench {
    explicit Bench(uint8_t kind, TLinkProfile profile = TLinkProfile::Ide()) : engine(Options(kind)), ports(engine),
                                                                                link(ports, std::move(profile), orlo::test::SuiteLinkTiming())
    {
        link.InitForm = &progress;
        // Engine complaints collect on the ports, where the connect tests expect none.
        engine.Complain = [this](const std::string &s) { ports.complaints.push_back(s); };
    }
    static TPodSimOptions Options(uint8_t kind)
    {
        TPodSimOptions o;
        o.kind = kind;
        return o;
    }
    TPodEngine engine;
    TEnginePorts ports;
    TPodLink link;
    Recorder progress;
};

} // namespace

TEST(PodConnect, FirstConnectProgramsSecondProgramsNothing)
{
    for (uint8_t kind : {uint8_t(2), uint8_t(3), uint8_t('S'), uint8_t('D')}) {
        SCOPED_TRACE(int(kind));
        Bench b(kind);
        b.link.ConnectPX2();
        // Prints the link's UpdateError text if the first connect fails.
        ASSERT_FALSE(b.link.LinkFailed) << b.link.UpdateError;
        EXPECT_FALSE(b.link.Programmed.empty());
        // Every kind but 'D' must end up running its firmware.
        EXPECT_TRUE(b.engine.FirmwareRunning || kind == 'D');
        EXPECT_GT(b.engine.ProgramCount, 0);
        EXPECT_TRUE(b.ports.complaints.empty()) << b.ports.complaints.front();
        int programmed = b.engine.ProgramCount;
        b.link.ConnectPX2();
        ASSERT_FALSE(b.link.LinkFailed);
        EXPECT_TRUE(b.link.Programmed.empty()) << b.link.Programmed.front();
        // The second connect finds the images current, so it programs nothing more.
        EXPECT_EQ(b.engine.ProgramCount, programmed);
        // A window that was never hidden must never have been shown. Once it has been hidden, the
        // show count is not checked.
        EXPECT_EQ(b.progress.shown, b.progress.hidden > 0 ? b.progress.shown : 0);
    }
}

TEST(PodConnect, ShortenedRestartWaitsFindAPodThatComesBackLate)
{
    // Waits shortened for a simulated pod that restarts at once still find
    // one that a busy machine holds back: its port is missing from the list
    // for a while after every restart.
    for (uint8_t kind : {uint8_t(3), uint8_t('S')}) {
        SCOPED_TRACE(int(kind));
        Bench b(kind);
        // Waits are cut to 20%, and each restart hides the pod's port from the next three
        // listings. The connect must still find the pod.
        b.link.Timing.WaitPercent = 20;
        b.ports.absentListings = 3;
        b.link.ConnectPX2();
        ASSERT_FALSE(b.link.LinkFailed) << b.link.UpdateError;
        EXPECT_FALSE(b.link.Programmed.empty());
        EXPECT_GT(b.ports.restarts, 0);
        EXPECT_TRUE(b.engine.FirmwareRunning);
        b.link.ConnectPX2();
        ASSERT_FALSE(b.link.LinkFailed);
        EXPECT_TRUE(b.link.Programmed.empty());
    }
}

TEST(PodConnect, CurrentPodIsLeftAlone)
{
    Bench b(2);
    // The engine starts with every image current, so the connect must not erase, program or
    // restart the pod.
    b.engine.PreloadCurrentImages(0);
    b.link.ConnectPX2();
    ASSERT_FALSE(b.link.LinkFailed);
    EXPECT_TRUE(b.link.Programmed.empty());
    EXPECT_EQ(b.engine.ProgramCount, 0);
    EXPECT_EQ(b.engine.EraseCount, 0);
    EXPECT_EQ(b.ports.restarts, 0);
    EXPECT_EQ(b.link.PodID, 0x00012345u);
}

TEST(PodConnect, LoaderPodIsReprogrammedThoughItsVersionMatches)
{
    Bench b(2);
    b.engine.PreloadCurrentImages(0);
    // The versions match but the pod sits in its loader. The connect programs the firmware anyway
    // and restarts the pod.
    b.engine.FirmwareRunning = false;
    b.link.ConnectPX2();
    ASSERT_FALSE(b.link.LinkFailed);
    ASSERT_EQ(b.link.Programmed.size(), 1u);
    EXPECT_EQ(b.link.Programmed[0], "firmware 664");
    // Left in its loader by the update, the pod was restarted.
    EXPECT_TRUE(b.engine.FirmwareRunning);
}

TEST(PodConnect, VersionWordWithTopBitIsOutOfDate)
{
    Bench b(3);
    b.engine.PreloadCurrentImages(0);
    uint32_t o = pi::FirmwareVersionAddress - pi::FlashBase;
    // Sets bit 7 of the fourth byte of the firmware version word in flash. The connect then treats
    // the firmware as out of date and programs it.
    b.engine.Flash[o + 3] |= 0x80;
    b.link.ConnectPX2();
    ASSERT_FALSE(b.link.LinkFailed);
    ASSERT_FALSE(b.link.Programmed.empty());
    EXPECT_EQ(b.link.Programmed[0], "firmware 592");
}

TEST(PodConnect, SwitchingToTheGeneratorReprogramsTheLogicImage)
{
    Bench b(2);
    b.engine.PreloadCurrentImages(0);
    b.link.Config.LAKind = TLAKind::Analyser;
    b.link.ConnectPX2();
    EXPECT_TRUE(b.link.Programmed.empty());
    b.link.Config.LAKind = TLAKind::Generator;
    // After the switch to the generator, the first call is expected to return false and the second
    // true.
    EXPECT_FALSE(b.link.SelectPodImages());
    EXPECT_TRUE(b.link.SelectPodImages());
    b.link.ConnectPX2();
    ASSERT_FALSE(b.link.LinkFailed);
    ASSERT_EQ(b.link.Programmed.size(), 1u);
    // Only the logic image is programmed. Its version word is then in flash, and the progress ends
    // on message 1750 with a range of 253.
    EXPECT_EQ(b.link.Programmed[0], "fpga 10010200");
    EXPECT_EQ(b.engine.FlashWord(pi::FpgaVersionAddress), 0x10010200u);
    EXPECT_EQ(b.progress.captions.back(), GetMessageText(1750, false));
    EXPECT_EQ(b.progress.maximum, 253);
}

TEST(PodConnect, TessioAndIdeImagesDiffer)
{
    Bench b(2, TLinkProfile::Tessio());
    // The engine is preloaded with the IDE's images. The Tessio profile still programs its own
    // logic image, whose word sits at the kind-2 layout address.
    b.engine.PreloadCurrentImages(0); // as the IDE left it
    b.link.ConnectPX2();
    ASSERT_FALSE(b.link.LinkFailed);
    ASSERT_EQ(b.link.Programmed.size(), 1u);
    EXPECT_EQ(b.link.Programmed[0], "fpga 10F00100");
    EXPECT_EQ(b.engine.FlashWord(pi::Kind2LayoutAddress), 0x10F00100u);
}

TEST(PodConnect, NoPortLatchesAndSendsNothing)
{
    Bench b(2);
    b.ports.present = false;
    // With no port present the connect latches, clears TargetLost and writes nothing.
    b.link.TargetLost = true;
    b.link.ConnectPX2();
    EXPECT_TRUE(b.link.LinkFailed);
    EXPECT_FALSE(b.link.TargetLost);
    EXPECT_TRUE(b.ports.written.empty());
}

TEST(PodConnect, ReadBackDifferenceFailsTheUpdate)
{
    Bench b(2);
    // A worn cell: the pod reports the block programmed, but it reads back
    // differently. The update fails and says where.
    b.engine.BadCells = {pi::FirmwareAddress + 100};
    b.link.ConnectPX2();
    EXPECT_TRUE(b.link.LinkFailed);
    EXPECT_TRUE(b.link.Programmed.empty());
    EXPECT_EQ(b.link.UpdateError, "FIRMWARE read back differs at offset 00000064");
    EXPECT_FALSE(b.link.PortOpen);
}

TEST(PodConnect, UnknownKindStopsTheConnect)
{
    // Kind 1 is not a pod kind the connect handles, so it latches before any programming.
    Bench b(0x01);
    b.link.ConnectPX2();
    EXPECT_TRUE(b.link.LinkFailed);
    EXPECT_EQ(b.engine.ProgramCount, 0);
}

TEST(PodImages, PreparedWordsSitWhereTheConnectLooks)
{
    const auto &img = pi::Images();
    pi::Bytes fw = img.FirmwareOther;
    pi::PrepareFirmware(fw, 592);
    // PrepareFirmware ends the image with three words: the word sum of everything before them, the
    // version's complement, and the version.
    EXPECT_EQ(pi::LoadWord(fw, fw.size() - 4), 592u);
    EXPECT_EQ(pi::LoadWord(fw, fw.size() - 8), ~592u);
    EXPECT_EQ(pi::LoadWord(fw, fw.size() - 12), pi::WordSum(fw.data(), (fw.size() - 12) / 4));
    pi::Bytes image = img.Kind3Capture, alg = img.AlgorithmKind3;
    // Returns the algorithm length, 9000 here. That length is stored at offset 4 and the second
    // version at 0x1C.
    uint32_t w = pi::PrepareKind3Images(image, alg, 0x10010100, 0x10010209);
    EXPECT_EQ(w, 9000u);
    EXPECT_EQ(pi::LoadWord(alg, 4), w);
    EXPECT_EQ(pi::LoadWord(alg, 0x1C), 0x10010209u);
    EXPECT_EQ(alg[0x19], 0x01);
    // The sum covers the patched bytes.
    EXPECT_EQ(pi::LoadWord(alg, 8), pi::WordSum(alg.data() + 12, (w - 12) / 4));
    // The image's sum at offset 8 covers Kind3Length(image)/4 words, starting at offset 12.
    EXPECT_EQ(pi::LoadWord(image, 8), pi::WordSum(image.data() + 12, pi::Kind3Length(image) / 4));
    // The same bytes every time.
    EXPECT_EQ(pi::Images().FpgaCapture, img.FpgaCapture);
    // 160 KiB of logic image and 66 KiB of analyser image.
    EXPECT_EQ(img.FpgaCapture.size(), 160u * 1024);
    EXPECT_EQ(img.AnalyserCapture.size(), 66u * 1024);
}

TEST(PodConnect, ImageReadBackDifferenceIsNotCoveredByTheReconnect)
{
    // The pod's firmware is current; switching to the generator reprograms
    // the logic image, and a worn cell in it fails the update. The restart
    // and reconnect that follow a good update must not clear the failure.
    struct Case {
        uint8_t kind;
        uint32_t cell;
        const char *error;
    };
    // Each kind's bad cell sits 0x100 bytes into the image it reprograms, and the error names that
    // image and reports offset 00000100.
    for (auto c : std::vector<Case>{{2, pi::FpgaAddress + 0x100, "FPGA read back differs at offset 00000100"},
                                    {3, pi::Kind3Address + 0x100, "IMAGE read back differs at offset 00000100"},
                                    {'D', pi::AnalyserAddress + 0x100,
                                     "ANALYSER read back differs at offset 00000100"}}) {
        SCOPED_TRACE(int(c.kind));
        Bench b(c.kind);
        b.engine.PreloadCurrentImages(0);
        b.engine.BadCells = {c.cell};
        b.link.Config.LAKind = TLAKind::Generator;
        b.link.ConnectPX2();
        EXPECT_TRUE(b.link.LinkFailed);
        EXPECT_TRUE(b.link.Programmed.empty());
        EXPECT_EQ(b.link.UpdateError, c.error);
    }
}

TEST(PodConnect, DriverProfilesIdentifyThePodAndProgramNothing)
{
    // The driver libraries set their 'L' pod up through their own command
    // layers: the connect finds and identifies it and writes nothing to
    // its flash.
    for (auto profile : {TLinkProfile::Vsk51(), TLinkProfile::VskArm()}) {
        // The fake ports list the pod under this name. The driver profiles must find and identify
        // the pod without erasing, programming or restarting it.
        Bench b(PodKindL, profile);
        b.ports.friendlyBase = "STMicroelectronics Virtual COM Port";
        b.link.ConnectPX2();
        EXPECT_FALSE(b.link.LinkFailed);
        EXPECT_EQ(b.link.PodKind, PodKindL);
        EXPECT_EQ(b.link.PodID, 0x00012345u);
        EXPECT_EQ(b.engine.EraseCount, 0);
        EXPECT_EQ(b.engine.ProgramCount, 0);
        EXPECT_EQ(b.ports.restarts, 0);
        EXPECT_TRUE(b.link.Programmed.empty());
    }
}
