#include "driverarm/forms/TracerForms.h"

#include "driverarm/VskArmDriver.h"
#include "driverarm/forms/TracerWindow.h"
#include "driverarm/trace/TracerTexts.h"

#include <QApplication>
#include <QMetaObject>
#include <QPointer>

namespace orlo::driver {

namespace {

class TTracerForms {
public:
    explicit TTracerForms(TVskArmDriver &d) : d_(d) {}

    void Install()
    {
        auto &w = d_.Trace.Window;
        w.Setup = [this] {
            Post([this] {
                SettingsFromOptions();
                Ensure()->SetupTracerWindow();
            });
        };
        w.CaptureStart = [this] {
            Post([this] {
                TTracerWindow *t = Ensure();
                // The session reset the statistics at the capture start,
                // before any record; the rows are made here and every
                // entry is shown afresh into them.
                t->FillStatisticsGrids();
                for (auto *table : {&d_.Trace.Store.ExceptionStatistics, &d_.Trace.Store.FunctionStatistics})
                    for (auto &e : *table)
                        e.Shown = 0;
                t->ClearEventTotals();
                t->View = TTraceRecordView{};
                t->ClearRecordGrid();
            });
        };
        w.PageRequest = [this] { Post([this] { Ensure()->View.PageRequest = true; }); };
        w.Show = [this] {
            Post([this] {
                TTracerWindow *t = Ensure();
                t->show();
                t->raise();
            });
        };
        w.RunStarted = [this] { Post([this] { Ensure()->View.TracePaused = false; }); };
    }

private:
    // Runs f on the GUI thread later; nothing without a QApplication.
    template <class F> void Post(F f)
    {
        if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
            QMetaObject::invokeMethod(app, f, Qt::QueuedConnection);
    }

    void SettingsFromOptions()
    {
        const TTraceOptions &o = d_.Trace.Options;
        settings_ = {o.TraceOptions, o.TimestampPrescaler, o.PCSamplePrescaler, o.CoreClock, o.CoreType};
    }

    // The window edits its copy of the settings; a capture restart takes
    // them back into the options.
    void OptionsFromSettings()
    {
        TTraceOptions &o = d_.Trace.Options;
        o.TraceOptions = settings_.TraceOptions;
        o.TimestampPrescaler = settings_.TimestampPrescaler;
        o.PCSamplePrescaler = settings_.PCSamplePrescaler;
    }

    TTracerWindow *Ensure()
    {
        if (window_)
            return window_;
        TTraceSession &s = d_.Trace;
        TTracerLinks l;
        l.Store = &s.Store;
        l.Decoder = &s.Decoder;
        l.Messages = [this](uint16_t n) { return TracerText(n, d_.UseChinese); };
        l.Settings = &settings_;
        l.Comparators = &s.DwtComparators;
        l.Easy = &s.Easy;
        l.Filter = &s.Filter;
        l.TraceElapsed = &s.TraceElapsed;
        l.EventCounters = s.EventCounters;
        // A run's end is shown once its last records are stored.
        l.Running = [this] { return d_.RunActive.load() || d_.Trace.StopPending.load(); };
        l.Active = [this] { return d_.Trace.TraceActive && d_.Trace.IsTracerKind(); };
        l.TraceStart = [this] {
            OptionsFromSettings();
            d_.Trace.TraceStart();
        };
        // Under the run lock, as the run loop's exchanges are.
        l.LinkTest = [this](int &differing, int &milliseconds) {
            std::lock_guard lock(d_.RunLock);
            return d_.LinkTest(differing, milliseconds);
        };
        SettingsFromOptions();
        window_ = new TTracerWindow(std::move(l));
        window_->setObjectName("TFSWV");
        window_->hide();
        return window_;
    }

    TVskArmDriver &d_;
    TTracerSettings settings_;
    QPointer<TTracerWindow> window_;
};

} // namespace

void InstallTracerForms(TVskArmDriver &driver)
{
    static TTracerForms forms(driver);
    forms.Install();
}

} // namespace orlo::driver
