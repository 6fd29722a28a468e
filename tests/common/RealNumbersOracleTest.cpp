// The real-number converters against outside references: Python's struct
// module decodes IEEE singles (and Python formats them by the text rule), and
// Free Pascal's real48 type reads the 48-bit reals.
#include "common/RealNumbers.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <sstream>

using namespace orlo;

namespace {

TRealBytes Single(uint32_t bits) { return {uint8_t(bits >> 24), uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits)}; }

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string s;
    while (std::getline(in, s))
        out.push_back(s);
    return out;
}

// Singles to test: every exponent (denormals, infinities and NaNs
// included) with random mantissas and signs, and random decimal values
// around the edges of the fixed forms.
std::vector<uint32_t> SampleSingles()
{
    std::mt19937 rng(20260101);
    std::vector<uint32_t> out;
    for (uint32_t e = 0; e < 256; ++e)
        for (int i = 0; i < 4; ++i)
            out.push_back((rng() & 0x80000000u) | e << 23 | (rng() & 0x7FFFFF));
    std::uniform_real_distribution<double> digits(1.0, 10.0);
    for (int p = -7; p <= 7; ++p)
        for (int i = 0; i < 20; ++i) {
            float v = static_cast<float>(digits(rng) * std::pow(10.0, p));
            out.push_back(std::bit_cast<uint32_t>(i & 1 ? -v : v));
        }
    for (uint32_t b : {0x00000000u, 0x80000000u, 0x7F800000u, 0xFF800000u, 0x7F7FFFFFu, 0x00000001u, 0x3F800000u,
                       0x47C35000u, 0x461C3FFFu, 0x3727C5ACu})
        out.push_back(b);
    return out;
}

constexpr const char *PythonFloatText = R"PY(
import struct, sys
def text(v, small):
    if v == 0:
        v = 0.0
    s = '%.6E' % v
    e = int(s.split('E')[1])
    if 0 <= e <= 4:
        return '%.*f' % (7 - e, v)
    if -4 <= e <= -1:
        return '%.*f' % (small, v)
    return s
for line in sys.stdin:
    h = line.strip()
    if not h:
        continue
    v = struct.unpack('>f', bytes.fromhex(h))[0]
    if v != v:
        print('NaN')
    elif v == float('inf'):
        print('Overflow')
    elif v == float('-inf'):
        print('-Overflow')
    else:
        print(text(v, 7))
)PY";

constexpr const char *PascalReal48 = R"PAS(
program real48ref;
{$mode objfpc}
uses sysutils;
var line: string; r: real48; d: double; i: integer;
    b: array[0..5] of byte absolute r; q: qword absolute d;
begin
  while not eof(input) do begin
    readln(line);
    if length(line) < 12 then continue;
    for i := 0 to 5 do b[i] := StrToInt('$' + Copy(line, 1 + i * 2, 2));
    d := Real2Double(r);
    writeln(IntToHex(q, 16));
  end;
end.
)PAS";

std::string Hex(const uint8_t *p, size_t n)
{
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X", p[i]);
        s += b;
    }
    return s;
}

// Builds the Free Pascal reference once per test; empty when fpc is missing.
std::filesystem::path BuildPascalReference(const test::TempDir &dir)
{
    if (!test::HaveProgram("fpc"))
        return {};
    test::WriteFileText(dir / "real48ref.pas", PascalReal48);
    auto r = test::RunProgram("fpc", {"-O1", "-v0", "-FE" + dir.path().string(), (dir / "real48ref.pas").string()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    return r.exitCode == 0 ? dir / "real48ref" : std::filesystem::path();
}

// The doubles that Free Pascal reads from the given 48-bit reals.
std::vector<double> PascalValues(const std::filesystem::path &program, const std::vector<TReal48> &reals)
{
    std::string input;
    for (const auto &r : reals)
        input += Hex(r.data(), r.size()) + "\n";
    auto run = test::RunProgram(program, {}, input);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<double> out;
    for (const auto &l : Lines(run.out))
        out.push_back(std::bit_cast<double>(uint64_t(std::stoull(l, nullptr, 16))));
    return out;
}

} // namespace

TEST(RealNumbersOracle, FloatTextAgreesWithPythonStruct)
{
    if (!test::HaveProgram("python3"))
        GTEST_SKIP() << "python3 not installed";
    test::TempDir dir;
    test::WriteFileText(dir / "floattext.py", PythonFloatText);
    std::vector<uint32_t> singles = SampleSingles();
    std::string input;
    for (uint32_t b : singles) {
        TRealBytes bytes = Single(b);
        input += Hex(bytes.data(), 4) + "\n";
    }
    auto r = test::RunProgram("python3", {(dir / "floattext.py").string()}, input);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> expected = Lines(r.out);
    ASSERT_EQ(expected.size(), singles.size());
    for (size_t i = 0; i < singles.size(); ++i)
        EXPECT_EQ(FloatToText(Single(singles[i])), expected[i]) << std::hex << singles[i];
}

TEST(RealNumbersOracle, Real48LayoutAgreesWithFreePascal)
{
    test::TempDir dir;
    std::filesystem::path pascal = BuildPascalReference(dir);
    if (pascal.empty())
        GTEST_SKIP() << "fpc not installed";

    // Singles to 48-bit reals: Free Pascal reads back the single's value.
    std::vector<TReal48> reals;
    std::vector<double> values;
    for (uint32_t b : SampleSingles()) {
        auto r = FloatToReal48(Single(b));
        if (!r)
            continue;
        double v = double(std::bit_cast<float>(b));
        if (v != 0 && std::fabs(v) < std::ldexp(1.0, -128))
            continue; // rounded below the 48-bit range
        reals.push_back(*r);
        values.push_back(v == 0 ? 0.0 : v);
    }
    // Random 48-bit reals: Free Pascal's value equals ours, and the single
    // we make of it is the single nearest to that value.
    std::mt19937 rng(4848);
    std::vector<TReal48> randoms;
    for (int i = 0; i < 500; ++i) {
        TReal48 r;
        for (auto &b : r)
            b = uint8_t(rng());
        if (i % 50 == 0)
            r[0] = uint8_t(i / 50); // the smallest exponents too
        randoms.push_back(r);
    }
    // Doubles to 48-bit reals: within half a unit of the 40-bit significand.
    std::vector<double> doubles;
    std::uniform_real_distribution<double> mantissa(-2.0, 2.0);
    std::uniform_int_distribution<int> exponent(-125, 125);
    for (int i = 0; i < 500; ++i)
        doubles.push_back(std::ldexp(mantissa(rng), exponent(rng)));
    std::vector<TReal48> fromDoubles;
    for (double d : doubles)
        fromDoubles.push_back(*DoubleToReal48(d));

    std::vector<TReal48> all = reals;
    all.insert(all.end(), randoms.begin(), randoms.end());
    all.insert(all.end(), fromDoubles.begin(), fromDoubles.end());
    std::vector<double> pascalValues = PascalValues(pascal, all);
    ASSERT_EQ(pascalValues.size(), all.size());

    size_t k = 0;
    for (size_t i = 0; i < reals.size(); ++i, ++k)
        EXPECT_EQ(pascalValues[k], values[i]) << Hex(reals[i].data(), 6);
    for (size_t i = 0; i < randoms.size(); ++i, ++k) {
        EXPECT_EQ(Real48ToDouble(randoms[i]), pascalValues[k]) << Hex(randoms[i].data(), 6);
        TRealBytes single = Real48ToFloat(randoms[i]);
        uint32_t bits = uint32_t(single[0]) << 24 | uint32_t(single[1]) << 16 | uint32_t(single[2]) << 8 | single[3];
        EXPECT_EQ(std::bit_cast<float>(bits), static_cast<float>(pascalValues[k])) << Hex(randoms[i].data(), 6);
    }
    for (size_t i = 0; i < doubles.size(); ++i, ++k)
        EXPECT_LE(std::fabs(pascalValues[k] - doubles[i]), std::ldexp(std::fabs(doubles[i]), -40)) << doubles[i];
}
