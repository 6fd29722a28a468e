/*
 * Keeps the debugger's code windows (the source windows, one disassembly window and the breakpoint
 * and bookmark lists) and links source lines to code addresses. Addresses and lines are mapped
 * through lines_, an ISourceLines such as the debug-information one built here, which matches
 * files to modules by name within the project folder. Navigation turns an address into a file and
 * line, then opens or activates the window through shell_, falling back to disassembly. Each run,
 * trace and step command first copies both breakpoint lists into control_, and each does nothing
 * when there is no control_.
 */
#include "editor/forms/CodeViews.h"

#include "common/Helpers.h"
#include "common/Messages.h"
#include "common/Platform.h"
#include "debuginfo/DebugInfo.h"
#include "editor/forms/BreakListWindows.h"
#include "editor/forms/DasmWindow.h"
#include "editor/forms/SourceWindow.h"
#include "link/run/RunCommands.h"

#include <QApplication>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

namespace orlo {

namespace fs = std::filesystem;

namespace {

// Either separator counts; callers take a name without one as relative to ProjectDir.
bool HasFolder(const std::string &name)
{
    return name.find_first_of("/\\") != std::string::npos;
}

class TDebugInfoLines : public ISourceLines {
public:
    TDebugInfoLines(const TDebugInfo &info, std::string projectDir, std::function<int(const std::string &)> lang)
        : info_(info), dir_(std::move(projectDir)), lang_(std::move(lang))
    {
    }
    // Line questions have answers only once the debug information has a scope root.
    bool Loaded() const override { return info_.ScopeRoot != nullptr; }
    int32_t AddressOfLine(const std::string &file, int32_t line, bool exact) const override
    {
        if (!Loaded())
            return -1;
        const fs::path p(file);
        const fs::path folder = p.parent_path();
        std::error_code ec;
        // A file outside the project folder has no address. The folder passes if it is the same
        // directory, or if its text, ignoring case, equals the project folder or the parent of its
        // normalised form. For "C:/prj/" that parent is "C:/prj", so a trailing separator still
        // matches.
        if (!fs::equivalent(folder, fs::path(dir_), ec))
            if (!SameTextIgnoringCase(folder.string(), fs::path(dir_).lexically_normal().parent_path().string()) &&
                !SameTextIgnoringCase(folder.string(), fs::path(dir_).string()))
                return -1;
        std::string ext = p.extension().string();
        if (!ext.empty())
            ext.erase(0, 1);
        // The module is looked up by the upper-cased stem and the kind by the extension without
        // its dot, so "main.c" gives "MAIN" and "c".
        return orlo::AddressOfLine(info_, UpperCaseAscii(p.stem().string()), FileKindOfExt(ext, false), line, exact);
    }
    bool LineOfAddress(uint16_t address, std::string &file, int32_t &line) const override
    {
        TScopeNode *module = nullptr;
        int32_t l = -1;
        FindLineOfAddress(info_, address, module, l);
        // No module, the root scope itself, or a line of 0xFFFF or below 1 means the address has
        // no source line.
        if (!module || module == info_.ScopeRoot || l == 0xFFFF || l <= 0)
            return false;
        // The extension comes from the language lang_ reports for the module; the argument 1 is
        // used when lang_ is empty.
        file = module->Name + SourceExtension(lang_ ? lang_(module->Name) : 1);
        line = l;
        return true;
    }

private:
    const TDebugInfo &info_;
    std::string dir_;
    std::function<int(const std::string &)> lang_;
};

} // namespace

std::unique_ptr<ISourceLines> DebugInfoSourceLines(const TDebugInfo &info, std::string projectDir,
                                                   std::function<int(const std::string &)> findLanguage)
{
    return std::make_unique<TDebugInfoLines>(info, std::move(projectDir), std::move(findLanguage));
}

std::string FindFileIgnoringCase(const std::string &path)
{
    std::error_code ec;
    // A path that already names a regular file is returned unchanged, with no folder scan.
    if (fs::is_regular_file(path, ec))
        return path;
    const fs::path p(path);
    fs::path folder = p.parent_path();
    // A bare name is searched for in the current folder.
    if (folder.empty())
        folder = ".";
    // (Each step with its error code: a range-for's step throws.)
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        // The first entry that matches ignoring case and is a regular file wins. The result keeps
        // the caller's folder text with the entry's real spelling, so "src/MAIN.C" found as
        // "main.c" gives "src/main.c". An unreadable folder or no match gives an empty string.
        if (SameTextIgnoringCase(it->path().filename().string(), p.filename().string()) && it->is_regular_file(typeEc))
            return (p.parent_path() / it->path().filename()).string();
    }
    return {};
}

TCodeViews::TCodeViews(ICodeViewShell &shell, std::function<uint8_t(uint16_t)> readCode)
    : shell_(shell), readCode_(std::move(readCode)), dis_(readCode_),
      dasmLines_(readCode_, [this](uint16_t a) {
          dis_.DisassembleAt(a);
          return dis_.DisasmLine;
      })
{
    // List changes refresh only the list windows that exist; BreakListWindow and BookListWindow
    // create those on first use.
    lists_.OnBreaksChanged = [this] {
        if (brk_)
            brk_->RefreshList();
    };
    lists_.OnBooksChanged = [this] {
        if (mrk_)
            mrk_->RefreshList();
    };
}

TCodeViews::~TCodeViews()
{
    // The callbacks are cleared first, so a list change during teardown cannot reach a window that
    // is being deleted.
    lists_.OnBreaksChanged = nullptr;
    lists_.OnBooksChanged = nullptr;
    // Entries for windows that are already gone hold null, and deleting null does nothing.
    for (auto &w : sources_)
        delete w.data();
    delete dasm_.data();
    delete brk_.data();
    delete mrk_.data();
}

// ---- windows ----

std::vector<TSRCForm *> TCodeViews::SourceWindows() const
{
    std::vector<TSRCForm *> out;
    for (const auto &w : sources_)
        if (w)
            out.push_back(w.data());
    return out;
}

TSRCForm *TCodeViews::FindSourceWindow(const std::string &file) const
{
    // Names are compared ignoring case, so "MAIN.C" finds a window opened as "main.c".
    for (TSRCForm *w : SourceWindows())
        if (SameTextIgnoringCase(w->FileName(), file))
            return w;
    return nullptr;
}

TSRCForm *TCodeViews::ActiveSource() const
{
    QWidget *a = shell_.ActiveChild();
    for (TSRCForm *w : SourceWindows())
        if (w == a)
            return w;
    return nullptr;
}

TSRCForm *TCodeViews::OpenSourceWindow(const std::string &file)
{
    if (TSRCForm *w = FindSourceWindow(file)) {
        shell_.ActivateChild(w);
        lastSource_ = w;
        return w;
    }
    auto *w = new TSRCForm(*this, file);
    w->setAttribute(Qt::WA_DeleteOnClose);
    // Entries for windows deleted on close are null by now. They are dropped before the new one is
    // added, so sources_ does not grow with each close and reopen.
    sources_.erase(std::remove_if(sources_.begin(), sources_.end(), [](const auto &p) { return p.isNull(); }),
                   sources_.end());
    sources_.push_back(w);
    shell_.AddChild(w, TSRCForm::Tag);
    shell_.ActivateChild(w);
    // lastSource_ lets CaretLine answer when no source window is the active one.
    lastSource_ = w;
    return w;
}

TDASMForm *TCodeViews::OpenDasmWindow()
{
    // Created once and kept; once a close has deleted it, the next call makes a new one.
    if (!dasm_) {
        dasm_ = new TDASMForm(*this);
        dasm_->setAttribute(Qt::WA_DeleteOnClose);
        shell_.AddChild(dasm_, TDASMForm::Tag);
    }
    shell_.ActivateChild(dasm_);
    return dasm_;
}

TBRKForm *TCodeViews::BreakListWindow()
{
    // Made on first use and not added to the shell here.
    if (!brk_)
        brk_ = new TBRKForm(*this);
    return brk_;
}

TMRKForm *TCodeViews::BookListWindow()
{
    if (!mrk_)
        mrk_ = new TMRKForm(*this);
    return mrk_;
}

bool TCodeViews::DasmActive() const
{
    return dasm_ && shell_.ActiveChild() == dasm_.data();
}

bool TCodeViews::KeepingActiveWindow(const std::function<bool()> &check)
{
    // The active window and the caret are saved in QPointers, so any that check destroys are
    // skipped rather than touched. After check, activation and caret are put back if they moved,
    // and check's result is returned.
    const QPointer<QWidget> window = shell_.ActiveChild();
    const QPointer<TSRCForm> source = ActiveSource();
    const QPointer<TOvcTextFileEditor> editor = source ? source->ActiveEditor() : nullptr;
    const int line = editor ? editor->Core().CaretLine() : 0, col = editor ? editor->Core().CaretCol() : 0;
    const bool ok = check();
    if (window && shell_.ActiveChild() != window)
        shell_.ActivateChild(window);
    if (editor && (editor->Core().CaretLine() != line || editor->Core().CaretCol() != col))
        editor->GotoLineCol(line, col);
    return ok;
}

int32_t TCodeViews::CaretLine() const
{
    if (DasmActive())
        return dasm_->CommandLine();
    if (TSRCForm *w = ActiveSource())
        return w->CommandLine();
    return lastSource_ ? lastSource_->CommandLine() : 1;
}

// ---- navigation ----

int TCodeViews::GetPC(int line, bool exact) const
{
    TSRCForm *w = ActiveSource();
    // Returns -1 without an active source window or a line mapping. With exact false the lookup
    // behaves as ScopePC's does.
    if (!w || !lines_)
        return -1;
    return lines_->AddressOfLine(w->FileName(), line, exact);
}

int TCodeViews::GetNPC(const std::string &file, int line) const
{
    return lines_ ? lines_->AddressOfLine(file, line, true) : -1;
}

int TCodeViews::ScopePC(const std::string &file, int line) const
{
    return lines_ ? lines_->AddressOfLine(file, line, false) : -1;
}

void TCodeViews::GotoPC(int address, int mark)
{
    // Addresses outside 0 to 0xFFFF are ignored, including the -1 that TargetPC gives without
    // control_.
    if (address < 0 || address > 0xFFFF)
        return;
    // The disassembly view follows the address even when a source line is found below; without
    // that window, only the line window is moved.
    if (dasm_)
        dasm_->ShowDasmAt(uint16_t(address), true);
    else
        dasmLines_.ShowAt(uint16_t(address));
    // Only the execution point moves the scope of the locals, and only when debug information is
    // loaded.
    if (mark == MarkExecPoint && DebugInfoLoaded())
        shell_.UpdateLocalsScope(uint16_t(address));
    std::string file;
    int32_t line = 0;
    if (lines_ && lines_->LineOfAddress(uint16_t(address), file, line)) {
        OpenSource(file, line, 1, mark);
        return;
    }
    // Address 0 with no source line opens no disassembly window.
    if (address != 0)
        OpenDasmWindow()->ShowDasmAt(uint16_t(address), true);
}

void TCodeViews::ShowStopByAddress(uint16_t address) { OpenDasmWindow()->ShowDasmAt(address, true); }

bool TCodeViews::ShowDasmWithoutSourceLine(uint16_t address)
{
    std::string file;
    int32_t line = 0;
    // Returns false, and shows nothing, when the address has a source line.
    if (lines_ && lines_->LineOfAddress(address, file, line))
        return false;
    ShowStopByAddress(address);
    return true;
}

std::string TCodeViews::SourceFileAt(uint16_t address) const
{
    std::string file;
    int32_t line = 0;
    if (!lines_ || !lines_->LineOfAddress(address, file, line))
        return {};
    // A name without a folder is taken in ProjectDir. The result is empty when the address has no
    // line or the file is not on disk.
    return FindFileIgnoringCase(HasFolder(file) ? file : (fs::path(ProjectDir) / file).string());
}

bool TCodeViews::OpenSource(const std::string &file, int line, int column, int mark)
{
    std::string name = HasFolder(file) ? file : (fs::path(ProjectDir) / file).string();
    std::string ext = UpperCaseAscii(fs::path(name).extension().string());
    // Files without an extension, and project files, open the disassembly window instead of a
    // source window, and this counts as success.
    if (ext.empty() || ext == ".PRJ") {
        OpenDasmWindow();
        return true;
    }
    const std::string real = FindFileIgnoringCase(name);
    if (real.empty()) {
        Inform("Can not found: " + name);
        return false;
    }
    TSRCForm *w = OpenSourceWindow(real);
    // Line -1 only opens or activates the window.
    if (line == -1)
        return true;
    TOvcTextFileEditor *ed = w->ActiveEditor();
    if (line < 1 || line > ed->Core().GetLineCount())
        return true; // a line outside the text leaves the caret
    ed->GotoLineCol(line, column);
    ed->setFocus();
    if (mark == MarkExecPoint) {
        // Only one execution line is shown: every source window's line is cleared before this one
        // is set.
        for (TSRCForm *s : SourceWindows())
            s->ClearExecLine();
        w->SetExecLine(line);
    } else if (mark == MarkErrorLine) {
        ed->Core().AddErrorMark(line, 1);
    }
    return true;
}

bool TCodeViews::FoundSourceD(uint16_t address, std::string &file, std::string &lineText)
{
    // Both outputs are cleared first, so a false result leaves them empty.
    file.clear();
    lineText.clear();
    int32_t line = 0;
    if (!DebugInfoLoaded() || !lines_->LineOfAddress(address, file, line))
        return false;
    lineText = SourceLineText(file, line);
    return true;
}

std::string TCodeViews::SourceLineText(const std::string &file, int line)
{
    static const char *const exts[] = {".BIN", ".PLM", ".C", ".ASM", ".DCL", ".H", ".INC", ".LST", ".M51", ".M96"};
    const std::string ext = UpperCaseAscii(fs::path(file).extension().string());
    // Only these extensions give text; any other file yields an empty string.
    if (std::find(std::begin(exts), std::end(exts), ext) == std::end(exts))
        return {};
    // An open window's text wins over the file on disk, so unsaved edits show. The name is tried
    // as given, then inside ProjectDir.
    if (TSRCForm *w = FindSourceWindow(file))
        return w->Memo1()->Core().GetLineText(line);
    if (!HasFolder(file))
        if (TSRCForm *w = FindSourceWindow((fs::path(ProjectDir) / file).string()))
            return w->Memo1()->Core().GetLineText(line);
    const std::string real =
        FindFileIgnoringCase(HasFolder(file) ? file : (fs::path(ProjectDir) / file).string());
    if (real.empty())
        return {};
    // What the list shows and no more of the line (a regular file only).
    std::string s;
    ReadFileLine(real, line, 255, s);
    return s;
}

std::string TCodeViews::ShowSourceLineText(const std::string &file, int line)
{
    const std::string name = HasFolder(file) ? file : (fs::path(ProjectDir) / file).string();
    TSRCForm *w = FindSourceWindow(name);
    if (!w) {
        const std::string real = FindFileIgnoringCase(name);
        if (!real.empty())
            w = OpenSourceWindow(real);
    } else {
        shell_.ActivateChild(w);
    }
    if (!w)
        return name + " line " + std::to_string(line);
    return w->ActiveEditor()->Core().GetLineText(line);
}

bool TCodeViews::ShowSourceLine(const std::string &file, int line)
{
    ShowSourceLineText(file, line);
    const std::string name = HasFolder(file) ? file : (fs::path(ProjectDir) / file).string();
    // Success means that a window for the file exists afterwards, whether it was already open or
    // has just been opened.
    return FindSourceWindow(name) != nullptr;
}

// ---- debug commands ----

void TCodeViews::Repaint()
{
    // Marks every source editor and the disassembly view for redraw.
    for (TSRCForm *w : SourceWindows())
        w->InvalidateEditors();
    if (dasm_)
        dasm_->DASMemo()->viewport()->update();
}

void TCodeViews::CalcBreakPointer()
{
    // Each record's address is recomputed with the exact lookup of GetNPC, then all views repaint
    // to show the new marks.
    lists_.CalcBreakPointer([this](const std::string &f, int l) { return GetNPC(f, l); }, DebugInfoLoaded());
    Repaint();
}

void TCodeViews::ClearAllBreakpoints()
{
    lists_.ClearAllBreakpoints();
    // Marks in open editors are cleared too, since the lists no longer hold them.
    for (TSRCForm *w : SourceWindows())
        w->Memo1()->Core().ClearBreakMarks();
    Repaint();
}

void TCodeViews::AddBreakpoint1Click()
{
    if (TSRCForm *w = ActiveSource())
        w->ToggleBreakPoint();
}

void TCodeViews::PlantBreakpoints()
{
    if (!control_)
        return;
    std::vector<TRunBreakpoint> source, dasm;
    // The target gets the lists as they stand now, as address and state pairs with source and
    // disassembly kept apart. Each run, trace and step command calls this first, so changes since
    // the last run take effect.
    for (const TBreakRec &r : lists_.BreakList)
        source.push_back({r.Address, r.State});
    for (const TBreakRec &r : lists_.DasmBreakList)
        dasm.push_back({r.Address, r.State});
    control_->SetBreakpoints(std::move(source), std::move(dasm));
}

bool TCodeViews::RunBusy() const
{
    // Busy only while a run control exists and is not idle.
    return control_ && !control_->IsIdle();
}

bool TCodeViews::DebugStarted() const { return control_ && control_->State().DebugStarted != 0; }

int TCodeViews::TargetPC() const
{
    // Returns -1 without a run control, which GotoPC ignores.
    return control_ ? int(control_->State().TargetPC.load()) : -1;
}

void TCodeViews::RunBtnClick()
{
    if (!control_)
        return;
    PlantBreakpoints();
    control_->RunBtnClick();
}

void TCodeViews::RunBrkBtnClick()
{
    if (!control_)
        return;
    // Of the run commands, only this one adds a trace list entry before planting.
    shell_.TraceListAdd();
    PlantBreakpoints();
    control_->RunBrkBtnClick();
}

void TCodeViews::TraceBtnClick()
{
    if (!control_)
        return;
    PlantBreakpoints();
    control_->TraceBtnClick();
}

void TCodeViews::StepBtnClick()
{
    if (!control_)
        return;
    PlantBreakpoints();
    control_->StepBtnClick();
}

void TCodeViews::RuntoCursor1Click()
{
    if (!control_)
        return;
    PlantBreakpoints();
    control_->RuntoCursor1Click();
}

void TCodeViews::SetPC1Click()
{
    if (control_)
        control_->SetPC1Click();
}

void TCodeViews::ResetBtnClick()
{
    if (control_)
        control_->ResetBtnClick();
}

void TCodeViews::PauseBtnClick()
{
    if (control_)
        control_->PauseBtnClick();
}

void TCodeViews::GotoPC1Click()
{
    // Goes to the target's PC as the execution point, then redraws the disassembly view.
    GotoPC(TargetPC(), MarkExecPoint);
    if (dasm_)
        dasm_->DASMemo()->viewport()->update();
}

void TCodeViews::ShowExecutionPoint(uint16_t pc)
{
    // Every execution line is cleared first; GotoPC clears them again only when it finds a source
    // line.
    for (TSRCForm *s : SourceWindows())
        s->ClearExecLine();
    GotoPC(pc, MarkExecPoint);
    if (dasm_)
        dasm_->DASMemo()->viewport()->update();
}

// Without a run control, nothing stops a run command.
bool TCodeViews::CheckDebug() { return !control_ || control_->CheckDebugInPlace(); }

void TCodeViews::RunToAddress(uint16_t address)
{
    if (!control_)
        return;
    PlantBreakpoints();
    control_->RunTo(address);
}

void TCodeViews::SetPCTo(uint16_t address)
{
    if (control_)
        control_->SetPC1Click();
}

void TCodeViews::SaveSource(const std::string &file)
{
    // Saves only a file shown in a window, and the shell does the saving.
    if (TSRCForm *w = FindSourceWindow(file))
        shell_.SaveSource(*w);
}

void TCodeViews::Inform(const std::string &text) { shell_.Inform(text); }

// The main window's part of a close (the NONAME number, the recent files,
// the host tab) runs when the window is destroyed, whichever way it goes.
void TCodeViews::SourceClosed(const std::string &) {}

} // namespace orlo
