#pragma once
// The programs' command lines: what an option's value is, the numbers they
// take, and a table of options that reads a command line and writes its
// help. orlo-podsim, orlo-agdihost and orlotool's commands read theirs
// through a table: an option without its value, or with an empty one, is a
// usage error, never a file name or an absent option.
#include <functional>
#include <string>
#include <vector>

namespace orlo {

// Digits of base 10 or 16 (no prefix, no sign) into value; false for an
// empty text, another character, or a number above what value holds.
bool ParseDigits(const std::string &text, int base, long long &value);
// The numbers of the command line. An address is hexadecimal, written
// with or without a 0x prefix or an H suffix (0105, 105H, 0x105); any other
// number (a count, a time, an index, a value) is decimal, or hexadecimal
// with the prefix or the suffix. A number too large to hold is no number.
bool ParseNumber(const std::string &text, long long &value);
bool ParseAddress(const std::string &text, long long &value);

// One option of a program's table: its name ("--kind"), what its value is
// called in the help ("2|3|D|S|L"; empty for an option that takes none),
// its help (lines apart by '\n'), and what it does with its value: nothing
// to say when the value is good, else what is wrong with it (the program
// shows that and ends; none: the program reads the value from
// TCommandLine::Given). EmptyValue: an empty value is a value of its own
// (not a missing one). Repeats: an option without Take may be given more
// than once (else a second time is a mistake). ValueCount: how many
// arguments after the option are its values (the help's Value names each,
// "ADDR COUNT"); Take gets the first.
struct TCommandOption {
    std::string Name;
    std::string Value;
    std::string Help;
    std::function<std::string(const std::string &value)> Take = nullptr;
    bool EmptyValue = false;
    bool Repeats = false;
    size_t ValueCount = 1;
};

// An option as the command line gave it: its name and its values (none for
// an option that takes none).
struct TGivenOption {
    std::string Name;
    std::vector<std::string> Values;
};

struct TCommandLine {
    enum TOutcome { Run, Help, Mistake };
    TOutcome Outcome = Run;
    // The arguments that are not options, in their order.
    std::vector<std::string> Arguments;
    // The options given, in their order.
    std::vector<TGivenOption> Given;
    // What was wrong (Mistake): "--x needs a value", "unknown option --x",
    // "unexpected argument x" or what an option's Take said.
    std::string Error;
    // The mistake is one of the command line's form (a missing value, an
    // unknown option or argument), after which the program shows its usage,
    // not one of an option's value.
    bool ShowUsage = false;

    // Whether the option name was given.
    bool Has(const std::string &name) const;
    // The (first) value of the option name where it was first given, else
    // fallback.
    std::string Value(const std::string &name, const std::string &fallback = {}) const;
    // The values of the option name where it was first given (empty when it
    // was not).
    std::vector<std::string> ValuesOf(const std::string &name) const;
    // The (first) value of each time the option name was given, in order.
    std::vector<std::string> EachValue(const std::string &name) const;
};

// Reads args (without the program's name) by table, in order: --help or -h
// asks for the help (Help); an option of the table takes the argument after
// it as its value, whatever that is; another argument that starts with '-'
// is an unknown option (with dashArguments only one that starts with "--":
// "-" and "-1" are then arguments); the others are the program's arguments,
// at most maxArguments of them. The first mistake, or the help, ends the
// reading.
TCommandLine ReadCommandLine(const std::vector<TCommandOption> &table, const std::vector<std::string> &args,
                             size_t maxArguments = 0, bool dashArguments = false);

// The table's lines of a help text: "  NAME VALUE", then the help's first
// line from column `column` on (on a line of its own when the name and
// value reach the column), each further line of the help under it.
std::string OptionsHelp(const std::vector<TCommandOption> &table, size_t column);

} // namespace orlo
