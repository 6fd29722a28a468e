// The editor core's find and replace over the shared text.
#include "editor/EditorCore.h"

#include <algorithm>
#include <array>

namespace orlo {

namespace {

// Boyer-Moore-Horspool over a 256-entry skip table: the first match at or
// after from, or -1.
int FindForwardIn(std::string_view hay, std::string_view pat, int from)
{
    const int n = int(hay.size()), m = int(pat.size());
    // An empty pattern, a negative start or too little text after from all give -1.
    if (m == 0 || from < 0 || n - from < m)
        return -1;
    std::array<int, 256> skip;
    // Each byte maps to the distance from its last occurrence in pat[0..m-2] to the pattern's end,
    // and other bytes to m. For "abc": a → 2, b → 1, others → 3.
    skip.fill(m);
    for (int i = 0; i < m - 1; ++i)
        skip[static_cast<unsigned char>(pat[size_t(i)])] = m - 1 - i;
    int i = from;
    while (i <= n - m) {
        int j = m - 1;
        // Bytes are compared from the pattern's end backwards.
        while (j >= 0 && hay[size_t(i + j)] == pat[size_t(j)])
            --j;
        if (j < 0)
            return i;
        // On a mismatch the window shifts by the skip of the text byte under the pattern's last
        // position.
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
    // lastStart is the last start allowed both by before and by the text's length.
    const int lastStart = std::min(before - 1, n - m);
    if (lastStart < 0)
        return -1;
    const std::string rhay(hay.rbegin(), hay.rend());
    const std::string rpat(pat.rbegin(), pat.rend());
    // A match at s in hay ends at s + m; in the reversed text it starts at n - s - m.
    const int r = FindForwardIn(rhay, rpat, n - lastStart - m);
    // For example, hay "abcab", pat "ab", before 5: lastStart is 3, the reversed search starts at
    // 0, finds "ba" at 0, and gives 5 - 0 - 2 = 3.
    return r < 0 ? -1 : n - r - m;
}

// This is strict order by paragraph, then column, so equal positions are not before each other.
bool Before(int p1, int c1, int p2, int c2) { return p1 < p2 || (p1 == p2 && c1 < c2); }

} // namespace

// para and pos are 1-based and a found match's Pos is 1-based. Each paragraph is searched as a
// byte string, folded by FoldAsciiCase with the pattern unless soMatchCase is set.
bool TEditorCore::FindMatch(const std::string &pattern, uint8_t options, bool forward, int &para, int &pos,
                            int rangeP1, int rangeC1, int rangeP2, int rangeC2, TMatch &match)
{
    const bool matchCase = options & soMatchCase;
    const int m = int(pattern.size());
    const std::string pat = matchCase ? pattern : FoldAsciiCase(pattern, Encoding);
    // A candidate at 0-based at0 covers columns [start, end). It must lie wholly inside the range,
    // start and end on character boundaries, and with soWholeWord have a delimiter or a paragraph
    // edge on each side.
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
            // A rejected candidate does not end the search: the next one is searched from one byte
            // later, so overlapping matches are tried.
            for (int at = FindForwardIn(hay, pat, std::max(from, 0)); at >= 0; at = FindForwardIn(hay, pat, at + 1)) {
                // On the range's last paragraph, a match starting past rangeC2 ends the search
                // there.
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
            // Each further call passes the last candidate as the new limit, so ever earlier
            // matches are found.
            for (int at = FindBackwardIn(hay, pat, before); at >= 0; at = FindBackwardIn(hay, pat, at)) {
                if (valid(p, at)) {
                    match = {p, at + 1};
                    return true;
                }
            }
            --p;
            // Earlier paragraphs are searched over their whole length.
            before = INT32_MAX / 2;
        }
    }
    return false;
}

bool TEditorCore::SearchText(std::string_view text, uint8_t options)
{
    // Replace bits are cleared, so this only selects a match. A result of 0 means found and -1 not
    // found.
    const int r = ReplaceText(text, {}, uint8_t(options & ~(soReplace | soReplaceAll)));
    return r >= 0;
}

// The result is the number of replacements, or 0 when a match was found but nothing replaced, or
// -1 when nothing was found or the find text is empty. Both texts are cut to MaxSearchTextLength
// first.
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
    // In a read-only text, a replace quietly becomes a find.
    if (ReadOnly && replacing)
        options &= uint8_t(~(soReplace | soReplaceAll));
    const bool doReplace = options & (soReplace | soReplaceAll);
    // All replacements form one undo group, and BeginGroup's result is handed back to EndGroup.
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
                // The range end moves by the length change when it lies on that line after the
                // match. For example, "ab" replaced by "xyz" moves it by 1.
                if (p2 == sl1 && c2 >= sc1 + int(find.size()))
                    c2 += delta;
                para = sl1;
                // A forward search resumes after the inserted text, so a replacement that contains
                // the find text is not matched again.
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
        // Without soReplaceAll the first match is only selected, so a single Replace changes at
        // most the selection handled above.
        if (!(options & soReplaceAll)) {
            if (forward)
                SetSelection(match.Para, match.Pos, match.Para, match.Pos + int(find.size()), true);
            else
                SetSelection(match.Para, match.Pos, match.Para, match.Pos + int(find.size()), false);
            break;
        }
        // A nonzero code stops the loop and is passed to DoOnError below.
        code = text_->ReplaceText(this, match.Para, repl, int(find.size()), match.Pos);
        if (code)
            break;
        ++count;
        const int delta = int(repl.size()) - int(find.size());
        // Only the range end on the same paragraph shifts; columns on other paragraphs are
        // unaffected by the edit.
        if (match.Para == p2)
            c2 += delta;
        para = match.Para;
        pos = forward ? match.Pos + int(repl.size()) : match.Pos;
    }
    text_->UndoBuffer().EndGroup(was);
    // After Replace All the adjusted range is reselected, or the caret is placed again.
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
