/*
 * Turns source lines into printable text. Characters splits a line into UTF-8 sequences.
 * ExpandedColumns turns those into one string per printed column, expanding TABs, capping the
 * result at PrintLineBuffer - 1 columns and reporting where a chosen stored character lands.
 * PrintedLines uses it to blank what lies before a selection's start and to stop at its end.
 */
#include "ide/PrintLines.h"

#include "common/TextCodec.h"

#include <algorithm>

namespace orlo {

namespace {
// Splits a UTF-8 text into characters (a broken sequence byte by byte).
std::vector<std::string> Characters(const std::string &s)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size();) {
        const size_t n = Utf8SequenceLength(s, i);
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

// The expanded characters of a line, each the text of one column.
std::vector<std::string> ExpandedColumns(const std::vector<std::string> &chars, int tabSize, size_t from, size_t to,
                                         size_t &columnOfFrom)
{
    std::vector<std::string> out;
    // A tabSize below 1 is taken as 1, so the division below never sees zero.
    const size_t tab = size_t(std::max(tabSize, 1));
    columnOfFrom = 0;
    for (size_t i = 0; i < chars.size() && i < to; ++i) {
        if (i == from)
            columnOfFrom = out.size();
        if (chars[i] == "\t") {
            // Pads to the next tab stop: with tab 4 and 6 columns so far, next = (6/4+1)*4 = 8, so
            // two blanks.
            const size_t next = (out.size() / tab + 1) * tab;
            while (out.size() < next)
                out.push_back(" ");
        } else {
            out.push_back(chars[i]);
        }
        // A TAB may push past the limit before this check; the resize below trims the excess.
        if (out.size() >= PrintLineBuffer - 1)
            break;
    }
    // A start at or beyond the last character walked maps to the end of the expanded text.
    if (from >= std::min(chars.size(), to))
        columnOfFrom = out.size();
    out.resize(std::min(out.size(), PrintLineBuffer - 1));
    return out;
}

std::string Join(const std::vector<std::string> &cols)
{
    std::string s;
    for (const auto &c : cols)
        s += c;
    return s;
}
} // namespace

std::string ExpandPrintLine(const std::string &line, int tabSize)
{
    size_t unused = 0;
    // npos as the end takes the whole line.
    return Join(ExpandedColumns(Characters(line), tabSize, 0, std::string::npos, unused));
}

std::vector<std::string> PrintedLines(const std::vector<std::string> &lines,
                                      const std::optional<TPrintSelection> &selection, int tabSize)
{
    std::vector<std::string> out;
    if (!selection) {
        for (const auto &l : lines)
            out.push_back(ExpandPrintLine(l, tabSize));
        return out;
    }
    const TPrintSelection &s = *selection;
    // Lines outside 1..lines.size() are dropped, and a start line after the end line prints
    // nothing.
    const int first = std::max(s.StartLine, 1);
    const int last = std::min(s.EndLine, int(lines.size()));
    for (int n = first; n <= last; ++n) {
        const std::vector<std::string> chars = Characters(lines[size_t(n - 1)]);
        // The end of the selection, in stored characters.
        const size_t to = n == s.EndLine ? size_t(std::max(s.EndColumn - 1, 0)) : chars.size();
        const size_t from = n == s.StartLine ? size_t(std::max(s.StartColumn - 1, 0)) : 0;
        size_t startColumn = 0;
        std::vector<std::string> cols = ExpandedColumns(chars, tabSize, from, to, startColumn);
        // Each column before the start becomes one blank, so the selection keeps its printed
        // position. For example, "\tab" with tab 4 and StartColumn 2 gives four blanks, then "ab".
        for (size_t c = 0; c < startColumn && c < cols.size(); ++c)
            cols[c].assign(1, ' ');
        out.push_back(Join(cols));
    }
    return out;
}

} // namespace orlo
