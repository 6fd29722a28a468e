// The lookup of the message catalogues: fallbacks, absent and empty texts,
// composite texts, the 255-byte cut and the filling of %s.
#include "common/Messages.h"
#include "common/Reasons.h"
#include "common/TextCodec.h"

#include <gtest/gtest.h>

#include <vector>

namespace orlo {
// Generated from tests/fixtures/messages/sample.msg (numbers 1..40).
const TMessageCatalogue &SampleMessages();
} // namespace orlo

using namespace orlo;

namespace {

const std::string ZhFallback = "内部错误: 未定义错误";
const std::string EnFallback = "undefined error";

TEST(IdeMessages, NumbersWithoutTextGiveTheFallbackOfTheLanguage)
{
    // Outside the range, at both of its edges, and undefined inside it.
    for (uint16_t n : {0, 1, 100, 201, 2124, 65535}) {
        EXPECT_EQ(GetMessageText(n, false), EnFallback) << n;
        EXPECT_EQ(GetMessageText(n, true), ZhFallback) << n;
    }
    // 325 is a text of its own, not the fallback.
    EXPECT_EQ(GetMessageText(325, false), "Internal error: undefined error");
    EXPECT_EQ(GetMessageText(101, false), "File writting error: ");
    EXPECT_EQ(GetMessageText(2123, false), "Update");
}

TEST(IdeMessages, LanguageFlagIsReadOnEveryLookup)
{
    bool chinese = false;
    EXPECT_EQ(GetMessageText(200, chinese), "Repeat Count error");
    chinese = true;
    EXPECT_EQ(GetMessageText(200, chinese), "重复次数错误");
    chinese = false;
    EXPECT_EQ(GetMessageText(200, chinese), "Repeat Count error");
}

TEST(IdeMessages, AbsentAndEmptyTextsAreDifferentStates)
{
    struct Case {
        uint16_t number;
        std::string english, chinese;
    } cases[] = {
        {374, "", ""},                           // empty in both
        {1697, "", ""},                          // empty in both
        {1155, "", ZhFallback},                  // empty English, no Chinese
        {1159, "", ZhFallback},                  // empty English, no Chinese
        {302, EnFallback, "内部错误: 表达式错误"}, // Chinese only
        {1007, EnFallback, "波形文件|*.WG|*.*|*.*"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(GetMessageText(c.number, false), c.english) << c.number;
        EXPECT_EQ(GetMessageText(c.number, true), c.chinese) << c.number;
    }
}

TEST(IdeMessages, SymbolMessagesJoinTheReportedSymbol)
{
    EXPECT_EQ(GetMessageText(344, false), "PROC symbol not define: ");
    EXPECT_EQ(GetMessageText(344, true), "过程名未定义: ");
    EXPECT_EQ(GetMessageText(344, false, ""), "PROC symbol not define: ");
    EXPECT_EQ(GetMessageText(353, false, "MAIN_LOOP"), "Symbol not define: MAIN_LOOP");
    EXPECT_EQ(GetMessageText(353, true, "MAIN_LOOP"), "符号未定义: MAIN_LOOP");
    const std::string name32(32, 'S');
    EXPECT_EQ(GetMessageText(344, false, name32), "PROC symbol not define: " + name32);
    // Other numbers ignore the symbol.
    EXPECT_EQ(GetMessageText(200, false, "X"), "Repeat Count error");
}

TEST(IdeMessages, JoinedTextIsCutTo255GbkBytesOnACharacterBoundary)
{
    // "符号未定义: " takes 12 GBK bytes; 200 Chinese characters take 400 more.
    std::string symbol;
    for (int i = 0; i < 200; ++i)
        symbol += "中";
    const std::string text = GetMessageText(353, true, symbol);
    ASSERT_TRUE(IsValidUtf8(text));
    EXPECT_EQ(text.rfind("符号未定义: ", 0), 0u);
    EXPECT_EQ(GbkLength(text), 254u); // one more character would make 256
    const std::string english = GetMessageText(353, false, std::string(300, 'A'));
    EXPECT_EQ(english.size(), 255u);
}

TEST(IdeMessages, RefusedOptionChangeSaysSo)
{
    EXPECT_EQ(GetMessageText(823, false), "You can not change Emulator option while program is running");
    EXPECT_EQ(GetMessageText(823, true), "程序运行时不能修改仿真器设置");
}

TEST(IdeMessages, UpdateServerMessageNamesTheHost)
{
    EXPECT_EQ(GetMessageText(2120, false), "Can not connect " + std::string(DefaultUpdateHost));
    EXPECT_EQ(GetMessageText(2120, true), "连接 " + std::string(DefaultUpdateHost) + " 错误");
    EXPECT_EQ(UpdateConnectErrorText(false, "mirror.example.net"), "Can not connect mirror.example.net");
    EXPECT_EQ(UpdateConnectErrorText(true, "mirror.example.net"), "连接 mirror.example.net 错误");
}

TEST(FillMessageText, ReplacesPlaceholderWithoutReadingAFormat)
{
    struct Case {
        std::string text, value, expected;
    } cases[] = {
        {"%s has changed ,do you wish to save?", "MAIN.ASM", "MAIN.ASM has changed ,do you wish to save?"},
        // A file name that looks like a format stays as it is.
        {"%s has changed", "%s%n%x%%.c", "%s%n%x%%.c has changed"},
        {"no placeholder", "X", "no placeholder"},
        {"%s and %s", "a", "a and a"},
        {"100% sure: %s", "ok", "100% sure: ok"},
        {"%s", "", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FillMessageText(c.text, c.value), c.expected) << c.text << " / " << c.value;

    const std::string saved = FillMessageText(GetMessageText(798, false), "C:\\WORK\\%d.C");
    EXPECT_EQ(saved, "C:\\WORK\\%d.C has changed ,do you wish to save?");
    EXPECT_EQ(FillMessageText(GetMessageText(798, true), "甲.C"), "甲.C 已修改, 要保存吗?");
    // A long file name is cut like any other text.
    EXPECT_EQ(FillMessageText("%s", std::string(400, 'F')).size(), 255u);
}

TEST(FillMessageText, FillsEachPlaceholderInTurnWithoutReadingAFormat)
{
    struct Case {
        std::string text;
        std::vector<std::string> values;
        std::string expected;
    } cases[] = {
        {"Stopped at %s in %s under %s.", {"0105H", "0103H", "0102H"}, "Stopped at 0105H in 0103H under 0102H."},
        // A value that looks like a placeholder or a format is never filled again.
        {"%s then %s", {"%s", "%d"}, "%s then %d"},
        {"%s, %s and %s", {"a"}, "a, %s and %s"},
        {"only %s", {"a", "b"}, "only a"},
        {"none", {"a"}, "none"},
        {"100% sure: %s%s", {"x", "y"}, "100% sure: xy"},
        {"%s", {}, "%s"},
    };
    for (const auto &c : cases) {
        std::string got;
        switch (c.values.size()) {
        case 0: got = FillMessageTextInTurn(c.text, {}); break;
        case 1: got = FillMessageTextInTurn(c.text, {c.values[0]}); break;
        case 2: got = FillMessageTextInTurn(c.text, {c.values[0], c.values[1]}); break;
        default: got = FillMessageTextInTurn(c.text, {c.values[0], c.values[1], c.values[2]}); break;
        }
        EXPECT_EQ(got, c.expected) << c.text;
    }
    // A long text is cut like any other.
    EXPECT_EQ(FillMessageTextInTurn("%s%s", {std::string(200, 'F'), std::string(200, 'G')}).size(), 255u);
}

// A reason is filled by the same rule, and goes on after a message's text
// without the catalogue's limit: a long path in it stays whole.
TEST(FillMessageText, AReasonIsFilledInTurnAndKeptWhole)
{
    EXPECT_EQ(ReasonText("line %s: %s", {"7", "%s is longer than its field"}), "line 7: %s is longer than its field");
    const std::string path = "/home/user/" + std::string(300, 'p') + "/50%sale.c";
    EXPECT_EQ(ReasonText("cannot rename %s", path), "cannot rename " + path);
}

TEST(MessageCatalogue, SecondCatalogueHasItsOwnRangeAndFallbacks)
{
    const TMessageCatalogue &cat = SampleMessages();
    EXPECT_EQ(cat.First(), 1);
    EXPECT_EQ(cat.Last(), 40);
    struct Case {
        uint16_t number;
        const char *english;
        const char *chinese;
        bool hasEnglish, hasChinese;
    } cases[] = {
        {0, "unknown message", "未知消息", false, false},
        {1, "First", "第一条", true, true},
        {2, "", "", true, true},
        {3, "", "未知消息", true, false},
        {4, "unknown message", "只有中文", false, true},
        {5, "  blanks at both ends ", "  前后空格 ", true, true},
        {6, "two lines\r\nsecond\n", "两行\r\n第二行", true, true},
        {7, "path C:\\COMP51\\BIN\\ and \\ORLO\\TOOLS", "路径 C:\\COMP51\\BIN\\", true, true},
        {8, "\"'\" expected", "应为 \"'\"", true, true},
        {9, "trigraph ?\?= and ?\?/ stay", "问号?\?=", true, true},
        {10, "unknown message", "未知消息", false, false},
        {40, "Last", "最后一条", true, true},
        {41, "unknown message", "未知消息", false, false},
        {2000, "unknown message", "未知消息", false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(cat.Text(c.number, false), c.english) << c.number;
        EXPECT_EQ(cat.Text(c.number, true), c.chinese) << c.number;
        EXPECT_EQ(cat.Has(c.number, false), c.hasEnglish) << c.number;
        EXPECT_EQ(cat.Has(c.number, true), c.hasChinese) << c.number;
    }
}

TEST(MessageCatalogue, TextOf255GbkBytesComesWhole)
{
    // 127 Chinese characters and "!": 255 bytes in GBK, 382 in UTF-8.
    std::string zh;
    for (int i = 0; i < 127; ++i)
        zh += "汉";
    zh += "!";
    EXPECT_EQ(SampleMessages().Text(20, true), zh);
    EXPECT_EQ(SampleMessages().Text(20, false), std::string(255, 'x'));
}

} // namespace
