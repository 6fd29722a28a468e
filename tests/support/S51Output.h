#pragma once
// The rows of s51's "dump /h" command, as the tests that hold our results
// against s51 read its output.
#include <array>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>

namespace orlo::test {

// One full row of a dump: its address and its sixteen bytes.
struct TS51DumpRow {
    unsigned Address = 0;
    std::array<uint8_t, 16> Bytes{};
};

// The row a line of s51's output holds ("0x80 ff 07 ... 00 ........"), or
// nothing for any other line.
inline std::optional<TS51DumpRow> S51DumpRow(const std::string &line)
{
    static const std::regex row(R"(^0x([0-9a-f]+)\s+((?:[0-9a-f]{2} ){15}[0-9a-f]{2})(?:\s|$))");
    std::smatch m;
    if (!std::regex_search(line, m, row))
        return std::nullopt;
    TS51DumpRow r;
    r.Address = unsigned(std::stoul(m[1], nullptr, 16));
    const std::string bytes = m[2];
    for (size_t i = 0; i < r.Bytes.size(); ++i)
        r.Bytes[i] = uint8_t(std::stoul(bytes.substr(i * 3, 2), nullptr, 16));
    return r;
}

} // namespace orlo::test
