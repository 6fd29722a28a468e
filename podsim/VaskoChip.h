#pragma once
// The 8051 target behind a simulated Vasko pod (kind 'L'): its own 8051
// core, and the pod's 8051 target commands (class 3): control and status
// words, code, XDATA, internal RAM and SFR access, the breakpoint list,
// step and go, the stopped state, reset and the trace history. Between go
// and stop the core runs in a thread of its own; it stops at a planted
// breakpoint before executing it, or when the host sets the break request.
#include "mcs51/MemoryImages.h"
#include "sim51/Sim8051.h"
#include "podsim/PodEngine.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace orlo::podsim {

class TVaskoChip : public ITargetChip {
public:
    TVaskoChip();
    ~TVaskoChip() override;

    bool Running() const override { return running_; }
    uint64_t Runs() const override { return runs_; }
    std::optional<Bytes> MonitorCommand(uint8_t code, const uint8_t *params, int count) override;
    // Machine cycles at 12 MHz (1 us each) in 10 ns steps.
    std::optional<uint64_t> RunTime() const override;
    // No timer of its own to reset (RunTimerTime none) and no bulk commands.
    void StartRunTimer(std::optional<uint8_t>) override {}
    std::optional<uint64_t> RunTimerTime() const override { return std::nullopt; }
    std::optional<Bytes> BulkCommand(uint8_t, const uint8_t *, int, Bytes &) override { return std::nullopt; }

    std::function<void(const std::string &)> Complain; // host mistakes
    // The target reports itself absent (status bit 3 clear).
    std::atomic<bool> Absent{false};

    // ---- for tests (take the lock) ----
    uint8_t IRam(uint8_t address);
    uint8_t XData(uint16_t address);
    uint16_t PC();

private:
    void Say(const std::string &s);
    void RunLoop();
    void Halt();
    uint8_t &Direct(uint8_t a) { return mem_->DataImage[a]; }
    uint8_t &Indirect(uint8_t a) { return a < 0x80 ? mem_->DataImage[a] : mem_->UpperIData[a]; }
    bool Expect(uint8_t code, int count, int want);
    // False (and a complaint) while the target runs.
    bool Stopped(uint8_t code);
    // A write frame's parameters: head bytes (count first), then count bytes.
    bool WriteFrame(uint8_t code, const uint8_t *params, int count, int head);

    // The target commands (under the lock); nullopt: no answer.
    std::optional<Bytes> WriteControl(const uint8_t *p, int n);
    std::optional<Bytes> ReadStatus(int n);
    std::optional<Bytes> SetCodeAddress(const uint8_t *p, int n);
    std::optional<Bytes> WriteCodeChunk(const uint8_t *p, int n);
    std::optional<Bytes> WriteXDataChunk(const uint8_t *p, int n);
    std::optional<Bytes> WriteIRam(const uint8_t *p, int n);
    std::optional<Bytes> WriteSFR(const uint8_t *p, int n);
    std::optional<Bytes> SetBreakpoint(const uint8_t *p, int n);
    std::optional<Bytes> ReadXDataChunk(const uint8_t *p, int n);
    std::optional<Bytes> ReadRam(uint8_t code, const uint8_t *p, int n);
    std::optional<Bytes> ClearCodeRange(const uint8_t *p, int n);
    std::optional<Bytes> Step(int n);
    std::optional<Bytes> Go(int n);
    std::optional<Bytes> ReadStoppedState(int n);
    std::optional<Bytes> WriteStoppedState(const uint8_t *p, int n);
    std::optional<Bytes> ResetTarget(const uint8_t *p, int n);
    std::optional<Bytes> StartHistory();
    std::optional<Bytes> ReadHistory(const uint8_t *p, int n);

    std::unique_ptr<TMemoryImages> mem_;
    std::unique_ptr<TSim8051> core_;
    std::vector<uint16_t> breaks_;
    std::array<uint16_t, 4> control_{};
    uint16_t codeAddress_ = 0;
    bool historyOn_ = false;
    std::vector<uint16_t> history_;

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::atomic<bool> running_{false};
    std::atomic<uint64_t> runs_{0}; // steps and goes so far
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

} // namespace orlo::podsim
