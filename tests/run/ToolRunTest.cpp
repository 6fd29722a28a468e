// orlotool run on a program of the built-in assembler.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace orlo::test {
namespace {

const char *const Program = R"(
        ORG 0
        MOV A,#1
        MOV R0,#2
        LCALL SUB
LOOP:   INC R1
        SJMP LOOP
SUB:    ADD A,#3
        RET
        END
)";

class ToolRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFileText(dir / "P.ASM", Program);
        auto r = RunProgram(ProgramPath("orlotool"), {"asm", (dir / "P.ASM").string()});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        hex = (dir / "P.HEX").string();
    }
    ProcessResult Run(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"run", hex});
        return RunProgram(ProgramPath("orlotool"), args);
    }
    TempDir dir;
    std::string hex;
};

TEST_F(ToolRun, StopsAndRegisters)
{
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"--step", "3"},
         "STOP step\n"
         "PC=0002 A=01 B=00 PSW=01 SP=07 DPTR=0000 R0=00 R1=00 R2=00 R3=00 R4=00 R5=00 R6=00 R7=00 CYC=1\n"
         "STOP step\n"
         "PC=0004 A=01 B=00 PSW=01 SP=07 DPTR=0000 R0=02 R1=00 R2=00 R3=00 R4=00 R5=00 R6=00 R7=00 CYC=1\n"
         "STOP step\n"
         "PC=000A A=01 B=00 PSW=01 SP=09 DPTR=0000 R0=02 R1=00 R2=00 R3=00 R4=00 R5=00 R6=00 R7=00 CYC=2\n"},
        {{"--over", "3", "--sim"},
         "STOP step over\n"
         "PC=0002 A=01 B=00 PSW=01 SP=07 DPTR=0000 R0=00 R1=00 R2=00 R3=00 R4=00 R5=00 R6=00 R7=00 CYC=1\n"
         "STOP step over\n"
         "PC=0004 A=01 B=00 PSW=01 SP=07 DPTR=0000 R0=02 R1=00 R2=00 R3=00 R4=00 R5=00 R6=00 R7=00 CYC=1\n"
         "STOP step over\n"
         "PC=0007 A=04 B=00 PSW=01 SP=07 DPTR=0000 R0=02 R1=00 R2=00 R3=00 R4=00 R5=00 R6=00 R7=00 CYC=5\n"},
        {{"--to", "0AH"},
         "STOP run to cursor\n"
         "PC=000A A=01 B=00 PSW=01 SP=09 DPTR=0000 R0=02 R1=00 R2=00 R3=00 R4=00 R5=00 R6=00 R7=00 CYC=4\n"},
        {{"--break", "0x7"},
         "STOP breakpoint\n"
         "PC=0007 A=04 B=00 PSW=01 SP=07 DPTR=0000 R0=02 R1=00 R2=00 R3=00 R4=00 R5=00 R6=00 R7=00 CYC=7\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0]);
        auto r = Run(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

TEST_F(ToolRun, ARunThatDoesNotStopIsPaused)
{
    auto r = Run({"--timeout", "50"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "STOP paused");
    const std::string pc = r.out.substr(r.out.find("PC=") + 3, 4);
    EXPECT_TRUE(pc == "0007" || pc == "0008") << pc;
}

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
        SCOPED_TRACE(c.args.size() > 2 ? c.args[2] : c.args.back());
        auto r = RunProgram(ProgramPath("orlotool"), c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

} // namespace
} // namespace orlo::test
