// orlotool prj: prints a project file's record, modules, includes and
// watches, as the project reader sees them.
#include "ToolCommand.h"

#include "common/Platform.h"
#include "podproto/ChipModels.h"
#include "toolchain/project/ProjectFile.h"

#include <filesystem>
#include <iostream>
#include <sstream>

namespace {

using namespace orlo;

// A text in double quotes; bytes outside 20h-7Eh and the quote written
// as \xHH.
std::string Quoted(const std::string &s)
{
    // Upper-case hex digits, indexed by each half of a byte: 0xE9 gives 'E' from 0xE9 >> 4 and '9'
    // from 0xE9 & 15, so it is written as \xE9.
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (unsigned char c : s) {
        // Control bytes, bytes from 7Fh up and the double quote itself are escaped, so a quote
        // inside a text cannot end the quoted text early: a newline (0Ah) becomes \x0A and '"'
        // becomes \x22.
        if (c < 0x20 || c > 0x7E || c == '"') {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// The command's form: its name, the argument line shown in its usage, no options, and the help
// text that FormUsage prints for the command.
const orlo::tool::TToolForm PrjForm = {
    "prj", "FILE.PRJ", 1, {},
    "      Prints the project file's record, one 'Field value' line per field in record\n"
    "      order (texts in double quotes, bytes outside 20h-7Eh and '\"' as \\xHH;\n"
    "      numbers in decimal; ChipIndex followed by the chip's name), then one line per\n"
    "      'module NAME language N note TEXT', 'include NAME' and 'watch EXPR Field value\n"
    "      ...', each list in file order (oldest first). A file the project would refuse\n"
    "      gives the reason on stderr and exit code 1.\n"};

// Reads the one file argument, refuses a file too large or unreadable before parsing it, then
// prints the settings record, then the module, include and watch lists.
int RunPrj(const std::vector<std::string> &argsIn)
{
    orlo::TCommandLine line;
    // When ReadForm returns false, the code it left in rc is this command's exit code.
    if (int rc = 0; !orlo::tool::ReadForm(PrjForm, argsIn, line, rc))
        return rc;
    const std::vector<std::string> &args = line.Arguments;
    if (args.size() != 1)
        return orlo::tool::BadArgument("prj", "expected FILE.PRJ");
    std::error_code ec;
    // This overload of file_size does not throw; on failure it sets ec and returns (uintmax_t)-1,
    // which also exceeds the limit, so one test covers both cases.
    auto size = std::filesystem::file_size(args[0], ec);
    Bytes file;
    std::string error;
    // The size check comes before ReadFileBytes, so an oversized file is never loaded into memory.
    if (ec || size > ProjectFileMaxSize || !ReadFileBytes(args[0], file, &error)) {
        std::cerr << "orlotool prj: " << args[0] << ": cannot read the file"
                  << (size > ProjectFileMaxSize && !ec ? " (longer than 65535 bytes)" : "") << "\n";
        return 1;
    }
    TProjectFileData data;
    // A file the parser refuses leaves its reason in error, which goes to stderr with exit code 1.
    if (!ParseProjectFile(file, data, &error)) {
        std::cerr << "orlotool prj: " << args[0] << ": " << error << "\n";
        return 1;
    }
    const TProjectSettings &s = data.Settings;
    std::ostringstream o;
    // The int() casts print each such field as a decimal number, where a byte-sized value would
    // otherwise go out as a raw character.
    o << "Header " << Quoted(s.Header) << "\n"
      << "CompilerPath " << Quoted(s.CompilerPath) << "\n"
      << "PlmOptions " << Quoted(s.PlmOptions) << "\n"
      << "C51Options " << Quoted(s.C51Options) << "\n"
      << "A51Options " << Quoted(s.A51Options) << "\n"
      << "LinkerOptions " << Quoted(s.LinkerOptions) << "\n"
      << "CompilerSelect " << s.CompilerSelect << "\n"
      << "AutoHex " << int(s.AutoHex) << "\n"
      << "AutoBin " << int(s.AutoBin) << "\n"
      << "DefaultAddress " << int(s.DefaultAddress) << "\n"
      << "StartAddress " << s.StartAddress << "\n"
      << "EndAddress " << s.EndAddress << "\n"
      << "DisplayFormat " << int(s.DisplayFormat) << "\n"
      << "EmulatorModel " << s.EmulatorModel << "\n"
      << "PodIndex " << s.PodIndex << "\n"
      << "ChipIndex " << s.ChipIndex << " " << Quoted(ChipName(s.ChipIndex)) << "\n"
      << "CrystalHz " << s.CrystalHz << "\n"
      << "RomFormat " << Quoted(s.RomFormat) << "\n"
      << "PredefineSfr " << int(s.PredefineSfr) << "\n"
      << "FillUnused " << int(s.FillUnused) << "\n"
      << "FillValue " << int(s.FillValue) << "\n"
      << "ListingFile " << int(s.ListingFile) << "\n"
      << "ListingPaged " << int(s.ListingPaged) << "\n"
      << "BackupOnSave " << int(s.BackupOnSave) << "\n"
      << "TabSize " << int(s.TabSize) << "\n"
      << "PinSelect " << int(s.PinSelect) << "\n"
      << "UseInt " << int(s.UseInt) << "\n"
      << "EnableInt " << int(s.EnableInt) << "\n"
      << "VoltageIndex " << int(s.VoltageIndex) << "\n"
      << "CrystalIndex " << int(s.CrystalIndex) << "\n"
      << "PowerFlags " << int(s.PowerFlags) << "\n"
      << "PowerDownDelayIndex " << int(s.PowerDownDelayIndex) << "\n";
    // Each list is printed in the order ParseProjectFile stored it.
    for (const auto &m : data.Modules)
        o << "module " << Quoted(m.FileName) << " language " << int(m.Language) << " note " << Quoted(m.Note)
          << "\n";
    for (const auto &i : data.Includes)
        o << "include " << Quoted(i.FileName) << "\n";
    for (const auto &w : data.Watches)
        o << "watch " << Quoted(w.Expression) << " Kind " << int(w.Kind) << " Evaluated " << int(w.Evaluated)
          << " Count " << w.Count << " RepeatCount " << w.RepeatCount << " Format " << int(w.Format)
          << " ValueType " << int(w.ValueType) << " Segment " << int(w.Segment) << " MemoryDump "
          << int(w.MemoryDump) << " Default " << int(w.Default) << " Space " << int(w.Space) << " Address "
          << w.Address << " TypeIndex " << w.TypeIndex << " Language " << int(w.Language) << " Error "
          << int(w.Error) << " Bound " << int(w.Bound) << "\n";
    // Every line is built first and written in one piece at the end.
    std::cout << o.str();
    return 0;
}

} // namespace

// Registers the command as "prj", with its usage text taken from PrjForm.
ORLO_TOOL_COMMAND(prj, orlo::tool::FormUsage(PrjForm), RunPrj)
