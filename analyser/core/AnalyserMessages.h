#pragma once
// The analyser program's own message catalogue and the host variants of it.
#include "analyser/core/AnalyserState.h"
#include "common/Messages.h"
// The numbers by name (AnalyserMsg...), from the fourth field of data/analyser.msg.
#include "catalogues/AnalyserMessages.h"

#include <string>

namespace orlo {

// The generated catalogue of data/analyser.msg.
const TMessageCatalogue &AnalyserMessages();

// The text of a number for the host: Tessio's table; VSK_51 lacks 135 and
// 1699 and adds the update-check texts 2120..2123.
std::string AnalyserMessageText(const THostProfile &profile, uint16_t number, bool chinese);

} // namespace orlo
