#pragma once
// Flash programming of the ARM driver: the flash regions of the configured
// flash algorithms filled from the host's download list, the download
// (erase, program, verify, reset and run) by running the algorithm's
// functions on the target core, and the re-programming of single sectors
// that plants and removes software breakpoints in flash.
#include "driverarm/ArmOptions.h"
#include "driverarm/flash/FlashAlgorithm.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orlo::driver {

class TVskArmDriver;
struct TArmPatchChange;

struct TFlashRegion {
    bool Used = false, Allocated = false;
    uint32_t RegionStart = 0, RegionEnd = 0;
    std::vector<uint8_t> WrittenMap, RegionData;
    bool Contains(uint32_t a) const { return Used && a >= RegionStart && a <= RegionEnd; }
};

struct TSectorEntry {
    bool Used = false, HasData = false;
    uint32_t SectorStart = 0, SectorEnd = 0;
};

// Plants a BKPT (00h, BEh) at at, keeping the halfword it replaces in the
// change (Add), or puts the kept halfword back.
void ApplyPatchChange(TArmPatchChange &change, uint8_t *at);

class TArmFlash {
public:
    explicit TArmFlash(TVskArmDriver &driver);

    // The driver's settings (F, CoreClock, the algorithm folder, list and
    // RAM, the host folder and the device pack).
    arm::TDriverOptions &Settings;
    TFlashAlgorithm Algorithm;
    std::array<TFlashRegion, 16> FlashRegions;
    int RegionError = 0;
    uint32_t RegionErrorAddress = 0;
    bool FlashPrepareFailed = true;
    static constexpr size_t MaxSectors = 1023;
    std::vector<TSectorEntry> SectorMap;
    static constexpr uint32_t PageBufferSize = 131072;
    // A region's bytes are kept for the download: a larger region is cut
    // to this size.
    static constexpr uint32_t MaxRegionSize = 64u << 20;
    std::vector<uint8_t> PageBuffer = std::vector<uint8_t>(PageBufferSize);
    uint32_t BytesDone = 0;
    // The programming's progress: pages programmed of those that hold data.
    uint64_t PagesDone = 0, PagesToProgram = 0;
    uint64_t CountPagesToProgram();
    uint64_t DownloadTotal = 0; // bytes in the host's download list

    // ---- regions ----
    int PrepareFlashRegions();
    void FreeFlashRegions();
    bool AnyRegion() const;
    bool InFlashRegion(uint32_t address) const;
    // Whether the host's download write lies wholly in one algorithm's range.
    bool HeldForDownload(uint32_t address, uint32_t count) const;

    // ---- the download (AG_Init 0x0314) ----
    uint32_t DownloadRequest() { return FlashPrepareFailed ? 1 : FlashDownload(); }
    uint32_t FlashDownload();

    // ---- algorithm calls ----
    // The reader's folders from the settings.
    void SetAlgorithmFolders();
    uint8_t LoadAlgorithm(const arm::TAlgorithmEntry &entry);
    int BuildSectorMap(size_t region, uint32_t offset);
    bool LoadAlgorithmToRam();
    int RunAlgorithmFunction(uint32_t timeout, uint32_t r0, uint32_t r1, uint32_t r2, uint32_t r3, int32_t offset);
    int AlgoInit(uint32_t address, uint32_t clock, uint32_t function);
    int AlgoUnInit(uint32_t function);
    int AlgoEraseChip();
    int AlgoEraseSector(uint32_t address);
    int AlgoProgramPage(uint32_t address, uint32_t size, uint32_t buffer);

    // ---- software breakpoints in flash ----
    // Plants (Add) and restores the flash changes region by region; marks
    // what was done. Changes outside the regions are left to the caller.
    void ApplyFlashChanges(std::vector<TArmPatchChange> &changes);
    int ReprogramSectors(uint32_t regionStart, std::vector<TArmPatchChange> &changes);

    void OutputLine(const std::string &text);
    void OutputError(const std::string &text);

private:
    bool EraseAllRegions();
    bool ProgramAllRegions(uint32_t &failAddress);
    bool PrepareRegion(size_t i, bool erase);
    int EraseRegion(uint32_t address);
    int ProgramRegion(const TFlashRegion &region, uint32_t &failAddress);
    bool VerifyRange(uint32_t address, const uint8_t *data, uint32_t length, uint32_t &failAddress);
    bool WriteRam(uint32_t address, const uint8_t *data, uint32_t count);
    bool GeometryValid() const;
    void Box(uint16_t number, const std::string &tail = {});
    void AlgorithmErrorBox(uint8_t result, const std::string &fileName);
    void Progress(uint64_t done, uint64_t total);
    std::string Text(uint16_t number) const;
    TVskArmDriver &d;
};

} // namespace orlo::driver
