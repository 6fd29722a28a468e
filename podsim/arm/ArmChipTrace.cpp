// The simulated Cortex-M target's trace side: the data trace hook and the
// pod's trace commands (the ITM and DWT registers are on the private
// peripheral bus with the system control space).
#include "common/Bytes.h"
#include "podproto/PodProtocol.h"
#include "podsim/arm/ArmChip.h"

#include <unicorn/unicorn.h>

namespace orlo::podsim {

void TArmChip::DataHook(uc_struct *, int type, uint64_t address, int size, int64_t value, void *self)
{
    auto *c = static_cast<TArmChip *>(self);
    const bool dwtOn = c->sys_.Demcr & TArmSystem::DemcrTrcena;
    if (c->Trace.DataAccess(type == UC_MEM_WRITE, uint32_t(address), uint32_t(value), unsigned(size), dwtOn))
        c->watchpointHit_ = true;
}

void TArmChip::UpdateDataTraceHook()
{
    bool on = Trace.DataTraceOn() || Trace.DataComparatorsOn();
    if (on && !dataHook_) {
        uc_hook h = 0;
        // Loads and stores outside the system region.
        if (uc_hook_add(uc_, &h, UC_HOOK_MEM_WRITE | UC_HOOK_MEM_READ_AFTER, reinterpret_cast<void *>(&DataHook),
                        this, 0, 0xDFFFFFFF) == UC_ERR_OK)
            dataHook_ = h;
    } else if (!on && dataHook_) {
        uc_hook_del(uc_, dataHook_);
        dataHook_ = 0;
    } else {
        return;
    }
    // Code translated before reaches memory without the hook: it is
    // dropped. When the program's own store to a comparator changed the
    // hook, the emulator stops after that store and the code is dropped
    // before it goes on (not under the code that runs).
    if (emulating_) {
        translationStale_ = true;
        uc_emu_stop(uc_);
    } else {
        DropTranslatedCode();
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

} // namespace orlo::podsim
