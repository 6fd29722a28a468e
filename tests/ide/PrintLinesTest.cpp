// The lines of the Print command: TABs expanded, the 1024-character buffer,
// and a selection's blanks before its start and cut at its end.
#include "ide/PrintLines.h"

#include <gtest/gtest.h>

namespace orlo {
namespace {

TEST(PrintLines, TabsExpandToTheNextStop)
{
    struct Case { const char *in; int tab; const char *out; } cases[] = {
        {"x\tEND", 8, "x       END"},
        {"xxxxxx\tEND", 8, "xxxxxx  END"},
        {"xxxxxxxx\tE", 8, "xxxxxxxx        E"},
        {"\t\tA", 4, "        A"},
        {"a\tb", 1, "a b"},
        {"", 8, ""},
        {"中\tX", 4, "中   X"}, // a character is one column
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExpandPrintLine(c.in, c.tab), c.out) << c.in;
    // The buffer keeps 1023 characters.
    EXPECT_EQ(ExpandPrintLine(std::string(2000, 'a'), 8).size(), PrintLineBuffer - 1);
    EXPECT_EQ(ExpandPrintLine(std::string(1020, 'a') + "\tb", 8), std::string(1020, 'a') + "   ");
}

TEST(PrintLines, AllLinesOrTheSelection)
{
    const std::vector<std::string> lines = {"0123456789", "\tabcdef", "ABCDEFGHIJ", "last"};
    EXPECT_EQ(PrintedLines(lines, std::nullopt, 8),
              (std::vector<std::string>{"0123456789", "        abcdef", "ABCDEFGHIJ", "last"}));
    struct Case { TPrintSelection sel; std::vector<std::string> out; } cases[] = {
        // Column 5 of line 1 to column 7 of line 3.
        {{1, 5, 3, 7}, {"    456789", "        abcdef", "ABCDEF"}},
        // Within one line.
        {{1, 3, 1, 6}, {"  234"}},
        // A TAB before the start: blanks up to the selected text.
        {{2, 2, 2, 4}, {"        ab"}},
        // The end at column 1 of a line: that line prints empty.
        {{3, 1, 4, 1}, {"ABCDEFGHIJ", ""}},
        // Lines past the end are not printed.
        {{4, 2, 9, 3}, {" ast"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PrintedLines(lines, c.sel, 8), c.out) << c.sel.StartLine << "," << c.sel.StartColumn;
}

} // namespace
} // namespace orlo
