#pragma once
// The ARM driver's own message table: every caption, list entry and message
// of its windows and dialogs in Chinese and in English, by number.
#include "analyser/core/AnalyserState.h"
#include "common/Messages.h"
// The numbers by name (orlo::driver::arm::Msg...), from the fourth field of
// data/vskarm.msg.
#include "catalogues/VskArmMessages.h"

#include <cstdint>
#include <string>

namespace orlo {

// The generated catalogue of data/vskarm.msg (1..2339).
const TMessageCatalogue &VskArmMessages();

} // namespace orlo

namespace orlo::driver::arm {

// The text of a number in the chosen language, or that language's default
// text ("undefined error") when the number has none in it.
inline std::string GetMessageText(uint16_t id, bool chinese) { return VskArmMessages().Text(id, chinese); }

// The analyser and generator windows this library carries ask for the
// analyser program's numbers; where this table holds another text under a
// number, the window's text comes from the number here that says it.
std::string AnalyserWindowText(uint16_t analyserNumber, bool chinese);
// The windows' profile: the analyser program's behaviour for this library,
// with its texts from this table.
THostProfile AnalyserProfile();

} // namespace orlo::driver::arm
