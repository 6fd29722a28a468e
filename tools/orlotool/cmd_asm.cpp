// orlotool asm: the built-in assembler on the command line.
#include "ToolCommand.h"

#include "common/Platform.h"
#include "toolchain/asm/Assembler.h"
#include "toolchain/hex/IntelHex.h"

#include <cstdio>
#include <algorithm>
#include <iostream>
#include <vector>

namespace fs = std::filesystem;

namespace {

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
    orlo::RecordingMessageSink messages;
    assembler.Messages = &messages;
    assembler.Options.Chinese = orlo::SystemLanguageIsChinese();
    assembler.Options.ListingEnabled = listing;
    assembler.Options.ProjectDir = source.parent_path();
    std::vector<uint8_t> code(0x10000, 0xFF);
    bool ok = assembler.Assemble(source, code);
    for (const auto &item : messages.entries) {
        if (item.group)
            continue;
        std::cout << (item.fileName.empty() ? std::string("-") : item.fileName) << ':'
                  << (item.line < 0 ? std::string("-") : std::to_string(item.line)) << ": " << item.number << ": "
                  << item.text << '\n';
    }
    if (!ok)
        return 1;
    fs::path stemPath = source;
    if (!stemPath.has_extension())
        stemPath += ".ASM";
    if (hexPath.empty())
        hexPath = (stemPath.parent_path() / (stemPath.stem().string() + ".HEX")).string();
    // A program without code gives an empty HEX file: only the end record.
    std::string hex = assembler.CodeHigh >= assembler.CodeLow
                          ? orlo::ComposeIntelHex(code.data(), static_cast<uint16_t>(assembler.CodeLow),
                                                  static_cast<uint16_t>(assembler.CodeHigh))
                          : std::string(":00000001FF\r\n\x1a");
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
