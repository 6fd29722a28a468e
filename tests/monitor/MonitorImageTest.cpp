#include "link/monitor/MonitorImage.h"
#include "podproto/ChipModels.h"
#include "podproto/HaltRecord.h"

#include "common/Platform.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <utility>
#include <set>

using namespace orlo;
namespace fs = std::filesystem;

namespace {

TProjectSettings Project(int chip, int pod, uint8_t pin, bool useInt = true, bool enableInt = true,
                         uint8_t crystal = 3)
{
    TProjectSettings s;
    s.ChipIndex = chip;
    s.PodIndex = pod;
    s.PinSelect = pin;
    s.UseInt = useInt;
    s.EnableInt = enableInt;
    s.CrystalIndex = crystal;
    return s;
}

TMonitorRecordFields Fields(int chip)
{
    TMonitorRecordFields f;
    std::string error;
    EXPECT_TRUE(ParseMonitorRecord(MonitorRecordOf(chip), f, &error)) << error;
    return f;
}

// A small record made by hand: code at F000h-F01Fh, two pin sites, one
// vector-less site besides MonitorStart, two entries, a map with a read and
// write stub for 80h and a write stub only for 90h.
TMonitorRecord SyntheticRecord()
{
    std::vector<uint8_t> r = {0xF0, 0x00, 0xF0, 0x1F, 0xF0, 0x10};
    for (int i = 0; i < 0x20; ++i)
        r.push_back(uint8_t(0xA0 + i));
    for (uint16_t a : {0xF004, 0xF008, 0})
        r.insert(r.end(), {uint8_t(a >> 8), uint8_t(a)});
    for (uint16_t a : {0xF00A, 0xF00B, 0xF00C, 0})
        r.insert(r.end(), {uint8_t(a >> 8), uint8_t(a)});
    for (uint16_t a : {0xF000, 0xF014, 0})
        r.insert(r.end(), {uint8_t(a >> 8), uint8_t(a)});
    for (uint16_t a : {0xF018, 0xF01A, 0})
        r.insert(r.end(), {uint8_t(a >> 8), uint8_t(a)});
    r.insert(r.end(), {0xF0, 0x19});
    std::vector<uint8_t> map(128, 0);
    map[0x00] = 3;
    map[0x10] = 2;
    r.insert(r.end(), map.begin(), map.end());
    TMonitorRecord rec{};
    std::copy(r.begin(), r.end(), rec.begin());
    return rec;
}

} // namespace

// Every record the program carries: fields inside the record and the code,
// placed at the top of every chip that uses it, with the 'Z' byte, real
// stubs, the port-mode site and the entries every monitor command needs.
TEST(MonitorRecords, EveryRecordIsConsistent)
{
    std::set<int> owners;
    for (const auto &entry : MonitorRecords()) {
        SCOPED_TRACE("record of chip " + std::to_string(entry.Owner));
        EXPECT_TRUE(owners.insert(entry.Owner).second);
        EXPECT_EQ(MonitorRecordOwner(entry.Owner), entry.Owner);
        TMonitorRecordFields f;
        std::string error;
        ASSERT_TRUE(ParseMonitorRecord(entry.Bytes, f, &error)) << error;
        ASSERT_LT(f.MonitorStart, f.MonitorEnd);
        auto inCode = [&](uint32_t a, uint32_t n = 1) { return a >= f.MonitorStart && a + n - 1 <= f.MonitorEnd; };
        auto code = [&](uint32_t a) { return entry.Bytes[f.CodeOffset + a - f.MonitorStart]; };

        // Placed at the top of every chip that uses it.
        uint32_t lowestTop = 0xFFFF;
        for (int chip = 0; chip < ChipCount; ++chip)
            if (MonitorRecordOwner(chip) == entry.Owner)
                lowestTop = std::min(lowestTop, ChipModelOf(chip)->HighestCode);
        EXPECT_EQ(f.MonitorEnd, lowestTop);
        // Whole flash sectors: erasing a user sector never touches the monitor.
        EXPECT_EQ(f.MonitorStart % 512, 0);
        EXPECT_EQ(f.MonitorEnd - f.MonitorStart + 1, 1024);

        EXPECT_TRUE(inCode(f.BreakEntry));
        EXPECT_EQ(code(f.MonitorEnd - 13), 'Z');
        for (uint16_t a : {f.ClockPatchA, f.ClockPatchB, f.ClockPatchC})
            EXPECT_TRUE(inCode(a));
        ASSERT_GE(f.PinPatches.size(), 3u);
        for (uint16_t a : f.PinPatches)
            EXPECT_TRUE(inCode(a));
        // The third pin site: a bit instruction, NOP, then ANL direct,#data
        // whose register and mask the port-mode patch replaces.
        uint16_t p = f.PinPatches[2];
        ASSERT_TRUE(inCode(p, 5));
        EXPECT_EQ(code(p + 1u), 0x00);
        EXPECT_EQ(code(p + 2u), 0x53);
        // MonitorStart is a vector-less site; every site is three bytes of code.
        EXPECT_NE(std::find(f.VectorLess.begin(), f.VectorLess.end(), f.MonitorStart), f.VectorLess.end());
        for (uint16_t a : f.VectorLess)
            EXPECT_TRUE(inCode(a, 3));
        // Entries for commands 64..79, each inside the code.
        ASSERT_EQ(f.Entries.size(), 16u);
        for (uint16_t a : f.Entries)
            EXPECT_TRUE(inCode(a));
        // Each stub is mov a,dir / mov dir,a followed by RET, in map order.
        uint32_t s = f.StubBase;
        for (int i = 0; i < 128; ++i) {
            uint8_t sfr = uint8_t(0x80 + i);
            if (f.SfrAccessMap[size_t(i)] & 1) {
                ASSERT_TRUE(inCode(s, 3));
                EXPECT_EQ(code(s), 0xE5);
                EXPECT_EQ(code(s + 1), sfr);
                EXPECT_EQ(code(s + 2), 0x22);
                s += 3;
            }
            if (f.SfrAccessMap[size_t(i)] & 2) {
                ASSERT_TRUE(inCode(s, 3));
                EXPECT_EQ(code(s), 0xF5);
                EXPECT_EQ(code(s + 1), sfr);
                EXPECT_EQ(code(s + 2), 0x22);
                s += 3;
            }
        }
        // The halt read and resume need these stubs.
        for (uint8_t sfr : {0xB7, 0xB8, 0xA0, 0xF0})
            EXPECT_EQ(f.SfrAccessMap[sfr - 0x80u], 3) << std::hex << int(sfr);
        EXPECT_LE(s, f.MonitorEnd - 13u);
    }
    EXPECT_EQ(owners.size(), 37u);
    for (int chip = 0; chip < ChipCount; ++chip)
        EXPECT_TRUE(owners.count(MonitorRecordOwner(chip))) << chip;
}

TEST(MonitorRecords, SharedRecordsByChipIndex)
{
    const std::pair<int32_t, int> cases[] = {{0, 0},   {9, 0},    {17, 8},  {18, 18}, {30, 18},  {31, 19},
                                             {32, 20}, {25, 23},  {26, 24}, {21, 21}, {50, 50},  {51, 8},
                                             {127, 8}, {128, 0},  {137, 0}, {-1, 8},  {128 + 45, 45}};
    for (auto [chip, owner] : cases)
        EXPECT_EQ(MonitorRecordOwner(chip), owner) << chip;
}

TEST(MonitorRecords, MalformedRecordsAreRefused)
{
    TMonitorRecord r = SyntheticRecord();
    TMonitorRecordFields f;
    ASSERT_TRUE(ParseMonitorRecord(r, f));
    EXPECT_EQ(f.PinPatches.size(), 2u);
    // Code longer than the record.
    TMonitorRecord longCode = r;
    longCode[0] = 0x00;
    longCode[2] = 0xFF;
    std::string error;
    EXPECT_FALSE(ParseMonitorRecord(longCode, f, &error));
    EXPECT_NE(error.find("code"), std::string::npos);
    // A list without its terminating 0.
    TMonitorRecord noEnd{};
    noEnd.fill(0x11);
    noEnd[0] = 0xF0, noEnd[1] = 0x00, noEnd[2] = 0xF0, noEnd[3] = 0x00;
    EXPECT_FALSE(ParseMonitorRecord(noEnd, f, &error));
    EXPECT_FALSE(ParseMonitorRecord(std::span<const uint8_t>(r.data(), 4), f, &error));
}

TEST(DebugPins, TableAndLookups)
{
    EXPECT_EQ(DebugPins().size(), 62u);
    EXPECT_EQ(FindPinByBit(0x80), 1);
    EXPECT_EQ(FindPinByBit(0xCD), 46);
    EXPECT_EQ(FindPinByBit(0xCE), 0);
    EXPECT_EQ(FindPinByBit(0xFF), 62);
    EXPECT_EQ(FindPinByBit(0x00), 0);
    EXPECT_EQ(FindPinByName("p3.2"), FindPinByBit(0xB2));
    EXPECT_EQ(FindPinByName("P6.0"), FindPinByBit(0xE8));
    EXPECT_EQ(FindPinByName("P5.6"), 0);
    int withVector = 0;
    for (const auto &p : DebugPins())
        withVector += p.VectorHead12 || p.VectorOther;
    EXPECT_EQ(withVector, 3);
    const auto &p46 = DebugPins()[size_t(FindPinByName("P4.6")) - 1];
    EXPECT_EQ(p46.VectorHead12, 0x33);
    EXPECT_EQ(p46.VectorOther, 0);
}

TEST(MonitorImage, PrepareDebugPinByPod)
{
    struct Case {
        int pod;
        uint8_t pin;
        uint8_t wantPin;
        uint16_t vector;
        bool useIntKept;
    } cases[] = {
        {2, 0x00, 0xC3, 0, false},    // not a pin: P4.3 on the STC8 pods
        {3, 0x00, 0xC3, 0, false},
        {0, 0x00, 0xC6, 0x33, true},  // P4.6 elsewhere; a vector on HEAD-12 only
        {1, 0x00, 0xC6, 0, false},
        {1, 0xB3, 0xB3, 0x13, true},  // P3.3 on any pod
        {0, 0xB3, 0xB3, 0x13, true},
        {3, 0xB2, 0xB2, 0x03, true},
        {1, 0xC6, 0xC6, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.pod) + " pin " + std::to_string(c.pin));
        TProjectSettings s = Project(0, c.pod, c.pin);
        TMonitorImage m;
        m.Settings = &s;
        m.Pod = PodFamilyOf(c.pod);
        m.PrepareDebugPin();
        EXPECT_EQ(s.PinSelect, c.wantPin);
        EXPECT_EQ(m.DebugPin, c.wantPin);
        EXPECT_EQ(m.DebugVector, c.vector);
        EXPECT_EQ(s.UseInt, c.useIntKept ? 1 : 0);
        EXPECT_EQ(s.EnableInt, c.useIntKept ? 1 : 0);
        EXPECT_EQ(m.NoDebugVector, c.useIntKept ? 0 : 1);
        EXPECT_EQ(m.AutoEnableInt, c.useIntKept ? 1 : 0);
    }
}

// The picture of a real chip: reset jump, vector jump, the code at the top,
// pin patches, port-mode patch, entries and stubs.
TEST(MonitorImage, BuildsThePictureOfAChip)
{
    TProjectSettings s = Project(45, 3, 0x95); // STC8C/H/G chip, pin P1.5
    s.UseInt = 0;
    TMonitorImage m;
    m.Settings = &s;
    m.Pod = TPodFamily::Head8CHG;
    ASSERT_TRUE(m.BuildMonitorImage());
    TMonitorRecordFields f = Fields(45);
    EXPECT_EQ(m.MonitorStart, f.MonitorStart);
    EXPECT_EQ(m.MonitorEnd, 0x2FFFu);
    EXPECT_EQ(m.BreakEntry, f.BreakEntry);
    const auto &b = m.MonitorBuild;
    EXPECT_EQ(b[0], 0x02);
    EXPECT_EQ(b[1], uint8_t(f.MonitorStart >> 8));
    EXPECT_EQ(b[2], uint8_t(f.MonitorStart));
    EXPECT_EQ(b[3], 0xFF);
    EXPECT_EQ(b[m.MonitorStart - 1], 0xFF);
    EXPECT_EQ(b[m.MonitorEnd + 1], 0xFF);
    for (uint16_t a : f.PinPatches)
        EXPECT_EQ(b[a], 0x95);
    EXPECT_EQ(b[f.PinPatches[2] + 3u], 0x91);
    EXPECT_EQ(b[f.PinPatches[2] + 4u], 0xDF);
    // No vector: the vector-less sites are NOPs, MonitorStart's is kept.
    EXPECT_EQ(b[f.VectorLess[1]], 0);
    EXPECT_EQ(b[f.VectorLess[1] + 2u], 0);
    EXPECT_EQ(b[m.MonitorStart], 0x43);
    EXPECT_EQ(b[m.MonitorStart + 2], 0x00);
    EXPECT_EQ(m.MonitorEntryCount, 16);
    for (uint8_t code = 64; code < 80; ++code)
        EXPECT_EQ(m.EntryOf(code), f.Entries[code - 64u]);
    EXPECT_EQ(m.EntryOf(80), 0);
    EXPECT_EQ(m.ReadStubOf(0x80), f.StubBase);
    EXPECT_EQ(m.WriteStubOf(0x80), f.StubBase + 3);
    EXPECT_EQ(m.ReadStubOf(0x81), 0);
    EXPECT_EQ(m.ReadStubOf(0x84), f.StubBase + 6);
    EXPECT_EQ(m.ReadStubOf(0x40), 0);
}

TEST(MonitorImage, VectorJumpAndPortModeOnlyWhereTheyBelong)
{
    // P3.3 with the interrupt on: LJMP BreakEntry at 13h, vector-less sites kept.
    TProjectSettings s = Project(19, 1, 0xB3);
    TMonitorImage m;
    m.Settings = &s;
    m.Pod = TPodFamily::Head15;
    ASSERT_TRUE(m.BuildMonitorImage());
    TMonitorRecordFields f = Fields(19);
    EXPECT_EQ(m.MonitorBuild[0x13], 0x02);
    EXPECT_EQ(m.MonitorBuild[0x14], uint8_t(m.BreakEntry >> 8));
    EXPECT_EQ(m.MonitorBuild[0x15], uint8_t(m.BreakEntry));
    EXPECT_EQ(m.MonitorBuild[f.VectorLess[1]], 0x53);
    // Not a chip of 42..50: the port-mode instruction keeps its template bytes.
    EXPECT_EQ(m.MonitorBuild[f.PinPatches[2] + 3u], 0xB3);
    EXPECT_EQ(m.MonitorBuild[f.PinPatches[2] + 4u], 0xFF);
    // P4.6 on HEAD-12: the vector at 33h.
    TProjectSettings s12 = Project(3, 0, 0xC6);
    m.Settings = &s12;
    m.Pod = TPodFamily::Head12;
    ASSERT_TRUE(m.BuildMonitorImage());
    EXPECT_EQ(m.MonitorBuild[0x33], 0x02);
    EXPECT_EQ(m.MonitorBuild[0x13], 0xFF);
}

// The STC8C/H/G monitor sets its debug pin's port to the quasi-bidirectional
// mode through the port's PnM1 register (bytes 3 and 4 after the third pin
// site: the register and the mask with the pin's bit clear); the monitors of
// the other chips keep the record's bytes.
TEST(MonitorImage, PortModePatchByPortAndChip)
{
    struct Case {
        int Chip;
        TPodFamily Pod;
        uint8_t Pin;
        uint8_t Register, Mask; // 0: the record's own bytes
    } cases[] = {
        {45, TPodFamily::Head8CHG, 0x82, 0x93, 0xFB}, {45, TPodFamily::Head8CHG, 0x95, 0x91, 0xDF},
        {45, TPodFamily::Head8CHG, 0xA0, 0x95, 0xFE}, {45, TPodFamily::Head8CHG, 0xB3, 0xB1, 0xF7},
        {42, TPodFamily::Head8CHG, 0xC4, 0xB3, 0xEF}, {50, TPodFamily::Head8CHG, 0xCD, 0xC9, 0xDF},
        {45, TPodFamily::Head8CHG, 0xEE, 0xCB, 0xBF}, {45, TPodFamily::Head8CHG, 0xFF, 0xE1, 0x7F},
        {41, TPodFamily::Head8AF, 0xB3, 0, 0},        {19, TPodFamily::Head15, 0xB3, 0, 0},
    };
    for (const Case &c : cases) {
        TProjectSettings s = Project(c.Chip, int(c.Pod), c.Pin, false, false);
        TMonitorImage m;
        m.Settings = &s;
        m.Pod = c.Pod;
        ASSERT_TRUE(m.BuildMonitorImage()) << c.Chip;
        const TMonitorRecordFields f = Fields(c.Chip);
        ASSERT_GE(f.PinPatches.size(), 3u);
        const uint16_t at = f.PinPatches[2];
        const auto &record = MonitorRecordOf(c.Chip);
        const uint8_t reg = c.Register ? c.Register : record[f.CodeOffset + at + 3u - f.MonitorStart];
        const uint8_t mask = c.Register ? c.Mask : record[f.CodeOffset + at + 4u - f.MonitorStart];
        EXPECT_EQ(m.MonitorBuild[at + 3u], reg) << c.Chip << " " << int(c.Pin);
        EXPECT_EQ(m.MonitorBuild[at + 4u], mask) << c.Chip << " " << int(c.Pin);
    }
}

TEST(MonitorImage, SyntheticRecordRules)
{
    TMonitorRecord rec = SyntheticRecord();
    struct Case {
        uint8_t pin;
        uint8_t startByte2;
    } cases[] = {{0xC4, 0x10}, {0xC5, 0x20}, {0xC3, 0xA2}};
    for (const Case &c : cases) {
        TProjectSettings s = Project(45, 3, c.pin);
        TMonitorImage m;
        m.Settings = &s;
        m.Pod = TPodFamily::Head8CHG;
        m.RecordOverride = &rec;
        ASSERT_TRUE(m.BuildMonitorImage());
        EXPECT_EQ(m.MonitorBuild[0xF002], c.startByte2);
        EXPECT_EQ(m.MonitorBuild[0xF000], 0xA0);
        EXPECT_EQ(m.MonitorBuild[0xF014], 0x00);
        EXPECT_EQ(m.MonitorBuild[0xF016], 0x00);
        EXPECT_EQ(m.MonitorBuild[0xF017], 0xB7);
        EXPECT_EQ(m.MonitorBuild[0xF004], c.pin);
        EXPECT_EQ(m.MonitorBuild[0xF008], c.pin);
        // Fewer than three pin sites: no port-mode patch (bytes 3 and 4 of
        // the picture, the first interrupt vector, stay blank).
        EXPECT_EQ(m.MonitorBuild[3], 0xFF);
        EXPECT_EQ(m.MonitorBuild[4], 0xFF);
        // Map byte 03h: read stub at s, write stub at s + 3; 02h: write only.
        EXPECT_EQ(m.ReadStubOf(0x80), 0xF019);
        EXPECT_EQ(m.WriteStubOf(0x80), 0xF01C);
        EXPECT_EQ(m.ReadStubOf(0x90), 0);
        EXPECT_EQ(m.WriteStubOf(0x90), 0xF01F);
        EXPECT_EQ(m.EntryOf(64), 0xF018);
        EXPECT_EQ(m.EntryOf(65), 0xF01A);
        EXPECT_EQ(m.EntryOf(66), 0);
    }
}

TEST(MonitorImage, ClockBytes)
{
    struct Case {
        int pod;
        uint8_t crystal;
        uint32_t kHz;
        uint8_t classByte, b, c;
    } cases[] = {
        {0, 0, 1000, 134, 90, 45},    {0, 1, 2000, 133, 90, 45},   {0, 2, 6000, 131, 90, 45},
        {0, 3, 12000, 130, 120, 60},  {0, 5, 20000, 129, 180, 90}, {0, 6, 25000, 128, 180, 90},
        {0, 7, 30000, 128, 240, 120}, {0, 8, 12000, 130, 120, 60}, // past the list: index 3
        {1, 0, 5529, 132, 90, 45},    {1, 2, 11059, 131, 90, 45},  {1, 7, 24000, 128, 180, 90},
        {2, 11, 33177, 128, 240, 120}, {1, 12, 12000, 130, 120, 60},
        // HEAD-8C/H/G: the clock in whole MHz, rounded once.
        {3, 2, 11059, 11, 90, 45},    {3, 6, 22118, 22, 180, 90},  {3, 8, 27000, 27, 180, 90},
        {3, 10, 33000, 33, 240, 120}, {3, 11, 33177, 33, 240, 120}, {3, 4, 18432, 18, 120, 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("pod " + std::to_string(c.pod) + " crystal " + std::to_string(c.crystal));
        TProjectSettings s = Project(c.pod == 0 ? 2 : c.pod == 1 ? 21 : c.pod == 2 ? 36 : 44, c.pod, 0xB2, true,
                                     true, c.crystal);
        TMonitorImage m;
        m.Settings = &s;
        m.Pod = PodFamilyOf(c.pod);
        EXPECT_EQ(m.MonitorClockKHz(), c.kHz);
        EXPECT_EQ(m.MonitorClassByte(), c.classByte);
        std::vector<uint8_t> file = m.MonitorFileBytes();
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(file[m.MonitorEnd - 10], uint8_t(c.kHz >> 8));
        EXPECT_EQ(file[m.MonitorEnd - 9], uint8_t(c.kHz));
        EXPECT_EQ(file[m.MonitorEnd - 8], c.classByte);
        EXPECT_EQ(file[m.ClockPatchA], 0xFF);
        EXPECT_EQ(file[m.ClockPatchB], c.b);
        EXPECT_EQ(file[m.ClockPatchC], c.c);
        EXPECT_EQ(file[m.MonitorEnd - 13], 'Z');
        // HEAD-12 files hold the whole monitor, the others stop 7 bytes short;
        // MonitorEnd itself stays as built.
        EXPECT_EQ(file.size(), c.pod == 0 ? m.MonitorEnd + 1 : m.MonitorEnd - 6);
        EXPECT_EQ(m.MonitorEnd, ChipModelOf(s.ChipIndex)->HighestCode);
    }
    EXPECT_EQ(FrequencyClass(999), 135);
    EXPECT_EQ(FrequencyClass(1999), 134);
    EXPECT_EQ(FrequencyClass(2999), 133);
    EXPECT_EQ(FrequencyClass(5999), 132);
    EXPECT_EQ(FrequencyClass(23999), 129);
    EXPECT_EQ(FrequencyClass(24000), 128);
}

// Golden bytes of whole files for a chip of each pod, derived by hand from
// the rules: reset jump, vector jump, pin, clock and identification bytes.
TEST(MonitorImage, GoldenFileBytes)
{
    struct Case {
        int chip, pod;
        uint8_t pin, crystal;
        size_t size;
        std::vector<std::pair<uint32_t, uint8_t>> bytes;
    } cases[] = {
        // IAP12X5A08S2 on HEAD-12, P3.2, 12 MHz: file 0000h-1FFFh.
        {0, 0, 0xB2, 3, 0x2000, {{0x00, 0x02}, {0x03, 0x02}, {0x1FF2, 'Z'}, {0x1FF5, 0x2E}, {0x1FF6, 0xE0},
                                 {0x1FF7, 130}, {0x1FF9, 'O'}, {0x1FFF, 'N'}}},
        // IAP15X2K61 on HEAD-15, P3.3, 11.0592 MHz: file 0000h-F3F8h.
        {19, 1, 0xB3, 2, 0xF3F9, {{0x13, 0x02}, {0xF3F2, 'Z'}, {0xF3F5, 0x2B}, {0xF3F6, 0x33}, {0xF3F7, 131},
                                  {0xF3F8, 0x00}}},
        // STC8XXK64SX on HEAD-8A/F, default pin P4.3 (no vector), 24 MHz.
        {41, 2, 0x00, 7, 0xFBF9, {{0x03, 0xFF}, {0xFBF2, 'Z'}, {0xFBF5, 0x5D}, {0xFBF6, 0xC0}, {0xFBF7, 128}}},
        // STC8C/H/GXK04XX on HEAD-8C/H/G, P3.2, 22.1184 MHz: 22 MHz.
        {42, 3, 0xB2, 6, 0x0FF9, {{0x03, 0x02}, {0x0FF2, 'Z'}, {0x0FF5, 0x56}, {0x0FF6, 0x66}, {0x0FF7, 22}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("chip " + std::to_string(c.chip));
        TProjectSettings s = Project(c.chip, c.pod, c.pin, true, true, c.crystal);
        TMonitorImage m;
        m.Settings = &s;
        m.Pod = PodFamilyOf(c.pod);
        std::vector<uint8_t> file = m.MonitorFileBytes();
        ASSERT_EQ(file.size(), c.size);
        EXPECT_EQ(file[1], uint8_t(m.MonitorStart >> 8));
        for (auto [at, v] : c.bytes)
            EXPECT_EQ(file[at], v) << std::hex << at;
        for (uint16_t a : Fields(c.chip).PinPatches)
            EXPECT_EQ(file[a], s.PinSelect);
        // Between the hooks and the monitor the picture is blank.
        EXPECT_TRUE(std::all_of(file.begin() + 0x40, file.begin() + long(m.MonitorStart),
                                [](uint8_t b) { return b == 0xFF; }));
    }
}

// A record whose monitor ends below 0007h has no file on the pods whose file
// stops seven bytes short of the end: refused, not read past the picture.
TEST(MonitorImage, MonitorEndingBelowItsFileTailGivesNoFile)
{
    std::vector<uint8_t> r = {0xF0, 0x00, 0x00, 0x03, 0xF0, 0x10};
    r.insert(r.end(), {0, 0});             // no pin sites
    r.insert(r.end(), 8, 0);               // clock patches
    r.insert(r.end(), {0, 0, 0, 0});       // no vector-less sites, no entries
    r.insert(r.end(), {0xF0, 0x00});       // stub base
    r.insert(r.end(), 128, 0);             // no stubs
    TMonitorRecord rec{};
    std::copy(r.begin(), r.end(), rec.begin());
    for (int pod : {0, 1, 2, 3}) {
        SCOPED_TRACE(pod);
        TProjectSettings s = Project(2, pod, 0xB2);
        TMonitorImage m;
        m.Settings = &s;
        m.Pod = PodFamilyOf(pod);
        m.RecordOverride = &rec;
        std::string error;
        std::vector<uint8_t> file = m.MonitorFileBytes(&error);
        if (pod == 0) {
            EXPECT_EQ(file.size(), 4u);
        } else {
            EXPECT_TRUE(file.empty());
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(MonitorImage, WritesTheFileWholeAndReportsErrors)
{
    test::TempDir dir;
    TProjectSettings s = Project(0, 0, 0xB2);
    TMonitorImage m;
    m.Settings = &s;
    m.Pod = TPodFamily::Head12;
    std::string error;
    ASSERT_TRUE(m.WriteMonitorFile(dir / "sub" / "HDMON.BIN", &error)) << error;
    std::vector<uint8_t> back;
    ASSERT_TRUE(ReadFileBytes(dir / "sub" / "HDMON.BIN", back));
    EXPECT_EQ(back, m.MonitorFileBytes());
    // A folder that cannot exist (its parent is a file).
    test::WriteFileText(dir / "plain", "x");
    EXPECT_FALSE(m.WriteMonitorFile(dir / "plain" / "HDMON.BIN", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(TMonitorImage::MonitorFilePath(), UserDataDir() / "HDMON.BIN");
}

// A link at the monitor file's name (symbolic, to a file or to none, or
// hard): the new image takes the name, and the file the link led to keeps
// its bytes (nor is one made where the link pointed).
TEST(MonitorImage, TheFileReplacesALinkAtItsName)
{
    TProjectSettings s = Project(0, 0, 0xB2);
    TMonitorImage m;
    m.Settings = &s;
    m.Pod = TPodFamily::Head12;
    const std::pair<const char *, std::function<void(const fs::path &, const fs::path &)>> cases[] = {
        {"symbolic link", [](const fs::path &v, const fs::path &o) { fs::create_symlink(v, o); }},
        {"link to no file", [](const fs::path &v, const fs::path &o) { fs::create_symlink(v.string() + ".none", o); }},
        {"hard link", [](const fs::path &v, const fs::path &o) { fs::create_hard_link(v, o); }},
    };
    for (const auto &[name, make] : cases) {
        SCOPED_TRACE(name);
        test::TempDir dir;
        const fs::path victim = dir / "victim.txt", file = dir / "HDMON.BIN";
        test::WriteFileText(victim, "the user's text\n");
        make(victim, file);
        std::string error;
        ASSERT_TRUE(m.WriteMonitorFile(file, &error)) << error;
        EXPECT_EQ(test::ReadFileText(victim), "the user's text\n");
        EXPECT_FALSE(fs::exists(victim.string() + ".none"));
        EXPECT_FALSE(fs::is_symlink(file));
        std::vector<uint8_t> back;
        ASSERT_TRUE(ReadFileBytes(file, back));
        EXPECT_EQ(back, m.MonitorFileBytes());
    }
}

// The halt record: what the simulated chip encodes the host decodes, field
// by field in the monitor's order; a short reply or one that does not open
// with Halted is no record.
TEST(HaltRecord, EncodeAndDecode)
{
    const THaltState h{.PCON = 0x10, .FamilySfr = 0x20, .PSW = 0x30, .ACC = 0x40, .CCON = 0x50, .TCON = 0x60,
                       .IE = 0x70, .PC = 0x1234, .DPH = 0x81, .DPL = 0x82, .R0 = 0x90, .R1 = 0x91, .SP = 0x3F};
    const auto bytes = EncodeHaltRecord(h);
    const std::array<uint8_t, HaltRecordSize> expected{'Z',  0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70,
                                                       0x12, 0x34, 0x81, 0x82, 0x90, 0x91, 0x3F, 'U'};
    EXPECT_EQ(bytes, expected);
    const auto back = DecodeHaltRecord(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(EncodeHaltRecord(*back), bytes);
    EXPECT_TRUE(DecodeHaltRecord(std::span(bytes).first(HaltRecordBody)));
    EXPECT_FALSE(DecodeHaltRecord(std::span(bytes).first(HaltRecordBody - 1)));
    auto refused = bytes;
    refused[0] = 'U';
    EXPECT_FALSE(DecodeHaltRecord(refused));
    // The third byte: the STC8's DPTR select, the clock divider elsewhere.
    EXPECT_EQ(HaltRecordSfr(TPodFamily::Head8AF), 0xE3);
    EXPECT_EQ(HaltRecordSfr(TPodFamily::Head8CHG), 0xE3);
    EXPECT_EQ(HaltRecordSfr(TPodFamily::Head12), 0x97);
    EXPECT_EQ(HaltRecordSfr(TPodFamily::Head15), 0x97);
}
