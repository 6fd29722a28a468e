// The SFR and REG views' rules over a small chip definition.
#include "views/RegisterView.h"

#include "FakeViewHost.h"
#include "common/Prompt.h"
#include "debuginfo/regdefs/RegisterDefs.h"
#include "mcs51/MemoryImages.h"
#include "sim51/TargetModel.h"
#include "toolchain/project/WatchItem.h"

#include <gtest/gtest.h>

using namespace orlo;

namespace {

// Each line gives name, hex address, kind and flags; a BIT address carries the register and bit
// number, as 8E07 for bit 7 of 8EH. HIDDEN has no DISPLAY flag, and XREG appears twice at
// different addresses.
const char Chip[] = "[TEST]\n"
                    "TCON 88 BYTE SYMBOL+DISPLAY\n"
                    "TMOD 89 BYTE SYMBOL+DISPLAY\n"
                    "ACC E0 BYTE SYMBOL+DISPLAY\n"
                    "DPTR 82 WORD DISPLAY\n"
                    "WAKE 8A WORD DISPLAY\n"
                    "AUXR 8E BYTE SYMBOL+DISPLAY\n"
                    "XREG 8F BYTE SYMBOL+DISPLAY\n"
                    "XREG 9F BYTE SYMBOL+DISPLAY\n"
                    "HIDDEN 9E BYTE SYMBOL\n"
                    "IT0 88 SBIT SYMBOL+DISPLAY\n"
                    "TR1 8E SBIT SYMBOL+DISPLAY\n"
                    "T0X12 8E07 BIT SYMBOL+DISPLAY\n"
                    "EXTRAM 8E01 BIT SYMBOL+DISPLAY\n"
                    "GATE1 8907 BIT DISPLAY\n";

// Members are built in order: model reads m, and the scoped prompt sends prompts to prompt for the
// fixture's lifetime so tests can read its records.
struct RegFixture : ::testing::Test {
    TMemoryImages m;
    TTargetModel model{m};
    test::FakeViewHost host;
    ScriptedPrompt prompt;
    ScopedPrompt scoped{prompt};
    TRegisterDefState defs;
    RegFixture()
    {
        LoadRegisterDefsFromText(defs, "TEST", Chip);
        BuildSfrList(defs);
    }
    // The 1-based row number of the first row with that name, or 0 when none has it.
    int Row(TRegisterView &v, const std::string &name)
    {
        for (int i = 0; i < v.RowCount(); ++i)
            if (v.Rows()[static_cast<size_t>(i)].Name == name)
                return i + 1;
        return 0;
    }
};

} // namespace

TEST_F(RegFixture, SfrRowsByNameEqualNamesInOrder)
{
    TRegisterView v(TRegisterView::TKind::Sfr, model, m, host, &defs);
    std::vector<std::string> names;
    for (const auto &r : v.Rows())
        names.push_back(r.Name);
    // Rows sort by name, equal names keep address order (8FH before 9FH), and HIDDEN is left out;
    // a row's Value is its address.
    EXPECT_EQ(names, (std::vector<std::string>{"ACC", "AUXR", "DPTR", "TCON", "TMOD", "WAKE", "XREG", "XREG"}));
    EXPECT_EQ(v.Rows()[6].Value, 0x8Fu);
    EXPECT_EQ(v.Rows()[7].Value, 0x9Fu);
}

TEST_F(RegFixture, BitTables)
{
    TRegisterView v(TRegisterView::TKind::Sfr, model, m, host, &defs);
    // Bit rows run from bit 7 down, so row 8 is bit 0; an unnamed bit shows ---- with its bit
    // address, 88H + 7 = 8FH.
    v.SelectRow(Row(v, "TCON")); // bit-addressable, IT0 at bit 0
    EXPECT_EQ(v.BitOfRow(8).Name, "IT0");
    EXPECT_EQ(v.BitOfRow(1).Name, "----");
    EXPECT_EQ(v.BitOfRow(1).Value, 0x8Fu);
    // AUXR at 8EH is not bit-addressable, so only its BIT entries fill rows: 8E07 at row 1 and
    // 8E01 at row 7.
    v.SelectRow(Row(v, "AUXR")); // BITs at 7 and 1
    EXPECT_EQ(v.BitOfRow(1).Name, "T0X12");
    EXPECT_EQ(v.BitOfRow(7).Name, "EXTRAM");
    // Without any defined bit the rows show plain bit numbers, and a word register has 16 of them,
    // from .15.
    v.SelectRow(Row(v, "ACC")); // no bits: .7 down to .0
    EXPECT_EQ(v.BitOfRow(1).Name, ".7");
    EXPECT_EQ(v.BitOfRow(8).Name, ".0");
    EXPECT_EQ(v.BitRowCount(), 8);
    v.SelectRow(Row(v, "DPTR"));
    EXPECT_EQ(v.BitRowCount(), 16);
    EXPECT_EQ(v.BitOfRow(1).Name, ".15");
}

TEST_F(RegFixture, ValuesAndChangeMarking)
{
    m.DataImage[0x88] = 0x10;
    m.DataImage[0x82] = 0x12;
    m.DataImage[0x83] = 0x34;
    m.MarkAllMemoryValid();
    // The refresh begins with TCON at 10H, so TCON shows unchanged, while DPTR is changed after
    // that point.
    m.BeginMemoryRefresh();
    TRegisterView v(TRegisterView::TKind::Sfr, model, m, host, &defs);
    bool changed = true;
    EXPECT_EQ(v.ValueText(Row(v, "TCON"), &changed), "10");
    EXPECT_FALSE(changed);
    m.DataImage[0x83] = 0x35; // low byte of DPTR
    // DPTR's first address is the high byte: 12H at 82H and 35H at 83H read as 1235.
    EXPECT_EQ(v.ValueText(Row(v, "DPTR"), &changed), "1235");
    EXPECT_TRUE(changed);
}

TEST_F(RegFixture, TypingOverValues)
{
    TRegisterView v(TRegisterView::TKind::Sfr, model, m, host, &defs);
    v.SelectRow(Row(v, "TMOD"));
    // A byte commits on its second digit: '1' is held, and '2' writes 12H.
    EXPECT_FALSE(v.RegisterKey('1'));
    EXPECT_TRUE(v.RegisterKey('2'));
    EXPECT_EQ(m.DataImage[0x89], 0x12);
    // An invalid pair is reported whole, and the register keeps 12H.
    v.RegisterKey('G');
    v.RegisterKey('1');
    ASSERT_EQ(prompt.records.size(), 1u);
    EXPECT_EQ(prompt.records[0].text, "Invalid character \"G1\"");
    EXPECT_EQ(m.DataImage[0x89], 0x12);
    // Enter after one digit of a word commits the buffer at once.
    m.DataImage[0x8A] = 0x12;
    m.DataImage[0x8B] = 0x34;
    v.SelectRow(Row(v, "WAKE"));
    // The digit replaces the high nibble of the high byte: 12H becomes 92H while 8BH stays 34H.
    v.RegisterKey('9');
    EXPECT_TRUE(v.RegisterKey('\r'));
    EXPECT_EQ(m.DataImage[0x8A], 0x92);
    EXPECT_EQ(m.DataImage[0x8B], 0x34);
    // A word written as 1234H.
    v.WriteSfrWord(0x8A, 0x1234);
    EXPECT_EQ(v.ReadSfrWord(0x8A), 0x1234);
}

TEST_F(RegFixture, BitKeysAndToggle)
{
    TRegisterView v(TRegisterView::TKind::Sfr, model, m, host, &defs);
    v.SelectRow(Row(v, "TCON"));
    v.SelectBitRow(8); // IT0
    // Typing 1 sets IT0, bit 0 of TCON; ModifyBit then toggles it back to 0.
    v.BitKey('1');
    EXPECT_EQ(m.DataImage[0x88], 0x01);
    v.BitKey('x');
    EXPECT_EQ(prompt.records.back().text, "Bit value must be \"1\" or \"0\"");
    v.ModifyBit();
    EXPECT_EQ(m.DataImage[0x88], 0x00);
    v.SelectRow(Row(v, "AUXR"));
    v.SelectBitRow(1); // T0X12, a BIT of a byte register
    // T0X12 is bit 7 of AUXR, so 1 writes 80H; Enter moves the selection to the next bit row.
    v.BitKey('1');
    EXPECT_EQ(m.DataImage[0x8E], 0x80);
    v.BitKey('\r');
    EXPECT_EQ(v.SelectedBit, 2);
}

TEST_F(RegFixture, StatusTexts)
{
    TRegisterView v(TRegisterView::TKind::Sfr, model, m, host, &defs);
    v.SelectRow(Row(v, "AUXR"));
    EXPECT_EQ(v.RegisterStatus(), "AUXR: 8EH");
    v.SelectBitRow(1);
    // A bit status shows a bit address: 87H for T0X12, and 88H for IT0, bit 0 of TCON.
    EXPECT_EQ(v.BitStatus(), "T0X12: 87H");
    v.SelectRow(Row(v, "TCON"));
    v.SelectBitRow(8);
    EXPECT_EQ(v.BitStatus(), "IT0: 88H");
}

TEST_F(RegFixture, RegViewFollowsTheBank)
{
    // PSW 18H selects bank 3, so R0's row points at 18H and shows the 5AH stored there.
    m.DataImage[0xD0] = 0x18;
    m.DataImage[0x18] = 0x5A;
    TRegisterView v(TRegisterView::TKind::Reg, model, m, host);
    ASSERT_EQ(v.RowCount(), 14);
    EXPECT_EQ(v.Rows()[0].Name, "R0");
    EXPECT_EQ(v.Rows()[0].Value, 0x18u);
    EXPECT_EQ(v.ValueText(1), "5A");
    // Row 13 is PSW, whose bit rows carry flag names from CY down to P, while R0 gets plain bit
    // numbers.
    v.SelectRow(13); // PSW
    EXPECT_EQ(v.BitOfRow(1).Name, "CY");
    EXPECT_EQ(v.BitOfRow(8).Name, "P");
    v.SelectRow(1);
    EXPECT_EQ(v.BitOfRow(1).Name, ".7");
}

TEST_F(RegFixture, ChangeDialogAndWatchItems)
{
    TRegisterView v(TRegisterView::TKind::Sfr, model, m, host, &defs);
    v.SelectRow(Row(v, "TMOD"));
    EXPECT_EQ(v.ChangeCaption(), "Change TMOD(89H)");
    // An expression that fails is prompted and leaves the register as it was; 21H is then written.
    EXPECT_FALSE(v.ModifySfr("bad"));
    EXPECT_EQ(prompt.records.back().text, "Error in expression: bad");
    EXPECT_TRUE(v.ModifySfr("21H"));
    EXPECT_EQ(m.DataImage[0x89], 0x21);
    const TWatchItem w = v.RegisterWatch();
    EXPECT_EQ(w.Expression, "TMOD");
    EXPECT_EQ(w.Kind, 4);
    EXPECT_EQ(w.Space, 2);
    EXPECT_EQ(w.Address, 0x89);
    EXPECT_EQ(w.TypeIndex, 3);
}
