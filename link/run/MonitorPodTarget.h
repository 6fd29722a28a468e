#pragma once
// The run control's pod: the pod link's registers and run timer, the monitor
// commands and the target control of a debugging session on the pod.
#include "link/run/RunInterfaces.h"
#include "link/target/TargetControl.h"

#include <atomic>
#include <functional>
#include <mutex>

namespace orlo {

struct TTargetSession;

class TMonitorPodTarget : public IPodTarget {
public:
    explicit TMonitorPodTarget(TTargetSession &session) : session_(session) {}

    // The analyser capture and the generator that follow the run (the extra
    // functions' settings); none: nothing.
    std::function<void()> RunFunctions;

    bool LinkDown() const override;
    void ClearLinkLatches() override;
    void SetTargetLost() override;
    void ResetTarget() override;
    void ResetRunTimer() override;
    void ReadRunTimer() override;
    void ClearElapsedCounter() override;
    bool TargetHalted() override;
    void SetRunMode(uint8_t Flag) override;
    void BreakRequest() override;
    void PlantBreakpoints(bool WithBreakpoints, std::span<const uint16_t> List) override;
    void ResumeTarget(uint16_t Pc) override;
    bool ReadContext(std::span<const uint16_t> List, uint16_t &Pc) override;
    bool MonitorCovers(uint16_t From, uint16_t To) const override;
    bool CallCoversInstruction(uint16_t Address) const override;
    std::vector<std::pair<uint16_t, uint16_t>> CoveredStartsOf(std::span<const uint16_t> List) const override;
    void WriteSfrValue(uint8_t Sfr, uint8_t Value) override;
    void ReadSfr(uint8_t Sfr) override;
    void WriteSfr(uint8_t Sfr) override;
    void SetTargetSP(uint8_t Value) override;
    void MonitorReti() override;
    void ReadXDataBlock(uint16_t Address, uint16_t Count) override;
    void WriteXDataBlock(uint16_t Address, uint16_t Count) override;
    void WriteXDataPage(uint8_t Offset, uint16_t Count) override;
    void StartRunFunctions() override;
    TPodStopReport TakeStopReport() override;
    // Breakpoints that could not be planted, a resume that was refused.
    void ReportRefusals() override;

    // Why the chip stopped at the last stop read since the last resume.
    enum class TStopCause : uint8_t {
        None,        // no stop read since the last resume
        Breakpoint,  // at a planted breakpoint
        Pause,       // the break request of Pause
        Covered,     // neither, with a breakpoint whose call covers an instruction the program can reach
        Unexplained, // neither: the debug pin, or the program ran into the monitor's jumps
    };
    struct TStop {
        TStopCause Cause = TStopCause::None;
        uint16_t Pc = 0;
        TCoveredStart Covered; // with TStopCause::Covered: the breakpoint and what its call covers
    };
    TStop LastStop() const;

private:
    TTargetSession &session_;
    // A refusal came since the last report.
    std::atomic<bool> refused_{false};
    // Pause asked the running target to stop.
    std::atomic<bool> breakAsked_{false};
    // The PC of a stop with neither a breakpoint nor Pause since the last
    // report; -1: none.
    std::atomic<int32_t> unexplainedStop_{-1};
    // The last stop (written by the run worker, read after the request).
    mutable std::mutex stopLock_;
    TStop lastStop_;
};

} // namespace orlo
