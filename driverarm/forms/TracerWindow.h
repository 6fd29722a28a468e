#pragma once
// The serial wire viewer window: the trace settings, the record list that
// follows the running target or pages through the capture, the exception
// and function statistics and the event counters.
#include "driverarm/trace/TraceView.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;
class QToolButton;

namespace orlo {

class TTraceDecoder;

// The driver options the window edits and reads.
struct TTracerSettings {
    uint32_t TraceOptions = 0; // bit 1 time stamps, 2 PC sampling, 4 EXCTRC, 5-9 CPI..FOLD
    uint32_t TimestampPrescaler = 0;
    uint32_t PCSamplePrescaler = 0;
    uint32_t CoreClock = 0;
    uint32_t CoreType = 0;
};

// What the window works on; the driver owns all of it.
struct TTracerLinks {
    TTraceStore *Store = nullptr;
    const TTraceDecoder *Decoder = nullptr; // overflow, unknown and delayed counts
    TTraceMessages Messages;
    TTracerSettings *Settings = nullptr;
    TDwtComparators *Comparators = nullptr;
    TEasySettings *Easy = nullptr;
    TTraceFilter *Filter = nullptr;
    const uint64_t *TraceElapsed = nullptr;  // run time in 10 ns ticks
    const uint64_t *EventCounters = nullptr; // CYCCNT, CPI, EXC, SLEEP, LSU, FOLD
    std::function<bool()> Running;           // the target runs
    std::function<bool()> Active;            // a tracer session captures
    std::function<void()> TraceStart;        // restart the capture
    // The link test: the bytes that came back different and the time taken;
    // false when the link failed.
    std::function<bool(int &differing, int &milliseconds)> LinkTest;
};

class TTracerWindow : public QWidget {
public:
    explicit TTracerWindow(TTracerLinks links, QWidget *parent = nullptr);

    void SetupTracerWindow();
    void InitExceptionGrid();
    // The rows of the exception and function grids, without touching the
    // statistics (for an owner that reset them itself).
    void FillStatisticsGrids();
    void ClearEventTotals();
    void ClearRecordGrid();
    void TraceUpdateTimer();
    bool TracerWindowAvailable = false;

    TTraceRecordView View;

    // Handlers of the list's buttons (also reached by clicking them).
    void GoClick();
    void MaskAccepted();
    void cMaskClick();
    void LinkTestClick();

    QTabWidget *TraceOpt;
    QWidget *TracePage, *RecordPage, *ExceptionPage, *FunctionPage, *EventPage;
    QTableWidget *RecordStringGrid, *ExceptionStringGrid, *FunctionStringGrid, *EventStringGrid;
    QToolButton *Run, *Pause, *Top, *PageUp, *PageDown, *Bottom;
    QLabel *sRecords, *pDelay, *pOverflow, *pUnknow;
    QLineEdit *eGo;
    QPushButton *Go, *Mask;
    QCheckBox *cMask;
    QCheckBox *cbTSEnable, *cbPeriodic, *cbTE[6];
    QComboBox *ePreTT, *ePCSPre;
    QLineEdit *ePeriod;
    QGroupBox *gbTimestamps, *dbPCSample, *gbTraceEvents, *DWTGroup;
    QLabel *lPreTT, *lPCSPre, *lPeriod;
    QPushButton *DWTSet[4], *UserSet;
    QPushButton *LinkTest;
    QLabel *lLinkTest;
    QTimer *TraceUpdate;

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    bool showingError_ = false; // a record file error box is open
    QString M(uint16_t n) const;
    void LoadTraceSettings();
    void ApplyTraceSettings();
    void UpdateButtons(bool running);
    void UpdateStatistics();
    void OpenDwt(int n);
    void OpenEasy();
    void OpenMask();

    TTracerLinks l_;
    bool settingsLoaded_ = false;
    bool eventsShown_ = false;
    std::vector<int> exceptionRowMap_{-1};
};

} // namespace orlo
