#include "driverarm/ArmTestSupport.h"

#include "support/TestSupport.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace orlo::test {

std::filesystem::path ArmProgram(const std::string &name, const std::string &extension)
{
    return BinaryDir() / "armprograms" / (name + "." + extension);
}

std::map<std::string, uint32_t> ArmSymbols(const std::string &name)
{
    std::map<std::string, uint32_t> out;
    std::ifstream in(ArmProgram(name, "sym"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string address, kind, symbol;
        if (s >> address >> kind >> symbol)
            out[symbol] = uint32_t(std::stoul(address, nullptr, 16));
    }
    return out;
}

std::vector<uint8_t> ArmImage(const std::string &name)
{
    std::ifstream in(ArmProgram(name, "bin"), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ArmFlashArgs(const std::filesystem::path &folder, const std::string &name)
{
    auto copy = folder / (name + "-flash.bin");
    std::filesystem::copy_file(ArmProgram(name, "bin"), copy, std::filesystem::copy_options::overwrite_existing);
    return " --arm-flash " + copy.string();
}

std::string Hex(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

} // namespace orlo::test
