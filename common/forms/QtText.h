#pragma once
// The core libraries' texts (UTF-8 std::string) as Qt strings for the widgets.
#include <QString>

#include <string>

namespace orlo {

inline QString Q(const std::string &s) { return QString::fromStdString(s); }

} // namespace orlo
