// Operands that do not fit their field, and messages that name the whole
// offending item.
#include "AsmTestSupport.h"

#include <gtest/gtest.h>

using namespace orlo;
using namespace orlo::test;

namespace {

TEST(AsmOperandRange, ValuesThatDoNotFitTheirFieldAreErrors)
{
    // named is the text the 369 message must end with. An immediate passes when its 16-bit high
    // byte is 00H or FFH: #-256 (FF00H) and #0FF00H pass, while #-257 (FEFFH) and #256 fail. A
    // direct address may be at most 0FFH.
    const struct {
        const char *text;
        const char *named; // nullptr: assembles
    } cases[] = {
        {"CJNE A,#461,$", "461"},
        {"CJNE A,#255,$", nullptr},
        {"MOV A,#-256", nullptr},
        {"MOV A,#-257", "-257"},
        {"MOV A,#100H+LOW(5) ; why", "100H+LOW(5)"},
        {"MOV A,#256", "256"},
        {"MOV 300H,A", "300H"},
        {"MOV 0FFH,A", nullptr},
        {"MOV C,300H", "300H"},
        {"SETB 100H", "100H"},
        {"MOV 40H,#1FFH", "1FFH"},
        {"MOV 140H,40H", "140H"},
        {"ADD A,#0FF00H", nullptr},
        {"ANL 30H,#-1", nullptr},
        {"MOV R0,#1000", "1000"},
        {"DJNZ 200H,$", "200H"},
        // A symbol defined later is checked when it is defined.
        {"MOV A,#LATER\nLATER EQU 300", "LATER"},
        {"MOV LATER,A\nLATER EQU 100H", "LATER"},
        {"MOV A,#LATER\nLATER EQU 0FFFFH", nullptr},
        {"MOV LATER,A\nLATER EQU 0FFH", nullptr},
        // DB lists keep their rule: the low byte of a larger value.
        {"DB 300H, LATER\nLATER EQU 1234H", nullptr},
    };
    for (const auto &c : cases) {
        AsmRun r;
        const bool ok = r.Run(std::string(c.text) + "\n");
        if (!c.named) {
            EXPECT_TRUE(ok) << c.text << "\n" << r.Describe();
            continue;
        }
        EXPECT_FALSE(ok) << c.text;
        EXPECT_EQ(r.FirstError(), 369) << c.text << "\n" << r.Describe();
        ASSERT_FALSE(r.Items().empty()) << c.text;
        // The message names the whole expression, such as "100H+LOW(5)", without the trailing
        // comment.
        EXPECT_TRUE(r.Items()[0].text.ends_with(std::string(": ") + c.named)) << c.text << ": " << r.Items()[0].text;
    }
    AsmRun db;
    // DB keeps only the low byte with no error: 300H stores 00H, and the later-defined 1234H
    // stores 34H.
    ASSERT_TRUE(db.Run("DB 300H, LATER\nLATER EQU 1234H\n"));
    EXPECT_EQ(db.Code[0], 0x00);
    EXPECT_EQ(db.Code[1], 0x34);
}

TEST(AsmMessages, NameTheWholeOffendingItem)
{
    // Unreadable items are named whole: a C-style 0x number or a mixed token as written, a UTF-8
    // byte-order mark and control bytes in hex, and a printable character quoted as well.
    const struct {
        std::string text;
        int error;
        const char *named;
    } cases[] = {
        {"MOV A,#0xFF", 332, ": 0xFF"},
        {"MOV A,#12AB5Z", 332, ": 12AB5Z"},
        {"\xEF\xBB\xBFNOP", 336, ": EFh BBh BFh (a UTF-8 byte-order mark)"},
        {"NOP ?", 336, ": '?' 3Fh"},
        {"NOP \x01", 336, ": 01h"},
    };
    for (const auto &c : cases) {
        AsmRun r;
        EXPECT_FALSE(r.Run(c.text + "\n"));
        EXPECT_EQ(r.FirstError(), c.error) << c.text;
        ASSERT_FALSE(r.Items().empty());
        EXPECT_TRUE(r.Items()[0].text.ends_with(c.named)) << r.Items()[0].text;
    }
}

} // namespace
