#include "driverarm/trace/TracerTexts.h"

#include "driverarm/ArmMessages.h"

namespace orlo {

// The library has one table: the tracer's numbers are looked up in it.
std::string TracerText(uint16_t number, bool chinese) { return driver::arm::GetMessageText(number, chinese); }

} // namespace orlo
