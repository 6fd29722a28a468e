/*
 * Converts between the target's real formats, the host's 48-bit real and display text, going
 * through double, whose 53 bits hold a 48-bit real's 40-bit significand exactly. Bytes are put
 * together with shifts, and floats are reinterpreted with bit_cast from those words, so the
 * results do not depend on the host's byte order. All text goes through FormatRealText, which
 * picks fixed or scientific form from the decimal exponent of the 7-digit scientific form.
 */
#include "common/RealNumbers.h"

#include <bit>
#include <charconv>
#include <cmath>

namespace orlo {

namespace {

// Exponent byte 129 with a zero mantissa is 1.0: 2^39 x 2^(129 - 129 - 39).
constexpr int Real48Bias = 129;
constexpr int Real48MantissaBits = 39;
constexpr uint64_t Real48Hidden = uint64_t(1) << Real48MantissaBits;

uint32_t SingleBits(const TRealBytes &b)
{
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

// The text rule; smallDecimals is the number of decimals for values whose
// decimal exponent is -1 to -4. Written with std::to_chars, which keeps the
// decimal point whatever locale the program runs in.
std::string FormatRealText(double value, int smallDecimals)
{
    // Turns -0.0 into +0.0, so a negative zero also reads 0.0000000.
    if (value == 0)
        value = 0; // no "-0"
    char sci[64];
    // Precision 6 gives 7 significant digits, so 123.456789 becomes 1.234568e+02. The exponent is
    // parsed from this rounded text, so 9.9999999 counts as exponent 1.
    char *end = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, 6).ptr;
    std::string text(sci, end);
    const size_t e = text.find('e');
    int exponent = 0;
    if (e != std::string::npos) {
        text[e] = 'E';
        const char *digits = text.c_str() + e + 1;
        if (*digits == '+')
            ++digits;
        std::from_chars(digits, text.c_str() + text.size(), exponent);
    }
    int decimals;
    // Exponent 2 gives 5 decimals, so 123.456789 reads 123.45679.
    if (exponent >= 0 && exponent <= 4)
        decimals = 7 - exponent;
    else if (exponent >= -4 && exponent <= -1)
        decimals = smallDecimals;
    else
        return text;
    char fixed[64];
    end = std::to_chars(fixed, fixed + sizeof fixed, value, std::chars_format::fixed, decimals).ptr;
    return std::string(fixed, end);
}

} // namespace

double Real48ToDouble(const TReal48 &RealValue)
{
    if (RealValue[0] == 0)
        return 0.0;
    uint64_t m = 0;
    for (int i = 0; i < 5; ++i)
        m |= uint64_t(RealValue[1 + i]) << (8 * i);
    // Clears bit 39, the sign bit in byte 5, before the hidden 1 is put in that place.
    m &= Real48Hidden - 1;
    double v = std::ldexp(double(Real48Hidden | m), int(RealValue[0]) - Real48Bias - Real48MantissaBits);
    return (RealValue[5] & 0x80) ? -v : v;
}

std::optional<TReal48> DoubleToReal48(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    TReal48 r{};
    if (value == 0)
        return r;
    bool negative = std::signbit(value);
    double a = std::fabs(value);
    int e;
    double f = std::frexp(a, &e); // a = f x 2^e, f in [0.5, 1)
    // frexp's f lies in [0.5, 1), one binary place below the 48-bit real's 1.x form, hence e - 1.
    int exponent = e - 1 + Real48Bias;
    uint64_t significand;
    if (exponent < 1) {
        // Below the smallest 48-bit real: round to it or to zero.
        if (a <= std::ldexp(1.0, -Real48Bias))
            return r;
        // A value above half the smallest one rounds up to it. A value of exactly half, 2^-129,
        // went to zero above.
        exponent = 1;
        significand = Real48Hidden;
    } else {
        // 53 significant bits down to 40, to nearest, ties to even.
        uint64_t s53 = static_cast<uint64_t>(std::ldexp(f, 53));
        // s53 lies in [2^52, 2^53). Dropping 13 bits leaves 40 bits with the hidden 1 at bit 39,
        // and 0x1000 in rest is exactly half a unit.
        significand = s53 >> 13;
        uint64_t rest = s53 & 0x1FFF;
        if (rest > 0x1000 || (rest == 0x1000 && (significand & 1)))
            ++significand;
        // Rounding up from all ones reaches 2^40. Halving it and raising the exponent keeps the
        // hidden 1 at bit 39.
        if (significand == (Real48Hidden << 1)) {
            significand >>= 1;
            ++exponent;
        }
    }
    // A magnitude of 2^127 or more needs exponent 256, which the byte cannot hold.
    if (exponent > 255)
        return std::nullopt;
    // Removing the hidden 1 leaves bit 39 clear, so the sign can go into bit 7 of byte 5.
    uint64_t m = significand - Real48Hidden;
    r[0] = uint8_t(exponent);
    for (int i = 0; i < 5; ++i)
        r[1 + i] = uint8_t(m >> (8 * i));
    if (negative)
        r[5] |= 0x80;
    return r;
}

std::optional<TReal48> FloatToReal48(const TRealBytes &RealBytes)
{
    return DoubleToReal48(double(std::bit_cast<float>(SingleBits(RealBytes))));
}

TRealBytes Real48ToFloat(const TReal48 &RealValue)
{
    // One rounding from the exact value (the double holds all 40 bits).
    uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(Real48ToDouble(RealValue)));
    return {uint8_t(bits >> 24), uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits)};
}

std::string FloatToText(const TRealBytes &RealBytes)
{
    uint32_t bits = SingleBits(RealBytes);
    // An all-ones exponent marks infinity when the fraction is zero, and NaN otherwise.
    if ((bits & 0x7F800000u) == 0x7F800000u) {
        if (bits & 0x007FFFFFu)
            return "NaN";
        return (bits & 0x80000000u) ? "-Overflow" : "Overflow";
    }
    return FormatRealText(double(std::bit_cast<float>(bits)), 7);
}

std::string BinReal3ToText(const TReal3 &RealBytes)
{
    // The 16-bit mantissa is unsigned, and 0x7F in bits 0-6 means -1. Mantissa 0x8000 with
    // exponent 1 gives 32768 x 2^-15 = 1.0.
    int mantissa = RealBytes[0] | RealBytes[1] << 8;
    int exponent = RealBytes[2] & 0x7F;
    if (exponent >= 64)
        exponent -= 128;
    double v = std::ldexp(double(mantissa), exponent - 16);
    return FormatRealText((RealBytes[2] & 0x80) ? -v : v, 6);
}

std::string BcdReal3ToText(const TReal3 &RealBytes)
{
    // The digits run from byte 1's high nibble to byte 0's low nibble. Bytes 34 12 01 give 1234
    // with exponent 1, so k = -3 and the value is 1.234.
    const int nibbles[4] = {RealBytes[1] >> 4, RealBytes[1] & 15, RealBytes[0] >> 4, RealBytes[0] & 15};
    int digits = 0;
    for (int n : nibbles) {
        if (n > 9)
            return "NaN";
        digits = digits * 10 + n;
    }
    int exponent = RealBytes[2] & 0x7F;
    if (exponent >= 64)
        exponent -= 128;
    if (exponent >= 21 || exponent <= -21)
        return "Overflow";
    // digits x 10^(exponent - 4), rounded once where it can be: the powers
    // of ten up to 10^22 are exact doubles.
    int k = exponent - 4;
    auto powerOfTen = [](int n) {
        double p = 1;
        for (int i = 0; i < n; ++i)
            p *= 10;
        return p;
    };
    double v = digits;
    // After the overflow check k lies between -24 and 16. Only -23 and -24 need two divisions, and
    // only those round twice.
    if (k >= 0)
        v *= powerOfTen(k);
    else if (k >= -22)
        v /= powerOfTen(-k);
    else
        v = v / powerOfTen(22) / powerOfTen(-k - 22);
    return FormatRealText((RealBytes[2] & 0x80) ? -v : v, 6);
}

} // namespace orlo
