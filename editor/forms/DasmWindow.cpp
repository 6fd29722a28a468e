/*
 * The disassembly window wraps a read-only text editor in which each line stands for one line of
 * the shared TDasmLines listing, which the form keeps in step with the editor's row count and its
 * pending anchor. Mouse presses, left clicks and key releases pass through eventFilter to
 * CaretStep, which records the line the cursor commands act on and shows the operand hint.
 * CommandLine prefers that recorded line while the caret stays where it was at the step. Each
 * paint queues ApplyPendingAnchor on a zero-delay timer, so the line window moves only after the
 * paint. Breakpoint, run-to and set-PC commands turn the line into an address and go to the host.
 */
#include "editor/forms/DasmWindow.h"

#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/forms/Guarded.h"
#include "editor/BreakRecords.h"
#include "editor/DasmLines.h"
#include "editor/forms/CodeViewHost.h"
#include "editor/forms/SourceWindow.h"

#include <QMouseEvent>

#include <QContextMenuEvent>
#include <QEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace orlo {

TDASMForm::TDASMForm(ICodeViewHost &host, QWidget *parent)
    : QWidget(parent), host_(host), editorHost_(host), lines_(host.DasmLines()), editor_(new TOvcTextFileEditor(this))
{
    setObjectName("DASMForm");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(editor_);
    editor_->SetEditorFont(0);
    editor_->SetLeftMargin(30);
    auto &core = editor_->Core();
    core.ReadOnly = true;
    core.ScrollPastEnd = false;
    core.FileName = "__DISASMB__";
    // One empty paragraph per listing line, so the editor's line numbers are the line numbers that
    // DasmLineToAddr takes.
    for (int i = 0; i < TDasmLines::LineCount; ++i)
        core.AppendPara({});
    // Filling the paragraphs is not an edit: the window never counts as modified.
    core.SetModified(false);
    lines_.Reset();
    editor_->SetHost(&editorHost_);
    editor_->SetDasmSource(&lines_);
    // The viewport's events bring mouse moves, clicks and paints to eventFilter; the editor's own
    // events bring key releases.
    editor_->viewport()->installEventFilter(this);
    editor_->viewport()->setMouseTracking(true);
    editor_->installEventFilter(this);
    // A margin click toggles the address breakpoint of its line; the mode argument is ignored.
    connect(editor_, &TOvcCustomEditor::fixBreak, this, Guard([this](int line, int) { ToggleBreakAtLine(line); }));
    // Returning true ends the key's handling. Ctrl+F8 is taken here; any other key is left to the
    // host's form keys, whose answer decides.
    editor_->SetKeyDownHook([this](QKeyEvent *e) {
        if (e->key() == Qt::Key_F8 && (e->modifiers() & Qt::ControlModifier)) {
            ToggleBreakAtCaret();
            return true;
        }
        return host_.FormKeyDown(e->key(), int(e->modifiers()));
    });

    popup_ = new QMenu(this);
    closePage_ = popup_->addAction({}, this, [this] { CloseCodeWindow(this); });
    closeSep_ = popup_->addSeparator();
    runToHere_ = popup_->addAction({}, this, [this] { RunToHere(); });
    setPC_ = popup_->addAction({}, this, [this] { SetPCHere(); });
    gotoAddress_ = popup_->addAction({}, this, [this] { host_.MainCommand("GotoAddress1"); });
    gotoPC_ = popup_->addAction({}, this, [this] {
        host_.GotoPC(host_.TargetPC(), 14);
        editor_->viewport()->update();
    });
    toggle_ = popup_->addAction({}, this, [this] { ToggleBreakAtCaret(); });
    // Right clicks come back as customContextMenuRequested, so the popup is filled by PopupAt
    // before it opens.
    editor_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(editor_, &QWidget::customContextMenuRequested, this,
            Guard([this](const QPoint &p) { PopupAt(editor_->mapToGlobal(p)); }));
    // The actions were created without text; the captions come from the message table.
    Retranslate();
    setWindowTitle("Disassembly");
}

TDASMForm::~TDASMForm() = default;

// The captions are in the host's current language. The text after the tab is only shown as a
// shortcut label; of these keys, only Ctrl+F8 is handled by this window itself.
void TDASMForm::Retranslate()
{
    const bool zh = host_.Chinese();
    runToHere_->setText(QString::fromStdString(GetMessageText(MsgRunToCursor, zh)) + "\tF4");
    setPC_->setText(QString::fromStdString(GetMessageText(MsgSetPc, zh)) + "\tCtrl+F3");
    closePage_->setText(QString::fromStdString(GetMessageText(MsgClose, zh)) + " Disassembly");
    gotoAddress_->setText(QString::fromStdString(GetMessageText(MsgGotoAddressLabel, zh)) + "\tCtrl+A");
    gotoPC_->setText(QString::fromStdString(GetMessageText(MsgGotoPcLine, zh)) + "\tCtrl+P");
    toggle_->setText(QString::fromStdString(GetMessageText(MsgToggleBreakpoint, zh)) + "\tCtrl+F8");
}

void TDASMForm::PreparePopup(const QPoint &viewportPos)
{
    // Captions are refreshed at every opening, so a change of language shows without a rebuild.
    Retranslate();
    // Close only when the popup opens on or above the text's top edge.
    const bool onTop = viewportPos.y() <= 0;
    closePage_->setVisible(onTop);
    closeSep_->setVisible(onTop);
}

void TDASMForm::PopupAt(const QPoint &global)
{
    // The test for the Close item needs the point in viewport coordinates.
    PreparePopup(editor_->viewport()->mapFromGlobal(global));
    popup_->popup(global);
}

void TDASMForm::UpdateRows()
{
    lines_.SetViewRows(editor_->Core().Rows());
}

void TDASMForm::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    UpdateRows();
}

// The caret position is stored with the line, so CommandLine can tell later whether the caret has
// moved since this step.
void TDASMForm::CaretStep(int line, std::optional<QPoint> mouse)
{
    stepLine_ = line;
    stepCaretLine_ = editor_->Core().CaretLine();
    stepCaretCol_ = editor_->Core().CaretCol();
    // A line without an address gives an empty text, which hides any hint shown.
    const int a = lines_.DasmLineToAddr(line);
    const std::string text = a >= 0 ? host_.OperandHint(uint16_t(a)) : std::string();
    ShowHint(editor_, QString::fromStdString(text), !text.empty() && host_.HintChanged(), mouse);
    if (!text.empty())
        host_.HintShown();
}

bool TDASMForm::eventFilter(QObject *watched, QEvent *event)
{
    // A mouse move drops a shown hint once the host counts it as old.
    if (watched == editor_->viewport() && event->type() == QEvent::MouseMove && host_.HintOld() &&
        !editor_->toolTip().isEmpty())
        ShowHint(editor_, {}, false);
    if (watched == editor_ && event->type() == QEvent::KeyRelease)
        CaretStep(editor_->Core().CaretLine());
    // A press of any button (before the popup of a right one opens), on
    // the margin too, and a left click: the step at the mouse's line.
    if (watched == editor_->viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)) {
        auto *me = static_cast<QMouseEvent *>(event);
        // Presses of any button and releases of the left one only; a left click therefore steps
        // twice, on press and on release.
        if (event->type() == QEvent::MouseButtonPress || me->button() == Qt::LeftButton) {
            int line = 0, col = 0;
            editor_->PositionAt(me->position().toPoint(), line, col);
            CaretStep(line, me->position().toPoint());
        }
    }
    if (watched == editor_->viewport() && event->type() == QEvent::Paint && !anchorQueued_) {
        // The paint may find lines outside the window; the window moves only
        // after the paint is over.
        anchorQueued_ = true;
        QTimer::singleShot(0, this, [this] { ApplyPendingAnchor(); });
    }
    // Events are only observed, never consumed.
    return QWidget::eventFilter(watched, event);
}

void TDASMForm::ApplyPendingAnchor()
{
    // Cleared first, so the next paint can queue another call.
    anchorQueued_ = false;
    UpdateRows();
    // A negative value means no anchor is pending; the window stays as it is.
    if (lines_.TakePendingAnchor() < 0)
        return;
    // Anchor at the view's top line: every row of the view then lies in the
    // window and the view stays where the user put it.
    const int top = editor_->Core().TopLine();
    // The lookup is made only for its effect on the line window; its address is dropped.
    lines_.DasmLineToAddr(top);
    // Taken again and dropped, so the lookup above leaves nothing for the next paint to act on.
    lines_.TakePendingAnchor();
    editor_->viewport()->update();
}

void TDASMForm::ShowDasmAt(uint16_t address, bool focus)
{
    UpdateRows();
    // ShowAt tells whether the window was rebuilt; only then is the caret moved.
    const bool rebuilt = lines_.ShowAt(address);
    if (!focus)
        return;
    if (rebuilt) {
        editor_->GotoLineCol(TDasmLines::LineCount - 1, 1);
        editor_->GotoLineCol(address + 1, 1);
        editor_->SetTopLine(address + 1);
    }
    activateWindow();
    editor_->setFocus();
    editor_->viewport()->update();
}

int TDASMForm::CommandLine() const
{
    const TEditorCore &core = editor_->Core();
    if (stepLine_ > 0 && core.CaretLine() == stepCaretLine_ && core.CaretCol() == stepCaretCol_)
        return stepLine_;
    return core.CaretLine();
}

int TDASMForm::CaretAddress()
{
    return lines_.DasmLineToAddr(CommandLine());
}

void TDASMForm::ToggleBreakAtCaret() { ToggleBreakAtLine(CommandLine()); }

void TDASMForm::ToggleBreakAtLine(int line)
{
    const int a = lines_.DasmLineToAddr(line);
    // Lines without an address, where the lookup gives -1, are ignored.
    if (a < 0)
        return;
    host_.Lists().ToggleDasmBreak(a);
    editor_->viewport()->update();
}

void TDASMForm::RunToHere()
{
    const int a = CaretAddress();
    // Nothing runs when the line has no address.
    if (a >= 0)
        host_.RunToAddress(uint16_t(a));
}

void TDASMForm::SetPCHere()
{
    const int a = CaretAddress();
    if (a >= 0)
        host_.SetPCTo(uint16_t(a));
}

} // namespace orlo
