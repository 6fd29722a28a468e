// orlotool run on a program of the built-in assembler.
#include "RunPrograms.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace orlo::test {
namespace {

// Each test gets a fresh TempDir. SetUp assembles ToolProgram there with `orlotool asm`, and the
// ASSERT ends the test early if assembly fails. Run then executes the assembled image under
// `orlotool run`.
class ToolRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFileText(dir / "P.ASM", ToolProgram);
        auto r = RunProgram(ProgramPath("orlotool"), {"asm", (dir / "P.ASM").string()});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        // The HEX path is not read from the assembler's output. It is taken to be P.HEX beside
        // P.ASM, so a test fails if asm writes its output anywhere else.
        hex = (dir / "P.HEX").string();
    }
    ProcessResult Run(std::vector<std::string> args)
    {
        // "run" and the HEX path go in front of the caller's options, so cases list only the
        // options, e.g. {"--to", "10AH"} becomes run <hex> --to 10AH.
        args.insert(args.begin(), {"run", hex});
        return RunProgram(ProgramPath("orlotool"), args);
    }
    TempDir dir;
    std::string hex;
};

// Each stop prints a "STOP <reason>" line and then the registers. In step modes CYC counts that
// one step: the fourth --over step counts 5 because it includes the whole call. With --to and
// --break, CYC is the total since reset. For example, --to 10AH gives 6 = 2 (LJMP) + 1 + 1 + 2
// (the call into 010Ah), and --break 0x10C adds the 1-cycle instruction at 010Ah for 7.
TEST_F(ToolRun, StopsAndRegisters)
{
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // Instruction level from the reset: the LJMP first.
    const std::string start = "PC=0100 A=00 B=00 PSW=00 SP=07 DPTR=0000 R0=00 R1=00 R2=00 R3=00 R4=00 R5=00 R6=00 R7=00 CYC=2\n";
    // PSW=01 here is only the parity bit set by A=01. The second and third lines are shared by the
    // --step and --over cases, which run the same first three instructions.
    const std::string second = "PC=0102 A=01 B=00 PSW=01 SP=07 DPTR=0000 R0=00 R1=00 R2=00 R3=00 R4=00 R5=00 R6=00 R7=00 CYC=1\n";
    const std::string third = "PC=0104 A=01 B=00 PSW=01 SP=07 DPTR=0000 R0=02 R1=00 R2=00 R3=00 R4=00 R5=00 R6=00 R7=00 CYC=1\n";
    const Case cases[] = {
        {{"--step", "4"},
         "STOP step\n" + start + "STOP step\n" + second + "STOP step\n" + third + "STOP step\n" +
             "PC=010A A=01 B=00 PSW=01 SP=09 DPTR=0000 R0=02 R1=00 R2=00 R3=00 R4=00 R5=00 R6=00 R7=00 CYC=2\n"},
        {{"--over", "5", "--sim"},
         "STOP step over\n" + start + "STOP step over\n" + second + "STOP step over\n" + third +
             "STOP step over\n" "PC=0107 A=04 B=00 PSW=01 SP=07 DPTR=0000 R0=02 R1=00 R2=00 R3=00 R4=00 R5=00 R6=00 R7=00 CYC=5\n" "STOP step over\n"
             "PC=0108 A=04 B=00 PSW=01 SP=07 DPTR=0000 R0=02 R1=01 R2=00 R3=00 R4=00 R5=00 R6=00 R7=00 CYC=1\n"},
        {{"--to", "10AH"},
         "STOP run to cursor\n" "PC=010A A=01 B=00 PSW=01 SP=09 DPTR=0000 R0=02 R1=00 R2=00 R3=00 R4=00 R5=00 R6=00 R7=00 CYC=6\n"},
        {{"--break", "0x10C"},
         "STOP breakpoint\n" "PC=010C A=04 B=00 PSW=01 SP=09 DPTR=0000 R0=02 R1=00 R2=00 R3=00 R4=00 R5=00 R6=00 R7=00 CYC=7\n"},
    };
    for (const auto &c : cases) {
        // The first option names the case that failed.
        SCOPED_TRACE(c.args[0]);
        auto r = Run(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

// No stop option is given, so only the timeout ends the run. Only the first line and the PC are
// checked.
TEST_F(ToolRun, ARunThatDoesNotStopIsPaused)
{
    // The run needs a few instructions to reach its endless loop: the time
    // before the pause leaves a busy machine's scheduler room for them.
    auto r = Run({"--timeout", "2000"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "STOP paused");
    // Reads the four hex digits that follow the first "PC=" of the output.
    const std::string pc = r.out.substr(r.out.find("PC=") + 3, 4);
    // Either address is accepted: the --over case shows the program at 0107h and then 0108h, and
    // the pause may catch the loop at either one.
    EXPECT_TRUE(pc == "0107" || pc == "0108") << pc;
}

// Bad usage gives exit code 2 and a missing file gives exit code 1. In every case nothing may
// appear on stdout. The usage errors tested are a missing file argument, --step with --over, an
// address above 16 bits, a non-numeric breakpoint, --sim with --pod, and a zero timeout.
TEST_F(ToolRun, BadArgumentsAndFiles)
{
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    const Case cases[] = {
        {{"run"}, 2},
        {{"run", hex, "--step", "1", "--over", "1"}, 2},
        {{"run", hex, "--to", "10000H"}, 2},
        {{"run", hex, "--break", "x"}, 2},
        {{"run", hex, "--sim", "--pod"}, 2},
        {{"run", hex, "--timeout", "0"}, 2},
        {{"run", (dir / "NONE.HEX").string()}, 1},
    };
    for (const auto &c : cases) {
        // The third argument labels the case when there is one; otherwise the last does, e.g.
        // "run" alone, or the NONE.HEX path.
        SCOPED_TRACE(c.args.size() > 2 ? c.args[2] : c.args.back());
        auto r = RunProgram(ProgramPath("orlotool"), c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

} // namespace
} // namespace orlo::test

namespace orlo {
namespace {

// Every subcommand answers --help with its usage on stdout and exit code 0,
// and an option it does not know with its usage on stderr and exit code 2.
TEST(ToolCommands, HelpAndBadArguments)
{
    const auto tool = test::ProgramPath("orlotool");
    // `--commands` prints one subcommand name per line. Each name is then checked for --help and
    // for an unknown option.
    const auto list = test::RunProgram(tool, {"--commands"});
    ASSERT_EQ(list.exitCode, 0);
    std::vector<std::string> names;
    std::istringstream in(list.out);
    for (std::string line; std::getline(in, line);)
        names.push_back(line);
    // A floor of ten names makes an empty or cut-short listing fail rather than pass the loop
    // vacuously.
    ASSERT_GE(names.size(), 10u);
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        const auto help = test::RunProgram(tool, {name, "--help"});
        EXPECT_EQ(help.exitCode, 0);
        // The usage text must start stdout, at position 0, not just appear somewhere in it.
        EXPECT_EQ(help.out.find("usage: orlotool "), 0u) << help.out;
        EXPECT_NE(help.out.find(name), std::string::npos) << help.out;
        const auto bad = test::RunProgram(tool, {name, "--no-such-option"});
        EXPECT_EQ(bad.exitCode, 2) << bad.err;
        EXPECT_NE(bad.err.find("usage: orlotool "), std::string::npos) << bad.err;
    }
}

// A value that a command cannot take is a bad argument too: exit code 2, the
// reason and the usage on stderr, nothing on stdout, before any file is read.
TEST(ToolCommands, BadValuesGiveTheUsage)
{
    const auto tool = test::ProgramPath("orlotool");
    // Every file named here does not exist. A code of 2 rather than 1 therefore shows the value
    // was rejected before any file was opened.
    const std::vector<std::vector<std::string>> cases = {
        {"msg", "200", "--lang", "fr"},
        {"msg", "--all", "x"},
        {"hex", "none.hex", "--range", "1"},
        {"hex", "none.hex", "--from", "xyz"},
        {"la", "script", "0", "x", "--length", "zz"},
        {"omf", "none.omf", "--module", "a=q"},
        {"pod", "connect", "--profile", "q"},
        {"eval", "none.hex", "--omf", "none.omf", std::string(300, 'A')},
        {"dasm", "none.hex", "0", "zz"},
        {"sim", "none.hex", "--steps", "abc"},
        {"run", "none.hex", "--timeout", "x"},
        {"asm", "none.asm", "-o"},
    };
    for (const auto &args : cases) {
        std::string line;
        // Each argument is cut to 20 characters so the 300-character eval argument keeps the trace
        // short.
        for (const auto &a : args)
            line += a.substr(0, 20) + " ";
        SCOPED_TRACE(line);
        const auto r = test::RunProgram(tool, args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find("usage: orlotool "), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

} // namespace
} // namespace orlo
