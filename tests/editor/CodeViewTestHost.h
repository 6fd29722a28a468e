#pragma once
// A main window stand-in for the code views' tests and screenshots: the
// record lists, the disassembly line window over a 64 KB code image, and a
// log of the commands the windows gave.
#include "editor/BreakRecords.h"
#include "editor/DasmLines.h"
#include "editor/forms/CodeViewHost.h"
#include "toolchain/disasm/Disassembler.h"
#include "debuginfo/regdefs/RegisterDefs.h"

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orlo::test {

class TCodeViewTestHost : public ICodeViewHost {
public:
    // A zero-filled 64 KB image indexed by uint16_t, so every address a lambda is given falls
    // inside it.
    std::array<uint8_t, 0x10000> Code{};
    TDisassembler Dis{[this](uint16_t a) { return Code[a]; }};
    TBreakLists BreakLists;
    // Both lambdas capture this, so the host must not be copied or moved once built. Each line's
    // text comes from disassembling at the address into Dis and reading its DisasmLine, which
    // relies on Dis being declared above Lines.
    TDasmLines Lines{[this](uint16_t a) { return Code[a]; }, [this](uint16_t a) {
                         Dis.DisassembleAt(a);
                         return Dis.DisasmLine;
                     }};
    // file -> line -> address
    std::map<std::string, std::map<int, int>> LineTable;
    // Entries read "run to N", "set pc N", "goto pc N", "save FILE", "closed FILE" or "inform
    // TEXT", with N in decimal.
    std::vector<std::string> Log;
    // Holds the last text set for each status panel number.
    std::map<int, std::string> Panels;
    bool Zh = false;
    bool Started = false;
    // Stays -1 until a test sets a target PC.
    int PC = -1;

    bool Chinese() const override { return Zh; }
    TBreakLists &Lists() override { return BreakLists; }
    TDasmLines &DasmLines() override { return Lines; }
    bool DebugStarted() const override { return Started; }
    // This is true as soon as any file has a line table, even an empty one.
    bool DebugInfoLoaded() const override { return !LineTable.empty(); }
    int TargetPC() const override { return PC; }
    int GetNPC(const std::string &file, int line) const override
    {
        auto f = LineTable.find(file);
        if (f == LineTable.end())
            return -1;
        auto l = f->second.find(line);
        return l == f->second.end() ? 0xFFFF : l->second;
    }
    void SetStatusPanel(int panel, const std::string &text) override { Panels[panel] = text; }
    void CalcBreakPointer() override
    {
        // An empty LineTable passes false, which the BreakRecords test shows leaves
        // BreakAddresses() empty.
        BreakLists.CalcBreakPointer([this](const std::string &f, int l) { return GetNPC(f, l); }, DebugInfoLoaded());
    }
    // std::to_string writes decimal, so address 0x12C is logged as "run to 300".
    void RunToAddress(uint16_t a) override { Log.push_back("run to " + std::to_string(a)); }
    void SetPCTo(uint16_t a) override { Log.push_back("set pc " + std::to_string(a)); }
    // The mark argument is not logged.
    void GotoPC(int a, int mark) override { Log.push_back("goto pc " + std::to_string(a)); }
    // The save itself, when a test gives one (else nothing is written).
    std::function<void(const std::string &)> Save;
    void SaveSource(const std::string &f) override
    {
        Log.push_back("save " + f);
        if (Save)
            Save(f);
    }
    void SourceClosed(const std::string &f) override { Log.push_back("closed " + f); }
    void Inform(const std::string &text) override { Log.push_back("inform " + text); }
    // No run, keys, hints, checks or other windows of a main window: the
    // windows' own behaviour alone.
    bool RunBusy() const override { return false; }
    // Scope lookups share the same table and the same -1 and 0xFFFF results as GetNPC.
    int ScopePC(const std::string &file, int line) const override { return GetNPC(file, line); }
    // Every window counts as the active child.
    bool IsActiveChild(const QWidget *) const override { return true; }
    void UpdateButtons() override {}
    bool FormKeyDown(int, int) override { return false; }
    std::optional<std::string> ValueHint(const std::string &, int) override { return std::nullopt; }
    std::string OperandHint(uint16_t) override { return {}; }
    bool HintChanged() const override { return false; }
    void HintShown() override {}
    bool HintOld() const override { return false; }
    void SourceEdited() override {}
    bool CheckDebug() override { return true; }
    void BreakpointsDropped(const std::string &, const std::vector<int> &) override {}
    bool ShowSourceLine(const std::string &, int) override { return false; }
    void MainCommand(const std::string &) override {}
    bool FindTextSet() const override { return false; }
};

} // namespace orlo::test
