#include "podsim/arm/ArmTrace.h"

#include <algorithm>
#include <optional>

namespace orlo::podsim {

namespace {

// Offsets in the mapped range.
constexpr uint32_t ItmTerOffset = 0xE00, ItmTprOffset = 0xE40, ItmTcrOffset = 0xE80;
constexpr uint32_t DwtOffset = TArmTrace::DwtBase - TArmTrace::ItmBase;
// A stimulus port reads as ready while this much room is left, so that
// the hardware packets still find room behind the software ones.
constexpr size_t StimulusReserve = 1024;

// Size bits of a source packet header for 1, 2 and 4 payload bytes.
uint8_t SizeBits(unsigned bytes) { return bytes == 1 ? 1 : bytes == 2 ? 2 : 3; }

// What a comparator function that samples data makes of a matching access:
// the accesses it takes and the packets it sends. EMITRANGE (bit 5) puts
// the address offset where the PC would go, and for the read-only and
// write-only functions 12 and 13 sends the address offset alone.
struct TDataFunction {
    bool Reads, Writes, Address, PC, Value;
};
std::optional<TDataFunction> DataFunction(uint32_t function)
{
    const uint32_t code = function & 0xF;
    const bool range = function & (1u << 5);
    switch (code) {
    case 1: // PC (or address offset)
        return TDataFunction{true, true, range, !range, false};
    case 2: // data value (with EMITRANGE after the address offset)
        return TDataFunction{true, true, range, false, true};
    case 3: // PC (or address offset) and data value
        return TDataFunction{true, true, range, !range, true};
    case 12: // reads, 13 writes: data value, or address offset alone
    case 13:
        return TDataFunction{code == 12, code == 13, range, false, !range};
    case 14: // reads, 15 writes: PC (or address offset) and data value
    case 15:
        return TDataFunction{code == 14, code == 15, range, !range, true};
    default: // disabled, watchpoints and CMPMATCH events: no packets
        return std::nullopt;
    }
}

// The accesses a comparator function matches (reads, writes): those that
// sample data, the watchpoints (5-7) and the ETM triggers (9-11); none for
// the PC functions and a disabled comparator.
std::pair<bool, bool> MatchedAccesses(uint32_t function)
{
    switch (function & 0xF) {
    case 1: case 2: case 3: case 7: case 11: return {true, true};
    case 5: case 9: case 12: case 14: return {true, false};
    case 6: case 10: case 13: case 15: return {false, true};
    default: return {false, false};
    }
}

bool IsWatchpoint(uint32_t function)
{
    const uint32_t code = function & 0xF;
    return code >= 4 && code <= 7;
}

// The functions that compare instruction addresses: the PC watchpoint and
// the ETM trigger on a PC match.
bool MatchesInstructions(uint32_t function)
{
    const uint32_t code = function & 0xF;
    return code == 4 || code == 8;
}

constexpr uint32_t FunctionMatched = 1u << 24;

} // namespace

void TArmTrace::SetEnable(const uint32_t w[8])
{
    DwtCtrl = w[0];
    for (int i = 0; i < 4; ++i)
        TpiuWords[size_t(i)] = w[1 + i];
    ItmTcr = w[5];
    ItmTer = w[6];
    ItmTpr = w[7];
    lastStamp_ = Cycles;
    nextSample_ = Cycles + SamplePeriod();    if (!Script.empty()) {
        Inject(Script);
        Script.clear();
    }
}

void TArmTrace::SetComparator(int index, uint32_t comp, uint32_t mask, uint32_t function)
{
    if (index < 0 || index >= Comparators)
        return;
    Comp[size_t(index)] = comp;
    Mask[size_t(index)] = mask & 0x1F;
    Function[size_t(index)] = function & ~FunctionMatched; // MATCHED is read-only
}

bool TArmTrace::DataTraceOn() const
{
    return std::any_of(Function.begin(), Function.end(), [](uint32_t f) { return DataFunction(f).has_value(); });
}

bool TArmTrace::DataComparatorsOn() const
{
    return std::any_of(Function.begin(), Function.end(), [](uint32_t f) {
        const auto [reads, writes] = MatchedAccesses(f);
        return reads || writes;
    });
}

bool TArmTrace::Matches(int n, uint32_t address) const
{
    const uint32_t ignore = (1u << Mask[size_t(n)]) - 1;
    return (address & ~ignore) == (Comp[size_t(n)] & ~ignore);
}

uint64_t TArmTrace::SamplePeriod() const
{
    uint64_t tap = (DwtCtrl & 0x200) ? 1024 : 64;
    return (((DwtCtrl >> 1) & 0xF) + 1) * tap;
}

uint32_t TArmTrace::Read(uint32_t offset)
{
    if (offset < 0x80)
        return fifo_.size() + StimulusReserve < FifoSize ? 1 : 0; // FIFO ready
    switch (offset) {
    case ItmTerOffset:
        return ItmTer;
    case ItmTprOffset:
        return ItmTpr;
    case ItmTcrOffset:
        return ItmTcr & ~(1u << 23); // never busy
    case DwtOffset:
        return DwtCtrl;
    case DwtOffset + 4:
        return uint32_t(Cycles);
    default:
        break;
    }
    if (offset >= DwtOffset + 0x20 && offset < DwtOffset + 0x20 + 16 * Comparators) {
        uint32_t n = (offset - DwtOffset - 0x20) / 16, r = (offset - DwtOffset) & 0xF;
        if (r == 8) {
            const bool matched = matched_[n];
            matched_[n] = false;
            return Function[n] | (matched ? FunctionMatched : 0);
        }
        return r == 0 ? Comp[n] : r == 4 ? Mask[n] : 0;
    }
    return 0;
}

void TArmTrace::Write(uint32_t offset, uint32_t value, unsigned size)
{
    if (offset < 0x80) {
        uint32_t port = offset / 4;
        if (!ItmOn() || !((ItmTer >> port) & 1))
            return;
        unsigned bytes = size >= 4 ? 4 : size == 2 ? 2 : 1;
        Packet({uint8_t(port << 3 | SizeBits(bytes))}, value, int(bytes));
        return;
    }
    switch (offset) {
    case ItmTerOffset:
        ItmTer = value;
        return;
    case ItmTprOffset:
        ItmTpr = value;
        return;
    case ItmTcrOffset:
        ItmTcr = value;
        return;
    case DwtOffset:
        DwtCtrl = (DwtCtrl & 0xF0000000) | (value & 0x0FFFFFFF);
        nextSample_ = Cycles + SamplePeriod();
        return;
    default:
        break;
    }
    if (offset >= DwtOffset + 0x20 && offset < DwtOffset + 0x20 + 16 * Comparators) {
        int n = int(offset - DwtOffset - 0x20) / 16;
        uint32_t r = (offset - DwtOffset) & 0xF;
        SetComparator(n, r == 0 ? value : Comp[size_t(n)], r == 4 ? value : Mask[size_t(n)],
                      r == 8 ? value : Function[size_t(n)]);
    }
}

void TArmTrace::Instruction(uint32_t pc)
{
    CurrentPC = pc;
    ++Cycles;
    if (!(DwtCtrl & (1u << 12)) || !DwtPacketsOn() || Cycles < nextSample_)
        return;
    nextSample_ = Cycles + SamplePeriod();
    Packet({0x17}, pc, 4);
}

void TArmTrace::Exception(int function, uint32_t number)
{
    if (!(DwtCtrl & (1u << 16)) || !DwtPacketsOn())
        return;
    Packet({0x0E, uint8_t(number), uint8_t(function << 4 | ((number >> 8) & 1))}, 0, 0);
}

bool TArmTrace::DataAccess(bool write, uint32_t address, uint32_t value, unsigned size, bool dwtOn)
{
    bool watchpoint = false;
    for (int n = 0; dwtOn && n < Comparators; ++n) {
        const auto [reads, writes] = MatchedAccesses(Function[size_t(n)]);
        if (!(write ? writes : reads) || !Matches(n, address))
            continue;
        matched_[size_t(n)] = true;
        watchpoint = watchpoint || IsWatchpoint(Function[size_t(n)]);
    }
    if (!DwtPacketsOn())
        return watchpoint;
    // Every comparator that matches sends its packets in the same cycle.
    Bytes group;
    auto put = [&group](uint32_t v, unsigned bytes) {
        for (unsigned i = 0; i < bytes; ++i)
            group.push_back(uint8_t(v >> (8 * i)));
    };
    for (int n = 0; n < Comparators; ++n) {
        const auto f = DataFunction(Function[size_t(n)]);
        if (!f || !(write ? f->Writes : f->Reads))
            continue;
        if (!Matches(n, address))
            continue;
        uint8_t id = uint8_t(n << 4);
        if (f->Address) {
            group.push_back(uint8_t(0x4E | id));
            put(address & 0xFFFF, 2);
        } else if (f->PC) {
            group.push_back(uint8_t(0x47 | id));
            put(CurrentPC, 4);
        }
        if (f->Value) {
            unsigned bytes = size >= 4 ? 4 : size == 2 ? 2 : 1;
            group.push_back(uint8_t(0x84 | id | (write ? 8 : 0) | SizeBits(bytes)));
            put(value, bytes);
        }
    }
    if (!group.empty())
        Group(group);
    return watchpoint;
}

bool TArmTrace::InstructionAddress(uint32_t pc, bool dwtOn)
{
    bool watchpoint = false;
    for (int n = 0; dwtOn && n < Comparators; ++n) {
        if (!MatchesInstructions(Function[size_t(n)]) || !Matches(n, pc))
            continue;
        matched_[size_t(n)] = true;
        watchpoint = watchpoint || IsWatchpoint(Function[size_t(n)]);
    }
    return watchpoint;
}

void TArmTrace::Packet(std::initializer_list<uint8_t> head, uint32_t payload, int payloadBytes)
{
    Bytes packet(head);
    for (int i = 0; i < payloadBytes; ++i)
        packet.push_back(uint8_t(payload >> (8 * i)));
    Group(packet);
}

void TArmTrace::Group(const Bytes &packets)
{
    bool stamp = ItmTcr & 2;
    size_t need = packets.size() + (stamp ? 5 : 0) + (overflow_ ? 1 : 0);
    if (!Room(need)) {
        overflow_ = true;
        return;
    }
    if (overflow_) {
        fifo_.push_back(0x70);
        overflow_ = false;
    }
    fifo_.insert(fifo_.end(), packets.begin(), packets.end());
    if (!stamp)
        return;
    // Local time stamp in prescaled cycles since the last one: the short
    // form for 1-6, else the long form (up to four 7-bit groups).
    unsigned shift = 2 * ((ItmTcr >> 8) & 3);
    uint64_t delta = (Cycles - lastStamp_) >> shift;
    lastStamp_ += delta << shift;
    delta = std::min<uint64_t>(delta, (1u << 28) - 1);
    if (delta >= 1 && delta <= 6) {
        fifo_.push_back(uint8_t(delta << 4));
        return;
    }
    fifo_.push_back(0xC0);
    do {
        uint8_t b = uint8_t(delta & 0x7F);
        delta >>= 7;
        fifo_.push_back(delta ? uint8_t(b | 0x80) : b);
    } while (delta);
}

Bytes TArmTrace::Take(size_t max)
{
    size_t n = std::min(max, fifo_.size());
    Bytes out(fifo_.begin(), fifo_.begin() + long(n));
    fifo_.erase(fifo_.begin(), fifo_.begin() + long(n));
    return out;
}

void TArmTrace::Inject(const Bytes &bytes)
{
    size_t n = std::min(bytes.size(), FifoSize - std::min(FifoSize, fifo_.size()));
    fifo_.insert(fifo_.end(), bytes.begin(), bytes.begin() + long(n));
}

} // namespace orlo::podsim
