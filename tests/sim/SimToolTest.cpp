// orlotool sim: loading, running and the documented output.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using orlo::test::ProgramPath;
using orlo::test::RunProgram;
using orlo::test::TempDir;
using orlo::test::WriteFileText;

// MOV A,#12h; INC A; SJMP $
const char *const Program = ":0500000074120480FEF3\n:00000001FF\n";

// Each case runs the program once. After one step the registers show A=12 at PC=0002, and after
// two steps A=13 at PC=0003; PSW=01 there is the parity bit, since 13h has three bits set.
TEST(SimTool, RunsAndPrintsTheDocumentedLines)
{
    TempDir dir;
    const auto hex = (dir / "p.hex").string();
    WriteFileText(hex, Program);
    const std::string line2 =
        "PC=0002 A=12 B=00 PSW=00 SP=07 DPTR=0000 R0=00 R1=00 R2=00 R3=00 R4=00 R5=00 R6=00 R7=00 CYC=1\n";
    const std::string line3 =
        "PC=0003 A=13 B=00 PSW=01 SP=07 DPTR=0000 R0=00 R1=00 R2=00 R3=00 R4=00 R5=00 R6=00 R7=00 CYC=2\n";
    // Setting SFR D0h (PSW) to 18h selects register bank 3, whose R0 is DATA 18h, so the expected
    // line shows R0=77. With --raw, three steps give CYC=4, which counts the final jump as two
    // cycles. When both limits are given, --steps 1 stops first.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string out; // whole output, or empty when only the error is checked
        std::string err; // a part of stderr
    } cases[] = {
        {{hex}, 0, line2, ""},
        {{hex, "--until", "3"}, 0, line3, ""},
        {{hex, "--until", "0x0003", "--steps", "1"}, 0, line2, ""},
        {{hex, "--steps", "2", "--trace"}, 0, line2 + line3 + line3, ""},
        {{hex, "--steps", "3", "--raw"}, 0,
         "PC=0003 A=13 B=00 PSW=01 SP=07 DPTR=0000 R0=00 R1=00 R2=00 R3=00 R4=00 R5=00 R6=00 R7=00 CYC=4\n", ""},
        {{hex, "--set", "SFR:0xD0=0x18", "--set", "DATA:0x18=0x77"}, 0,
         "PC=0002 A=12 B=00 PSW=18 SP=07 DPTR=0000 R0=77 R1=00 R2=00 R3=00 R4=00 R5=00 R6=00 R7=00 CYC=1\n", ""},
        {{hex, "--set", "SFR:0x30=1"}, 2, "", "bad --set"},
        {{hex, "--steps", "x"}, 2, "", "usage"},
        {{(dir / "missing.hex").string()}, 1, "", "cannot open"},
        {{"/dev/zero"}, 1, "", "not a regular file"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"sim"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = RunProgram(ProgramPath("orlotool"), args);
        // Labels each failure with the last argument, which tells the cases apart.
        SCOPED_TRACE(args.back());
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (!c.out.empty()) {
            EXPECT_EQ(r.out, c.out);
        }
        // An empty c.err is found at position 0, so cases that expect success pass this check
        // whatever stderr holds.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

// Writes IDATA 80h, the upper RAM, and SFR 80h, which share an address but must land in separate
// rows.
TEST(SimTool, DumpShowsUpperRamAndSfrs)
{
    TempDir dir;
    const auto hex = (dir / "p.hex").string();
    WriteFileText(hex, Program);
    const auto r = RunProgram(ProgramPath("orlotool"), {"sim", hex, "--until", "3", "--dump", "--set",
                                                       "IDATA:0x80=0x5A", "--set", "SFR:0x80=0x3C"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines;
    size_t start = 0;
    // Splits the output at each newline. A trailing piece without a newline is dropped.
    for (size_t nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(r.out.substr(start, nl - start));
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[1], "IDATA 00: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(lines[9], "IDATA 80: 5A 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    // The 07 at 81h is SP.
    EXPECT_EQ(lines[17], "SFR 80: 3C 07 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    // E0h holds A, which is 13 after two steps.
    EXPECT_EQ(lines[23], "SFR E0: 13 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
}

TEST(SimTool, RejectsBadHexFiles)
{
    const struct {
        const char *text;
        const char *error;
    } cases[] = {
        {":0500000074120480FEF2\n", "line 1: a record checksum that does not match"},
        // A record after the end record makes the file two in one (a save
        // cut short), and a file without data is no program.
        {":00000001FF\n:0500000074120480FEG1\n", "line 2: a record after the end record"},
        {"no records at all\n", "no data records"},
        {":0500000074120480FEF3:00000001FF\n", "line 1: characters after the record's checksum"},
        {":02FFFF00000000\n", "line 1: data beyond the end of the image"},
        {":020000040001F9\n:0100000000FF\n", "line 2: data beyond the end of the image"},
        {":0600000074120480FEF1\n", "line 1: a record checksum that is missing"},
    };
    for (const auto &c : cases) {
        // Each case gets its own directory, so no file carries over from one case to the next.
        TempDir dir;
        const auto hex = (dir / "p.hex").string();
        WriteFileText(hex, c.text);
        const auto r = RunProgram(ProgramPath("orlotool"), {"sim", hex});
        SCOPED_TRACE(c.text);
        // An empty error text would mean the file must load and run with exit code 0.
        if (*c.error) {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.exitCode, 0) << r.err;
        }
    }
}

} // namespace
