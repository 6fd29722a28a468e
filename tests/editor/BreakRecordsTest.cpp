// Breakpoint and bookmark records: pairing with the editor's markers through
// edits, the desktop-file layouts and their checks on reading.
#include "editor/BreakRecords.h"
#include "editor/EditorCore.h"
#include "editor/LineMatch.h"
#include "tests/editor/EditorTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace orlo {
namespace {

// Window's editor carries this name, and the list calls here are keyed by it. Records added under
// "/other/File.c" check that those calls leave another file's records alone.
const std::string File = "/home/u/Proj/Main.c";

struct Window {
    TEditorCore ed;
    TBreakLists lists;
    Window()
    {
        std::vector<std::string> lines;
        for (int i = 1; i <= 12; ++i)
            lines.push_back("line " + std::to_string(i));
        test::Fill(ed, lines);
        ed.FileName = File;
    }
    // A margin click in the breakpoint half: record first, then the marker.
    void Break(int line)
    {
        lists.FixBreak(File, line, 0);
        ed.AddBreakMark(line);
    }
    // Remap runs after the command so that the records match where the editor's markers moved.
    void DeleteLine(int line)
    {
        ed.GotoLineCol(line, 1);
        ed.ProcessCommand(ccDelLine);
        lists.Remap(File, ed);
    }
    // Gives the lines of all records in list order, other files' included. After the first delete
    // below this is {2, 4, 7, 8}, where 8 is the record of "/other/File.c".
    std::vector<int> BreakLines() const
    {
        std::vector<int> out;
        for (const auto &r : lists.BreakList)
            out.push_back(r.Line);
        return out;
    }
};

TEST(BreakRecords, ErrorMarkerBetweenBreakpointsDoesNotShiftThePairing)
{
    Window w;
    w.Break(3);              // BP1
    w.Break(5);              // BP2
    w.ed.AddErrorMark(6, 1); // an error mark of the build in between
    w.Break(8);              // BP3
    w.lists.BreakList.push_back({"/other/File.c", 8, -1, 1}); // another file's record

    // Breakpoints 3, 5 and 8 become 2, 4 and 7. The error mark on 6 must not be taken for a
    // breakpoint marker, or the pairing would shift.
    w.DeleteLine(1); // everything moves up one line
    EXPECT_EQ(w.BreakLines(), (std::vector<int>{2, 4, 7, 8}));

    w.DeleteLine(7); // BP3's line: its record and marker go
    EXPECT_EQ(w.BreakLines(), (std::vector<int>{2, 4, 8}));
    int breakMarkers = 0;
    // Only MarkerBreak markers are counted, so the error mark is left out and the result is 2.
    for (const auto &m : w.ed.MarkerList())
        breakMarkers += m.Kind == MarkerBreak;
    EXPECT_EQ(breakMarkers, 2);

    // The records as a project opened again has them (the desktop file).
    TBreakLists reread;
    reread.BreakList = w.lists.BreakList;

    // A new editor on the file gets the markers back on the same lines.
    TEditorCore fresh;
    test::Fill(fresh, test::Lines(w.ed));
    reread.MarkEditor(File, fresh);
    std::vector<int> lines;
    for (const auto &m : fresh.MarkerList())
        if (m.Kind == MarkerBreak)
            lines.push_back(m.Para);
    EXPECT_EQ(lines, (std::vector<int>{2, 4}));
}

TEST(BreakRecords, TypingInsideALineChangesNoRecord)
{
    Window w;
    w.Break(4);
    w.lists.FixBook(File, 6, 2, 0);
    w.ed.SetBookmark(6, 2);
    const auto before = w.lists.BreakList;
    const auto books = w.lists.BookList;
    w.ed.GotoLineCol(4, 3);
    w.ed.TypeText("xyz");
    w.lists.Remap(File, w.ed);
    EXPECT_EQ(w.lists.BreakList, before);
    EXPECT_EQ(w.lists.BookList, books);
}

TEST(BreakRecords, BookmarksFollowTheirSlotsAndGoWithTheirLines)
{
    Window w;
    for (int mark : {1, 2, 3}) {
        w.lists.FixBook(File, 4 + mark, mark, 0); // lines 5, 6, 7
        w.ed.SetBookmark(4 + mark, mark);
    }
    w.DeleteLine(1);
    ASSERT_EQ(w.lists.BookList.size(), 3u);
    EXPECT_EQ(w.lists.BookList[0].Line, 4);
    // Two adjacent lines with bookmarks deleted in one change.
    w.ed.SetSelection(4, 1, 6, 1, true);
    w.ed.InsertText("");
    w.lists.Remap(File, w.ed);
    // What is left is the bookmark whose slot is still set, on its line.
    for (const auto &r : w.lists.BookList) {
        // MarkerList is indexed by bookmark number here, so entry r.Mark is the editor's slot for
        // this record.
        const auto &slot = w.ed.MarkerList()[r.Mark];
        ASSERT_TRUE(slot.IsSet());
        EXPECT_EQ(slot.Para, r.Line);
    }
    EXPECT_LT(w.lists.BookList.size(), 3u);
}

TEST(BreakRecords, BookmarkRecordsKeepOnePerSlot)
{
    TBreakLists l;
    l.FixBook(File, 3, 0, 0);
    l.FixBook(File, 9, 0, 0); // slot 0 moved (the tenth-slot rule)
    ASSERT_EQ(l.BookList.size(), 1u);
    EXPECT_EQ(l.BookList[0].Line, 9);
    l.FixBook(File, 9, 4, 0);
    l.FixBook(File, 9, 7, -1); // removes every bookmark of the line whatever its number
    EXPECT_TRUE(l.BookList.empty());
}

TEST(BreakRecords, KeyboardBookmarkGetsTheSameRecordAsAClick)
{
    Window w;
    w.ed.GotoLineCol(7, 2);
    w.ed.ProcessCommand(ccSetMarker0 + 5);
    w.lists.SyncBookmarks(File, w.ed);
    ASSERT_EQ(w.lists.BookList.size(), 1u);
    EXPECT_EQ(w.lists.BookList[0], (TBookRec{File, 7, 5, 1}));
    w.ed.GotoLineCol(9, 1);
    w.ed.ProcessCommand(ccSetMarker0 + 5); // moves the slot
    w.lists.SyncBookmarks(File, w.ed);
    ASSERT_EQ(w.lists.BookList.size(), 1u);
    EXPECT_EQ(w.lists.BookList[0].Line, 9);
}

TEST(BreakRecords, AddressBreakpointToggledTwiceLeavesTheList)
{
    TBreakLists l;
    // An unrelated address record checks that the toggle touches only 0x123. The first toggle
    // returns true and the second returns false.
    l.DasmBreakList.push_back({"", 0, 0x10, 1});
    const auto before = l.DasmBreakList;
    EXPECT_TRUE(l.ToggleDasmBreak(0x123));
    EXPECT_TRUE(l.IsBreakAddress(0x123));
    EXPECT_FALSE(l.ToggleDasmBreak(0x123));
    EXPECT_EQ(l.DasmBreakList, before);
}

TEST(BreakRecords, AddressesFromTheLineTables)
{
    TBreakLists l;
    l.FixBreak(File, 3, 0);
    l.FixBreak(File, 4, 0);
    l.CalcBreakPointer([](const std::string &, int line) { return line == 3 ? 0x42 : -1; }, true);
    EXPECT_EQ(l.BreakList[0].Address, 0x42);
    EXPECT_EQ(l.BreakList[1].State, 0);
    EXPECT_EQ(l.BreakAddresses(), (std::vector<uint16_t>{0x42}));
    EXPECT_EQ(l.BreakStateOfLine(File, 4), 0);
    // With no lookup and the flag false, no record yields an address.
    l.CalcBreakPointer({}, false);
    EXPECT_TRUE(l.BreakAddresses().empty());
}

} // namespace
} // namespace orlo

#include "editor/CaretExpression.h"

namespace orlo {
namespace {

// MatchLines gives one entry per line of the first text: that line's 1-based number in the second
// text, or 0. Matched numbers only ever increase. So when b and c are swapped, c keeps 2 and b
// gets 0. Differences in blanks, tabs and a trailing CR do not stop a match.
TEST(LineMatch, LinesBothTextsHoldKeepTheirOrder)
{
    using L = std::vector<std::string>;
    struct Case {
        const char *what;
        L from, to;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"unchanged", {"a", "b", "c"}, {"a", "b", "c"}, {1, 2, 3}},
        {"a line put before all", {"a", "b", "c"}, {"new", "a", "b", "c"}, {2, 3, 4}},
        {"a line deleted", {"a", "b", "c", "d"}, {"a", "c", "d"}, {1, 0, 2, 3}},
        {"a line changed", {"a", "b", "c"}, {"a", "bx", "c"}, {1, 0, 3}},
        {"blanks and tabs changed", {"LOOP: SJMP LOOP", "\tRET"}, {"LOOP:\tSJMP  LOOP ", "RET\r"}, {1, 2}},
        // Lines that repeat (no anchor): matched in order, the new one left out.
        {"a line among repeats", {"x", "NOP", "NOP", "NOP", "y"}, {"x", "NOP", "NOP", "z", "NOP", "y"}, {1, 2, 3, 5, 6}},
        {"repeats with anchors between", {"NOP", "a", "NOP", "b", "NOP"}, {"NOP", "NOP", "a", "NOP", "c", "NOP"},
         {1, 3, 4, 0, 6}},
        {"two lines swapped", {"a", "b", "c", "d"}, {"a", "c", "b", "d"}, {1, 0, 2, 4}},
        {"all new", {"a", "b"}, {"c", "d", "e"}, {0, 0}},
        {"to nothing", {"a", "b"}, {}, {0, 0}},
        {"from nothing", {}, {"a"}, {}},
    };
    // The case's what names the failing case.
    for (const Case &c : cases)
        EXPECT_EQ(MatchLines(c.from, c.to), c.expected) << c.what;
}

// The records of a window's file given back to its saved text after
// edits (a close without saving): each case edits the text of Window (12
// lines, breakpoints on 3, 6 and 9, bookmark 4 on line 6, bookmark 7 on
// line 10) and gives the edits up.
TEST(BreakRecords, GivenUpEditsTakeTheRecordsBackToTheSavedLines)
{
    struct Case {
        const char *what;
        std::function<void(Window &)> edit;
        std::vector<int> breaks;                   // sorted
        std::vector<std::pair<int, int>> books;    // mark, line; sorted
    };
    // Inserting at column 1 with a trailing "\n" puts a new line above the given one. Remap then
    // follows the edit.
    auto typeAt = [](Window &w, int line, const char *text) {
        w.ed.GotoLineCol(line, 1);
        w.ed.InsertText(text);
        w.lists.Remap(File, w.ed);
    };
    const Case cases[] = {
        {"nothing edited", [](Window &) {}, {3, 6, 9}, {{4, 6}, {7, 10}}},
        {"a breakpoint's line deleted", [](Window &w) { w.DeleteLine(6); }, {3, 6, 9}, {{4, 6}, {7, 10}}},
        {"lines deleted above the breakpoints",
         [](Window &w) {
             w.DeleteLine(1);
             w.DeleteLine(1);
         },
         {3, 6, 9}, {{4, 6}, {7, 10}}},
        {"a breakpoint cleared on a line the edit keeps",
         [](Window &w) {
             w.DeleteLine(1);
             w.ed.RemoveBreakMark(5);
             w.lists.FixBreak(File, 5, -1);
         },
         {3, 9}, {{4, 6}, {7, 10}}},
        {"a breakpoint set on a line the edit added",
         [typeAt](Window &w) {
             typeAt(w, 2, "new line\n");
             w.Break(2);
             w.Break(11); // the saved line 10
         },
         {3, 6, 9, 10}, {{4, 6}, {7, 10}}},
        {"a breakpoint's line changed", [typeAt](Window &w) { typeAt(w, 9, "x"); }, {3, 6, 9}, {{4, 6}, {7, 10}}},
        {"a bookmark moved to an added line",
         [typeAt](Window &w) {
             typeAt(w, 4, "new line\n");
             w.ed.GotoLineCol(4, 1);
             w.ed.ProcessCommand(ccSetMarker0 + 7);
             w.lists.SyncBookmarks(File, w.ed);
         },
         {3, 6, 9}, {{4, 6}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Window w;
        for (int line : {3, 6, 9})
            w.Break(line);
        w.lists.FixBook(File, 6, 4, 0);
        w.ed.SetBookmark(6, 4);
        w.lists.FixBook(File, 10, 7, 0);
        w.ed.SetBookmark(10, 7);
        w.lists.BreakList.push_back({"/other/File.c", 6, -1, 1});
        const std::vector<std::string> saved = test::Lines(w.ed);
        // The snapshot is taken before the edit. It is why a breakpoint whose line was deleted or
        // changed comes back on its saved line, while one cleared on a kept line stays cleared.
        const TFileMarks marks = w.lists.MarksOf(File);

        c.edit(w);
        // The edited lines are matched against the saved ones, so each current line maps to its
        // saved line or to 0.
        w.lists.RevertMarks(File, marks, MatchLines(test::Lines(w.ed), saved));
        std::vector<int> breaks;
        for (const TBreakRec &r : w.lists.BreakList)
            if (r.FileName == File)
                breaks.push_back(r.Line);
        std::sort(breaks.begin(), breaks.end());
        EXPECT_EQ(breaks, c.breaks);
        std::vector<std::pair<int, int>> books;
        for (const TBookRec &r : w.lists.BookList)
            books.emplace_back(r.Mark, r.Line);
        std::sort(books.begin(), books.end());
        EXPECT_EQ(books, c.books);
        // Another file's record stays as it was.
        EXPECT_EQ(std::count(w.lists.BreakList.begin(), w.lists.BreakList.end(), TBreakRec{"/other/File.c", 6, -1, 1}),
                  1);
    }
}

TEST(BreakRecords, ANewVersionOfTheFileCarriesTheRecordsToTheirLines)
{
    TBreakLists l;
    const std::vector<std::string> before{"; BLINK", "ORG 0", "LJMP START", "ORG 100H", "START: MOV SP,#60H",
                                          "LOOP: CPL P1.0", "DJNZ R7,$", "SJMP LOOP", "END"};
    std::vector<std::string> after = before;
    after.insert(after.begin(), "; changed by another program");
    after[7] = "DJNZ R6,$"; // line 7 of before, now 8: changed
    for (int line : {8, 7, 6})
        l.FixBreak(File, line, 0);
    l.FixBook(File, 7, 1, 0);
    l.FixBook(File, 2, 2, 0);
    l.BreakList.push_back({"/other/File.c", 8, -1, 1});
    const std::vector<int> dropped = l.CarryMarks(File, MatchLines(before, after));
    EXPECT_EQ(dropped, std::vector<int>{7});
    ASSERT_EQ(l.BreakList.size(), 3u);
    EXPECT_EQ(l.BreakList[0].Line, 9); // SJMP LOOP
    EXPECT_EQ(l.BreakList[1].Line, 7); // LOOP: CPL P1.0
    EXPECT_EQ(l.BreakList[2], (TBreakRec{"/other/File.c", 8, -1, 1}));
    ASSERT_EQ(l.BookList.size(), 1u);
    EXPECT_EQ(l.BookList[0], (TBookRec{File, 3, 2, 1}));
}

TEST(CaretExpression, Cases)
{
    struct Case {
        const char *line;
        int col;
        const char *expr;
    };
    // Columns count from 1. Column 15 of "x = tbl[i+1].next;" is the e of next, and the whole
    // chain tbl[i+1].next is returned. On "count " column 6 is just past the word and still gives
    // "count".
    for (Case c : {Case{"x = tbl[i+1].next;", 15, "tbl[i+1].next"}, Case{"  p = a->b;", 10, "a->b"},
                   Case{"s = (x+y);", 8, "y"}, Case{"v = arr[i + 1];", 13, "1"}, Case{"v = arr[i + 1];", 6, "arr"},
                   Case{"count ", 6, "count"}, Case{"\tMOV A,R0", 8, "R0"}, Case{"f(a, b)", 6, "b"},
                   Case{"", 1, ""}})
        EXPECT_EQ(CaretExpression(c.line, c.col), c.expr) << c.line << " @" << c.col;
}

} // namespace
} // namespace orlo
