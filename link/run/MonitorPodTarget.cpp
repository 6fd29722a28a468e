/*
 * Adapts a pod debugging session to the run control's pod interface, mostly by forwarding to the
 * session's link, connect, monitor and target parts. It also keeps latches that the run worker
 * sets and the reporting side reads. refused_ is set when breakpoints or a resume are refused.
 * breakAsked_ is set by BreakRequest and cleared by ResumeTarget. unexplainedStop_ holds the PC of
 * a stop that was caused by neither a breakpoint nor Pause. ResumeTarget clears the recorded stop,
 * ReadContext classifies and records the next one under stopLock_, and TakeStopReport and
 * ReportRefusals consume the latches by atomic exchange, so each is reported once.
 */
#include "link/run/MonitorPodTarget.h"

#include "link/pod/PodLink.h"
#include "link/target/TargetSession.h"

#include <algorithm>

namespace orlo {

// Either session latch counts as a lost link, and ClearLinkLatches resets both of them.
bool TMonitorPodTarget::LinkDown() const { return session_.Link.LinkFailed || session_.Link.TargetLost; }

void TMonitorPodTarget::ClearLinkLatches()
{
    session_.Link.LinkFailed = false;
    session_.Link.TargetLost = false;
}

void TMonitorPodTarget::SetTargetLost() { session_.Link.TargetLost = true; }

void TMonitorPodTarget::ResetTarget() { session_.Connect.ResetTarget(); }

void TMonitorPodTarget::ResetRunTimer() { session_.Link.ResetRunTimer(); }
void TMonitorPodTarget::ReadRunTimer() { session_.Link.ReadRunTimer(); }
void TMonitorPodTarget::ClearElapsedCounter()
{
    session_.Link.ElapsedCounter = 0;
    session_.Link.ElapsedCounterHigh = 0;
}
bool TMonitorPodTarget::TargetHalted() { return session_.Link.TargetHalted(); }
void TMonitorPodTarget::SetRunMode(uint8_t Flag) { session_.Monitor.SetRunMode(Flag); }
void TMonitorPodTarget::BreakRequest()
{
    breakAsked_ = true;
    session_.Monitor.BreakRequest();
}

void TMonitorPodTarget::PlantBreakpoints(bool WithBreakpoints, std::span<const uint16_t> List)
{
    // With WithBreakpoints false an empty list is passed. Any refusal from the target latches
    // refused_ until ReportRefusals takes it.
    session_.Target.PlantBreakpoints(WithBreakpoints ? List : std::span<const uint16_t>());
    if (!session_.Target.RefusedBreakpoints.empty())
        refused_ = true;
}

TMonitorPodTarget::TStop TMonitorPodTarget::LastStop() const
{
    std::lock_guard l(stopLock_);
    return lastStop_;
}

void TMonitorPodTarget::ResumeTarget(uint16_t Pc)
{
    // While the target runs the target model shows the images as they are.
    session_.Transfer.Running = true;
    // Pause's flag and the recorded stop are cleared before the resume, so the next stop read is
    // classified against this run only.
    breakAsked_ = false;
    {
        std::lock_guard l(stopLock_);
        lastStop_ = {};
    }
    // A refused resume sets the images back to stopped and latches the refusal for ReportRefusals.
    if (!session_.Target.ResumeTarget(Pc)) {
        session_.Transfer.Running = false;
        refused_ = true;
    }
}

bool TMonitorPodTarget::ReadContext(std::span<const uint16_t> List, uint16_t &Pc)
{
    session_.Transfer.Running = false;
    Pc = session_.Target.ReadContext(List);
    // Neither a breakpoint nor Pause: the chip came into the monitor through
    // one of its jumps (or the debug pin from outside), or through the part
    // of a breakpoint's call that covers another instruction. No breakpoint
    // stops at 0000H: a stop there came through the reset jump.
    TStop stop{TStopCause::Breakpoint, Pc, {}};
    // Pause takes precedence. Without it, a PC of 0000H or a resume-at-stop flag gives Covered
    // with the first covered start when CoveredStarts is non-empty, and Unexplained otherwise.
    if (breakAsked_) {
        stop.Cause = TStopCause::Pause;
    } else if (Pc == 0 || session_.Target.ResumeAtStopFlag) {
        const auto &covered = session_.Target.CoveredStarts;
        stop.Cause = covered.empty() ? TStopCause::Unexplained : TStopCause::Covered;
        if (!covered.empty())
            stop.Covered = covered.front();
        if (!LinkDown())
            unexplainedStop_ = Pc;
    }
    // A stop read while the link is down records nothing: lastStop_ stays None from the resume and
    // false is returned.
    if (!LinkDown()) {
        std::lock_guard l(stopLock_);
        lastStop_ = stop;
    }
    return !LinkDown();
}

bool TMonitorPodTarget::MonitorCovers(uint16_t From, uint16_t To) const
{
    return session_.Target.MonitorCovers(From, To);
}

bool TMonitorPodTarget::CallCoversInstruction(uint16_t Address) const
{
    return !session_.Target.CoveredStartsAt(Address).empty();
}

std::vector<std::pair<uint16_t, uint16_t>> TMonitorPodTarget::CoveredStartsOf(std::span<const uint16_t> List) const
{
    std::vector<std::pair<uint16_t, uint16_t>> pairs;
    for (const TCoveredStart &c : session_.Target.CoveredStartsOf(List))
        pairs.emplace_back(c.Breakpoint, c.Start);
    return pairs;
}

void TMonitorPodTarget::WriteSfrValue(uint8_t Sfr, uint8_t Value) { session_.Monitor.AccessSfr(true, Sfr, Value); }
void TMonitorPodTarget::ReadSfr(uint8_t Sfr) { session_.Monitor.ReadSfr(Sfr); }
void TMonitorPodTarget::WriteSfr(uint8_t Sfr) { session_.Monitor.WriteSfr(Sfr); }
void TMonitorPodTarget::SetTargetSP(uint8_t Value) { session_.Monitor.SetTargetSP(Value); }
void TMonitorPodTarget::MonitorReti() { session_.Monitor.MonitorReti(); }

void TMonitorPodTarget::ReadXDataBlock(uint16_t Address, uint16_t Count)
{
    // The monitor command takes a byte count, so the count is clamped to 255; a request for 300
    // bytes transfers 255.
    session_.Monitor.ReadXDataBlock(Address, static_cast<uint8_t>(std::min<uint16_t>(Count, 255)));
}

void TMonitorPodTarget::WriteXDataBlock(uint16_t Address, uint16_t Count)
{
    session_.Monitor.WriteXDataBlock(Address, static_cast<uint8_t>(std::min<uint16_t>(Count, 255)));
}

void TMonitorPodTarget::WriteXDataPage(uint8_t Offset, uint16_t Count)
{
    session_.Monitor.WriteXDataPage(Offset, static_cast<uint8_t>(std::min<uint16_t>(Count, 255)));
}

void TMonitorPodTarget::StartRunFunctions()
{
    if (RunFunctions)
        RunFunctions();
}

TPodStopReport TMonitorPodTarget::TakeStopReport()
{
    TPodStopReport report;
    // exchange(-1) takes the PC and clears it in one step, so a stop is reported at most once; -1
    // returns the default report.
    report.Pc = unexplainedStop_.exchange(-1);
    if (report.Pc < 0)
        return report;
    const TStop last = LastStop();
    // A Covered stop reports its breakpoint and the start its call covers. Any other cause asks
    // the target whether the program is on the debug vector.
    if (last.Cause == TStopCause::Covered) {
        report.Covered = true;
        report.Breakpoint = last.Covered.Breakpoint;
        report.Start = last.Covered.Start;
    } else {
        report.ProgramOnDebugVector = session_.Target.ProgramOnDebugVector();
    }
    return report;
}

void TMonitorPodTarget::ReportRefusals()
{
    // (A breakpoint that covers an instruction is told before each run that
    // plants it, by the run control.)
    if (!refused_.exchange(false))
        return;
    session_.Target.ReportRefusedBreakpoints();
    session_.Target.ReportRefusal();
}

} // namespace orlo
