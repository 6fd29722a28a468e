#pragma once
// Which lines of one version of a text are the same lines in another: the
// lines both versions keep, in order (a line diff). Breakpoints and
// bookmarks are carried through a change of their file with it.
#include <string>
#include <vector>

namespace orlo {

// For every line of from (index 0 = line 1) the 1-based line of to that is
// the same line, or 0 when the line is not in to (deleted, or changed).
// Lines compare without their blanks and tabs. The matched lines keep their
// order; lines that occur once in each text anchor the match, and
// stretches between anchors are matched line by line.
std::vector<int> MatchLines(const std::vector<std::string> &from, const std::vector<std::string> &to);

} // namespace orlo
