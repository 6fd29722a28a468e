// A C file named main.c holds main(): sdcc's object file has a module
// "main" and a procedure "main" in it. Where an address is wanted the name
// is the function's: orlotool eval gives the address sdcc's .cdb gives
// main(), from the reset (the search starts at the root) and from a stop in
// another function of the module (the search meets the module on its way
// out).
#include "SdccCheck.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>

using namespace orlo::test;

namespace {

// tick() comes first, so the module's code begins before main()'s.
const char *const Program = R"(unsigned char count;

void tick(void)
{
    count++;
}

void main(void)
{
    while (1) {
        tick();
    }
}
)";

// A function's entry as sdcc's debug records give it ("L:G$name$0$0:addr").
int CdbEntry(const std::string &cdb, const std::string &function)
{
    const std::regex entry("^L:G\\$" + function + "\\$0\\$0:([0-9A-Fa-f]+)$");
    std::istringstream in(cdb);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, entry))
            return std::stoi(m[1].str(), nullptr, 16);
    }
    return -1;
}

std::string Hex4(int value)
{
    char b[8];
    std::snprintf(b, sizeof b, "%04XH", unsigned(value));
    return b;
}

} // namespace

TEST(ModuleFunctionOracle, MainIsTheFunctionNotTheModule)
{
    TempDir dir;
    WriteFileText(dir / "main.c", Program);
    const ProcessResult sdcc = RunSdcc(dir.path(), {"main.c"});
    ASSERT_EQ(sdcc.exitCode, 0) << sdcc.err;
    const std::string cdb = ReadFileText(dir / "main.cdb");
    const int mainAt = CdbEntry(cdb, "main"), tickAt = CdbEntry(cdb, "tick");
    ASSERT_GT(mainAt, 0) << cdb;
    ASSERT_GT(tickAt, 0) << cdb;
    ASSERT_LT(tickAt, mainAt); // the module starts with tick(), not at main()

    struct Case {
        std::vector<std::string> args; // after the program and its OMF file
        std::string expected;
    };
    const Case cases[] = {
        {{"main"}, "main: " + Hex4(mainAt) + "\n"},
        {{"MAIN"}, "MAIN: " + Hex4(mainAt) + "\n"},
        {{"main", "--at", "tick"}, "main: " + Hex4(mainAt) + "\n"},
        {{"tick"}, "tick: " + Hex4(tickAt) + "\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args{"eval", (dir / "main.ihx").string(), "--omf", (dir / "main.omf").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--format", "hex"});
        const ProcessResult r = RunProgram(ProgramPath("orlotool"), args);
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] + " " + c.args[2] : ""));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.expected);
    }
}
