/*
 * Checks the conversions between the analyser's trigger and serial settings and the values a
 * dialog shows. TriggerToDialog and SerialToDialog fill a view from a started-up TAnalyser, the
 * test edits that view, and DialogToTrigger or DialogToSerial writes it back; on refusal they
 * return false with a message in err. Each test then reads the stored register bytes, and several
 * convert back again to check the round trip. Refused input is expected to leave the analyser's
 * fields as they were.
 */
#include "analyser/core/DialogModels.h"

#include <gtest/gtest.h>

using namespace orlo;

TEST(TriggerDialog, DefaultsOpenAsExpected)
{
    TAnalyser a;
    a.StartUp(TLAKind::Analyser);
    const auto v = TriggerToDialog(a);
    for (int n = 0; n < 8; ++n) {
        EXPECT_TRUE(v.Enabled[n]);
        EXPECT_EQ(v.Button[n], 0);
    }
    EXPECT_EQ(v.CounterText, "1");
    EXPECT_EQ(v.Slider, 8);
    EXPECT_EQ(v.ModeIndex, 1);
}

TEST(TriggerDialog, SliderPositions)
{
    // The cases fit position = (16 − slider) × 256 − 1 on pod kind 0 and (16 − slider) × 64 − 1 on
    // pod kind 3, with slider 16 at position 0; e.g. slider 8 gives 8 × 256 − 1 = 2047, and slider
    // 15 on kind 3 gives 64 − 1 = 63.
    struct Case {
        uint8_t podKind;
        int slider;
        int position;
    } cases[] = {{0, 16, 0}, {0, 0, 4095}, {3, 0, 1023}, {0, 8, 2047}, {3, 15, 63}};
    for (const auto &c : cases) {
        TAnalyser a;
        a.PodKind = c.podKind;
        a.StartUp(TLAKind::Analyser);
        // PodKind is set on both sides of StartUp so the case's kind is in force whatever StartUp
        // does with it.
        a.PodKind = c.podKind;
        auto v = TriggerToDialog(a);
        v.Slider = c.slider;
        std::string err;
        ASSERT_TRUE(DialogToTrigger(a, v, err));
        // The position is stored as two bytes, high and low.
        EXPECT_EQ(256 * a.Trigger.PositionHi + a.Trigger.PositionLo, c.position) << c.slider;
        // And back to the same slider place.
        EXPECT_EQ(TriggerToDialog(a).Slider, c.slider);
    }
}

TEST(TriggerDialog, ConditionsAndControlBits)
{
    TAnalyser a;
    a.StartUp(TLAKind::Analyser);
    a.LAControl = 0x08; // automatic, from a file
    auto v = TriggerToDialog(a);
    v.PressEdge(5, 'D');
    v.PressEdge(3, 'U'); // puts channel 5's edge up
    // Only one channel keeps an edge: pressing channel 3 clears the edge set on channel 5.
    EXPECT_EQ(v.Button[5], 0);
    v.Button[1] = 'H';
    v.Button[2] = 'L';
    v.Enabled[2] = false; // a level on a disabled channel is dropped
    std::string err;
    ASSERT_TRUE(DialogToTrigger(a, v, err));
    // Bit 3 is the edge on channel 3; the level mask and values carry bit 1 for the high level on
    // channel 1, and the enable mask clears bit 2 for the disabled channel.
    EXPECT_EQ(a.Trigger.EdgeMask, 0x08);
    EXPECT_TRUE(a.LAControl & 0x20);
    EXPECT_FALSE(a.LAControl & 0x08); // OK always leaves automatic capture off
    EXPECT_TRUE(a.LAControl & 0x10);
    EXPECT_EQ(a.Trigger.LevelMask, 0x02);
    EXPECT_EQ(a.Trigger.LevelValues, 0x02);
    EXPECT_EQ(a.Trigger.EnableMask, 0xFB);

    const auto back = TriggerToDialog(a);
    EXPECT_EQ(back.Button[3], 'U');
    EXPECT_EQ(back.Button[1], 'H');
    // The level dropped on the disabled channel does not come back.
    EXPECT_EQ(back.Button[2], 0);
}

TEST(TriggerDialog, Counts)
{
    // The count is stored as the typed number minus one, so "3" becomes 2 and "65536" becomes
    // FFFFh. Text that is not a number is taken as 1 and shown as "1". Zero, negatives and values
    // above 65536 are refused, with the text left as typed.
    struct Case {
        const char *text;
        bool ok;
        int stored;
        const char *shown;
    } cases[] = {
        {"1", true, 0, "1"},         {"3", true, 2, "3"},       {"65536", true, 0xFFFF, "65536"},
        {"abc", true, 0, "1"},       {"", true, 0, "1"},        {"0", false, 0, "0"},
        {"65537", false, 0, "65537"}, {"70000", false, 0, "70000"}, {"-4", false, 0, "-4"},
    };
    for (const auto &c : cases) {
        TAnalyser a;
        a.StartUp(TLAKind::Analyser);
        // A marker in the low counter byte shows whether a refused count wrote anything.
        a.Trigger.CounterLo = 0x55;
        auto v = TriggerToDialog(a);
        v.CounterText = c.text;
        std::string err;
        EXPECT_EQ(DialogToTrigger(a, v, err), c.ok) << c.text;
        EXPECT_EQ(v.CounterText, c.shown) << c.text;
        if (c.ok)
            EXPECT_EQ(256 * a.Trigger.CounterHi + a.Trigger.CounterLo, c.stored) << c.text;
        else {
            EXPECT_EQ(err, "Error: Event CNT");
            EXPECT_EQ(a.Trigger.CounterLo, 0x55) << "a refused count changed the settings";
        }
    }
}

TEST(SerialDialog, BaudRatesAndChoices)
{
    // The bit time is 10^9 ns divided by the rate and truncated, e.g. 10^9 / 115200 = 8680.5 gives
    // 8680. Leading spaces and trailing letters are ignored, rates 0 and 5 and non-numbers are
    // refused, and the typed text is kept as BaudText.
    struct Case {
        const char *baud;
        bool ok;
        uint32_t bitTime;
    } cases[] = {{"115200", true, 8680}, {"9600", true, 104166}, {"0", false, 0}, {"00", true, 104166},
                 {" 4800x", true, 208333}, {"5", false, 0}, {"abc", false, 0}, {"99999999999", false, 0}};
    for (const auto &c : cases) {
        TAnalyser a;
        a.StartUp(TLAKind::Generator);
        auto v = SerialToDialog(a);
        v.Baud = c.baud;
        std::string err;
        EXPECT_EQ(DialogToSerial(a, v, err), c.ok) << c.baud;
        if (c.ok) {
            EXPECT_EQ(a.Serial.BitTimeNs, c.bitTime) << c.baud;
            EXPECT_EQ(a.Serial.BaudText, c.baud);
        } else {
            EXPECT_EQ(err, "Error: Baudrate");
            // A refused rate keeps the start-up bit time of 104166 ns, the same value the 9600
            // case gives.
            EXPECT_EQ(a.Serial.BitTimeNs, 104166u);
        }
    }
}

TEST(SerialDialog, FieldsMustBeListTexts)
{
    TAnalyser a;
    a.StartUp(TLAKind::Generator);
    a.Serial.EightBits = 2; // as a file may hold it
    auto v = SerialToDialog(a);
    // SerialToDialog shows an out-of-range data-bits value as eight bits and also writes 1 back
    // into the analyser.
    EXPECT_EQ(v.Data, "8 bits");
    EXPECT_EQ(a.Serial.EightBits, 1);

    v.Data = "7";
    v.Parity = "Odd";
    std::string err;
    // Data bits must be a list text such as "7 bits"; a bare number is refused before any field,
    // parity included, is stored.
    EXPECT_FALSE(DialogToSerial(a, v, err));
    EXPECT_EQ(err, "Error: Data bits");
    EXPECT_EQ(a.Serial.Parity, 0) << "nothing is stored while a field is refused";

    v.Data = "7 bits";
    ASSERT_TRUE(DialogToSerial(a, v, err)) << err;
    EXPECT_EQ(a.Serial.EightBits, 0);
    EXPECT_EQ(a.Serial.Parity, 2);

    // A choice typed in the other language is refused.
    a.UseChinese = true;
    // The view is refilled after the language switch, so only Stop holds a text from the other
    // list.
    v = SerialToDialog(a);
    v.Stop = "1 stop bit";
    EXPECT_FALSE(DialogToSerial(a, v, err));
}
