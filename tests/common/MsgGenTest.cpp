// tools/msggen: the generator refuses data files the catalogues cannot hold.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace orlo;

namespace {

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

std::string Repeat(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

TEST(MsgGen, AcceptsEveryStateAndTheLongestTexts)
{
    test::TempDir dir;
    const std::string data = "# comment\n\n1\t\"甲\"\t\"A\"\n2\t\"\"\t-\n3\t-\t\"\"\n"
                             "4\t\"" + Repeat("汉", 127) + "!\"\t\"" + std::string(255, 'x') + "\"\n"
                             "9\t\"a\\r\\nb\"\t\"C:\\X\\\"\r\n";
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
    };
    for (const auto &c : cases) {
        test::TempDir dir;
        const auto r = Generate(dir, c.data, c.extra);
        EXPECT_NE(r.exitCode, 0) << c.what;
        EXPECT_FALSE(r.err.empty()) << c.what;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.cpp")) << c.what;
    }
}

} // namespace
