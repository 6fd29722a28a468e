// The register definition editor's file work and the symbol export.
#include "debuginfo/regdefs/RegisterEditing.h"
#include "support/TestSupport.h"

#include "common/Platform.h"

#include <gtest/gtest.h>

using namespace orlo;
using namespace orlo::test;

TEST(RegisterEditing, NumberTexts)
{
    // A leading 0 is added only when the first hex digit is a letter: A0 becomes 0A0H, while 9F
    // becomes 9FH with no zero.
    EXPECT_EQ(HexAddressText(0xA0), "0A0H");
    EXPECT_EQ(HexAddressText(0x9F), "9FH");
    EXPECT_EQ(HexAddressText(0xE0), "0E0H");
    EXPECT_EQ(HexAddressText(0x81), "81H");
    EXPECT_EQ(HexAddressText(0xA000), "0A000H");
    EXPECT_EQ(HexAddressText(0x1234), "1234H");
    // Surrounding spaces are trimmed and the H or B suffix is taken in either case. In "12x3" the
    // stray x is skipped, giving 123, and empty text gives 0.
    EXPECT_EQ(ParseNumberText(" 0e0h "), 0xE0);
    EXPECT_EQ(ParseNumberText("101B"), 5);
    EXPECT_EQ(ParseNumberText("12x3"), 123);
    EXPECT_EQ(ParseNumberText(""), 0);
    // Values above 16 bits are cut: 70000 - 65536 = 4464.
    EXPECT_EQ(ParseNumberText("70000"), uint16_t(70000));
    // ListHex adds neither the H nor the letter-leading zero, but 0x12345 comes out as six digits,
    // 012345.
    EXPECT_EQ(ListHex(0x81), "81");
    EXPECT_EQ(ListHex(0x1234), "1234");
    EXPECT_EQ(ListHex(0x12345), "012345");
}

TEST(RegisterEditing, RowsOfEntriesAndBack)
{
    // A BIT entry packs the byte address and the bit number into one value. 0xD007 is address D0,
    // bit 7, and the row splits it into "D0" and "7".
    const TRegisterDef bit{"F7", 0xD007, RegKindBit, RegControlSymbol | RegControlDisplay};
    const TRegisterRow row = RegisterRowOf(bit);
    EXPECT_EQ(row, (TRegisterRow{"F7", "D0", "7", "BIT", "SYMBOL+DISPLAY"}));
    // RegisterDefOfRow turns the row back into the same entry, and the order of the control words
    // makes no difference.
    EXPECT_EQ(RegisterDefOfRow(row), bit);
    TRegisterRow swapped = row;
    swapped.Control = "DISPLAY+SYMBOL";
    EXPECT_EQ(RegisterDefOfRow(swapped), bit);
    const TRegisterDef acc{"ACC", 0xE0, RegKindByte, RegControlDisplay};
    // A BYTE entry leaves the bit column empty.
    EXPECT_EQ(RegisterRowOf(acc), (TRegisterRow{"ACC", "E0", "", "BYTE", "DISPLAY"}));
}

TEST(RegisterEditing, SavingTwiceLeavesOneSectionFirstAndTheOthersAlone)
{
    TempDir dir;
    const auto file = dir / "CPUSTC1T.INI";
    const std::string other = "[OTHER]\nP0 80 BYTE SYMBOL\n";
    WriteFileText(file, "; head\n[CHIP]\nOLD 80 BYTE SYMBOL\n" + other);
    // The file holds a comment line before the old [CHIP] section and an [OTHER] section after it.
    // Both must come through the saves.
    const std::vector<TRegisterRow> rows = {RegisterRowOf({"ACC", 0xE0, RegKindByte, RegControlSymbol}),
                                            RegisterRowOf({"F7", 0xD007, RegKindBit, RegControlSymbol}),
                                            RegisterRowOf({"LONGNAME_15CHAR", 0x99, RegKindByte, RegControlSymbol})};
    std::string error;
    // The same file is both the one written and the one the other sections are read from.
    ASSERT_TRUE(SaveRegisterDefs("CHIP", rows, file, file, &error)) << error;
    // Lines before the old section stay (after the new one, they are part of it).
    EXPECT_NE(ReadFileText(file).find("\n; head\n[OTHER]"), std::string::npos);
    ASSERT_TRUE(SaveRegisterDefs("CHIP", rows, file, file, &error)) << error;
    const std::string text = ReadFileText(file);
    // After a second save there is still exactly one [CHIP], one character into the file.
    EXPECT_EQ(text.find("[CHIP]"), 1u);
    EXPECT_EQ(text.find("[CHIP]", 2), std::string::npos);
    // Names are padded with spaces to twelve columns: F7 plus ten spaces. A fifteen-character name
    // is written whole with no padding.
    EXPECT_NE(text.find("F7          , D007, BIT, SYMBOL\n"), std::string::npos);
    EXPECT_NE(text.find("LONGNAME_15CHAR, 99, BYTE, SYMBOL\n"), std::string::npos);
    EXPECT_NE(text.find(other), std::string::npos);
    // The old section's entries are replaced, not kept beside the new ones.
    EXPECT_EQ(text.find("OLD"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir / "CPU.BAK"));
    TRegisterDefState state;
    // Loading returns the number of entries read, three here, and the rewritten section gives no
    // load notes.
    EXPECT_EQ(LoadRegisterDefs(state, "CHIP", file), 3u);
    EXPECT_TRUE(state.LoadNotes.empty());
    EXPECT_EQ(state.RegisterDefs[1], (TRegisterDef{"F7", 0xD007, RegKindBit, RegControlSymbol}));
    TRegisterDefState others;
    EXPECT_EQ(LoadRegisterDefs(others, "OTHER", file), 1u);
    // A folder that cannot be written: the save fails and says why.
    EXPECT_FALSE(SaveRegisterDefs("CHIP", rows, dir / "CPUSTC1T.INI" / "x" / "y.INI", file, &error));
    // A target path that runs through an existing file as if it were a folder cannot be created,
    // and the error text is filled.
    EXPECT_FALSE(error.empty());
}

TEST(RegisterEditing, DeclarationFiles)
{
    TRegisterDefState regs;
    regs.RegisterDefs = {{"ACC", 0xE0, RegKindByte, RegControlSymbol | RegControlDisplay},
                         {"DPTR", 0x82, RegKindWord, RegControlSymbol},
                         {"SHOWN", 0x90, RegKindByte, RegControlDisplay},
                         {"CY", 0xD7, RegKindSbit, RegControlSymbol},
                         {"P1.0", 0x90, RegKindSbit, RegControlSymbol},
                         {"K", 5, RegKindConstant, RegControlSymbol},
                         {"F0", 0xD005, RegKindBit, RegControlSymbol}};
    // In these outputs only entries with the SYMBOL flag appear, and only ACC, DPTR and CY. SHOWN,
    // P1.0, K and F0 are absent. DPTR, a word, is declared the same way as the byte ACC.
    EXPECT_EQ(DefineFileText(regs, "STC12/X", TDefineLanguage::C),
              "\n/* define for STC12/X */\n\nsfr ACC          = 0xE0;\nsfr DPTR         = 0x82;\n\n"
              "sbit CY           = 0xD7;\n\n");
    EXPECT_EQ(DefineFileText(regs, "STC12/X", TDefineLanguage::Asm),
              "\n;  define for STC12/X\n\nACC          EQU 0E0H\nDPTR         EQU 82H\n\nCY           EQU 0D7H\n\n");
    EXPECT_EQ(DefineFileText(regs, "STC12/X", TDefineLanguage::Plm),
              "\n/* define for STC12/X */\n\ndeclare ACC          byte at (0E0H) register;\n"
              "declare DPTR         byte at (82H) register;\n\ndeclare CY           bit at (0D7H) register;\n\n");
    // The default name is the chip text up to the slash plus .H, .INC or .DCL.
    EXPECT_EQ(DefaultDefineFileName("STC12/X", TDefineLanguage::C), "STC12.H");
    EXPECT_EQ(DefaultDefineFileName("IAP15", TDefineLanguage::Asm), "IAP15.INC");
    EXPECT_EQ(DefaultDefineFileName("IAP15", TDefineLanguage::Plm), "IAP15.DCL");
    TempDir dir;
    std::string error;
    ASSERT_TRUE(WriteDefineFile(dir / "X.H", regs, "X", TDefineLanguage::C, &error));
    EXPECT_EQ(ReadFileText(dir / "X.H"), DefineFileText(regs, "X", TDefineLanguage::C));
    // A folder that does not exist makes the write fail.
    EXPECT_FALSE(WriteDefineFile(dir / "no" / "such" / "X.H", regs, "X", TDefineLanguage::C, &error));
    // A declaration file is made again on every request: it takes its name,
    // and a link found there (symbolic or hard) leads nowhere it writes.
    TempDir outside;
    // For both kinds of link, the write leaves a new regular file at L.INC and the outside file
    // keeps its text.
    for (bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "hard link" : "symbolic link");
        std::filesystem::remove(dir / "L.INC");
        WriteFileText(outside / "there", "the user's file");
        if (hard)
            std::filesystem::create_hard_link(outside / "there", dir / "L.INC");
        else
            std::filesystem::create_symlink(outside / "there", dir / "L.INC");
        ASSERT_TRUE(WriteDefineFile(dir / "L.INC", regs, "X", TDefineLanguage::Asm, &error)) << error;
        EXPECT_EQ(ReadFileText(outside / "there"), "the user's file");
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / "L.INC")));
        EXPECT_EQ(ReadFileText(dir / "L.INC"), DefineFileText(regs, "X", TDefineLanguage::Asm));
    }
}
