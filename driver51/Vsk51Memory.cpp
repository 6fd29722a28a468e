// The 8051 driver's memory cache: a lazily allocated bank per 64 KB of each
// space with a 16-bit attribute word per byte, and the read and write roads
// per space behind AG_MemAcc.
#include "analyser/core/AnalyserMessages.h"
#include "driver51/Vsk51Driver.h"
#include "mcs51/Sfr.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace orlo::driver {

int TVsk51Driver::BankOfAddress(uint32_t a)
{
    uint8_t space = uint8_t(a >> 24);
    int high = int((a >> 16) & 0xFF);
    if (space == SpaceXData || space == SpacePData)
        return 256 + high;
    if (space == SpaceData)
        return 512;
    if (space == SpaceIData)
        return 513;
    return high;
}

uint32_t TVsk51Driver::PositionOf(uint32_t a)
{
    uint8_t space = uint8_t(a >> 24);
    if (space == SpaceData || space == SpaceIData || space == SpacePData)
        return a & 0xFF;
    return a & 0xFFFF;
}

TMemoryBank *TVsk51Driver::EnsureBank(uint32_t a)
{
    TMemoryBank &b = Banks[size_t(BankOfAddress(a))];
    if (!b.Data || !b.Attrs) {
        b.Data.reset(new (std::nothrow) uint8_t[65536 + 4]());
        b.Attrs.reset(new (std::nothrow) uint16_t[65536]());
        if (!b.Data || !b.Attrs) {
            b.Data.reset();
            b.Attrs.reset();
            return nullptr;
        }
    }
    return &b;
}

void TVsk51Driver::SetRangeAttributes(uint32_t a, uint32_t count, uint16_t bits)
{
    TMemoryBank *b = EnsureBank(a);
    if (!b)
        return;
    uint32_t p = PositionOf(a);
    for (uint32_t i = 0; i < count && p + i < 65536; ++i)
        b->Attrs[p + i] = uint16_t((b->Attrs[p + i] & 0xA007) | bits);
}

uint16_t *TVsk51Driver::GetBankAttrs(uint32_t a) { return Banks[size_t(BankOfAddress(a))].Attrs.get(); }

uint16_t *TVsk51Driver::AttrPointer(uint32_t a)
{
    uint16_t *attrs = GetBankAttrs(a);
    return attrs ? attrs + PositionOf(a) : nullptr;
}

void TVsk51Driver::SetDefaultAttributes()
{
    SetRangeAttributes(uint32_t(SpaceData) << 24, 0x100, 6);
    SetRangeAttributes(uint32_t(SpaceIData) << 24 | 0x80, 0x80, 6);
    SetRangeAttributes(uint32_t(SpaceXData) << 24, 0x10000, 6);
    SetRangeAttributes(uint32_t(SpaceCode) << 24, 0x10000, 3);
}

void TVsk51Driver::MarkCached(const uint8_t *buffer, uint32_t a, uint32_t count)
{
    TMemoryBank &b = Banks[size_t(BankOfAddress(a))];
    if (!b.Attrs)
        return;
    uint32_t p = PositionOf(a);
    for (uint32_t i = 0; i < count && p + i < 65536; ++i) {
        b.Attrs[p + i] |= AttrCached;
        b.Data[p + i] = buffer[i];
    }
}

void TVsk51Driver::MirrorIntoDataCache(uint32_t position, uint32_t count)
{
    if (position < 0x100)
        MarkCached(DataMirror.data() + position, uint32_t(SpaceData) << 24 | position, std::min(count, 0x100 - position));
}

void TVsk51Driver::InvalidateMemoryCache()
{
    std::lock_guard runLock(RunLock);
    RegistersValid = false;
    for (auto &b : Banks)
        if (b.Attrs)
            for (uint32_t i = 0; i < 65536; ++i)
                b.Attrs[i] &= uint16_t(~AttrCached);
}

void TVsk51Driver::FreeMemoryBanks()
{
    for (auto &b : Banks) {
        b.Data.reset();
        b.Attrs.reset();
    }
}

namespace {
// How many bytes of a piece at position p of a space fit before the space's
// end (256 bytes for DATA, IDATA and PDATA, 64 KB for XDATA and CODE).
uint32_t SpaceRoom(uint8_t space, uint32_t p)
{
    uint32_t size = space == SpaceData || space == SpaceIData || space == SpacePData ? 256 : 65536;
    return p < size ? size - p : 0;
}
} // namespace

void TVsk51Driver::ForEachPiece(uint32_t address, uint32_t count,
                                const std::function<bool(uint32_t, uint32_t, uint32_t, uint32_t)> &fn)
{
    uint8_t space = uint8_t(address >> 24);
    // DATA and IDATA end at FFh: what a request asks beyond that is skipped
    // (the host's buffer keeps it), never read or written from 00h again.
    const bool small = space == SpaceData || space == SpaceIData;
    const uint32_t end = small ? 256 - PositionOf(address) : count;
    uint32_t done = 0;
    while (done < count && done < end) {
        uint32_t a = address + done;
        uint32_t p = PositionOf(a);
        uint32_t n = std::min({count - done, 256u, SpaceRoom(space, p)});
        // The rest may lie beyond the space (the buffer keeps it), or in a
        // bank without buffers (the road stops there).
        if (n == 0 || !Banks[size_t(BankOfAddress(a))].Attrs || !fn(a, p, n, done))
            return;
        done += n;
    }
}

int TVsk51Driver::ReadMemory(uint32_t address, uint8_t *buffer, uint32_t count)
{
    uint8_t space = uint8_t(address >> 24);
    ForEachPiece(address, count, [&](uint32_t a, uint32_t p, uint32_t n, uint32_t done) {
        TMemoryBank &bank = Banks[size_t(BankOfAddress(a))];
        uint8_t *out = buffer + done;
        if (space == SpaceData) {
            bool allCached = p < 0x80;
            for (uint32_t i = 0; i < n && allCached; ++i)
                allCached = bank.Attrs[p + i] & AttrCached;
            if (allCached) {
                std::memcpy(out, bank.Data.get() + p, n);
            } else {
                std::memcpy(out, DataMirror.data() + p, n);
                MarkCached(out, a, n);
            }
        } else if (space == SpaceIData) {
            for (uint32_t i = 0; i < n; ++i) {
                uint8_t q = uint8_t(p + i);
                ReadIRam(q, 1);
                out[i] = DataMirror[q < 0x80 ? q : 0x100u + q];
            }
            MarkCached(out, a, n);
        } else if (space == SpaceXData || space == SpacePData) {
            uint16_t x = uint16_t(p);
            for (uint32_t off = 0; off < n; off += 32)
                ReadXDataChunk(uint16_t(x + off), int(std::min(32u, n - off)));
            for (uint32_t i = 0; i < n; ++i)
                out[i] = XDataImage[uint16_t(x + i)];
            MarkCached(out, a, n);
        } else {
            for (uint32_t i = 0; i < n; ++i)
                out[i] = CodeImage[uint16_t(p + i)];
            MarkCached(out, a, n);
        }
        return true;
    });
    return 0;
}

void TVsk51Driver::DownloadCodePiece(uint16_t start, uint32_t count)
{
    uint32_t highest = 0;
    WalkLoadRanges([&](const THostSlot *node) {
        uint32_t end = (SlotU32(node, lrStart) + SlotU32(node, lrLength) - 1) & 0xFFFF;
        highest = std::max(highest, end);
    });
    if (highest == 0)
        highest = 1;
    HostProgressStart(Text(AnalyserMsgDownloadingProgram));
    HostProgressSetPos(int(uint64_t(start) * 100 / highest));
    SetCodeAddress(start);
    for (uint32_t off = 0; off < count; off += 28)
        WriteCodeChunk(uint16_t(start + off), int(std::min(28u, count - off)));
}

bool TVsk51Driver::HoldsRegister(uint32_t position, uint32_t count)
{
    if (position < 0x20)
        return true;
    for (const TCoreRegister &c : CoreRegisters)
        if (c.Address >= position && c.Address < position + count)
            return true;
    return false;
}

uint8_t *TVsk51Driver::StoppedField(uint8_t position)
{
    switch (position) {
    case 0x00: return &Stopped.IRam0; // R0 of bank 0, the one RAM byte the record keeps
    case sfr::SP: return &Stopped.SP;
    case sfr::B: return &Stopped.B;
    case sfr::ACC: return &Stopped.ACC;
    case sfr::PSW: return &Stopped.PSW;
    case sfr::DPL: return &Stopped.DPL;
    case sfr::DPH: return &Stopped.DPH;
    default: return nullptr;
    }
}

int TVsk51Driver::WriteMemory(uint32_t address, const uint8_t *buffer, uint32_t count)
{
    uint8_t space = uint8_t(address >> 24);
    if ((space == SpaceData || space == SpaceIData) && PositionOf(address) < 0x20)
        RegistersValid = false;
    ForEachPiece(address, count, [&](uint32_t a, uint32_t p, uint32_t n, uint32_t done) {
        const uint8_t *in = buffer + done;
        // A write that reaches SP, DPTR, PSW, ACC or B (or a register bank)
        // changes the register record: the next register access rebuilds it
        // from the mirror, so that no later register write puts the old
        // values back.
        if (space == SpaceData && HoldsRegister(p, n))
            RegistersValid = false;
        if (space == SpaceIData) {
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t q = p + i;
                DataMirror[0x100 + q] = in[i];
                if (q < 0x80)
                    DataMirror[q] = in[i];
            }
            if (p == 0)
                Stopped.IRam0 = in[0];
            // The lower half is the direct space too: DATA reads of it
            // show the written bytes.
            if (p < 0x80)
                MirrorIntoDataCache(p, std::min(n, 0x80 - p));
            // Internal RAM reaches the chip (the pod's write-internal-RAM command).
            WriteIRam(uint8_t(p), int(n));
        } else if (space == SpaceData) {
            std::memcpy(DataMirror.data() + p, in, n);
            // The stopped state that the next go or step sends back follows.
            for (uint32_t i = 0; i < n; ++i)
                if (uint8_t *field = StoppedField(uint8_t(p + i)))
                    *field = in[i];
            uint32_t low = p < 0x80 ? std::min(n, 0x80 - p) : 0;
            if (low)
                WriteIRam(uint8_t(p), int(low));
            for (uint32_t q = std::max(p, 0x80u); q < p + n; ++q)
                WriteSFR(uint8_t(q), 1);
        } else if (space == SpaceXData || space == SpacePData) {
            uint16_t x = uint16_t(p);
            for (uint32_t i = 0; i < n; ++i)
                XDataImage[uint16_t(x + i)] = in[i];
            for (uint32_t off = 0; off < n; off += 32)
                WriteXDataChunk(uint16_t(x + off), int(std::min(32u, n - off)));
        } else {
            for (uint32_t i = 0; i < n; ++i)
                CodeImage[uint16_t(p + i)] = in[i];
            DownloadCodePiece(uint16_t(p), n);
        }
        MarkCached(in, a, n);
        return true;
    });
    return 0;
}

} // namespace orlo::driver
