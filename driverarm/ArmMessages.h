#pragma once
// The ARM driver's own message table: every caption, list entry and message
// of its windows and dialogs in Chinese and in English, by number.
#include "common/Messages.h"

#include <cstdint>
#include <string>

namespace orlo {

// The generated catalogue of data/vskarm.msg (1..2123).
const TMessageCatalogue &VskArmMessages();

} // namespace orlo

namespace orlo::driver::arm {

// The text of a number in the chosen language, or that language's default
// text ("undefined error") when the number has none in it.
inline std::string GetMessageText(uint16_t id, bool chinese) { return VskArmMessages().Text(id, chinese); }

} // namespace orlo::driver::arm
