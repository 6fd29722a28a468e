// Numbers, strings, identifiers and expressions of the built-in assembler.
#include "AsmTestSupport.h"

#include <gtest/gtest.h>

using namespace orlo;
using namespace orlo::test;

namespace {

// Pairs an expression with the 16-bit value expected from it; results wrap to 16 bits, so "10000H"
// expects 0 and "65537" expects 1.
struct ValueCase {
    const char *expression;
    uint16_t value;
};

// The value of "X EQU expression", read back through DW X.
TEST(AsmExpression, ValuesFollowTheDialect)
{
    // The defined long name has 40 characters, and both a 32-character prefix and a 40-character
    // name that differs after position 32 resolve to it, so only the first 32 characters count.
    // Bit expressions give (byte-20H)*8+bit in the bit-addressable bytes, so "2FH.7" is 15*8+7 =
    // 7FH, and byte+bit for "0D0H.7".
    const ValueCase cases[] = {
        {"0FFH", 255}, {"255", 255}, {"255D", 255}, {"377O", 255}, {"11111111B", 255}, {"0ffh", 255},
        {"10000H", 0}, {"65537", 1}, {"'AB'", 0x4142}, {"\"A\"", 0x41}, {"'A\"B'", 0x4122},
        {"HIGH(1234H)", 0x12}, {"HI(1234H)", 0x12}, {"LOW(1234H)", 0x34}, {"LO(1234H)", 0x34},
        {"MASK(3)", 8}, {"MASK(11)", 8}, {"!0", 0xFFFF}, {"1 < 17", 2}, {"8000H > 15", 1},
        {"7 % 3", 1}, {"7 / 2", 3}, {"2+3*4", 14}, {"(2+3)*4", 20}, {"-1", 0xFFFF}, {"5-7", 0xFFFE},
        {"0F0H | 0FH", 0xFF}, {"0FFH & 0F0H ^ 0FFH", 0x0F}, {"-(2)*3", 0xFFFA}, {"+4", 4},
        {"20H.3", 3}, {"2FH.7", 0x7F}, {"0D0H.7", 0xD7}, {"0E0H.9", 0xE1}, {"(-3)", 0xFFFD},
        {"Y", 7}, {"Y*2", 14}, {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 9},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCD", 9}, {"$", 0x10}, {"$+1", 0x11},
    };
    for (const ValueCase &c : cases) {
        AsmRun r;
        // Y is defined first so the "Y" cases resolve, and ORG 10H puts DW X at 10H, which is also
        // why "$" yields 10H.
        std::string src = std::string("Y EQU 7\nABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789XYZW EQU 9\nORG 10H\nX EQU ") +
                          c.expression + "\nDW X\n";
        ASSERT_TRUE(r.Run(src)) << c.expression << "\n" << r.Describe();
        // DW stores the high byte first, so the word is rebuilt as Code[10H]*256 + Code[11H].
        EXPECT_EQ(r.Code[0x10] * 256 + r.Code[0x11], c.value) << c.expression;
    }
}

// Expected outcome of one malformed line: the first error number and, when named is set, the token
// the message must end with after ": ".
struct ErrorCase {
    const char *text;
    int error;
    const char *named; // token text the message names, or nullptr
};

TEST(AsmExpression, MalformedInputGivesItsError)
{
    const ErrorCase cases[] = {
        {"X EQU 12Q", 332, "12Q"},        {"X EQU 1234H5", 332, "1234H5"}, {"X EQU 12AB", 332, "12AB"},
        {"X EQU 19O", 332, "19O"},         {"X EQU ''", 337, nullptr},     {"X EQU 'AB", 333, "AB"},
        {"X EQU 7 % 0", 335, nullptr},    {"X EQU 7 / 0", 335, nullptr},  {"X EQU 3*-5", 331, "-"},
        {"X EQU (1+2", 339, nullptr},     {"X EQU HIGH 5", 340, nullptr}, {"X EQU LOW(5", 339, nullptr},
        {"X EQU 1 ? 2", 336, nullptr},    {"X EQU FFH", 303, "FFH"},      {"X EQU UNDEF+1", 303, "UNDEF"},
        {"X EQU 30H.1", 350, nullptr},    {"X EQU 0D1H.0", 350, nullptr}, {"X EQU A", 331, "A"},
        {"X EQU", 331, nullptr},          {"A EQU 5", 334, "A"},          {"C: NOP", 334, "C"},
    };
    for (const ErrorCase &c : cases) {
        AsmRun r;
        EXPECT_FALSE(r.Run(std::string("NOP\n") + c.text + "\nNOP\n")) << c.text;
        EXPECT_EQ(r.FirstError(), c.error) << c.text << "\n" << r.Describe();
        // Exactly one item checks that one bad expression yields one message rather than a cascade
        // of follow-on errors.
        ASSERT_EQ(r.Items().size(), 1u) << c.text;
        EXPECT_EQ(r.Items()[0].line, 2) << c.text;
        if (c.named) {
            EXPECT_TRUE(r.Items()[0].text.ends_with(std::string(": ") + c.named)) << r.Items()[0].text;
        }
    }
}

TEST(AsmExpression, NumbersLongerThanTheirShownTextKeepEveryDigitAndTheirBase)
{
    // Three hundred leading zeros make each number far longer than its visible digits; the base
    // suffix and every digit must still be read, and "12AB" without a suffix must still fail.
    const std::string zeros(300, '0');
    const ValueCase cases[] = {
        {"1234H", 0x1234}, {"255", 255}, {"101B", 5}, {"17O", 15}, {"99D", 99}, {"0FFH", 255},
    };
    for (const ValueCase &c : cases) {
        AsmRun r;
        ASSERT_TRUE(r.Run("DW " + zeros + c.expression + "\n")) << c.expression << "\n" << r.Describe();
        EXPECT_EQ(r.Code[0] * 256 + r.Code[1], c.value) << c.expression;
    }
    AsmRun bad;
    EXPECT_FALSE(bad.Run("DW " + zeros + "12AB\n"));
    EXPECT_EQ(bad.FirstError(), 332);
}

TEST(AsmExpression, DeepNestingIsRefusedInsteadOfOverflowingTheStack)
{
    // Builds open repeated depth times, then the literal 1, then close repeated depth times;
    // nested("(", 2, ")") is "((1))".
    auto nested = [](const std::string &open, int depth, const std::string &close) {
        std::string s;
        for (int i = 0; i < depth; ++i)
            s += open;
        s += "1";
        for (int i = 0; i < depth; ++i)
            s += close;
        return s;
    };
    // Nesting as deep as any source could want still works.
    struct Case {
        std::string expression;
        uint16_t value;
    };
    // Two hundred parentheses, 200 NOTs (an even count, and !0 is FFFFH, so the result is 1 again)
    // and 200 LOW( levels must all evaluate to 1.
    const Case ok[] = {
        {nested("(", 200, ")"), 1},
        {nested("!", 200, ""), 1},
        {nested("LOW(", 200, ")"), 1},
    };
    for (const Case &c : ok) {
        AsmRun r;
        ASSERT_TRUE(r.Run("DW " + c.expression + "\n")) << r.Describe();
        EXPECT_EQ(r.Code[0] * 256 + r.Code[1], c.value);
    }
    const std::string tooDeep[] = {
        nested("(", 200000, ")"),
        nested("!", 1000000, ""),
        nested("HIGH(", 200000, ")"),
        "-" + nested("(-", 200000, ")"),
    };
    for (const std::string &e : tooDeep) {
        AsmRun r;
        EXPECT_FALSE(r.Run("NOP\nX EQU " + e + "\nNOP\n"));
        // Only the first 200 characters of the description are printed, since the echoed
        // expression can be a million characters long.
        EXPECT_EQ(r.FirstError(), 331) << r.Describe().substr(0, 200);
        ASSERT_EQ(r.Items().size(), 1u);
        EXPECT_EQ(r.Items()[0].line, 2);
    }
}

TEST(AsmExpression, StringsOfTheLongestLengthAndBeyond)
{
    AsmRun ok;
    // 255 characters is the longest string accepted, and its last character lands at Code[254].
    ASSERT_TRUE(ok.Run("DB '" + std::string(255, 'x') + "'\n")) << ok.Describe();
    EXPECT_EQ(ok.Code[254], 'x');
    AsmRun bad;
    EXPECT_FALSE(bad.Run("DB '" + std::string(256, 'x') + "'\n"));
    EXPECT_EQ(bad.FirstError(), 358);
    // Strings keep their case and may hold the other quote and a semicolon.
    AsmRun raw;
    // Inside double quotes the single quote and the semicolon are plain data, and lowercase
    // letters are not folded.
    ASSERT_TRUE(raw.Run("DB \"a';b\"\n")) << raw.Describe();
    EXPECT_EQ(HexBytes(raw.Program()), "61 27 3B 62");
}

TEST(AsmExpression, ErrorTextNamesLineNumberAndToken)
{
    AsmRun r;
    std::string src = "NOP\n" + std::string(10, '\n') + "MOV A,#START+1\n";
    EXPECT_FALSE(r.Run(src));
    ASSERT_EQ(r.Items().size(), 1u);
    const auto item = r.Items()[0];
    EXPECT_EQ(item.number, 303);
    EXPECT_EQ(item.kind, 0);
    EXPECT_EQ(item.fileName, "MAIN.ASM");
    EXPECT_EQ(item.line, 12);
    EXPECT_EQ(item.column, 1);
    // The text is built from three table messages, with the line number and error number between
    // them, and ends with the offending symbol.
    EXPECT_EQ(item.text, GetMessageText(326, false) + ": 12, " + GetMessageText(324, false) + " 303: " +
                             GetMessageText(303, false) + ": START");
    AsmRun zh;
    // With the Chinese option set, the same layout must be built from the other language's table.
    zh.Asm.Options.Chinese = true;
    EXPECT_FALSE(zh.Run(src));
    ASSERT_EQ(zh.Items().size(), 1u);
    EXPECT_EQ(zh.Items()[0].text, GetMessageText(326, true) + ": 12, " + GetMessageText(324, true) +
                                             " 303: " + GetMessageText(303, true) + ": START");
    // The items follow the group that names the source.
    ASSERT_EQ(r.Messages.entries.size(), 2u);
    // Messages holds the group header first and the error item second; the header names the source
    // file and the item links to a file.
    const auto &group = r.Messages.entries[0];
    EXPECT_TRUE(group.group);
    EXPECT_EQ(group.kind, MsgKindInformation);
    EXPECT_EQ(group.fileName, "MAIN.ASM");
    EXPECT_EQ(group.text, GetMessageText(378, false) + "MAIN.ASM");
    EXPECT_EQ(r.Messages.entries[1].link, MsgLinkFile);
}

} // namespace
