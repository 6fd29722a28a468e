// orlotool eval: a program stopped in the simulator, expressions, writes,
// and its answers to bad arguments.
#include "OmfBuilder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace orlo::test;

namespace {

// MOV 30H,#5AH; MOV 31H,#12H; SJMP $ at 0000h, and V (unsigned char) and
// W (unsigned int) at DATA 30h.
struct EvalProgram {
    TempDir dir;
    std::string hex, omf;
    EvalProgram()
    {
        hex = (dir / "p.hex").string();
        omf = (dir / "p.omf").string();
        WriteFileText(hex, ":0800000075305A75311280FEC3\n:00000001FF\n");
        OmfBuilder b;
        b.ModuleBegin("P").ExtSymbols(0, {{0, 2, 0x30, 3, "V"}, {0, 2, 0x30, 5, "W"}}).ModuleEnd("P").End();
        WriteFileText(omf, std::string(b.data.begin(), b.data.end()));
    }
    ProcessResult Eval(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {"eval", hex, "--omf", omf});
        return RunProgram(ProgramPath("orlotool"), args);
    }
};

} // namespace

TEST(OrlotoolEval, ValuesOfAStoppedProgram)
{
    EvalProgram p;
    ProcessResult r = p.Eval({"V", "--at", "6", "--format", "hex"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "V: 5AH\n");
    r = p.Eval({"W", "--at", "6", "--format", "mixed"});
    EXPECT_EQ(r.out, "W: 5A12H(23058)\n");
    r = p.Eval({"W", "--at", "6", "--format", "hex", "--dump"});
    EXPECT_EQ(r.out, "W: 5AH 12H \n");
    r = p.Eval({"V", "--at", "6", "--format", "dec", "--repeat", "2"});
    EXPECT_EQ(r.out, "V: 90,18\n");
    // Before the program ran: nothing written yet.
    r = p.Eval({"V+1", "--format", "dec"});
    EXPECT_EQ(r.out, "V+1: 1\n");
    // A byte's sum above FFh: the hexadecimal digits say the same number as
    // the decimal ones.
    r = p.Eval({"V+256", "--at", "6", "--format", "mixed"});
    EXPECT_EQ(r.out, "V+256: 015AH(346)\n");
    r = p.Eval({"W", "--at", "6", "--set", "V=7", "--set", "W+0=1", "--format", "dec"});
    EXPECT_EQ(r.exitCode, 1); // W+0 names no variable
    r = p.Eval({"W", "--at", "6", "--set", "V=7", "--format", "dec"});
    EXPECT_EQ(r.out, "W: 1810\n");
}

TEST(OrlotoolEval, ErrorsAndUsage)
{
    EvalProgram p;
    ProcessResult r = p.Eval({"V", "--at", "6", "--set", "V=300"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Error 369: out of range"), std::string::npos) << r.err;
    r = p.Eval({"NOSUCH"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Error 303: Unknow identifier"), std::string::npos) << r.err;
    r = p.Eval({"1/0"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Divide by zero"), std::string::npos) << r.err;
    r = p.Eval({"V", "--at", "100H"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("did not reach 0100H"), std::string::npos) << r.err;

    r = RunProgram(ProgramPath("orlotool"), {"eval", "--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("usage: orlotool eval", 0), 0u) << r.out;
    // A mistake of the line's form is named, then the usage follows.
    const struct {
        std::vector<std::string> Args;
        std::string Said;
    } bad[] = {
        {{"eval"}, "expected PROGRAM and 'EXPR'"},
        {{"eval", p.hex, "V"}, "--omf FILE is needed"},
        {{"eval", p.hex, "--omf", p.omf}, "expected PROGRAM and 'EXPR'"},
        {{"eval", p.hex, "--omf", p.omf, "V", "--omf", p.omf}, "--omf given twice"},
        {{"eval", p.hex, "--omf", p.omf, "V", "--set", "V"}, "--set V: not NAME=VALUE"},
    };
    for (const auto &b : bad) {
        r = RunProgram(ProgramPath("orlotool"), b.Args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err.rfind("orlotool eval: " + b.Said + "\nusage: orlotool eval", 0), 0u) << r.err;
    }
    // A bad option's value is named before the usage.
    r = RunProgram(ProgramPath("orlotool"), {"eval", p.hex, "--omf", p.omf, "V", "--format", "octal"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err.rfind("orlotool eval: --format octal: not bin, dec, hex, char or mixed\nusage: orlotool eval", 0), 0u)
        << r.err;
}
