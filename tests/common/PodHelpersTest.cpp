/*
 * Tests the pod helpers: hex text for bytes, words and dwords, the leap-year rule, seconds counted
 * from the start of 2000 with month checks, and the word scrambler with its inverse. The scrambler
 * tests check which 4-byte words a byte range touches and that unscrambling restores the buffer.
 * They also check that the output depends on the position within the range and on both keys, and
 * that a range past the buffer is refused with nothing changed.
 */
#include "common/Helpers.h"
#include "common/PodHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <vector>

using namespace orlo;

TEST(PodHelpers, HexDigits)
{
    EXPECT_EQ(HexByte(0x00), "00");
    EXPECT_EQ(HexByte(0x0F), "0F");
    EXPECT_EQ(HexByte(0xA0), "A0");
    EXPECT_EQ(HexByte(0xFF), "FF");
    EXPECT_EQ(HexWord(0x00AB), "00AB");
    EXPECT_EQ(HexWord(0xBEEF), "BEEF");
    EXPECT_EQ(HexDWord(0x0001ABCD), "0001ABCD");
    EXPECT_EQ(HexDWord(0), "00000000");
    EXPECT_EQ(HexDWord(0xFEDCBA98), "FEDCBA98");
}

TEST(PodHelpers, LeapYears)
{
    struct Case {
        int year;
        bool leap;
    };
    // 1900 and 2100 are divisible by 100 but not by 400, so they are not leap years; 2000 and 2400
    // are.
    const Case cases[] = {{2000, true}, {2024, true}, {1900, false}, {2023, false},
                          {2100, false}, {2400, true}, {1996, true}, {2001, false}};
    for (const Case &c : cases)
        EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
}

TEST(PodHelpers, SecondsFrom2000)
{
    struct Case {
        TLocalDateTime t;
        uint32_t seconds;
    };
    // Worked check for 2024-02-29 12:30:15: 2000 to 2023 is 24 years with 6 leap years, giving
    // 8766 days, plus 31 + 28 days in 2024, for 8825 days. That is 762480000 s, plus 45015 s for
    // 12:30:15.
    const Case cases[] = {
        {{2000, 1, 1, 0, 0, 0}, 0},
        {{2002, 1, 1, 0, 0, 0}, 63158400},  // 2000 is a leap year, 2001 is not
        {{2000, 3, 1, 0, 0, 0}, 5184000},   // January and a 29-day February
        {{2001, 3, 1, 0, 0, 0}, 31622400 + 59 * 86400},
        {{2000, 1, 1, 23, 59, 59}, 86399},
        {{2000, 12, 31, 0, 0, 0}, 365 * 86400},    // the last day of a 366-day year
        {{2024, 2, 29, 12, 30, 15}, 762525015},
        {{1999, 6, 1, 0, 0, 0}, 151 * 86400}, // before 2000: only the current year's part
    };
    for (const Case &c : cases)
        EXPECT_EQ(SecondsFrom2000(c.t), c.seconds) << c.t.Year << '-' << c.t.Month << '-' << c.t.Day;
    EXPECT_THROW(SecondsFrom2000(TLocalDateTime{2020, 0, 1, 0, 0, 0}), std::out_of_range);
    EXPECT_THROW(SecondsFrom2000(TLocalDateTime{2020, 13, 1, 0, 0, 0}), std::out_of_range);
}

namespace {

// Bytes count up from 1 and wrap past 255, so byte 64 holds 65.
std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> b(n);
    std::iota(b.begin(), b.end(), uint8_t(1));
    return b;
}

} // namespace

TEST(PodHelpers, ScrambleRangeAndInverse)
{
    struct Case {
        uint32_t end, start;
        size_t firstWord, words;
    };
    // With start 19 the first word is 4 (byte 16), and 12 words are expected, so bytes 64 and 65
    // below end 66 stay as they were.
    const Case cases[] = {
        {1024, 0, 0, 256}, // a whole block
        {64, 16, 4, 12},
        {66, 19, 4, 12},   // offsets inside a word: the start rounds down, the count by words
        {32, 32, 0, 0},    // empty
        {16, 32, 0, 0},    // end before start: nothing
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> original = Pattern(1024);
        std::vector<uint8_t> b = original;
        ASSERT_TRUE(ScrambleWords(b, PodScrambleKey1, PodScrambleKey2, c.end, c.start)) << c.end << ' ' << c.start;
        for (size_t w = 0; w < 256; ++w) {
            // A word must differ from the original exactly when it lies in the expected range, so
            // both skipped and unscrambled words are caught.
            bool inRange = w >= c.firstWord && w < c.firstWord + c.words;
            bool same = std::equal(b.begin() + 4 * w, b.begin() + 4 * w + 4, original.begin() + 4 * w);
            EXPECT_EQ(same, !inRange) << "word " << w << " of " << c.end << ' ' << c.start;
        }
        ASSERT_TRUE(UnscrambleWords(b, PodScrambleKey1, PodScrambleKey2, c.end, c.start));
        EXPECT_EQ(b, original);
    }
}

TEST(PodHelpers, ScrambleDependsOnPositionAndKeys)
{
    // Four equal words come out as four different words.
    std::vector<uint8_t> b(16, 0x55);
    ASSERT_TRUE(ScrambleWords(b, PodScrambleKey1, PodScrambleKey2, 16, 0));
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            EXPECT_FALSE(std::equal(b.begin() + 4 * i, b.begin() + 4 * i + 4, b.begin() + 4 * j)) << i << ' ' << j;
    // The treatment follows the position in the range, not in the buffer.
    std::vector<uint8_t> a(32, 0x55), c(32, 0x55);
    // a is scrambled from byte 0 and c from byte 16, so c's second half must equal a's first half.
    ScrambleWords(a, PodScrambleKey1, PodScrambleKey2, 16, 0);
    ScrambleWords(c, PodScrambleKey1, PodScrambleKey2, 32, 16);
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 16, c.begin() + 16));
    // Other keys give another result.
    std::vector<uint8_t> d(16, 0x55);
    ScrambleWords(d, PodScrambleKey1 ^ 1, PodScrambleKey2, 16, 0);
    EXPECT_NE(d, b);
}

TEST(PodHelpers, ScrambleRefusesARangeBeyondTheBuffer)
{
    std::vector<uint8_t> original = Pattern(64);
    std::vector<uint8_t> b = original;
    EXPECT_FALSE(ScrambleWords(b, PodScrambleKey1, PodScrambleKey2, 68, 0));
    EXPECT_FALSE(ScrambleWords(b, PodScrambleKey1, PodScrambleKey2, 200, 100));
    EXPECT_FALSE(ScrambleWords(b, PodScrambleKey1, PodScrambleKey2, 0xFFFFFFFF, 0));
    EXPECT_FALSE(UnscrambleWords(b, PodScrambleKey1, PodScrambleKey2, 68, 4));
    // None of the refused calls may have changed the buffer.
    EXPECT_EQ(b, original);
    // 66 bytes hold 16 whole words and two spare bytes, which keep their pattern values 65 and 66.
    std::vector<uint8_t> odd = Pattern(66); // a partial last word is never touched
    EXPECT_TRUE(ScrambleWords(odd, PodScrambleKey1, PodScrambleKey2, 66, 0));
    EXPECT_EQ(odd[64], 65);
    EXPECT_EQ(odd[65], 66);
}
