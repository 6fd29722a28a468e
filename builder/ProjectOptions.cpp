/*
 * Keeps the state of the project options dialog apart from its widgets: View holds what the boxes
 * show, and the project settings and simulator flag are edited by reference. Fill copies the
 * settings into View. Apply copies View back, checks the numbers, the crystal and the addresses,
 * and returns 0 or the message number of the first error. The pod, chip, crystal and debug-pin
 * boxes depend on each other, so each pod or chip change goes through FillPodAndChipLists, which
 * rebuilds the lists and then the crystal and pin boxes. The single-box handlers do nothing until
 * Fill has set DialogReady.
 */
#include "builder/ProjectOptions.h"

#include "common/Helpers.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "link/monitor/MonitorImage.h"
#include "link/pod/PodLink.h"
#include "podproto/ChipModels.h"

#include <cstdio>

namespace orlo {

namespace {
constexpr const char *VoltageNames[] = {"5.0V", "3.3V", "2.5V"};
constexpr const char *DelayNames[] = {"10 ms", "20 ms", "50 ms", "100 ms", "200 ms", "500 ms", "1000 ms"};

// Whole megahertz print without decimals: 12000000 gives "12M". Any other value prints with four
// decimals and trailing zeros cut: 24500000 gives "24.5M".
std::string CrystalName(uint32_t hz)
{
    char buf[32];
    if (hz % 1000000 == 0)
        std::snprintf(buf, sizeof buf, "%uM", unsigned(hz / 1000000));
    else {
        std::snprintf(buf, sizeof buf, "%.4f", hz / 1e6);
        std::string t = buf;
        while (t.back() == '0')
            t.pop_back();
        return t + "M";
    }
    return buf;
}

// The list entry that shows a table row; the first when the row is not listed.
int EntryOfRow(const std::vector<int> &rows, int row)
{
    // The fallback 0 is a position in the list, not a table row.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == row)
            return int(i);
    return 0;
}

int IndexOf(const std::vector<std::string> &list, const std::string &text)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == text)
            return int(i);
    return -1;
}
} // namespace

TProjectOptions::TProjectOptions(TProjectSettings &settings, bool &simulator, bool chinese)
    : s_(settings), simulator_(simulator), chinese_(chinese)
{
    rememberedFamily_ = CpuFamily();
}

std::string TProjectOptions::Text(uint16_t n) const { return GetMessageText(n, chinese_); }

uint8_t TProjectOptions::CpuFamily() const
{
    // PodIndex counts from 0 while table rows count from 1; an index outside 0 to 3 gives family
    // 0.
    int row = s_.PodIndex + 1;
    return row >= 1 && row <= 4 ? PodModelTable()[size_t(row)].CpuFamily : 0;
}

std::string TProjectOptions::FillValueText(bool Fill, uint8_t Value, bool Chinese)
{
    if (!Fill)
        return GetMessageText(MsgRandom, Chinese);
    return HexNumberText(Value, 2);
}

std::optional<uint16_t> TProjectOptions::ParseNumber(const std::string &text)
{
    // Trailing blanks are trimmed, and a final H or h selects hex, else decimal. "1FFFH" gives
    // 0x1FFF and "FFH" gives 255. "FF" is refused, because it is read as decimal, and "65536" is
    // refused for being above 0xFFFF.
    std::string t = TrimTrailingBlanks(text);
    if (t.empty())
        return std::nullopt;
    int base = 10;
    if (t.back() == 'H' || t.back() == 'h') {
        base = 16;
        t.pop_back();
    }
    // At most six digits, so even "FFFFFF" fits the 32-bit sum before the range check.
    if (t.empty() || t.size() > 6)
        return std::nullopt;
    uint32_t v = 0;
    for (char c : t) {
        int d = c >= '0' && c <= '9' ? c - '0'
                : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                     : -1;
        if (d < 0)
            return std::nullopt;
        v = v * uint32_t(base) + uint32_t(d);
    }
    if (v > 0xFFFF)
        return std::nullopt;
    return uint16_t(v);
}

void TProjectOptions::FillPodAndChipLists(bool FromDialog)
{
    auto &v = View;
    // After a click, the selected entries are read back into the settings first. When called from
    // Fill, the settings are shown as they stand.
    if (!FromDialog) {
        s_.EmulatorModel = 0;
        if (v.PodSel >= 0 && v.PodSel < int(v.PodRows.size()))
            s_.PodIndex = v.PodRows[size_t(v.PodSel)] - 1;
        if (v.ChipSel >= 0 && v.ChipSel < int(v.ChipRows.size()))
            s_.ChipIndex = v.ChipRows[size_t(v.ChipSel)] - 1;
    }
    v.Pods.clear();
    v.PodRows.clear();
    for (int row = 1; row <= 4; ++row) {
        v.Pods.push_back(PodModelTable()[size_t(row)].DisplayName);
        v.PodRows.push_back(row);
    }
    if (s_.PodIndex < 0 || s_.PodIndex > 4)
        s_.PodIndex = 0;
    // EntryOfRow falls back to the first entry, so the next line always leaves PodIndex on a
    // listed pod.
    v.PodSel = EntryOfRow(v.PodRows, s_.PodIndex + 1);
    s_.PodIndex = v.PodRows[size_t(v.PodSel)] - 1;

    v.Chips.clear();
    v.ChipRows.clear();
    int podRow = s_.PodIndex + 1;
    for (int row = 1; row <= ChipCount; ++row)
        if (ChipModelTable[size_t(row)].PodSet & (1u << podRow)) {
            v.Chips.emplace_back(ChipModelTable[size_t(row)].Name);
            v.ChipRows.push_back(row);
        }
    if (!ChipIndexValid(s_.ChipIndex))
        s_.ChipIndex = 0;
    v.ChipSel = EntryOfRow(v.ChipRows, s_.ChipIndex + 1);
    // A pod with no chips leaves ChipRows empty, and ChipIndex keeps its value.
    if (!v.ChipRows.empty())
        s_.ChipIndex = v.ChipRows[size_t(v.ChipSel)] - 1;

    ShowCrystalInUse();
    PinBoxes();
}

void TProjectOptions::ShowCrystalInUse()
{
    auto &v = View;
    const TPodFamily family = PodFamilyOf(s_.PodIndex);
    const auto list = CrystalList(family);
    v.Crystals.clear();
    for (uint32_t hz : list)
        v.Crystals.push_back(CrystalName(hz));
    // The stored index is first clipped into this family's list, which is all that selects when no
    // frequency is in use.
    s_.CrystalIndex = ClipCrystalIndex(family, s_.CrystalIndex);
    v.CrystalSel = s_.CrystalIndex;
    // The box shows the frequency the elapsed time, the serial port's baud
    // rate and the tracer compute with. A frequency this pod's list lacks
    // (11.0592 MHz on the HEAD-12 pod) is shown after the list's entries
    // and kept; the monitor gets the list's nearest entry.
    if (s_.CrystalHz <= 0)
        return;
    const uint32_t inUse = uint32_t(s_.CrystalHz);
    const auto distance = [&](size_t k) { return list[k] > inUse ? list[k] - inUse : inUse - list[k]; };
    size_t nearest = 0;
    // For example, with entries 12 MHz and 24 MHz and 11.0592 MHz in use, 12 MHz is nearest at
    // 940800 Hz away. Its index is stored, and "11.0592M" is appended and selected. A tie keeps
    // the earlier entry.
    for (size_t i = 1; i < list.size(); ++i)
        if (distance(i) < distance(nearest))
            nearest = i;
    s_.CrystalIndex = uint8_t(nearest);
    if (list[nearest] == inUse) {
        v.CrystalSel = int(nearest);
        return;
    }
    v.Crystals.push_back(CrystalName(inUse));
    // The selection is one past the list's entries, which is how Apply and CrystalChanged
    // recognise the kept frequency.
    v.CrystalSel = int(list.size());
}

void TProjectOptions::PinBoxes()
{
    auto &v = View;
    int pin = FindPinByBit(s_.PinSelect);
    // Pin 0 means no pin matches the stored bit, so the family's default pin is stored instead.
    // Pins count from 1 in DebugPins.
    if (pin == 0) {
        s_.PinSelect = DefaultDebugPin(PodFamilyOf(s_.PodIndex));
        pin = FindPinByBit(s_.PinSelect);
    }
    const TDebugPin &p = DebugPins()[size_t(pin - 1)];
    v.PinText = std::string(p.Name);
    uint16_t vector = DebugPinVector(p, PodFamilyOf(s_.PodIndex));
    v.EnableIntCaption = Text(MsgAutoEnableInt);
    // A vector of 0 means the pin has no interrupt, and both interrupt boxes are hidden. Otherwise
    // four hex digits of it go into the caption.
    if (vector) {
        // Chinese writes a blank between a caption and its bracket.
        v.EnableIntCaption += std::string(chinese_ ? " (" : "(") + WordToHexText(vector).substr(0, 4) + "H)";
        v.UseIntVisible = true;
        v.UseInt = s_.UseInt != 0;
        // The enable box is visible only while the use box is ticked; UseIntClicked keeps the same
        // rule.
        v.EnableIntVisible = v.UseInt;
        v.EnableInt = s_.EnableInt != 0;
    } else {
        v.UseIntVisible = v.EnableIntVisible = false;
    }
}

void TProjectOptions::Fill()
{
    // DialogReady stays false while the boxes are filled, so the change events that filling raises
    // leave the settings alone.
    DialogReady = false;
    auto &v = View;
    FillPodAndChipLists(true);
    v.EmuSel = simulator_ ? 0 : 1;
    v.Path = s_.CompilerPath;
    v.AsmOptions = s_.A51Options;
    v.COptions = s_.C51Options;
    v.PlmOptions = s_.PlmOptions;
    v.LinkerOptions = s_.LinkerOptions;
    // Values out of range are shown as the first compiler; a format above 5 shows no selection
    // (-1).
    v.CompilerSelect = s_.CompilerSelect < 3 ? s_.CompilerSelect : 0;
    v.PredefineSfr = s_.PredefineSfr != 0;
    v.DefaultAdr = s_.DefaultAddress != 0;
    v.StartText = WordToHexText(s_.StartAddress);
    v.EndText = WordToHexText(s_.EndAddress);
    v.AutoBin = s_.AutoBin != 0;
    v.AutoHex = s_.AutoHex != 0;
    v.FillUnused = s_.FillUnused != 0;
    v.FillText = FillValueText(v.FillUnused, s_.FillValue, chinese_);
    v.Format = s_.DisplayFormat <= 5 ? s_.DisplayFormat : -1;
    // Simulator mode clears both pod states. When both are set, the target-lost message wins.
    // Either state opens page 2.
    if (simulator_)
        LinkFailed = TargetLost = false;
    if (LinkFailed && TargetLost)
        LinkFailed = false;
    if (LinkFailed) {
        TargetLost = false;
        v.Caption = Text(MsgNoPodConnect) + (LinkFailedReason.empty() ? "" : ": " + LinkFailedReason);
        v.ActivePage = 2;
    } else if (TargetLost) {
        v.Caption = Text(MsgTargetNotReset);
        v.ActivePage = 2;
    } else {
        v.Caption = Text(MsgEmulatorOption);
    }
    v.Pins.clear();
    for (const auto &p : DebugPins())
        v.Pins.emplace_back(p.Name);
    PinBoxes();
    v.Voltages.assign(std::begin(VoltageNames), std::end(VoltageNames));
    v.Delays.assign(std::begin(DelayNames), std::end(DelayNames));
    // A voltage or delay index out of range is reset to 5.0V or 100 ms before it is shown.
    if (s_.VoltageIndex > 2)
        s_.VoltageIndex = 0;
    if (s_.PowerDownDelayIndex > 6)
        s_.PowerDownDelayIndex = 3;
    v.VoltSel = s_.VoltageIndex;
    v.DelaySel = s_.PowerDownDelayIndex;
    v.OutputPower = s_.PowerFlags & PowerFlagOutputPower;
    v.OutputReset = s_.PowerFlags & PowerFlagOutputReset;
    v.IntRC = s_.PowerFlags & PowerFlagInternalRC;
    v.ResetIO = s_.PowerFlags & PowerFlagResetPinIO;
    DialogReady = true;
    ProjectModified = true;
}

uint16_t TProjectOptions::Apply()
{
    auto &v = View;
    // The four boxes rebuild PowerFlags completely; any other bit it held is cleared.
    s_.PowerFlags = uint8_t((v.OutputPower ? PowerFlagOutputPower : 0) | (v.OutputReset ? PowerFlagOutputReset : 0) |
                            (v.IntRC ? PowerFlagInternalRC : 0) | (v.ResetIO ? PowerFlagResetPinIO : 0));
    s_.CompilerPath = v.Path;
    // The path always ends in a separator: '/' when it already holds one, else '\'. An empty path
    // becomes "\".
    if (s_.CompilerPath.empty() || (s_.CompilerPath.back() != '\\' && s_.CompilerPath.back() != '/'))
        s_.CompilerPath += s_.CompilerPath.find('/') != std::string::npos ? "/" : "\\";
    s_.PredefineSfr = v.PredefineSfr;
    s_.A51Options = v.AsmOptions.substr(0, ToolOptionsCapacity);
    s_.C51Options = v.COptions.substr(0, ToolOptionsCapacity);
    s_.PlmOptions = v.PlmOptions.substr(0, ToolOptionsCapacity);
    s_.LinkerOptions = v.LinkerOptions.substr(0, LinkerOptionsCapacity);
    s_.CompilerSelect = uint16_t(v.CompilerSelect >= 0 && v.CompilerSelect < 3 ? v.CompilerSelect : 0);
    s_.DefaultAddress = v.DefaultAdr;
    // Formats 0 to 3 and 5 are kept; anything else, including -1, is stored as 4.
    s_.DisplayFormat = uint8_t(v.Format >= 0 && v.Format <= 3 ? v.Format : v.Format == 5 ? 5 : 4);
    s_.FillUnused = v.FillUnused;
    // Settings before a failing check are already written when an error is returned. The
    // addresses, crystal, pod and chip after it keep their old values.
    if (v.FillUnused) {
        auto fill = ParseNumber(v.FillText);
        if (!fill || *fill > 255)
            return MsgObjectFileAddressError;
        s_.FillValue = uint8_t(*fill);
    }
    auto start = ParseNumber(v.StartText);
    if (!start)
        return MsgObjectFileAddressError;
    auto end = ParseNumber(v.EndText);
    if (!end)
        return MsgObjectFileAddressError;
    // With DefaultAdr the order of start and end is not checked, since WriteBuildOutput replaces
    // both with the code range after a build.
    if (!v.DefaultAdr && *end < *start)
        return MsgObjectFileAddressError;
    s_.StartAddress = *start;
    s_.EndAddress = *end;
    s_.AutoBin = v.AutoBin;
    s_.AutoHex = v.AutoHex;
    if (v.EmuSel > 1)
        v.EmuSel = 0;
    simulator_ = v.EmuSel == 0;
    auto crystals = CrystalList(PodFamilyOf(s_.PodIndex));
    // The entry after the list keeps the frequency in use.
    const bool keptInUse = size_t(v.CrystalSel) == crystals.size() && v.Crystals.size() > crystals.size();
    if (v.CrystalSel < 0 || (size_t(v.CrystalSel) >= crystals.size() && !keptInUse))
        return MsgOscillatorError;
    if (!keptInUse)
        s_.CrystalHz = int32_t(crystals[size_t(v.CrystalSel)]);
    // Reading the pod and chip back also rebuilds the crystal and pin boxes for the pod now
    // chosen.
    FillPodAndChipLists(false);
    // A changed CPU family forces predefined SFRs on, and for family 0 resets the tool path and
    // options to the defaults. Fill then rebuilds the whole view. The remembered family is updated
    // only by PageChanged.
    if (CpuFamily() != rememberedFamily_) {
        s_.PredefineSfr = 1;
        TProjectSettings defaults = DefaultProjectSettings();
        if (CpuFamily() == 0) {
            s_.CompilerPath = defaults.CompilerPath;
            s_.A51Options = defaults.A51Options;
            s_.C51Options = defaults.C51Options;
            s_.PlmOptions = defaults.PlmOptions;
            s_.LinkerOptions = defaults.LinkerOptions;
        }
        Fill();
    }
    return 0;
}

void TProjectOptions::PageChanged()
{
    if (View.EmuSel > 1)
        View.EmuSel = 0;
    simulator_ = View.EmuSel == 0;
    // Apply's error is ignored here: the settings before the failing check are still applied. The
    // family is then remembered so that the next Apply compares against it.
    Apply();
    rememberedFamily_ = CpuFamily();
}

void TProjectOptions::PodClicked(int entry)
{
    View.PodSel = entry;
    FillPodAndChipLists(false);
}

void TProjectOptions::ChipClicked(int entry)
{
    View.ChipSel = entry;
    FillPodAndChipLists(false);
}

void TProjectOptions::ChooseEntry(const std::vector<std::string> &list, const std::string &text, uint8_t fallback,
                                  uint8_t &field, int &selection)
{
    if (!DialogReady)
        return;
    int i = IndexOf(list, text);
    // Text that is not in the list stores the fallback, and the selection follows the stored
    // field.
    field = uint8_t(i < 0 ? fallback : i);
    selection = field;
}

void TProjectOptions::CrystalChanged(const std::string &text)
{
    if (!DialogReady)
        return;
    const auto list = CrystalList(PodFamilyOf(s_.PodIndex));
    const int i = IndexOf(View.Crystals, text);
    // The entry after the list is the frequency in use: nothing changes.
    if (i >= int(list.size()))
        return;
    ChooseEntry(View.Crystals, text, 3, s_.CrystalIndex, View.CrystalSel);
    // The frequency chosen is the one in use from now on (a frequency
    // shown after the list goes).
    if (s_.CrystalIndex < list.size())
        s_.CrystalHz = int32_t(list[s_.CrystalIndex]);
    ShowCrystalInUse();
}

void TProjectOptions::VoltageChanged(const std::string &text)
{
    ChooseEntry(View.Voltages, text, 0, s_.VoltageIndex, View.VoltSel);
}

void TProjectOptions::DelayChanged(const std::string &text)
{
    ChooseEntry(View.Delays, text, 3, s_.PowerDownDelayIndex, View.DelaySel);
}

void TProjectOptions::PinChanged(const std::string &text)
{
    if (!DialogReady)
        return;
    // Pin names are matched upper-cased. An unknown name stores 0, which PinBoxes replaces with
    // the family's default pin.
    int pin = FindPinByName(UpperCaseAscii(text));
    s_.PinSelect = pin ? DebugPins()[size_t(pin - 1)].Bit : 0;
    PinBoxes();
}

void TProjectOptions::UseIntClicked(bool on)
{
    if (!DialogReady)
        return;
    s_.UseInt = on;
    View.UseInt = on;
    View.EnableIntVisible = on;
}

void TProjectOptions::EnableIntClicked(bool on)
{
    if (!DialogReady)
        return;
    s_.EnableInt = on;
    View.EnableInt = on;
}

void TProjectOptions::FillUnusedClicked(bool on)
{
    // Unlike the other handlers this one does not wait for DialogReady. The text shows the
    // random-fill word, or the stored value as two hex digits.
    View.FillUnused = on;
    s_.FillUnused = on;
    View.FillText = FillValueText(on, s_.FillValue, chinese_);
}

} // namespace orlo
