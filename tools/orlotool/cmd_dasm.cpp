// orlotool dasm: disassembly of an Intel HEX file, and the disassembly export.
#include "ToolCommand.h"

#include "common/Platform.h"
#include "debuginfo/regdefs/RegisterDefs.h"
#include "toolchain/disasm/DisasmExport.h"
#include "toolchain/disasm/Disassembler.h"
#include "toolchain/hex/IntelHex.h"
#include "toolchain/project/MessageSink.h"

#include <algorithm>
#include <iostream>

namespace {

// MaxArguments 3 caps what ReadForm accepts; RunDasm then demands exactly three.
const orlo::tool::TToolForm DasmForm = {
    "dasm", "FILE.HEX START END", 3,
    {
        {"--chip", "NAME", "names registers and bits from that chip's section of the chip\n"
                           "definition file"},
        {"--defs", "FILE", "the chip definition file (default: the user's copy, else the shipped one)"},
        {"--export", "listing|source", "writes the address-and-code listing or the re-assemblable source\n"
                                       "to OUT instead"},
        {"--output", "OUT", "the file --export writes"},
        {"--control", "CTL", "(with --export) the control file that guides the export"},
        {"--no-equ", "", "(with --export) leaves out the EQU lines of the chip's registers"},
    },
    "    One line per instruction from START to END (inclusive; hex addresses, such\n"
    "    as 0100, 100H or 0x100, END not below START), as the\n"
    "    disassembler writes it: address, code bytes, mnemonic, operands.\n"
    "    With --export the message items of the run go to stderr as\n"
    "    KIND<TAB>FILE<TAB>LINE<TAB>TEXT. Unwritten code reads FFh.\n"};

// Exit code 1: a failure already reported on stderr.
int Fail(const std::string &text)
{
    std::cerr << "orlotool dasm: " << text << '\n';
    return 1;
}

// Exit code 2 through BadArgument, which also prints the dasm usage.
int Bad(const std::string &text)
{
    return orlo::tool::BadArgument("dasm", text);
}

// The code image of an Intel HEX file (64 KB, FFh where the file puts
// nothing).
bool ReadHexImage(const std::string &path, std::vector<uint8_t> &image, std::string &error)
{
    // The image is filled with FFh before loading, so addresses no record covers read FFh; the
    // loaded range is not needed here.
    image.assign(65536, 0xFF);
    uint32_t low = 0, high = 0;
    return orlo::tool::ReadHexProgram(path, image, low, high, error);
}

int RunDasm(const std::vector<std::string> &argsIn)
{
    orlo::TCommandLine line;
    if (int rc = 0; !orlo::tool::ReadForm(DasmForm, argsIn, line, rc))
        return rc;
    const std::vector<std::string> &args = line.Arguments;
    std::string kind = line.Value("--export");
    std::string chip = line.Value("--chip");
    std::string defs = line.Value("--defs");
    std::string output = line.Value("--output");
    std::string control = line.Value("--control");
    bool noEqu = line.Has("--no-equ");
    // Fewer than three arguments pass ReadForm, so the count is checked here.
    if (args.size() != 3)
        return Bad("expected FILE.HEX START END");
    if (!kind.empty() && kind != "listing" && kind != "source")
        return Bad("--export takes listing or source");
    // Export options are checked as a group: --export needs --output, and --output, --control and
    // --no-equ are refused without --export.
    if (!kind.empty() && output.empty())
        return Bad("--export needs --output OUT");
    if (kind.empty() && (!output.empty() || !control.empty() || noEqu))
        return Bad("--output, --control and --no-equ belong to --export");
    orlo::TDisAsmSettings settings;
    // Both addresses must parse and fit in 0-FFFF; END below START is refused next.
    if (!orlo::tool::ParseAddress(args[1], 0xFFFF, settings.DisasmStart) ||
        !orlo::tool::ParseAddress(args[2], 0xFFFF, settings.DisasmEnd))
        return Bad("START and END are code addresses 0-FFFF (hex)");
    if (settings.DisasmEnd < settings.DisasmStart)
        return Bad("END " + args[2] + " is below START " + args[1]);

    // The export's output is compared with the HEX file, the control file and the definitions file
    // before anything is read.
    if (!kind.empty() && orlo::tool::OutputReplacesInput("dasm", output, {args[0], control, defs}))
        return 1;
    std::vector<uint8_t> image;
    std::string error;
    if (!ReadHexImage(args[0], image, error))
        return Fail(error);

    // A definitions file that cannot be read is an error here, not the
    // fallback names of a missing file.
    if (!defs.empty()) {
        // The file's bytes are read only to test that it can be read; they are discarded.
        std::vector<uint8_t> probe;
        if (!orlo::ReadFileBytes(defs, probe, &error))
            return Fail(error);
    }
    orlo::TRegisterDefState registers;
    // Chip names are used only when --chip is given.
    settings.UseOrloDef = !chip.empty();
    if (!chip.empty()) {
        const size_t entries = orlo::LoadRegisterDefs(registers, chip, defs);
        orlo::BuildSfrList(registers);
        // No definitions file found is only a warning and the run goes on; a file that has no
        // section for the chip is a bad argument.
        if (registers.LoadedFrom.empty())
            std::cerr << "orlotool dasm: no chip definition file found\n";
        else if (entries == 0)
            return Bad("--chip: " + registers.LoadedFrom.string() + " has no chip " + chip);
        // Each load note is printed as FILE:LINE: TEXT on stderr.
        for (const auto &note : registers.LoadNotes)
            std::cerr << registers.LoadedFrom.string() << ":" << note.Line << ": " << note.Text << '\n';
    }
    // The reader captures image by reference; image holds 65536 bytes, so every 16-bit address
    // indexes within it.
    orlo::TDisassembler dis([&image](uint16_t a) { return image[a]; });
    orlo::UseRegisterNames(dis, registers, settings.UseOrloDef);

    if (kind.empty()) {
        // a is 32-bit so that stepping past FFFFh ends the loop instead of wrapping; with END
        // FFFFh and a 2-byte instruction at FFFEh, a becomes 10000h.
        for (uint32_t a = settings.DisasmStart; a <= settings.DisasmEnd;) {
            uint8_t len = dis.DisassembleAt(static_cast<uint16_t>(a));
            std::cout << dis.DisasmLine << '\n';
            a += len;
        }
        return 0;
    }
    settings.DisAsmEdit = output;
    settings.CtrlFNEdit = control;
    // Mode 1 writes the re-assemblable source, 0 the listing.
    settings.DisAsmMode = kind == "source" ? 1 : 0;
    // EQU lines of the registers are written only with a chip given and --no-equ absent.
    settings.GenOrloDef = !noEqu && !chip.empty();
    orlo::TDisasmControl ctl;
    orlo::RecordingMessageSink messages;
    orlo::TDisasmExportContext ctx{dis, ctl, registers, settings, messages, orlo::tool::ToolTextsChinese};
    bool ok = orlo::ExportDisassembly(ctx);
    // Messages go to stderr tab-separated, the kind as its integer value.
    for (const auto &item : messages.entries)
        std::cerr << static_cast<int>(item.kind) << '\t' << item.fileName << '\t' << item.line << '\t' << item.text
                  << '\n';
    return ok ? 0 : 1;
}

} // namespace

ORLO_TOOL_COMMAND(dasm, orlo::tool::FormUsage(DasmForm), RunDasm)
