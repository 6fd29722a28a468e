#pragma once
// Small shared routines: path splitting and file kinds, hexadecimal text and
// the names of memory spaces.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orlo {

// ---- Paths and files -------------------------------------------------------

// The parts of a path: Dir up to and including the last separator ("\" or
// "/"; empty when there is none), Name between it and the extension's ".",
// Ext after that "." (without it; empty when there is none). A "." inside a
// folder name does not start an extension.
//
// The parts keep the case they were given, so that Dir + Name + "." + Ext
// still opens the file on a case-sensitive file system. Callers that compare
// names do so ignoring case (SameTextIgnoringCase, FileKindOfExt). The parts
// are never cut: a caller that stores one in a fixed slot decides what to do
// with a part that does not fit.
struct TPathParts {
    std::string Dir;
    std::string Name;
    std::string Ext;
};
TPathParts SplitPath(std::string_view Path);

// The text with a-z turned into A-Z and every other byte left as it is (so
// UTF-8 and GBK text passes unchanged, whatever the user's locale).
std::string UpperCaseAscii(std::string_view Text);

// File kinds by extension (without the dot).
enum TFileKind : uint8_t {
    FileKindPLM = 0,
    FileKindC = 1,
    FileKindASM = 2,
    FileKindLST = 3,
    FileKindMAP = 4,
    FileKindHEX = 5,
    FileKindBIN = 6,
    FileKindINC = 7,
    FileKindOther = 8,
};
// "PLM" 0, "C" 1, "ASM" 2; with All also "LST" 3, "MAP" 4, "HEX" 5, "BIN" 6,
// "INC" 7; anything else 8. The extension is compared ignoring ASCII case.
uint8_t FileKindOfExt(std::string_view Ext, bool All);

// The source file extension of a language: 0 ".PLM", 1 ".C", 2 ".ASM",
// anything else "".
std::string SourceExtension(int Language);

// Source without its trailing blanks (only " ", not tabs).
std::string TrimTrailingBlanks(std::string_view Source);

// ---- Hexadecimal text ------------------------------------------------------

// The two upper-case hexadecimal digits of every byte value 00h-FFh, in order.
extern const std::array<char, 512> HexPairs;
// Upper-case hexadecimal digits without prefix or suffix.
std::string HexByte(uint8_t Value);   // "0F"
std::string HexWord(uint16_t Value);  // "00AB"
std::string HexDWord(uint32_t Value); // "0001ABCD"
// The low Digits digits (1-16) of Value, zero-filled: (0xAB, 3) gives "0AB".
std::string HexDigitsOf(uint64_t Value, int Digits);
// The value 0-15 of the characters "0"-"9" and "A"-"F", indexed by the
// character code minus that of "0"; the characters between "9" and "A" hold
// NotAHexDigit.
constexpr uint8_t NotAHexDigit = 0xFF;
extern const std::array<uint8_t, 'F' - '0' + 1> HexDigitValues;

// Four upper-case digits, high byte first, a leading "0" when Value is A000h
// or more, then "H": "1234H", "0A000H".
std::string WordToHexText(uint16_t Value);
// A number as the assembler writes it: the low Digits digits (1-16) of
// Value, a leading "0" when the first is a letter, then "H": (0x9F, 2)
// gives "9FH", (0xA0, 2) "0A0H", (0xA0, 4) "00A0H".
std::string HexNumberText(uint64_t Value, int Digits);

// A time in microseconds written with three decimals ("1234567.890") as the
// debug windows show it: its thousands and millions marked by commas, then
// "us" ("1,234,567.890us").
std::string MicrosecondsText(std::string Number);

// Hexadecimal text with an optional trailing upper-case "H": digits "0"-"9"
// and "A"-"F" in upper case only. The plain form gives 0 for any bad text
// (and for ""), and keeps the low 32 bits of a longer number.
uint32_t HexTextToValue(std::string_view Text);
// The checked form: nullopt for bad or empty text and for a value beyond
// 32 bits, so that "0" and a typing error can be told apart.
std::optional<uint32_t> HexTextToValueChecked(std::string_view Text);

// ---- Memory spaces ---------------------------------------------------------

// Two numberings of memory spaces are in use and must not be mixed.
//
// The memory views' numbering, named by MemorySpaceName (0 and 6 name no
// space).
enum class TViewSpace : int {
    None = 0,
    Data = 1,
    Code = 2,
    XData = 3,
    PData = 4,
    Bit = 5,
};
// The debug information's numbering (symbols, watch items, the evaluator).
enum class TDebugSpace : uint8_t {
    Code = 0,
    XData = 1,
    Data = 2,
    IData = 3,
    Bit = 4,
    Number = 5,
};

// The name of a memory view's space: 0 and 6 "----", 1 "DATA", 2 "CODE",
// 3 "XDATA", 4 "PDATA", 5 "BIT", anything else "UNKNOW".
std::string MemorySpaceName(int Space);
inline std::string MemorySpaceName(TViewSpace Space) { return MemorySpaceName(static_cast<int>(Space)); }

} // namespace orlo
