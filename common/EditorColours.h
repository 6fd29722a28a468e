#pragma once
// The editor colour table and its transfer to the syntax highlighter.
#include <array>
#include <cstdint>

namespace orlo {

// A colour as the layout file stores it: 4 bytes, 00BBGGRRh.
using TColour = uint32_t;
constexpr TColour RgbColour(uint8_t r, uint8_t g, uint8_t b) { return TColour(r) | TColour(g) << 8 | TColour(b) << 16; }

// The editor's colour elements, the indexes of TEditorColours.
enum TColourElement : uint8_t {
    ElementWhitespace = 0,
    ElementDefaultText = 1,
    ElementComment = 2,
    ElementReservedWord = 3,
    ElementIdentifier = 4,
    ElementString = 5,
    ElementNumber = 6,
    ElementSeparator = 7,
    ElementOperator = 8,
    ElementDefine = 9,
    ElementMarkedBlock = 10,
    ElementEnabledBreakpoint = 11,
    ElementInvalidBreakpoint = 12,
    ElementErrorLine = 13,
    ElementExecutionPoint = 14,
    ElementCodeCoverage = 15,
};
using TEditorColours = std::array<TColour, 16>;

// The syntax highlighter's eight class colours and its default text colour.
enum TSyntaxClass : uint8_t {
    SyntaxComment = 0,
    SyntaxSeparator = 1,
    SyntaxIdentifier = 2,
    SyntaxReservedWord = 3,
    SyntaxDefine = 4,
    SyntaxNumber = 5,
    SyntaxString = 6,
    SyntaxOperator = 7,
};
struct TSyntaxColours {
    std::array<TColour, 8> Classes{};
    TColour DefaultText = 0;
};

// The Defaults colour scheme, the editor's colours at start-up.
extern const TEditorColours DefaultsColourScheme;

// Copies elements 2, 7, 4, 3, 9, 6, 5, 8 of the editor's colours into the
// syntax classes comment, separator, identifier, reserved word, #define,
// number, string, operator, and element 1 into the default text colour.
void ApplyEditorColours(const TEditorColours &EditorColors, TSyntaxColours &SyntaxColors);

} // namespace orlo
