#pragma once
// The exported functions both driver libraries have, with C linkage and by
// name: each hands the call to the library's driver, and no exception
// leaves it (the call's refusal value is returned instead, and a line goes
// to stderr). A library's export unit includes this once, after declaring
//
//   namespace { DRIVER &ExportedDriver(); const char *const ExportedLibrary = "NAME"; }
//
// and defines its enumerator (EnumUv351, EnumUvARM7) itself.
#include "driver51/DriverFrame.h"
#include "driver51/HostInterface.h"

#include <cstdio>
#include <exception>

#define ORLO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

template <class F, class R> R ExportCall(const char *name, R refused, F f)
{
    try {
        return f();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s failed: %s\n", ExportedLibrary, name, e.what());
    } catch (...) {
        std::fprintf(stderr, "%s: %s failed\n", ExportedLibrary, name);
    }
    return refused;
}

} // namespace

ORLO_EXPORT uint32_t AG_HistFunc(uint32_t code, int32_t index, int32_t direction)
{
    return ExportCall("AG_HistFunc", 0u, [&] { return ExportedDriver().AG_HistFunc(code, index, direction); });
}

ORLO_EXPORT uint32_t AG_Serial(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }

ORLO_EXPORT uint32_t AG_GoStep(uint32_t code, uint32_t count, THostSlot *record)
{
    return ExportCall("AG_GoStep", 0u, [&] { return ExportedDriver().AG_GoStep(code, count, record); });
}

ORLO_EXPORT THostSlot *AG_BreakFunc(uint32_t code, uint32_t, THostSlot *record, THostSlot *node)
{
    return ExportCall("AG_BreakFunc", static_cast<THostSlot *>(nullptr),
                      [&] { return ExportedDriver().AG_BreakFunc(code, record, node); });
}

ORLO_EXPORT uint32_t AG_BpInfo(uint32_t code, THostSlot *address)
{
    return ExportCall("AG_BpInfo", 0u, [&] { return ExportedDriver().AG_BpInfo(code, address); });
}

ORLO_EXPORT uint32_t AG_MemAtt(uint32_t code, uint32_t bits, THostSlot *record)
{
    const uint32_t result = ExportCall("AG_MemAtt", 1u, [&] { return ExportedDriver().AG_MemAtt(code, bits, record); });
    // A failed attribute-pointer call (a refusal, or an exception caught
    // above) leaves a null pointer, never what the host put in the slot.
    if (result != 0 && code == 2 && record)
        record[rrAddress] = 0;
    return result;
}

ORLO_EXPORT uint32_t AG_RegAcc(uint32_t code, uint32_t index, void *value)
{
    return ExportCall("AG_RegAcc", 1u, [&] { return ExportedDriver().AG_RegAcc(code, index, value); });
}

ORLO_EXPORT uint32_t AG_AllReg(uint32_t code, void *pointer)
{
    return ExportCall("AG_AllReg", 1u, [&] { return ExportedDriver().AG_AllReg(code, pointer); });
}

ORLO_EXPORT uint32_t AG_MemAcc(uint32_t code, uint8_t *buffer, THostSlot *record, uint32_t count)
{
    return ExportCall("AG_MemAcc", 1u, [&] { return ExportedDriver().AG_MemAcc(code, buffer, record, count); });
}

ORLO_EXPORT uint32_t AG_Init(uint32_t code, void *argument)
{
    return ExportCall("AG_Init", 1u, [&] { return ExportedDriver().AG_Init(code & 0xFFFF, argument); });
}

ORLO_EXPORT uint32_t DllUv3Cap(uint32_t code, THostSlot *record)
{
    return ExportCall("DllUv3Cap", 0u, [&] { return ExportedDriver().DllUv3Cap(code, record); });
}

ORLO_EXPORT void OrloDriverSetMessageSink(TDriverMessageSink sink, void *ctx)
{
    orlo::driver::TDriverFrame::SetMessageSink(sink, ctx);
}

ORLO_EXPORT void OrloDriverSetMessageObserver(TDriverMessageObserver observer, void *ctx)
{
    orlo::driver::TDriverFrame::SetMessageObserver(observer, ctx);
}
