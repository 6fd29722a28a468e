#pragma once
// The ARM driver's texts of the flash download, the flash breakpoints and
// the flash settings and algorithm dialogs, in English and Chinese.
#include <cstdint>
#include <string>

namespace orlo::driver {

// Empty when the number is not one of them.
std::string FlashMessageText(uint16_t number, bool chinese);

} // namespace orlo::driver
