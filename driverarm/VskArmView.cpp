// The Cortex-M register windows the ARM driver hands to the host: the full
// view, and the Cortex-M4 view with its floating-point group, each an item
// table in the host's 65-byte record format with a value and an edit
// function.
#include "driverarm/VskArmDriver.h"

#include "common/Prompt.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace orlo::driver {

namespace {

TVskArmDriver *viewDriver = nullptr;

const char *const kGroupNames[] = {"Core", "Banked", "System", "Internal", "FPU"};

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

uint16_t ItemId(const uint8_t *item) { return uint16_t(item[RV_ITEM_ID] | item[RV_ITEM_ID + 1] << 8); }

std::string Hex(uint64_t v, int digits)
{
    char b[24];
    std::snprintf(b, sizeof b, "0x%0*llX", digits, static_cast<unsigned long long>(v));
    return b;
}

std::string Bit(uint32_t v) { return std::to_string(v & 1) + "  "; }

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

void TVskArmDriver::RegisterView()
{
    viewDriver = this;
    ViewItems.clear();
    bool m4 = HasFpu();
    for (int r = 0; r <= 12; ++r)
        PutItem(ViewItems, 0, uint16_t(r), "R" + std::to_string(r), 8);
    PutItem(ViewItems, 0, 13, "R13 (SP)", 8);
    PutItem(ViewItems, 0, 14, "R14 (LR)", 8);
    PutItem(ViewItems, 0, 15, "R15 (PC)", 8);
    PutItem(ViewItems, 0, 256, "xPSR", 8);
    PutItem(ViewItems, 0, 257, "N", 8);
    PutItem(ViewItems, 0, 258, "Z", 8);
    PutItem(ViewItems, 0, 259, "C", 8);
    PutItem(ViewItems, 0, 260, "V", 8);
    if (!m4) {
        PutItem(ViewItems, 0, 261, "Q", 8);
        PutItem(ViewItems, 0, 263, "IT", 8);
    }
    PutItem(ViewItems, 0, 265, "ISR", 8);
    PutItem(ViewItems, 0, 266, "", 8);
    PutItem(ViewItems, 1, 17, "MSP", 8);
    PutItem(ViewItems, 1, 18, "PSP", 8);
    PutItem(ViewItems, 2, 32, "BASEPRI", 9);
    PutItem(ViewItems, 2, 33, "PRIMASK", 9);
    PutItem(ViewItems, 2, 34, "FAULTMASK", 9);
    PutItem(ViewItems, 2, 35, "CONTROL", 9);
    PutItem(ViewItems, 3, 48, "Mode", 12);
    PutItem(ViewItems, 3, 49, "Privileged", 12);
    PutItem(ViewItems, 3, 50, "Stack", 12);
    PutItem(ViewItems, 3, 51, "States", 12);
    PutItem(ViewItems, 3, 52, "uSec", 12);
    PutItem(ViewItems, 3, 53, "Elapsed Time", 12);
    if (m4) {
        // Four blocks: a heading, then S0-S31 or D0-D15 (hex, then as numbers).
        struct TBlock {
            uint16_t Heading;
            const char *Name, *Prefix;
            int Count;
        };
        for (const TBlock &b : {TBlock{512, "S<n>", "S", 32}, TBlock{768, "D<n>", "D", 16},
                                TBlock{1024, "Float", "S", 32}, TBlock{1280, "Double", "D", 16}}) {
            PutItem(ViewItems, 4, b.Heading, b.Name, 12);
            for (int i = 0; i < b.Count; ++i)
                PutItem(ViewItems, 4, uint16_t(b.Heading + 1 + i), b.Prefix + std::to_string(i), 12);
        }
        PutItem(ViewItems, 4, 1536, "FPSCR", 12);
        for (const TFpscrBit &b : kFpscrBits)
            PutItem(ViewItems, 4, b.Id, b.Name, 12);
    }
    int groups = m4 ? 5 : 4;
    for (int g = 0; g < groups; ++g)
        ViewGroups[size_t(g)] = {0, uint8_t(g == 0 ? 1 : 0), kGroupNames[g]};
    ViewRecord[rvGroupCount] = THostSlot(groups);
    ViewRecord[rvItemCount] = ViewItems.size() / RV_ITEM_SIZE;
    ViewRecord[rvGroups] = reinterpret_cast<THostSlot>(ViewGroups.data());
    ViewRecord[rvItems] = reinterpret_cast<THostSlot>(ViewItems.data());
    ViewRecord[rvGetValue] = reinterpret_cast<THostSlot>(&ViewGetValue);
    ViewRecord[rvSetValue] = reinterpret_cast<THostSlot>(&ViewSetValue);
    CallHost(hcRegisterView, ViewRecord);
}

// The displayed value and text of an item; value2 the high word of a
// 64-bit value.
static std::string ItemText(TVskArmDriver &d, uint16_t id, uint32_t &value, uint32_t &value2)
{
    auto &w = d.ViewCopy;
    value2 = 0;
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
    case 32: value = (special >> 8) & 0xFF; return Hex(value, 2);
    case 33: value = special & 1; return Bit(value);
    case 34: value = (special >> 16) & 1; return Bit(value);
    case 35: value = (special >> 24) & 3; return std::to_string(value) + "  ";
    case 48: value = psr & 0x3F; return value ? "Handler" : "Thread";
    case 49: value = (special >> 24) & 1; return value ? "Unprivileged" : "Privileged";
    case 50: value = (special >> 25) & 1; return value ? "PSP" : "MSP";
    case 51: value = 0; return "0";
    case 52:
    case 53: value = 0; return "0.000us";
    case 512: case 768: case 1024: case 1280: value = 0; return {};
    case 1536: value = fpscr; return Hex(value, 8);
    default: break;
    }
    if (id >= 513 && id <= 544) {
        value = w[size_t(23 + id - 513)];
        return Hex(value, 8);
    }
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

static uint32_t ViewGetValue(uint8_t *item, uint32_t code)
{
    TVskArmDriver *d = viewDriver;
    if (!d || d->DriverFatal)
        return 0;
    if ((code & 0xF0000000u) == 0x80000000u) {
        std::copy(d->RegisterMirror.begin(), d->RegisterMirror.end(), d->ViewCopy.begin());
        if (d->HostPCCell)
            *d->HostPCCell = d->ViewCopy[15];
        if (d->DriverFatal) {
            d->CloseSession();
            d->DriverMessageBox(8, d->Text(8), int(PromptKind::Error), BtnYes);
            d->PostShutdown();
        }
        return 0;
    }
    if ((code & 0xF0000000u) == 0x40000000u || !item)
        return 0;
    uint32_t value = 0, value2 = 0;
    std::string text = ItemText(*d, ItemId(item), value, value2);
    item[RV_ITEM_UPDATED] = 0;
    std::memset(item + RV_ITEM_TEXT, 0, 32);
    std::memcpy(item + RV_ITEM_TEXT, text.data(), std::min<size_t>(text.size(), 31));
    uint32_t last = uint32_t(item[RV_ITEM_LAST]) | item[RV_ITEM_LAST + 1] << 8 | item[RV_ITEM_LAST + 2] << 16 |
                    uint32_t(item[RV_ITEM_LAST + 3]) << 24;
    uint32_t last2 = uint32_t(item[61]) | item[62] << 8 | item[63] << 16 | uint32_t(item[64]) << 24;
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
    return 0;
}

static uint32_t ViewSetValue(uint8_t *item, const void *value)
{
    TVskArmDriver *d = viewDriver;
    if (!d || !item || !value || d->DriverFatal || d->HostRunning)
        return 0;
    auto &w = d->ViewCopy;
    uint16_t id = ItemId(item);
    uint32_t v;
    std::memcpy(&v, value, 4);
    auto field = [&](uint32_t &word, int bit, uint32_t mask) { word = (word & ~(mask << bit)) | ((v & mask) << bit); };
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
        if (id == 1544)
            return 1; // accepted, nothing changes
        if (id == 1536) {
            w[55] = v;
        } else {
            for (const TFpscrBit &b : kFpscrBits)
                if (b.Id == id)
                    field(w[55], b.Bit, 1);
        }
        d->WriteFpuRegister(33, w[55]);
    } else {
        return 0;
    }
    d->SetAllRegisters(w.data());
    return 1;
}

} // namespace orlo::driver
