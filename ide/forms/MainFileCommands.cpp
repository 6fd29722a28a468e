// The main window's File, Edit and Search commands: open, new (untitled
// windows numbered NONAME1..255), save, save as, save all, the editor's
// undo/redo/clipboard commands, find, replace, find next, goto line, goto
// address and find in files. They act on the active source window (tag 17).
#include "common/MessageNumbers.h"
#include "ide/forms/FindReplace.h"
#include "common/forms/Guarded.h"
#include "ide/forms/IdeViews.h"
#include "ide/forms/MainForm.h"
#include "ide/forms/MessageForm.h"
#include "ide/forms/MainSource.h"
#include "editor/forms/SourceWindow.h"
#include "builder/BuildOutputs.h"
#include "builder/FindInFiles.h"
#include "views/forms/BlockDialogs.h"
#include "builder/forms/FindTF.h"

#include "common/AtomicFile.h"
#include "common/Helpers.h"
#include "common/PodHelpers.h"
#include "common/Platform.h"
#include "common/Prompt.h"
#include "common/forms/Gauge.h"
#include "common/forms/QtText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>

#include <filesystem>

namespace fs = std::filesystem;

namespace orlo {

namespace {

std::string NameWithoutFolder(const std::string &path) { return fs::path(path).filename().string(); }

// The number n of a window named "NONAME" + n (1..255), else 0.
int NonameOf(const std::string &name)
{
    const std::string base = NameWithoutFolder(name);
    if (base.size() < 7 || base.size() > 9 || !SameTextIgnoringCase(base.substr(0, 6), "NONAME"))
        return 0;
    int n = 0;
    for (char c : base.substr(6)) {
        if (c < '0' || c > '9')
            return 0;
        n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= 255 ? n : 0;
}

bool IsUntitled(const std::string &name) { return SameTextIgnoringCase(NameWithoutFolder(name).substr(0, 6), "NONAME"); }

// The window's caption and its main editor's file follow a new name; the
// syntax language follows the extension.
void Rename(TSRCForm *w, const std::string &name)
{
    w->Memo1()->SetFileName(name);
    w->setWindowTitle(Q(name));
    w->Memo1()->SetLanguage(LanguageOfExtension(fs::path(name).extension().string()));
}

} // namespace

// ---------------------------------------------------------------------------
// Menus

void TMANForm::FileMenuStates(QMenu *file)
{
    // Save as names the active source window's file: without one it is off.
    QAction *saveAs = ActionOf("SaveFileas1");
    connect(file, &QMenu::aboutToShow, saveAs, Guard([this, saveAs] { saveAs->setEnabled(ActiveSource() != nullptr); }));
    // A load replaces the code the running target executes.
    QAction *load = ActionOf("LoadOBJas1");
    connect(file, &QMenu::aboutToShow, load, Guard([this, load] {
        load->setEnabled(!Debug.Control() || Debug.Control()->IsIdle());
    }));
}

namespace {

bool HasText(const TEditorCore &core) { return core.GetLineCount() > 1 || !core.GetLineText(1).empty(); }

} // namespace

bool ClipboardHasText()
{
    const QMimeData *m = QGuiApplication::clipboard()->mimeData();
    return m && m->hasText() && !m->text().isEmpty();
}

void TMANForm::CreateEditCommands()
{
    connect(findChild<QMenu *>("Edit1"), &QMenu::aboutToShow, this, Guard([this] {
        TSRCForm *s = ActiveSource();
        const TEditorCore *core = s ? &s->ActiveEditor()->Core() : nullptr;
        ActionOf("Undo1")->setEnabled(core && core->CanUndo());
        ActionOf("Redo1")->setEnabled(core && core->CanRedo());
        ActionOf("Cut1")->setEnabled(core && core->HasSelection());
        ActionOf("Copy1")->setEnabled(core && core->HasSelection());
        ActionOf("Paste1")->setEnabled(core && ClipboardHasText());
        ActionOf("Selectall1")->setEnabled(core && HasText(*core));
    }));
    // The Cut, Copy and Paste buttons follow the clipboard as well.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, Guard([this] {
        if (!closing_)
            UpdateButtons();
    }));

    connect(findChild<QMenu *>("Search1"), &QMenu::aboutToShow, this, Guard([this] {
        TSRCForm *s = ActiveSource();
        const bool text = s && HasText(s->ActiveEditor()->Core());
        for (const char *name : {"Find1", "Replace1", "GotoLine1"})
            ActionOf(name)->setEnabled(text);
        ActionOf("FindNext1")->setEnabled(text && FindDialog && !FindDialog->FindText->text().isEmpty());
    }));
}

// ---------------------------------------------------------------------------
// File

namespace {
std::string SourceFilter(const std::string &mapExt)
{
    return "*.PLM; *.C; *.ASM|*.PLM;*.C;*.ASM|*.H; *.DCL; *.INC|*.H;*.DCL;*.INC|*.LST;*" + mapExt + "|*.LST;*" +
           mapExt + "|*.*|*.*";
}
} // namespace

void TMANForm::OpenFile1Click()
{
    FileDialogRequest r;
    r.title = Text(MsgOpenFile);
    r.filter = SourceFilter(".M51");
    r.initialDir = Project.ProjectDir;
    r.anyName = true;
    const auto chosen = Prompt().File(r);
    if (!chosen)
        return;
    const std::string name = *chosen;
    std::error_code ec;
    if (name.empty() || !fs::exists(name, ec)) {
        NewFileName = name;
        New1Click();
        return;
    }
    // An existing file that cannot be read is an error, not an empty window;
    // so is what is no regular file (a FIFO, a device), told why and never
    // waited on.
    std::vector<uint8_t> none;
    std::string why;
    if (!ReadFilePrefix(name, none, 0, &why)) {
        Prompt().Message(PromptKind::Information, "", Text(MsgFileReadError) + WithFileName(name, why), BtnOk);
        return;
    }
    OpenFileName = name;
    OpenSubForm(TagSource);
}

void TMANForm::New1Click()
{
    std::string name = NewFileName;
    int number = 0;
    if (name.empty()) {
        for (int n = 1; n <= 255 && !number; ++n)
            if (!NonameNumbers.test(size_t(n)))
                number = n;
        NonameNumbers.set(size_t(number));
        name = "NONAME" + std::to_string(number);
    }
    OpenFileName = name;
    if (FindSource(name)) {
        OpenSubForm(TagSource);
        OpenFileName.clear();
        NewFileName.clear();
        return;
    }
    OpenSubForm(TagSource);
    OpenFileName.clear();
    NewFileName.clear();
    TSRCForm *w = ActiveSource();
    if (!w)
        return;
    // An untitled window starts empty whatever a file of its name holds.
    w->Memo1()->Clear();
    w->SetModified(false);
    Rename(w, name);
    for (TMDIChildInfo &c : ChildInfos)
        if (c.Handle == MDIHost->activeSubWindow())
            c.FileName = name;
    connect(w, &QObject::destroyed, this, Guard([this, number, name] {
        if (number && !FindSource("NONAME" + std::to_string(number)))
            NonameNumbers.reset(size_t(number));
        if (IsUntitled(name))
            MRUFiles.Remove(name);
    }));
}

void TMANForm::UpdateChildAge(QMdiSubWindow *window, const std::string &fileName)
{
    for (TMDIChildInfo &c : ChildInfos)
        if (c.Handle == window && c.FileName == fileName) {
            c.FileAge = FileStampOf(fileName);
            return;
        }
}

void TMANForm::SaveFile1Click()
{
    const auto children = MDIHost->subWindowList();
    const int index = int(children.indexOf(MDIHost->activeSubWindow()));
    if (index >= 0 && TMainCodeViews::SourceOf(children[index]))
        SaveSource(index);
}

bool TMANForm::CannotBeWritten(const std::string &file)
{
    return IsReadOnlyFile(ResolveLinks(file)) || IsInReadOnlyFolder(file);
}

bool TMANForm::OfferSaveAsForUnread(TSRCForm *w)
{
    if (w->UnreadReason().empty())
        return false;
    // The window holds none of its file's text (it could not be read): it
    // is never written over that file; the user learns why and may keep the
    // window's text under another name.
    return Prompt().Message(PromptKind::Warning, "",
                            FillMessageText(Text(MsgUnreadFileNotWritten), w->FileName()) + w->UnreadReason(),
                            BtnYes | BtnNo) == BtnYes;
}

bool TMANForm::OfferSaveAsForReadOnly(const std::string &file)
{
    // A read-only file is never written over, and a file in a folder where
    // nothing can be created cannot be saved there; the user may pick
    // another name.
    if (IsReadOnlyFile(ResolveLinks(file)))
        return Prompt().Message(PromptKind::Warning, "", FillMessageText(Text(MsgReadOnlyNotWritten), file), BtnYes | BtnNo) ==
               BtnYes;
    if (IsInReadOnlyFolder(file))
        return Prompt().Message(PromptKind::Warning, "", FillMessageText(Text(MsgFolderNotWritable), file),
                                BtnYes | BtnNo) == BtnYes;
    // Its folder is gone (a window restored from a recovery copy, a folder
    // removed meanwhile): no save can go there.
    const fs::path folder = fs::path(ResolveLinks(file)).parent_path();
    return !folder.empty() && !PathMayExist(folder) &&
           Prompt().Message(PromptKind::Warning, "", FillMessageText(Text(MsgFolderGone), file) + folder.string(),
                            BtnYes | BtnNo) == BtnYes;
}

void TMANForm::SaveSource(int index)
{
    const auto children = MDIHost->subWindowList();
    auto *w = index >= 0 && index < children.size() ? TMainCodeViews::SourceOf(children[index]) : nullptr;
    if (!w)
        return;
    if (IsUntitled(w->FileName()) || OfferSaveAsForReadOnly(w->FileName()) || OfferSaveAsForUnread(w)) {
        SaveSourceAs(index);
        return;
    }
    if (CannotBeWritten(w->FileName()) || !w->UnreadReason().empty())
        return;
    switch (AskOutsideChange(children[index])) {
    case TOutsideChange::SaveAs: SaveSourceAs(index); return;
    case TOutsideChange::Reloaded:
    case TOutsideChange::Cancelled: return;
    default: break;
    }
    std::string error;
    // The copy first: a save cut short (the program killed at its rename)
    // leaves the new text there, offered at the next start.
    SyncRecoveryCopies();
    if (!w->Save(&error)) {
        Prompt().Message(PromptKind::Error, "", Text(MsgFileWriteError) + w->FileName() + (error.empty() ? "" : ": " + error),
                         BtnOk);
        return;
    }
    QMdiSubWindow *frame = children[index];
    UpdateChildAge(frame, w->FileName());
    w->Memo1()->SetLanguage(LanguageOfExtension(fs::path(w->FileName()).extension().string()));
    MRUFileAdd(w->FileName());
    UpdateButtons();
}

void TMANForm::SaveFileas1Click()
{
    const auto children = MDIHost->subWindowList();
    const int index = int(children.indexOf(MDIHost->currentSubWindow()));
    if (index >= 0 && TMainCodeViews::SourceOf(children[index]))
        SaveSourceAs(index);
}

namespace {
// The Save-as file dialog for a window; nullopt when cancelled.
std::optional<std::string> AskSaveName(const std::string &title, const std::string &current, const std::string &dir)
{
    FileDialogRequest r;
    r.save = true;
    r.title = title;
    r.filter = SourceFilter(".M51");
    r.fileName = current;
    r.initialDir = dir;
    return Prompt().File(r);
}
} // namespace

void TMANForm::SaveSourceAs(int index)
{
    const auto children = MDIHost->subWindowList();
    auto *w = index >= 0 && index < children.size() ? TMainCodeViews::SourceOf(children[index]) : nullptr;
    if (!w)
        return;
    const std::string old = w->FileName();
    const int number = NonameOf(old);
    const auto chosen = AskSaveName(Text(MsgSaveFile) + " " + NameWithoutFolder(old) + " " + Text(MsgAs),
                                    IsUntitled(old) ? std::string() : old, Project.ProjectDir);
    if (!chosen || chosen->empty())
        return;
    std::error_code ec;
    // The name of the file the window could not read, or of one that cannot
    // be written: nothing is written there, and the user hears why (and may
    // pick another name).
    const bool unreadFile = !w->UnreadReason().empty() && IsSameFile(*chosen, w->UnreadFile());
    if ((unreadFile && OfferSaveAsForUnread(w)) || (!unreadFile && OfferSaveAsForReadOnly(*chosen))) {
        SaveSourceAs(index);
        return;
    }
    if (unreadFile || CannotBeWritten(*chosen))
        return;
    // An existing file is overwritten only when the user says so; No writes
    // nothing.
    if (fs::exists(*chosen, ec) && !fs::equivalent(*chosen, old, ec) &&
        Prompt().Message(PromptKind::Confirmation, "", Text(MsgOverwrite) + *chosen, BtnYes | BtnNo) != BtnYes)
        return;
    const std::string previousName = w->FileName();
    Rename(w, *chosen);
    std::string error;
    SyncRecoveryCopies(); // the copy first, as for a save
    if (!w->Save(&error)) {
        Rename(w, previousName);
        Prompt().Message(PromptKind::Error, "", Text(MsgFileWriteError) + *chosen + (error.empty() ? "" : ": " + error), BtnOk);
        return;
    }
    // Saved, the window is an ordinary one: no read-only mark in its title.
    children[index]->setWindowTitle(Code->FrameTitle(w));
    for (TMDIChildInfo &c : ChildInfos)
        if (c.Handle == children[index]) {
            c.FileName = *chosen;
            c.FileAge = FileStampOf(*chosen);
        }
    if (fs::is_regular_file(old, ec) && old != *chosen)
        MRUFileAdd(old);
    if (number && !IsUntitled(w->FileName()))
        NonameNumbers.reset(size_t(number));
    UpdateButtons();
}

bool TMANForm::SaveAllFileClick(std::vector<std::pair<std::string, std::string>> *unsaved)
{
    const auto children = MDIHost->subWindowList();
    bool all = true;
    for (int i = 0; i < children.size(); ++i) {
        auto *w = TMainCodeViews::SourceOf(children[i]);
        if (!w)
            continue;
        // Whatever the road below, a window still modified after it was not
        // saved.
        std::string error;
        auto check = [&] {
            if (!MDIHost->subWindowList().contains(children[i]) || !w->Modified())
                return;
            all = false;
            if (unsaved)
                unsaved->push_back({w->FileName(), error});
        };
        if (IsUntitled(w->FileName())) {
            SaveSourceAs(i);
            check();
            continue;
        }
        if (!w->Modified())
            continue;
        if (OfferSaveAsForReadOnly(w->FileName()) || OfferSaveAsForUnread(w)) {
            SaveSourceAs(i);
            check();
            continue;
        }
        if (CannotBeWritten(w->FileName()) || !w->UnreadReason().empty()) {
            check();
            continue;
        }
        const TOutsideChange change = AskOutsideChange(children[i]);
        if (change == TOutsideChange::SaveAs)
            SaveSourceAs(i);
        if (change != TOutsideChange::Unchanged && change != TOutsideChange::Overwrite) {
            check();
            continue;
        }
        SyncRecoveryCopies(); // the copy first, as for a save
        if (!w->Save(&error)) {
            Prompt().Message(PromptKind::Error, "", Text(MsgFileWriteError) + w->FileName() + (error.empty() ? "" : ": " + error),
                             BtnOk);
            check();
            continue;
        }
        UpdateChildAge(children[i], w->FileName());
    }
    if (!Project.Modules.empty())
        SaveProjectAS1Click();
    UpdateButtons();
    return all;
}

// ---------------------------------------------------------------------------
// Object files

TObjectFiles &TMANForm::ObjectFiles()
{
    // A new session brings its own images: the files follow, keeping the
    // range of the last build or load.
    const TMemoryImages *images = &Debug.Images();
    if (!objectFiles_ || objectImages_ != images) {
        TObjectFileHooks hooks;
        hooks.Chinese = [this] { return Chinese(); };
        hooks.DebugInfoStale = [this] { Debug.Session().CodeImageReplaced(); };
        auto files = std::make_unique<TObjectFiles>(Debug.TargetMemory().Images, Project.ProjectSettings, Messages, hooks);
        if (objectFiles_) {
            files->CodeLow = objectFiles_->CodeLow;
            files->CodeHigh = objectFiles_->CodeHigh;
            files->DisasmStart = objectFiles_->DisasmStart;
            files->DisasmEnd = objectFiles_->DisasmEnd;
        }
        objectFiles_ = std::move(files);
        objectImages_ = images;
    }
    return *objectFiles_;
}

namespace {
TObjectDialogAnswer AskObjectFile(TMANForm &form, bool save)
{
    TObjForm dialog(form.Chinese(), &form);
    TObjectDialogAnswer a;
    a.Result = dialog.ExecuteObjectFileDialog(save, TObjForm::ObjectFile, form.Project);
    a.Format = dialog.HexSelected() ? 1 : 0;
    a.FileName = form.Project.InProjectFolder(dialog.ObjFNEdit->text().toStdString());
    a.Default = dialog.CheckBox1->isChecked();
    return a;
}

TObjectCommandHooks ObjectCommandHooks(TMANForm &form)
{
    TObjectCommandHooks h;
    h.CloseMessageGroup = [&form](bool show) { form.Messages.CloseMessageGroup(show); };
    h.RefreshMessageTree = [&form] {
        if (form.MessageForm)
            form.MessageForm->RefreshMessageTree();
    };
    return h;
}
} // namespace

void TMANForm::LoadOBJas1Click()
{
    if (Debug.Control() && !Debug.Control()->IsIdle())
        return;
    Messages.ClearMessages();
    const TObjectDialogAnswer answer = AskObjectFile(*this, false);
    TObjectCommandHooks hooks = ObjectCommandHooks(*this);
    // The target's reset, not the Reset command: that one would first build
    // the project over the image just loaded.
    hooks.ResetTarget = [this] { Debug.Control()->ResetTarget(); };
    // The download says what it has to say as a build's does.
    hooks.DownloadProgram = [this](uint16_t start, uint32_t length) {
        if (!Debug.Simulator())
            build_->DownloadProgram(start, length);
    };
    if (!LoadObjectCommand(ObjectFiles(), Project.ProjectSettings, answer, hooks))
        return;
    // The image has no debug information now: no source lines lead into it.
    Debug.Session().ObjectFileLoaded();
    Debug.Lines = TModuleLineQueries{};
    RefreshAllViews();
    PostWake();
}

void TMANForm::SaveOBJas1Click()
{
    Messages.ClearMessages();
    const TObjectDialogAnswer answer = AskObjectFile(*this, true);
    SaveObjectCommand(ObjectFiles(), Project.ProjectSettings, answer, ObjectCommandHooks(*this));
}

// ---------------------------------------------------------------------------
// Edit

void TMANForm::EditCommand(TEditCommand command)
{
    TSRCForm *w = ActiveSource();
    if (!w)
        return;
    TEditorCore &e = w->ActiveEditor()->Core();
    switch (command) {
    case TEditCommand::Undo: e.Undo(); break;
    case TEditCommand::Redo: e.Redo(); break;
    case TEditCommand::Cut: e.CutToClipboard(); break;
    case TEditCommand::Copy: e.CopyToClipboard(); break;
    case TEditCommand::Paste: e.PasteFromClipboard(); break;
    case TEditCommand::SelectAll: e.SelectAll(true); break;
    }
    w->ActiveEditor()->viewport()->update();
}

// ---------------------------------------------------------------------------
// Search

namespace {
// The caret's expression of the window, as the dialogs are preset with it.
std::string CaretExpr(TSRCForm *w) { return w ? w->CaretExpr() : std::string(); }
} // namespace

namespace {
// The find box, made on first use (the replace box copies its text there).
void MakeFindDialog(TMANForm &f)
{
    if (f.FindDialog)
        return;
    f.FindDialog = new TFindReplaceF(false, &f);
    f.FindDialog->OnFind = [&f] { f.FindText(false); };
}
} // namespace

void TMANForm::Find1Click()
{
    SearchReturnForm = MDIHost->activeSubWindow();
    MakeFindDialog(*this);
    FindDialog->SetCaptions(Chinese());
    FindDialog->move(150, 150);
    const std::string expr = CaretExpr(ActiveSource());
    if (!expr.empty())
        FindDialog->FindText->setText(Q(expr));
    FindDialog->show();
    FindDialog->raise();
}

void TMANForm::Replace1Click()
{
    SearchReturnForm = MDIHost->activeSubWindow();
    if (!ReplaceDialog) {
        ReplaceDialog = new TFindReplaceF(true, this);
        ReplaceDialog->OnFind = [this] { FindText(true); };
        ReplaceDialog->OnReplace = [this](bool all) {
            SearchOptions = ReplaceDialog->Options() | (all ? 0x20 : 0x10);
            ReplaceText();
        };
    }
    MakeFindDialog(*this);
    ReplaceDialog->SetCaptions(Chinese());
    ReplaceDialog->move(150, 150);
    const std::string expr = CaretExpr(ActiveSource());
    if (!expr.empty())
        ReplaceDialog->FindText->setText(Q(expr));
    ReplaceDialog->show();
    ReplaceDialog->raise();
}

void TMANForm::FindText(bool fromReplace)
{
    if (fromReplace && ReplaceDialog && FindDialog) {
        // The replace dialog's text and its own choices go to the find dialog.
        FindDialog->FindText->setText(ReplaceDialog->FindText->text());
        FindDialog->MatchCase->setChecked(ReplaceDialog->MatchCase->isChecked());
        FindDialog->WholeWord->setChecked(ReplaceDialog->WholeWord->isChecked());
    }
    if (!FindDialog)
        return;
    SearchOptions = FindDialog->Options();
    if (!fromReplace)
        FindDialog->hide();
    FindNext1Click();
}

namespace {
// The window a search acts on: the active source window, else the one that
// was active when the dialog opened (when it is still open).
TSRCForm *SearchTarget(TMANForm &f)
{
    TSRCForm *w = f.ActiveSource();
    if (!w && f.SearchReturnForm && f.MDIHost->subWindowList().contains(f.SearchReturnForm))
        w = TMainCodeViews::SourceOf(f.SearchReturnForm);
    return w;
}
} // namespace

void TMANForm::FindNext1Click()
{
    SearchOptions &= uint8_t(~0x30);
    TSRCForm *w = SearchTarget(*this);
    if (!w || !FindDialog)
        return;
    TraceListAdd();
    const std::string text = FindDialog->FindText->text().toStdString();
    if (!w->ActiveEditor()->Core().SearchText(text, SearchOptions))
        Prompt().Message(PromptKind::Information, "", Text(MsgSearchString) + text + Text(MsgNotFound), BtnOk);
    w->ActiveEditor()->viewport()->update();
    activateWindow();
    MDIHost->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(w->parentWidget()));
    w->ActiveEditor()->setFocus();
}

void TMANForm::ReplaceText()
{
    TSRCForm *w = SearchTarget(*this);
    if (!w || !ReplaceDialog)
        return;
    TraceListAdd();
    const std::string find = ReplaceDialog->FindText->text().toStdString();
    if (w->ActiveEditor()->Core().ReplaceText(find, ReplaceDialog->ReplaceText->text().toStdString(),
                                              SearchOptions) < 0)
        Prompt().Message(PromptKind::Information, "", Text(MsgSearchString) + find + Text(MsgNotFound), BtnOk);
    w->ActiveEditor()->viewport()->update();
    activateWindow();
    MDIHost->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(w->parentWidget()));
}

void TMANForm::GotoLine1Click()
{
    TSRCForm *w = ActiveSource();
    if (!w)
        return;
    const int lines = w->ActiveEditor()->Core().GetLineCount();
    const auto answer =
        Prompt().Input(Text(MsgGotoLineTitle), Text(MsgEnterLineNumber) + " (1 to " + std::to_string(lines) + ")", "1");
    if (!answer)
        return;
    TraceListAdd();
    char *end = nullptr;
    const std::string t = QString::fromStdString(*answer).trimmed().toStdString();
    const long line = std::strtol(t.c_str(), &end, 10);
    if (!t.empty() && end && *end == 0)
        w->GotoLineCol(int(std::clamp<long>(line, 1, lines)), 1);
    w->ActiveEditor()->setFocus();
}

void TMANForm::GotoAddress1Click()
{
    const uint16_t pc = uint16_t(Debug.State().TargetPC);
    std::string text = WordToHexText(pc);
    const std::string expr = CaretExpr(ActiveSource());
    if (!expr.empty())
        text = expr;
    const auto answer = Prompt().Input(Text(MsgGotoAddressLabel), Text(MsgEnterAddressLabel), text);
    if (!answer)
        return;
    uint32_t value = 0;
    if (ViewSet && ViewSet->EvaluateText(*answer, value))
        GotoPC(uint16_t(value), -1);
    else
        Prompt().Message(PromptKind::Information, "", Text(MsgErrorInExpression), BtnOk);
}

void TMANForm::FindTF1Click()
{
    if (!FindF)
        FindF = new TFindF(this);
    FindF->Chinese = Chinese();
    TFindInFileSources sources;
    sources.SaveAllFiles = [this] { SaveAllFileClick(); };
    for (const auto &m : Project.Modules)
        sources.ProjectFiles.push_back(Project.ProjectFilePath(m.FileName).string());
    for (const auto &i : Project.Includes)
        sources.ProjectFiles.push_back(Project.ProjectFilePath(i.FileName).string());
    for (QMdiSubWindow *c : MDIHost->subWindowList())
        if (TSRCForm *s = TMainCodeViews::SourceOf(c))
            sources.OpenFiles.push_back(s->FileName());
    TFindInFileRequest request;
    if (!ExecuteFindInFile(*FindF, sources, request))
        return;
    TFindInFiles find(Messages, [this] { return Chinese(); });
    for (const std::string &entry : request.FindInFileList)
        find.FindInFileList.push_back(Project.InProjectFolder(entry));
    find.StartProgress = [this](const std::string &caption, int maximum) {
        StartProgress(*Gauge, maximum, caption);
    };
    find.StepProgress = [this] { StepProgress(*Gauge); };
    find.ClearProgress = [this] { ClearProgress(*Gauge); };
    find.FindInFiles(request.Options);
    Messages.CloseMessageGroup(false);
    if (MessageForm)
        MessageForm->RefreshMessageTree();
    OpenSubForm(TagMessages);
}

} // namespace orlo
