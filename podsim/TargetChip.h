#pragma once
// The simulated target chip behind the pod: an 8051 core of its own with a
// 64 KB flash in 512-byte sectors, and the debug monitor's behaviour played
// natively. The chip checks what the host sends against what its flash
// holds: every monitor command must name the entry address of its routine,
// SFR accesses are decoded from the stub bytes in flash, and flash commands
// may not touch the monitor. Between resume and halt the chip runs in a
// thread of the pod; a request to stop pulses the debug pin, and whether the
// chip stops depends on its interrupt enables, as on the real chip.
#include "mcs51/MemoryImages.h"
#include "mcs51/Sfr.h"
#include "podproto/MonitorRecords.h"
#include "sim51/Sim8051.h"
#include "podsim/PodEngine.h"

#include <atomic>
#include <chrono>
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
    // Keeps the run to the chip's clock against the machine's clock (the
    // pod's real-time mode); otherwise the chip runs as fast as it can.
    bool RealTime = false;
};

// The chip index of a name of the chip table (case ignored) or of a number;
// -1 when it names no chip.
int ChipIndexFromText(const std::string &text);

class TTargetChip : public ITargetChip {
public:
    explicit TTargetChip(TTargetChipOptions options);
    ~TTargetChip() override;

    bool Running() const override { return running_; }
    // Runs are not counted; the 8051 monitor has no bulk commands.
    uint64_t Runs() const override { return 0; }
    std::optional<Bytes> BulkCommand(uint8_t, const uint8_t *, int, Bytes &) override { return std::nullopt; }
    std::optional<Bytes> MonitorCommand(uint8_t code, const uint8_t *params, int count) override;
    // The machine cycles the program ran so far (12 clocks each; the calls
    // into the monitor that stop it are the monitor's, not the program's) at
    // the chip's clock, in 10 ns steps. The clock is the crystal the pod's
    // options choose (the pod clocks the target), or before any, the one the
    // monitor in flash was made for.
    std::optional<uint64_t> RunTime() const override;
    void StartRunTimer(std::optional<uint8_t> crystalIndex) override;
    std::optional<uint64_t> RunTimerTime() const override;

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
    // The break request's pulse on the debug pin (under the lock); the chip
    // halts in the monitor when it takes the interrupt.
    void PulseDebugPin();
    uint8_t &IRam(uint8_t address);
    // The chip's time in 10 ns steps (under the lock).
    uint64_t ChipTime() const;
    // A number of machine cycles at the chip's clock, in 10 ns steps (under
    // the lock).
    uint64_t TimeOfCycles(uint64_t cycles) const;
    // The program entered the monitor at a stop: the cycles of the
    // instruction that got it there are not the program's.
    void LeaveOutMonitorEntry();
    // Real-time mode: waits (the lock released) until the machine's clock
    // has caught up with the chip's since the run started; a stop request
    // or the end cuts the wait short.
    void KeepToClock(std::unique_lock<std::mutex> &l);
    uint8_t Pop();
    bool InMonitor(uint32_t address) const;

    // A monitor command's parameters: P1 to P4 and the data of a block write.
    struct TMonitorFrame {
        uint8_t code, P1, P2, P3, P4;
        const uint8_t *data;
        int dataCount;
        uint16_t Address() const { return uint16_t(P1 << 8 | P2); }
    };
    // The answer of a command the monitor refuses or does not acknowledge.
    static Bytes Refused() { return Bytes{0}; }
    bool BlockCount(int n);
    bool WithData(const TMonitorFrame &f, int n);
    // The flash class byte the monitor in flash holds.
    uint8_t FlashClass() const;
    // The monitor commands (under the lock).
    Bytes StartInMonitor(uint8_t code);
    Bytes AccessSfr(const TMonitorFrame &f);
    Bytes ReadIData(const TMonitorFrame &f);
    Bytes WriteIData(const TMonitorFrame &f);
    Bytes ReadXData(const TMonitorFrame &f);
    Bytes WriteXData(const TMonitorFrame &f);
    Bytes WriteXPage(const TMonitorFrame &f);
    Bytes Query(const TMonitorFrame &f);
    Bytes Program(const TMonitorFrame &f);
    Bytes Erase(const TMonitorFrame &f);
    Bytes Resume(const TMonitorFrame &f);

    TTargetChipOptions opt_;
    TMonitorRecordFields record_;
    const TMonitorRecord *recordBytes_ = nullptr;
    uint8_t haltSfr_ = sfr::CLK_DIV;
    std::unique_ptr<TMemoryImages> mem_;
    std::unique_ptr<TSim8051> core_;
    std::array<uint16_t, 1> stops_{};

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::atomic<bool> running_{false};
    std::atomic<bool> quit_{false};
    std::thread thread_;
    // Where the current run started: the machine's clock and the chip's.
    std::chrono::steady_clock::time_point runWallStart_;
    uint64_t runChipStart_ = 0;
    // The pod's crystal (Hz) once its options chose one, 0 before; the
    // machine cycles at the run timer's last reset.
    uint32_t crystalHz_ = 0;
    uint64_t timerCycles_ = 0;
    // Halt state as the monitor reports it.
    Bytes halt_;
    int programs_ = 0;
};

} // namespace orlo::podsim
