// The paged memory cache of the whole 32-bit space with an attribute word
// for every byte, and the memory exports. Transfers to the target are
// word-aligned pieces of at most 52 bytes that never cross a 64 KB page.
#include "driverarm/VskArmDriver.h"
#include "driverarm/flash/ArmFlash.h"

#include "common/Prompt.h"
#include "driverarm/ArmMessages.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace orlo::driver {

namespace {
constexpr uint32_t MaxPiece = 52;
uint32_t PageOf(uint32_t a) { return a >> 16; }
uint32_t OffsetOf(uint32_t a) { return a & 0xFFFF; }
} // namespace

TArmPage *TVskArmDriver::EnsurePage(uint32_t address)
{
    TArmPage &p = Pages[PageOf(address)];
    if (p.Data && p.Attrs)
        return &p;
    if (PagesInUse >= PageCap) {
        if (!CapMessageShown) {
            CapMessageShown = true;
            DriverMessageBox(arm::MsgMemoryCacheFull,
                             Text(arm::MsgMemoryCacheFull) + std::to_string(PageCap) +
                                 Text(arm::MsgMemoryCacheFullTail),
                             int(PromptKind::Warning), BtnOk);
        }
        return nullptr;
    }
    // Data and attribute pages are allocated apart; when either fails both
    // stay empty.
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[PageSize + 4]());
    std::unique_ptr<uint32_t[]> attrs(new (std::nothrow) uint32_t[PageSize + 4]());
    if (!data || !attrs)
        return nullptr;
    p.Data = std::move(data);
    p.Attrs = std::move(attrs);
    ++PagesInUse;
    return &p;
}

uint32_t TVskArmDriver::SetRangeAttributes(uint32_t bits, uint32_t address, uint32_t count)
{
    if (bits == 0)
        bits = 7;
    uint32_t a = address;
    uint64_t left = count;
    while (left > 0) {
        uint32_t inPage = std::min<uint64_t>(left, PageSize - OffsetOf(a));
        if (TArmPage *p = EnsurePage(a)) {
            for (uint32_t i = 0; i < inPage; ++i) {
                uint32_t at = a + i;
                uint32_t &w = p->Attrs[OffsetOf(at)];
                w |= bits;
                w = (at & 2) ? (w | ArmAttrUpperHalf) : (w & ~ArmAttrUpperHalf);
            }
        }
        left -= inPage;
        a += inPage;
        if (a == 0)
            break; // wrapped past the end of the address space
    }
    return 0;
}

uint32_t *TVskArmDriver::AttrPointer(uint32_t address)
{
    TArmPage &p = Pages[PageOf(address)];
    return p.Attrs ? &p.Attrs[OffsetOf(address)] : nullptr;
}

uint8_t *TVskArmDriver::CachePointer(uint32_t address)
{
    TArmPage &p = Pages[PageOf(address)];
    return p.Data ? &p.Data[OffsetOf(address)] : nullptr;
}

void TVskArmDriver::OrAttributes(uint32_t address, uint32_t bits)
{
    if (uint32_t *w = AttrPointer(address)) {
        if (bits & 0x8080)
            *w &= ~0x80000u;
        *w |= bits;
    }
}

void TVskArmDriver::RestorePatchedBytes(uint32_t start, uint8_t *piece, uint32_t count) const
{
    for (const TArmPatch &patch : PatchList) {
        for (uint32_t k = 0; k < 2; ++k) {
            uint32_t at = patch.Address + k;
            if (at - start < count)
                piece[at - start] = uint8_t(patch.Replaced >> (8 * k));
        }
    }
}

// Reads the piece holding `address` into the cache; `delivered` gets how
// many bytes from address on (at most left) are now cached. 0 or the
// address whose page could not be had.
uint32_t TVskArmDriver::ReadPiece(uint32_t address, uint32_t left, bool, uint8_t *buffer, uint32_t &delivered)
{
    delivered = 0;
    uint32_t start = address & ~3u;
    uint64_t count = uint64_t(left) + (address - start);
    count = std::min<uint64_t>({count, MaxPiece, PageSize - OffsetOf(start)});
    count = std::max<uint64_t>((count + 3) & ~3ull, 4);
    if (DriverFatal)
        return 0;
    TArmPage *p = EnsurePage(start);
    if (!p)
        return address;
    uint8_t piece[MaxPiece];
    if (!ReadMemoryBlock(start, piece, uint32_t(count)))
        return 0; // the latch tells
    RestorePatchedBytes(start, piece, uint32_t(count));
    for (uint32_t i = 0; i < count; ++i) {
        p->Data[OffsetOf(start + i)] = piece[i];
        p->Attrs[OffsetOf(start + i)] |= ArmAttrCached;
    }
    delivered = std::min<uint32_t>(left, uint32_t(start + count - address));
    std::memcpy(buffer, piece + (address - start), delivered);
    return 0;
}

uint32_t TVskArmDriver::ReadCached(uint32_t address, uint8_t *buffer, uint32_t count)
{
    uint32_t a = address, done = 0;
    while (done < count) {
        if (!Pages[PageOf(a)].Data) {
            SetRangeAttributes(7, a & ~3u, 4);
            if (!Pages[PageOf(a)].Data)
                return a;
        }
        uint32_t *attr = AttrPointer(a);
        if ((*attr & ArmAttrCached) && (OptionBits & ArmOptCacheMemory) && !HostRunning) {
            buffer[done++] = *CachePointer(a);
            ++a;
            continue;
        }
        uint32_t delivered = 0;
        if (uint32_t bad = ReadPiece(a, count - done, true, buffer + done, delivered))
            return bad;
        if (delivered == 0)
            return 0; // the link failed; the closing step reports it
        done += delivered;
        a += delivered;
    }
    return 0;
}

uint32_t TVskArmDriver::ReadUncached(uint32_t address, uint8_t *buffer, uint32_t count)
{
    uint32_t a = address, done = 0;
    while (done < count) {
        if ((a & ~3u) == 0x0C000598 && count - done + (a & 3) <= 4)
            Link.ResetLinkLatch();
        uint32_t delivered = 0;
        if (uint32_t bad = ReadPiece(a, count - done, false, buffer + done, delivered))
            return bad;
        if (delivered == 0)
            return 0;
        done += delivered;
        a += delivered;
    }
    return 0;
}

uint32_t TVskArmDriver::WriteCacheOnly(uint32_t address, const uint8_t *buffer, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t a = address + i;
        TArmPage *p = EnsurePage(a);
        if (!p)
            return a;
        p->Data[OffsetOf(a)] = buffer[i];
        p->Attrs[OffsetOf(a)] |= ArmAttrCached;
    }
    return 0;
}

uint32_t TVskArmDriver::WriteThrough(uint32_t address, const uint8_t *buffer, uint32_t count)
{
    if (count == 0)
        return 0;
    uint32_t start = address & ~3u;
    uint64_t end = (uint64_t(address) + count + 3) & ~3ull;
    // A word the request covers only in part is read first, so that its
    // other bytes go back as the target holds them, not as zeros.
    auto completeWord = [&](uint32_t word) {
        bool partial = false;
        for (uint32_t k = 0; k < 4; ++k) {
            uint32_t at = word + k;
            bool inside = uint64_t(at) >= address && uint64_t(at) < uint64_t(address) + count;
            uint32_t *w = AttrPointer(at);
            if (!inside && !(w && (*w & ArmAttrCached)))
                partial = true;
        }
        if (partial) {
            uint8_t scratch[4];
            uint32_t delivered = 0;
            ReadPiece(word, 4, false, scratch, delivered);
        }
    };
    if (EnsurePage(start)) {
        completeWord(start);
        if (end - 4 != start && EnsurePage(uint32_t(end - 4)))
            completeWord(uint32_t(end - 4));
    }
    if (uint32_t bad = WriteCacheOnly(address, buffer, count))
        return bad;
    uint64_t a = start;
    while (a < end && !DriverFatal) {
        // Pieces end at page ends, so each one is taken from one page.
        uint32_t n = uint32_t(std::min<uint64_t>({end - a, MaxPiece, PageSize - OffsetOf(uint32_t(a))}));
        uint8_t piece[MaxPiece];
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t *c = CachePointer(uint32_t(a + i));
            piece[i] = c ? *c : 0;
        }
        if (!WriteMemoryBlock(uint32_t(a), piece, n))
            break;
        a += n;
    }
    // The written bytes are not kept as the target's: where no memory holds
    // them the target reads zeros back, and its reply carries no error a
    // write could be refused by. The next read asks the target.
    for (uint32_t i = 0; i < count; ++i)
        if (uint32_t *w = AttrPointer(address + i))
            *w &= ~ArmAttrCached;
    return 0;
}

bool TVskArmDriver::ReadTargetDirect(uint32_t address, uint8_t *buffer, uint32_t count)
{
    uint32_t a = address, done = 0;
    while (done < count) {
        uint32_t n = std::min<uint32_t>({count - done, MaxPiece, uint32_t(PageSize - OffsetOf(a))});
        n = std::max<uint32_t>((n + 3) & ~3u, 4);
        uint8_t piece[MaxPiece];
        if (DriverFatal || !ReadMemoryBlock(a, piece, n))
            return false;
        uint32_t take = std::min(n, count - done);
        std::memcpy(buffer + done, piece, take);
        done += take;
        a += take;
    }
    return true;
}

void TVskArmDriver::InvalidateMemoryCache()
{
    for (TArmPage &p : Pages) {
        if (!p.Attrs)
            continue;
        for (size_t i = 0; i < PageSize; ++i)
            p.Attrs[i] &= ~ArmAttrCached;
    }
    RegistersValid = false;
}

void TVskArmDriver::FreeMemoryPages()
{
    for (TArmPage &p : Pages) {
        p.Data.reset();
        p.Attrs.reset();
    }
    PagesInUse = 0;
    CapMessageShown = false;
}

bool TVskArmDriver::HeldForFlashDownload(uint32_t address, uint32_t count) const
{
    return Flash->HeldForDownload(address, count);
}

uint32_t TVskArmDriver::AG_MemAcc(uint32_t code, uint8_t *buffer, THostSlot *record, uint32_t count)
{
    if (record)
        SetSlot(record, arErrorAddress, 0);
    if (Refused() || !HostWindow)
        return 1;
    if (!record || (!buffer && count))
        return 3;
    uint32_t address = SlotU32(record, arAddress);
    uint32_t result = 0;
    switch (code) {
    case 1: {
        uint32_t bad = ReadCached(address, buffer, count);
        SetSlot(record, arErrorAddress, bad);
        result = bad ? 2 : 0;
        break;
    }
    case 2: {
        uint32_t bad = WriteThrough(address, buffer, count);
        SetSlot(record, arErrorAddress, bad);
        result = bad ? 5 : 0;
        break;
    }
    case 3: {
        if (address < LowestLoaded)
            LowestLoaded = address;
        bool held = HeldForFlashDownload(address, count);
        uint32_t bad = held ? WriteCacheOnly(address, buffer, count) : WriteThrough(address, buffer, count);
        if (bad) {
            SetSlot(record, arErrorAddress, bad);
            result = 5;
        } else if ((OptionBits & ArmOptVerify) && !held && count) {
            // A separate mismatch flag: a difference at address 0 counts too.
            std::vector<uint8_t> back(count);
            if (uint32_t badRead = ReadUncached(address, back.data(), count)) {
                SetSlot(record, arErrorAddress, badRead);
                result = 5;
            } else if (!Link.LinkFailed) {
                for (uint32_t i = 0; i < count; ++i) {
                    uint32_t at = address + i;
                    if (back[i] != buffer[i] && !(at >= 20 && at <= 23)) {
                        SetSlot(record, arErrorAddress, at);
                        result = 5;
                        break;
                    }
                }
            }
        }
        break;
    }
    case 4: {
        uint32_t bad = ReadUncached(address, buffer, count);
        SetSlot(record, arErrorAddress, bad);
        result = bad ? 2 : 0;
        break;
    }
    case 10:
        break;
    default:
        result = 3;
        break;
    }
    if (result == 0 && code >= 1 && code <= 4 && count && Link.LinkFailed) {
        // The link is down: what the host asked for did not reach the
        // target (a read leaves the buffer as it was), so it failed.
        SetSlot(record, arErrorAddress, address);
        result = code == 1 || code == 4 ? 2 : 5;
    }
    ClosingStep(true);
    return result;
}

uint32_t TVskArmDriver::AG_MemAtt(uint32_t code, uint32_t bits, THostSlot *record)
{
    if (record)
        SetSlot(record, rrResult, 0);
    if (Refused() || !HostWindow || !record) {
        // Code 2 answers in slot 0: a refusal leaves no address of the
        // host's there for it to follow.
        if (record && code == 2)
            SetSlot(record, rrAddress, 0);
        return 1;
    }
    switch (code) {
    case 1:
        SetSlot(record, rrResult, SetRangeAttributes(bits ? bits : 7, SlotU32(record, rrAddress),
                                                     SlotU32(record, rrLength)));
        break;
    case 2:
        SetSlot(record, rrAddress, reinterpret_cast<uintptr_t>(AttrPointer(SlotU32(record, rrAddress))));
        break;
    case 3:
        OrAttributes(SlotU32(record, rrAddress), bits);
        break;
    default:
        break;
    }
    ClosingStep(true);
    return 0;
}

} // namespace orlo::driver
