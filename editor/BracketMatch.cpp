/*
 * Finds the bracket that pairs with the one at a 1-based line and column, reading lines through a
 * callback and skipping quoted text and comments. Walk always rescans from the first line, so
 * string and comment state is right by the time it reaches the start position. For an opening
 * bracket, MatchBracket searches forward with a depth stack. For a closing bracket, it replays the
 * text up to the cursor and takes the innermost bracket still open.
 */
#include "editor/BracketMatch.h"

#include <vector>

namespace orlo {

// Returns 0 for any character that is not a bracket.
char PartnerBracket(char c)
{
    switch (c) {
    case '(': return ')';
    case ')': return '(';
    case '[': return ']';
    case ']': return '[';
    case '{': return '}';
    case '}': return '{';
    default: return 0;
    }
}

namespace {

// The deepest nesting of one bracket kind that is followed before the search gives up.
constexpr size_t MaxDepth = 155;

// Walks the characters outside strings and comments from (line, col) on;
// visit returns false to stop.
template <class Visit>
void Walk(const std::function<std::string(int)> &lineText, int lineCount, int line, int col, int commentClass,
          Visit visit)
{
    bool inBlock = false;
    char quote = 0;
    for (int l = 1; l <= lineCount; ++l) {
        const std::string s = lineText(l);
        for (size_t i = 0; i < s.size(); ++i) {
            const char c = s[i];
            const char n = i + 1 < s.size() ? s[i + 1] : 0;
            if (inBlock) {
                if (c == '*' && n == '/') {
                    inBlock = false;
                    ++i;
                }
                continue;
            }
            // A quote runs to the next matching quote character, across lines, with no escape
            // handling.
            if (quote) {
                if (c == quote)
                    quote = 0;
                continue;
            }
            if (c == '"' || c == '\'') {
                quote = c;
                continue;
            }
            if (commentClass <= 1 && c == '/' && n == '/')
                break;
            if (commentClass <= 1 && c == '/' && n == '*') {
                inBlock = true;
                ++i;
                continue;
            }
            if (commentClass == 2 && c == ';')
                break;
            if (l < line || (l == line && int(i) + 1 < col))
                continue;
            if (!visit(l, int(i) + 1, c))
                return;
        }
    }
}

} // namespace

bool MatchBracket(const std::function<std::string(int)> &lineText, int lineCount, int line, int col,
                  int commentClass, TBracketMatch &match)
{
    const std::string here = line >= 1 && line <= lineCount ? lineText(line) : std::string();
    // An out-of-range line or column finds nothing.
    if (col < 1 || col > int(here.size()))
        return false;
    const char b = here[size_t(col - 1)];
    const char p = PartnerBracket(b);
    if (!p)
        return false;
    std::vector<TBracketMatch> stack;
    bool overflow = false;
    if (b == '(' || b == '[' || b == '{') {
        // An unmatched opening bracket reports one past the end of the last line.
        match = {lineCount, lineCount >= 1 ? int(lineText(lineCount).size()) + 1 : 1};
        Walk(lineText, lineCount, line, col, commentClass, [&](int l, int c, char ch) {
            // Only this bracket kind counts, and the start bracket is the first one visited and
            // pushed.
            if (ch == b) {
                if (stack.size() >= MaxDepth) {
                    overflow = true;
                    return false;
                }
                stack.push_back({l, c});
            } else if (ch == p && !stack.empty()) {
                stack.pop_back();
                if (stack.empty()) {
                    match = {l, c};
                    return false;
                }
            }
            return true;
        });
        // Returns true even when no partner was found; it returns false only when nesting passes
        // MaxDepth.
        return !overflow;
    }
    // The closing-bracket replay keeps the opening brackets still open at the cursor; the
    // innermost one is the partner, and with none the result stays at 1,1.
    match = {1, 1};
    Walk(lineText, lineCount, 1, 1, commentClass, [&](int l, int c, char ch) {
        if (l == line && c == col) {
            if (!stack.empty())
                match = stack.back();
            return false;
        }
        if (ch == p) {
            if (stack.size() >= MaxDepth) {
                overflow = true;
                return false;
            }
            stack.push_back({l, c});
        } else if (ch == b && !stack.empty()) {
            stack.pop_back();
        }
        return true;
    });
    return !overflow;
}

} // namespace orlo
