#include "analyser/core/AnalyserMessages.h"

#include "common/TextCodec.h"

#include <gtest/gtest.h>

using namespace orlo;

TEST(AnalyserMessages, LookupAndFallbacks)
{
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
    for (const auto &c : cases)
        EXPECT_EQ(AnalyserMessageText(tessio, c.number, c.chinese), c.text) << c.number;
}

TEST(AnalyserMessages, DriverVariant)
{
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
    int english = 0, chinese = 0;
    for (unsigned n = cat.First(); n <= cat.Last(); ++n) {
        if (cat.Has(static_cast<uint16_t>(n), false))
            ++english;
        if (cat.Has(static_cast<uint16_t>(n), true)) {
            ++chinese;
            auto len = GbkLength(cat.Text(static_cast<uint16_t>(n), true));
            ASSERT_TRUE(len.has_value()) << n;
            EXPECT_LE(*len, 255u) << n;
        }
    }
    // The program's table plus the empty-group error, the refused channel
    // name and the 8051 driver's pod with another kind of target; the
    // question at close about an unsaved capture and its two buttons; the
    // capture a lost pod cut short; the offer of a capture's recovery copy,
    // its question, and the warning that the copy cannot be written; the
    // same four for the generator's settings (the question at close, the
    // offer, its question, the warning) and an older copy's offer naming
    // what it would replace; the copy's time on its own line; the start's
    // word that no copy of the capture is kept.
    EXPECT_EQ(english, 209 + 3 + 3 + 1 + 3 + 4 + 1 + 1 + 1);
    EXPECT_EQ(chinese, 198 + 3 + 3 + 1 + 3 + 4 + 1 + 1 + 1);
}
