// The memory window against orlo-podsim's simulated chip: a fill in the
// XDATA view reaches the chip, as a fresh connection reads it back.
#include "views/BlockCommands.h"
#include "views/forms/MemoryViewForm.h"

#include "FakeViewHost.h"
#include "mcs51/MemoryImages.h"
#include "link/monitor/MonitorImage.h"
#include "link/pod/PodLink.h"
#include "link/run/RunInterfaces.h"
#include "serial/SerialPort.h"
#include "link/session/DebugSession.h"
#include "sim51/TargetModel.h"
#include "link/target/TargetSession.h"
#include "support/PodSimProcess.h"

#include <gtest/gtest.h>

namespace orlo {
namespace {

// The same chip number goes to the debug session and to the pod's --chip option.
constexpr int Chip = 42;

using QuietHost = TQuietRunHost;

struct Connection {
    // Each connection opens ports in the test's folder and picks the chip before any Connect.
    Connection(const test::TempDir &dir) : ports(dir.path(), false), debug(ports, ui)
    {
        debug.TargetSession()->UseChip(Chip, 0xB2, true, 2);
    }
    TSystemPorts ports;
    QuietHost ui;
    TDebugSession debug;
};

} // namespace

TEST(ViewsPod, XDataFillReachesTheChip)
{
    test::TempDir dir;
    // The pod is held in an optional so it is started only after the monitor file exists, and
    // keeps running after the first connection is gone.
    std::optional<test::PodSimProcess> pod;
    {
        Connection first(dir);
        std::string error;
        // The monitor file is written first because the pod is started with its path as the --isp
        // image.
        ASSERT_TRUE(first.debug.TargetSession()->Image.WriteMonitorFile(TMonitorImage::MonitorFilePath(), &error))
            << error;
        pod.emplace(dir.path(), std::vector<std::string>{"--chip", std::to_string(Chip), "--isp",
                                                          TMonitorImage::MonitorFilePath().string(), "--preload",
                                                          "current"});
        ASSERT_TRUE(pod->Ready());
        ASSERT_TRUE(first.debug.Connect(true));
        test::FakeViewHost host;
        TDataBase view(TDataKind::XData, first.debug.Model(), first.debug.Images(), host);
        TBlockParams p;
        // A result of 0 means the dialog texts were accepted; the fill writes words from A500h
        // upward over 100h..13Fh.
        ASSERT_EQ(CheckFillDialog("100H", "13FH", "0A500H", FillWordIncrease, 0xFFFF, p), 0);
        ASSERT_TRUE(FillBlock(TDataKind::XData, first.debug.Model(), first.debug.Images(), p));
        // A link that went down during the fill would mean the writes may not have reached the
        // chip.
        ASSERT_FALSE(first.debug.LinkDown());
    }
    // The second connection is made after the first one is destroyed, so what it reads comes from
    // the chip.
    Connection second(dir);
    ASSERT_TRUE(second.debug.Connect(false));
    auto &model = second.debug.Model();
    // The 20h words run from 100h to 13Fh with the high byte at the even address; for example i =
    // 2 expects A5h at 102h and 01h at 103h.
    for (uint32_t i = 0; i < 0x40; i += 2) {
        model.PrefetchXData(static_cast<uint16_t>(0x100 + i));
        const uint16_t word = static_cast<uint16_t>(0xA500 + i / 2);
        EXPECT_EQ(model.ReadXData(static_cast<uint16_t>(0x100 + i)), word >> 8) << i;
        EXPECT_EQ(model.ReadXData(static_cast<uint16_t>(0x101 + i)), word & 0xFF) << i;
    }
    // The pod's error output must not contain a host error message.
    EXPECT_EQ(pod->Err().find("host error"), std::string::npos) << pod->Err();
}

} // namespace orlo
