// orlotool msg: one text, or the whole catalogue as N<TAB>text lines.
#include "common/Messages.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

using namespace orlo;

namespace {

// Runs the built orlotool with "msg" as its first argument, followed by args, and returns its exit
// code and output.
test::ProcessResult Msg(const std::vector<std::string> &args)
{
    std::vector<std::string> all = {"msg"};
    all.insert(all.end(), args.begin(), args.end());
    return test::RunProgram(test::ProgramPath("orlotool"), all);
}

// Splits at '\n' and leaves the terminators out. A final line without a newline is kept, and a
// trailing newline adds no empty line.
std::vector<std::string> Lines(const std::string &out)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// --all prints one line for each number from 101 to the catalogue's last, so line i belongs to
// number 101+i. The expected line is rebuilt from the library: "<absent>" where Has reports no
// text in that language, else the text with each CR or LF written as \r or \n. A raw line break
// would shift every later line, so the output must hold none.
TEST(MsgTool, AllListsEveryNumberWithEscapedLineBreaks)
{
    for (const bool chinese : {false, true}) {
        const auto r = Msg({"--all", "--lang", chinese ? "zh" : "en"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out.find('\r'), std::string::npos);
        const auto lines = Lines(r.out);
        ASSERT_EQ(lines.size(), size_t(IdeMessages().Last() - 101 + 1));
        for (size_t i = 0; i < lines.size(); ++i) {
            const auto n = static_cast<uint16_t>(101 + i);
            std::string text = "<absent>";
            if (IdeMessages().Has(n, chinese)) {
                text.clear();
                for (char c : GetMessageText(n, chinese))
                    text += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
            }
            EXPECT_EQ(lines[i], std::to_string(n) + "\t" + text);
        }
    }
}

// The cases show each state: 201 is absent in both languages, and 374 is empty in both, which
// leaves only the tab. 1155 is empty in English but absent in Chinese, and 302 exists in Chinese
// only. The leading blank of 123 is kept, and 821 shows an escaped CR LF followed by an LF.
TEST(MsgTool, AllShowsTheStatesOfTheCatalogue)
{
    const auto en = Lines(Msg({"--all", "--lang", "en"}).out);
    const auto zh = Lines(Msg({"--all", "--lang", "zh"}).out);
    ASSERT_EQ(en.size(), size_t(IdeMessages().Last() - 101 + 1));
    ASSERT_EQ(zh.size(), en.size());
    // Maps a message number to its line index: number n sits at n-101.
    const auto line = [](const std::vector<std::string> &lines, int n) { return lines[n - 101]; };
    struct Case {
        int number;
        std::string english, chinese;
    } cases[] = {
        {200, "200\tRepeat Count error", "200\t重复次数错误"},
        {201, "201\t<absent>", "201\t<absent>"},
        {374, "374\t", "374\t"},
        {1155, "1155\t", "1155\t<absent>"},
        {302, "302\t<absent>", "302\t内部错误: 表达式错误"},
        {123, "123\t <not exist>", "123\t <不存在>"},
        {821, "821\tPlease set MBC, TMS to GND\\r\\n\\nReset target board and press [OK]",
         "821\t请将 MBC、TMS 接地\\r\\n\\n复位目标板后按 [确定]"},
        {344, "344\tPROC symbol not define: ", "344\t过程名未定义: "},
        {2120, "2120\tCan not connect update.orlostc.org", "2120\t连接 update.orlostc.org 错误"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(line(en, c.number), c.english);
        EXPECT_EQ(line(zh, c.number), c.chinese);
    }
}

// A single number prints its text and a newline, or the language's fallback when the text is
// absent (0, 65535, Chinese 1155). The empty English 1155 prints only the newline. "0x65" is read
// as hexadecimal, which is 101. Without --lang the language comes from the environment.
TEST(MsgTool, OneNumberGivesTheTextOrTheFallback)
{
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"200", "--lang", "en"}, "Repeat Count error\n"},
        {{"200", "--lang", "zh"}, "重复次数错误\n"},
        {{"0", "--lang", "en"}, "undefined error\n"},
        {{"65535", "--lang", "zh"}, "内部错误: 未定义错误\n"},
        {{"1155", "--lang", "zh"}, "内部错误: 未定义错误\n"},
        {{"1155", "--lang", "en"}, "\n"},
        {{"0x65", "--lang", "en"}, "File writting error: \n"},
        {{"200"}, "Repeat Count error\n"}, // ctest runs with ORLO_LANG=en
    };
    for (const auto &c : cases) {
        const auto r = Msg(c.args);
        EXPECT_EQ(r.exitCode, 0) << c.args[0] << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[0];
    }
}

// The arguments refused are: none at all, a number over 16 bits, a negative number, a non-number,
// two numbers, an unknown language, --all with a number, and --lang without a value. Each must
// exit with code 2, print nothing to stdout and explain on stderr.
TEST(MsgTool, BadArgumentsAreRefused)
{
    const std::vector<std::vector<std::string>> cases = {
        {}, {"65536"}, {"-1"}, {"abc"}, {"1", "2"}, {"1", "--lang", "fr"}, {"--all", "7"}, {"--lang"},
    };
    for (const auto &args : cases) {
        const auto r = Msg(args);
        EXPECT_EQ(r.exitCode, 2) << (args.empty() ? "" : args[0]);
        EXPECT_TRUE(r.out.empty());
        EXPECT_FALSE(r.err.empty());
    }
}

} // namespace
