// The bit-to-byte rule and its inverse (mcs51/Sfr.h).
#include "mcs51/Sfr.h"

#include <gtest/gtest.h>

using namespace orlo;

// Every bit address names one byte and one bit of it, and the inverse gives
// the bit address back: 00h-7Fh lie in 20h-2Fh, 80h-FFh in the SFRs whose
// address ends in 0 or 8.
TEST(Sfr, BitAndByteAddressesAreInverse)
{
    for (unsigned bit = 0; bit < 0x100; ++bit) {
        const uint8_t byte = BitByteAddress(uint8_t(bit));
        if (bit < 0x80)
            EXPECT_EQ(byte, 0x20 + bit / 8) << bit;
        else
            EXPECT_EQ(byte, bit - bit % 8) << bit;
        EXPECT_EQ(BitAddress(byte, bit & 7), std::optional<uint8_t>(uint8_t(bit))) << bit;
    }
    struct Case {
        unsigned Byte, Bit;
        std::optional<uint8_t> Address;
    } cases[] = {
        {0x20, 0, 0x00}, {0x2F, 7, 0x7F},        {0x80, 0, 0x80},        {0xF8, 7, 0xFF},
        {sfr::PSW, 7, sfr::CY}, {0x21, 9, 0x09}, // the bit number is taken modulo 8
        {0x1F, 0, std::nullopt}, {0x30, 0, std::nullopt}, {0x81, 0, std::nullopt}, {0x100, 0, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BitAddress(c.Byte, c.Bit), c.Address) << c.Byte << "." << c.Bit;
}
