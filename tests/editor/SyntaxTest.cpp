// The line classifier and the keyword lists.
#include "EditorTestUtil.h"
#include "common/EditorColours.h"

#include <gtest/gtest.h>

using namespace orlo;

namespace {

// One letter per class: c comment, . separator, i identifier, r reserved,
// d #word, n number, s string, o operator.
std::string Classes(std::string_view line, TSyntaxKind kind, std::string_view keywords, bool &inBlock)
{
    // ClassifyLine returns one class value per byte of the line, and inBlock carries an open block
    // comment from one call to the next.
    const auto cls = TLineClassifier::ClassifyLine(line, kind, keywords, inBlock);
    std::string out;
    // Each class value indexes the eight-letter string, so 0 prints as 'c' and 5 as 'n'; values
    // are expected to be 0 to 7.
    for (uint8_t c : cls)
        out += "c.irdnso"[c];
    return out;
}

std::string Classes(std::string_view line, TSyntaxKind kind, std::string_view keywords)
{
    // Each call starts outside any block comment, so the line is classified on its own.
    bool inBlock = false;
    return Classes(line, kind, keywords, inBlock);
}

} // namespace

TEST(Syntax, KeywordLists)
{
    EXPECT_EQ(KeywordListA51.front(), '\xFF');
    EXPECT_EQ(KeywordListA51.back(), '\0');
    // Matching ignores letter case ("MOV", "Djnz"), while a prefix such as "mo" is no match.
    EXPECT_TRUE(IsKeyword(KeywordListA51, "MOV"));
    EXPECT_TRUE(IsKeyword(KeywordListA51, "Djnz"));
    EXPECT_FALSE(IsKeyword(KeywordListA51, "mo"));
    EXPECT_TRUE(IsKeyword(KeywordListC51, "sfr16"));
    EXPECT_TRUE(IsKeyword(KeywordListPLM51, "indirectly_callable"));
    EXPECT_FALSE(IsKeyword(KeywordListNone, "mov"));
}

TEST(Syntax, ClassifierTable)
{
    struct Case {
        const char *line;
        TSyntaxKind kind;
        const char *classes;
    };
    const Case cases[] = {
        {"MOV A,#0FFH ;remark", SyntaxAsm, "rrr.r..nnnn.ccccccc"},
        {"#include <reg51.h>", SyntaxC, "dddddddd.oiiiii.io"},
        {"c = 'a' + 1;", SyntaxC, "i.o.sss.o.n."},
        {"x // \"not a string\"", SyntaxC, "i.ccccccccccccccccc"},
        {"s = \"/* no comment\";", SyntaxC, "i.o.sssssssssssssss."},
        {"a; 'b'", SyntaxAsm, "rccccc"},
        {"if x then /* c */ y", SyntaxPLM, "rr.i.rrrr.ccccccc.i"},
        {"1.5e3 _ab9", SyntaxC, "nnnnn.iiii"},
        {"#x", SyntaxAsm, ".i"},
    };
    for (const auto &c : cases) {
        // Any kind other than SyntaxAsm or SyntaxC takes the PL/M list.
        const auto &kw = c.kind == SyntaxAsm ? KeywordListA51 : c.kind == SyntaxC ? KeywordListC51 : KeywordListPLM51;
        EXPECT_EQ(Classes(c.line, c.kind, kw), c.classes) << c.line;
    }
}

TEST(Syntax, BlockCommentsCarryOverLines)
{
    TEditorCore e;
    orlo::test::Fill(e, {"/* open", "int a;", "still */ int b;", "int c;"});
    e.SetLanguage(2);
    auto rows = e.ClassifyLines(2, 3);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], std::vector<uint8_t>(6, 0));
    EXPECT_EQ(rows[1][0], 0);
    EXPECT_EQ(rows[1][9], SyntaxReservedWord);
    EXPECT_EQ(rows[2][0], SyntaxReservedWord);
    // An edit above the window is seen by the next classification.
    e.GotoLineCol(1, 1);
    e.ProcessCommand(ccDelLine);
    rows = e.ClassifyLines(1, 1);
    EXPECT_EQ(rows[0][0], SyntaxReservedWord);
    e.SetLanguage(0);
    EXPECT_FALSE(e.SyntaxOn());
}
