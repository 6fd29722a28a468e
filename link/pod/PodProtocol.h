#pragma once
// Constants and small helpers of the pod protocol that the host link and the
// simulated pod both need: the block scrambler with its keys, the version
// command's handshake filler, and the text helpers of the link log.
#include <cstdint>
#include <ctime>
#include <string>

namespace orlo::podproto {

// Eight upper-case hexadecimal digits, most significant first.
std::string DWordToHex(uint32_t value);
bool IsLeapYear(int year);
// Seconds from 2000-01-01 00:00:00 to the given local time.
uint32_t SecondsFrom2000(const std::tm &local);
uint32_t SecondsFrom2000Now();

// The 51 handshake bytes that follow Value in the version command.
constexpr int VersionFillerLength = 51;
uint8_t VersionFiller(int index);

// Scrambles the 32-bit words of buffer from StartOffset (rounded down to a
// multiple of 4) for (EndOffset / 4 - StartOffset / 4) words, in place.
// Each word's treatment depends on its position in the range modulo 4.
// Protocol obfuscation between host and pod, not protection.
void ScrambleWords(uint8_t *buffer, uint32_t key1, uint32_t key2, uint32_t endOffset, uint32_t startOffset);
// The pod's inverse of ScrambleWords with the same arguments.
void UnscrambleWords(uint8_t *buffer, uint32_t key1, uint32_t key2, uint32_t endOffset, uint32_t startOffset);
// The pod's two scrambler keys.
uint32_t ScrambleKey1();
uint32_t ScrambleKey2();

// Check byte of a command frame: makes the bytes sum to 0 mod 256.
uint8_t CheckByte(const uint8_t *frame, int countBeforeCheck);

} // namespace orlo::podproto
