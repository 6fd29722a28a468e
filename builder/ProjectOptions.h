#pragma once
// The project options dialog without its window: the values its controls
// show (TProjectOptionsView), filled from the project record and applied back
// to it with the dialog's rules. The window (toolchain/forms) binds its
// controls to View and calls the handlers below.
#include "toolchain/project/ProjectSettings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orlo {

struct TProjectOptionsView {
    // Language page.
    std::string Path, AsmOptions, COptions, PlmOptions, LinkerOptions;
    int CompilerSelect = 0;
    bool PredefineSfr = true;
    int Format = 4; // -1: none chosen
    // Object page.
    bool DefaultAdr = true;
    std::string StartText, EndText;
    bool AutoBin = true, AutoHex = true;
    bool FillUnused = false;
    std::string FillText;
    // Emulator page.
    int EmuSel = 0; // 0 simulator, 1 pod
    std::vector<std::string> Pods;
    std::vector<int> PodRows; // pod table row of each entry
    int PodSel = 0;
    std::vector<std::string> Chips;
    std::vector<int> ChipRows; // chip table row of each entry
    int ChipSel = 0;
    std::vector<std::string> Crystals;
    int CrystalSel = 3;
    std::vector<std::string> Voltages;
    int VoltSel = 0;
    std::vector<std::string> Delays;
    int DelaySel = 3;
    bool IntRC = false, OutputPower = false, OutputReset = false, ResetIO = false;
    std::vector<std::string> Pins;
    std::string PinText;
    bool UseIntVisible = false, UseInt = false;
    bool EnableIntVisible = false, EnableInt = false;
    std::string EnableIntCaption;
    // The form.
    std::string Caption;
    int ActivePage = 0; // 0 Language, 1 Object, 2 Emulator
};

class TProjectOptions {
public:
    TProjectOptions(TProjectSettings &settings, bool &simulator, bool chinese);

    TProjectOptionsView View;
    // The pod link's latches, read by Fill and written by it (the caller
    // copies them from and to the link).
    bool LinkFailed = false;
    bool TargetLost = false;
    // Why the link failed, where more is known than that (another program
    // holds the port): the caption says it after "Can not connect USB".
    std::string LinkFailedReason;
    bool DialogReady = false;
    bool ProjectModified = false;

    void Fill();
    // 0, or the number of the message to show (665 address, 666 oscillator).
    uint16_t Apply();
    void FillPodAndChipLists(bool FromDialog);

    // Handlers.
    void PageChanged();
    void PodClicked(int entry);
    void ChipClicked(int entry);
    void CrystalChanged(const std::string &text);
    void VoltageChanged(const std::string &text);
    void DelayChanged(const std::string &text);
    void PinChanged(const std::string &text);
    void UseIntClicked(bool on);
    void EnableIntClicked(bool on);
    void FillUnusedClicked(bool on);

    static std::string FillValueText(bool Fill, uint8_t Value, bool Chinese);
    // A number as the dialog reads it: trailing blanks dropped, a final H
    // means hexadecimal, otherwise decimal; nullopt when not a 16-bit number.
    static std::optional<uint16_t> ParseNumber(const std::string &text);

private:
    // The crystal list of the selected pod, the entry in use shown.
    void ShowCrystalInUse();
    uint8_t CpuFamily() const;
    // A combo box's text to its entry (fallback when none matches).
    void ChooseEntry(const std::vector<std::string> &list, const std::string &text, uint8_t fallback,
                     uint8_t &field, int &selection);
    void PinBoxes();
    std::string Text(uint16_t n) const;

    TProjectSettings &s_;
    bool &simulator_;
    bool chinese_;
    uint8_t rememberedFamily_ = 0;
};

} // namespace orlo
