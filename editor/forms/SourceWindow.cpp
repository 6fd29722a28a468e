/*
 * A source editor window: a main editor (Memo1, memo_) with an upper and a left split pane that
 * attach to its text, plus free helpers shared by the code windows. The editors report
 * breakpoints, bookmarks, edits and status changes through signals wired in SetupEditor, and the
 * form passes them to the host's lists and repaints every pane. savedText_ holds the text as last
 * loaded or saved, and savedMarks_ the records as they stood for it from the first later edit, so
 * a discard or a reload can carry the records back and forward with MatchLines. active_ follows
 * the pane last focused, clicked or typed in, and the popup and cursor commands act on it.
 */
#include "editor/forms/SourceWindow.h"

#include "common/AtomicFile.h"
#include "common/LeftBackups.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/Prompt.h"
#include "common/forms/Guarded.h"
#include "editor/BracketMatch.h"
#include "editor/CaretExpression.h"
#include "editor/BreakRecords.h"
#include "editor/LineMatch.h"
#include "toolchain/asm/Assembler.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QMouseEvent>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

namespace orlo {

uint8_t TCodeViewEditorHost::BreakStateOfLine(const std::string &file, int line) const
{
    return host_.Lists().BreakStateOfLine(file, line);
}

bool TCodeViewEditorHost::IsBreakAddress(int address) const
{
    return host_.Lists().IsBreakAddress(address);
}

TSplitAction DecideSplit(int memoSize, int clientSize, bool splitExists)
{
    // memoSize is the extent left to Memo1 and clientSize the form's: when either side would fall
    // below MinSplitPane, an existing split goes, and a drag with no split just snaps the bar
    // back.
    if (memoSize < MinSplitPane || clientSize - memoSize < MinSplitPane)
        return splitExists ? TSplitAction::Remove : TSplitAction::SnapBack;
    // Both sides are large enough: an existing split is resized, or a new one is made.
    return splitExists ? TSplitAction::Resize : TSplitAction::Create;
}

int NonameNumber(const std::string &caption)
{
    // Only "NONAME" followed by one to three characters qualifies; "NONAME" alone and "NONAME0001"
    // give -1.
    if (caption.rfind("NONAME", 0) != 0 || caption.size() == 6 || caption.size() > 9)
        return -1;
    int n = 0;
    for (size_t i = 6; i < caption.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(caption[i])))
            return -1;
        // "NONAME12": 1, then 12; "NONAME7x" stops at x with -1.
        n = n * 10 + (caption[i] - '0');
    }
    // "NONAME256" is refused, "NONAME255" gives 255.
    return n <= 255 ? n : -1;
}

// The extension with its dot, compared without case: 1 for .PLM/.DCL, 2 for .C/.H, 3 for
// .ASM/.INC, 4 for any other.
int LanguageOfExtension(std::string ext)
{
    for (auto &c : ext)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    // Cut to four characters, so ".ASMX" counts as ".ASM", while ".CPP" stays 4.
    if (ext.size() > 4)
        ext.resize(4);
    if (ext == ".PLM" || ext == ".DCL")
        return 1;
    if (ext == ".C" || ext == ".H")
        return 2;
    if (ext == ".ASM" || ext == ".INC")
        return 3;
    return 4;
}

namespace {

QString Msg(ICodeViewHost &host, uint16_t n)
{
    return QString::fromStdString(GetMessageText(n, host.Chinese()));
}

} // namespace

TSRCForm::TSRCForm(ICodeViewHost &host, const std::string &fileName, QWidget *parent)
    : QWidget(parent), host_(host), editorHost_(host), hostPanel_(new QWidget(this)),
      memo_(new TOvcTextFileEditor(hostPanel_)), active_(memo_), hSplit_(new QWidget(hostPanel_)),
      vSplit_(new QWidget(hostPanel_))
{
    setObjectName("SRCForm");
    setMinimumSize(160, 120);
    SetupEditor(memo_);
    memo_->SetEditorFont(1);
    memo_->Core().BackupExt = "BAK";
    // The error_code overload, so a missing or unreadable path gives no exception and the window
    // opens empty.
    std::error_code ec;
    if (!fileName.empty() && std::filesystem::is_regular_file(fileName, ec)) {
        // Backups left by an interrupted save are offered before the file is read.
        OfferLeftBackups(fileName);
        try {
            memo_->LoadFromFile(fileName);
            WarnOfSplitLines();
        } catch (const std::exception &e) {
            // The window shows none of the file: read-only, so that no text
            // typed into it goes over the file at a save.
            memo_->Core().ReadOnly = true;
            unreadReason_ = e.what();
            unreadFile_ = fileName;
            TOvcCustomEditor::ShowError(e.what());
        }
    }
    memo_->SetLanguage(LanguageOfExtension(std::filesystem::path(memo_->FileName()).extension().string()));
    setWindowTitle(QString::fromStdString(memo_->FileName()));
    // The splitter bars are dragged through eventFilter.
    for (QWidget *s : {hSplit_, vSplit_}) {
        s->setAutoFillBackground(true);
        s->installEventFilter(this);
        s->setMouseTracking(false);
    }
    hSplit_->setCursor(Qt::SplitHCursor);
    vSplit_->setCursor(Qt::SplitVCursor);
    // The records of this file are put into the editor as marks; clearing MarksDirty afterwards
    // keeps that placement from counting as an edit that Memo1Change would remap.
    host_.Lists().MarkEditor(memo_->FileName(), memo_->Core());
    memo_->Core().MarksDirty = false;
    // The loaded text becomes the baseline that reloads and discards map the records against.
    KeepSavedText();

    popup_ = new QMenu(this);
    closePage_ = popup_->addAction({}, this, [this] { CloseCodeWindow(this); });
    closeSep_ = popup_->addSeparator();
    runToHere_ = popup_->addAction({}, this, [this] { RuntoHere(); });
    setPC_ = popup_->addAction({}, this, [this] { SetPCHere(); });
    // Goes to the bracket that PreparePopup found under the mouse.
    match_ = popup_->addAction({}, this, [this] { MatchAt(matchLine_, matchCol_); });
    addWatch_ = popup_->addAction({}, this, [this] { host_.MainCommand("AddWatch1"); });
    editWatch_ = popup_->addAction({}, this, [this] { host_.MainCommand("EditWatch1"); });
    gotoLine_ = popup_->addAction({}, this, [this] {
        host_.MainCommand("GotoLine1");
        active_->setFocus();
    });
    gotoAddress_ = popup_->addAction({}, this, [this] { host_.MainCommand("GotoAddress1"); });
    gotoPC_ = popup_->addAction({}, this, [this] { host_.GotoPC(host_.TargetPC(), 14); });
    popup_->addSeparator();
    // Clipboard commands act on the pane the popup was opened from.
    cut_ = popup_->addAction({}, this, [this] { active_->Core().CutToClipboard(); });
    copy_ = popup_->addAction({}, this, [this] { active_->Core().CopyToClipboard(); });
    paste_ = popup_->addAction({}, this, [this] { active_->Core().PasteFromClipboard(); });
    popup_->addSeparator();
    find_ = popup_->addAction({}, this, [this] { host_.MainCommand("Find1"); });
    replace_ = popup_->addAction({}, this, [this] { host_.MainCommand("Replace1"); });
    findNext_ = popup_->addAction({}, this, [this] { host_.MainCommand("FindNext1"); });
    popup_->addSeparator();
    toggle_ = popup_->addAction({}, this, [this] { ToggleBreakPoint(); });
    save_ = popup_->addAction({}, this, [this] { host_.SaveSource(FileName()); });
    Retranslate();
}

TSRCForm::~TSRCForm() = default;

void TSRCForm::Retranslate()
{
    // The Close caption carries the file's name without its folder.
    const std::string name = std::filesystem::path(FileName()).filename().string();
    closePage_->setText(Msg(host_, MsgClose) + " \"" + QString::fromStdString(name) + "\"");
    runToHere_->setText(Msg(host_, MsgRunToCursor) + "\tF4");
    setPC_->setText(Msg(host_, MsgSetPc) + "\tCtrl+F3");
    gotoPC_->setText(Msg(host_, MsgGotoPcLine) + "\tCtrl+P");
    addWatch_->setText(Msg(host_, MsgAddToWatch) + "\tCtrl+F7");
    editWatch_->setText(Msg(host_, MsgEditWatch) + "\tCtrl+F5");
    gotoLine_->setText(Msg(host_, MsgGotoLine) + "\tCtrl+G");
    gotoAddress_->setText(Msg(host_, MsgGotoAddressLabel) + "\tCtrl+A");
    find_->setText(Msg(host_, MsgFind) + "\tCtrl+F");
    replace_->setText(Msg(host_, MsgReplace));
    findNext_->setText(Msg(host_, MsgFindNext) + "\tCtrl+L");
    cut_->setText(Msg(host_, MsgCut));
    copy_->setText(Msg(host_, MsgCopyCommand));
    paste_->setText(Msg(host_, MsgPaste));
    toggle_->setText(Msg(host_, MsgToggleBreakpoint) + "\tCtrl+F8");
    save_->setText(Msg(host_, MsgSave) + "\tF2");
}

void TSRCForm::SetupEditor(TOvcTextFileEditor *ed)
{
    // Used for Memo1 and for each split pane, so every pane reports to the same handlers.
    ed->SetHost(&editorHost_);
    ed->SetLeftMargin(30);
    ed->SetRightMargin(3);
    ed->Core().WantTab = true;
    ed->Core().TabType = TTabType::Smart;
    ed->SetHideSelection(false);
    ed->installEventFilter(this);
    ed->viewport()->installEventFilter(this);
    ed->viewport()->setMouseTracking(true);
    connect(ed, &TOvcCustomEditor::fixBreak, this, Guard([this](int line, int mode) { Memo1FixBreak(line, mode); }));
    connect(ed, &TOvcCustomEditor::fixBook, this,
            Guard([this](int line, int mark, int mode) { BookmarkChanged(line, mark, mode); }));
    connect(ed, &TOvcCustomEditor::changed, this, Guard([this] { Memo1Change(); }));
    connect(ed, &TOvcCustomEditor::showStatus, this, Guard([this](int, int) { ShowStatus(); }));
    ed->SetKeyDownHook([this](QKeyEvent *e) {
        // While the host is busy running, every key is swallowed.
        if (host_.RunBusy())
            return true;
        if (e->key() == Qt::Key_F8 && (e->modifiers() & Qt::ControlModifier)) {
            ToggleBreakPoint();
            return true;
        }
        // F4 with no modifier other than the keypad one.
        if (e->key() == Qt::Key_F4 && !(e->modifiers() & ~Qt::KeypadModifier)) {
            RuntoHere();
            return true;
        }
        if (host_.FormKeyDown(e->key(), int(e->modifiers())))
            return true;
        // A bookmark set from the keyboard gets its record as a click would.
        QTimer::singleShot(0, this, [this] { host_.Lists().SyncBookmarks(FileName(), memo_->Core()); });
        return false;
    });
    ed->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ed, &QWidget::customContextMenuRequested, this, Guard([this, ed](const QPoint &p) {
        // The right-clicked pane becomes the active one before the popup is filled for it.
        active_ = ed;
        PopupAt(ed->mapToGlobal(p));
    }));
}

void TSRCForm::Memo1FixBreak(int line, int mode)
{
    // The mode goes on unchanged; -1 is the one this file uses to take a record away.
    host_.Lists().FixBreak(FileName(), line, mode);
    // The host's break pointer is recalculated after the lists change.
    host_.CalcBreakPointer();
    InvalidateEditors();
}

void TSRCForm::BookmarkChanged(int line, int mark, int mode)
{
    host_.Lists().FixBook(FileName(), line, mark, mode);
    InvalidateEditors();
}

void TSRCForm::ClearOneBreak(int line)
{
    // The mark goes from the pane first, then its record.
    active_->Core().RemoveBreakMark(line);
    Memo1FixBreak(line, -1);
}

void TSRCForm::ClearOneBook(int line, int mark)
{
    active_->Core().ClearBookmark(line, mark);
    BookmarkChanged(line, mark, -1);
}

void TSRCForm::ToggleBreakPoint()
{
    const int line = CommandLine();
    // RemoveBreakMark's result decides: -1 takes the record away; any other result gives the line
    // a new record (mode 0), then its mark.
    if (active_->Core().RemoveBreakMark(line) == -1) {
        Memo1FixBreak(line, -1);
    } else {
        Memo1FixBreak(line, 0);
        active_->Core().AddBreakMark(line);
        InvalidateEditors();
    }
}

void TSRCForm::Memo1Change()
{
    host_.SourceEdited();
    // The first edit of the saved text: its records as they stand for it.
    if (!savedMarks_)
        savedMarks_ = host_.Lists().MarksOf(FileName());
    TEditorCore &core = memo_->Core();
    // Only an edit that moved marks needs the records remapped.
    if (!core.MarksDirty)
        return;
    core.MarksDirty = false;
    host_.Lists().Remap(FileName(), core);
    host_.CalcBreakPointer();
    InvalidateEditors();
}

int TSRCForm::CommandLine() const
{
    const TEditorCore &core = active_->Core();
    // Like the disassembly window's, but the step counts only in the pane it was taken in.
    if (stepLine_ > 0 && stepEditor_ == active_ && core.CaretLine() == stepCaretLine_ &&
        core.CaretCol() == stepCaretCol_)
        return std::min(stepLine_, core.GetLineCount());
    return core.CaretLine();
}

void TSRCForm::CaretStep(int line, int col, std::optional<QPoint> mouse)
{
    // While running, no step is taken and the old one stays.
    if (host_.RunBusy())
        return;
    // A click below the last line steps on the last line.
    line = std::clamp(line, 1, active_->Core().GetLineCount());
    stepLine_ = line;
    stepEditor_ = active_;
    stepCaretLine_ = active_->Core().CaretLine();
    stepCaretCol_ = active_->Core().CaretCol();
    // The old hint goes first, also when this step finds none.
    hint_.clear();
    ShowHint(active_, {}, false);
    caretExpr_ = CaretExpression(active_->Core().GetLineRaw(line), col);
    // Without debug information, or with no expression at the caret, the hint stays hidden.
    if (!host_.DebugInfoLoaded() || caretExpr_.empty())
        return;
    std::string upper = caretExpr_;
    for (auto &c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    const int address = host_.GetNPC(FileName(), line);
    bool changed = false;
    // The expression goes upper-cased and cut to 48 characters, in the scope of the line's PC.
    if (auto value = host_.ValueHint(upper.substr(0, 48), host_.ScopePC(FileName(), line))) {
        hint_ = QString::fromStdString(caretExpr_ + ": " + *value);
        changed = host_.HintChanged();
    }
    // An assembler line with code: the operand values of its instruction.
    std::string ext = std::filesystem::path(FileName()).extension().string();
    for (auto &c : ext)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    // The range test shared by every address use in this file: 0 to FFFEh; -1 means the line has
    // no code.
    if (ext == ".ASM" && address >= 0 && address < 0xFFFF) {
        if (InstructionWordAt(active_->Core().GetLineRaw(line), col) >= 0) {
            const std::string text = host_.OperandHint(uint16_t(address));
            if (!text.empty()) {
                // An operand hint replaces a value hint found above.
                hint_ = QString::fromStdString(text);
                changed = host_.HintChanged();
            }
        }
    }
    ShowHint(active_, hint_, changed, mouse);
    if (!hint_.isEmpty())
        host_.HintShown();
}

void TSRCForm::DropOldHint()
{
    // Nothing to drop while running, while the hint is still new, or when none is shown.
    if (host_.RunBusy() || !host_.HintOld() || hint_.isEmpty())
        return;
    hint_.clear();
    for (auto *e : {memo_, splitA_, splitB_})
        if (e)
            ShowHint(e, {}, false);
}

void ShowHint(TOvcCustomEditor *editor, const QString &text, bool changed, std::optional<QPoint> at)
{
    // Stored on the editor as well, so hovering shows the text again; an empty text hides any
    // tooltip.
    editor->setToolTip(text);
    if (text.isEmpty()) {
        QToolTip::hideText();
        return;
    }
    if (!editor->isVisible())
        return;
    // Red: the value changed at the last stop.
    QPalette p = QToolTip::palette();
    // The palette is the tooltip's global one, so it is set again at every showing.
    p.setColor(QPalette::ToolTipBase, changed ? QColor(255, 0, 0) : QColor(255, 255, 225));
    QToolTip::setPalette(p);
    // 16 pixels below the mouse point, or under the caret when there is no point.
    QToolTip::showText(editor->viewport()->mapToGlobal(at ? *at + QPoint(0, 16) : editor->CaretRect().bottomLeft()),
                       text, editor);
}

void CloseCodeWindow(QWidget *window)
{
    // In an MDI area the frame window is closed, so window and frame go together.
    if (QWidget *w = window->parentWidget(); w && w->inherits("QMdiSubWindow"))
        w->close();
    else
        window->close();
}

// Returns the 0-based index in the line of its instruction word, or -1. Example "LOOP: MOV A,R0",
// if LOOP classifies as a label: the colon is at 4; with a caret column of 8, 4 + 1 < 8 and the
// word at 6 is classified next; with a caret column of 5 the result is -1.
int InstructionWordAt(const std::string &line, int caretColumn)
{
    std::string up = line;
    for (auto &c : up)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    auto isIdent = [](char c) {
        return c == '$' || c == '?' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
    };
    auto wordFrom = [&](size_t i, size_t &end) {
        while (i < up.size() && (up[i] == ' ' || up[i] == '\t'))
            ++i;
        end = i;
        // A colon is not an identifier character, so a label word ends before it.
        while (end < up.size() && isIdent(up[end]))
            ++end;
        return i;
    };
    size_t end = 0;
    size_t start = wordFrom(0, end);
    int cls = ClassifyAsmWord(std::string_view(up).substr(start, end - start));
    if (cls == 1) {
        // A label: the word after its colon, when the colon is before the caret.
        const size_t colon = up.find(':', end);
        if (colon == std::string::npos || int(colon) + 1 >= caretColumn)
            return -1;
        start = wordFrom(colon + 1, end);
        cls = ClassifyAsmWord(std::string_view(up).substr(start, end - start));
    }
    // Only a class 2 word gives its start.
    return cls == 2 ? int(start) : -1;
}

void TSRCForm::RuntoHere()
{
    // The line as the command found it: the rebuild the checks may run shows
    // its reset's execution point, in this window too. Its address is taken
    // after the rebuild, from the new line tables.
    const int line = CommandLine();
    if (!host_.CheckDebug())
        return;
    const int a = host_.GetNPC(FileName(), line);
    // Outside the range of code addresses: the user is told and nothing runs.
    if (a < 0 || a >= 0xFFFF) {
        host_.Inform(GetMessageText(MsgNoCode, host_.Chinese()));
        return;
    }
    host_.RunToAddress(uint16_t(a));
}

void TSRCForm::SetPCHere()
{
    // Unlike RuntoHere, no debug check is made first.
    const int a = host_.GetNPC(FileName(), CommandLine());
    if (a < 0 || a >= 0xFFFF) {
        host_.Inform(GetMessageText(MsgNoCode, host_.Chinese()));
        return;
    }
    host_.SetPCTo(uint16_t(a));
}

bool TSRCForm::MatchAt(int line, int col)
{
    TEditorCore &core = active_->Core();
    auto text = [&core](int l) { return core.GetLineText(l); };
    const std::string s = core.GetLineText(line);
    // A caret on a blank right after a bracket steps back one: "(a) " at column 4 tests the ')' at
    // 3.
    if (col >= 1 && col <= int(s.size()) && s[size_t(col - 1)] == ' ' && col > 1)
        --col;
    // The language numbers of LanguageOfExtension become the bracket matcher's classes: 1 to 0, 2
    // to 1, 3 to 2, any other to 3.
    int cls = 3;
    switch (LanguageOfExtension(std::filesystem::path(FileName()).extension().string())) {
    case 1: cls = 0; break;
    case 2: cls = 1; break;
    case 3: cls = 2; break;
    default: break;
    }
    TBracketMatch m;
    if (!MatchBracket(text, core.GetLineCount(), line, col, cls, m))
        return false;
    // An opening bracket selects forward to its partner, the partner included through m.Col + 1; a
    // closing one selects from the partner to itself.
    const bool opening = s[size_t(col - 1)] == '(' || s[size_t(col - 1)] == '[' || s[size_t(col - 1)] == '{';
    if (opening)
        core.SetSelection(line, col, m.Line, m.Col + 1, true);
    else
        core.SetSelection(m.Line, m.Col, line, col + 1, false);
    active_->viewport()->update();
    return true;
}

void TSRCForm::PreparePopup(const QPoint &viewportPos)
{
    Retranslate();
    // Close only when the mouse is on or above the top edge, as in the disassembly window.
    const bool onTop = viewportPos.y() <= 0;
    closePage_->setVisible(onTop);
    closeSep_->setVisible(onTop);
    match_->setVisible(false);
    // Only beyond the margin and below the top edge is the text under the mouse looked at.
    if (viewportPos.x() > active_->LeftMargin() && viewportPos.y() > 0) {
        int line = 0, col = 0;
        active_->PositionAt(viewportPos, line, col);
        const std::string s = active_->Core().GetLineText(line);
        // A mouse past the line's end or on a blank tests the character before: in "f(x)" at
        // column 5 the ')' at 4 is found.
        if (col > 1 && col <= int(s.size()) + 1 && (col > int(s.size()) || s[size_t(col - 1)] == ' '))
            --col;
        const char c = col >= 1 && col <= int(s.size()) ? s[size_t(col - 1)] : 0;
        // PartnerBracket gives zero for any non-bracket, and then the item stays hidden.
        if (char p = PartnerBracket(c)) {
            matchLine_ = line;
            matchCol_ = col;
            match_->setText(Msg(host_, MsgGotoMatching) + "\"" + QChar(p) + "\"");
            match_->setVisible(true);
        }
    }
    const bool hasSel = active_->Core().HasSelection();
    cut_->setEnabled(hasSel);
    copy_->setEnabled(hasSel);
    const TEditorCore &core = active_->Core();
    // A single empty line counts as no text.
    const bool hasText = core.GetLineCount() > 1 || !core.GetLineText(1).empty();
    for (QAction *a : {find_, replace_, gotoLine_})
        a->setEnabled(hasText);
    findNext_->setEnabled(hasText && host_.FindTextSet());
}

void TSRCForm::PopupAt(const QPoint &global)
{
    PreparePopup(active_->viewport()->mapFromGlobal(global));
    popup_->popup(global);
}

void TSRCForm::WarnOfSplitLines()
{
    if (memo_->Core().LinesSplit)
        Prompt().Message(PromptKind::Warning, "", FillMessageText(Msg(host_, MsgLongLinesSplit).toStdString(), FileName()), BtnOk);
}

void TSRCForm::HoldReadOnly(const std::string &reason)
{
    // Read-only is held: Reload keeps it through heldReadOnly_, and Save refuses while the name is
    // unchanged.
    memo_->Core().ReadOnly = true;
    unreadReason_ = reason;
    unreadFile_ = FileName();
    heldReadOnly_ = true;
}

void TSRCForm::OfferLeftBackups(const std::string &file) { orlo::OfferLeftBackups(file, host_.Chinese()); }

bool TSRCForm::SaveOverLeftBackups() { return orlo::SaveOverLeftBackups(FileName(), host_.Chinese()); }

bool TSRCForm::Save(std::string *error)
{
    // A window that could not read its file holds none of it (read-only):
    // nothing is written over the file. Under another name (Save as) it
    // is an ordinary window.
    if (memo_->Core().ReadOnly) {
        // Read-only without a reason, or still under the name it could not read: refused.
        if (unreadReason_.empty() || FileName() == unreadFile_) {
            // Nothing written is no save.
            if (error)
                *error = unreadReason_.empty() ? Msg(host_, MsgNotSaved).toStdString() : unreadReason_;
            return false;
        }
        // Saved under another name: the window becomes writable for good.
        memo_->Core().ReadOnly = false;
        unreadReason_.clear();
        unreadFile_.clear();
        heldReadOnly_ = false;
    }
    // Lines split at loading are written as several lines: only when the
    // user agrees. A backup that an interrupted save left beside the file
    // is named before the file is written again.
    if ((memo_->Core().LinesSplit &&
         Prompt().Message(PromptKind::Confirmation, "", FillMessageText(Msg(host_, MsgLongLinesSplitOnSave).toStdString(), FileName()),
                          BtnYes | BtnNo) != BtnYes) ||
        !SaveOverLeftBackups()) {
        if (error)
            *error = Msg(host_, MsgNotSaved).toStdString();
        return false;
    }
    std::string backupError;
    try {
        // A write failure throws; a backup failure comes back as text. The baseline is taken only
        // after the write.
        backupError = memo_->SaveToFile(FileName());
        memo_->Core().SetModified(false);
        KeepSavedText();
        ShowStatus();
    } catch (const std::exception &e) {
        if (error)
            *error = e.what();
        return false;
    }
    // The file is saved: a backup that could not be written is told as
    // such, never as a failed save.
    if (!backupError.empty())
        Prompt().Message(PromptKind::Warning, "",
                         FillMessageText(Msg(host_, MsgBackupNotWritten).toStdString(), FileName()) + backupError,
                         BtnOk);
    return true;
}

bool TSRCForm::Reload(std::string *error)
{
    TEditorCore &core = memo_->Core();
    TOvcTextFileEditor *active = active_;
    int col = 0;
    // The caret is taken from the active pane, to be put back after the load.
    const int line = active->Core().GetCaret(col);
    OfferLeftBackups(FileName());
    // The text as edited, for mapping the records back to the saved text.
    const std::vector<std::string> edited = TextLines();
    try {
        memo_->LoadFromFile(FileName());
        core.ReadOnly = heldReadOnly_; // read whole now (read-only while it could not be)
        if (!heldReadOnly_) {
            unreadReason_.clear();
            unreadFile_.clear();
        }
    } catch (const std::exception &e) {
        if (error)
            *error = e.what();
        return false;
    }
    // The records as they stand for the saved text, then carried through the
    // change into the file's new text. The lines of those that the change
    // took away are told as the user saw them.
    const std::vector<int> toSaved = MatchLines(edited, savedText_);
    if (savedMarks_)
        host_.Lists().RevertMarks(FileName(), *savedMarks_, toSaved);
    std::vector<int> dropped;
    // CarryMarks gives the saved-text lines of the records it could not carry; each is turned into
    // the line the user saw: if toSaved[19] is 12, a dropped 12 is told as 20; a line with no
    // edited match is told unchanged.
    for (int b : host_.Lists().CarryMarks(FileName(), MatchLines(savedText_, TextLines()))) {
        const auto at = std::find(toSaved.begin(), toSaved.end(), b);
        dropped.push_back(at != toSaved.end() ? int(at - toSaved.begin()) + 1 : b);
    }
    std::sort(dropped.begin(), dropped.end());
    KeepSavedText();
    // The load gave Memo1 a text of its own: the split panes show it too,
    // or they would keep (and take edits into) the old one.
    for (TOvcTextFileEditor *split : {splitA_, splitB_})
        if (split)
            split->Attach(memo_);
    WarnOfSplitLines();
    host_.Lists().MarkEditor(FileName(), core);
    core.MarksDirty = false;
    core.SetModified(false);
    // The caret returns to its line, or to the last one when the new text is shorter.
    active->GotoLineCol(std::min(line, core.GetLineCount()), col);
    InvalidateEditors();
    if (!dropped.empty())
        host_.BreakpointsDropped(FileName(), dropped);
    return true;
}

void TSRCForm::DiscardMarks()
{
    if (!savedMarks_)
        return; // not edited: the records stand for the saved text
    // The records go back to how they stood for the saved text, mapped from the current lines.
    host_.Lists().RevertMarks(FileName(), *savedMarks_, MatchLines(TextLines(), savedText_));
    savedMarks_.reset();
}

std::vector<std::string> TSRCForm::TextLines() const
{
    const TEditorCore &core = memo_->Core();
    std::vector<std::string> lines;
    lines.reserve(size_t(core.GetLineCount()));
    // Lines are numbered from 1 and taken raw.
    for (int i = 1; i <= core.GetLineCount(); ++i)
        lines.push_back(core.GetLineRaw(i));
    return lines;
}

void TSRCForm::KeepSavedText()
{
    savedText_ = TextLines();
    // The records now stand for this text: no edit has been made to it yet.
    savedMarks_.reset();
}

bool TSRCForm::RestoreText(std::string_view bytes, std::string *error)
{
    TEditorCore &core = memo_->Core();
    const bool edited = savedMarks_.has_value();
    // Recovered text counts as an edit of the saved text, so the records as they stand are kept
    // first.
    if (!edited)
        savedMarks_ = host_.Lists().MarksOf(FileName()); // the recovered text is an edit of the saved one
    try {
        core.LoadFromBytes(bytes);
    } catch (const std::exception &e) {
        // A failed load leaves savedMarks_ as it found it.
        if (!edited)
            savedMarks_.reset();
        if (error)
            *error = e.what();
        return false;
    }
    for (TOvcTextFileEditor *split : {splitA_, splitB_})
        if (split)
            split->Attach(memo_);
    host_.Lists().MarkEditor(FileName(), core);
    core.MarksDirty = false;
    // Marked modified, so closing the window asks before dropping the recovered text.
    core.SetModified(true);
    InvalidateEditors();
    ShowStatus(); // "Modified" at once, not at the caret's next move
    return true;
}

int TSRCForm::ExecLine() const
{
    const auto &slot = memo_->Core().MarkerList()[MarkerExecPoint];
    // 0 when no execution point is set.
    return slot.IsSet() ? slot.Para : 0;
}

void TSRCForm::SetExecLine(int line)
{
    memo_->Core().SetExecLine(line);
    InvalidateEditors();
}

void TSRCForm::ClearExecLine()
{
    memo_->Core().ClearExecLine();
    InvalidateEditors();
}

void TSRCForm::InvalidateEditors()
{
    // All panes show the same marks, so all are repainted.
    for (auto *e : {memo_, splitA_, splitB_})
        if (e)
            e->viewport()->update();
}

void TSRCForm::ShowStatus()
{
    // Only the active child window writes the status bar.
    if (!host_.IsActiveChild(this))
        return;
    int col = 0;
    const int line = active_->Core().GetCaret(col);
    // Panels 0 to 4: position, modified, read-only or insert mode, the line's PC, the file name.
    host_.SetStatusPanel(0, std::to_string(line) + ":" + std::to_string(active_->Core().DisplayColumn(line, col)));
    host_.SetStatusPanel(1, memo_->Core().GetModified() ? "Modified" : "");
    host_.SetStatusPanel(2, !unreadReason_.empty() ? GetMessageText(MsgReadOnly, host_.Chinese()) : active_->Core().InsertMode ? "Insert" : "Overwrite");
    std::string pc;
    if (host_.DebugInfoLoaded()) {
        const int a = host_.GetNPC(FileName(), line);
        // Same address range as the run commands: 0 to FFFEh.
        if (a >= 0 && a < 0xFFFF) {
            char buf[16];
            std::snprintf(buf, sizeof buf, " PC: %04XH", unsigned(a));
            pc = buf;
        }
    }
    host_.SetStatusPanel(3, pc);
    host_.SetStatusPanel(4, FileName());
    host_.UpdateButtons();
}

void TSRCForm::closeEvent(QCloseEvent *e)
{
    if (memo_->Core().GetModified()) {
        const std::string text = FillMessageText(GetMessageText(MsgHasChanged, host_.Chinese()), windowTitle().toStdString());
        const PromptButton b =
            Prompt().Message(PromptKind::Information, "OrloSTC", text, BtnYes | BtnNo | BtnCancel);
        // Cancel keeps the window open.
        if (b == BtnCancel) {
            e->ignore();
            return;
        }
        if (b == BtnYes) {
            host_.SaveSource(FileName());
            // Not written (cancelled, reloaded with other text, failed):
            // the window stays, its text with it.
            if (memo_->Core().GetModified()) {
                e->ignore();
                return;
            }
        } else if (savedMarks_) {
            DiscardMarks();
            host_.CalcBreakPointer();
        }
    }
    // Reached on Yes with a successful save, on No, and when the text was not modified.
    host_.SourceClosed(windowTitle().toStdString());
    e->accept();
}

// ---- splits ----

void TSRCForm::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    const int w = width(), h = height();
    // The split sizes scale with the form: Memo1's 200 pixels at a height of 400 become 300 at
    // 600.
    if (splitA_ && lastH_ > 0)
        memoH_ = memoH_ * h / lastH_;
    if (splitB_ && lastW_ > 0)
        memoW_ = memoW_ * w / lastW_;
    lastW_ = w;
    lastH_ = h;
    LayoutEditors();
}

void TSRCForm::LayoutEditors()
{
    const int w = width(), h = height();
    hostPanel_->setGeometry(0, 0, w, h);
    int top = 0;
    if (splitA_) {
        // The upper pane takes what Memo1 and the bar leave; without it the bar sits at the very
        // top.
        const int upper = std::max(0, h - memoH_ - SplitterSize);
        splitA_->setGeometry(0, 0, w, upper);
        vSplit_->setGeometry(0, upper, w, SplitterSize);
        top = upper + SplitterSize;
    } else {
        vSplit_->setGeometry(0, 0, w, SplitterSize);
        top = SplitterSize;
    }
    int left = 0;
    if (splitB_) {
        // Likewise the left pane and the vertical bar, beside and below the upper pane.
        const int leftW = std::max(0, w - memoW_ - SplitterSize);
        splitB_->setGeometry(0, top, leftW, h - top);
        hSplit_->setGeometry(leftW, top, SplitterSize, h - top);
        left = leftW + SplitterSize;
    } else {
        hSplit_->setGeometry(0, top, SplitterSize, h - top);
        left = SplitterSize;
    }
    memo_->setGeometry(left, top, w - left, h - top);
    // The bars stay above the editors, so they can always be grabbed.
    vSplit_->raise();
    hSplit_->raise();
}

void TSRCForm::RemoveSplit(bool vertical)
{
    TOvcTextFileEditor *&ed = vertical ? splitA_ : splitB_;
    if (!ed)
        return;
    // Detached first, so the pane no longer takes Memo1's text, then deleted later and hidden at
    // once.
    ed->Detach();
    ed->deleteLater();
    ed->hide();
    ed = nullptr;
    // The removed pane may have been the active one.
    active_ = memo_;
}

void TSRCForm::DragHSplit(int fromLeft, int toLeft)
{
    DragSplit(false, fromLeft, toLeft);
}

void TSRCForm::DragVSplit(int fromTop, int toTop)
{
    DragSplit(true, fromTop, toTop);
}

void TSRCForm::DragSplit(bool vertical, int from, int to)
{
    // The size left to Memo1 once the splitter stands at to.
    TOvcTextFileEditor *&split = vertical ? splitA_ : splitB_;
    int &memoSize = vertical ? memoH_ : memoW_;
    const int client = vertical ? height() : width();
    // Without a split the bar stands at the edge: in a client of 400 a drag from 0 to 150 leaves
    // 250 to Memo1; with a split, a drag down by 50 takes 50 from Memo1.
    const int size = (split ? memoSize : client) + from - to;
    switch (DecideSplit(size, client, split != nullptr)) {
    case TSplitAction::Remove:
        RemoveSplit(vertical);
        break;
    case TSplitAction::SnapBack:
        break;
    case TSplitAction::Create:
        split = new TOvcTextFileEditor(hostPanel_);
        SetupEditor(split);
        split->SetFixedFont(memo_->FixedFont());
        split->SetLanguage(LanguageOfExtension(std::filesystem::path(FileName()).extension().string()));
        split->Attach(memo_);
        split->show();
        // A new pane also takes the size computed above.
        [[fallthrough]];
    case TSplitAction::Resize:
        memoSize = size;
        break;
    }
    (vertical ? lastH_ : lastW_) = client;
    LayoutEditors();
}

bool TSRCForm::eventFilter(QObject *watched, QEvent *event)
{
    // While running, the bars cannot be dragged.
    if ((watched == hSplit_ || watched == vSplit_) && !host_.RunBusy()) {
        QWidget *s = static_cast<QWidget *>(watched);
        const bool horizontal = s == hSplit_;
        QMouseEvent *me = AsMouseEvent(event);
        switch (me ? event->type() : QEvent::None) {
        case QEvent::MouseButtonPress:
            if (me->button() == Qt::LeftButton) {
                dragging_ = true;
                dragStart_ = horizontal ? s->x() : s->y();
                QPalette pal = s->palette();
                // The bar turns red while it is being dragged.
                pal.setColor(QPalette::Window, Qt::red);
                s->setPalette(pal);
                return true;
            }
            break;
        case QEvent::MouseMove:
            if (dragging_ && (me->buttons() & Qt::LeftButton)) {
                const QPoint p = s->mapTo(this, me->position().toPoint());
                // The bar follows the mouse only inside the form less SplitterInset on each side;
                // elsewhere it stays.
                if (rect().adjusted(SplitterInset, SplitterInset, -SplitterInset, -SplitterInset).contains(p)) {
                    if (horizontal)
                        s->move(p.x(), s->y());
                    else
                        s->move(s->x(), p.y());
                }
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            if (dragging_) {
                dragging_ = false;
                s->setPalette(palette());
                // The release commits the move: the bar's start and end positions go to DragSplit.
                if (horizontal)
                    DragHSplit(dragStart_, s->x());
                else
                    DragVSplit(dragStart_, s->y());
                return true;
            }
            break;
        default:
            break;
        }
    }
    // Split panes that do not exist are skipped.
    for (auto *e : {memo_, splitA_, splitB_}) {
        if (!e)
            continue;
        // A press of any button (before the popup of a right one opens) and
        // a left click: the caret step at the mouse, beyond the margin.
        if (watched == e->viewport() &&
            (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)) {
            auto *me = static_cast<QMouseEvent *>(event);
            // Margin clicks are left to the editor's break handling.
            if ((event->type() == QEvent::MouseButtonPress || me->button() == Qt::LeftButton) &&
                me->position().x() > e->LeftMargin()) {
                active_ = e;
                int line = 0, col = 0;
                e->PositionAt(me->position().toPoint(), line, col);
                CaretStep(line, col, me->position().toPoint());
            }
        } else if (watched == e->viewport() && event->type() == QEvent::MouseMove) {
            DropOldHint();
        } else if (watched == e && event->type() == QEvent::KeyRelease) {
            active_ = e;
            CaretStep(e->Core().CaretLine(), e->Core().CaretCol());
        }
    }
    // The pane that gets the focus becomes the active one and is repainted.
    if (event->type() == QEvent::FocusIn)
        for (auto *e : {memo_, splitA_, splitB_})
            if (e && watched == e) {
                active_ = e;
                e->viewport()->update();
            }
    return QWidget::eventFilter(watched, event);
}

} // namespace orlo
