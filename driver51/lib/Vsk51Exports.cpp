// The exported functions of libVSK_51.so.
#include "driver51/Vsk51Driver.h"
#include "driver51/forms/DriverForms.h"

namespace {

orlo::driver::TVsk51Driver &ExportedDriver() { return orlo::driver::Vsk51Driver(); }
const char *const ExportedLibrary = "VSK_51";

// Library start-up: the forms are created later, once the host has a
// QApplication; here only the hooks that will create them are installed.
struct TLibraryStart {
    TLibraryStart() { orlo::driver::InstallDriverForms(); }
} libraryStart;

} // namespace

#include "driver51/lib/DriverExports.h"

ORLO_EXPORT uint32_t EnumUv351(uint8_t *record, uint32_t code)
{
    return ExportCall("EnumUv351", 0u, [&] { return ExportedDriver().EnumUv351(record, code); });
}
