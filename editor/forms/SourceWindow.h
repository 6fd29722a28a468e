#pragma once
// The source window: one source file in a main editor and up to two split
// editors on the same text (an upper/lower and a left/right split), the
// source popup menu, the status panels, the close query and the bracket
// match. Breakpoint and bookmark clicks keep the program-wide records
// (editor/BreakRecords.h) in step.
#include "editor/BreakRecords.h"
#include "editor/forms/CodeViewHost.h"
#include "editor/forms/TextEditor.h"

#include <QMenu>
#include <QWidget>

#include <memory>
#include <optional>

namespace orlo {

// What a finished splitter drag does (sizes in pixels).
enum class TSplitAction { Remove, SnapBack, Create, Resize };
constexpr int MinSplitPane = 58;
constexpr int SplitterInset = 10;
constexpr int SplitterSize = 3;
TSplitAction DecideSplit(int memoSize, int clientSize, bool splitExists);

// The number of a "NONAME<n>" caption (0-255) or -1.
int NonameNumber(const std::string &caption);

// The syntax language of an extension (".C" etc., any case): 1 PL/M, 2 C,
// 3 assembler, 4 none.
int LanguageOfExtension(std::string ext);

// The hint of an editor (empty: none), red when its values changed at the
// last stop.
// at: where the hint shows (a viewport point), else at the caret.
void ShowHint(TOvcCustomEditor *editor, const QString &text, bool changed, std::optional<QPoint> at = {});
// Closes a code window: the MDI child around it when it has one (the child
// owns it; closing only the window would leave an empty child).
void CloseCodeWindow(QWidget *window);
// The start of the instruction mnemonic that an assembler line's operand
// hint is for (its first word, or the word after a label's colon when the
// colon is before the caret); -1 when the line has none.
int InstructionWordAt(const std::string &line, int caretColumn);

class TSRCForm : public QWidget {
    Q_OBJECT
public:
    // fileName: the file to open; a name that does not exist opens an empty window.
    TSRCForm(ICodeViewHost &host, const std::string &fileName, QWidget *parent = nullptr);
    ~TSRCForm() override;

    static constexpr int Tag = 17;
    TOvcTextFileEditor *Memo1() { return memo_; }
    TOvcTextFileEditor *ActiveEditor() { return active_; }
    TOvcTextFileEditor *SplitEditorA() { return splitA_; } // upper
    TOvcTextFileEditor *SplitEditorB() { return splitB_; } // left
    std::string FileName() const { return memo_->FileName(); }
    int CaretLine() { return active_->Core().CaretLine(); }
    int CaretColumn() { return active_->Core().CaretCol(); }
    void GotoLineCol(int line, int col) { active_->GotoLineCol(line, col); }
    bool Modified() const { return memo_->Core().GetModified(); }
    void SetModified(bool modified) { memo_->Core().SetModified(modified); }
    // The breakpoint and bookmark records as they stood for the saved text
    // when the edit began (none: not edited); a close that gave the edit up
    // and was then cancelled puts them back with the Modified mark.
    const std::optional<TFileMarks> &SavedMarks() const { return savedMarks_; }
    // Why the window could not read its file (empty: it could): it holds
    // none of the file's text, is read-only, and is never written over that
    // file; a save under another name makes it an ordinary window.
    const std::string &UnreadReason() const { return unreadReason_; }
    // Keeps the window read-only over its file for reason (a file the user
    // chose not to edit where it lies): shown and kept from a save as
    // UnreadReason is, and still so when the file is read again.
    void HoldReadOnly(const std::string &reason);
    // The file it could not read (empty when none).
    const std::string &UnreadFile() const { return unreadFile_; }
    void PutBackSavedMarks(std::optional<TFileMarks> marks) { savedMarks_ = std::move(marks); }
    // Tells the user that the loaded file's long lines were split.
    void WarnOfSplitLines();
    // Writes the text to its file; false with the reason in error. A backup
    // (the "Backup file" option) that could not be written is a warning of a
    // save that succeeded.
    bool Save(std::string *error = nullptr);
    // Loads the file again keeping the caret. The text's edits are given up
    // (DiscardMarks), then the records follow their lines into the file as
    // it now is; a breakpoint whose line is not there any more goes, and the
    // host is told (BreakpointsDropped).
    bool Reload(std::string *error = nullptr);
    // The text's edits are given up (the window closes without saving
    // them): the file's records go back to their lines in the text as it
    // was saved; records set on lines of the edits alone go with them.
    void DiscardMarks();
    // Takes the bytes of a recovery copy as the window's text: changed,
    // not saved. False (the text as it was) when they do not fit.
    bool RestoreText(std::string_view bytes, std::string *error = nullptr);
    // The execution point's line, 0 when none.
    int ExecLine() const;

    // Record operations.
    void Memo1FixBreak(int line, int mode);
    void BookmarkChanged(int line, int mark, int mode);
    void ClearOneBreak(int line);
    void ClearOneBook(int line, int mark);
    void ToggleBreakPoint();
    // The caret step of a mouse press (any button), a click or a released
    // key: the line the cursor commands act on, the caret expression and the
    // value hint at a text position of the active editor (mouse: the hint
    // shows at that viewport point).
    void CaretStep(int line, int col, std::optional<QPoint> mouse = {});
    // The line the cursor commands (run to here, set PC, toggle breakpoint)
    // act on: the line of the last caret step, or the caret's line once the
    // caret has moved since (a right click leaves the caret where it is).
    int CommandLine() const;
    const std::string &CaretExpr() const { return caretExpr_; }
    const QString &HintText() const { return hint_; }
    // A mouse move over an editor: an old hint is taken away.
    void DropOldHint();
    // Popup commands.
    void RuntoHere();
    void SetPCHere();
    // Bracket match at a text position of the active editor: selects the
    // range between the brackets; false when there is no bracket there.
    bool MatchAt(int line, int col);
    QMenu *PopupMenu() { return popup_; }
    // Fills the popup for a click at a viewport point of the active editor.
    void PreparePopup(const QPoint &viewportPos);
    // Fills and opens the popup at a screen point (a right click on the
    // window's tab: above the text, so with its Close item).
    void PopupAt(const QPoint &global);
    void Retranslate();
    // Execution point.
    void SetExecLine(int line);
    void ClearExecLine();

    // Splits: a finished drag of a splitter to a position (x for the left/
    // right splitter, y for the upper/lower one, in the window's pixels).
    void DragHSplit(int fromLeft, int toLeft);
    void DragVSplit(int fromTop, int toTop);
    void ReapplySplits() { LayoutEditors(); }
    QWidget *HSplitP() { return hSplit_; }
    QWidget *VSplitP() { return vSplit_; }
    int Memo1Width() const { return memoW_; }
    int Memo1Height() const { return memoH_; }
    // Repaints every editor of the window.
    void InvalidateEditors();
    // Shows the status panels for the active editor.
    void ShowStatus();

protected:
    void closeEvent(QCloseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Backups that saves cut short (a crash, a kill) left beside the file:
    // at open each is offered for restore; before a save the user is asked
    // whether to write over the file anyway (false: not). Each is asked
    // about once in a run.
    void OfferLeftBackups(const std::string &file);
    bool SaveOverLeftBackups();
    void SetupEditor(TOvcTextFileEditor *ed);
    void RemoveSplit(bool vertical);
    void DragSplit(bool vertical, int from, int to);
    void LayoutEditors();
    void Memo1Change();
    std::vector<std::string> TextLines() const;
    // The text as loaded or saved last, which the records stand for until
    // it is edited.
    void KeepSavedText();
    ICodeViewHost &host_;
    TCodeViewEditorHost editorHost_;
    QWidget *hostPanel_;
    TOvcTextFileEditor *memo_;
    TOvcTextFileEditor *active_;
    TOvcTextFileEditor *splitA_ = nullptr;
    TOvcTextFileEditor *splitB_ = nullptr;
    QWidget *hSplit_, *vSplit_;
    int memoW_ = 0, memoH_ = 0;
    int lastW_ = 0, lastH_ = 0;
    int dragStart_ = 0;
    bool dragging_ = false;
    QMenu *popup_;
    QAction *addWatch_, *editWatch_, *gotoLine_, *gotoAddress_, *find_, *replace_, *findNext_;
    QAction *closePage_, *closeSep_, *runToHere_, *setPC_, *match_, *gotoPC_, *cut_, *copy_, *paste_,
        *toggle_, *save_;
    int matchLine_ = 0, matchCol_ = 0;
    // The last caret step: its line, and the editor and caret it found.
    int stepLine_ = 0;
    const TOvcTextFileEditor *stepEditor_ = nullptr;
    int stepCaretLine_ = 0, stepCaretCol_ = 0;
    std::string caretExpr_;
    QString hint_;
    // The saved text, and its records as they stood before its first edit
    // (none while it is not edited).
    std::vector<std::string> savedText_;
    std::optional<TFileMarks> savedMarks_;
    std::string unreadReason_, unreadFile_;
    bool heldReadOnly_ = false;
};

} // namespace orlo
