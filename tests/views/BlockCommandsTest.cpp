// Block commands and the data-to-source generator.
#include "views/BlockCommands.h"
#include "views/DataSource.h"

#include "common/MessageNumbers.h"
#include "mcs51/MemoryImages.h"
#include "sim51/TargetModel.h"

#include <gtest/gtest.h>

using namespace orlo;

// A number is decimal unless it ends in H (hexadecimal) or B (binary), and a hexadecimal one must
// start with a digit, so FFH is refused while 0FFH reads 255. Leading blanks and tabs are skipped
// and reading stops at the first blank ("12 34" gives 12). A digit the radix cannot hold is
// refused: 12B because 2 is not binary, 1A because A is not decimal.
TEST(BlockNumber, Table)
{
    struct Case {
        const char *text;
        bool ok;
        uint32_t value;
    } cases[] = {{"1FH", true, 31}, {"0FFH", true, 255}, {"101B", true, 5},  {"19", true, 19},
                 {"FFH", false, 0}, {"1A", false, 0},    {"12X", false, 0},  {"12 34", true, 12},
                 {"", false, 0},    {"   ", false, 0},   {"1B", true, 1},    {" \t0ffh", true, 255},
                 {"12B", false, 0}, {"4294967296", true, 0}, {"1HH", false, 0}};
    for (const auto &c : cases) {
        // Seeded with 0xDEAD so that a refused text is seen to leave the output untouched.
        uint32_t v = 0xDEAD;
        EXPECT_EQ(ParseBlockNumber(c.text, v), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(v, c.value) << c.text;
        else
            EXPECT_EQ(v, 0xDEADu) << c.text;
    }
}

// The order of checks shows in the message numbers: a bad start gives 1131, a bad end 1132, an end
// before the start 1135, a bad value 1133. An end past the space's top is refused as the end's
// error rather than cut, and a start past a smaller top (0xFF) is the start's error.
TEST(BlockDialogs, ChecksInOrderAndRangeOfTheSpace)
{
    TBlockParams p;
    EXPECT_EQ(CheckFillDialog("x", "1", "1", 0, 0xFFFF, p), 1131);
    EXPECT_EQ(CheckFillDialog("1", "x", "1", 0, 0xFFFF, p), 1132);
    EXPECT_EQ(CheckFillDialog("10H", "0FH", "1", 0, 0xFFFF, p), 1135);
    EXPECT_EQ(CheckFillDialog("1", "2", "?", 0, 0xFFFF, p), 1133);
    EXPECT_EQ(CheckFillDialog("1", "10000H", "1", 0, 0xFFFF, p), 1132);
    EXPECT_EQ(CheckFillDialog("100H", "101H", "1", 0, 0xFF, p), 1131);
    EXPECT_EQ(CheckFillDialog("1", "2", "7", 9, 0xFFFF, p), 0);
    EXPECT_EQ(p.FillMode, 0);
    EXPECT_EQ(p.FillValue, 7u);
    // The block 0..0FH is 16 bytes: moved to 0FFF1H it would end at 0x10000, one past 0xFFFF, so
    // 1134; at 0FFF0H it ends exactly at 0xFFFF and passes.
    EXPECT_EQ(CheckMoveDialog("0", "0FH", "0FFF1H", 0xFFFF, p), 1134);
    EXPECT_EQ(CheckMoveDialog("0", "0FH", "0FFF0H", 0xFFFF, p), 0);
}

namespace {

// Fill and Move only pack their arguments into a TBlockParams and call the block command on the
// shared images.
struct BlockFixture : ::testing::Test {
    TMemoryImages m;
    TTargetModel model{m};
    void Fill(TDataKind k, uint32_t s, uint32_t e, uint32_t v, uint8_t mode)
    {
        TBlockParams p;
        p.BlockStart = s;
        p.BlockEnd = e;
        p.FillValue = v;
        p.FillMode = mode;
        FillBlock(k, model, m, p);
    }
    void Move(TDataKind k, uint32_t s, uint32_t e, uint32_t d)
    {
        TBlockParams p;
        p.BlockStart = s;
        p.BlockEnd = e;
        p.BlockDest = d;
        MoveBlock(k, model, m, p);
    }
    // No bounds check: a + n must stay inside the XDATA image.
    std::vector<uint8_t> X(uint32_t a, uint32_t n) { return {m.XDataImage.begin() + a, m.XDataImage.begin() + a + n}; }
};

} // namespace

// Ends are inclusive and words are written high byte first. 0..4 is five bytes, so the third word
// stops after its 0x12 and byte 5 keeps the image's 0xFF. Increasing fills wrap: bytes FE, FF, 00,
// 01; words 0x00FF, 0x0100, 0x0101. A byte constant keeps only the low byte of 0x1A5, which is A5.
TEST_F(BlockFixture, FillModes)
{
    Fill(TDataKind::Code, 0, 4, 0x1234, FillWordConstant);
    EXPECT_EQ(std::vector<uint8_t>(m.CodeImage.begin(), m.CodeImage.begin() + 6),
              (std::vector<uint8_t>{0x12, 0x34, 0x12, 0x34, 0x12, 0xFF}));
    Fill(TDataKind::XData, 0x100, 0x103, 0xFE, FillByteIncrease);
    EXPECT_EQ(X(0x100, 4), (std::vector<uint8_t>{0xFE, 0xFF, 0x00, 0x01}));
    Fill(TDataKind::XData, 0x100, 0x105, 0x00FF, FillWordIncrease);
    EXPECT_EQ(X(0x100, 6), (std::vector<uint8_t>{0x00, 0xFF, 0x01, 0x00, 0x01, 0x01}));
    Fill(TDataKind::XData, 0x200, 0x201, 0x1A5, FillByteConstant);
    EXPECT_EQ(X(0x200, 3), (std::vector<uint8_t>{0xA5, 0xA5, 0xFF}));
}

// PDATA and BIT are not filled or moved: neither the XDATA nor the DATA image changes.
TEST_F(BlockFixture, FillAndMoveInPdataAndBitChangeNothing)
{
    const auto before = m.XDataImage;
    const auto data = m.DataImage;
    Fill(TDataKind::PData, 0, 0x10, 1, FillByteConstant);
    Fill(TDataKind::Bit, 0, 0x10, 1, FillByteConstant);
    Move(TDataKind::PData, 0, 0x10, 0x20);
    EXPECT_EQ(m.XDataImage, before);
    EXPECT_EQ(m.DataImage, data);
}

// Moves copy as if from a copy of the source: 0..3 moved up by one gives 11 11 22 33 44, not a run
// of 11; the downward move is checked too.
TEST_F(BlockFixture, OverlappingMovesKeepTheSource)
{
    for (int i = 0; i < 4; ++i)
        m.XDataImage[i] = static_cast<uint8_t>(0x11 * (i + 1));
    Move(TDataKind::XData, 0, 3, 1);
    EXPECT_EQ(X(0, 5), (std::vector<uint8_t>{0x11, 0x11, 0x22, 0x33, 0x44}));
    for (int i = 0; i < 4; ++i)
        m.XDataImage[1 + i] = static_cast<uint8_t>(0x11 * (i + 1));
    Move(TDataKind::XData, 1, 4, 0);
    EXPECT_EQ(X(0, 4), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
}

// DATA addresses from 0x80 are read and written in UpperIData, not in DataImage where 0x80 and up
// are SFRs, so 7E..81 takes two bytes from each array and lands at UpperIData 90..93.
TEST_F(BlockFixture, DataMoveAcrossTheHalves)
{
    m.DataImage[0x7E] = 1;
    m.DataImage[0x7F] = 2;
    m.UpperIData[0x80] = 3;
    m.UpperIData[0x81] = 4;
    m.DataImage[0x80] = 0x99; // an SFR, not part of the move
    Move(TDataKind::Data, 0x7E, 0x81, 0x90);
    EXPECT_EQ(m.UpperIData[0x90], 1);
    EXPECT_EQ(m.UpperIData[0x91], 2);
    EXPECT_EQ(m.UpperIData[0x92], 3);
    EXPECT_EQ(m.UpperIData[0x93], 4);
    EXPECT_EQ(m.DataImage[0x90], 0);
}

// 0..0x20 is 33 bytes; from 0xFFF0 it would end at 0x10010, past 0xFFFF, so nothing is copied at
// all.
TEST_F(BlockFixture, MovePastTheSpaceIsRefused)
{
    const auto before = m.XDataImage;
    Move(TDataKind::XData, 0, 0x20, 0xFFF0);
    EXPECT_EQ(m.XDataImage, before);
}

// H or h marks hexadecimal and a leading $ does too; trailing blanks are allowed; a bare number is
// decimal.
TEST(ObjectAddress, Table)
{
    EXPECT_EQ(ParseObjectAddress("0100H"), 256);
    EXPECT_EQ(ParseObjectAddress("1000"), 1000);
    EXPECT_EQ(ParseObjectAddress("1000h"), 4096);
    EXPECT_EQ(ParseObjectAddress("0100H   "), 256);
    EXPECT_EQ(ParseObjectAddress("$FF"), 255);
    EXPECT_FALSE(ParseObjectAddress("ABCD"));
    EXPECT_FALSE(ParseObjectAddress("12345H")); // past FFFFh: refused, not cut
    EXPECT_FALSE(ParseObjectAddress("70000"));
    EXPECT_FALSE(ParseObjectAddress(""));
}

// The range is inclusive. The assembler form writes a hexadecimal byte starting with a letter with
// a leading 0 (0A5H); Language 1 gives C's 0x form.
TEST(DataSource, Lines)
{
    std::vector<uint8_t> b(65536, 0);
    b[0] = 0x12;
    b[1] = 0xA5;
    b[2] = 0x00;
    TDataSourceSettings s;
    EXPECT_EQ(GenerateDataSource(b, 0, 2, s), "DB    12H, 0A5H, 00H\n");
    s.Language = 1;
    EXPECT_EQ(GenerateDataSource(b, 0, 2, s), "0x12, 0xA5, 0x00\n");
    // 20 bytes, 8 a line, C: two full lines ending in ", " and one of 4.
    const std::string twenty = GenerateDataSource(b, 0, 19, s);
    // 20 bytes at 8 a line give lines of 8, 8 and 4.
    EXPECT_EQ(std::count(twenty.begin(), twenty.end(), '\n'), 3);
    EXPECT_EQ(twenty.substr(twenty.find('\n') - 2, 2), ", ");
    // Words over 0-2: two values, the second from bytes 2 and 3.
    s.Language = 0;
    s.Type = SourceWord;
    b[3] = 0x77;
    // A word is read at each even offset up to the end, high byte first, so 0..2 reads bytes 0-1
    // and 2-3, even though byte 3 lies past the end.
    EXPECT_EQ(GenerateDataSource(b, 0, 2, s), "DW    12A5H, 0077H\n");
    // Decimal with leading zeros.
    s.Radix = 0;
    s.InsertLeftZero = true;
    s.Type = SourceByte;
    b[10] = 7;
    // Radix 0 is decimal; leading zeros pad bytes to three digits and words to five: 0x012C is
    // 300, written 00300.
    EXPECT_EQ(GenerateDataSource(b, 10, 10, s), "DB    007\n");
    s.Type = SourceWord;
    b[10] = 0x01;
    b[11] = 0x2C;
    EXPECT_EQ(GenerateDataSource(b, 10, 10, s), "DW    00300\n");
    // In C a leading zero would make the constant octal: blanks keep the columns.
    s.Language = 1;
    EXPECT_EQ(GenerateDataSource(b, 10, 10, s), "  300\n");
}

// Printable runs are quoted strings and other bytes are numbers. In C every item, the last
// included, ends in ", ".
TEST(DataSource, Strings)
{
    std::vector<uint8_t> b{0x41, 0x42, 0x0D, 0x43};
    TDataSourceSettings s;
    s.Type = SourceString;
    EXPECT_EQ(GenerateDataSource(b, 0, 3, s), "DB    \"AB\", 0DH, \"C\"\n");
    s.Language = 1;
    EXPECT_EQ(GenerateDataSource(b, 0, 3, s), "\"AB\", 0x0D, \"C\", \n");
}

// A byte the string form cannot hold is a number of the list: the double
// quote in both forms, the backslash in C (it would start an escape).
TEST(DataSource, StringsWithQuoteAndBackslash)
{
    const std::vector<uint8_t> b{0x22, 0x41, 0x22, 0x5C, 0x42, 0x22};
    TDataSourceSettings s;
    s.Type = SourceString;
    EXPECT_EQ(GenerateDataSource(b, 0, 5, s), "DB    22H, \"A\", 22H, \"\\B\", 22H\n");
    s.Language = 1;
    EXPECT_EQ(GenerateDataSource(b, 0, 5, s), "0x22, \"A\", 0x22, 0x5C, \"B\", 0x22, \n");
}

// On success the message is 0 and s and e get the range; on failure both stay 0.
TEST(DataSource, RangeChecks)
{
    // The block commands' rule: an end past the space is refused as the
    // end's error, never cut to the space's top.
    struct Case {
        const char *Start, *End;
        uint8_t Kind;
        uint16_t Message;
        uint32_t First, Last;
    } cases[] = {
        {"FFH", "10", DataSourceCode, MsgStartAddressError, 0, 0},
        {"100h", "100h", DataSourceData, MsgStartAddressError, 0, 0},
        {"10h", "0Fh", DataSourceCode, MsgEndBeforeStart, 0, 0},
        {"0", "100h", DataSourceData, MsgEndAddressError, 0, 0},
        {"0", "20000h", DataSourceXData, MsgEndAddressError, 0, 0},
        {"0", "0FFh", DataSourceData, 0, 0, 0xFF},
        {"10h", "0FFFFh", DataSourceXData, 0, 0x10, 0xFFFF},
        {"5", "5", DataSourceCode, 0, 5, 5},
    };
    for (const Case &c : cases) {
        uint32_t s = 0, e = 0;
        EXPECT_EQ(CheckDataSourceRange(c.Start, c.End, c.Kind, s, e), c.Message) << c.Start << ".." << c.End;
        EXPECT_EQ(s, c.First) << c.Start;
        EXPECT_EQ(e, c.Last) << c.End;
        // the fill dialog refuses the same range with the same message
        TBlockParams p;
        // The fill dialog, given DataSourceTop for the space, must give the same message, so the
        // two checks have to change together.
        const uint16_t fill = CheckFillDialog(c.Start, c.End, "0", 0, DataSourceTop(c.Kind), p);
        EXPECT_EQ(fill, c.Message) << c.Start << ".." << c.End;
    }
    // The dialog opens on a range it accepts in every space.
    for (uint8_t kind : {DataSourceCode, DataSourceXData, DataSourceData}) {
        uint32_t s = 0, e = 0;
        // DataSourceDefaultEnd is the end text the dialog opens with.
        EXPECT_EQ(CheckDataSourceRange("0", DataSourceDefaultEnd(kind), kind, s, e), 0) << int(kind);
    }
    EXPECT_EQ(DataSourceDefaultEnd(DataSourceCode), "100h");
}

#include "views/SplitPanes.h"

// Releasing a splitter makes a new pane only when both parts would be at least 58 wide: 57 or 243
// of 300 leave 57 on one side and stay single. Side-by-side released at 20 goes back to single and
// frees the pane. The side splitter turns top-and-bottom into side-by-side without a new pane,
// except at 10, where it stays top-and-bottom.
TEST(SplitPanes, ReleaseTable)
{
    using S = TSplitState;
    struct Case {
        S from;
        bool side;
        int main, client;
        S to;
        bool create, freed;
    } cases[] = {
        {S::Single, true, 57, 300, S::Single, false, false},
        {S::Single, true, 243, 300, S::Single, false, false}, // 57 beside it
        {S::Single, true, 58, 116, S::SideBySide, true, false},
        {S::SideBySide, true, 20, 300, S::Single, false, true},
        {S::SideBySide, true, 150, 300, S::SideBySide, false, false},
        {S::TopBottom, true, 150, 300, S::SideBySide, false, false},
        {S::TopBottom, true, 10, 300, S::TopBottom, false, false},
        {S::Single, false, 100, 300, S::TopBottom, true, false},
        {S::SideBySide, false, 100, 300, S::TopBottom, false, false},
    };
    for (const auto &c : cases) {
        const auto r = ReleaseSplitter(c.from, c.side, c.main, c.client);
        EXPECT_EQ(r.State, c.to) << c.main << " " << c.client;
        EXPECT_EQ(r.CreatePane, c.create);
        EXPECT_EQ(r.FreePane, c.freed);
    }
}
