// orlotool asm: the built-in assembler on the command line.
#include "ToolCommand.h"

#include "common/AtomicFile.h"
#include "common/Platform.h"
#include "debuginfo/regdefs/RegisterDefs.h"
#include "toolchain/asm/Assembler.h"
#include "toolchain/hex/IntelHex.h"
#include "podproto/ChipModels.h"
#include "toolchain/project/ProjectSettings.h"

#include <cstdio>
#include <algorithm>
#include <iostream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The register and bit names of a chip's section of the chip definition
// file, as the IDE predefines them: entries marked SYMBOL, the low 16 bits of
// their value, bit 7 set in addition for a value above FFh.
bool ChipSymbols(const std::string &chip, std::vector<orlo::TAsmPredefinedSymbol> &out)
{
    orlo::TRegisterDefState state;
    if (orlo::LoadRegisterDefs(state, chip) == 0)
        return false;
    for (const orlo::TRegisterDef &d : state.RegisterDefs) {
        if (!(d.Control & orlo::RegControlSymbol))
            continue;
        uint32_t value = d.Value;
        if (value & 0xFFFF00u)
            value |= 0x80u;
        out.push_back({d.Name, static_cast<uint16_t>(value)});
    }
    return true;
}

const orlo::tool::TToolForm AsmForm = {
    "asm", "FILE.ASM", 1,
    {
        {"-o", "FILE.HEX", "the HEX file (default: FILE.HEX beside the source)"},
        {"--lst", "", "writes the listing FILE.LST beside the source"},
        {"--list", "", "the same as --lst"},
        {"--chip", "NAME", "the chip whose register and bit names are predefined (default: the\n"
                           "project's default chip)"},
        {"--no-chip", "", "no register or bit name predefined"},
    },
    "    Assembles with the built-in assembler, the register and bit names of chip NAME of the chip\n"
    "    definition file predefined; prints one line per message (FILE:LINE: NUMBER: TEXT, '-' where\n"
    "    none), then 'code LOW-HIGH -> HEX' (or 'code empty') and with --lst 'listing -> FILE.LST';\n"
    "    exit 1 on an error, an output that would replace an input, or a listing that was not written.\n"};

int RunAsm(const std::vector<std::string> &args)
{
    orlo::TCommandLine line;
    if (int rc = 0; !orlo::tool::ReadForm(AsmForm, args, line, rc))
        return rc;
    std::string hexPath = line.Value("-o");
    // Both spellings name the listing.
    const bool listing = line.Has("--lst") || line.Has("--list");
    const bool noChip = line.Has("--no-chip");
    std::string chip = line.Value("--chip");
    if (line.Arguments.size() != 1 || line.Arguments[0].empty() || line.Arguments[0][0] == '-')
        return orlo::tool::BadArgument("asm", line.Arguments.empty() ? "expected FILE.ASM"
                                                                     : "not a source file: '" + line.Arguments[0] + "'");
    fs::path source = line.Arguments[0];
    orlo::TAssembler assembler;
    if (!noChip) {
        // The project's default chip unless one is named.
        if (chip.empty())
            chip = orlo::ChipName(orlo::DefaultProjectSettings().ChipIndex);
        if (!ChipSymbols(chip, assembler.Options.PredefinedSymbols)) {
            std::cerr << "orlotool asm: the chip definition file has no registers for " << chip << '\n';
            return 1;
        }
        assembler.Options.PredefineSfr = true;
    }
    fs::path stemPath = source;
    if (!stemPath.has_extension())
        stemPath += ".ASM";
    // The listing goes beside the source as NAME.LST; it never replaces the source.
    if (listing && orlo::tool::OutputReplacesInput(
                       "asm", (stemPath.parent_path() / (stemPath.stem().string() + ".LST")).string(),
                       {stemPath.string()}))
        return 1;
    orlo::RecordingMessageSink messages;
    assembler.Messages = &messages;
    assembler.Options.Chinese = orlo::tool::ToolTextsChinese;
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
    if (hexPath.empty())
        hexPath = (stemPath.parent_path() / (stemPath.stem().string() + ".HEX")).string();
    std::vector<std::string> inputs = assembler.InputFiles();
    inputs.insert(inputs.begin(), stemPath.string());
    if (orlo::tool::OutputReplacesInput("asm", hexPath, inputs))
        return 1;
    // A program without code gives an empty HEX file: only the end record.
    std::string hex = assembler.CodeHigh >= assembler.CodeLow
                          ? orlo::ComposeIntelHex(code.data(), static_cast<uint16_t>(assembler.CodeLow),
                                                  static_cast<uint16_t>(assembler.CodeHigh))
                          : std::string(":00000001FF\r\n\x1a");
    // Written whole or not at all, but not flushed to the disk: the next
    std::string err;
    // build writes it again. It takes the name: a link there is replaced,
    // not written through.
    orlo::TAtomicFile hexFile(hexPath, orlo::TFileFlush::Regenerable, orlo::TFileLinks::ReplaceName);
    bool written = hexFile.Open(&err);
    if (written) {
        hexFile.Write(hex);
        written = hexFile.Commit(&err);
    }
    if (!written) {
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
    // An error of the listing pass (the listing not written, the line table
    // full) leaves the code good but the step failed.
    if (assembler.ListingFailed)
        return 1;
    if (listing)
        std::cout << "listing -> " << assembler.ListingPath.string() << '\n';
    return 0;
}

} // namespace

ORLO_TOOL_COMMAND(asm, orlo::tool::FormUsage(AsmForm), RunAsm)
