/*
 * Turns the ARM driver's settings into what its settings dialog shows and back. It parses typed
 * numbers, formats serial and version words, and names the target from the last connect's IDCODE
 * and CPUID. It also rebuilds the flash algorithm list by loading each entry through a TArmFlash
 * and keeping only the entries that load. Each dialog text comes through the TDialogMessages
 * callback by message number.
 */
#include "driverarm/SetOptModel.h"

#include "driverarm/flash/AlgorithmCandidates.h"
#include "driverarm/flash/ArmFlash.h"

#include <cctype>

namespace orlo::driver {

uint32_t ParseSettingNumber(uint32_t oldValue, const std::string &text)
{
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    int base = 10;
    // The prefix is taken only when at least one more character follows the blanks' position, so a
    // lone "0" stays decimal. A bare "0x" leaves nothing after the prefix and keeps oldValue.
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Only leading blanks are skipped, so a trailing blank counts as a bad character and also
    // keeps oldValue.
    if (i >= text.size())
        return oldValue;
    uint32_t value = 0;
    for (; i < text.size(); ++i) {
        int c = std::toupper(static_cast<unsigned char>(text[i])), digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return oldValue;
        // For "0x1F", 1 gives value 1, then F gives 1*16+15 = 31. Overflow past 32 bits wraps
        // silently.
        value = value * uint32_t(base) + uint32_t(digit);
    }
    return value;
}

std::string PodSerialText(uint32_t serial)
{
    // For serial 00350012h: bits 20-23 are 3, giving 2020; bits 16-19 give 5; the low 16 bits give
    // 18. The text is "2020-5-18", with no zero padding.
    return std::to_string(((serial >> 20) & 0xF) + 2017) + "-" + std::to_string((serial >> 16) & 0xF) + "-" +
           std::to_string(serial & 0xFFFF);
}

std::string VersionText(uint16_t v)
{
    char b[16];
    // When the top nibble is set, both bytes print as two hex digits (1234h gives "V12.34").
    // Otherwise only the high byte's low nibble is printed before the dot.
    if (v & 0xF000)
        std::snprintf(b, sizeof b, "V%02X.%02X", v >> 8, v & 0xFF);
    else
        std::snprintf(b, sizeof b, "V%X.%02X", (v >> 8) & 0xF, v & 0xFF);
    return b;
}

TTargetIdentity IdentifyTarget(const arm::TDriverOptions &o, uint32_t cpuId, const TDialogMessages &msg)
{
    const bool automatic = o.O & arm::OptAutoJtag;
    const uint32_t idcode = uint32_t(o.Idcode);
    // Checks the low 12 bits of the IDCODE for 477h, and the CPUID's top byte and bits 8-15 for
    // 41h and C2h. The other bits are masked out.
    const bool cortexM = (idcode & 0xFFF) == 0x477 && (cpuId & 0xFF00FF00u) == 0x4100C200u;
    TTargetIdentity t;
    if (!automatic) {
        t.Name = o.ChainDevices[0].Name;
        t.CoreType = uint8_t(o.ChainDevices[0].DeviceType);
        return t;
    }
    // DpIdcodeIndex answers a 1-based row, with 0 for no match, so the table is indexed with row -
    // 1.
    if (int row = arm::DpIdcodeIndex(idcode)) {
        t.Name = arm::DpIdcodes[size_t(row - 1)].Name;
        t.CoreType = arm::DpIdcodes[size_t(row - 1)].CpuType;
    } else if (cortexM) {
        t.Name = o.DebugPort != 0 ? "ARM CoreSight SW-DP" : "ARM CoreSight JTAG-DP";
        // Core type from CPUID bits 4-7: 0 gives 144, 1 gives 145, 4 gives 148 (the value HasFpu
        // also tests), and any other value gives 147.
        switch ((cpuId >> 4) & 0xF) {
        case 0: t.CoreType = 144; break;
        case 1: t.CoreType = 145; break;
        case 4: t.CoreType = 148; break;
        default: t.CoreType = 147; break;
        }
    } else {
        t.Name = msg(3);
        t.CoreType = 147;
    }
    // Every identified name is cut to the chain name field's length. The manual case returns
    // earlier and is not cut.
    if (t.Name.size() > arm::ChainNameMax)
        t.Name.resize(arm::ChainNameMax);
    return t;
}

TAlgorithmRow AlgorithmRow(const arm::TAlgorithmEntry &e, const std::string &description, const TDialogMessages &msg)
{
    // The range end is inclusive (Start + Size - 1), so Start 8000000h with Size 10000h ends at
    // 800FFFFh.
    return {description, msg(DevTypeMessage(e.DevType)), arm::HexWithPrefix(e.Start) + " - " + arm::HexWithPrefix(e.Start + e.Size - 1),
            arm::HexWithPrefix(e.Offset)};
}

std::vector<TAlgorithmRow> ValidateAlgorithmList(TArmFlash &flash, const TDialogMessages &msg)
{
    auto &list = flash.Settings.AlgorithmList;
    std::vector<arm::TAlgorithmEntry> kept;
    std::vector<TAlgorithmRow> rows;
    for (const arm::TAlgorithmEntry &e : list) {
        // A nonzero LoadAlgorithm result counts as failure. The entry is dropped from the list,
        // and no row is made for it.
        if (e.Empty() || flash.LoadAlgorithm(e) != 0)
            continue;
        arm::TAlgorithmEntry k = e;
        const TFlashDeviceInfo &f = flash.Algorithm.FlashDeviceInfo;
        // FlashDeviceInfo describes the algorithm just loaded, so it is read inside the loop. A
        // DevType above 5 is stored as 0.
        k.DevType = f.DevType > 5 ? 0 : f.DevType;
        k.Size = f.szDev;
        rows.push_back(AlgorithmRow(k, f.DevName, msg));
        kept.push_back(k);
    }
    // All slots are cleared first and the kept entries copied to the front. The slots past them
    // stay empty, which is where AlgorithmEntries stops counting.
    list = {};
    std::copy(kept.begin(), kept.end(), list.begin());
    return rows;
}

void RemoveAlgorithmEntry(arm::TDriverOptions &o, size_t index)
{
    auto &list = o.AlgorithmList;
    if (index >= list.size())
        return;
    for (size_t i = index; i + 1 < list.size(); ++i)
        list[i] = list[i + 1];
    // The freed last slot is cleared so that the used entries stay contiguous from the front. An
    // index past the end changes nothing.
    list.back() = {};
}

size_t AlgorithmEntries(const arm::TDriverOptions &o)
{
    size_t n = 0;
    // Counting stops at the first empty entry, so entries after a gap are not counted.
    while (n < o.AlgorithmList.size() && !o.AlgorithmList[n].Empty())
        ++n;
    return n;
}

} // namespace orlo::driver
