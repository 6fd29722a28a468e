/*
 * Holds the editor's start-up colour table and copies part of an editor colour table into the
 * syntax highlighter's colours. Only the nine elements the highlighter has a place for are copied;
 * the rest, such as breakpoints and the execution point, stay with the editor.
 */
#include "common/EditorColours.h"

namespace orlo {

namespace {
// Each constant is in the stored 00BBGGRRh form: Teal, RgbColour(0, 128, 128), is 808000h.
constexpr TColour White = RgbColour(255, 255, 255);
constexpr TColour Black = RgbColour(0, 0, 0);
constexpr TColour Gray = RgbColour(128, 128, 128);
constexpr TColour Red = RgbColour(255, 0, 0);
constexpr TColour Maroon = RgbColour(128, 0, 0);
constexpr TColour Green = RgbColour(0, 128, 0);
constexpr TColour Blue = RgbColour(0, 0, 255);
constexpr TColour Navy = RgbColour(0, 0, 128);
constexpr TColour Teal = RgbColour(0, 128, 128);
constexpr TColour Olive = RgbColour(128, 128, 0);
} // namespace

// The array is positional, so the entries must keep the order of TColourElement, 0 to 15.
const TEditorColours DefaultsColourScheme = {
    White,  // whitespace
    Black,  // default text
    Teal,   // comment
    Blue,   // reserved word
    Black,  // identifier
    Gray,   // string
    Red,    // number
    Black,  // separator
    Green,  // operator
    Green,  // #define
    Navy,   // marked block
    Red,    // enabled breakpoint
    Green,  // invalid breakpoint
    Maroon, // error line
    Teal,   // execution point
    Olive,  // code coverage
};

// The mapping goes by meaning, not by index: element 2, comment, goes to class 0, and element 9,
// #define, to class 4. Fields not assigned here keep their previous values.
void ApplyEditorColours(const TEditorColours &EditorColors, TSyntaxColours &SyntaxColors)
{
    SyntaxColors.Classes[SyntaxComment] = EditorColors[ElementComment];
    SyntaxColors.Classes[SyntaxSeparator] = EditorColors[ElementSeparator];
    SyntaxColors.Classes[SyntaxIdentifier] = EditorColors[ElementIdentifier];
    SyntaxColors.Classes[SyntaxReservedWord] = EditorColors[ElementReservedWord];
    SyntaxColors.Classes[SyntaxDefine] = EditorColors[ElementDefine];
    SyntaxColors.Classes[SyntaxNumber] = EditorColors[ElementNumber];
    SyntaxColors.Classes[SyntaxString] = EditorColors[ElementString];
    SyntaxColors.Classes[SyntaxOperator] = EditorColors[ElementOperator];
    SyntaxColors.DefaultText = EditorColors[ElementDefaultText];
}

} // namespace orlo
