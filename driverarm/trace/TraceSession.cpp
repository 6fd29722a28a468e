/*
 * Connects the trace options, the pod link and the decoder and store. Options are clamped, then
 * turned by BuildTraceConfig into the SWO words, the DWT and ITM control values and the eight
 * trace-enable words. TraceStart resets capture state and sends those words and the comparators
 * through the pod. The run loop calls PollWhileRunning while the target runs and AfterStop once it
 * stops. Both hold captureLock_ while ReadTraceData fills the decoder's ring and DecodeTrace
 * empties it, so a capture restart never interleaves with a decode.
 */
#include "driverarm/trace/TraceSession.h"

#include "common/Bytes.h"
#include "common/Platform.h"
#include "driver51/OptionText.h"
#include "driverarm/ArmOptions.h"
#include "link/pod/PodLink.h"
#include "podproto/PodProtocol.h"

#include <chrono>
#include <thread>

namespace orlo {

using namespace podproto;

namespace {

// The trace records' folder in the user's cache folder; empty without one.
std::filesystem::path TraceFolder()
{
    const std::filesystem::path cache = UserCacheDir();
    return cache.empty() ? std::filesystem::path() : cache / "trace";
}

constexpr int TraceCommandTimeout = 2000;
// Reads per poll round while the target runs, and after it stopped.
constexpr int ReadsPerRound = 25, ReadsAfterStop = 529;

} // namespace

// ------------------------------------------------------------------ options

void TTraceOptions::Clamp()
{
    // Out-of-range values fall back to defaults: a clock under 1000 becomes 8000000, a port above
    // 5 becomes 4, a stamp prescaler above 3 becomes 0, and the PC sample prescaler is capped at
    // 31.
    LAKind = uint32_t(LAKindOf(LAKind));
    if (CoreClock < 1000)
        CoreClock = 8000000;
    if (TracePort > 5)
        TracePort = 4;
    if (TimestampPrescaler > 3)
        TimestampPrescaler = 0;
    if (PCSamplePrescaler >= 32)
        PCSamplePrescaler = 31;
    SwoPrescaler &= 0xFFFF;
}

void CopyTraceOptions(TTraceOptions &t, const driver::arm::TDriverOptions &o)
{
    t.LAKind = o.LAKind;
    t.CoreType = o.CoreType;
    t.TraceOptions = o.TraceOptions;
    t.CoreClock = o.CoreClock;
    t.TracePort = o.TracePort;
    t.SwoPrescaler = o.SwoPrescaler;
    t.TimestampPrescaler = o.TimestampPrescaler;
    t.PCSamplePrescaler = o.PCSamplePrescaler;
    t.ItmEnable = o.ItmEnable;
    t.ItmPrivilege = o.ItmPrivilege;
    t.SwoWordU = o.SwoWordU;
    t.SwoWordF = o.SwoWordF;
    t.Clamp();
}

// Unknown option items keep the driver's defaults. The host folder is the path text with its last
// two components cut off.
void ReadTraceOptions(TTraceOptions &o, const char *pathText, const char *optionText)
{
    driver::arm::TDriverOptions all;
    driver::arm::SetDefaultOptions(all);
    driver::arm::ParseOptionText(all, optionText ? optionText : "");
    o = TTraceOptions{};
    o.HostFolder = driver::CutLastPathComponent(driver::CutLastPathComponent(pathText ? pathText : ""));
    CopyTraceOptions(o, all);
}

// ------------------------------------------------------------------ session

TTraceSession::TTraceSession(TPodLink &link, const uint32_t &dwtControl)
    : Store(TraceFolder()), link_(link), dwtControl_(dwtControl)
{
    // Store and Decoder are built before this body runs, since Decoder is declared after Store.
    // dwtControl_ is a reference, so each later reset reads the target's current value.
    TraceSessionReset();
    BuildTraceConfig();
}

bool TTraceSession::CoreHasTracerWindow(uint32_t coreType)
{
    return coreType == 144 || coreType == 145 || coreType == 147 || coreType == 148 || coreType == 154;
}

void TTraceSession::ApplyOptions()
{
    Store.TimestampPrescaler = Options.TimestampPrescaler;
    Store.TimestampsOn = Options.TraceOptions & 2;
    // Without a host folder the files go to the user's cache folder.
    Store.SetFolder(Options.HostFolder.empty() ? TraceFolder() : std::filesystem::path(Options.HostFolder));
}

void TTraceSession::BuildTraceConfig()
{
    const TTraceOptions &o = Options;
    SwoConfig[0] = o.SwoWordU;
    SwoConfig[1] = o.SwoWordF;
    SwoConfig[2] = 0;
    // Bit 16 and the low bits 0x0D are always set. Bit 1 follows the time-stamp option, and the
    // stamp prescaler goes into bits 8-9.
    ItmTcrValue = 0x10000 | ((o.TraceOptions & 2) ? 2 : 0) | (o.TimestampPrescaler & 3) << 8 | 0x0D;
    // The top four bits of the target's DWT_CTRL are kept; TraceSessionReset reads the comparator
    // count from them.
    uint32_t d = dwtControl_ & 0xF0000000;
    static const struct {
        int Option, Dwt;
    } bits[] = {{5, 17}, {6, 18}, {7, 19}, {8, 20}, {9, 21}, {4, 16}, {2, 12}};
    for (auto b : bits)
        if (o.TraceOptions & (1u << b.Option))
            d |= 1u << b.Dwt;
    d |= 1u << 10;
    if (o.PCSamplePrescaler > 15)
        d |= 1u << 9;
    // Bit 9 marks a PC sample prescaler above 15, and its low four bits go into bits 1-4. The
    // default 31 gives bit 9 plus 0x1E.
    d |= (o.PCSamplePrescaler & 0xF) << 1;
    d |= 1;
    DwtControlValue = d;
    const uint32_t words[8] = {d, 1, o.SwoPrescaler & 0x7FFF, 2, 0, ItmTcrValue, o.ItmEnable, o.ItmPrivilege};
    std::copy(std::begin(words), std::end(words), TraceEnableWords);
}

void TTraceSession::TraceSessionReset()
{
    {
        std::lock_guard l(captureLock_);
        Decoder.ResetSwvRing();
        Decoder.ResetCounters();
    }
    TraceStarted = false;
    TracerWindowAvailable = false;
    // The comparator count comes from the target; the table holds eight.
    DwtComparatorCount = std::min<uint32_t>(dwtControl_ >> 28, 8);
    for (uint32_t i = 0; i < DwtComparatorCount; ++i)
        DwtComparators.Comp[i] = DwtComparators.Mask[i] = DwtComparators.Function[i] = 0;
}

// TraceStarted stays false until the target is programmed, so Tracing keeps the run loop from
// reading data before then.
void TTraceSession::StartTraceSession()
{
    if (!IsTracerKind())
        return;
    TraceSessionReset();
    TraceStarted = false;
    TraceStart();
    SendSwoConfig();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    TracerWindowAvailable = CoreHasTracerWindow(Options.CoreType);
    if (Window.Setup)
        Window.Setup();
    TraceStarted = true;
    TraceActive = true;
}

void TTraceSession::StopTraceSession()
{
    if (IsTracerKind() && TraceStarted) {
        TraceActive = false;
        TraceStarted = false;
    }
}

// The whole reset happens under captureLock_, so a poll or stop pass never decodes from a
// half-reset ring, decoder or store.
void TTraceSession::TraceStart()
{
    {
        std::lock_guard l(captureLock_);
        Decoder.ResetSwvRing();
        Store.ResetTraceCapture();
        Decoder.ResetDecoder();
        Store.ResetTraceStatistics();
        TraceElapsed = 0;
        std::fill(std::begin(EventCounters), std::end(EventCounters), 0);
        BuildTraceConfig();
        ApplyOptions();
    }
    if (Window.CaptureStart)
        Window.CaptureStart();
    // The target's trace unit is programmed only for the tracer.
    if (!IsTracerKind())
        return;
    // Comparators go out before trace enable and the SWO configuration.
    for (uint32_t i = 0; i < DwtComparatorCount; ++i)
        WriteDwtComparator(i, DwtComparators.Comp[i], DwtComparators.Mask[i], DwtComparators.Function[i]);
    SendTraceEnable();
    SendSwoConfig();
}

uint64_t CyclesInTicks(uint64_t ticks, uint32_t clock)
{
    // Ticks of 10 ns: ticks x clock / 10^8, split so that nothing overflows.
    constexpr uint64_t TicksPerSecond = 100000000;
    // The sum is split to avoid overflow: 250000000 ticks at 8000000 Hz give 2 × 8000000 +
    // 50000000 × 8000000 / 10^8 = 20000000 cycles.
    return ticks / TicksPerSecond * clock + ticks % TicksPerSecond * clock / TicksPerSecond;
}

void TTraceSession::ResetRunTimer()
{
    RunTimerLow = RunTimerHigh = 0;
    lastTimerHigh_ = 0;
    timerWraps_ = 0;
    link_.ResetRunTimer();
}

void TTraceSession::ReadRunTimer()
{
    if (link_.LinkFailed)
        return;
    if (!link_.ReadRunTimer())
        return;
    // The pod counts 40 bits; the high byte's wraps extend it.
    uint8_t high = link_.ElapsedCounterHigh;
    // A high byte smaller than the last one means the pod's counter wrapped. From 0xFF to 0x02,
    // timerWraps_ gains 0x100 and RunTimerHigh becomes 0x102.
    if (high < lastTimerHigh_)
        timerWraps_ += 0x100;
    lastTimerHigh_ = high;
    RunTimerLow = link_.ElapsedCounter;
    RunTimerHigh = uint32_t(high + timerWraps_);
    TraceElapsed = uint64_t(RunTimerHigh) << 32 | RunTimerLow;
    // The core's cycles in that time at its clock: the cycle count that the
    // register window and the event page show.
    EventCounters[0] = CyclesInTicks(TraceElapsed, Options.CoreClock);
}

namespace {

// One class 3 exchange of the frame in CmdFrame; the pod answers with its
// acknowledgement byte only.
void TraceExchange(TPodLink &link) { link.SendTargetCommand(TraceCommandTimeout); }

} // namespace

void TTraceSession::SendSwoConfig()
{
    if (link_.LinkFailed)
        return;
    std::lock_guard l(link_.LinkLock);
    // Only the low byte of SwoConfig[1] is sent.
    link_.SetFrame({8, ClassTarget, tracecmd::TracePort, uint8_t(SwoConfig[0] >> 8), uint8_t(SwoConfig[0]),
                    uint8_t(SwoConfig[1]), 0});
    TraceExchange(link_);
}

void TTraceSession::WriteDwtComparator(uint32_t index, uint32_t comp, uint32_t mask, uint32_t function)
{
    if (link_.LinkFailed)
        return;
    std::lock_guard l(link_.LinkLock);
    link_.SetFrame({17, ClassTarget, tracecmd::Comparator, uint8_t(index)});
    SetLe32(link_.CmdFrame + 4, comp);
    SetLe32(link_.CmdFrame + 8, mask);
    SetLe32(link_.CmdFrame + 12, function);
    TraceExchange(link_);
}

void TTraceSession::SendTraceEnable()
{
    if (link_.LinkFailed)
        return;
    std::lock_guard l(link_.LinkLock);
    link_.SetFrame({36, ClassTarget, tracecmd::TraceEnable});
    for (int i = 0; i < 8; ++i)
        SetLe32(link_.CmdFrame + 3 + 4 * i, TraceEnableWords[i]);
    TraceExchange(link_);
}

bool TTraceSession::ReadTraceData()
{
    if (link_.LinkFailed)
        return false;
    // captureLock_ is taken before LinkLock. It is recursive, so calls from PollWhileRunning and
    // AfterStop, which already hold it, can enter.
    std::lock_guard capture(captureLock_);
    std::lock_guard l(link_.LinkLock);
    // Cleared so that the count check below compares against this reply's bulk data only.
    link_.BulkCount = 0;
    link_.SetFrame({4, ClassBulk, tracecmd::TraceData});
    if (!link_.SendTargetCommand(TraceCommandTimeout))
        return false;
    if (!link_.ReplyHas(0, 2)) {
        link_.LinkFailed = true; // no byte count
        return false;
    }
    uint32_t n = link_.ReplyU16(0);
    if (n > uint32_t(link_.BulkCount)) {
        link_.LinkFailed = true; // a count beyond the data that came
        return false;
    }
    // Append at SwvInPos; what does not fit before SwvOutPos is dropped.
    TTraceDecoder &d = Decoder;
    // Bytes wrap at RingSize and stop one short of SwvOutPos. The rest are dropped, yet the call
    // still reports data.
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t next = (d.SwvInPos + 1) % TTraceDecoder::RingSize;
        if (next == d.SwvOutPos)
            break;
        d.SwvRing[d.SwvInPos] = link_.BulkReply[i];
        d.SwvInPos = next;
    }
    return n > 0;
}

// ---------------------------------------------------------------- run loop

bool TTraceSession::PollWhileRunning()
{
    std::lock_guard capture(captureLock_);
    int reads = 0;
    // Reading stops at the first read that brings no data or fails, and one decode pass follows
    // either way.
    while (reads < ReadsPerRound && ReadTraceData())
        ++reads;
    Decoder.DecodeTrace();
    return reads == ReadsPerRound;
}

void TTraceSession::AfterStop()
{
    ReadRunTimer();
    {
        std::lock_guard capture(captureLock_);
        bool drained = true;
        if (IsTracerKind() && TraceStarted) {
            int reads = 0;
            while (reads < ReadsAfterStop && ReadTraceData())
                ++reads;
            // Hitting the 529-read limit or a failed link means data may remain in the pod, so the
            // pending record stays back for a later pass. Without a started tracer the pending
            // record is flushed at once.
            drained = reads < ReadsAfterStop && !link_.LinkFailed;
        }
        Decoder.DecodeTrace();
        if (drained)
            Decoder.FlushPending();
    }
    // Cleared only after the records are stored, so the list follows the target until they are all
    // there.
    StopPending = false;
}

void TTraceSession::RunStarted()
{
    StopPending = true;
    if (Window.RunStarted)
        Window.RunStarted();
}

} // namespace orlo
