/*
 * Shows one file in a no-wrap plain text view in the system fixed font and keeps full-width
 * background marks on its break lines and its execution line. SetExecLine and SetBreakLines store
 * their line numbers and both call Decorate, which rebuilds the whole mark list from that stored
 * state, and every caret move rebuilds it too. The line and column numbers the window takes and
 * gives are 1-based, while the document's blocks count from 0.
 */
#include "ide/forms/SourceWindow.h"

#include "common/Platform.h"
#include "common/TextCodec.h"
#include "common/forms/Guarded.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <filesystem>

namespace orlo {

TSourceWindow::TSourceWindow(const std::string &fileName, QWidget *parent)
    : QMdiSubWindow(parent), fileName_(fileName)
{
    // Closing the window deletes it, and with it the editor, which it owns as a child.
    setAttribute(Qt::WA_DeleteOnClose);
    setProperty("Tag", Tag);
    editor_ = new QPlainTextEdit(this);
    editor_->setLineWrapMode(QPlainTextEdit::NoWrap);
    editor_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // A TAB stop is eight space widths in the fixed font, e.g. a space 7 pixels wide gives stops
    // every 56 pixels.
    editor_->setTabStopDistance(editor_->fontMetrics().horizontalAdvance(' ') * 8);
    setWidget(editor_);
    setWindowTitle(QString::fromStdString(fileName));
    std::vector<uint8_t> bytes;
    // A file that can't be read leaves the editor empty and Loaded() false, but the window is
    // still made.
    if (ReadFileBytes(fileName, bytes)) {
        loaded_ = true;
        editor_->setPlainText(QString::fromStdString(
            DecodeFileText(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()))));
    }
    // Filling the editor counts as a change, so the flag is cleared after loading, and for an
    // unread file too.
    editor_->document()->setModified(false);
    connect(editor_, &QPlainTextEdit::cursorPositionChanged, this, Guard([this] { Decorate(); }));
}

bool TSourceWindow::Modified() const { return editor_->document()->isModified(); }
void TSourceWindow::SetModified(bool modified) { editor_->document()->setModified(modified); }

bool TSourceWindow::Save(std::string *error)
{
    // The document is marked unmodified only after a successful write; on failure it stays
    // modified.
    if (!WriteFileAtomic(fileName_, editor_->toPlainText().toStdString(), error))
        return false;
    SetModified(false);
    return true;
}

// blockNumber is 0-based and positionInBlock counts characters from the block's start, so both get
// 1 added.
int TSourceWindow::CaretLine() const { return editor_->textCursor().blockNumber() + 1; }
int TSourceWindow::CaretColumn() const { return editor_->textCursor().positionInBlock() + 1; }

void TSourceWindow::GotoLineCol(int line, int column)
{
    // A line below 1 goes to the first line; a line past the end finds no block and nothing moves.
    // The column is clamped to the block length minus one, e.g. column 50 on a 10-character line
    // (length 11 with its end) puts the caret after the 10th character.
    QTextBlock b = editor_->document()->findBlockByNumber(std::max(0, line - 1));
    if (!b.isValid())
        return;
    QTextCursor c(b);
    c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, std::clamp(column - 1, 0, b.length() - 1));
    editor_->setTextCursor(c);
    editor_->centerCursor();
}

void TSourceWindow::SetExecLine(int line)
{
    execLine_ = line;
    Decorate();
}

void TSourceWindow::SetBreakLines(std::set<int> lines)
{
    breakLines_ = std::move(lines);
    Decorate();
}

void TSourceWindow::Decorate()
{
    QList<QTextEdit::ExtraSelection> marks;
    auto mark = [&](int line, QColor colour) {
        // A line outside the document, such as 0, gives an invalid block and no mark.
        QTextBlock b = editor_->document()->findBlockByNumber(line - 1);
        if (!b.isValid())
            return;
        QTextEdit::ExtraSelection s;
        s.cursor = QTextCursor(b);
        s.format.setBackground(colour);
        s.format.setProperty(QTextFormat::FullWidthSelection, true);
        marks << s;
    };
    for (int l : breakLines_)
        mark(l, QColor(255, 190, 190));
    // The execution point on a breakpoint's line shows both.
    if (execLine_ > 0)
        mark(execLine_, breakLines_.count(execLine_) ? QColor(255, 200, 110) : QColor(255, 240, 120));
    // The new list replaces every earlier mark, so a line dropped from breakLines_ or a cleared
    // execution line loses its band.
    editor_->setExtraSelections(marks);
}

} // namespace orlo
