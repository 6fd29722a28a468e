// orlotool asm: the built-in assembler on the command line.
#include "ToolCommand.h"

#include "common/Platform.h"
#include "toolchain/asm/Assembler.h"

#include <cstdio>
#include <iostream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Intel HEX of code[low..high]: data records of 32 bytes, then the end record.
std::string IntelHex(const std::vector<uint8_t> &code, uint32_t low, uint32_t high)
{
    std::string out;
    char buf[16];
    for (uint32_t a = low; a <= high;) {
        uint32_t n = std::min<uint32_t>(32, high - a + 1);
        uint8_t sum = static_cast<uint8_t>(n + (a >> 8) + a);
        std::snprintf(buf, sizeof buf, ":%02X%04X00", n, a & 0xFFFF);
        out += buf;
        for (uint32_t i = 0; i < n; ++i) {
            std::snprintf(buf, sizeof buf, "%02X", code[a + i]);
            out += buf;
            sum = static_cast<uint8_t>(sum + code[a + i]);
        }
        std::snprintf(buf, sizeof buf, "%02X\r\n", static_cast<uint8_t>(-sum));
        out += buf;
        a += n;
    }
    out += ":00000001FF\r\n";
    return out;
}

int RunAsm(const std::vector<std::string> &argsIn)
{
    std::vector<std::string> args = argsIn;
    std::string hexPath = orlo::tool::TakeOption(args, "-o");
    bool listing = orlo::tool::TakeFlag(args, "--lst") | orlo::tool::TakeFlag(args, "--list");
    if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
        std::cerr << "usage: orlotool asm FILE.ASM [-o FILE.HEX] [--lst]\n";
        return 2;
    }
    fs::path source = args[0];
    orlo::TAssembler assembler;
    orlo::TAsmMessageRecorder messages;
    assembler.Messages = &messages;
    assembler.Options.Chinese = orlo::SystemLanguageIsChinese();
    assembler.Options.ListingEnabled = listing;
    assembler.Options.ProjectDir = source.parent_path();
    std::vector<uint8_t> code(0x10000, 0xFF);
    bool ok = assembler.Assemble(source, code);
    for (const auto &item : messages.Items) {
        std::cout << (item.FileName.empty() ? std::string("-") : item.FileName) << ':'
                  << (item.Line < 0 ? std::string("-") : std::to_string(item.Line)) << ": " << item.Number << ": "
                  << item.Text << '\n';
    }
    if (!ok)
        return 1;
    fs::path stemPath = source;
    if (!stemPath.has_extension())
        stemPath += ".ASM";
    if (hexPath.empty())
        hexPath = (stemPath.parent_path() / (stemPath.stem().string() + ".HEX")).string();
    std::string hex;
    if (assembler.CodeHigh >= assembler.CodeLow)
        hex = IntelHex(code, static_cast<uint32_t>(assembler.CodeLow), static_cast<uint32_t>(assembler.CodeHigh));
    else
        hex = ":00000001FF\r\n";
    std::string err;
    if (!orlo::WriteFileAtomic(hexPath, hex, &err)) {
        std::cerr << "orlotool asm: " << err << '\n';
        return 1;
    }
    char range[64];
    if (assembler.CodeHigh >= assembler.CodeLow)
        std::snprintf(range, sizeof range, "%04X-%04X", static_cast<unsigned>(assembler.CodeLow),
                      static_cast<unsigned>(assembler.CodeHigh));
    else
        std::snprintf(range, sizeof range, "empty");
    std::cout << "code " << range << " -> " << hexPath << '\n';
    if (listing)
        std::cout << "listing -> " << assembler.ListingPath.string() << '\n';
    return 0;
}

} // namespace

ORLO_TOOL_COMMAND(asm, "asm FILE.ASM [-o FILE.HEX] [--lst]: assembles with the built-in assembler; prints one "
                       "line per message (FILE:LINE: NUMBER: TEXT, '-' where none), then 'code LOW-HIGH -> HEX' "
                       "(or 'code empty') and with --lst 'listing -> FILE.LST'; exit 1 on an error",
                  RunAsm)
