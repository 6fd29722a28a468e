// The exported functions of libVSK_ARM.so: C linkage, by name. Each one hands
// the call to the library's driver; no exception leaves it.
#include "driver51/HostInterface.h"
#include "driverarm/VskArmDriver.h"
#include "driverarm/forms/TracerForms.h"

#include <cstdio>
#include <exception>

using orlo::driver::TDriverFrame;
using orlo::driver::VskArmDriver;

namespace {

template <class F, class R> R Guard(const char *name, R refused, F f)
{
    try {
        return f();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "VSK_ARM: %s failed: %s\n", name, e.what());
    } catch (...) {
        std::fprintf(stderr, "VSK_ARM: %s failed\n", name);
    }
    return refused;
}

// Library start-up: the tracer window is created later, once the host has a
// QApplication and a tracer session starts; here only its hooks are set.
struct TTracerStart {
    TTracerStart() { orlo::driver::InstallTracerForms(VskArmDriver()); }
} tracerStart;

} // namespace

#define ORLO_EXPORT extern "C" __attribute__((visibility("default")))

ORLO_EXPORT uint32_t AG_HistFunc(uint32_t code, int32_t index, int32_t direction)
{
    return Guard("AG_HistFunc", 0u, [&] { return VskArmDriver().AG_HistFunc(code, index, direction); });
}

ORLO_EXPORT uint32_t AG_Serial(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }

ORLO_EXPORT uint32_t AG_GoStep(uint32_t code, uint32_t count, THostSlot *record)
{
    return Guard("AG_GoStep", 0u, [&] { return VskArmDriver().AG_GoStep(code, count, record); });
}

ORLO_EXPORT THostSlot *AG_BreakFunc(uint32_t code, uint32_t, THostSlot *record, THostSlot *node)
{
    return Guard("AG_BreakFunc", static_cast<THostSlot *>(nullptr),
                 [&] { return VskArmDriver().AG_BreakFunc(code, record, node); });
}

ORLO_EXPORT uint32_t AG_BpInfo(uint32_t code, THostSlot *address)
{
    return Guard("AG_BpInfo", 0u, [&] { return VskArmDriver().AG_BpInfo(code, address); });
}

ORLO_EXPORT uint32_t AG_MemAtt(uint32_t code, uint32_t bits, THostSlot *record)
{
    return Guard("AG_MemAtt", 1u, [&] { return VskArmDriver().AG_MemAtt(code, bits, record); });
}

ORLO_EXPORT uint32_t AG_RegAcc(uint32_t code, uint32_t index, void *value)
{
    return Guard("AG_RegAcc", 1u, [&] { return VskArmDriver().AG_RegAcc(code, index, value); });
}

ORLO_EXPORT uint32_t AG_AllReg(uint32_t code, void *pointer)
{
    return Guard("AG_AllReg", 1u, [&] { return VskArmDriver().AG_AllReg(code, pointer); });
}

ORLO_EXPORT uint32_t AG_MemAcc(uint32_t code, uint8_t *buffer, THostSlot *record, uint32_t count)
{
    return Guard("AG_MemAcc", 1u, [&] { return VskArmDriver().AG_MemAcc(code, buffer, record, count); });
}

ORLO_EXPORT uint32_t AG_Init(uint32_t code, void *argument)
{
    return Guard("AG_Init", 1u, [&] { return VskArmDriver().AG_Init(code & 0xFFFF, argument); });
}

ORLO_EXPORT uint32_t EnumUvARM7(uint8_t *record, uint32_t code)
{
    return Guard("EnumUvARM7", 0u, [&] { return VskArmDriver().EnumUvARM7(record, code); });
}

ORLO_EXPORT uint32_t DllUv3Cap(uint32_t code, THostSlot *record)
{
    return Guard("DllUv3Cap", 0u, [&] { return VskArmDriver().DllUv3Cap(code, record); });
}

ORLO_EXPORT void OrloDriverSetMessageSink(TDriverMessageSink sink, void *ctx)
{
    TDriverFrame::SetMessageSink(sink, ctx);
}
