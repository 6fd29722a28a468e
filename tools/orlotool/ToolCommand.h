#pragma once
// Subcommands of orlotool. Each cmd_*.cpp describes the forms of its
// command line (TToolForm: arguments and a table of options, from which its
// usage is written) and registers itself:
//
//   const TToolForm MsgForm = {"msg", "N", 1, {{"--lang", "zh|en", "..."}, ...}, "    ..."};
//   static int RunMsg(const std::vector<std::string> &args);   // reads by ReadForm(MsgForm, ...)
//   ORLO_TOOL_COMMAND(msg, FormUsage(MsgForm), RunMsg)
//
// A command returns the process exit code: 0 success, 1 a failure it has
// reported on stderr, 2 bad arguments.
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "common/CommandLine.h"
#include "link/pod/LinkTiming.h"

namespace orlo {
class TMemoryImages;
class TPodLink;
struct THexParseResult;
struct THexDamage;
}

namespace orlo::tool {

using CommandFn = std::function<int(const std::vector<std::string> &args)>;

struct Command {
    std::string usage;
    CommandFn run;
};

std::map<std::string, Command> &Commands();

struct Registrar {
    Registrar(const char *name, std::string usage, CommandFn fn);
};

// One form of a command line: the words that name it ("la script"), its
// arguments as the usage shows them ("PIN \"TEXT\""), how many it takes at
// most, its options (no Take: a command reads their values from the
// TCommandLine) and what it does, the usage's lines after the synopsis.
struct TToolForm {
    std::string Words;
    std::string Arguments;
    size_t MaxArguments = 0;
    std::vector<TCommandOption> Options;
    std::string About;
};

// The usage of a form: "WORDS ARGUMENTS [--option VALUE]..." on a line,
// then About, then the options' help, each under the synopsis.
std::string FormUsage(const TToolForm &form);

// Reads args by form's table (ReadCommandLine; "-" and a word such as "-1"
// are arguments). False after a mistake, said as BadArgument says it, or
// after the usage shown for --help or -h, with the exit code in exitCode.
bool ReadForm(const TToolForm &form, const std::vector<std::string> &args, TCommandLine &line, int &exitCode);

// The name of the command that runs (set before it starts).
std::string &CurrentCommand();
// The timing of every pod link a command opens (main sets it from the
// environment before the command starts).
TLinkTiming &ProgramLinkTiming();

// A bad argument: "orlotool COMMAND: TEXT" and the command's usage on
// stderr; returns 2, the exit code for bad arguments.
int BadArgument(const std::string &command, const std::string &text);

// The command line's rules (common/CommandLine.h): the option table and
// its reader, and the numbers (ParseNumber, ParseAddress).
using orlo::ParseAddress;
using orlo::ParseNumber;
using orlo::TCommandLine;
using orlo::TCommandOption;
// An address of at most max.
bool ParseAddress(const std::string &text, uint32_t max, uint32_t &value);

// The registers of an 8051 on images, as orlotool sim and run print them:
// "PC=xxxx A=xx B=xx PSW=xx SP=xx DPTR=xxxx R0=xx ... R7=xx CYC=n" (R0-R7 of
// the bank PSW selects, cycles in decimal, hexadecimal in upper case).
std::string RegisterLine(const TMemoryImages &images, uint16_t pc, uint64_t cycles);

// Reads the program of an Intel HEX file (a regular file of at most the HEX
// size limit) into the first 64 KB of image and gives the range its data
// records cover. False with error when the file cannot be read, is bad, or
// holds no data record (a file without records is no empty program).
// True, after "orlotool COMMAND: OUTPUT would replace the input INPUT: not
// written" on stderr, when output is one of inputs (the same device and
// inode, whatever the names): no tool writes over what it reads.
bool OutputReplacesInput(const std::string &command, const std::string &output,
                         const std::vector<std::string> &inputs);

// What a HEX file that loads shows of damage, as warnings on stderr:
// "orlotool COMMAND: warning: PATH: line N: ..." for lines that are not
// records, "...: PATH: no end record: ..." when none ended the data.
void WarnOfHexDamage(const std::string &path, const THexDamage &damage);

// The same, as the file's data records (at least one, all below 10000h);
// the damage of a file that loads is warned of.
bool ReadHexRecords(const std::string &path, THexParseResult &hex, std::string &error);

bool ReadHexProgram(const std::string &path, std::span<uint8_t> image, uint32_t &low, uint32_t &high,
                    std::string &error);

// The language of the texts a command takes from the catalogues: English,
// whatever ORLO_LANG or the locale say, so that a run never mixes the
// catalogue's Chinese with the tool's own English (its usage, help and
// framing); `orlotool msg --lang zh` shows the Chinese catalogue.
constexpr bool ToolTextsChinese = false;

// A pod link that failed, said on stderr as "WHO: ..." lines: the program
// that holds the port (as the IDE names it), else why the port could not be
// opened, if so; then "WHO: link failed".
void SayLinkFailed(const std::string &who, const TPodLink &link);

} // namespace orlo::tool

#define ORLO_TOOL_CONCAT2(a, b) a##b
#define ORLO_TOOL_CONCAT(a, b) ORLO_TOOL_CONCAT2(a, b)
#define ORLO_TOOL_COMMAND(name, usage, fn) \
    static ::orlo::tool::Registrar ORLO_TOOL_CONCAT(orlo_tool_reg_, name)(#name, usage, fn);
