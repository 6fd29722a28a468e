#include "editor/EditorCore.h"

#include <algorithm>
#include <array>

namespace orlo {

bool IsWordDelimiter(unsigned char c)
{
    static const std::string_view delimiters("\t\r\n '\",./;:`<>[]{}-=\\+|()%@&^$#!~*");
    return std::string_view(delimiters).find(char(c)) != std::string_view::npos;
}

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

int TScrollMapping::Scale(int lineCount, int rows)
{
    const int n = lineCount - rows + 1;
    return n <= 32767 ? 1 : 2 * (n / 32768);
}

int TScrollMapping::MaxPosition(int lineCount, int rows)
{
    const int n = std::max(1, lineCount - rows + 1);
    return n / Scale(lineCount, rows);
}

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
    NewText();
}

TEditorCore::~TEditorCore()
{
    auto &views = text_->Views;
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
}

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
    commentValid_ = 0;
}

void TEditorCore::SetTabSize(int size)
{
    if (size <= 0)
        return;
    tabSize_ = std::min(size, 255);
    text_->TabWidth = tabSize_;
    Repaint();
}

void TEditorCore::SetParaLengthLimit(int limit)
{
    if (limit >= 1 && limit <= 32767)
        text_->ParaLengthLimit = limit;
}

void TEditorCore::SetUndoBufferSize(size_t size)
{
    undoBufferSize_ = size;
    text_->ReplaceUndoBuffer(size);
}

void TEditorCore::Attach(TEditorCore &other)
{
    if (&other == this)
        return;
    auto &views = text_->Views;
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
    text_ = other.text_;
    text_->Views.push_back(this); // just before the owner in the ring
    FileName = other.FileName;
    Encoding = other.Encoding;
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
    Repaint();
}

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
    return ExpandTabs(text_->Para(line), text_->TabWidth);
}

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
    text_->SetModified(value);
    for (ITextView *v : text_->Views)
        if (auto *e = dynamic_cast<TEditorCore *>(v))
            e->Repaint();
}

void TEditorCore::TextChanged(const TTextChange &change, bool byThisView)
{
    const int count = text_->ParaCount();
    if (byThisView)
        MarksDirty = true;
    int topPos = 1;
    MovePosition(change, topLine_, topPos, count);
    topLine_ = std::clamp(topLine_, 1, count);
    if (!byThisView) {
        MovePosition(change, caretLine_, caretCol_, count);
        MovePosition(change, anchorLine_, anchorCol_, count);
        caretLine_ = std::clamp(caretLine_, 1, count);
        anchorLine_ = std::clamp(anchorLine_, 1, count);
    }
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
    return int(s.size()) + 1 + (displayCol - dc - 1);
}

int TEditorCore::ClampCol(int line, int col) const
{
    const int len = text_->ParaLength(line);
    const int max = ScrollPastEnd ? text_->ParaLengthLimit + 1 : len + 1;
    col = std::clamp(col, 1, std::max(max, 1));
    return CharStartColumn(text_->Para(line), col, Encoding);
}

void TEditorCore::SetCaretRaw(int line, int col, bool extend)
{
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
    if (caretLine_ < topLine_)
        SetTop(caretLine_);
    else if (caretLine_ >= topLine_ + rows_)
        SetTop(caretLine_ - rows_ + 1);
    const int dc = DisplayColumn(caretLine_, caretCol_);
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
    if (line < 1 || line > GetLineCount() || col < 1)
        return;
    MoveCaretTo(line, col, false);
}

bool TEditorCore::GetSelection(int &line1, int &col1, int &line2, int &col2) const
{
    if (!HasSelection())
        return false;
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
    if (count == 1 && text_->ParaLength(1) == 0)
        return;
    auto clampPos = [&](int &l, int &c) {
        l = std::clamp(l, 1, count);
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

// ---------------------------------------------------------------- marks

void TEditorCore::AddBreakMark(int line)
{
    if (!text_->HasPara(line))
        return;
    text_->SetMarker(MarkerBreak, line, 1);
    Repaint();
}

int TEditorCore::RemoveBreakMark(int line)
{
    auto &m = text_->Markers;
    for (size_t i = FixedMarkerSlots; i < m.size(); ++i)
        if (m[i].Kind >= MarkerBreak && m[i].IsSet() && m[i].Para == line) {
            m.erase(m.begin() + ptrdiff_t(i));
            Repaint();
            return -1;
        }
    return 0;
}

void TEditorCore::ClearBreakMarks()
{
    auto &m = text_->Markers;
    m.erase(std::remove_if(m.begin() + FixedMarkerSlots, m.end(),
                           [](const TEditorMarker &e) { return e.Kind == MarkerBreak; }),
            m.end());
    Repaint();
}

void TEditorCore::AddErrorMark(int line, int col)
{
    if (!text_->HasPara(line) || col < 1)
        throw EInvalidLineOrCol();
    text_->SetMarker(MarkerError, line, col);
    Repaint();
}

void TEditorCore::ClearErrorMarks()
{
    auto &m = text_->Markers;
    m.erase(std::remove_if(m.begin() + FixedMarkerSlots, m.end(),
                           [](const TEditorMarker &e) { return e.Kind == MarkerError; }),
            m.end());
    Repaint();
}

void TEditorCore::SetBookmark(int line, int mark)
{
    if (!text_->HasPara(line) || mark < 0 || mark > 9)
        return;
    text_->SetMarker(mark, line, 1);
    Repaint();
}

int TEditorCore::ClearBookmark(int line, int mark)
{
    if (mark < 0 || mark > 9)
        return 0;
    TEditorMarker &m = text_->Markers[size_t(mark)];
    if (!m.IsSet() || m.Para != line)
        return 0;
    text_->SetMarker(mark, 0, 0);
    Repaint();
    return -1;
}

void TEditorCore::SetExecLine(int line)
{
    if (!text_->HasPara(line))
        return;
    text_->SetMarker(MarkerExecPoint, line, 1);
    Repaint();
}

void TEditorCore::ClearExecLine()
{
    ExecLine = 0;
    text_->SetMarker(MarkerExecPoint, 0, 0);
    Repaint();
}

void TEditorCore::ClearMarker(int slot)
{
    if (slot < 0 || slot >= FixedMarkerSlots)
        return;
    text_->SetMarker(slot, 0, 0);
    Repaint();
}

void TEditorCore::SetMarkerAtCaret(int slot)
{
    if (slot < 0 || slot >= FixedMarkerSlots)
        return;
    text_->SetMarker(slot, caretLine_, caretCol_);
    Repaint();
}

void TEditorCore::SetMarkerAt(int slot, int line, int col)
{
    if (slot < 0 || slot >= FixedMarkerSlots)
        return;
    if (!text_->HasPara(line) || col < 1)
        throw EInvalidLineOrCol();
    text_->SetMarker(slot, line, col);
    Repaint();
}

void TEditorCore::GotoMarker(int slot)
{
    if (slot < 0 || slot >= FixedMarkerSlots)
        return;
    const TEditorMarker &m = text_->Markers[size_t(slot)];
    if (m.IsSet())
        MoveCaretTo(m.Para, m.Pos, false);
}

TEditorCore::TMarginClick TEditorCore::MarginClick(int x, int line)
{
    if (x <= 0 || x > LeftMargin)
        return TMarginClick::NotMargin;
    line = std::clamp(line, 1, GetLineCount());
    const int half = LeftMargin / 2;
    if (x <= half) {
        if (RemoveBreakMark(line) == -1) {
            if (Events.OnFixBreak)
                Events.OnFixBreak(line, -1);
            return TMarginClick::Handled;
        }
        if (Events.OnFixBreak)
            Events.OnFixBreak(line, 0);
        AddBreakMark(line);
        return TMarginClick::ContinueAsText;
    }
    auto &m = text_->Markers;
    for (int s = 0; s <= 9; ++s)
        if (m[size_t(s)].IsSet() && m[size_t(s)].Para == line) {
            text_->SetMarker(s, 0, 0);
            Repaint();
            if (Events.OnFixBook)
                Events.OnFixBook(line, s, -1);
            return TMarginClick::Handled;
        }
    for (int s = 0; s <= 9; ++s)
        if (!m[size_t(s)].IsSet()) {
            text_->SetMarker(s, line, 1);
            Repaint();
            if (Events.OnFixBook)
                Events.OnFixBook(line, s, 0);
            return TMarginClick::Handled;
        }
    // All ten are set: bookmark 0 moves here. Its owner first hears that it
    // left its old line, so that its record is not kept twice.
    const int oldLine = m[0].Para;
    if (Events.OnFixBook)
        Events.OnFixBook(oldLine, 0, -1);
    text_->SetMarker(0, line, 1);
    Repaint();
    if (Events.OnFixBook)
        Events.OnFixBook(line, 0, 0);
    return TMarginClick::ContinueAsText;
}

// ---------------------------------------------------------------- painting plan

TMarginGlyphs TEditorCore::MarginGlyphs(int line)
{
    TMarginGlyphs g;
    if (Dasm) {
        const int address = Dasm->LineToAddr(line);
        if (address == -1)
            return g;
        if (Host && address == Host->TargetPC())
            g.Column2 = 14;
        if (IsBreakAddress(address))
            g.Column1 = Host->DebugStarted() ? 17 : 19;
        return g;
    }
    const auto &m = text_->Markers;
    int candidate = -1;
    bool bookmark = false;
    for (int s = 0; s < FixedMarkerSlots; ++s) {
        const TEditorMarker &e = m[size_t(s)];
        if (!e.IsSet() || e.Para != line)
            continue;
        if (s == MarkerExecPoint) {
            candidate = bookmark ? 15 : 14;
            ExecLine = line;
            break;
        }
        candidate = s;
        if (s <= 9)
            bookmark = true;
    }
    if (candidate >= 0)
        g.Column2 = candidate;
    const bool debugStarted = Host && Host->DebugStarted();
    for (size_t i = FixedMarkerSlots; i < m.size(); ++i)
        if (m[i].IsSet() && m[i].Para == line)
            candidate = m[i].Kind == MarkerBreak ? (debugStarted ? 18 : 19) : m[i].Kind;
    if (Host && Host->DebugInfoLoaded() && debugStarted) {
        const int npc = Host->GetNPC(FileName, line);
        if (npc != -1 && npc != 0xFFFF) {
            g.Column1 = 20;
            if (candidate == 18)
                candidate = 17;
        }
    }
    if (candidate >= 0 && candidate <= 23) {
        if (candidate > 16)
            g.Column1 = candidate;
        else
            g.Column2 = candidate;
    }
    return g;
}

int TEditorCore::LineColourEntry(int line) const
{
    if (Dasm) {
        const int address = Dasm->LineToAddr(line);
        if (address == -1 || !Host)
            return -1;
        if (address == Host->TargetPC())
            return 14;
        if (Host->IsBreakAddress(address))
            return 11;
        return -1;
    }
    if (line == ExecLine && line > 0)
        return 14;
    const auto &m = text_->Markers;
    for (size_t i = FixedMarkerSlots; i < m.size(); ++i) {
        if (!m[i].IsSet() || m[i].Para != line)
            continue;
        if (m[i].Kind == MarkerError)
            return 13;
        if (m[i].Kind == MarkerBreak)
            return Host && Host->BreakStateOfLine(FileName, line) != 0 ? 11 : 12;
    }
    return -1;
}

std::string TEditorCore::PaintText(int line) const
{
    if (!Dasm)
        return GetLineText(line);
    const int address = Dasm->LineToAddr(line);
    if (address == -1)
        return " ";
    std::string s = Dasm->Disassemble(address);
    s.resize(DasmTextWidth, ' ');
    if (Host && Host->DebugInfoLoaded())
        if (auto src = Dasm->SourceLine(address)) {
            s += "; " + *src + " ";
            if (s.size() > 255)
                s.resize(255);
        }
    return s;
}

void TEditorCore::SelectedColumns(int line, int &from, int &to) const
{
    from = to = 0;
    int l1, c1, l2, c2;
    if (!GetSelection(l1, c1, l2, c2) || line < l1 || line > l2)
        return;
    from = line == l1 ? DisplayColumn(line, c1) : 1;
    to = line == l2 ? DisplayColumn(line, c2) : INT32_MAX / 2;
}

void TEditorCore::SetLanguage(int lang)
{
    switch (lang) {
    case 1:
        keywords_ = KeywordListPLM51, syntaxKind_ = SyntaxPLM, syntaxOn_ = true;
        break;
    case 2:
        keywords_ = KeywordListC51, syntaxKind_ = SyntaxC, syntaxOn_ = true;
        break;
    case 3:
        keywords_ = KeywordListA51, syntaxKind_ = SyntaxAsm, syntaxOn_ = true;
        break;
    default:
        keywords_ = KeywordListNone, syntaxOn_ = false;
        break;
    }
    commentValid_ = 0;
    Repaint();
}

std::vector<std::vector<uint8_t>> TEditorCore::ClassifyLines(int top, int count)
{
    std::vector<std::vector<uint8_t>> rows;
    if (!syntaxOn_)
        return rows;
    const int lines = GetLineCount();
    // Whether the top line starts inside a block comment: the state at each
    // line start is kept and rebuilt only from the first changed line.
    if (int(commentState_.size()) < lines + 1)
        commentState_.resize(size_t(lines) + 1);
    if (commentValid_ < 1) {
        commentState_[0] = 0;
        commentValid_ = 1;
    }
    const int need = std::min(top, lines);
    while (commentValid_ < need) {
        const int l = commentValid_;
        commentState_[size_t(l)] = TLineClassifier::BlockCommentAfter(GetLineText(l), syntaxKind_,
                                                                      commentState_[size_t(l - 1)] != 0);
        ++commentValid_;
    }
    bool inBlock = top >= 2 && commentState_[size_t(std::min(top, lines) - 1)] != 0;
    for (int l = top; l < top + count; ++l) {
        if (l > lines) {
            rows.emplace_back();
            continue;
        }
        rows.push_back(TLineClassifier::ClassifyLine(GetLineText(l), syntaxKind_, keywords_, inBlock));
    }
    return rows;
}

// ---------------------------------------------------------------- commands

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

bool TEditorCore::DeleteSelection()
{
    int l1, c1, l2, c2;
    if (!GetSelection(l1, c1, l2, c2))
        return false;
    if (l1 == l2)
        text_->DeleteText(this, l1, c2 - c1, c1);
    else
        text_->DeleteBlock(this, l1, c1, l2, c2);
    caretLine_ = anchorLine_ = std::min(l1, GetLineCount());
    caretCol_ = anchorCol_ = c1;
    return true;
}

bool TEditorCore::IsCharBoundary(int para, int pos) const
{
    const std::string &s = text_->Para(para);
    return pos > int(s.size()) || CharStartColumn(s, pos, Encoding) == pos;
}

void TEditorCore::TypeText(std::string_view bytes)
{
    if (ReadOnly || bytes.empty()) {
        Changed();
        return;
    }
    const bool hadSelection = HasSelection();
    bool was = false;
    if (hadSelection) {
        was = text_->UndoBuffer().BeginGroup();
        DeleteSelection();
    }
    const int len = text_->ParaLength(caretLine_);
    uint16_t code;
    if (InsertMode || caretCol_ > len) {
        code = text_->InsertText(this, caretLine_, bytes, caretCol_);
    } else {
        const int oldLen = CharLength(text_->Para(caretLine_), size_t(caretCol_ - 1), Encoding);
        code = text_->ReplaceText(this, caretLine_, bytes, oldLen, caretCol_);
    }
    if (hadSelection)
        text_->UndoBuffer().EndGroup(was);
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
    int n = ts * ((dc - 1) / ts + 1) - dc + 1;
    if (TabType == TTabType::Smart) {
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
        code = text_->CheckLimits(caretLine_, 1, 2);
        if (!code) {
            int indent = 0;
            if (AutoIndent) {
                const std::string &s = text_->Para(caretLine_);
                int i = 0;
                while (i < caretCol_ - 1 && i < int(s.size()) && (s[size_t(i)] == ' ' || s[size_t(i)] == '\t'))
                    ++i;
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

void TEditorCore::MoveCommand(uint16_t base, bool extend)
{
    const std::string &s = text_->Para(caretLine_);
    const int len = int(s.size());
    const int count = GetLineCount();
    int line = caretLine_, col = caretCol_;
    const int dc = DisplayColumn(line, col);
    const int page = std::max(rows_ - 1, 1);
    auto keepDisplay = [&](int newLine) {
        line = std::clamp(newLine, 1, count);
        col = ColumnOfDisplay(line, dc);
        if (!ScrollPastEnd)
            col = std::min(col, text_->ParaLength(line) + 1);
    };
    switch (base) {
    case ccLeft:
        if (col > 1)
            col = PrevCharColumn(s, col, Encoding);
        else if (line > 1)
            line -= 1, col = text_->ParaLength(line) + 1;
        break;
    case ccRight:
        col = NextCharColumn(s, col, Encoding);
        if (!ScrollPastEnd && col > len + 1) {
            col = len + 1;
        }
        break;
    case ccUp:
        keepDisplay(line - 1);
        break;
    case ccDown:
        keepDisplay(line + 1);
        break;
    case ccWordLeft:
        if (col == 1) {
            if (line > 1)
                line -= 1, col = text_->ParaLength(line) + 1;
        } else {
            int i = std::min(col - 1, len);
            while (i > 0 && IsWordDelimiter(static_cast<unsigned char>(s[size_t(i - 1)])))
                --i;
            while (i > 0 && !IsWordDelimiter(static_cast<unsigned char>(s[size_t(i - 1)])))
                --i;
            col = i + 1;
        }
        break;
    case ccWordRight:
        if (col > len) {
            if (line < count)
                line += 1, col = 1;
        } else {
            int i = col - 1;
            while (i < len && !IsWordDelimiter(static_cast<unsigned char>(s[size_t(i)])))
                ++i;
            while (i < len && IsWordDelimiter(static_cast<unsigned char>(s[size_t(i)])))
                ++i;
            col = i + 1;
        }
        break;
    case ccHome:
        col = 1;
        break;
    case ccEnd:
        col = len + 1;
        break;
    case ccPrevPage:
    case ccNextPage: {
        const int delta = base == ccPrevPage ? -page : page;
        const int row = caretLine_ - topLine_;
        keepDisplay(line + delta);
        const int newTop = std::clamp(line - row, 1, std::max(1, count - rows_ + 1));
        SetTop(newTop);
        break;
    }
    case ccTopOfPage:
        if (InView(line))
            keepDisplay(topLine_);
        else
            SetTop(line);
        break;
    case ccBotOfPage:
        if (InView(line))
            keepDisplay(std::min(topLine_ + rows_ - 1, count));
        else
            SetTop(std::max(1, line - rows_ + 1));
        break;
    case ccFirstLine:
        line = 1, col = 1;
        break;
    case ccLastLine:
        line = count, col = text_->ParaLength(count) + 1;
        break;
    default:
        return;
    }
    MoveCaretTo(line, col, extend);
}

bool TEditorCore::ProcessCommand(uint16_t command, std::string_view chars)
{
    if (command >= ccUserFirst) {
        if (Events.OnUserCommand)
            Events.OnUserCommand(command);
        return true;
    }
    if (command >= ccLeft && command <= ccLastLine) {
        MoveCommand(command, false);
        return true;
    }
    if (command >= ccLeft + ccExtend && command <= ccLastLine + ccExtend) {
        MoveCommand(uint16_t(command - ccExtend), true);
        return true;
    }
    if (command >= ccGotoMarker0 && command <= ccGotoMarker0 + 9) {
        GotoMarker(command - ccGotoMarker0);
        return true;
    }
    if (command >= ccSetMarker0 && command <= ccSetMarker0 + 9) {
        SetMarkerAtCaret(command - ccSetMarker0);
        return true;
    }
    const int line = caretLine_;
    const int len = text_->ParaLength(line);
    uint16_t code = 0;
    switch (command) {
    case ccChar:
        TypeText(chars);
        return true;
    case ccDel:
        if (!ReadOnly) {
            if (!DeleteSelection()) {
                if (caretCol_ > len) {
                    if (line < GetLineCount())
                        code = text_->JoinPara(this, line, caretCol_);
                } else {
                    text_->DeleteText(this, line, CharLength(text_->Para(line), size_t(caretCol_ - 1), Encoding),
                                      caretCol_);
                }
            }
            anchorLine_ = caretLine_, anchorCol_ = caretCol_;
            CaretMoved();
        }
        break;
    case ccBack:
        if (!ReadOnly) {
            if (DeleteSelection()) {
            } else if (line == 1 && caretCol_ == 1) {
            } else if (caretCol_ > len + 1) {
                caretCol_ -= 1;
            } else if (caretCol_ == 1) {
                const int prevLen = text_->ParaLength(line - 1);
                code = text_->JoinPara(this, line - 1, prevLen + 1);
                if (!code)
                    caretLine_ = line - 1, caretCol_ = prevLen + 1;
            } else {
                const int p = PrevCharColumn(text_->Para(line), caretCol_, Encoding);
                text_->DeleteText(this, line, caretCol_ - p, p);
                caretCol_ = p;
            }
            anchorLine_ = caretLine_, anchorCol_ = caretCol_;
            CaretMoved();
        }
        break;
    case ccDelLine:
        if (!ReadOnly) {
            if (line < GetLineCount())
                text_->DeleteBlock(this, line, 1, line + 1, 1);
            else
                text_->DeleteText(this, line, len, 1);
            SetCaretRaw(caretLine_, caretCol_, false);
            CaretMoved();
        }
        break;
    case ccDelEol:
        if (!ReadOnly && caretCol_ <= len) {
            text_->DeleteText(this, line, len - caretCol_ + 1, caretCol_);
            SetCaretRaw(caretLine_, caretCol_, false);
        }
        break;
    case ccDelBol:
        if (!ReadOnly) {
            text_->DeleteText(this, line, std::min(caretCol_ - 1, len), 1);
            SetCaretRaw(line, 1, false);
            CaretMoved();
        }
        break;
    case ccDelWord:
        if (!ReadOnly) {
            if (caretCol_ > len) {
                if (line < GetLineCount())
                    code = text_->JoinPara(this, line, caretCol_);
            } else {
                const std::string &s = text_->Para(line);
                int i = caretCol_ - 1;
                while (i < len && !IsWordDelimiter(static_cast<unsigned char>(s[size_t(i)])))
                    ++i;
                while (i < len && IsWordDelimiter(static_cast<unsigned char>(s[size_t(i)])))
                    ++i;
                text_->DeleteText(this, line, std::max(i + 1 - caretCol_, 1), caretCol_);
            }
            SetCaretRaw(caretLine_, caretCol_, false);
        }
        break;
    case ccIns:
        InsertMode = !InsertMode;
        Repaint();
        return true;
    case ccNewLine:
        NewLine(!ReadOnly);
        return true;
    case ccTab:
        TabCommand();
        return true;
    case ccCut:
        CutToClipboard();
        return true;
    case ccCopy:
        CopyToClipboard();
        return true;
    case ccPaste:
        PasteFromClipboard();
        return true;
    case ccUndo:
        Undo();
        return true;
    case ccRedo:
        Redo();
        return true;
    case ccBlockIndent:
        Indent(false);
        return true;
    case ccBlockUnindent:
        Indent(true);
        return true;
    case ccScrollUp:
        ScrollBy(0, -1);
        return true;
    case ccScrollDown:
        ScrollBy(0, 1);
        return true;
    case ccRestore:
        return true;
    default:
        return false;
    }
    // The delete commands.
    Changed();
    DoOnError(code);
    return true;
}

void TEditorCore::Undo()
{
    if (!CanUndo()) {
        if (Events.Beep)
            Events.Beep();
        return;
    }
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
    SetCaretRaw(para, pos, false);
    CaretMoved();
    return code;
}

// ---------------------------------------------------------------- find and replace

namespace {

// Boyer-Moore-Horspool over a 256-entry skip table: the first match at or
// after from, or -1.
int FindForwardIn(std::string_view hay, std::string_view pat, int from)
{
    const int n = int(hay.size()), m = int(pat.size());
    if (m == 0 || from < 0 || n - from < m)
        return -1;
    std::array<int, 256> skip;
    skip.fill(m);
    for (int i = 0; i < m - 1; ++i)
        skip[static_cast<unsigned char>(pat[size_t(i)])] = m - 1 - i;
    int i = from;
    while (i <= n - m) {
        int j = m - 1;
        while (j >= 0 && hay[size_t(i + j)] == pat[size_t(j)])
            --j;
        if (j < 0)
            return i;
        i += skip[static_cast<unsigned char>(hay[size_t(i + m - 1)])];
    }
    return -1;
}

// The last match that starts before `before`, or -1 (the same search over the
// reversed texts).
int FindBackwardIn(std::string_view hay, std::string_view pat, int before)
{
    const int n = int(hay.size()), m = int(pat.size());
    if (m == 0)
        return -1;
    const int lastStart = std::min(before - 1, n - m);
    if (lastStart < 0)
        return -1;
    const std::string rhay(hay.rbegin(), hay.rend());
    const std::string rpat(pat.rbegin(), pat.rend());
    // A match at s in hay ends at s + m; in the reversed text it starts at n - s - m.
    const int r = FindForwardIn(rhay, rpat, n - lastStart - m);
    return r < 0 ? -1 : n - r - m;
}

bool Before(int p1, int c1, int p2, int c2) { return p1 < p2 || (p1 == p2 && c1 < c2); }

} // namespace

bool TEditorCore::FindMatch(const std::string &pattern, uint8_t options, bool forward, int &para, int &pos,
                            int rangeP1, int rangeC1, int rangeP2, int rangeC2, TMatch &match)
{
    const bool matchCase = options & soMatchCase;
    const int m = int(pattern.size());
    const std::string pat = matchCase ? pattern : FoldAsciiCase(pattern, Encoding);
    auto valid = [&](int p, int at0) {
        const std::string &s = text_->Para(p);
        const int start = at0 + 1, end = at0 + 1 + m;
        if (options & soWholeWord) {
            if (at0 > 0 && !IsWordDelimiter(static_cast<unsigned char>(s[size_t(at0 - 1)])))
                return false;
            if (at0 + m < int(s.size()) && !IsWordDelimiter(static_cast<unsigned char>(s[size_t(at0 + m)])))
                return false;
        }
        if (Before(p, start, rangeP1, rangeC1) || Before(rangeP2, rangeC2, p, end))
            return false;
        return IsCharBoundary(p, start) && IsCharBoundary(p, end);
    };
    if (forward) {
        int p = para, from = pos - 1;
        while (p <= rangeP2 && p <= GetLineCount()) {
            const std::string hay = matchCase ? text_->Para(p) : FoldAsciiCase(text_->Para(p), Encoding);
            for (int at = FindForwardIn(hay, pat, std::max(from, 0)); at >= 0; at = FindForwardIn(hay, pat, at + 1)) {
                if (p == rangeP2 && at + 1 > rangeC2)
                    break;
                if (valid(p, at)) {
                    match = {p, at + 1};
                    return true;
                }
            }
            ++p;
            from = 0;
        }
    } else {
        int p = para, before = pos - 1;
        while (p >= rangeP1 && p >= 1) {
            const std::string hay = matchCase ? text_->Para(p) : FoldAsciiCase(text_->Para(p), Encoding);
            for (int at = FindBackwardIn(hay, pat, before); at >= 0; at = FindBackwardIn(hay, pat, at)) {
                if (valid(p, at)) {
                    match = {p, at + 1};
                    return true;
                }
            }
            --p;
            before = INT32_MAX / 2;
        }
    }
    return false;
}

bool TEditorCore::SearchText(std::string_view text, uint8_t options)
{
    const int r = ReplaceText(text, {}, uint8_t(options & ~(soReplace | soReplaceAll)));
    return r >= 0;
}

int TEditorCore::ReplaceText(std::string_view findText, std::string_view replaceText, uint8_t options)
{
    const std::string find(findText.substr(0, MaxSearchTextLength));
    const std::string repl(replaceText.substr(0, MaxSearchTextLength));
    if (find.empty())
        return -1;
    const bool forward = !(options & soBackward);
    const bool replacing = options & (soReplace | soReplaceAll);
    const bool matchCase = options & soMatchCase;
    int count = 0;
    // The range and the start.
    int p1 = 1, c1 = 1, p2 = GetLineCount(), c2 = text_->ParaLength(p2) + 1;
    int sl1, sc1, sl2, sc2;
    const bool hasSel = GetSelection(sl1, sc1, sl2, sc2);
    if ((options & soSelectedOnly) && hasSel) {
        p1 = sl1, c1 = sc1, p2 = sl2, c2 = sc2;
    } else if (!(options & soGlobal)) {
        if (forward)
            p1 = caretLine_, c1 = caretCol_;
        else
            p2 = caretLine_, c2 = caretCol_;
    }
    int para = forward ? p1 : p2, pos = forward ? c1 : c2;
    if (!(options & (soSelectedOnly | soGlobal)))
        para = caretLine_, pos = caretCol_;
    if (ReadOnly && replacing)
        options &= uint8_t(~(soReplace | soReplaceAll));
    const bool doReplace = options & (soReplace | soReplaceAll);
    const bool was = text_->UndoBuffer().BeginGroup();
    uint16_t code = 0;
    // A selection that equals the find text is replaced first.
    if (doReplace && hasSel && sl1 == sl2 && sc2 - sc1 == int(find.size())) {
        const std::string sel = text_->Para(sl1).substr(size_t(sc1 - 1), find.size());
        const bool equal = matchCase ? sel == find
                                     : FoldAsciiCase(sel, Encoding) == FoldAsciiCase(find, Encoding);
        if (equal) {
            code = text_->ReplaceText(this, sl1, repl, int(find.size()), sc1);
            if (!code) {
                ++count;
                const int delta = int(repl.size()) - int(find.size());
                if (p2 == sl1 && c2 >= sc1 + int(find.size()))
                    c2 += delta;
                para = sl1;
                pos = forward ? sc1 + int(repl.size()) : sc1;
                caretLine_ = anchorLine_ = sl1;
                caretCol_ = anchorCol_ = pos;
            }
        }
    }
    bool found = false;
    TMatch match;
    while (!code && FindMatch(find, options, forward, para, pos, p1, c1, p2, c2, match)) {
        found = true;
        if (!(options & soReplaceAll)) {
            if (forward)
                SetSelection(match.Para, match.Pos, match.Para, match.Pos + int(find.size()), true);
            else
                SetSelection(match.Para, match.Pos, match.Para, match.Pos + int(find.size()), false);
            break;
        }
        code = text_->ReplaceText(this, match.Para, repl, int(find.size()), match.Pos);
        if (code)
            break;
        ++count;
        const int delta = int(repl.size()) - int(find.size());
        if (match.Para == p2)
            c2 += delta;
        para = match.Para;
        pos = forward ? match.Pos + int(repl.size()) : match.Pos;
    }
    text_->UndoBuffer().EndGroup(was);
    if ((options & soReplaceAll) && count > 0) {
        if (options & soSelectedOnly)
            SetSelection(p1, c1, p2, c2, true);
        else
            MoveCaretTo(caretLine_, caretCol_, false);
        Repaint();
    }
    DoOnError(code);
    if (count > 0)
        return count;
    return found ? 0 : -1;
}

} // namespace orlo
