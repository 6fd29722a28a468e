#pragma once
// The code views of the main window as one object: the record lists, the
// source windows, the disassembly window, the breakpoint and bookmark list
// windows, source navigation (GetPC, GotoPC, OpenSource, FoundSourceD,
// SourceLineText, ShowSourceLine) and the debug commands that plant the
// records into the run control. The main window owns one TCodeViews and
// implements ICodeViewShell for it; its IRunHost forwards DasmActive,
// SourceWindowActive, CaretLine, GetPC, DasmLineToAddr and ResetDasmWindow
// here.
#include "editor/BreakRecords.h"
#include "editor/DasmLines.h"
#include "editor/forms/BreakListWindows.h"
#include "editor/forms/CodeViewHost.h"
#include "editor/forms/DasmWindow.h"
#include "editor/forms/SourceWindow.h"
#include "toolchain/disasm/Disassembler.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace orlo {

class IRunCommands;

// Execution point and error marks of OpenSource and GotoPC.
constexpr int MarkExecPoint = 14;
constexpr int MarkErrorLine = 16;

// What the main window does for the code views.
class ICodeViewShell {
public:
    virtual ~ICodeViewShell() = default;
    virtual bool Chinese() const = 0;
    // Places a new MDI child (tag 16 the disassembly window, 17 a source
    // window) with its host tab and shows it.
    virtual void AddChild(QWidget *child, int tag) = 0;
    virtual void ActivateChild(QWidget *child) = 0;
    virtual QWidget *ActiveChild() const = 0;
    virtual void SetStatusPanel(int panel, const std::string &text) = 0;
    virtual void UpdateButtons() = 0;
    virtual bool FormKeyDown(int key, int modifiers) = 0;
    // Save of a source window (the Save As dialog for NONAME files).
    virtual void SaveSource(TSRCForm &window) = 0;
    // Breakpoints of a file went with their lines (ICodeViewHost).
    virtual void BreakpointsDropped(const std::string &file, const std::vector<int> &lines) = 0;
    virtual void TraceListAdd() = 0;
    virtual void SourceEdited() = 0;
    // GotoPC with the execution point: the watch tree's locals follow.
    virtual void UpdateLocalsScope(uint16_t address) = 0;
    // The value hint: the watch evaluator under the link lock (see
    // ICodeViewHost::ValueHint).
    virtual std::optional<std::string> ValueHint(const std::string &expr, int codeAddress) = 0;
    // Information box.
    virtual void Inform(const std::string &text) = 0;
    virtual std::string OperandHint(uint16_t address) = 0;
    virtual bool HintChanged() const = 0;
    // A main-window command by its menu item's name (Find1, GotoLine1, ...).
    virtual void MainCommand(const std::string &name) = 0;
    // The find dialog holds a text (Find next has something to look for).
    virtual bool FindTextSet() const = 0;
};

// The line tables of the loaded debug information (or the built-in
// assembler's build).
class ISourceLines {
public:
    virtual ~ISourceLines() = default;
    virtual bool Loaded() const = 0;
    // The code address of a line of a source file (the full name as the
    // editor holds it): -1 unknown, FFFFh no code.
    virtual int32_t AddressOfLine(const std::string &file, int32_t line, bool exact) const = 0;
    // The source file (a name without folder is in the project folder) and
    // line of a code address; false when none.
    virtual bool LineOfAddress(uint16_t address, std::string &file, int32_t &line) const = 0;
};

class TDebugInfo;
// The debug-information road: modules by file name, files in the project
// folder only. findLanguage: the project's module language (0 PL/M, 1 C,
// 2 assembler).
std::unique_ptr<ISourceLines> DebugInfoSourceLines(const TDebugInfo &info, std::string projectDir,
                                                   std::function<int(const std::string &)> findLanguage);

// The file that a name stands for, found ignoring case when no file of that
// exact name exists (the real name on disk); empty when none.
std::string FindFileIgnoringCase(const std::string &path);

class TCodeViews : public QObject, public ICodeViewHost {
    Q_OBJECT
public:
    TCodeViews(ICodeViewShell &shell, std::function<uint8_t(uint16_t)> readCode);
    ~TCodeViews() override;

    // The run control (null: no debugging) and the line tables (may be null).
    void SetControl(IRunCommands *control) { control_ = control; }
    void SetSourceLines(const ISourceLines *lines) { lines_ = lines; }
    std::string ProjectDir;

    // ---- windows ----
    // Activates the source window of a file (names compared ignoring case)
    // or opens one.
    TSRCForm *OpenSourceWindow(const std::string &file);
    TSRCForm *FindSourceWindow(const std::string &file) const;
    std::vector<TSRCForm *> SourceWindows() const;
    TSRCForm *ActiveSource() const;
    TDASMForm *OpenDasmWindow();
    TDASMForm *DasmWindow() const { return dasm_; }
    bool DasmOpen() const { return dasm_ != nullptr; }
    TBRKForm *BreakListWindow();
    TMRKForm *BookListWindow();

    // ---- navigation ----
    int GetPC(int line, bool exact) const;
    int GetNPC(const std::string &file, int line) const override;
    int ScopePC(const std::string &file, int line) const override;
    void GotoPC(int address, int mark) override;
    // The disassembly window at address, opened if need be, when no source
    // line holds the address (a start-up code that came without one, at
    // 0000H too); false, and nothing done, when a line does.
    bool ShowDasmWithoutSourceLine(uint16_t address);
    // The disassembly window at address, opened if need be: a stop shown by
    // its address alone.
    void ShowStopByAddress(uint16_t address);
    // The source file on disk that holds address's line ("" none).
    std::string SourceFileAt(uint16_t address) const;
    // False when the file could not be found ("Can not found: " told).
    bool OpenSource(const std::string &file, int line, int column, int mark);
    bool FoundSourceD(uint16_t address, std::string &file, std::string &lineText);
    std::string SourceLineText(const std::string &file, int line);
    // Brings the file's window forward (opening it); the line's text, or the
    // name looked for + " line " + line when it cannot be opened.
    std::string ShowSourceLineText(const std::string &file, int line);
    bool ShowSourceLine(const std::string &file, int line) override;
    // The navigation history's push (before a jump to a line).
    void TraceListAdd() { shell_.TraceListAdd(); }

    // ---- debug commands ----
    void CalcBreakPointer() override;
    void ClearAllBreakpoints();
    void AddBreakpoint1Click();
    // The records as the run control's breakpoint lists.
    void PlantBreakpoints();
    void RunBtnClick();
    void RunBrkBtnClick();
    void TraceBtnClick();
    void StepBtnClick();
    void RuntoCursor1Click();
    void SetPC1Click();
    void ResetBtnClick();
    void PauseBtnClick();
    void GotoPC1Click();
    // The stop after a request (RefreshState 0): the execution point at pc
    // shown, the old one cleared from every source window.
    void ShowExecutionPoint(uint16_t pc);

    // ---- what the main window's IRunHost forwards ----
    bool DasmActive() const;
    bool SourceWindowActive() const { return ActiveSource() != nullptr; }
    int32_t CaretLine() const;
    int32_t DasmLineToAddr(int32_t line) { return dasmLines_.DasmLineToAddr(line); }
    void ResetDasmWindow() { dasmLines_.Reset(); }
    // Runs check; the window active before it is active again after it, a
    // source window's caret where it was (see IRunHost).
    bool KeepingActiveWindow(const std::function<bool()> &check);

    // ---- ICodeViewHost ----
    bool Chinese() const override { return shell_.Chinese(); }
    TBreakLists &Lists() override { return lists_; }
    TDasmLines &DasmLines() override { return dasmLines_; }
    bool RunBusy() const override;
    // The run state's flag: set by the first run or step after a reset,
    // cleared by a reset and by a build.
    bool DebugStarted() const override;
    bool DebugInfoLoaded() const override { return lines_ && lines_->Loaded(); }
    int TargetPC() const override;
    void SetStatusPanel(int panel, const std::string &text) override { shell_.SetStatusPanel(panel, text); }
    bool IsActiveChild(const QWidget *window) const override { return shell_.ActiveChild() == window; }
    void UpdateButtons() override { shell_.UpdateButtons(); }
    bool FormKeyDown(int key, int modifiers) override { return shell_.FormKeyDown(key, modifiers); }
    void RunToAddress(uint16_t address) override;
    void SetPCTo(uint16_t address) override;
    // The run control's checks (a rebuild when due), the window kept.
    bool CheckDebug() override;
    void SaveSource(const std::string &file) override;
    void SourceEdited() override { shell_.SourceEdited(); }
    void Inform(const std::string &text) override;
    void SourceClosed(const std::string &caption) override;
    void BreakpointsDropped(const std::string &file, const std::vector<int> &lines) override
    {
        shell_.BreakpointsDropped(file, lines);
    }
    std::optional<std::string> ValueHint(const std::string &expr, int codeAddress) override
    {
        return shell_.ValueHint(expr, codeAddress);
    }
    std::string OperandHint(uint16_t address) override { return shell_.OperandHint(address); }
    bool HintChanged() const override { return shell_.HintChanged(); }
    void MainCommand(const std::string &name) override { shell_.MainCommand(name); }
    bool FindTextSet() const override { return shell_.FindTextSet(); }
    void HintShown() override { hintAge_ = 0; }
    bool HintOld() const override { return hintAge_ > 2; }
    // A tick of the main window's 200 ms timer: the hint ages (up to 3).
    void HintTick()
    {
        if (hintAge_ < 3)
            ++hintAge_;
    }

    TDisassembler &Disassembler() { return dis_; }

private:
    void Repaint();
    ICodeViewShell &shell_;
    std::function<uint8_t(uint16_t)> readCode_;
    TDisassembler dis_;
    TBreakLists lists_;
    TDasmLines dasmLines_;
    IRunCommands *control_ = nullptr;
    const ISourceLines *lines_ = nullptr;
    std::vector<QPointer<TSRCForm>> sources_;
    QPointer<TDASMForm> dasm_;
    QPointer<TBRKForm> brk_;
    QPointer<TMRKForm> mrk_;
    QPointer<TSRCForm> lastSource_;
    int hintAge_ = 3;
};

} // namespace orlo
