#include "link/run/MonitorPodTarget.h"

#include "link/pod/PodLink.h"
#include "link/target/TargetSession.h"

#include <algorithm>

namespace orlo {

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
void TMonitorPodTarget::ClearElapsedCounter() { session_.Link.ElapsedCounter = 0; }
bool TMonitorPodTarget::TargetHalted() { return session_.Link.TargetHalted(); }
void TMonitorPodTarget::SetRunMode(uint8_t Flag) { session_.Monitor.SetRunMode(Flag); }
void TMonitorPodTarget::BreakRequest() { session_.Monitor.BreakRequest(); }

void TMonitorPodTarget::PlantBreakpoints(bool WithBreakpoints, std::span<const uint16_t> List)
{
    session_.Target.PlantBreakpoints(WithBreakpoints ? List : std::span<const uint16_t>());
    if (!session_.Target.RefusedBreakpoints.empty())
        refused_ = true;
}

void TMonitorPodTarget::ResumeTarget(uint16_t Pc)
{
    // While the target runs the target model shows the images as they are.
    session_.Transfer.Running = true;
    if (!session_.Target.ResumeTarget(Pc)) {
        session_.Transfer.Running = false;
        refused_ = true;
    }
}

bool TMonitorPodTarget::ReadContext(std::span<const uint16_t> List, uint16_t &Pc)
{
    session_.Transfer.Running = false;
    Pc = session_.Target.ReadContext(List);
    return !LinkDown();
}

void TMonitorPodTarget::WriteSfrValue(uint8_t Sfr, uint8_t Value) { session_.Monitor.AccessSfr(true, Sfr, Value); }
void TMonitorPodTarget::ReadSfr(uint8_t Sfr) { session_.Monitor.ReadSfr(Sfr); }
void TMonitorPodTarget::WriteSfr(uint8_t Sfr) { session_.Monitor.WriteSfr(Sfr); }
void TMonitorPodTarget::SetTargetSP(uint8_t Value) { session_.Monitor.SetTargetSP(Value); }
void TMonitorPodTarget::MonitorReti() { session_.Monitor.MonitorReti(); }

void TMonitorPodTarget::ReadXDataBlock(uint16_t Address, uint16_t Count)
{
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

void TMonitorPodTarget::ReportRefusals()
{
    if (!refused_.exchange(false))
        return;
    session_.Target.ReportRefusedBreakpoints();
    session_.Target.ReportRefusal();
}

} // namespace orlo
