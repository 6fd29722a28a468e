#pragma once
// Text files read line by line: lines end at LF, CR LF or a lone CR at the end
// of the text; line numbers count from 1.
#include <string_view>
#include <vector>

namespace orlo {

// The lines of a text, without their line ends. A final line end does not
// start another line.
std::vector<std::string_view> SplitLines(std::string_view text);

} // namespace orlo
