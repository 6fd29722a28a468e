// The register windows the ARM driver hands to the host: the reduced and
// the full Cortex-M view, the Cortex-M4 view with its floating-point group
// and the ARM7 view with the processor modes' banked registers, each an item
// table in the host's 65-byte record format with a value and an edit
// function.
#include "driverarm/VskArmDriver.h"

#include "common/Prompt.h"
#include "driverarm/ArmMessages.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace orlo::driver {

namespace {

// Set by RegisterView. The static value and edit functions the host calls get no driver argument,
// so they reach the driver through this pointer and do nothing while it is null.
TVskArmDriver *viewDriver = nullptr;

// Group captions in the order of the group byte PutItem writes. The Cortex windows use the first
// four, and the Cortex-M4 window also uses the fifth.
const char *const kGroupNames[] = {"Core", "Banked", "System", "Internal", "FPU"};

// Appends one zeroed RV_ITEM_SIZE record: byte 0 set to 1, byte 1 the group, the identifier
// little-endian at RV_ITEM_ID, and the name space-padded to pad and cut to 17 bytes at
// RV_ITEM_NAME. Every text and last-value byte starts as zero.
void PutItem(std::vector<uint8_t> &items, uint8_t group, uint16_t id, const std::string &name, size_t pad)
{
    size_t at = items.size();
    items.resize(at + RV_ITEM_SIZE, 0);
    uint8_t *it = items.data() + at;
    it[0] = 1;
    it[1] = group;
    it[RV_ITEM_ID] = uint8_t(id);
    it[RV_ITEM_ID + 1] = uint8_t(id >> 8);
    std::string padded = name;
    if (padded.size() < pad)
        padded.resize(pad, ' ');
    std::memcpy(it + RV_ITEM_NAME, padded.data(), std::min<size_t>(padded.size(), 17));
}

// Reads back the little-endian identifier PutItem stored; e.g. bytes 0x01 0x02 give 513.
uint16_t ItemId(const uint8_t *item) { return uint16_t(item[RV_ITEM_ID] | item[RV_ITEM_ID + 1] << 8); }

// Zero-padded upper-case hex with a 0x prefix; e.g. Hex(0x1F, 2) gives "0x1F" and Hex(5, 8) gives
// "0x00000005". A value wider than digits is printed in full.
std::string Hex(uint64_t v, int digits)
{
    char b[24];
    std::snprintf(b, sizeof b, "0x%0*llX", digits, static_cast<unsigned long long>(v));
    return b;
}

// The low bit as a digit followed by two spaces, the same width as the other short fields.
std::string Bit(uint32_t v) { return std::to_string(v & 1) + "  "; }
// A time with three decimals and "us".
std::string Microseconds(double us)
{
    char b[48];
    std::snprintf(b, sizeof b, "%.3fus", us);
    return b;
}

// One FPSCR item: its view identifier, its caption and the lowest bit it occupies. The same list
// drives the item table, the display and the edit.
struct TFpscrBit {
    uint16_t Id;
    const char *Name;
    int Bit;
};
const TFpscrBit kFpscrBits[] = {{1537, "N", 31},  {1538, "Z", 30},  {1539, "C", 29},  {1540, "V", 28},
                                {1541, "AHP", 26}, {1542, "DN", 25}, {1543, "FZ", 24}, {1544, "RMode", 22},
                                {1545, "IDC", 7},  {1546, "IXC", 4}, {1547, "UFC", 3}, {1548, "OFC", 2},
                                {1549, "DZC", 1},  {1550, "IOC", 0}};

} // namespace

// Formats about n significant digits after a sign column (space or minus). Below 1e-6 or from 1e5
// up it uses exponent form with the exponent's leading zeros removed; e.g. 1234567 with n 8 gives
// " 1.234567E+6". Otherwise the decimals shrink as the integer part grows, and trailing zeros are
// cut while keeping one decimal; e.g. 3.14159 with n 8 prints "3.141590" and returns " 3.14159".
std::string FloatText(double x, int n)
{
    if (x == 0)
        return " 0.0";
    double m = std::fabs(x);
    std::string sign = x < 0 ? "-" : " ";
    char b[64];
    if (m < 0.000001 || m >= 100000) {
        std::snprintf(b, sizeof b, "%.*E", n - 2, m);
        std::string s = b;
        size_t e = s.find('E');
        std::string mantissa = s.substr(0, e), exponent = s.substr(e + 2);
        char expSign = s[e + 1];
        while (exponent.size() > 1 && exponent[0] == '0')
            exponent.erase(0, 1);
        return sign + mantissa + "E" + expSign + exponent;
    }
    int decimals = m < 1 ? n - 1 : m < 10 ? n - 2 : m < 100 ? n - 3 : m < 1000 ? n - 4 : m < 10000 ? n - 5 : n - 6;
    std::snprintf(b, sizeof b, "%.*f", decimals, m);
    std::string s = b;
    size_t point = s.find('.');
    while (point != std::string::npos && s.size() > point + 2 && s.back() == '0')
        s.pop_back();
    return sign + s;
}

static uint32_t ViewGetValue(uint8_t *item, uint32_t code);
static uint32_t ViewSetValue(uint8_t *item, const void *value);
static uint32_t Arm7GetValue(uint8_t *item, uint32_t code);
static uint32_t Arm7SetValue(uint8_t *item, const void *value);

namespace {

// Which item table, and which pair of value and edit functions, RegisterView installs.
enum class TViewKind { Reduced, Full, CortexM4, Arm7 };

// Maps the configured core type to a window. A core type of 0 picks the Cortex-M4 window only when
// the target reports an FPU, and any unlisted type gets the full window.
TViewKind ViewKindOf(uint8_t coreType, bool hasFpu)
{
    switch (coreType) {
    case 144: case 145: case 154: return TViewKind::Reduced;
    case 148: return TViewKind::CortexM4;
    case 176: case 192: case 208: return TViewKind::Arm7;
    case 0: return hasFpu ? TViewKind::CortexM4 : TViewKind::Full;
    default: return TViewKind::Full;
    }
}

// Core registers and xPSR bits go in group 0, MSP and PSP in group 1, special registers in group 2
// and derived information in group 3. The reduced window leaves out BASEPRI, FAULTMASK,
// Privileged, States and uSec. Only the full window has Q and IT, and only the Cortex-M4 window
// adds group 4.
void PutCortexItems(std::vector<uint8_t> &items, TViewKind kind)
{
    const bool reduced = kind == TViewKind::Reduced, m4 = kind == TViewKind::CortexM4;
    for (int r = 0; r <= 12; ++r)
        PutItem(items, 0, uint16_t(r), "R" + std::to_string(r), 8);
    PutItem(items, 0, 13, "R13 (SP)", 8);
    PutItem(items, 0, 14, "R14 (LR)", 8);
    PutItem(items, 0, 15, "R15 (PC)", 8);
    PutItem(items, 0, 256, "xPSR", 8);
    PutItem(items, 0, 257, "N", 8);
    PutItem(items, 0, 258, "Z", 8);
    PutItem(items, 0, 259, "C", 8);
    PutItem(items, 0, 260, "V", 8);
    if (kind == TViewKind::Full) {
        PutItem(items, 0, 261, "Q", 8);
        PutItem(items, 0, 263, "IT", 8);
    }
    PutItem(items, 0, 265, "ISR", 8);
    PutItem(items, 0, 266, "", 8);
    PutItem(items, 1, 17, "MSP", 8);
    PutItem(items, 1, 18, "PSP", 8);
    if (!reduced)
        PutItem(items, 2, 32, "BASEPRI", 9);
    PutItem(items, 2, 33, "PRIMASK", 9);
    if (!reduced)
        PutItem(items, 2, 34, "FAULTMASK", 9);
    PutItem(items, 2, 35, "CONTROL", 9);
    PutItem(items, 3, 48, "Mode", 12);
    if (!reduced)
        PutItem(items, 3, 49, "Privileged", 12);
    PutItem(items, 3, 50, "Stack", 12);
    if (!reduced) {
        PutItem(items, 3, 51, "States", 12);
        PutItem(items, 3, 52, "uSec", 12);
    }
    PutItem(items, 3, 53, "Elapsed Time", 12);
    if (m4) {
        // Four blocks: a heading, then S0-S31 or D0-D15 (hex, then as numbers).
        struct TBlock {
            uint16_t Heading;
            const char *Name, *Prefix;
            int Count;
        };
        // The identifiers are heading+1+i, which ItemText and ViewSetValue rely on: S0-S31 are
        // 513-544 and 1025-1056, and D0-D15 are 769-784 and 1281-1296.
        for (const TBlock &b : {TBlock{512, "S<n>", "S", 32}, TBlock{768, "D<n>", "D", 16},
                                TBlock{1024, "Float", "S", 32}, TBlock{1280, "Double", "D", 16}}) {
            PutItem(items, 4, b.Heading, b.Name, 12);
            for (int i = 0; i < b.Count; ++i)
                PutItem(items, 4, uint16_t(b.Heading + 1 + i), b.Prefix + std::to_string(i), 12);
        }
        PutItem(items, 4, 1536, "FPSCR", 12);
        for (const TFpscrBit &b : kFpscrBits)
            PutItem(items, 4, b.Id, b.Name, 12);
    }
}

// Captions of the eight ARM7 groups, indexed by the group byte PutArm7Items writes.
const char *const kArm7GroupNames[] = {"Current",    "User/System", "Fast Interrupt", "Interrupt",
                                       "Supervisor", "About",       "Undefined",      "Internal"};
const char *const kArm7BitNames[] = {"N", "Z", "C", "V", "I", "F", "T", "M", ""};

// A status register heading and its nine items (bits N Z C V I F T M, then
// an empty line).
void PutStatusItems(std::vector<uint8_t> &items, uint8_t group, uint16_t heading, const char *name)
{
    PutItem(items, group, heading, name, 8);
    for (int b = 0; b < 9; ++b)
        PutItem(items, group, uint16_t(heading + 1 + b), kArm7BitNames[b], 8);
}

// Caption of register r, naming SP, LR and PC for 13, 14 and 15.
std::string BankName(int r)
{
    return r == 13 ? "R13 (SP)" : r == 14 ? "R14 (LR)" : r == 15 ? "R15 (PC)" : "R" + std::to_string(r);
}

// Group 0 holds R0-R15, CPSR (256) and SPSR (512); group 1 holds ids 8-14; group 2 holds ids 16-22
// with an SPSR at 768. Groups 3 to 6 each get an R13/R14 pair and an SPSR: group 3 gets 23, 24 and
// 1024, and group 6 gets 29, 30 and 1792. Group 7 holds the PC and the mode. Arm7Register turns
// these ids into register-file slots.
void PutArm7Items(std::vector<uint8_t> &items)
{
    for (int r = 0; r <= 15; ++r)
        PutItem(items, 0, uint16_t(r), BankName(r), 8);
    PutStatusItems(items, 0, 256, "CPSR");
    PutStatusItems(items, 0, 512, "SPSR");
    for (int r = 8; r <= 14; ++r)
        PutItem(items, 1, uint16_t(r), BankName(r), 8);
    for (int r = 8; r <= 14; ++r)
        PutItem(items, 2, uint16_t(r + 8), BankName(r), 8);
    PutStatusItems(items, 2, 768, "SPSR");
    for (int g = 3; g <= 6; ++g) {
        uint16_t first = uint16_t(23 + 2 * (g - 3));
        PutItem(items, uint8_t(g), first, "R13 (SP)", 8);
        PutItem(items, uint8_t(g), uint16_t(first + 1), "R14 (LR)", 8);
        PutStatusItems(items, uint8_t(g), uint16_t(1024 + 256 * (g - 3)), "SPSR");
    }
    PutItem(items, 7, 15, "PC $", 12);
    PutItem(items, 7, 37, "Mode", 12);
}

} // namespace

// Rebuilds the item table for the configured core and hands the host one record. The record
// carries the group and item counts, pointers to both tables, and the matching value and edit
// functions. It holds ViewItems.data(), so the table must not be resized afterwards without
// registering again. The second group field is set for group 0 and, in the ARM7 window, for group
// 7.
void TVskArmDriver::RegisterView()
{
    // Set before the record is passed, so the functions in it find this driver.
    viewDriver = this;
    ViewItems.clear();
    TViewKind kind = ViewKindOf(Options.CoreType, HasFpu());
    int groups;
    if (kind == TViewKind::Arm7) {
        PutArm7Items(ViewItems);
        groups = 8;
        for (int g = 0; g < groups; ++g)
            ViewGroups[size_t(g)] = {0, uint8_t(g == 0 || g == 7 ? 1 : 0), kArm7GroupNames[g]};
    } else {
        PutCortexItems(ViewItems, kind);
        groups = kind == TViewKind::CortexM4 ? 5 : 4;
        for (int g = 0; g < groups; ++g)
            ViewGroups[size_t(g)] = {0, uint8_t(g == 0 ? 1 : 0), kGroupNames[g]};
    }
    bool arm7 = kind == TViewKind::Arm7;
    ViewRecord[rvGroupCount] = THostSlot(groups);
    ViewRecord[rvItemCount] = ViewItems.size() / RV_ITEM_SIZE;
    ViewRecord[rvGroups] = reinterpret_cast<THostSlot>(ViewGroups.data());
    ViewRecord[rvItems] = reinterpret_cast<THostSlot>(ViewItems.data());
    ViewRecord[rvGetValue] = reinterpret_cast<THostSlot>(arm7 ? &Arm7GetValue : &ViewGetValue);
    ViewRecord[rvSetValue] = reinterpret_cast<THostSlot>(arm7 ? &Arm7SetValue : &ViewSetValue);
    CallHost(hcRegisterView, ViewRecord);
}

// Takes words[15] as the saved program counter, then copies Arm7RegisterFile.size() words, so
// words must hold at least that many.
void TVskArmDriver::SetViewRegisters(const uint32_t *words)
{
    SetSavedPC(words[15]);
    std::memcpy(Arm7RegisterFile.data(), words, Arm7RegisterFile.size() * sizeof(uint32_t));
}

// The displayed value and text of an item; value2 the high word of a
// 64-bit value.
static std::string ItemText(TVskArmDriver &d, uint16_t id, uint32_t &value, uint32_t &value2)
{
    auto &w = d.ViewCopy;
    value2 = 0;
    // Slots of the 59-word copy: 0-15 are the core registers, 16 the xPSR, 17 MSP, 18 PSP, 20 the
    // packed special registers, 23-54 S0-S31 and 55 the FPSCR.
    uint32_t psr = w[16], special = w[20], fpscr = w[55];
    if (id <= 15 || id == 17 || id == 18) {
        value = w[id];
        return Hex(value, 8);
    }
    switch (id) {
    case 256: value = psr; return Hex(value, 8);
    case 257: value = psr >> 31; return Bit(value);
    case 258: value = (psr >> 30) & 1; return Bit(value);
    case 259: value = (psr >> 29) & 1; return Bit(value);
    case 260: value = (psr >> 28) & 1; return Bit(value);
    case 261: value = (psr >> 27) & 1; return Bit(value);
    case 263: value = (psr >> 26) & 1; return Bit(value);
    case 265: value = psr & 0x3F; return Hex(value, 2);
    case 266: value = 0; return {};
    // BASEPRI is bits 8-15, PRIMASK bit 0, FAULTMASK bit 16 and CONTROL bits 24-25 of word 20.
    // Privileged and Stack below read the two CONTROL bits one at a time.
    case 32: value = (special >> 8) & 0xFF; return Hex(value, 2);
    case 33: value = special & 1; return Bit(value);
    case 34: value = (special >> 16) & 1; return Bit(value);
    case 35: value = (special >> 24) & 3; return std::to_string(value) + "  ";
    case 48: value = psr & 0x3F; return value ? "Handler" : "Thread";
    case 49: value = (special >> 24) & 1; return value ? "Unprivileged" : "Privileged";
    case 50: value = (special >> 25) & 1; return value ? "PSP" : "MSP";
    case 51: {
        uint64_t states = d.Trace.EventCounters[0];
        value = uint32_t(states);
        return std::to_string(states);
    }
    case 52: {
        uint64_t states = d.Trace.EventCounters[0];
        uint32_t clock = d.Options.CoreClock;
        // States over clock; e.g. 48000 states at 48000000 show 1000.000us. A zero clock shows 0.
        double us = clock ? double(states) * 1000000.0 / double(clock) : 0.0;
        value = uint32_t(us);
        return Microseconds(us);
    }
    case 53: {
        // The pod's run timer counts 10 ns ticks.
        uint64_t ticks = uint64_t(d.Trace.RunTimerHigh) << 32 | d.Trace.RunTimerLow;
        value = uint32_t(ticks);
        // For example, 250 ticks show 2.500us. Only the low 32 bits are kept as the value for
        // change marking.
        return Microseconds(double(ticks) / 100.0);
    }
    // The FPU block headings carry no value and no text.
    case 512: case 768: case 1024: case 1280: value = 0; return {};
    case 1536: value = fpscr; return Hex(value, 8);
    default: break;
    }
    if (id >= 513 && id <= 544) {
        value = w[size_t(23 + id - 513)];
        return Hex(value, 8);
    }
    // D n is the pair S2n (low word) and S2n+1; e.g. D3 reads slots 29 and 30.
    if (id >= 769 && id <= 784) {
        int n = id - 769;
        value = w[size_t(23 + 2 * n)];
        value2 = w[size_t(24 + 2 * n)];
        return Hex(uint64_t(value2) << 32 | value, 16);
    }
    if (id >= 1025 && id <= 1056) {
        value = w[size_t(23 + id - 1025)];
        float f;
        std::memcpy(&f, &value, 4);
        return FloatText(f, 8);
    }
    if (id >= 1281 && id <= 1296) {
        int n = id - 1281;
        value = w[size_t(23 + 2 * n)];
        value2 = w[size_t(24 + 2 * n)];
        uint64_t bits = uint64_t(value2) << 32 | value;
        double x;
        std::memcpy(&x, &bits, 8);
        return FloatText(x, 16);
    }
    for (const TFpscrBit &b : kFpscrBits) {
        if (b.Id != id)
            continue;
        // RMode is two bits that index RN, RP, RM and RZ.
        if (id == 1544) {
            value = (fpscr >> 22) & 3;
            static const char *modes[] = {"RN", "RP", "RM", "RZ"};
            return modes[value];
        }
        value = (fpscr >> b.Bit) & 1;
        return Bit(value);
    }
    value = 0;
    return {};
}

// Puts an item's text, marks it changed when its value differs from the
// last one shown (never the program counter), and keeps the value.
static void ShowItem(uint8_t *item, const std::string &text, uint32_t value, uint32_t value2)
{
    item[RV_ITEM_UPDATED] = 0;
    std::memset(item + RV_ITEM_TEXT, 0, 32);
    // The 32-byte text field is zeroed first and gets at most 31 bytes, so it always ends in a
    // zero.
    std::memcpy(item + RV_ITEM_TEXT, text.data(), std::min<size_t>(text.size(), 31));
    uint32_t last = uint32_t(item[RV_ITEM_LAST]) | item[RV_ITEM_LAST + 1] << 8 | item[RV_ITEM_LAST + 2] << 16 |
                    uint32_t(item[RV_ITEM_LAST + 3]) << 24;
    uint32_t last2 = uint32_t(item[61]) | item[62] << 8 | item[63] << 16 | uint32_t(item[64]) << 24;
    // The changed mark lasts one refresh: a new value sets it, and the next refresh with the same
    // value clears it. Both cases set the updated flag so the host redraws the item.
    if (value != last || value2 != last2) {
        item[RV_ITEM_CHANGED] = ItemId(item) == 15 ? 0 : 1;
        item[RV_ITEM_UPDATED] = 1;
    } else if (item[RV_ITEM_CHANGED]) {
        item[RV_ITEM_CHANGED] = 0;
        item[RV_ITEM_UPDATED] = 1;
    }
    for (int k = 0; k < 4; ++k) {
        item[RV_ITEM_LAST + k] = uint8_t(value >> (8 * k));
        item[61 + k] = uint8_t(value2 >> (8 * k));
    }
}

// The course both windows' value functions share: a refresh copies the
// registers (refresh gives the program counter for the host), hands the PC
// to the host and ends the session when the link failed meanwhile; any other
// code formats one item.
template <class Refresh, class Format>
static uint32_t GetValueCommon(uint8_t *item, uint32_t code, Refresh refresh, Format format)
{
    TVskArmDriver *d = viewDriver;
    // Once the link has failed, every call returns at once, so the shutdown below runs at most
    // once from here.
    if (!d || d->DriverFatal)
        return 0;
    // The top four bits of code select the request: 8 refreshes, 4 is ignored, and anything else
    // formats the item. Every path returns 0.
    if ((code & 0xF0000000u) == 0x80000000u) {
        uint32_t pc = refresh(*d);
        if (d->HostPCCell)
            *d->HostPCCell = pc;
        if (d->DriverFatal) {
            d->CloseSession();
            d->DriverMessageBox(arm::MsgCommunicationError, d->Text(arm::MsgCommunicationError), int(PromptKind::Error), BtnYes);
            d->PostShutdown();
        }
        return 0;
    }
    if ((code & 0xF0000000u) == 0x40000000u || !item)
        return 0;
    uint32_t value = 0, value2 = 0;
    std::string text = format(*d, ItemId(item), value, value2);
    ShowItem(item, text, value, value2);
    return 0;
}

static uint32_t ViewGetValue(uint8_t *item, uint32_t code)
{
    return GetValueCommon(
        item, code,
        [](TVskArmDriver &d) {
            std::copy(d.RegisterMirror.begin(), d.RegisterMirror.end(), d.ViewCopy.begin());
            return d.ViewCopy[15];
        },
        ItemText);
}

static uint32_t ViewSetValue(uint8_t *item, const void *value)
{
    TVskArmDriver *d = viewDriver;
    // Refused while the target runs or after a link failure. Returns 1 only when an item was
    // changed.
    if (!d || !item || !value || d->DriverFatal || d->HostRunning)
        return 0;
    // The edit changes the edited register of the registers as they are
    // now, not of the window's copy from its last refresh (a step or a
    // write since then would be undone).
    d->ReadRegistersIfNeeded();
    if (!d->RegistersValid)
        return 0; // the link failed: no registers to change
    std::array<uint32_t, 59> w = d->RegisterMirror;
    uint16_t id = ItemId(item);
    uint32_t v;
    std::memcpy(&v, value, 4);
    // Replaces mask-wide bits at bit with the low bits of v; e.g. Z (258) uses bit 31-1 = 30 with
    // mask 1.
    auto field = [&](uint32_t &word, int bit, uint32_t mask) { word = (word & ~(mask << bit)) | ((v & mask) << bit); };
    // Bit 25 of word 20 selects the stack pointer R13 mirrors. Writing R13 also writes PSP (18)
    // when the bit is set and MSP (17) otherwise, and writing the active one also writes R13.
    bool spsel = (w[20] >> 25) & 1;
    if (id <= 15) {
        w[id] = v;
        if (id == 13)
            w[spsel ? 18 : 17] = v;
    } else if (id == 17 || id == 18) {
        w[id] = v;
        if ((id == 18) == spsel)
            w[13] = v;
    } else if (id == 256) {
        w[16] = v;
    } else if (id >= 257 && id <= 260) {
        field(w[16], 31 - (id - 257), 1);
    } else if (id == 261 || id == 263) {
        field(w[16], id == 261 ? 27 : 26, 1);
    } else if (id == 265) {
        field(w[16], 0, 0x3F);
    } else if (id >= 513 && id <= 544) {
        int n = id - 513;
        w[size_t(23 + n)] = v;
        d->WriteFpuRegister(uint8_t(64 + n), v);
    } else if ((id >= 769 && id <= 784) || (id >= 1281 && id <= 1296)) {
        int n = id >= 1281 ? id - 1281 : id - 769;
        uint32_t hi;
        std::memcpy(&hi, static_cast<const uint8_t *>(value) + 4, 4);
        w[size_t(23 + 2 * n)] = v;
        w[size_t(24 + 2 * n)] = hi;
        d->WriteFpuRegister(uint8_t(64 + 2 * n), v);
        d->WriteFpuRegister(uint8_t(65 + 2 * n), hi);
    } else if (id >= 1025 && id <= 1056) {
        double x;
        std::memcpy(&x, value, 8);
        float f = float(x);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        int n = id - 1025;
        w[size_t(23 + n)] = bits;
        d->WriteFpuRegister(uint8_t(64 + n), bits);
    } else if (id == 1536 || (id >= 1537 && id <= 1550)) {
        if (id == 1536) {
            w[55] = v;
        } else {
            // RMode is two bits (RN, RP, RM, RZ); the others one each.
            for (const TFpscrBit &b : kFpscrBits)
                if (b.Id == id)
                    field(w[55], b.Bit, id == 1544 ? 3 : 1);
        }
        d->WriteFpuRegister(33, w[55]);
    } else {
        return 0;
    }
    // The view copy is updated too, so the next display shows the edited value without a refresh.
    d->SetAllRegisters(w.data());
    std::copy(w.begin(), w.end(), d->ViewCopy.begin());
    return 1;
}

// ---- the ARM7 window ----

namespace {

// The ARM7 register file sits in ViewCopy from slot 59 on, and its slot 31 is the CPSR.
constexpr int Arm7Base = 59, Arm7Cpsr = 31, NoRegister = 255;

// The low five bits of the CPSR, the mode numbers ModeName knows (16 User to 31 System).
uint32_t Arm7Mode(const TVskArmDriver &d) { return d.ViewCopy[Arm7Base + Arm7Cpsr] & 0x1F; }

// The register number an identifier shows in the current mode (NoRegister
// for the SPSR of a mode without one, or an identifier of no register).
int Arm7Register(uint32_t mode, uint16_t id)
{
    // Status bit items x01-x08 resolve to their register's heading id; e.g. 257 (N of CPSR)
    // resolves to 256.
    if (id >= 256 && (id & 0xFF) <= 8)
        id &= 0xFF00;
    // In mode 17, R8-R14 come from slots 16-22. In modes 18, 19, 23 and 27 only R13 and R14 move
    // to the mode's pair; e.g. id 13 in mode 19 gives 25. Other modes use the id as it is.
    if (id >= 8 && id <= 14) {
        if (mode == 17)
            return id + 8;
        if (id >= 13) {
            switch (mode) {
            case 18: return id + 10;
            case 19: return id + 12;
            case 23: return id + 14;
            case 27: return id + 16;
            default: break;
            }
        }
        return id;
    }
    switch (id) {
    case 256: return Arm7Cpsr;
    // The current window's SPSR follows the mode, while the fixed SPSR items of groups 2 to 6 map
    // to slots 32-36.
    case 512:
        switch (mode) {
        case 17: return 32;
        case 18: return 33;
        case 19: return 34;
        case 23: return 35;
        case 27: return 36;
        default: return NoRegister;
        }
    case 768: return 32;
    case 1024: return 33;
    case 1280: return 34;
    case 1536: return 35;
    case 1792: return 36;
    // Ids up to 36 address register-file slots directly.
    default: return id <= 36 ? int(id) : NoRegister;
    }
}

// Bit position and width of a status item (x01-x08).
bool Arm7Field(uint16_t id, int &bit, uint32_t &mask)
{
    // Items 1-8 are N, Z, C and V at bits 31-28, I, F and T at 7-5, and the five-bit mode at 0;
    // e.g. 264 yields bit 0 with mask 0x1F.
    static const int bits[] = {31, 30, 29, 28, 7, 6, 5, 0};
    int n = id & 0xFF;
    if (id < 256 || n < 1 || n > 8)
        return false;
    bit = bits[n - 1];
    mask = n == 8 ? 0x1F : 1;
    return true;
}

std::string ModeName(uint32_t mode)
{
    switch (mode) {
    case 16: return "User";
    case 17: return "FIQ";
    case 18: return "IRQ";
    case 19: return "Supervisor";
    case 23: return "About";
    case 27: return "Undefined";
    case 31: return "System";
    default: return "UNKNOW";
    }
}

// Text and value of an ARM7 item. For a mode without an SPSR, the SPSR heading shows dashes, its
// bits show one dash each and its blank line stays empty.
std::string Arm7ItemText(const TVskArmDriver &d, uint16_t id, uint32_t &value)
{
    value = 0;
    uint32_t mode = Arm7Mode(d);
    if (id == 37) {
        value = mode;
        return ModeName(mode);
    }
    if (id >= 256 && (id & 0xFF) == 9)
        return {}; // the line under a status register
    int n = Arm7Register(mode, id);
    int bit = 0;
    uint32_t mask = 0;
    bool field = Arm7Field(id, bit, mask);
    if (n == NoRegister)
        return id == 512 ? "--------" : field ? "-  " : std::string();
    uint32_t word = d.ViewCopy[size_t(Arm7Base + n)];
    if (!field) {
        value = word;
        return Hex(word, 8);
    }
    value = (word >> bit) & mask;
    // The mode field is shown in hex, e.g. 0x13, and single bits as digits.
    return mask == 1 ? Bit(value) : Hex(value, 2);
}

} // namespace

static uint32_t Arm7GetValue(uint8_t *item, uint32_t code)
{
    return GetValueCommon(
        item, code,
        [](TVskArmDriver &d) {
            // The ARM7 refresh reads the registers if needed before copying the register file to
            // slot 59 on. R15 is returned for the host.
            d.ReadRegistersIfNeeded();
            std::copy(d.Arm7RegisterFile.begin(), d.Arm7RegisterFile.end(), d.ViewCopy.begin() + Arm7Base);
            return d.ViewCopy[Arm7Base + 15];
        },
        [](TVskArmDriver &d, uint16_t id, uint32_t &value, uint32_t &value2) {
            value2 = 0;
            return Arm7ItemText(d, id, value);
        });
}

// Applies an edit to a copy of the register file whose R15 is the saved PC, then writes the whole
// file back through SetViewRegisters.
static uint32_t Arm7SetValue(uint8_t *item, const void *value)
{
    TVskArmDriver *d = viewDriver;
    if (!d || !item || !value || d->DriverFatal || d->HostRunning)
        return 0;
    uint16_t id = ItemId(item);
    // The mode line accepts any edit and changes nothing.
    if (id == 37)
        return 1;
    if (id >= 256 && (id & 0xFF) == 9)
        return 0;
    uint32_t v;
    std::memcpy(&v, value, 4);
    // As in the Cortex window: the edit applies to the register file as it
    // is now, whose R15 is the program counter.
    std::array<uint32_t, 40> file = d->Arm7RegisterFile;
    file[15] = d->SavedPC;
    // The mode comes from the copy's CPSR, so the bank is chosen by the current state rather than
    // the last display.
    int n = Arm7Register(file[Arm7Cpsr] & 0x1F, id);
    if (n == NoRegister)
        return id == 512 || (id >= 513 && id <= 520) ? 1 : 0; // a mode without an SPSR: nothing to change
    uint32_t &word = file[size_t(n)];
    int bit = 0;
    uint32_t mask = 0;
    if (Arm7Field(id, bit, mask))
        word = (word & ~(mask << bit)) | ((v & mask) << bit);
    else
        word = v;
    // SetViewRegisters takes file[15] back as the saved PC.
    d->SetViewRegisters(file.data());
    std::copy(file.begin(), file.end(), d->ViewCopy.begin() + Arm7Base);
    return 1;
}

} // namespace orlo::driver
