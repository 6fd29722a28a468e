#pragma once
// The system control space of the simulated Cortex-M core (E000E000h to
// E000EFFFh): the system control block (CPUID, ICSR, VTOR, AIRCR, SCR,
// CCR, the handler priorities, SHCSR, the fault status and address
// registers, CPACR, DEMCR and the floating-point context registers),
// SysTick and the NVIC, with the exception state the core needs to decide
// which exception it takes: pending and active bits, priorities and the
// execution priority. The core's loads and stores and the debugger's
// memory commands reach the same registers. The owner serialises every call.
#include <array>
#include <cstddef>
#include <cstdint>

namespace orlo::podsim {

using std::size_t;

class TArmSystem {
public:
    static constexpr uint32_t Base = 0xE000E000, Span = 0x1000;
    static constexpr int Interrupts = 96, Exceptions = 16 + Interrupts;
    enum : int {
        ExcReset = 1, ExcNmi = 2, ExcHardFault = 3, ExcMemManage = 4, ExcBusFault = 5, ExcUsageFault = 6,
        ExcSvCall = 11, ExcDebugMonitor = 12, ExcPendSv = 14, ExcSysTick = 15
    };
    // Fault status bits (CFSR and HFSR).
    enum : uint32_t {
        CfsrIaccViol = 1u << 0, CfsrDaccViol = 1u << 1, CfsrMUnstkErr = 1u << 3, CfsrMStkErr = 1u << 4, CfsrMLspErr = 1u << 5,
        CfsrMmarValid = 1u << 7, CfsrIbusErr = 1u << 8, CfsrPreciseErr = 1u << 9, CfsrImpreciseErr = 1u << 10, CfsrUnstkErr = 1u << 11, CfsrStkErr = 1u << 12, CfsrLspErr = 1u << 13,
        CfsrBfarValid = 1u << 15, CfsrUndefInstr = 1u << 16, CfsrInvState = 1u << 17, CfsrInvPc = 1u << 18,
        CfsrNoCp = 1u << 19, CfsrUnaligned = 1u << 24, CfsrDivByZero = 1u << 25,
        HfsrVectTbl = 1u << 1, HfsrForced = 1u << 30
    };
    // FPCCR: the lazy preservation's state and its enables.
    enum : uint32_t {
        FpccrLspact = 1u << 0, FpccrUser = 1u << 1, FpccrThread = 1u << 3, FpccrHfrdy = 1u << 4,
        FpccrMmrdy = 1u << 5, FpccrBfrdy = 1u << 6, FpccrMonrdy = 1u << 8, FpccrLspen = 1u << 30,
        FpccrAspen = 1u << 31
    };
    // Priority of an exception that is higher than every programmable one.
    static constexpr int NoPriority = 256;

    TArmSystem(uint32_t cpuid, bool fpu) : cpuid_(cpuid), fpu_(fpu) { Reset(); }

    // Power-on state (a system reset too).
    void Reset();

    // Register access by bus address (Base to Base + Span - 1); size in
    // bytes (1, 2 or 4), the value in the low bits.
    uint32_t Read(uint32_t address);
    void Write(uint32_t address, uint32_t value, unsigned size);

    // One core clock cycle for SysTick; true when it made SysTick pending.
    bool Tick();

    // ---- exception state ----
    void SetPending(int n, bool on = true);
    bool Pending(int n) const { return pending_[size_t(n)]; }
    bool Active(int n) const { return active_[size_t(n)]; }
    void SetActive(int n, bool on) { active_[size_t(n)] = on; }
    bool AnyPending() const { return pendingCount_ > 0; }
    // The group priority of an exception (fixed ones negative).
    int GroupPriority(int n) const;
    // The current execution priority from the active exceptions and the
    // mask registers.
    int ExecutionPriority(uint32_t primask, uint32_t basepri, uint32_t faultmask) const;
    // The pending, enabled exception of highest priority that can preempt
    // the given execution priority, or 0.
    int PendingToTake(int executionPriority) const;
    // MemManage, BusFault and UsageFault are taken only when enabled in SHCSR.
    bool FaultEnabled(int n) const;
    // CPACR grants the floating-point unit (CP10) to privileged code, or to
    // all code.
    bool FpuAccess(bool privileged) const;
    // An exception entry left the floating-point context in the registers
    // and room for it at fpArea: FPCAR, and FPCCR's LSPACT and the state
    // the entry came from (unprivileged, thread mode, and which faults the
    // execution priority then allowed).
    void NoteLazyFrame(uint32_t fpArea, bool privileged, bool thread, int executionPriority);
    // The memory protection unit: eight regions (MPU_TYPE, MPU_CTRL,
    // MPU_RNR, MPU_RBAR and MPU_RASR with their aliases). Whether an access
    // of the core to address is allowed: a data access (read or write) or
    // an instruction fetch, privileged or not, at the execution priority
    // given (below 0 the unit is off unless MPU_CTRL.HFNMIENA).
    static constexpr int MpuRegions = 8;
    bool MpuAllows(uint32_t address, bool write, bool fetch, bool privileged, int executionPriority) const;
    bool MpuEnabled() const { return mpuCtrl_ & 1; }
    // Whether any exception other than n is active (for the return to base).
    bool OthersActive(int n) const;
    // CCR's traps: an unaligned halfword or word access, a division by zero.
    static constexpr uint32_t CcrUnalignTrp = 1u << 3, CcrDiv0Trp = 1u << 4;
    // CCR: frames on an 8-byte boundary (else a word boundary).
    static constexpr uint32_t CcrStkAlign = 1u << 9;
    // CCR: unprivileged code may write STIR.
    static constexpr uint32_t CcrUserSetMPend = 1u << 1;
    static constexpr uint32_t StirOffset = 0xF00;
    uint32_t Ccr() const { return ccr_; }

    // ---- registers the core and the chip use directly ----
    // The exception the core runs (its IPSR), which ICSR shows; the chip
    // keeps it current.
    uint32_t Ipsr = 0;
    static constexpr uint32_t DemcrTrcena = 1u << 24, DfsrDwtTrap = 1u << 2;
    uint32_t Vtor = 0, Cfsr = 0, Hfsr = 0, Dfsr = 0, Mmfar = 0, Bfar = 0, Cpacr = 0, Demcr = 0;
    uint32_t Fpccr = 0, Fpcar = 0, Fpdscr = 0;
    // Set by a write of SYSRESETREQ (with the key) to AIRCR: the chip resets.
    bool ResetRequested = false;
    // SysTick: control (enable, interrupt, clock source, count flag),
    // reload and current value.
    uint32_t SysTickCtrl = 0, SysTickLoad = 0, SysTickVal = 0;

private:
    uint32_t WordRead(uint32_t offset);
    void WordWrite(uint32_t offset, uint32_t value, uint32_t mask);
    uint32_t Icsr() const;
    uint32_t Shcsr() const;
    uint8_t &PriorityByte(int n);
    uint32_t cpuid_;
    bool fpu_;
    std::array<bool, Exceptions> pending_{}, active_{};
    std::array<uint8_t, Exceptions> priority_{};
    std::array<uint32_t, (Interrupts + 31) / 32> enabled_{};
    int pendingCount_ = 0;
    uint32_t prigroup_ = 0, scr_ = 0, ccr_ = 0, shcsrEnable_ = 0, actlr_ = 0, afsr_ = 0;
    uint32_t mpuCtrl_ = 0, mpuRnr_ = 0;
    std::array<uint32_t, MpuRegions> mpuRbar_{}, mpuRasr_{};
};

} // namespace orlo::podsim
