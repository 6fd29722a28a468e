#pragma once
// The ARM driver's trace session: when the extra function is the tracer,
// the capture runs beside the debugging session. It builds the trace
// configuration words from the options, programs the target's trace unit
// through the pod (trace port, DWT comparators, trace enable), reads the
// pod's trace data into the decoder's ring while the target runs, reads
// the pod's run-time counter, and owns the record store, the decoder and
// the settings the tracer window edits. The window itself is reached
// through hooks, so that this code needs no widgets.
#include "common/DesktopSettings.h"
#include "driverarm/trace/TraceDecoder.h"
#include "driverarm/trace/TraceStore.h"
#include "driverarm/trace/TraceView.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace orlo {
class TPodLink;
namespace driver::arm {
struct TDriverOptions;
}

// The trace fields of the driver's options, with their defaults.
struct TTraceOptions {
    uint32_t LAKind = 0; // 1: the tracer
    uint32_t CoreType = 0;
    uint32_t TraceOptions = 1022; // bit 1 time stamps, 2 PC sampling, 4 EXCTRC, 5-9 CPI..FOLD
    uint32_t CoreClock = 8000000;
    uint32_t TracePort = 4;
    uint32_t SwoPrescaler = 0x8009;
    uint32_t TimestampPrescaler = 0;
    uint32_t PCSamplePrescaler = 31;
    uint32_t ItmEnable = 0x300000FF;
    uint32_t ItmPrivilege = 8;
    uint32_t SwoWordU = 0, SwoWordF = 0;
    std::string HostFolder; // the host's folder: the record files go there

    void Clamp();
};

// The cycles of a core at clock Hz in ticks of the pod's run timer (10 ns).
uint64_t CyclesInTicks(uint64_t ticks, uint32_t clock);

// Reads the trace items of an option text (-TO, -TC, -TP, -TDS, -TDT, -TDC,
// -TIE, -TIP, -WA, -WL, -WU, -WF) over the defaults, and the host folder
// from the host's path text (two components cut off), then clamps.
void ReadTraceOptions(TTraceOptions &options, const char *pathText, const char *optionText);
// The trace items of the driver's settings into t, clamped (HostFolder kept).
void CopyTraceOptions(TTraceOptions &t, const driver::arm::TDriverOptions &o);

class TTraceSession {
public:
    // link: the pod link; dwtControl: the target's DWT_CTRL as read at connect.
    TTraceSession(TPodLink &link, const uint32_t &dwtControl);

    TTraceOptions Options;
    TTraceStore Store;
    TTraceDecoder Decoder{Store};
    TDwtComparators DwtComparators;
    uint32_t DwtComparatorCount = 0;
    TEasySettings Easy;
    TTraceFilter Filter;

    std::atomic<bool> TraceActive{false}, TraceStarted{false}, TracerWindowAvailable{false};
    uint32_t SwoConfig[3] = {};
    uint32_t TraceEnableWords[8] = {};
    uint32_t DwtControlValue = 0, ItmTcrValue = 0;
    uint64_t TraceElapsed = 0;
    uint32_t RunTimerLow = 0, RunTimerHigh = 0;
    uint64_t EventCounters[6] = {};

    bool IsTracerKind() const { return LAKindOf(Options.LAKind) == TLAKind::Tracer; }
    // The run loop reads and decodes trace data.
    bool Tracing() const { return IsTracerKind() && TraceStarted; }
    void BuildTraceConfig();
    void TraceSessionReset();
    void StartTraceSession();
    void StopTraceSession();
    void TraceStart();
    void ResetRunTimer();
    void ReadRunTimer();
    void SendSwoConfig();
    void WriteDwtComparator(uint32_t index, uint32_t comp, uint32_t mask, uint32_t function);
    void SendTraceEnable();
    bool ReadTraceData();
    // The store's settings follow the options (prescaler, time stamps on,
    // record folder).
    void ApplyOptions();

    // ---- the run loop's part ----
    // One poll round while the target runs: up to 25 reads, then a decode
    // pass. True when all 25 reads brought data (the loop goes on at once).
    bool PollWhileRunning();
    // After the target stopped: the run timer, the rest of the data, a pass;
    // when the pod had no more, the record kept back is stored too, so that
    // the stop shows every record the pod sent.
    void AfterStop();
    // At the start of every run.
    void RunStarted();
    // From the start of a run until AfterStop has stored its records: the
    // tracer's list goes on following the target until then.
    std::atomic<bool> StopPending{false};

    // ---- the tracer window, when the library has one ----
    struct TWindowHooks {
        std::function<void()> Setup;        // SetupTracerWindow
        std::function<void()> CaptureStart; // InitExceptionGrid, ClearEventTotals, view reset
        std::function<void()> PageRequest;  // redraw the list from the page start
        std::function<void()> Show;         // show the window
        std::function<void()> RunStarted;   // the list follows the target again
    };
    TWindowHooks Window;
    // Whether the core type has a tracer window.
    static bool CoreHasTracerWindow(uint32_t coreType);

private:
    TPodLink &link_;
    const uint32_t &dwtControl_;
    std::recursive_mutex captureLock_; // ring and decoder against a capture restart
    uint8_t lastTimerHigh_ = 0;
    uint64_t timerWraps_ = 0;
};

} // namespace orlo
