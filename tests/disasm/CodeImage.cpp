#include "CodeImage.h"

#include <sstream>
#include <stdexcept>

namespace orlo::test {

void TCodeImage::Put(uint16_t address, std::initializer_list<uint8_t> bytes)
{
    Put(address, std::vector<uint8_t>(bytes));
}

void TCodeImage::Put(uint16_t address, const std::vector<uint8_t> &bytes)
{
    for (uint8_t b : bytes)
        Bytes[address++] = b;
}

TReadCodeFn TCodeImage::Reader() const
{
    return [this](uint16_t a) { return Bytes[a]; };
}

std::map<uint32_t, uint8_t> ParseIntelHex(const std::string &text)
{
    std::map<uint32_t, uint8_t> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() < 11 || line[0] != ':')
            continue;
        auto byte = [&](size_t i) { return static_cast<uint8_t>(std::stoul(line.substr(1 + 2 * i, 2), nullptr, 16)); };
        size_t count = byte(0);
        if (line.size() != 11 + 2 * count)
            throw std::runtime_error("bad HEX record: " + line);
        uint32_t addr = static_cast<uint32_t>(byte(1) << 8 | byte(2));
        if (byte(3) == 1)
            break;
        if (byte(3) != 0)
            continue;
        for (size_t i = 0; i < count; ++i)
            out[addr + i] = byte(4 + i);
    }
    return out;
}

} // namespace orlo::test
