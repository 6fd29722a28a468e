// The simulated Cortex-M core's exceptions: reset from the vector table,
// exception entry (the basic frame, or the extended one with S0-S15 and
// FPSCR when the floating-point context is active, written at once or,
// with FPCCR.LSPEN, lazily at the next floating-point instruction),
// exception return through
// EXC_RETURN with the next pending exception taken at once, faults as the
// core raises them (status and address registers, escalation to HardFault)
// and lockup when a fault cannot be taken. Each fault and the lockup put a
// line on the pod's log.
#include "common/Bytes.h"
#include "podsim/arm/ArmChip.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace orlo::podsim {

namespace {

constexpr uint32_t ThumbBit = 0x01000000, LockupPc = 0xFFFFFFFE;
constexpr uint32_t ControlNPriv = 1, ControlSpsel = 2, ControlFpca = 4;
constexpr int FpFrameWords = 18;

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
    f4Flash_.Reset();
    lockedUp_ = false;
    codeFault_ = 0;
    exclusiveOpen_ = false;
    armState_ = false;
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

bool TArmChip::LiftNPriv()
{
    uint32_t control = 0, ipsr = 0;
    control = ReadControl();
    if (!(control & ControlNPriv))
        return false;
    uc_reg_read(uc_, UC_ARM_REG_IPSR, &ipsr);
    // Handler mode is privileged whatever nPRIV says, and a write of
    // CONTROL there leaves SPSEL, and so the stack pointers, as they are:
    // thread mode passes through it for the write.
    const bool thread = (ipsr & 0x1FF) == 0;
    uint32_t handler = TArmSystem::ExcNmi, none = 0;
    if (thread)
        uc_reg_write(uc_, UC_ARM_REG_IPSR, &handler);
    WriteControl(control & ~ControlNPriv);
    if (thread)
        uc_reg_write(uc_, UC_ARM_REG_IPSR, &none);
    return true;
}

void TArmChip::RestoreNPriv()
{
    uint32_t control = 0;
    control = ReadControl();
    WriteControl(control | ControlNPriv);
}

int TArmChip::ExecutionPriorityNow()
{
    TPrivileged privileged(*this);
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
    uc_reg_read(uc_, UC_ARM_REG_CONTROL, &control); // nPRIV alone
    return (ipsr & 0x1FF) != 0 || !(control & ControlNPriv);
}

bool TArmChip::FloatingPointAt(uint32_t address, uint32_t size)
{
    return !sys_.FpuAccess(false) && CoprocessorAt(address, size);
}

bool TArmChip::PreserveFpState()
{
    // The save is an access of the code the frame was kept for: its
    // privilege (FPCCR.USER) and whether it ran at a negative priority
    // (HFRDY clear) decide what the MPU allows. It stops at the first word
    // the MPU does not allow (MemManage MLSPERR) or no device takes
    // (BusFault LSPERR), each pending if FPCCR says it could be taken when
    // the frame was kept, else escalated to HardFault.
    uint32_t fp[17];
    for (int i = 0; i < 16; ++i)
        fp[i] = GetReg(23 + i);
    fp[16] = GetReg(55);
    const uint32_t fpccr = sys_.Fpccr;
    const int allowed = MpuFrameWords(sys_.Fpcar, 17, true, !(fpccr & TArmSystem::FpccrUser),
                                      (fpccr & TArmSystem::FpccrHfrdy) ? 0 : -1);
    int stored = 0;
    while (stored < allowed && uc_mem_write(uc_, sys_.Fpcar + 4 * uint32_t(stored), &fp[stored], 4) == UC_ERR_OK)
        ++stored;
    if (stored < 17) {
        const bool mpu = stored == allowed;
        Say("ARM core: the floating-point context cannot be kept at " + Hex32(sys_.Fpcar + 4 * uint32_t(stored)) +
            (mpu ? " (MemManage MLSPERR)" : " (BusFault LSPERR)"));
        sys_.Cfsr |= mpu ? TArmSystem::CfsrMLspErr : TArmSystem::CfsrLspErr;
        if (fpccr & (mpu ? TArmSystem::FpccrMmrdy : TArmSystem::FpccrBfrdy)) {
            sys_.SetPending(mpu ? TArmSystem::ExcMemManage : TArmSystem::ExcBusFault);
        } else if (fpccr & TArmSystem::FpccrHfrdy) {
            sys_.Hfsr |= TArmSystem::HfsrForced;
            sys_.SetPending(TArmSystem::ExcHardFault);
        } else {
            Lockup("the floating-point context of a handler of negative priority cannot be kept");
            return false;
        }
        // A fault the core can take now is taken before the instruction,
        // with the context still in the registers; otherwise it waits and
        // the instruction runs.
        if (InterruptDue())
            return false;
    }
    sys_.Fpccr &= ~TArmSystem::FpccrLspact;
    return true;
}

bool TArmChip::CoprocessorAt(uint32_t address, uint32_t size)
{
    // Coprocessor instructions (first halfword 111x11xxxxxxxxxx) for CP10
    // and CP11.
    if (size != 4)
        return false;
    uint16_t half[2] = {};
    if (uc_mem_read(uc_, address, half, 4) != UC_ERR_OK)
        return false;
    return (half[0] & 0xEC00) == 0xEC00 && ((half[1] >> 8) & 0xE) == 0xA;
}

namespace {

// The data access of the load or store instruction at address (first
// halfword a, second b of a 32-bit one), the registers from reg: the
// first byte it reaches, how many bytes, and for LDM, STM, LDRD, STRD and
// the exclusive accesses (which must be aligned whatever CCR.UNALIGN_TRP
// says) the alignment they need. Nothing for other instructions.
struct TDataAccess {
    uint32_t At = 0, Bytes = 0, AlwaysAligned = 0;
};

template <class Reg>
std::optional<TDataAccess> DataAccessAt(uint32_t address, uint32_t a, uint32_t b, uint32_t size, Reg reg)
{
    auto count = [](uint32_t list) { return uint32_t(__builtin_popcount(list)); };
    if (size == 2) {
        // PUSH {list, LR} below SP, POP {list, PC} from SP: word-aligned
        // like the other multiple accesses.
        if ((a & 0xFE00) == 0xB400)
            return TDataAccess{reg(13) - 4 * (count(a & 0xFF) + ((a >> 8) & 1)), 4 * (count(a & 0xFF) + ((a >> 8) & 1)), 4};
        if ((a & 0xFE00) == 0xBC00)
            return TDataAccess{reg(13), 4 * (count(a & 0xFF) + ((a >> 8) & 1)), 4};
        switch (a & 0xF000) {
        case 0xC000: // LDMIA, STMIA Rn!,{list}
            return TDataAccess{reg(int((a >> 8) & 7)), 4 * count(a & 0xFF), 4};
        case 0x6000: // LDR, STR Rt,[Rn,#imm5*4]
            return TDataAccess{reg(int((a >> 3) & 7)) + ((a >> 6) & 0x1F) * 4, 4, 0};
        case 0x7000: // LDRB, STRB Rt,[Rn,#imm5]
            return TDataAccess{reg(int((a >> 3) & 7)) + ((a >> 6) & 0x1F), 1, 0};
        case 0x8000: // LDRH, STRH Rt,[Rn,#imm5*2]
            return TDataAccess{reg(int((a >> 3) & 7)) + ((a >> 6) & 0x1F) * 2, 2, 0};
        case 0x9000: // LDR, STR Rt,[SP,#imm8*4]
            return TDataAccess{reg(13) + (a & 0xFF) * 4, 4, 0};
        case 0x5000: { // register offset: STR STRH STRB LDRSB LDR LDRH LDRB LDRSH
            static const uint8_t sizes[] = {4, 2, 1, 1, 4, 2, 1, 2};
            return TDataAccess{reg(int((a >> 3) & 7)) + reg(int((a >> 6) & 7)), sizes[(a >> 9) & 7], 0};
        }
        case 0x4000:
            if ((a & 0xF800) == 0x4800) // LDR Rt,[PC,#imm8*4]
                return TDataAccess{((address + 4) & ~3u) + (a & 0xFF) * 4, 4, 0};
            return std::nullopt;
        default: return std::nullopt;
        }
    }
    if ((a & 0xFE40) == 0xE800 && (((a >> 7) & 3) == 1 || ((a >> 7) & 3) == 2)) {
        // LDM, STM (IA or DB): the base's alignment is the accesses'.
        const uint32_t base = reg(int(a & 0xF)), bytes = 4 * count(b);
        return TDataAccess{((a >> 7) & 3) == 1 ? base : base - bytes, bytes, 4};
    }
    if ((a & 0xFE00) == 0xEC00 && (b & 0x0E00) == 0x0A00) {
        // The floating-point loads and stores (1110 110P UDWL Rn, Vd 101x
        // imm8): VLDR and VSTR, VLDM and VSTM (VPUSH and VPOP among them),
        // always word-aligned.
        const uint32_t p = (a >> 8) & 1, u = (a >> 7) & 1, w = (a >> 5) & 1, rn = a & 0xF, imm = (b & 0xFF) * 4;
        const uint32_t base = rn == 15 ? (address + 4) & ~3u : reg(int(rn));
        if (p && !w) // VLDR, VSTR: a single or a double register
            return TDataAccess{u ? base + imm : base - imm, (b & 0x100) ? 8u : 4u, 4};
        if (!p && u) // increment after
            return TDataAccess{base, imm, 4};
        if (p && !u && w) // decrement before
            return TDataAccess{base - imm, imm, 4};
        return std::nullopt; // the two-register moves
    }
    if ((a & 0xFE40) == 0xE840 && (a & 0x120)) { // LDRD, STRD: 1110 100P U1WL Rn
        if ((a & 0xF) == 15)
            return std::nullopt; // literal: a word-aligned PC plus a multiple of 4
        const uint32_t base = reg(int(a & 0xF)), offset = (b & 0xFF) * 4;
        return TDataAccess{!(a & 0x100) ? base : (a & 0x80) ? base + offset : base - offset, 8, 4};
    }
    if ((a & 0xFFE0) == 0xE840) // LDREX, STREX Rn, #imm8*4
        return TDataAccess{reg(int(a & 0xF)) + (b & 0xFF) * 4, 4, 4};
    if ((a & 0xFFE0) == 0xE8C0 && ((b >> 4) & 0xF) == 5) // LDREXH, STREXH
        return TDataAccess{reg(int(a & 0xF)), 2, 2};
    if ((a & 0xFFE0) == 0xE8C0 && ((b >> 4) & 0xF) == 4) // LDREXB, STREXB
        return TDataAccess{reg(int(a & 0xF)), 1, 0};
    // A load or store of one register: 1111 100 S U size L Rn.
    if ((a & 0xFE00) != 0xF800)
        return std::nullopt;
    const uint32_t bytes = 1u << ((a >> 5) & 3), rn = a & 0xF;
    if (rn == 15) { // literal
        const uint32_t base = (address + 4) & ~3u;
        return TDataAccess{(a & 0x80) ? base + (b & 0xFFF) : base - (b & 0xFFF), bytes, 0};
    }
    if (a & 0x80) // 12-bit offset
        return TDataAccess{reg(int(rn)) + (b & 0xFFF), bytes, 0};
    if (b & 0x800) { // 8-bit offset: P U W
        const uint32_t base = reg(int(rn)), offset = b & 0xFF;
        return TDataAccess{!(b & 0x400) ? base : (b & 0x200) ? base + offset : base - offset, bytes, 0};
    }
    if ((b & 0xFC0) == 0) // register, shifted left 0 to 3
        return TDataAccess{reg(int(rn)) + (reg(int(b & 0xF)) << ((b >> 4) & 3)), bytes, 0};
    return std::nullopt;
}

} // namespace

std::optional<TArmChip::TAccess> TArmChip::DataAccess(uint32_t address, uint32_t size)
{
    if (size != 2 && size != 4)
        return std::nullopt;
    uint16_t h[2] = {};
    if (uc_mem_read(uc_, address, h, size) != UC_ERR_OK)
        return std::nullopt;
    const uint32_t a = h[0];
    auto access = DataAccessAt(address, a, h[1], size, [this](int r) { return GetReg(r); });
    if (!access)
        return std::nullopt;
    // A store: the L bit clear (bit 4 of a 32-bit instruction's first
    // halfword, bit 11 of a 16-bit one), or STR, STRH, STRB with a register
    // offset.
    bool store;
    if (size == 4)
        store = !(a & 0x10);
    else if ((a & 0xF000) == 0x5000)
        store = ((a >> 9) & 7) < 3;
    else
        store = (a & 0xF800) != 0x4800 && !(a & 0x800);
    return TAccess{access->At, access->Bytes, store};
}

uint32_t TArmChip::TrapAt(uint32_t address, uint32_t size)
{
    if (size != 2 && size != 4)
        return 0;
    uint16_t h[2] = {};
    if (uc_mem_read(uc_, address, h, size) != UC_ERR_OK)
        return 0;
    const uint32_t a = h[0], b = h[1];
    const auto access = DataAccessAt(address, a, b, size, [this](int r) { return GetReg(r); });
    // LDM, STM, LDRD, STRD and the exclusive accesses fault unaligned
    // whatever CCR says; the other loads and stores only with its trap.
    if (access && access->AlwaysAligned)
        return (access->At & (access->AlwaysAligned - 1)) ? uint32_t(TArmSystem::CfsrUnaligned) : 0u;
    const uint32_t ccr = sys_.Ccr();
    if (!(ccr & (TArmSystem::CcrDiv0Trp | TArmSystem::CcrUnalignTrp)))
        return 0;
    // SDIV and UDIV: 1111 1011 1001 (or 1011) Rn, 1111 Rd 1111 Rm.
    if (size == 4 && (a & 0xFFD0) == 0xFB90 && (b & 0xF0F0) == 0xF0F0)
        return (ccr & TArmSystem::CcrDiv0Trp) && GetReg(int(b & 0xF)) == 0 ? uint32_t(TArmSystem::CfsrDivByZero) : 0u;
    if (!access)
        return 0;
    const uint32_t bytes = access->Bytes;
    const bool unaligned = (bytes == 2 || bytes == 4) && (access->At & (bytes - 1));
    return (ccr & TArmSystem::CcrUnalignTrp) && unaligned ? uint32_t(TArmSystem::CfsrUnaligned) : 0u;
}

uint32_t TArmChip::MpuFaultAt(uint32_t address, uint32_t size, bool privileged, bool fetchOnly)
{
    if (!sys_.MpuEnabled())
        return 0;
    const int priority = ExecutionPriorityNow();
    if (!sys_.MpuAllows(address, false, true, privileged, priority))
        return TArmSystem::CfsrIaccViol;
    if (fetchOnly)
        return 0;
    const auto access = DataAccess(address, size);
    if (!access || !access->Bytes)
        return 0;
    for (uint32_t at : {access->At, access->At + access->Bytes - 1})
        if (!sys_.MpuAllows(at, access->Store, false, privileged, priority)) {
            faultAddress_ = at;
            return TArmSystem::CfsrDaccViol;
        }
    return 0;
}

bool TArmChip::UnprivilegedAccessDenied(uint32_t address, uint32_t size)
{
    const auto access = DataAccess(address, size);
    if (!access)
        return false;
    const uint32_t at = access->At;
    // The system control space, the DWT and the flash patch unit are the
    // privileged code's; of them only STIR is open to unprivileged code,
    // and only with CCR.USERSETMPEND.
    const bool scs = at - TArmSystem::Base < TArmSystem::Span;
    const bool debug = at >= 0xE0001000 && at < 0xE0003000;
    if (!scs && !debug)
        return false;
    if ((at & ~3u) == TArmSystem::Base + TArmSystem::StirOffset && (sys_.Ccr() & TArmSystem::CcrUserSetMPend))
        return false;
    faultAddress_ = at;
    return true;
}

void TArmChip::ExclusiveAccess(uint32_t address)
{
    uint16_t h[2] = {};
    if (uc_mem_read(uc_, address, h, 4) != UC_ERR_OK)
        return;
    const uint32_t a = h[0], b = h[1];
    const uint32_t op = (b >> 4) & 0xF; // of the byte and halfword forms
    const bool load = (a & 0xFFF0) == 0xE850 || ((a & 0xFFF0) == 0xE8D0 && (op == 4 || op == 5));
    const bool store = (a & 0xFFF0) == 0xE840 || ((a & 0xFFF0) == 0xE8C0 && (op == 4 || op == 5));
    if (load) {
        exclusiveOpen_ = true;
    } else if (a == 0xF3BF && (b & 0xFFF0) == 0x8F20) { // CLREX
        exclusiveOpen_ = false;
    } else if (store) {
        const bool open = exclusiveOpen_;
        exclusiveOpen_ = false;
        // Inside an IT block the STREX may not run at all: left to the
        // emulator.
        if (open || inItBlock_)
            return;
        // The store does not take place: Rd := 1, on to the next instruction.
        const int rd = (a & 0xFFF0) == 0xE840 ? int((b >> 8) & 0xF) : int(b & 0xF);
        SetReg(rd, 1);
        uint32_t next = (address + 4) | 1;
        uc_reg_write(uc_, UC_ARM_REG_PC, &next);
    }
}

bool TArmChip::EnterException(int n, uint32_t returnAddress)
{
    // Stacking, the stack pointers and EXC_RETURN follow the mode and SPSEL
    // alone: the entry lifts nPRIV while it works, the thread keeps it.
    const bool privileged = Privileged();
    TPrivileged lift(*this);
    uint32_t xpsr = 0, control = 0, sp = 0;
    uc_reg_read(uc_, UC_ARM_REG_XPSR, &xpsr);
    control = ReadControl();
    control &= ControlBits();
    uc_reg_read(uc_, UC_ARM_REG_SP, &sp);
    uint32_t ipsr = 0;
    uc_reg_read(uc_, UC_ARM_REG_IPSR, &ipsr);
    bool handler = (ipsr & 0x1FF) != 0;
    bool processStack = !handler && (control & ControlSpsel);
    bool fpFrame = device_.Fpu && (control & ControlFpca);
    uint32_t size = fpFrame ? 0x68 : 0x20;
    // The frame on an 8-byte boundary with CCR.STKALIGN (else a word
    // boundary); bit 9 of the stacked xPSR tells that a pad word was added.
    uint32_t at = (sp - size) & (sys_.Ccr() & TArmSystem::CcrStkAlign ? ~7u : ~3u);
    // T as the core has it: clear when the exception is INVSTATE from a
    // load into the PC of an even address.
    uint32_t frame[8] = {GetReg(0), GetReg(1), GetReg(2), GetReg(3), GetReg(12), GetReg(14), returnAddress & ~1u,
                         ((xpsr & ~0x1FFu) | (ipsr & 0x1FF)) & ~(1u << 9)};
    if (at != sp - size)
        frame[7] |= 1u << 9;
    if (armState_)
        frame[7] &= ~ThumbBit;
    if (thumbFrameOnce_)
        frame[7] |= ThumbBit;
    thumbFrameOnce_ = false;
    // Lazily, the room is kept and the context stays in the registers.
    bool lazy = fpFrame && (sys_.Fpccr & TArmSystem::FpccrLspen);
    // The frame's words (S0-S15 and FPSCR after the basic frame; the
    // reserved word after them is not written), stored one at a time. The
    // MPU checks them as accesses of the code the exception interrupts;
    // the stores stop at the first it does not allow or no device takes.
    // The stack pointer moves below the frame all the same.
    const int priorityBefore = ExecutionPriorityNow();
    std::vector<uint32_t> words(frame, frame + 8);
    if (fpFrame && !lazy) {
        for (int i = 0; i < 16; ++i)
            words.push_back(GetReg(23 + i));
        words.push_back(GetReg(55));
    }
    const int allowed = MpuFrameWords(at, int(words.size()), true, privileged, priorityBefore);
    int stored = 0;
    if (sp >= size)
        while (stored < allowed && uc_mem_write(uc_, at + 4 * uint32_t(stored), &words[size_t(stored)], 4) == UC_ERR_OK)
            ++stored;
    const bool stacked = stored == int(words.size());
    if (lazy)
        sys_.NoteLazyFrame(at + 0x20, privileged, !handler, ExecutionPriorityNow());
    // Handler mode runs on the main stack.
    if (processStack) {
        uint32_t c = control & ~ControlSpsel;
        WriteControl(c);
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
        WriteControl(control);
    }
    if (!stacked && stored == allowed) {
        Say(std::string("ARM core: the MPU does not allow the frame of ") + ExceptionName(n) + " at " + Hex32(at) +
            " (MemManage MSTKERR)");
        return EnterDerived(n, TArmSystem::ExcMemManage, TArmSystem::CfsrMStkErr, priorityBefore,
                            (xpsr & 0xF80F0000) | ThumbBit);
    }
    if (!stacked) {
        Say(std::string("ARM core: no device takes the frame of ") + ExceptionName(n) + " at " +
            Hex32(at + 4 * uint32_t(stored)) + " (BusFault STKERR)");
        return EnterDerived(n, TArmSystem::ExcBusFault, TArmSystem::CfsrStkErr, priorityBefore,
                            (xpsr & 0xF80F0000) | ThumbBit);
    }
    return EnterHandler(n, (xpsr & 0xF80F0000) | ThumbBit);
}

int TArmChip::MpuFrameWords(uint32_t at, int words, bool write, bool privileged, int priority)
{
    if (!sys_.MpuEnabled())
        return words;
    for (int k = 0; k < words; ++k)
        if (!sys_.MpuAllows(at + 4 * uint32_t(k), write, false, privileged, priority))
            return k;
    return words;
}

bool TArmChip::EnterDerived(int n, int derived, uint32_t statusBit, int priority, uint32_t xpsr)
{
    // The fault a stacking or unstacking access took (MemManage or
    // BusFault): pending with the exception being entered (if any), or
    // escalated to HardFault when it is disabled or cannot preempt; the
    // higher of them is entered now, the other stays pending. Where even
    // HardFault cannot preempt, an entry goes on to its handler all the
    // same (the fault leaves its status bit only: a handler entered on a
    // broken stack still runs), and a return locks up.
    sys_.Cfsr |= statusBit;
    if (!sys_.FaultEnabled(derived) || sys_.GroupPriority(derived) >= priority) {
        derived = TArmSystem::ExcHardFault;
        sys_.Hfsr |= TArmSystem::HfsrForced;
        if (priority <= -1) {
            if (n)
                return EnterHandler(n, xpsr);
            Lockup("a fault of the exception frame in a handler of priority " + std::to_string(priority));
            return false;
        }
    }
    if (n)
        sys_.SetPending(n);
    sys_.SetPending(derived);
    const int take = sys_.PendingToTake(priority);
    return EnterHandler(take ? take : derived, xpsr);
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
    exclusiveOpen_ = false;
    armState_ = false;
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
    uint32_t raw = 0;
    uc_reg_read(uc_, UC_ARM_REG_CONTROL, &raw);
    const bool threadPrivileged = !(raw & ControlNPriv);
    // The thread returned to may be unprivileged: its stack pointer and
    // SPSEL are set with nPRIV lifted, and nPRIV is put back after.
    TPrivileged lift(*this);
    uint32_t excReturn = 0, ipsr = 0, control = 0;
    uc_reg_read(uc_, UC_ARM_REG_PC, &excReturn);
    uc_reg_read(uc_, UC_ARM_REG_IPSR, &ipsr);
    control = ReadControl();
    control &= ControlBits();
    excReturn |= 1;
    int current = int(ipsr & 0x1FF);
    uint32_t kind = excReturn & 0xF;
    if (current == 0) {
        // In thread mode the value is a plain branch target: the fetch
        // there (the system region, execute-never) faults.
        const uint32_t target = excReturn & ~1u;
        SetReg(15, target);
        thumbFrameOnce_ = true; // bit 0 of the target kept Thumb state
        RaiseFault(TArmSystem::ExcMemManage, TArmSystem::CfsrIaccViol, target,
                   "instruction fetch from " + Hex32(target) + ", execute-never");
        return;
    }
    if (kind != 1 && kind != 9 && kind != 0xD) {
        RaiseFault(TArmSystem::ExcUsageFault, TArmSystem::CfsrInvPc, excReturn,
                   "exception return with EXC_RETURN " + Hex32(excReturn));
        return;
    }
    bool toThread = excReturn & 8, processStack = excReturn & 4, fpFrame = !(excReturn & 0x10);
    // Tail-chaining: an exception pending now that would preempt the code
    // returned to is entered at once, on the frame already stacked.
    sys_.SetActive(current, false);
    exclusiveOpen_ = false;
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
    // The MPU checks the frame's loads as accesses of the code returned to;
    // the registers before the first load it does not allow (or that no
    // device answers) are loaded, then MemManage MUNSTKERR (BusFault
    // UNSTKERR) is taken on the same frame.
    const bool fpInRegisters = fpFrame && (sys_.Fpccr & TArmSystem::FpccrLspact);
    const int frameWords = fpFrame && !fpInRegisters ? FpFrameWords + 7 : 8;
    const int priority = ExecutionPriorityNow();
    const int allowed = MpuFrameWords(sp, frameWords, false, !toThread || threadPrivileged, priority);
    std::vector<uint32_t> words(size_t(frameWords), 0);
    int loaded = 0;
    while (loaded < allowed && uc_mem_read(uc_, sp + 4 * uint32_t(loaded), &words[size_t(loaded)], 4) == UC_ERR_OK)
        ++loaded;
    if (loaded < frameWords) {
        static const int stacked[] = {0, 1, 2, 3, 12, 14};
        for (int i = 0; i < std::min(loaded, 6); ++i)
            SetReg(stacked[i], words[size_t(i)]);
        uint32_t xpsr = 0;
        uc_reg_read(uc_, UC_ARM_REG_XPSR, &xpsr);
        uc_reg_write(uc_, UC_ARM_REG_LR, &excReturn);
        Trace.Exception(2, uint32_t(current));
        if (loaded == allowed) {
            Say("ARM core: the MPU does not allow the frame at " + Hex32(sp) + " to be read back (MemManage MUNSTKERR)");
            EnterDerived(0, TArmSystem::ExcMemManage, TArmSystem::CfsrMUnstkErr, priority, xpsr);
        } else {
            Say("ARM core: no device answers for the frame at " + Hex32(sp + 4 * uint32_t(loaded)) +
                " (BusFault UNSTKERR)");
            EnterDerived(0, TArmSystem::ExcBusFault, TArmSystem::CfsrUnstkErr, priority, xpsr);
        }
        return;
    }
    uint32_t frame[8];
    std::copy(words.begin(), words.begin() + 8, frame);
    // A context still in the registers (kept lazily, never preserved) is
    // the one to return to: the frame's room is not read.
    bool inRegisters = fpFrame && (sys_.Fpccr & TArmSystem::FpccrLspact);
    if (inRegisters)
        sys_.Fpccr &= ~TArmSystem::FpccrLspact;
    uint32_t fp[FpFrameWords] = {};
    if (fpFrame && !inRegisters)
        std::copy(words.begin() + 8, words.end(), fp);
    static const int stacked[] = {0, 1, 2, 3, 12, 14};
    for (int i = 0; i < 6; ++i)
        SetReg(stacked[i], frame[i]);
    if (fpFrame && device_.Fpu && !inRegisters) {
        for (int i = 0; i < 16; ++i)
            SetReg(23 + i, fp[i]);
        SetReg(55, fp[16]);
    }
    sp += (fpFrame ? 0x68 : 0x20) + ((frame[7] & (1u << 9)) ? 4 : 0);
    // T as stacked: a frame with T clear returns to ARM state, where the
    // next instruction takes INVSTATE.
    uint32_t xpsr = frame[7] & ~(1u << 9);
    armState_ = !(xpsr & ThumbBit);
    uint32_t newIpsr = toThread ? 0 : xpsr & 0x1FF;
    uc_reg_write(uc_, UC_ARM_REG_XPSR, &xpsr);
    uc_reg_write(uc_, UC_ARM_REG_IPSR, &newIpsr);
    control = (control & ~ControlFpca) | (fpFrame ? ControlFpca : 0);
    if (toThread && processStack) {
        control |= ControlSpsel; // back on the process stack
        WriteControl(control);
        uc_reg_write(uc_, UC_ARM_REG_PSP, &sp);
    } else {
        WriteControl(control);
        uc_reg_write(uc_, UC_ARM_REG_MSP, &sp);
    }
    uint32_t back = frame[6] | 1;
    uc_reg_write(uc_, UC_ARM_REG_PC, &back);
    Trace.Exception(2, uint32_t(current));
    Trace.Exception(3, newIpsr);
}

void TArmChip::RaiseFault(int n, uint32_t statusBits, uint32_t returnAddress, const std::string &what)
{
    // The faulting instruction of an IT block keeps the IT state it began
    // with: the rest of the block runs after the return.
    if (aloneAt_ && *aloneAt_ == returnAddress) {
        uint32_t xpsr = 0;
        uc_reg_read(uc_, UC_ARM_REG_XPSR, &xpsr);
        xpsr = (xpsr & ~0x0600FC00u) | (aloneIt_ & 3) << 25 | (aloneIt_ & 0xFC) << 8;
        uc_reg_write(uc_, UC_ARM_REG_XPSR, &xpsr);
    }
    int target = n;
    if (n != TArmSystem::ExcHardFault)
        sys_.Cfsr |= statusBits;
    if (statusBits & TArmSystem::CfsrPreciseErr) {
        sys_.Bfar = faultAddress_;
        sys_.Cfsr |= TArmSystem::CfsrBfarValid;
    }
    if (statusBits & TArmSystem::CfsrDaccViol) {
        sys_.Mmfar = faultAddress_;
        sys_.Cfsr |= TArmSystem::CfsrMmarValid;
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
    EndEmulationAt(LockupPc);
}

void TArmChip::EndEmulationAt(uint32_t pc)
{
    uc_emu_stop(uc_);
    if (!emulating_)
        return;
    // Called from an exception hook, the emulator does not heed the stop:
    // it takes the next exception where it is. An exit address at the PC
    // ends its run before it fetches from there.
    exits_.push_back(pc & ~1u);
    returnedTo_.push_back(pc & ~1u);
    uc_ctl_set_exits(uc_, exits_.data(), exits_.size());
    uc_ctl_remove_cache(uc_, pc & ~1u, uint64_t(pc & ~1u) + 4);
}

bool TArmChip::Settle(int error)
{
    ApplyFlashFixups();
    // An MRS of CONTROL that ended the emulator's run.
    FixMrsControl();
    uint32_t pc = GetReg(15);
    // The run's last instruction hit a watchpoint.
    if (watchpointHit_ && !hitBreak_)
        WatchpointHalt(pc);
    watchpointHit_ = false;
    if (hitBreak_) {
        if (!codeStop_)
            SetReg(15, stopPc_); // BKPT reports the PC past it
        return false;
    }
    if (lockedUp_)
        return false;
    if (lazyFpFault_) {
        // The lazy save of the instruction at stopPc_ faulted: the fault is
        // taken before it (also by a step).
        lazyFpFault_ = false;
        if (pc == stopPc_)
            if (int n = InterruptDue())
                EnterException(n, stopPc_);
    }
    if (codeFault_ && pc != stopPc_)
        codeFault_ = 0; // the instruction ran after all (inside an IT block)
    if (codeFault_) {
        uint32_t bits = codeFault_;
        codeFault_ = 0;
        if (codeFaultException_ == TArmSystem::ExcMemManage) {
            RaiseFault(TArmSystem::ExcMemManage, bits, stopPc_,
                       bits == TArmSystem::CfsrIaccViol
                           ? "instruction fetch the MPU does not allow"
                           : "data access at " + Hex32(faultAddress_) + " the MPU does not allow");
        } else if (codeFaultException_ == TArmSystem::ExcBusFault) {
            RaiseFault(TArmSystem::ExcBusFault, bits, stopPc_,
                       "unprivileged access to " + Hex32(faultAddress_) + " of the private peripheral bus");
        } else {
            const char *what =
                bits == TArmSystem::CfsrDivByZero ? "division by zero with CCR.DIV_0_TRP set"
                : bits == TArmSystem::CfsrUnaligned
                    ? (sys_.Ccr() & TArmSystem::CcrUnalignTrp ? "unaligned access with CCR.UNALIGN_TRP set"
                                                               : "unaligned access that must be aligned")
                    : "floating-point instruction without access through CPACR";
            RaiseFault(TArmSystem::ExcUsageFault, bits, stopPc_, what);
        }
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
            // The system region (E0000000h up) is execute-never.
            if (pc >= 0xE0000000) {
                RaiseFault(TArmSystem::ExcMemManage, TArmSystem::CfsrIaccViol, pc,
                           "instruction fetch from " + Hex32(pc) + ", execute-never");
                break;
            }
            RaiseFault(TArmSystem::ExcBusFault, TArmSystem::CfsrIbusErr, pc, "instruction fetch where no memory is");
            break;
        case UC_ERR_INSN_INVALID:
            if (!ThumbState() && stepping_ && pc != stepFrom_)
                break; // a step ends after the load: the fault comes with the next one
            if (!ThumbState())
                RaiseFault(TArmSystem::ExcUsageFault, TArmSystem::CfsrInvState, pc, "execution in ARM state");
            else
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
