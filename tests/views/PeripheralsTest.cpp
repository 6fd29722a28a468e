// The peripheral views' rules: texts, parsing, what the views show and
// write, baud rates against the published reload tables, the source lines.
#include "SfrTarget.h"

#include <gtest/gtest.h>

using namespace orlo;
using namespace orlo::sfr;

namespace {

// Gives each test an SFR target; Set and Get write and read its registers, and sfr is the access
// the view functions take.
struct PeriphFixture : ::testing::Test, test::TSfrTarget {};

} // namespace

TEST(PeriphTexts, Table)
{
    EXPECT_EQ(HexByteText(0x09), "09H");
    EXPECT_EQ(HexByteText(0x9F), "9FH");
    // A hex text whose first digit is a letter gains a leading 0, so A0H prints as 0A0H while 9FH
    // stays as it is.
    EXPECT_EQ(HexByteText(0xA0), "0A0H");
    EXPECT_EQ(HexWordText(0xFFDC), "0FFDCH");
    EXPECT_EQ(HexWordText(0x9FFF), "9FFFH");
    // Spaces inside the text are dropped and plain digits are decimal, so "1 2" reads as 12.
    EXPECT_EQ(ParseSfrByte("1 2"), 12);
    EXPECT_EQ(ParseSfrByte("0a5h"), 0xA5);
    EXPECT_EQ(ParseSfrByte("A5H"), 0xA5);
    // A B suffix reads binary: 101B is 5.
    EXPECT_EQ(ParseSfrByte("101B"), 5);
    EXPECT_FALSE(ParseSfrByte("12X"));
    EXPECT_FALSE(ParseSfrByte(""));
    EXPECT_FALSE(ParseSfrByte("  "));
    // A value past a byte keeps its low byte: 300 is 12CH, giving 2CH; a word likewise keeps 2345H
    // of 12345H.
    EXPECT_EQ(ParseSfrByte("300"), 0x2C);
    EXPECT_EQ(ParseSfrWord("12345H"), 0x2345);
    // The second text decides the value: 0FFH parses to FFH, and unparsable xx gives 0.
    EXPECT_EQ(EditExitValue("1G", "0FFH", false), 0xFF);
    EXPECT_EQ(EditExitValue("1G", "xx", false), 0);
    // Any nonzero number gives priority 1; unparsable or blank text gives 0.
    EXPECT_EQ(ParsePriorityText("5"), 1);
    EXPECT_EQ(ParsePriorityText("x"), 0);
    EXPECT_EQ(ParsePriorityText(" 0 "), 0);
    EXPECT_EQ(ParsePriorityText(""), 0);
}

TEST_F(PeriphFixture, TimerViews)
{
    // TMOD 21H: the low nibble is timer 0 (mode 1, timer), the high nibble timer 1 (mode 2); TCON
    // 10H runs timer 0 only.
    Set(TMOD, 0x21);
    Set(TCON, 0x10);
    auto t0 = ReadTimerView(sfr, 0), t1 = ReadTimerView(sfr, 1);
    EXPECT_EQ(t0.Mode, 1);
    EXPECT_FALSE(t0.Counter);
    EXPECT_EQ(t1.Mode, 2);
    EXPECT_TRUE(t0.Run);
    EXPECT_FALSE(t1.Run);
    // Only timer 1's mode bits change, so 21H becomes 31H; setting timer 0's counter bit then adds
    // 04H for 35H.
    SetTimerMode(sfr, 1, 3);
    EXPECT_EQ(Get(TMOD), 0x31);
    SetTimerCounter(sfr, 0, 1);
    EXPECT_EQ(Get(TMOD), 0x35);
    Set(TCON, 0);
    // The external interrupt bit lies at bit 3 of TCON for timer 1 and at bit 1 for timer 0.
    sfr.SetBit(TCON, TimerExtIntBit(1), true);
    EXPECT_EQ(Get(TCON), 0x08);
    Set(TCON, 0);
    sfr.SetBit(TCON, TimerExtIntBit(0), true);
    EXPECT_EQ(Get(TCON), 0x02);
    Set(TMOD, 0xA5);
    Set(TH0, 0xFF);
    Set(TL0, 0x00);
    Set(TCON, 0x10);
    // Register names are padded to one width, hex values get a leading 0 where needed, and each
    // register comes out as its own MOV.
    const auto asmLines = TimerSourceLines(ReadTimerView(sfr, 0), 0, false);
    EXPECT_EQ(asmLines, (std::vector<std::string>{"   MOV   TMOD, #0A5H", "   MOV   TH0 , #0FFH", "   MOV   TL0 , #00H",
                                                  "   MOV   TCON, #10H"}));
    const auto cLines = TimerSourceLines(ReadTimerView(sfr, 0), 0, true);
    EXPECT_EQ(cLines[0], "  TMOD = 0xA5;");
    EXPECT_EQ(cLines[1], "  TH0  = 0xFF;");
}

TEST(Timer2, ModesBothWays)
{
    // 34H and 30H differ only in 04H, and that bit alone separates mode 1 from mode 0.
    EXPECT_EQ(Timer2ModeOf(0x34), 1);
    EXPECT_EQ(Timer2ModeOf(0x06), 6);
    EXPECT_EQ(Timer2ModeOf(0x05), 2);
    EXPECT_EQ(Timer2ModeOf(0x30), 0);
    // Changing the mode replaces the mode bits: from 36H, mode 0 clears 04H for 32H, and from 01H,
    // mode 4 drops 01H and sets 36H.
    EXPECT_EQ(Timer2ModeChange(0x00, 5), 0x07);
    EXPECT_EQ(Timer2ModeChange(0x01, 4), 0x36);
    EXPECT_EQ(Timer2ModeChange(0x36, 0), 0x32);
    // Modes 1 to 6 each round-trip through a cleared T2CON.
    for (int i = 1; i < 7; ++i)
        EXPECT_EQ(Timer2ModeOf(Timer2ModeChange(0, i)), i);
}

TEST_F(PeriphFixture, BaudRatesAgainstPublishedTables)
{
    // The timer 1 rows follow f / 384 / (256 - TH1), doubled with SMOD: 11059200 / 384 is 28800,
    // so FDH (3 counts) gives 9600 and FFH with SMOD gives 57600; texts are right-aligned in ten
    // columns.
    const uint32_t f = 11059200;
    Set(SCON, 0x50); // mode 1
    Set(TMOD, 0x20);
    struct Row {
        uint8_t th1;
        bool smod;
        const char *rate;
    } rows[] = {{0xFD, false, "      9600"}, {0xFD, true, "     19200"}, {0xF4, false, "      2400"},
                {0xE8, false, "      1200"}, {0xFA, false, "      4800"}, {0xFF, true, "     57600"}};
    for (const auto &r : rows) {
        Set(TH1, r.th1);
        Set(PCON, r.smod ? 0x80 : 0);
        EXPECT_EQ(BaudFromTimer1Text(sfr, f), r.rate) << int(r.th1);
    }
    Set(PCON, 0);
    // TMOD's low nibble is timer 0, so 21H still reads as timer 1 in mode 2; with 10H timer 1 is
    // in mode 1 and no rate is shown.
    Set(TMOD, 0x21);
    Set(TH1, 0xFD);
    EXPECT_EQ(BaudFromTimer1Text(sfr, f), "      9600");
    Set(TMOD, 0x10);
    EXPECT_EQ(BaudFromTimer1Text(sfr, f), "");
    // Timer 2: RCAP2 FFDCh gives 9600.
    Set(RCAP2H, 0xFF);
    Set(RCAP2L, 0xDC);
    Set(T2CON, 0x30);
    EXPECT_EQ(BaudFromTimer2Text(sfr, f), "      9600");
    // T2CON 30H drives both directions from timer 2, so transmit and receive show the same rate.
    const auto look = ReadSerialView(sfr, f);
    EXPECT_EQ(look.Transmit, "      9600");
    EXPECT_EQ(look.Receive, "      9600");
    // Modes 0 and 2 at 12 MHz.
    Set(SCON, 0x00);
    EXPECT_EQ(BaudFromTimer1Text(sfr, 12000000), "   1000000");
    Set(SCON, 0x80);
    EXPECT_EQ(BaudFromTimer1Text(sfr, 12000000), "    187500");
    Set(PCON, 0x80);
    EXPECT_EQ(BaudFromTimer1Text(sfr, 12000000), "    375000");
}

TEST_F(PeriphFixture, SettingABaudRate)
{
    // Setting the rate puts timer 1 in mode 2 while keeping timer 0's nibble (01H becomes 21H) and
    // loads TH1 and TL1 with the same reload.
    Set(SCON, 0x50);
    Set(TMOD, 0x01);
    ASSERT_TRUE(SetTimer1Baud(sfr, 11059200, 9600));
    EXPECT_EQ(Get(TMOD), 0x21);
    EXPECT_EQ(Get(TH1), 0xFD);
    EXPECT_EQ(Get(TL1), 0xFD);
    // At 12 MHz, 31250 / 9600 rounds to the same 3 counts, which give 12000000 / 384 / 3, about
    // 10416.7, shown as 10417.
    ASSERT_TRUE(SetTimer1Baud(sfr, 12000000, 9600));
    EXPECT_EQ(Get(TH1), 0xFD);
    EXPECT_EQ(BaudFromTimer1Text(sfr, 12000000), "     10417");
    // 11520 baud: reload 2.5, halves to even give 2.
    ASSERT_TRUE(SetTimer1Baud(sfr, 11059200, 11520));
    EXPECT_EQ(Get(TH1), 0xFE);
    // Past the timer, a reload of 0, a rate of 0, modes 0 and 2: nothing.
    Set(TH1, 0x11);
    // 24 MHz at 100 baud needs 625 counts, past the timer's 256; 1000000 baud at 11059200 rounds
    // to a reload of 0.
    EXPECT_FALSE(SetTimer1Baud(sfr, 24000000, 100));
    EXPECT_FALSE(SetTimer1Baud(sfr, 11059200, 1000000));
    EXPECT_FALSE(SetTimer1Baud(sfr, 11059200, 0));
    Set(SCON, 0x80);
    EXPECT_FALSE(SetTimer1Baud(sfr, 11059200, 9600));
    // None of the refused calls touched TH1.
    EXPECT_EQ(Get(TH1), 0x11);
    Set(SCON, 0x50);
    Set(T2CON, 0x13);
    // The timer 2 rate writes FFDCH to RCAP2 and leaves T2CON at 10H from 13H, its two low bits
    // cleared.
    ASSERT_TRUE(SetTimer2Baud(sfr, 11059200, 9600));
    EXPECT_EQ(Get(RCAP2H), 0xFF);
    EXPECT_EQ(Get(RCAP2L), 0xDC);
    EXPECT_EQ(Get(T2CON), 0x10);
    // Spaces are dropped from a rate, and a suffix makes it unparsable.
    EXPECT_EQ(ParseBaudText(" 96 00"), 9600u);
    EXPECT_FALSE(ParseBaudText("96k"));
}

TEST_F(PeriphFixture, SerialSourceBlocks)
{
    Set(SCON, 0x50);
    Set(T2CON, 0x30);
    // The timer 2 block's T2CON line carries 04H on top of the view's 30H, so the code starts the
    // timer.
    auto lines = SerialSourceLines(sfr, false);
    ASSERT_EQ(lines.size(), 6u); // SCON and timer 2
    EXPECT_EQ(lines[5], "   MOV   T2CON , #34H");
    Set(T2CON, 0x00);
    Set(TMOD, 0x20);
    Set(TH1, 0xFD);
    lines = SerialSourceLines(sfr, true);
    ASSERT_EQ(lines.size(), 6u); // SCON and timer 1
    // TL1 gets the same reload as TH1, and SMOD clear in PCON comes out as a mask that clears bit
    // 7 only.
    EXPECT_EQ(lines[3], "  TL1    = 0xFD;");
    EXPECT_EQ(lines[4], "  PCON  &= 0x7F;");
    Set(T2CON, 0x10);
    // With T2CON 10H and timer 1 in mode 2 both blocks are emitted; with SCON 00H a single line
    // remains.
    EXPECT_EQ(SerialSourceLines(sfr, false).size(), 11u); // both
    Set(SCON, 0x00);
    EXPECT_EQ(SerialSourceLines(sfr, false).size(), 1u);
}

TEST(Interrupts, TableAndLines)
{
    // Sources are indexed in table order: entry 6's second flag TF2 lives in T2CON, and entry 5
    // has no first flag.
    EXPECT_STREQ(IntSources[3].Caption, "Timer 1");
    EXPECT_STREQ(IntSources[6].B2, "TF2");
    EXPECT_EQ(IntSources[6].B2Reg, T2CON);
    EXPECT_EQ(IntSources[5].B1, nullptr);
    EXPECT_EQ(IntSourceLines(0x82, 0x10, false),
              (std::vector<std::string>{"   MOV   IE, #82H", "   MOV   IP, #10H"}));
    EXPECT_EQ(IntSourceLines(0x82, 0x10, true), (std::vector<std::string>{"  IE = 0x82;", "  IP = 0x10;"}));
}

#include "views/TraceList.h"

TEST(TraceList, TimesAndRows)
{
    // Times scale by 12 clocks per count: at 12 MHz one count is 1.0us, and 1000 counts at
    // 11059200 Hz are 1085.07us, shown as 1085.1.
    EXPECT_EQ(TraceTimeText(0, 12000000), "   0.0us");
    EXPECT_EQ(TraceTimeText(1, 12000000), "   1.0us");
    EXPECT_EQ(TraceTimeText(3, 12000000), "   3.0us");
    EXPECT_EQ(TraceTimeText(1000, 11059200), "1085.1us");
    // Long times overflow the eight columns rather than being cut, and a zero frequency gives -.
    EXPECT_EQ(TraceTimeText(10000, 12000000), "10000.0us");
    EXPECT_EQ(TraceTimeText(5, 0), "-");
    TTraceSnapshot s;
    s.TracePC = {0, 1, 3};
    s.TraceSnapshot = {1, 2, 1};
    s.TraceFrameCount = 3;
    int progressCalls = 0;
    // The disassembly callback's trailing spaces are trimmed, and a source callback that returns
    // false leaves a single-space source.
    const auto rows = TraceRows(
        s, 12000000, [](uint16_t pc) { return "NOP   " + std::to_string(pc) + "   "; },
        [](uint16_t pc, std::string &text, std::string &file) {
            if (pc != 1)
                return false;
            text = "  mov a,#1";
            file = "MAIN.ASM";
            return true;
        },
        [&](int) { ++progressCalls; });
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].Time, "   3.0us");
    EXPECT_EQ(rows[1].Disassembly, "NOP   1");
    EXPECT_EQ(rows[1].File, "MAIN.ASM");
    EXPECT_EQ(rows[0].Source, " ");
    EXPECT_EQ(progressCalls, 0);
    s.TracePC.assign(401, 0);
    s.TraceSnapshot.assign(401, 1);
    s.TraceFrameCount = 401;
    // An empty source callback is accepted.
    TraceRows(s, 12000000, [](uint16_t) { return std::string(); }, {}, [&](int) { ++progressCalls; });
    EXPECT_EQ(progressCalls, 101); // steps of 4 over 401 frames
}
