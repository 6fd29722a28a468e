// The paragraph store: sizes, limits, undo merging and budget, the modified
// bit of the undo records, and how markers follow edits.
#include "EditorTestUtil.h"

#include <gtest/gtest.h>

using namespace orlo;
using orlo::test::Fill;
using orlo::test::Lines;

namespace {

struct Recorder : ITextView {
    std::vector<TTextChange> changes;
    void TextChanged(const TTextChange &c, bool) override { changes.push_back(c); }
};

int UndoAll(TParaList &t, ITextView *v)
{
    int n = 0, p, c;
    while (t.Undo(v, p, c))
        ++n;
    return n;
}

} // namespace

TEST(ParaList, NewTextAndAppendedLines)
{
    TParaList t;
    EXPECT_EQ(t.ParaCount(), 1);
    EXPECT_EQ(t.TextSize(), 0);
    EXPECT_EQ(t.Markers.size(), 16u);
    EXPECT_EQ(t.AppendPara("abc", true), 0);
    EXPECT_EQ(t.ParaCount(), 2);
    EXPECT_EQ(t.Para(1), "abc");
    EXPECT_EQ(t.Para(2), "");
    EXPECT_EQ(t.TextSize(), 5);
    // A NUL byte is a character like any other.
    EXPECT_EQ(t.AppendPara(std::string_view("a\0b  \t", 6), true), 0);
    EXPECT_EQ(t.Para(2), std::string("a\0b", 3));
}

TEST(ParaList, LimitCodes)
{
    TParaList t;
    t.ParaLimit = 3;
    EXPECT_EQ(t.AppendPara("a", true), 0);
    EXPECT_EQ(t.AppendPara("b", true), 0);
    // Three paragraphs, the last empty: the limit counts one more.
    EXPECT_EQ(t.AppendPara("c", true), 0);
    EXPECT_EQ(t.AppendPara("d", true), ErrParaLimit);
    TParaList u;
    u.ByteLimit = 10;
    EXPECT_EQ(u.InsertText(nullptr, 1, "0123456789", 1), 0);
    EXPECT_EQ(u.InsertText(nullptr, 1, "x", 1), ErrByteLimit);
    TParaList w;
    w.ParaLengthLimit = 4;
    EXPECT_EQ(w.InsertText(nullptr, 1, "abcd", 1), 0);
    EXPECT_EQ(w.InsertText(nullptr, 1, "e", 5), ErrParaLength);
    EXPECT_EQ(w.Para(1), "abcd");
    // Padding counts towards the paragraph length.
    TParaList v;
    v.ParaLengthLimit = 4;
    EXPECT_EQ(v.InsertText(nullptr, 1, "a", 5), ErrParaLength);
}

TEST(ParaList, UndoMergesTypingAndDeleting)
{
    struct Case {
        const char *name;
        std::function<void(TParaList &)> edit;
        int undoSteps;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"three characters at one spot",
         [](TParaList &t) {
             t.InsertText(nullptr, 1, "a", 4);
             t.InsertText(nullptr, 1, "b", 5);
             t.InsertText(nullptr, 1, "c", 6);
         },
         1, "xyzabc"},
        {"two, caret elsewhere, one more",
         [](TParaList &t) {
             t.InsertText(nullptr, 1, "a", 4);
             t.InsertText(nullptr, 1, "b", 5);
             t.InsertText(nullptr, 1, "c", 1);
         },
         2, "cxyzab"},
        {"backspace three times",
         [](TParaList &t) {
             t.DeleteText(nullptr, 1, 1, 3);
             t.DeleteText(nullptr, 1, 1, 2);
             t.DeleteText(nullptr, 1, 1, 1);
         },
         1, ""},
        {"delete three times",
         [](TParaList &t) {
             t.DeleteText(nullptr, 1, 1, 1);
             t.DeleteText(nullptr, 1, 1, 1);
             t.DeleteText(nullptr, 1, 1, 1);
         },
         1, ""},
        {"overwrite typing",
         [](TParaList &t) {
             t.ReplaceText(nullptr, 1, "A", 1, 1);
             t.ReplaceText(nullptr, 1, "B", 1, 2);
         },
         1, "ABz"},
        {"typing on another paragraph does not merge",
         [](TParaList &t) {
             t.InsertText(nullptr, 1, "a", 4);
             t.InsertText(nullptr, 2, "b", 1);
         },
         2, "xyza"},
    };
    for (const auto &c : cases) {
        TParaList t;
        t.AppendPara("xyz", true);
        t.UndoBuffer().Reset();
        c.edit(t);
        EXPECT_EQ(t.Para(1), c.after) << c.name;
        EXPECT_EQ(UndoAll(t, nullptr), c.undoSteps) << c.name;
        EXPECT_EQ(t.Para(1), "xyz") << c.name;
        EXPECT_EQ(t.Para(2), "") << c.name;
    }
}

TEST(ParaList, RedoReplaysAndNewChangeDropsRedo)
{
    TParaList t;
    t.InsertText(nullptr, 1, "abc", 1);
    int p, c;
    ASSERT_TRUE(t.Undo(nullptr, p, c));
    EXPECT_EQ(t.Para(1), "");
    EXPECT_EQ(t.UndoBuffer().RedoCount(), 1);
    ASSERT_TRUE(t.Redo(nullptr, p, c));
    EXPECT_EQ(t.Para(1), "abc");
    ASSERT_TRUE(t.Undo(nullptr, p, c));
    t.InsertText(nullptr, 1, "x", 1);
    EXPECT_EQ(t.UndoBuffer().RedoCount(), 0);
    EXPECT_FALSE(t.Redo(nullptr, p, c));
}

TEST(ParaList, UndoBudget)
{
    int p, c;
    // A record larger than the whole buffer is kept, and so are the groups
    // before it: the newest groups are kept whole however large.
    TParaList t(64);
    t.InsertText(nullptr, 1, "ab", 1);
    EXPECT_EQ(t.UndoBuffer().UndoCount(), 1);
    t.InsertText(nullptr, 1, std::string(100, 'x'), 1);
    EXPECT_EQ(t.UndoBuffer().UndoCount(), 2);
    EXPECT_EQ(t.Para(1).size(), 102u);
    EXPECT_EQ(t.UndoBuffer().FreeBytes(), 0u);
    ASSERT_TRUE(t.Undo(nullptr, p, c));
    EXPECT_EQ(t.Para(1), "ab");
    ASSERT_TRUE(t.Undo(nullptr, p, c));
    EXPECT_EQ(t.Para(1), "");
    ASSERT_TRUE(t.Redo(nullptr, p, c));
    ASSERT_TRUE(t.Redo(nullptr, p, c));
    EXPECT_EQ(t.Para(1).size(), 102u);

    // Past the newest KeptGroups, the oldest groups go until the free bytes
    // reach max(record, size / 16); within the budget every group stays.
    const int kept = TUndoBuffer::KeptGroups;
    TParaList u(160);
    for (int i = 0; i < kept + 4; ++i)
        u.InsertText(nullptr, 1, std::string(10, char('A' + i)), 1); // 26 bytes each, never merged
    EXPECT_EQ(u.UndoBuffer().UndoCount(), kept);
    EXPECT_EQ(u.UndoBuffer().Records().front().Data, std::string(10, 'E'));
    TParaList roomy(26 * (kept + 4));
    for (int i = 0; i < kept + 4; ++i)
        roomy.InsertText(nullptr, 1, std::string(10, char('A' + i)), 1);
    EXPECT_EQ(roomy.UndoBuffer().UndoCount(), kept + 4);
    EXPECT_EQ(roomy.UndoBuffer().FreeBytes(), 0u);
    roomy.InsertText(nullptr, 1, std::string(10, 'z'), 1);
    // The oldest two made room: 52 free bytes reach size / 16.
    EXPECT_EQ(roomy.UndoBuffer().UndoCount(), kept + 3);
    EXPECT_EQ(roomy.UndoBuffer().Records().front().Data, std::string(10, 'C'));

    // A group larger than the buffer is kept whole and undone in one step,
    // also after the next changes outside it, until KeptGroups newer ones
    // follow it.
    TParaList w(64);
    w.AppendPara("base", false);
    w.InsertText(nullptr, 1, "0", 1);
    TUndoBuffer &b = w.UndoBuffer();
    const bool was = b.BeginGroup();
    w.InsertText(nullptr, 1, "abc", 1);
    w.InsertText(nullptr, 1, std::string(60, 'y'), 1);
    w.DeletePara(nullptr, 1);
    w.InsertText(nullptr, 1, "z", 1);
    b.EndGroup(was);
    EXPECT_EQ(b.UndoCount(), 5);
    EXPECT_GT(b.UsedBytes(), b.Size());
    ASSERT_TRUE(w.Undo(nullptr, p, c));
    EXPECT_EQ(w.Para(1), "0base");
    ASSERT_TRUE(w.Redo(nullptr, p, c));
    EXPECT_EQ(w.Para(1), "z");
    w.InsertText(nullptr, 1, "q", 1);
    w.InsertText(nullptr, 1, "r", 1);
    ASSERT_TRUE(w.Undo(nullptr, p, c));
    ASSERT_TRUE(w.Undo(nullptr, p, c));
    EXPECT_EQ(w.Para(1), "z");
    ASSERT_TRUE(w.Undo(nullptr, p, c));
    EXPECT_EQ(w.Para(1), "0base");
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(w.Redo(nullptr, p, c));
    for (int i = 0; i < kept; ++i)
        w.InsertText(nullptr, 1, "s", 1);
    EXPECT_EQ(b.GroupCount(), kept);
    EXPECT_EQ(UndoAll(w, nullptr), kept); // the large group went first, with q and r
    EXPECT_EQ(w.Para(1), "rqz");

    // Typing on after a large change merges into it: the large change and
    // what was typed after it are undone in one step.
    TParaList m(64);
    m.InsertText(nullptr, 1, "old", 1);
    const bool open1 = m.UndoBuffer().BeginGroup();
    m.InsertText(nullptr, 1, std::string(100, 'm'), 4);
    m.UndoBuffer().EndGroup(open1);
    m.InsertText(nullptr, 1, "n", 104);
    EXPECT_EQ(m.UndoBuffer().GroupCount(), 2);
    ASSERT_TRUE(m.Undo(nullptr, p, c));
    EXPECT_EQ(m.Para(1), "old");

    // An empty group takes a number too; a group never has the number of
    // the one before it when the numbers wrap at 256, so that undo stops
    // at its start.
    TParaList g(64);
    TUndoBuffer &gb = g.UndoBuffer();
    g.InsertText(nullptr, 1, "old", 1);
    for (int i = 0; i < 255; ++i)
        gb.EndGroup(gb.BeginGroup());
    const bool open = gb.BeginGroup();
    g.InsertText(nullptr, 1, "a", 1);
    EXPECT_NE(gb.Records().front().Group, gb.Records().back().Group);
    g.InsertText(nullptr, 1, std::string(60, 'b'), 1);
    gb.EndGroup(open);
    EXPECT_EQ(gb.UndoCount(), 3);
    ASSERT_TRUE(g.Undo(nullptr, p, c));
    EXPECT_EQ(g.Para(1), "old");

    // A buffer of size 0 records nothing.
    TParaList n(0);
    n.InsertText(nullptr, 1, "a", 1);
    EXPECT_EQ(n.UndoBuffer().UndoCount(), 0);
    EXPECT_FALSE(n.Undo(nullptr, p, c));
}

TEST(ParaList, ModifiedBitAcrossSave)
{
    TParaList t;
    int p, c;
    t.InsertText(nullptr, 1, "a", 1);
    t.InsertText(nullptr, 1, "b", 10); // a second group
    t.SetModified(false);              // saved
    ASSERT_TRUE(t.Undo(nullptr, p, c));
    EXPECT_TRUE(t.Modified()); // undoing before the save changes the saved text
    ASSERT_TRUE(t.Redo(nullptr, p, c));
    EXPECT_TRUE(t.Modified());
    t.InsertText(nullptr, 1, "c", 1); // the first change after the save... of a saved text
    t.SetModified(false);
    t.InsertText(nullptr, 1, "d", 30);
    ASSERT_TRUE(t.Undo(nullptr, p, c));
    EXPECT_FALSE(t.Modified());
}

TEST(ParaList, MarkersFollowEdits)
{
    struct Case {
        const char *name;
        TEditorMarker before;
        std::function<void(TParaList &)> edit;
        TEditorMarker after;
    };
    // Text: "abcdef" / "ghij" / "" ; the marker is bookmark 3.
    const std::vector<Case> cases = {
        {"insert at the marker moves it right", {1, 3, 3}, [](TParaList &t) { t.InsertText(nullptr, 1, "XY", 3); },
         {1, 5, 3}},
        {"insert after it keeps it", {1, 3, 3}, [](TParaList &t) { t.InsertText(nullptr, 1, "XY", 4); }, {1, 3, 3}},
        {"delete from the marker keeps it", {1, 3, 3}, [](TParaList &t) { t.DeleteText(nullptr, 1, 2, 3); },
         {1, 3, 3}},
        {"delete around it clears it", {1, 3, 3}, [](TParaList &t) { t.DeleteText(nullptr, 1, 2, 2); }, {0, 0, 3}},
        {"delete ending at it moves it left", {1, 4, 3}, [](TParaList &t) { t.DeleteText(nullptr, 1, 2, 2); },
         {1, 2, 3}},
        {"split before it", {1, 4, 3},
         [](TParaList &t) {
             int ind = 2;
             t.SplitPara(nullptr, 1, false, ind, 0, 3);
         },
         {2, 4, 3}},
        {"split at column 1 moves the line down", {1, 4, 3},
         [](TParaList &t) {
             int ind = 0;
             t.SplitPara(nullptr, 1, true, ind, 8, 1);
         },
         {2, 4, 3}},
        {"split after it", {1, 2, 3},
         [](TParaList &t) {
             int ind = 0;
             t.SplitPara(nullptr, 1, true, ind, 8, 4);
         },
         {1, 2, 3}},
        {"join carries the next line's marker", {2, 2, 3}, [](TParaList &t) { t.JoinPara(nullptr, 1, 7); },
         {1, 8, 3}},
        {"join blank-pads", {2, 2, 3}, [](TParaList &t) { t.JoinPara(nullptr, 1, 9); }, {1, 10, 3}},
        {"deleted paragraph: not set", {2, 2, 3}, [](TParaList &t) { t.DeletePara(nullptr, 2); }, {0, 0, 3}},
        {"paragraph deleted above", {2, 2, 3}, [](TParaList &t) { t.DeletePara(nullptr, 1); }, {1, 2, 3}},
        {"paragraph inserted above", {2, 2, 3}, [](TParaList &t) { t.InsertPara(nullptr, 2, "new"); }, {3, 2, 3}},
        {"block delete across it", {2, 2, 3}, [](TParaList &t) { t.DeleteBlock(nullptr, 1, 3, 2, 4); }, {0, 0, 3}},
        {"block delete before it", {2, 4, 3}, [](TParaList &t) { t.DeleteBlock(nullptr, 1, 3, 2, 3); }, {1, 4, 3}},
    };
    for (const auto &c : cases) {
        TParaList t;
        t.AppendPara("abcdef", true);
        t.AppendPara("ghij", true);
        t.SetMarker(3, c.before.Para, c.before.Pos);
        c.edit(t);
        EXPECT_EQ(t.Markers[3], c.after) << c.name;
    }
}

TEST(ParaList, SplitAndJoinRecordsAndText)
{
    TParaList t;
    t.AppendPara("ab   cd", false);
    int indent = 10;
    ASSERT_EQ(t.SplitPara(nullptr, 1, true, indent, 4, 6), 0);
    EXPECT_EQ(t.Para(1), "ab");
    EXPECT_EQ(t.Para(2), "\t\t  cd"); // 10 = two TABs of 4 and two blanks
    EXPECT_EQ(indent, 4);
    const auto &r = t.UndoBuffer().Records();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].Kind, TUndoRecord::CaretOnly);
    EXPECT_EQ(r[1].Kind, TUndoRecord::ParaInsertedAfter);
    EXPECT_EQ(r[2].Kind, TUndoRecord::Deleted);
    EXPECT_EQ(r[3].Kind, TUndoRecord::Inserted);
    EXPECT_EQ(r[4].Kind, TUndoRecord::CaretOnly);
    EXPECT_EQ(r[4].Pos, 5u);
    int p, c;
    ASSERT_TRUE(t.Undo(nullptr, p, c));
    EXPECT_EQ(t.Para(1), "ab   cd");
    EXPECT_EQ(t.ParaCount(), 2);
    EXPECT_EQ(p, 1);
    EXPECT_EQ(c, 6);

    TParaList j;
    j.ParaLengthLimit = 5;
    j.AppendPara("abc", true);
    j.AppendPara("def", true);
    EXPECT_EQ(j.JoinPara(nullptr, 1, 4), ErrJoinLimit);
    EXPECT_EQ(j.ParaCount(), 3);
}

TEST(ParaList, InsertBlockCutsAtEveryLineEnd)
{
    TParaList t;
    t.AppendPara("XY", true);
    int para = 1, pos = 2;
    ASSERT_EQ(t.InsertBlock(nullptr, para, "a\r\nb\nc\rd", pos), 0);
    EXPECT_EQ(t.Para(1), "Xa");
    EXPECT_EQ(t.Para(2), "b");
    EXPECT_EQ(t.Para(3), "c");
    EXPECT_EQ(t.Para(4), "dY");
    EXPECT_EQ(para, 4);
    EXPECT_EQ(pos, 2);
    int p, c;
    ASSERT_TRUE(t.Undo(nullptr, p, c)); // one group
    EXPECT_EQ(t.Para(1), "XY");
    EXPECT_EQ(t.ParaCount(), 2);
}

TEST(ParaList, EveryViewHearsEveryChange)
{
    TParaList t;
    Recorder a, b;
    t.Views = {&a, &b};
    t.InsertText(&a, 1, "abc", 1);
    int ind = 0;
    t.SplitPara(&a, 1, true, ind, 8, 2);
    ASSERT_EQ(b.changes.size(), 2u);
    EXPECT_EQ(b.changes[1].Kind, TChangeKind::Split); // one notice for the whole split
    EXPECT_EQ(a.changes.size(), 2u);
}
