// The layout file and the desktop file: written and read back whole (every
// breakpoint, bookmark and window, not 10 or 20), and damaged files refused
// or cleaned without a crash.
#include "ide/IdeFiles.h"

#include <gtest/gtest.h>

namespace orlo {
namespace {

// Builds a layout with more of everything than a read keeps: 12 recent files where 10 survive, a
// bottom panel holding a tab host with a nested page, and a row width of 32 that is stored as 16.
TLayoutData SampleLayout()
{
    TLayoutData d;
    for (int i = 0; i < 12; ++i)
        d.MRUFiles.push_back("/src/file" + std::to_string(i) + ".asm");
    d.MRUProjects = {"/p/a.prj", "/p/b.prj"};
    d.Left = 10;
    d.Top = 20;
    d.Width = 900;
    d.Height = 700;
    TDockClientEntry msg{"MessageF", 6, 300, 120, true, {}};
    TDockClientEntry host{"TabHost1", 0xFFFF, 200, 100, true, {{"WatchForm", 8, 10, 10, true, {}}}};
    d.Panels[PanelBottom].Clients = {msg, host};
    d.Panels[PanelLeft].Clients = {{"REGForm", 13, 150, 300, false, {}}};
    d.PanelSizes = {150, 0, 0, 120, 0, 0};
    d.ColorScheme = 2;
    d.EditorFont = 1;
    d.Colours[0][3] = 0x00FF00;
    d.BytesPerRow = {4, 8, 16, 32, 16};
    d.Settings.Header = std::string(DesktopHeader);
    d.Settings.Chinese = 1;
    d.Settings.Simulator = 1;
    d.QtState = {1, 2, 3, 4, 5};
    return d;
}

// Composes and parses back the sample; the checks after the recent files show that dropping the
// two extra names does not shift the fields read after them.
TEST(LayoutFile, RoundTripKeepsTenFilesAndEverythingAfterThem)
{
    Bytes file;
    std::string error;
    ASSERT_TRUE(ComposeLayoutFile(SampleLayout(), file, error)) << error;
    TLayoutData r;
    std::vector<std::string> dropped;
    ASSERT_TRUE(ParseLayoutFile(file, r, error, dropped)) << error;
    EXPECT_TRUE(dropped.empty());
    ASSERT_EQ(r.MRUFiles.size(), 10u); // 12 written, the first 10 kept
    EXPECT_EQ(r.MRUFiles[9], "/src/file9.asm");
    EXPECT_EQ(r.MRUProjects, SampleLayout().MRUProjects);
    EXPECT_EQ(r.Width, 900);
    ASSERT_EQ(r.Panels[PanelBottom].Clients.size(), 2u);
    EXPECT_EQ(r.Panels[PanelBottom].Clients[1].Pages.at(0).Name, "WatchForm");
    EXPECT_TRUE(r.Panels[PanelRight].Clients.empty());
    EXPECT_FALSE(r.Panels[PanelLeft].Clients[0].Visible);
    EXPECT_EQ(r.ColorScheme, 2);
    EXPECT_EQ(r.Colours[0][3], 0x00FF00u);
    // Only the fourth width differs from what was written, so the other widths pass through
    // unchanged.
    EXPECT_EQ(r.BytesPerRow, (std::array<int32_t, 5>{4, 8, 16, 16, 16})); // 32 is stored as 16
    EXPECT_EQ(r.Settings.Chinese, 1);
    EXPECT_EQ(r.QtState, (Bytes{1, 2, 3, 4, 5}));
}

// A default layout has no clients, so each of the three panels is written as a single 4-byte zero
// count; the expected size adds up to 838 bytes.
TEST(LayoutFile, EmptyPanelIsALoneZero)
{
    TLayoutData d;
    Bytes file;
    std::string error;
    ASSERT_TRUE(ComposeLayoutFile(d, file, error));
    // 2 empty lists, 4 bounds, 3 empty panels, 6 sizes, 3 font integers,
    // 3 colour tables, 5 widths, the record, the state length, the sum.
    EXPECT_EQ(file.size(), size_t(8 + 16 + 12 + 24 + 12 + 192 + 20 + 548 + 4 + 2));
}

// Sets the 16-bit sum of a changed file right again.
void Resum(Bytes &f)
{
    // The sum covers every byte except its own last two and is stored low byte first; for example,
    // a sum of 0x1234 gives 0x34 then 0x12.
    const uint16_t s = ByteSum(f.data(), f.size() - 2);
    f[f.size() - 2] = uint8_t(s);
    f[f.size() - 1] = uint8_t(s >> 8);
}

TEST(LayoutFile, DamagedFilesAreRefusedOrCleaned)
{
    Bytes good;
    std::string error;
    ASSERT_TRUE(ComposeLayoutFile(SampleLayout(), good, error));
    std::vector<std::string> dropped;
    TLayoutData r;

    Bytes sum = good;
    // Without a Resum the stored sum no longer matches, so the read must fail on the sum and not
    // on some later field.
    sum[40] ^= 1; // one byte changed, sum not corrected
    EXPECT_FALSE(ParseLayoutFile(sum, r, error, dropped));
    EXPECT_NE(error.find("sum"), std::string::npos);

    Bytes count = good;
    // The first four bytes are the recent-file count, low byte first: 12 becomes 0x7F0000FF. Resum
    // comes next so that the sum passes and the count check is the one that refuses the file.
    count[0] = 0xFF; // recent-file count far past the end
    count[3] = 0x7F;
    Resum(count);
    EXPECT_FALSE(ParseLayoutFile(count, r, error, dropped));
    EXPECT_NE(error.find("passes the end"), std::string::npos);

    // Cut to 700 bytes with a correct sum, so only the length runs out partway through the fields.
    Bytes truncated(good.begin(), good.begin() + 700);
    Resum(truncated);
    EXPECT_FALSE(ParseLayoutFile(truncated, r, error, dropped));

    // A single byte is shorter than the sum itself, and a file one byte over IdeFileLimit is
    // refused before any parsing.
    EXPECT_FALSE(ParseLayoutFile(Bytes{0}, r, error, dropped));
    EXPECT_FALSE(ParseLayoutFile(Bytes(IdeFileLimit + 1, 0), r, error, dropped));

    // A bad window tag drops that view only.
    TLayoutData bad = SampleLayout();
    bad.Panels[PanelBottom].Clients[0].ViewIndex = 99;
    Bytes badTag;
    ASSERT_TRUE(ComposeLayoutFile(bad, badTag, error));
    dropped.clear();
    // The read still succeeds: only the client with the unknown index is listed in dropped, and
    // its sibling stays.
    ASSERT_TRUE(ParseLayoutFile(badTag, r, error, dropped)) << error;
    EXPECT_EQ(dropped.size(), 1u);
    EXPECT_EQ(r.Panels[PanelBottom].Clients.size(), 1u);
}

TDesktopData SampleDesktop(int breaks, int windows)
{
    TDesktopData d;
    d.Settings.Header = std::string(DesktopHeader);
    d.Settings.ProjectPath = "/p/demo.prj";
    d.Project.ChipIndex = 42;
    for (int i = 0; i < breaks; ++i)
        d.Breaks.push_back({"/p/demo.asm", i + 1, 0x100 + i, 1});
    d.Breaks.push_back({"", 0, 0x0200, 1}); // an address breakpoint
    for (int i = 0; i < 12; ++i)
        d.Books.push_back({i < 10 ? "/p/demo.asm" : "/p/more.asm", 30 + i, uint8_t(i % 10)});
    // Only the last window gets state 2, so the test can check that the last record was read.
    for (int i = 0; i < windows; ++i)
        d.Windows.push_back({17, 0, 0, 100, 200, uint8_t(i == windows - 1 ? 2 : 0), "/p/f" + std::to_string(i) + ".asm"});
    return d;
}

TEST(DesktopFile, EveryRecordIsWrittenAndRead)
{
    Bytes file;
    std::string error;
    ASSERT_TRUE(ComposeDesktopFile(SampleDesktop(11, 25), file, error)) << error;
    // The breakpoint count sits at offset 2656 as a 32-bit value: 11 line breakpoints plus the
    // address one give 12.
    EXPECT_EQ(ByteReader(file).U32(2656), 12u);
    TDesktopData r;
    bool headerOk = false;
    std::vector<std::string> dropped;
    ASSERT_TRUE(ParseDesktopFile(file, r, headerOk, error, dropped)) << error;
    EXPECT_TRUE(headerOk);
    EXPECT_TRUE(dropped.empty());
    ASSERT_EQ(r.Breaks.size(), 12u);
    EXPECT_EQ(r.Breaks[10].Line, 11);
    EXPECT_EQ(r.Breaks[11].Address, 0x200);
    EXPECT_EQ(r.Books.size(), 12u);
    ASSERT_EQ(r.Windows.size(), 25u);
    EXPECT_EQ(r.Windows.back().WindowState, 2);
    EXPECT_EQ(r.Project.ChipIndex, 42);
    EXPECT_EQ(r.Settings.ProjectPath, "/p/demo.prj");
    // The project file's extension is replaced by DSK, and an empty project name gives Untitled.
    EXPECT_EQ(DesktopFileName("/p/", "DEMO.PRJ"), "/p/DEMO.DSK");
    EXPECT_EQ(DesktopFileName("/p/", ""), "/p/Untitled.DSK");
}

TEST(DesktopFile, UnusedBytesAreZero)
{
    TDesktopData d = SampleDesktop(1, 1);
    d.Books.clear();
    Bytes file;
    std::string error;
    ASSERT_TRUE(ComposeDesktopFile(d, file, error));
    // Breakpoint records start after the 4-byte count and are 272 bytes each; bytes 269 to 271 of
    // each record must be written as zero.
    const size_t brk = 2656 + 4;
    for (size_t i = brk + 269; i < brk + 272; ++i)
        EXPECT_EQ(file[i], 0) << i;
    // With the bookmarks cleared, the window records start after two breakpoint records, the empty
    // bookmark count and one more byte.
    const size_t win = brk + 2 * 272 + 4 + 1;
    for (size_t i = win + 21; i < win + 32; ++i)
        EXPECT_EQ(file[i], 0) << i;
}

// The breakpoint and bookmark records byte by byte, and what a read keeps:
// address breakpoints, one bookmark a file and slot (the later one).
TEST(DesktopFile, BreakpointAndBookmarkRecords)
{
    TDesktopData d = SampleDesktop(0, 0);
    d.Breaks = {{"C:/x.c", 7, 0x1234, 0}, {"", 0, 0x0200, 1}};
    d.Books = {{"/p/a.asm", 12, 9}, {"/p/a.asm", 20, 3}, {"/p/b.asm", 5, 9}, {"/p/a.asm", 40, 9}};
    Bytes file;
    std::string error;
    ASSERT_TRUE(ComposeDesktopFile(d, file, error)) << error;
    const size_t brk = 2656 + 4;
    // Record layout as checked: a length-prefixed name in bytes 0 to 255, the line at 256, the
    // address low byte first at 264 (0x1234 gives 0x34, 0x12), and the enabled flag at 268.
    EXPECT_EQ(file[brk], 6); // the name's length, then its bytes
    EXPECT_EQ(file[brk + 1], 'C');
    EXPECT_EQ(file[brk + 256], 7);
    EXPECT_EQ(file[brk + 264], 0x34);
    EXPECT_EQ(file[brk + 265], 0x12);
    EXPECT_EQ(file[brk + 268], 0);
    for (size_t i : {7u, 255u, 260u, 263u, 269u, 271u})
        EXPECT_EQ(file[brk + i], 0) << i;
    const size_t book = brk + 2 * TBreakRec::Size + 4;
    // A bookmark record keeps its line at 256 and its mark number at 261; byte 262 holds 1 here.
    EXPECT_EQ(file[book + 256], 12);
    EXPECT_EQ(file[book + 261], 9);
    EXPECT_EQ(file[book + 262], 1);
    for (size_t i : {260u, 263u})
        EXPECT_EQ(file[book + i], 0) << i;

    TDesktopData r;
    bool headerOk = false;
    std::vector<std::string> dropped;
    ASSERT_TRUE(ParseDesktopFile(file, r, headerOk, error, dropped)) << error;
    EXPECT_EQ(r.Breaks, d.Breaks);
    const std::vector<TBookRec> books = {{"/p/a.asm", 20, 3}, {"/p/b.asm", 5, 9}, {"/p/a.asm", 40, 9}};
    EXPECT_EQ(r.Books, books);
    EXPECT_EQ(dropped, (std::vector<std::string>{"bookmark 1 (/p/a.asm line 12)"}));
}

TEST(DesktopFile, DamagedFilesAreRefusedOrCleaned)
{
    Bytes good;
    std::string error;
    ASSERT_TRUE(ComposeDesktopFile(SampleDesktop(3, 2), good, error));
    TDesktopData r;
    // Starts as true so that the false result below shows the parser really sets it.
    bool headerOk = true;
    std::vector<std::string> dropped;

    Bytes count = good;
    // Sets the high byte of the 32-bit breakpoint count, making 4 into 0x10000004.
    count[2656 + 3] = 0x10; // breakpoint count past the end
    Resum(count);
    EXPECT_FALSE(ParseDesktopFile(count, r, headerOk, error, dropped));

    Bytes truncated(good.begin(), good.end() - 100);
    Resum(truncated);
    EXPECT_FALSE(ParseDesktopFile(truncated, r, headerOk, error, dropped));

    Bytes header = good;
    // Flips one bit in the header text; the file is still read, and only headerOk reports the
    // mismatch.
    header[5] ^= 0x20;
    Resum(header);
    ASSERT_TRUE(ParseDesktopFile(header, r, headerOk, error, dropped));
    EXPECT_FALSE(headerOk);

    // Bad records (a window tag 16, a bookmark number 12, a breakpoint line
    // of 0 with a file) are dropped and named; the rest is read.
    TDesktopData bad = SampleDesktop(3, 2);
    bad.Windows[0].Tag = 16;
    bad.Books[0].Mark = 12;
    bad.Breaks[1].Line = 0;
    // Writes over good; the three bad records leave 1 of 2 windows, 11 of 12 bookmarks, and 3 of 4
    // breakpoints including the address one.
    ASSERT_TRUE(ComposeDesktopFile(bad, good, error));
    dropped.clear();
    ASSERT_TRUE(ParseDesktopFile(good, r, headerOk, error, dropped)) << error;
    EXPECT_EQ(dropped.size(), 3u);
    EXPECT_EQ(r.Windows.size(), 1u);
    EXPECT_EQ(r.Books.size(), 11u);
    EXPECT_EQ(r.Breaks.size(), 3u);
}

} // namespace
} // namespace orlo
