// The monitor road end to end: the host's link, monitor, target model and
// target control through the real serial path (a pseudo-terminal) against
// the orlo-podsim program with a simulated chip, and orlotool pod monitor.
#include "sim51/Sim8051.h"
#include "monitor/MonitorTestProgram.h"
#include "support/PodSimProcess.h"
#include "support/SuiteLinkTiming.h"
#include "toolchain/hex/IntelHex.h"

#include "common/Platform.h"

#include <gtest/gtest.h>

using namespace orlo;
using namespace orlo::test;

namespace {

constexpr int kChip = 42; // STC8C/H/GXK04XX: the monitor at 0C00h, six user sectors

// orlo-podsim's options: the chip programmed with the monitor file, the
// pod with this version's images.
std::vector<std::string> PodOptions()
{
    return {"--chip", std::to_string(kChip), "--isp", TMonitorImage::MonitorFilePath().string(), "--preload", "current"};
}

struct Session {
    explicit Session(const TempDir &dir) : ports(dir.path(), false), Link(ports, TLinkProfile::Ide(), orlo::test::SuiteLinkTiming()), host(Link, kChip)
    {
        std::string error;
        EXPECT_TRUE(host.Image.WriteMonitorFile(TMonitorImage::MonitorFilePath(), &error)) << error;
        pod = std::make_unique<PodSimProcess>(dir.path(), PodOptions());
    }
    TSystemPorts ports;
    TPodLink Link;
    THostSession host;
    std::unique_ptr<PodSimProcess> pod;
};

struct Hooks : TNoEmulatorHooks {
    int about = 0;
    std::string caption;
    void ShowAbout(const std::string &c, const std::string &, const std::string &) override
    {
        ++about;
        caption = c;
    }
};

// The test program's image (kProgram at its addresses, FFh elsewhere).
std::vector<uint8_t> ProgramImage()
{
    std::vector<uint8_t> image(0x200, 0xFF);
    for (const auto &[at, bytes] : kProgram)
        std::copy(bytes.begin(), bytes.end(), image.begin() + at);
    return image;
}

// orlotool pod monitor on the bench's chip against orlo-podsim: the monitor
// file written by the tool, a pod with this version's images that runs it,
// a program in prog.hex, and the pod's port folder the tool's.
class ToolBench {
public:
    // The steps above; image: the program's bytes from 0000H, podOptions:
    // further options of the pod.
    void Start(const std::vector<uint8_t> &image = ProgramImage(), const std::vector<std::string> &podOptions = {})
    {
        file = Run({"file"});
        ASSERT_EQ(file.exitCode, 0) << file.err;
        std::vector<std::string> options = PodOptions();
        options.insert(options.end(), podOptions.begin(), podOptions.end());
        pod = std::make_unique<PodSimProcess>(dir.path(), options);
        ASSERT_TRUE(pod->Ready());
        WriteFileText(Hex(), ComposeIntelHex(image.data(), 0, 0x123));
        qputenv("ORLO_PORT_DIR", QByteArray::fromStdString(dir.path().string()));
    }

    // orlotool pod monitor --chip with args.
    ProcessResult Run(const std::vector<std::string> &args) const
    {
        std::vector<std::string> all{"pod", "monitor", "--chip", std::to_string(kChip)};
        all.insert(all.end(), args.begin(), args.end());
        return RunProgram(ProgramPath("orlotool"), all);
    }
    // The same on prog.hex with a wait of 300 ms, then steps.
    ProcessResult OnHex(const std::vector<std::string> &steps) const
    {
        std::vector<std::string> args{"--hex", Hex(), "--wait", "300"};
        args.insert(args.end(), steps.begin(), steps.end());
        return Run(args);
    }
    std::string Hex() const { return (dir / "prog.hex").string(); }

    TempDir dir;
    ProcessResult file; // orlotool's answer to "file"
    std::unique_ptr<PodSimProcess> pod;
};

} // namespace

TEST(MonitorE2e, DebugSessionThroughThePod)
{
    TempDir dir;
    Session s(dir);
    ASSERT_TRUE(s.pod->Ready());
    THostSession &h = s.host;
    Hooks hooks;
    h.Connect.Hooks = &hooks;
    h.Connect.ConnectEmulator(true);
    ASSERT_FALSE(s.Link.LinkFailed);
    ASSERT_FALSE(s.Link.TargetLost);
    EXPECT_EQ(hooks.about, 1);
    EXPECT_NE(hooks.caption.find("SN: 00012345"), std::string::npos);
    EXPECT_EQ(h.Monitor.FreqClass, 11); // the HEAD-8C/H/G monitor holds 11.0592 MHz as 11

    // Download, and the same program again: no sector the second time.
    LoadProgram(h.Images);
    ASSERT_TRUE(h.Target.DownloadProgram(0, 0x200));
    ASSERT_TRUE(h.Target.DownloadProgram(0, 0x200));

    // To a breakpoint: the registers our simulator gives for the same program.
    h.PC = 0;
    ASSERT_TRUE(h.Run({kLoopEnd}));
    EXPECT_EQ(h.PC, kLoopEnd);
    auto simImages = SimulateTo(kLoopEnd);
    ASSERT_TRUE(simImages);
    const TMemoryImages &sim = *simImages;
    for (uint8_t sfr : {0xE0, 0xD0, 0x81, 0x82, 0x83, 0xF0})
        EXPECT_EQ(h.Images.DataImage[sfr], sim.DataImage[sfr]) << std::hex << int(sfr);
    for (uint8_t a = 0x40; a < 0x50; ++a)
        EXPECT_EQ(h.Images.DataImage[a], sim.DataImage[a]);
    EXPECT_EQ(h.Images.DataImage[0x00], sim.DataImage[0x00]);

    // Every memory space and the SFRs, read and written.
    h.Model.WriteData(0x90, 0xA5);  // SFR at once
    h.Model.WriteXData(0x2000, 0x3C); // XDATA at once
    h.Model.WriteIData(0x90, 0x77); // upper internal RAM at the resume
    h.Model.WriteData(0x70, 0x66);  // lower internal RAM at the resume
    EXPECT_EQ(h.Model.ReadData(0x90), 0xA5);
    EXPECT_EQ(h.Model.ReadCode(0x0100), 0x75);

    // Resume and halt by request in the program's loop.
    ASSERT_FALSE(h.Run({}, 30));
    ASSERT_TRUE(h.RunsOn());
    ASSERT_TRUE(h.Pause());
    uint16_t pc = h.PC;
    EXPECT_TRUE(pc == kSpin || pc == kSpin + 2) << std::hex << pc;
    h.Images.DataValid[0x90] = 0;
    EXPECT_EQ(h.Model.ReadData(0x90), 0xA5);
    EXPECT_EQ(h.Model.ReadIData(0x90), 0x77);
    EXPECT_EQ(h.Model.ReadData(0x70), 0x66);
    EXPECT_EQ(h.Model.ReadXData(0x1234), 0x15);
    EXPECT_EQ(h.Model.ReadXData(0x2000), 0x3C);
    EXPECT_EQ(h.Model.ReadData(0xF0), 0x77);

    // A program that disables interrupts cannot be paused; the pod's reset
    // brings the monitor back.
    h.PC = kDead;
    ASSERT_FALSE(h.Run({}, 30));
    ASSERT_TRUE(h.RunsOn());
    EXPECT_FALSE(h.Pause(200));
    EXPECT_FALSE(s.Link.TargetHalted());
    s.Link.TargetLost = false;
    h.PC = h.Connect.ResetTarget();
    EXPECT_FALSE(s.Link.TargetLost);
    EXPECT_EQ(h.PC, 0);

    std::string out = s.pod->Stop();
    // Erases: six sectors at the first download, none at the second, sector
    // 0 when the breakpoint was planted and again when it was removed.
    EXPECT_EQ(PodSimProcess::Count(out, "RX 3.77 "), 8);
    EXPECT_EQ(s.pod->Err().find("host error"), std::string::npos) << s.pod->Err();
}

TEST(MonitorE2e, OrlotoolMonitorSession)
{
    ToolBench tool;
    ASSERT_NO_FATAL_FAILURE(tool.Start());
    EXPECT_EQ(tool.file.out, "file " + TMonitorImage::MonitorFilePath().string() + "\n");
    auto run = [&](std::vector<std::string> steps) {
        steps.insert(steps.begin(), {"--hex", tool.Hex()});
        return tool.Run(steps);
    };

    // The run to the breakpoint may take long on a busy machine: go returns
    // as soon as the chip stops.
    auto r = run({"--wait", "60000", "connect", "go", "010D", "read", "idata", "40", "4", "write", "sfr", "90", "5A",
                  "read", "sfr", "90", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("halted at PC 0000 SP 07\nhalted at PC 010D\nidata 40: 05 06 07 08\nsfr 90: 5A\n"),
              std::string::npos)
        << r.out;
    // A free run never stops by itself: a second session joins the halted
    // target and waits a short while before it halts it.
    r = run({"--wait", "300", "go", "-", "halt", "read", "xdata", "1234", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("running\nhalted at PC 011"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("xdata 1234: 15\n"), std::string::npos) << r.out;
    // A later session joins the halted target.
    auto later = run({"read", "code", "0", "3"});
    ASSERT_EQ(later.exitCode, 0) << later.err;
    EXPECT_EQ(later.out, "code 0000: 02 0C 00\n");
    auto bad = run({"read", "data", "100", "1"});
    EXPECT_EQ(bad.exitCode, 2);
}

// The monitor answers only a halted target: a read while the target runs is
// refused, in the session that started the run and in one that joins it,
// and the target is not lost for that: a halt and a read follow. A step the
// tool does not know stops the whole command before anything runs.
TEST(MonitorE2e, ReadsWaitForAHaltAndBadStepsRunNothing)
{
    ToolBench tool;
    ASSERT_NO_FATAL_FAILURE(tool.Start());
    auto r = tool.OnHex({"connect", "go", "-", "read", "data", "30", "1"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("running\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("data 30:"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "pod monitor: target running; halt first\n");
    for (const char *space : {"code", "xdata"}) {
        r = tool.OnHex({"read", space, "0", "3"});
        EXPECT_EQ(r.exitCode, 1) << space << r.out << r.err;
        EXPECT_EQ(r.err, "pod monitor: target running; halt first\n") << space;
    }
    r = tool.OnHex({"halt", "read", "code", "0", "3"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("halted at PC 01"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("code 0000: 02 0C 00\n"), std::string::npos) << r.out;

    // A misspelt step after a go: the go does not run (the target stays
    // halted, as the next read shows).
    struct Bad {
        std::vector<std::string> steps;
        const char *why;
    } bads[] = {{{"go", "-", "reed", "data", "0", "1"}, "no step reed"},
                {{"go", "-", "read", "data", "0"}, "read takes SPACE ADDR N"},
                {{"go", "-", "read", "data", "F0", "20"}, "F0: 20 is no count"},
                {{"go", "010G"}, "bad breakpoint address 010G"},
                {{"go", "-", "write", "xdata", "0x10", "ABC"}, "ABC is not bytes"}};
    for (const Bad &b : bads) {
        r = tool.OnHex(b.steps);
        EXPECT_EQ(r.exitCode, 2) << b.why;
        EXPECT_EQ(r.out, "") << b.why;
        EXPECT_NE(r.err.find(b.why), std::string::npos) << r.err;
    }
    r = tool.OnHex({"read", "code", "0", "3"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "code 0000: 02 0C 00\n");
}

TEST(MonitorE2e, HaltThatFailsEndsWithAnError)
{
    ToolBench tool;
    // The pod never answers the break request: the target keeps running.
    ASSERT_NO_FATAL_FAILURE(tool.Start(ProgramImage(), {"--fault", "noreply@3.90"}));
    auto r = tool.OnHex({"connect", "go", "-", "halt"});
    EXPECT_NE(r.out.find("pause failed\n"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.exitCode, 0) << "a halt that failed is no success";
}

// The chip holds the monitor's jumps at 0000H-0002H and at the debug vector
// (0003H with P3.2): a program with code at the vector is downloaded with a
// warning, and go refuses to resume at 0000H a program whose first
// instruction is no long jump (the chip would run it moved below the
// monitor), leaving the target halted.
TEST(MonitorE2e, GoRefusesWhatTheChipCannotRun)
{
    std::vector<uint8_t> image = ProgramImage();
    // NOP; AJMP 0100h; a NOP at the vector.
    image[0] = 0x00;
    image[1] = 0x21;
    image[2] = 0x00;
    image[3] = 0x00;
    ToolBench tool;
    ASSERT_NO_FATAL_FAILURE(tool.Start(image));
    auto r = tool.OnHex({"connect", "go", "-"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("pod monitor: warning: The program has code at the debug interrupt's vector 0003H-0005H (P3.2)"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("pod monitor: The chip cannot run the program from 0000H"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("running"), std::string::npos) << r.out;
    // Still halted in the monitor: a later session reads the chip.
    auto later = tool.Run({"read", "code", "0", "4"});
    ASSERT_EQ(later.exitCode, 0) << later.err;
    EXPECT_EQ(later.out, "code 0000: 02 0C 00 02\n");
}

// A target that an earlier command left running: a write (which would stay
// in the tool's model), a go (which finds no monitor to resume from) and a
// command whose --hex file is misspelt (whose connect would reset the
// target) are refused, and the target runs on for each of them; the write
// never reached the chip.
TEST(MonitorE2e, ARunningTargetRefusesWhatCannotReachItAndRunsOn)
{
    ToolBench tool;
    ASSERT_NO_FATAL_FAILURE(tool.Start());
    auto r = tool.OnHex({"connect", "go", "-"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ASSERT_NE(r.out.find("running\n"), std::string::npos) << r.out;

    const std::string refused = "pod monitor: target running; halt first\n";
    const std::string misspelt = (tool.dir / "prog.hx").string();
    struct Case {
        std::vector<std::string> args;
        std::string out; // what the output holds ("" for nothing)
        std::string err; // what stderr holds
    } cases[] = {
        {{"write", "data", "30", "5A"}, "", refused},
        {{"write", "xdata", "2000", "5A"}, "", refused},
        {{"--hex", tool.Hex(), "go", "-"}, "", refused},
        {{"--hex", tool.Hex(), "go", "010D"}, "", refused},
        // In the session that started the run.
        {{"--hex", tool.Hex(), "--wait", "300", "connect", "go", "-", "write", "idata", "90", "5A"}, "running\n",
         refused},
        {{"--hex", misspelt, "connect", "go", "-"}, "", "pod monitor: cannot open: " + misspelt + ": "},
    };
    for (const Case &c : cases) {
        std::string shown;
        for (const auto &a : c.args)
            shown += " " + a;
        SCOPED_TRACE("pod monitor" + shown);
        r = tool.Run(c.args);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        if (c.out.empty()) {
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        }
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("target lost"), std::string::npos) << r.err;
        // Still running: a read is refused too.
        auto read = tool.Run({"read", "data", "30", "1"});
        EXPECT_EQ(read.exitCode, 1) << read.out << read.err;
        EXPECT_EQ(read.err, refused);
    }
    // Halted in the program's loop, not at the reset's 0000H, and none of
    // the refused writes is in the chip.
    r = tool.Run({"halt", "read", "data", "30", "1", "read", "xdata", "2000", "1", "read", "idata", "90", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("halted at PC 01"), std::string::npos) << r.out;
    for (const char *line : {"data 30: 5A", "xdata 2000: 5A", "idata 90: 5A"})
        EXPECT_EQ(r.out.find(line), std::string::npos) << r.out;
}
