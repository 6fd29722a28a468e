#pragma once
// The partner of a bracket in a text, skipping strings and comments: the
// source window's "Goto matching" command.
#include <functional>
#include <string>

namespace orlo {

struct TBracketMatch {
    int Line = 1, Col = 1; // the partner's position (1-based)
};

// The partner bracket character of one of ( ) [ ] { }, or 0.
char PartnerBracket(char c);
// commentClass as the editor's syntax kinds: 0 and 1 (PL/M, C) skip "//" to
// the line end and "/*" to "*/", 2 (assembler) ";" to the line end, others
// have no comments. An opening bracket without a partner gives the end of
// the text; a closing one gives the last unmatched opening bracket before
// it, or line 1, column 1. Nesting deeper than 155 brackets gives no match
// (nullopt-like: false).
bool MatchBracket(const std::function<std::string(int)> &lineText, int lineCount, int line, int col,
                  int commentClass, TBracketMatch &match);

} // namespace orlo
