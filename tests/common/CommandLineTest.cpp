// The option table of the programs' command lines: what it reads, the
// mistakes it names, and the help it writes.
#include "common/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orlo;

namespace {

// What a reading set: the options' values in the order taken, as
// "--name=value" ("--flag" for an option without a value).
struct TSeen {
    std::vector<std::string> Taken;
};

std::vector<TCommandOption> Table(TSeen &seen)
{
    auto record = [&seen](const std::string &name) {
        return [&seen, name](const std::string &value) {
            seen.Taken.push_back(name + "=" + value);
            return std::string();
        };
    };
    return {
        {"--path", "PATH", "where", record("--path")},
        {"--count", "N", "how many",
         [&seen](const std::string &value) -> std::string {
             long long n = 0;
             if (!ParseDigits(value, 10, n) || n > 255)
                 return "--count takes 0..255";
             seen.Taken.push_back("--count=" + std::to_string(n));
             return {};
         }},
        {"--flag", "", "on", record("--flag")},
        {"--args", "\"ARGS\"", "may be empty", record("--args"), true},
    };
}

} // namespace

TEST(CommandLine, ReadsOptionsArgumentsAndMistakesByTable)
{
    struct TCase {
        std::vector<std::string> Args;
        size_t MaxArguments;
        TCommandLine::TOutcome Outcome;
        std::string Error;        // "" when none
        bool ShowUsage;           // with an Error
        std::vector<std::string> Taken;
        std::vector<std::string> Arguments = {};
    } const cases[] = {
        {{}, 0, TCommandLine::Run, "", false, {}},
        {{"--path", "a", "--flag", "--count", "12"}, 0, TCommandLine::Run, "", false,
         {"--path=a", "--flag=", "--count=12"}},
        // The value is the next argument, whatever it looks like.
        {{"--path", "--flag"}, 0, TCommandLine::Run, "", false, {"--path=--flag"}},
        {{"--path", "a", "--path", "b"}, 0, TCommandLine::Run, "", false, {"--path=a", "--path=b"}},
        {{"script", "--flag"}, 1, TCommandLine::Run, "", false, {"--flag="}, {"script"}},
        // An empty value is a value only where the option says so.
        {{"--args", "", "x"}, 1, TCommandLine::Run, "", false, {"--args="}, {"x"}},
        {{"--path", ""}, 0, TCommandLine::Mistake, "--path needs a value", true, {}},
        // An option at the end has lost its value.
        {{"--flag", "--count"}, 0, TCommandLine::Mistake, "--count needs a value", true, {"--flag="}},
        {{"--args"}, 0, TCommandLine::Mistake, "--args needs a value", true, {}},
        {{"--bogus", "1"}, 0, TCommandLine::Mistake, "unknown option --bogus", true, {}},
        {{"-x"}, 1, TCommandLine::Mistake, "unknown option -x", true, {}},
        {{"a", "b"}, 1, TCommandLine::Mistake, "unexpected argument b", true, {}, {"a"}},
        {{"a"}, 0, TCommandLine::Mistake, "unexpected argument a", true, {}},
        // A bad value: the option's own words, no usage; the reading stops there.
        {{"--count", "256", "--flag"}, 0, TCommandLine::Mistake, "--count takes 0..255", false, {}},
        {{"--count", "0x10"}, 0, TCommandLine::Mistake, "--count takes 0..255", false, {}},
        {{"--count", "99999999999999999999999"}, 0, TCommandLine::Mistake, "--count takes 0..255", false, {}},
        // The help, where it stands: before a mistake that follows it, not
        // after one; as a value it is a value.
        {{"--flag", "--help", "--bogus"}, 0, TCommandLine::Help, "", false, {"--flag="}},
        {{"-h"}, 0, TCommandLine::Help, "", false, {}},
        {{"--bogus", "--help"}, 0, TCommandLine::Mistake, "unknown option --bogus", true, {}},
        {{"--path", "--help"}, 0, TCommandLine::Run, "", false, {"--path=--help"}},
    };
    for (const TCase &c : cases) {
        std::string shown;
        for (const auto &a : c.Args)
            shown += " [" + a + "]";
        SCOPED_TRACE(shown);
        TSeen seen;
        const TCommandLine line = ReadCommandLine(Table(seen), c.Args, c.MaxArguments);
        EXPECT_EQ(line.Outcome, c.Outcome);
        EXPECT_EQ(line.Error, c.Error);
        EXPECT_EQ(line.ShowUsage, c.ShowUsage);
        EXPECT_EQ(seen.Taken, c.Taken);
        EXPECT_EQ(line.Arguments, c.Arguments);
    }
}

// A table without Take: the values are read from what the line gave, in
// order; an option given twice is a mistake unless it repeats; an option
// of two values takes both; with dashArguments only "--" starts an unknown
// option.
TEST(CommandLine, GivesTheValuesOfOptionsWithoutTake)
{
    const std::vector<TCommandOption> table = {
        {"--one", "V", "once"},
        {.Name = "--set", .Value = "X", .Help = "again and again", .Repeats = true},
        {.Name = "--range", .Value = "A B", .Help = "two values", .ValueCount = 2},
        {"--flag", "", "on"},
        {"-o", "OUT", "short"},
    };
    const TCommandLine line =
        ReadCommandLine(table, {"a", "--set", "1", "--range", "10", "20", "-", "--flag", "--set", "2", "-1", "-o", "x"}, 9,
                        true);
    ASSERT_EQ(line.Outcome, TCommandLine::Run) << line.Error;
    EXPECT_EQ(line.Arguments, (std::vector<std::string>{"a", "-", "-1"}));
    EXPECT_EQ(line.EachValue("--set"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(line.ValuesOf("--range"), (std::vector<std::string>{"10", "20"}));
    EXPECT_TRUE(line.Has("--flag"));
    EXPECT_FALSE(line.Has("--one"));
    EXPECT_EQ(line.Value("--one", "none"), "none");
    EXPECT_EQ(line.Value("-o"), "x");

    struct TCase {
        std::vector<std::string> Args;
        bool DashArguments;
        std::string Error;
    } const mistakes[] = {
        {{"--one", "a", "--one", "b"}, true, "--one given twice"},
        {{"--flag", "--flag"}, true, "--flag given twice"},
        {{"--range", "10"}, true, "--range needs a value"},
        {{"--range", "10", ""}, true, "--range needs a value"},
        {{"--bogus"}, true, "unknown option --bogus"},
        {{"-1"}, false, "unknown option -1"},
    };
    for (const TCase &c : mistakes) {
        SCOPED_TRACE(c.Error);
        const TCommandLine wrong = ReadCommandLine(table, c.Args, 9, c.DashArguments);
        EXPECT_EQ(wrong.Outcome, TCommandLine::Mistake);
        EXPECT_EQ(wrong.Error, c.Error);
        EXPECT_TRUE(wrong.ShowUsage);
    }
}

// The help: the option and its value, the first line of its help at the
// column (on the next line when they reach it), further lines under it.
TEST(CommandLine, HelpPutsEachOptionsTextAtTheColumn)
{
    const std::vector<TCommandOption> table = {
        {"--kin", "2|3", "one space before", nullptr},
        {"--kind", "2|3", "reaches the column", nullptr},
        {"--trace", "", "one line a frame\nand the generator's state", nullptr},
        {"--name-class", "ide|driver", "friendly name\nof the port", nullptr},
    };
    EXPECT_EQ(OptionsHelp(table, 12), "  --kin 2|3 one space before\n"
                                      "  --kind 2|3\n"
                                      "            reaches the column\n"
                                      "  --trace   one line a frame\n"
                                      "            and the generator's state\n"
                                      "  --name-class ide|driver\n"
                                      "            friendly name\n"
                                      "            of the port\n");
}

// The numbers: decimal or hexadecimal digits only, and none too large.
TEST(CommandLine, DigitsOfABase)
{
    struct TCase {
        std::string Text;
        int Base;
        bool Ok;
        long long Value;
    } const cases[] = {
        {"0", 10, true, 0},
        {"255", 10, true, 255},
        {"00012345", 16, true, 0x12345},
        {"fF", 16, true, 255},
        {"9223372036854775807", 10, true, 9223372036854775807LL},
        {"9223372036854775808", 10, false, 0},
        {"7FFFFFFFFFFFFFFF", 16, true, 0x7FFFFFFFFFFFFFFFLL},
        {"8000000000000000", 16, false, 0},
        {"", 10, false, 0},
        {"1a", 10, false, 0},
        {"-1", 10, false, 0},
        {"+1", 10, false, 0},
        {" 1", 10, false, 0},
        {"0x10", 16, false, 0},
        {"10H", 16, false, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Text);
        long long value = -1;
        EXPECT_EQ(ParseDigits(c.Text, c.Base, value), c.Ok);
        if (c.Ok) {
            EXPECT_EQ(value, c.Value);
        }
    }
}
