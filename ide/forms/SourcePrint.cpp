/*
 * Prints the text of the active MDI child. A hook turns the window into a TPrintSource with its
 * lines, any selection, the TAB size and the font; a second hook runs the print dialog;
 * PrintedLines then prepares the lines and PrintTextLines lays them out page after page. Both
 * hooks are function-local statics returned by reference, so callers can replace them, and an
 * empty hook makes printing do nothing.
 */
#include "ide/forms/SourcePrint.h"

#include "editor/forms/SourceWindow.h"
#include "editor/forms/TextEditor.h"
#include "ide/forms/MainForm.h"
#include "ide/forms/MainSource.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextBlock>

namespace orlo {

namespace {

// A source window: the lines of its text, the selection of its active
// editor, the editor's TAB size and fixed font.
std::optional<TPrintSource> SourceWindowSource(TSRCForm &f)
{
    // Falls back to the memo when no editor is active; lines are read 1-based, from 1 to
    // GetLineCount.
    TOvcTextFileEditor *e = f.ActiveEditor() ? f.ActiveEditor() : f.Memo1();
    TPrintSource s;
    const TEditorCore &core = e->Core();
    for (int line = 1; line <= core.GetLineCount(); ++line)
        s.Lines.push_back(core.GetLineText(line));
    int l1 = 0, c1 = 0, l2 = 0, c2 = 0;
    if (core.GetSelection(l1, c1, l2, c2))
        s.Selection = TPrintSelection{l1, c1, l2, c2};
    s.TabSize = core.TabSize();
    s.Font = e->FixedFont();
    return s;
}

// Source windows go through their editor core. Any other child prints its focused plain-text
// editor, or else the first one found among its children, and gives nullopt when it has none.
std::optional<TPrintSource> PlainTextSource(QMdiSubWindow *w)
{
    if (!w)
        return std::nullopt;
    if (TSRCForm *f = TMainCodeViews::SourceOf(w))
        return SourceWindowSource(*f);
    auto *e = qobject_cast<QPlainTextEdit *>(w->focusWidget());
    if (!e)
        e = w->findChild<QPlainTextEdit *>();
    if (!e)
        return std::nullopt;
    TPrintSource s;
    for (QTextBlock b = e->document()->begin(); b.isValid(); b = b.next())
        s.Lines.push_back(b.text().toStdString());
    const QTextCursor c = e->textCursor();
    if (c.hasSelection()) {
        const QTextDocument *d = e->document();
        const QTextBlock b1 = d->findBlock(c.selectionStart()), b2 = d->findBlock(c.selectionEnd());
        TPrintSelection sel;
        sel.StartLine = b1.blockNumber() + 1;
        sel.EndLine = b2.blockNumber() + 1;
        // PrintedLines counts characters, not bytes.
        sel.StartColumn = int(b1.text().left(c.selectionStart() - b1.position()).toUcs4().size()) + 1;
        sel.EndColumn = int(b2.text().left(c.selectionEnd() - b2.position()).toUcs4().size()) + 1;
        s.Selection = sel;
    }
    // The TAB size in spaces is the stop distance divided by a space's width, never below 1.
    // Example: 32 pixels with 8-pixel spaces gives 4.
    s.TabSize = std::max(1, int(e->tabStopDistance() / std::max(1, e->fontMetrics().horizontalAdvance(' '))));
    s.Font = e->font();
    return s;
}

bool RunPrintDialog(QPrinter &printer, bool selectionOffered, QWidget *parent)
{
    QPrintDialog dialog(&printer, parent);
    // The Selection range is offered and preselected only when the source has a selection.
    dialog.setOption(QAbstractPrintDialog::PrintSelection, selectionOffered);
    dialog.setPrintRange(selectionOffered ? QAbstractPrintDialog::Selection : QAbstractPrintDialog::AllPages);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

std::function<std::optional<TPrintSource>(QMdiSubWindow *)> &PrintSourceHook()
{
    static std::function<std::optional<TPrintSource>(QMdiSubWindow *)> hook = PlainTextSource;
    return hook;
}

std::function<bool(QPrinter &, bool, QWidget *)> &PrintDialogHook()
{
    static std::function<bool(QPrinter &, bool, QWidget *)> hook = RunPrintDialog;
    return hook;
}

bool PrintTextLines(QPrinter &printer, const std::vector<std::string> &lines, const QFont &font)
{
    QPainter p;
    if (!p.begin(&printer))
        return false;
    p.setFont(font);
    const QFontMetrics fm(p.font(), p.device());
    const QRect page = p.viewport();
    // At least one device unit per line, even when the font reports no line spacing.
    const int step = std::max(1, fm.lineSpacing());
    int y = 0;
    for (const std::string &line : lines) {
        // A page break happens only once a page holds a line, so no blank page comes first.
        // Example: a page 100 high with a step of 30 holds lines at 0, 30 and 60; the fourth line
        // would end at 120, so it starts a new page.
        if (y + step > page.height() && y > 0) {
            printer.newPage();
            y = 0;
        }
        p.drawText(QPoint(0, y + fm.ascent()), QString::fromStdString(line));
        y += step;
    }
    return p.end();
}

bool PrintSource(const TPrintSource &source, QWidget *parent)
{
    QPrinter printer(QPrinter::HighResolution);
    const bool selection = source.Selection.has_value();
    printer.setPrintRange(selection ? QPrinter::Selection : QPrinter::AllPages);
    // If the dialog is declined or no dialog hook is set, nothing is printed and the function
    // returns false.
    if (!PrintDialogHook() || !PrintDialogHook()(printer, selection, parent))
        return false;
    // The range is read back from the printer because the dialog may have changed it.
    switch (printer.printRange()) {
    case QPrinter::AllPages:
        return PrintTextLines(printer, PrintedLines(source.Lines, std::nullopt, source.TabSize), source.Font);
    case QPrinter::Selection:
        if (!selection)
            return false;
        return PrintTextLines(printer, PrintedLines(source.Lines, source.Selection, source.TabSize), source.Font);
    default:
        return false; // other ranges print nothing
    }
}

void TMANForm::Print1Click()
{
    // Only a window that gives its lines can print (a source window).
    QMdiSubWindow *w = MDIHost->activeSubWindow();
    if (!w || !PrintSourceHook())
        return;
    if (std::optional<TPrintSource> s = PrintSourceHook()(w))
        PrintSource(*s, this);
}

} // namespace orlo
