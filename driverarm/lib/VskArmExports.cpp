// The exported functions of libVSK_ARM.so.
#include "driverarm/VskArmDriver.h"
#include "driverarm/forms/SetOptForms.h"
#include "driverarm/forms/TracerForms.h"

namespace {

orlo::driver::TVskArmDriver &ExportedDriver() { return orlo::driver::VskArmDriver(); }
const char *const ExportedLibrary = "VSK_ARM";

// Library start-up: the settings dialog and the message boxes.
struct TSetOptStart {
    TSetOptStart() { orlo::driver::InstallSetOptForms(ExportedDriver()); }
} setOptStart;

// Library start-up: the tracer window is created later, once the host has a
// QApplication and a tracer session starts; here only its hooks are set.
struct TTracerStart {
    TTracerStart() { orlo::driver::InstallTracerForms(ExportedDriver()); }
} tracerStart;

} // namespace

#include "driver51/lib/DriverExports.h"

ORLO_EXPORT uint32_t EnumUvARM7(uint8_t *record, uint32_t code)
{
    return ExportCall("EnumUvARM7", 0u, [&] { return ExportedDriver().EnumUvARM7(record, code); });
}
