/*
 * Shows a trace snapshot in a six-column table and lets the user jump from a row to its
 * instruction. FillList turns the snapshot into rows through TraceRows, with the host supplying
 * disassembly, source lookup, crystal frequency and a progress gauge. The snapshot is held by
 * reference, and FillList runs on every show, so each showing reads the snapshot as it is then. A
 * double click, Enter or the "View source" menu item each lead to ViewSourceClick.
 */
#include "views/forms/TracerForm.h"

#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/forms/QtText.h"
#include "common/forms/Guarded.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QTableWidget>
#include <QVBoxLayout>

namespace orlo {


TTracerF::TTracerF(const TTraceSnapshot &snapshot, ITraceHost &host, QWidget *parent)
    : QWidget(parent), snapshot_(snapshot), host_(host)
{
    setObjectName("TracerF");
    setWindowTitle("Tracer");
    TracerGrid = new QTableWidget(5, 6, this);
    TracerGrid->verticalHeader()->hide();
    TracerGrid->verticalHeader()->setDefaultSectionSize(16);
    TracerGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    TracerGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    TracerGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TracerGrid->horizontalHeader()->setSectionsMovable(true);
    TracerGrid->setShowGrid(false);
    QFont f("宋体");
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(12);
    TracerGrid->setFont(f);
    // The widths at creation, widened where this font needs more room
    // (a file name of 8 and 3 characters fits its column).
    const QFontMetrics fm(f);
    // Only five columns get a width here; resizeEvent sizes the sixth, empty column to fill the
    // rest of the viewport.
    const int widths[] = {40, std::max(70, fm.horizontalAdvance("00000.0us") + 8), 210, 190,
                          std::max(55, fm.horizontalAdvance("MAIN.ASM") + 12)};
    for (int c = 0; c < 5; ++c)
        TracerGrid->setColumnWidth(c, widths[c]);
    TracerGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(TracerGrid);
    TracerPopupMenu = new QMenu(this);
    ViewSource = TracerPopupMenu->addAction(QString(), this, &TTracerF::ViewSourceClick);
    TracerPopupMenu->addSeparator();
    // A fresh snapshot is requested only while the target runs.
    RefreshTracer = TracerPopupMenu->addAction(QString(), this, [this] {
        if (host_.TargetRunning())
            host_.RequestSnapshot();
    });
    TracerPopupMenu->addSeparator();
    StayOnTop = TracerPopupMenu->addAction(QString(), this, [this] {
        // Changing the flag hides a top-level window, so it is shown again afterwards.
        const bool on = !(windowFlags() & Qt::WindowStaysOnTopHint);
        setWindowFlag(Qt::WindowStaysOnTopHint, on);
        if (isWindow())
            show();
    });
    StayOnTop->setCheckable(true);
    connect(TracerPopupMenu, &QMenu::aboutToShow, this, &TTracerF::TracerPopupMenuPopup);
    connect(TracerGrid, &QWidget::customContextMenuRequested, this,
            Guard([this](const QPoint &p) { TracerPopupMenu->exec(TracerGrid->viewport()->mapToGlobal(p)); }));
    connect(TracerGrid, &QTableWidget::cellDoubleClicked, this, Guard([this] { ViewSourceClick(); }));
    TracerGrid->installEventFilter(this);
}

void TTracerF::TracerPopupMenuPopup()
{
    // The texts are set each time the menu opens, so they follow the current language.
    const bool zh = host_.Chinese();
    ViewSource->setEnabled(true);
    RefreshTracer->setEnabled(host_.TargetRunning());
    StayOnTop->setChecked(windowFlags() & Qt::WindowStaysOnTopHint);
    ViewSource->setText(QMsg(MsgViewSource, zh));
    RefreshTracer->setText(QMsg(MsgRefreshTracer, zh));
    StayOnTop->setText(QMsg(MsgStayOnTop, zh));
}

void TTracerF::FillList()
{
    const bool zh = host_.Chinese();
    setWindowTitle("Tracer");
    QStringList headers;
    for (uint16_t n : MsgTracerColumns)
        headers << QMsg(n, zh);
    // The empty sixth header belongs to the filler column.
    headers << QString();
    TracerGrid->setHorizontalHeaderLabels(headers);
    const int n = snapshot_.TraceFrameCount;
    if (n == 0)
        return;
    // For example, 1000 frames give a step of 10 and a gauge maximum of 100. Under 100 frames, n /
    // 100 is 0, so the step falls back to 1.
    const int step = n / 100 ? n / 100 : 1;
    // The gauge appears only for more than 400 frames.
    const bool progress = n > 400;
    if (progress)
        host_.StartProgress(GetMessageText(MsgRefreshingTracer, zh), n / step);
    const auto rows = TraceRows(
        snapshot_, host_.CrystalHz(), [this](uint16_t a) { return host_.Disassemble(a); },
        [this](uint16_t a, std::string &text, std::string &file) { return host_.FoundSourceD(a, text, file); },
        [this](int) { host_.StepProgress(); });
    // Items from an earlier fill are reused; new ones are created only for cells that have none.
    TracerGrid->setRowCount(n);
    for (int r = 0; r < n; ++r) {
        const auto &row = rows[static_cast<size_t>(r)];
        const std::string *cells[] = {&row.Frame, &row.Time, &row.Disassembly, &row.Source, &row.File};
        for (int c = 0; c < 5; ++c) {
            auto *item = TracerGrid->item(r, c);
            if (!item) {
                item = new QTableWidgetItem;
                TracerGrid->setItem(r, c, item);
            }
            item->setText(QString::fromStdString(*cells[c]));
            if (c == 1)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
    }
    if (progress)
        host_.ClearProgress();
}

void TTracerF::ClearRows() { TracerGrid->setRowCount(0); }

void TTracerF::ViewSourceClick()
{
    const int row = TracerGrid->currentRow();
    // currentRow is -1 with no selection. The check against the snapshot's frame count also
    // rejects a row that is out of range for the current snapshot.
    if (row < 0 || row >= snapshot_.TraceFrameCount)
        return;
    // The current place is pushed to the history before the caret moves, so going back returns to
    // it.
    host_.TraceListAdd();
    host_.GotoPC(snapshot_.TracePC[static_cast<size_t>(row)]);
}

void TTracerF::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    FillList();
}

void TTracerF::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    int w = 0;
    for (int c = 0; c < 5; ++c)
        w += TracerGrid->columnWidth(c);
    const int client = TracerGrid->viewport()->width();
    // For example, a 600-pixel viewport with columns summing to 565 gives the sixth column 30
    // pixels. A narrower viewport gives it 0.
    TracerGrid->setColumnWidth(5, client >= w ? client - w - 5 : 0);
}

bool TTracerF::eventFilter(QObject *watched, QEvent *event)
{
    // The release of Return or Enter is consumed here, so it reaches no other handler, and the
    // row's source is shown.
    if (watched == TracerGrid && event->type() == QEvent::KeyRelease &&
        (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Return ||
         static_cast<QKeyEvent *>(event)->key() == Qt::Key_Enter)) {
        Guarded([this] { ViewSourceClick(); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace orlo
