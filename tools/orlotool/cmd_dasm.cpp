// orlotool dasm: disassembly of an Intel HEX file, and the disassembly export.
#include "ToolCommand.h"

#include "debuginfo/regdefs/RegisterDefs.h"
#include "toolchain/disasm/DisasmExport.h"
#include "toolchain/disasm/Disassembler.h"

#include <fstream>
#include <iostream>
#include <sstream>

namespace {

constexpr const char *Usage =
    "dasm FILE.HEX START END [--chip NAME] [--defs FILE]\n"
    "      one line per instruction from START to END (inclusive), as the\n"
    "      disassembler writes it: address, code bytes, mnemonic, operands.\n"
    "      --chip names registers and bits from that chip's section of the chip\n"
    "      definition file (--defs FILE, else the user's copy or the shipped one).\n"
    "  dasm --export listing|source FILE.HEX START END --output OUT\n"
    "       [--control CTL] [--chip NAME] [--defs FILE] [--no-equ]\n"
    "      writes the address-and-code listing or the re-assemblable source to OUT,\n"
    "      guided by the control file CTL; --no-equ leaves out the EQU lines of\n"
    "      the chip's registers. The message items of the run go to stderr as\n"
    "      KIND<TAB>FILE<TAB>LINE<TAB>TEXT. Unwritten code reads FFh.";

int Fail(const std::string &text)
{
    std::cerr << "orlotool dasm: " << text << '\n';
    return 1;
}

int Bad(const std::string &text)
{
    std::cerr << "orlotool dasm: " << text << "\nusage: orlotool " << Usage << '\n';
    return 2;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads the data records (type 00, with 02 and 04 address records) of an
// Intel HEX file into a 64 KB code image.
bool ReadHexImage(const std::string &path, std::vector<uint8_t> &image, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    image.assign(65536, 0xFF);
    uint32_t base = 0;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\x1a'))
            line.pop_back();
        if (line.empty())
            continue;
        auto bad = [&](const std::string &why) {
            error = path + ":" + std::to_string(number) + ": " + why;
            return false;
        };
        if (line[0] != ':' || line.size() < 11 || (line.size() - 1) % 2 != 0)
            return bad("not an Intel HEX record");
        std::vector<uint8_t> bytes;
        for (size_t i = 1; i + 1 < line.size(); i += 2) {
            int h = HexDigit(line[i]), l = HexDigit(line[i + 1]);
            if (h < 0 || l < 0)
                return bad("not a hexadecimal digit");
            bytes.push_back(static_cast<uint8_t>(h * 16 + l));
        }
        if (bytes.size() != static_cast<size_t>(bytes[0]) + 5)
            return bad("record length does not match its count");
        uint8_t sum = 0;
        for (uint8_t b : bytes)
            sum = static_cast<uint8_t>(sum + b);
        if (sum != 0)
            return bad("check sum error");
        uint16_t offset = static_cast<uint16_t>(bytes[1] << 8 | bytes[2]);
        switch (bytes[3]) {
        case 0:
            for (size_t i = 0; i < bytes[0]; ++i) {
                uint32_t a = base + offset + i;
                if (a > 0xFFFF)
                    return bad("data beyond the 64 KB code space");
                image[a] = bytes[4 + i];
            }
            break;
        case 1:
            return true;
        case 2:
            if (bytes[0] != 2)
                return bad("bad segment record");
            base = static_cast<uint32_t>(bytes[4] << 8 | bytes[5]) << 4;
            break;
        case 4:
            if (bytes[0] != 2)
                return bad("bad extended address record");
            base = static_cast<uint32_t>(bytes[4] << 8 | bytes[5]) << 16;
            break;
        default:
            break;
        }
    }
    return true;
}

bool ParseAddress(const std::string &text, uint32_t &value)
{
    long long v = 0;
    if (!orlo::tool::ParseNumber(text, v) || v < 0 || v > 0xFFFF)
        return false;
    value = static_cast<uint32_t>(v);
    return true;
}

int RunDasm(const std::vector<std::string> &argsIn)
{
    std::vector<std::string> args = argsIn;
    std::string kind = orlo::tool::TakeOption(args, "--export");
    std::string chip = orlo::tool::TakeOption(args, "--chip");
    std::string defs = orlo::tool::TakeOption(args, "--defs");
    std::string output = orlo::tool::TakeOption(args, "--output");
    std::string control = orlo::tool::TakeOption(args, "--control");
    bool noEqu = orlo::tool::TakeFlag(args, "--no-equ");
    if (args.size() != 3)
        return Bad("expected FILE.HEX START END");
    if (!kind.empty() && kind != "listing" && kind != "source")
        return Bad("--export takes listing or source");
    if (!kind.empty() && output.empty())
        return Bad("--export needs --output OUT");
    if (kind.empty() && (!output.empty() || !control.empty() || noEqu))
        return Bad("--output, --control and --no-equ belong to --export");
    orlo::TDisAsmSettings settings;
    if (!ParseAddress(args[1], settings.DisasmStart) || !ParseAddress(args[2], settings.DisasmEnd))
        return Bad("START and END are code addresses 0-FFFFh");

    std::vector<uint8_t> image;
    std::string error;
    if (!ReadHexImage(args[0], image, error))
        return Fail(error);

    orlo::TRegisterDefState registers;
    settings.UseOrloDef = !chip.empty();
    if (!chip.empty()) {
        orlo::RebuildSfrList(registers, chip, defs);
        if (registers.LoadedFrom.empty())
            std::cerr << "orlotool dasm: no chip definition file found\n";
        for (const auto &note : registers.LoadNotes)
            std::cerr << registers.LoadedFrom.string() << ":" << note.Line << ": " << note.Text << '\n';
    }
    orlo::TDisassembler dis([&image](uint16_t a) { return image[a]; });
    orlo::UseRegisterNames(dis, registers, settings.UseOrloDef);

    if (kind.empty()) {
        for (uint32_t a = settings.DisasmStart; a <= settings.DisasmEnd;) {
            uint8_t len = dis.DisassembleAt(static_cast<uint16_t>(a));
            std::cout << dis.DisasmLine << '\n';
            a += len;
        }
        return 0;
    }
    settings.DisAsmEdit = output;
    settings.CtrlFNEdit = control;
    settings.DisAsmMode = kind == "source" ? 1 : 0;
    settings.GenOrloDef = !noEqu && !chip.empty();
    orlo::TDisasmControl ctl;
    orlo::TDisasmExportContext ctx{dis, ctl, registers, settings, false, {}};
    bool ok = orlo::ExportDisassembly(ctx);
    for (const auto &item : ctx.Report)
        std::cerr << static_cast<int>(item.Kind) << '\t' << item.FileName << '\t' << item.Line << '\t' << item.Text
                  << '\n';
    return ok ? 0 : 1;
}

} // namespace

ORLO_TOOL_COMMAND(dasm, Usage, RunDasm)
