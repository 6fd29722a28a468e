// The editor without its window: every command's effect on the text, the
// caret and the selection; marks and margin clicks; sharing a text; the key
// table; double-byte characters.
#include "EditorTestUtil.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace orlo;
using orlo::test::Fill;
using orlo::test::Lines;

namespace {

// A line and column pair as the editor reports them; lines and columns count from 1 here, so a
// line of 0 can mark "no anchor", and the defaulted == lets EXPECT_EQ compare whole positions.
struct Pos {
    int line, col;
    bool operator==(const Pos &) const = default;
};

// One row of the command table: the starting lines, where the caret and an optional anchor go, an
// optional setup, the action, then the expected lines, caret and selection.
struct CommandCase {
    const char *name;
    std::vector<std::string> lines;
    Pos caret;
    Pos anchor; // {0,0}: no selection
    std::function<void(TEditorCore &)> setup;
    std::function<void(TEditorCore &)> act;
    std::vector<std::string> after; // without the empty last line
    Pos caretAfter;
    // With nothing selected, the expected selection stays {0,0}, because RunCase starts the four
    // selection outputs at zero.
    Pos selStart{0, 0}, selEnd{0, 0};
};

// Each row gets a fresh editor, so no mode, undo history or clipboard text carries over from one
// row to the next.
void RunCase(const CommandCase &c)
{
    TEditorCore e;
    // The view is 10 rows by 40 columns, which keeps rows that scroll comparable with each other.
    e.SetViewSize(10, 40);
    // The clipboard string lives only as long as RunCase, which is also how long the lambdas that
    // capture it by reference live on e. Its starting value "clip" is what "Paste replaces the
    // selection" expects: "abcdef" with columns 2 to 4 selected becomes "a"+"clip"+"def" =
    // "aclipdef", and the caret ends at 2+4 = column 6.
    std::string clipboard = "clip";
    e.Events.SetClipboard = [&](const std::string &s) { clipboard = s; };
    e.Events.GetClipboard = [&]() { return std::optional<std::string>(clipboard); };
    // The setup runs after Fill so it can act on the loaded text, and before the caret is placed
    // so that a mode it sets (insert, TAB type, read-only) is in force for the move and the
    // action.
    Fill(e, c.lines);
    if (c.setup)
        c.setup(e);
    // A nonzero anchor line selects from the anchor to the caret. Otherwise the caret is only
    // moved, and no selection exists.
    if (c.anchor.line)
        e.SetSelection(c.anchor.line, c.anchor.col, c.caret.line, c.caret.col, true);
    else
        e.GotoLineCol(c.caret.line, c.caret.col);
    c.act(e);
    // Lines returns one entry per line, including the empty line that follows the last line break.
    // That entry is dropped so the expected tables can leave it out.
    auto lines = Lines(e);
    // This is checked first because calling back() on an empty vector would be undefined.
    ASSERT_FALSE(lines.empty());
    if (lines.back().empty())
        lines.pop_back();
    EXPECT_EQ(lines, c.after) << c.name;
    int col;
    // GetCaret returns the line and writes the column through its argument.
    const int line = e.GetCaret(col);
    EXPECT_EQ((Pos{line, col}), c.caretAfter) << c.name;
    int l1 = 0, c1 = 0, l2 = 0, c2 = 0;
    e.GetSelection(l1, c1, l2, c2);
    EXPECT_EQ((Pos{l1, c1}), c.selStart) << c.name;
    EXPECT_EQ((Pos{l2, c2}), c.selEnd) << c.name;
}

// Cmd turns a command code into an action. It captures the code by value, so the lambda stays
// valid inside the static table.
auto Cmd(uint16_t c)
{
    return [c](TEditorCore &e) { e.ProcessCommand(c); };
}
// Type captures the text by value for the same reason.
auto Type(std::string s)
{
    return [s](TEditorCore &e) { e.TypeText(s); };
}

} // namespace

TEST(EditorCommands, Table)
{
    const std::vector<CommandCase> cases = {
        // Typing.
        {"type inserts", {"abc"}, {1, 2}, {}, nullptr, Type("X"), {"aXbc"}, {1, 3}},
        {"type past the end pads", {"ab"}, {1, 5}, {}, nullptr, Type("X"), {"ab  X"}, {1, 6}},
        {"overwrite replaces", {"abc"}, {1, 2}, {}, [](TEditorCore &e) { e.InsertMode = false; }, Type("X"),
         {"aXc"}, {1, 3}},
        {"overwrite at the end inserts", {"abc"}, {1, 4}, {}, [](TEditorCore &e) { e.InsertMode = false; },
         Type("X"), {"abcX"}, {1, 5}},
        {"type over a selection", {"abcdef"}, {1, 5}, {1, 2}, nullptr, Type("X"), {"aXef"}, {1, 3}},
        {"read-only ignores typing", {"abc"}, {1, 2}, {}, [](TEditorCore &e) { e.ReadOnly = true; }, Type("X"),
         {"abc"}, {1, 2}},
        // TAB.
        {"TAB real", {"ab"}, {1, 2}, {}, nullptr, Cmd(ccTab), {"a\tb"}, {1, 3}},
        {"TAB fixed at column 3", {"ab"}, {1, 3}, {}, [](TEditorCore &e) { e.TabType = TTabType::Fixed; },
         Cmd(ccTab), {"ab      "}, {1, 9}},
        {"TAB fixed in overwrite mode overwrites", {"abcdefghij"}, {1, 3}, {},
         [](TEditorCore &e) {
             // The next fixed stop after column 3 is column 9. In overwrite mode the six
             // characters at columns 3 to 8 ("cdefgh") turn into blanks, which leaves "ab
             // ij".
             e.TabType = TTabType::Fixed;
             e.InsertMode = false;
         },
         Cmd(ccTab), {"ab      ij"}, {1, 9}},
        {"TAB smart follows the word above", {"mov  a,b", "x"}, {2, 2}, {},
         [](TEditorCore &e) { e.TabType = TTabType::Smart; }, Cmd(ccTab), {"mov  a,b", "x    "}, {2, 6}},
        {"TAB smart uses the line below when the line above is empty", {"", "x", "abc def"}, {2, 2}, {},
         [](TEditorCore &e) { e.TabType = TTabType::Smart; }, Cmd(ccTab), {"", "x   ", "abc def"}, {2, 5}},
        // New line.
        {"Enter splits", {"abcd"}, {1, 3}, {}, nullptr, [](TEditorCore &e) { e.EnterKey(); }, {"ab", "cd"}, {2, 1}},
        {"Enter trims blanks before the caret", {"ab  cd"}, {1, 5}, {}, nullptr,
         [](TEditorCore &e) { e.EnterKey(); }, {"ab", "cd"}, {2, 1}},
        {"Enter with auto indent", {"  ab"}, {1, 5}, {},
         [](TEditorCore &e) {
             // With auto indent on, the new line repeats the two leading blanks of "  ab", and the
             // caret lands after them at column 3.
             e.AutoIndent = true;
             e.TabType = TTabType::Fixed;
         },
         Cmd(ccNewLine), {"  ab", "  "}, {2, 3}},
        {"Enter on an indented line lines up (smart TAB)", {"    abc"}, {1, 8}, {},
         [](TEditorCore &e) { e.TabType = TTabType::Smart; }, [](TEditorCore &e) { e.EnterKey(); },
         {"    abc", "    "}, {2, 5}},
        {"Enter in overwrite mode only moves", {"ab", "cd"}, {1, 2}, {},
         [](TEditorCore &e) { e.InsertMode = false; }, [](TEditorCore &e) { e.EnterKey(); }, {"ab", "cd"}, {2, 1}},
        // Deleting.
        {"Delete a character", {"abc"}, {1, 2}, {}, nullptr, Cmd(ccDel), {"ac"}, {1, 2}},
        {"Delete at the end joins", {"ab", "cd"}, {1, 3}, {}, nullptr, Cmd(ccDel), {"abcd"}, {1, 3}},
        {"Delete beyond the end joins blank-padded", {"ab", "cd"}, {1, 5}, {}, nullptr, Cmd(ccDel), {"ab  cd"},
         {1, 5}},
        {"Delete a selection over lines", {"abc", "def", "ghi"}, {3, 2}, {1, 2}, nullptr, Cmd(ccDel), {"ahi"},
         {1, 2}},
        {"Backspace", {"abc"}, {1, 3}, {}, nullptr, Cmd(ccBack), {"ac"}, {1, 2}},
        {"Backspace at column 1 joins", {"l1", "l2", "l3", "abc", "def"}, {5, 1}, {}, nullptr, Cmd(ccBack),
         {"l1", "l2", "l3", "abcdef"}, {4, 4}},
        {"Backspace far beyond the end only moves", {"ab"}, {1, 6}, {}, nullptr, Cmd(ccBack), {"ab"}, {1, 5}},
        {"Backspace at the text start", {"ab"}, {1, 1}, {}, nullptr, Cmd(ccBack), {"ab"}, {1, 1}},
        {"Delete line", {"ab", "cd", "ef"}, {2, 2}, {}, nullptr, Cmd(ccDelLine), {"ab", "ef"}, {2, 2}},
        {"Delete the last line's text", {"ab", "cd"}, {3, 1}, {}, [](TEditorCore &e) {
             e.Text().InsertText(nullptr, 3, "xyz", 1);
         },
         Cmd(ccDelLine), {"ab", "cd"}, {3, 1}},
        {"Delete to end of line", {"abcdef"}, {1, 3}, {}, nullptr, Cmd(ccDelEol), {"ab"}, {1, 3}},
        {"Delete to line start", {"abcdef"}, {1, 3}, {}, nullptr, Cmd(ccDelBol), {"cdef"}, {1, 1}},
        {"Delete word", {"abc  def"}, {1, 1}, {}, nullptr, Cmd(ccDelWord), {"def"}, {1, 1}},
        // Moves.
        {"Left at column 1 goes up", {"abc", "d"}, {2, 1}, {}, nullptr, Cmd(ccLeft), {"abc", "d"}, {1, 4}},
        {"Down keeps the display column", {"\tx", "abcdefghijk"}, {1, 2}, {}, nullptr, Cmd(ccDown),
         {"\tx", "abcdefghijk"}, {2, 9}},
        {"Up into a TAB lands on it", {"\tx", "abcdefghijk"}, {2, 5}, {}, nullptr, Cmd(ccUp), {"\tx", "abcdefghijk"},
         {1, 1}},
        {"Word right", {"mov a,#1"}, {1, 1}, {}, nullptr, Cmd(ccWordRight), {"mov a,#1"}, {1, 5}},
        {"Word left", {"mov a,#1"}, {1, 7}, {}, nullptr, Cmd(ccWordLeft), {"mov a,#1"}, {1, 5}},
        {"Word right at the end goes down", {"ab", "cd"}, {1, 3}, {}, nullptr, Cmd(ccWordRight), {"ab", "cd"},
         {2, 1}},
        {"End", {"abc"}, {1, 1}, {}, nullptr, Cmd(ccEnd), {"abc"}, {1, 4}},
        {"Ctrl+End", {"abc", "de"}, {1, 1}, {}, nullptr, Cmd(ccLastLine), {"abc", "de"}, {3, 1}},
        {"Shift+Right extends", {"abc"}, {1, 1}, {}, nullptr,
         [](TEditorCore &e) {
             // Each extended Right moves the caret one column and keeps the anchor at 1,1. The two
             // moves together select columns 1 to 3.
             e.ProcessCommand(ccRight + ccExtend);
             e.ProcessCommand(ccRight + ccExtend);
         },
         {"abc"}, {1, 3}, {1, 1}, {1, 3}},
        {"A move collapses the selection", {"abc"}, {1, 3}, {1, 1}, nullptr, Cmd(ccHome), {"abc"}, {1, 1}},
        // Block indent.
        {"Indent the selected lines", {"a", "b", "c"}, {2, 1}, {1, 1}, nullptr, Cmd(ccBlockIndent), {" a", " b", "c"},
         {2, 1}, {1, 1}, {2, 1}},
        {"Outdent removes a leading TAB whole", {"\ta", "b", " c"}, {3, 1}, {1, 1}, nullptr, Cmd(ccBlockUnindent),
         {"a", "b", "c"}, {3, 1}, {1, 1}, {3, 1}},
        // Clipboard.
        {"Copy keeps the text", {"abc", "def"}, {2, 2}, {1, 2}, nullptr,
         [](TEditorCore &e) {
             // The selection from 1,2 to 2,2 is "bc", a line break, and "d". Pasting it at the end
             // of "def" gives "defbc" and a new line "d", with the caret at 3,2.
             e.CopyToClipboard();
             e.GotoLineCol(2, 4);
             e.PasteFromClipboard();
         },
         {"abc", "defbc", "d"}, {3, 2}},
        {"Cut then paste restores", {"abc", "def"}, {2, 2}, {1, 2}, nullptr,
         [](TEditorCore &e) {
             // A cut followed by a paste at the same place must give back the starting text and
             // put the caret where the selection ended.
             e.CutToClipboard();
             e.PasteFromClipboard();
         },
         {"abc", "def"}, {2, 2}},
        {"Paste replaces the selection", {"abcdef"}, {1, 4}, {1, 2}, nullptr, Cmd(ccPaste), {"aclipdef"}, {1, 6}},
        // Undo and redo.
        {"Undo a paste in one step", {"abc"}, {1, 2}, {}, nullptr,
         [](TEditorCore &e) {
             // The text mixes \r\n and \n breaks. A single Undo must remove all three inserted
             // lines, not one line at a time.
             e.InsertText("x\r\ny\nz");
             e.Undo();
         },
         {"abc"}, {1, 2}},
        {"Redo", {"abc"}, {1, 4}, {}, nullptr,
         [](TEditorCore &e) {
             // After undo and redo, the expected caret is column 4, where "d" was inserted, not
             // column 5 after it.
             e.TypeText("d");
             e.Undo();
             e.Redo();
         },
         {"abcd"}, {1, 4}},
        // Bookmarks by key.
        {"Ctrl+K 3 then Ctrl+3", {"abc", "def"}, {2, 3}, {}, nullptr,
         [](TEditorCore &e) {
             // Marker 3 records 2,3. After the move to 1,1, going to marker 3 brings the caret
             // back there.
             e.ProcessCommand(ccSetMarker0 + 3);
             e.GotoLineCol(1, 1);
             e.ProcessCommand(ccGotoMarker0 + 3);
         },
         {"abc", "def"}, {2, 3}},
    };
    // A failing row is named in the message by its name field.
    for (const auto &c : cases)
        RunCase(c);
}

TEST(EditorCommands, ChangeEventsAndErrors)
{
    TEditorCore e;
    int changes = 0;
    // OnChange counts every change event the editor raises.
    e.Events.OnChange = [&] { ++changes; };
    Fill(e, {"abc"});
    // With nothing selected, cut removes nothing but still raises one change event.
    e.ProcessCommand(ccCut); // nothing selected: still a change event
    EXPECT_EQ(changes, 1);
    e.ReadOnly = true;
    // With read-only set, Backspace leaves the text alone but still raises a change event, which
    // takes the count to 2.
    e.ProcessCommand(ccBack);
    EXPECT_EQ(changes, 2);
    e.ReadOnly = false;
    // A line longer than the paragraph limit: error 268, nothing inserted.
    e.SetParaLengthLimit(10);
    Fill(e, {"abc"});
    e.Events.GetClipboard = [] { return std::optional<std::string>(std::string(20, 'x')); };
    try {
        e.PasteFromClipboard();
        // Reaching this line means PasteFromClipboard returned without throwing.
        FAIL() << "no error";
    } catch (const EEditorError &err) {
        EXPECT_EQ(err.Code, ErrParaLength);
        EXPECT_STREQ(err.what(), "Current operation will exceed the maximum paragraph size");
    }
    // The failed paste must leave the paragraph exactly as it was.
    EXPECT_EQ(e.Text().Para(1), "abc");
    // Many short lines that pass the paragraph limit keep the ones before.
    e.Text().ParaLimit = 4;
    e.Events.GetClipboard = [] { return std::optional<std::string>("1\r\n2\r\n3\r\n4\r\n5\r\n"); };
    e.GotoLineCol(1, 1);
    EXPECT_THROW(e.PasteFromClipboard(), EEditorError);
    EXPECT_EQ(e.Text().Para(1), "1");
    EXPECT_EQ(e.Text().Para(2), "2");
}

TEST(EditorCommands, UndoBufferTooSmallForAPaste)
{
    // A paste larger than the undo buffer can be undone, and so can the
    // typing before it (the newest groups are kept whole).
    TEditorCore e;
    // 64 bytes is less than the 100-character paste below, so the undo group for the paste cannot
    // fit in the buffer.
    e.SetUndoBufferSize(64);
    Fill(e, {""});
    e.TypeText("a");
    EXPECT_TRUE(e.CanUndo());
    e.InsertText(std::string(100, 'p'));
    EXPECT_TRUE(e.CanUndo());
    int beeps = 0;
    // The beep counter is hooked only now, so it counts beeps from the undos below and nothing
    // earlier.
    e.Events.Beep = [&] { ++beeps; };
    e.Undo();
    // No beep means the oversized paste was undone, not refused.
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(e.Text().Para(1), "a");
    EXPECT_TRUE(e.CanUndo());
    e.Undo();
    EXPECT_EQ(e.Text().Para(1), "");
    EXPECT_FALSE(e.CanUndo());
    // With nothing left to undo, a third Undo beeps exactly once.
    e.Undo();
    EXPECT_EQ(beeps, 1);
}

// Edits far larger than the default undo buffer (8192 bytes), each undone
// in one step back to the text before it, line ends and all, and redone.
TEST(EditorCommands, BigEditsAreUndoneWhole)
{
    std::string file;
    // The lines alternate between \r\n (odd i) and \n (even i). Comparing FileText therefore also
    // checks that undo and redo bring back each line's own break.
    for (int i = 1; i <= 3000; ++i)
        file += "\tMOV A,#" + std::to_string(i % 256) + " ; line " + std::to_string(i) + (i % 2 ? "\r\n" : "\n");
    struct Case {
        const char *name;
        std::function<void(TEditorCore &)> edit;
    };
    const Case cases[] = {
        {"600 lines (about 20 KB) selected and deleted",
         [](TEditorCore &e) {
             e.SetSelection(1001, 1, 1601, 1, true);
             e.ProcessCommand(ccDel);
         }},
        {"600 lines deleted from the middle of one line to the middle of another",
         [](TEditorCore &e) {
             e.SetSelection(1001, 4, 1601, 6, true);
             e.ProcessCommand(ccDel);
         }},
        {"Select all, Delete",
         [](TEditorCore &e) {
             e.SelectAll(true);
             e.ProcessCommand(ccDel);
         }},
        {"Replace All on 3000 lines",
         [](TEditorCore &e) {
             e.GotoLineCol(1, 1);
             // ReplaceText returns the number of replacements. Each of the 3000 lines holds one
             // "MOV", so the count is 3000.
             EXPECT_EQ(e.ReplaceText("MOV", "MOVX", soReplace | soReplaceAll | soGlobal), 3000);
         }},
        {"3000 lines pasted",
         [&](TEditorCore &e) {
             // The lambda captures file by reference. That is valid because file outlives every
             // editor made in the loop.
             e.Events.GetClipboard = [&] { return std::optional<std::string>(file); };
             e.GotoLineCol(5, 3);
             e.PasteFromClipboard();
         }},
    };
    test::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The file is rewritten for each case, so every case loads the same text.
        test::WriteFileText(dir / "BIG.ASM", file);
        TEditorCore e;
        e.SetViewSize(30, 80);
        e.LoadFromFile((dir / "BIG.ASM").string());
        // The check confirms the default size, so each edit below is known to be far larger than
        // the buffer.
        ASSERT_EQ(e.UndoBufferSize(), 8192u);
        e.GotoLineCol(7, 1);
        // This earlier, separate edit must survive the big edit's undo group. GetModified below
        // checks that it does.
        e.TypeText("older");
        e.GotoLineCol(1, 1);
        const std::string before = e.FileText();
        c.edit(e);
        const std::string after = e.FileText();
        ASSERT_NE(after, before);
        ASSERT_TRUE(e.CanUndo());
        e.Undo();
        // EXPECT_TRUE on == is used so that a failure does not print both very large strings.
        EXPECT_TRUE(e.FileText() == before) << "not undone whole";
        EXPECT_TRUE(e.GetModified()); // "older" is still there
        ASSERT_TRUE(e.CanRedo());
        e.Redo();
        EXPECT_TRUE(e.FileText() == after) << "not redone whole";
    }
}

TEST(EditorCommands, ChunkedInsertKeepsLineBreaksWhole)
{
    TEditorCore e;
    Fill(e, {});
    std::string big;
    // The loop builds roughly 200000 bytes of \r\n-terminated lines, so the insert has to be
    // handled in chunks.
    while (big.size() < 200000)
        big += "line of text number " + std::to_string(big.size()) + "\r\n";
    ASSERT_EQ(e.InsertText(big), 0);
    // After InsertText returns 0, nothing is selected.
    EXPECT_EQ(e.SelectedText(), "");
    e.SelectAll(true);
    // Select all must give back exactly the inserted bytes, with each \r\n kept together across
    // chunk boundaries. The text ends in a break, so no extra text follows.
    EXPECT_EQ(e.SelectedText(), big);
}

TEST(EditorMarks, MarginClicks)
{
    TEditorCore e;
    // Clicks at x from 1 to 30 fall in the margin. The clicks at 0 and 31 fall outside it.
    e.LeftMargin = 30;
    Fill(e, {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"});
    std::vector<std::pair<int, int>> breaks;
    std::vector<std::tuple<int, int, int>> books;
    e.Events.OnFixBreak = [&](int l, int m) { breaks.push_back({l, m}); };
    e.Events.OnFixBook = [&](int l, int k, int m) { books.push_back({l, k, m}); };
    EXPECT_EQ(e.MarginClick(0, 2), TEditorCore::TMarginClick::NotMargin);
    EXPECT_EQ(e.MarginClick(31, 2), TEditorCore::TMarginClick::NotMargin);
    EXPECT_EQ(e.MarginClick(15, 2), TEditorCore::TMarginClick::ContinueAsText);
    EXPECT_EQ(e.MarginClick(1, 2), TEditorCore::TMarginClick::Handled);
    EXPECT_EQ(breaks, (std::vector<std::pair<int, int>>{{2, 0}, {2, -1}}));
    EXPECT_EQ(e.RemoveBreakMark(2), 0);

    // Bookmarks take the first free slot.
    for (int l = 1; l <= 3; ++l)
        e.MarginClick(16, l);
    e.MarginClick(30, 2); // clears bookmark 1
    e.MarginClick(20, 5); // takes slot 1 again
    EXPECT_EQ(e.MarkerList()[1], (TEditorMarker{5, 1, 1}));
    for (int l = 6; l <= 12; ++l)
        e.MarginClick(20, l);
    books.clear();
    // All ten set: bookmark 0 moves, leaving its old line first.
    EXPECT_EQ(e.MarginClick(20, 4), TEditorCore::TMarginClick::ContinueAsText);
    EXPECT_EQ(books, (std::vector<std::tuple<int, int, int>>{{1, 0, -1}, {4, 0, 0}}));
    EXPECT_EQ(e.MarkerList()[0], (TEditorMarker{4, 1, 0}));
}

TEST(EditorMarks, OperationsAndGlyphs)
{
    struct Host : TNullEditorHost {
        bool started = false;
        bool DebugStarted() const override { return started; }
        bool DebugInfoLoaded() const override { return true; }
        int GetNPC(const std::string &, int line) const override { return line == 3 ? 0x100 : 0xFFFF; }
        uint8_t BreakStateOfLine(const std::string &, int line) const override { return line == 3; }
    } host;
    TEditorCore e;
    e.Host = &host;
    Fill(e, {"a", "b", "c", "d"});
    // Two marks are added on the same line. Each remove returns -1 while a mark was removed, and
    // returns 0 once none is left.
    e.AddBreakMark(1);
    e.AddBreakMark(1);
    EXPECT_EQ(e.RemoveBreakMark(1), -1);
    EXPECT_EQ(e.RemoveBreakMark(1), -1);
    EXPECT_EQ(e.RemoveBreakMark(1), 0);
    EXPECT_THROW(e.AddErrorMark(9, 1), EInvalidLineOrCol);
    EXPECT_THROW(e.SetMarkerAt(2, 1, 0), EInvalidLineOrCol);
    e.SetMarkerAt(20, 1, 0); // a slot above 15: nothing

    e.SetBookmark(2, 3);
    e.SetExecLine(2);
    auto g = e.MarginGlyphs(2);
    EXPECT_EQ(g.Column2, 15);
    EXPECT_EQ(e.ExecLine, 2);
    e.AddBreakMark(2);
    g = e.MarginGlyphs(2);
    EXPECT_EQ(g.Column1, 19);
    EXPECT_EQ(g.Column2, 15);
    host.started = true;
    e.AddBreakMark(3);
    g = e.MarginGlyphs(3);
    EXPECT_EQ(g.Column1, 17); // a line with code
    g = e.MarginGlyphs(2);
    EXPECT_EQ(g.Column1, 18);
    e.AddErrorMark(4, 1);
    e.SetBookmark(4, 5);
    g = e.MarginGlyphs(4);
    EXPECT_EQ(g.Column2, 16); // the error glyph over the bookmark

    // Line colours: exec line first, then the first typed marker.
    EXPECT_EQ(e.LineColourEntry(2), 14);
    EXPECT_EQ(e.LineColourEntry(3), 11);
    EXPECT_EQ(e.LineColourEntry(4), 13);
    e.AddBreakMark(4); // added after the error mark: the error colour stays
    EXPECT_EQ(e.LineColourEntry(4), 13);
    EXPECT_EQ(e.LineColourEntry(1), -1);
    e.AddBreakMark(1);
    EXPECT_EQ(e.LineColourEntry(1), 12); // no enabled record
    e.ClearExecLine();
    EXPECT_EQ(e.LineColourEntry(2), 12);

    // Enter at column 1 of a breakpoint line moves the mark down; typing there keeps it.
    auto breakLines = [&] {
        std::vector<int> out;
        for (const auto &m : e.MarkerList())
            if (m.Kind == MarkerBreak)
                out.push_back(m.Para);
        return out;
    };
    EXPECT_EQ(breakLines(), (std::vector<int>{2, 3, 4, 1}));
    e.GotoLineCol(3, 1);
    e.EnterKey();
    EXPECT_EQ(breakLines(), (std::vector<int>{2, 4, 5, 1}));
    e.GotoLineCol(4, 1);
    // Typing at column 1 adds no line, so no mark moves.
    e.TypeText("x");
    EXPECT_EQ(breakLines(), (std::vector<int>{2, 4, 5, 1}));
    // Deleting the line leaves a mark that stands nowhere.
    e.ProcessCommand(ccDelLine);
    EXPECT_EQ(breakLines(), (std::vector<int>{2, 0, 4, 1}));
}

TEST(EditorShared, AttachedEditorsFollowEachOther)
{
    TEditorCore a, b;
    Fill(a, {"one", "two", "three"});
    // After Attach, b edits the same text as a but keeps its own caret.
    b.Attach(a);
    b.GotoLineCol(3, 3);
    a.GotoLineCol(1, 1);
    a.EnterKey(); // a line above b's caret
    int col;
    EXPECT_EQ(b.GetCaret(col), 4);
    EXPECT_EQ(col, 3);
    EXPECT_EQ(b.Text().Para(2), "one");
    b.GotoLineCol(4, 1);
    // Text typed through b shows up in a, because both edit the one shared text.
    b.TypeText("ab");
    EXPECT_EQ(a.Text().Para(4), "abthree");
    // A load or clear gives an editor a text of its own.
    b.Clear();
    EXPECT_EQ(b.GetLineCount(), 1);
    EXPECT_EQ(a.GetLineCount(), 5);
    EXPECT_TRUE(a.MarksDirty);
}

TEST(EditorView, OwnChangesKeepTheCaretLineInView)
{
    // Each case: the view's top and caret before, the change, the top after
    // (10 rows). The caret's line stays in view as typing keeps it.
    std::string many;
    // Each of the 63 lines ends in \r\n, so a paste adds 63 line breaks.
    for (int i = 1; i <= 63; ++i)
        many += "line " + std::to_string(i) + "\r\n";
    struct Case {
        const char *name;
        int lines, top, caretLine;
        std::function<void(TEditorCore &)> act;
        int topAfter, caretAfter;
    } cases[] = {
        {"63 lines pasted into an empty text", 0, 1, 1, [](TEditorCore &e) { e.PasteFromClipboard(); }, 55, 64},
        {"63 lines pasted at the top of a text", 5, 1, 1, [](TEditorCore &e) { e.PasteFromClipboard(); }, 55, 64},
        {"a paste inside a scrolled view", 40, 20, 22, [](TEditorCore &e) { e.PasteFromClipboard(); }, 76, 85},
        {"Enter at the start of the top line", 30, 1, 1, [](TEditorCore &e) { e.EnterKey(); }, 1, 2},
        {"Enter at the start of the top line, scrolled", 30, 11, 11, [](TEditorCore &e) { e.EnterKey(); }, 11, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TEditorCore e;
        e.SetViewSize(10, 40);
        e.Events.GetClipboard = [&] { return std::optional<std::string>(many); };
        std::vector<std::string> text;
        for (int i = 1; i <= c.lines; ++i)
            text.push_back("old " + std::to_string(i));
        Fill(e, text);
        e.SetTopLine(c.top);
        // The ASSERT below checks that moving the caret inside the view did not scroll. The top
        // after the action therefore comes from the action alone.
        e.GotoLineCol(c.caretLine, 1);
        ASSERT_EQ(e.TopLine(), c.top);
        c.act(e);
        EXPECT_EQ(e.CaretLine(), c.caretAfter);
        EXPECT_EQ(e.TopLine(), c.topAfter);
    }
    // Another editor on the same text keeps showing the lines it showed.
    TEditorCore a, b;
    a.SetViewSize(10, 40);
    b.SetViewSize(10, 40);
    std::vector<std::string> text(30, "x");
    Fill(a, text);
    b.Attach(a);
    b.SetTopLine(11);
    b.GotoLineCol(12, 1);
    a.GotoLineCol(1, 1);
    a.Events.GetClipboard = [&] { return std::optional<std::string>("p\r\nq\r\n"); };
    a.PasteFromClipboard();
    EXPECT_EQ(a.TopLine(), 1);
    EXPECT_EQ(b.TopLine(), 13);
}

TEST(EditorView, ScrollMappingReachesTheLastPage)
{
    EXPECT_EQ(TScrollMapping::Scale(100, 20), 1);
    const int lines = 65536, rows = 30;
    // With 65536 lines, one scroll position stands for 2 lines. Position 1000 maps to top 2000,
    // and top 2000 maps back to position 1000.
    const int scale = TScrollMapping::Scale(lines, rows);
    EXPECT_EQ(scale, 2);
    // The largest position must map to top 65536 - 30 + 1 = 65507, which puts the last line on the
    // last row.
    EXPECT_EQ(TScrollMapping::TopOfPosition(TScrollMapping::MaxPosition(lines, rows), lines, rows), lines - rows + 1);
    EXPECT_EQ(TScrollMapping::TopOfPosition(1000, lines, rows), 2000);
    EXPECT_EQ(TScrollMapping::PositionOfTop(2000, lines, rows), 1000);
}

TEST(EditorView, CaretRulesAndStatus)
{
    TEditorCore e;
    e.SetViewSize(5, 20);
    Fill(e, {"\tx", "short"});
    int statusCol = 0;
    // The second argument of OnShowStatus is the display column.
    e.Events.OnShowStatus = [&](int, int c) { statusCol = c; };
    e.GotoLineCol(1, 2);
    // Column 2 of "\tx" lies after the TAB, so the display column is 9.
    EXPECT_EQ(statusCol, 9);
    e.GotoLineCol(0, 1);
    e.GotoLineCol(4, 1);
    int col;
    EXPECT_EQ(e.GetCaret(col), 1);
    // While ScrollPastEnd stays at its default, the caret may sit at column 500, far past the
    // text. The view scrolls sideways to follow it.
    e.GotoLineCol(2, 500);
    e.GetCaret(col);
    EXPECT_EQ(col, 500);
    EXPECT_EQ(e.LeftCol(), 480);
    // With ScrollPastEnd off, the column is clamped to just past "short", which is column 6.
    e.ScrollPastEnd = false;
    e.GotoLineCol(2, 500);
    e.GetCaret(col);
    EXPECT_EQ(col, 6);
    // The end at 99,99 is clamped to the start of the empty last line, 3,1.
    e.SetSelection(1, 1, 99, 99, true);
    int l1, c1, l2, c2;
    ASSERT_TRUE(e.GetSelection(l1, c1, l2, c2));
    EXPECT_EQ(l2, 3);
    EXPECT_EQ(c2, 1);
    EXPECT_THROW(e.SetTopLine(9), EInvalidLineOrPara);
    EXPECT_THROW(e.GetLineRaw(9), EInvalidLineOrPara);
    // GetLineText expands the TAB to eight blanks. The raw line keeps the TAB.
    EXPECT_EQ(e.GetLineText(1), "        x");
    // Double click: the word and the blanks after it.
    Fill(e, {"mov  a,#1"});
    // A double click at column 2 of "mov  a,#1" selects "mov" and its two trailing blanks. The
    // selection ends at column 6, where "a" starts.
    e.SelectWordAt(1, 2, false);
    ASSERT_TRUE(e.GetSelection(l1, c1, l2, c2));
    EXPECT_EQ(c1, 1);
    EXPECT_EQ(c2, 6);
}

TEST(EditorKeys, TwoKeySequences)
{
    TKeyController k;
    uint16_t cmd;
    using R = TKeyController::TResult;
    EXPECT_EQ(k.Translate('Q', kmCtrl, cmd), R::Pending);
    EXPECT_EQ(k.Translate('Y', kmCtrl, cmd), R::Command);
    EXPECT_EQ(cmd, ccDelEol);
    EXPECT_EQ(k.Translate('Q', kmCtrl, cmd), R::Pending);
    // The second key of a Ctrl+Q pair gives the same command with or without Ctrl held.
    EXPECT_EQ(k.Translate('Y', 0, cmd), R::Command);
    EXPECT_EQ(cmd, ccDelEol);
    EXPECT_EQ(k.Translate('Q', kmCtrl, cmd), R::Pending);
    // A second key that the Ctrl+Q pair does not define cancels the pending pair.
    EXPECT_EQ(k.Translate('5', kmCtrl, cmd), R::Cancelled);
    EXPECT_EQ(k.Translate('K', kmCtrl, cmd), R::Pending);
    EXPECT_EQ(k.Translate('7', 0, cmd), R::Command);
    EXPECT_EQ(cmd, ccSetMarker0 + 7);
    EXPECT_EQ(k.Translate('K', kmCtrl, cmd), R::Pending);
    EXPECT_EQ(k.Translate('I', kmCtrl, cmd), R::Command);
    EXPECT_EQ(cmd, ccBlockIndent);
    // Ctrl+4 alone is a complete one-key command that goes to marker 4.
    EXPECT_EQ(k.Translate('4', kmCtrl, cmd), R::Command);
    EXPECT_EQ(cmd, ccGotoMarker0 + 4);
    // Return and a plain letter are left unclaimed, so they reach typing or other handling.
    EXPECT_EQ(k.Translate(vkReturn, 0, cmd), R::Unclaimed);
    EXPECT_EQ(k.Translate('A', 0, cmd), R::Unclaimed);
    EXPECT_EQ(DefaultKeyTable().size(), 79u);
}

TEST(EditorEncoding, DoubleByteCharactersAreNeverSplit)
{
    TEditorCore e;
    e.Encoding = TTextEncoding::Gbk;
    // "中文" in GBK is D6 D0 CE C4; the trail byte 0x61 ('a') of B0 61 must stay.
    Fill(e, {"a\xD6\xD0\xCE\xC4" "b", "\xB0\x61x"});
    e.GotoLineCol(1, 3); // inside the first character: snapped to its start
    int col;
    e.GetCaret(col);
    EXPECT_EQ(col, 2);
    // From column 2, Right steps over both bytes of the character and lands on column 4.
    e.ProcessCommand(ccRight);
    e.GetCaret(col);
    EXPECT_EQ(col, 4);
    // Backspace at column 4 removes the whole two-byte character before the caret.
    e.ProcessCommand(ccBack);
    EXPECT_EQ(e.Text().Para(1), "a\xCE\xC4" "b");
    // The caret is now at column 2, so Delete removes the next two-byte character, which leaves
    // "ab".
    e.ProcessCommand(ccDel);
    EXPECT_EQ(e.Text().Para(1), "ab");
    // ASCII-only case folding leaves the trail byte alone.
    EXPECT_EQ(FoldAsciiCase("\xB0\x61x", TTextEncoding::Gbk), "\xB0\x61X");
    Fill(e, {"xy", "\xB0\x61x"});
    e.GotoLineCol(1, 1);
    EXPECT_FALSE(e.SearchText("A", soGlobal));
    EXPECT_FALSE(e.SearchText("a", soGlobal | soMatchCase));
    EXPECT_TRUE(e.SearchText("X", soGlobal | soBackward));
    int l1, c1, l2, c2;
    ASSERT_TRUE(e.GetSelection(l1, c1, l2, c2));
    EXPECT_EQ(l1, 2);
    EXPECT_EQ(c1, 3);
}
