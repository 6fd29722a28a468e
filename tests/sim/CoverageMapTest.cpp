// Queries of the coverage and profile map.
#include "sim51/CoverageMap.h"

#include <gtest/gtest.h>

namespace {

using orlo::TCoverageMap;

TEST(CoverageMap, QueriesFollowTheSwitches)
{
    TCoverageMap c;
    c.CoverageMarks[0x100] = 0x81;
    c.CoverageMarks[0x200] = 0x80;
    // All switches off: only AnyCodeExecuted looks at the marks.
    EXPECT_FALSE(c.IsCodeExecuted(0x100));
    EXPECT_FALSE(c.IsCodeCovered(0x100, true));
    EXPECT_FALSE(c.IsDataAccessed(0x100));
    EXPECT_TRUE(c.AnyCodeExecuted(0x0FF, 0x100));
    EXPECT_FALSE(c.AnyCodeExecuted(0x101, 0x1FF));
    EXPECT_FALSE(c.AnyCodeExecuted(0x100, 0x0FF)); // From above To
    EXPECT_FALSE(c.AnyCodeExecuted(0x200, 0x200)); // covered but not executed

    c.CodeCoverage = 1;
    EXPECT_TRUE(c.IsCodeExecuted(0x100));
    EXPECT_FALSE(c.IsCodeExecuted(0x200));
    EXPECT_FALSE(c.IsCodeCovered(0x200, true)); // simulator: executed
    EXPECT_TRUE(c.IsCodeCovered(0x200, false)); // pod: covered
    EXPECT_FALSE(c.IsDataAccessed(0x100));
    c.DataCoverage = 1;
    EXPECT_TRUE(c.IsDataAccessed(0x100));
    EXPECT_FALSE(c.IsCodeExecuted(0x10001)); // beyond the map

    c.ClearCoverage();
    EXPECT_FALSE(c.AnyCodeExecuted(0, 0x10000));
}

} // namespace
