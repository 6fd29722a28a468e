#pragma once
// Syntax classes of the characters of a source line: the keyword lists of
// PL/M, C and 8051 assembler and the two-pass line classifier.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orlo {

// A keyword list: FFh, then each keyword in lower case followed by FFh, then NUL.
extern const std::string_view KeywordListPLM51;
extern const std::string_view KeywordListC51;
extern const std::string_view KeywordListA51;
extern const std::string_view KeywordListNone;

// Comment rules of SyntaxKind: 0 PL/M, 1 C, 2 assembler.
enum TSyntaxKind : uint8_t { SyntaxPLM = 0, SyntaxC = 1, SyntaxAsm = 2 };

// Whether word, lower-cased (A-Z only), occurs in the list.
bool IsKeyword(std::string_view keywords, std::string_view word);

// Expands TABs to the next multiple of tabWidth (tabWidth 0 or 1: one blank).
std::string ExpandTabs(std::string_view line, int tabWidth);

// The classifier of the painted rows. Classes are those of TSyntaxClass
// (common/EditorColours.h), one byte per display column of the TAB-expanded
// line; at most MaxClassifiedColumns columns are classified.
constexpr int MaxClassifiedColumns = 2047;

class TLineClassifier {
public:
    // Classifies one TAB-expanded line; inBlockComment carries over lines.
    static std::vector<uint8_t> ClassifyLine(std::string_view expanded, TSyntaxKind kind,
                                             std::string_view keywords, bool &inBlockComment);
    // Only the comment rules: whether the line leaves a block comment open.
    static bool BlockCommentAfter(std::string_view expanded, TSyntaxKind kind, bool inBlockComment);
};

} // namespace orlo
