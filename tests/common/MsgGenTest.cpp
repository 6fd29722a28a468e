// tools/msggen: the generator refuses data files the catalogues cannot hold,
// and names the numbers that have a name.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

using namespace orlo;

namespace {

// Writes the data to in.msg in the given folder and runs msggen.py on it, producing out.cpp for a
// catalogue named Cat over numbers 1 to 9 with its own fallback texts. The extra arguments are
// appended after the fixed ones, so an option such as --last given there comes later on the
// command line than the default. The interpreter is ORLO_PYTHON when it is set and not empty, else
// /usr/bin/python3.
test::ProcessResult Generate(const test::TempDir &dir, const std::string &data,
                             std::vector<std::string> extra = {})
{
    test::WriteFileText(dir / "in.msg", data);
    std::vector<std::string> args = {(test::SourceDir() / "tools" / "msggen" / "msggen.py").string(),
                                     (dir / "in.msg").string(),
                                     (dir / "out.cpp").string(),
                                     "--name", "Cat", "--first", "1", "--last", "9",
                                     "--zh-fallback", "未知", "--en-fallback", "unknown"};
    args.insert(args.end(), extra.begin(), extra.end());
    const char *python = std::getenv("ORLO_PYTHON");
    return test::RunProgram(python && *python ? python : "/usr/bin/python3", args);
}

// Joins n copies of s; an n of zero or less gives an empty string.
std::string Repeat(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Each data line holds a number, the Chinese text and the English text, separated by tabs, and "-"
// marks a text as absent. The table holds an absent text as nullptr and keeps "" as an empty
// string. Entry 4 carries the longest texts the limits allow: 127 two-byte GBK characters plus "!"
// make 255 bytes, and 255 ASCII bytes. Entry 9 ends in CR LF. In its texts \r and \n are read as
// escapes and come out as \015\012, while every other backslash, even one just before the closing
// quote, is kept and doubled in the C++ string.
TEST(MsgGen, AcceptsEveryStateAndTheLongestTexts)
{
    test::TempDir dir;
    const std::string data = "# comment\n\n1\t\"甲\"\t\"A\"\n2\t\"\"\t-\n3\t-\t\"\"\n"
                             "4\t\"" + Repeat("汉", 127) + "!\"\t\"" + std::string(255, 'x') + "\"\n"
                             "9\t\"a\\r\\nb\"\t\"C:\\X\\\"\r\n";
    // ASSERT stops the test here, so out.cpp is only read after a successful run; stderr is shown
    // if the run fails.
    const auto r = Generate(dir, data);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string out = test::ReadFileText(dir / "out.cpp");
    EXPECT_NE(out.find("const TMessageCatalogue &Cat()"), std::string::npos);
    EXPECT_NE(out.find("{2, \"\", nullptr}"), std::string::npos);
    EXPECT_NE(out.find("{3, nullptr, \"\"}"), std::string::npos);
    EXPECT_NE(out.find("\"a\\015\\012b\", \"C:\\\\X\\\\\""), std::string::npos) << out;
}

TEST(MsgGen, RefusesWhatTheCatalogueCannotHold)
{
    struct Case {
        const char *what;
        std::string data;
        std::vector<std::string> extra;
    } cases[] = {
        {"number twice", "1\t\"a\"\t\"b\"\n1\t\"c\"\t\"d\"\n", {}},
        {"number below the range", "0\t\"a\"\t\"b\"\n", {}},
        {"number above the range", "10\t\"a\"\t\"b\"\n", {}},
        {"not a number", "x1\t\"a\"\t\"b\"\n", {}},
        {"two fields", "1\t\"a\"\n", {}},
        {"four fields", "1\t\"a\"\t\"b\"\t\"c\"\n", {}},
        {"text without quotes", "1\ta\t\"b\"\n", {}},
        {"text with one quote", "1\t\"\t\"b\"\n", {}},
        {"no GBK form", "1\t\"\xF0\x9F\x98\x80\"\t\"b\"\n", {}},
        {"Chinese text over 255 GBK bytes", "1\t\"" + Repeat("汉", 128) + "\"\t\"b\"\n", {}},
        {"English text over 255 bytes", "1\t\"a\"\t\"" + std::string(256, 'x') + "\"\n", {}},
        {"range beyond 16 bits", "", {"--last", "65536"}},
        {"range upside down", "", {"--first", "9", "--last", "1"}},
        {"name not an identifier", "", {"--name", "a-b"}},
        {"five fields", "1\t\"a\"\t\"b\"\tName\tOther\n", {}},
        {"number's name not CamelCase", "1\t\"a\"\t\"b\"\tfile_error\n", {}},
        {"one name for two numbers", "1\t\"a\"\t\"b\"\tSame\n2\t\"c\"\t\"d\"\tSame\n", {}},
        {"two names for one number", "1\t\"a\"\t\"b\"\tOne Other\n", {}},
        {"an array with a gap", "1\t\"a\"\t\"b\"\tRun[0]\n2\t\"c\"\t\"d\"\tRun[2]\n", {}},
        {"an array without its first element", "1\t\"a\"\t\"b\"\tRun[1]\n", {}},
        {"an array's index twice", "1\t\"a\"\t\"b\"\tRun[0]\n2\t\"c\"\t\"d\"\tRun[0]\n", {}},
        {"an array and a number by one name", "1\t\"a\"\t\"b\"\tRun\n2\t\"c\"\t\"d\"\tRun[0]\n", {}},
        {"an index that is no number", "1\t\"a\"\t\"b\"\tRun[x]\n", {}},
        {"an index with a leading zero", "1\t\"a\"\t\"b\"\tRun[00]\n", {}},
        {"two blanks between names", "1\t\"a\"\t\"b\"\tOne  Run[0]\n", {}},
        {"namespace not a name", "", {"--namespace", "orlo::"}},
        {"prefix not an identifier", "", {"--prefix", "1Msg"}},
    };
    for (const auto &c : cases) {
        // A fresh folder for each case, so an out.cpp left by an earlier case cannot make the
        // existence check pass or fail.
        test::TempDir dir;
        const auto r = Generate(dir, c.data, c.extra);
        EXPECT_NE(r.exitCode, 0) << c.what;
        EXPECT_FALSE(r.err.empty()) << c.what;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.cpp")) << c.what;
    }
}

// With --header, every entry that has a name in its fourth field gets a constant named by --prefix
// plus that name, inside the --namespace given. Entry 9 has no Chinese text and still gets both
// its constant and its table row.
TEST(MsgGen, HeaderNamesTheNamedNumbers)
{
    test::TempDir dir;
    const std::string data = "1\t\"甲\"\t\"Open file\"\tOpenFile\n2\t\"乙\"\t\"Unnamed\"\n"
                             "9\t-\t\"Save file\"\tSaveFile\n";
    const auto r = Generate(dir, data, {"--header", (dir / "out.h").string(), "--namespace", "orlo::x", "--prefix", "Text"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string header = test::ReadFileText(dir / "out.h");
    EXPECT_NE(header.find("namespace orlo::x {"), std::string::npos) << header;
    EXPECT_NE(header.find("inline constexpr uint16_t TextOpenFile = 1;"), std::string::npos) << header;
    EXPECT_NE(header.find("inline constexpr uint16_t TextSaveFile = 9;"), std::string::npos) << header;
    // Number 2 has no name, so no constant anywhere may be set to 2.
    EXPECT_EQ(header.find("= 2;"), std::string::npos) << header;
    // The table holds the named entries like any other.
    EXPECT_NE(test::ReadFileText(dir / "out.cpp").find("{9, nullptr, \"Save file\"}"), std::string::npos);
}

// A name with an index puts the entry into an array named after the run, in index order rather
// than catalogue order. Pages[0]=1, Pages[1]=3 and Pages[2]=2 give {1, 3, 2}, and Columns[0]=9
// with Columns[1]=1 gives {9, 1}. No --prefix is passed, so the names start with Msg.
TEST(MsgGen, HeaderListsTheRunsInTheirOwnOrder)
{
    // The elements stand in the catalogue in another order than the run's;
    // one entry has a name of its own and a place in two runs.
    test::TempDir dir;
    const std::string data = "1\t\"甲\"\t\"Ports\"\tPorts Pages[0] Columns[1]\n"
                             "2\t\"乙\"\t\"Timer\"\tPages[2]\n"
                             "3\t\"丙\"\t\"Serial\"\tPages[1]\n"
                             "9\t\"丁\"\t\"Address\"\tColumns[0]\n";
    const auto r = Generate(dir, data, {"--header", (dir / "out.h").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string header = test::ReadFileText(dir / "out.h");
    // The runs are emitted as std::array, so the header needs <array>.
    EXPECT_NE(header.find("#include <array>"), std::string::npos) << header;
    EXPECT_NE(header.find("inline constexpr uint16_t MsgPorts = 1;"), std::string::npos) << header;
    EXPECT_NE(header.find("inline constexpr std::array<uint16_t, 3> MsgPages = {1, 3, 2};"), std::string::npos)
        << header;
    EXPECT_NE(header.find("inline constexpr std::array<uint16_t, 2> MsgColumns = {9, 1};"), std::string::npos)
        << header;
}

TEST(MsgGen, HeaderIsRewrittenOnlyWhenTheNamesChange)
{
    test::TempDir dir;
    const auto header = dir / "out.h";
    const std::vector<std::string> extra = {"--header", header.string()};
    ASSERT_EQ(Generate(dir, "1\t\"甲\"\t\"A\"\tFirst\n", extra).exitCode, 0);
    // The header's write time is set back a day, so any rewrite is bound to give a different time
    // even where file time stamps are coarse.
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    std::filesystem::last_write_time(header, old);

    // Another text under the same names: the header stays as it was.
    ASSERT_EQ(Generate(dir, "1\t\"乙\"\t\"B\"\tFirst\n", extra).exitCode, 0);
    EXPECT_EQ(std::filesystem::last_write_time(header), old);
    EXPECT_NE(test::ReadFileText(dir / "out.cpp").find("\"B\""), std::string::npos);

    // Another name: the header follows.
    ASSERT_EQ(Generate(dir, "1\t\"乙\"\t\"B\"\tSecond\n", extra).exitCode, 0);
    EXPECT_NE(std::filesystem::last_write_time(header), old);
    EXPECT_NE(test::ReadFileText(header).find("MsgSecond = 1;"), std::string::npos);
    EXPECT_EQ(test::ReadFileText(header).find("MsgFirst"), std::string::npos);
}

} // namespace
