#pragma once
// What the source and disassembly windows, the breakpoint and bookmark lists
// and source navigation ask of the main window. The IDE's main window
// implements it; tests implement it with a small host of their own.
#include "editor/EditorCore.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace orlo {

class TBreakLists;
class TDasmLines;

class ICodeViewHost {
public:
    virtual ~ICodeViewHost() = default;
    virtual bool Chinese() const = 0;
    // The program-wide record lists and the disassembly line window.
    virtual TBreakLists &Lists() = 0;
    virtual TDasmLines &DasmLines() = 0;
    // A run request is under way: key and mouse handlers of the editors do nothing.
    virtual bool RunBusy() const = 0;
    virtual bool DebugStarted() const = 0;
    virtual bool DebugInfoLoaded() const = 0;
    virtual int TargetPC() const = 0;
    // Code address of a line of a file (exact); -1 or FFFFh: no code.
    virtual int GetNPC(const std::string &file, int line) const = 0;
    // The address whose scope a line's names are looked up in: the line's
    // code or, on a line without code, that of the nearest line with code.
    virtual int ScopePC(const std::string &file, int line) const = 0;
    // The status bar panels of the MDI host (0 position, 1 modified, 2
    // insert mode, 3 PC, 4 file name).
    virtual void SetStatusPanel(int panel, const std::string &text) = 0;
    // The window is the MDI host's active child (only that one writes the
    // status panels).
    virtual bool IsActiveChild(const QWidget *window) const = 0;
    virtual void UpdateButtons() = 0;
    // The records changed: addresses recomputed from the line tables, the
    // list windows refreshed, the open editors repainted (CalcBreakPointer).
    virtual void CalcBreakPointer() = 0;
    // The main window's keys (F-keys and shortcuts of the menus).
    virtual bool FormKeyDown(int key, int modifiers) = 0;
    // Commands of the popup menus.
    virtual void RunToAddress(uint16_t address) = 0;
    virtual void SetPCTo(uint16_t address) = 0;
    virtual void GotoPC(int address, int mark) = 0;
    virtual void SaveSource(const std::string &file) = 0;
    // The value of an expression (upper-cased) in the scope of the code at
    // codeAddress (-1: none) as the hint shows it; nullopt: no hint. The
    // main window evaluates under its link lock.
    virtual std::optional<std::string> ValueHint(const std::string &expr, int codeAddress) = 0;
    // The current operand values of the instruction at address (empty: none).
    virtual std::string OperandHint(uint16_t address) = 0;
    // The last hint's values changed since the last stop (shown red).
    virtual bool HintChanged() const = 0;
    // The age of the editors' hint (one program-wide hint): a shown hint
    // makes it new; once old, a mouse move over an editor takes it away.
    virtual void HintShown() = 0;
    virtual bool HintOld() const = 0;
    // The text of a source window changed (a rebuild is due before the next run).
    virtual void SourceEdited() = 0;
    // The run command's checks (CheckDebug); false ends a run command.
    virtual bool CheckDebug() = 0;
    // Information box through the prompt interface.
    virtual void Inform(const std::string &text) = 0;
    // Breakpoints of file that stood on these lines are gone: the lines are
    // not in the file as it now is (a reload) or were only in edits that
    // were given up. The message window says so.
    virtual void BreakpointsDropped(const std::string &file, const std::vector<int> &lines) = 0;
    // The source window of a file closes (history, NONAME numbers).
    virtual void SourceClosed(const std::string &file) = 0;
    // Brings the file's source window forward (opening it); false when the
    // file cannot be opened.
    virtual bool ShowSourceLine(const std::string &file, int line) = 0;
    // A main-window command by its menu item's name (Find1, GotoLine1, ...).
    virtual void MainCommand(const std::string &name) = 0;
    // The find dialog holds a text (Find next has something to look for).
    virtual bool FindTextSet() const = 0;
};

// The editors' view of the host: glyph and colour questions answered from
// the records and the host.
class TCodeViewEditorHost : public IEditorHost {
public:
    explicit TCodeViewEditorHost(ICodeViewHost &host) : host_(host) {}
    bool DebugStarted() const override { return host_.DebugStarted(); }
    bool DebugInfoLoaded() const override { return host_.DebugInfoLoaded(); }
    int GetNPC(const std::string &file, int line) const override { return host_.GetNPC(file, line); }
    uint8_t BreakStateOfLine(const std::string &file, int line) const override;
    bool IsBreakAddress(int address) const override;
    int TargetPC() const override { return host_.TargetPC(); }

private:
    ICodeViewHost &host_;
};

} // namespace orlo
