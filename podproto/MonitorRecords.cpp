/*
 * Serves the monitor records built into the program, along with the pin and clock tables the pods
 * share. A chip index is folded onto the owner whose record it uses. ParseMonitorRecord walks a
 * record front to back: a six-byte header, the monitor code, three zero-terminated address lists
 * around the clock patches, then the stub base and a 128-byte SFR map. DebugPins builds its pin
 * table once, on first use.
 */
#include "podproto/MonitorRecords.h"

#include "podproto/ChipModels.h"

#include <algorithm>
#include <cctype>

namespace orlo {

namespace {

const TMonitorRecordEntry kRecords[] = {
#include "data/monitor/MonitorRecords.inc"
};

uint16_t Be16(std::span<const uint8_t> r, size_t at) { return uint16_t(r[at] << 8 | r[at + 1]); }

constexpr std::array<uint32_t, 8> kCrystalsHead12 = {1000000,  2000000,  6000000,  12000000,
                                                     15000000, 20000000, 25000000, 30000000};
constexpr std::array<uint32_t, 12> kCrystalsOther = {5529600,  6000000,  11059200, 12000000, 18432000, 20000000,
                                                     22118400, 24000000, 27000000, 30000000, 33000000, 33177600};

std::array<TDebugPin, 62> MakePins()
{
    static const char *const names[] = {
        "P0.0", "P0.1", "P0.2", "P0.3", "P0.4", "P0.5", "P0.6", "P0.7", "P1.0", "P1.1", "P1.2", "P1.3", "P1.4",
        "P1.5", "P1.6", "P1.7", "P2.0", "P2.1", "P2.2", "P2.3", "P2.4", "P2.5", "P2.6", "P2.7", "P3.0", "P3.1",
        "P3.2", "P3.3", "P3.4", "P3.5", "P3.6", "P3.7", "P4.0", "P4.1", "P4.2", "P4.3", "P4.4", "P4.5", "P4.6",
        "P4.7", "P5.0", "P5.1", "P5.2", "P5.3", "P5.4", "P5.5", "P6.0", "P6.1", "P6.2", "P6.3", "P6.4", "P6.5",
        "P6.6", "P6.7", "P7.0", "P7.1", "P7.2", "P7.3", "P7.4", "P7.5", "P7.6", "P7.7"};
    static const uint8_t portBase[] = {0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xC8, 0xE8, 0xF8};
    std::array<TDebugPin, 62> pins{};
    for (size_t i = 0; i < pins.size(); ++i) {
        // The port and bit digits come from the name's second and fourth characters: P3.2 gives
        // port 3, bit 2, so bit address B0h + 2 = B2h.
        int port = names[i][1] - '0', bit = names[i][3] - '0';
        uint8_t b = uint8_t(portBase[port] + bit);
        uint16_t v12 = 0, vOther = 0;
        // Only three bit addresses carry vectors: B2h and B3h get the same vector in both fields,
        // and C6h gets one in VectorHead12 only; every other pin gets 0 in both.
        if (b == 0xB2)
            v12 = vOther = 0x03;
        else if (b == 0xB3)
            v12 = vOther = 0x13;
        else if (b == 0xC6)
            v12 = 0x33;
        pins[i] = {b, names[i], v12, vOther};
    }
    return pins;
}

} // namespace

TPodFamily PodFamilyOf(int32_t podIndex)
{
    return podIndex >= 0 && podIndex <= 3 ? TPodFamily(podIndex) : TPodFamily::Head15;
}

uint8_t DefaultDebugPin(TPodFamily family) { return IsStc8Family(family) ? 0xC3 : 0xC6; }

bool ChipOfFamily(int32_t chipIndex, TPodFamily f)
{
    const TChipModel *chip = ChipModelOf(chipIndex);
    // PodRowOfChip gives 1..4 for a chip, so subtracting 1 turns it into the PodIndex that
    // PodFamilyOf expects.
    return chip && PodFamilyOf(PodRowOfChip(*chip) - 1) == f;
}

std::span<const TMonitorRecordEntry> MonitorRecords() { return kRecords; }

int MonitorRecordOwner(int32_t chipIndex)
{
    // Only the low seven bits count, so 137 becomes 9. A result outside 0..50 falls back to 8, and
    // 9..17 share records 0..8, so 137 resolves to owner 0.
    int i = int(uint32_t(chipIndex) & 0x7F);
    if (!ChipIndexValid(i))
        i = 8;
    if (i >= 9 && i <= 17)
        return i - 9;
    switch (i) {
    case 30: return 18;
    case 31: return 19;
    case 32: return 20;
    case 25: return 23;
    case 26: return 24;
    default: return i;
    }
}

const TMonitorRecord &MonitorRecordOf(int32_t chipIndex)
{
    int owner = MonitorRecordOwner(chipIndex);
    for (const auto &r : kRecords)
        if (r.Owner == owner)
            return r.Bytes;
    return kRecords[0].Bytes; // every owner has a record (checked by the tests)
}

bool ParseMonitorRecord(std::span<const uint8_t> r, TMonitorRecordFields &f, std::string *error)
{
    auto fail = [&](const char *why) {
        if (error)
            *error = std::string("monitor record: ") + why;
        return false;
    };
    TMonitorRecordFields out;
    size_t at = 0;
    // need(n) asks whether n more bytes fit after the cursor at, and every read below checks it
    // first.
    auto need = [&](size_t n) { return at + n <= r.size(); };
    if (!need(6))
        return fail("too short for its header");
    out.MonitorStart = Be16(r, 0);
    out.MonitorEnd = Be16(r, 2);
    out.BreakEntry = Be16(r, 4);
    at = 6;
    out.CodeOffset = at;
    // When MonitorEnd is below MonitorStart the record holds no code and the lists start right
    // after the header; a range of 0000h-00FFh takes 256 bytes, so the pin patch list starts at
    // offset 262.
    if (out.MonitorEnd >= out.MonitorStart) {
        size_t n = size_t(out.MonitorEnd) - out.MonitorStart + 1;
        if (!need(n))
            return fail("code runs past the record");
        at += n;
    }
    auto list = [&](std::vector<uint16_t> &l) {
        // Reads words until a 0 word, which is consumed but not stored; running out of bytes
        // before that word fails the whole parse.
        for (;;) {
            if (!need(2))
                return false;
            uint16_t a = Be16(r, at);
            at += 2;
            if (a == 0)
                return true;
            l.push_back(a);
        }
    };
    if (!list(out.PinPatches))
        return fail("pin patch list runs past the record");
    if (!need(8))
        return fail("clock patches run past the record");
    out.ClockPatchA = Be16(r, at);
    out.ClockPatchB = Be16(r, at + 2);
    out.ClockPatchC = Be16(r, at + 4);
    at += 8;
    if (!list(out.VectorLess))
        return fail("vector-less list runs past the record");
    if (!list(out.Entries))
        return fail("entry list runs past the record");
    if (out.Entries.size() > 64)
        return fail("entry list longer than 64 commands");
    if (!need(2 + 128))
        return fail("stub map runs past the record");
    out.StubBase = Be16(r, at);
    at += 2;
    // The 128 map bytes are copied unchanged after the stub base, and UsedBytes then counts every
    // byte the parse consumed.
    std::copy_n(r.begin() + long(at), 128, out.SfrAccessMap.begin());
    at += 128;
    out.UsedBytes = at;
    // f is written only on success, so a failed parse leaves the caller's fields untouched.
    f = std::move(out);
    return true;
}

const std::array<TDebugPin, 62> &DebugPins()
{
    static const std::array<TDebugPin, 62> pins = MakePins();
    return pins;
}

int FindPinByBit(uint8_t bit)
{
    int found = 0;
    for (size_t i = 0; i < DebugPins().size(); ++i)
        if (DebugPins()[i].Bit == bit)
            found = int(i) + 1;
    return found;
}

int FindPinByName(std::string_view name)
{
    std::string up(name);
    for (char &c : up)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    for (size_t i = 0; i < DebugPins().size(); ++i)
        if (DebugPins()[i].Name == up)
            return int(i) + 1;
    return 0;
}

uint8_t FrequencyClass(uint32_t kHz)
{
    // The thresholds ascend, so the first one above kHz decides: 11059 kHz is under 12000 but not
    // under 6000, which gives 131, and 24000 kHz or more gives 128.
    if (kHz < 1000) return 135;
    if (kHz < 2000) return 134;
    if (kHz < 3000) return 133;
    if (kHz < 6000) return 132;
    if (kHz < 12000) return 131;
    if (kHz < 20000) return 130;
    if (kHz < 24000) return 129;
    return 128;
}

std::span<const uint32_t> CrystalList(TPodFamily pod)
{
    if (IsStc12Family(pod))
        return kCrystalsHead12;
    return kCrystalsOther;
}

uint8_t ClipCrystalIndex(TPodFamily pod, uint8_t index)
{
    // Index 3 is 12000000 in both lists, so an out-of-range index falls back to the same crystal
    // on every pod.
    return index >= CrystalList(pod).size() ? 3 : index;
}

} // namespace orlo
