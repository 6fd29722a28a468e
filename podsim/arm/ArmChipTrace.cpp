// The simulated Cortex-M target's trace side: the ITM and DWT registers
// that the emulated code reaches, the pod's trace commands, and the
// supervisor call exception, which the core takes through its vector table
// and leaves through EXC_RETURN, so that exception trace has something to
// report.
#include "common/Bytes.h"
#include "link/pod/PodProtocol.h"
#include "podsim/arm/ArmChip.h"

#include <unicorn/unicorn.h>

namespace orlo::podsim {

namespace {

// Interrupt numbers the emulator reports.
constexpr uint32_t InterruptSvc = 2, InterruptExceptionExit = 8;
constexpr uint32_t SvcException = 11;

} // namespace

void TArmChip::MapTraceUnit()
{
    uc_mmio_map(uc_, TArmTrace::ItmBase, TArmTrace::MappedSize, &TArmChip::TraceRead, this, &TArmChip::TraceWrite,
                this);
}

uint64_t TArmChip::TraceRead(uc_struct *, uint64_t offset, unsigned, void *self)
{
    return static_cast<TArmChip *>(self)->Trace.Read(uint32_t(offset));
}

void TArmChip::TraceWrite(uc_struct *, uint64_t offset, unsigned size, uint64_t value, void *self)
{
    static_cast<TArmChip *>(self)->Trace.Write(uint32_t(offset), uint32_t(value), size);
}

void TArmChip::DataHook(uc_struct *, int type, uint64_t address, int size, int64_t value, void *self)
{
    static_cast<TArmChip *>(self)->Trace.DataAccess(type == UC_MEM_WRITE, uint32_t(address), uint32_t(value),
                                                     unsigned(size));
}

void TArmChip::UpdateDataTraceHook()
{
    bool on = Trace.DataTraceOn();
    if (on && !dataHook_) {
        uc_hook h = 0;
        // Loads and stores outside the system region.
        if (uc_hook_add(uc_, &h, UC_HOOK_MEM_WRITE | UC_HOOK_MEM_READ_AFTER, reinterpret_cast<void *>(&DataHook),
                        this, 0, 0xDFFFFFFF) == UC_ERR_OK)
            dataHook_ = h;
    } else if (!on && dataHook_) {
        uc_hook_del(uc_, dataHook_);
        dataHook_ = 0;
    }
}

std::optional<Bytes> TArmChip::TraceCommand(uint8_t code, const uint8_t *p, int n)
{
    using namespace podproto::tracecmd;
    static const int sizes[] = {4, 13, 32};
    int need = sizes[code - TracePort];
    if (n < need) {
        Say("host error: trace command " + std::to_string(code) + " with " + std::to_string(n) + " parameter bytes");
        return Bytes{0};
    }
    TCommandLock g(*this);
    if (code == TracePort) {
        for (int i = 0; i < 4; ++i)
            Trace.PortBytes[size_t(i)] = p[i];
    } else if (code == Comparator) {
        if (p[0] >= TArmTrace::Comparators)
            Say("host error: DWT comparator " + std::to_string(p[0]) + " of a unit with " +
                std::to_string(TArmTrace::Comparators));
        Trace.SetComparator(p[0], GetLe32(p + 1), GetLe32(p + 5), GetLe32(p + 9));
    } else {
        uint32_t words[8];
        for (int i = 0; i < 8; ++i)
            words[i] = GetLe32(p + 4 * i);
        Trace.SetEnable(words);
    }
    UpdateDataTraceHook();
    return Bytes{0};
}

std::optional<Bytes> TArmChip::BulkCommand(uint8_t code, const uint8_t *, int, Bytes &bulk)
{
    if (code != podproto::tracecmd::TraceData) {
        Say("host error: unknown bulk command " + std::to_string(code));
        return std::nullopt;
    }
    TCommandLock g(*this);
    bulk = Trace.Take(podproto::tracecmd::TraceDataMax);
    return Bytes{uint8_t(bulk.size()), uint8_t(bulk.size() >> 8)};
}

bool TArmChip::TakeException(uint32_t interrupt)
{
    uint32_t xpsr = 0, ipsr = 0, sp = 0, pc = 0;
    uc_reg_read(uc_, UC_ARM_REG_XPSR, &xpsr);
    uc_reg_read(uc_, UC_ARM_REG_SP, &sp);
    uc_reg_read(uc_, UC_ARM_REG_PC, &pc);
    uint32_t current = xpsr & 0x1FF;
    if (interrupt == InterruptSvc) {
        // Stack the basic frame (8-byte aligned, bit 9 of the stacked xPSR
        // telling that a pad word was added) and enter the handler.
        static const int stacked[] = {0, 1, 2, 3, 12, 14};
        uint32_t frame[8];
        for (int i = 0; i < 6; ++i)
            frame[i] = GetReg(stacked[i]);
        frame[6] = pc & ~1u;
        frame[7] = xpsr;
        uint32_t at = (sp - 32) & ~7u;
        if (at != sp - 32)
            frame[7] |= 1u << 9;
        uint32_t handler = 0;
        if (uc_mem_write(uc_, at, frame, sizeof frame) != UC_ERR_OK ||
            uc_mem_read(uc_, vectorTable_ + 4 * SvcException, &handler, 4) != UC_ERR_OK)
            return false;
        uc_reg_write(uc_, UC_ARM_REG_SP, &at);
        uint32_t lr = current ? 0xFFFFFFF1 : 0xFFFFFFF9;
        uc_reg_write(uc_, UC_ARM_REG_LR, &lr);
        ipsr = SvcException;
        uc_reg_write(uc_, UC_ARM_REG_IPSR, &ipsr);
        handler |= 1;
        uc_reg_write(uc_, UC_ARM_REG_PC, &handler);
        Trace.Exception(1, SvcException);
        return true;
    }
    if (interrupt == InterruptExceptionExit && current != 0) {
        uint32_t frame[8];
        if (uc_mem_read(uc_, sp, frame, sizeof frame) != UC_ERR_OK)
            return false;
        static const int stacked[] = {0, 1, 2, 3, 12, 14};
        for (int i = 0; i < 6; ++i)
            SetReg(stacked[i], frame[i]);
        sp += 32 + ((frame[7] & (1u << 9)) ? 4 : 0);
        uc_reg_write(uc_, UC_ARM_REG_SP, &sp);
        uint32_t restored = frame[7] & ~(1u << 9);
        uc_reg_write(uc_, UC_ARM_REG_XPSR, &restored);
        ipsr = restored & 0x1FF;
        uc_reg_write(uc_, UC_ARM_REG_IPSR, &ipsr);
        uint32_t back = frame[6] | 1;
        uc_reg_write(uc_, UC_ARM_REG_PC, &back);
        Trace.Exception(2, current);
        Trace.Exception(3, ipsr);
        return true;
    }
    return false;
}

} // namespace orlo::podsim
