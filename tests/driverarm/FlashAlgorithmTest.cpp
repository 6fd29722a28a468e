// The flash algorithm file reader: our fixture algorithm against pyelftools,
// the device description and the RAM layout, the folder rules, and a table
// of damaged files each giving its error.
#include "driverarm/flash/FlashAlgorithm.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace orlo {
namespace {

// Each call returns a fresh copy of the fixture's bytes, so a case can damage its own copy without
// touching the others.
std::vector<uint8_t> Fixture()
{
    const std::string s = test::ReadFileText(test::Fixture("flm/ORLOTEST.FLM"));
    return {s.begin(), s.end()};
}

// Stores v little-endian: v = 0x08000000 at offset 12 puts 00 00 00 08 into bytes 12..15. There is
// no bounds check, so four bytes must exist from `at` onward.
void Put32(std::vector<uint8_t> &f, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        f[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(std::vector<uint8_t> &f, size_t at, uint16_t v)
{
    f[at] = static_cast<uint8_t>(v);
    f[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Reads a little-endian word. The top byte is widened to uint32_t before the shift by 24, so that
// shift happens in unsigned arithmetic. The lower bytes fit in int after promotion.
uint32_t Get32(const std::vector<uint8_t> &f, size_t at)
{
    return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<uint32_t>(f[at + 3]) << 24;
}

// The section header of a named section (by pyelftools' view of the names).
size_t SectionHeader(const std::vector<uint8_t> &f, const std::string &wanted)
{
    // Uses the ELF32 header fields e_shoff at 32, e_shnum at 48 and e_shstrndx at 50. Section
    // headers are 40 bytes each. A name that is not found gives 0.
    const uint32_t shoff = Get32(f, 32);
    const uint16_t shnum = static_cast<uint16_t>(f[48] | f[49] << 8), shstrndx = static_cast<uint16_t>(f[50] | f[51] << 8);
    // Offset 16 of a section header is sh_offset. This is where the section-name string table
    // begins in the file.
    const uint32_t names = Get32(f, shoff + 40u * shstrndx + 16);
    for (uint16_t i = 0; i < shnum; ++i) {
        const size_t h = shoff + 40u * i;
        // sh_name, at offset 0 of each header, indexes into that name table.
        const char *name = reinterpret_cast<const char *>(f.data() + names + Get32(f, h));
        if (wanted == name)
            return h;
    }
    return 0;
}

} // namespace

TEST(FlashAlgorithm, FixtureAgreesWithPyelftools)
{
    // Debian's python3 holds Debian's pyelftools (another python3 may come
    // first on PATH).
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const auto path = test::Fixture("flm/ORLOTEST.FLM");
    // The script prints one "sym name value size" line per symbol, with '-' for an empty name so
    // the whitespace-split reading below stays aligned. It also prints one "sec addr hex" line per
    // PROGBITS section with SHF_ALLOC (flag 2).
    const auto r = test::RunProgram(
        python, {"-c",
                    "import sys\n"
                    "try:\n from elftools.elf.elffile import ELFFile\n"
                    "except ImportError:\n print('SKIP'); sys.exit(0)\n"
                    "e=ELFFile(open(sys.argv[1],'rb'))\n"
                    "for s in e.get_section_by_name('.symtab').iter_symbols():\n"
                    " print('sym',s.name or '-',s['st_value'],s['st_size'])\n"
                    "for s in e.iter_sections():\n"
                    " if s['sh_type']=='SHT_PROGBITS' and s['sh_flags']&2:\n"
                    "  print('sec',s['sh_addr'],s.data().hex())\n",
                    path.string()});
    // The script exits 0 even when it prints SKIP, so a nonzero code means Python itself failed.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    if (r.out.rfind("SKIP", 0) == 0)
        GTEST_SKIP() << "pyelftools is needed";
    TFlashAlgorithm a;
    a.AlgorithmRamSize = 0x1000;
    ASSERT_EQ(a.LoadFlashAlgorithmBytes(Fixture()), AlgoLoaded);
    std::map<std::string, std::pair<uint32_t, uint32_t>> symbols;
    std::istringstream in(r.out);
    int sections = 0;
    for (std::string kind; in >> kind;) {
        if (kind == "sym") {
            std::string name;
            uint32_t value, size;
            in >> name >> value >> size;
            // Only the first symbol with a given name is kept; later duplicates are ignored.
            if (!symbols.count(name))
                symbols[name] = {value, size};
        } else {
            uint32_t addr;
            std::string hex;
            in >> addr >> hex;
            ++sections;
            // Each two hex digits are one byte. The section's address is used directly as an index
            // into AlgorithmImage, so the loader is expected to place every allocated section at
            // its own address.
            for (size_t i = 0; i < hex.size() / 2; ++i)
                ASSERT_EQ(a.AlgorithmImage[addr + i], std::stoul(hex.substr(2 * i, 2), nullptr, 16)) << addr + i;
        }
    }
    // The damaged-file table treats both PrgCode and DevDscr as loadable, so at least two sections
    // are expected here.
    EXPECT_GE(sections, 2);
    // A name that pyelftools does not list must be -1 in the loader's table. AlgoBreakPoint is
    // left out of this comparison.
    for (int k = 0; k < FlashAlgorithmNameCount; ++k) {
        if (k == AlgoBreakPoint)
            continue;
        const auto it = symbols.find(FlashAlgorithmNames[static_cast<size_t>(k)]);
        const auto &mine = a.AlgorithmSymbols[static_cast<size_t>(k)];
        if (it == symbols.end()) {
            EXPECT_EQ(mine.Offset, -1) << FlashAlgorithmNames[static_cast<size_t>(k)];
        } else {
            EXPECT_EQ(static_cast<uint32_t>(mine.Offset), it->second.first) << it->first;
            EXPECT_EQ(mine.Size, it->second.second) << it->first;
        }
    }
    const auto &d = a.FlashDeviceInfo;
    EXPECT_EQ(d.DevName, "Orlo Test Flash 64KB");
    EXPECT_EQ(d.DevType, 1);
    EXPECT_EQ(d.DevAdr, 0x08000000u);
    EXPECT_EQ(d.szDev, 0x10000u);
    EXPECT_EQ(d.szPage, 0x400u);
    EXPECT_EQ(d.valEmpty, 0xFF);
    ASSERT_EQ(d.Sectors.size(), 1u);
    EXPECT_EQ(d.Sectors[0].szSector, 0x400u);
    // The description is not code: the last used byte is the code's.
    const auto &l = a.AlgorithmLayout;
    EXPECT_LT(l.LastUsed, static_cast<uint32_t>(a.AlgorithmSymbols[AlgoFlashDevice].Offset));
    // The breakpoint is word-aligned, 29 to 32 bytes past the last used byte. For example,
    // LastUsed 0x1F3 gives (0x213 & ~3) = 0x210.
    EXPECT_EQ(l.BreakPointOffset, (l.LastUsed + 32) & ~3u);
    EXPECT_EQ(l.StaticBaseOffset, l.BreakPointOffset + 4);
    // The page buffer begins 64 bytes after the static base.
    EXPECT_EQ(l.BufferOffset, l.StaticBaseOffset + 64);
    EXPECT_EQ(l.InitOffset, a.AlgorithmSymbols[AlgoInit].Offset);
}

// The first load, with no RAM at all, fails but still fills AlgorithmLayout. That is why its
// LastUsed can be read afterwards to size the exact boundary.
TEST(FlashAlgorithm, RamSizeBoundary)
{
    TFlashAlgorithm a;
    a.AlgorithmRamSize = 0;
    ASSERT_EQ(a.LoadFlashAlgorithmBytes(Fixture()), AlgoTooLarge);
    // 0x400 matches the fixture's szPage. Exactly `need` bytes must load, and one byte less must
    // not.
    const uint32_t need = a.AlgorithmLayout.LastUsed + 0x400 + 356;
    a.AlgorithmRamSize = static_cast<int32_t>(need);
    EXPECT_EQ(a.LoadFlashAlgorithmBytes(Fixture()), AlgoLoaded);
    a.AlgorithmRamSize = static_cast<int32_t>(need - 1);
    EXPECT_EQ(a.LoadFlashAlgorithmBytes(Fixture()), AlgoTooLarge);
    // The same object loaded successfully just before, so a failed load must reset the symbol
    // table rather than keep the earlier breakpoint.
    EXPECT_EQ(a.AlgorithmSymbols[AlgoBreakPoint].Offset, -1);
}

TEST(FlashAlgorithm, DamagedFiles)
{
    const auto good = Fixture();
    // Each case names a byte-level damage and the loader's expected code. For example, 51 bytes is
    // one short of the 52-byte ELF32 header (AlgoTooShort), while 52 bytes passes that length
    // check and fails on the header contents (AlgoNotElf32).
    struct Case {
        const char *what;
        std::function<void(std::vector<uint8_t> &)> damage;
        uint8_t result;
    } cases[] = {
        {"51 bytes", [](auto &f) { f.resize(51); }, AlgoTooShort},
        {"52 bytes", [](auto &f) { f.resize(52); }, AlgoNotElf32},
        {"bad magic", [](auto &f) { f[1] = 'X'; }, AlgoNotElf32},
        {"64-bit class", [](auto &f) { f[4] = 2; }, AlgoNotElf32},
        {"bad encoding", [](auto &f) { f[5] = 3; }, AlgoNotElf32},
        {"relocatable", [](auto &f) { Put16(f, 16, 1); }, AlgoNotExecutable},
        {"x86", [](auto &f) { f[18] = 3; }, AlgoNotArm},
        {"101 program headers", [](auto &f) { Put16(f, 44, 101); }, AlgoTooLarge},
        {"201 section headers", [](auto &f) { Put16(f, 48, 201); }, AlgoTooLarge},
        {"section headers past the end", [](auto &f) { Put32(f, 32, static_cast<uint32_t>(f.size() - 8)); }, AlgoNotElf32},
        {"huge section header offset", [](auto &f) { Put32(f, 32, 0xFFFFFFF0u); }, AlgoNotElf32},
        {"code past the image", [](auto &f) { Put32(f, SectionHeader(f, "PrgCode") + 12, 37000); }, AlgoNoSections},
        {"code size wraps", [](auto &f) { Put32(f, SectionHeader(f, "PrgCode") + 20, 0xFFFFFFF0u); }, AlgoNoSections},
        {"code data past the file", [](auto &f) { Put32(f, SectionHeader(f, "PrgCode") + 16, static_cast<uint32_t>(f.size() - 4)); }, AlgoNoSections},
        {"no loadable section", [](auto &f) {
             // Offset 4 is sh_type; 8 is SHT_NOBITS, so neither section supplies file bytes any
             // longer.
             Put32(f, SectionHeader(f, "PrgCode") + 4, 8);
             Put32(f, SectionHeader(f, "DevDscr") + 4, 8);
         }, AlgoNoSections},
        {"no string table", [](auto &f) { Put32(f, SectionHeader(f, ".strtab") + 4, 7); }, AlgoNoNames},
        {"string table past the file", [](auto &f) { Put32(f, SectionHeader(f, ".strtab") + 20, 0x7FFFFFFF); }, AlgoNoNames},
        {"no symbol table", [](auto &f) { Put32(f, SectionHeader(f, ".symtab") + 4, 7); }, AlgoNoNames},
    };
    // Every case starts from an undamaged copy and a new TFlashAlgorithm, so the results cannot
    // leak from one case to the next.
    for (const auto &c : cases) {
        auto f = good;
        c.damage(f);
        TFlashAlgorithm a;
        a.AlgorithmRamSize = 0x1000;
        EXPECT_EQ(a.LoadFlashAlgorithmBytes(f), c.result) << c.what;
    }
    // The device record near the end of the image: its 4256 bytes would
    // leave the image.
    auto f = good;
    // The unmodified file must load first, so the later failure can only come from the moved
    // symbol.
    TFlashAlgorithm probe;
    probe.AlgorithmRamSize = 0x1000;
    ASSERT_EQ(probe.LoadFlashAlgorithmBytes(f), AlgoLoaded);
    // ELF32 symbol entries are 16 bytes, with st_name at 0 and st_value at 4.
    const size_t symtab = SectionHeader(f, ".symtab");
    const uint32_t symOff = Get32(f, symtab + 16), symSize = Get32(f, symtab + 20);
    const uint32_t strOff = Get32(f, SectionHeader(f, ".strtab") + 16);
    bool moved = false;
    for (uint32_t at = symOff; at + 16 <= symOff + symSize; at += 16) {
        const char *name = reinterpret_cast<const char *>(f.data() + strOff + Get32(f, at));
        if (std::string(name) == "FlashDevice") {
            // The value AlgorithmImageSize - 100 places FlashDevice 100 bytes before the image
            // end, which is too close for its 4256-byte record.
            Put32(f, at + 4, AlgorithmImageSize - 100);
            moved = true;
        }
    }
    ASSERT_TRUE(moved);
    TFlashAlgorithm a;
    a.AlgorithmRamSize = 0x1000;
    EXPECT_EQ(a.LoadFlashAlgorithmBytes(f), AlgoNoSections);
}

TEST(FlashAlgorithm, FoldersAndNames)
{
    TFlashAlgorithm a;
    a.AlgorithmFolder = "/opt/algos";
    a.HostFolder = "/tools";
    a.DevicePackId = "Vendor.Pack.1.0.0";
    // A pack id such as "Vendor.Pack.1.0.0" becomes vendor, pack and version folders under
    // HostFolder/ARM/Pack.
    EXPECT_EQ(a.PackAlgorithmFolder("Flash"), std::filesystem::path("/tools/ARM/Pack/Vendor/Pack/1.0.0/Flash"));
    a.DevicePackId = "Pack.1.0";
    // The shorter id "Pack.1.0" stays as a single folder name.
    EXPECT_EQ(a.PackAlgorithmFolder("Flash"), std::filesystem::path("/tools/ARM/Pack/Pack.1.0/Flash"));
    a.DevicePackId.clear();
    // With no pack id, the plain AlgorithmFolder is used.
    EXPECT_EQ(a.PackAlgorithmFolder("Flash"), std::filesystem::path("/opt/algos"));
    EXPECT_EQ(a.AlgorithmPath("ALGO.FLX", ""), std::filesystem::path("/opt/algos/ALGO.FLX"));
    EXPECT_EQ(a.AlgorithmPath("ALGO", ""), std::filesystem::path("/opt/algos/ALGO.FLM"));
    // The uppercase ".FLX" name is kept as written, while the lowercase "algo.flm" still gets
    // ".FLM" appended.
    EXPECT_EQ(a.AlgorithmPath("algo.flm", ""), std::filesystem::path("/opt/algos/algo.flm.FLM"));
    // Files: a missing one, a name leading out of the folder, the fixture.
    test::TempDir dir;
    a.AlgorithmFolder = dir.path();
    a.AlgorithmRamSize = 0x1000;
    EXPECT_EQ(a.LoadFlashAlgorithm("MISSING", ""), AlgoCannotOpen);
    // A name that climbs out of the folder is refused with the same code as a missing file.
    EXPECT_EQ(a.LoadFlashAlgorithm("../ORLOTEST", ""), AlgoCannotOpen);
    std::filesystem::copy_file(test::Fixture("flm/ORLOTEST.FLM"), dir / "ORLOTEST.FLM");
    EXPECT_EQ(a.LoadFlashAlgorithm("ORLOTEST", ""), AlgoLoaded);
}

} // namespace orlo
