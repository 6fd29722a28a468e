/*
 * Checks the analyser message catalogue: lookup by number and language with its fallback texts,
 * how a host profile narrows which numbers it answers, that every Chinese text encodes in GBK
 * within 255 bytes, and that each number has both languages except for fixed lists.
 */
#include "analyser/core/AnalyserMessages.h"

#include "common/TextCodec.h"

#include <gtest/gtest.h>

#include <set>

using namespace orlo;

TEST(AnalyserMessages, LookupAndFallbacks)
{
    // A default profile; the cases show a text missing in the asked language, and numbers 0 and
    // 2000, each answered by a fallback instead.
    const THostProfile tessio;
    struct Case {
        uint16_t number;
        bool chinese;
        const char *text;
    } cases[] = {
        {135, false, "No Pyxis connected"},
        {135, true, "未连接 Pyxis"},
        {1918, false, "undefined error"},
        {1918, true, "请在按键后的5秒钟内给用户板上电"},
        {947, true, "内部错误: 未定义错误"},
        {947, false, "Break when logic analyzer stop"},
        {0, false, "undefined error"},
        {2000, true, "内部错误: 未定义错误"},
        {841, false, "Timer         "},
        {842, false, "Tracer        "},
        {165, false, "Flash Erase Done.\r\n"},
        {306, false, "\"'\" expected"},
        {1914, false, "Can not break, press \"OK\" to RESET MCU"},
        {763, true, "逻辑分析窗口"},
        {1035, true, "波形发生器窗口"},
    };
    // The number is streamed so a failure names its case.
    for (const auto &c : cases)
        EXPECT_EQ(AnalyserMessageText(tessio, c.number, c.chinese), c.text) << c.number;
}

TEST(AnalyserMessages, DriverVariant)
{
    // This profile gives the fallback for some catalogue numbers and takes 2121 from the IDE
    // messages, which the default profile does not.
    const auto vsk = THostProfile::For(AnalyserHost::Vsk51);
    EXPECT_EQ(AnalyserMessageText(vsk, 135, false), "undefined error");
    EXPECT_EQ(AnalyserMessageText(vsk, 1699, false), "undefined error");
    EXPECT_EQ(AnalyserMessageText(vsk, 133, false), "USB Error");
    EXPECT_EQ(AnalyserMessageText(vsk, 2121, false), IdeMessages().Text(2121, false));
    EXPECT_EQ(AnalyserMessageText(THostProfile{}, 2121, false), "undefined error");
}

TEST(AnalyserMessages, EveryChineseTextFitsGbk)
{
    const auto &cat = AnalyserMessages();
    // Numbers between First and Last with no text in a language are skipped by Has.
    for (unsigned n = cat.First(); n <= cat.Last(); ++n) {
        if (cat.Has(static_cast<uint16_t>(n), true)) {
            auto len = GbkLength(cat.Text(static_cast<uint16_t>(n), true));
            // An empty optional means the text has no GBK encoding.
            ASSERT_TRUE(len.has_value()) << n;
            EXPECT_LE(*len, 255u) << n;
        }
    }
}

// Every number has its text in both languages, but for the few the program
// gives in one language only (the pod's own English notices and the Chinese
// power-on hint): a text added in one language fails here.
TEST(AnalyserMessages, EveryNumberSpeaksBothLanguages)
{
    const std::set<unsigned> englishOnly{947, 948, 949, 951, 952, 988, 1032, 1668, 1900, 1901, 1902, 1910};
    const std::set<unsigned> chineseOnly{1918};
    const auto &cat = AnalyserMessages();
    unsigned numbers = 0;
    for (unsigned n = cat.First(); n <= cat.Last(); ++n) {
        const bool english = cat.Has(static_cast<uint16_t>(n), false);
        const bool chinese = cat.Has(static_cast<uint16_t>(n), true);
        if (!english && !chinese)
            continue;
        ++numbers;
        // Each number must have English unless listed Chinese-only, and Chinese unless listed
        // English-only.
        EXPECT_EQ(english, !chineseOnly.count(n)) << n;
        EXPECT_EQ(chinese, !englishOnly.count(n)) << n;
    }
    // Keeps the test from passing on an empty or nearly empty catalogue.
    EXPECT_GT(numbers, englishOnly.size() + chineseOnly.size());
}
