#include "ide/forms/MainSource.h"
#include "ide/forms/KeyDispatch.h"
#include "common/MessageNumbers.h"
#include "ide/forms/FindReplace.h"
#include "common/forms/Guarded.h"

#include "common/Helpers.h"
#include "common/Platform.h"
#include "mcs51/MemoryImages.h"
#include "common/Messages.h"
#include "common/Prompt.h"
#include "debuginfo/expr/Evaluator.h"
#include "debuginfo/expr/WatchTree.h"
#include "debuginfo/forms/WatchWindow.h"
#include "debuginfo/regdefs/RegisterDefs.h"
#include "ide/forms/MainForm.h"
#include "sim51/TargetModel.h"
#include "toolchain/disasm/DisasmExport.h"
#include "toolchain/disasm/OperandHints.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QShortcut>
#include <QTimer>

#include <algorithm>
#include <filesystem>

namespace orlo {

// The line tables of the current build: the built-in assembler's after its
// build, else the loaded debug information's (files in the project folder).
class TMainCodeViews::TLines : public ISourceLines {
public:
    explicit TLines(TMANForm &form) : form_(form) {}
    bool Loaded() const override { return form_.Debug.State().DebugInfoLoaded != 0; }
    int32_t AddressOfLine(const std::string &file, int32_t line, bool exact) const override
    {
        if (!Loaded() || line < 1)
            return -1;
        if (Builtin()) {
            const uint32_t a = form_.Assembler.AsmLineToAddr(file, uint32_t(line), exact);
            return a > 0xFFFF ? -1 : int32_t(a);
        }
        return Info().AddressOfLine(file, line, exact);
    }
    bool LineOfAddress(uint16_t address, std::string &file, int32_t &line) const override
    {
        if (!Loaded())
            return false;
        if (Builtin()) {
            uint8_t fileNo = 0;
            uint32_t l = 0xFFFF;
            form_.Assembler.AsmAddrToLine(address, fileNo, l);
            if (l == 0xFFFF || l == 0xFFFFFFFFu || fileNo == 0 || fileNo >= form_.Assembler.AsmSourceFiles.size())
                return false;
            file = form_.Assembler.AsmSourceFiles[fileNo].FileName;
            line = int32_t(l);
            return true;
        }
        return Info().LineOfAddress(address, file, line);
    }

private:
    bool Builtin() const { return form_.Debug.Control()->BuiltinAsmBuild(); }
    const ISourceLines &Info() const
    {
        if (!info_ || dir_ != form_.Project.ProjectDir) {
            dir_ = form_.Project.ProjectDir;
            TMANForm &f = form_;
            info_ = DebugInfoSourceLines(f.DebugInfo, dir_,
                                         [&f](const std::string &name) { return int(f.Project.FindModuleLanguage(name)); });
        }
        return *info_;
    }
    TMANForm &form_;
    mutable std::string dir_;
    mutable std::unique_ptr<ISourceLines> info_;
};

TMainCodeViews::TMainCodeViews(TMANForm &form)
    : QObject(&form), form_(form), lines_(std::make_unique<TLines>(form)),
      views_(std::make_unique<TCodeViews>(*this, [&form](uint16_t a) { return form.Debug.Images().CodeImage[a]; }))
{
    views_->SetSourceLines(lines_.get());
    // The status panels show the active source window's state, and nothing
    // once no source window is active (closed, another project).
    connect(form.MDIHost, &QMdiArea::subWindowActivated, this, Guard([this] {
        if (TSRCForm *s = ActiveSource())
            s->ShowStatus();
        else
            for (int i = 0; i < 5; ++i)
                SetStatusPanel(i, {});
    }));
    // The list windows live in their docks.
    form.SetViewWidget(TagBreakpoints, views_->BreakListWindow());
    form.SetViewWidget(TagBookmarks, views_->BookListWindow());
    form.SetViewRefresh(TagWatch, [this] { RefreshWatch(); });
    // Run > Add to watch is hidden: its key, a shortcut of the main window,
    // works. Edit watch reads as in the source popup, so that each caption
    // has one key in every menu: Add to watch Ctrl+F7, Edit watch Ctrl+F5.
    auto *key = new QShortcut(KeyOfItem("AddWatch1"), &form);
    connect(key, &QShortcut::activated, this, Guard([this] {
        // As its menu item: not during a run.
        if (form_.TargetIdle())
            AddWatch1Click();
    }));
    if (QMenu *run = form.findChild<QMenu *>("Run1"))
        connect(run, &QMenu::aboutToShow, this, Guard([this] {
            if (QAction *a = form_.ActionOf("AddWatch1"))
                a->setText(QString::fromStdString(GetMessageText(MsgAddToWatch, form_.Chinese()) + "..."));
        }));
    ownDefs_ = std::make_unique<TRegisterDefState>();
    defs_ = ownDefs_.get();
    // A new session may take the old one's address: the change is told.
    form.Debug.SessionChanged = [this, before = form.Debug.SessionChanged] {
        if (before)
            before();
        session_ = nullptr;
        FollowSession();
    };
    FollowSession();
}

TMainCodeViews::~TMainCodeViews()
{
    // The windows go before the lists and the watch tree they show.
    views_.reset();
    if (watch_) {
        form_.DebugInfo.ClearWatchTree = nullptr;
        form_.DebugInfo.AddSymbolTreeItem = nullptr;
        form_.DebugInfo.RebuildWatchTree = nullptr;
    }
}

TCodeViews &TMainCodeViews::Views()
{
    FollowSession();
    views_->ProjectDir = form_.Project.ProjectDir;
    return *views_;
}

void TMainCodeViews::SetRegisterDefs(const TRegisterDefState *defs)
{
    defs_ = defs ? defs : ownDefs_.get();
    // The disassembly window names registers and bits as File > Disassemble
    // does: the chip's names while the dialog's "Use Orlo's predefine" box
    // is checked.
    if (form_.disasmSettings_)
        UseRegisterNames(views_->Disassembler(), *defs_, form_.disasmSettings_->UseOrloDef);
    session_ = nullptr; // the evaluator is made again over the new definitions
    FollowSession();
}

void TMainCodeViews::FollowSession()
{
    const TSessionOperations &s = form_.Debug.Session();
    views_->SetControl(form_.Debug.Control());
    if (&s == session_)
        return;
    session_ = &s;
    // The tree and its window refer to the evaluator, which refers to the
    // session's target model: all three are made again.
    auto eval = std::make_unique<TExpressionEvaluator>(form_.DebugInfo, *defs_, form_.Debug.TargetMemory().Model);
    auto tree = std::make_unique<TWatchTree>(*eval);
    tree->Project = &form_.Project;
    tree->Lock = [this] { form_.Debug.LinkLock().lock(); };
    tree->Unlock = [this] { form_.Debug.LinkLock().unlock(); };
    tree->Attach(form_.DebugInfo);
    auto *watch = new TWatchForm(*tree);
    watch->setObjectName("WatchWindow");
    watch->setTitleBarWidget(new QWidget(watch)); // the dock around it has the caption
    watch->Chinese = form_.Chinese();
    connect(watch, &TWatchForm::OpenSource, this,
            Guard([this](const QString &name) { form_.OpenSource(name.toStdString(), -1, 1, -1); }));
    connect(watch, &TWatchForm::GotoAddress, this, Guard([this](quint16 a) { Views().GotoPC(a, -1); }));
    connect(watch, &TWatchForm::TargetWritten, this, Guard([this] { form_.RefreshAllViews(); }));
    form_.SetViewWidget(TagWatch, watch);
    delete watch_; // its model refers to the old tree
    watch_ = watch;
    tree_ = std::move(tree);
    eval_ = std::move(eval);
    if (form_.DebugInfo.ScopeRoot)
        tree_->RebuildWatchTree();
    watch_->TreeChanged();
}

void TMainCodeViews::RefreshWatch()
{
    FollowSession();
    eval_->TargetPC = form_.Debug.State().TargetPC;
    eval_->Chinese = form_.Chinese();
    watch_->Chinese = form_.Chinese();
    watch_->UpdateTree();
}

void TMainCodeViews::SetCaptions()
{
    if (eval_)
        eval_->Chinese = form_.Chinese();
    if (watch_) {
        watch_->Chinese = form_.Chinese();
        // The lines' texts again, read from the target only while it is
        // stopped (a run's worker owns its memory).
        if (!form_.Debug.Control() || form_.Debug.Control()->IsIdle())
            watch_->UpdateTree();
    }
    views_->BreakListWindow()->RefreshList();
    views_->BookListWindow()->RefreshList();
    for (QMdiSubWindow *w : form_.MDIHost->subWindowList())
        if (SourceOf(w))
            w->setWindowTitle(FrameTitle(w->widget()));
    if (TSRCForm *s = ActiveSource())
        s->ShowStatus();
}

TSRCForm *TMainCodeViews::SourceOf(QMdiSubWindow *w)
{
    return w ? qobject_cast<TSRCForm *>(w->widget()) : nullptr;
}

QString TMainCodeViews::FrameTitle(const QWidget *child) const
{
    // A window that could not read its file holds none of its text and is
    // read-only.
    const auto *s = dynamic_cast<const TSRCForm *>(child);
    if (!s || s->UnreadReason().empty())
        return child->windowTitle();
    return child->windowTitle() + " [" + QString::fromStdString(GetMessageText(MsgReadOnly, form_.Chinese())) + "]";
}

TSRCForm *TMainCodeViews::ActiveSource() const { return SourceOf(form_.MDIHost->currentSubWindow()); }

QMdiSubWindow *TMainCodeViews::SubWindowOf(QWidget *child) const
{
    for (QMdiSubWindow *w : form_.MDIHost->subWindowList())
        if (w->widget() == child)
            return w;
    return nullptr;
}

void TMainCodeViews::ApplyEditorOptions()
{
    ApplyEditorColours(EditorOptions.EditorColors, EditorOptions.SyntaxColors);
    form_.common_.EditorColors = EditorOptions.EditorColors;
    form_.common_.SyntaxColors = EditorOptions.SyntaxColors;
    auto apply = [this](TOvcCustomEditor *e, bool source) {
        if (!e)
            return;
        e->SetColours(EditorOptions.EditorColors);
        e->SetEditorFont(EditorOptions.EditorFont);
        if (source) {
            e->SetTabSize(form_.Project.EditorTabSize);
            e->Core().MakeBackup = form_.Project.BackupOnSave;
        }
        e->viewport()->update();
    };
    for (TSRCForm *s : views_->SourceWindows())
        for (TOvcCustomEditor *e : {s->Memo1(), s->SplitEditorA(), s->SplitEditorB()})
            apply(e, true);
    if (TDASMForm *d = views_->DasmWindow())
        apply(d->DASMemo(), false);
}

void TMainCodeViews::FromLayout(const TLayoutData &d)
{
    EditorOptions.ColorScheme = uint8_t(d.ColorScheme < 4 ? d.ColorScheme : 0);
    EditorOptions.EditorFont = uint8_t(d.EditorFont ? 1 : 0);
    // A table of zeros (a file from before the colours were kept) is none.
    const bool none = std::all_of(d.Colours[0].begin(), d.Colours[0].end(), [](uint32_t c) { return c == 0; });
    EditorOptions.EditorColors = none ? DefaultsColourScheme : d.Colours[0];
    EditorOptions.EditorColorsEdit = none ? DefaultsColourScheme : d.Colours[1];
    EditorOptions.EditorColorsBackup = none ? DefaultsColourScheme : d.Colours[2];
    ApplyEditorOptions();
}

void TMainCodeViews::ToLayout(TLayoutData &d) const
{
    d.ColorScheme = EditorOptions.ColorScheme;
    d.EditorFont = EditorOptions.EditorFont;
    d.Colours = {EditorOptions.EditorColors, EditorOptions.EditorColorsEdit, EditorOptions.EditorColorsBackup};
}

void TMainCodeViews::ColorSetClick()
{
    const TEditorColours colours = EditorOptions.EditorColors;
    const uint8_t scheme = EditorOptions.ColorScheme, font = EditorOptions.EditorFont;
    TColor dialog(EditorOptions, form_.Project, form_.Chinese(), &form_);
    dialog.Applied = [this] { ApplyEditorOptions(); };
    if (!ExecuteEditorOptions(dialog)) {
        EditorOptions.EditorColors = colours;
        EditorOptions.ColorScheme = scheme;
        EditorOptions.EditorFont = font;
    } else {
        form_.Debug.Session().RequestRefresh(RefreshStopped);
    }
    ApplyEditorOptions();
    form_.Project.ProjectModified = true;
}

std::string TMainCodeViews::CaretExprUpper() const
{
    TSRCForm *s = ActiveSource();
    std::string e = s ? s->CaretExpr() : std::string();
    for (auto &c : e)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return e;
}

void TMainCodeViews::AddWatch1Click()
{
    const std::string e = CaretExprUpper();
    form_.OpenSubForm(TagWatch);
    if (e.empty())
        watch_->PAddtoWatch();
    else
        watch_->AddToWatch(QString::fromStdString(e.substr(0, WatchExpressionCapacity)));
}

void TMainCodeViews::AddWatchItem(const TWatchItem &item)
{
    FollowSession();
    watch_->SelectNode(tree_->AddUserWatch(item));
    watch_->UpdateTree();
}

void TMainCodeViews::SymbolTreeChanged()
{
    FollowSession();
    if (watch_)
        watch_->TreeChanged();
}

bool TMainCodeViews::WatchActive() const
{
    const QWidget *focus = QApplication::focusWidget();
    return watch_ && watch_->isVisible() && focus && (focus == watch_ || watch_->isAncestorOf(focus));
}

void TMainCodeViews::EditWatch1Click()
{
    // In the watch window the command edits its selected line, as the
    // window's own popup does.
    if (WatchActive() && watch_->SelectedNode()) {
        watch_->PEditWatch();
        return;
    }
    form_.OpenSubForm(TagWatch);
    watch_->InspectF->OpenWatchDialog(nullptr, QString::fromStdString(CaretExprUpper()), true);
}

void TMainCodeViews::ClearExecLines()
{
    for (TSRCForm *s : views_->SourceWindows())
        s->ClearExecLine();
}

void TMainCodeViews::ClearEditorMarks()
{
    for (TSRCForm *s : views_->SourceWindows()) {
        s->ActiveEditor()->Core().ClearErrorMarks();
        s->ClearExecLine();
    }
}

void TMainCodeViews::ClearWatchTree()
{
    if (!tree_)
        return;
    tree_->ClearWatchTree();
    if (watch_)
        watch_->TreeChanged();
}

void TMainCodeViews::ShowExecutionPoint(uint16_t pc)
{
    // A stop in a source that no longer matches the loaded debug
    // information is shown by address: its line would be another line.
    if (const std::string name = form_.build_->OmfSession() ? Views().SourceFileAt(pc) : std::string(); !name.empty()) {
        const TSRCForm *open = nullptr;
        for (TSRCForm *s : views_->SourceWindows())
            if (s->FileName() == name)
                open = s;
        if (form_.build_->SourceMismatch(name, open && open->Modified())) {
            ClearExecLines();
            Views().ShowStopByAddress(pc);
            if (TDASMForm *d = views_->DasmWindow())
                d->DASMemo()->viewport()->update();
            return;
        }
    }
    Views().ShowExecutionPoint(pc);
}

void TMainCodeViews::CalcBreakPointer()
{
    Views().CalcBreakPointer();
    if (form_.Debug.Control()->IsIdle())
        views_->PlantBreakpoints();
}

void TMainCodeViews::MainCommand(const std::string &name)
{
    // The popups' items run the commands whatever state the menu items
    // were left in when their menu last opened.
    const std::pair<const char *, void (TMANForm::*)()> commands[] = {
        {"Find1", &TMANForm::Find1Click},           {"Replace1", &TMANForm::Replace1Click},
        {"FindNext1", &TMANForm::FindNext1Click},   {"GotoLine1", &TMANForm::GotoLine1Click},
        {"GotoAddress1", &TMANForm::GotoAddress1Click},
    };
    for (const auto &[n, f] : commands)
        if (name == n) {
            (form_.*f)();
            return;
        }
    if (name == "AddWatch1")
        AddWatch1Click();
    else if (name == "EditWatch1")
        EditWatch1Click();
}

bool TMainCodeViews::FindTextSet() const
{
    return form_.FindDialog && !form_.FindDialog->FindText->text().isEmpty();
}

// ---- ICodeViewShell ----

bool TMainCodeViews::Chinese() const { return form_.Chinese(); }

void TMainCodeViews::AddChild(QWidget *child, int tag)
{
    // A file of the project's that lies outside its folder, which the user
    // chose not to edit there, opens read-only, with a note that says where
    // it lies.
    if (auto *s = dynamic_cast<TSRCForm *>(child); s && tag == TSRCForm::Tag)
        if (const std::string note = form_.OutsideReadOnlyNote(s->FileName()); !note.empty()) {
            s->HoldReadOnly(note);
            form_.Messages.AddMessageGroup(MsgKindWarning, MsgLinkNone, "", note, MsgOutsideOpenedReadOnly);
            form_.Messages.CloseMessageGroup(true);
        }
    auto *w = new QMdiSubWindow;
    w->setWidget(child);
    w->setProperty("Tag", tag);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowTitle(FrameTitle(child));
    connect(child, &QWidget::windowTitleChanged, w, [this, w, child] { w->setWindowTitle(FrameTitle(child)); });
    // The window closes with its content (the source window's close query).
    connect(
        child, &QObject::destroyed, this,
        [frame = QPointer<QMdiSubWindow>(w)] {
            if (frame)
                frame->deleteLater();
        },
        Qt::QueuedConnection);
    form_.MDIHost->addSubWindow(w);
    if (tag == TDASMForm::Tag) {
        // Its tab reads "Disassembly"; it has no file.
        form_.ChildInfos.push_back({w, TFileStamp{}, "Disassembly", TFileStamp{}});
        TMANForm &f = form_;
        connect(w, &QObject::destroyed, this, Guard([&f, w] {
            std::erase_if(f.ChildInfos, [w](const TMDIChildInfo &c) { return c.Handle == w; });
        }));
    } else if (tag == TSRCForm::Tag) {
        const std::string name = static_cast<TSRCForm *>(child)->FileName();
        form_.MRUFiles.Remove(name);
        form_.ChildInfos.push_back({w, FileStampOf(name), name, TFileStamp{}});
        TMANForm &f = form_;
        connect(w, &QObject::destroyed, this, Guard([&f, w, name] {
            std::erase_if(f.ChildInfos, [w](const TMDIChildInfo &c) { return c.Handle == w; });
            // A window on no file (its file missing when it opened, an
            // untitled one) leaves no entry.
            if (!f.closing_ && IsRegularFile(name))
                f.MRUFileAdd(name);
        }));
    }
    ApplyEditorOptions();
    if (form_.ChildMaximized) {
        w->showMaximized();
    } else {
        w->show();
        // The area places a window wider than itself centred, its left
        // part (where the lines start) hidden under the left panel: it
        // opens at the area's left and top edges instead.
        const QPoint p = w->pos();
        if (p.x() < 0 || p.y() < 0)
            w->move(std::max(p.x(), 0), std::max(p.y(), 0));
    }
}

void TMainCodeViews::ActivateChild(QWidget *child)
{
    if (QMdiSubWindow *w = SubWindowOf(child)) {
        if (w->isMinimized())
            w->showNormal();
        form_.MDIHost->setActiveSubWindow(w);
    }
}

QWidget *TMainCodeViews::ActiveChild() const
{
    QMdiSubWindow *w = form_.MDIHost->currentSubWindow();
    return w ? w->widget() : nullptr;
}

void TMainCodeViews::SetStatusPanel(int panel, const std::string &text)
{
    if (panel < 0 || panel > 4)
        return;
    status_[panel] = text;
    // Position, modified and mode in the main status bar's last panel.
    std::string s = status_[0];
    for (int i : {1, 2, 3})
        if (!status_[i].empty())
            s += "  " + status_[i];
    if (QLabel *l = form_.Panels[7]) {
        l->setText(QString::fromStdString(s));
        // The panel keeps room for its whole text (a window too narrow for
        // it takes it from the elapsed time's panel's stretch).
        form_.KeepStatusRoom(7, l->text());
    }
}

namespace {

// The operand hints' reads: the session's cached target model.
class TModelReads : public ITargetReads {
public:
    explicit TModelReads(TTargetModel &m) : m_(m) {}
    uint8_t ReadCode(uint16_t a) override { return m_.ReadCode(a); }
    uint8_t ReadData(uint8_t a) override { return m_.ReadData(a); }
    uint8_t ReadIData(uint8_t a) override { return m_.ReadIData(a); }
    uint8_t ReadXData(uint16_t a) override { return m_.ReadXData(a); }
    bool ReadBit(uint8_t a) override { return m_.ReadSfrBit(a) != 0; }
    bool ValueChanged() const override { return m_.ValueChanged != 0; }
    void ClearValueChanged() override { m_.ValueChanged = 0; }

private:
    TTargetModel &m_;
};

} // namespace

std::string TMainCodeViews::OperandHint(uint16_t address)
{
    FollowSession();
    if (!form_.Debug.Control()->IsIdle())
        return {};
    // The reads may go through the link.
    std::lock_guard<std::recursive_mutex> lock(form_.Debug.LinkLock());
    TModelReads reads(form_.Debug.TargetMemory().Model);
    const TOperandHint h = OperandValueHint(views_->Disassembler(), reads,
                                            form_.Project.ProjectSettings.DisplayFormat, form_.Chinese(), address);
    hintChanged_ = h.Changed;
    return h.Text;
}

void TMainCodeViews::Inform(const std::string &text)
{
    if (form_.Run && form_.Run->Refreshing())
        QTimer::singleShot(0, this, [text] { Prompt().Message(PromptKind::Information, "", text, BtnOk); });
    else
        Prompt().Message(PromptKind::Information, "", text, BtnOk);
}

void TMainCodeViews::BreakpointsDropped(const std::string &file, const std::vector<int> &lines)
{
    std::string list;
    for (int line : lines)
        list += (list.empty() ? "" : ", ") + std::to_string(line);
    form_.Messages.AddMessageGroup(MsgKindWarning, MsgLinkFile, file,
                                   FillMessageText(form_.Text(MsgBreakpointsDropped), list), MsgBreakpointsDropped);
    form_.Messages.CloseMessageGroup(true);
}

void TMainCodeViews::UpdateButtons() { form_.UpdateButtons(); }

bool TMainCodeViews::FormKeyDown(int key, int modifiers)
{
    // The main window's key table, else the shortcut of its menu commands.
    if (form_.FormKeyDown(key, Qt::KeyboardModifiers(modifiers)))
        return true;
    const QKeySequence seq(QKeyCombination(Qt::KeyboardModifiers(modifiers & ~Qt::KeypadModifier), Qt::Key(key)));
    for (QAction *a : form_.findChildren<QAction *>())
        if (a->isEnabled() && a->shortcut() == seq) {
            a->trigger();
            return true;
        }
    return false;
}

void TMainCodeViews::SaveSource(TSRCForm &window)
{
    // The main window's save: the untitled and read-only cases, the check
    // for a file changed outside, the window's file stamp.
    const auto children = form_.MDIHost->subWindowList();
    for (int i = 0; i < children.size(); ++i)
        if (SourceOf(children[i]) == &window) {
            form_.SaveSource(i);
            return;
        }
}

void TMainCodeViews::TraceListAdd() { form_.TraceListAdd(); }

void TMainCodeViews::SourceEdited()
{
    // A program loaded with Load OMF was built outside: no build follows an
    // edit (nor a save for one); the stops show where its lines no longer
    // match.
    if (form_.build_->OmfSession())
        return;
    // Loading a file is no edit.
    for (TSRCForm *s : views_->SourceWindows())
        if (s->Modified()) {
            form_.Debug.Session().SourceEdited();
            return;
        }
}

void TMainCodeViews::UpdateLocalsScope(uint16_t address)
{
    if (!tree_ || !form_.DebugInfo.ScopeRoot)
        return;
    TScopeNode *module = nullptr;
    int32_t line = -1;
    TScopeNode *start = nullptr;
    if (form_.Debug.Control()->BuiltinAsmBuild()) {
        start = form_.DebugInfo.ScopeRoot;
    } else {
        FindLineOfAddress(form_.DebugInfo, address, module, line);
        start = module;
    }
    const TScopeNode *scope = start ? ScopeOfAddress(form_.DebugInfo, start, address) : nullptr;
    tree_->SetLocalScope(scope == form_.DebugInfo.ScopeRoot ? nullptr : scope);
    watch_->TreeChanged();
}

std::optional<std::string> TMainCodeViews::ValueHint(const std::string &expr, int codeAddress)
{
    FollowSession();
    // The evaluation may read the target through the link.
    std::lock_guard<std::recursive_mutex> lock(form_.Debug.LinkLock());
    TExpressionEvaluator &e = *eval_;
    const uint16_t saved = e.TargetPC;
    // The scope of the line's code for its local names.
    e.TargetPC = uint16_t(codeAddress < 0 ? 0xFFFF : codeAddress);
    e.Chinese = form_.Chinese();
    TWatchItem item;
    item.Kind = WatchKindVariable;
    item.Expression = expr.substr(0, WatchExpressionCapacity);
    item.RepeatCount = 1;
    item.Format = form_.Project.ProjectSettings.DisplayFormat;
    item.Default = 1;
    item.Language = 1;
    std::string text;
    uint8_t changed = 0;
    e.EvaluateWatchItem(text, 255, item, changed);
    hintChanged_ = changed != 0;
    const bool refused = item.Error && e.ExprErrorCode != 311;
    e.TargetPC = saved;
    if (refused || text.empty())
        return std::nullopt;
    return text;
}

} // namespace orlo

// ---- the main window's commands and run-host answers over the code views ----

namespace orlo {

TBreakLists &TMANForm::Lists() { return Code->Lists(); }

void TMANForm::RunBrkBtnClick() { Code->Views().RunBrkBtnClick(); }

void TMANForm::SetPC1Click()
{
    Code->Views().SetPC1Click();
    PostWake();
}

void TMANForm::GotoPC1Click() { Code->Views().GotoPC1Click(); }

void TMANForm::ClearAllBreakpoints()
{
    Code->Views().ClearAllBreakpoints();
    if (Debug.Control()->IsIdle())
        Code->Views().PlantBreakpoints();
}

bool TMANForm::DasmActive() const { return Code && Code->Views().DasmActive(); }

int32_t TMANForm::CaretLine() const { return Code ? Code->Views().CaretLine() : 0; }

int32_t TMANForm::GetPC(int32_t Line, bool Exact) { return Code->Views().GetPC(Line, Exact); }

bool TMANForm::LineOfAddress(uint16_t Address, std::string &File, int32_t &Line) const
{
    if (!Code || !Code->LineOfAddress(Address, File, Line))
        return false;
    // The name as the file has it on disk (the debug information may give
    // it in other case).
    const std::filesystem::path path(File);
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(Project.ProjectDir);
    File = FindFileIgnoringCase(dir, path.filename().string()).filename().string();
    return true;
}

bool TMainCodeViews::LineOfAddress(uint16_t address, std::string &file, int32_t &line) const
{
    return lines_->LineOfAddress(address, file, line);
}

int32_t TMANForm::DasmLineToAddr(int32_t Line) { return Code->Views().DasmLineToAddr(Line); }

bool TMANForm::KeepingActiveWindow(const std::function<bool()> &check)
{
    if (!Code)
        return check();
    return Code->Views().KeepingActiveWindow([&] {
        const bool ok = check();
        // The stop of a rebuild's reset is shown now, before the window
        // comes back, and not over it once the next request runs.
        if (Debug.Control() && Debug.Control()->IsIdle())
            applyPendingRefresh();
        return ok;
    });
}

void TMANForm::ResetDasmWindow()
{
    Code->Views().ResetDasmWindow();
    if (TDASMForm *d = Code->Views().DasmWindow())
        d->DASMemo()->viewport()->update();
}

} // namespace orlo
