/*
 * Runs the orlotool omf subcommand as a separate process and checks its text dump of OMF debug
 * records. Inputs are a shipped SDCC fixture compared with its saved dump, records built in memory
 * with OmfBuilder, a project file that limits which modules are read, and symbols whose
 * information bytes differ. Each test writes its input into a TempDir, runs the tool through
 * RunProgram and reads exitCode, out and err. In the cases here, exit code 0 is success, 1 is an
 * input that cannot be loaded, and 2 is a malformed command line.
 */
#include "OmfBuilder.h"
#include "support/TestSupport.h"

#include "toolchain/project/Project.h"

#include <gtest/gtest.h>

using namespace orlo;
using namespace orlo::test;

// The whole dump must match demo.dump byte for byte, so any change to the dump's wording or layout
// means writing that fixture again.
TEST(OrlotoolOmf, DumpsTheSdccFixture)
{
    ProcessResult r = RunProgram(ProgramPath("orlotool"), {"omf", Fixture("omf/sdcc/demo.omf").string(), "--module",
                                                           "demo=c", "--module", "util=c"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, ReadFileText(Fixture("omf/sdcc/demo.dump")));
    // Without --module every module is read as C.
    ProcessResult all = RunProgram(ProgramPath("orlotool"), {"omf", Fixture("omf/sdcc/demo.omf").string()});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    // Only the presence of this module's scope line is checked, not the rest of the dump.
    EXPECT_NE(all.out.find("scope module \"OTHER_SDCC_STUFF\""), std::string::npos);
}

TEST(OrlotoolOmf, TypesAndFailures)
{
    TempDir dir;
    OmfBuilder b;
    // The Types record declares a pointer to type 5 and an array of three elements of type 32. The
    // expected lines show they are numbered 32 and 33, so ARR's type 33 is the array of the
    // pointer.
    b.ModuleBegin("M").Types(OmfBuilder::Cat({OmfBuilder::Pointer(5), OmfBuilder::Array({3}, 32)}))
        .ExtSymbols(0, {{0, 2, 0x30, 33, "ARR"}}).ModuleEnd("M").End();
    WriteFileText(dir / "t.omf", std::string(b.data.begin(), b.data.end()));
    ProcessResult r = RunProgram(ProgramPath("orlotool"), {"omf", (dir / "t.omf").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Without a project the root scope is named after the OMF file itself.
    EXPECT_NE(r.out.find("scope root \"t.omf\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    symbol ARR DATA 0030 type 33 array[3] of T32\n"), std::string::npos) << r.out;
    // The array's size 9 is three elements times the pointer's size 3. The check for type 33 stops
    // at "pool ", so its pool value is left open.
    EXPECT_NE(r.out.find("type 32 '!' size 3 base 5 pool 0\ntype 33 '\"' size 9 base 32 pool "), std::string::npos)
        << r.out;

    // Flipping one bit of byte 4 damages the built records. The tool must then stop with exit code
    // 1 and report message 405.
    b.data[4] ^= 0x10;
    WriteFileText(dir / "bad.omf", std::string(b.data.begin(), b.data.end()));
    ProcessResult bad = RunProgram(ProgramPath("orlotool"), {"omf", (dir / "bad.omf").string()});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("message 405 0 "), std::string::npos) << bad.err;
    EXPECT_EQ(RunProgram(ProgramPath("orlotool"), {"omf"}).exitCode, 2);
    // The file "x" does not exist, yet the exit code is 2, so the unknown module language is
    // rejected as a usage error before the missing file could give 1.
    EXPECT_EQ(RunProgram(ProgramPath("orlotool"), {"omf", "x", "--module", "M=pascal"}).exitCode, 2);
}

// The project lists only m.c while the OMF holds modules M and OTHER. The expected dump names its
// root after DEMO.PRJ and contains only M and its symbol.
TEST(OrlotoolOmf, LoadsAsTheProjectsBuildWould)
{
    TempDir dir;
    RecordingMessageSink messages;
    TProject project(messages);
    ASSERT_TRUE(project.AddProjectModule("m.c"));
    ASSERT_TRUE(project.SaveProjectFile((dir / "DEMO.PRJ").string()));
    OmfBuilder b;
    b.ModuleBegin("M").Symbols(0, {{0, 2, 0x30, 3, "INM"}}).ModuleEnd("M")
        .ModuleBegin("OTHER").Symbols(0, {{0, 2, 0x31, 3, "INOTHER"}}).ModuleEnd("OTHER").End();
    WriteFileText(dir / "DEMO", std::string(b.data.begin(), b.data.end()));
    ProcessResult r = RunProgram(ProgramPath("orlotool"),
                                 {"omf", (dir / "DEMO").string(), "--project", (dir / "DEMO.PRJ").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "scope root \"DEMO.PRJ\" entry FFFF lowest FFFF highest 0000\n"
                     "  scope module \"M\" entry FFFF lowest FFFF highest 0000 lines 0\n"
                     "    symbol INM DATA 0030 type 3 unsigned char\n"
                     "lines \"M\"\n");
    // A project file that does not exist is a load failure, exit code 1, not a usage error.
    EXPECT_EQ(RunProgram(ProgramPath("orlotool"), {"omf", (dir / "DEMO").string(), "--project",
                                                   (dir / "NONE.PRJ").string()}).exitCode, 1);
}

TEST(OrlotoolOmf, NamesTheSpaceOfTheInformationByte)
{
    TempDir dir;
    OmfBuilder b;
    b.ModuleBegin("M")
        .Symbols(0, {{0, 0x42, 0x30, 3, "VAR"},     // sdcc's DATA variable
                     {0, 0x28, 0x100, 0, "PROC"},   // a procedure fixed to register bank 1
                     {0, 0x0A, 0x10, 3, "BASED"},   // a based variable
                     {0, 0x47, 0x31, 3, "NONE"}})   // usage type 7
        .ModuleEnd("M")
        .End();
    WriteFileText(dir / "P", std::string(b.data.begin(), b.data.end()));
    const ProcessResult r = RunProgram(ProgramPath("orlotool"), {"omf", (dir / "P").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // VAR and PROC get a space name (DATA, CODE), while BASED and NONE have their raw information
    // byte printed in hexadecimal, 0AH and 47H.
    for (const char *line : {"    symbol VAR DATA 0030 type 3 unsigned char\n", "    symbol PROC CODE 0100 type 0",
                             "    symbol BASED 0AH 0010 type 3", "    symbol NONE 47H 0031 type 3"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}
