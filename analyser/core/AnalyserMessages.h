#pragma once
// The analyser program's own message catalogue and the host variants of it.
#include "analyser/core/AnalyserState.h"
#include "common/Messages.h"

#include <string>

namespace orlo {

// The generated catalogue of data/analyser.msg.
const TMessageCatalogue &AnalyserMessages();

// An endless repeat group whose pass produces nothing.
constexpr uint16_t AnalyserMsgEmptyGroup = 1040;
// The dialogs' OK, Cancel and Help buttons.
constexpr uint16_t AnalyserMsgOk = 138;
constexpr uint16_t AnalyserMsgCancel = 139;
constexpr uint16_t AnalyserMsgHelp = 140;
// Generator script errors.
constexpr uint16_t AnalyserMsgQuoteExpected = 306, AnalyserMsgInvalidCharacter = 308, AnalyserMsgError = 324;

// The text of a number for the host: Tessio's table; VSK_51 lacks 135 and
// 1699 and adds the update-check texts 2120..2123.
std::string AnalyserMessageText(const THostProfile &profile, uint16_t number, bool chinese);

} // namespace orlo
