// orlotool dasm.
#include "support/TestSupport.h"
#include "toolchain/hex/IntelHex.h"

#include <gtest/gtest.h>

#include <vector>

namespace orlo {
namespace {

class OrlotoolDasm : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The image is 16 zero bytes with the program copied to its start. The dasm runs below
        // read all six program bytes, through the RET at 0005H, from the written file.
        std::vector<uint8_t> image(0x10, 0);
        // As the expected output shows, these are PUSH ACC, then JB ACC.3 back to itself, then
        // RET. The jump offset FD is -3, and the instruction ends at 0005H, so the target is 0005H
        // - 3 = 0002H.
        const uint8_t program[] = {0xC0, 0xE0, 0x20, 0xE3, 0xFD, 0x22};
        std::copy(std::begin(program), std::end(program), image.begin());
        test::WriteFileText(dir / "p.hex", ComposeIntelHex(image.data(), 0, 5));
    }
    // Every run is an orlotool "dasm" command; only the arguments after it vary.
    test::ProcessResult Run(std::vector<std::string> args)
    {
        args.insert(args.begin(), "dasm");
        return test::RunProgram(test::ProgramPath("orlotool"), args);
    }
    test::TempDir dir;
};

// The arguments are the file, a start address and an end address. With --chip, E0 is printed as
// ACC; without it, the raw E0H is printed. A range of 2 to 2 still prints the whole three-byte JB
// that starts there.
TEST_F(OrlotoolDasm, OneLinePerInstruction)
{
    auto r = Run({(dir / "p.hex").string(), "0", "5", "--chip", "IAP15X2K61"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "0000H C0E0   PUSH  ACC\n"
                     "0002H 20E3FD JB    ACC.3, 0002H\n"
                     "0005H 22     RET   \n");
    r = Run({(dir / "p.hex").string(), "2", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "0002H 20E3FD JB    E0H.3, 0002H\n");
}

// An unknown chip and an option that lost its value are usage errors:
// nothing is written and the exit code says so.
TEST_F(OrlotoolDasm, UnknownChipsAndOptionsWithoutValuesAreUsageErrors)
{
    // Both usage errors exit with 2. The unknown chip also writes nothing to stdout.
    auto r = Run({(dir / "p.hex").string(), "0", "5", "--chip", "NOSUCHCHIP"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("has no chip NOSUCHCHIP"), std::string::npos) << r.err;
    r = Run({(dir / "p.hex").string(), "0", "5", "--chip"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--chip needs a value"), std::string::npos) << r.err;

    // For the hex command, an option missing its value must not turn into an output file. No file
    // named after the option may appear, either in the current folder or in the test folder.
    for (const char *option : {"--to", "--from"}) {
        auto h = test::RunProgram(test::ProgramPath("orlotool"), {"hex", (dir / "p.hex").string(), option});
        EXPECT_EQ(h.exitCode, 2) << option;
        EXPECT_NE(h.err.find(std::string(option) + " needs a value"), std::string::npos) << h.err;
        EXPECT_FALSE(std::filesystem::exists(std::string(option) + ".HEX")) << option;
        EXPECT_FALSE(std::filesystem::exists(dir / (std::string(option) + ".HEX"))) << option;
    }
}

TEST_F(OrlotoolDasm, ExportsWithAControlFile)
{
    test::WriteFileText(dir / "p.ctl", "CODE ('MAIN', 0, 'start')\n");
    auto r = Run({"--export", "source", (dir / "p.hex").string(), "0", "5", "--output", (dir / "p.asm").string(),
                  "--control", (dir / "p.ctl").string(), "--chip", "IAP15X2K61", "--no-equ"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(test::ReadFileText(dir / "p.asm"), "\n"
                                                "        ORG    0000H\n"
                                                "; start\n"
                                                "MAIN:\n"
                                                "        PUSH   ACC\n"
                                                "L0002H:\n"
                                                "        JB     ACC.3, L0002H\n"
                                                "        RET    \n"
                                                "\n        END\n\n");
    test::WriteFileText(dir / "bad.ctl", "\nCODE (MAIN, 0)\n");
    r = Run({"--export", "source", (dir / "p.hex").string(), "0", "5", "--output", (dir / "q.asm").string(),
             "--control", (dir / "bad.ctl").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("\t2\t"), std::string::npos) << r.err; // the line of the error
}

TEST_F(OrlotoolDasm, BadArguments)
{
    // Every case is a usage error, exit 2: no arguments, no end address, an end of 10000H, a
    // "text" export, a listing export without --output, and --no-equ on a plain run.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {(dir / "p.hex").string(), "0"},
        {(dir / "p.hex").string(), "0", "10000H"},
        {"--export", "text", (dir / "p.hex").string(), "0", "5", "--output", (dir / "x").string()},
        {"--export", "listing", (dir / "p.hex").string(), "0", "5"},
        {(dir / "p.hex").string(), "0", "5", "--no-equ"},
    };
    for (const auto &args : cases)
        EXPECT_EQ(Run(args).exitCode, 2) << (args.empty() ? "" : args[0]);
    // A hex file that does not exist fails the run with 1, not the usage code 2.
    EXPECT_EQ(Run({(dir / "none.hex").string(), "0", "5"}).exitCode, 1);
}

} // namespace
} // namespace orlo
