// orlotool asm: what it writes, what it refuses and how it ends.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace orlo {
namespace {

namespace fs = std::filesystem;
using test::ProcessResult;
using test::ProgramPath;
using test::ReadFileText;
using test::RunProgram;
using test::TempDir;
using test::WriteFileText;

ProcessResult Asm(const std::vector<std::string> &args)
{
    std::vector<std::string> all{"asm"};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(ProgramPath("orlotool"), all);
}

TEST(AsmTool, NeverWritesAnOutputOverAnInput)
{
    TempDir dir;
    const std::string source = "\tMOV A,#1\n\tSJMP $\n\tEND\n";
    struct Case {
        const char *what;
        const char *file;
        std::vector<std::string> extra;
    } cases[] = {
        {"the listing of SRC.LST", "SRC.LST", {"--lst"}},
        {"the HEX file of P.HEX", "P.HEX", {}},
        {"-o naming the source", "s.asm", {"-o", "s.asm"}},
        {"-o naming an included file", "main.asm", {"-o", "inc.asm"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileText(dir / "inc.asm", "\tNOP\n");
        const std::string text = std::string(c.file) == "main.asm" ? "\tINCLUDE 'inc.asm'\n" + source : source;
        WriteFileText(dir / c.file, text);
        std::vector<std::string> args{(dir / c.file).string()};
        for (const auto &e : c.extra)
            args.push_back(e == "s.asm" || e == "inc.asm" ? (dir / e).string() : e);
        ProcessResult r = Asm(args);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_NE(r.err.find("would replace the input"), std::string::npos) << r.err;
        EXPECT_EQ(ReadFileText(dir / c.file), text);
        EXPECT_EQ(ReadFileText(dir / "inc.asm"), "\tNOP\n");
    }
    // The same file under another name (a hard link) is the same input.
    WriteFileText(dir / "a.asm", source);
    fs::create_hard_link(dir / "a.asm", dir / "a.HEX");
    ProcessResult r = Asm({(dir / "a.asm").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(ReadFileText(dir / "a.asm"), source);
}

TEST(AsmTool, ListingErrorsAreFailures)
{
    TempDir dir;
    // Error 101: the listing cannot be written (a folder holds its name).
    WriteFileText(dir / "p.asm", "\tNOP\n\tEND\n");
    fs::create_directory(dir / "p.LST");
    ProcessResult r = Asm({(dir / "p.asm").string(), "--lst"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find(": 101: "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("listing ->"), std::string::npos) << "no success line for a listing not written";
    // Error 406: more lines than the line table holds.
    WriteFileText(dir / "long.asm", std::string(70000, '\n') + "\tEND\n");
    r = Asm({(dir / "long.asm").string(), "--lst"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find(": 406: "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("listing ->"), std::string::npos);
}

// The listing is written as it is made: a pass that fails part-way (the line
// table full after some 65,000 lines) leaves the older listing as it was and
// nothing beside it; a good pass replaces it whole.
TEST(AsmTool, AListingFailedPartWayLeavesTheOlderOne)
{
    TempDir dir;
    const std::string good = "\tMOV A,#1\n" + std::string(20000, '\n') + "\tEND\n";
    WriteFileText(dir / "p.asm", std::string(70000, '\n') + "\tEND\n");
    WriteFileText(dir / "p.LST", "older listing");
    ProcessResult r = Asm({(dir / "p.asm").string(), "--lst"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find(": 406: "), std::string::npos) << r.out;
    EXPECT_EQ(ReadFileText(dir / "p.LST"), "older listing");
    for (const auto &e : fs::directory_iterator(dir.path()))
        EXPECT_NE(e.path().filename().string().rfind(".orlo-", 0), 0u) << e.path();
    WriteFileText(dir / "p.asm", good);
    r = Asm({(dir / "p.asm").string(), "--lst"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string listing = ReadFileText(dir / "p.LST");
    EXPECT_NE(listing.find("\r\n0000 7401   \tMOV A,#1\r\n"), std::string::npos);
    EXPECT_NE(listing.find("Local symbols :    0\r\n"), std::string::npos);
    EXPECT_EQ(listing.substr(listing.size() > 5 ? listing.size() - 5 : 0), "\f\b \r\n") << "ends with its last page";
}

TEST(AsmTool, RegisterNamesOfTheChipArePredefined)
{
    TempDir dir;
    WriteFileText(dir / "r.asm", "\tMOV P1,A\n\tSETB TI\n\tMOV ACC,#2\n\tEND\n");
    // By default the project's default chip: the 8051 names.
    ProcessResult r = Asm({(dir / "r.asm").string()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(ReadFileText(dir / "r.HEX").find(":07000000F590D29975E002"), std::string::npos);
    // A chip named explicitly; one with registers of its own.
    WriteFileText(dir / "c.asm", "\tMOV P_SW1,#1\n\tEND\n");
    r = Asm({(dir / "c.asm").string()});
    EXPECT_EQ(r.exitCode, 1) << "not a register of the default chip";
    r = Asm({(dir / "c.asm").string(), "--chip", "IAP15X2K60"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(ReadFileText(dir / "c.HEX").find(":0300000075A201"), std::string::npos);
    // An unknown chip and --no-chip.
    r = Asm({(dir / "r.asm").string(), "--chip", "NOSUCHCHIP"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("NOSUCHCHIP"), std::string::npos) << r.err;
    r = Asm({(dir / "r.asm").string(), "--no-chip"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("P1"), std::string::npos) << r.out;
}

// The HEX file replaces an older one whole; one that cannot be written is a
// failure naming the file, with no success line.
TEST(AsmTool, TheHexFileIsWrittenWholeOrTheFailureReported)
{
    TempDir dir;
    WriteFileText(dir / "p.asm", "\tMOV A,#1\n\tEND\n");
    WriteFileText(dir / "p.HEX", std::string(5000, 'x'));
    ProcessResult r = Asm({(dir / "p.asm").string()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(ReadFileText(dir / "p.HEX"), ":02000000740189\r\n:00000001FF\r\n\x1a");
    fs::create_directory(dir / "held.HEX");
    struct Case {
        const char *what;
        std::string output, error;
    } cases[] = {
        {"a folder missing", (dir / "missing" / "p.HEX").string(), "cannot create"},
        {"a folder of that name", (dir / "held.HEX").string(), "cannot replace"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        r = Asm({(dir / "p.asm").string(), "-o", c.output});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.error + ": " + c.output), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("code "), std::string::npos) << r.out;
    }
    for (const auto &e : fs::directory_iterator(dir.path()))
        EXPECT_NE(e.path().filename().string().rfind(".orlo-", 0), 0u) << e.path();
}

} // namespace
} // namespace orlo
