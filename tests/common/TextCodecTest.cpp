#include "common/TextCodec.h"

#include "support/FileCodePage.h"

#include <gtest/gtest.h>

using namespace orlo;

TEST(TextCodec, GbkRoundTripAndLengths)
{
    std::string zh = "内部错误: 未定义错误";
    auto gbk = Utf8ToGbk(zh);
    ASSERT_TRUE(gbk.has_value());
    // Nine Chinese characters of two bytes each, plus ": ".
    EXPECT_EQ(gbk->size(), 9u * 2 + 2);
    EXPECT_EQ(GbkToUtf8(*gbk), zh);
    EXPECT_EQ(GbkLength("abc"), 3u);
    // Not encodable in GBK.
    EXPECT_FALSE(Utf8ToGbk("\xF0\x9F\x98\x80").has_value());
    // Not UTF-8 at all.
    EXPECT_FALSE(Utf8ToGbk("\xFF").has_value());
}

TEST(TextCodec, FileTextIsInTheCodePageOfTheLanguageSetting)
{
    {
        test::FileCodePage chinese(true);
        EXPECT_EQ(DecodeFileText("plain"), "plain");
        std::string gbk = *Utf8ToGbk("中文");
        EXPECT_EQ(DecodeFileText(gbk), "中文");
        // GBK bytes that happen to be valid UTF-8 are still GBK.
        const std::string both = *Utf8ToGbk("时");
        ASSERT_TRUE(IsValidUtf8(both));
        EXPECT_EQ(DecodeFileText(both), "时");
        EXPECT_EQ(EncodeFileText("时"), both);
        EXPECT_FALSE(EncodeFileText("\xF0\x9F\x98\x80"));
        EXPECT_EQ(EncodeFileTextField("中文", 4), gbk);
        EXPECT_FALSE(EncodeFileTextField("中文", 3)) << "never cut";
        EXPECT_EQ(EncodeFileTextBounded("中文", 3), gbk.substr(0, 2));
    }
    test::FileCodePage english(false);
    EXPECT_EQ(DecodeFileText("\x80\xE9"), "€é");
    EXPECT_EQ(EncodeFileText("€é"), "\x80\xE9");
    EXPECT_FALSE(EncodeFileText("中"));
}

TEST(TextCodec, CutsOnCharacterBoundary)
{
    std::string s = "ab中"; // 'a' 'b' then three bytes
    EXPECT_EQ(CutUtf8(s, 5), "ab中");
    EXPECT_EQ(CutUtf8(s, 4), "ab");
    EXPECT_EQ(CutUtf8(s, 3), "ab");
    EXPECT_EQ(CutUtf8(s, 2), "ab");
    EXPECT_EQ(CutUtf8(s, 0), "");
}

TEST(TextCodec, Utf8Validation)
{
    struct Case {
        const char *text;
        bool valid;
    } cases[] = {
        {"", true},          {"abc", true},         {"\xE4\xB8\xAD", true}, {"\xE4\xB8", false},
        {"\xC0\xAF", false}, {"\xED\xA0\x80", false}, {"\x80", false},    {"\xF4\x90\x80\x80", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
}

TEST(TextCodec, CutGbkCountsTwoBytesForEveryNonAsciiCharacter)
{
    struct Case {
        std::string text;
        size_t maxBytes;
        std::string expected;
    } cases[] = {
        {"ab中文", 6, "ab中文"}, // exactly fits: 2 + 2 + 2
        {"ab中文", 5, "ab中"},
        {"ab中文", 3, "ab"},     // half a character is never kept
        {"中", 1, ""},
        {"abc", 0, ""},
        {"", 5, ""},
        {"é!", 2, "é"},          // any non-ASCII character counts two
        {"a\r\nb", 3, "a\r\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CutGbk(c.text, c.maxBytes), c.expected) << c.text << " " << c.maxBytes;
    // Agrees with the real GBK length where the text is encodable.
    std::string mixed;
    for (int i = 0; i < 200; ++i)
        mixed += i % 3 ? "汉" : "x";
    const std::string cut = CutGbk(mixed, 255);
    EXPECT_LE(GbkLength(cut).value(), 255u);
    EXPECT_GE(GbkLength(cut).value(), 254u);
}
