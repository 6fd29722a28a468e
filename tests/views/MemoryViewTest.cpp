// The memory view's rules: cells, addresses, bit mapping, typing, Goto and
// change marking, over real images and the target model in simulator mode.
#include "views/MemoryView.h"

#include "FakeViewHost.h"
#include "common/Prompt.h"
#include "mcs51/MemoryImages.h"
#include "sim51/TargetModel.h"

#include <gtest/gtest.h>

using namespace orlo;

namespace {

struct ViewFixture : ::testing::Test {
    TMemoryImages images;
    TTargetModel model{images};
    test::FakeViewHost host;
    ScriptedPrompt prompt;
    ScopedPrompt scoped{prompt};

    // Make calls DataGridInit before handing the view back, so the tests can read layout values
    // such as AddrDigits and PerRow straight away.
    TMemoryView Make(TDataKind kind)
    {
        TMemoryView v(kind, model, images, host);
        v.DataGridInit();
        return v;
    }
};

} // namespace

TEST_F(ViewFixture, LayoutByFormatAndRowCount)
{
    auto x = Make(TDataKind::XData);
    EXPECT_EQ(x.AddrDigits, 4);
    // 65536 XDATA bytes at 16 per row give 4096 rows. The 18 columns are the address, 16 bytes and
    // the character column. Words give 1+8+1 = 10 and longs give 1+4+1 = 6. Reals give 1+4 = 5,
    // because that format has no character column.
    EXPECT_EQ(x.RowCount(), 4096);
    EXPECT_EQ(x.ColumnCount(), 18);
    x.DrawAsWord();
    EXPECT_EQ(x.ColumnCount(), 10);
    x.DrawAsLong();
    EXPECT_EQ(x.ColumnCount(), 6);
    x.DrawAsReal();
    EXPECT_EQ(x.ColumnCount(), 5);
    EXPECT_FALSE(x.HasCharColumn());
    int extra = 0;
    EXPECT_EQ(x.ColumnWidthUnits(0, &extra), 4);
    EXPECT_EQ(extra, 3);
    // SetPerRow goes back to byte format. A count of 8 makes 8192 rows, and a count of 12 ends as
    // 16 per row.
    x.SetPerRow(8);
    EXPECT_EQ(x.Format, FormatByte);
    EXPECT_EQ(x.RowCount(), 65536 / 8);
    x.SetPerRow(12);
    EXPECT_EQ(x.PerRow, 16);
    // The bit view starts in FormatBit, and each bit cell is one unit wide.
    auto b = Make(TDataKind::Bit);
    EXPECT_EQ(b.Format, FormatBit);
    EXPECT_EQ(b.ColumnWidthUnits(1), 1);
}

TEST_F(ViewFixture, AddressAndCharacterColumns)
{
    auto d = Make(TDataKind::Data);
    // CellText takes the column first and then the row. In the Data view, row 3 is address 30H,
    // padded to four places. In XDATA, row 123H gives 1230.
    EXPECT_EQ(d.CellText(0, 3), "  30");
    auto x = Make(TDataKind::XData);
    EXPECT_EQ(x.CellText(0, 0x123), "1230");
    images.XDataImage[0x10] = 'A';
    images.XDataImage[0x11] = 0x07;
    images.XDataImage[0x12] = 0x7F;
    // Column 17 of row 1 shows bytes 10H onwards. 'A' prints as itself, while 07H and 7FH each
    // print as '.'.
    EXPECT_EQ(x.CellText(17, 1).substr(0, 4), " A..");
    auto b = Make(TDataKind::Bit);
    EXPECT_EQ(b.CellText(17, 0), " ");
}

TEST_F(ViewFixture, WordCellAddressAndHighByteFirst)
{
    auto x = Make(TDataKind::XData);
    x.DrawAsWord();
    // CellAddress takes the row before the column. Row 1, column 3 in words gives 10H + (3-1)*2 =
    // 14H.
    EXPECT_EQ(x.CellAddress(FormatWord, 1, 3), 0x14u);
    images.XDataImage[0x14] = 0x12;
    images.XDataImage[0x15] = 0x34;
    // Word and long cells read high byte first. The long in column 2 of row 1 covers 14H..17H, so
    // it reads 12345678.
    EXPECT_EQ(x.CellText(3, 1), "1234");
    x.DrawAsLong();
    images.XDataImage[0x16] = 0x56;
    images.XDataImage[0x17] = 0x78;
    EXPECT_EQ(x.CellText(2, 1), "12345678");
}

TEST_F(ViewFixture, RealCellsShowTheSingle)
{
    auto x = Make(TDataKind::XData);
    x.DrawAsReal();
    // 1.5f = 3FC00000h, first byte most significant
    images.XDataImage[0] = 0x3F;
    images.XDataImage[1] = 0xC0;
    images.XDataImage[2] = 0;
    images.XDataImage[3] = 0;
    EXPECT_NE(x.CellText(1, 0).find("1.5"), std::string::npos);
}

TEST_F(ViewFixture, BitMappingReadsAndWrites)
{
    auto b = Make(TDataKind::Bit);
    images.DataImage[0x26] = 0x01;
    // Bit 30H lives in byte 20H + 30H/8 = 26H at bit 0, so it reads 1. Bit 31H is bit 1 of that
    // byte, so it reads 0.
    EXPECT_EQ(b.ReadCell(0x30), 1);
    EXPECT_EQ(b.ReadCell(0x31), 0);
    images.DataImage[0x80] = 0x00;
    // Bits from 80H up map into the SFR byte 85H & F8H = 80H. Bit 85H is bit 5 of that byte, so
    // writing it gives 20H.
    b.WriteCell(0x85, 1);
    EXPECT_EQ(images.DataImage[0x80], 0x20);
    b.WriteCell(0x85, 0);
    EXPECT_EQ(images.DataImage[0x80], 0x00);
}

TEST_F(ViewFixture, PDataFollowsP2)
{
    auto p = Make(TDataKind::PData);
    images.DataImage[0xA0] = 0x3F;
    images.XDataImage[0x3F12] = 0x5A;
    // A PDATA cell's high address byte comes from P2 (A0H). With P2 at 3FH, cell 12H reads and
    // writes XDATA 3F12H.
    EXPECT_EQ(p.ReadCell(0x12), 0x5A);
    p.WriteCell(0x12, 0xA5);
    EXPECT_EQ(images.XDataImage[0x3F12], 0xA5);
}

TEST_F(ViewFixture, DataViewUpperHalfIsIndirectRam)
{
    auto d = Make(TDataKind::Data);
    images.UpperIData[0x90] = 0x11;
    images.DataImage[0x90] = 0x22; // P1, not shown here
    // From 80H up, the Data view reads UpperIData, never the SFR bytes in DataImage.
    EXPECT_EQ(d.ReadCell(0x90), 0x11);
}

TEST_F(ViewFixture, TypingTable)
{
    auto x = Make(TDataKind::XData);
    x.SelectCell(0, 1);
    // Two digits commit at once and move on.
    x.KeyPress('1', 0, 1);
    // A single digit writes nothing yet, so the byte keeps its untouched FFH. The second digit
    // commits the byte, moves to column 2 and refreshes all views once.
    EXPECT_EQ(images.XDataImage[0], 0xFF);
    x.KeyPress('2', 0, 1);
    EXPECT_EQ(images.XDataImage[0], 0x12);
    EXPECT_EQ(x.CurCol, 2);
    EXPECT_EQ(host.Refreshes, 1);
    // One digit then Enter writes 01h.
    x.KeyPress('1', 0, 2);
    // A pending digit shows in the cell followed by a space.
    EXPECT_EQ(x.CellText(2, 0), "1 ");
    x.KeyPress('\r', 0, 2);
    EXPECT_EQ(images.XDataImage[1], 0x01);
    EXPECT_EQ(x.CurCol, 3);
    // A bad character: message 308 with the text, nothing written, the cell stays.
    x.KeyPress('G', 0, 3);
    x.KeyPress('1', 0, 3);
    ASSERT_EQ(prompt.records.size(), 1u);
    EXPECT_EQ(prompt.records[0].text, "Invalid character \"G1\"");
    EXPECT_EQ(images.XDataImage[2], 0xFF);
    EXPECT_EQ(x.CurCol, 3);
    EXPECT_EQ(x.Editing, 0);
    // Enter with nothing typed moves on and writes nothing.
    const int before = host.Refreshes;
    x.KeyPress('\r', 0, 3);
    EXPECT_EQ(x.CurCol, 4);
    EXPECT_EQ(host.Refreshes, before);
    // Backspace takes back a digit.
    x.KeyPress('a', 0, 4);
    x.KeyPress('\b', 0, 4);
    x.KeyPress('b', 0, 4);
    x.KeyPress('c', 0, 4);
    EXPECT_EQ(images.XDataImage[3], 0xBC);
}

TEST_F(ViewFixture, TypingAdvancesAcrossRowsAndStopsAtTheEnd)
{
    auto x = Make(TDataKind::XData);
    x.SelectCell(0, 16);
    // Enter on the last byte column wraps to column 1 of the next row.
    x.KeyPress('\r', 0, 16);
    EXPECT_EQ(x.CurRow, 1);
    EXPECT_EQ(x.CurCol, 1);
    const int last = x.RowCount() - 1;
    x.SelectCell(last, 16);
    // At the last byte of the space, the commit still writes FFFFH, but the cursor stays where it
    // is.
    x.KeyPress('A', last, 16);
    x.KeyPress('B', last, 16);
    EXPECT_EQ(images.XDataImage[0xFFFF], 0xAB);
    EXPECT_EQ(x.CurRow, last);
    EXPECT_EQ(x.CurCol, 16);
}

TEST_F(ViewFixture, WordTypingWritesBothBytes)
{
    auto d = Make(TDataKind::Data);
    d.DrawAsWord();
    for (char c : std::string("BEEF"))
        d.KeyPress(c, 2, 2);
    EXPECT_EQ(images.DataImage[0x22], 0xBE);
    EXPECT_EQ(images.DataImage[0x23], 0xEF);
}

TEST_F(ViewFixture, RealFormatKeysAskForTheChangeDialog)
{
    auto x = Make(TDataKind::XData);
    x.DrawAsReal();
    // In real format a key returns true and starts no edit, leaving the value to the change
    // dialog.
    EXPECT_TRUE(x.KeyPress('1', 0, 1));
    EXPECT_EQ(x.Editing, 0);
}

TEST_F(ViewFixture, ChangeDialogCaptionAndErrors)
{
    auto d = Make(TDataKind::Data);
    // Row 3, column 1 is address 30H, which appears in the caption as 0030H.
    EXPECT_EQ(d.ChangeCaption("DATA", 3, 1), "Change DATA[0030H]");
    EXPECT_FALSE(d.ChangeValue("nonsense", 3, 1));
    ASSERT_EQ(prompt.records.size(), 1u);
    EXPECT_EQ(prompt.records[0].text, "Error in expression: nonsense");
    EXPECT_TRUE(d.ChangeValue("5AH", 3, 1));
    EXPECT_EQ(images.DataImage[0x30], 0x5A);
}

TEST_F(ViewFixture, ChangedWordIsRedAsAWholeCharacterColumnNever)
{
    auto x = Make(TDataKind::XData);
    x.DrawAsWord();
    images.ResetMemoryMaps(); // a stop: previous values are the current ones
    (void)x.LookOfCell(1, 0);
    images.XDataImage[1] = 0x42; // second byte of the first word
    // Changing one byte reds the whole word holding bytes 0–1. The next word stays plain, and the
    // character column is never red.
    EXPECT_TRUE(x.LookOfCell(1, 0).Red);
    EXPECT_FALSE(x.LookOfCell(2, 0).Red);
    EXPECT_FALSE(x.LookOfCell(x.ColumnCount() - 1, 0).Red);
}

TEST_F(ViewFixture, GotoTable)
{
    auto x = Make(TDataKind::XData);
    x.DrawAsWord();
    int row = 0, col = 0;
    // 1234H sits in row 123H at offset 4, which is word 2 and therefore column 3.
    ASSERT_TRUE(x.GotoCell(0x1234, row, col));
    EXPECT_EQ(row, 0x123);
    EXPECT_EQ(col, 3);
    host.PC = 0xB000;
    // With no caret expression the default is the target PC, with a leading 0 because it starts
    // with a letter. A caret expression is used instead whenever one is set.
    EXPECT_EQ(x.GotoDefaultText(), "0B000H");
    host.Caret = "buffer";
    EXPECT_EQ(x.GotoDefaultText(), "buffer");
    // Through the prompt: a name, a bad text, a place past the space.
    auto d = Make(TDataKind::Data);
    host.Names["counter"] = 0x45;
    prompt.textAnswers = {std::string("counter"), std::string("??"), std::string("300H")};
    ASSERT_TRUE(d.GotoCommand(row, col));
    EXPECT_EQ(row, 4);
    EXPECT_EQ(col, 6);
    EXPECT_FALSE(d.GotoCommand(row, col));
    EXPECT_FALSE(d.GotoCommand(row, col));
    EXPECT_EQ(prompt.records.back().what, "message");
}

TEST_F(ViewFixture, MarkedRunInReadingOrder)
{
    auto x = Make(TDataKind::XData);
    x.SelStartRow = 1;
    x.SelStartCol = 14;
    x.SelEndRow = 3;
    x.SelEndCol = 2;
    // The run goes in reading order from (1,14) to (3,2), so it covers all of row 2's byte columns
    // but not its character column. Swapping the two ends marks the same run.
    EXPECT_FALSE(x.InMarkedRun(1, 13));
    EXPECT_TRUE(x.InMarkedRun(1, 14));
    EXPECT_TRUE(x.InMarkedRun(2, 1));
    EXPECT_TRUE(x.InMarkedRun(3, 2));
    EXPECT_FALSE(x.InMarkedRun(3, 3));
    EXPECT_FALSE(x.InMarkedRun(2, 17)); // the character column
    std::swap(x.SelStartRow, x.SelEndRow);
    std::swap(x.SelStartCol, x.SelEndCol);
    EXPECT_TRUE(x.InMarkedRun(1, 14));
    EXPECT_FALSE(x.InMarkedRun(1, 13));
}

TEST_F(ViewFixture, StatusText)
{
    auto d = Make(TDataKind::Data);
    EXPECT_EQ(d.AddressStatusText(3, 1), "Address: 0030H");
}
