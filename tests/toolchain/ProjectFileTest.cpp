/*
 * Tests for the project file reader and writer. A fixture file is parsed into settings, module,
 * include and watch records and composed back into the same bytes. Other tests check that tampered
 * pointer and kind bytes are overridden, that texts follow the code page of the language setting,
 * and that damaged or oversized files are refused without touching the output. Single watch
 * records are also checked at fixed offsets. Tests that alter the fixture call Reseal afterwards,
 * so the trailing checksum matches and the parser gets past it to the check under test.
 */
#include "toolchain/project/ProjectFile.h"

#include "common/Platform.h"
#include "support/TestSupport.h"

#include "support/FileCodePage.h"

#include <gtest/gtest.h>

#include <functional>

namespace orlo {
namespace {

Bytes Sample()
{
    Bytes b;
    // EXPECT rather than ASSERT because the helper returns a value; a failed read is reported and
    // the caller goes on with whatever b holds.
    EXPECT_TRUE(ReadFileBytes(test::Fixture("project/sample.prj"), b));
    return b;
}

void Reseal(Bytes &file)
{
    // The sum covers every byte but the last two and is stored low byte first, so a sum of 0x1234
    // ends the file with 0x34, 0x12. The file must hold at least two bytes, which the damage loop
    // checks before calling this.
    uint16_t sum = ProjectFileSum(file.data(), file.size() - 2);
    file[file.size() - 2] = uint8_t(sum);
    file[file.size() - 1] = uint8_t(sum >> 8);
}

TEST(ProjectFile, SampleParsesToItsRecordsAndComposesBackByteForByte)
{
    const Bytes file = Sample();
    TProjectFileData data;
    std::string error;
    ASSERT_TRUE(ParseProjectFile(file, data, &error)) << error;
    EXPECT_EQ(data.Settings.ChipIndex, 20);
    EXPECT_EQ(data.Settings.PodIndex, 1);
    EXPECT_EQ(data.Settings.CrystalHz, 11059200);
    EXPECT_EQ(data.Settings.CompilerSelect, 1);
    EXPECT_EQ(data.Settings.TabSize, 4);
    EXPECT_EQ(data.Settings.PinSelect, 195);
    EXPECT_EQ(data.Settings.PowerFlags, 5);
    EXPECT_EQ(data.Settings.Image[1890], 0x5A);
    ASSERT_EQ(data.Modules.size(), 2u);
    EXPECT_EQ(data.Modules[0].FileName, "main.asm");
    EXPECT_EQ(data.Modules[0].Language, LanguageAsm);
    EXPECT_EQ(data.Modules[1].FileName, "util.c");
    EXPECT_EQ(data.Modules[1].Language, LanguageC);
    ASSERT_EQ(data.Includes.size(), 1u);
    EXPECT_EQ(data.Includes[0].FileName, "defs.inc");
    ASSERT_EQ(data.Watches.size(), 2u);
    const TWatchItem &w = data.Watches[1];
    EXPECT_EQ(w.Expression, "buf[2]");
    EXPECT_EQ(w.Count, -1);
    EXPECT_EQ(w.RepeatCount, 4);
    EXPECT_EQ(w.Format, 2);
    EXPECT_EQ(w.ValueType, 2);
    EXPECT_EQ(w.Segment, 3);
    EXPECT_EQ(w.MemoryDump, 1);
    EXPECT_EQ(w.Default, 0);
    EXPECT_EQ(w.Space, 1);
    EXPECT_EQ(w.Address, 0x1234);
    EXPECT_EQ(w.TypeIndex, 5);
    EXPECT_EQ(w.Language, 1);
    EXPECT_EQ(w.Error, 1);

    auto composed = ComposeProjectFile(data);
    ASSERT_TRUE(composed);
    EXPECT_EQ(*composed, file);
}

TEST(ProjectFile, StoredPointersAndKindsAreNotTrusted)
{
    Bytes file = Sample();
    // Module records start at 2108 and take 520 bytes each, the single include takes 264, and the
    // watches follow it: 2108 + 1040 = 3148 for includes and 3412 for watches.
    const size_t modules = 2108, includes = modules + 2 * 520, watches = includes + 264;
    auto put32 = [&](size_t off) {
        for (size_t i = 0; i < 4; ++i)
            file[off + i] = 0xC0 + uint8_t(i);
    };
    // Every four-byte slot written with C0 C1 C2 C3 must be ignored on parse and written as zeros
    // on compose, so the composed file still equals the untouched fixture.
    put32(2096);
    put32(2100);
    put32(2104);
    put32(modules + 516);
    put32(includes + 260);
    put32(watches + 68);  // Symbol
    put32(watches + 76);  // Next
    // The stored kind bytes are overwritten with values unlike the real ones; the parser must set
    // ModuleKind and IncludeKind regardless.
    file[modules] = 9;    // Kind
    file[includes] = 1;
    Reseal(file);
    TProjectFileData data;
    ASSERT_TRUE(ParseProjectFile(file, data));
    EXPECT_EQ(data.Modules[0].Kind, ModuleKind);
    EXPECT_EQ(data.Includes[0].Kind, IncludeKind);
    EXPECT_EQ(data.Watches[0].Symbol, nullptr);
    EXPECT_EQ(*ComposeProjectFile(data), Sample()) << "pointer slots are written as zeros";
}

TEST(ProjectFile, TextsAreInTheCodePageOfTheLanguageSetting)
{
    // Selects the Chinese code page for this scope; the English object made later switches it
    // again.
    test::FileCodePage chinese(true);
    Bytes file = Sample();
    const std::string gbk = "\xD6\xD0\xCE\xC4.asm";  // a Chinese name as the Windows program wrote it
    // Module 0's name is a length byte at 2108 + 1 followed by its text, the same layout that
    // setName uses in the damage cases.
    file[2108 + 1] = uint8_t(gbk.size());
    std::copy(gbk.begin(), gbk.end(), file.begin() + 2108 + 2);
    Reseal(file);
    TProjectFileData data;
    ASSERT_TRUE(ParseProjectFile(file, data));
    EXPECT_EQ(data.Modules[0].FileName, "\xE4\xB8\xAD\xE6\x96\x87.asm");

    // 252 + 4 = 256 bytes is one more than the length byte can state, so compose fails instead of
    // cutting the name short.
    data.Modules[0].FileName = std::string(252, 'a') + ".asm";
    EXPECT_FALSE(ComposeProjectFile(data)) << "a name is never cut";

    // 121 Chinese characters: 242 bytes in GBK (363 in UTF-8) fit the field
    // and come back as they were.
    std::string name;
    for (int k = 0; k < 121; ++k)
        name += "时";
    data.Modules[0].FileName = name;
    data.Modules[0].Note = "说明";
    std::string why;
    auto composed = ComposeProjectFile(data, &why);
    ASSERT_TRUE(composed) << why;
    // The length byte counts encoded bytes, not characters or UTF-8 bytes.
    EXPECT_EQ((*composed)[2108 + 1], 242);
    EXPECT_EQ(std::string(composed->begin() + 2108 + 2, composed->begin() + 2108 + 4), "\xCA\xB1");
    TProjectFileData back;
    ASSERT_TRUE(ParseProjectFile(*composed, back, &why)) << why;
    EXPECT_EQ(back.Modules[0].FileName, name);
    EXPECT_EQ(back.Modules[0].Note, "说明");
    // One more character does not fit; one the code page lacks is refused by name.
    data.Modules[0].FileName = name + "时时时時時時時";
    EXPECT_FALSE(ComposeProjectFile(data, &why));
    EXPECT_NE(why.find("more than 255 bytes"), std::string::npos) << why;
    // A four-byte UTF-8 character outside the code page must be refused with its own message
    // rather than replaced.
    data.Modules[0].FileName = "a\xF0\x9F\x98\x80.asm";
    EXPECT_FALSE(ComposeProjectFile(data, &why));
    EXPECT_NE(why.find("cannot hold"), std::string::npos) << why;
    // With the English setting the same bytes are Windows-1252 text.
    test::FileCodePage english(false);
    // The untouched fixture bytes are reread into back; each byte becomes one Windows-1252
    // character, which is two UTF-8 bytes here.
    ASSERT_TRUE(ParseProjectFile(file, back, &why)) << why;
    EXPECT_EQ(back.Modules[0].FileName, "\xC3\x96\xC3\x90\xC3\x8E\xC3\x84.asm"); // ÖÐÎÄ.asm
}

TEST(ProjectFile, HeaderIsNotChecked)
{
    Bytes file = Sample();
    // The header is a length byte at offset 0 followed by its text; any text is accepted and kept
    // in Settings.Header.
    const std::string other = "Some other program's file";
    file[0] = uint8_t(other.size());
    std::copy(other.begin(), other.end(), file.begin() + 1);
    Reseal(file);
    TProjectFileData data;
    ASSERT_TRUE(ParseProjectFile(file, data));
    EXPECT_EQ(data.Settings.Header, other);
}

TEST(ProjectFile, DamagedFilesAreRefused)
{
    struct Case {
        const char *what;
        std::function<void(Bytes &)> damage;
        bool reseal;
    };
    const size_t modules = 2108, includes = modules + 2 * 520, watches = includes + 264;
    auto setName = [](Bytes &f, size_t off, const std::string &name) {
        f[off] = uint8_t(name.size());
        std::copy(name.begin(), name.end(), f.begin() + ptrdiff_t(off) + 1);
    };
    auto set32 = [](Bytes &f, size_t off, uint32_t v) {
        for (size_t i = 0; i < 4; ++i)
            f[off + i] = uint8_t(v >> (8 * i));
    };
    // Cases with reseal false test the checksum or size checks themselves. The rest are resealed,
    // so a later check must refuse them. Offsets used: module count at size-8, watch count at
    // size-4, chip index at 1032, pod index at 1028, compiler at 1012, PL/M options length at 512,
    // tab size at 1880.
    const Case cases[] = {
        {"one changed byte, old sum", [](Bytes &f) { f[3000] ^= 1; }, false},
        {"sum off by one", [](Bytes &f) { f.back() ^= 1; }, false},
        {"empty file", [](Bytes &f) { f.clear(); }, false},
        {"seven bytes", [](Bytes &f) { f.resize(7); }, false},
        {"trailer only, sum right", [](Bytes &f) { f.assign(8, 0); }, false},
        {"more modules than data", [](Bytes &f) { f[f.size() - 8] = 3; }, true},
        {"fewer watches than data", [](Bytes &f) { f[f.size() - 4] = 1; }, true},
        {"counts claim 65535 watches", [](Bytes &f) { f[f.size() - 4] = f[f.size() - 3] = 0xFF; }, true},
        {"record cut short", [](Bytes &f) { f.erase(f.begin() + 2200, f.begin() + 2300); }, true},
        {"chip index 51", [&](Bytes &f) { set32(f, 1032, 51); }, true},
        {"chip index -1", [&](Bytes &f) { set32(f, 1032, 0xFFFFFFFF); }, true},
        {"pod index 4", [&](Bytes &f) { set32(f, 1028, 4); }, true},
        {"tab size 0", [](Bytes &f) { f[1880] = 0; }, true},
        {"tab size 200", [](Bytes &f) { f[1880] = 200; }, true},
        {"compiler 7", [](Bytes &f) { f[1012] = 7; }, true},
        {"PL/M options longer than 80", [](Bytes &f) { f[512] = 81; }, true},
        {"module in a parent folder", [&](Bytes &f) { setName(f, modules + 1, "../x.asm"); }, true},
        {"module with an absolute path", [&](Bytes &f) { setName(f, modules + 1, "/etc/passwd"); }, true},
        {"module with a backslash", [&](Bytes &f) { setName(f, modules + 1, "..\\..\\x.asm"); }, true},
        {"module named ..", [&](Bytes &f) { setName(f, modules + 1, ".."); }, true},
        {"module with a drive", [&](Bytes &f) { setName(f, modules + 1, "C:x.asm"); }, true},
        {"module without a name", [&](Bytes &f) { setName(f, modules + 1, ""); }, true},
        {"module language 3", [](Bytes &f) { f[2108 + 257] = 3; }, true},
        {"include with a folder", [&](Bytes &f) { setName(f, includes + 1, "sub/defs.inc"); }, true},
        {"include with a control character", [&](Bytes &f) { setName(f, includes + 1, "a\nb"); }, true},
        {"watch expression of 49", [&](Bytes &f) { f[watches + 2] = 49; }, true},
    };
    for (const auto &c : cases) {
        Bytes file = Sample();
        c.damage(file);
        // Reseal writes the last two bytes, so files cut below two bytes are left as they are.
        if (c.reseal && file.size() >= 2)
            Reseal(file);
        TProjectFileData data;
        // A sentinel that a refused parse must leave alone, showing that data is only written
        // after every check passes.
        data.Settings.ChipIndex = 13;
        std::string error;
        EXPECT_FALSE(ParseProjectFile(file, data, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(data.Settings.ChipIndex, 13) << c.what << ": a refused file changes nothing";
        EXPECT_TRUE(data.Modules.empty()) << c.what;
    }
}

TEST(ProjectFile, SizeLimit)
{
    // The largest file the layout allows under 65535 bytes: 2116 + 520*4 + 88*697 = 65532.
    TProjectFileData data;
    // Default settings so that only the size limits decide the outcome.
    data.Settings = DefaultProjectSettings();
    // 2116 fixed bytes + 4 × 520 + 697 × 88 = 4196 + 61336 = 65532; a 698th watch adds 88 more,
    // giving 65620.
    for (int i = 0; i < 4; ++i)
        data.Modules.push_back({ModuleKind, "m" + std::to_string(i) + ".asm", LanguageAsm, ""});
    data.Watches.resize(697);
    auto file = ComposeProjectFile(data);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), 65532u);
    TProjectFileData back;
    EXPECT_TRUE(ParseProjectFile(*file, back));
    EXPECT_EQ(back.Watches.size(), 697u);

    data.Watches.resize(698);
    EXPECT_FALSE(ComposeProjectFile(data)) << "65620 bytes";
    // 100000 watches cannot be stated in the 16-bit count, so compose must refuse rather than
    // wrap.
    data.Watches.resize(100000);
    EXPECT_FALSE(ComposeProjectFile(data)) << "a list longer than any count";

    // Refused on size alone, since 65536 is above the largest size allowed.
    Bytes big(65536, 0);
    EXPECT_FALSE(ParseProjectFile(big, back));
}

TEST(WatchItemRecord, FieldsAtTheirOffsets)
{
    TWatchItem w;
    w.Kind = 7;
    w.Evaluated = 1;
    w.Expression = std::string(60, 'x');  // cut to 48
    w.Count = -2;
    w.RepeatCount = 0x1234;
    w.Format = 3;
    w.ValueType = 9;
    w.Segment = 4;
    w.MemoryDump = 1;
    w.Default = 0;
    w.Space = 5;
    w.Address = 0xBEEF;
    w.TypeIndex = 0x0102;
    w.Language = 2;
    w.Error = 1;
    int node = 0;
    w.Symbol = &node;
    w.Bound = 1;
    // Filling with 0xAA shows that the writer sets all 88 bytes, including the zeroed Symbol slot
    // at 68 to 71 and the tail after 72.
    Bytes b(88, 0xAA);
    WriteWatchItem(b, 0, w);
    const Bytes expected = [] {
        Bytes e(88, 0);
        e[0] = 7;
        e[1] = 1;
        e[2] = 48;
        for (int i = 0; i < 48; ++i)
            e[3 + i] = 'x';
        // Count −2 as a little-endian 16-bit value; the 16-bit fields that follow are stored the
        // same way.
        e[52] = 0xFE, e[53] = 0xFF;
        e[54] = 0x34, e[55] = 0x12;
        e[56] = 3, e[57] = 9, e[58] = 4, e[59] = 1, e[60] = 0, e[61] = 5;
        e[62] = 0xEF, e[63] = 0xBE;
        e[64] = 0x02, e[65] = 0x01;
        e[66] = 2, e[67] = 1;
        // Bound lands at 72, while the Symbol pointer set above leaves its slot at 68 zero.
        e[72] = 1;
        return e;
    }();
    EXPECT_EQ(b, expected);
    TWatchItem back;
    ASSERT_TRUE(ReadWatchItem(ByteReader(b), 0, back));
    // The read-back record matches the written one except for the expression cut to 48 bytes and
    // the null Symbol.
    TWatchItem want = w;
    want.Expression.resize(48);
    want.Symbol = nullptr;
    EXPECT_EQ(back, want);
}

TEST(WatchItemRecord, InitWatchItemSetsItsFieldsOnly)
{
    TWatchItem w;
    w.Kind = 3;
    w.Expression = "old";
    w.Count = 9;
    w.RepeatCount = 9;
    w.MemoryDump = 1;
    w.Default = 0;
    w.Error = 1;
    w.Evaluated = 1;
    w.Space = 2;
    w.Address = 0x44;
    w.TypeIndex = 6;
    w.Language = 1;
    w.ValueType = 5;
    w.Segment = 3;
    // Every field is first set to a value other than the one expected afterwards, so each reset is
    // seen; Format takes the second argument, 2.
    InitWatchItem(w, 1, 2);
    EXPECT_EQ(w.Kind, 4);
    EXPECT_EQ(w.Evaluated, 0);
    EXPECT_EQ(w.Expression, "");
    EXPECT_EQ(w.Count, 1);
    EXPECT_EQ(w.RepeatCount, 1);
    EXPECT_EQ(w.Format, 2);
    EXPECT_EQ(w.MemoryDump, 0);
    EXPECT_EQ(w.Default, 1);
    EXPECT_EQ(w.Bound, 1);
    EXPECT_EQ(w.Error, 0);
    EXPECT_EQ(w.Symbol, nullptr);
    // Left to the caller.
    EXPECT_EQ(w.Space, 2);
    EXPECT_EQ(w.Address, 0x44);
    EXPECT_EQ(w.TypeIndex, 6);
    EXPECT_EQ(w.Language, 1);
    EXPECT_EQ(w.ValueType, 5);
    EXPECT_EQ(w.Segment, 3);
}

} // namespace
} // namespace orlo
