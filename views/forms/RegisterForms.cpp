/*
 * Shows a register window of the SFR or REG kind. The left grid lists the registers with their
 * values, the right grid lists the bits of the selected register, and two status labels sit below
 * them. A TRegisterView holds the rows, the selection and the edit buffer, and the form copies
 * from it into the grids. Selecting a cell, typing keys, double-clicking or using a context menu
 * calls into the view, and the grids are then filled again from it. The filling_ flag is set while
 * the form rewrites a grid, so its own setRowCount and setCurrentCell calls do not come back as
 * user selections.
 */
#include "views/forms/RegisterForms.h"

#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/forms/QtText.h"
#include "common/Prompt.h"
#include "common/forms/Guarded.h"
#include "common/forms/SharedDialogs.h"
#include "toolchain/project/WatchItem.h"
#include "views/ViewHost.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace orlo {

namespace {


// Builds a two-column, read-only grid with one selected row at a time, fixed 18-pixel rows and no
// row header. The name column stretches, the context menu arrives as a signal for the form, and
// Tab leaves the grid instead of moving between its cells.
QTableWidget *MakeGrid(QWidget *parent)
{
    auto *g = new QTableWidget(0, 2, parent);
    g->verticalHeader()->hide();
    g->verticalHeader()->setDefaultSectionSize(18);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setContextMenuPolicy(Qt::CustomContextMenu);
    g->horizontalHeader()->setStretchLastSection(false);
    g->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    g->setTabKeyNavigation(false);
    return g;
}

// A value column as wide as its widest value and never narrower than its
// header ("Value" would lose its first and last letters over "00").
int ValueColumnWidth(const QTableWidget *g, const char *widest)
{
    // Takes the text advance of the widest value plus 8 pixels of padding, or the header's own
    // size hint if that is larger.
    return std::max(g->fontMetrics().horizontalAdvance(widest) + 8, g->horizontalHeader()->sectionSizeHint(1));
}

// Creates both items of a row the first time and reuses them afterwards. A changed value is drawn
// red, and the empty brush restores the default colour.
void SetRow(QTableWidget *g, int row, const QString &name, const QString &value, bool red)
{
    auto *a = g->item(row, 0);
    if (!a) {
        a = new QTableWidgetItem;
        g->setItem(row, 0, a);
    }
    auto *b = g->item(row, 1);
    if (!b) {
        b = new QTableWidgetItem;
        g->setItem(row, 1, b);
    }
    a->setText(name);
    b->setText(value);
    b->setForeground(red ? QBrush(Qt::red) : QBrush());
}

} // namespace

TRegisterForm::TRegisterForm(TRegisterView::TKind kind, TTargetModel &model, TMemoryImages &images, IViewHost &host,
                             const TRegisterDefState *defs, QWidget *parent)
    : QWidget(parent), view_(kind, model, images, host, defs)
{
    setObjectName(kind == TRegisterView::TKind::Sfr ? "CPUForm" : "REGForm");
    setWindowTitle(kind == TRegisterView::TKind::Sfr ? "SFR" : "REG");
    setMinimumSize(50, 40);
    RegGrid = MakeGrid(this);
    PswGrid = MakeGrid(this);
    Status0 = new QLabel;
    Status1 = new QLabel;
    for (auto *s : {Status0, Status1})
        s->setFrameShape(QFrame::StyledPanel);
    auto *grids = new QHBoxLayout;
    grids->setSpacing(2);
    grids->addWidget(RegGrid, 2);
    grids->addWidget(PswGrid, 1);
    auto *status = new QHBoxLayout;
    status->setSpacing(0);
    status->addWidget(Status0, 2);
    status->addWidget(Status1, 1);
    auto *all = new QVBoxLayout(this);
    all->setContentsMargins(0, 0, 0, 0);
    all->setSpacing(0);
    all->addLayout(grids, 1);
    all->addLayout(status);
    // The actions are added with empty text and named on every aboutToShow in the current
    // language. The lambda reads actions by index, so the add-watch action must stay first and the
    // change action second.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->addAction(QString(), this, &TRegisterForm::AddSFRWatchClick);
    PopupMenu1->addAction(QString(), this, &TRegisterForm::ModifySFRClick);
    PopupMenu2 = new QMenu(this);
    PopupMenu2->addAction(QString(), this, &TRegisterForm::AddBitWatchClick);
    PopupMenu2->addAction(QString(), this, &TRegisterForm::ModifyBitClick);
    for (auto *menu : {PopupMenu1, PopupMenu2})
        connect(menu, &QMenu::aboutToShow, this, Guard([this, menu] {
            menu->actions()[0]->setText(QMsg(MsgAddToWatch, view_.Host().Chinese()));
            menu->actions()[1]->setText(QMsg(MsgChange, view_.Host().Chinese()));
        }));
    connect(RegGrid, &QWidget::customContextMenuRequested, this,
            Guard([this](const QPoint &p) { PopupMenu1->exec(RegGrid->viewport()->mapToGlobal(p)); }));
    connect(PswGrid, &QWidget::customContextMenuRequested, this,
            Guard([this](const QPoint &p) { PopupMenu2->exec(PswGrid->viewport()->mapToGlobal(p)); }));
    // Grid rows count from 0 and view rows from 1, hence row + 1. A row of -1 comes when the grid
    // has no current cell and is ignored.
    connect(RegGrid, &QTableWidget::currentCellChanged, this, Guard([this](int row) {
        if (filling_ || row < 0)
            return;
        view_.SelectRow(row + 1);
        FillBits();
        ShowStatus();
    }));
    connect(PswGrid, &QTableWidget::currentCellChanged, this, Guard([this](int row) {
        if (filling_ || row < 0)
            return;
        view_.SelectBitRow(row + 1);
        ShowStatus();
    }));
    connect(RegGrid, &QTableWidget::cellDoubleClicked, this, Guard([this] { ModifySFRClick(); }));
    connect(PswGrid, &QTableWidget::cellDoubleClicked, this, Guard([this] { ModifyBitClick(); }));
    // Key presses in both grids are routed through eventFilter.
    RegGrid->installEventFilter(this);
    PswGrid->installEventFilter(this);
    // Header labels are set before the rows so that LayoutGrids measures real header text.
    SetCaptions();
    RebuildRows();
}

void TRegisterForm::SetCaptions()
{
    const bool zh = view_.Host().Chinese();
    for (auto *g : {RegGrid, PswGrid})
        g->setHorizontalHeaderLabels({QMsg(MsgName, zh), QMsg(MsgValue, zh)});
    LayoutGrids();
}

void TRegisterForm::LayoutGrids()
{
    RegGrid->setColumnWidth(1, ValueColumnWidth(RegGrid, "00000"));
    PswGrid->setColumnWidth(1, ValueColumnWidth(PswGrid, "00"));
    // Each grid keeps room for both headers whole beside the scroll bar a
    // short window shows: a narrow dock must not cut "Name" to "Nam".
    for (QTableWidget *g : {RegGrid, PswGrid}) {
        // The name header's hint, the value column, the vertical scroll bar and both frame edges
        // add up to the narrowest usable grid.
        const int want = g->horizontalHeader()->sectionSizeHint(0) + g->columnWidth(1) +
                         g->verticalScrollBar()->sizeHint().width() + 2 * g->frameWidth();
        if (g->minimumWidth() != want)
            g->setMinimumWidth(want);
    }
    // The form (whose own minimum a dock keeps to) holds both grids.
    const int form = RegGrid->minimumWidth() + 2 + PswGrid->minimumWidth();
    if (minimumWidth() != form)
        setMinimumWidth(form);
}

// Changing the row count can move the current cell, so it is done under filling_. The view's own
// SelectedRow is then selected again before the values are read.
void TRegisterForm::RebuildRows()
{
    view_.Rebuild();
    filling_ = true;
    RegGrid->setRowCount(view_.RowCount());
    filling_ = false;
    view_.SelectRow(view_.SelectedRow);
    RefreshRegisterViews();
}

void TRegisterForm::FillValues()
{
    filling_ = true;
    if (RegGrid->rowCount() != view_.RowCount())
        RegGrid->setRowCount(view_.RowCount());
    for (int r = 1; r <= view_.RowCount(); ++r) {
        bool changed = false;
        const std::string text = view_.ValueText(r, &changed);
        SetRow(RegGrid, r - 1, QString::fromStdString(view_.Rows()[static_cast<size_t>(r - 1)].Name),
               QString::fromStdString(text), changed);
    }
    if (view_.RowCount())
        RegGrid->setCurrentCell(view_.SelectedRow - 1, 1);
    filling_ = false;
}

void TRegisterForm::FillBits()
{
    filling_ = true;
    view_.BuildBitTable();
    // With no registers there is no selected register, so the bit grid is emptied.
    const int n = view_.RowCount() ? view_.BitRowCount() : 0;
    PswGrid->setRowCount(n);
    for (int r = 1; r <= n; ++r) {
        bool changed = false;
        const bool on = view_.BitValue(r, &changed);
        SetRow(PswGrid, r - 1, QString::fromStdString(view_.BitOfRow(r).Name), on ? "1" : "0", changed);
    }
    if (n)
        PswGrid->setCurrentCell(view_.SelectedBit - 1, 1);
    filling_ = false;
}

void TRegisterForm::ShowStatus()
{
    Status0->setText(QString::fromStdString(view_.RegisterStatus()));
    Status1->setText(QString::fromStdString(view_.BitStatus()));
}

// Refreshes in order: values, then the bits of the selected row, then the status texts that
// describe both.
void TRegisterForm::RefreshRegisterViews()
{
    // Nothing is read while a run is in progress.
    if (view_.Host().TargetBusy())
        return;
    // A REG view rebuilds its rows on each refresh before the values are filled.
    if (view_.Kind() == TRegisterView::TKind::Reg)
        view_.Rebuild();
    FillValues();
    FillBits();
    ShowStatus();
}

void TRegisterForm::ModifySFRClick()
{
    const bool zh = view_.Host().Chinese();
    TChangeF dialog(this);
    dialog.setWindowTitle(QString::fromStdString(view_.ChangeCaption()));
    dialog.OKBtn->setText(QMsg(MsgChange, zh));
    dialog.CancelBtn->setText(QMsg(MsgCancelWatch, zh));
    dialog.ValueLabel->setText(QMsg(MsgNewValue, zh));
    dialog.ChangeEdit->setFocus();
    // The typed text goes to the view as it stands. A cancelled dialog changes nothing.
    if (dialog.exec() == QDialog::Accepted)
        view_.ModifySfr(dialog.ChangeEdit->text().toStdString());
}

void TRegisterForm::ModifyBitClick() { view_.ModifyBit(); }

void TRegisterForm::AddSFRWatchClick()
{
    // With no rows there is no register to watch.
    if (view_.RowCount())
        view_.Host().AddWatch(view_.RegisterWatch());
}

void TRegisterForm::AddBitWatchClick()
{
    TWatchItem item;
    // BitWatch fills the item and reports whether there is a bit to add.
    if (view_.BitWatch(item))
        view_.Host().AddWatch(item);
}

bool TRegisterForm::eventFilter(QObject *watched, QEvent *event)
{
    return GuardedFilter([&] {
        if (event->type() == QEvent::KeyPress && (watched == RegGrid || watched == PswGrid)) {
            auto *ke = static_cast<QKeyEvent *>(event);
            const QString t = ke->text();
            // Only a single ASCII letter, digit, Enter or Backspace is passed on; the bit grid
            // also takes any printable ASCII character. Anything else, such as an arrow key with
            // empty text, returns false so the grid handles it itself.
            if (t.size() != 1 || t[0].unicode() >= 128 || !(t[0].isLetterOrNumber() || t[0] == '\r' || t[0] == '\b' ||
                                                              (watched == PswGrid && t[0].isPrint())))
                return false;
            const char key = static_cast<char>(t[0].unicode());
            if (watched == RegGrid) {
                view_.RegisterKey(key);
                // The value cell shows the typed digits until they commit;
                // a refused edit puts the register's value back.
                if ((view_.SfrEditPos > 1 || view_.EditBuffer == view_.SavedText) && view_.SelectedRow >= 1)
                    if (QTableWidgetItem *cell = RegGrid->item(view_.SelectedRow - 1, 1))
                        cell->setText(QString::fromStdString(view_.EditBuffer));
            } else {
                view_.BitKey(key);
                // Moves the grid's selection to the bit the view selected after the key.
                PswGrid->setCurrentCell(view_.SelectedBit - 1, 1);
            }
            // Returning true consumes the key so that the grid does not act on it as well.
            return true;
        }
        return QWidget::eventFilter(watched, event);
    });
}

QSize TRegisterForm::sizeHint() const
{
    // As wide as the register grid's names and values need, the bit grid
    // beside it taking a third of the width.
    const QFontMetrics fm(RegGrid->font());
    int name = 0;
    if (const QTableWidgetItem *h = RegGrid->horizontalHeaderItem(0))
        name = fm.horizontalAdvance(h->text());
    for (int r = 0; r < RegGrid->rowCount(); ++r)
        if (const QTableWidgetItem *it = RegGrid->item(r, 0))
            name = std::max(name, fm.horizontalAdvance(it->text()));
    // Takes the widest name or header plus 16 pixels, the value column, a scroll bar and both
    // frames. The result is the register grid's width.
    const int reg = name + 16 + ValueColumnWidth(RegGrid, "00000") + RegGrid->verticalScrollBar()->sizeHint().width() +
                    2 * RegGrid->frameWidth();
    // For example, with reg 200 and a bit-grid minimum of 120, 200*3/2+2 = 302 and 200+2+120 =
    // 322, so 322 is used. The bit grid never gets less than its minimum.
    return {std::max(reg * 3 / 2 + 2, reg + 2 + PswGrid->minimumWidth()), QWidget::sizeHint().height()};
}

void TRegisterForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Applies the minimum widths again after each resize. LayoutGrids only calls the setters when
    // a width differs.
    LayoutGrids();
}

} // namespace orlo
