// The pod link through the real serial path (pseudo-terminals) against the
// real orlo-podsim program, and orlotool pod.
#include "common/Prompt.h"
#include "link/pod/PodLink.h"
#include "support/PodSimProcess.h"
#include "support/TestSupport.h"
#include "support/SuiteLinkTiming.h"
#include "support/WaitUntil.h"

#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <pwd.h>
#include <sstream>
#include <stdlib.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace orlo;
using orlo::test::ProgramPath;
using orlo::test::TempDir;

namespace {

using PodSim = orlo::test::PodSimProcess;

// Waits until discovery sees a pod port (the pod came back).
bool WaitForPort(TPodLink &link)
{
    return test::WaitUntil([&] { return link.SearchPorts() >= 0; }, std::chrono::seconds(5));
}

// A simulated pod with the given options in a port folder of its own, and
// a link over that folder's ports (not connected yet).
struct TPodBench {
    explicit TPodBench(const std::vector<std::string> &podArgs) : pod(dir.path(), podArgs) {}

    TempDir dir;
    PodSim pod;
    TSystemPorts ports{dir.path(), false};
    TPodLink link{ports, TLinkProfile::Ide(), orlo::test::SuiteLinkTiming()};
};

} // namespace

TEST(PodSimE2e, DiscoveryChooserAndLastPort)
{
    TempDir dir;
    PodSim b1(dir.path(), {"--name-class", "generic", "--preload", "current"});
    PodSim b2(dir.path(), {"--name-class", "generic", "--preload", "current"});
    ASSERT_TRUE(b1.Ready() && b2.Ready());
    TSystemPorts ports(dir.path(), false);
    ScriptedPrompt prompt;
    ScopedPrompt scope(prompt);
    {
        // Two class B ports only: the chooser, answered with the second row.
        TPodLink link(ports, TLinkProfile::Ide(), orlo::test::SuiteLinkTiming());
        prompt.choiceAnswers = {1};
        EXPECT_EQ(link.FindPodPort(), b2.Number());
        ASSERT_EQ(prompt.records.size(), 1u);
        EXPECT_NE(prompt.records[0].text.find("USB Serial Device (COM"), std::string::npos);
    }
    prompt.records.clear();
    PodSim a(dir.path(), {"--preload", "current"});
    ASSERT_TRUE(a.Ready());
    TPodLink link(ports, TLinkProfile::Ide(), orlo::test::SuiteLinkTiming());
    // One class A port among class B ports: taken without the chooser.
    EXPECT_EQ(link.FindPodPort(), a.Number());
    EXPECT_TRUE(prompt.records.empty());
    link.ConnectPX2();
    ASSERT_FALSE(link.LinkFailed);
    EXPECT_EQ(link.LastPort, a.Number());
    // A second pod of the pod's own kind: LastPort is taken without asking.
    PodSim a2(dir.path(), {"--name-class", "driver", "--preload", "current"});
    ASSERT_TRUE(a2.Ready());
    EXPECT_EQ(link.FindPodPort(), a.Number());
    EXPECT_TRUE(prompt.records.empty());
    link.LastPort = -1;
    prompt.choiceAnswers = {1};
    EXPECT_EQ(link.FindPodPort(), a2.Number());
    EXPECT_EQ(prompt.records.size(), 1u);
}

TEST(PodSimE2e, FirstConnectProgramsTheSecondNothing)
{
    TPodBench b({"--kind", "2"});
    ASSERT_TRUE(b.pod.Ready());
    b.link.Timing.WaitPercent = 20;
    b.link.ConnectPX2();
    ASSERT_FALSE(b.link.LinkFailed) << b.link.UpdateError;
    ASSERT_EQ(b.link.Programmed.size(), 2u);
    EXPECT_EQ(b.link.Programmed[0], "firmware 664");
    EXPECT_EQ(b.link.Programmed[1], "fpga 10010100");
    b.link.ConnectPX2();
    ASSERT_FALSE(b.link.LinkFailed);
    EXPECT_TRUE(b.link.Programmed.empty());
    uint8_t reg = 0xFF;
    EXPECT_TRUE(b.link.ReadPodReg(4, reg));
    EXPECT_EQ(reg, 0);
    std::string out = b.pod.Stop();
    EXPECT_EQ(b.pod.Err().find("host error"), std::string::npos) << b.pod.Err();
    // A blank pod starts in its loader: one restart, out of it after the images.
    EXPECT_EQ(PodSim::Count(out, "BACK "), 1);
}

TEST(PodSimE2e, FaultsLatchAndANewConnectRecovers)
{
    struct Case {
        const char *fault;
        bool portClosed;
    };
    // The late answer comes seconds after the link's 1000 ms reply time-out:
    // on a busy machine the link's read may wake a few hundred milliseconds
    // past its time-out and then still takes an answer that has come.
    for (auto c : std::vector<Case>{{"delay:4000@3.2", true},
                                    {"noreply@3.2", true},
                                    {"short@3.2", true},
                                    {"truncated@3.2", true},
                                    {"wrongtype@3.2", false},
                                    {"bulkonly@3.2", false},
                                    {"bulkoverflow@3.2", true},
                                    {"garbage@3.2", false}}) {
        SCOPED_TRACE(c.fault);
        TPodBench b({"--preload", "current", "--fault", c.fault});
        ASSERT_TRUE(b.pod.Ready());
        b.link.ConnectPX2();
        ASSERT_FALSE(b.link.LinkFailed);
        uint8_t value = 0x5A;
        // The pod's own reply time, not the one the suite stretches.
        const int stretched = b.link.Timing.DeadlinePercent;
        b.link.Timing.DeadlinePercent = 100;
        EXPECT_FALSE(b.link.ReadPodReg(4, value));
        b.link.Timing.DeadlinePercent = stretched;
        EXPECT_EQ(value, 0x5A);
        EXPECT_TRUE(b.link.LinkFailed);
        EXPECT_EQ(!b.link.PortOpen, c.portClosed);
        // Nothing more reaches the pod while the latch is set.
        EXPECT_FALSE(b.link.ReadPodReg(4, value));
        EXPECT_FALSE(b.link.WritePodReg(15, 1));
        b.link.GetVersion();
        uint32_t id, second;
        EXPECT_FALSE(b.link.ReadID(id, second));
        // A new connect recovers (once a late answer, if any, has come: the
        // pod is still busy with the delayed command until then).
        if (std::string(c.fault).rfind("delay", 0) == 0) {
            test::WaitUntil([&] { return b.pod.Output().find("LATE ") != std::string::npos; }, std::chrono::seconds(30));
        }
        b.link.ConnectPX2();
        ASSERT_FALSE(b.link.LinkFailed);
        EXPECT_TRUE(b.link.ReadPodReg(4, value));
        EXPECT_EQ(value, 0);
        std::string out = b.pod.Stop();
        EXPECT_EQ(PodSim::Count(out, "RX 3.2 "), 2);
        EXPECT_EQ(PodSim::Count(out, "RX 3.1 "), 0);
        EXPECT_EQ(PodSim::Count(out, "RX 1.3 "), 2);
    }
}

TEST(PodSimE2e, PodDisappearsAndComesBack)
{
    TPodBench b({"--preload", "current", "--fault", "gone:300@3.2"});
    ASSERT_TRUE(b.pod.Ready());
    b.link.ConnectPX2();
    ASSERT_FALSE(b.link.LinkFailed);
    int number = b.link.LastPort;
    uint8_t value = 0;
    EXPECT_FALSE(b.link.ReadPodReg(4, value));
    EXPECT_TRUE(b.link.LinkFailed);
    EXPECT_FALSE(b.link.PortOpen);
    ASSERT_TRUE(WaitForPort(b.link));
    b.link.ConnectPX2();
    ASSERT_FALSE(b.link.LinkFailed);
    EXPECT_EQ(b.link.LastPort, number); // the pod keeps its number
    EXPECT_TRUE(b.link.ReadPodReg(4, value));
}

// A pod that ends itself after a given frame: the frame goes unanswered,
// the port is gone for good and so is the process.
TEST(PodSimE2e, PodEndsItselfAfterTheGivenFrame)
{
    TPodBench b({"--preload", "current", "--fault", "end%2"});
    ASSERT_TRUE(b.pod.Ready());
    b.link.ConnectPX2(); // version, identity, then the version again: the third goes unanswered
    EXPECT_TRUE(b.link.LinkFailed);
    ASSERT_TRUE(b.pod.WaitForEnd());
    EXPECT_TRUE(ListVirtualPorts(b.dir.path()).empty());
    const std::string out = b.pod.Stop();
    EXPECT_EQ(PodSim::Count(out, "RX "), 3) << out;
    EXPECT_NE(out.find("END"), std::string::npos) << out;
    b.link.LinkFailed = false;
    b.link.ConnectPX2();
    EXPECT_TRUE(b.link.LinkFailed);
}

// A pod in its loader gets no target command: it would leave it
// unanswered. The link stays good for the pod's own commands, and once its
// firmware runs the target commands go again.
TEST(PodSimE2e, NoTargetCommandReachesAPodInItsLoader)
{
    TPodBench b({"--preload", "none"});
    ASSERT_TRUE(b.pod.Ready());
    b.link.Timing.WaitPercent = 20;
    ASSERT_GE(b.link.FindPodPort(), 0);
    b.link.OpenCOM(b.link.FindPodPort());
    EXPECT_EQ(b.link.GetVersion().Monitor, 0);
    EXPECT_TRUE(b.link.LoaderRunning);
    uint8_t value = 0;
    EXPECT_FALSE(b.link.ReadPodReg(4, value));
    EXPECT_FALSE(b.link.LinkFailed);
    uint32_t id = 0, second = 0;
    EXPECT_TRUE(b.link.ReadID(id, second));
    // The full connect brings the firmware up; target commands work then.
    b.link.ConnectPX2();
    ASSERT_FALSE(b.link.LinkFailed);
    EXPECT_FALSE(b.link.LoaderRunning);
    EXPECT_TRUE(b.link.ReadPodReg(4, value));
    const std::string out = b.pod.Stop();
    EXPECT_EQ(b.pod.Err().find("host error"), std::string::npos) << b.pod.Err();
    EXPECT_EQ(PodSim::Count(out, "RX 3."), 1) << out;
}

TEST(PodSimE2e, BadCheckByteIsReportedByThePod)
{
    TempDir dir;
    PodSim pod(dir.path(), {"--preload", "current"});
    ASSERT_TRUE(pod.Ready());
    auto port = OpenSerialDevice(ListVirtualPorts(dir.path()).at(0).device, nullptr);
    ASSERT_TRUE(port);
    uint8_t frame[] = {4, 1, 3, 0x00}; // check byte should be F8h
    EXPECT_EQ(port->Write(frame, 4, 1000), 4);
    uint8_t b;
    EXPECT_EQ(port->Read(&b, 1, 200), -1); // no answer
    port->Close();
    pod.Stop();
    EXPECT_NE(pod.Err().find("host error: bad check byte in frame class 1 code 3"), std::string::npos) << pod.Err();
}

namespace {

orlo::test::ProcessResult Tool(const std::filesystem::path &dir, std::vector<std::string> args)
{
    setenv("ORLO_PORT_DIR", dir.c_str(), 1);
    args.insert(args.begin(), "pod");
    return orlo::test::RunProgram(ProgramPath("orlotool"), args);
}

std::string Records(const std::vector<std::pair<int, long long>> &r)
{
    std::ostringstream o;
    char line[64];
    for (size_t i = 0; i < r.size(); ++i) {
        std::snprintf(line, sizeof line, "%zu %02X %lld\n", i, r[i].first, r[i].second);
        o << line;
    }
    return o.str();
}

} // namespace

TEST(PodSimE2e, OrlotoolListConnectVersionRegisters)
{
    TempDir dir;
    PodSim pod(dir.path(), {"--kind", "S", "--serial", "00C0FFEE"});
    ASSERT_TRUE(pod.Ready());
    auto list = Tool(dir.path(), {"list"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.out.rfind(std::to_string(pod.Number()) + "\tA\tOrlo Virtual COM Port (COM", 0), 0u) << list.out;
    auto first = Tool(dir.path(), {"connect", "--wait-scale", "20"});
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(first.out.find("kind: S\nserial: 00C0FFEE\nprogrammed: firmware 592\n"), std::string::npos)
        << first.out;
    auto second = Tool(dir.path(), {"connect"});
    EXPECT_NE(second.out.find("programmed: nothing\n"), std::string::npos) << second.out;
    auto version = Tool(dir.path(), {"version"});
    EXPECT_EQ(version.out, "MVer 2 SVer 80 Monitor 1 Kind S EMU 1 Status 1\n");
    EXPECT_EQ(Tool(dir.path(), {"lareg", "write", "8", "0x43"}).exitCode, 0);
    EXPECT_EQ(Tool(dir.path(), {"lareg", "read", "8"}).out, "43\n");
    EXPECT_EQ(Tool(dir.path(), {"reg", "read", "4"}).out, "00\n");
    EXPECT_EQ(Tool(dir.path(), {"reg", "read", "x"}).exitCode, 2);
    pod.Stop();
    EXPECT_EQ(Tool(dir.path(), {"reg", "read", "4"}).exitCode, 1);
}

TEST(PodSimE2e, CaptureMatchesTheScriptedSignal)
{
    std::string ring;
    std::vector<std::pair<int, long long>> ringRecords;
    for (int i = 0; i < 1100; ++i)
        ring += (i ? "," : "") + std::to_string(i * 10) + ":" + std::to_string(i & 1);
    for (int i = 76; i < 1100; ++i)
        ringRecords.push_back({i & 1, i == 1099 ? 1 : 10});
    struct Case {
        const char *name;
        std::vector<std::string> pod, capture;
        std::string head;
        std::vector<std::pair<int, long long>> records;
    };
    std::vector<Case> cases = {
        {"level",
         {"--signal", "0:00,100:01,300:03,700:00"},
         {"--level", "03", "--level-mask", "03", "--position", "1"},
         "depth 4096 wrapped 0 done 1\nrecords 4 trigger 2\n",
         {{0, 100}, {1, 200}, {3, 400}, {0, 1}}},
        {"rising edge",
         {"--signal", "0:00,10:02,20:00,30:02,40:03"},
         {"--edge", "1", "--rising", "--position", "0"},
         "depth 4096 wrapped 0 done 1\nrecords 2 trigger 1\n",
         {{0, 10}, {2, 1}}},
        {"falling edge counted",
         {"--signal", "0:02,10:00,20:02,30:00,40:03"},
         {"--edge", "1", "--falling", "--count", "2", "--position", "1"},
         "depth 4096 wrapped 0 done 1\nrecords 5 trigger 3\n",
         {{2, 10}, {0, 10}, {2, 10}, {0, 10}, {3, 1}}},
        // Two falling edges and a count of three: the trigger never comes and
        // the capture stays armed; the read-out ends it as Stop does (the
        // forced trigger after the last change).
        {"falling edges fewer than the count",
         {"--signal", "0:02,10:00,20:02,30:00,40:03"},
         {"--edge", "1", "--falling", "--count", "3", "--position", "1"},
         "depth 4096 wrapped 0 done 0\nrecords 6 trigger 4\n",
         {{2, 10}, {0, 10}, {2, 10}, {0, 10}, {3, 0x80000}, {3, 1}}},
        {"stamp wrap",
         {"--signal", "0:00,100:01,1000100:02"},
         {"--level", "02", "--level-mask", "02", "--position", "1"},
         "depth 4096 wrapped 0 done 1\nrecords 5 trigger 3\n",
         {{0, 100}, {1, 0x80000}, {1, 1000000 - 0x80000}, {2, 0x80000}, {2, 1}}},
        {"ring wrap",
         {"--kind", "3", "--signal", ring},
         {"--edge", "0", "--rising", "--count", "540", "--position", "20"},
         "depth 1024 wrapped 1 done 1\nrecords 1024 trigger 1003\n",
         ringRecords},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> podArgs = {"--preload", "current"};
        podArgs.insert(podArgs.end(), c.pod.begin(), c.pod.end());
        PodSim pod(dir.path(), podArgs);
        ASSERT_TRUE(pod.Ready());
        std::vector<std::string> args = {"capture"};
        args.insert(args.end(), c.capture.begin(), c.capture.end());
        auto r = Tool(dir.path(), args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The port it read comes first: the pod of this case, by its number.
        const std::string port = "port: " + std::to_string(pod.Number()) + " ";
        ASSERT_EQ(r.out.rfind(port, 0), 0u) << r.out;
        EXPECT_EQ(r.out.substr(r.out.find('\n') + 1), c.head + Records(c.records));
    }
}

TEST(PodSimE2e, ExchangesFromTwoThreadsNeverInterleave)
{
    TPodBench b({"--preload", "current"});
    ASSERT_TRUE(b.pod.Ready());
    b.link.ConnectPX2();
    ASSERT_FALSE(b.link.LinkFailed);
    std::atomic<int> good{0};
    auto worker = [&] {
        for (int i = 0; i < 200; ++i) {
            uint8_t v = 1;
            if (b.link.ReadPodReg(4, v) && v == 0)
                ++good;
        }
    };
    std::thread t(worker);
    for (int i = 0; i < 200; ++i) {
        uint32_t id = 0, second = 0;
        if (b.link.ReadID(id, second) && id == 0x00012345u)
            ++good;
    }
    t.join();
    EXPECT_EQ(good, 400);
    EXPECT_FALSE(b.link.LinkFailed);
    b.pod.Stop();
    EXPECT_EQ(b.pod.Err().find("host error"), std::string::npos) << b.pod.Err();
}

TEST(PodSimE2e, FlashIsKeptBetweenRuns)
{
    TempDir dir;
    std::string flash = (dir / "flash.bin").string();
    TSystemPorts ports(dir.path(), false);
    {
        PodSim pod(dir.path(), {"--kind", "3", "--flash-file", flash});
        ASSERT_TRUE(pod.Ready());
        TPodLink link(ports, TLinkProfile::Ide(), orlo::test::SuiteLinkTiming());
        link.Timing.WaitPercent = 20;
        link.ConnectPX2();
        ASSERT_FALSE(link.LinkFailed) << link.UpdateError << "; the pod said: " << pod.Output();
        EXPECT_EQ(link.Programmed.size(), 2u);
    }
    EXPECT_EQ(std::filesystem::file_size(flash), 256u * 1024);
    PodSim again(dir.path(), {"--kind", "3", "--flash-file", flash});
    ASSERT_TRUE(again.Ready());
    TPodLink link(ports, TLinkProfile::Ide(), orlo::test::SuiteLinkTiming());
    link.ConnectPX2();
    ASSERT_FALSE(link.LinkFailed) << link.UpdateError << "; the pod said: " << again.Output();
    EXPECT_TRUE(link.Programmed.empty());
}

// The pod's own files (the kept flash, the ARM target's flash and USART
// output) take their names: a symbolic link found there is replaced, and
// the file it led to is never written.
TEST(PodSimE2e, ThePodsFilesReplaceLinksAtTheirNames)
{
    TempDir dir, outside;
    const std::filesystem::path there = outside / "there", missing = outside / "missing";
    struct Case {
        std::vector<std::string> args;
        std::filesystem::path file;
        bool dangling;
    } cases[] = {
        {{"--kind", "3", "--flash-file", (dir / "flash.bin").string()}, dir / "flash.bin", true},
        {{"--arm", "STM32F103RB", "--arm-flash", (dir / "arm.bin").string()}, dir / "arm.bin", true},
        {{"--arm", "STM32F103RB", "--arm-usart", (dir / "usart.out").string()}, dir / "usart.out", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        std::filesystem::remove(missing);
        orlo::test::WriteFileText(there, "the user's file");
        std::filesystem::create_symlink(c.dangling ? missing : there, c.file);
        {
            PodSim pod(dir.path(), c.args);
            ASSERT_TRUE(pod.Ready()) << pod.Output();
        }
        EXPECT_EQ(orlo::test::ReadFileText(there), "the user's file");
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(missing)));
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(c.file)));
    }
}

namespace {

// A pseudo-terminal opened by "another program", which holds both sides.
struct OtherTerminal {
    int master = -1, slave = -1;
    std::string device;
    OtherTerminal()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return;
        device = ptsname(master);
        slave = ::open(device.c_str(), O_RDWR | O_NOCTTY);
    }
    ~OtherTerminal()
    {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }
};

} // namespace

TEST(PodSimE2e, AKilledPodsReusedTerminalIsLeftAlone)
{
    TempDir dir;
    PodSim pod(dir.path(), {"--preload", "current"});
    ASSERT_TRUE(pod.Ready());
    int number = pod.Number();
    std::string device = pod.Device();
    pod.Kill(); // its entries stay behind
    // Another program gets the same pseudo-terminal (the lowest free one is
    // handed out; others may take some meanwhile).
    std::vector<std::unique_ptr<OtherTerminal>> terminals;
    OtherTerminal *reused = nullptr;
    for (int i = 0; i < 64 && !reused; ++i) {
        terminals.push_back(std::make_unique<OtherTerminal>());
        if (terminals.back()->device.empty())
            break;
        if (terminals.back()->device == device)
            reused = terminals.back().get();
    }
    if (!reused)
        GTEST_SKIP() << device << " was not handed out again";
    ASSERT_GE(reused->slave, 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(reused->slave, &before), 0);

    EXPECT_TRUE(ListVirtualPorts(dir.path()).empty());
    auto list = Tool(dir.path(), {"list"});
    EXPECT_EQ(list.out, "");
    auto connect = Tool(dir.path(), {"connect"});
    EXPECT_EQ(connect.exitCode, 1) << connect.out;
    // Its settings are untouched and nothing was written into it.
    termios after{};
    ASSERT_EQ(::tcgetattr(reused->slave, &after), 0);
    EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    pollfd p{reused->master, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);

    // A new pod takes the dead one's number over.
    PodSim again(dir.path(), {"--preload", "current"});
    ASSERT_TRUE(again.Ready());
    EXPECT_EQ(again.Number(), number);
    auto ports = ListVirtualPorts(dir.path());
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].device, again.Device());
}

TEST(PodSimE2e, EveryClientInTurnGetsThePort)
{
    TempDir dir;
    PodSim pod(dir.path(), {"--preload", "current"});
    ASSERT_TRUE(pod.Ready());
    std::string device = pod.Device(), error;
    auto first = OpenSerialDevice(device, &error);
    ASSERT_TRUE(first) << error;
    // Root ignores the exclusive mode: a second client is refused only for
    // an ordinary user.
    if (::geteuid() != 0) {
        EXPECT_FALSE(OpenSerialDevice(device, &error));
        EXPECT_EQ(error, device + ": port busy");
        auto busy = Tool(dir.path(), {"reg", "read", "4"});
        EXPECT_EQ(busy.exitCode, 1);
        EXPECT_NE(busy.err.find("pod: Another program holds the port " + device + " ("), std::string::npos)
            << busy.err;
        EXPECT_NE(busy.err.find(")\npod: link failed\n"), std::string::npos) << busy.err;
    }
    first->Close();
    auto second = OpenSerialDevice(device, &error);
    ASSERT_TRUE(second) << error;
    second->Close();
    for (int i = 0; i < 2; ++i) {
        auto r = Tool(dir.path(), {"reg", "read", "4"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "00\n");
    }
}

// Two pods and no window to ask in (orlotool): the first port is taken and
// stderr says so, naming both and how to take the other; ORLO_PORT takes
// the port it names, and one that names none takes none.
TEST(PodSimE2e, TwoPodsOnATerminalTheTakenPortIsSaid)
{
    TempDir dir;
    PodSim one(dir.path(), {"--preload", "current"});
    PodSim two(dir.path(), {"--preload", "current"});
    ASSERT_TRUE(one.Ready() && two.Ready());
    const int low = std::min(one.Number(), two.Number()), high = std::max(one.Number(), two.Number());
    auto name = [](int n) { return "Orlo Virtual COM Port (COM" + std::to_string(n) + ")"; };
    const std::string both = name(low) + ", " + name(high);

    unsetenv("ORLO_PORT");
    auto first = Tool(dir.path(), {"connect"});
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(first.out.find("port: " + std::to_string(low) + " "), std::string::npos) << first.out;
    EXPECT_NE(first.err.find(": took " + name(low) + ", the first of 2 (" + both +
                             "); ORLO_PORT=COMn takes another\n"),
              std::string::npos)
        << first.err;

    setenv("ORLO_PORT", ("COM" + std::to_string(high)).c_str(), 1);
    auto chosen = Tool(dir.path(), {"connect"});
    EXPECT_EQ(chosen.exitCode, 0) << chosen.err;
    EXPECT_NE(chosen.out.find("port: " + std::to_string(high) + " "), std::string::npos) << chosen.out;
    EXPECT_NE(chosen.err.find(": took " + name(high) + " (ORLO_PORT=COM" + std::to_string(high) + ")\n"),
              std::string::npos)
        << chosen.err;

    setenv("ORLO_PORT", "COM999", 1);
    auto none = Tool(dir.path(), {"version"});
    unsetenv("ORLO_PORT");
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find(": ORLO_PORT=COM999 names none of " + both + ": none taken\n"), std::string::npos)
        << none.err;
}

// Two pods on a terminal, the first held by another program (this test):
// orlotool run --pod takes the free one and runs there, and stderr names
// the held one and the one taken. With both held it takes the first and
// fails naming its holder; ORLO_PORT naming the held one takes it all the
// same.
TEST(PodSimE2e, TwoPodsOnATerminalAHeldPortIsSkipped)
{
    TempDir dir;
    // Both chips hold the monitor, which orlotool run --pod starts.
    const auto file = orlo::test::RunProgram(ProgramPath("orlotool"), {"pod", "monitor", "--chip", "42", "file"});
    ASSERT_EQ(file.exitCode, 0) << file.err;
    const std::string monitor = file.out.substr(5, file.out.find('\n') - 5);
    PodSim one(dir.path(), {"--chip", "42", "--isp", monitor, "--preload", "current"});
    PodSim two(dir.path(), {"--chip", "42", "--isp", monitor, "--preload", "current"});
    ASSERT_TRUE(one.Ready() && two.Ready());
    PodSim &low = one.Number() < two.Number() ? one : two, &high = &low == &one ? two : one;
    auto name = [](const PodSim &p) { return "Orlo Virtual COM Port (COM" + std::to_string(p.Number()) + ")"; };
    const std::filesystem::path hex = dir / "prog.hex";
    test::WriteFileText(hex, ":03000000020100FA\n:00000001FF\n");
    const std::vector<std::string> run = {"run", hex.string(), "--pod", "--chip", "42", "--step", "1"};
    setenv("ORLO_PORT_DIR", dir.path().c_str(), 1);
    unsetenv("ORLO_PORT");
    std::string error;
    auto heldLow = OpenSerialDevice(low.Device(), &error);
    ASSERT_TRUE(heldLow) << error;

    auto skipped = orlo::test::RunProgram(ProgramPath("orlotool"), run);
    EXPECT_EQ(skipped.exitCode, 0) << skipped.out << skipped.err;
    EXPECT_NE(skipped.err.find(": took " + name(high) + ", the first of 2 (" + name(low) + ", " + name(high) +
                               ") that no other program holds (another program holds " + name(low) +
                               "); ORLO_PORT=COMn takes another\n"),
              std::string::npos)
        << skipped.err;
    EXPECT_EQ(skipped.err.find("link failed"), std::string::npos) << skipped.err;
    EXPECT_NE(skipped.out.find("STOP step\nPC=0100 "), std::string::npos) << skipped.out; // LJMP 0100h

    setenv("ORLO_PORT", ("COM" + std::to_string(low.Number())).c_str(), 1);
    auto named = orlo::test::RunProgram(ProgramPath("orlotool"), run);
    unsetenv("ORLO_PORT");
    EXPECT_EQ(named.exitCode, 1) << named.out << named.err;
    EXPECT_NE(named.err.find("Another program holds the port " + low.Device() + " ("), std::string::npos)
        << named.err;

    auto heldHigh = OpenSerialDevice(high.Device(), &error);
    ASSERT_TRUE(heldHigh) << error;
    auto bothHeld = orlo::test::RunProgram(ProgramPath("orlotool"), run);
    EXPECT_EQ(bothHeld.exitCode, 1) << bothHeld.out << bothHeld.err;
    EXPECT_NE(bothHeld.err.find(": took " + name(low) + ", the first of 2 (" + name(low) + ", " + name(high) +
                                "); another program holds every one of them; ORLO_PORT=COMn takes another\n"),
              std::string::npos)
        << bothHeld.err;
    EXPECT_NE(bothHeld.err.find("Another program holds the port " + low.Device() + " ("), std::string::npos)
        << bothHeld.err;
    heldLow->Close();
    heldHigh->Close();
}

// The pod's port held by another program (this test): orlotool run --pod
// and orlotool pod both name the holder, as the IDE does.
TEST(PodSimE2e, APortHeldByAnotherProgramIsNamedWithItsHolder)
{
    TempDir dir;
    PodSim pod(dir.path(), {"--chip", "42", "--preload", "current"});
    ASSERT_TRUE(pod.Ready());
    std::string error;
    auto held = OpenSerialDevice(pod.Device(), &error);
    ASSERT_TRUE(held) << error;
    const std::filesystem::path hex = dir / "prog.hex";
    test::WriteFileText(hex, ":03000000020100FA\n:00000001FF\n");
    const std::string holder = "Another program holds the port " + pod.Device() + " (";
    const std::string process = ", process " + std::to_string(::getpid()) + ")\n";
    struct Case {
        std::vector<std::string> args;
        std::string who;
    };
    const Case cases[] = {
        {{"run", hex.string(), "--pod", "--chip", "42", "--step", "1"}, "orlotool run"},
        {{"pod", "version"}, "pod"},
    };
    setenv("ORLO_PORT_DIR", dir.path().c_str(), 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.who);
        auto r = orlo::test::RunProgram(ProgramPath("orlotool"), c.args);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        const size_t at = r.err.find(c.who + ": " + holder);
        EXPECT_NE(at, std::string::npos) << r.err;
        EXPECT_NE(r.err.find(process, at), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.who + ": link failed\n"), std::string::npos) << r.err;
    }
    held->Close();
}

// The link's end-to-end tests again as an ordinary user: root ignores the
// terminal's exclusive mode and would hide what such a user meets.
TEST(PodSimE2e, AsAnOrdinaryUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "not root: this run already is the ordinary user's";
    if (!orlo::test::HaveProgram("setpriv"))
        GTEST_SKIP() << "setpriv is missing: cannot drop to an ordinary user";
    const passwd *nobody = ::getpwnam("nobody");
    ASSERT_TRUE(nobody);
    // The build tree and the temporary folder (TMPDIR) may lie where that
    // user cannot go (a root's home, a folder of root's only): the user's home,
    // which is also its temporary folder, and a copy of the test and of the
    // programs it runs are in the system's shared temporary folder.
    TempDir shared("/tmp");
    std::filesystem::permissions(shared.path(), std::filesystem::perms(0755));
    const std::filesystem::path home = shared / "home", stage = shared / "stage";
    std::filesystem::create_directory(home);
    ASSERT_EQ(::chown(home.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    std::filesystem::create_directories(stage / "bin");
    for (std::string program : {"orlo-podsim", "orlotool"})
        std::filesystem::copy_file(ProgramPath(program), stage / "bin" / program);
    std::filesystem::copy_file("/proc/self/exe", stage / "bin" / "link_e2e_test");
    for (const auto &p : {stage, stage / "bin"})
        std::filesystem::permissions(p, std::filesystem::perms(0755));
    auto r = orlo::test::RunProgram(
        "setpriv", {"--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid),
                    "--clear-groups", "--", "env", "-C", home.string(), "HOME=" + home.string(),
                    "TMPDIR=" + home.string(), "ORLO_BINARY_DIR=" + stage.string(), "XDG_RUNTIME_DIR=",
                    "XDG_STATE_HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=",
                    (stage / "bin" / "link_e2e_test").string(),
                    "--gtest_filter=PodSimE2e.*:-PodSimE2e.AsAnOrdinaryUser"},
        {}, 600000);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ]"), std::string::npos) << r.out;
}
