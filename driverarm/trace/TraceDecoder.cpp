/*
 * Turns the captured trace byte stream into trace records for the store. A 256-entry table
 * classifies each header byte. TracePacketComplete checks that the packet at SwvOutPos has all its
 * bytes, and DecodeTrace reads each whole packet into CurrentTraceRecord. PendingTraceRecord holds
 * the previous record back, so that a following data value or local time stamp can merge into it
 * before it is stored. Between passes the unread bytes sit at the start of the ring, with
 * SwvOutPos at zero.
 */
#include "driverarm/trace/TraceDecoder.h"

#include <array>
#include <cstring>

namespace orlo {

namespace {

// The tests run in order and the first match wins. 0x00, 0x80 and 0x70 must be taken before the
// low-nibble-zero test would call them local time. 0x94 and 0xB4 must be taken before the
// low-nibble-four test would call them reserved. A header with its low two bits zero is always
// caught by an earlier test, so software and hardware headers carry a size code of 1 to 3.
std::array<TTracePacketClass, 256> MakeClassTable()
{
    std::array<TTracePacketClass, 256> t{};
    for (int h = 0; h < 256; ++h) {
        TTracePacketClass c;
        if (h == 0x00 || h == 0x80)
            c = TTracePacketClass::Padding;
        else if (h == 0x70)
            c = TTracePacketClass::Overflow;
        else if ((h & 0x0F) == 0)
            c = TTracePacketClass::LocalTime;
        else if ((h & 0x0B) == 0x08)
            c = TTracePacketClass::Extension;
        else if (h == 0x94 || h == 0xB4)
            c = TTracePacketClass::GlobalTime;
        else if ((h & 0x0F) == 0x04)
            c = TTracePacketClass::Reserved;
        else if ((h & 0x04) == 0)
            c = TTracePacketClass::Software;
        else
            c = TTracePacketClass::Hardware;
        t[static_cast<size_t>(h)] = c;
    }
    return t;
}

const std::array<TTracePacketClass, 256> ClassTable = MakeClassTable();

} // namespace

TTracePacketClass TracePacketClass(uint8_t h) { return ClassTable[h]; }

TTraceDecoder::TTraceDecoder(TTraceStore &store) : SwvRing(RingSize, 0), store_(store) {}

bool TTraceDecoder::Append(std::span<const uint8_t> bytes)
{
    // One byte of the ring stays free, as the capture keeps it.
    if (bytes.size() > RingSize - 1 - (SwvInPos - SwvOutPos))
        return false;
    std::memcpy(SwvRing.data() + SwvInPos, bytes.data(), bytes.size());
    SwvInPos += static_cast<uint32_t>(bytes.size());
    return true;
}

void TTraceDecoder::ResetSwvRing() { SwvOutPos = SwvInPos = 0; }

void TTraceDecoder::ResetDecoder()
{
    CurrentTraceRecord = {};
    PendingTraceRecord = {};
    SwvIdlePasses = 0;
    SwvLocalTime = SwvGlobalTime = 0;
}

void TTraceDecoder::ResetCounters() { SwvOverflowCount = SwvUnknownCount = SwvDelayedCount = 0; }

// Checks without consuming anything. Time and extension packets continue while bit 7 is set, so
// the packet is whole once any later byte has bit 7 clear. Software and hardware packets need 1, 2
// or 4 payload bytes for size codes 1, 2 and 3, so header 0x03 needs 5 bytes in all.
bool TTraceDecoder::TracePacketComplete() const
{
    const uint32_t n = SwvInPos - SwvOutPos;
    if (n == 0)
        return false;
    const uint8_t h = SwvRing[SwvOutPos];
    switch (TracePacketClass(h)) {
    case TTracePacketClass::Padding:
    case TTracePacketClass::Overflow:
    case TTracePacketClass::Reserved:
        return true;
    case TTracePacketClass::LocalTime:
    case TTracePacketClass::GlobalTime:
    case TTracePacketClass::Extension:
        if (!(h & 0x80))
            return true;
        for (uint32_t i = 1; i < n; ++i)
            if (!(SwvRing[SwvOutPos + i] & 0x80))
                return true;
        return false;
    default: {
        const int size = h & 3;
        return (size == 1 && n >= 2) || (size == 2 && n >= 3) || (size == 3 && n >= 5);
    }
    }
}

// Assembles bytes little-endian: 0x34 then 0x12 with bytes 2 gives 0x1234. It does not compare
// against SwvInPos.
uint32_t TTraceDecoder::Little(int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= uint32_t{Next()} << (8 * i);
    return v;
}

// Takes up to four bytes of seven bits each, stopping at the first byte with bit 7 clear or at the
// end of unread data. The fourth byte lands at bit 21, masked to five bits for global stamps.
// Bytes 0x85, 0x02 give 5 + 2 × 128 = 261.
uint32_t TTraceDecoder::SevenBitValue(bool global)
{
    uint32_t v = 0;
    for (int i = 0; i < 4 && SwvOutPos < SwvInPos; ++i) {
        const uint8_t b = Next();
        if (i == 3) {
            v |= uint32_t{static_cast<uint8_t>(b & (global ? 0x1F : 0x7F))} << 21;
            break;
        }
        v |= uint32_t{static_cast<uint8_t>(b & 0x7F)} << (7 * i);
        if (!(b & 0x80))
            break;
    }
    return v;
}

// With bit 7 clear, the header's bits 4-6 are the delta (0x30 gives 3). Otherwise the delta
// follows in seven-bit bytes, and nonzero header bits 4-5 mark it delayed. Deltas accumulate in
// SwvLocalTime until ResetDecoder.
void TTraceDecoder::DecodeLocalTimestamp(uint8_t h)
{
    uint32_t delta;
    bool delayed = false;
    if (!(h & 0x80)) {
        delta = (h >> 4) & 7;
    } else {
        delta = SevenBitValue(false);
        delayed = (h & 0x30) != 0;
    }
    SwvLocalTime += delta;
    auto &c = CurrentTraceRecord;
    c.Kind = TraceLocalTimestamp;
    c.Time = SwvLocalTime;
    c.Flags |= TraceTimeValid;
    if (delayed)
        c.Flags |= TraceDelayed;
}

// 0x94 replaces the low 26 bits of SwvGlobalTime and 0xB4 the bits from 26 up, keeping the other
// part. A value of 5 under 0xB4 sets the upper part to 5 << 26.
void TTraceDecoder::DecodeGlobalTimestamp(uint8_t h)
{
    const uint64_t value = SevenBitValue(true);
    if (h == 0x94)
        SwvGlobalTime = (SwvGlobalTime & ~uint64_t{0x3FFFFFF}) | (value & 0x3FFFFFF);
    else
        SwvGlobalTime = (SwvGlobalTime & 0x3FFFFFF) | (value << 26);
    auto &c = CurrentTraceRecord;
    c.Kind = TraceGlobalTimestamp;
    c.Time = SwvGlobalTime;
    c.Flags |= TraceTimeValid;
}

// Extension packets are consumed but leave Kind 0, so DecodeTrace neither stores nor pends
// anything for them.
void TTraceDecoder::SkipExtension(uint8_t h)
{
    if (!(h & 0x80))
        return;
    for (int i = 0; i < 4 && SwvOutPos < SwvInPos; ++i)
        if (!(Next() & 0x80))
            break;
}

// The size code picks 1, 2 or 4 payload bytes, and header bits 3-7 become Number. Header 0xE1
// gives Number 28 with one data byte, stored as a function enter.
void TTraceDecoder::DecodeSoftwarePacket(uint8_t h)
{
    static const int sizes[] = {0, 1, 2, 4};
    auto &c = CurrentTraceRecord;
    c.Data = Little(sizes[h & 3]);
    c.Number = h >> 3;
    c.Flags |= TraceNumberValid | TraceDataValid;
    c.Kind = c.Number == 28 ? TraceFunctionEnter : c.Number == 29 ? TraceFunctionExit : TraceItmOutput;
}

void TTraceDecoder::DecodeHardwarePacket(uint8_t h)
{
    auto &c = CurrentTraceRecord;
    if (h == 0x05) {
        c.Kind = TraceEventCount;
        c.Number = Next();
        c.Flags |= TraceNumberValid;
    } else if (h == 0x0E) {
        // The number is nine bits: the first byte plus bit 0 of the second times 256. Bits 4-5 of
        // the second byte pick the kind, so bytes 0x0F, 0x11 give Number 271 and an exception
        // enter.
        const uint8_t b0 = Next(), b1 = Next();
        c.Number = b0 + (b1 & 1) * 256u;
        c.Flags |= TraceNumberValid;
        static const uint8_t kinds[] = {TraceUnknown, TraceExceptionEnter, TraceExceptionExit, TraceExceptionReturn};
        c.Kind = kinds[(b1 >> 4) & 3];
    } else if (h == 0x15) {
        (void)Next();
        c.Kind = TracePeriodicPCSleep;
    } else if (h == 0x17) {
        c.Kind = TracePeriodicPC;
        c.PC = Little(4);
        c.Flags |= TracePCValid;
    } else if ((h & 0xCF) == 0x47) {
        c.Kind = TraceDataPC;
        c.PC = Little(4);
        c.Number = (h >> 4) & 3;
        c.Flags |= TracePCValid | TraceNumberValid;
    } else if ((h & 0xCF) == 0x4E) {
        c.Kind = TraceDataAddress;
        c.Address = Little(2);
        c.Number = (h >> 4) & 3;
        c.Flags |= TraceAddressValid | TraceNumberValid;
    } else if ((h & 0xC4) == 0x84) {
        static const int sizes[] = {0, 1, 2, 4};
        c.Kind = (h & 0x08) ? TraceDataWrite : TraceDataRead;
        c.Data = Little(sizes[h & 3]);
        c.Number = (h >> 4) & 3;
        c.Flags |= TraceDataValid | TraceNumberValid;
    } else {
        c.Kind = TraceUnknown;
    }
}

void TTraceDecoder::Store(TTraceRecord &r) { store_.StoreTraceRecord(r); }

void TTraceDecoder::FlushPending()
{
    Store(PendingTraceRecord);
    PendingTraceRecord.Kind = 0;
    SwvIdlePasses = 0;
}

// Only Kind and Flags of the current record are cleared per packet. Its other fields keep earlier
// values, and the flag bits tell which of them are valid.
void TTraceDecoder::DecodeTrace()
{
    auto &c = CurrentTraceRecord;
    auto &p = PendingTraceRecord;
    for (;;) {
        c.Kind = 0;
        c.Flags = 0;
        // Five bytes hold the longest software or hardware packet, so the completeness scan runs
        // only when fewer remain.
        if (SwvInPos - SwvOutPos < 5 && !TracePacketComplete())
            break;
        SwvIdlePasses = 0;
        const uint8_t h = Next();
        c.Header = h;
        switch (TracePacketClass(h)) {
        case TTracePacketClass::Padding:
            break;
        case TTracePacketClass::Overflow:
            c.Kind = TraceOverflow;
            ++SwvOverflowCount;
            break;
        case TTracePacketClass::Reserved:
            c.Kind = TraceUnknown;
            ++SwvUnknownCount;
            break;
        case TTracePacketClass::LocalTime:
            DecodeLocalTimestamp(h);
            break;
        case TTracePacketClass::GlobalTime:
            DecodeGlobalTimestamp(h);
            break;
        case TTracePacketClass::Extension:
            SkipExtension(h);
            break;
        case TTracePacketClass::Software:
            DecodeSoftwarePacket(h);
            break;
        case TTracePacketClass::Hardware:
            DecodeHardwarePacket(h);
            break;
        }
        // These kinds push out the pending record and are stored at once, without waiting for a
        // merge.
        switch (c.Kind) {
        case TraceOverflow:
        case TraceGlobalTimestamp:
        case TraceEventCount:
        case TraceUnknown:
            Store(p);
            Store(c);
            p.Kind = 0;
            break;
        // A local stamp is never stored itself. Its time goes onto the pending record, which is
        // then stored; with nothing pending the stamp only advances SwvLocalTime.
        case TraceLocalTimestamp:
            if (p.Kind != 0) {
                p.Flags |= TraceTimeValid;
                if (c.Flags & TraceDelayed) {
                    p.Flags |= TraceDelayed;
                    ++SwvDelayedCount;
                }
                p.Time = c.Time;
                Store(p);
                p.Kind = 0;
            }
            break;
        case TraceDataRead:
        case TraceDataWrite:
            // A value joins a pending PC or address record of the same comparator number, which
            // takes the value, header and read or write kind. Otherwise the value becomes pending
            // itself.
            if ((p.Kind == TraceDataPC || p.Kind == TraceDataAddress) && p.Number == c.Number) {
                p.Flags |= TraceDataValid;
                p.Data = c.Data;
                p.Header = c.Header;
                p.Kind = c.Kind;
            } else {
                Store(p);
                p = c;
            }
            break;
        case 0:
            break;
        default:
            Store(p);
            p = c;
            break;
        }
    }
    if (SwvOutPos < SwvInPos) {
        const uint32_t left = SwvInPos - SwvOutPos;
        std::memmove(SwvRing.data(), SwvRing.data() + SwvOutPos, left);
        SwvInPos = left;
    } else {
        SwvInPos = 0;
    }
    SwvOutPos = 0;
    // A pass that decoded a packet leaves the count at 1. On the tenth consecutive pass that
    // decodes nothing, the count exceeds 10 and the pending record is stored anyway.
    if (++SwvIdlePasses > 10) {
        Store(p);
        p.Kind = 0;
        SwvIdlePasses = 0;
    }
}

} // namespace orlo
