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

// The character boundaries every cut and split of a UTF-8 text goes by:
// "a中é" then a stray continuation byte, a lead byte cut short and a
// four-byte character.
TEST(TextCodec, Utf8CharacterBoundaries)
{
    const std::string s = "a\xE4\xB8\xAD\xC3\xA9\x80\xE4\xB8" "b\xF0\x9F\x98\x80";
    struct Case {
        size_t at, before, after, length;
    } const cases[] = {
        {0, 0, 0, 1},   // a
        {1, 1, 1, 3},   // 中
        {2, 1, 4, 1},   // inside 中
        {3, 1, 4, 1},
        {4, 4, 4, 2},   // é
        {5, 4, 7, 1},   // inside é
        {6, 4, 7, 1},   // a stray continuation byte counts with the character before it
        {7, 7, 7, 1},   // E4 B8 without its last byte: one byte on its own
        {8, 7, 9, 1},
        {9, 9, 9, 1},   // b
        {10, 10, 10, 4}, // U+1F600
        {13, 10, 14, 1},
        {14, 14, 14, 1}, // the end
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Utf8StartAtOrBefore(s, c.at), c.before) << c.at;
        EXPECT_EQ(Utf8StartAtOrAfter(s, c.at), c.after) << c.at;
        EXPECT_EQ(Utf8SequenceLength(s, c.at), c.length) << c.at;
    }
    EXPECT_EQ(Utf8StartAtOrBefore(s, 99), s.size());
    EXPECT_EQ(Utf8StartAtOrAfter(s, 99), s.size());
    // Bytes F8-FF start no character.
    EXPECT_EQ(Utf8SequenceLength("\xF8\x80\x80\x80\x80", 0), 1u);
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
