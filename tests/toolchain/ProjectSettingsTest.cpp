/*
 * Checks the fixed 2108-byte project settings record against its byte layout. Defaults and edited
 * values must land at exact little-endian offsets. Reading must work from any start offset in a
 * larger buffer, and records whose length-prefixed strings overrun their slots must be refused.
 * The remaining tests cover the range checks in CheckProjectSettings and the split between
 * LoadProjectDefaults and ResetAlwaysFields. The helpers Le and Str decode the bytes on their own,
 * without the code under test, so each expectation pins a position and not just a round trip.
 */
#include "toolchain/project/ProjectSettings.h"

#include <gtest/gtest.h>

#include <string>

namespace orlo {
namespace {

// Reads n bytes starting at off as a little-endian value, with the first byte lowest. For example,
// bytes 0x34,0x12 at 1018 give 0x1234. n must be at most 4 to fit the result.
uint32_t Le(const Bytes &b, size_t off, size_t n)
{
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v |= uint32_t(b[off + i]) << (8 * i);
    return v;
}

// Reads a length-prefixed string: the byte at off holds the count, and the characters follow it,
// so no terminator is stored.
std::string Str(const Bytes &b, size_t off) { return std::string(b.begin() + off + 1, b.begin() + off + 1 + b[off]); }

TEST(ProjectSettings, DefaultsSitAtTheirOffsets)
{
    const Bytes b = ProjectSettingsBytes(DefaultProjectSettings());
    // The record size is fixed, so every offset below is measured inside these 2108 bytes.
    ASSERT_EQ(b.size(), 2108u);
    EXPECT_EQ(Str(b, 0), std::string("Project file for ORLO PX2 version 1.00\x1A"));
    // The title, counting its trailing 0x1A, is 39 characters, and that count is what the length
    // byte holds.
    EXPECT_EQ(b[0], 39);
    EXPECT_EQ(Str(b, 256), "C:\\COMP51\\");
    EXPECT_EQ(Str(b, 512), "DB SB XR ROM(LARGE)");
    EXPECT_EQ(Str(b, 593), "DB SB OE");
    EXPECT_EQ(Str(b, 674), "DB SB");
    EXPECT_EQ(Str(b, 755), "RS(256)");
    EXPECT_EQ(Str(b, 1040), "NO ROM FORMAT NOW");
    // Each row gives an offset, a width in bytes, the default value, and a name that is printed
    // when that row fails.
    struct Field {
        size_t off, size;
        uint32_t value;
        const char *name;
    } fields[] = {
        {1012, 2, 0, "CompilerSelect"}, {1014, 1, 1, "AutoHex"},        {1015, 1, 1, "AutoBin"},
        {1016, 1, 1, "DefaultAddress"}, {1018, 2, 0, "StartAddress"},   {1020, 2, 0, "EndAddress"},
        {1022, 1, 4, "DisplayFormat"},  {1024, 4, 0, "EmulatorModel"},  {1028, 4, 0, "PodIndex"},
        {1032, 4, 0, "ChipIndex"},      {1036, 4, 12000000, "CrystalHz"}, {1858, 1, 1, "PredefineSfr"},
        {1872, 1, 0, "FillUnused"},     {1873, 1, 255, "FillValue"},    {1874, 1, 255, "spare 1874"},
        {1875, 1, 255, "spare 1875"},   {1876, 1, 255, "spare 1876"},   {1877, 1, 0, "ListingFile"},
        {1878, 1, 0, "ListingPaged"},   {1879, 1, 0, "BackupOnSave"},   {1880, 1, 8, "TabSize"},
        {2096, 4, 0, "Modules"},        {2100, 4, 0, "Includes"},       {2104, 4, 0, "Watches"},
    };
    for (const auto &f : fields)
        EXPECT_EQ(Le(b, f.off, f.size), f.value) << f.name;
}

TEST(ProjectSettings, EveryFieldLandsAtItsOffsetAndReadsBack)
{
    TProjectSettings s = DefaultProjectSettings();
    // Each field gets a distinct non-default value, so a field written at a neighbour's offset
    // would show up as a mismatch.
    s.CompilerSelect = 0x0102;
    s.AutoHex = 3;
    s.AutoBin = 4;
    s.DefaultAddress = 5;
    s.StartAddress = 0x1234;
    s.EndAddress = 0xFEDC;
    s.DisplayFormat = 2;
    s.EmulatorModel = 0;
    s.PodIndex = 3;
    s.ChipIndex = 50;
    s.CrystalHz = 33177600;
    s.PredefineSfr = 0;
    s.FillUnused = 1;
    s.FillValue = 0x5A;
    s.ListingFile = 1;
    s.ListingPaged = 1;
    s.BackupOnSave = 1;
    s.TabSize = 28;
    // These hardware fields have no defaults row; they occupy single bytes from 1904 to 1910.
    s.PinSelect = 0xC3;
    s.UseInt = 1;
    s.EnableInt = 1;
    s.VoltageIndex = 2;
    s.CrystalIndex = 11;
    s.PowerFlags = 0x0F;
    s.PowerDownDelayIndex = 6;
    s.CompilerPath = "/opt/keil/";
    const Bytes b = ProjectSettingsBytes(s);
    struct Field {
        size_t off, size;
        uint32_t value;
    } fields[] = {
        {1012, 2, 0x0102}, {1014, 1, 3},   {1015, 1, 4},   {1016, 1, 5},  {1018, 2, 0x1234},     {1020, 2, 0xFEDC},
        {1022, 1, 2},      {1028, 4, 3},   {1032, 4, 50},  {1036, 4, 33177600}, {1858, 1, 0},    {1872, 1, 1},
        {1873, 1, 0x5A},   {1877, 1, 1},   {1878, 1, 1},   {1879, 1, 1},  {1880, 1, 28},         {1904, 1, 0xC3},
        {1905, 1, 1},      {1906, 1, 1},   {1907, 1, 2},   {1908, 1, 11}, {1909, 1, 0x0F},       {1910, 1, 6},
    };
    for (const auto &f : fields)
        EXPECT_EQ(Le(b, f.off, f.size), f.value) << "offset " << f.off;
    EXPECT_EQ(Str(b, 256), "/opt/keil/");

    // Besides the layout, the read-back must equal the whole struct, which includes fields not
    // listed in the table.
    TProjectSettings back;
    ASSERT_TRUE(ReadProjectSettings(ByteReader(b), 0, back));
    EXPECT_EQ(back, s);
    EXPECT_EQ(back.ChipIndex, 50);
    EXPECT_EQ(back.CrystalHz, 33177600);
}

TEST(ProjectSettings, UnusedBytesTravelAndPointerSlotsAreZero)
{
    Bytes b = ProjectSettingsBytes(DefaultProjectSettings());
    b[1890] = 0x5A;  // the CPU-family mark
    b[1300] = 0x11;  // behind RomFormat
    b[2000] = 0x22;
    b[1017] = 0x33;  // between DefaultAddress and StartAddress
    // Writes 0xEE into the three 4-byte pointer slots. After a read and a rewrite they must come
    // out as zero, so stored pointers never carry over.
    for (size_t slot : {2096, 2100, 2104})
        for (size_t i = 0; i < 4; ++i)
            b[slot + i] = 0xEE;  // stored pointers
    TProjectSettings s;
    ASSERT_TRUE(ReadProjectSettings(ByteReader(b), 0, s));
    const Bytes again = ProjectSettingsBytes(s);
    for (size_t off : {1890, 1300, 2000, 1017})
        EXPECT_EQ(again[off], b[off]) << off;
    // The pointer slots run from 2096 to the end of the 2108-byte record.
    for (size_t off = 2096; off < 2108; ++off)
        EXPECT_EQ(again[off], 0) << off;
}

TEST(ProjectSettings, ReadsAtAnOffsetAsTheDesktopFileHoldsIt)
{
    TProjectSettings s = DefaultProjectSettings();
    s.ChipIndex = 7;
    // The record sits at 548 with two extra bytes after it, and 0xAB acts as a guard so that any
    // write outside the 2108-byte window shows.
    Bytes desk(548 + 2108 + 2, 0xAB);
    WriteProjectSettings(desk, 548, s);
    EXPECT_EQ(desk[547], 0xAB);
    EXPECT_EQ(desk[548 + 2108], 0xAB);
    TProjectSettings back;
    ASSERT_TRUE(ReadProjectSettings(ByteReader(desk), 548, back));
    EXPECT_EQ(back, s);
    // From 551 the record would need bytes up to 2659, but the buffer holds 2658, so the read must
    // fail.
    EXPECT_FALSE(ReadProjectSettings(ByteReader(desk), 548 + 3, back)) << "past the data";
}

TEST(ProjectSettings, StringLongerThanItsFieldIsRefused)
{
    struct Case {
        size_t off;
        uint8_t length;
        bool ok;
    } cases[] = {
        {512, 80, true}, {512, 81, false}, {593, 81, false}, {674, 200, false},
        {0, 255, true},  {256, 255, true}, {755, 255, true}, {1040, 255, true},
    };
    // The slot at 512 is 81 bytes (one length byte plus 80 characters), so 80 passes and 81 is
    // refused; 593 and 674 are the same width. The strings at 0, 256, 755 and 1040 accept a full
    // 255.
    for (const auto &c : cases) {
        Bytes b = ProjectSettingsBytes(DefaultProjectSettings());
        b[c.off] = c.length;
        TProjectSettings s = DefaultProjectSettings();
        // ChipIndex is preset to 9 so that a refused read which had already written part of the
        // struct would show.
        s.ChipIndex = 9;
        std::string error;
        EXPECT_EQ(ReadProjectSettings(ByteReader(b), 0, s, &error), c.ok) << c.off << " " << int(c.length);
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(s.ChipIndex, 9) << "a refused record changes nothing";
        }
    }
}

TEST(ProjectSettings, CheckFindsValuesOutsideTheirTables)
{
    struct Case {
        const char *what;
        void (*change)(TProjectSettings &);
        bool ok;
    } cases[] = {
        {"defaults", [](TProjectSettings &) {}, true},
        {"last chip", [](TProjectSettings &s) { s.ChipIndex = 50; }, true},
        {"closing chip row", [](TProjectSettings &s) { s.ChipIndex = 51; }, false},
        {"negative chip", [](TProjectSettings &s) { s.ChipIndex = -1; }, false},
        {"last pod", [](TProjectSettings &s) { s.PodIndex = 3; }, true},
        {"pod 4", [](TProjectSettings &s) { s.PodIndex = 4; }, false},
        {"negative pod", [](TProjectSettings &s) { s.PodIndex = -2; }, false},
        {"emulator model 1", [](TProjectSettings &s) { s.EmulatorModel = 1; }, false},
        {"compiler 2", [](TProjectSettings &s) { s.CompilerSelect = 2; }, true},
        {"compiler 3", [](TProjectSettings &s) { s.CompilerSelect = 3; }, false},
        {"tab 0", [](TProjectSettings &s) { s.TabSize = 0; }, false},
        {"tab 1", [](TProjectSettings &s) { s.TabSize = 1; }, true},
        {"tab 28", [](TProjectSettings &s) { s.TabSize = 28; }, true},
        {"tab 29", [](TProjectSettings &s) { s.TabSize = 29; }, false},
    };
    // Each case starts from defaults and changes one field. The ranges shown are chip 0..50, pod
    // 0..3, EmulatorModel 0 only, compiler up to 2 and tab 1..28; the error text must be filled
    // exactly when the check fails.
    for (const auto &c : cases) {
        TProjectSettings s = DefaultProjectSettings();
        c.change(s);
        std::string error;
        EXPECT_EQ(CheckProjectSettings(s, &error), c.ok) << c.what;
        EXPECT_EQ(error.empty(), c.ok) << c.what;
    }
}

TEST(ProjectSettings, DefaultsKeepTheFieldsThatAreNotReset)
{
    TProjectSettings s = DefaultProjectSettings();
    s.PinSelect = 198;
    s.UseInt = 1;
    s.EnableInt = 1;
    s.VoltageIndex = 1;
    s.CrystalIndex = 5;
    s.PowerFlags = 9;
    s.PowerDownDelayIndex = 4;
    s.ChipIndex = 30;
    s.TabSize = 3;
    s.Image[1890] = 7;
    s.Image[1874] = 0;
    LoadProjectDefaults(s);
    EXPECT_EQ(s.PinSelect, 198);
    EXPECT_EQ(s.UseInt, 1);
    EXPECT_EQ(s.EnableInt, 1);
    EXPECT_EQ(s.VoltageIndex, 1);
    EXPECT_EQ(s.CrystalIndex, 5);
    EXPECT_EQ(s.PowerFlags, 9);
    EXPECT_EQ(s.PowerDownDelayIndex, 4);
    EXPECT_EQ(s.Image[1890], 7);
    EXPECT_EQ(s.ChipIndex, 0);
    EXPECT_EQ(s.TabSize, 8);
    // Image[1874] was set to 0 and comes back as 255, so the defaults restore that spare byte
    // while keeping the unused byte at 1890.
    EXPECT_EQ(ProjectSettingsBytes(s)[1874], 255);

    s.StartAddress = 5;
    s.EndAddress = 6;
    s.AutoHex = s.AutoBin = s.DefaultAddress = 0;
    s.DisplayFormat = 1;
    s.ChipIndex = 30;
    // ResetAlwaysFields touches only the address range, the auto-output flags and the display
    // format, so ChipIndex keeps 30.
    ResetAlwaysFields(s);
    EXPECT_EQ(s.StartAddress, 0);
    EXPECT_EQ(s.EndAddress, 0);
    EXPECT_EQ(s.AutoHex, 1);
    EXPECT_EQ(s.AutoBin, 1);
    EXPECT_EQ(s.DefaultAddress, 1);
    EXPECT_EQ(s.DisplayFormat, 4);
    EXPECT_EQ(s.ChipIndex, 30) << "not a reset-always field";
}

} // namespace
} // namespace orlo
