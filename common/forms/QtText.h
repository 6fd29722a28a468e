#pragma once
// The core libraries' texts (UTF-8 std::string) as Qt strings for the widgets.
#include "common/Messages.h"

#include <QString>

#include <string>

namespace orlo {

inline QString Q(const std::string &s) { return QString::fromStdString(s); }
// A text of the IDE's catalogue, by its number's name.
inline QString QMsg(uint16_t number, bool chinese) { return Q(GetMessageText(number, chinese)); }

} // namespace orlo
