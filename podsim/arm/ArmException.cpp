// The simulated Cortex-M core's exceptions: reset from the vector table,
// exception entry (the basic frame, or the space of the extended one when
// the floating-point context is active), exception return through
// EXC_RETURN with the next pending exception taken at once, faults as the
// core raises them (status and address registers, escalation to HardFault)
// and lockup when a fault cannot be taken. Each fault and the lockup put a
// line on the pod's log.
#include "common/Bytes.h"
#include "podsim/arm/ArmChip.h"

#include <unicorn/unicorn.h>

#include <cstdio>

namespace orlo::podsim {

namespace {

constexpr uint32_t ThumbBit = 0x01000000, LockupPc = 0xFFFFFFFE;
constexpr uint32_t ControlNPriv = 1, ControlSpsel = 2, ControlFpca = 4;

const char *ExceptionName(int n)
{
    switch (n) {
    case TArmSystem::ExcNmi: return "NMI";
    case TArmSystem::ExcHardFault: return "HardFault";
    case TArmSystem::ExcMemManage: return "MemManage";
    case TArmSystem::ExcBusFault: return "BusFault";
    case TArmSystem::ExcUsageFault: return "UsageFault";
    case TArmSystem::ExcSvCall: return "SVCall";
    case TArmSystem::ExcPendSv: return "PendSV";
    case TArmSystem::ExcSysTick: return "SysTick";
    default: return "IRQ";
    }
}

} // namespace

std::string TArmChip::Hex32(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "%08Xh", v);
    return b;
}

void TArmChip::ResetCore(uint32_t table)
{
    sys_.Reset();
    sys_.Vtor = table;
    periph_.Reset();
    lockedUp_ = false;
    codeFault_ = 0;
    uint8_t v[8] = {};
    uc_mem_read(uc_, table, v, 8);
    uint32_t zero = 0;
    uc_reg_write(uc_, UC_ARM_REG_IPSR, &zero);
    for (int r = 0; r <= 12; ++r)
        SetReg(r, 0);
    SetReg(14, 0xFFFFFFFF);
    SetReg(20, 0);
    uint32_t sp = GetLe32(v) & ~3u;
    SetReg(17, sp);
    SetReg(13, sp);
    SetReg(18, 0);
    SetReg(15, GetLe32(v + 4));
    SetReg(16, ThumbBit);
    if (device_.Fpu) {
        for (int i = 23; i <= 55; ++i)
            SetReg(i, 0);
    }
}

int TArmChip::ExecutionPriorityNow()
{
    uint32_t primask = 0, basepri = 0, faultmask = 0;
    uc_reg_read(uc_, UC_ARM_REG_PRIMASK, &primask);
    uc_reg_read(uc_, UC_ARM_REG_BASEPRI, &basepri);
    uc_reg_read(uc_, UC_ARM_REG_FAULTMASK, &faultmask);
    return sys_.ExecutionPriority(primask, basepri, faultmask);
}

int TArmChip::InterruptDue() { return sys_.AnyPending() ? sys_.PendingToTake(ExecutionPriorityNow()) : 0; }

bool TArmChip::Privileged()
{
    uint32_t ipsr = 0, control = 0;
    uc_reg_read(uc_, UC_ARM_REG_IPSR, &ipsr);
    uc_reg_read(uc_, UC_ARM_REG_CONTROL, &control);
    return (ipsr & 0x1FF) != 0 || !(control & ControlNPriv);
}

bool TArmChip::FloatingPointAt(uint32_t address, uint32_t size)
{
    // Coprocessor instructions (first halfword 111x11xxxxxxxxxx) for CP10
    // and CP11. Checked only while the unit is not open to all code.
    if (size != 4 || sys_.FpuAccess(false))
        return false;
    uint16_t half[2] = {};
    if (uc_mem_read(uc_, address, half, 4) != UC_ERR_OK)
        return false;
    return (half[0] & 0xEC00) == 0xEC00 && ((half[1] >> 8) & 0xE) == 0xA;
}

bool TArmChip::EnterException(int n, uint32_t returnAddress)
{
    uint32_t xpsr = 0, control = 0, sp = 0;
    uc_reg_read(uc_, UC_ARM_REG_XPSR, &xpsr);
    uc_reg_read(uc_, UC_ARM_REG_CONTROL, &control);
    uc_reg_read(uc_, UC_ARM_REG_SP, &sp);
    uint32_t ipsr = 0;
    uc_reg_read(uc_, UC_ARM_REG_IPSR, &ipsr);
    bool handler = (ipsr & 0x1FF) != 0;
    bool processStack = !handler && (control & ControlSpsel);
    bool fpFrame = device_.Fpu && (control & ControlFpca);
    uint32_t size = fpFrame ? 0x68 : 0x20;
    // The frame on an 8-byte boundary; bit 9 of the stacked xPSR tells
    // that a pad word was added.
    uint32_t at = (sp - size) & ~7u;
    uint32_t frame[8] = {GetReg(0), GetReg(1), GetReg(2), GetReg(3), GetReg(12), GetReg(14), returnAddress & ~1u,
                         ((xpsr & ~0x1FFu) | (ipsr & 0x1FF) | ThumbBit) & ~(1u << 9)};
    if (at != sp - size)
        frame[7] |= 1u << 9;
    bool stacked = sp >= size && uc_mem_write(uc_, at, frame, sizeof frame) == UC_ERR_OK;
    if (!stacked) {
        if (n == TArmSystem::ExcHardFault || n == TArmSystem::ExcNmi || ExecutionPriorityNow() < 0) {
            Lockup(std::string("the stack at ") + Hex32(sp) + " takes no frame for " + ExceptionName(n));
            return false;
        }
        sys_.Cfsr |= TArmSystem::CfsrStkErr;
        sys_.Hfsr |= TArmSystem::HfsrForced;
        Say(std::string("ARM core: stacking for ") + ExceptionName(n) + " at SP " + Hex32(sp) +
            " failed, HardFault taken");
        return EnterException(TArmSystem::ExcHardFault, returnAddress);
    }
    // Handler mode runs on the main stack.
    if (processStack) {
        uint32_t c = control & ~ControlSpsel;
        uc_reg_write(uc_, UC_ARM_REG_CONTROL, &c);
        uc_reg_write(uc_, UC_ARM_REG_PSP, &at);
        control = c;
    } else {
        uc_reg_write(uc_, UC_ARM_REG_SP, &at);
    }
    uint32_t lr = handler ? 0xFFFFFFF1 : processStack ? 0xFFFFFFFD : 0xFFFFFFF9;
    if (fpFrame)
        lr &= ~0x10u;
    uc_reg_write(uc_, UC_ARM_REG_LR, &lr);
    if (fpFrame) {
        control &= ~ControlFpca;
        uc_reg_write(uc_, UC_ARM_REG_CONTROL, &control);
    }
    return EnterHandler(n, (xpsr & 0xF80F0000) | ThumbBit);
}

bool TArmChip::EnterHandler(int n, uint32_t xpsr)
{
    uint32_t vector = 0;
    if (uc_mem_read(uc_, sys_.Vtor + 4 * uint32_t(n), &vector, 4) != UC_ERR_OK) {
        Lockup(std::string("the vector of ") + ExceptionName(n) + " at " + Hex32(sys_.Vtor + 4 * uint32_t(n)) +
               " cannot be read");
        return false;
    }
    uint32_t number = uint32_t(n), newXpsr = (xpsr & ~0x1FFu) | number, pc = vector | 1;
    uc_reg_write(uc_, UC_ARM_REG_XPSR, &newXpsr);
    uc_reg_write(uc_, UC_ARM_REG_IPSR, &number);
    uc_reg_write(uc_, UC_ARM_REG_PC, &pc);
    sys_.SetActive(n, true);
    sys_.SetPending(n, false);
    Trace.Exception(1, number);
    // The debugger's vector catch halts the core at the fault handler.
    static const std::pair<int, uint32_t> catches[] = {{TArmSystem::ExcHardFault, 1u << 10},
                                                      {TArmSystem::ExcBusFault, 1u << 8},
                                                      {TArmSystem::ExcMemManage, 1u << 4},
                                                      {TArmSystem::ExcUsageFault, (1u << 5) | (1u << 7)}};
    for (auto [exception, bit] : catches)
        if (n == exception && (sys_.Demcr & bit)) {
            sys_.Dfsr |= 1u << 3;
            hitBreak_ = true;
            stopPc_ = vector & ~1u;
            uc_emu_stop(uc_);
        }
    return true;
}

void TArmChip::ReturnFromException()
{
    uint32_t excReturn = 0, ipsr = 0, control = 0;
    uc_reg_read(uc_, UC_ARM_REG_PC, &excReturn);
    uc_reg_read(uc_, UC_ARM_REG_IPSR, &ipsr);
    uc_reg_read(uc_, UC_ARM_REG_CONTROL, &control);
    excReturn |= 1;
    int current = int(ipsr & 0x1FF);
    uint32_t kind = excReturn & 0xF;
    if (current == 0 || (kind != 1 && kind != 9 && kind != 0xD)) {
        RaiseFault(TArmSystem::ExcUsageFault, TArmSystem::CfsrInvPc, excReturn,
                   "exception return with EXC_RETURN " + Hex32(excReturn));
        return;
    }
    bool toThread = excReturn & 8, processStack = excReturn & 4, fpFrame = !(excReturn & 0x10);
    // Tail-chaining: an exception pending now that would preempt the code
    // returned to is entered at once, on the frame already stacked.
    sys_.SetActive(current, false);
    if (int n = InterruptDue()) {
        uint32_t xpsr = 0;
        uc_reg_read(uc_, UC_ARM_REG_XPSR, &xpsr);
        uc_reg_write(uc_, UC_ARM_REG_LR, &excReturn);
        Trace.Exception(2, uint32_t(current));
        EnterHandler(n, xpsr);
        return;
    }
    uint32_t sp = 0;
    uc_reg_read(uc_, processStack ? UC_ARM_REG_PSP : UC_ARM_REG_MSP, &sp);
    uint32_t frame[8];
    if (uc_mem_read(uc_, sp, frame, sizeof frame) != UC_ERR_OK) {
        Lockup("the exception frame at " + Hex32(sp) + " cannot be read");
        return;
    }
    static const int stacked[] = {0, 1, 2, 3, 12, 14};
    for (int i = 0; i < 6; ++i)
        SetReg(stacked[i], frame[i]);
    sp += (fpFrame ? 0x68 : 0x20) + ((frame[7] & (1u << 9)) ? 4 : 0);
    uint32_t xpsr = (frame[7] & ~(1u << 9)) | ThumbBit;
    uint32_t newIpsr = toThread ? 0 : xpsr & 0x1FF;
    uc_reg_write(uc_, UC_ARM_REG_XPSR, &xpsr);
    uc_reg_write(uc_, UC_ARM_REG_IPSR, &newIpsr);
    control = (control & ~ControlFpca) | (fpFrame ? ControlFpca : 0);
    if (toThread && processStack) {
        control |= ControlSpsel; // back on the process stack
        uc_reg_write(uc_, UC_ARM_REG_CONTROL, &control);
        uc_reg_write(uc_, UC_ARM_REG_PSP, &sp);
    } else {
        uc_reg_write(uc_, UC_ARM_REG_CONTROL, &control);
        uc_reg_write(uc_, UC_ARM_REG_MSP, &sp);
    }
    uint32_t back = frame[6] | 1;
    uc_reg_write(uc_, UC_ARM_REG_PC, &back);
    Trace.Exception(2, uint32_t(current));
    Trace.Exception(3, newIpsr);
}

void TArmChip::RaiseFault(int n, uint32_t statusBits, uint32_t returnAddress, const std::string &what)
{
    int target = n;
    if (n != TArmSystem::ExcHardFault)
        sys_.Cfsr |= statusBits;
    if (statusBits & TArmSystem::CfsrPreciseErr) {
        sys_.Bfar = faultAddress_;
        sys_.Cfsr |= TArmSystem::CfsrBfarValid;
    }
    int priority = ExecutionPriorityNow();
    if (n != TArmSystem::ExcHardFault && (!sys_.FaultEnabled(n) || sys_.GroupPriority(n) >= priority))
        target = TArmSystem::ExcHardFault;
    if (target == TArmSystem::ExcHardFault)
        sys_.Hfsr |= TArmSystem::HfsrForced;
    std::string line = std::string("ARM core: ") + ExceptionName(n) + " (" + what + ") at PC " + Hex32(returnAddress);
    if (target == TArmSystem::ExcHardFault && priority <= -1) {
        Lockup(line.substr(10) + " in a handler of priority " + std::to_string(priority));
        return;
    }
    if (target != n)
        line += ", escalated to HardFault";
    Say(line);
    EnterException(target, returnAddress);
}

void TArmChip::Lockup(const std::string &why)
{
    lockedUp_ = true;
    SetReg(15, LockupPc);
    Say("ARM core locked up: " + why + "; the core stops at PC " + Hex32(LockupPc));
    uc_emu_stop(uc_);
}

bool TArmChip::Settle(int error)
{
    ApplyFlashFixups();
    uint32_t pc = GetReg(15);
    if (hitBreak_) {
        if (!codeStop_)
            SetReg(15, stopPc_); // BKPT reports the PC past it
        return false;
    }
    if (lockedUp_)
        return false;
    if (codeFault_ && pc != stopPc_)
        codeFault_ = 0; // the instruction ran after all (inside an IT block)
    if (codeFault_) {
        uint32_t bits = codeFault_;
        codeFault_ = 0;
        RaiseFault(TArmSystem::ExcUsageFault, bits, stopPc_, "floating-point instruction without access through CPACR");
    } else if (error != UC_ERR_OK) {
        switch (error) {
        case UC_ERR_READ_UNMAPPED:
        case UC_ERR_WRITE_UNMAPPED:
        case UC_ERR_READ_PROT:
        case UC_ERR_WRITE_PROT:
            RaiseFault(TArmSystem::ExcBusFault, TArmSystem::CfsrPreciseErr, pc,
                       "data access at " + Hex32(faultAddress_) + " where no device answers");
            break;
        case UC_ERR_FETCH_UNMAPPED:
        case UC_ERR_FETCH_PROT:
            RaiseFault(TArmSystem::ExcBusFault, TArmSystem::CfsrIbusErr, pc, "instruction fetch where no memory is");
            break;
        case UC_ERR_INSN_INVALID:
            RaiseFault(TArmSystem::ExcUsageFault, TArmSystem::CfsrUndefInstr, pc, "undefined instruction");
            break;
        case UC_ERR_READ_UNALIGNED:
        case UC_ERR_WRITE_UNALIGNED:
        case UC_ERR_FETCH_UNALIGNED:
            RaiseFault(TArmSystem::ExcUsageFault, TArmSystem::CfsrUnaligned, pc, "unaligned access");
            break;
        default:
            Say(std::string("ARM core stopped at PC ") + Hex32(pc) + ": " + uc_strerror(uc_err(error)));
            return false;
        }
    }
    if (lockedUp_ || hitBreak_)
        return false;
    if (sys_.ResetRequested) {
        Say("ARM core: system reset requested through AIRCR");
        ResetCore(0);
    }
    if (!stepping_)
        if (int n = InterruptDue())
            EnterException(n, GetReg(15));
    return !lockedUp_ && !hitBreak_;
}

} // namespace orlo::podsim
