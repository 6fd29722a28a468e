#pragma once
// The lines the Print command sends to the printer: each source line with
// its TABs expanded into a buffer of 1024 characters (1023 and the end
// mark), all of them or the selected ones. On the selection's first line
// the characters before its start column become blanks, on its last line
// the text ends where the selection ends.
#include <optional>
#include <string>
#include <vector>

namespace orlo {

inline constexpr size_t PrintLineBuffer = 1024;

// A selection: 1-based lines, 1-based columns in the line as stored (a TAB
// is one column); the end column is the first one not selected.
struct TPrintSelection {
    int StartLine = 1, StartColumn = 1;
    int EndLine = 1, EndColumn = 1;
};

// Expands the TABs of a UTF-8 line to the next multiple of tabSize columns
// and cuts the result to PrintLineBuffer - 1 characters.
std::string ExpandPrintLine(const std::string &line, int tabSize);

std::vector<std::string> PrintedLines(const std::vector<std::string> &lines,
                                      const std::optional<TPrintSelection> &selection, int tabSize);

} // namespace orlo
