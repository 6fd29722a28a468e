#pragma once
// The line ends a save writes: every line the user left as the file had it
// keeps its own line end, so that a save changes only the lines typed on.
#include <string_view>
#include <vector>

namespace orlo {

// The line end that each line of now is written with. base holds the
// file's lines as last loaded or saved and baseEnds their line ends (""
// for a last line without one). A line of now that is still there as it
// was in the file keeps its line end; changed and added lines take the end
// of the line they replace (the last of those replaced, for more lines than
// they replace), and lines added where none was replaced take fallback.
std::vector<std::string_view> LineEndsFor(const std::vector<std::string_view> &base,
                                          const std::vector<std::string_view> &baseEnds,
                                          const std::vector<std::string_view> &now, std::string_view fallback);

} // namespace orlo
