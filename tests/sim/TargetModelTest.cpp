// The read/write layer over the target images: change marking, fetches and
// sends through the pod side, and prefetch.
#include "mcs51/MemoryImages.h"
#include "sim51/TargetModel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using orlo::TMemoryImages;
using orlo::TTargetModel;

// A pod side that records what the model asks of it.
struct FakeAccess : orlo::ITargetAccess {
    TMemoryImages *images = nullptr;
    bool running = false;
    std::vector<uint8_t> sfrReads;
    std::vector<std::pair<uint8_t, uint8_t>> sfrWrites;
    std::vector<std::pair<uint16_t, uint32_t>> uploads, downloads;
    uint8_t sfrValue = 0x42;

    bool TargetRunning() const override { return running; }
    void ReadSfr(uint8_t a) override
    {
        sfrReads.push_back(a);
        images->DataImage[a] = sfrValue;
    }
    void WriteSfr(uint8_t a, uint8_t v) override { sfrWrites.emplace_back(a, v); }
    void UploadXData(uint16_t start, uint32_t count) override { uploads.emplace_back(start, count); }
    void DownloadXData(uint16_t start, uint32_t count) override { downloads.emplace_back(start, count); }
};

struct PodModel {
    TMemoryImages m;
    FakeAccess access;
    TTargetModel model{m, &access};
    PodModel() { access.images = &m; }
    // A stop: what the run control does before a request and the halt read after it.
    void Stop() { m.BeginMemoryRefresh(); }
};

TEST(TargetModel, ChangeMarking)
{
    PodModel p;
    p.m.DataImage[0x30] = 1;
    p.model.ValueChanged = 0;
    EXPECT_EQ(p.model.ReadData(0x30), 1);
    EXPECT_EQ(p.model.ValueChanged, 0); // the first read is never a change

    p.Stop();
    p.m.DataImage[0x30] = 2;
    EXPECT_EQ(p.model.ReadData(0x30), 2);
    EXPECT_EQ(p.model.ValueChanged, 1);
    EXPECT_EQ(p.model.LastPrevValue, 1u);

    p.Stop();
    p.model.ValueChanged = 0;
    p.model.WriteData(0x31, 9); // a write makes the next read report a change
    EXPECT_EQ(p.model.ReadData(0x31), 9);
    EXPECT_EQ(p.model.ValueChanged, 1);
}

TEST(TargetModel, ReadBitReportsOnlyItsOwnBit)
{
    PodModel p;
    p.m.DataImage[0x21] = 0x01;
    p.model.ReadData(0x21);
    p.Stop();
    p.m.DataImage[0x21] = 0x03; // bit 09h changed, bit 08h did not
    p.model.ValueChanged = 0;
    EXPECT_EQ(p.model.ReadBit(0x08), 1);
    EXPECT_EQ(p.model.ValueChanged, 0);
    EXPECT_EQ(p.model.ReadBit(0x09), 1);
    EXPECT_EQ(p.model.ValueChanged, 1);
    p.model.ValueChanged = 0;
    EXPECT_EQ(p.model.ReadSfrBit(0xE0), 0);
    EXPECT_EQ(p.model.ValueChanged, 0);
}

TEST(TargetModel, SfrFetchedOncePerStop)
{
    PodModel p;
    p.Stop();
    EXPECT_EQ(p.model.ReadData(0x90), 0x42);
    EXPECT_EQ(p.model.ReadData(0x90), 0x42);
    EXPECT_EQ(p.access.sfrReads.size(), 1u);
    p.model.ReadData(0x30); // internal RAM comes with the halt read
    EXPECT_EQ(p.access.sfrReads.size(), 1u);
    p.Stop();
    p.model.ReadData(0x90);
    EXPECT_EQ(p.access.sfrReads.size(), 2u);
}

TEST(TargetModel, WhileRunningTheImageIsShownAsItIs)
{
    PodModel p;
    p.Stop();
    p.access.running = true;
    p.m.DataImage[0x90] = 0x17;
    EXPECT_EQ(p.model.ReadData(0x90), 0x17);
    EXPECT_TRUE(p.access.sfrReads.empty());
    EXPECT_EQ(p.m.DataValid[0x90], 0);
    p.model.PrefetchXData(0x100);
    EXPECT_TRUE(p.access.uploads.empty());

    // XDATA transfers nothing: reads show the image as it was at the last
    // stop, writes stay in the image.
    p.m.XDataImage[0x200] = 0x5A;
    EXPECT_EQ(p.model.ReadXData(0x200), 0x5A);
    p.model.WriteXData(0x201, 0x66);
    EXPECT_EQ(p.m.XDataImage[0x201], 0x66);
    EXPECT_TRUE(p.access.uploads.empty());
    EXPECT_TRUE(p.access.downloads.empty());

    // A byte shown during the run is still fetched at its first read after
    // the stop, not taken for the current value.
    p.access.running = false;
    p.model.ReadXData(0x200);
    EXPECT_EQ(p.access.uploads, (std::vector<std::pair<uint16_t, uint32_t>>{{0x200, 1}}));
}

TEST(TargetModel, WritersSendWhatReachesTheTargetAtOnce)
{
    PodModel p;
    p.model.WriteData(0x90, 0x12);
    p.model.WriteData(0x30, 0x34); // internal RAM goes back at the next resume
    p.model.WriteIData(0x90, 0x56);
    p.model.WriteXData(0x1234, 0x78);
    p.model.WriteCode(0x0100, 0x9A);
    ASSERT_EQ(p.access.sfrWrites.size(), 1u);
    EXPECT_EQ(p.access.sfrWrites[0], (std::pair<uint8_t, uint8_t>{0x90, 0x12}));
    ASSERT_EQ(p.access.downloads.size(), 1u);
    EXPECT_EQ(p.access.downloads[0], (std::pair<uint16_t, uint32_t>{0x1234, 1}));
    EXPECT_EQ(p.m.UpperIData[0x90], 0x56);
    EXPECT_EQ(p.m.DataImage[0x90], 0x12);
    EXPECT_EQ(p.m.CodeImage[0x100], 0x9A);

    p.model.WriteBit(0x97, true); // P1.7
    EXPECT_EQ(p.m.DataImage[0x90], 0x92);
    p.model.StoreIData(0x91, 1);
    EXPECT_EQ(p.m.UpperIData[0x91], 1);
    EXPECT_EQ(p.access.sfrWrites.size(), 2u);
}

TEST(TargetModel, PrefetchStopsAtTheTopOfXdata)
{
    const struct {
        uint16_t at;
        uint32_t count;
    } cases[] = {{0xFF90, 112}, {0xFFFF, 1}, {0x1000, 128}};
    for (const auto &c : cases) {
        PodModel p;
        p.Stop();
        p.model.PrefetchXData(c.at);
        ASSERT_EQ(p.access.uploads.size(), 1u);
        EXPECT_EQ(p.access.uploads[0], (std::pair<uint16_t, uint32_t>{c.at, c.count}));
        EXPECT_EQ(p.m.XDataValid[c.at + c.count - 1], 1);
        p.model.PrefetchXData(c.at); // now valid: nothing more
        EXPECT_EQ(p.access.uploads.size(), 1u);
    }
    PodModel p;
    p.model.PrefetchCode(0x2000); // code is never read back
    EXPECT_TRUE(p.access.uploads.empty());
    EXPECT_EQ(p.m.CodeValid[0x207F], 1);
}

TEST(TargetModel, SimulatorModeFetchesNothing)
{
    PodModel p;
    p.model.SetAccess(nullptr); // the simulator selected
    p.Stop();
    p.m.DataImage[0x90] = 0x33;
    p.m.XDataImage[0x10] = 0x44;
    EXPECT_EQ(p.model.ReadData(0x90), 0x33);
    EXPECT_EQ(p.model.ReadXData(0x10), 0x44);
    p.model.WriteXData(0x10, 0x45);
    p.model.WriteData(0x90, 0x46);
    p.model.PrefetchXData(0x2000);
    EXPECT_EQ(p.model.ReadXData(0x10), 0x45);
    EXPECT_TRUE(p.access.sfrReads.empty());
    EXPECT_TRUE(p.access.sfrWrites.empty());
    EXPECT_TRUE(p.access.uploads.empty());
    EXPECT_TRUE(p.access.downloads.empty());
}

} // namespace
