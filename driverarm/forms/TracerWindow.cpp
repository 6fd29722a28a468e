/*
 * Builds the serial wire viewer window and keeps it in step with the driver's trace session
 * through the pointers and callbacks in TTracerLinks. A settings page turns its check boxes and
 * combo boxes into bits and indexes of the shared TTracerSettings, then restarts the capture
 * through TraceStart; the comparator, easy and filter dialogs do the same on OK. A 500 ms timer
 * calls TraceUpdateTimer, which asks View.Tick for new record rows from the store, appends them to
 * the record grid, updates the buttons and counter panels, and then refreshes the statistics. A
 * statistics entry is drawn only while its Shown field is not 1, so resetting Shown to 0 makes it
 * redraw.
 */
#include "driverarm/forms/TracerWindow.h"

#include "common/Prompt.h"
#include "common/forms/Guarded.h"
#include "driverarm/ArmMessages.h"
#include "driverarm/forms/TraceDialogs.h"
#include "driverarm/trace/TraceDecoder.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlo {

namespace {

// Read-only grid that selects one whole row at a time, in the system's fixed-width font, with each
// row 4 pixels taller than the font's height.
QTableWidget *Grid(int columns)
{
    auto *g = new QTableWidget(0, columns);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->verticalHeader()->hide();
    g->verticalHeader()->setDefaultSectionSize(g->fontMetrics().height() + 4);
    g->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return g;
}

// A new row of a QTableWidget has no items, so the first write creates the item and later writes
// only change its text.
void SetCell(QTableWidget *g, int row, int column, const QString &text)
{
    auto *item = g->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        g->setItem(row, column, item);
    }
    item->setText(text);
}

// Takes its icon from the style of w, and sets an object name so the button can be found by that
// name.
QToolButton *Speed(QStyle::StandardPixmap icon, QWidget *w, const char *name)
{
    auto *b = new QToolButton;
    b->setIcon(w->style()->standardIcon(icon));
    b->setObjectName(name);
    return b;
}

} // namespace

QString TTracerWindow::M(uint16_t n) const
{
    // With no Messages callback linked, every text is an empty string.
    return l_.Messages ? QString::fromStdString(l_.Messages(n)) : QString();
}

TTracerWindow::TTracerWindow(TTracerLinks links, QWidget *parent) : QWidget(parent), l_(std::move(links))
{
    setMinimumSize(746, 312);
    TraceOpt = new QTabWidget;
    TracePage = new QWidget;
    RecordPage = new QWidget;
    ExceptionPage = new QWidget;
    FunctionPage = new QWidget;
    EventPage = new QWidget;

    // Settings page.
    gbTimestamps = new QGroupBox;
    cbTSEnable = new QCheckBox;
    ePreTT = new QComboBox;
    // The selected index itself is stored as TimestampPrescaler, so these four entries map to
    // codes 0 to 3.
    ePreTT->addItems({"1", "4", "16", "64"});
    lPreTT = new QLabel;
    {
        auto *g = new QGridLayout(gbTimestamps);
        g->addWidget(cbTSEnable, 0, 0, 1, 2);
        g->addWidget(lPreTT, 1, 0);
        g->addWidget(ePreTT, 1, 1);
    }
    dbPCSample = new QGroupBox;
    ePCSPre = new QComboBox;
    // Gives 32 entries: indexes 0-15 read 64*1 to 64*16 and indexes 16-31 read 1024*1 to 1024*16,
    // so index 17 shows "1024*2". The index is stored as PCSamplePrescaler.
    for (int base : {64, 1024})
        for (int i = 1; i <= 16; ++i)
            ePCSPre->addItem(QString("%1*%2").arg(base).arg(i));
    cbPeriodic = new QCheckBox;
    ePeriod = new QLineEdit;
    ePeriod->setReadOnly(true);
    lPCSPre = new QLabel;
    lPeriod = new QLabel;
    {
        auto *g = new QGridLayout(dbPCSample);
        g->addWidget(lPCSPre, 0, 0);
        g->addWidget(ePCSPre, 0, 1);
        g->addWidget(cbPeriodic, 1, 0, 1, 2);
        g->addWidget(lPeriod, 2, 0);
        g->addWidget(ePeriod, 2, 1);
    }
    gbTraceEvents = new QGroupBox;
    {
        // Order matters: boxes 0-4 map to TraceOptions bits 5-9, and box 5 (EXCTRC) maps to bit 4
        // (0x10).
        static const char *captions[6] = {"CPI: Cycle per Instruction", "EXC: Exception overhead",
                                          "SLEEP: Sleep Cycles",        "LSU: Load Store Unit Cycles",
                                          "FOLD: Folded Instructions",  "EXCTRC: Exception Tracing"};
        auto *v = new QVBoxLayout(gbTraceEvents);
        for (int i = 0; i < 6; ++i) {
            cbTE[i] = new QCheckBox(captions[i]);
            v->addWidget(cbTE[i]);
        }
    }
    DWTGroup = new QGroupBox;
    {
        auto *v = new QVBoxLayout(DWTGroup);
        for (int i = 0; i < 4; ++i) {
            DWTSet[i] = new QPushButton;
            DWTSet[i]->setObjectName(QString("DWTSet%1").arg(i));
            v->addWidget(DWTSet[i]);
            // Each button captures its own index, so button i edits comparator i.
            connect(DWTSet[i], &QPushButton::clicked, this, Guard([this, i] { OpenDwt(i); }));
        }
        UserSet = new QPushButton;
        v->addWidget(UserSet);
        connect(UserSet, &QPushButton::clicked, this, Guard([this] { OpenEasy(); }));
    }
    LinkTest = new QPushButton;
    LinkTest->setObjectName("LinkTest");
    lLinkTest = new QLabel;
    lLinkTest->setObjectName("lLinkTest");
    connect(LinkTest, &QPushButton::clicked, this, Guard([this] { LinkTestClick(); }));
    {
        auto *page = new QVBoxLayout(TracePage);
        auto *h = new QHBoxLayout;
        auto *left = new QVBoxLayout;
        left->addWidget(gbTimestamps);
        left->addWidget(dbPCSample);
        left->addStretch();
        h->addLayout(left);
        h->addWidget(gbTraceEvents, 0, Qt::AlignTop);
        h->addWidget(DWTGroup, 0, Qt::AlignTop);
        h->addStretch();
        page->addLayout(h);
        auto *test = new QHBoxLayout;
        test->addWidget(LinkTest);
        test->addWidget(lLinkTest, 1);
        page->addLayout(test);
    }
    // Every change to a settings control rewrites the settings and restarts the capture. The
    // settingsLoaded_ flag keeps the signals that LoadTraceSettings raises from coming back in
    // here.
    for (QCheckBox *b : {cbTSEnable, cbPeriodic})
        connect(b, &QCheckBox::toggled, this, Guard([this] { ApplyTraceSettings(); }));
    for (QCheckBox *b : cbTE)
        connect(b, &QCheckBox::toggled, this, Guard([this] { ApplyTraceSettings(); }));
    for (QComboBox *c : {ePreTT, ePCSPre})
        connect(c, &QComboBox::currentIndexChanged, this, Guard([this] { ApplyTraceSettings(); }));

    // Record rows have nine cells. The statistics grids show the number and name, then nine cells
    // from StatisticsCells in columns 2-10.
    RecordStringGrid = Grid(9);
    ExceptionStringGrid = Grid(11);
    FunctionStringGrid = Grid(11);
    EventStringGrid = Grid(3);
    for (auto [page, grid] : {std::pair{RecordPage, RecordStringGrid}, std::pair{ExceptionPage, ExceptionStringGrid},
                              std::pair{FunctionPage, FunctionStringGrid}, std::pair{EventPage, EventStringGrid}}) {
        auto *v = new QVBoxLayout(page);
        v->setContentsMargins(0, 0, 0, 0);
        v->addWidget(grid);
    }
    // The tab order gives the indexes that SetupTracerWindow uses: settings 0, records 1,
    // exceptions 2, functions 3, events 4.
    for (QWidget *page : {TracePage, RecordPage, ExceptionPage, FunctionPage, EventPage})
        TraceOpt->addTab(page, QString());

    // Bottom panel.
    Run = Speed(QStyle::SP_MediaPlay, this, "Run");
    Pause = Speed(QStyle::SP_MediaPause, this, "Pause");
    sRecords = new QLabel("C:0");
    sRecords->setFrameShape(QFrame::Panel);
    sRecords->setFrameShadow(QFrame::Sunken);
    sRecords->setMinimumWidth(90);
    eGo = new QLineEdit;
    eGo->setMaximumWidth(90);
    Go = new QPushButton("Go");
    Top = Speed(QStyle::SP_MediaSkipBackward, this, "Top");
    PageUp = Speed(QStyle::SP_MediaSeekBackward, this, "PageUp");
    PageDown = Speed(QStyle::SP_MediaSeekForward, this, "PageDown");
    Bottom = Speed(QStyle::SP_MediaSkipForward, this, "Bottom");
    cMask = new QCheckBox;
    Mask = new QPushButton("Mask");
    pDelay = new QLabel("D");
    pOverflow = new QLabel;
    pUnknow = new QLabel;
    // Stay hidden until TraceUpdateTimer sees a nonzero count from the decoder.
    for (QLabel *p : {pDelay, pOverflow, pUnknow}) {
        p->setFrameShape(QFrame::Panel);
        p->setFrameShadow(QFrame::Sunken);
        p->hide();
    }
    auto *bottom = new QHBoxLayout;
    for (QWidget *w : std::initializer_list<QWidget *>{Run, Pause, sRecords, eGo, Go, Top, PageUp, PageDown, Bottom,
                                                       cMask, Mask, pDelay, pOverflow, pUnknow})
        bottom->addWidget(w);
    bottom->addStretch();
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(5, 5, 5, 5);
    v->addWidget(TraceOpt, 1);
    v->addLayout(bottom);

    connect(Run, &QToolButton::clicked, this, Guard([this] { View.Run(); }));
    connect(Pause, &QToolButton::clicked, this, Guard([this] { View.Pause(); }));
    connect(Top, &QToolButton::clicked, this, Guard([this] { View.Top(); }));
    connect(PageUp, &QToolButton::clicked, this, Guard([this] { View.PageUp(); }));
    // Paging forward and jumping to the bottom pass the store's current record count to the view.
    connect(PageDown, &QToolButton::clicked, this, Guard([this] { View.PageDown(l_.Store->TraceRecordCount()); }));
    connect(Bottom, &QToolButton::clicked, this, Guard([this] { View.Bottom(l_.Store->TraceRecordCount()); }));
    connect(Go, &QPushButton::clicked, this, Guard([this] { GoClick(); }));
    // Names a host or a test finds the list and its controls by.
    RecordStringGrid->setObjectName("RecordStringGrid");
    sRecords->setObjectName("sRecords");
    eGo->setObjectName("eGo");
    Go->setObjectName("Go");
    // Pressing Enter in the field acts like the Go button.
    connect(eGo, &QLineEdit::returnPressed, this, Guard([this] { GoClick(); }));
    connect(Mask, &QPushButton::clicked, this, Guard([this] { OpenMask(); }));
    connect(cMask, &QCheckBox::clicked, this, Guard([this] { cMaskClick(); }));

    // Also fires while the window is hidden; TraceUpdateTimer then returns early unless a tracer
    // session is capturing.
    TraceUpdate = new QTimer(this);
    TraceUpdate->setInterval(500);
    connect(TraceUpdate, &QTimer::timeout, this, Guard([this] { TraceUpdateTimer(); }));
    TraceUpdate->start();
    resize(900, 420);
}

void TTracerWindow::closeEvent(QCloseEvent *e)
{
    // Closing only hides the window, so the object and its grids outlive the close and the Show
    // hook can raise it again.
    e->ignore();
    hide();
}

void TTracerWindow::SetupTracerWindow()
{
    // Stays false while the texts and layout are rebuilt, and is set again only at the end from
    // the core type.
    TracerWindowAvailable = false;
    setWindowTitle(M(driver::arm::MsgTracer));
    for (int i = 0; i < int(driver::arm::MsgTracerPages.size()); ++i)
        TraceOpt->setTabText(i, M(driver::arm::MsgTracerPages[size_t(i)]));
    gbTimestamps->setTitle(M(driver::arm::MsgTimestamps));
    cbTSEnable->setText(M(driver::arm::MsgEnable));
    lPreTT->setText(M(driver::arm::MsgPrescaler));
    dbPCSample->setTitle(M(driver::arm::MsgPcSampling));
    lPCSPre->setText(M(driver::arm::MsgPrescalerField));
    cbPeriodic->setText(M(driver::arm::MsgPeriodic));
    lPeriod->setText(M(driver::arm::MsgPeriod));
    gbTraceEvents->setTitle(M(driver::arm::MsgTraceEvents));
    DWTGroup->setTitle(M(driver::arm::MsgDwtSetting));
    static_assert(driver::arm::MsgDwtSettings.size() == 4, "a text for each comparator's button");
    for (size_t i = 0; i < driver::arm::MsgDwtSettings.size(); ++i)
        DWTSet[i]->setText(M(driver::arm::MsgDwtSettings[i]));
    UserSet->setText(M(driver::arm::MsgEasySetting));
    LinkTest->setText(M(driver::arm::MsgLinkTest));
    lLinkTest->clear();
    // Runs after the texts are set; it fills the controls from the settings without triggering a
    // capture restart.
    LoadTraceSettings();

    RecordStringGrid->setHorizontalHeaderLabels({M(driver::arm::MsgNumber), M(driver::arm::MsgType), M(driver::arm::MsgNum), M(driver::arm::MsgAddress), M(driver::arm::MsgData), M(driver::arm::MsgPc), M(driver::arm::MsgDelay), M(driver::arm::MsgCycle), M(driver::arm::MsgTime)});
    const QStringList stats = {"   #", M(driver::arm::MsgName), M(driver::arm::MsgCount), M(driver::arm::MsgTotalTime), M(driver::arm::MsgMinTimeIn), M(driver::arm::MsgMaxTimeIn), M(driver::arm::MsgMinTimeOut), M(driver::arm::MsgMaxTimeOut), M(driver::arm::MsgFirstTime), M(driver::arm::MsgLastTime), M(driver::arm::MsgPercent)};
    ExceptionStringGrid->setHorizontalHeaderLabels(stats);
    FunctionStringGrid->setHorizontalHeaderLabels(stats);
    EventStringGrid->setHorizontalHeaderLabels({M(driver::arm::MsgType), M(driver::arm::MsgCycle), M(driver::arm::MsgTime)});
    // Nine empty rows until ClearRecordGrid sets the count to zero at the capture start.
    RecordStringGrid->setRowCount(9);
    EventStringGrid->setRowCount(7);
    // Row 0 holds the elapsed time. Rows 1-6 match EventCounters[0..5], which UpdateStatistics
    // writes at row i+1.
    const QStringList events = {M(driver::arm::MsgElapsedTime), "CYCCNT", "CPI", "EXC", "SLEEP", "LSU", "FOLD"};
    for (int r = 0; r < 7; ++r)
        SetCell(EventStringGrid, r, 0, events[r]);
    for (QTableWidget *g : {RecordStringGrid, ExceptionStringGrid, FunctionStringGrid, EventStringGrid})
        g->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Widths from every row (a page holds 1001), not from the first 1000.
    RecordStringGrid->horizontalHeader()->setResizeContentsPrecision(-1);

    // Without linked settings the core is 0, which matches neither set below, so the exception tab
    // is hidden and the window is reported unavailable.
    const uint32_t core = l_.Settings ? l_.Settings->CoreType : 0;
    // Either set shows the exception tab and makes the window available. The m0 set also hides
    // comparator buttons 2 and 3.
    const bool m3 = core == 147 || core == 148 || core == 154, m0 = core == 144 || core == 145;
    TraceOpt->setTabVisible(2, m0 || m3);
    DWTSet[2]->setVisible(!m0);
    DWTSet[3]->setVisible(!m0);
    TracerWindowAvailable = m0 || m3;
    TraceOpt->setCurrentWidget(RecordPage);
}

void TTracerWindow::InitExceptionGrid()
{
    // Unlike FillStatisticsGrids, this first clears the store's statistics.
    l_.Store->ResetTraceStatistics();
    FillStatisticsGrids();
}

void TTracerWindow::FillStatisticsGrids()
{
    const auto rows = TraceExceptionRows(l_.Settings ? l_.Settings->CoreType : 0);
    ExceptionStringGrid->clearContents();
    // exceptionRowMap_ maps each grid row to the exception number whose statistics it shows. The
    // trailing -1 is the sentinel that UpdateStatistics stops at.
    ExceptionStringGrid->setRowCount(int(rows.size()));
    exceptionRowMap_.clear();
    for (size_t r = 0; r < rows.size(); ++r) {
        // Right-aligned in four characters, so exception 15 reads "  15".
        SetCell(ExceptionStringGrid, int(r), 0, QString("%1").arg(rows[r].first, 4));
        SetCell(ExceptionStringGrid, int(r), 1, QString::fromStdString(rows[r].second));
        exceptionRowMap_.push_back(rows[r].first);
    }
    exceptionRowMap_.push_back(-1);
    FunctionStringGrid->clearContents();
    // The function grid always has 256 rows numbered 0-255, which is the number UpdateStatistics
    // checks before writing them.
    FunctionStringGrid->setRowCount(256);
    for (int r = 0; r < 256; ++r)
        SetCell(FunctionStringGrid, r, 0, QString("%1").arg(r, 4));
}

// The next UpdateStatistics rewrites the event grid once.
void TTracerWindow::ClearEventTotals() { eventsShown_ = false; }

void TTracerWindow::ClearRecordGrid()
{
    RecordStringGrid->clearContents();
    RecordStringGrid->setRowCount(0);
}

void TTracerWindow::LoadTraceSettings()
{
    if (!l_.Settings)
        return;
    // Cleared while the controls are set, because each setChecked or setCurrentIndex call raises a
    // signal that would otherwise call ApplyTraceSettings.
    settingsLoaded_ = false;
    const auto &s = *l_.Settings;
    const uint32_t o = s.TraceOptions;
    // Bit 1 (2) is time stamps and bit 2 (4) is periodic PC sampling; so TraceOptions 0x26 checks
    // time stamps, periodic and CPI (bit 5).
    cbTSEnable->setChecked(o & 2);
    // The mask keeps the index within the four entries, so a stored 5 selects index 1.
    ePreTT->setCurrentIndex(int(s.TimestampPrescaler & 3));
    ePCSPre->setCurrentIndex(int(s.PCSamplePrescaler % 32));
    cbPeriodic->setChecked(o & 4);
    for (int i = 0; i < 5; ++i)
        cbTE[i]->setChecked(o & (1u << (5 + i)));
    cbTE[5]->setChecked(o & 0x10);
    // The period text is recomputed from the periodic bit, the prescaler index and the core clock,
    // so it follows every applied change.
    ePeriod->setText(QString::fromStdString(PCSamplePeriodText(o & 4, s.PCSamplePrescaler % 32, s.CoreClock)));
    settingsLoaded_ = true;
}

void TTracerWindow::ApplyTraceSettings()
{
    if (!settingsLoaded_ || !l_.Settings)
        return;
    settingsLoaded_ = false;
    auto &s = *l_.Settings;
    // Clears bits 1, 2 and 4-9 (0x3F0), which are the bits these controls own. All other bits of
    // TraceOptions are kept as they were.
    uint32_t o = s.TraceOptions & ~(2u | 4u | 0x3F0u);
    if (cbTSEnable->isChecked())
        o |= 2;
    if (cbPeriodic->isChecked())
        o |= 4;
    for (int i = 0; i < 5; ++i)
        if (cbTE[i]->isChecked())
            o |= 1u << (5 + i);
    if (cbTE[5]->isChecked())
        o |= 0x10;
    s.TraceOptions = o;
    // currentIndex is -1 for an empty combo box; max turns that into 0.
    s.TimestampPrescaler = uint32_t(std::max(0, ePreTT->currentIndex()));
    s.PCSamplePrescaler = uint32_t(std::max(0, ePCSPre->currentIndex()));
    // Reloads the controls so the period text matches the new values; this sets settingsLoaded_
    // again on its way out.
    LoadTraceSettings();
    settingsLoaded_ = true;
    // The restart hook copies these settings back into the driver's options before it restarts the
    // capture.
    if (l_.TraceStart)
        l_.TraceStart();
}

void TTracerWindow::OpenDwt(int n)
{
    if (!l_.Comparators)
        return;
    // Modal dialog. The comparators are written and the capture restarted only on OK, so Cancel
    // leaves them as they were.
    TDwtDialog d(l_.Messages, this);
    d.LoadDwtDialog(*l_.Comparators, n);
    if (d.exec() == QDialog::Accepted) {
        d.StoreDwtDialog(*l_.Comparators);
        if (l_.TraceStart)
            l_.TraceStart();
    }
}

void TTracerWindow::OpenEasy()
{
    if (!l_.Comparators || !l_.Easy)
        return;
    // The dialog holds the easy settings by reference and edits them while open, but it writes the
    // comparators only on OK.
    TEasyDialog d(l_.Messages, *l_.Easy, this);
    d.LoadEasyDialog();
    if (d.exec() == QDialog::Accepted) {
        d.StoreEasyDialog(*l_.Comparators);
        if (l_.TraceStart)
            l_.TraceStart();
    }
}

void TTracerWindow::OpenMask()
{
    if (!l_.Filter)
        return;
    // The dialog edits the filter in place; on OK the record list is filtered again.
    TFilterDialog d(l_.Messages, *l_.Filter, this);
    if (d.exec() == QDialog::Accepted)
        MaskAccepted();
}

void TTracerWindow::MaskAccepted()
{
    const int row = RecordStringGrid->currentRow();
    // Passes the record number text from column 0 of the selected row, or an empty string when no
    // row is selected, together with whether the filter is on and the current record count.
    const auto *item = row >= 0 ? RecordStringGrid->item(row, 0) : nullptr;
    View.Refilter(item ? item->text().toStdString() : std::string(), l_.Filter && l_.Filter->On,
                  l_.Store->TraceRecordCount());
}

void TTracerWindow::cMaskClick()
{
    // Toggling the check box switches the filter and filters the list again at once, without
    // opening the dialog.
    if (l_.Filter)
        l_.Filter->On = cMask->isChecked();
    MaskAccepted();
}

void TTracerWindow::GoClick() { View.Go(eGo->text().trimmed().toStdString(), l_.Store->TraceRecordCount()); }

void TTracerWindow::UpdateButtons(bool running)
{
    // Live means the target runs and the view is not paused. While live the list follows the
    // incoming records, so Go, paging and the mask check box are disabled.
    const bool live = running && !View.TracePaused;
    Run->setEnabled(running && View.TracePaused);
    Pause->setEnabled(live);
    for (QWidget *w : std::initializer_list<QWidget *>{eGo, Go, Top, PageUp, PageDown, Bottom, cMask})
        w->setEnabled(!live);
    // The mask button also needs the filter check box to be checked.
    Mask->setEnabled(!live && cMask->isChecked());
    // The link test needs the link to itself.
    LinkTest->setEnabled(!running);
}

void TTracerWindow::LinkTestClick()
{
    // Does nothing while the target runs, since the test would share the link with the run.
    if (!l_.LinkTest || (l_.Running && l_.Running()))
        return;
    int differing = 0, milliseconds = 0;
    // A false return means the link itself failed. Otherwise the text reports either the number of
    // bytes that came back different, or a pass over 1024 bytes with the time taken.
    if (!l_.LinkTest(differing, milliseconds))
        lLinkTest->setText(M(8));
    else if (differing)
        lLinkTest->setText(M(driver::arm::MsgLinkTestFailedBytes) + QString::number(differing));
    else
        lLinkTest->setText(M(driver::arm::MsgLinkTestPassedBytes) + "1024" + M(driver::arm::MsgTimeInMs) + QString::number(milliseconds));
}

void TTracerWindow::TraceUpdateTimer()
{
    // An unset Active callback does not stop the refresh; only a linked one that returns false
    // does.
    if (!l_.Store || (l_.Active && !l_.Active()))
        return;
    const bool running = l_.Running && l_.Running();
    UpdateButtons(running);
    if (l_.Decoder) {
        const auto &d = *l_.Decoder;
        pOverflow->setText("O:" + QString::number(d.SwvOverflowCount));
        pOverflow->setVisible(d.SwvOverflowCount != 0);
        pUnknow->setText("U:" + QString::number(d.SwvUnknownCount));
        pUnknow->setVisible(d.SwvUnknownCount != 0);
        pDelay->setVisible(d.SwvDelayedCount != 0);
    }
    // Used when no filter is linked, so Tick always receives a filter.
    static const TTraceFilter noFilter;
    // Tick gets the number of rows already in the grid and returns only the rows to append, a
    // cleared flag, the row to select and the counter text.
    const auto tick = View.Tick(*l_.Store, running, l_.Filter ? *l_.Filter : noFilter,
                                l_.Settings ? l_.Settings->CoreClock : 0, size_t(RecordStringGrid->rowCount()),
                                l_.Messages);
    if (tick.Cleared)
        ClearRecordGrid();
    if (!tick.Rows.empty()) {
        // Repainting stays off while the batch is filled, so the grid is not redrawn once per
        // cell.
        RecordStringGrid->setUpdatesEnabled(false);
        int row = RecordStringGrid->rowCount();
        RecordStringGrid->setRowCount(row + int(tick.Rows.size()));
        const int first = row;
        for (const auto &r : tick.Rows) {
            for (int c = 0; c < 9; ++c)
                SetCell(RecordStringGrid, row, c, QString::fromStdString(r.Cells[c]));
            ++row;
        }
        RecordStringGrid->setUpdatesEnabled(true);
        // SelectedRow counts from the start of the new batch, and a negative value means the last
        // row. With 100 rows and 5 appended, SelectedRow 2 selects row 102 and -1 selects row 104.
        const int selected = tick.SelectedRow >= 0 ? first + tick.SelectedRow : row - 1;
        RecordStringGrid->selectRow(selected);
        RecordStringGrid->scrollToItem(RecordStringGrid->item(selected, 0));
    } else if (tick.Read && RecordStringGrid->rowCount() > 0) {
        RecordStringGrid->selectRow(RecordStringGrid->rowCount() - 1);
    }
    sRecords->setText(QString::fromStdString(tick.CountText));
    UpdateStatistics();
    // A tick that reports an error shows a box only if none is already open.
    if (!tick.Error.empty() && !showingError_) {
        // The timer keeps running behind the box; one box at a time.
        showingError_ = true;
        Prompt().Message(PromptKind::Error, "", tick.Error, BtnOk);
        showingError_ = false;
    }
}

void TTracerWindow::UpdateStatistics()
{
    const auto *s = l_.Settings;
    // Without linked settings the prescaler, clock and core are 0, so times are formatted from
    // zero values.
    const uint32_t prescaler = s ? s->TimestampPrescaler : 0, clock = s ? s->CoreClock : 0,
                   core = s ? s->CoreType : 0;
    // EventCounters[0] is CYCCNT, which StatisticsCells also receives.
    const uint64_t cyccnt = l_.EventCounters ? l_.EventCounters[0] : 0;
    auto write = [&](QTableWidget *grid, int row, TTraceStatistics &e) {
        // Entries already drawn are skipped, so each timer tick writes only entries whose Shown
        // was reset to something other than 1.
        if (e.Shown == 1)
            return;
        e.Shown = 1;
        const auto cells = StatisticsCells(e, prescaler, clock, cyccnt, core);
        for (int c = 0; c < 9; ++c)
            SetCell(grid, row, c + 2, QString::fromStdString(cells[c]));
    };
    // Stops at the -1 sentinel. The exception number is masked to 0-255 before indexing the
    // store's table.
    for (size_t r = 0; r < exceptionRowMap_.size() && exceptionRowMap_[r] != -1; ++r)
        write(ExceptionStringGrid, int(r), l_.Store->ExceptionStatistics[size_t(exceptionRowMap_[r]) & 0xFF]);
    // Function rows are written only once FillStatisticsGrids has made all 256 of them.
    if (FunctionStringGrid->rowCount() >= 256)
        for (int r = 0; r < 256; ++r)
            write(FunctionStringGrid, r, l_.Store->FunctionStatistics[size_t(r)]);
    if (!eventsShown_) {
        eventsShown_ = true;
        const uint64_t elapsed = l_.TraceElapsed ? *l_.TraceElapsed : 0;
        SetCell(EventStringGrid, 0, 1, QString());
        // Elapsed time is formatted with prescaler -1; its cycle cell stays empty.
        SetCell(EventStringGrid, 0, 2, QString::fromStdString(FormatTraceTime(-1, elapsed, clock)));
        // Counter rows are filled only for core types 147 and 148 with counters linked; for other
        // cores those cells stay empty.
        if ((core == 147 || core == 148) && l_.EventCounters)
            for (int i = 0; i < 6; ++i) {
                SetCell(EventStringGrid, i + 1, 1, QString::number(l_.EventCounters[i]));
                SetCell(EventStringGrid, i + 1, 2,
                        QString::fromStdString(FormatTraceTime(int(prescaler), l_.EventCounters[i], clock)));
            }
    }
}

} // namespace orlo
