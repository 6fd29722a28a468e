/*
 * Loads a CMSIS flash algorithm from an ELF32 file into a fixed-size image and works out where it
 * runs in target RAM. LoadFlashAlgorithm turns a file name into a path, reads the whole file and
 * passes the bytes to LoadFlashAlgorithmBytes. That function checks the ELF header and its tables,
 * and collects the recognised symbols from the symbol tables into AlgorithmSymbols. It then copies
 * the loadable sections into AlgorithmImage, marking each byte they cover in AlgorithmUsedMap.
 * Finally it parses the FlashDevice description out of the image and places the breakpoint, static
 * base and buffer after the last used byte.
 */
#include "driverarm/flash/FlashAlgorithm.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace orlo {

// Symbol names looked up in the algorithm, in the order of the TFlashAlgorithmIndex values, so
// that AlgorithmSymbols[AlgoInit] holds "Init".
const std::array<const char *, FlashAlgorithmNameCount> FlashAlgorithmNames = {
    "Blk1Exist",       "Polling",         "Init",        "UnInit",       "LockSector",
    "UnlockSector",    "EraseChip",       "EraseSectorBlk1", "EraseSectorBlk0", "EraseSector",
    "ProgramPageBlk1", "ProgramPageBlk0", "ProgramPage", "CheckPattern", "BreakPoint",
    "FlashCfg",        "FlashDevice",     "fsr",         "base_adr"};

namespace {

// Little-endian reads that never leave the data: a read past the end fails.
struct TReader {
    std::span<const uint8_t> d;
    // Written as size <= d.size() - offset, which cannot overflow, rather than offset + size <=
    // d.size(), which can.
    bool In(uint64_t offset, uint64_t size) const { return offset <= d.size() && size <= d.size() - offset; }
    // Has no bounds check of its own, so the caller must first prove the range with In or with a
    // size check.
    uint32_t U(uint64_t at, int bytes) const
    {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= uint32_t{d[at + static_cast<uint64_t>(i)]} << (8 * i);
        return v;
    }
};

// The first six 32-bit words of an ELF32 section header, which are name, type, flags, address,
// file offset and size, read from each 40-byte entry.
struct TSection {
    uint32_t name, type, flags, addr, offset, size;
};

} // namespace

std::filesystem::path TFlashAlgorithm::PackAlgorithmFolder(const std::string &packFolder) const
{
    // With no device pack, pack algorithms also come from the settings folder.
    if (DevicePackId.empty())
        return AlgorithmFolder;
    std::string id = DevicePackId;
    // Counting points from the end leaves the last two, which sit inside the version, and turns
    // every earlier point into a separator: "A.B.1.2.3" becomes "A/B/1.2.3".
    int points = 0;
    for (size_t i = id.size(); i-- > 0;) {
        if (id[i] == '.') {
            ++points;
            if (points >= 3)
                id[i] = '/';
        }
    }
    return HostFolder / "ARM" / "Pack" / id / packFolder;
}

std::filesystem::path TFlashAlgorithm::AlgorithmPath(const std::string &fileName, const std::string &packFolder) const
{
    std::string name = fileName;
    // The test looks for ".FL" anywhere in the name, so "Foo" becomes "Foo.FLM" while "Foo.FLX"
    // stays as it is.
    if (name.find(".FL") == std::string::npos)
        name += ".FLM";
    const auto folder = packFolder.empty() ? AlgorithmFolder : PackAlgorithmFolder(packFolder);
    return folder / name;
}

// Symbols go back to Offset -1, which means "absent". FlashDeviceInfo and the layout offsets other
// than LastUsed are left as they were.
void TFlashAlgorithm::Clear()
{
    std::fill(AlgorithmImage.begin(), AlgorithmImage.end(), 0);
    std::fill(AlgorithmUsedMap.begin(), AlgorithmUsedMap.end(), 0);
    AlgorithmLayout.LastUsed = 0;
    AlgorithmSymbols.fill(TAlgorithmSymbol{});
}

uint8_t TFlashAlgorithm::LoadFlashAlgorithm(const std::string &fileName, const std::string &packFolder)
{
    // A name of a file in the folder, never a way out of it.
    if (fileName.empty() || fileName.find('/') != std::string::npos || fileName == "." || fileName == "..")
        return AlgoCannotOpen;
    const auto path = AlgorithmPath(fileName, packFolder);
    std::error_code ec;
    // Passing the error_code makes a missing path return false instead of throwing.
    if (!std::filesystem::is_regular_file(path, ec))
        return AlgoCannotOpen;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return AlgoCannotOpen;
    const auto size = std::filesystem::file_size(path, ec);
    // An algorithm file is small; a huge one is not read.
    if (ec || size > (64u << 20))
        return AlgoCannotRead;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        return AlgoCannotRead;
    return LoadFlashAlgorithmBytes(bytes);
}

uint8_t TFlashAlgorithm::LoadFlashAlgorithmBytes(std::span<const uint8_t> file)
{
    const TReader r{file};
    // The header fields read below reach up to byte 51 (shstrndx at 50..51), so a file must have
    // at least 52 bytes.
    if (file.size() <= 51)
        return AlgoTooShort;
    // The ELF magic and class 1 (32-bit). Byte 5 may be either data encoding, but every read below
    // is little-endian whatever it says.
    if (file[0] != 0x7F || file[1] != 'E' || file[2] != 'L' || file[3] != 'F' || file[4] != 1 ||
        (file[5] != 1 && file[5] != 2))
        return AlgoNotElf32;
    // e_type 2 is an executable and e_machine 40 is ARM. Only the low byte of the machine field is
    // compared.
    if (r.U(16, 2) != 2)
        return AlgoNotExecutable;
    if (file[18] != 40)
        return AlgoNotArm;
    const uint32_t phoff = r.U(28, 4), shoff = r.U(32, 4);
    const uint32_t phnum = r.U(44, 2), shnum = r.U(48, 2), shstrndx = r.U(50, 2);
    // The counts are capped before the tables are sized and read. Program headers are 32 bytes
    // each and section headers 40 bytes.
    if (phnum > 100 || shnum > 200)
        return AlgoTooLarge;
    // The header tables lie inside the file.
    if (!r.In(phoff, uint64_t{phnum} * 32) || !r.In(shoff, uint64_t{shnum} * 40))
        return AlgoNotElf32;
    std::vector<TSection> sections(shnum);
    for (uint32_t i = 0; i < shnum; ++i) {
        const uint64_t at = shoff + uint64_t{i} * 40;
        sections[i] = {r.U(at, 4), r.U(at + 4, 4), r.U(at + 8, 4), r.U(at + 12, 4), r.U(at + 16, 4), r.U(at + 20, 4)};
    }
    // Clear runs only after the header and its tables have passed. A failure before this point
    // leaves the previous algorithm's image and symbols in place, and a failure after it leaves
    // them cleared or partly filled.
    Clear();

    // The symbol string table: the first string table that is not the
    // section-name table.
    const bool haveShstr = shstrndx < shnum;
    const TSection *strtab = nullptr;
    for (const auto &s : sections)
        if (s.type == 3 && (!haveShstr || s.offset != sections[shstrndx].offset)) {
            strtab = &s;
            break;
        }
    if (!strtab || !r.In(strtab->offset, strtab->size))
        return AlgoNoNames;
    // Symbols: each symbol's name is read at its name index in the string
    // table (a linker may share one string's tail between names, as Init
    // inside UnInit); the first symbol of a name wins.
    auto nameAt = [&](uint32_t index) -> std::string {
        if (index >= strtab->size)
            return {};
        std::string name;
        for (uint64_t pos = uint64_t{strtab->offset} + index;
             pos < uint64_t{strtab->offset} + strtab->size && file[pos] != 0 && name.size() < 255; ++pos)
            name += static_cast<char>(file[pos]);
        return name;
    };
    std::array<bool, FlashAlgorithmNameCount> matched{};
    for (const auto &s : sections) {
        if (s.type != 2 || !r.In(s.offset, s.size))
            continue;
        // Symbol entries are 16 bytes: name index, value and size. A table shorter than 16 bytes
        // yields no entries.
        for (uint64_t pos = s.offset; s.size >= 16 && pos + 16 <= uint64_t{s.offset} + s.size; pos += 16) {
            const uint32_t stName = r.U(pos, 4), value = r.U(pos + 4, 4), size = r.U(pos + 8, 4);
            const std::string name = nameAt(stName);
            for (int k = 0; k < FlashAlgorithmNameCount; ++k) {
                auto &sym = AlgorithmSymbols[static_cast<size_t>(k)];
                if (!matched[static_cast<size_t>(k)] && name == FlashAlgorithmNames[static_cast<size_t>(k)]) {
                    sym.Offset = static_cast<int32_t>(value);
                    sym.Size = size;
                    matched[static_cast<size_t>(k)] = true;
                }
            }
        }
    }
    // One recognised symbol is enough to go on. Missing functions keep Offset -1.
    bool anyMatched = false;
    for (int k = 0; k < FlashAlgorithmNameCount; ++k)
        anyMatched = anyMatched || matched[static_cast<size_t>(k)];
    if (!anyMatched)
        return AlgoNoNames;

    // Loadable program data at its addresses in the image; the first
    // writable one is the data the static base points at.
    bool placed = false;
    AlgorithmLayout.HasWritableData = false;
    for (const auto &s : sections) {
        // Section type 1 with the allocate flag (2) marks loadable program data. A single section
        // that does not fit the image at its address fails the whole load.
        if (s.type != 1 || !(s.flags & 2))
            continue;
        if (uint64_t{s.addr} + s.size > AlgorithmImageSize || !r.In(s.offset, s.size))
            return AlgoNoSections;
        std::memcpy(AlgorithmImage.data() + s.addr, file.data() + s.offset, s.size);
        std::fill(AlgorithmUsedMap.begin() + s.addr, AlgorithmUsedMap.begin() + s.addr + s.size, 1);
        placed = true;
        // Flag 1 means writable. Empty writable sections are skipped, so WritableDataOffset is the
        // address of the first one that has bytes.
        if ((s.flags & 1) && s.size && !AlgorithmLayout.HasWritableData) {
            AlgorithmLayout.HasWritableData = true;
            AlgorithmLayout.WritableDataOffset = s.addr;
        }
    }
    if (!placed)
        return AlgoNoSections;

    const auto &device = AlgorithmSymbols[AlgoFlashDevice];
    HasFlashDevice = device.Offset != -1;
    if (HasFlashDevice) {
        // The FlashDevice check covers every field read below: the last sector pair ends at 164 +
        // 8*511 + 4 = 4256, which is FlashDeviceSize.
        const uint64_t at = static_cast<uint32_t>(device.Offset);
        // The description lies inside the image, and so does its range.
        if (at + FlashDeviceSize > AlgorithmImageSize || at + device.Size > AlgorithmImageSize)
            return AlgoNoSections;
        const TReader img{AlgorithmImage};
        auto &f = FlashDeviceInfo;
        f.Vers = static_cast<uint16_t>(img.U(at, 2));
        const char *name = reinterpret_cast<const char *>(AlgorithmImage.data() + at + 2);
        f.DevName.assign(name, strnlen(name, 128));
        f.DevType = static_cast<uint16_t>(img.U(at + 130, 2));
        f.DevAdr = img.U(at + 132, 4);
        f.szDev = img.U(at + 136, 4);
        f.szPage = img.U(at + 140, 4);
        f.Res = img.U(at + 144, 4);
        f.valEmpty = AlgorithmImage[at + 148];
        f.toProg = img.U(at + 152, 4);
        f.toErase = img.U(at + 156, 4);
        f.Sectors.clear();
        // At most 512 sectors are read. Only a pair where both words are all ones ends the list.
        for (int i = 0; i < 512; ++i) {
            const uint32_t sz = img.U(at + 160 + 8u * static_cast<uint64_t>(i), 4);
            const uint32_t addr = img.U(at + 164 + 8u * static_cast<uint64_t>(i), 4);
            if (sz == 0xFFFFFFFF && addr == 0xFFFFFFFF)
                break;
            f.Sectors.push_back({sz, addr});
        }
        auto &l = AlgorithmLayout;
        l.InitOffset = AlgorithmSymbols[AlgoInit].Offset;
        l.UnInitOffset = AlgorithmSymbols[AlgoUnInit].Offset;
        l.EraseChipOffset = AlgorithmSymbols[AlgoEraseChip].Offset;
        l.EraseSectorOffset = AlgorithmSymbols[AlgoEraseSector].Offset;
        l.ProgramPageOffset = AlgorithmSymbols[AlgoProgramPage].Offset;
        // The description's bytes, over the symbol's own size, are unmarked so that they do not
        // count toward LastUsed.
        std::fill(AlgorithmUsedMap.begin() + static_cast<long>(at), AlgorithmUsedMap.begin() + static_cast<long>(at + device.Size), 0);
    }
    uint32_t last = 0;
    // Finds the highest marked byte. It gives 0 both when nothing is marked and when only byte 0
    // is.
    for (size_t i = AlgorithmImageSize; i-- > 0;)
        if (AlgorithmUsedMap[i]) {
            last = static_cast<uint32_t>(i);
            break;
        }
    auto &l = AlgorithmLayout;
    l.LastUsed = last;
    // The sum is done in 64 bits so it cannot wrap. With last 499 and szPage 1024, the RAM size
    // must be at least 1879.
    if (int64_t{AlgorithmRamSize} < int64_t{last} + FlashDeviceInfo.szPage + 356) {
        AlgorithmSymbols[AlgoBreakPoint].Offset = -1;
        return AlgoTooLarge;
    }
    // Rounds down to a multiple of 4 at least 29 bytes past the last used byte. For last = 0x1F3:
    // (0x1F3+32) & ~3 = 0x210, the static base is 0x214 and the buffer is 0x254.
    l.BreakPointOffset = (last + 32) & ~3u;
    AlgorithmSymbols[AlgoBreakPoint].Offset = static_cast<int32_t>(l.BreakPointOffset);
    l.StaticBaseOffset = l.BreakPointOffset + 4;
    l.BufferOffset = l.StaticBaseOffset + 64;
    return AlgoLoaded;
}

} // namespace orlo
