/*
 * Checks the string and number helpers of common/Helpers.h against tables of inputs and expected
 * results. The helpers cover splitting a path into folder, name and extension, the file kind of an
 * extension, the source extension of a language, trimming trailing blanks, the hex lookup tables,
 * the assembler's hex number text and its reading back, memory space names and ASCII upper-casing.
 * Each helper is called on its own, so the tests need no particular order, and the table loops
 * stream the input so a failure names its case.
 */
#include "common/Helpers.h"

#include <gtest/gtest.h>

using namespace orlo;

// Both '\\' and '/' end the folder, which keeps its last separator. The extension is what follows
// the last dot of the name, without the dot, so a name that starts with a dot (".hidden") is all
// extension and a trailing dot ("NAME.") leaves it empty.
TEST(SplitPath, PartsKeepTheirCase)
{
    struct Case {
        const char *path, *dir, *name, *ext;
    };
    const Case cases[] = {
        {"c:\\work\\main.asm", "c:\\work\\", "main", "asm"},
        {"C:\\WORK\\MAIN.ASM", "C:\\WORK\\", "MAIN", "ASM"},
        {"C:\\A.B\\FILE", "C:\\A.B\\", "FILE", ""}, // a dot in a folder starts no extension
        {"NAME.", "", "NAME", ""},
        {"name", "", "name", ""},
        {"", "", "", ""},
        {"/home/Ann/Proj.v2/Main.Asm", "/home/Ann/Proj.v2/", "Main", "Asm"},
        {"/home/ann/a.tar.gz", "/home/ann/", "a.tar", "gz"}, // the last dot
        {"dir/", "dir/", "", ""},
        {"mixed\\sub/x.c", "mixed\\sub/", "x", "c"},
        {".hidden", "", "", "hidden"},
        {"C:\\工程\\主程序.c", "C:\\工程\\", "主程序", "c"},
    };
    for (const Case &c : cases) {
        TPathParts p = SplitPath(c.path);
        EXPECT_EQ(p.Dir, c.dir) << c.path;
        EXPECT_EQ(p.Name, c.name) << c.path;
        EXPECT_EQ(p.Ext, c.ext) << c.path;
    }
}

// A 300-character name must come back whole, with its extension still split off.
TEST(SplitPath, LongNamesAreNotCut)
{
    std::string name(300, 'n');
    TPathParts p = SplitPath("/tmp/" + name + ".asm");
    EXPECT_EQ(p.Name, name);
    EXPECT_EQ(p.Ext, "asm");
}

// Each case gives the kind for a false and a true second argument. PLM, C and ASM give 0, 1 and 2
// either way; LST..INC give 3..7 only with true and 8 without. Anything else, including "AS", "H"
// and "ASM " with a blank, gives 8. Letter case does not matter.
TEST(FileKindOfExt, KindsWithAndWithoutAll)
{
    struct Case {
        const char *ext;
        uint8_t withoutAll, withAll;
    };
    const Case cases[] = {
        {"PLM", 0, 0}, {"C", 1, 1},   {"ASM", 2, 2},   {"LST", 8, 3}, {"MAP", 8, 4}, {"HEX", 8, 5},
        {"BIN", 8, 6}, {"INC", 8, 7}, {"asm", 2, 2},   {"Lst", 8, 3}, {"c", 1, 1},   {"", 8, 8},
        {"CPP", 8, 8}, {"AS", 8, 8},  {"ASM ", 8, 8},  {"H", 8, 8},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FileKindOfExt(c.ext, false), c.withoutAll) << c.ext;
        EXPECT_EQ(FileKindOfExt(c.ext, true), c.withAll) << c.ext;
    }
}

// Only languages 0, 1 and 2 have an extension, written with its dot; numbers below or above give
// an empty string.
TEST(SourceExtension, ByLanguage)
{
    EXPECT_EQ(SourceExtension(0), ".PLM");
    EXPECT_EQ(SourceExtension(1), ".C");
    EXPECT_EQ(SourceExtension(2), ".ASM");
    EXPECT_EQ(SourceExtension(3), "");
    EXPECT_EQ(SourceExtension(-1), "");
}

// Only spaces are trimmed, so a tab ends the trimming: "abc\t  " loses the two spaces but keeps
// the tab.
TEST(TrimTrailingBlanks, OnlyBlanksAtTheEnd)
{
    EXPECT_EQ(TrimTrailingBlanks("abc   "), "abc");
    EXPECT_EQ(TrimTrailingBlanks("  abc"), "  abc");
    EXPECT_EQ(TrimTrailingBlanks("abc\t"), "abc\t");
    EXPECT_EQ(TrimTrailingBlanks("abc\t  "), "abc\t");
    EXPECT_EQ(TrimTrailingBlanks("a b "), "a b");
    EXPECT_EQ(TrimTrailingBlanks("    "), "");
    EXPECT_EQ(TrimTrailingBlanks(""), "");
}

// HexPairs holds two upper-case characters for each byte value, so v = 0xA5 sits at 330 and 331 as
// 'A' and '5'.
TEST(HexTables, PairsAndDigitValuesAgree)
{
    for (int v = 0; v < 256; ++v) {
        char text[3];
        std::snprintf(text, sizeof text, "%02X", v);
        EXPECT_EQ(HexPairs[2 * v], text[0]);
        EXPECT_EQ(HexPairs[2 * v + 1], text[1]);
    }
    // HexDigitValues is indexed from '0'. The walk to 'F' also covers ':' to '@' between '9' and
    // 'A', which must read NotAHexDigit.
    for (char c = '0'; c <= 'F'; ++c) {
        uint8_t expected = c <= '9' ? uint8_t(c - '0') : c >= 'A' ? uint8_t(c - 'A' + 10) : NotAHexDigit;
        EXPECT_EQ(HexDigitValues[size_t(c - '0')], expected) << c;
    }
}

// Always four digits and an H, with a 0 in front only when the first digit is a letter. 0xA000
// gives "0A000H", but 0x00AB stays "00ABH" because its first digit is 0.
TEST(WordToHexText, LeadingZeroBeforeALetter)
{
    struct Case {
        uint16_t value;
        const char *text;
    };
    const Case cases[] = {
        {0x9FFF, "9FFFH"}, {0xA000, "0A000H"}, {0x0000, "0000H"}, {0x1234, "1234H"},
        {0xFFFF, "0FFFFH"}, {0x00AB, "00ABH"}, {0xBEEF, "0BEEFH"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WordToHexText(c.value), c.text) << c.value;
}

// digits is how many low digits are written, and higher ones are dropped: 0x1A000 with 4 gives
// "0A000H". The leading 0 depends only on the first digit written.
TEST(HexNumberText, LeadingZeroOnlyBeforeALetterInTheFirstDigit)
{
    struct Case {
        uint64_t value;
        int digits;
        const char *text;
    };
    const Case cases[] = {
        {0x09, 2, "09H"},          {0x9F, 2, "9FH"},          {0xA0, 2, "0A0H"},
        {0xFF, 2, "0FFH"},         {0xA0, 4, "00A0H"},        {0x9FFF, 4, "9FFFH"},
        {0xA000, 4, "0A000H"},     {0x1A000, 4, "0A000H"},    {0xA00000, 6, "0A00000H"},
        {0x9FFFFFFF, 8, "9FFFFFFFH"}, {0xA0000000, 8, "0A0000000H"}, {0, 1, "0H"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HexNumberText(c.value, c.digits), c.text) << c.value << " " << c.digits;
}

// Only upper-case digits are read, with at most one trailing upper-case H. Blanks, signs, lower
// case and an H alone are rejected: the plain form then reads 0 and the checked form nullopt. With
// more than 32 bits the plain form keeps the low 32 ("123456789H" gives 0x23456789), while the
// checked form refuses.
TEST(HexTextToValue, PlainAndCheckedForms)
{
    struct Case {
        const char *text;
        uint32_t plain;
        std::optional<uint32_t> checked;
    };
    const Case cases[] = {
        {"1AH", 26, 26},
        {"1A", 26, 26},
        {"0", 0, 0},
        {"0H", 0, 0},
        {"FFFFFFFF", 0xFFFFFFFF, 0xFFFFFFFF},
        {"00000000FFFFFFFFH", 0xFFFFFFFF, 0xFFFFFFFF}, // leading zeros are fine
        {"1ah", 0, std::nullopt},                      // lower case is not a digit
        {"1Ah", 0, std::nullopt},                      // only an upper-case H is dropped
        {"H", 0, std::nullopt},
        {"", 0, std::nullopt},
        {"HH", 0, std::nullopt},
        {"12 ", 0, std::nullopt},
        {" 12", 0, std::nullopt},
        {"1G", 0, std::nullopt},
        {"1:", 0, std::nullopt}, // between "9" and "A"
        {"@", 0, std::nullopt},
        {"-1", 0, std::nullopt},
        {"100000000", 0, std::nullopt}, // 33 bits: the plain form keeps the low 32
        {"123456789H", 0x23456789, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(HexTextToValue(c.text), c.plain) << '"' << c.text << '"';
        EXPECT_EQ(HexTextToValueChecked(c.text), c.checked) << '"' << c.text << '"';
    }
}

// Numbers 0 and 6 both read "----", and any number outside 0..6 reads "UNKNOW". A TViewSpace value
// names the same space as its number.
TEST(MemorySpaceName, ViewNumbering)
{
    const char *names[] = {"----", "DATA", "CODE", "XDATA", "PDATA", "BIT", "----"};
    for (int s = 0; s <= 6; ++s)
        EXPECT_EQ(MemorySpaceName(s), names[s]) << s;
    EXPECT_EQ(MemorySpaceName(7), "UNKNOW");
    EXPECT_EQ(MemorySpaceName(-1), "UNKNOW");
    EXPECT_EQ(MemorySpaceName(TViewSpace::XData), "XDATA");
}

// Only a..z change. Multi-byte characters and a lone byte above 0x7F pass through unchanged.
TEST(UpperCaseAscii, OnlyLettersAToZChange)
{
    EXPECT_EQ(orlo::UpperCaseAscii("r'ab' h1u"), "R'AB' H1U");
    EXPECT_EQ(orlo::UpperCaseAscii(""), "");
    // Bytes of other scripts pass unchanged.
    EXPECT_EQ(orlo::UpperCaseAscii("a中b\xE9"), "A中B\xE9");
}
