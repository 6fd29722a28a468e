// Splitting text files into lines.
#include "common/TextLines.h"

#include <gtest/gtest.h>

namespace orlo {
namespace {

TEST(TextLines, LineEnds)
{
    using V = std::vector<std::string_view>;
    const std::pair<const char *, V> cases[] = {
        {"", V{}},
        {"a", V{"a"}},
        {"a\n", V{"a"}},
        {"a\r\nb\r\n", V{"a", "b"}},
        {"a\n\nb", V{"a", "", "b"}},
        {"a\rb\n", V{"a\rb"}}, // a CR inside a line stays
        {"\r\n", V{""}},
    };
    for (const auto &[text, lines] : cases)
        EXPECT_EQ(SplitLines(text), lines) << text;
}

} // namespace
} // namespace orlo
