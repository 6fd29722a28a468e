// The ARM driver's settings record: defaults, clamps, the fixed tables and
// the option text reader and writer.
#include "driverarm/ArmOptions.h"

#include "common/Helpers.h"
#include "driver51/OptionText.h"

#include <initializer_list>
#include <utility>
#include <vector>

namespace orlo::driver::arm {

// Indexed by DebugClock, 0..12. ClampOptions sends any index above 12 back to 7 ("2M"), and a
// DebugPort of 2 forces 6 ("1M").
const std::array<const char *, 13> DebugClockNames = {"10K", "20K", "50K",  "100K", "200K",  "500K", "1M",
                                                      "2M",  "5M",  "10M",  "12.5M", "16.7M", "25M"};
// Indexed by TargetVoltage, 0..6; the default and the clamp's fallback, 4, is "3.3V".
const std::array<const char *, 7> TargetVoltageNames = {"1.2V", "1.5V", "1.8V", "2.5V", "3.3V", "3.6V", "5.0V"};

// CpuTypeIndex numbers these rows from 1. ARM9 and ARM11 share code 0xC0, so a search by code
// always finds ARM9 first: CpuTypeName(0xC0) is "ARM9", yet CpuTypeByName("ARM11") still gives
// 0xC0.
const std::array<TCpuType, 8> CpuTypes = {{{0x90, "CORTEX-M0"},
                                           {0x91, "CORTEX-M1"},
                                           {0x93, "CORTEX-M3"},
                                           {0x94, "CORTEX-M4"},
                                           {0x9A, "CORTEX-R4"},
                                           {0xB0, "ARM7"},
                                           {0xC0, "ARM9"},
                                           {0xC0, "ARM11"}}};

// The last row, IDCODE 0 with code 0xD0, closes the table. Because DpIdcodeIndex compares every
// row, an IDCODE of 0 finds that row as index 8.
const std::array<TDpIdcode, 8> DpIdcodes = {{{0x1BA01477, "Cortex-M3", 0x93},
                                             {0x0BB11477, "Cortex-M0", 0x90},
                                             {0x2BA01477, "Cortex-M4", 0x94},
                                             {0x1F0F0F0F, "SC44B0", 0xB0},
                                             {0x4F1F0F0F, "ARM7", 0xB0},
                                             {0x0032409D, "S3C241x", 0xC0},
                                             {0x05B0203F, "AT9200", 0xC0},
                                             {0, "END", 0xD0}}};

namespace {

struct TFamilyGroup {
    const char *Vendor;
    uint8_t ResetKind;
    std::initializer_list<const char *> Prefixes;
};

// Rows come out in the order they are added, and DeviceFamilyIndex and DeviceFamilyRow number them
// from 1, so inserting a row shifts the index of every row after it.
std::vector<TDeviceFamily> BuildFamilies()
{
    static const char *const lpc43[] = {"LPC4310", "LPC4312", "LPC4313", "LPC4315", "LPC4317",
                                        "LPC4320", "LPC4322", "LPC4323", "LPC4325", "LPC4327",
                                        "LPC4330", "LPC4333", "LPC4337", "LPC4350", "LPC4353", "LPC4357"};
    static const char *const lpc541[] = {"LPC54102J256BD64", "LPC54102J256UK49", "LPC54102J512BD64",
                                         "LPC54102J512UK49"};
    // Names built from the lists above live as long as the table.
    static std::vector<std::string> built;
    std::vector<TDeviceFamily> rows;
    // One row per prefix, each carrying the same vendor and reset kind.
    auto add = [&](const char *vendor, uint8_t kind, std::initializer_list<const char *> prefixes) {
        for (const char *p : prefixes)
            rows.push_back({vendor, p, kind});
    };
    add("ABOV Semiconductor", 0, {"AC33M"});
    add("Ambiq Micro", 0, {"Apollo"});
    add("Analog Devices", 0, {"ADuCM32", "ADuCM36", "ADSP-CM40"});
    add("ARM", 0,
        {"ARMCM0", "CMSDK_CM0", "ARMCM0P", "CMSDK_CM0plus", "ARMCM3", "CMSDK_CM3", "ARMCM4", "CMSDK_CM4", "ARMCM7",
         "CMSDK_CM7", "ARMSC000", "ARMSC300"});
    add("Atmel", 0, {"ATSAME7", "ATSAMS7", "ATSAMV7", "ATSAM3", "ATSAM4", "ATSAMD1", "ATSAMD2", "ATSAMG5", "ATSAMR2"});
    add("Cypress", 0,
        {"S6E1A1", "MB9AF", "MB9BF10", "MB9BF11", "MB9BF21", "MB9BF30", "MB9BF31", "MB9BF40", "MB9BF41", "MB9BF50",
         "MB9BF51", "MB9BF61", "MB9BFD1", "MB9BF16", "MB9BF36", "MB9BF46", "MB9BF56", "S6E2C"});
    add("Freescale", 0,
        {"MK0", "MK1", "MK2", "MK3", "MK4", "MK5", "MK6", "MK7", "SKEA", "MKE", "MKL", "MKM", "MKV10", "MKV3", "MKV4",
         "MKW0", "MKW2", "MKWPR"});
    add("Holtek", 0, {"HT32F12", "HT32F16", "HT32F17", "HT32F27"});
    add("Infineon", 5, {"TLE98", "XMC1", "XMC4"});
    add("Maxim", 0, {"MAX71"});
    add("Microsemi", 0, {"M2S"});
    add("Nordic Semiconductor", 0, {"nRF51", "nRF52"});
    add("Nuvoton", 0,
        {"ISD", "AU", "(Generic)", "M05", "M45", "M4L", "Mini5", "NANO1", "NM1", "NUC0", "NUC1", "NUC2", "NUC3", "NUC4",
         "NUC5", "N57"});
    add("NXP", 0, {"LPC11", "LPC12", "LPC13", "LPC15", "LPC17", "LPC18", "LPC40"});
    // Filled only on the first call; a later call reuses the same strings. The strings are never
    // changed after that, so the c_str pointers stored in rows stay valid.
    if (built.empty()) {
        for (const char *d : lpc43) {
            // Each of the 16 LPC43 devices gives two rows, one per core. 32 rows, the three
            // LPC4370 rows, LPC54101, 8 LPC541 rows and LPC8 make 45 NXP rows in all.
            built.push_back(std::string(d) + ":Cortex-M0");
            built.push_back(std::string(d) + ":Cortex-M4");
        }
        built.push_back("LPC4370:Cortex-M0");
        built.push_back("LPC4370:Cortex-M0 Sub");
        built.push_back("LPC4370:Cortex-M4");
        built.push_back("LPC54101");
        for (const char *d : lpc541) {
            built.push_back(std::string(d) + ":M0plus");
            built.push_back(std::string(d) + ":M4");
        }
        built.push_back("LPC8");
    }
    for (const std::string &s : built)
        rows.push_back({"NXP", s.c_str(), 0});
    // An empty prefix is skipped by DeviceFamilyIndex, so this row is never matched by name, but
    // it still counts in DeviceFamilyCount and holds its place in the numbering.
    add("Renesas", 0, {""});
    add("Silicon Labs", 0, {"EFM32G", "EFM32L", "EFM32T", "EFM32W", "EFM32Z"});
    add("SONiX", 0, {"SN32F1", "SN32F2", "SN32F7"});
    add("STMicroelectronics", 1, {"STM32F0", "STM32F1", "STM32F2", "STM32F3", "STM32F4", "STM32L0", "STM32L1", "STM32W1"});
    add("Texas Instruments", 0, {"LM3S", "LM4F", "MSP43", "TM4C"});
    add("Toshiba", 0, {"TMPM0", "TMPM3", "TMPM4"});
    return rows;
}

const std::vector<TDeviceFamily> &Families()
{
    // A function-local static, so the table is built once, on first use.
    static const std::vector<TDeviceFamily> rows = BuildFamilies();
    return rows;
}

// A text as the option text writes it: in double quotes, with any double
// quote of its own left out so that it cannot end early.
std::string Quoted(const std::string &s)
{
    // Example: the text a"b is written as "ab".
    std::string out = "\"";
    for (char c : s)
        if (c != '"')
            out += c;
    return out + "\"";
}

// "(" quoted text ")".
std::string ReadParenQuoted(TOptParse &p, size_t max)
{
    // Skips to the opening parenthesis. If none is left, the text is empty and nothing more is
    // consumed.
    while (!p.End && p.Here() != '(')
        p.OptNextChar();
    if (p.End)
        return {};
    p.OptNextChar();
    std::string s = p.OptReadQuoted(max);
    // Anything between the quoted text and ')' is skipped, and then the ')' itself.
    while (!p.End && p.Here() != ')')
        p.OptNextChar();
    p.OptNextChar();
    return s;
}

// "(" hex ")"; a '-' before the '(' ends it with 0 (not consumed).
uint32_t ReadParenHex(TOptParse &p)
{
    // The next option begins with '-', so stopping there keeps a value-less option from swallowing
    // the following option's value.
    while (!p.End && p.Here() != '(' && p.Here() != '-')
        p.OptNextChar();
    if (p.End || p.Here() == '-')
        return 0;
    p.OptNextChar();
    uint32_t v = p.OptReadHex();
    while (!p.End && p.Here() != ')')
        p.OptNextChar();
    p.OptNextChar();
    return v;
}

} // namespace

// DebugClock 7 is "2M" and TargetVoltage 4 is "3.3V". Most of these values are also ClampOptions'
// fallbacks, so a clamped field lands on its default.
void SetDebugDefaults(TDriverOptions &o)
{
    o.DebugClock = 7;
    o.TargetVoltage = 4;
    o.PowerOutput = 0;
    o.DebugPort = 1;
    o.ConnectMode = 0;
    o.ResetMode = 0;
    o.LAKind = 0;
    o.BigEndian = 0;
    o.TraceOptions = 1022;
    o.CoreClock = 8000000;
    o.TracePort = 4;
    o.SwoPrescaler = 0x8009;
    o.TimestampPrescaler = 0;
    o.PCSamplePrescaler = 31;
    o.ItmEnable = 0x300000FF;
    o.ItmPrivilege = 8;
}

// Every field not listed here takes TDriverOptions' own default before the debug defaults are
// applied on top.
void SetDefaultOptions(TDriverOptions &o)
{
    // The project file being read and the last connect's IDCODE are no
    // settings of the option text and stay.
    TDriverOptions d;
    d.ProjectFile = o.ProjectFile;
    d.Idcode = o.Idcode;
    o = std::move(d);
    SetDebugDefaults(o);
}

void ClampOptions(TDriverOptions &o)
{
    // Each check below replaces an out-of-range value with its default instead of cutting it to
    // the limit; for example, TargetVoltage 9 becomes 4 and CoreClock 500 becomes 8000000.
    o.LAKind = uint32_t(LAKindOf(o.LAKind));
    if (o.TargetVoltage > 6)
        o.TargetVoltage = 4;
    if (o.DebugClock > 12)
        o.DebugClock = 7;
    if (o.BigEndian != 0)
        o.BigEndian = 1;
    if (o.PowerOutput > 7)
        o.PowerOutput = 0;
    if (o.DebugPort > 2)
        o.DebugPort = 1;
    if (o.ConnectMode > 2)
        o.ConnectMode = 0;
    if (o.ResetMode > 5)
        o.ResetMode = 0;
    if (o.CoreClock < 1000)
        o.CoreClock = 8000000;
    if (o.TracePort > 5)
        o.TracePort = 4;
    if (o.TimestampPrescaler > 3)
        o.TimestampPrescaler = 0;
    // PCSamplePrescaler is capped at 31, which is both its largest value and its default.
    if (o.PCSamplePrescaler >= 32)
        o.PCSamplePrescaler = 31;
    // Only the low 16 bits are kept, for example 0x18009 becomes 0x8009.
    o.SwoPrescaler &= 0xFFFF;
    // This runs last, so a DebugPort of 2 fixes the clock at index 6 whatever clock was read or
    // clamped above.
    if (o.DebugPort == 2)
        o.DebugClock = 6;
}

// The index is counted from 1, and 0 means the code is not in CpuTypes.
int CpuTypeIndex(uint8_t code)
{
    for (size_t i = 0; i < CpuTypes.size(); ++i)
        if (CpuTypes[i].Code == code)
            return int(i) + 1;
    return 0;
}

// The name is upper-cased first, so "cortex-m3" gives 0x93. An unknown name gives 0, which is no
// row's code.
uint8_t CpuTypeByName(const std::string &name)
{
    std::string u = UpperCaseAscii(name);
    for (const TCpuType &t : CpuTypes)
        if (u == t.Name)
            return t.Code;
    return 0;
}

// An unknown code gives an empty name.
std::string CpuTypeName(uint8_t code)
{
    int i = CpuTypeIndex(code);
    return i ? CpuTypes[size_t(i - 1)].Name : std::string();
}

// An exact match is tried first. Only then is the IDCODE compared with its top four bits cleared.
// For example, 0x1BB11477 has no exact row, but 0x0BB11477 is row 2 (Cortex-M0). Masking helps
// only for rows whose own top nibble is 0.
int DpIdcodeIndex(uint32_t idcode)
{
    for (size_t i = 0; i < DpIdcodes.size(); ++i)
        if (DpIdcodes[i].Idcode == idcode)
            return int(i) + 1;
    for (size_t i = 0; i < DpIdcodes.size(); ++i)
        if (DpIdcodes[i].Idcode == (idcode & 0x0FFFFFFF))
            return int(i) + 1;
    return 0;
}

// 0xD0 counts as known here although CpuTypes has no such row, so CpuTypeName(0xD0) is still
// empty.
bool KnownCpuType(uint8_t code)
{
    switch (code) {
    case 0x90: case 0x91: case 0x93: case 0x94: case 0x9A: case 0xB0: case 0xC0: case 0xD0: return true;
    default: return false;
    }
}

size_t DeviceFamilyCount() { return Families().size(); }

// Takes the 1-based index that DeviceFamilyIndex returns. at() throws std::out_of_range for 0 or
// for any index past the count.
const TDeviceFamily &DeviceFamilyRow(int index) { return Families().at(size_t(index - 1)); }

// The vendor is compared case-insensitively. The row's prefix is upper-cased and compared with the
// start of the device name exactly as given. The first matching row in table order wins: vendor
// "stmicroelectronics" with device "STM32F407VG" returns the STM32F4 row. Empty input returns 0.
int DeviceFamilyIndex(const std::string &vendor, const std::string &device)
{
    if (vendor.empty() || device.empty())
        return 0;
    std::string v = UpperCaseAscii(vendor);
    const auto &rows = Families();
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string prefix = UpperCaseAscii(rows[i].Prefix);
        if (prefix.empty() || v != UpperCaseAscii(rows[i].Vendor))
            continue;
        if (device.compare(0, prefix.size(), prefix) == 0)
            return int(i) + 1;
    }
    return 0;
}

// Only the low 16 bits are written: 0x12345 is written as 0x2345.
std::string WordToHex(uint32_t value) { return HexWord(uint16_t(value)); }

std::string HexWithPrefix(uint32_t value) { return "0x" + HexDWord(value); }

// Only the fields whose options appear are overwritten; all others keep their values. No clamping
// happens here; OptionText clamps a copy when writing. A chain option whose index
// OptReadChainIndex rejects is ignored.
void ParseOptionText(TDriverOptions &o, const char *text)
{
    TOptParse p(text);
    while (p.NextOption()) {
        char c = p.TakeLetter();
        int i = 0;
        switch (c) {
        case 'O': o.O = p.OptReadNumber(); break;
        case 'F': o.F = p.OptReadNumber(); break;
        case 'U': o.UText = p.OptReadQuoted(OptionTextMax); break;
        case 'C': o.CValue = p.OptReadNumber(); break;
        case 'B': o.BText = p.OptReadQuoted(OptionTextMax); break;
        case 'G':
            if (OptReadChainIndex(p, i))
                o.ChainDevices[size_t(i)].Name = ReadParenQuoted(p, ChainNameMax);
            break;
        case 'H':
            if (OptReadChainIndex(p, i))
                o.ChainDevices[size_t(i)].Idcode = ReadParenHex(p);
            break;
        case 'D':
            if (OptReadChainIndex(p, i))
                o.ChainDevices[size_t(i)].DeviceType = ReadParenHex(p);
            break;
        case 'P':
            if (OptReadChainIndex(p, i))
                o.ChainDevices[size_t(i)].P = ReadParenHex(p);
            break;
        case 'Z': i = p.OptReadIndex1(); o.AlgorithmList[size_t(i)].PackFolder = p.OptReadQuoted(OptionTextMax); break;
        case 'Q': i = p.OptReadIndex1(); o.AlgorithmList[size_t(i)].FileName = p.OptReadQuoted(OptionTextMax); break;
        case 'J': i = p.OptReadIndex1(); o.AlgorithmList[size_t(i)].DevType = uint16_t(p.OptReadIndex1()); break;
        case 'L': i = p.OptReadIndex1(); o.AlgorithmList[size_t(i)].Start = p.OptReadHex(); break;
        case 'N': i = p.OptReadIndex1(); o.AlgorithmList[size_t(i)].Size = p.OptReadHex(); break;
        case 'M': i = p.OptReadIndex1(); o.AlgorithmList[size_t(i)].Offset = p.OptReadHex(); break;
        case 'A': {
            char a = p.TakeLetter();
            if (a == 'B')
                o.AlgorithmRamStart = p.OptReadHex();
            else if (a == 'S')
                o.AlgorithmRamSize = p.OptReadHex();
            break;
        }
        case 'T': {
            char t = p.TakeLetter();
            if (t == 'O') {
                o.TraceOptions = p.OptReadNumber();
            } else if (t == 'C') {
                o.CoreClock = p.OptReadNumber();
            } else if (t == 'P') {
                o.TracePort = p.OptReadNumber();
            } else if (t == 'D') {
                char d = p.TakeLetter();
                if (d == 'S')
                    o.SwoPrescaler = p.OptReadHex() + 1;
                else if (d == 'T')
                    o.TimestampPrescaler = p.OptReadNumber();
                else if (d == 'C')
                    o.PCSamplePrescaler = p.OptReadHex();
            } else if (t == 'I') {
                char d = p.TakeLetter();
                if (d == 'E')
                    o.ItmEnable = p.OptReadHex();
                else if (d == 'P')
                    o.ItmPrivilege = p.OptReadHex();
            }
            break;
        }
        case 'W': {
            char w = p.TakeLetter();
            switch (w) {
            case 'A': o.CoreType = uint8_t(p.OptReadNumber()); break;
            case 'B': o.FamilyResetKind = uint8_t(p.OptReadNumber()); break;
            case 'C': o.TargetVoltage = p.OptReadNumber(); break;
            case 'D': o.DebugClock = p.OptReadNumber(); break;
            // Any nonzero number is stored as 1.
            case 'E': o.BigEndian = p.OptReadNumber() ? 1 : 0; break;
            case 'F': o.SwoWordF = p.OptReadNumber(); break;
            case 'H': o.ShownFirmwareVersion = p.OptReadHex(); break;
            case 'I': o.DeviceName = p.OptReadQuoted(OptionTextMax); break;
            case 'J': o.DebugPort = uint8_t(p.OptReadNumber()); break;
            case 'K': o.DevicePackId = p.OptReadQuoted(OptionTextMax); break;
            case 'L': o.LAKind = p.OptReadNumber(); break;
            case 'N': o.ConnectMode = uint8_t(p.OptReadNumber()); break;
            case 'O': o.PowerOutput = p.OptReadNumber(); break;
            case 'P': o.AlgorithmFolder = p.OptReadQuoted(OptionTextMax); break;
            case 'Q': o.WQValue = p.OptReadNumber(); break;
            case 'R': o.WRValue = p.OptReadNumber(); break;
            case 'S': o.ShownSoftwareVersion = p.OptReadHex(); break;
            case 'T': o.ResetMode = uint8_t(p.OptReadNumber()); break;
            case 'U': o.SwoWordU = p.OptReadNumber(); break;
            case 'V': o.VendorName = p.OptReadQuoted(OptionTextMax); break;
            case 'Y': o.CpuText = p.OptReadQuoted(OptionTextMax); break;
            case 'Z': o.DeviceClock = p.OptReadNumber(); break;
            default: break;
            }
            break;
        }
        default: break;
        }
        // Stops once an option's value has run to the end of the text.
        if (p.End)
            break;
    }
}

// Takes the record by value, so clamping never alters the caller's settings.
std::string OptionText(TDriverOptions o)
{
    ClampOptions(o);
    std::string out;
    // An item that would take the text past OptionTextLimit is dropped whole, never cut. A shorter
    // item later on may still fit, so the text can skip an item and then continue.
    auto put = [&](const std::string &item) {
        if (out.size() + item.size() <= size_t(OptionTextLimit))
            out += item;
    };
    auto dec = [](uint32_t v) { return std::to_string(v); };
    put(" -O" + dec(o.O));
    put(" -F" + dec(o.F));
    put(" -U" + Quoted(o.UText));
    put(" -C" + dec(o.CValue));
    put(" -B" + Quoted(o.BText));
    for (int i = 0; i < ChainDeviceCount; ++i) {
        const TChainDevice &c = o.ChainDevices[size_t(i)];
        // A chain slot with no name, IDCODE or device type is left out, even when its P value is
        // set.
        if (c.Name.empty() && !c.Idcode && !c.DeviceType)
            continue;
        // Chain slots carry a two-digit hex index; the algorithm entries below carry one hex
        // digit.
        std::string index = HexByte(uint8_t(i));
        put(" -G" + index + "(" + Quoted(c.Name) + ")");
        put(" -H" + index + "(" + HexDWord(c.Idcode) + ")");
        put(" -D" + index + "(" + HexDWord(c.DeviceType) + ")");
        put(" -P" + index + "(" + HexDWord(c.P) + ")");
    }
    put(" -TO" + dec(o.TraceOptions));
    put(" -TC" + dec(o.CoreClock));
    put(" -TP" + dec(o.TracePort));
    put(" -TDS" + HexWord(uint16_t(o.SwoPrescaler - 1)));
    put(" -TDT" + dec(o.TimestampPrescaler));
    put(" -TDC" + HexDWord(o.PCSamplePrescaler));
    put(" -TIE" + HexDWord(o.ItmEnable));
    put(" -TIP" + HexDWord(o.ItmPrivilege));
    for (int k = 0; k < AlgorithmCount; ++k) {
        const TAlgorithmEntry &a = o.AlgorithmList[size_t(k)];
        if (a.Empty())
            continue;
        std::string index = HexDigitsOf(uint32_t(k), 1);
        // The pack folder is written only when set; all other fields of a non-empty entry are
        // always written.
        if (!a.PackFolder.empty())
            put(" -Z" + index + Quoted(a.PackFolder));
        put(" -Q" + index + Quoted(a.FileName));
        put(" -J" + index + HexDigitsOf(a.DevType, 1));
        put(" -L" + index + HexDWord(a.Start));
        put(" -N" + index + HexDWord(a.Size));
        put(" -M" + index + HexDWord(a.Offset));
    }
    put(" -WP" + Quoted(o.AlgorithmFolder));
    put(" -WI" + Quoted(o.DeviceName));
    put(" -WV" + Quoted(o.VendorName));
    put(" -WK" + Quoted(o.DevicePackId));
    put(" -WY" + Quoted(o.CpuText));
    put(" -WZ" + dec(o.DeviceClock));
    put(" -WH" + HexWord(uint16_t(o.ShownFirmwareVersion)));
    put(" -WS" + HexWord(uint16_t(o.ShownSoftwareVersion)));
    // These W options are all written in decimal, in this fixed order.
    for (auto [letter, value] : {std::pair<const char *, uint32_t>{"D", o.DebugClock},
                                 {"C", o.TargetVoltage},
                                 {"E", o.BigEndian},
                                 {"O", o.PowerOutput},
                                 {"J", o.DebugPort},
                                 {"N", o.ConnectMode},
                                 {"T", o.ResetMode},
                                 {"L", o.LAKind},
                                 {"A", o.CoreType},
                                 {"B", o.FamilyResetKind},
                                 {"R", o.WRValue},
                                 {"Q", o.WQValue},
                                 {"U", o.SwoWordU},
                                 {"F", o.SwoWordF}})
        put(std::string(" -W") + letter + dec(value));
    put(" -AB" + HexDWord(o.AlgorithmRamStart));
    put(" -AS" + HexDWord(o.AlgorithmRamSize));
    return out;
}

void WriteDriverOptions(const TDriverOptions &o, char *buffer)
{
    TOptionWriter w(buffer);
    w.AppendOptionText(OptionText(o));
}

} // namespace orlo::driver::arm
