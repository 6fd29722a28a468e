// Every reader of a file refuses what is no regular file (an endless device
// such as /dev/zero) at once, with a message, instead of reading until memory
// runs out.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace orlo {
namespace {

// Each reader meets an endless device and a FIFO that no program writes (a
// received archive may hold one): both are refused with a word, the FIFO
// without waiting for a writer.
TEST(BoundedReaders, EndlessInputIsRefusedWithAMessage)
{
    test::TempDir dir;
    const std::string hex = (dir / "p.hex").string();
    test::WriteFileText(hex, ":0100000000FF\r\n:00000001FF\r\n");
    const std::string fifo = (dir / "fifo.bin").string(), hexFifo = (dir / "fifo.hex").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(hexFifo.c_str(), 0600), 0);
    struct TCase {
        const char *program;
        std::vector<std::string> args;
        std::string input = {};
    };
    auto casesFor = [&](const std::string &zero) {
        std::vector<TCase> cases = {
            {"orlotool", {"omf", zero}},
            {"orlotool", {"sim", zero}},
            {"orlotool", {"run", zero}},
            {"orlotool", {"dasm", zero, "0", "1"}},
            {"orlotool", {"dasm", hex, "0", "1", "--chip", "IAP12X5A08S2", "--defs", zero}},
            {"orlotool",
             {"dasm", "--export", "source", hex, "0", "1", "--output", (dir / "o.lst").string(), "--control", zero}},
            {"orlotool", {"la", "merge", zero}},
            {"orlotool", {"la", "vcd", zero}},
            {"orlotool", {"hex", zero}},
            {"orlotool", {"hex", zero, "--from", "bin"}},
            {"orlotool", {"prj", zero}},
            {"orlo-podsim", {"--chip", "0", "--isp", zero, "--port-dir", dir.path().string()}},
            {"orlo-podsim", {"--flash-file", zero, "--port-dir", dir.path().string()}},
        };
        for (TCase &c : cases)
            c.input = zero;
        return cases;
    };
    std::vector<TCase> cases = casesFor("/dev/zero");
    for (const TCase &c : casesFor(fifo))
        cases.push_back(c);
    cases.push_back({"orlotool", {"hex", hexFifo}, hexFifo});
    for (const auto &c : cases) {
        std::string what = c.program;
        for (const auto &a : c.args)
            what += " " + a;
        SCOPED_TRACE(what);
        const auto r = test::RunProgram(test::ProgramPath(c.program), c.args, {}, 30000);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_NE(r.exitCode, -1) << "still reading when the deadline passed";
        EXPECT_TRUE(r.err.find("not a regular file") != std::string::npos ||
                    r.err.find(c.input) != std::string::npos || r.out.find(c.input) != std::string::npos)
            << r.out << r.err;
    }
}

} // namespace
} // namespace orlo
