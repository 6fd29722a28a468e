/*
 * Carries the target model's SFR and XDATA accesses to the monitor link. XDATA blocks go in frames
 * of at most ChunkSize bytes, with a progress gauge for long blocks. Nothing is sent while the
 * target runs, the link has failed or the monitor is a simulator.
 */
#include "link/target/TargetTransfer.h"

#include "common/Messages.h"
#include "link/monitor/MonitorCommands.h"
#include "link/pod/PodLink.h"
#include "mcs51/MemoryImages.h"

#include <algorithm>
#include <cstdio>

namespace orlo {

TTargetTransfer::TTargetTransfer(TMonitorLink &monitor) : Monitor(monitor) {}

void TTargetTransfer::ReadSfr(uint8_t address) { Monitor.ReadSfr(address); }

void TTargetTransfer::WriteSfr(uint8_t address, uint8_t value)
{
    // The monitor's write gets only the address, so the value is placed in the data image first.
    Monitor.Images.DataImage[address] = value;
    Monitor.WriteSfr(address);
}

bool TTargetTransfer::Skipped(uint32_t start, uint32_t count) const
{
    return Running || Monitor.Link.LinkFailed || Monitor.Simulator() || count == 0 || start >= 0x10000;
}

template <class Chunk>
void TTargetTransfer::Transfer(uint16_t messageNumber, uint16_t start, uint32_t count, Chunk chunk)
{
    uint32_t chunks = count / ChunkSize;
    // The gauge appears only above 16 steps: 512 bytes give 16 + 1 = 17 and show it, while 511
    // bytes give 15 + 1 = 16 and do not.
    bool showProgress = Progress && chunks + 1 > 16;
    if (showProgress) {
        char range[32];
        // For example, start 1000h and count 200h give " 1000 - 11FF".
        std::snprintf(range, sizeof range, " %04X - %04X", unsigned(start), unsigned(start + count - 1));
        Progress->StartProgress(int(chunks + 1), GetMessageText(messageNumber, Chinese) + range);
    }
    TransferAddress = start;
    uint32_t remaining = count;
    while (remaining > 0) {
        // The last frame takes the remainder: 70 bytes go as 32, 32 and 6.
        uint8_t n = uint8_t(std::min<uint32_t>(ChunkSize, remaining));
        chunk(TransferAddress, n);
        TransferAddress = uint16_t(TransferAddress + n);
        remaining -= n;
        if (showProgress)
            Progress->StepProgress();
    }
    if (showProgress)
        Progress->ClearProgress();
}

void TTargetTransfer::UploadXData(uint16_t start, uint32_t count)
{
    if (Skipped(start, count))
        return;
    // The block is cut at the top of the 64 KB space: start FFF0h with a count of 100 sends only
    // 16 bytes.
    count = std::min<uint32_t>(count, 0x10000u - start);
    Transfer(854, start, count, [&](uint16_t a, uint8_t n) { Monitor.ReadXDataBlock(a, n); });
}

void TTargetTransfer::DownloadXData(uint16_t start, uint32_t count)
{
    if (Skipped(start, count))
        return;
    count = std::min<uint32_t>(count, 0x10000u - start);
    Transfer(853, start, count, [&](uint16_t a, uint8_t n) { Monitor.WriteXDataBlock(a, n); });
}

} // namespace orlo
