#include "ToolCommand.h"

#include "common/Helpers.h"
#include "common/MemoryImages.h"
#include "common/Platform.h"
#include "toolchain/hex/IntelHex.h"
#include "toolchain/hex/ObjectFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>

namespace orlo::tool {

std::map<std::string, Command> &Commands()
{
    static std::map<std::string, Command> commands;
    return commands;
}

Registrar::Registrar(const char *name, const char *usage, CommandFn fn)
{
    Commands()[name] = Command{usage, std::move(fn)};
}

int BadArgument(const std::string &command, const std::string &text)
{
    std::cerr << "orlotool " << command << ": " << text << "\n";
    if (auto it = Commands().find(command); it != Commands().end())
        std::cerr << "usage: orlotool " << it->second.usage << "\n";
    return 2;
}

std::string TakeOption(std::vector<std::string> &args, const std::string &name,
                       const std::string &fallback)
{
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == name) {
            std::string v = args[i + 1];
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
            return v;
        }
    }
    // An option at the end has lost its value: never a file name.
    if (!args.empty() && args.back() == name)
        throw TMissingValue(name);
    return fallback;
}

std::vector<std::string> TakeOptions(std::vector<std::string> &args, const std::string &name)
{
    std::vector<std::string> values;
    for (std::string v = TakeOption(args, name); !v.empty(); v = TakeOption(args, name))
        values.push_back(v);
    return values;
}

bool TakeFlag(std::vector<std::string> &args, const std::string &name)
{
    auto it = std::find(args.begin(), args.end(), name);
    if (it == args.end())
        return false;
    args.erase(it);
    return true;
}

bool ParseNumber(const std::string &text, long long &value)
{
    if (text.empty())
        return false;
    std::string t = text;
    int base = 10;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        t = t.substr(2);
        base = 16;
    } else if (t.size() > 1 && (t.back() == 'h' || t.back() == 'H')) {
        t.pop_back();
        base = 16;
    }
    if (t.empty())
        return false;
    for (char c : t)
        if (!(base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))))
            return false;
    value = std::strtoll(t.c_str(), nullptr, base);
    return true;
}

std::string RegisterLine(const TMemoryImages &images, uint16_t pc, uint64_t cycles)
{
    constexpr uint8_t SP = 0x81, DPL = 0x82, DPH = 0x83, PSW = 0xD0, ACC = 0xE0, B = 0xF0;
    const auto &d = images.DataImage;
    std::string s = "PC=" + HexWord(pc) + " A=" + HexByte(d[ACC]) + " B=" + HexByte(d[B]) + " PSW=" + HexByte(d[PSW]) +
                    " SP=" + HexByte(d[SP]) + " DPTR=" + HexByte(d[DPH]) + HexByte(d[DPL]);
    const unsigned bank = d[PSW] & 0x18u;
    for (unsigned r = 0; r < 8; ++r)
        s += " R" + std::to_string(r) + "=" + HexByte(d[bank + r]);
    return s + " CYC=" + std::to_string(cycles);
}

bool OutputReplacesInput(const std::string &command, const std::string &output,
                         const std::vector<std::string> &inputs)
{
    for (const std::string &in : inputs)
        if (!in.empty() && IsSameFile(in, output)) {
            std::cerr << "orlotool " << command << ": " << output << " would replace the input " << in
                      << ": not written\n";
            return true;
        }
    return false;
}

bool ReadHexRecords(const std::string &path, THexParseResult &hex, std::string &error)
{
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, bytes, &error, TObjectFiles::MaxHexFileSize))
        return false;
    if (!ParseIntelHex(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()), 0x10000, hex)) {
        error = path + ": " + hex.Error;
        return false;
    }
    if (hex.Records.empty()) {
        error = path + ": no data records: not a program";
        return false;
    }
    return true;
}

bool ReadHexProgram(const std::string &path, std::span<uint8_t> image, uint32_t &low, uint32_t &high,
                    std::string &error)
{
    THexParseResult hex;
    if (image.size() < 0x10000) {
        error = path + ": no room for a 64 KB program";
        return false;
    }
    if (!ReadHexRecords(path, hex, error))
        return false;
    low = 0xFFFF;
    high = 0;
    for (const auto &record : hex.Records) {
        std::copy(record.Data.begin(), record.Data.end(), image.begin() + record.Address);
        low = std::min(low, record.Address);
        high = std::max<uint32_t>(high, record.Address + uint32_t(record.Data.size()) - 1);
    }
    return true;
}

} // namespace orlo::tool
