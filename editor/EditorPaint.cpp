// The editor core's painting plan: the margin glyphs, the colour entry and
// text of each painted row, the selected columns, and the syntax classes of
// the rows in view.
#include "editor/EditorCore.h"

#include <algorithm>

namespace orlo {

// Two modes exist. With Dasm, the row's address decides the glyphs and an unmapped row gets none.
// Otherwise markers decide. In both modes Column2 takes glyph values up to 16 and Column1 the
// values above.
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
    // Fixed slots are scanned in ascending order and a later set slot overwrites candidate, so the
    // highest slot on the line wins. The exception is the exec point, which ends the scan: it
    // gives 15 if a bookmark came before it and 14 otherwise. It also records ExecLine, which
    // LineColourEntry reads.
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
    // The fixed-slot glyph is stored now because dynamic markers may overwrite candidate below.
    if (candidate >= 0)
        g.Column2 = candidate;
    const bool debugStarted = Host && Host->DebugStarted();
    // The last set dynamic marker on the line wins. A breakpoint gives 18 while debugging and 19
    // otherwise; other kinds give their Kind value.
    for (size_t i = FixedMarkerSlots; i < m.size(); ++i)
        if (m[i].IsSet() && m[i].Para == line)
            candidate = m[i].Kind == MarkerBreak ? (debugStarted ? 18 : 19) : m[i].Kind;
    // While debugging with debug info loaded, a line for which GetNPC returns neither -1 nor
    // 0xFFFF gets glyph 20 in Column1. An 18 on that line becomes 17.
    if (Host && Host->DebugInfoLoaded() && debugStarted) {
        const int npc = Host->GetNPC(FileName, line);
        if (npc != -1 && npc != 0xFFFF) {
            g.Column1 = 20;
            if (candidate == 18)
                candidate = 17;
        }
    }
    // Values above 23 are dropped. For example, a breakpoint outside a debug session gives 19,
    // which goes to Column1.
    if (candidate >= 0 && candidate <= 23) {
        if (candidate > 16)
            g.Column1 = candidate;
        else
            g.Column2 = candidate;
    }
    return g;
}

// The result is -1 for no colour. In Dasm mode: 14 for the target PC and 11 for a break address.
// In source mode: 14 for the exec line, then the first error (13) or breakpoint marker on the
// line. A breakpoint gives 11 when the host reports a nonzero break state and 12 otherwise.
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
    // ExecLine 0 means no exec line, as ClearExecLine sets it.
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
    // An unmapped row paints as a single space rather than as empty.
    if (address == -1)
        return " ";
    std::string s = Dasm->Disassemble(address);
    // resize both pads and truncates, so the source part always starts at column DasmTextWidth +
    // 1.
    s.resize(DasmTextWidth, ' ');
    if (Host && Host->DebugInfoLoaded())
        if (auto src = Dasm->SourceLine(address)) {
            s += "; " + *src + " ";
            // The whole row, with its source part, is capped at 255 bytes.
            if (s.size() > 255)
                s.resize(255);
        }
    return s;
}

void TEditorCore::SelectedColumns(int line, int &from, int &to) const
{
    // 0 and 0 means nothing is selected on this row.
    from = to = 0;
    int l1, c1, l2, c2;
    if (!GetSelection(l1, c1, l2, c2) || line < l1 || line > l2)
        return;
    from = line == l1 ? DisplayColumn(line, c1) : 1;
    // Rows inside the selection run from column 1 to INT32_MAX / 2, which stands for "to the end
    // of the row".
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
    // With syntax off the result is empty; otherwise it has count rows.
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
    // Row 1 never starts inside a comment.
    bool inBlock = top >= 2 && commentState_[size_t(std::min(top, lines) - 1)] != 0;
    for (int l = top; l < top + count; ++l) {
        if (l > lines) {
            // Rows past the last line get an empty class vector so the result keeps one entry per
            // requested row.
            rows.emplace_back();
            continue;
        }
        rows.push_back(TLineClassifier::ClassifyLine(GetLineText(l), syntaxKind_, keywords_, inBlock));
    }
    return rows;
}

} // namespace orlo
