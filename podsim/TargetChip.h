#pragma once
// The simulated target chip behind the pod: an 8051 core of its own with a
// 64 KB flash in 512-byte sectors, and the debug monitor's behaviour played
// natively. The chip checks what the host sends against what its flash
// holds: every monitor command must name the entry address of its routine,
// SFR accesses are decoded from the stub bytes in flash, and flash commands
// may not touch the monitor. Between resume and halt the chip runs in a
// thread of the pod; a request to stop pulses the debug pin, and whether the
// chip stops depends on its interrupt enables, as on the real chip.
#include "common/MemoryImages.h"
#include "link/monitor/MonitorRecords.h"
#include "link/sim/Sim8051.h"
#include "podsim/PodEngine.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace orlo::podsim {

struct TTargetChipOptions {
    int ChipIndex = 0;
    // Instructions between two looks at a stop request while running.
    int SliceInstructions = 2000;
};

// The chip index of a name of the chip table (case ignored) or of a number;
// -1 when it names no chip.
int ChipIndexFromText(const std::string &text);

class TTargetChip : public ITargetChip {
public:
    explicit TTargetChip(TTargetChipOptions options);
    ~TTargetChip() override;

    bool Running() const override { return running_; }
    std::optional<Bytes> MonitorCommand(uint8_t code, const uint8_t *params, int count) override;
    // The machine cycles run so far at the clock the monitor in flash holds
    // (12 clocks each), in 10 ns steps.
    std::optional<uint64_t> RunTime() const override;

    // Programs a flash picture from address 0 as the vendor's programming
    // tool does (the whole flash erased first).
    bool ProgramPicture(const std::vector<uint8_t> &picture, std::string *error);

    std::function<void(const std::string &)> Complain; // host mistakes
    // The n-th program command (1-based) is refused, as by a worn flash
    // cell; 0: none.
    int FailProgramNumber = 0;

    // ---- for tests (take the lock) ----
    uint8_t Flash(uint16_t address);
    uint8_t Sfr(uint8_t address);
    bool Halted() const { return !running_; }

private:
    void Say(const std::string &s);
    bool CheckEntry(uint8_t code, const uint8_t *params, int count);
    void ResetIntoMonitor();
    void HaltAt(uint16_t pc);
    void StartRunning();
    void RunLoop();
    uint8_t &IRam(uint8_t address);
    uint8_t Pop();
    bool InMonitor(uint32_t address) const;

    TTargetChipOptions opt_;
    TMonitorRecordFields record_;
    const TMonitorRecord *recordBytes_ = nullptr;
    uint8_t haltSfr_ = 0x97;
    std::unique_ptr<TMemoryImages> mem_;
    std::unique_ptr<TSim8051> core_;
    std::array<uint16_t, 1> stops_{};

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::atomic<bool> running_{false};
    std::atomic<bool> pulse_{false};
    std::atomic<bool> quit_{false};
    std::thread thread_;
    // Halt state as the monitor reports it.
    Bytes halt_;
    int programs_ = 0;
};

} // namespace orlo::podsim
