/*
 * Programs the target's flash through a flash algorithm that is loaded into target RAM and run on
 * the core. PrepareFlashRegions must run first: it pairs each region with the algorithm entry of
 * the same index, copies the host's download bytes into per-region buffers and clears
 * FlashPrepareFailed, which DownloadRequest checks before FlashDownload. Each erase, program or
 * breakpoint pass then loads a region's algorithm, builds its sector map, copies the code into RAM
 * and calls Init, the work functions and UnInit through RunAlgorithmFunction. That function sets
 * the argument registers, starts the core and polls for the halt at the planted breakpoint. The
 * shared Algorithm, SectorMap and PageBuffer hold only the region being worked on, so each pass
 * loads them again.
 */
#include "driverarm/flash/ArmFlash.h"

#include "common/Prompt.h"
#include "driverarm/ArmMessages.h"
#include "driverarm/VskArmDriver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace orlo::driver {

namespace {

// A folder of the settings: the host's separators become ours.
std::filesystem::path Folder(std::string text)
{
    // Backslashes become forward slashes, e.g. "Algos\Flash" gives "Algos/Flash"; every other
    // character is kept.
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// Largest number of bytes moved in one block call by WriteRam and VerifyRange; being a multiple of
// 4, a piece rounded up to whole words still fits the piece buffer.
constexpr uint32_t MaxPiece = 52;
// Largest page or sector size accepted; it equals PageBufferSize, so a page that passed
// GeometryValid fits the buffer ProgramRegion fills.
constexpr uint32_t MaxGeometry = 128 * 1024;
// The pod saves at most this much RAM (a 16-bit length) around a flash
// re-programming; the algorithm then runs within it (its stack included),
// 8-byte aligned at the top.
constexpr uint32_t MaxSavedRam = 0xFFF8;

// Narrows the algorithm RAM of the settings for as long as it lives.
class TRamLimit {
public:
    // Keeps the smaller of the setting and limit, e.g. a setting of 0x20000 with limit 0xFFF8
    // becomes 0xFFF8, while 0x4000 stays as it is.
    TRamLimit(uint32_t &size, uint32_t limit) : size_(size), saved_(size) { size_ = std::min(size_, limit); }
    // Puts the original size back on every exit from the scope, the early returns of
    // ApplyFlashChanges included.
    ~TRamLimit() { size_ = saved_; }
    // Not copyable, so only one object restores the setting.
    TRamLimit(const TRamLimit &) = delete;
    TRamLimit &operator=(const TRamLimit &) = delete;

private:
    // Refers to the setting itself, so every reader of the settings sees the narrowed value while
    // the object lives.
    uint32_t &size_;
    uint32_t saved_;
};

} // namespace

// Add must run once per change: a second run would record the planted BKPT as the replaced
// halfword, which is why callers set Done after applying.
void ApplyPatchChange(TArmPatchChange &c, uint8_t *at)
{
    if (c.Add) {
        // Halfwords are little-endian, e.g. bytes 0x70, 0x47 give Replaced 0x4770.
        c.Replaced = uint16_t(at[0] | at[1] << 8);
        at[0] = 0x00;
        at[1] = 0xBE;
    } else {
        // Writes the kept halfword back low byte first, undoing the Add exactly.
        at[0] = uint8_t(c.Replaced);
        at[1] = uint8_t(c.Replaced >> 8);
    }
}

// Settings is bound to the driver's Options, so changes there are seen here at once.
TArmFlash::TArmFlash(TVskArmDriver &driver) : Settings(driver.Options), d(driver) {}

std::string TArmFlash::Text(uint16_t number) const { return d.Text(number); }

void TArmFlash::Box(uint16_t number, const std::string &tail)
{
    // The message text is followed by tail and shown as an error prompt with the Yes button.
    d.DriverMessageBox(number, Text(number) + tail, int(PromptKind::Error), BtnYes);
}

void TArmFlash::AlgorithmErrorBox(uint8_t result, const std::string &fileName)
{
    // A result of AlgoTooLarge gets message 179 and any other nonzero result 166; both name the
    // file under the algorithm folder.
    Box(result == AlgoTooLarge ? 179 : 166, Settings.AlgorithmFolder + "/" + fileName);
}

void TArmFlash::OutputLine(const std::string &text)
{
    // The host reads the text while the call lasts.
    std::string line = text;
    d.Send(hnOutputText, reinterpret_cast<intptr_t>(line.c_str()));
}

void TArmFlash::OutputError(const std::string &text) { OutputLine("*** Error: " + text); }

void TArmFlash::Progress(uint64_t done, uint64_t total)
{
    // Turns done of total into a percent capped at 100, with a total of 0 counting as finished;
    // e.g. 37 of 120 gives 30.
    d.HostProgressSetPos(total ? int(std::min<uint64_t>(done * 100 / total, 100)) : 100);
}

// ---------------------------------------------------------------- regions

bool TArmFlash::AnyRegion() const
{
    // True when PrepareFlashRegions gave at least one region a non-empty algorithm entry.
    return std::any_of(FlashRegions.begin(), FlashRegions.end(), [](const TFlashRegion &r) { return r.Used; });
}

bool TArmFlash::InFlashRegion(uint32_t address) const
{
    return std::any_of(FlashRegions.begin(), FlashRegions.end(),
                       [&](const TFlashRegion &r) { return r.Contains(address); });
}

bool TArmFlash::HeldForDownload(uint32_t address, uint32_t count) const
{
    // An empty write lies in no range.
    if (!count)
        return false;
    // The last byte is computed in 64 bits so it cannot wrap: address 0xFFFFFF00 with count 0x100
    // gives 0xFFFFFFFF.
    uint64_t last = uint64_t(address) + count - 1;
    for (const arm::TAlgorithmEntry &e : Settings.AlgorithmList) {
        if (!!e.Empty() || !e.Size)
            continue;
        // Only a write wholly inside a single entry's range counts; one that straddles two
        // adjacent entries gives false.
        uint64_t start = uint32_t(e.Start + e.Offset);
        uint64_t end = start + e.Size - 1;
        if (address >= start && last <= end)
            return true;
    }
    return false;
}

void TArmFlash::FreeFlashRegions()
{
    for (TFlashRegion &r : FlashRegions) {
        r.Allocated = false;
        // Empties the buffers; Used and the bounds stay until the next PrepareFlashRegions.
        r.WrittenMap = {};
        r.RegionData = {};
    }
}

int TArmFlash::PrepareFlashRegions()
{
    // Starts from empty buffers with the error and byte count cleared, so a repeated call gives
    // the same result for the same download list.
    FreeFlashRegions();
    RegionError = 0;
    RegionErrorAddress = 0;
    DownloadTotal = 0;
    for (size_t i = 0; i < FlashRegions.size(); ++i) {
        TFlashRegion &r = FlashRegions[i];
        // Region i always takes the algorithm entry of the same index.
        const arm::TAlgorithmEntry &e = Settings.AlgorithmList[i];
        r.Used = false;
        if (!!e.Empty() || !e.Size)
            continue; // a region of no bytes holds nothing
        r.Used = true;
        r.RegionStart = e.Start + e.Offset;
        // The end neither wraps past the address space nor makes the
        // region larger than its buffers may be.
        uint64_t size = std::min<uint64_t>(e.Size, MaxRegionSize);
        // E.g. a start of 0xFFFF0000 with Size 0x20000 gives an end of 0xFFFFFFFF, and a Size of
        // 100 MiB is cut to 64 MiB.
        r.RegionEnd = uint32_t(std::min<uint64_t>(uint64_t(r.RegionStart) + size - 1, 0xFFFFFFFFu));
    }
    // Each pair of used regions is checked once; the first overlap sets error 1, and the outer
    // condition ends the search after the inner break.
    for (size_t i = 0; i < FlashRegions.size() && !RegionError; ++i) {
        const TFlashRegion &a = FlashRegions[i];
        if (!a.Used)
            continue;
        for (size_t j = i + 1; j < FlashRegions.size(); ++j) {
            const TFlashRegion &b = FlashRegions[j];
            if (!b.Used)
                continue;
            // When a starts inside b, a's start is reported.
            if (a.RegionStart >= b.RegionStart && a.RegionStart <= b.RegionEnd) {
                RegionError = 1;
                RegionErrorAddress = a.RegionStart;
                break;
            }
            // Otherwise a starts below b yet reaches it, so b's start lies inside both regions and
            // is reported.
            if (b.RegionStart <= a.RegionEnd && a.RegionStart <= b.RegionEnd) {
                RegionError = 1;
                RegionErrorAddress = b.RegionStart;
                break;
            }
        }
    }
    if (!RegionError) {
        // The load ranges are copied only when no regions overlap; each range adds its full length
        // to DownloadTotal, even a range without data.
        d.WalkLoadRanges([&](const THostSlot *node) {
            if (RegionError)
                return;
            uint32_t start = SlotU32(node, lrStart), length = SlotU32(node, lrLength);
            const auto *data = reinterpret_cast<const uint8_t *>(node[lrData]);
            DownloadTotal += length;
            if (!data)
                return;
            // A range that crosses from one region into the next finds the next region for its
            // remaining bytes; a byte in no region stops the walk with error 2 at its address.
            uint64_t at = start, end = uint64_t(start) + length;
            while (at < end) {
                // An address past 0xFFFFFFFF, from a range running off the end, matches no region.
                auto r = std::find_if(FlashRegions.begin(), FlashRegions.end(),
                                      [&](const TFlashRegion &x) { return at <= 0xFFFFFFFFu && x.Contains(uint32_t(at)); });
                if (r == FlashRegions.end()) {
                    RegionError = 2;
                    RegionErrorAddress = uint32_t(at);
                    return;
                }
                size_t size = size_t(r->RegionEnd - r->RegionStart) + 1;
                // Buffers are made only for a region that receives a byte, so Allocated marks the
                // regions the download writes; erase and program skip the rest.
                if (!r->Allocated) {
                    r->WrittenMap.assign(size, 0);
                    r->RegionData.assign(size, 0);
                    r->Allocated = true;
                }
                uint64_t stop = std::min<uint64_t>(end, uint64_t(r->RegionEnd) + 1);
                for (; at < stop; ++at) {
                    size_t k = size_t(at - r->RegionStart);
                    // A byte given by two ranges keeps the value of the later one.
                    r->WrittenMap[k] = 1;
                    r->RegionData[k] = data[at - start];
                }
            }
        });
    }
    // Only a run without error clears FlashPrepareFailed; an error's message names the address
    // found.
    if (RegionError == 1)
        Box(160, arm::HexWithPrefix(RegionErrorAddress));
    else if (RegionError == 2)
        Box(161, arm::HexWithPrefix(RegionErrorAddress));
    else
        FlashPrepareFailed = false;
    return RegionError;
}

// ------------------------------------------------------------ algorithms

void TArmFlash::SetAlgorithmFolders()
{
    // The settings are read again at every load, so a changed folder or a RAM size narrowed by
    // TRamLimit is the one used.
    Algorithm.AlgorithmFolder = Folder(Settings.AlgorithmFolder);
    Algorithm.HostFolder = Folder(Settings.HostFolder);
    Algorithm.DevicePackId = Settings.DevicePackId;
    Algorithm.AlgorithmRamSize = int32_t(Settings.AlgorithmRamSize);
}

uint8_t TArmFlash::LoadAlgorithm(const arm::TAlgorithmEntry &entry)
{
    SetAlgorithmFolders();
    // 0 when the algorithm loaded, else a code that AlgorithmErrorBox shows.
    return Algorithm.LoadFlashAlgorithm(entry.FileName, entry.PackFolder);
}

bool TArmFlash::GeometryValid() const
{
    // An algorithm without a device description, or with a page or sector
    // size the page buffer cannot hold, is not one this driver can run.
    const TFlashDeviceInfo &f = Algorithm.FlashDeviceInfo;
    if (!Algorithm.HasFlashDevice || f.DevType < 1 || f.DevType > 5)
        return false;
    if (f.szPage == 0 || f.szPage > MaxGeometry)
        return false;
    return std::all_of(f.Sectors.begin(), f.Sectors.end(),
                       [](const TFlashSector &s) { return s.szSector != 0 && s.szSector <= MaxGeometry; });
}

int TArmFlash::BuildSectorMap(size_t region, uint32_t offset)
{
    // Built from the currently loaded algorithm, so LoadAlgorithm must come first.
    SectorMap.clear();
    const TFlashDeviceInfo &f = Algorithm.FlashDeviceInfo;
    // Each table entry starts a run of equal sectors lasting to the next entry's address, the last
    // run to szDev: entries (0, 0x400) and (0x1000, 0x1000) with szDev 0x4000 give four 1 KiB
    // sectors, then three 4 KiB ones. At most 512 entries are read.
    for (size_t k = 0; k < f.Sectors.size() && k < 512; ++k) {
        const TFlashSector &s = f.Sectors[k];
        if (s.szSector == 0 || s.szSector > MaxGeometry)
            return 1;
        uint64_t from = s.AddrSector;
        uint64_t to = k + 1 < f.Sectors.size() ? f.Sectors[k + 1].AddrSector : f.szDev;
        for (uint64_t a = from; a < to; a += s.szSector) {
            // More than MaxSectors sectors fails like a bad sector size, with 1.
            if (SectorMap.size() >= MaxSectors)
                return 1;
            TSectorEntry e;
            e.Used = true;
            // Addresses are the device base plus the entry's offset, cut to 32 bits.
            e.SectorStart = uint32_t(f.DevAdr + a + offset);
            e.SectorEnd = e.SectorStart + s.szSector - 1;
            SectorMap.push_back(e);
        }
    }
    // HasData marks a sector sharing at least one written byte with the region; a sector's scan
    // stops at its first such byte. For an unallocated region no sector gets data.
    if (region < FlashRegions.size() && FlashRegions[region].Allocated) {
        const TFlashRegion &r = FlashRegions[region];
        for (TSectorEntry &e : SectorMap) {
            uint32_t lo = std::max(e.SectorStart, r.RegionStart), hi = std::min(e.SectorEnd, r.RegionEnd);
            // A sector whose end wrapped past 0xFFFFFFFF, or one outside the region, is left
            // without data.
            if (e.SectorStart > e.SectorEnd || lo > hi)
                continue;
            for (uint64_t a = lo; a <= hi && !e.HasData; ++a)
                e.HasData = r.WrittenMap[size_t(a - r.RegionStart)] != 0;
        }
    }
    return 0;
}

bool TArmFlash::WriteRam(uint32_t address, const uint8_t *data, uint32_t count)
{
    uint8_t piece[MaxPiece];
    for (uint32_t done = 0; done < count;) {
        // Each piece is zero-filled and written in whole words, e.g. a count of 10 writes 12
        // bytes, the last two zero.
        uint32_t n = std::min(count - done, MaxPiece);
        std::fill(piece, piece + MaxPiece, 0);
        std::copy(data + done, data + done + n, piece);
        if (!d.WriteMemoryBlock(address + done, piece, (n + 3) & ~3u))
            return false;
        done += n;
    }
    // A link failure during the writes also gives false, even when each block call succeeded.
    return !d.Link.LinkFailed;
}

bool TArmFlash::LoadAlgorithmToRam()
{
    const TAlgorithmLayout &l = Algorithm.AlgorithmLayout;
    // Init, UnInit, ProgramPage and the breakpoint symbol must all be found, and the RAM start
    // must be word-aligned for the word-sized writes.
    if (l.InitOffset < 0 || l.UnInitOffset < 0 || l.ProgramPageOffset < 0 ||
        Algorithm.AlgorithmSymbols[AlgoBreakPoint].Offset < 0 || (Settings.AlgorithmRamStart & 3))
        return false;
    uint32_t bp = l.BreakPointOffset;
    // The four trap bytes must fit inside the image.
    if (uint64_t(bp) + 4 > Algorithm.AlgorithmImage.size())
        return false;
    const uint8_t trap[4] = {0x00, 0xBE, 0xFE, 0xE7}; // BKPT #0, then a branch to itself
    // The trap is written into the loaded image itself, and only the image up to the trap's end is
    // copied to RAM.
    std::copy(trap, trap + 4, Algorithm.AlgorithmImage.begin() + bp);
    uint32_t count = bp + 4;
    if (!WriteRam(Settings.AlgorithmRamStart, Algorithm.AlgorithmImage.data(), count))
        return false;
    std::vector<uint8_t> back(count);
    // Reading back and comparing catches a write that failed without an error before any function
    // runs.
    if (!d.ReadTargetDirect(Settings.AlgorithmRamStart, back.data(), count))
        return false;
    return std::equal(back.begin(), back.end(), Algorithm.AlgorithmImage.begin());
}

int TArmFlash::RunAlgorithmFunction(uint32_t timeout, uint32_t r0, uint32_t r1, uint32_t r2, uint32_t r3,
                                    int32_t offset)
{
    // Capped at 20000 polls of at least a millisecond each.
    timeout = std::min<uint32_t>(timeout, 20000);
    d.CheckSessionEnd();
    // A negative offset marks a function the algorithm lacks; it fails without running the core.
    if (d.DriverFatal || offset < 0)
        return 1;
    const TAlgorithmLayout &l = Algorithm.AlgorithmLayout;
    uint32_t ram = Settings.AlgorithmRamStart;
    {
        // The registers are set and the core started under RunLock, which each status read below
        // takes too.
        std::lock_guard<std::recursive_mutex> g(d.RunLock);
        auto &m = d.RegisterMirror;
        // Entries 0 to 15 follow the core register numbers: the arguments go in r0 to r3, and r9
        // gets the static base inside the loaded code.
        m[0] = r0;
        m[1] = r1;
        m[2] = r2;
        m[3] = r3;
        m[9] = ram + l.StaticBase();
        // The stack starts at the top of the algorithm RAM; the same value goes into entries 17
        // and 18.
        m[13] = m[17] = m[18] = ram + uint32_t(Settings.AlgorithmRamSize);
        // The return address is the trap's address with bit 0 set for Thumb, so a function that
        // returns lands on the BKPT and halts.
        m[14] = ram + l.BreakPointOffset + 1;
        m[15] = ram + uint32_t(offset);
        m[16] = 0x01000000;
        d.WriteCallRegisters();
        d.SetRunFlag(1);
        d.RunCore(1);
    }
    bool halted = false;
    // At least 10 polls even for a zero timeout, so a toProg of 0 still waits about 10 ms.
    uint32_t polls = std::max<uint32_t>(timeout, 10);
    for (uint32_t i = 0; i < polls; ++i) {
        if (d.Link.LinkFailed || d.DriverFatal)
            break;
        uint32_t status;
        {
            std::lock_guard<std::recursive_mutex> g(d.RunLock);
            status = d.ReadDebugStatus();
        }
        // Bit 17 of the status counts as the halt; a link failure or a fatal driver state ends the
        // wait early.
        if (status & (1u << 17)) {
            halted = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    d.SetRunFlag(0);
    int result;
    if (halted && !d.Link.LinkFailed) {
        d.ReadResultRegister();
        // A function returns 0 in r0 for success; any other value is a failure.
        result = d.RegisterMirror[0] == 0 ? 0 : 1;
    } else {
        // On a timeout or a lost link the core is halted, so it does not keep running the
        // algorithm.
        d.ReadDebugStatus();
        d.HaltCore();
        d.ReadDebugStatus();
        result = 1;
    }
    // A failed function ends the session.
    if (result)
        d.Link.LinkFailed = true;
    return result;
}

int TArmFlash::AlgoInit(uint32_t address, uint32_t clock, uint32_t function)
{
    // Init gets the address, the clock and a function code: the callers use 1 for erase and 2 for
    // program, and pass the same code to UnInit.
    return RunAlgorithmFunction(Algorithm.FlashDeviceInfo.toProg, address, clock, function, 0,
                                Algorithm.AlgorithmLayout.InitOffset);
}

int TArmFlash::AlgoUnInit(uint32_t function)
{
    return RunAlgorithmFunction(Algorithm.FlashDeviceInfo.toProg, function, 0, 0, 0,
                                Algorithm.AlgorithmLayout.UnInitOffset);
}

int TArmFlash::AlgoEraseChip()
{
    // The erase functions use the erase timeout, all others the program timeout.
    return RunAlgorithmFunction(Algorithm.FlashDeviceInfo.toErase, 0, 0, 0, 0, Algorithm.AlgorithmLayout.EraseChipOffset);
}

int TArmFlash::AlgoEraseSector(uint32_t address)
{
    return RunAlgorithmFunction(Algorithm.FlashDeviceInfo.toErase, address, 0, 0, 0,
                                Algorithm.AlgorithmLayout.EraseSectorOffset);
}

int TArmFlash::AlgoProgramPage(uint32_t address, uint32_t size, uint32_t buffer)
{
    // buffer is the target RAM address that holds the page data.
    return RunAlgorithmFunction(Algorithm.FlashDeviceInfo.toProg, address, size, buffer, 0,
                                Algorithm.AlgorithmLayout.ProgramPageOffset);
}

// -------------------------------------------------------------- download

bool TArmFlash::PrepareRegion(size_t i, bool erase)
{
    // Region i's own entry is loaded, checked and copied to RAM; the sector map is built only when
    // erasing, since ProgramRegion does not use it.
    const arm::TAlgorithmEntry &e = Settings.AlgorithmList[i];
    if (uint8_t r = LoadAlgorithm(e)) {
        AlgorithmErrorBox(r, e.FileName);
        return false;
    }
    // A bad geometry and a failed sector map give the same message.
    if (!GeometryValid() || (erase && BuildSectorMap(i, e.Offset))) {
        Box(arm::MsgAlgorithmTypeError);
        return false;
    }
    if (!LoadAlgorithmToRam()) {
        Box(arm::MsgAlgorithmLoadError);
        return false;
    }
    return true;
}

bool TArmFlash::EraseAllRegions()
{
    for (size_t i = 0; i < FlashRegions.size(); ++i) {
        const TFlashRegion &r = FlashRegions[i];
        if (!r.Used || !r.Allocated)
            continue;
        // Stops at the first region that fails to load or erase; later regions are left untouched.
        if (!PrepareRegion(i, true) || EraseRegion(r.RegionStart))
            return false;
    }
    return true;
}

bool TArmFlash::ProgramAllRegions(uint32_t &failAddress)
{
    for (size_t i = 0; i < FlashRegions.size(); ++i) {
        const TFlashRegion &r = FlashRegions[i];
        if (!r.Used || !r.Allocated)
            continue;
        // Preset to the region start, so a failure before any page reports the region;
        // ProgramRegion moves it to the failing page.
        failAddress = r.RegionStart;
        if (!PrepareRegion(i, false) || ProgramRegion(r, failAddress))
            return false;
    }
    return true;
}

int TArmFlash::EraseRegion(uint32_t address)
{
    d.HostProgressStart(Text(arm::MsgErasing));
    if (AlgoInit(address, Settings.CoreClock, 1)) {
        Box(arm::MsgAlgorithmRunFail);
        return 1;
    }
    const TAlgorithmLayout &l = Algorithm.AlgorithmLayout;
    // Bit 0x10 of F asks for a full erase; otherwise only the sectors holding download data are
    // erased.
    bool full = Settings.F & 0x10;
    bool ok = true;
    auto eachSector = [&](bool onlyWithData) {
        size_t total = 0, done = 0;
        // The sectors are counted first, so the progress reaches 100 on the last one.
        for (const TSectorEntry &s : SectorMap)
            total += s.Used && (!onlyWithData || s.HasData);
        for (const TSectorEntry &s : SectorMap) {
            if (!s.Used || (onlyWithData && !s.HasData))
                continue;
            // The first sector that fails stops the pass.
            if (AlgoEraseSector(s.SectorStart))
                return false;
            Progress(++done, total);
        }
        return true;
    };
    // A full erase prefers chip erase and falls back to every sector; a partial one prefers the
    // sectors with data and falls back to chip erase; with neither function the erase fails.
    if (full)
        ok = l.EraseChipOffset >= 0 ? !AlgoEraseChip() : eachSector(false);
    else if (l.EraseSectorOffset >= 0)
        ok = eachSector(true);
    else if (l.EraseChipOffset >= 0)
        ok = !AlgoEraseChip();
    else
        ok = false;
    if (!ok) {
        Box(arm::MsgAlgorithmRunFail);
        return 1;
    }
    d.HostProgressSetPos(100);
    // A failed UnInit also fails the erase, after the progress was shown complete.
    return AlgoUnInit(1) ? 1 : 0;
}

int TArmFlash::ProgramRegion(const TFlashRegion &region, uint32_t &failAddress)
{
    if (AlgoInit(region.RegionStart, Settings.CoreClock, 2)) {
        Box(arm::MsgAlgorithmRunFail);
        return 1;
    }
    const TFlashDeviceInfo &f = Algorithm.FlashDeviceInfo;
    uint32_t page = f.szPage;
    // Each page is staged at the algorithm's buffer inside the algorithm RAM.
    uint32_t buffer = Settings.AlgorithmRamStart + Algorithm.AlgorithmLayout.BufferOffset;
    int result = 0;
    // Every page that holds a byte of the region, the last one too.
    for (uint64_t a = region.RegionStart; a <= region.RegionEnd; a += page) {
        // Unwritten bytes get the erased value, so programming leaves them as the erase did. Pages
        // step from the region start: a region 0x000 to 0x3FF with 0x100-byte pages gives pages at
        // 0x000, 0x100, 0x200 and 0x300.
        std::fill(PageBuffer.begin(), PageBuffer.begin() + page, f.valEmpty);
        uint32_t count = 0;
        uint64_t stop = std::min<uint64_t>(a + page, uint64_t(region.RegionEnd) + 1);
        for (uint64_t x = a; x < stop; ++x) {
            size_t k = size_t(x - region.RegionStart);
            if (region.WrittenMap[k]) {
                PageBuffer[size_t(x - a)] = region.RegionData[k];
                ++count;
            }
        }
        // A page without a written byte is skipped and not counted.
        if (count) {
            // The full page is sent even when the region ends inside it.
            if (!WriteRam(buffer, PageBuffer.data(), page) || AlgoProgramPage(uint32_t(a), page, buffer)) {
                Box(arm::MsgAlgorithmRunFail);
                failAddress = uint32_t(a);
                result = 1;
                break;
            }
            // Progress over the pages programmed, one step each.
            BytesDone += count;
            Progress(++PagesDone, PagesToProgram);
        }
    }
    // UnInit runs after a failed page too, and its own failure also gives 1.
    if (AlgoUnInit(2))
        result = 1;
    return result;
}

uint64_t TArmFlash::CountPagesToProgram()
{
    // Each region's pages by its own algorithm's page size.
    uint64_t pages = 0;
    for (size_t i = 0; i < FlashRegions.size(); ++i) {
        const TFlashRegion &r = FlashRegions[i];
        // Loading here replaces the shared Algorithm, which PrepareRegion loads again before
        // programming; a region whose algorithm fails to load or check is left out of the count.
        if (!r.Used || !r.Allocated || LoadAlgorithm(Settings.AlgorithmList[i]) || !GeometryValid())
            continue;
        const uint32_t page = Algorithm.FlashDeviceInfo.szPage;
        for (uint64_t a = r.RegionStart; a <= r.RegionEnd; a += page) {
            uint64_t stop = std::min<uint64_t>(a + page, uint64_t(r.RegionEnd) + 1);
            auto from = r.WrittenMap.begin() + long(a - r.RegionStart), to = r.WrittenMap.begin() + long(stop - r.RegionStart);
            // A page counts when any of its bytes is written, the same test ProgramRegion uses.
            pages += std::find(from, to, 1) != to;
        }
    }
    return pages;
}

bool TArmFlash::VerifyRange(uint32_t address, const uint8_t *data, uint32_t length, uint32_t &failAddress)
{
    uint64_t end = uint64_t(address) + length;
    uint8_t piece[MaxPiece];
    // Reads start at the word at or below address and run in whole words within one 64 KiB block:
    // address 0x1002 with length 5 reads 8 bytes from 0x1000 and compares only 0x1002 to 0x1006.
    for (uint64_t a = address & ~3u; a < end;) {
        uint32_t pageLeft = uint32_t(0x10000 - (a & 0xFFFF));
        uint32_t n = uint32_t(std::min<uint64_t>({MaxPiece, (end - a + 3) & ~uint64_t(3), pageLeft}));
        if (!d.ReadMemoryBlock(uint32_t(a), piece, n) || d.Link.LinkFailed) {
            // A failed read reports the piece's first address, but never one below address.
            failAddress = uint32_t(std::max<uint64_t>(a, address));
            return false;
        }
        for (uint32_t i = 0; i < n; ++i) {
            uint64_t x = a + i;
            if (x < address || x >= end)
                continue;
            if (piece[i] != data[x - address]) {
                failAddress = uint32_t(x);
                return false;
            }
            // Only compared bytes count, against DownloadTotal.
            ++BytesDone;
        }
        Progress(BytesDone, DownloadTotal);
        a += n;
    }
    return true;
}

uint32_t TArmFlash::FlashDownload()
{
    uint32_t f = Settings.F;
    // Bit 0x01 or bit 0x10 of F asks for an erase; then 2 programs, 4 verifies and 8 resets and
    // runs, in that order, and a failed step ends the download with 1.
    if (f & 0x11) {
        if (!EraseAllRegions()) {
            OutputError(Text(arm::MsgFlashEraseFailed));
            d.HostProgressEnd();
            return 1;
        }
        OutputLine(Text(arm::MsgFlashEraseDone));
    }
    if (f & 2) {
        d.HostProgressStart(Text(arm::MsgProgramming));
        BytesDone = 0;
        PagesDone = 0;
        PagesToProgram = CountPagesToProgram();
        uint32_t failAddress = 0;
        if (!ProgramAllRegions(failAddress)) {
            OutputError(Text(arm::MsgFlashWriteFailedAt) + arm::HexWithPrefix(failAddress));
            d.HostProgressEnd();
            return 1;
        }
        d.HostProgressSetPos(100);
        OutputLine(Text(arm::MsgFlashWriteDone) + std::to_string(BytesDone) + Text(arm::MsgBytesProgrammed));
        d.HostProgressEnd();
    }
    if (f & 4) {
        d.HostProgressStart(Text(arm::MsgVerifying));
        BytesDone = 0;
        uint32_t failAddress = 0;
        bool ok = true;
        // Each load range with data is compared with target memory; after the first mismatch the
        // remaining ranges are skipped.
        d.WalkLoadRanges([&](const THostSlot *node) {
            const auto *data = reinterpret_cast<const uint8_t *>(node[lrData]);
            if (ok && data)
                ok = VerifyRange(SlotU32(node, lrStart), data, SlotU32(node, lrLength), failAddress);
        });
        if (!ok) {
            // A verify that lost the pod compared nothing: the session's
            // end tells of the link, not of the flash.
            if (!d.Link.LinkFailed)
                OutputError(Text(arm::MsgFlashVerifyFailedAt) + arm::HexWithPrefix(failAddress));
            d.HostProgressEnd();
            return 1;
        }
        d.HostProgressSetPos(100);
        OutputLine(Text(arm::MsgFlashVerifyDone) + std::to_string(BytesDone) + Text(arm::MsgBytesVerified));
    }
    if (f & 8) {
        OutputLine(Text(arm::MsgResetAndRun) + "...");
        d.ResetAndRun();
    }
    // Also ends the progress of an erase-only download, which EraseRegion started.
    d.HostProgressEnd();
    return 0;
}

// ---------------------------------------------------- flash breakpoints

int TArmFlash::ReprogramSectors(uint32_t regionStart, std::vector<TArmPatchChange> &changes)
{
    // Needs the region's algorithm already in RAM and HasData marking the sectors to change; each
    // such sector is read into PageBuffer, erased, patched there and written back page by page.
    d.HostProgressStart(Text(arm::MsgUpdateBreakpoint));
    if (AlgoInit(regionStart, Settings.CoreClock, 1)) {
        Box(arm::MsgAlgorithmRunFail);
        d.HostProgressEnd();
        return 1;
    }
    const TFlashDeviceInfo &f = Algorithm.FlashDeviceInfo;
    uint32_t buffer = Settings.AlgorithmRamStart + Algorithm.AlgorithmLayout.BufferOffset;
    for (const TSectorEntry &s : SectorMap) {
        if (!s.Used || !s.HasData || s.SectorEnd < s.SectorStart)
            continue;
        uint32_t length = s.SectorEnd - s.SectorStart + 1;
        // A sector larger than PageBuffer fails; without a sector erase function the sector is
        // programmed without an erase.
        if (length > PageBufferSize || !d.ReadTargetDirect(s.SectorStart, PageBuffer.data(), length) ||
            (Algorithm.AlgorithmLayout.EraseSectorOffset >= 0 && AlgoEraseSector(s.SectorStart))) {
            Box(arm::MsgAlgorithmRunFail);
            d.HostProgressEnd();
            return 1;
        }
        for (TArmPatchChange &c : changes) {
            // A change applies only in the sector holding its address, and Done keeps it from
            // being applied twice.
            if (c.Done || c.Address < s.SectorStart || c.Address >= s.SectorEnd)
                continue;
            ApplyPatchChange(c, PageBuffer.data() + (c.Address - s.SectorStart));
            c.Done = true;
        }
        // A sector's last page is padded with the erased value: a 0x300-byte sector with
        // 0x200-byte pages writes 0x200 bytes, then 0x100 bytes plus 0x100 of padding.
        for (uint32_t off = 0; off < length; off += f.szPage) {
            uint32_t n = std::min(f.szPage, length - off);
            std::vector<uint8_t> page(PageBuffer.begin() + off, PageBuffer.begin() + off + n);
            page.resize(f.szPage, f.valEmpty);
            if (!WriteRam(buffer, page.data(), f.szPage) || AlgoProgramPage(s.SectorStart + off, f.szPage, buffer)) {
                Box(arm::MsgAlgorithmRunFail);
                d.HostProgressEnd();
                return 1;
            }
            // Progress restarts for each sector.
            Progress(off + n, length);
        }
    }
    if (AlgoUnInit(1)) {
        d.HostProgressEnd();
        return 1;
    }
    d.HostProgressSetPos(100);
    d.HostProgressEnd();
    return 0;
}

void TArmFlash::ApplyFlashChanges(std::vector<TArmPatchChange> &changes)
{
    // Regions go in order, and each region takes the changes it contains that are not yet done.
    for (size_t i = 0; i < FlashRegions.size(); ++i) {
        const TFlashRegion &r = FlashRegions[i];
        std::vector<TArmPatchChange *> here;
        for (TArmPatchChange &c : changes)
            if (!c.Done && r.Contains(c.Address))
                here.push_back(&c);
        if (here.empty())
            continue;
        // Without the software breakpoint option flash stays as it is, and a warning lists the
        // addresses of the added breakpoints.
        if (!(d.OptionBits & ArmOptSoftwareBP)) {
            std::vector<uint32_t> added;
            for (TArmPatchChange *c : here)
                if (c->Add)
                    added.push_back(c->Address);
            if (!added.empty())
                d.DriverMessageBox(arm::MsgBreakpointsOver, d.IgnoreMessage(added, 0), int(PromptKind::Warning), BtnOk);
            // Nothing is patched: an added breakpoint keeps the code that is
            // there, so that reads show it unchanged.
            for (TArmPatchChange *c : here) {
                if (c->Add) {
                    size_t k = c->Address - r.RegionStart;
                    uint8_t b[4] = {};
                    // Replaced comes from the download when both bytes were written, else from the
                    // word at the aligned address: for 0x08000102 the word at 0x08000100 is read
                    // and its upper halfword taken.
                    if (r.Allocated && k + 1 < r.WrittenMap.size() && r.WrittenMap[k] && r.WrittenMap[k + 1])
                        c->Replaced = uint16_t(r.RegionData[k] | r.RegionData[k + 1] << 8);
                    else if (d.ReadTargetDirect(c->Address & ~3u, b, 4))
                        c->Replaced = (c->Address & 2) ? uint16_t(b[2] | b[3] << 8) : uint16_t(b[0] | b[1] << 8);
                }
                c->Done = true;
            }
            continue;
        }
        const arm::TAlgorithmEntry &e = Settings.AlgorithmList[i];
        // Only the RAM the pod can save is used, so that all of it comes back.
        TRamLimit ram(Settings.AlgorithmRamSize, MaxSavedRam);
        if (uint8_t result = LoadAlgorithm(e)) {
            AlgorithmErrorBox(result, e.FileName);
            return;
        }
        if (!GeometryValid() || BuildSectorMap(i, e.Offset)) {
            Box(arm::MsgAlgorithmTypeError);
            return;
        }
        // Only the sectors with a change are re-programmed.
        for (TSectorEntry &s : SectorMap)
            s.HasData = std::any_of(here.begin(), here.end(), [&](const TArmPatchChange *c) {
                return c->Address >= s.SectorStart && c->Address <= s.SectorEnd;
            });
        // The analyser window does not poll while the core runs the algorithm.
        const bool poll = d.HoldPoll();
        // The registers are saved before the algorithm overwrites them and put back whatever the
        // outcome.
        auto registers = d.RegisterMirror;
        // TRamLimit keeps the size within 16 bits, so the cast keeps its value.
        const auto ramSize = uint16_t(Settings.AlgorithmRamSize);
        d.SaveTargetRam(Settings.AlgorithmRamStart, ramSize);
        bool loaded = LoadAlgorithmToRam(), error = !loaded;
        if (loaded) {
            d.ClearBreakComparators();
            error = ReprogramSectors(r.RegionStart, changes) != 0;
        }
        // The target RAM is restored even after a failed load or reprogramming.
        d.RestoreTargetRam(Settings.AlgorithmRamStart, ramSize);
        d.RegisterMirror = registers;
        d.RestorePoll(poll);
        if (!loaded)
            Box(arm::MsgAlgorithmLoadError);
        // An error stops the work on later regions; their changes stay not done.
        if (error)
            return;
    }
}

} // namespace orlo::driver
