// The editor core's command dispatch: ProcessCommand runs a key's command
// (moves, deletes, the clipboard, undo, markers, user commands), and the
// caret moves by character, word, line and page.
#include "editor/EditorCore.h"

#include <algorithm>

namespace orlo {

// Computes the target line and column, then hands them to MoveCaretTo with extend. Vertical moves
// keep the display column dc through ColumnOfDisplay. Without ScrollPastEnd, the column is clamped
// to one past the line's end.
void TEditorCore::MoveCommand(uint16_t base, bool extend)
{
    const std::string &s = text_->Para(caretLine_);
    const int len = int(s.size());
    const int count = GetLineCount();
    int line = caretLine_, col = caretCol_;
    const int dc = DisplayColumn(line, col);
    // The caret moves one line less than the view's rows, at least 1. With 20 rows a page is 19
    // lines.
    const int page = std::max(rows_ - 1, 1);
    auto keepDisplay = [&](int newLine) {
        line = std::clamp(newLine, 1, count);
        col = ColumnOfDisplay(line, dc);
        if (!ScrollPastEnd)
            col = std::min(col, text_->ParaLength(line) + 1);
    };
    switch (base) {
    case ccLeft:
        // At column 1 the caret wraps to the end of the previous line.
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
            // The caret skips delimiters leftwards, then word characters, and lands on the word's
            // start. In "ab  cd", column 6 goes to 5, and column 5 goes to 1.
            int i = std::min(col - 1, len);
            while (i > 0 && IsWordDelimiter(static_cast<unsigned char>(s[size_t(i - 1)])))
                --i;
            while (i > 0 && !IsWordDelimiter(static_cast<unsigned char>(s[size_t(i - 1)])))
                --i;
            col = i + 1;
        }
        break;
    case ccWordRight:
        // At or past the end of the line, the caret goes to column 1 of the next line.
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
        // The caret keeps its row in the view, and the top is clamped so the last page stays full.
        // With 100 lines and 20 rows the top is at most 81.
        const int newTop = std::clamp(line - row, 1, std::max(1, count - rows_ + 1));
        SetTop(newTop);
        break;
    }
    case ccTopOfPage:
        // When the caret is outside the view, only the view scrolls, to put the caret line at the
        // top; the caret stays.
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
    // The checks run in order: user commands first, then the plain move range, then the same range
    // offset by ccExtend, which extends the selection.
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
                // Past the line's end, Del joins the next line instead of deleting a character. On
                // the last line it does nothing.
                if (caretCol_ > len) {
                    if (line < GetLineCount())
                        code = text_->JoinPara(this, line, caretCol_);
                } else {
                    // CharLength gives the byte length of the whole encoded character under the
                    // caret.
                    text_->DeleteText(this, line, CharLength(text_->Para(line), size_t(caretCol_ - 1), Encoding),
                                      caretCol_);
                }
            }
            // The anchor is collapsed onto the caret, so no selection remains after a delete.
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
                // A nonzero JoinPara result leaves the caret where it was.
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
            // A line with a successor is deleted through the start of the next line. The last line
            // only loses its text.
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
            // With the caret past the end, only the line's len characters are deleted.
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
                // At least one character is deleted. In "ab cd" at column 1, the word and the
                // blank after it are removed, 3 bytes in all.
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
    // Accepted as handled without any action.
    case ccRestore:
        return true;
    default:
        return false;
    }
    // The delete commands.
    Changed();
    // code is nonzero only from a JoinPara call; the other delete commands pass 0.
    DoOnError(code);
    return true;
}

} // namespace orlo
