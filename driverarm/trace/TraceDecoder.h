#pragma once
// The decoder of the target's ITM and DWT trace stream: every complete
// packet in the ring becomes a trace record; a data-trace PC or address
// packet is joined with the data value packet that follows it, and a local
// time stamp goes onto the record before it. A partial packet stays at the
// start of the ring until its remaining bytes arrive.
#include "driverarm/trace/TraceStore.h"

#include <cstdint>
#include <span>
#include <vector>

namespace orlo {

enum class TTracePacketClass : uint8_t { Padding, Overflow, LocalTime, Extension, GlobalTime, Reserved, Software, Hardware };

// The class of a packet's header byte.
TTracePacketClass TracePacketClass(uint8_t header);

class TTraceDecoder {
public:
    static constexpr uint32_t RingSize = 1u << 20;

    explicit TTraceDecoder(TTraceStore &store);

    // Appends bytes as the capture does; false (nothing appended) when they
    // do not fit the ring.
    bool Append(std::span<const uint8_t> bytes);
    void DecodeTrace();
    // Stores the record kept back for a time stamp or a data value: at a
    // stop, once the pod has handed over everything, nothing more belongs
    // to it.
    void FlushPending();
    void ResetSwvRing();
    // The decoder's part of a capture reset.
    void ResetDecoder();
    // The session reset of the three counters.
    void ResetCounters();

    std::vector<uint8_t> SwvRing;
    uint32_t SwvOutPos = 0, SwvInPos = 0;
    TTraceRecord CurrentTraceRecord, PendingTraceRecord;
    uint64_t SwvLocalTime = 0, SwvGlobalTime = 0;
    uint32_t SwvIdlePasses = 0;
    uint32_t SwvOverflowCount = 0, SwvUnknownCount = 0, SwvDelayedCount = 0;

private:
    bool TracePacketComplete() const;
    uint8_t Next() { return SwvRing[SwvOutPos++]; }
    uint32_t Little(int bytes);
    uint32_t SevenBitValue(bool global);
    void DecodeLocalTimestamp(uint8_t h);
    void DecodeGlobalTimestamp(uint8_t h);
    void SkipExtension(uint8_t h);
    void DecodeSoftwarePacket(uint8_t h);
    void DecodeHardwarePacket(uint8_t h);
    void Store(TTraceRecord &r);

    TTraceStore &store_;
};

} // namespace orlo
