#pragma once
// Test doubles of the run control's parts: the main window, a pod whose
// target chip is an 8051 core on images of its own, and a small core that
// only moves through code (for the tests of the control logic).
#include "link/run/RunInterfaces.h"
#include "link/run/RunState.h"
#include "mcs51/MemoryImages.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orlo::test {

// Executes every instruction as a no-op of its length, except LJMP and
// SJMP, which jump; enough to make straight code and loops.
class TMovingCore : public IHostCore {
public:
    explicit TMovingCore(TMemoryImages &images, std::atomic<uint8_t> *targetRunning = nullptr)
        : images_(images), targetRunning_(targetRunning)
    {
    }
    uint16_t CorePC() const override { return pc_; }
    void SetCorePC(uint16_t pc) override { pc_ = pc; }
    TSimStop SimRun(uint16_t Count, std::span<const uint16_t> Stops) override
    {
        for (uint16_t i = 0; i < Count; ++i) {
            pc_ = Next(pc_);
            ++Executed;
            if (std::find(Stops.begin(), Stops.end(), pc_) != Stops.end()) {
                if (targetRunning_)
                    *targetRunning_ = 0;
                return TSimStop::StopAddress;
            }
        }
        return TSimStop::CountDone;
    }
    void SimStep() override
    {
        pc_ = Next(pc_);
        ++Executed;
        if (targetRunning_)
            *targetRunning_ = 0;
    }
    void ClearTraceRing() override {}
    void ClearElapsedCounter() override {}
    void ResetTarget() override
    {
        pc_ = 0;
        ++Resets;
    }
    void ClearCoverage() override {}

    std::atomic<uint64_t> Executed{0};
    int Resets = 0;

private:
    uint16_t Next(uint16_t pc) const;
    TMemoryImages &images_;
    std::atomic<uint8_t> *targetRunning_;
    uint16_t pc_ = 0;
};

// The main window: records what the run control asked of it.
class TFakeHost : public IRunHost {
public:
    bool Chinese() const override { return false; }
    void UpdateButtons() override { Log("UpdateButtons"); }
    void Make() override
    {
        Log("Make");
        if (MakeLoadsDebugInfo && State) {
            State->DebugInfoLoaded = 1;
            State->RebuildPending = 0;
        }
    }
    void ComBtnClick() override { Log("ComBtnClick"); }
    void TraceListAdd() override { Log("TraceListAdd"); }
    void SetTimer1Enabled(bool e) override { Log(e ? "Timer1 on" : "Timer1 off"); }
    bool DasmActive() const override { return Dasm; }
    bool SourceWindowActive() const override { return Source; }
    bool ProjectHasModules() const override { return Modules; }
    int32_t CaretLine() const override { return Caret; }
    int32_t GetPC(int32_t Line, bool) override { return LineAddress; }
    int32_t DasmLineToAddr(int32_t) override { return DasmAddress; }
    void ResetDasmWindow() override { Log("ResetDasmWindow"); }
    // No windows to keep: the check runs as it is.
    bool KeepingActiveWindow(const std::function<bool()> &check) override { return check(); }
    bool LineOfAddress(uint16_t address, std::string &file, int32_t &line) const override
    {
        return LineOf && LineOf(address, file, line);
    }
    void Refresh(uint8_t state) override
    {
        Log("Refresh " + std::to_string(state));
        if (OnRefresh)
            OnRefresh(state);
    }
    void ReportCoveredRun(const std::string &text) override { Log("Covered run: " + text); }

    bool Dasm = false, Source = true, Modules = true, MakeLoadsDebugInfo = true;
    int32_t Caret = 1, LineAddress = 0, DasmAddress = -1;
    TRunState *State = nullptr;
    // The source line whose code starts at an address (none when unset).
    std::function<bool(uint16_t, std::string &, int32_t &)> LineOf;
    // Runs inside each refresh (what other threads do meanwhile).
    std::function<void(uint8_t)> OnRefresh;

    std::vector<std::string> Calls() const
    {
        std::lock_guard<std::mutex> lock(m_);
        return calls_;
    }
    bool Called(const std::string &what) const
    {
        auto c = Calls();
        return std::find(c.begin(), c.end(), what) != c.end();
    }
    void ClearCalls()
    {
        std::lock_guard<std::mutex> lock(m_);
        calls_.clear();
    }

private:
    void Log(const std::string &s)
    {
        std::lock_guard<std::mutex> lock(m_);
        calls_.push_back(s);
    }
    mutable std::mutex m_;
    std::vector<std::string> calls_;
};

// The pod with its target chip: the chip's core runs on the chip's own
// images while the target runs (a fixed number of instructions per poll of
// register 4) and stops in front of a planted breakpoint. The monitor's
// halt and resume move the registers and internal RAM between the chip and
// the host images; a break request stops the chip only while its
// interrupts are enabled (EA), as the debug interrupt would. The halt read
// takes the PC back over the breakpoint call when the PC less 3 is an
// address of the list it is given, as the monitor session does. The SFRs of the
// halt frame (ACC, PSW, DPTR, SP, IE, TCON, PCON, D8h, 97h, E3h) have no
// access stubs: they travel with the halt and the resume only. Every
// exchange is logged.
class TFakeChipPod : public IPodTarget {
public:
    TFakeChipPod(TMemoryImages &host, TMemoryImages &chip, IHostCore &chipCore)
        : host_(host), chip_(chip), core_(chipCore)
    {
    }

    bool LinkDown() const override { return LinkFailed || TargetLost; }
    void ClearLinkLatches() override { LinkFailed = TargetLost = false; }
    void SetTargetLost() override { TargetLost = true; }
    void ResetTarget() override;
    void ResetRunTimer() override { Exchange("ResetRunTimer"); }
    void ReadRunTimer() override { Exchange("ReadRunTimer", false); }
    void ClearElapsedCounter() override { ++ElapsedClears; }
    bool TargetHalted() override;
    void SetRunMode(uint8_t flag) override { Exchange("SetRunMode " + std::to_string(flag)); }
    void BreakRequest() override;
    void PlantBreakpoints(bool with, std::span<const uint16_t> list) override;
    void ResumeTarget(uint16_t pc) override;
    bool ReadContext(std::span<const uint16_t> list, uint16_t &pc) override;
    void WriteSfrValue(uint8_t sfr, uint8_t value) override;
    void ReadSfr(uint8_t sfr) override;
    void WriteSfr(uint8_t sfr) override;
    void SetTargetSP(uint8_t value) override;
    void MonitorReti() override;
    void ReadXDataBlock(uint16_t address, uint16_t count) override;
    void WriteXDataBlock(uint16_t address, uint16_t count) override;
    void WriteXDataPage(uint8_t offset, uint16_t count) override;
    TPodStopReport TakeStopReport() override { return std::exchange(StopToTell, TPodStopReport{}); }
    // This chip keeps the program's own bytes everywhere (it has no
    // monitor jumps) and stops in front of a planted address without a
    // call in the code: nothing is ever covered.
    bool MonitorCovers(uint16_t, uint16_t) const override { return false; }
    bool CallCoversInstruction(uint16_t) const override { return false; }
    std::vector<std::pair<uint16_t, uint16_t>> CoveredStartsOf(std::span<const uint16_t>) const override { return {}; }
    // No analyser or generator follows its runs, and it refuses nothing.
    void StartRunFunctions() override {}
    void ReportRefusals() override {}

    // The stop the next TakeStopReport gives (once).
    TPodStopReport StopToTell;
    // Instructions the chip runs per poll of register 4.
    int InstructionsPerPoll = 40;
    // The link fails at this exchange (counted from 1), 0 never.
    int FailAtExchange = 0;
    // Port pins that read otherwise than their latch.
    std::map<uint8_t, uint8_t> Pins;
    std::atomic<bool> LinkFailed{false}, TargetLost{false};
    bool Running = false;
    std::set<uint16_t> Planted;
    int Exchanges = 0;
    // Polls of register 4 while the target ran (read by the test thread).
    std::atomic<int> RunningPolls{0};
    // Times the run timer's reading was cleared.
    std::atomic<int> ElapsedClears{0};
    // Runs at the start of every exchange, on the thread that makes it
    // (what the user-interface thread does meanwhile).
    std::function<void(const std::string &)> OnExchange;

    std::vector<std::string> Log() const
    {
        std::lock_guard<std::mutex> lock(m_);
        return log_;
    }
    // The log entries that start with prefix.
    std::vector<std::string> Entries(const std::string &prefix) const;
    void ClearLog()
    {
        std::lock_guard<std::mutex> lock(m_);
        log_.clear();
    }

private:
    // One exchange: false (and nothing done) while the link is down.
    bool Exchange(const std::string &what, bool log = true);
    TMemoryImages &host_, &chip_;
    IHostCore &core_;
    // The PC the monitor reports at a halt: after the breakpoint's LCALL
    // when the chip ran into one.
    uint16_t haltPc_ = 0;
    mutable std::mutex m_;
    std::vector<std::string> log_;
};

} // namespace orlo::test
