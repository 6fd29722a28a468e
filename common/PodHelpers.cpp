/*
 * Counts local date-time seconds from the start of 2000, and scrambles a range of 32-bit
 * little-endian words of a buffer with two keys, reversibly. SecondsFrom2000 adds whole years,
 * then whole months of the given year, then the rest. The form with no argument reads the local
 * clock. ScrambleWords and UnscrambleWords walk the same word range through ForEachWord. Each word
 * gets the treatment chosen by its index within the range, modulo 4. UnscrambleWord undoes
 * ScrambleWord case by case, so the same keys and offsets restore the buffer.
 */
#include "common/PodHelpers.h"

#include "common/Bytes.h"
#include "common/Helpers.h"

#include <bit>
#include <ctime>
#include <stdexcept>

namespace orlo {

// A year is leap when divisible by 4 but not by 100, or when divisible by 400: 1900 is not leap
// and 2000 is.
bool IsLeapYear(int Year) { return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0; }

uint32_t SecondsFrom2000(const TLocalDateTime &Now)
{
    if (Now.Month < 1 || Now.Month > 12)
        throw std::out_of_range("month outside 1-12");
    static constexpr int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int64_t s = 0;
    for (int y = 2000; y < Now.Year; ++y)
        s += IsLeapYear(y) ? 31622400 : 31536000;
    // February of a leap year counts 29 days. For example, 2001-03-01 00:00:00 is 31622400 (leap
    // 2000) + 2678400 (January) + 2419200 (February) = 36720000.
    for (int m = 1; m < Now.Month; ++m)
        s += int64_t(m == 2 && IsLeapYear(Now.Year) ? 29 : monthDays[m - 1]) * 86400;
    s += int64_t(Now.Day - 1) * 86400 + int64_t(Now.Hour) * 3600 + int64_t(Now.Minute) * 60 + Now.Second;
    return static_cast<uint32_t>(s);
}

uint32_t SecondsFrom2000()
{
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return SecondsFrom2000({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec});
}

namespace {


// Each of the four treatments is a bijection on 32-bit words.
uint32_t ScrambleWord(uint32_t w, unsigned position, uint32_t k1, uint32_t k2)
{
    switch (position & 3) {
    case 0:
        return w ^ k1;
    case 1:
        return std::rotl(w, 7) ^ k2;
    case 2:
        return w + (k1 ^ k2);
    default:
        return ~std::rotr(w ^ k2, 13) + k1;
    }
}

uint32_t UnscrambleWord(uint32_t w, unsigned position, uint32_t k1, uint32_t k2)
{
    switch (position & 3) {
    case 0:
        return w ^ k1;
    case 1:
        return std::rotr(w ^ k2, 7);
    case 2:
        return w - (k1 ^ k2);
    default:
        return std::rotl(~(w - k1), 13) ^ k2;
    }
}

template <typename Fn>
bool ForEachWord(std::span<uint8_t> buffer, uint32_t endOffset, uint32_t startOffset, Fn fn)
{
    // Both offsets are rounded down to a multiple of 4. For example, start 6 and end 17 give 4 - 1
    // = 3 words, at bytes 4, 8 and 12.
    int64_t count = int64_t(endOffset / 4) - int64_t(startOffset / 4);
    if (count <= 0)
        return true;
    size_t first = size_t(startOffset / 4) * 4;
    // A range that does not fit the buffer returns false before any word is changed.
    if (first > buffer.size() || size_t(count) > (buffer.size() - first) / 4)
        return false;
    for (size_t i = 0; i < size_t(count); ++i) {
        uint8_t *p = buffer.data() + first + 4 * i;
        // The index given to fn counts from the first word of the range, so unscrambling must use
        // the same start offset as scrambling.
        SetLe32(p, fn(GetLe32(p), unsigned(i)));
    }
    return true;
}

} // namespace

bool ScrambleWords(std::span<uint8_t> Buffer, uint32_t Key1, uint32_t Key2, uint32_t EndOffset, uint32_t StartOffset)
{
    return ForEachWord(Buffer, EndOffset, StartOffset,
                       [&](uint32_t w, unsigned pos) { return ScrambleWord(w, pos, Key1, Key2); });
}

bool UnscrambleWords(std::span<uint8_t> Buffer, uint32_t Key1, uint32_t Key2, uint32_t EndOffset,
                     uint32_t StartOffset)
{
    return ForEachWord(Buffer, EndOffset, StartOffset,
                       [&](uint32_t w, unsigned pos) { return UnscrambleWord(w, pos, Key1, Key2); });
}

} // namespace orlo
