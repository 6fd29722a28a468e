// The editor core's marks: breakpoint, error and execution-line marks on
// the shared text, bookmarks, the ten caret markers, and what a click in the
// left margin does.
#include "editor/EditorCore.h"

#include <algorithm>

namespace orlo {

// Breakpoint marks always sit at column 1. A line the text does not hold is ignored silently,
// where AddErrorMark throws instead.
void TEditorCore::AddBreakMark(int line)
{
    if (!text_->HasPara(line))
        return;
    text_->SetMarker(MarkerBreak, line, 1);
    Repaint();
}

// Only slots past FixedMarkerSlots hold breakpoint and error marks. The first set marker there
// with Kind of MarkerBreak or above on the line is removed. The result is -1 when one was removed
// and 0 otherwise, which MarginClick reads as toggle-off versus toggle-on.
int TEditorCore::RemoveBreakMark(int line)
{
    auto &m = text_->Markers;
    for (size_t i = FixedMarkerSlots; i < m.size(); ++i)
        if (m[i].Kind >= MarkerBreak && m[i].IsSet() && m[i].Para == line) {
            // The erase shifts the later markers down, so the loop returns at once and at most one
            // mark goes per call.
            m.erase(m.begin() + ptrdiff_t(i));
            Repaint();
            return -1;
        }
    return 0;
}

void TEditorCore::ClearBreakMarks()
{
    auto &m = text_->Markers;
    // Erase-remove runs over the dynamic part only, so bookmarks and the other fixed slots keep
    // their indexes.
    m.erase(std::remove_if(m.begin() + FixedMarkerSlots, m.end(),
                           [](const TEditorMarker &e) { return e.Kind == MarkerBreak; }),
            m.end());
    Repaint();
}

void TEditorCore::AddErrorMark(int line, int col)
{
    // An unknown line or a column below 1 throws EInvalidLineOrCol rather than being ignored.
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
    // Bookmarks are fixed slots 0 to 9; any other number does nothing.
    if (!text_->HasPara(line) || mark < 0 || mark > 9)
        return;
    text_->SetMarker(mark, line, 1);
    Repaint();
}

int TEditorCore::ClearBookmark(int line, int mark)
{
    if (mark < 0 || mark > 9)
        return 0;
    // The slot is read directly, so only the bookmark with this number is cleared, and only when
    // it is set on this line. -1 means cleared and 0 means nothing changed.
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
    // MarginGlyphs sets ExecLine while painting and LineColourEntry highlights from it, so
    // clearing the marker alone would leave the row coloured.
    ExecLine = 0;
    text_->SetMarker(MarkerExecPoint, 0, 0);
    Repaint();
}

void TEditorCore::ClearMarker(int slot)
{
    if (slot < 0 || slot >= FixedMarkerSlots)
        return;
    // A line and column of 0 and 0 is how every fixed slot is cleared here.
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
    // An unset slot leaves the caret where it is.
    if (m.IsSet())
        MoveCaretTo(m.Para, m.Pos, false);
}

TEditorCore::TMarginClick TEditorCore::MarginClick(int x, int line)
{
    // Only x in 1..LeftMargin counts. The line is then clamped to an existing one, so a click
    // below the text acts on the last line.
    if (x <= 0 || x > LeftMargin)
        return TMarginClick::NotMargin;
    line = std::clamp(line, 1, GetLineCount());
    const int half = LeftMargin / 2;
    // The left half toggles a breakpoint and the right half a bookmark. With LeftMargin 20, half
    // is 10: x = 7 toggles a breakpoint and x = 15 a bookmark.
    if (x <= half) {
        if (RemoveBreakMark(line) == -1) {
            if (Events.OnFixBreak)
                Events.OnFixBreak(line, -1);
            return TMarginClick::Handled;
        }
        // OnFixBreak hears 0 before the mark is added and -1 after one is removed.
        if (Events.OnFixBreak)
            Events.OnFixBreak(line, 0);
        AddBreakMark(line);
        return TMarginClick::ContinueAsText;
    }
    auto &m = text_->Markers;
    // A click on a line that has bookmarks removes the lowest-numbered one.
    for (int s = 0; s <= 9; ++s)
        if (m[size_t(s)].IsSet() && m[size_t(s)].Para == line) {
            text_->SetMarker(s, 0, 0);
            Repaint();
            if (Events.OnFixBook)
                Events.OnFixBook(line, s, -1);
            return TMarginClick::Handled;
        }
    // Otherwise the lowest free bookmark number is placed on the line.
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

} // namespace orlo
