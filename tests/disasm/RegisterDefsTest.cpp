// The loader of the chip definition file, the SFR list and the name lookups.
#include "debuginfo/regdefs/RegisterDefs.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orlo {
namespace {

// Each line is parsed on its own. A good line must yield exactly the expected definition, and a
// refused line must leave a non-empty reason in why. The cases show the rules: the name is
// upper-cased and cut to 20 characters, and blanks, tabs and commas separate words in any run. A
// trailing \r is ignored, and so are any words after the flags. Values are bare hex, with no H
// suffix.
TEST(RegisterDefs, DefinitionLines)
{
    // One parse: the input line, whether it must be accepted, and the definition expected when it
    // is.
    struct Case {
        const char *line;
        bool ok;
        TRegisterDef def;
    };
    // The flags field reads as bits in any order: SYMBOL alone gives 1, DISPLAY alone gives 2, and
    // SYMBOL+DISPLAY or DISPLAY+SYMBOL gives 3. A BIT value holds a byte address and a bit number,
    // so D005 is bit 5 of D0 and D008 is refused. BYTE and SBIT values stop at FF, while CONSTANT
    // takes up to FFFFFFFF.
    const Case cases[] = {
        {"ACC E0 BYTE SYMBOL+DISPLAY", true, {"ACC", 0xE0, RegKindByte, 3}},
        {"ACC, E0, BYTE, SYMBOL+DISPLAY", true, {"ACC", 0xE0, RegKindByte, 3}},
        {"ACC\tE0,,\t BYTE DISPLAY+SYMBOL\r", true, {"ACC", 0xE0, RegKindByte, 3}},
        {"acc e0 byte symbol", true, {"ACC", 0xE0, RegKindByte, 1}},
        {"DPTR 82 WORD DISPLAY", true, {"DPTR", 0x82, RegKindWord, 2}},
        {"CY D7 SBIT SYMBOL", true, {"CY", 0xD7, RegKindSbit, 1}},
        {"F0BIT D005 BIT SYMBOL", true, {"F0BIT", 0xD005, RegKindBit, 1}},
        {"LIMIT FFFFFFFF CONSTANT SYMBOL", true, {"LIMIT", 0xFFFFFFFF, RegKindConstant, 1}},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ 80 BYTE SYMBOL", true, {"ABCDEFGHIJKLMNOPQRST", 0x80, RegKindByte, 1}},
        {"P1.0 90 SBIT SYMBOL extra words", true, {"P1.0", 0x90, RegKindSbit, 1}},
        {"ACC 0E0H BYTE SYMBOL", false, {}},        // H is no hex digit
        {"ACC E0 BYTES SYMBOL", false, {}},
        {"ACC E0 BYTE SYMBOL+", false, {}},
        {"ACC E0 BYTE", false, {}},
        {" ;ACC E0 BYTE SYMBOL", false, {}},        // a blank first: not a comment
        {",ACC E0 BYTE SYMBOL", false, {}},         // a leading comma is not skipped
        {"BIG 100 BYTE SYMBOL", false, {}},         // beyond the SFR space
        {"BIG 100 SBIT SYMBOL", false, {}},
        {"BADBIT D008 BIT SYMBOL", false, {}},      // bit number 8
        {"BADBIT 10000 BIT SYMBOL", false, {}},
        {"HUGE 100000000 CONSTANT SYMBOL", false, {}}, // more than 32 bits
        {"", false, {}},
    };
    for (const Case &c : cases) {
        // def is declared fresh for each case, so nothing from an earlier parse can match the
        // expected value by accident.
        TRegisterDef def;
        std::string why;
        EXPECT_EQ(ParseRegisterDefLine(c.line, def, &why), c.ok) << c.line;
        // def is compared only on success; after a refusal its contents are unspecified, and only
        // the reason is checked.
        if (c.ok)
            EXPECT_EQ(def, c.def) << c.line;
        else
            EXPECT_FALSE(why.empty()) << c.line;
    }
}

// The section name is the line upper-cased, without a trailing \r, and with the first and last
// characters dropped. The first character must be '['; the last is dropped unchecked, so "[ABC"
// gives "AB". A line of two characters names nothing.
TEST(RegisterDefs, SectionNames)
{
    EXPECT_EQ(ChipSectionName("[iap15x2k61]"), "IAP15X2K61");
    EXPECT_EQ(ChipSectionName("[STC8C/H/GXK04XX]\r"), "STC8C/H/GXK04XX");
    EXPECT_EQ(ChipSectionName("[X"), "");  // names nothing: 2 characters
    EXPECT_EQ(ChipSectionName("[ABC"), "AB"); // the last character is dropped whatever it is
    EXPECT_EQ(ChipSectionName("ABC]"), "");
}

const char *const SampleFile =
    "; comment\n"
    "[OTHER]\n"
    "OTHERREG 80 BYTE SYMBOL+DISPLAY\n"
    "[iap15x2k61]\r\n"
    "ACC, E0, BYTE, SYMBOL+DISPLAY\r\n"
    "\r\n"
    "; a comment inside\r\n"
    "B F0 BYTE SYMBOL+DISPLAY\r\n"
    "BROKEN 0E0H BYTE SYMBOL\r\n"
    "   \r\n"
    "CY D7 SBIT SYMBOL\r\n"
    "[IAP15X2K61]\n"
    "SECOND 81 BYTE SYMBOL+DISPLAY\n";

// The first header that matches without regard to case is loaded. Loading stops at the next
// header, so OTHERREG and SECOND never load. Three entries load, so RegisterDefLast, the last
// index, is 2.
TEST(RegisterDefs, LoadsTheFirstMatchingSectionOnly)
{
    TRegisterDefState s;
    EXPECT_EQ(LoadRegisterDefsFromText(s, "IAP15X2K61", SampleFile), 3u);
    ASSERT_EQ(s.RegisterDefLast(), 2);
    EXPECT_EQ(s.RegisterDefs[0], (TRegisterDef{"ACC", 0xE0, RegKindByte, 3}));
    EXPECT_EQ(s.RegisterDefs[1].Name, "B");
    EXPECT_EQ(s.RegisterDefs[2].Name, "CY");
    // The malformed line is skipped and reported with its line number.
    ASSERT_EQ(s.LoadNotes.size(), 1u);
    // Line numbers count every line of the text from 1, not just the lines of the section.
    EXPECT_EQ(s.LoadNotes[0].Line, 9);
}

// A missing section, an empty one, and one whose lines all fail each return 0 and leave the same
// two placeholder entries. Then a file that does not exist also gives the two entries and leaves
// LoadedFrom empty.
TEST(RegisterDefs, FallbackEntriesWhenNothingLoads)
{
    const TRegisterDef fallback[] = {{"CPUSTC1T.INI", 0, RegKindByte, 3}, {"ERROR", 0, RegKindByte, 3}};
    for (const char *chip : {"MISSING", "EMPTY", "ALLBAD"}) {
        TRegisterDefState s;
        EXPECT_EQ(LoadRegisterDefsFromText(s, chip, "[EMPTY]\n; nothing\n[ALLBAD]\nX 0E0H BYTE SYMBOL\n"), 0u);
        ASSERT_EQ(s.RegisterDefs.size(), 2u) << chip;
        EXPECT_EQ(s.RegisterDefs[0], fallback[0]);
        EXPECT_EQ(s.RegisterDefs[1], fallback[1]);
    }
    TRegisterDefState s;
    test::TempDir dir;
    // none.ini is never written, so the load has no file to read.
    EXPECT_EQ(LoadRegisterDefs(s, "IAP15X2K61", dir / "none.ini"), 0u);
    EXPECT_EQ(s.RegisterDefs.size(), 2u);
    EXPECT_TRUE(s.LoadedFrom.empty());
}

TEST(RegisterDefs, TableStopsAtItsCapacity)
{
    std::string text = "[C]\n";
    for (size_t i = 0; i < RegisterDefCapacity + 5; ++i)
        text += "K" + std::to_string(i) + " " + std::to_string(i % 10) + " CONSTANT SYMBOL\n";
    TRegisterDefState s;
    EXPECT_EQ(LoadRegisterDefsFromText(s, "C", text), RegisterDefCapacity);
    EXPECT_EQ(s.RegisterDefs.size(), RegisterDefCapacity);
    ASSERT_EQ(s.LoadNotes.size(), 1u);
    EXPECT_EQ(s.LoadNotes[0].Line, static_cast<int>(RegisterDefCapacity) + 2);
}

// The SFR list keeps only BYTE and WORD entries that have DISPLAY, sorted by name. NOTSHOWN
// (SYMBOL only), the SBITs and the CONSTANT are left out. Index is the table position, so ACC,
// second in the table, has Index 1.
TEST(RegisterDefs, SfrListAndDisassemblerNames)
{
    TRegisterDefState s;
    LoadRegisterDefsFromText(s, "C",
                             "[C]\n"
                             "PSW D0 BYTE SYMBOL+DISPLAY\n"
                             "ACC E0 BYTE DISPLAY\n"
                             "A2 E0 BYTE SYMBOL+DISPLAY\n"
                             "NOTSHOWN 90 BYTE SYMBOL\n"
                             "DP 82 WORD DISPLAY\n"
                             "P 80 BYTE DISPLAY\n"
                             "CY D7 SBIT DISPLAY\n"
                             "CARRY D7 SBIT SYMBOL\n"
                             "C2 D7 SBIT SYMBOL\n"
                             "K E0 CONSTANT SYMBOL+DISPLAY\n");
    BuildSfrList(s);
    std::vector<std::string> names;
    for (const auto &e : s.SfrList)
        names.push_back(e.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"A2", "ACC", "DP", "P", "PSW"}));
    EXPECT_EQ(s.SfrListCount(), 5);
    EXPECT_EQ(s.SfrList[1].Index, 1);
    // The first entry of the sorted list names the address.
    EXPECT_EQ(SfrNameForDisasm(s, true, 0xE0), "A2");
    EXPECT_EQ(SfrNameForDisasm(s, true, 0x90), "");
    EXPECT_EQ(SfrNameForDisasm(s, false, 0xE0), "");
    // Bits: the first SBIT with SYMBOL in table order.
    EXPECT_EQ(BitNameForDisasm(s, true, 0xD7), "CARRY");
    EXPECT_EQ(BitNameForDisasm(s, false, 0xD7), "");
    EXPECT_EQ(BitNameForDisasm(s, true, 0xD6), "");
}

// Sorting by name keeps table order among equal names: X 90 stays ahead of X 80 in the list.
TEST(RegisterDefs, EqualNamesKeepTheirTableOrder)
{
    TRegisterDefState s;
    LoadRegisterDefsFromText(s, "C", "[C]\nX 90 BYTE DISPLAY\nX 80 BYTE DISPLAY\nW A0 BYTE DISPLAY\n");
    BuildSfrList(s);
    ASSERT_EQ(s.SfrList.size(), 3u);
    EXPECT_EQ(s.SfrList[1].Value, 0x90u);
    EXPECT_EQ(s.SfrList[2].Value, 0x80u);
    EXPECT_EQ(SfrNameForDisasm(s, true, 0x80), "X");
}

// When the user's copy is missing, ChipDefinitionFile gives the shipped file. Once the user's copy
// is written, it is chosen instead, and RebuildSfrList loads from it and records it in LoadedFrom.
// The user's copy is removed at both ends of the test so the shipped file is chosen otherwise.
TEST(RegisterDefs, UsersCopyIsPreferred)
{
    // ctest gives each test its own XDG folders.
    std::filesystem::remove(UserChipDefinitionFile());
    EXPECT_EQ(ChipDefinitionFile(), ShippedChipDefinitionFile());
    test::WriteFileText(UserChipDefinitionFile(), "[MINE]\nMINE 80 BYTE SYMBOL+DISPLAY\n");
    EXPECT_EQ(ChipDefinitionFile(), UserChipDefinitionFile());
    TRegisterDefState s;
    RebuildSfrList(s, "MINE");
    EXPECT_EQ(s.LoadedFrom, UserChipDefinitionFile());
    ASSERT_EQ(s.SfrList.size(), 1u);
    EXPECT_EQ(s.SfrList[0].Name, "MINE");
    std::filesystem::remove(UserChipDefinitionFile());
}

} // namespace
} // namespace orlo
