/*
 * Shared helpers of orlotool's subcommands: the command registry, usage text built from a form,
 * argument reading, messages on stderr, and loading of Intel HEX programs. Registrar objects, made
 * during static initialization, fill the map that Commands() returns; ReadForm and BadArgument
 * look a command's usage up there by its first word. CurrentCommand and ProgramLinkTiming are
 * function-local statics shared by the whole process. ReadHexProgram builds on ReadHexRecords,
 * which warns of damage only for a file that parsed and holds records.
 */
#include "ToolCommand.h"

#include "common/AtomicFile.h"
#include "common/Helpers.h"
#include "common/Platform.h"
#include "link/pod/PodLink.h"
#include "mcs51/MemoryImages.h"
#include "mcs51/Sfr.h"
#include "toolchain/hex/IntelHex.h"
#include "toolchain/hex/ObjectFiles.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <iostream>

namespace orlo::tool {

std::map<std::string, Command> &Commands()
{
    // A function-local static is constructed on first use, so Registrar constructors in other
    // files can add to it during static initialization, whatever the order of files.
    static std::map<std::string, Command> commands;
    return commands;
}

Registrar::Registrar(const char *name, std::string usage, CommandFn fn)
{
    // operator[] means a second registration under the same name replaces the first.
    Commands()[name] = Command{std::move(usage), std::move(fn)};
}

namespace {

// text with indent before each of its lines.
std::string Indented(const std::string &text, const std::string &indent)
{
    std::string out;
    size_t at = 0;
    // Each line, with its newline, gets the indent; "a\nb" with four spaces gives "    a\n    b",
    // and a final newline adds no empty indented line.
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        out += indent + text.substr(at, next - at);
        at = next;
    }
    return out;
}

} // namespace

std::string FormUsage(const TToolForm &form)
{
    // The synopsis in lines of at most 100 characters, the further ones
    // indented.
    std::string synopsis = form.Words + (form.Arguments.empty() ? "" : " " + form.Arguments);
    size_t lineStart = 0;
    for (const TCommandOption &o : form.Options) {
        // An option "--chip" with value "NAME" gives "[--chip NAME]"; a repeating one gets "..."
        // after the bracket.
        const std::string item = "[" + o.Name + (o.Value.empty() ? "" : " " + o.Value) + "]" + (o.Repeats ? "..." : "");
        // The length of the current line since lineStart, plus a space and the item, must stay
        // within 100 characters, or the item starts a new line.
        if (synopsis.size() - lineStart + 1 + item.size() > 100) {
            synopsis += "\n     ";
            // lineStart points just after the newline, so the five-space indent counts toward the
            // new line's length.
            lineStart = synopsis.size() - 5;
        }
        synopsis += " " + item;
    }
    std::string usage = synopsis + "\n" + form.About;
    // About may lack a final newline; one is added so the options' help starts on its own line.
    if (!usage.empty() && usage.back() != '\n')
        usage += "\n";
    usage += Indented(OptionsHelp(form.Options, 26), "    ");
    // The trailing newline is dropped because callers print the usage followed by their own "\n".
    if (!usage.empty() && usage.back() == '\n')
        usage.pop_back();
    return usage;
}

bool ReadForm(const TToolForm &form, const std::vector<std::string> &args, TCommandLine &line, int &exitCode)
{
    // The first word of Words is the registered name; "la script" gives "la", so usage and errors
    // of every form go under that command.
    const std::string command = form.Words.substr(0, form.Words.find(' '));
    line = ReadCommandLine(form.Options, args, form.MaxArguments, true);
    if (line.Outcome == TCommandLine::Help) {
        if (auto it = Commands().find(command); it != Commands().end())
            std::cout << "usage: orlotool " << it->second.usage << "\n";
        exitCode = 0;
        return false;
    }
    if (line.Outcome == TCommandLine::Mistake) {
        exitCode = BadArgument(command, line.Error);
        return false;
    }
    return true;
}

std::string &CurrentCommand()
{
    static std::string name;
    return name;
}

TLinkTiming &ProgramLinkTiming()
{
    static TLinkTiming timing;
    return timing;
}

void WarnOfHexDamage(const std::string &path, const THexDamage &damage)
{
    const std::string head = "orlotool " + CurrentCommand() + ": warning: " + path + ": ";
    if (damage.StrayLines == 1)
        std::cerr << head << "line " << damage.FirstStrayLine << ": not a record, ignored\n";
    else if (damage.StrayLines > 1)
        std::cerr << head << "line " << damage.FirstStrayLine << ": the first of " << damage.StrayLines
                  << " lines that are not records, ignored\n";
    if (!damage.EndRecord)
        std::cerr << head << "no end record: the file may be cut short\n";
}

int BadArgument(const std::string &command, const std::string &text)
{
    std::cerr << "orlotool " << command << ": " << text << "\n";
    if (auto it = Commands().find(command); it != Commands().end())
        std::cerr << "usage: orlotool " << it->second.usage << "\n";
    return 2;
}

bool ParseAddress(const std::string &text, uint32_t max, uint32_t &value)
{
    long long v = 0;
    // A parsed value above max fails too, and value is changed only on success.
    if (!ParseAddress(text, v) || v > max)
        return false;
    value = uint32_t(v);
    return true;
}

std::string RegisterLine(const TMemoryImages &images, uint16_t pc, uint64_t cycles)
{
    using namespace sfr;
    const auto &d = images.DataImage;
    // DPTR is DPH then DPL, four hex digits, high byte first.
    std::string s = "PC=" + HexWord(pc) + " A=" + HexByte(d[ACC]) + " B=" + HexByte(d[B]) + " PSW=" + HexByte(d[PSW]) +
                    " SP=" + HexByte(d[SP]) + " DPTR=" + HexByte(d[DPH]) + HexByte(d[DPL]);
    for (unsigned r = 0; r < 8; ++r)
        s += " R" + std::to_string(r) + "=" + HexByte(d[RegisterAddress(d[PSW], r)]);
    return s + " CYC=" + std::to_string(cycles);
}

bool OutputReplacesInput(const std::string &command, const std::string &output,
                         const std::vector<std::string> &inputs)
{
    // SameFileAmong gives the name of the matching input, or an empty string when output is none
    // of them.
    const std::string in = SameFileAmong(output, inputs);
    if (in.empty())
        return false;
    std::cerr << "orlotool " << command << ": " << output << " would replace the input " << in << ": not written\n";
    return true;
}

bool ReadHexRecords(const std::string &path, THexParseResult &hex, std::string &error)
{
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, bytes, &error, TObjectFiles::MaxHexFileSize))
        return false;
    // 0x10000 is passed as the address limit of the parse.
    if (!ParseIntelHex(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()), 0x10000, hex)) {
        error = path + ": " + hex.Error;
        return false;
    }
    // A file that parses but has no data records is still an error.
    if (hex.Records.empty()) {
        error = path + ": no data records: not a program";
        return false;
    }
    // Damage is reported only after the file is known to load.
    WarnOfHexDamage(path, hex.Damage);
    return true;
}

bool ReadHexProgram(const std::string &path, std::span<uint8_t> image, uint32_t &low, uint32_t &high,
                    std::string &error)
{
    THexParseResult hex;
    // Checked before the file is read, so nothing is read for an image smaller than 64 KB.
    if (image.size() < 0x10000) {
        error = path + ": no room for a 64 KB program";
        return false;
    }
    if (!ReadHexRecords(path, hex, error))
        return false;
    // low starts at FFFFh and high at 0 so the first record sets both; records at 0100h of 16
    // bytes and at 0000h of 3 bytes give low 0000h and high 010Fh.
    low = 0xFFFF;
    high = 0;
    for (const auto &record : hex.Records) {
        std::copy(record.Data.begin(), record.Data.end(), image.begin() + record.Address);
        low = std::min(low, record.Address);
        high = std::max<uint32_t>(high, record.Address + uint32_t(record.Data.size()) - 1);
    }
    return true;
}

void SayLinkFailed(const std::string &who, const TPodLink &link)
{
    // The text about a program holding the port is preferred over PortError; "link failed" follows
    // either, or stands alone.
    if (const std::string busy = link.PortBusyText(ToolTextsChinese); !busy.empty())
        std::cerr << who << ": " << busy << "\n";
    else if (!link.PortError.empty())
        std::cerr << who << ": " << link.PortError << "\n";
    std::cerr << who << ": link failed\n";
}

} // namespace orlo::tool
