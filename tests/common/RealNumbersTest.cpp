#include "common/RealNumbers.h"

#include "support/CommaLocale.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

using namespace orlo;

namespace {

TRealBytes Single(uint32_t bits) { return {uint8_t(bits >> 24), uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits)}; }

uint32_t Bits(const TRealBytes &b) { return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]; }

} // namespace

TEST(FloatToText, WorkedValues)
{
    struct Case {
        uint32_t bits;
        const char *text;
    };
    const Case cases[] = {
        {0x3F800000, "1.0000000"},      // 1: exponent 0, 7 decimals
        {0x47C35000, "1.000000E+05"},   // 100000: exponent 5, scientific
        {0xBFC00000, "-1.5000000"},
        {0x42F6E979, "123.45600"},      // exponent 2, 5 decimals
        {0x461C3FFF, "9999.9990"},      // exponent 3, 4 decimals
        {0x47C34FFF, "99999.992"},      // exponent 4, 3 decimals
        {0x3DCCCCCD, "0.1000000"},      // exponent -1, 7 decimals
        {0x3AA1BE2B, "0.0012340"},      // exponent -3
        {0x3F7FFFFF, "0.9999999"},
        {0x3727C5AC, "1.000000E-05"},   // exponent -5, scientific
        {0x00000000, "0.0000000"},
        {0x80000000, "0.0000000"},      // minus zero reads as zero
        {0x7F800000, "Overflow"},
        {0x7FC00000, "NaN"},
        {0x7F800001, "NaN"},
        {0xFFFFFFFF, "NaN"},
        // Read from the bits directly: the values that a detour through the
        // 48-bit real would lose or misread.
        {0xFF800000, "-Overflow"},
        {0x7F000000, "1.701412E+38"},   // 2^127
        {0x7F7FFFFF, "3.402823E+38"},   // the largest single
        {0xFF7FFFFF, "-3.402823E+38"},
        {0x00000001, "1.401298E-45"},   // the smallest denormal
        {0x007FFFFF, "1.175494E-38"},   // the largest denormal
    };
    for (const Case &c : cases)
        EXPECT_EQ(FloatToText(Single(c.bits)), c.text) << std::hex << c.bits;
}

TEST(RealText, DoesNotFollowTheUsersLocale)
{
    test::CommaLocale comma;
    if (!comma.Active())
        GTEST_SKIP() << "no locale with a decimal comma";
    EXPECT_EQ(FloatToText(Single(0xBFC00000)), "-1.5000000");
    EXPECT_EQ(FloatToText(Single(0x47C35000)), "1.000000E+05");
    EXPECT_EQ(FloatToText(Single(0x3DCCCCCD)), "0.1000000");
    EXPECT_EQ(BinReal3ToText({0x00, 0xC8, 0x08}), "200.00000");
    EXPECT_EQ(BcdReal3ToText({0x34, 0x12, 0x02}), "12.340000");
}

TEST(BinReal3ToText, WorkedValues)
{
    struct Case {
        TReal3 bytes;
        const char *text;
    };
    const Case cases[] = {
        {{0x00, 0x80, 0x01}, "1.0000000"},      // 0.5 x 2^1
        {{0x00, 0x80, 0x81}, "-1.0000000"},
        {{0x00, 0xC8, 0x08}, "200.00000"},      // 0.78125 x 2^8
        {{0x00, 0x40, 0x00}, "0.250000"},       // exponent -1: 6 decimals
        {{0x00, 0x40, 0x7F}, "0.125000"},       // 0.25 x 2^-1
        {{0xFF, 0xFF, 0x3F}, "9.223231E+18"},   // the largest
        {{0x00, 0x80, 0x40}, "2.710505E-20"},   // exponent -64
        {{0x00, 0x00, 0x85}, "0.0000000"},      // a signed zero
        {{0x01, 0x00, 0x00}, "1.525879E-05"},   // 1/65536
    };
    for (const Case &c : cases)
        EXPECT_EQ(BinReal3ToText(c.bytes), c.text);
}

TEST(BcdReal3ToText, WorkedValues)
{
    struct Case {
        TReal3 bytes;
        const char *text;
    };
    const Case cases[] = {
        {{0x34, 0x12, 0x02}, "12.340000"},      // +1234 x 10^-4 x 10^2
        {{0x34, 0x12, 0x82}, "-12.340000"},
        {{0x34, 0x12, 0x00}, "0.123400"},       // exponent -1: 6 decimals
        {{0x34, 0x12, 0xFE}, "-0.001234"},      // 10^-2
        {{0x00, 0x10, 0x01}, "1.0000000"},
        {{0x00, 0x10, 0x05}, "10000.000"},
        {{0x00, 0x10, 0x06}, "1.000000E+05"},
        {{0x99, 0x99, 0x14}, "9.999000E+19"},   // exponent 20
        {{0x34, 0x12, 0x6C}, "1.234000E-21"},   // exponent -20
        {{0x34, 0x12, 0x15}, "Overflow"},       // exponent 21
        {{0x34, 0x12, 0x6B}, "Overflow"},       // exponent -21
        {{0x34, 0x12, 0x3F}, "Overflow"},       // exponent 63
        {{0x34, 0x12, 0x40}, "Overflow"},       // exponent -64
        {{0x00, 0x00, 0x00}, "0.0000000"},
        {{0x00, 0x00, 0x80}, "0.0000000"},
        {{0x1A, 0x00, 0x00}, "NaN"},            // not a decimal digit
        {{0x00, 0xF0, 0x00}, "NaN"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BcdReal3ToText(c.bytes), c.text);
}

TEST(FloatToReal48, Layout)
{
    struct Case {
        uint32_t bits;
        TReal48 real;
    };
    const Case cases[] = {
        {0x3F800000, {0x81, 0, 0, 0, 0, 0}},                   // 1
        {0xC0000000, {0x82, 0, 0, 0, 0, 0x80}},                // -2
        {0x3DCCCCCD, {0x7D, 0x00, 0x00, 0xCD, 0xCC, 0x4C}},    // 0.1: the 23 bits on top
        {0x7EFFFFFF, {0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x7F}},    // the largest with a 48-bit form
        {0x00000000, {0, 0, 0, 0, 0, 0}},
        {0x80000000, {0, 0, 0, 0, 0, 0}},
        // Denormals are normalised exactly down to 2^-128, the smallest 48-bit real.
        {0x00400000, {0x02, 0, 0, 0, 0, 0}},                   // 2^-127
        {0x00600000, {0x02, 0, 0, 0, 0, 0x40}},                // 1.5 x 2^-127
        {0x00200000, {0x01, 0, 0, 0, 0, 0}},                   // 2^-128
        {0x80200000, {0x01, 0, 0, 0, 0, 0x80}},
        {0x00100001, {0x01, 0, 0, 0, 0, 0}},                   // just above 2^-129: up
        {0x00100000, {0, 0, 0, 0, 0, 0}},                      // 2^-129, the tie: zero
        {0x00000001, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        auto r = FloatToReal48(Single(c.bits));
        ASSERT_TRUE(r.has_value()) << std::hex << c.bits;
        EXPECT_EQ(*r, c.real) << std::hex << c.bits;
    }
    // No 48-bit form: 2^127 and above, infinities, NaNs.
    for (uint32_t bits : {0x7F000000u, 0xFF7FFFFFu, 0x7F800000u, 0xFF800000u, 0x7FC00000u})
        EXPECT_FALSE(FloatToReal48(Single(bits)).has_value()) << std::hex << bits;
}

TEST(Real48ToFloat, RoundsToNearestEven)
{
    struct Case {
        TReal48 real;
        uint32_t bits;
    };
    const Case cases[] = {
        {{0x81, 0, 0, 0, 0, 0}, 0x3F800000},
        {{0, 0x12, 0x34, 0x56, 0x78, 0x9A}, 0x00000000},       // exponent 0 is zero
        {{0x81, 0x00, 0x80, 0x00, 0x00, 0x00}, 0x3F800000},    // 1 + 2^-24: tie, to even
        {{0x81, 0x01, 0x80, 0x00, 0x00, 0x00}, 0x3F800001},    // just above the tie
        {{0x81, 0x00, 0x80, 0x01, 0x00, 0x00}, 0x3F800002},    // 1 + 3 x 2^-24: tie, to even
        {{0x81, 0xFF, 0x7F, 0x00, 0x00, 0x00}, 0x3F800000},    // just below the tie
        {{0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C}, 0x3DCCCCCD},    // 0.1 rounds up, not down
        {{0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0xCC}, 0xBDCCCCCD},
        {{0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 0x40000000},    // carry into the exponent
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 0x7F000000},    // the largest 48-bit real
        // The smallest exponents become denormals, not wrapped exponents.
        {{0x01, 0, 0, 0, 0, 0}, 0x00200000},                   // 2^-128
        {{0x02, 0, 0, 0, 0, 0}, 0x00400000},                   // 2^-127
        {{0x02, 0, 0, 0, 0, 0x40}, 0x00600000},
        {{0x03, 0, 0, 0, 0, 0}, 0x00800000},                   // 2^-126, the smallest normal
        {{0x01, 0, 0, 0, 0, 0x80}, 0x80200000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Bits(Real48ToFloat(c.real)), c.bits) << std::hex << c.bits;
}

TEST(Real48, DoubleConversions)
{
    // Values with at most 40 significant bits go there and back exactly.
    for (double v : {1.0, -1.0, 0.5, 3.0, 1234.5, std::ldexp(1.0, -128), 1 + std::ldexp(1.0, -39),
                     std::ldexp(1.0, 127) - std::ldexp(1.0, 87)}) {
        auto r = DoubleToReal48(v);
        ASSERT_TRUE(r.has_value()) << v;
        EXPECT_EQ(Real48ToDouble(*r), v);
    }
    for (double v : {1e30, -1e-30, 1.7e38, 0.1}) {
        auto r = DoubleToReal48(v);
        ASSERT_TRUE(r.has_value()) << v;
        EXPECT_NEAR(Real48ToDouble(*r) / v, 1.0, std::ldexp(1.0, -40)) << v;
    }
    EXPECT_EQ(Real48ToDouble(*DoubleToReal48(1 + std::ldexp(1.0, -40))), 1.0); // tie to even
    EXPECT_EQ(Real48ToDouble(*DoubleToReal48(1 + std::ldexp(3.0, -40))), 1 + std::ldexp(1.0, -38));
    EXPECT_EQ(Real48ToDouble(*DoubleToReal48(std::nextafter(2.0, 1.0))), 2.0); // carry
    // Out of range: reported, never wrapped.
    for (double v : {1e39, -1e39, std::ldexp(1.0, 127), HUGE_VAL, -HUGE_VAL, std::nan("")})
        EXPECT_FALSE(DoubleToReal48(v).has_value()) << v;
    // Just below 2^127 rounds up to it: no 48-bit form either.
    EXPECT_FALSE(DoubleToReal48(std::nextafter(std::ldexp(1.0, 127), 0.0)).has_value());
    EXPECT_EQ(*DoubleToReal48(0.0), (TReal48{}));
    EXPECT_EQ(*DoubleToReal48(-0.0), (TReal48{}));
    EXPECT_EQ(*DoubleToReal48(1e-300), (TReal48{}));
}

TEST(Real48, EverySingleExponentGoesThereAndBack)
{
    // Each exponent of the single with a mantissa pattern, both signs: the
    // 48-bit form holds every single below 2^127 exactly.
    for (uint32_t e = 0; e < 254; ++e)
        for (uint32_t m : {0x000000u, 0x000001u, 0x400000u, 0x7FFFFFu, 0x2AAAAAu})
            for (uint32_t s : {0u, 0x80000000u}) {
                uint32_t bits = s | e << 23 | m;
                if (e == 0 && bits != s && std::ldexp(double(m), -149) < std::ldexp(1.0, -128))
                    continue; // below the 48-bit range
                auto r = FloatToReal48(Single(bits));
                ASSERT_TRUE(r.has_value()) << std::hex << bits;
                uint32_t back = Bits(Real48ToFloat(*r));
                EXPECT_EQ(back, (bits & 0x7FFFFFFF) ? bits : 0u) << std::hex << bits;
            }
}
