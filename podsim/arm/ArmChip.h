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
#include "podsim/arm/F4FlashInterface.h"
#include "podsim/arm/FlashController.h"
#include "podsim/arm/ArmTrace.h"
#include "podsim/arm/Peripherals.h"
#include "podsim/arm/SystemControl.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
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
    TArmFamily Family;
    uint32_t CcmSize; // core-coupled RAM at 10000000h (0: none)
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
    // The core keeps no run time of its own: the pod's timer counts.
    std::optional<uint64_t> RunTime() const override { return std::nullopt; }
    void StartRunTimer(std::optional<uint8_t>) override {}
    std::optional<uint64_t> RunTimerTime() const override { return std::nullopt; }

    std::function<void(const std::string &)> Complain; // host mistakes and the core's faults
    // Where the bytes the program sends through its USARTs go; unset: to
    // Complain, a line at a time.
    std::function<void(uint8_t)> UsartOutput;

    // ---- for tests and the program (take the lock) ----
    uint32_t Reg(int mirrorIndex);
    bool ReadMemory(uint32_t address, uint8_t *out, uint32_t count);
    bool WriteMemory(uint32_t address, const uint8_t *in, uint32_t count);
    void Reset(uint32_t lowestLoaded);
    bool Halted() const { return !running_; }
    // The core stopped in lockup (a fault it could not take).
    bool LockedUp() const { return lockedUp_; }
    TArmSystem &System() { return sys_; }
    uint32_t Cpuid() const;
    // The flash and RAM contents (kept across sessions by --flash-file style
    // callers if they wish).
    const std::vector<uint8_t> &FlashImage() const { return flash_; }
    // Puts bytes into the flash array as a programmer would have done
    // before the pod was attached (preloads and tests); false when they do
    // not fit.
    bool PreloadFlash(uint32_t offset, const std::vector<uint8_t> &bytes);
    TFlashController &FlashControl() { return flashCtl_; }
    TF4FlashInterface &F4Flash() { return f4Flash_; }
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
    // Runs the instruction at pc alone (the emulator's uc_err).
    int RunOneInstruction(uint32_t pc);
    // Runs the emulator from pc for up to count instructions, to end at
    // the exit addresses (the emulator's uc_err).
    int Emulate(uint32_t pc, std::vector<uint64_t> exits, uint64_t count);
    std::vector<uint64_t> exits_, returnedTo_;
    // The IT state of xPSR (IT[7:0]) while the emulator is stopped, and
    // whether the condition it gives the next instruction passes.
    uint32_t ItState();
    bool ItConditionPasses();
    // xPSR.T: clear after a load into the PC of an even address, or a
    // return to a frame whose xPSR has T clear (armState_: the emulator
    // takes no T from a register write) until the fault it takes.
    bool ThumbState();
    bool armState_ = false;
    // The next frame stacks T set whatever the emulator says (after a
    // branch to an EXC_RETURN value in thread mode, which it leaves in ARM
    // state).
    bool thumbFrameOnce_ = false;
    // The instruction inside an IT block that RunOneInstruction started
    // last, and the IT state it started with: a fault it takes stacks that
    // state (the emulator may have moved on from it).
    std::optional<uint32_t> aloneAt_;
    uint32_t aloneIt_ = 0;
    // The fault the instruction at address takes before it runs (a
    // floating-point instruction without access, CCR's traps, the private
    // peripheral bus for unprivileged code, the MPU): noted for Settle
    // (codeFault_, stopPc_); false when it runs.
    // fetchOnly: the instruction's condition fails, only its fetch (the
    // MPU's execute-never) can fault.
    bool FaultBefore(uint32_t address, uint32_t size, bool fetchOnly = false);
    bool Fetchable(uint32_t pc);
    uint32_t GetReg(int mirrorIndex);
    void SetReg(int mirrorIndex, uint32_t value);
    // Debug registers of the private peripheral bus.
    static constexpr uint32_t RegCpuid = 0xE000ED00, RegDhcsr = 0xE000EDF0, RegDwtCtrl = 0xE0001000,
                              RegFpCtrl = 0xE0002000, RegFpComp0 = 0xE0002008;
    uint32_t DebugRegister(uint32_t address) const;
    // The private peripheral bus (E0000000h to E00FFFFFh): ITM, DWT, FPB,
    // the system control space and the device's debug MCU registers, for
    // the core's accesses and the debugger's alike.
    static constexpr uint32_t PpbBase = 0xE0000000, PpbSpan = 0x100000;
    uint32_t SystemRead(uint32_t address, unsigned size);
    void SystemWrite(uint32_t address, uint32_t value, unsigned size);
    uint32_t PeripheralRead(uint32_t address, unsigned size);
    // False when the bus answers the write with an error (the debugger's
    // write is then lost, the core's takes CoreWriteRefused).
    bool PeripheralWrite(uint32_t address, uint32_t value, unsigned size);
    void CoreWriteRefused(uint32_t address);
    // Registers the debugger reaches a word at a time; false for memory.
    bool InRegisterSpace(uint32_t address) const;
    uint32_t RegisterRead(uint32_t wordAddress);
    void RegisterWrite(uint32_t wordAddress, uint32_t value);
    void UsartByte(const std::string &usart, uint8_t byte);
    static uint64_t PpbRead(uc_struct *uc, uint64_t offset, unsigned size, void *self);
    static void PpbWrite(uc_struct *uc, uint64_t offset, unsigned size, uint64_t value, void *self);
    static uint64_t BusRead(uc_struct *uc, uint64_t offset, unsigned size, void *self);
    static void BusWrite(uc_struct *uc, uint64_t offset, unsigned size, uint64_t value, void *self);
    // The bit-band aliases of SRAM (22000000h) and of the peripherals
    // (42000000h): a word of the alias for each bit of the first megabyte
    // of the region. A load reads the bit as 0 or 1, a store writes bit 0
    // of its value to the bit.
    static constexpr uint32_t SramBitBand = 0x22000000, PeripheralBitBand = 0x42000000, BitBandSpan = 0x2000000;
    bool InBitBand(uint32_t address) const;
    uint32_t BitBandRead(uint32_t address);
    bool BitBandWrite(uint32_t address, uint32_t value);
    template <uint32_t Alias>
    static uint64_t BitBandHookRead(uc_struct *, uint64_t offset, unsigned, void *self)
    {
        return static_cast<TArmChip *>(self)->BitBandRead(Alias + uint32_t(offset));
    }
    template <uint32_t Alias>
    static void BitBandHookWrite(uc_struct *, uint64_t offset, unsigned, uint64_t value, void *self)
    {
        auto *c = static_cast<TArmChip *>(self);
        if (!c->BitBandWrite(Alias + uint32_t(offset), uint32_t(value)))
            c->CoreWriteRefused(Alias + uint32_t(offset));
    }
    static uint64_t Ahb2Read(uc_struct *uc, uint64_t offset, unsigned size, void *self);
    static void Ahb2Write(uc_struct *uc, uint64_t offset, unsigned size, uint64_t value, void *self);
    static bool UnmappedHook(uc_struct *uc, int type, uint64_t address, int size, int64_t value, void *self);
    // ---- exceptions and faults (ArmException.cpp) ----
    // The core's state from the vector table (registers, system control
    // space, peripherals); the run state is the caller's.
    void ResetCore(uint32_t table);
    // Stacks the frame and enters exception n, returning to returnAddress;
    // false when the core locked up instead.
    bool EnterException(int n, uint32_t returnAddress);
    // Handler mode for exception n from its vector, the other bits of
    // xPSR as given; false when the core locked up.
    bool EnterHandler(int n, uint32_t xpsr);
    // How many words of an exception frame at `at` (from its first) the
    // MPU allows the core's stacking (write) or unstacking to reach.
    int MpuFrameWords(uint32_t at, int words, bool write, bool privileged, int priority);
    // A fault of the frame's accesses (the CFSR bit): the derived fault
    // (MemManage or BusFault, or HardFault) pending with exception n (0:
    // none), the higher entered at the execution priority given; false when
    // the core locked up.
    bool EnterDerived(int n, int derived, uint32_t statusBit, int priority, uint32_t xpsr);
    // The core branched to an EXC_RETURN value in handler mode.
    void ReturnFromException();
    // A fault the core raises at returnAddress (the faulting instruction):
    // the status bits, escalation to HardFault, lockup when even that
    // cannot be taken. what: the diagnostic line's cause.
    void RaiseFault(int n, uint32_t statusBits, uint32_t returnAddress, const std::string &what);
    void Lockup(const std::string &why);
    // Ends the emulator's run before the instruction at pc, also from its
    // exception hooks.
    void EndEmulationAt(uint32_t pc);
    // Exceptions the emulator's hooks entered since the last instruction
    // ran: a core that takes fault after fault without running an
    // instruction is stopped between them, so that the pod goes on
    // answering.
    int entriesWithoutInstruction_ = 0;
    // The pending exception the core takes now, or 0.
    int InterruptDue();
    int ExecutionPriorityNow();
    static std::string Hex32(uint32_t v);
    // After each call of the emulator: breakpoints, faults, a requested
    // reset, a pending interrupt (unless stepping); false when the core
    // stops.
    bool Settle(int error); // the emulator's uc_err
    bool Privileged();
    // The bits of CONTROL an ARMv7-M core has: nPRIV, SPSEL and, with the
    // floating-point unit, FPCA.
    uint32_t ControlBits() const { return device_.Fpu ? 7u : 3u; }
    // CONTROL's architectural bits, FPCA kept here (fpca_): the emulator's
    // FPCA and SFPA (an ARMv8-M bit it treats the core as having) stay set,
    // so that it never starts a floating-point context itself (FPSCR from a
    // default of its own) and its translated code never depends on FPCA or
    // FPCCR.ASPEN, which change outside its instructions. A floating-point
    // instruction starts the context here (CodeHook).
    void WriteControl(uint32_t control);
    uint32_t ReadControl();
    bool fpca_ = false;
    // MSR CONTROL, Rn is running: Rn as the program had it (the emulator's
    // run of it has FPCA and SFPA set), and whether its write takes effect.
    struct TMsrControl {
        int Rn;
        uint32_t Value;
        bool Privileged;
    };
    std::optional<TMsrControl> msrControl_;
    // The emulator reads and writes the special registers as the program's
    // MRS and MSR do: in unprivileged thread mode MSP, PSP and the mask
    // registers read as 0, and CONTROL, MSP, PSP and the masks take no
    // write. Exception entry and return and the debugger are not the
    // program: while one of them works, CONTROL.nPRIV is lifted, and it is
    // put back when it is done, unless CONTROL was written meanwhile.
    // LiftNPriv: true when it lifted the bit.
    bool LiftNPriv();
    void RestoreNPriv();
    class TPrivileged {
    public:
        explicit TPrivileged(TArmChip &chip) : chip_(chip), lifted_(chip.LiftNPriv()) {}
        ~TPrivileged()
        {
            if (lifted_)
                chip_.RestoreNPriv();
        }
        // CONTROL has been written as wanted: nPRIV stays as it now is.
        void Keep() { lifted_ = false; }
        TPrivileged(const TPrivileged &) = delete;
        TPrivileged &operator=(const TPrivileged &) = delete;

    private:
        TArmChip &chip_;
        bool lifted_;
    };
    // MRS Rd,CONTROL ran the emulator's way (SFPA in bit 3): the register
    // to mask before the next instruction, or -1.
    int mrsControlFix_ = -1;
    // MSR CONTROL ran in handler mode: SPSEL as it was before (else -1).
    int handlerSpsel_ = -1;
    void FixMrsControl();
    // Whether the instruction at address is a floating-point one (CP10 or
    // CP11): CoprocessorAt always, FloatingPointAt only while the unit is
    // not open to all code (where it may fault).
    bool CoprocessorAt(uint32_t address, uint32_t size);
    bool FloatingPointAt(uint32_t address, uint32_t size);
    // Lazy preservation: the floating-point context an exception entry left
    // in the registers goes to the room its frame kept (FPCAR) before the
    // first floating-point instruction after the entry runs. False when a
    // fault of the save is to be taken before the instruction (or the
    // core locked up).
    bool PreserveFpState();
    bool lazyFpFault_ = false;
    // The checks a floating-point instruction at address passes before it
    // runs (and before its data access): the context an exception entry
    // left lazily is saved (PreserveFpState), then with FPCCR.ASPEN a new
    // context starts where CONTROL.FPCA is clear (FPCA set, FPSCR from
    // FPDSCR). False when the save faulted before the instruction
    // (lazyFpFault_, the core stopped at address).
    bool FpCheck(uint32_t address);
    // The fault CCR's traps make the instruction at address take before it
    // runs (a division by zero, an unaligned halfword or word access), as
    // its CFSR bit; 0 when none.
    uint32_t TrapAt(uint32_t address, uint32_t size);
    // The first address and the size of the data access of the load or
    // store instruction at address; nothing for other instructions.
    struct TAccess {
        uint32_t At, Bytes;
        bool Store;
    };
    std::optional<TAccess> DataAccess(uint32_t address, uint32_t size);
    // The MemManage status bit (IACCVIOL, or DACCVIOL with the address at
    // faultAddress_) when the MPU does not allow the fetch of the
    // instruction at address or its data access; 0 when it does.
    uint32_t MpuFaultAt(uint32_t address, uint32_t size, bool privileged, bool fetchOnly = false);
    // Whether the instruction at address reaches registers of the private
    // peripheral bus that unprivileged code may not (a precise BusFault at
    // faultAddress_).
    bool UnprivilegedAccessDenied(uint32_t address, uint32_t size);
    bool BreakAt(uint32_t address, uint32_t size) const;
    static void CodeHook(uc_struct *uc, uint64_t address, uint32_t size, void *self);
    static void InterruptHook(uc_struct *uc, uint32_t number, void *self);
    static bool FlashStoreHook(uc_struct *uc, int type, uint64_t address, int size, int64_t value, void *self);
    // Drops translated code after the flash changed.
    void FlushChangedCode();
    // Drops all the code the emulator translated.
    void DropTranslatedCode();
    // The core's bus takes a store into flash after the hook saw it: the
    // flash bytes the controller leaves are put back once the store is done.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> flashFixups_;
    void ApplyFlashFixups();
    bool InFlash(uint32_t address) const;
    // ---- the debug commands (ArmChipCommands.cpp) ----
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
    // ---- trace unit (ArmChipTrace.cpp) ----
    std::optional<Bytes> TraceCommand(uint8_t code, const uint8_t *params, int count);
    void UpdateDataTraceHook();
    static void DataHook(uc_struct *uc, int type, uint64_t address, int size, int64_t value, void *self);
    size_t dataHook_ = 0;
    // A DWT watchpoint matched a load or store of the instruction that runs,
    // or its address (a PC watchpoint): the core halts after it (a debug event; the pod is the debugger, so
    // DHCSR.C_DEBUGEN is always set), DFSR.DWTTRAP set.
    bool watchpointHit_ = false;
    // Ends the run for the watchpoint hit before the instruction at pc.
    void WatchpointHalt(uint32_t pc);
    // The emulator runs (Emulate); the code it translated is to be dropped
    // when it returns.
    bool emulating_ = false, translationStale_ = false;

    TArmDevice device_;
    uc_struct *uc_ = nullptr;
    std::vector<uint8_t> flash_, ram_, ccm_, saved_;
    TArmSystem sys_;
    TArmPeripherals periph_;
    std::map<std::string, std::string> usartLines_;
    bool lockedUp_ = false;
    // A bus fault's address and kind (from the unmapped-access hook), a
    // fault the code hook found before the instruction ran.
    uint32_t faultAddress_ = 0;
    uint32_t codeFault_ = 0;
    int codeFaultException_ = 0;
    uint32_t debugMcuCr_ = 0;
    TFlashController flashCtl_{flash_, FlashBase};
    // The STM32F4 devices' own flash interface (40023C00h).
    TF4FlashInterface f4Flash_{flash_, FlashBase};
    bool InF4Flash(uint32_t address) const
    {
        return device_.Family == TArmFamily::F4 && address - TF4FlashInterface::Base < TF4FlashInterface::Span;
    }
    uint32_t savedAddress_ = 0;
    std::array<uint32_t, 8> comparators_{};
    uint32_t word19_ = 0, word21_ = 0;
    // Emulation state shared with the hooks.
    bool firstInstruction_ = false;
    bool hitBreak_ = false;
    // The code hook stopped the core before the instruction at stopPc_.
    // Inside an IT block the emulator does not stop there but at the
    // block's end: the core then stays where it is, its state whole.
    bool codeStop_ = false;
    uint32_t stopPc_ = 0;
    bool stepping_ = false;
    uint32_t stepFrom_ = 0; // where the step began
    // The run is a slice of many instructions (else one instruction).
    bool sliceRun_ = false;
    // The instruction the emulator runs alone is inside an IT block.
    bool inItBlock_ = false;
    // The local exclusive monitor: open from a LDREX to the next STREX or
    // CLREX, cleared by exception entry and return. The emulator keeps one
    // of its own that exceptions do not clear: a STREX while this one is
    // clear is made to fail (ExclusiveAccess).
    bool exclusiveOpen_ = false;
    void ExclusiveAccess(uint32_t address);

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
