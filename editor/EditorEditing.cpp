// The editor core's editing operations: typing, blanks and TAB, new line
// and indent, undo and redo, the clipboard and the insertion of a text.
#include "editor/EditorCore.h"

#include <algorithm>

namespace orlo {

// Code 0 means success. Without an OnError handler, the failure becomes an EEditorError exception.
void TEditorCore::DoOnError(int code)
{
    if (code == 0)
        return;
    if (Events.OnError)
        Events.OnError(code);
    else
        throw EEditorError(code);
}

void TEditorCore::Changed()
{
    if (Events.OnChange)
        Events.OnChange();
    Repaint();
}

// Deletes the selection and collapses caret and anchor to its start. It returns false when there
// was nothing to delete.
bool TEditorCore::DeleteSelection()
{
    int l1, c1, l2, c2;
    if (!GetSelection(l1, c1, l2, c2))
        return false;
    // A selection within one line is deleted as a byte count from c1.
    if (l1 == l2)
        text_->DeleteText(this, l1, c2 - c1, c1);
    else
        text_->DeleteBlock(this, l1, c1, l2, c2);
    // The min keeps the caret on an existing line once a block deletion shortens the text.
    caretLine_ = anchorLine_ = std::min(l1, GetLineCount());
    caretCol_ = anchorCol_ = c1;
    return true;
}

bool TEditorCore::IsCharBoundary(int para, int pos) const
{
    const std::string &s = text_->Para(para);
    return pos > int(s.size()) || CharStartColumn(s, pos, Encoding) == pos;
}

// Read-only input or empty input still notifies and repaints, without changing the text.
void TEditorCore::TypeText(std::string_view bytes)
{
    if (ReadOnly || bytes.empty()) {
        Changed();
        return;
    }
    const bool hadSelection = HasSelection();
    bool was = false;
    if (hadSelection) {
        // Deleting the selection and inserting share one undo group, so a single undo restores
        // both. The value from BeginGroup is handed back to EndGroup.
        was = text_->UndoBuffer().BeginGroup();
        DeleteSelection();
    }
    const int len = text_->ParaLength(caretLine_);
    uint16_t code;
    // Overwrite mode replaces exactly one character, all its bytes, at the caret. At or past the
    // line's end it inserts instead.
    if (InsertMode || caretCol_ > len) {
        code = text_->InsertText(this, caretLine_, bytes, caretCol_);
    } else {
        const int oldLen = CharLength(text_->Para(caretLine_), size_t(caretCol_ - 1), Encoding);
        code = text_->ReplaceText(this, caretLine_, bytes, oldLen, caretCol_);
    }
    if (hadSelection)
        text_->UndoBuffer().EndGroup(was);
    // The caret advances by the byte count only when the text accepted the bytes, and the error is
    // reported afterwards.
    if (!code)
        caretCol_ += int(bytes.size());
    anchorLine_ = caretLine_, anchorCol_ = caretCol_;
    CaretMoved();
    Changed();
    DoOnError(code);
}

void TEditorCore::InsertBlanks(int n)
{
    if (n <= 0)
        return;
    const bool was = text_->UndoBuffer().BeginGroup();
    // In overwrite mode the n blanks replace n bytes after the caret.
    if (!InsertMode)
        text_->DeleteText(this, caretLine_, n, caretCol_);
    const uint16_t code = text_->InsertText(this, caretLine_, std::string(size_t(n), ' '), caretCol_);
    text_->UndoBuffer().EndGroup(was);
    if (!code)
        caretCol_ += n;
    anchorLine_ = caretLine_, anchorCol_ = caretCol_;
    DoOnError(code);
}

void TEditorCore::TabCommand()
{
    if (ReadOnly) {
        Changed();
        return;
    }
    if (TabType == TTabType::Real) {
        TypeText("\t");
        return;
    }
    const bool was = text_->UndoBuffer().BeginGroup();
    DeleteSelection();
    const int dc = DisplayColumn(caretLine_, caretCol_);
    const int ts = std::max(tabSize_, 1);
    // The blanks needed to reach the next tab stop. Stops are at display columns 1, 1 + ts, 1 + 2
    // * ts and so on. For example, ts 4 and dc 6 give 4 * 2 - 6 + 1 = 3, which reaches column 9.
    int n = ts * ((dc - 1) / ts + 1) - dc + 1;
    if (TabType == TTabType::Smart) {
        // Works on the neighbour line's TAB-expanded text, so indices are display columns. It
        // gives the column after the word at dc and its trailing blanks, dc when the line is
        // shorter, and 0 for an empty line, which means the other neighbour is tried.
        auto target = [&](int other) {
            const std::string s = GetLineText(other);
            if (s.empty())
                return 0;
            if (dc > int(s.size()))
                return dc;
            size_t i = size_t(dc - 1);
            while (i < s.size() && !IsWordDelimiter(static_cast<unsigned char>(s[i])))
                ++i;
            while (i < s.size() && s[i] == ' ')
                ++i;
            return int(i) + 1;
        };
        int t = caretLine_ > 1 ? target(caretLine_ - 1) : 0;
        if (t == 0 && caretLine_ < GetLineCount())
            t = target(caretLine_ + 1);
        if (t > dc)
            n = t - dc;
    }
    try {
        InsertBlanks(n);
    } catch (...) {
        text_->UndoBuffer().EndGroup(was);
        CaretMoved();
        Changed();
        throw;
    }
    text_->UndoBuffer().EndGroup(was);
    CaretMoved();
    Changed();
}

void TEditorCore::NewLine(bool split)
{
    bool changed = false;
    uint16_t code = 0;
    if (split && !ReadOnly) {
        const bool was = text_->UndoBuffer().BeginGroup();
        changed = DeleteSelection();
        // The limits are checked before splitting, so a refused new line leaves the text and caret
        // as they were after the selection was deleted.
        code = text_->CheckLimits(caretLine_, 1, 2);
        if (!code) {
            int indent = 0;
            if (AutoIndent) {
                const std::string &s = text_->Para(caretLine_);
                int i = 0;
                while (i < caretCol_ - 1 && i < int(s.size()) && (s[size_t(i)] == ' ' || s[size_t(i)] == '\t'))
                    ++i;
                // The auto indent is the display width of the blanks and TABs at the line's start
                // that lie before the caret.
                indent = DisplayColumn(caretLine_, i + 1) - 1;
            }
            code = text_->SplitPara(this, caretLine_, true, indent,
                                    TabType == TTabType::Real ? tabSize_ : 0, caretCol_);
            if (!code) {
                changed = true;
                caretLine_ += 1;
                caretCol_ = indent + 1;
            }
        }
        text_->UndoBuffer().EndGroup(was);
    } else {
        // Without splitting, Enter only moves to the start of the next line, or to the end of the
        // last line.
        if (caretLine_ < GetLineCount())
            caretLine_ += 1, caretCol_ = 1;
        else
            caretCol_ = text_->ParaLength(caretLine_) + 1;
    }
    anchorLine_ = caretLine_, anchorCol_ = caretCol_;
    CaretMoved();
    if (changed)
        Changed();
    DoOnError(code);
}

void TEditorCore::EnterKey()
{
    if (!WantEnter)
        return;
    NewLine(InsertMode && !ReadOnly);
    // When the line above starts with a blank or TAB, a TabCommand follows the new line.
    if (caretLine_ > 1) {
        const std::string &above = text_->Para(caretLine_ - 1);
        if (!above.empty() && (above[0] == ' ' || above[0] == '\t'))
            TabCommand();
    }
}

void TEditorCore::Indent(bool outdent)
{
    int l1, c1, l2, c2;
    if (ReadOnly || !GetSelection(l1, c1, l2, c2))
        return;
    // Each line of the selection gains or loses one leading blank. The loop stops at the first
    // insertion the text refuses.
    for (int l = l1; l <= l2; ++l) {
        if (outdent) {
            const std::string s = GetLineText(l);
            if (!s.empty() && s[0] == ' ')
                text_->DeleteText(this, l, 1, 1);
        } else if (uint16_t code = text_->InsertText(this, l, " ", 1)) {
            DoOnError(code);
            return;
        }
    }
    Repaint();
}

void TEditorCore::Undo()
{
    if (!CanUndo()) {
        if (Events.Beep)
            Events.Beep();
        return;
    }
    // The text reports where the undone change was, and the caret goes there with no selection.
    int para = 1, pos = 1;
    text_->Undo(this, para, pos);
    MoveCaretTo(para, pos, false);
    Changed();
}

void TEditorCore::Redo()
{
    if (!CanRedo()) {
        if (Events.Beep)
            Events.Beep();
        return;
    }
    int para = 1, pos = 1;
    text_->Redo(this, para, pos);
    MoveCaretTo(para, pos, false);
    Changed();
}

std::string TEditorCore::SelectedText() const
{
    int l1, c1, l2, c2;
    if (!GetSelection(l1, c1, l2, c2))
        return {};
    // Columns past the line's end are clamped, so ends left in the scroll-past-end area select
    // only up to the text's end. INT32_MAX / 2 stands for the rest of the line.
    auto part = [&](int l, int from, int to) {
        const std::string &s = text_->Para(l);
        from = std::min(from, int(s.size()) + 1);
        to = std::min(to, int(s.size()) + 1);
        return to > from ? s.substr(size_t(from - 1), size_t(to - from)) : std::string();
    };
    if (l1 == l2)
        return part(l1, c1, c2);
    std::string out = part(l1, c1, INT32_MAX / 2);
    for (int l = l1 + 1; l < l2; ++l)
        out += "\r\n" + text_->Para(l);
    out += "\r\n" + part(l2, 1, c2);
    return out;
}

void TEditorCore::CopyToClipboard()
{
    if (HasSelection() && Events.SetClipboard)
        Events.SetClipboard(SelectedText());
}

void TEditorCore::CutToClipboard()
{
    // The selection is copied before it is deleted, so the clipboard receives the text that was
    // removed.
    if (HasSelection() && !ReadOnly) {
        CopyToClipboard();
        DeleteSelection();
        CaretMoved();
    }
    Changed();
}

void TEditorCore::PasteFromClipboard()
{
    if (ReadOnly)
        return;
    uint16_t code = 0;
    if (Events.GetClipboard)
        if (auto clip = Events.GetClipboard())
            code = InsertText(*clip);
    Changed();
    DoOnError(code);
}

uint16_t TEditorCore::InsertText(std::string_view text)
{
    if (ReadOnly)
        return 0;
    const bool was = text_->UndoBuffer().BeginGroup();
    DeleteSelection();
    int para = caretLine_, pos = caretCol_;
    uint16_t code = 0;
    // Long texts go in chunks that never end between a CR and its LF.
    constexpr size_t Chunk = 61440, Stretch = 4080;
    while (!text.empty() && !code) {
        size_t n = text.size();
        if (n > Chunk) {
            n = Chunk;
            size_t extra = 0;
            while (n < text.size() && extra < Stretch && (text[n] == '\r' || text[n] == '\n'))
                ++n, ++extra;
        }
        code = text_->InsertBlock(this, para, text.substr(0, n), pos);
        text.remove_prefix(n);
    }
    text_->UndoBuffer().EndGroup(was);
    // The caret is placed at para and pos as they stand after the inserts, with no selection.
    SetCaretRaw(para, pos, false);
    CaretMoved();
    return code;
}

} // namespace orlo
