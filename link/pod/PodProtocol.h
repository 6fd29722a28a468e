#pragma once
// Constants of the pod protocol that the host link and the simulated pod
// both need (the scrambler and the text helpers are in common/PodHelpers.h).
#include <cstdint>

namespace orlo::podproto {

// The 51 handshake bytes that follow Value in the version command.
constexpr int VersionFillerLength = 51;
uint8_t VersionFiller(int index);

// Check byte of a command frame: makes the bytes sum to 0 mod 256.
uint8_t CheckByte(const uint8_t *frame, int countBeforeCheck);

} // namespace orlo::podproto
