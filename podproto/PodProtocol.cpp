#include "podproto/PodProtocol.h"

namespace orlo::podproto {

uint8_t VersionFiller(int index)
{
    // A fixed handshake pattern the pod's firmware compares.
    return uint8_t((index * 37 + 0x5B) ^ (index << 2));
}

uint8_t CheckByte(const uint8_t *frame, int countBeforeCheck)
{
    unsigned sum = 0;
    for (int i = 0; i < countBeforeCheck; ++i)
        sum += frame[i];
    return uint8_t(0u - sum);
}

} // namespace orlo::podproto
