/*
 * Collects small text routines used across the programs. It splits paths and names file kinds,
 * writes and reads hexadecimal text, and names memory spaces. The hex writers all index HexPairs,
 * a table of two characters per byte value, and the hex reader looks digits up in HexDigitValues.
 */
#include "common/Helpers.h"

#include "common/Platform.h"

namespace orlo {

TPathParts SplitPath(std::string_view Path)
{
    TPathParts parts;
    // Either separator counts: "a.b/c" gives Dir "a.b/", Name "c" and Ext "", because the dot is
    // searched for only after the separator.
    size_t sep = Path.find_last_of("\\/");
    size_t nameStart = sep == std::string_view::npos ? 0 : sep + 1;
    parts.Dir = std::string(Path.substr(0, nameStart));
    std::string_view rest = Path.substr(nameStart);
    // The last dot splits the name. "x.tar.gz" gives Name "x.tar" and Ext "gz"; ".profile" gives
    // Name "" and Ext "profile"; "a." gives Ext "".
    size_t dot = rest.find_last_of('.');
    if (dot == std::string_view::npos) {
        parts.Name = std::string(rest);
    } else {
        parts.Name = std::string(rest.substr(0, dot));
        parts.Ext = std::string(rest.substr(dot + 1));
    }
    return parts;
}

uint8_t FileKindOfExt(std::string_view Ext, bool All)
{
    struct Kind {
        const char *ext;
        uint8_t kind;
        bool always;
    };
    // Entries with always set are found even when All is false. The rest are found only with All.
    static constexpr Kind kinds[] = {
        {"PLM", FileKindPLM, true}, {"C", FileKindC, true},     {"ASM", FileKindASM, true},
        {"LST", FileKindLST, false}, {"MAP", FileKindMAP, false}, {"HEX", FileKindHEX, false},
        {"BIN", FileKindBIN, false}, {"INC", FileKindINC, false},
    };
    for (const Kind &k : kinds)
        if ((k.always || All) && SameTextIgnoringCase(Ext, k.ext))
            return k.kind;
    return FileKindOther;
}

std::string SourceExtension(int Language)
{
    switch (Language) {
    case 0:
        return ".PLM";
    case 1:
        return ".C";
    case 2:
        return ".ASM";
    default:
        return {};
    }
}

std::string TrimTrailingBlanks(std::string_view Source)
{
    // A text of blanks only, or an empty one, gives "".
    size_t end = Source.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string() : std::string(Source.substr(0, end + 1));
}

// Value v's digits sit at 2v and 2v + 1, high digit first: ABh puts 'A' at 342 and 'B' at 343.
static constexpr std::array<char, 512> MakeHexPairs()
{
    constexpr char digits[] = "0123456789ABCDEF";
    std::array<char, 512> t{};
    for (int v = 0; v < 256; ++v) {
        t[2 * v] = digits[v >> 4];
        t[2 * v + 1] = digits[v & 15];
    }
    return t;
}
const std::array<char, 512> HexPairs = MakeHexPairs();

std::string HexByte(uint8_t Value) { return std::string(&HexPairs[2 * Value], 2); }

std::string HexWord(uint16_t Value)
{
    std::string s(&HexPairs[2 * (Value >> 8)], 2);
    s.append(&HexPairs[2 * (Value & 0xFF)], 2);
    return s;
}

// The high word comes first: 0001ABCDh gives "0001" then "ABCD".
std::string HexDWord(uint32_t Value) { return HexWord(uint16_t(Value >> 16)) + HexWord(uint16_t(Value)); }

std::string HexDigitsOf(uint64_t Value, int Digits)
{
    std::string s(static_cast<size_t>(Digits), '0');
    // Fills from the right, taking each digit as the second character of pair 0 to 15. Higher
    // digits are dropped: (0x1234, 2) gives "34".
    for (int i = Digits - 1; i >= 0; --i, Value >>= 4)
        s[static_cast<size_t>(i)] = HexPairs[2 * (Value & 15) + 1];
    return s;
}

static constexpr std::array<uint8_t, 'F' - '0' + 1> MakeHexDigitValues()
{
    std::array<uint8_t, 'F' - '0' + 1> t{};
    // Every slot starts as NotAHexDigit, so ':' to '@' between '9' and 'A' stay invalid.
    for (auto &v : t)
        v = NotAHexDigit;
    for (int c = '0'; c <= '9'; ++c)
        t[c - '0'] = uint8_t(c - '0');
    for (int c = 'A'; c <= 'F'; ++c)
        t[c - '0'] = uint8_t(c - 'A' + 10);
    return t;
}
const std::array<uint8_t, 'F' - '0' + 1> HexDigitValues = MakeHexDigitValues();

std::string WordToHexText(uint16_t Value)
{
    std::string s;
    // A first digit of A to F, which means a value of A000h or more, gets a leading "0".
    if (Value >= 0xA000)
        s += '0';
    s.append(&HexPairs[2 * (Value >> 8)], 2);
    s.append(&HexPairs[2 * (Value & 0xFF)], 2);
    s += 'H';
    return s;
}

std::string HexNumberText(uint64_t Value, int Digits)
{
    std::string s = HexDigitsOf(Value, Digits);
    // Digits '0' to '9' sort below 'A', so this tests whether the first digit is a letter.
    if (s[0] >= 'A')
        s.insert(s.begin(), '0');
    s += 'H';
    return s;
}

// The value of one upper-case hexadecimal digit, or NotAHexDigit.
static uint8_t DigitValue(char c)
{
    // The range check keeps the index within the table; lower-case letters fall outside it and are
    // refused.
    if (c < '0' || c > 'F')
        return NotAHexDigit;
    return HexDigitValues[static_cast<size_t>(c - '0')];
}

// Parses the digits; false on a bad character or an empty text. overflow is
// set when the value needs more than 32 bits (value keeps the low 32 bits).
static bool ParseHexText(std::string_view text, uint32_t &value, bool &overflow)
{
    // Only one trailing 'H' is taken off, so "H" alone leaves an empty text and is refused.
    if (!text.empty() && text.back() == 'H')
        text.remove_suffix(1);
    value = 0;
    overflow = false;
    if (text.empty())
        return false;
    for (char c : text) {
        uint8_t d = DigitValue(c);
        if (d == NotAHexDigit)
            return false;
        // A set top nibble would be shifted out. For "123456789", the ninth digit meets 12345678h,
        // so overflow is set and the value becomes 23456789h.
        if (value >> 28)
            overflow = true;
        value = (value << 4) | d;
    }
    return true;
}

uint32_t HexTextToValue(std::string_view Text)
{
    uint32_t value;
    bool overflow;
    return ParseHexText(Text, value, overflow) ? value : 0;
}

std::optional<uint32_t> HexTextToValueChecked(std::string_view Text)
{
    uint32_t value;
    bool overflow;
    if (!ParseHexText(Text, value, overflow) || overflow)
        return std::nullopt;
    return value;
}

std::string MemorySpaceName(int Space)
{
    switch (Space) {
    case 0:
    case 6:
        return "----";
    case 1:
        return "DATA";
    case 2:
        return "CODE";
    case 3:
        return "XDATA";
    case 4:
        return "PDATA";
    case 5:
        return "BIT";
    default:
        return "UNKNOW";
    }
}

std::string MicrosecondsText(std::string Number)
{
    // "1234567.890" (11 characters) gets a comma at 4, giving "1234,567.890", then one at 1,
    // giving "1,234,567.890". "567.890" gets none.
    if (Number.size() >= 8)
        Number.insert(Number.size() - 7, ",");
    if (Number.size() >= 12)
        Number.insert(Number.size() - 11, ",");
    return Number + "us";
}

std::string UpperCaseAscii(std::string_view Text)
{
    std::string out(Text);
    // Bytes outside a to z, including every byte of 80h or more, pass unchanged.
    for (char &c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

} // namespace orlo
