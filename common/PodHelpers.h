#pragma once
// Small routines of the pod side: the calendar count the pod's version
// command carries, and the word scrambler of image blocks.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace orlo {

// The Gregorian rule: divisible by 4 and not by 100, or divisible by 400.
bool IsLeapYear(int Year);

// A local calendar date and time (month 1-12, day 1-31).
struct TLocalDateTime {
    int Year = 2000;
    int Month = 1;
    int Day = 1;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
};

// Seconds from 2000-01-01 00:00:00 to the given local date and time, counted
// on the calendar: every year from 2000 to the year before (none for 2000 or
// earlier), the months before Month (February 29 days in a leap year), then
// the day, hours, minutes and seconds. Kept to 32 bits, as the pod takes it.
// A month outside 1-12 throws std::out_of_range.
uint32_t SecondsFrom2000(const TLocalDateTime &Now);
// The same for the current local date and time of the clock.
uint32_t SecondsFrom2000();

// The pod protocol's two scrambler keys. They only make the image blocks
// unreadable on the wire and protect nothing; they are the same in every
// program and in the simulated pod. Never write them to a log.
inline constexpr uint32_t PodScrambleKey1 = 0x5A3C96E1u;
inline constexpr uint32_t PodScrambleKey2 = 0x2D7B0F48u;

// Scrambles in place the 32-bit little-endian words of Buffer from the word
// at StartOffset (rounded down to a multiple of 4) for
// EndOffset / 4 - StartOffset / 4 words (none when that is not positive);
// each word's treatment depends on its position in the range modulo 4.
// A range that reaches beyond Buffer is refused: false, nothing changed.
bool ScrambleWords(std::span<uint8_t> Buffer, uint32_t Key1, uint32_t Key2, uint32_t EndOffset,
                   uint32_t StartOffset);
// The inverse, as the pod applies it to what it receives.
bool UnscrambleWords(std::span<uint8_t> Buffer, uint32_t Key1, uint32_t Key2, uint32_t EndOffset,
                     uint32_t StartOffset);

} // namespace orlo
