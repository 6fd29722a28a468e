#pragma once
// Conversions between the target's real-number formats, the host's 48-bit
// real and display text.
//
// Formats:
// - TRealBytes: an IEEE single, sign-and-exponent byte first (big-endian).
// - TReal48: the 48-bit real: byte 0 the exponent biased by 129 (0 means
//   zero), bytes 1-5 a 39-bit mantissa with a hidden leading 1, least
//   significant byte first, the sign in bit 7 of byte 5.
// - TReal3, binary: byte 0 mantissa low, byte 1 mantissa high, byte 2 bit 7
//   the sign and bits 0-6 a two's-complement exponent (-64..63);
//   value = sign x (mantissa / 65536) x 2^exponent.
// - TReal3, BCD: byte 0 the two low decimal digits (tens in the high nibble),
//   byte 1 the two high digits (thousands in the high nibble), byte 2 the
//   sign and a 7-bit two's-complement decimal exponent;
//   value = sign x (digits / 10000) x 10^exponent.
//
// Text rule: scientific form with 7 significant digits and a two-digit
// exponent ("d.ddddddE+dd"); when that exponent is 0 to 4, fixed form with
// 7 - exponent decimals instead; when it is -1 to -4, fixed form with 7
// decimals (IEEE singles) or 6 decimals (the 3-byte reals). A zero of either
// sign reads "0.0000000".
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace orlo {

using TRealBytes = std::array<uint8_t, 4>;
using TReal48 = std::array<uint8_t, 6>;
using TReal3 = std::array<uint8_t, 3>;

// The exact value of a 48-bit real.
double Real48ToDouble(const TReal48 &RealValue);
// The 48-bit real nearest to value (ties to even). nullopt when value has no
// 48-bit form: infinite, NaN, or of magnitude 2^127 or more. Magnitudes
// below the smallest 48-bit real (2^-128) round to it or to zero.
std::optional<TReal48> DoubleToReal48(double value);

// The 48-bit real of an IEEE single: exact for every finite single below
// 2^127 in magnitude (denormals included, tiny ones rounded as above);
// nullopt for infinities, NaNs and magnitudes of 2^127 or more.
std::optional<TReal48> FloatToReal48(const TRealBytes &RealBytes);
// The IEEE single nearest to a 48-bit real (ties to even). Every 48-bit real
// lies inside the single's range; the smallest ones become denormals.
// Zero gives four zero bytes.
TRealBytes Real48ToFloat(const TReal48 &RealValue);

// The text of an IEEE single, decoded from its bits: "Overflow" for
// +infinity, "-Overflow" for -infinity, "NaN" for a NaN, else the text rule.
std::string FloatToText(const TRealBytes &RealBytes);
// The text of a 3-byte binary real.
std::string BinReal3ToText(const TReal3 &RealBytes);
// The text of a 3-byte BCD real: "Overflow" when the exponent's magnitude is
// 21 or more, "NaN" when a digit nibble is above 9.
std::string BcdReal3ToText(const TReal3 &RealBytes);

} // namespace orlo
