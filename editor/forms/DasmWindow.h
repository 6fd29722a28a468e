#pragma once
// The disassembly window: one listing line per code address, drawn from the
// program-wide line window (editor/DasmLines.h), with address breakpoints,
// run to here, set PC and the operand hint.
#include "editor/forms/CodeViewHost.h"
#include "editor/forms/TextEditor.h"

#include <QMenu>
#include <QWidget>

namespace orlo {

class ICodeViewHost;
class TDasmLines;

class TDASMForm : public QWidget {
    Q_OBJECT
public:
    TDASMForm(ICodeViewHost &host, QWidget *parent = nullptr);
    ~TDASMForm() override;

    TOvcTextFileEditor *DASMemo() { return editor_; }
    // Positions the line window on address; with focus the line comes to
    // the top of the view and the window takes the focus.
    void ShowDasmAt(uint16_t address, bool focus);
    // The address on the caret's line, -1 when none.
    int CaretAddress();
    void ToggleBreakAtCaret();
    // The breakpoint of the address on an editor line (a margin click).
    void ToggleBreakAtLine(int line);
    void RunToHere();
    void SetPCHere();
    // The hint of a click or a released key: the operand values of the line's instruction.
    void CaretStep(int line);
    QMenu *PopupMenu() { return popup_; }
    // Captions, and Close only with the mouse on or above the top edge.
    void PreparePopup(const QPoint &viewportPos);
    void Retranslate();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void ApplyPendingAnchor();
    void UpdateRows();
    ICodeViewHost &host_;
    TCodeViewEditorHost editorHost_;
    TDasmLines &lines_;
    TOvcTextFileEditor *editor_;
    QMenu *popup_;
    QAction *closePage_, *closeSep_, *runToHere_, *setPC_, *gotoAddress_, *gotoPC_, *toggle_;
    bool anchorQueued_ = false;
};

} // namespace orlo
