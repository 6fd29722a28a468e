#pragma once
// A Cortex-M target behind a simulated Vasko pod: a real Thumb core
// (Unicorn) with the device's flash (also seen at address 0) and RAM, the
// debug registers the host reads (DHCSR, CPUID, the flash patch unit's
// FP_CTRL and comparators, DWT_CTRL), and the pod's ARM debug commands
// (class 3): identification, registers, memory, run, step, halt, the code
// comparators, RAM save and restore, reset from the vector table and the
// floating-point registers. Between run and halt the core runs in a thread
// of its own in short slices; memory commands interleave with them. A
// status read while the core runs answers once the core has finished a
// slice since the previous status read, so that a host polling the status
// sees the core progress at least a slice per poll, however busy the host
// machine is (a real core does not stop when the host is slow).
#include "podsim/PodEngine.h"
#include "podsim/arm/FlashController.h"
#include "podsim/arm/ArmTrace.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct uc_struct;

namespace orlo::podsim {

struct TArmDevice {
    const char *Name;
    uint32_t FlashSize, RamSize;
    bool Fpu;         // Cortex-M4F (else Cortex-M3)
};
// The devices the simulated pod offers; nullptr when the name is unknown
// (names compare without case).
const TArmDevice *FindArmDevice(const std::string &name);
std::string ArmDeviceNames();

class TArmChip : public ITargetChip {
public:
    static constexpr uint32_t FlashBase = 0x08000000, RamBase = 0x20000000;
    static constexpr uint32_t DebugPortIdcode = 0x2BA01477;
    static constexpr int CodeComparators = 6;

    explicit TArmChip(const TArmDevice &device);
    ~TArmChip() override;

    bool Running() const override { return running_; }
    // Runs started (the pod's automatic capture ends after one).
    uint64_t Runs() const override { return runs_; }
    std::optional<Bytes> MonitorCommand(uint8_t code, const uint8_t *params, int count) override;
    std::optional<Bytes> BulkCommand(uint8_t code, const uint8_t *params, int count, Bytes &bulk) override;

    std::function<void(const std::string &)> Complain; // host mistakes

    // ---- for tests and the program (take the lock) ----
    uint32_t Reg(int mirrorIndex);
    bool ReadMemory(uint32_t address, uint8_t *out, uint32_t count);
    bool WriteMemory(uint32_t address, const uint8_t *in, uint32_t count);
    void Reset(uint32_t lowestLoaded);
    bool Halted() const { return !running_; }
    uint32_t Cpuid() const;
    // The flash and RAM contents (kept across sessions by --flash-file style
    // callers if they wish).
    const std::vector<uint8_t> &FlashImage() const { return flash_; }
    // Puts bytes into the flash array as a programmer would have done
    // before the pod was attached (preloads and tests); false when they do
    // not fit.
    bool PreloadFlash(uint32_t offset, const std::vector<uint8_t> &bytes);
    TFlashController &FlashControl() { return flashCtl_; }
    // The trace unit (ArmChipTrace.cpp); take the lock around its use.
    TArmTrace Trace;
    std::recursive_mutex &Lock() { return lock_; }

private:
    void Say(const std::string &s);
    void StartRun();
    void HaltRun();
    void RunLoop();
    // Called before a status read: waits (bounded) until the running core
    // has finished a slice since the previous status read.
    void AwaitSlice();
    void SliceDone();
    bool StepOne();
    uint32_t GetReg(int mirrorIndex);
    void SetReg(int mirrorIndex, uint32_t value);
    uint32_t DebugRegister(uint32_t address) const;
    bool BreakAt(uint32_t address, uint32_t size) const;
    static void CodeHook(uc_struct *uc, uint64_t address, uint32_t size, void *self);
    static void InterruptHook(uc_struct *uc, uint32_t number, void *self);
    static bool FlashStoreHook(uc_struct *uc, int type, uint64_t address, int size, int64_t value, void *self);
    static uint64_t ControllerRead(uc_struct *uc, uint64_t offset, unsigned size, void *self);
    static void ControllerWrite(uc_struct *uc, uint64_t offset, unsigned size, uint64_t value, void *self);
    // Drops translated code after the flash changed.
    void FlushChangedCode();
    // The core's bus takes a store into flash after the hook saw it: the
    // flash bytes the controller leaves are put back once the store is done.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> flashFixups_;
    void ApplyFlashFixups();
    bool InFlash(uint32_t address) const;
    // ---- the debug commands ----
    // False (and a complaint) when a command has fewer than count parameter bytes.
    bool Need(uint8_t code, int n, int count);
    static Bytes Words(std::initializer_list<uint32_t> words);
    Bytes ReadTargetIds();
    Bytes WriteCallRegisters(const uint8_t *p, int n);
    Bytes ReadMemoryBlock(const uint8_t *p, int n);
    Bytes WriteMemoryBlock(const uint8_t *p, int n);
    Bytes ReadCoreRegisters(const uint8_t *p, int n);
    Bytes WriteCoreRegisters(const uint8_t *p, int n);
    Bytes BreakComparators(const uint8_t *p, int n);
    Bytes TargetRam(uint8_t code, const uint8_t *p, int n);
    Bytes ReadFpuRegisters(const uint8_t *p, int n);
    Bytes WriteFpuRegister(const uint8_t *p, int n);
    // ---- trace unit and exceptions (ArmChipTrace.cpp) ----
    void MapTraceUnit();
    std::optional<Bytes> TraceCommand(uint8_t code, const uint8_t *params, int count);
    void UpdateDataTraceHook();
    // The core takes exception 11 (SVC) or returns from one; false when
    // the interrupt is not one of these.
    bool TakeException(uint32_t interrupt);
    static uint64_t TraceRead(uc_struct *uc, uint64_t offset, unsigned size, void *self);
    static void TraceWrite(uc_struct *uc, uint64_t offset, unsigned size, uint64_t value, void *self);
    static void DataHook(uc_struct *uc, int type, uint64_t address, int size, int64_t value, void *self);
    size_t dataHook_ = 0;
    uint32_t vectorTable_ = 0;

    TArmDevice device_;
    uc_struct *uc_ = nullptr;
    std::vector<uint8_t> flash_, ram_, saved_;
    TFlashController flashCtl_{flash_, FlashBase};
    uint32_t savedAddress_ = 0;
    std::array<uint32_t, 8> comparators_{};
    uint32_t word19_ = 0, word21_ = 0;
    // Emulation state shared with the hooks.
    bool firstInstruction_ = false;
    bool hitBreak_ = false;
    uint32_t stopPc_ = 0;
    bool stepping_ = false;

    std::recursive_mutex lock_;
    // Commands waiting for lock_: the run loop lets them in between slices
    // (a mutex released and taken again at once would starve them).
    std::atomic<int> lockWaiters_{0};
    struct TCommandLock {
        explicit TCommandLock(TArmChip &chip) : chip_(chip)
        {
            ++chip_.lockWaiters_;
            chip_.lock_.lock();
            --chip_.lockWaiters_;
        }
        ~TCommandLock() { chip_.lock_.unlock(); }
        TCommandLock(const TCommandLock &) = delete;
        TCommandLock &operator=(const TCommandLock &) = delete;

    private:
        TArmChip &chip_;
    };
    std::atomic<bool> running_{false}, haltRequest_{false};
    std::atomic<uint64_t> runs_{0};
    // Slices finished since the core was made (changed under sliceLock_);
    // the count at the previous status read (the command side's own).
    std::mutex sliceLock_;
    std::condition_variable sliceCv_;
    std::atomic<uint64_t> slices_{0};
    uint64_t slicesSeen_ = 0;
    std::thread runner_;
};

} // namespace orlo::podsim
