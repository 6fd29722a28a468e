#pragma once
// The Print command of the active source window: the print dialog offers
// the selection range only when the editor has a selection (and then
// preselects it), and the lines go to the printer in the editor's fixed
// font, one printed line per line, over as many pages as they need.
#include "ide/PrintLines.h"

#include <QFont>

#include <functional>
#include <optional>

class QMdiSubWindow;
class QPrinter;
class QWidget;

namespace orlo {

// What a window gives to print: its lines, its selection (in the lines'
// columns), the TAB size of the lines and the font.
struct TPrintSource {
    std::vector<std::string> Lines;
    std::optional<TPrintSelection> Selection;
    int TabSize = 8;
    QFont Font;
};

// The print source of an MDI child, or nullopt when it has none. The default
// takes a child whose editor is a QPlainTextEdit; a window of another kind
// installs its own.
std::function<std::optional<TPrintSource>(QMdiSubWindow *)> &PrintSourceHook();
// The print dialog; true when confirmed. Tests install one that chooses a
// PDF file and a range.
std::function<bool(QPrinter &, bool selectionOffered, QWidget *parent)> &PrintDialogHook();

// Prints lines with font, paginated; false when the printer could not start.
bool PrintTextLines(QPrinter &printer, const std::vector<std::string> &lines, const QFont &font);
// The whole command on one source: dialog, range, lines. False when nothing
// was printed.
bool PrintSource(const TPrintSource &source, QWidget *parent);

} // namespace orlo
