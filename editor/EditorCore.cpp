// The editor core's text and view: the word and scroll helpers, the shared
// text attached and detached, its lines read, and the caret, selection and
// scroll position. Marks, painting, editing, commands and find and replace
// live in EditorMarks, EditorPaint, EditorEditing, EditorCommands and
// EditorSearch.
#include "editor/EditorCore.h"

#include <algorithm>

namespace orlo {

// Membership test against the fixed delimiter set. The cast to char lets bytes 128 to 255 be
// looked up too, and none of them is in the set, so those bytes always count as word characters.
bool IsWordDelimiter(unsigned char c)
{
    static const std::string_view delimiters("\t\r\n '\",./;:`<>[]{}-=\\+|()%@&^$#!~*");
    return std::string_view(delimiters).find(char(c)) != std::string_view::npos;
}

// The copy has the same length as s, because only single ASCII bytes change. That lets CharLength
// step through the original s while the copy is written. Subtracting 32 maps 'a' to 'A'. Starting
// every step at a character start keeps trail bytes of multi-byte characters unchanged.
std::string FoldAsciiCase(std::string_view s, TTextEncoding enc)
{
    std::string out(s);
    size_t i = 0;
    while (i < out.size()) {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        if (c >= 'a' && c <= 'z')
            out[i] = char(c - 32);
        i += size_t(CharLength(s, i, enc));
    }
    return out;
}

// The scroll bar range is capped near 32767. n is the count of possible top lines, and past that
// cap each position stands for an even number of lines. For example, 70000 lines in 20 rows gives
// n = 69981, n / 32768 = 2, and a scale of 4.
int TScrollMapping::Scale(int lineCount, int rows)
{
    const int n = lineCount - rows + 1;
    return n <= 32767 ? 1 : 2 * (n / 32768);
}

// Uses the same n as Scale, but at least 1. In the 70000-line, 20-row case this gives 69981 / 4 =
// 17495.
int TScrollMapping::MaxPosition(int lineCount, int rows)
{
    const int n = std::max(1, lineCount - rows + 1);
    return n / Scale(lineCount, rows);
}

// The last position always maps to the last possible top, so integer division in MaxPosition never
// leaves the end of the text unreachable. Other positions multiply back by the scale and are
// clamped: position 100 in the 70000-line case gives top 400.
int TScrollMapping::TopOfPosition(int position, int lineCount, int rows)
{
    const int maxTop = std::max(1, lineCount - rows + 1);
    if (position >= MaxPosition(lineCount, rows))
        return maxTop;
    return std::clamp(position * Scale(lineCount, rows), 1, maxTop);
}

// ---------------------------------------------------------------- text

void TEditorCore::Repaint()
{
    if (Events.Invalidate)
        Events.Invalidate();
}

TEditorCore::TEditorCore()
{
    // Every editor starts with its own text, so text_ is never null for the other members.
    NewText();
}

TEditorCore::~TEditorCore()
{
    // Unregisters this view so the shared text never calls back into a destroyed editor.
    auto &views = text_->Views;
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
}

// When an old text exists, its limits are carried over, so detaching or clearing keeps the
// paragraph and byte limits. The undo size and tab width come from this editor.
void TEditorCore::NewText()
{
    auto old = text_;
    text_ = std::make_shared<TParaList>(undoBufferSize_);
    if (old) {
        text_->ParaLimit = old->ParaLimit;
        text_->ByteLimit = old->ByteLimit;
        text_->ParaLengthLimit = old->ParaLengthLimit;
    }
    text_->TabWidth = tabSize_;
    text_->Views.push_back(this);
    // Discards the block-comment state cache, since it described the old text.
    commentValid_ = 0;
}

void TEditorCore::SetTabSize(int size)
{
    if (size <= 0)
        return;
    // The width is capped at 255 and stored both here and on the shared text, where the TAB
    // expansion code reads it.
    tabSize_ = std::min(size, 255);
    text_->TabWidth = tabSize_;
    Repaint();
}

void TEditorCore::SetParaLengthLimit(int limit)
{
    // Values outside 1..32767 are ignored, leaving the previous limit in place.
    if (limit >= 1 && limit <= 32767)
        text_->ParaLengthLimit = limit;
}

void TEditorCore::SetUndoBufferSize(size_t size)
{
    // The size is kept in undoBufferSize_, so a later NewText makes its text with the same size.
    undoBufferSize_ = size;
    text_->ReplaceUndoBuffer(size);
}

void TEditorCore::Attach(TEditorCore &other)
{
    // Attaching to itself would unregister and re-register this same view, so it is skipped.
    if (&other == this)
        return;
    auto &views = text_->Views;
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
    text_ = other.text_;
    text_->Views.push_back(this); // just before the owner in the ring
    FileName = other.FileName;
    Encoding = other.Encoding;
    // Positions from the old text mean nothing in the new one, so caret, anchor and scroll all go
    // back to the start.
    caretLine_ = caretCol_ = anchorLine_ = anchorCol_ = 1;
    topLine_ = 1;
    leftCol_ = 0;
    commentValid_ = 0;
    Repaint();
}

void TEditorCore::Detach()
{
    auto &views = text_->Views;
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
    // NewText still sees the left text as old, so the new text inherits its limits.
    NewText();
}

void TEditorCore::Clear()
{
    Detach();
    caretLine_ = caretCol_ = anchorLine_ = anchorCol_ = 1;
    topLine_ = 1;
    leftCol_ = 0;
    ExecLine = 0;
    NoFinalLineEnd = false;
    // A cleared editor has no file yet, so new lines use the platform line end until a load sets
    // one.
    LineEnd = std::string(PlatformLineEnd);
    Repaint();
}

// A text longer than the paragraph limit becomes several paragraphs. It stops at the first nonzero
// code from the text and returns that code. For example, with limit 10, "hello world foo" is cut
// after its blank into "hello " and then "world foo", so the blank stays on the first line.
uint16_t TEditorCore::AppendPara(std::string_view text)
{
    const size_t limit = size_t(text_->ParaLengthLimit);
    do {
        std::string_view piece = text;
        if (text.size() > limit) {
            size_t cut = limit;
            // At the last blank or TAB before the limit, else at the limit.
            for (size_t i = limit; i > 0; --i)
                if (text[i - 1] == ' ' || text[i - 1] == '\t') {
                    cut = i;
                    break;
                }
            piece = text.substr(0, cut);
        }
        if (uint16_t code = text_->AppendPara(piece, TrimWhiteSpace))
            return code;
        text.remove_prefix(piece.size());
        // The vertical range grows once the text no longer fits.
        if (GetLineCount() == rows_ + 1)
            Repaint();
    } while (!text.empty());
    commentValid_ = 0;
    return 0;
}

std::string TEditorCore::GetLineText(int line) const
{
    // The text is TAB-expanded with the text's own width, so every view of a shared text shows the
    // same columns.
    return ExpandTabs(text_->Para(line), text_->TabWidth);
}

// buf must hold maxLen + 1 bytes, because the NUL goes after the n copied bytes. A negative maxLen
// copies nothing and writes just the NUL.
int TEditorCore::GetLineBuf(int line, char *buf, int maxLen) const
{
    if (!text_->HasPara(line))
        throw EInvalidLineOrPara();
    const std::string s = GetLineText(line);
    const int n = std::clamp(int(s.size()), 0, std::max(maxLen, 0));
    std::copy_n(s.data(), n, buf);
    buf[n] = '\0';
    return n;
}

std::string TEditorCore::GetLineRaw(int line) const
{
    if (!text_->HasPara(line))
        throw EInvalidLineOrPara();
    return text_->Para(line);
}

void TEditorCore::SetModified(bool value)
{
    // The modified flag belongs to the shared text, so every editor of the ring is repainted to
    // show it.
    text_->SetModified(value);
    for (ITextView *v : text_->Views)
        if (auto *e = dynamic_cast<TEditorCore *>(v))
            e->Repaint();
}

// Called by the text for each view after a change. byThisView tells the view that made the change
// apart from the others.
void TEditorCore::TextChanged(const TTextChange &change, bool byThisView)
{
    const int count = text_->ParaCount();
    if (byThisView)
        MarksDirty = true;
    // Another view's change keeps this view on the same text; this view's
    // own change keeps its top and the caret step scrolls as needed.
    if (!byThisView) {
        // topPos is only a column placeholder, since MovePosition takes a line and a column.
        int topPos = 1;
        MovePosition(change, topLine_, topPos, count);
    }
    // This clamp applies to both cases, because a deletion by this view may still leave topLine_
    // beyond the shortened text.
    topLine_ = std::clamp(topLine_, 1, count);
    if (!byThisView) {
        MovePosition(change, caretLine_, caretCol_, count);
        MovePosition(change, anchorLine_, anchorCol_, count);
        caretLine_ = std::clamp(caretLine_, 1, count);
        anchorLine_ = std::clamp(anchorLine_, 1, count);
    }
    // Cached block-comment states of lines before the changed paragraph stay valid, and the cache
    // is cut back to them.
    commentValid_ = std::min(commentValid_, change.Para - 1);
    Repaint();
}

// ---------------------------------------------------------------- caret and view

void TEditorCore::SetViewSize(int rows, int cols)
{
    rows_ = std::max(rows, 1);
    cols_ = std::max(cols, 1);
}

void TEditorCore::SetTop(int top)
{
    // The top is clamped to the last top that still fills the view. For example, 100 lines in 20
    // rows allows tops 1 to 81. The event fires only on a real change.
    top = std::clamp(top, 1, std::max(1, GetLineCount() - rows_ + 1));
    if (top == topLine_)
        return;
    topLine_ = top;
    if (Events.OnTopLineChanged)
        Events.OnTopLineChanged(top);
    Repaint();
}

void TEditorCore::SetTopLine(int line)
{
    // Unlike SetTop, this accepts any existing line, even one past the scroll range, and throws
    // for lines that do not exist.
    if (!text_->HasPara(line))
        throw EInvalidLineOrPara();
    const int old = topLine_;
    topLine_ = line;
    if (old != line && Events.OnTopLineChanged)
        Events.OnTopLineChanged(line);
    Repaint();
}

void TEditorCore::SetLeftCol(int col)
{
    // leftCol_ is 0-based, the count of display columns scrolled off to the left, and it is capped
    // at 512 or the paragraph limit, whichever is smaller.
    col = std::clamp(col, 0, std::min(text_->ParaLengthLimit, 512));
    if (col != leftCol_) {
        leftCol_ = col;
        Repaint();
    }
}

void TEditorCore::ScrollBy(int cols, int lines)
{
    SetLeftCol(std::max(0, leftCol_ + cols));
    SetTop(topLine_ + lines);
}

// Converts a 1-based byte column to a 1-based display column. Each TAB advances to the next
// multiple of the width, and columns past the end count one each. For example, with width 8,
// "\tab" and column 3 give display column 10, and column 6 gives 12.
int TEditorCore::DisplayColumn(int line, int col) const
{
    const std::string &s = text_->Para(line);
    const int tw = std::max(text_->TabWidth, 1);
    int dc = 0;
    const int n = std::min(col - 1, int(s.size()));
    for (int i = 0; i < n; ++i)
        dc = s[size_t(i)] == '\t' ? (dc / tw + 1) * tw : dc + 1;
    return dc + 1 + std::max(0, col - 1 - int(s.size()));
}

// The inverse of DisplayColumn. A display column inside a TAB's span maps to the TAB's own column,
// and a column past the end extends one byte per display column.
int TEditorCore::ColumnOfDisplay(int line, int displayCol) const
{
    const std::string &s = text_->Para(line);
    if (displayCol <= 1)
        return 1;
    const int tw = std::max(text_->TabWidth, 1);
    int dc = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const int next = s[i] == '\t' ? (dc / tw + 1) * tw : dc + 1;
        if (displayCol <= next)
            return CharStartColumn(s, int(i) + 1, Encoding);
        dc = next;
    }
    // Here dc is the text's full display width, so the excess beyond it is added to the column
    // just past the last byte.
    return int(s.size()) + 1 + (displayCol - dc - 1);
}

int TEditorCore::ClampCol(int line, int col) const
{
    const int len = text_->ParaLength(line);
    // With ScrollPastEnd the caret may go up to the paragraph limit + 1 past the text's end.
    // Otherwise it may go only to one past the last byte.
    const int max = ScrollPastEnd ? text_->ParaLengthLimit + 1 : len + 1;
    col = std::clamp(col, 1, std::max(max, 1));
    // Snaps the column back to the start of the character it falls in, so the caret never sits on
    // a trail byte.
    return CharStartColumn(text_->Para(line), col, Encoding);
}

void TEditorCore::SetCaretRaw(int line, int col, bool extend)
{
    // Sets the position only. It does not scroll, repaint or report, which CaretMoved does.
    line = std::clamp(line, 1, GetLineCount());
    caretLine_ = line;
    caretCol_ = ClampCol(line, col);
    if (!extend) {
        anchorLine_ = caretLine_;
        anchorCol_ = caretCol_;
    }
}

void TEditorCore::CaretMoved()
{
    // Scrolls just enough to bring the caret's line inside rows_. When the caret is below the view
    // it becomes the bottom row.
    if (caretLine_ < topLine_)
        SetTop(caretLine_);
    else if (caretLine_ >= topLine_ + rows_)
        SetTop(caretLine_ - rows_ + 1);
    const int dc = DisplayColumn(caretLine_, caretCol_);
    // dc is 1-based and leftCol_ counts hidden columns. With cols_ 80 and leftCol_ 0, dc 81
    // scrolls to leftCol_ 1.
    if (dc - 1 < leftCol_)
        SetLeftCol(dc - 1);
    else if (dc > leftCol_ + cols_)
        SetLeftCol(dc - cols_);
    Repaint();
    if (Events.OnShowStatus)
        Events.OnShowStatus(caretLine_, dc);
}

void TEditorCore::MoveCaretTo(int line, int col, bool extend)
{
    SetCaretRaw(line, col, extend);
    CaretMoved();
}

void TEditorCore::GotoLineCol(int line, int col)
{
    // Out-of-range targets are ignored silently rather than clamped.
    if (line < 1 || line > GetLineCount() || col < 1)
        return;
    MoveCaretTo(line, col, false);
}

bool TEditorCore::GetSelection(int &line1, int &col1, int &line2, int &col2) const
{
    if (!HasSelection())
        return false;
    // Orders anchor and caret so that (line1, col1) is always the earlier end, whichever way the
    // selection was made.
    const bool anchorFirst =
        anchorLine_ < caretLine_ || (anchorLine_ == caretLine_ && anchorCol_ < caretCol_);
    line1 = anchorFirst ? anchorLine_ : caretLine_;
    col1 = anchorFirst ? anchorCol_ : caretCol_;
    line2 = anchorFirst ? caretLine_ : anchorLine_;
    col2 = anchorFirst ? caretCol_ : anchorCol_;
    return true;
}

void TEditorCore::SetSelection(int line1, int col1, int line2, int col2, bool caretAtEnd)
{
    const int count = GetLineCount();
    // A text made of a single empty line has nothing to select, and the call is ignored.
    if (count == 1 && text_->ParaLength(1) == 0)
        return;
    auto clampPos = [&](int &l, int &c) {
        l = std::clamp(l, 1, count);
        // Each end is clamped to an existing line, then to that line's length + 1, then to a
        // character start. ScrollPastEnd is not applied to selections.
        c = CharStartColumn(text_->Para(l), std::clamp(c, 1, text_->ParaLength(l) + 1), Encoding);
    };
    clampPos(line1, col1);
    clampPos(line2, col2);
    if (caretAtEnd) {
        anchorLine_ = line1, anchorCol_ = col1, caretLine_ = line2, caretCol_ = col2;
    } else {
        anchorLine_ = line2, anchorCol_ = col2, caretLine_ = line1, caretCol_ = col1;
    }
    CaretMoved();
}

void TEditorCore::SelectAll(bool caretAtEnd)
{
    const int last = GetLineCount();
    SetSelection(1, 1, last, text_->ParaLength(last) + 1, caretAtEnd);
}

void TEditorCore::ParaPosToLineCol(int &para, int &pos) const
{
    if (!text_->HasPara(para))
        throw EInvalidLineOrPara();
}

void TEditorCore::LineColToParaPos(int &line, int &col) const
{
    if (!text_->HasPara(line))
        throw EInvalidLineOrPara();
}

// Selects the word under col together with the blanks that follow it. On a delimiter or past the
// end, start equals end, and the caret just moves there.
void TEditorCore::SelectWordAt(int line, int col, bool extend)
{
    line = std::clamp(line, 1, GetLineCount());
    const std::string &s = text_->Para(line);
    int start = std::clamp(col, 1, int(s.size()) + 1);
    int end = start;
    if (start <= int(s.size()) && !IsWordDelimiter(static_cast<unsigned char>(s[size_t(start - 1)]))) {
        while (start > 1 && !IsWordDelimiter(static_cast<unsigned char>(s[size_t(start - 2)])))
            --start;
        while (end <= int(s.size()) && !IsWordDelimiter(static_cast<unsigned char>(s[size_t(end - 1)])))
            ++end;
        while (end <= int(s.size()) && s[size_t(end - 1)] == ' ')
            ++end;
    }
    if (extend) {
        int l1, c1, l2, c2;
        if (!GetSelection(l1, c1, l2, c2))
            l1 = l2 = caretLine_, c1 = c2 = caretCol_;
        // The new word is compared with the earlier end. A word before the selection becomes the
        // new start, with the caret there. Otherwise the selection runs from its start to the
        // word's end.
        const bool before = line < l1 || (line == l1 && start < c1);
        if (before)
            SetSelection(line, start, l2, c2, false);
        else
            SetSelection(l1, c1, line, end, true);
        return;
    }
    anchorLine_ = line, anchorCol_ = start;
    caretLine_ = line, caretCol_ = end;
    CaretMoved();
}

} // namespace orlo
