/*
 * Builds the memory dump window over one TMemoryView: QTableView grids whose model and delegate
 * ask the view for each cell's text and look whenever they draw, a popup menu of change, goto,
 * source, block, format and bytes-a-row commands, a status line, and an optional second pane
 * opened by dragging a splitter bar in from the left or top edge. The view holds the state both
 * panes share (format, bytes a row, current cell, marked run, editing state). The form copies that
 * state into the grids with MoveCurrentTo and repaints them. A layout change runs in a fixed
 * order: the view changes, the model resets, ApplyLayout runs on each grid, and the current cell
 * is restored. The event filter passes key presses and left-button drags on the grids to the view
 * before the grids handle them.
 */
#include "views/forms/MemoryViewForm.h"

#include "common/Helpers.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/forms/QtText.h"
#include "common/Prompt.h"
#include "common/forms/Guarded.h"
#include "common/forms/SharedDialogs.h"
#include "toolchain/hex/ObjectFiles.h"
#include "toolchain/project/Project.h"
#include "views/BlockCommands.h"
#include "views/ViewHost.h"
#include "views/forms/BlockDialogs.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

namespace orlo {

namespace {


// Registers fallback families for the family named below, so a system without it still gets a
// fixed-pitch face that can draw Chinese. The substitution table is global to the application and
// is set again on every call.
QFont GridFont()
{
    // The dump's font: a fixed-pitch face that also draws Chinese.
    QFont::insertSubstitutions("宋体", {"WenQuanYi Micro Hei Mono", "Noto Sans Mono CJK SC", "DejaVu Sans Mono"});
    QFont f("宋体");
    f.setStyleHint(QFont::Monospace);
    // A pixel size rather than a point size fixes the glyph height in pixels; Unit and ApplyLayout
    // take the cell widths and row height from this font's metrics.
    f.setPixelSize(12);
    return f;
}

} // namespace

// ---- model ----

int TMemoryGridModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : view_.RowCount(); }

// The model is flat. A valid parent means a query for children, which gets no columns, just as
// rowCount gives it no rows.
int TMemoryGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : view_.ColumnCount();
}

// Only the display role is answered. Colours and the current-row frame come from
// TMemoryCellDelegate, which asks the view on its own. The text is fetched from the view on every
// call, so the model caches nothing. CellText takes the column first, the reverse of Qt's row,
// column order.
QVariant TMemoryGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    // fromLatin1 maps each byte of the view's 8-bit text to one character.
    return QString::fromLatin1(view_.CellText(index.column(), index.row()).c_str());
}

// An empty reset is enough. It makes every attached grid drop its rows and columns and ask
// rowCount and columnCount again, and those now reflect the view's new format or row width. The
// reset also clears each grid's current index, so callers restore it afterwards.
void TMemoryGridModel::Relayout()
{
    beginResetModel();
    endResetModel();
}

// Reports the whole table as changed without changing its shape. It is skipped on an empty model,
// where index(rowCount() - 1, …) would be invalid.
void TMemoryGridModel::Repaint()
{
    if (rowCount() && columnCount())
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::DisplayRole});
}

// ---- delegate ----

void TMemoryCellDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRect r = option.rect;
    const int row = index.row(), col = index.column();
    // The view decides which row and cell are current and which cells are marked, so both panes
    // draw the same state.
    auto look = view_.LookOfCell(col, row);
    const QPalette &pal = option.palette;
    p->save();
    // The current row gets a sunken frame. The fill starts one pixel down so the black top line
    // stays visible, and a white bottom line closes the frame. In that row only the current cell
    // takes the Base colour; the others keep the Button colour that every other row uses.
    if (look.CurrentRow) {
        p->fillRect(r.adjusted(0, 1, 0, 0), look.CurrentCell ? pal.color(QPalette::Base) : pal.color(QPalette::Button));
        p->setPen(Qt::black);
        p->drawLine(r.left(), r.top(), r.right(), r.top());
        p->setPen(Qt::white);
        p->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    } else {
        p->fillRect(r, pal.color(QPalette::Button));
    }
    // The colour flags are tested blue, then green, then red, so the last one set wins. A cell
    // that is both marked (green) and changed (red) draws red.
    QColor ink = Qt::black;
    if (look.Blue)
        ink = Qt::blue;
    if (look.Green)
        ink = QColor(0, 128, 0);
    if (look.Red)
        ink = Qt::red;
    p->setPen(ink);
    p->setFont(option.font);
    // The one-pixel inset on the left and top keeps the text clear of the current row's top frame
    // line.
    p->drawText(r.adjusted(1, 1, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(look.Text.c_str()));
    p->restore();
}

// ---- the window ----

TDataBase::TDataBase(TDataKind kind, TTargetModel &model, TMemoryImages &images, IViewHost &host, QWidget *parent)
    : QWidget(parent), view_(kind, model, images, host)
{
    // Caption reads view_.Kind, which works here because view_ is already built in the initializer
    // list.
    setObjectName(Caption());
    // model_ must exist before MakeGrid, which attaches it to each grid it creates.
    model_ = new TMemoryGridModel(view_, this);
    HostPanel = new QWidget(this);
    // The filter on HostPanel catches its resizes, so the panes are laid out again whenever the
    // area under the status line changes size.
    HostPanel->installEventFilter(this);
    StatusBar1 = new QLabel(this);
    StatusBar1->setFrameShape(QFrame::StyledPanel);
    // HostPanel takes all the stretch and the status label sits below it with no margins or
    // spacing.
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(HostPanel, 1);
    lay->addWidget(StatusBar1);
    // The main grid is parented to HostPanel and placed by LayOutPanes rather than by the layout.
    // While MakeGrid runs here, DataGrid is still null, so Unit measures a freshly built GridFont,
    // the same font the grid is given.
    DataGrid = MakeGrid();
    // Both splitter bars are 3 pixels thick, live on HostPanel above the grids and are moved by
    // hand. The filter turns mouse presses, moves and releases on them into a drag.
    HSplitP = new QFrame(HostPanel);
    HSplitP->setCursor(Qt::SplitHCursor);
    HSplitP->setAutoFillBackground(true);
    HSplitP->installEventFilter(this);
    VSplitP = new QFrame(HostPanel);
    VSplitP->setCursor(Qt::SplitVCursor);
    VSplitP->setAutoFillBackground(true);
    VSplitP->installEventFilter(this);

    // Menu texts start empty; SetCaptions fills them in the host's language at the end of the
    // constructor.
    DmpMenu = new QMenu(this);
    Change1 = DmpMenu->addAction({}, this, &TDataBase::ChangeClick);
    Goto1 = DmpMenu->addAction({}, this, &TDataBase::GoAddrClick);
    DmpMenu->addSeparator();
    GenSource1 = DmpMenu->addAction({}, this, &TDataBase::OutputFGClick);
    DmpMenu->addSeparator();
    auto *block = DmpMenu->addMenu(QString());
    Block1 = block->menuAction();
    Fill1 = block->addAction({}, this, &TDataBase::BlockFillClick);
    Move1 = block->addAction({}, this, &TDataBase::BlockMoveClick);
    Read1 = block->addAction({}, this, &TDataBase::BlockReadClick);
    Write1 = block->addAction({}, this, &TDataBase::BlockWriteClick);
    DmpMenu->addSeparator();
    auto *display = DmpMenu->addMenu(QString());
    DisplayAs1 = display->menuAction();
    auto *formats = new QActionGroup(this);
    // Each format action passes its own format constant to ShowAsWhatClick.
    Byte1 = display->addAction("Byte", this, [this] { ShowAsWhatClick(FormatByte); });
    Word1 = display->addAction("Word", this, [this] { ShowAsWhatClick(FormatWord); });
    Longint1 = display->addAction("Longint", this, [this] { ShowAsWhatClick(FormatLong); });
    Real1 = display->addAction("Real", this, [this] { ShowAsWhatClick(FormatReal); });
    for (auto *a : {Byte1, Word1, Longint1, Real1}) {
        a->setCheckable(true);
        formats->addAction(a);
    }
    // ExclusiveOptional allows no format to be checked, which DmpMenuPopup produces when
    // view_.Format equals none of the four constants.
    formats->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    auto *numbers = DmpMenu->addMenu(QString());
    NumberRow1 = numbers->menuAction();
    // This group keeps the default exclusive policy, so once Col16 is checked exactly one of 4, 8
    // and 16 stays checked.
    auto *perRow = new QActionGroup(this);
    // The action text doubles as its value: DataGridInit and DmpMenuPopup compare text().toInt()
    // with view_.PerRow, so these texts must stay plain numbers.
    Col4 = numbers->addAction("4", this, [this] { GridCol16Click(4); });
    Col8 = numbers->addAction("8", this, [this] { GridCol16Click(8); });
    Col16 = numbers->addAction("16", this, [this] { GridCol16Click(16); });
    for (auto *a : {Col4, Col8, Col16}) {
        a->setCheckable(true);
        perRow->addAction(a);
    }
    Col16->setChecked(true);
    connect(DmpMenu, &QMenu::aboutToShow, this, &TDataBase::DmpMenuPopup);
    // A BIT view cannot change values or formats. ChangeClick also returns early for BIT, so a
    // double click does nothing there either.
    if (kind == TDataKind::Bit) {
        Change1->setEnabled(false);
        DisplayAs1->setEnabled(false);
    }
    // A block command the view cannot carry out is greyed there, never
    // accepted and then left undone: fill and move write CODE, XDATA and
    // DATA; read and write files go with CODE and XDATA. PDATA and BIT
    // have none of them.
    const bool fills = kind == TDataKind::Code || kind == TDataKind::XData || kind == TDataKind::Data;
    const bool files = kind == TDataKind::Code || kind == TDataKind::XData;
    Fill1->setEnabled(fills);
    Move1->setEnabled(fills);
    Read1->setEnabled(files);
    Write1->setEnabled(files);
    // The Block submenu is greyed only when neither group applies, which is the PDATA and BIT
    // case.
    Block1->setEnabled(fills || files);
    SetCaptions();
    // DataGridInit sets the grid from the view's starting layout and checks the matching
    // bytes-a-row action.
    DataGridInit();
}

TDataBase::~TDataBase() = default;

QSize TDataBase::sizeHint() const
{
    // Width is both frame edges, the vertical scroll bar and 2 spare pixels plus the sum of the
    // column widths, so the window opens without horizontal scrolling. With a 1-pixel frame and a
    // 16-pixel bar, that gives 2 + 16 + 2 = 20 pixels plus the columns. The height is left to
    // QWidget.
    int w = 2 * DataGrid->frameWidth() + DataGrid->verticalScrollBar()->sizeHint().width() + 2;
    for (int c = 0; c < model_->columnCount(); ++c)
        w += DataGrid->columnWidth(c);
    return {w, QWidget::sizeHint().height()};
}

QString TDataBase::Caption() const
{
    // The table is indexed by the numeric value of TDataKind and gives the code MemorySpaceName
    // takes for that space. Its entries must stay in the enumerators' order.
    static const int codes[] = {0, 1, 4, 3, 2, 5}; // by TDataKind
    return QString::fromStdString(MemorySpaceName(codes[static_cast<int>(view_.Kind)]));
}

void TDataBase::SetCaptions()
{
    // Every menu text is looked up with the host's language flag. The format and bytes-a-row item
    // texts were fixed in the constructor and are not set here.
    const bool zh = view_.Host().Chinese();
    setWindowTitle(Caption());
    Change1->setText(QMsg(MsgChange, zh));
    Goto1->setText(QMsg(MsgGotoAddressLabel, zh));
    GenSource1->setText(QMsg(MsgGenerateDataSource, zh));
    Block1->setText(QMsg(MsgBlock, zh));
    Fill1->setText(QMsg(MsgFill, zh));
    Move1->setText(QMsg(MsgMove, zh));
    Read1->setText(QMsg(MsgRead, zh));
    Write1->setText(QMsg(MsgWrite, zh));
    DisplayAs1->setText(QMsg(MsgDisplayAs, zh));
    NumberRow1->setText(QMsg(MsgDisplayCols, zh));
}

QTableView *TDataBase::MakeGrid()
{
    // Used both for the main grid and for each split pane. Every grid shares model_ and view_, so
    // the panes show the same data and the same current cell.
    auto *grid = new QTableView(HostPanel);
    grid->setModel(model_);
    // Each grid gets its own delegate parented to it, so the delegate goes away when a split pane
    // is deleted.
    grid->setItemDelegate(new TMemoryCellDelegate(view_, grid));
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    // With no edit triggers, values change only through ChangeClick's dialog or through
    // view_.KeyPress in the event filter.
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setTabKeyNavigation(false);
    grid->setFont(GridFont());
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // Both the grid and its viewport are filtered. Key presses arrive at the grid and mouse
    // presses and moves at its viewport, and eventFilter tells them apart by the watched object.
    grid->installEventFilter(this);
    grid->viewport()->installEventFilter(this);
    connect(grid, &QWidget::customContextMenuRequested, this,
            Guard([this, grid](const QPoint &pos) { DmpMenu->exec(grid->viewport()->mapToGlobal(pos)); }));
    // A new current cell is passed to the view and then both panes are repainted, so the other
    // pane's highlight follows. The invalid index Qt reports during a model reset is ignored.
    connect(grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            Guard([this](const QModelIndex &current) {
                if (!current.isValid())
                    return;
                view_.SelectCell(current.row(), current.column());
                DataGridRepaint();
            }));
    connect(grid, &QAbstractItemView::doubleClicked, this, Guard([this] { ChangeClick(); }));
    // A click also clears view_.Editing, dropping any partly typed value, and shows the clicked
    // cell's address in the status line.
    connect(grid, &QAbstractItemView::clicked, this, Guard([this, grid](const QModelIndex &i) {
        grid->setFocus();
        view_.Editing = 0;
        ShowAddress(i.row(), i.column());
    }));
    // Row height and column widths are set before the grid is first shown.
    ApplyLayout(grid);
    grid->show();
    return grid;
}

int TDataBase::Unit() const
{
    // The grid font's size step: a two-digit cell is two steps wide and
    // holds its two digits with a pixel to spare.
    const QFontMetrics fm(DataGrid ? DataGrid->font() : GridFont());
    return fm.horizontalAdvance('0') + 1;
}

void TDataBase::ApplyLayout(QTableView *grid)
{
    // Callers pass SplitGrid without checking it, and it is null whenever the window is not split.
    if (!grid)
        return;
    const int u = Unit();
    const QFontMetrics fm(grid->font());
    // The row height is the font height plus 4, and never less than 18 pixels.
    grid->verticalHeader()->setDefaultSectionSize(std::max(18, fm.height() + 4));
    for (int c = 0; c < view_.ColumnCount(); ++c) {
        int extra = 0;
        // ColumnWidthUnits returns the width in font steps and writes extra pixels through the
        // pointer. With u = 8, 2 units and 0 extra, the column gets 2 × 8 + 0 + 2 = 18 pixels.
        const int units = view_.ColumnWidthUnits(c, &extra);
        grid->setColumnWidth(c, units * u + extra + 2);
    }
}

void TDataBase::DataGridInit()
{
    // The order matters. The view rebuilds its layout first, the reset makes both grids read the
    // new counts, widths are applied to the new columns, and the current cell lost in the reset is
    // restored last.
    view_.DataGridInit();
    model_->Relayout();
    ApplyLayout(DataGrid);
    ApplyLayout(SplitGrid);
    MoveCurrentTo(view_.CurRow, view_.CurCol);
    // The check follows view_.PerRow, which may have been set by something other than this menu.
    for (auto *a : {Col4, Col8, Col16})
        a->setChecked(a->text().toInt() == view_.PerRow);
}

void TDataBase::DataGridRepaint()
{
    // Only the viewports are updated; the delegate asks the view again as it paints, so no model
    // signal is needed.
    DataGrid->viewport()->update();
    if (SplitGrid)
        SplitGrid->viewport()->update();
}

void TDataBase::ShowAsWhatClick(uint8_t format)
{
    // Any format value other than word, long or real is shown as bytes.
    switch (format) {
    case FormatWord:
        DrawAsWord();
        break;
    case FormatLong:
        DrawAsLong();
        break;
    case FormatReal:
        DrawAsReal();
        break;
    default:
        DrawAsByte();
        break;
    }
}

// Each DrawAs method switches the view's format and then repeats DataGridInit's reset, widths and
// current-cell steps, without touching the bytes-a-row checks.
#define ORLO_DRAW_AS(name)                                                                                             \
    void TDataBase::name()                                                                                             \
    {                                                                                                                  \
        view_.name();                                                                                                  \
        model_->Relayout();                                                                                            \
        ApplyLayout(DataGrid);                                                                                         \
        ApplyLayout(SplitGrid);                                                                                        \
        MoveCurrentTo(view_.CurRow, view_.CurCol);                                                                     \
    }
ORLO_DRAW_AS(DrawAsByte)
ORLO_DRAW_AS(DrawAsWord)
ORLO_DRAW_AS(DrawAsLong)
ORLO_DRAW_AS(DrawAsReal)
#undef ORLO_DRAW_AS

void TDataBase::GridCol16Click(int perRow)
{
    // The view takes the new row width first; DataGridInit then rebuilds both grids and checks the
    // matching action.
    view_.SetPerRow(perRow);
    DataGridInit();
}

void TDataBase::DmpMenuPopup()
{
    // Runs on aboutToShow, so the checks reflect view state changed by other paths since the menu
    // last opened.
    Byte1->setChecked(view_.Format == FormatByte);
    Word1->setChecked(view_.Format == FormatWord);
    Longint1->setChecked(view_.Format == FormatLong);
    Real1->setChecked(view_.Format == FormatReal);
    // A row width other than 4, 8 or 16 is forced to 16 in the view itself, not only in the menu.
    if (view_.PerRow != 4 && view_.PerRow != 8 && view_.PerRow != 16)
        view_.PerRow = 16;
    for (auto *a : {Col4, Col8, Col16})
        a->setChecked(a->text().toInt() == view_.PerRow);
}

QTableView *TDataBase::FocusedGrid() const
{
    // Falls back to the main grid when neither pane has focus.
    if (DataGrid->hasFocus())
        return DataGrid;
    if (SplitGrid && SplitGrid->hasFocus())
        return SplitGrid;
    return DataGrid;
}

void TDataBase::MoveCurrentTo(int row, int col)
{
    // Both existing panes are set. Comparing first avoids setting an index that is already
    // current, which would emit currentChanged and run SelectCell and a repaint again. An
    // out-of-range row or column gives an invalid index and leaves the grid as it was.
    for (auto *grid : {DataGrid, SplitGrid}) {
        if (!grid)
            continue;
        const QModelIndex i = model_->index(row, col);
        if (i.isValid() && grid->currentIndex() != i)
            grid->setCurrentIndex(i);
    }
}

void TDataBase::ShowAddress(int row, int col)
{
    StatusBar1->setText(QString::fromStdString(view_.AddressStatusText(row, col)));
}

void TDataBase::ChangeClick()
{
    // Works on the focused pane's current cell, so a change typed in the split pane applies to
    // that pane's cell.
    QTableView *grid = FocusedGrid();
    const QModelIndex cur = grid->currentIndex();
    if (!cur.isValid() || view_.Kind == TDataKind::Bit)
        return;
    const bool zh = view_.Host().Chinese();
    TChangeF dialog(this);
    // The dialog title is built by the view from the space name and the cell.
    dialog.setWindowTitle(QString::fromStdString(view_.ChangeCaption(Caption().toStdString(), cur.row(), cur.column())));
    dialog.OKBtn->setText(QMsg(MsgChange, zh));
    dialog.CancelBtn->setText(QMsg(MsgCancelWatch, zh));
    dialog.ValueLabel->setText(QMsg(MsgNewValue, zh));
    dialog.ChangeEdit->setFocus();
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The view parses and stores the text; the grids are repainted only when ChangeValue returns
    // true.
    if (view_.ChangeValue(dialog.ChangeEdit->text().toStdString(), cur.row(), cur.column()))
        DataGridRepaint();
}

void TDataBase::GoAddrClick()
{
    // When GotoCommand returns false, nothing moves.
    int row = 0, col = 0;
    if (!view_.GotoCommand(row, col))
        return;
    const QModelIndex i = model_->index(row, col);
    // Goto always moves the main grid, never the split pane.
    DataGrid->setCurrentIndex(i);
    DataGrid->scrollTo(i, QAbstractItemView::PositionAtTop);
    // The address column stays in sight when the cell fits beside it.
    QScrollBar *across = DataGrid->horizontalScrollBar();
    // The horizontal scroll is reset to 0 first, then moved only if the cell's right edge would
    // fall outside the viewport. A column at x 300 that is 18 wide, in a 280-pixel viewport, gives
    // 318 > 280, so the grid scrolls.
    across->setValue(0);
    if (DataGrid->columnViewportPosition(col) + DataGrid->columnWidth(col) > DataGrid->viewport()->width())
        DataGrid->scrollTo(i, QAbstractItemView::EnsureVisible);
    // The cell is marked as a click marks it.
    view_.SelStartCol = view_.SelEndCol = col;
    view_.SelStartRow = view_.SelEndRow = row;
    // Clearing Editing drops any partly typed value, as a click does.
    view_.Editing = 0;
    DataGrid->setFocus();
    ShowAddress(row, col);
    DataGridRepaint();
}

void TDataBase::BlockFillClick()
{
    // BlockSpaceTop gives the dialog the top of the space. All views refresh only when the dialog
    // is accepted and FillBlock returns true.
    TFillForm dialog(view_.Host().Chinese(), BlockSpaceTop(view_.Kind), this);
    if (dialog.exec() == QDialog::Accepted && FillBlock(view_.Kind, view_.Model(), view_.Images(), dialog.Params))
        view_.Host().RefreshAllViews();
    // The dump returns to byte format after every fill, even a cancelled one.
    DrawAsByte();
    DataGridRepaint();
}

void TDataBase::BlockMoveClick()
{
    // Same pattern as fill: refresh all views only on OK and success, then return to byte format.
    TMoveForm dialog(view_.Host().Chinese(), BlockSpaceTop(view_.Kind), this);
    if (dialog.exec() == QDialog::Accepted && MoveBlock(view_.Kind, view_.Model(), view_.Images(), dialog.Params))
        view_.Host().RefreshAllViews();
    DrawAsByte();
    DataGridRepaint();
}

void TDataBase::BlockReadClick()
{
    auto &host = view_.Host();
    TProject *project = host.Project();
    // CODE loads through the host's object loader. The project's DefaultAddress is saved before
    // and restored after, so the loader cannot leave it changed.
    if (view_.Kind == TDataKind::Code) {
        const uint8_t keep = project ? project->ProjectSettings.DefaultAddress : 0;
        host.LoadObjectAs();
        if (project)
            project->ProjectSettings.DefaultAddress = keep;
        return;
    }
    // Every other kind goes through XDataFileDialog, which returns at once unless the kind is
    // XDATA. A HEX file is loaded as it is; a binary file goes between the project's start and end
    // addresses.
    XDataFileDialog(false, [&](TObjectFiles &files, const std::string &name, bool hex, const TProjectSettings &s) {
        if (hex)
            files.LoadHexD(name);
        else
            files.LoadBinD(name, s.StartAddress, s.EndAddress);
        host.RefreshAllViews();
    });
}

void TDataBase::BlockWriteClick()
{
    if (view_.Kind == TDataKind::Code) {
        view_.Host().SaveObjectAs();
        return;
    }
    // Both formats save the project's start-to-end address range.
    XDataFileDialog(true, [](TObjectFiles &files, const std::string &name, bool hex, const TProjectSettings &s) {
        if (hex)
            files.SaveHexD(name, s.StartAddress, s.EndAddress, true);
        else
            files.SaveBinD(name, s.StartAddress, s.EndAddress, true);
    });
}

void TDataBase::XDataFileDialog(bool save, const XDataTransfer &transfer)
{
    auto &host = view_.Host();
    TProject *project = host.Project();
    // Needs an XDATA view, an open project and object files; otherwise nothing happens.
    if (view_.Kind != TDataKind::XData || !project || !host.ObjectFiles())
        return;
    const uint8_t keep = project->ProjectSettings.DefaultAddress;
    // Old messages are cleared so the group shown afterwards holds only this transfer's messages.
    host.ClearMessages();
    TObjForm dialog(host.Chinese(), this);
    const int result = dialog.ExecuteObjectFileDialog(save, TObjForm::DataFile, *project);
    // Only a result of 2 runs the transfer, with the file name resolved against the project
    // folder. Any nonzero result shows the message group.
    if (result == 2)
        transfer(*host.ObjectFiles(), project->InProjectFolder(dialog.ObjFNEdit->text().toStdString()),
                 dialog.HexSelected(), project->ProjectSettings);
    if (result != 0)
        host.ShowMessageGroup();
    // DefaultAddress is put back whatever the dialog did to it.
    project->ProjectSettings.DefaultAddress = keep;
}

void TDataBase::OutputFGClick()
{
    // DATA and XDATA pick their own source; every other kind, PDATA and BIT included, generates
    // from CODE.
    const uint8_t source = view_.Kind == TDataKind::Data ? DataSourceData
                           : view_.Kind == TDataKind::XData ? DataSourceXData
                                                            : DataSourceCode;
    TOutputF dialog(view_.Host().Chinese(), view_.Images(), false, this);
    dialog.ExecuteDataSource(source);
}

// ---- panes ----

void TDataBase::ReleaseSplitter(bool sideBySide, int mainSize)
{
    // The client size is measured along the drag axis: the width for the left-edge bar, the height
    // for the top-edge bar.
    const int client = sideBySide ? HostPanel->width() : HostPanel->height();
    // The free function decides from the current state and the new size whether to free or create
    // the second pane, and returns the new state.
    const auto r = orlo::ReleaseSplitter(split_, sideBySide, mainSize, client);
    if (r.FreePane) {
        delete SplitGrid;
        SplitGrid = nullptr;
    }
    if (r.CreatePane) {
        // A new pane starts on the view's current cell, the same as the main grid.
        SplitGrid = MakeGrid();
        MoveCurrentTo(view_.CurRow, view_.CurCol);
    }
    split_ = r.State;
    // mainSize_ keeps the last nonzero main size while the window stays split.
    if (split_ != TSplitState::Single && r.MainSize)
        mainSize_ = r.MainSize;
    LayOutPanes();
}

void TDataBase::LayOutPanes()
{
    const int w = HostPanel->width(), h = HostPanel->height();
    // A view smaller than its main pane ends the split.
    if (split_ != TSplitState::Single &&
        ((split_ == TSplitState::SideBySide && mainSize_ > w) || (split_ == TSplitState::TopBottom && mainSize_ > h))) {
        split_ = TSplitState::Single;
        delete SplitGrid;
        SplitGrid = nullptr;
    }
    switch (split_) {
    // When single, the main grid fills the panel and both bars sit at the left and top edges,
    // where they are grabbed to open a split.
    case TSplitState::Single:
        DataGrid->setGeometry(0, 0, w, h);
        HSplitP->setGeometry(0, 0, 3, h);
        VSplitP->setGeometry(0, 0, w, 3);
        break;
    // The main grid keeps the right mainSize_ pixels and the split pane takes the rest. The bar
    // straddles the border, starting 2 pixels left of it. With w = 600 and mainSize_ = 400: the
    // split pane covers 0–200, the main grid 200–600, and the bar sits at x = 198.
    case TSplitState::SideBySide:
        DataGrid->setGeometry(w - mainSize_, 0, mainSize_, h);
        SplitGrid->setGeometry(0, 0, w - mainSize_, h);
        HSplitP->setGeometry(w - mainSize_ - 2, 2, 3, h - 2);
        VSplitP->setGeometry(0, 0, w, 3);
        break;
    // Same as side by side turned on end: the main grid at the bottom, the split pane above it,
    // and the bar 2 pixels above the border.
    case TSplitState::TopBottom:
        DataGrid->setGeometry(0, h - mainSize_, w, mainSize_);
        SplitGrid->setGeometry(0, 0, w, h - mainSize_);
        VSplitP->setGeometry(2, h - mainSize_ - 2, w - 2, 3);
        HSplitP->setGeometry(0, 0, 3, h);
        break;
    }
    // The bars are raised so they stay above the grids, which were placed after them.
    HSplitP->raise();
    VSplitP->raise();
}

void TDataBase::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The HostPanel filter also lays out the panes; this catches the window's own resizes.
    LayOutPanes();
}

bool TDataBase::eventFilter(QObject *watched, QEvent *event)
{
    return GuardedFilter([&] {
        // Returns false so HostPanel still handles its own resize.
        if (watched == HostPanel && event->type() == QEvent::Resize) {
            LayOutPanes();
            return false;
        }
        // Splitters.
        if (watched == HSplitP || watched == VSplitP) {
            const bool side = watched == HSplitP;
            auto *panel = static_cast<QFrame *>(watched);
            // Non-mouse events on a bar go on unhandled.
            QMouseEvent *me = AsMouseEvent(event);
            if (!me)
                return false;
            if (event->type() == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) {
                // A press records where the bar started along its axis, paints it red, stretches
                // it along its edge and raises it.
                dragStart_ = side ? panel->x() : panel->y();
                QPalette pal = panel->palette();
                pal.setColor(QPalette::Window, Qt::red);
                panel->setPalette(pal);
                if (side)
                    panel->setGeometry(panel->x(), 2, 3, HostPanel->height() - 2);
                else
                    panel->setGeometry(2, panel->y(), HostPanel->width() - 2, 3);
                panel->raise();
                return true;
            }
            // Mouse positions are relative to the bar, so they are added to its position. The bar
            // stops 10 pixels short of either edge. Bar at x 0, mouse at 150 inside it: the bar
            // moves to 150.
            if (event->type() == QEvent::MouseMove && (me->buttons() == Qt::LeftButton)) {
                if (side) {
                    const int x = panel->x() + static_cast<int>(me->position().x());
                    if (x > 10 && x < HostPanel->width() - 10)
                        panel->move(x, panel->y());
                } else {
                    const int y = panel->y() + static_cast<int>(me->position().y());
                    if (y > 10 && y < HostPanel->height() - 10)
                        panel->move(panel->x(), y);
                }
                return true;
            }
            // On release, the new main size is the current main size plus the start position minus
            // the end position. Unsplit, with the main grid 600 wide and the bar dragged from 0 to
            // 200: 600 + 0 − 200 = 400.
            if (event->type() == QEvent::MouseButtonRelease && me->button() == Qt::LeftButton) {
                panel->setPalette(QPalette());
                const int mainNow = side ? DataGrid->width() : DataGrid->height();
                const int pos = side ? panel->x() : panel->y();
                ReleaseSplitter(side, mainNow + dragStart_ - pos);
                return true;
            }
            return false;
        }
        // Keys typed over a pane.
        auto *grid = qobject_cast<QTableView *>(watched);
        // Only a single ASCII letter, digit, Return or Backspace is taken. Arrows and other keys
        // reach the grid and move its current cell.
        if (grid && event->type() == QEvent::KeyPress) {
            auto *ke = static_cast<QKeyEvent *>(event);
            const QString text = ke->text();
            if (text.size() == 1 && (text[0].isLetterOrNumber() || text[0] == '\r' || text[0] == '\b') &&
                text[0].unicode() < 128) {
                const QModelIndex cur = grid->currentIndex();
                // Such a key is swallowed even when there is no current cell.
                if (!cur.isValid())
                    return true;
                // A true result from KeyPress opens the change dialog. Otherwise the view may have
                // moved its current cell, so the grids, the repaint and the status line are
                // brought in line with it.
                if (view_.KeyPress(static_cast<char>(text[0].unicode()), cur.row(), cur.column())) {
                    ChangeClick();
                    return true;
                }
                MoveCurrentTo(view_.CurRow, view_.CurCol);
                DataGridRepaint();
                const QModelIndex now = grid->currentIndex();
                ShowAddress(now.row(), now.column());
                return true;
            }
            return false;
        }
        // The marked run: press and drag with the left button.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove) {
            for (auto *g : {DataGrid, SplitGrid}) {
                if (!g || watched != g->viewport())
                    continue;
                auto *me = static_cast<QMouseEvent *>(event);
                const QModelIndex i = g->indexAt(me->position().toPoint());
                // Presses and moves outside any cell are left to the grid.
                if (!i.isValid())
                    return false;
                if (event->type() == QEvent::MouseButtonPress && me->button() == Qt::LeftButton &&
                    me->modifiers() == Qt::NoModifier) {
                    view_.SelStartCol = view_.SelEndCol = i.column();
                    view_.SelStartRow = view_.SelEndRow = i.row();
                } else if (event->type() == QEvent::MouseMove && me->buttons() == Qt::LeftButton) {
                    view_.SelEndCol = i.column();
                    view_.SelEndRow = i.row();
                }
                DataGridRepaint();
                return false;
            }
        }
        // Events the checks above did not handle go to QWidget's filter.
        return QWidget::eventFilter(watched, event);
    });
}

} // namespace orlo
