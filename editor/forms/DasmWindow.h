#pragma once
// The disassembly window: one listing line per code address, drawn from the
// program-wide line window (editor/DasmLines.h), with address breakpoints,
// run to here, set PC and the operand hint.
#include "editor/forms/CodeViewHost.h"
#include "editor/forms/TextEditor.h"

#include <QMenu>
#include <QWidget>

#include <optional>

namespace orlo {

class ICodeViewHost;
class TDasmLines;

class TDASMForm : public QWidget {
    Q_OBJECT
public:
    TDASMForm(ICodeViewHost &host, QWidget *parent = nullptr);
    ~TDASMForm() override;

    static constexpr int Tag = 16;

    TOvcTextFileEditor *DASMemo() { return editor_; }
    // Positions the line window on address; with focus the line comes to
    // the top of the view and the window takes the focus.
    void ShowDasmAt(uint16_t address, bool focus);
    // The address on the line the cursor commands act on, -1 when none.
    int CaretAddress();
    // The line the cursor commands act on: the line last clicked (any
    // button, the margin too), or the caret's once it has moved since.
    int CommandLine() const;
    void ToggleBreakAtCaret();
    // The breakpoint of the address on an editor line (a margin click).
    void ToggleBreakAtLine(int line);
    void RunToHere();
    void SetPCHere();
    // The step of a mouse press, a click or a released key: the line the
    // commands act on and the hint with the operand values of its
    // instruction (mouse: shown at that viewport point).
    void CaretStep(int line, std::optional<QPoint> mouse = {});
    QMenu *PopupMenu() { return popup_; }
    // Captions, and Close only with the mouse on or above the top edge.
    void PreparePopup(const QPoint &viewportPos);
    // Fills and opens the popup at a screen point.
    void PopupAt(const QPoint &global);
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
    int stepLine_ = 0, stepCaretLine_ = 0, stepCaretCol_ = 0;
};

} // namespace orlo
