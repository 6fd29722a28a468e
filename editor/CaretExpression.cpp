/*
 * Cuts from a source line the expression whose end is the identifier at or just before the caret.
 * It first walks right to the identifier's end, then walks left across member access, "->" and
 * balanced brackets until it reaches an operator, a separator or an unmatched opening bracket, and
 * finally trims leading blanks.
 */
#include "editor/CaretExpression.h"

#include <cctype>

namespace orlo {

namespace {

bool IsIdent(char c)
{
    // Letters are compared uppercased, so case does not matter. Identifier characters are letters,
    // digits, '$', '?' and '_'.
    const char u = char(std::toupper(static_cast<unsigned char>(c)));
    return u == '$' || u == '?' || u == '_' || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z');
}

} // namespace

std::string CaretExpression(const std::string &lineIn, int column)
{
    const std::string line = lineIn.size() > 255 ? lineIn.substr(0, 255) : lineIn;
    const int len = int(line.size());
    if (len == 0)
        return {};
    // End: past the identifier under or after the caret (1-based n: the last
    // character kept).
    int n = std::max(1, column);
    while (n <= len && IsIdent(line[size_t(n - 1)]))
        ++n;
    // When the scan stops on a non-identifier, n steps back so the last kept character ends the
    // word. In "x = a.b[i+1]" at column 7, n stops on '[' (8) and becomes 7.
    if (n > len)
        n = len;
    else if (!IsIdent(line[size_t(n - 1)]))
        --n;
    // Start: leftwards over brackets, members and "->".
    int i = n; // 1-based index of the character examined
    int bracket = 0, paren = 0;
    int start = 1;
    while (i > 0) {
        char c = line[size_t(i - 1)];
        // "->" is skipped as a pair, so neither of its characters is taken as an operator.
        if (c == '>' && i > 1 && line[size_t(i - 2)] == '-') {
            i -= 2;
            if (i <= 0)
                break;
            c = line[size_t(i - 1)];
            (void)c;
            continue;
        }
        if (c == ']') {
            ++bracket;
        } else if (c == ')') {
            ++paren;
        } else if (c == '(') {
            // An opening bracket with no counted closing one ends the expression before it. In
            // "f(a.b" the result is "a.b".
            if (paren > 0)
                --paren;
            else {
                start = i + 1;
                break;
            }
        } else if (c == '[') {
            if (bracket > 0)
                --bracket;
            else {
                start = i + 1;
                break;
            }
        } else if (c == '#' || c == ',' || c == ';') {
            start = i + 1;
            break;
        } else if (bracket == 0 && paren == 0 &&
                   std::string_view("\t !%&*+-/<=>|~").find(c) != std::string_view::npos) {
            start = i + 1;
            break;
        }
        --i;
    }
    while (start <= n && (line[size_t(start - 1)] == ' ' || line[size_t(start - 1)] == '\t'))
        ++start;
    // For example, line " x" at column 1 gives n 0 and start 1, so the result is empty.
    if (n < start)
        return {};
    return line.substr(size_t(start - 1), size_t(n - start + 1));
}

} // namespace orlo
