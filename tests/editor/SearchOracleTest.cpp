// Find against the C++ standard library: for random byte texts and patterns,
// the editor's matches (forwards and backwards, case on and off, whole words,
// inside a selection) equal those of std::search with the standard
// Boyer-Moore-Horspool searcher after the editor's word and range rules.
#include "EditorTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

using namespace orlo;

namespace {

// A match holds a 1-based paragraph and column, in the same form that Selected reads from the
// editor.
struct Match {
    int para, pos, end; // end exclusive
    bool operator==(const Match &) const = default;
};

// Only a to z are folded. Other bytes, such as 0xE9 from the alphabet, are left as they are.
std::string Upper(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
    return s;
}

// Every match of the standard searcher, with the whole-word rule applied.
std::vector<Match> Reference(const std::vector<std::string> &paras, const std::string &pat, bool matchCase,
                             bool wholeWord)
{
    std::vector<Match> out;
    // With case off, the pattern and each paragraph are upper-cased, and then compared exactly.
    const std::string p = matchCase ? pat : Upper(pat);
    const std::boyer_moore_horspool_searcher searcher(p.begin(), p.end());
    for (size_t i = 0; i < paras.size(); ++i) {
        const std::string hay = matchCase ? paras[i] : Upper(paras[i]);
        auto it = hay.begin();
        while (true) {
            auto found = std::search(it, hay.end(), searcher);
            if (found == hay.end())
                break;
            const int at = int(found - hay.begin());
            const int end = at + int(p.size());
            bool ok = true;
            // A whole-word match needs a delimiter or the paragraph's edge on both sides.
            if (wholeWord) {
                if (at > 0 && !IsWordDelimiter(static_cast<unsigned char>(hay[size_t(at - 1)])))
                    ok = false;
                if (end < int(hay.size()) && !IsWordDelimiter(static_cast<unsigned char>(hay[size_t(end)])))
                    ok = false;
            }
            if (ok)
                out.push_back({int(i) + 1, at + 1, end + 1});
            // The search resumes one byte after the match, so overlapping matches are all listed:
            // "aa" in "aaa" gives columns 1 and 2.
            it = found + 1;
        }
    }
    return out;
}

// Positions are ordered by paragraph first, then by column.
bool Less(int p1, int c1, int p2, int c2) { return p1 < p2 || (p1 == p2 && c1 < c2); }

Match Selected(const TEditorCore &e)
{
    int l1, c1, l2, c2;
    e.GetSelection(l1, c1, l2, c2);
    // The end paragraph is dropped, because a reference match never spans paragraphs.
    return {l1, c1, c2};
}

} // namespace

TEST(SearchOracle, RandomTextsMatchTheStandardSearcher)
{
    // A fixed seed makes every run test the same rounds.
    std::mt19937 rng(20261213);
    // The alphabet mixes letter cases, blanks and punctuation for word edges, a byte above 0x7F
    // and an underscore.
    const std::string alphabet = "aAbB ,.x\xE9_";
    int compared = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<std::string> paras(size_t(1 + rng() % 4));
        for (auto &p : paras) {
            p.resize(rng() % 40);
            for (char &c : p)
                c = alphabet[rng() % alphabet.size()];
        }
        std::string pat(size_t(1 + rng() % 3), ' ');
        for (char &c : pat)
            c = alphabet[rng() % alphabet.size()];
        const bool matchCase = rng() % 2;
        const bool wholeWord = rng() % 3 == 0;
        const auto all = Reference(paras, pat, matchCase, wholeWord);

        TEditorCore e;
        // Single-byte encoding with no trimming keeps the editor's paragraphs byte for byte equal
        // to those the reference searched.
        e.Encoding = TTextEncoding::SingleByte;
        e.TrimWhiteSpace = false;
        e.Clear();
        for (const auto &p : paras)
            e.AppendPara(p);
        const int lastPara = int(paras.size()) + 1;
        const uint8_t base = uint8_t((matchCase ? soMatchCase : 0) | (wholeWord ? soWholeWord : 0));
        const int caretPara = 1 + int(rng() % paras.size());
        const int caretPos = 1 + int(rng() % (paras[size_t(caretPara - 1)].size() + 1));

        // Forwards from the caret, again and again.
        std::vector<Match> expected, got;
        int cp = caretPara, cc = caretPos;
        // A match is expected when it starts at or after the caret, and the caret then moves to
        // its end. Overlaps are therefore skipped: searching "aa" in "aaa" from column 1 yields
        // only columns 1 to 3.
        for (const Match &m : all)
            if (!Less(m.para, m.pos, cp, cc)) {
                expected.push_back(m);
                cp = m.para, cc = m.end;
            }
        e.GotoLineCol(caretPara, caretPos);
        while (e.SearchText(pat, base))
            got.push_back(Selected(e));
        EXPECT_EQ(got, expected) << "forward round " << round;

        // Backwards from the caret.
        expected.clear();
        got.clear();
        cp = caretPara, cc = caretPos;
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (!Less(cp, cc, it->para, it->end) && Less(it->para, it->pos, cp, cc)) {
                expected.push_back(*it);
                cp = it->para, cc = it->pos;
            }
        e.GotoLineCol(caretPara, caretPos);
        while (e.SearchText(pat, uint8_t(base | soBackward)))
            got.push_back(Selected(e));
        EXPECT_EQ(got, expected) << "backward round " << round;

        // Only inside a selection: the first match from its start, the last from its end.
        const int sp2 = 1 + int(rng() % paras.size());
        const int sc2 = 1 + int(rng() % (paras[size_t(sp2 - 1)].size() + 1));
        int sp1 = caretPara, sc1 = caretPos;
        int ep = sp2, ec = sc2;
        // The two ends are ordered so that sp1/sc1 comes first. An empty selection is left
        // untested.
        if (Less(ep, ec, sp1, sc1))
            std::swap(sp1, ep), std::swap(sc1, ec);
        if (sp1 != ep || sc1 != ec) {
            std::vector<Match> inside;
            for (const Match &m : all)
                if (!Less(m.para, m.pos, sp1, sc1) && !Less(ep, ec, m.para, m.end))
                    inside.push_back(m);
            for (bool backward : {false, true}) {
                e.SetSelection(sp1, sc1, ep, ec, true);
                const bool found = e.SearchText(pat, uint8_t(base | soSelectedOnly | (backward ? soBackward : 0)));
                EXPECT_EQ(found, !inside.empty()) << "selection round " << round;
                if (found && !inside.empty()) {
                    EXPECT_EQ(Selected(e), backward ? inside.back() : inside.front()) << "selection round " << round;
                }
            }
        }
        (void)lastPara;
        compared += int(all.size());
    }
    // More than 200 matches over the 400 rounds shows the comparisons were not all of empty lists.
    EXPECT_GT(compared, 200); // the alphabet gives many matches
}

TEST(SearchOracle, ReplaceRules)
{
    TEditorCore e;
    orlo::test::Fill(e, {"aaa"});
    e.GotoLineCol(1, 1);
    // Inserted text is not searched again: "aaa" gets three replacements and becomes "aaaaaa".
    EXPECT_EQ(e.ReplaceText("a", "aa", soReplaceAll), 3);
    EXPECT_EQ(e.Text().Para(1), "aaaaaa");
    orlo::test::Fill(e, {"mov movx mov"});
    e.GotoLineCol(1, 1);
    // Without soMatchCase, "MOV" matches "mov", but the whole-word rule leaves "movx" alone.
    EXPECT_EQ(e.ReplaceText("MOV", "x", soReplaceAll | soWholeWord), 2);
    EXPECT_EQ(e.Text().Para(1), "x movx x");
    // Backwards for a text that is only after the caret.
    orlo::test::Fill(e, {"abc", "find"});
    e.GotoLineCol(1, 2);
    EXPECT_EQ(e.ReplaceText("find", "", soBackward), -1);
    int col;
    EXPECT_EQ(e.GetCaret(col), 1);
    EXPECT_EQ(col, 2);
    // Replace once: the selected match is replaced, the next one selected.
    orlo::test::Fill(e, {"one two one"});
    e.GotoLineCol(1, 1);
    // The first call only selects the first match and returns 0. The second call replaces that
    // match and selects the next one.
    EXPECT_EQ(e.ReplaceText("one", "1", soReplace), 0);
    EXPECT_EQ(e.ReplaceText("one", "1", soReplace), 1);
    EXPECT_EQ(e.Text().Para(1), "1 two one");
    EXPECT_EQ(e.SelectedText(), "one");
    // The replacements of a replace-all are undone together.
    e.Undo();
    e.Undo();
    EXPECT_EQ(e.Text().Para(1), "one two one");
}
