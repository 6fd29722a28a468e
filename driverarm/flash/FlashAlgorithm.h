#pragma once
// The reader of flash algorithm files: a small position-independent program
// in the CMSIS flash-algorithm format, delivered as an ELF32 file (.FLM or
// .FLX). It checks the ELF header, finds the algorithm's functions and its
// flash device description by symbol name, places the loadable sections in
// an image, and lays out where the breakpoint, the static base and the data
// buffer go in target RAM. Every offset, size and count read from the file
// is checked against the file and the image before it is used.
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace orlo {

constexpr size_t AlgorithmImageSize = 37024;
constexpr size_t FlashDeviceSize = 4256;
constexpr int FlashAlgorithmNameCount = 19;
extern const std::array<const char *, FlashAlgorithmNameCount> FlashAlgorithmNames;

enum TFlashAlgorithmIndex : int {
    AlgoInit = 2,
    AlgoUnInit = 3,
    AlgoEraseChip = 6,
    AlgoEraseSector = 9,
    AlgoProgramPage = 12,
    AlgoBreakPoint = 14,
    AlgoFlashDevice = 16,
};

struct TAlgorithmSymbol {
    int32_t Offset = -1;
    uint32_t Size = 0;
};

struct TFlashSector {
    uint32_t szSector = 0;
    uint32_t AddrSector = 0;
};

// The CMSIS FlashDevice structure, read field by field.
struct TFlashDeviceInfo {
    uint16_t Vers = 0;
    std::string DevName;
    uint16_t DevType = 0;
    uint32_t DevAdr = 0, szDev = 0, szPage = 0, Res = 0;
    uint8_t valEmpty = 0xFF;
    uint32_t toProg = 0, toErase = 0;
    // Up to the end marker FFFFFFFFh, FFFFFFFFh (not included).
    std::vector<TFlashSector> Sectors;
};

struct TAlgorithmLayout {
    int32_t InitOffset = -1, UnInitOffset = -1, EraseChipOffset = -1, EraseSectorOffset = -1,
            ProgramPageOffset = -1;
    uint32_t LastUsed = 0;
    uint32_t BreakPointOffset = 0, StaticBaseOffset = 0, BufferOffset = 0;
    // Where the image's writable data (PrgData) lands, when it has any: an
    // algorithm built position-independent reaches its data through R9.
    bool HasWritableData = false;
    uint32_t WritableDataOffset = 0;
    // The offset R9 gets for a function call: the writable data, else the
    // scratch area after the breakpoint.
    uint32_t StaticBase() const { return HasWritableData ? WritableDataOffset : StaticBaseOffset; }
};

// Result codes of LoadFlashAlgorithm.
enum TFlashAlgorithmResult : uint8_t {
    AlgoLoaded = 0,
    AlgoCannotOpen = 1,
    AlgoCannotRead = 2,
    AlgoNotElf32 = 4,
    AlgoTooShort = 5,
    AlgoNotArm = 6,
    AlgoNotExecutable = 7,
    AlgoTooLarge = 8,
    AlgoNoNames = 9,
    AlgoNoSections = 10,
};

class TFlashAlgorithm {
public:
    // Where algorithms are found: the algorithm folder of the settings, the
    // host's folder (its packs), and the project's device pack identifier.
    std::filesystem::path AlgorithmFolder;
    std::filesystem::path HostFolder;
    std::string DevicePackId;
    int32_t AlgorithmRamSize = 0;

    std::vector<uint8_t> AlgorithmImage = std::vector<uint8_t>(AlgorithmImageSize);
    std::vector<uint8_t> AlgorithmUsedMap = std::vector<uint8_t>(AlgorithmImageSize);
    std::array<TAlgorithmSymbol, FlashAlgorithmNameCount> AlgorithmSymbols;
    TFlashDeviceInfo FlashDeviceInfo;
    TAlgorithmLayout AlgorithmLayout;
    bool HasFlashDevice = false;

    // The folder of a pack algorithm (the pack identifier's points before
    // its version become folder separators).
    std::filesystem::path PackAlgorithmFolder(const std::string &packFolder) const;
    // The file LoadFlashAlgorithm opens.
    std::filesystem::path AlgorithmPath(const std::string &fileName, const std::string &packFolder) const;
    uint8_t LoadFlashAlgorithm(const std::string &fileName, const std::string &packFolder);
    // The same over bytes already read (tests and the fuzz target).
    uint8_t LoadFlashAlgorithmBytes(std::span<const uint8_t> file);

private:
    void Clear();
};

} // namespace orlo
