// Flash programming of the ARM driver in process against the simulated pod
// and its Cortex-M target with the flash controller: the regions from the
// host's download list, the download through our fixture algorithms (with
// srec_cmp as the judge of the flash), the failing and the stuck algorithm,
// and software breakpoints planted in flash through the algorithm.
#include "driverarm/ArmPod.h"
#include "driverarm/ArmTestSupport.h"
#include "driverarm/VskArmDriver.h"
#include "driverarm/flash/ArmFlash.h"
#include "support/TestSupport.h"
#include "support/SuiteLinkTiming.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

using namespace orlo;
using namespace orlo::driver;

namespace {

constexpr uint32_t FlashBase = 0x08000000;

// The host: its download list, output window, progress bar and the
// notifications in the order they came.
struct THost {
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> Ranges;
    std::vector<std::array<THostSlot, lrSlots>> Nodes;
    std::vector<std::string> Events;
    std::vector<std::pair<uint32_t, std::string>> Boxes;
    std::vector<int> Positions;
    void Build()
    {
        uint64_t total = 0;
        for (auto &r : Ranges)
            total += r.second.size();
        Nodes.clear();
        for (auto &r : Ranges)
            Nodes.push_back({r.first, r.second.size(), reinterpret_cast<THostSlot>(r.second.data()), THostSlot(total)});
    }
    std::vector<std::string> Output() const
    {
        std::vector<std::string> out;
        for (auto &e : Events)
            if (e.rfind("out:", 0) == 0)
                out.push_back(e.substr(4));
        return out;
    }
};
THost *host = nullptr;

void *Callback(uint32_t code, void *argument)
{
    if (code == hcNextLoadRange) {
        auto &n = host->Nodes;
        if (!argument)
            return n.empty() ? nullptr : n[0].data();
        for (size_t i = 0; i < n.size(); ++i)
            if (n[i].data() == argument)
                return i + 1 < n.size() ? n[i + 1].data() : nullptr;
        return nullptr;
    }
    if (code == hcProgress) {
        auto *p = static_cast<THostSlot *>(argument);
        if (p[hpJob] == hpSetPosition)
            host->Positions.push_back(int(p[hpPosition]));
        else if (p[hpJob] == hpStart)
            host->Events.push_back("progress:" + std::string(reinterpret_cast<const char *>(p[hpLabel])));
    }
    return nullptr;
}
void Post(void *, uint32_t, uintptr_t w, intptr_t) { host->Events.push_back(w == hnShutdown ? "shutdown" : "post"); }
intptr_t Send(void *, uint32_t, uintptr_t w, intptr_t l)
{
    if (w == hnOutputText)
        host->Events.push_back("out:" + std::string(reinterpret_cast<const char *>(l)));
    return 0;
}
uint32_t Sink(void *, uint32_t number, const char *text)
{
    host->Boxes.push_back({number, text});
    return 1;
}

class FlashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = &h;
        TDriverFrame::SetMessageSink(&Sink, nullptr);
        d.HostWindow = &window;
        d.Callback = &Callback;
        auto &s = d.Flash->Settings;
        s.AlgorithmFolder = test::Fixture("flm").string();
        s.AlgorithmList[0] = {"", "ORLOTEST.FLM", 1, FlashBase, 0x10000, 0};
        program = test::ArmImage("counter");
        ASSERT_FALSE(program.empty()) << "the counter program is not built";
    }
    void TearDown() override
    {
        TDriverFrame::SetMessageSink(nullptr, nullptr);
        host = nullptr;
    }
    void Connect()
    {
        h.Build();
        ASSERT_EQ(d.ConnectSession(), 0u);
    }
    // Flash as a programmer left it: bytes that are neither empty nor the
    // program's.
    void Junk(uint32_t size = 0x10000) { ASSERT_TRUE(pod.chip.PreloadFlash(0, std::vector<uint8_t>(size, 0x5A))); }
    std::vector<uint8_t> Flash(uint32_t size = 0x10000) const
    {
        auto &f = pod.chip.FlashImage();
        return {f.begin(), f.begin() + size};
    }
    uint32_t Access(uint32_t code, uint32_t address, std::vector<uint8_t> &bytes)
    {
        THostSlot rec[arSlots] = {address, 0};
        return d.AG_MemAcc(code, bytes.data(), rec, uint32_t(bytes.size()));
    }
    THost h;
    test::TArmPod pod;
    TVskArmDriver d{&pod.ports, orlo::test::SuiteLinkTiming()};
    THostWindow window{nullptr, &Post, &Send};
    std::vector<uint8_t> program;
};

} // namespace

TEST_F(FlashTest, RegionsFromTheDownloadList)
{
    struct TCase {
        const char *Name;
        std::vector<std::pair<uint32_t, uint32_t>> Regions; // start, size
        std::vector<std::pair<uint32_t, uint32_t>> Ranges;  // start, length
        int Error;
        uint32_t Address;
    };
    const TCase cases[] = {
        {"overlap at the second start", {{0x08000000, 0x20000}, {0x08010000, 0x10000}}, {}, 1, 0x08010000},
        {"a region inside another", {{0x08000000, 0x20000}, {0x08004000, 0x1000}}, {}, 1, 0x08004000},
        {"the first inside the second", {{0x08004000, 0x1000}, {0x08000000, 0x20000}}, {}, 1, 0x08004000},
        {"a byte beyond every region", {{0x08000000, 0x100}}, {{0x080000F0, 0x20}}, 2, 0x08000100},
        {"split at the region end", {{0x08000000, 0x100}, {0x08000100, 0x100}}, {{0x080000F0, 0x20}}, 0, 0},
        {"a size of 0 holds nothing", {{0x08000000, 0}}, {{0x08000000, 4}}, 2, 0x08000000},
        {"an end past the address space", {{0xFFFFFF00, 0x1000}}, {{0xFFFFFFF0, 0x10}}, 0, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        auto &s = d.Flash->Settings;
        s.AlgorithmList = {};
        for (size_t i = 0; i < c.Regions.size(); ++i)
            s.AlgorithmList[i] = {"", "ORLOTEST.FLM", 1, c.Regions[i].first, c.Regions[i].second, 0};
        h.Ranges.clear();
        for (auto &r : c.Ranges)
            h.Ranges.push_back({r.first, std::vector<uint8_t>(r.second, 0x11)});
        h.Build();
        h.Boxes.clear();
        d.Flash->FlashPrepareFailed = true;
        EXPECT_EQ(d.Flash->PrepareFlashRegions(), c.Error);
        EXPECT_EQ(d.Flash->FlashPrepareFailed, c.Error != 0);
        if (c.Error) {
            char address[16];
            std::snprintf(address, sizeof address, "0x%08X", c.Address);
            ASSERT_EQ(h.Boxes.size(), 1u);
            EXPECT_EQ(h.Boxes[0].first, c.Error == 1 ? 160u : 161u);
            EXPECT_NE(h.Boxes[0].second.find(address), std::string::npos) << h.Boxes[0].second;
        } else {
            EXPECT_TRUE(h.Boxes.empty());
        }
    }
    // The split range: 16 bytes in each region.
    auto &r = d.Flash->FlashRegions;
    EXPECT_EQ(r[0].RegionEnd, 0xFFFFFFFFu);
    EXPECT_EQ(std::count(r[0].WrittenMap.begin(), r[0].WrittenMap.end(), 1), 16);
}

TEST_F(FlashTest, DownloadProgramsTheFlashThroughTheAlgorithm)
{
    Junk();
    h.Ranges = {{FlashBase, program}};
    auto &s = d.Flash->Settings;
    s.F = 0x17; // full chip, program, verify
    Connect();
    EXPECT_EQ(d.AG_Init(0x0314, nullptr), 0u);
    auto out = h.Output();
    ASSERT_EQ(out.size(), 3u) << (out.empty() ? "" : out[0]);
    EXPECT_EQ(out[0], "Flash Erase Done.\r\n");
    EXPECT_EQ(out[1], "Flash Write Done: " + std::to_string(program.size()) + " bytes programmed.\r\n");
    EXPECT_EQ(out[2], "Flash Verify Done: " + std::to_string(program.size()) + " bytes verified.\r\n");
    EXPECT_EQ(h.Positions.back(), 100);
    EXPECT_TRUE(h.Boxes.empty()) << h.Boxes[0].second;
    EXPECT_FALSE(d.Link.LinkFailed);
    EXPECT_TRUE(pod.chip.FlashControl().Locked()); // UnInit locked it again

    // The flash against the program's HEX, the bytes around it erased.
    test::TempDir dir;
    auto image = Flash();
    std::ofstream(dir / "flash.bin", std::ios::binary).write(reinterpret_cast<const char *>(image.data()), long(image.size()));
    auto r = test::RunProgram("srec_cmp", {test::ArmProgram("counter", "hex").string(), "-intel", "-fill", "0xFF",
                                           "0x08000000", "0x08010000", (dir / "flash.bin").string(), "-binary",
                                           "-offset", "0x08000000"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(pod.complaints.empty()) << pod.complaints[0];
}

TEST_F(FlashTest, SectorEraseLeavesTheOtherSectorsAndFillsThePageWithTheEmptyValue)
{
    Junk();
    // Four bytes in the middle of the second sector.
    h.Ranges = {{FlashBase + 0x402, {1, 2, 3, 4}}};
    d.Flash->Settings.F = 0x03; // erase sectors, program
    Connect();
    EXPECT_EQ(d.AG_Init(0x0314, nullptr), 0u);
    auto image = Flash(0x1000);
    EXPECT_EQ(image[0x3FF], 0x5A);
    EXPECT_EQ(image[0x400], 0xFF);
    EXPECT_EQ(image[0x401], 0xFF);
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 0x402, image.begin() + 0x406), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(image[0x406], 0xFF);
    EXPECT_EQ(image[0x7FF], 0xFF);
    EXPECT_EQ(image[0x800], 0x5A);
}

TEST_F(FlashTest, VerifyNamesTheFirstDifferingByteNotItsPiece)
{
    // Nothing programmed: the blank flash differs at the third byte.
    h.Ranges = {{FlashBase + 5, {0xFF, 0xFF, 0x12, 0x34}}};
    d.Flash->Settings.F = 0x04;
    Connect();
    EXPECT_EQ(d.AG_Init(0x0314, nullptr), 1u);
    ASSERT_FALSE(h.Output().empty());
    EXPECT_EQ(h.Output().back(), "*** Error: Flash Verify Failed at 0x08000007");
}

TEST_F(FlashTest, TheLastByteOfARegionInAPageOfItsOwnIsProgrammed)
{
    // A region of one page and one byte, with data in both.
    d.Flash->Settings.AlgorithmList[0].Size = 0x401;
    h.Ranges = {{FlashBase, {0x11, 0x22, 0x33, 0x44}}, {FlashBase + 0x400, {0x55}}};
    d.Flash->Settings.F = 0x06;
    Connect();
    EXPECT_EQ(d.AG_Init(0x0314, nullptr), 0u);
    EXPECT_EQ(pod.chip.FlashImage()[0x400], 0x55);
    EXPECT_EQ(h.Output().back(), "Flash Verify Done: 5 bytes verified.\r\n");
}

TEST_F(FlashTest, EraseFallsBackToTheFunctionsTheAlgorithmHas)
{
    struct TCase {
        const char *Algorithm;
        uint32_t F;
        uint32_t Result;
        uint8_t FarSector; // a sector without program bytes after the erase
    } cases[] = {
        // One after the other in one target: each algorithm runs from the
        // RAM the one before ran from.
        {"ORLOTEST.FLM", 0x03, 0, 0x5A},    // sector erase: only the program's sector
        {"ORLOCHIP.FLM", 0x03, 0, 0xFF},    // no EraseSector: the whole chip
        {"ORLOCHIP.FLM", 0x13, 0, 0xFF},    // full chip
        {"ORLONOERASE.FLM", 0x03, 1, 0x5A}, // neither: the erase fails
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.Algorithm) + " F=" + std::to_string(c.F));
        Junk();
        h = {};
        h.Ranges = {{FlashBase, program}};
        d.Flash->Settings.AlgorithmList[0].FileName = c.Algorithm;
        d.Flash->Settings.F = c.F;
        Connect();
        EXPECT_EQ(d.AG_Init(0x0314, nullptr), c.Result)
            << ::testing::PrintToString(h.Events) << ::testing::PrintToString(h.Boxes);
        EXPECT_EQ(pod.chip.FlashImage()[0x800], c.FarSector);
        if (c.Result) {
            EXPECT_EQ(h.Output().back(), "*** Error: Flash Erase failed.");
            ASSERT_FALSE(h.Boxes.empty());
            EXPECT_EQ(h.Boxes[0].first, 159u);
        } else {
            EXPECT_EQ(Flash(uint32_t(program.size())), program);
        }
    }
}

TEST_F(FlashTest, AWriteThatBypassesTheAlgorithmLeavesTheFlash)
{
    Connect();
    uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_TRUE(d.WriteMemoryBlock(FlashBase, bytes, 4));
    EXPECT_EQ(Flash(4), (std::vector<uint8_t>(4, 0xFF)));
    ASSERT_EQ(pod.complaints.size(), 1u);
    EXPECT_NE(pod.complaints[0].find("bypasses the flash controller"), std::string::npos);
}

TEST_F(FlashTest, TheAlgorithmCannotProgramWithoutItsUnlock)
{
    Connect();
    auto &f = *d.Flash;
    ASSERT_EQ(f.LoadAlgorithm(f.Settings.AlgorithmList[0]), 0);
    ASSERT_TRUE(f.LoadAlgorithmToRam());
    uint32_t buffer = f.Settings.AlgorithmRamStart + f.Algorithm.AlgorithmLayout.BufferOffset;
    std::vector<uint8_t> page(0x400, 0x00);
    ASSERT_TRUE(d.WriteMemoryBlock(buffer, page.data(), 52));
    // ProgramPage without Init: the controller is locked, the store sets
    // its error bit, and the algorithm returns 1.
    EXPECT_EQ(f.AlgoProgramPage(FlashBase, 0x400, buffer), 1);
    EXPECT_EQ(Flash(0x400), std::vector<uint8_t>(0x400, 0xFF));
    EXPECT_TRUE(pod.chip.Halted());
}

TEST_F(FlashTest, AFailingPageIsReportedInTheOutputBeforeTheShutdown)
{
    std::vector<uint8_t> two(0x800, 0x33);
    h.Ranges = {{FlashBase, two}};
    d.Flash->Settings.AlgorithmList[0].FileName = "ORLOFAIL.FLM";
    Connect();
    EXPECT_EQ(d.AG_Init(0x0314, nullptr), 1u);
    auto it = std::find(h.Events.begin(), h.Events.end(), "out:*** Error: Flash Write Failed at 0x08000400");
    ASSERT_NE(it, h.Events.end()) << ::testing::PrintToString(h.Events);
    EXPECT_NE(std::find(it, h.Events.end(), "shutdown"), h.Events.end());
    EXPECT_EQ(std::find(h.Events.begin(), it, "shutdown"), it);
    EXPECT_TRUE(d.DriverFatal);
    // The first page went in, the failing one did not.
    auto image = Flash(0x800);
    EXPECT_EQ(image[0x3FF], 0x33);
    EXPECT_EQ(image[0x400], 0xFF);
}

TEST_F(FlashTest, AnAlgorithmThatNeverReturnsIsHaltedAfterItsPolls)
{
    h.Ranges = {{FlashBase, program}};
    d.Flash->Settings.AlgorithmList[0].FileName = "ORLOSTUCK.FLM";
    d.Flash->Settings.F = 0x02;
    Connect();
    pod.ports.written.clear();
    EXPECT_EQ(d.AG_Init(0x0314, nullptr), 1u);
    // Init returns; ProgramPage polls toProg (100) times, then the core is
    // halted between two status reads.
    const uint32_t toProg = d.Flash->Algorithm.FlashDeviceInfo.toProg;
    ASSERT_EQ(toProg, 100u);
    EXPECT_EQ(pod.Sent(87).size(), 1u);
    // After ProgramPage's call registers: its polls and the two status reads
    // around the halt.
    auto &w = pod.ports.written;
    auto isCode = [](uint8_t code) {
        return [code](const std::vector<uint8_t> &f) { return f.size() >= 3 && f[1] == 3 && f[2] == code; };
    };
    auto call = std::find_if(w.rbegin(), w.rend(), isCode(71)).base();
    auto halt = std::find_if(call, w.end(), isCode(87));
    ASSERT_NE(halt, w.end());
    EXPECT_EQ(std::count_if(call, halt, isCode(86)), long(toProg) + 1);
    EXPECT_EQ(std::count_if(halt, w.end(), isCode(86)), 1);
    EXPECT_TRUE(pod.chip.Halted());
    auto out = h.Output();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "*** Error: Flash Write Failed at 0x08000000");
    EXPECT_TRUE(d.Link.LinkFailed);
}

TEST_F(FlashTest, AnAlgorithmThatDoesNotLoadIsReportedWithItsPath)
{
    h.Ranges = {{FlashBase, program}};
    d.Flash->Settings.AlgorithmList[0].FileName = "MISSING.FLM";
    Connect();
    EXPECT_EQ(d.AG_Init(0x0314, nullptr), 1u);
    ASSERT_FALSE(h.Boxes.empty());
    EXPECT_EQ(h.Boxes[0].first, 166u);
    EXPECT_NE(h.Boxes[0].second.find("Algorithm file error: "), std::string::npos);
    EXPECT_NE(h.Boxes[0].second.find("/MISSING.FLM"), std::string::npos);
    EXPECT_EQ(h.Output().back(), "*** Error: Flash Erase failed.");
    EXPECT_EQ(Flash(4), (std::vector<uint8_t>(4, 0xFF))); // the target untouched
}

TEST_F(FlashTest, BreakpointsBeyondTheComparatorsArePlantedInFlash)
{
    h.Ranges = {{FlashBase, program}};
    d.OptionBits |= ArmOptSoftwareBP;
    Connect();
    ASSERT_EQ(d.AG_Init(0x0314, nullptr), 0u);
    const auto programmed = Flash();
    auto sym = test::ArmSymbols("counter");
    ASSERT_EQ(d.AG_Init(0x040D, nullptr), 0u); // reset from the new vector table

    // Six comparators for code that never runs, the seventh breakpoint on
    // the loop becomes a BKPT in flash.
    d.BreakAddrList.clear();
    for (uint32_t i = 0; i < 6; ++i)
        d.BreakAddrList.push_back(FlashBase + 0x8000 + 8 * i);
    const uint32_t at = sym.at("after_add");
    d.BreakAddrList.push_back(at);
    d.InstallBreakpoints(sym.at("reset_handler"), false);
    ASSERT_FALSE(d.Link.LinkFailed);
    ASSERT_EQ(d.PatchList.size(), 1u);
    const size_t k = at - FlashBase;
    EXPECT_EQ(pod.chip.FlashImage()[k], 0x00);
    EXPECT_EQ(pod.chip.FlashImage()[k + 1], 0xBE);
    EXPECT_EQ(d.PatchList[0].Replaced, uint16_t(programmed[k] | programmed[k + 1] << 8));

    d.WriteCoreRegisters(1);
    d.RunCore(0);
    ASSERT_TRUE(test::WaitUntil([&] { return (d.ReadDebugStatus() & (1u << 17)) != 0; }));
    d.ReadCoreRegisters(1);
    EXPECT_EQ(d.RegisterMirror[15], at);
    EXPECT_EQ(d.RegisterMirror[0], 1u); // one adds before the breakpoint

    // The host sees the program's halfword.
    d.InvalidateMemoryCache();
    std::vector<uint8_t> two(2);
    EXPECT_EQ(Access(1, at, two), 0u);
    EXPECT_EQ(two, (std::vector<uint8_t>{programmed[k], programmed[k + 1]}));

    // The session end restores the flash byte for byte.
    d.AG_Init(0x040C, nullptr);
    EXPECT_EQ(Flash(), programmed);
    EXPECT_TRUE(pod.complaints.empty()) << pod.complaints[0];
}

TEST_F(FlashTest, WithoutSoftwareBreakpointsTheFlashIsLeftAndTheIgnoreMessageShown)
{
    h.Ranges = {{FlashBase, program}};
    Connect();
    ASSERT_EQ(d.AG_Init(0x0314, nullptr), 0u);
    const auto programmed = Flash();
    d.BreakAddrList.clear();
    for (uint32_t i = 0; i < 7; ++i)
        d.BreakAddrList.push_back(FlashBase + 0x8000 + 8 * i);
    h.Boxes.clear();
    d.InstallBreakpoints(0, false);
    ASSERT_EQ(h.Boxes.size(), 1u);
    EXPECT_EQ(h.Boxes[0].first, 191u);
    EXPECT_NE(h.Boxes[0].second.find("Ignore:  0x08008030"), std::string::npos) << h.Boxes[0].second;
    EXPECT_EQ(Flash(), programmed);
    // Shown once: the next run keeps the same breakpoints without a box.
    d.InstallBreakpoints(0, false);
    EXPECT_EQ(h.Boxes.size(), 1u);
}

TEST_F(FlashTest, TheAnalysersPollIsHeldWhileBreakpointsAreProgrammedIntoFlash)
{
    h.Ranges = {{FlashBase, program}};
    d.OptionBits |= ArmOptSoftwareBP;
    Connect();
    ASSERT_EQ(d.AG_Init(0x0314, nullptr), 0u);
    ASSERT_EQ(d.AG_Init(0x040D, nullptr), 0u);
    ASSERT_TRUE(d.PollAllowed); // from the first reset on
    // The permission as the re-programming's progress bar starts.
    static TVskArmDriver *driver;
    static std::vector<bool> pollAtStart;
    driver = &d;
    pollAtStart.clear();
    d.Callback = [](uint32_t code, void *argument) -> void * {
        if (code == hcProgress && static_cast<THostSlot *>(argument)[hpJob] == hpStart)
            pollAtStart.push_back(driver->PollAllowed);
        return Callback(code, argument);
    };
    d.BreakAddrList.clear();
    for (uint32_t i = 0; i < 6; ++i)
        d.BreakAddrList.push_back(FlashBase + 0x8000 + 8 * i);
    d.BreakAddrList.push_back(test::ArmSymbols("counter").at("after_add"));
    d.InstallBreakpoints(0, false);
    ASSERT_EQ(d.PatchList.size(), 1u);
    EXPECT_EQ(pollAtStart, std::vector<bool>{false});
    EXPECT_TRUE(d.PollAllowed); // given back afterwards
    d.AG_Init(0x040C, nullptr);
}

TEST_F(FlashTest, TheRamUnderALargeAlgorithmAreaIsGivenBackAfterAFlashBreakpoint)
{
    // The pod saves at most 64 KB of RAM around the re-programming; an
    // algorithm area of 128 KB must not leave the algorithm's stack in the
    // part that is not saved.
    h.Ranges = {{FlashBase, program}};
    d.OptionBits |= ArmOptSoftwareBP;
    d.Options.AlgorithmRamStart = 0x20000000;
    d.Options.AlgorithmRamSize = 0x20000;
    Connect();
    ASSERT_EQ(d.AG_Init(0x0314, nullptr), 0u);
    ASSERT_EQ(d.AG_Init(0x040D, nullptr), 0u);
    std::vector<uint8_t> user(0x20000);
    for (size_t i = 0; i < user.size(); ++i)
        user[i] = uint8_t(i * 7 + 3);
    ASSERT_TRUE(pod.chip.WriteMemory(0x20000000, user.data(), uint32_t(user.size())));
    d.BreakAddrList.clear();
    for (uint32_t i = 0; i < 6; ++i)
        d.BreakAddrList.push_back(FlashBase + 0x8000 + 8 * i);
    d.BreakAddrList.push_back(test::ArmSymbols("counter").at("after_add"));
    d.InstallBreakpoints(0, false);
    ASSERT_EQ(d.PatchList.size(), 1u);
    ASSERT_FALSE(d.Link.LinkFailed);
    std::vector<uint8_t> after(user.size());
    ASSERT_TRUE(pod.chip.ReadMemory(0x20000000, after.data(), uint32_t(after.size())));
    const auto first = std::mismatch(user.begin(), user.end(), after.begin());
    EXPECT_TRUE(first.first == user.end()) << "RAM changed at 0x" << std::hex << 0x20000000 + (first.first - user.begin());
    EXPECT_EQ(d.Options.AlgorithmRamSize, 0x20000u); // the setting itself stays
    d.AG_Init(0x040C, nullptr);
}
