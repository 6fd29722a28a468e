#pragma once
// The loader's error raiser: stops the load with a message number. The entry
// point (LoadDebugInfo) catches it and reports "Error<n>: <text>".
#include <cstdint>
#include <string>

namespace orlo {

[[noreturn]] void RaiseLoadError(uint16_t Number);
// "Error" (message 324), the number, ": " and the text of the message.
std::string LoadErrorText(uint16_t Number, bool Chinese);

} // namespace orlo
