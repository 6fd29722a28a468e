// orlotool prj and orlotool hex.
#include "common/Bytes.h"
#include "common/Platform.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace orlo {
namespace {

TEST(OrlotoolPrj, PrintsRecordAndListsInFileOrder)
{
    auto r = test::RunProgram(test::ProgramPath("orlotool"), {"prj", test::Fixture("project/sample.prj").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The record's fields are checked as separate lines that may appear anywhere in the output, so
    // the order of the fields is not tested.
    for (const char *line : {"Header \"Project file for ORLO PX2 version 1.00\\x1A\"\n", "CompilerPath \"C:\\COMP51\\\"\n",
                             "ChipIndex 20 \"IAP15X2K63\"\n", "PodIndex 1\n", "TabSize 4\n", "PowerFlags 5\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    // The two modules are found by position: main.asm must be printed before util.c, following
    // their order in the project file.
    const size_t main = r.out.find("module \"main.asm\" language 2 note \"\"\n");
    const size_t util = r.out.find("module \"util.c\" language 1 note \"\"\n");
    ASSERT_NE(main, std::string::npos);
    ASSERT_NE(util, std::string::npos);
    EXPECT_LT(main, util);
    EXPECT_NE(r.out.find("include \"defs.inc\"\n"), std::string::npos);
    EXPECT_NE(r.out.find("watch \"buf[2]\" Kind 4 Evaluated 0 Count -1 RepeatCount 4 Format 2 ValueType 2 Segment 3 "
                         "MemoryDump 1 Default 0 Space 1 Address 4660 TypeIndex 5 Language 1 Error 1 Bound 0\n"),
              std::string::npos);

    test::TempDir dir;
    // A five-byte file cannot hold a project record, so the tool must exit with 1 and name a sum
    // in its error.
    test::WriteFileText(dir / "bad.prj", "short");
    r = test::RunProgram(test::ProgramPath("orlotool"), {"prj", (dir / "bad.prj").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("sum"), std::string::npos) << r.err;
}

TEST(OrlotoolHex, ConvertsBinaryToHexAndBack)
{
    test::TempDir dir;
    Bytes data(300);
    // The product wraps modulo 256, so the bytes vary. For example, i = 20 gives 260, which is
    // stored as 4.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 13);
    ASSERT_TRUE(WriteFileAtomic(dir / "in.bin", data));
    const auto tool = test::ProgramPath("orlotool");
    // The range 100H..0FFFFH places the 300 bytes at address 0100h.
    auto r = test::RunProgram(tool, {"hex", (dir / "in.bin").string(), (dir / "out.hex").string(), "--range", "100H",
                                     "0FFFFH"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // 300 bytes is 012Ch, so the data starting at 0100h ends at 0100h + 012Ch − 1 = 022Bh. Both
    // the load and the save report that span.
    EXPECT_EQ(r.out, "load " + (dir / "in.bin").string() + " 0100-022B\nsave " + (dir / "out.hex").string() +
                         " 0100-022B\n");
    r = test::RunProgram(tool, {"hex", (dir / "out.hex").string(), (dir / "back").string(), "--to", "bin"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Given "--to bin", the output name "back" gains the extension .BIN.
    EXPECT_EQ(r.out, "load " + (dir / "out.hex").string() + " 0100-022B\nsave " + (dir / "back.BIN").string() +
                         " 0100-022B\n");
    Bytes back;
    ASSERT_TRUE(ReadFileBytes(dir / "back.BIN", back));
    EXPECT_EQ(back, data);

    // With no output file, the tool only reports on the input, and that report includes a sum
    // line.
    r = test::RunProgram(tool, {"hex", (dir / "out.hex").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\nsum "), std::string::npos);

    // The tool must reject this record because of its checksum.
    test::WriteFileText(dir / "bad.hex", ":0100000011EF\r\n");
    r = test::RunProgram(tool, {"hex", (dir / "bad.hex").string(), (dir / "x.bin").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("checksum"), std::string::npos) << r.err;
}

TEST(OrlotoolHex, DataThatTheOutputCannotHoldIsAnError)
{
    test::TempDir dir;
    const auto tool = test::ProgramPath("orlotool");
    struct Case {
        const char *what, *text, *error;
    } cases[] = {
        {"data above FFFFh", ":020000040001F9\r\n:020010001234A8\r\n:00000001FF\r\n", "up to 010011H"},
        {"a record across FFFFh", ":08FFFC000102030405060708D9\r\n", "up to 010003H"},
        {"two records on one line", ":0100000011EE:0100010022DC\r\n", "line 1: characters after"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        test::WriteFileText(dir / "in.hex", c.text);
        // Each case runs once with an output file and once with none (an empty name adds no
        // argument). Both runs must fail.
        for (const char *out : {"out.bin", ""}) {
            std::vector<std::string> args{"hex", (dir / "in.hex").string()};
            if (*out)
                args.push_back((dir / out).string());
            auto r = test::RunProgram(tool, args);
            EXPECT_EQ(r.exitCode, 1) << r.out;
            EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
            // A failed conversion must not leave even a partial output file behind.
            EXPECT_FALSE(std::filesystem::exists(dir / "out.bin"));
        }
    }
}

TEST(OrlotoolHex, NeverConvertsAFileOntoItself)
{
    test::TempDir dir;
    const auto tool = test::ProgramPath("orlotool");
    const std::string text = ":0100000011EE\r\n:00000001FF\r\n";
    test::WriteFileText(dir / "p.hex", text);
    // The name q.hex now refers to the same file as p.hex, so a check by name alone would miss it.
    std::filesystem::create_hard_link(dir / "p.hex", dir / "q.hex");
    // Each of the three outputs is the input file: by the same path, by a path through ".", and
    // through the hard link.
    for (const std::filesystem::path &out : {dir / "p.hex", dir / "." / "p.hex", dir / "q.hex"}) {
        auto r = test::RunProgram(tool, {"hex", (dir / "p.hex").string(), out.string(), "--range", "0", "10H"});
        EXPECT_EQ(r.exitCode, 1) << out;
        EXPECT_NE(r.err.find("would replace the input"), std::string::npos) << r.err;
        // After each refusal, the input must still hold its original text.
        EXPECT_EQ(test::ReadFileText(dir / "p.hex"), text) << out;
    }
}

} // namespace
} // namespace orlo
