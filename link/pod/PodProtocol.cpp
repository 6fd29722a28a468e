/*
 * Provides the pod protocol's low-level helpers: fixed-width hex text, seconds counted from the
 * start of 2000, the version handshake filler, and a reversible word scrambler with its two fixed
 * keys. It also computes the command frame check byte. ScrambleWords and UnscrambleWords undo each
 * other when given the same keys and offsets. Words are loaded and stored as little-endian bytes,
 * so the result does not depend on the host's byte order.
 */
#include "link/pod/PodProtocol.h"

#include <cstdio>

namespace orlo::podproto {

namespace {
// The pod firmware's fixed values; kept in this one place.
constexpr uint32_t kKey1 = 0x5A3C96E1u;
constexpr uint32_t kKey2 = 0x1F2E4D87u;

// Shifts by 32 are undefined, so n must be 1..31; only 7 and 11 are passed here.
uint32_t Rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }
uint32_t Rotr(uint32_t v, int n) { return (v >> n) | (v << (32 - n)); }

uint32_t LoadLe(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void StoreLe(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
} // namespace

std::string DWordToHex(uint32_t value)
{
    char buf[9];
    // Always eight upper-case digits, zero-padded (0x1A gives "0000001A"); buf holds the
    // terminator as well.
    std::snprintf(buf, sizeof buf, "%08X", value);
    return buf;
}

// 2024 and 2000 are leap years (the 400 rule covers 2000); 1900 is not.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

uint32_t SecondsFrom2000(const std::tm &t)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int year = t.tm_year + 1900;
    uint32_t s = 0;
    // Years before 2000 add nothing. For example, 1 March 2001 00:00:00 counts 31622400 for leap
    // 2000, plus 59 days (31 + 28, since 2001 is not leap) or 5097600, giving 36720000.
    for (int y = 2000; y < year; ++y)
        s += IsLeapYear(y) ? 31622400u : 31536000u;
    for (int m = 0; m < t.tm_mon && m < 12; ++m)
        s += uint32_t(days[m] + (m == 1 && IsLeapYear(year) ? 1 : 0)) * 86400u;
    s += uint32_t(t.tm_mday - 1) * 86400u + uint32_t(t.tm_hour) * 3600u + uint32_t(t.tm_min) * 60u +
         uint32_t(t.tm_sec);
    return s;
}

uint32_t SecondsFrom2000Now()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r is POSIX; the count is taken from local time, not UTC.
    localtime_r(&now, &local);
    return SecondsFrom2000(local);
}

uint8_t VersionFiller(int index)
{
    // A fixed handshake pattern the pod's firmware compares.
    return uint8_t((index * 37 + 0x5B) ^ (index << 2));
}

namespace {
// Applies fn(word, position in the range modulo 4) to every word of the range.
template <typename Fn> void ForEachWord(uint8_t *buffer, uint32_t endOffset, uint32_t startOffset, Fn fn)
{
    // Offsets are rounded down to whole words, so start 5 and end 13 touch only words 1 and 2
    // (bytes 4..11); a trailing partial word is left as it is. The position cycle 0..3 is counted
    // from the first word of the range, not from the buffer start.
    uint32_t first = startOffset / 4, last = endOffset / 4;
    for (uint32_t w = first; w < last; ++w) {
        uint8_t *p = buffer + 4 * w;
        StoreLe(p, fn(LoadLe(p), (w - first) % 4));
    }
}
} // namespace

void ScrambleWords(uint8_t *buffer, uint32_t key1, uint32_t key2, uint32_t endOffset, uint32_t startOffset)
{
    ForEachWord(buffer, endOffset, startOffset, [&](uint32_t v, uint32_t position) {
        switch (position) {
        case 0: return v ^ key1;
        case 1: return Rotl(v, 7) ^ key2;
        case 2: return ~v + key1;
        default: return Rotr(v ^ key2, 11);
        }
    });
}

void UnscrambleWords(uint8_t *buffer, uint32_t key1, uint32_t key2, uint32_t endOffset, uint32_t startOffset)
{
    ForEachWord(buffer, endOffset, startOffset, [&](uint32_t v, uint32_t position) {
        switch (position) {
        case 0: return v ^ key1;
        case 1: return Rotr(v ^ key2, 7);
        case 2: return ~(v - key1);
        default: return Rotl(v, 11) ^ key2;
        }
    });
}

uint32_t ScrambleKey1() { return kKey1; }
uint32_t ScrambleKey2() { return kKey2; }

uint8_t CheckByte(const uint8_t *frame, int countBeforeCheck)
{
    unsigned sum = 0;
    for (int i = 0; i < countBeforeCheck; ++i)
        sum += frame[i];
    // Negating the sum mod 256 makes the frame plus check byte total 0: bytes 4, 3 and 0x10 sum to
    // 0x17, giving check 0xE9, and 0x17 + 0xE9 = 0x100.
    return uint8_t(0u - sum);
}

} // namespace orlo::podproto
