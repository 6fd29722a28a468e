/*
 * Models the Cortex-M system control space: the NVIC's enable, pending, active and priority state,
 * SysTick, the SCB's control and fault registers, the MPU and the floating-point registers.
 * Exception state lives in arrays indexed by exception number. pendingCount_ tracks how many
 * entries are pending so that PendingToTake can return at once when nothing is. To choose an
 * exception, the core calls ExecutionPriority with its mask registers and passes the result to
 * PendingToTake. Read and Write split byte and halfword accesses into a lane mask over one aligned
 * word, which WordRead and WordWrite handle.
 */
#include "podsim/arm/SystemControl.h"

#include <utility>

namespace orlo::podsim {

namespace {

// Register offsets from Base.
enum : uint32_t {
    OffIctr = 0x004, OffActlr = 0x008, OffStCtrl = 0x010, OffStLoad = 0x014, OffStVal = 0x018, OffStCalib = 0x01C,
    OffIser = 0x100, OffIcer = 0x180, OffIspr = 0x200, OffIcpr = 0x280, OffIabr = 0x300, OffIpr = 0x400,
    OffCpuid = 0xD00, OffIcsr = 0xD04, OffVtor = 0xD08, OffAircr = 0xD0C, OffScr = 0xD10, OffCcr = 0xD14,
    OffShpr = 0xD18, OffShcsr = 0xD24, OffCfsr = 0xD28, OffHfsr = 0xD2C, OffDfsr = 0xD30, OffMmfar = 0xD34,
    OffBfar = 0xD38, OffAfsr = 0xD3C, OffCpacr = 0xD88, OffDemcr = 0xDFC, OffStir = 0xF00, OffFpccr = 0xF34,
    OffFpcar = 0xF38, OffFpdscr = 0xF3C, OffMvfr0 = 0xF40, OffMvfr1 = 0xF44, OffMpuType = 0xD90, OffMpuCtrl = 0xD94, OffMpuRnr = 0xD98,
    OffMpuRbar = 0xD9C, OffMpuRasr = 0xDA0, OffMpuAliasEnd = 0xDBC
};
// The device implements the upper four bits of each priority.
constexpr uint8_t PriorityMask = 0xF0;
constexpr uint32_t SysTickEnable = 1, SysTickInterrupt = 2, SysTickClock = 4, SysTickCountFlag = 1u << 16;
// SHCSR's pending bits (read and written).
constexpr std::pair<int, int> ShcsrPendingBits[] = {{TArmSystem::ExcUsageFault, 12},
                                                   {TArmSystem::ExcMemManage, 13},
                                                   {TArmSystem::ExcBusFault, 14},
                                                   {TArmSystem::ExcSvCall, 15}};

} // namespace

// cpuid_ and fpu_ are not touched, so the device's identity and FPU presence outlast a reset.
// SysTick comes up disabled with only the clock source bit set.
void TArmSystem::Reset()
{
    pending_.fill(false);
    active_.fill(false);
    priority_.fill(0);
    enabled_.fill(0);
    pendingCount_ = 0;
    prigroup_ = scr_ = actlr_ = afsr_ = shcsrEnable_ = 0;
    mpuCtrl_ = mpuRnr_ = 0;
    mpuRbar_.fill(0);
    mpuRasr_.fill(0);
    ccr_ = 0x200; // 8-byte stack alignment on exception entry
    Vtor = Cfsr = Hfsr = Dfsr = Mmfar = Bfar = Cpacr = Demcr = 0;
    Fpccr = fpu_ ? 0xC0000000 : 0; // automatic and lazy state preservation
    Fpcar = Fpdscr = 0;
    ResetRequested = false;
    SysTickCtrl = SysTickClock;
    SysTickLoad = SysTickVal = 0;
    Ipsr = 0;
}

// Exception 0 and numbers past the table are ignored. Setting an unchanged state returns early, so
// pendingCount_ always equals the number of set entries.
void TArmSystem::SetPending(int n, bool on)
{
    if (n <= 0 || n >= Exceptions || pending_[size_t(n)] == on)
        return;
    pending_[size_t(n)] = on;
    pendingCount_ += on ? 1 : -1;
}

uint8_t &TArmSystem::PriorityByte(int n) { return priority_[size_t(n)]; }

// Reset, NMI and HardFault have fixed priorities below 0. Otherwise PRIGROUP masks off the
// subpriority: PRIGROUP 4 gives mask (FFh << 5) & FFh = E0h, so priority 70h has group 60h.
int TArmSystem::GroupPriority(int n) const
{
    if (n == ExcReset)
        return -3;
    if (n == ExcNmi)
        return -2;
    if (n == ExcHardFault)
        return -1;
    uint32_t groupMask = (0xFFu << (prigroup_ + 1)) & 0xFF;
    return int(priority_[size_t(n)] & groupMask);
}

// Starts from the strongest group priority among active exceptions. BASEPRI counts only when its
// implemented bits are nonzero. PRIMASK lifts the result to 0 and FAULTMASK to -1. Example:
// SysTick active at 80h and BASEPRI 40h give 40h; with PRIMASK set as well, 0. Lower numbers mean
// higher priority.
int TArmSystem::ExecutionPriority(uint32_t primask, uint32_t basepri, uint32_t faultmask) const
{
    int p = NoPriority;
    for (int n = 1; n < Exceptions; ++n)
        if (active_[size_t(n)] && GroupPriority(n) < p)
            p = GroupPriority(n);
    uint32_t groupMask = (0xFFu << (prigroup_ + 1)) & 0xFF;
    if ((basepri & PriorityMask) && int(basepri & groupMask) < p)
        p = int(basepri & groupMask);
    if ((primask & 1) && p > 0)
        p = 0;
    if ((faultmask & 1) && p > -1)
        p = -1;
    return p;
}

int TArmSystem::PendingToTake(int executionPriority) const
{
    // A return of 0 means nothing to take, since exception 0 is never pended.
    if (!pendingCount_)
        return 0;
    // The highest group priority wins; within a group the lower
    // subpriority (the whole priority byte), then the lower number: the
    // scan goes by number, so only a strictly higher priority replaces.
    int best = 0, bestGroup = 0, bestWhole = 0;
    for (int n = 1; n < Exceptions; ++n) {
        if (!pending_[size_t(n)])
            continue;
        // External interrupts also need their enable bit; system exceptions do not. Exception 50
        // is interrupt 34: word 1, bit 2.
        if (n >= 16 && !(enabled_[size_t(n - 16) / 32] & (1u << ((n - 16) % 32))))
            continue;
        const int group = GroupPriority(n);
        // Only a group priority strictly higher (numerically lower) than the execution priority
        // can preempt.
        if (group >= executionPriority)
            continue;
        const int whole = n <= ExcHardFault ? group : int(priority_[size_t(n)]);
        if (!best || group < bestGroup || (group == bestGroup && whole < bestWhole)) {
            best = n;
            bestGroup = group;
            bestWhole = whole;
        }
    }
    return best;
}

// SHCSR bits 16-18 enable MemManage, BusFault and UsageFault; every other exception counts as
// enabled.
bool TArmSystem::FaultEnabled(int n) const
{
    switch (n) {
    case ExcMemManage: return shcsrEnable_ & (1u << 16);
    case ExcBusFault: return shcsrEnable_ & (1u << 17);
    case ExcUsageFault: return shcsrEnable_ & (1u << 18);
    default: return true;
    }
}

// Only CP10 (CPACR bits 20-21) is checked: 3 grants full access, 1 privileged access only,
// anything else none.
bool TArmSystem::FpuAccess(bool privileged) const
{
    if (!fpu_)
        return false;
    uint32_t cp10 = (Cpacr >> 20) & 3;
    return cp10 == 3 || (cp10 == 1 && privileged);
}

// Records a floating-point area reserved but not yet saved: FPCAR takes its 8-byte aligned address
// and LSPACT is set. Each ready bit is recomputed and is set only if that handler could preempt at
// the given priority. MONRDY also needs DEMCR bit 16.
void TArmSystem::NoteLazyFrame(uint32_t fpArea, bool privileged, bool thread, int executionPriority)
{
    Fpcar = fpArea & ~7u;
    uint32_t v = (Fpccr & ~(FpccrUser | FpccrThread | FpccrHfrdy | FpccrMmrdy | FpccrBfrdy | FpccrMonrdy)) | FpccrLspact;
    if (!privileged)
        v |= FpccrUser;
    if (thread)
        v |= FpccrThread;
    if (executionPriority > -1)
        v |= FpccrHfrdy;
    if (FaultEnabled(ExcMemManage) && executionPriority > GroupPriority(ExcMemManage))
        v |= FpccrMmrdy;
    if (FaultEnabled(ExcBusFault) && executionPriority > GroupPriority(ExcBusFault))
        v |= FpccrBfrdy;
    if ((Demcr & (1u << 16)) && executionPriority > GroupPriority(ExcDebugMonitor))
        v |= FpccrMonrdy;
    Fpccr = v;
}

bool TArmSystem::MpuAllows(uint32_t address, bool write, bool fetch, bool privileged, int executionPriority) const
{
    // With the MPU off everything is allowed. At negative priorities (HardFault, NMI, FAULTMASK)
    // the MPU applies only with HFNMIENA (bit 1).
    if (!(mpuCtrl_ & 1) || (executionPriority < 0 && !(mpuCtrl_ & 2)))
        return true;
    // The private peripheral bus always has the default map.
    if (address >= 0xE0000000 && address < 0xE0100000)
        return !fetch;
    // The highest-numbered enabled region that holds the address (and not
    // in one of its disabled subregions) decides.
    for (int r = MpuRegions - 1; r >= 0; --r) {
        const uint32_t rasr = mpuRasr_[size_t(r)];
        // A region spans 2^(SIZE+1) bytes: SIZE 9 gives 1 KB. Sizes under 32 bytes (SIZE < 4) are
        // skipped, and the base is RBAR rounded down to the size.
        const uint32_t sizeBits = (rasr >> 1) & 0x1F;
        if (!(rasr & 1) || sizeBits < 4)
            continue;
        const uint64_t size = uint64_t(1) << (sizeBits + 1);
        const uint64_t base = mpuRbar_[size_t(r)] & ~uint32_t(size - 1);
        if (address < base || address - base >= size)
            continue;
        // Regions of 256 bytes or more split into eight subregions, with disable bits 8-15. In a 1
        // KB region, offset 190h is subregion 3 (bit 11). A disabled subregion passes the decision
        // to lower-numbered regions.
        if (size >= 256 && (rasr >> (8 + (address - base) / (size / 8)) & 1))
            continue;
        const uint32_t ap = (rasr >> 24) & 7;
        // XN (bit 28) refuses fetches before AP is looked at; fetches then use the read rule.
        if (fetch && (rasr & (1u << 28)))
            return false;
        // Privileged code reads under any AP but 0 and 4 and writes under 1-3; unprivileged code
        // reads under 2, 3, 6 and 7 and writes only under 3.
        const bool read = privileged ? ap != 0 && ap != 4 : ap == 2 || ap == 3 || ap == 6 || ap == 7;
        const bool writable = privileged ? ap == 1 || ap == 2 || ap == 3 : ap == 3;
        return write ? writable : read;
    }
    // No region: privileged code may use the default map.
    if (!privileged || !(mpuCtrl_ & 4))
        return false;
    const bool executeNever = (address >= 0x40000000 && address < 0x60000000) || address >= 0xA0000000;
    return !(fetch && executeNever);
}

bool TArmSystem::OthersActive(int n) const
{
    for (int i = 1; i < Exceptions; ++i)
        if (i != n && active_[size_t(i)])
            return true;
    return false;
}

// A counter at 0 reloads without counting, so a reload value N fires every N + 1 calls. With LOAD
// 3 and VAL 0, calls give 3, 2, 1, 0 (flag set, SysTick pended), then reload. With LOAD 0 it never
// fires. True only when it pended SysTick.
bool TArmSystem::Tick()
{
    if (!(SysTickCtrl & SysTickEnable))
        return false;
    if (SysTickVal == 0) {
        SysTickVal = SysTickLoad;
        return false;
    }
    if (--SysTickVal != 0)
        return false;
    SysTickCtrl |= SysTickCountFlag;
    if (!(SysTickCtrl & SysTickInterrupt))
        return false;
    SetPending(ExcSysTick);
    return true;
}

uint32_t TArmSystem::Icsr() const
{
    // The masks are not consulted and the limit is above NoPriority, so VECTPENDING names the
    // winning pending exception regardless of the execution priority. External interrupts that are
    // disabled are still left out.
    int pendingNumber = PendingToTake(NoPriority + 1);
    uint32_t v = (Ipsr & 0x1FF) | uint32_t(pendingNumber) << 12;
    // RETTOBASE: no exception but the current one (from IPSR) is active.
    if (!OthersActive(int(Ipsr & 0x1FF)))
        v |= 1u << 11; // return to base
    // ISRPENDING counts any pending external interrupt, enabled or not.
    for (int n = 16; n < Exceptions; ++n)
        if (pending_[size_t(n)])
            v |= 1u << 22;
    if (pending_[ExcSysTick])
        v |= 1u << 26;
    if (pending_[ExcPendSv])
        v |= 1u << 28;
    if (pending_[ExcNmi])
        v |= 1u << 31;
    return v;
}

uint32_t TArmSystem::Shcsr() const
{
    // Only the enable bits are stored; the active and pending bits are built from the exception
    // state on each read.
    uint32_t v = shcsrEnable_;
    static const std::pair<int, int> activeBits[] = {{ExcMemManage, 0}, {ExcBusFault, 1}, {ExcUsageFault, 3},
                                                     {ExcSvCall, 7},    {ExcDebugMonitor, 8}, {ExcPendSv, 10},
                                                     {ExcSysTick, 11}};
    for (auto [n, bit] : activeBits)
        if (active_[size_t(n)])
            v |= 1u << bit;
    for (auto [n, bit] : ShcsrPendingBits)
        if (pending_[size_t(n)])
            v |= 1u << bit;
    return v;
}

uint32_t TArmSystem::Read(uint32_t address)
{
    uint32_t offset = address - Base;
    uint32_t word = WordRead(offset & ~3u);
    // Shifts the addressed byte lane down to bit 0.
    return word >> (8 * (offset & 3));
}

uint32_t TArmSystem::WordRead(uint32_t o)
{
    auto bits = [&](const std::array<bool, Exceptions> &set, uint32_t base) {
        // Each word covers 32 external interrupts from exception 16 + 32 * word: ISPR1 at 204h
        // gives first = 16 + 4 * 8 = 48, interrupts 32-63.
        uint32_t v = 0, first = 16 + (o - base) * 8;
        for (uint32_t b = 0; b < 32; ++b)
            if (first + b < uint32_t(Exceptions) && set[first + b])
                v |= 1u << b;
        return v;
    };
    // ISER and ICER both read back the enable word.
    if (o >= OffIser && o < OffIser + 4 * enabled_.size())
        return enabled_[(o - OffIser) / 4];
    if (o >= OffIcer && o < OffIcer + 4 * enabled_.size())
        return enabled_[(o - OffIcer) / 4];
    if (o >= OffIspr && o < OffIspr + 4 * enabled_.size())
        return bits(pending_, OffIspr);
    if (o >= OffIcpr && o < OffIcpr + 4 * enabled_.size())
        return bits(pending_, OffIcpr);
    if (o >= OffIabr && o < OffIabr + 4 * enabled_.size())
        return bits(active_, OffIabr);
    // One priority byte per interrupt: the word at 408h holds exceptions 24-27 (interrupts 8-11),
    // lowest byte first.
    if (o >= OffIpr && o < OffIpr + Interrupts) {
        uint32_t v = 0;
        for (uint32_t b = 0; b < 4; ++b)
            v |= uint32_t(priority_[16 + o - OffIpr + b]) << (8 * b);
        return v;
    }
    // SHPR byte 0 is exception 4 (MemManage); the three words cover exceptions 4-15.
    if (o >= OffShpr && o < OffShpr + 12) {
        uint32_t v = 0;
        for (uint32_t b = 0; b < 4; ++b)
            v |= uint32_t(priority_[4 + o - OffShpr + b]) << (8 * b);
        return v;
    }
    if (o >= OffMpuRbar && o < OffMpuAliasEnd) // RBAR and RASR, then their three aliases
        return (o - OffMpuRbar) % 8 == 0 ? mpuRbar_[mpuRnr_] | mpuRnr_ : mpuRasr_[mpuRnr_];
    switch (o) {
    // The number of 32-interrupt words, minus one.
    case OffIctr: return (Interrupts + 31) / 32 - 1;
    case OffActlr: return actlr_;
    case OffStCtrl: {
        uint32_t v = SysTickCtrl;
        SysTickCtrl &= ~SysTickCountFlag; // the flag clears when read
        return v;
    }
    case OffStLoad: return SysTickLoad;
    case OffStVal: return SysTickVal;
    case OffStCalib: return 0;
    case OffCpuid: return cpuid_;
    case OffIcsr: return Icsr();
    case OffVtor: return Vtor;
    // The upper half reads back as the fixed VECTKEYSTAT value.
    case OffAircr: return 0xFA050000 | prigroup_ << 8;
    case OffScr: return scr_;
    case OffCcr: return ccr_;
    case OffShcsr: return Shcsr();
    case OffCfsr: return Cfsr;
    case OffHfsr: return Hfsr;
    case OffDfsr: return Dfsr;
    case OffMmfar: return Mmfar;
    case OffBfar: return Bfar;
    case OffAfsr: return afsr_;
    case OffCpacr: return Cpacr;
    case OffMpuType: return uint32_t(MpuRegions) << 8;
    case OffMpuCtrl: return mpuCtrl_;
    case OffMpuRnr: return mpuRnr_;
    case OffDemcr: return Demcr;
    case OffFpccr: return fpu_ ? Fpccr : 0;
    case OffFpcar: return fpu_ ? Fpcar : 0;
    case OffFpdscr: return fpu_ ? Fpdscr : 0;
    // The media and floating-point features of a single-precision unit:
    // 16 double registers' worth of state, single precision, division,
    // square root, rounding modes; flush-to-zero, default NaN, fused
    // multiply-add and half-precision conversion.
    case OffMvfr0: return fpu_ ? 0x10110021 : 0;
    case OffMvfr1: return fpu_ ? 0x11000011 : 0;
    default: return 0;
    }
}

void TArmSystem::Write(uint32_t address, uint32_t value, unsigned size)
{
    uint32_t offset = address - Base;
    uint32_t shift = 8 * (offset & 3);
    // A halfword at offset 402h gives shift 16 and mask FFFF0000h, so only bytes 2-3 of the word
    // change.
    uint32_t mask = size >= 4 ? 0xFFFFFFFFu : ((1u << (8 * size)) - 1) << shift;
    WordWrite(offset & ~3u, (value << shift) & mask, mask);
}

void TArmSystem::WordWrite(uint32_t o, uint32_t v, uint32_t mask)
{
    // Keeps the lanes the access did not write.
    auto merge = [&](uint32_t old) { return (old & ~mask) | (v & mask); };
    auto eachBit = [&](uint32_t base, auto &&action) {
        uint32_t first = 16 + (o - base) * 8;
        for (uint32_t b = 0; b < 32; ++b)
            if ((v >> b & 1) && first + b < uint32_t(Exceptions))
                action(int(first + b));
    };
    uint32_t words = uint32_t(enabled_.size());
    if (o >= OffIser && o < OffIser + 4 * words) {
        // ISER sets and ICER clears only the bits written as 1; a 0 leaves its bit alone.
        enabled_[(o - OffIser) / 4] |= v;
    } else if (o >= OffIcer && o < OffIcer + 4 * words) {
        enabled_[(o - OffIcer) / 4] &= ~v;
    } else if (o >= OffIspr && o < OffIspr + 4 * words) {
        // Bits written as 1 pend (ISPR) or unpend (ICPR) their interrupt through SetPending, which
        // keeps the pending count right.
        eachBit(OffIspr, [&](int n) { SetPending(n); });
    } else if (o >= OffIcpr && o < OffIcpr + 4 * words) {
        eachBit(OffIcpr, [&](int n) { SetPending(n, false); });
    } else if (o >= OffIpr && o < OffIpr + Interrupts) {
        // Only the written byte lanes change, and each keeps just its upper four bits.
        for (uint32_t b = 0; b < 4; ++b)
            if (mask >> (8 * b) & 0xFF)
                priority_[16 + o - OffIpr + b] = uint8_t(v >> (8 * b)) & PriorityMask;
    } else if (o >= OffShpr && o < OffShpr + 12) {
        for (uint32_t b = 0; b < 4; ++b)
            if ((mask >> (8 * b) & 0xFF) && 4 + o - OffShpr + b >= 4)
                priority_[4 + o - OffShpr + b] = uint8_t(v >> (8 * b)) & PriorityMask;
    } else if (o >= OffMpuRbar && o < OffMpuAliasEnd) {
        if ((o - OffMpuRbar) % 8 == 0) {
            // The merge includes the current region number. With VALID (bit 4), the low bits of
            // the value select the region the address is stored in.
            const uint32_t value = merge(mpuRbar_[mpuRnr_] | mpuRnr_);
            if (value & 0x10) // VALID: the region number comes with the address
                mpuRnr_ = value & (MpuRegions - 1);
            mpuRbar_[mpuRnr_] = value & ~0x1Fu;
        } else {
            // Keeps only the RASR fields the model implements.
            mpuRasr_[mpuRnr_] = merge(mpuRasr_[mpuRnr_]) & 0x173FFF3F;
        }
    } else {
        switch (o) {
        case OffActlr: actlr_ = merge(actlr_); break;
        case OffMpuCtrl: mpuCtrl_ = merge(mpuCtrl_) & 7; break;
        case OffMpuRnr: mpuRnr_ = merge(mpuRnr_) & (MpuRegions - 1); break;
        case OffStCtrl:
            // COUNTFLAG is kept as it was; only ENABLE, TICKINT and CLKSOURCE are written.
            SysTickCtrl = (SysTickCtrl & SysTickCountFlag) | (merge(SysTickCtrl) & 7);
            break;
        // SysTick's reload is 24 bits wide.
        case OffStLoad: SysTickLoad = merge(SysTickLoad) & 0xFFFFFF; break;
        case OffStVal: // any write clears the counter and the flag
            SysTickVal = 0;
            SysTickCtrl &= ~SysTickCountFlag;
            break;
        case OffIcsr:
            // Set bits are applied before clear bits, so writing both PENDSVSET and PENDSVCLR
            // leaves PendSV clear; the same holds for SysTick.
            if (v & (1u << 31))
                SetPending(ExcNmi);
            if (v & (1u << 28))
                SetPending(ExcPendSv);
            if (v & (1u << 27))
                SetPending(ExcPendSv, false);
            if (v & (1u << 26))
                SetPending(ExcSysTick);
            if (v & (1u << 25))
                SetPending(ExcSysTick, false);
            break;
        // VTOR keeps bits 7-29, so the table is 128-byte aligned.
        case OffVtor: Vtor = merge(Vtor) & 0x3FFFFF80; break;
        case OffAircr:
            // A byte or halfword write can never carry the key and is always ignored.
            if ((v >> 16) != 0x05FA || mask != 0xFFFFFFFFu)
                break; // without the key the write is ignored
            prigroup_ = (v >> 8) & 7;
            // VECTCLRACTIVE clears every active exception but leaves pending ones.
            if (v & 2)
                active_.fill(false);
            if (v & 4)
                ResetRequested = true;
            break;
        case OffScr: scr_ = merge(scr_) & 0x16; break;
        case OffCcr: ccr_ = merge(ccr_) & 0x31B; break;
        case OffShcsr: {
            // The enables and the pending bits of the faults and SVCall.
            const uint32_t w = merge(Shcsr());
            shcsrEnable_ = w & 0x70000;
            for (auto [n, bit] : ShcsrPendingBits)
                SetPending(n, (w >> bit) & 1);
            break;
        }
        // CFSR, HFSR, DFSR and AFSR clear the bits written as 1.
        case OffCfsr: Cfsr &= ~v; break;
        case OffHfsr: Hfsr &= ~v; break;
        case OffDfsr: Dfsr &= ~v; break;
        case OffMmfar: Mmfar = merge(Mmfar); break;
        case OffBfar: Bfar = merge(Bfar); break;
        case OffAfsr: afsr_ &= ~v; break;
        // Without an FPU, CPACR reads as 0; with one, only the CP10 and CP11 fields are kept.
        case OffCpacr: Cpacr = fpu_ ? merge(Cpacr) & 0x00F00000 : 0; break;
        case OffDemcr: Demcr = merge(Demcr) & 0x010F07F1; break;
        case OffStir:
            // STIR pends interrupt number v (exception 16 + v); numbers past the device are
            // ignored.
            if ((v & 0x1FF) < uint32_t(Interrupts))
                SetPending(16 + int(v & 0x1FF));
            break;
        case OffFpccr:
            if (fpu_)
                Fpccr = merge(Fpccr) & 0xC000037B;
            break;
        case OffFpcar:
            if (fpu_)
                Fpcar = merge(Fpcar) & ~7u;
            break;
        case OffFpdscr:
            if (fpu_)
                Fpdscr = merge(Fpdscr) & 0x07C00000;
            break;
        default: break;
        }
    }
}

} // namespace orlo::podsim
