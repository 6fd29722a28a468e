#pragma once
// The texts of the tracer window and its dialogs, by message number, in
// English or Chinese.
#include <cstdint>
#include <string>

namespace orlo {

std::string TracerText(uint16_t number, bool chinese);

} // namespace orlo
