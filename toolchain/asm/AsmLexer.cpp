// Tokens and expressions of the built-in assembler.
#include "common/Helpers.h"
#include "common/MessageNumbers.h"
#include "mcs51/Sfr.h"
#include "toolchain/asm/AsmImpl.h"
#include "toolchain/hex/IntelHex.h"

#include <cstring>

namespace orlo {

namespace {

// Converts ASCII lowercase to upper case only.
inline uint8_t Upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }
// Masking keeps the index inside the 128-entry table; the single-character path tests c < 0x80
// separately.
inline uint8_t ClassOf(uint8_t c) { return AsmCharClass[c & 0x7F]; }
// The scans below stop only at a line end or this byte, so every file's data must end with it.
constexpr uint8_t EndMark = 26;

} // namespace

// Trailing spaces and NULs are padding, not part of the name.
std::string AsmNameText(const TAsmName &name)
{
    size_t n = name.size();
    while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == 0))
        --n;
    return std::string(name.data(), n);
}

// Names are space-padded to the array size; longer text is cut.
TAsmName AsmNameOf(std::string_view text)
{
    TAsmName n;
    n.fill(' ');
    std::memcpy(n.data(), text.data(), std::min(text.size(), n.size()));
    return n;
}

// Reads the next token from the innermost open file into Tok, advancing that file's position. The
// loop runs again only when an included file ends.
void TAssembler::Impl::AsmNextToken()
{
    for (;;) {
        TAsmFileState &f = Files.back();
        const uint8_t *d = f.Data.data();
        size_t p = f.Pos;
        while (d[p] == ' ' || d[p] == '\t')
            ++p;
        Tok.Line = f.Line;
        // Start is the token's offset in the file data; Value uses it to copy an expression's
        // source text.
        Tok.Start = p;
        Tok.Text.clear();
        uint8_t c = Upper(d[p]);
        uint8_t cls = ClassOf(c);

        // A comment runs to the line end. c becomes the raw byte there, so the line-end case below
        // handles it.
        if (c == ';') {
            while (d[p] != '\r' && d[p] != '\n' && d[p] != EndMark)
                ++p;
            c = d[p];
        }
        if (c == '\r' || c == '\n' || (c == EndMark && p > f.LineStart)) {
            // A line ends at CR, LF or CR LF; a last line without an ending
            // ends at the end of the file.
            if (c == '\r') {
                ++p;
                if (d[p] == '\n')
                    ++p;
            } else if (c == '\n') {
                ++p;
            }
            // LineStart marks the new line, so a file end right after a line end is not taken for
            // another line. Example: "NOP" followed by the end mark yields TkEol first, then TkEnd
            // on the next call.
            f.Pos = f.LineStart = p;
            ++f.Line;
            Tok.Kind = TkEol;
            return;
        }
        if (c == EndMark) {
            // f.Pos stays on the end mark, so later calls keep returning TkEnd.
            f.Pos = p;
            if (Files.size() > 1) {
                CloseAsmSource();
                continue; // reading goes on in the including file
            }
            EndOfMain = true;
            Tok.Kind = TkEnd;
            // Line was already advanced past the last line, so the end is reported on the last
            // line.
            Tok.Line = f.Line > 1 ? f.Line - 1 : 1;
            return;
        }
        // Words are upper-cased. Only the first 32 characters are kept, but the whole word is
        // consumed.
        if (cls & AsmIdStart) {
            Tok.Name.fill(' ');
            int len = 0;
            while (ClassOf(Upper(d[p])) & (AsmIdStart | AsmIdCont)) {
                if (len < 32)
                    Tok.Name[len++] = static_cast<char>(Upper(d[p]));
                ++p;
            }
            f.Pos = p;
            Tok.Text.assign(Tok.Name.data(), len);
            if (const TAsmKeyword *k = FindAsmKeyword(Tok.Name.data(), len)) {
                Tok.Kind = TkKeyword;
                Tok.Class = k->Class;
                Tok.Value = k->Value;
                return;
            }
            LookupAsmWord();
            return;
        }
        if (cls & AsmDigit) {
            // Every digit counts and the last character gives the base; the
            // token text shown in messages keeps the first 254.
            std::string t;
            // Digits and A-F are collected, so a trailing B or D is read as part of the number and
            // only later taken as a suffix. H and O are not hex digits, so they are added here.
            while (ClassOf(Upper(d[p])) & AsmHex) {
                t.push_back(static_cast<char>(Upper(d[p])));
                ++p;
            }
            uint8_t u = Upper(d[p]);
            if (u == 'H' || u == 'O') {
                t.push_back(static_cast<char>(u));
                ++p;
            }
            f.Pos = p;
            Tok.Text.assign(t, 0, 254);
            if (ClassOf(Upper(d[p])) & AsmIdCont) {
                // The message names the whole word ("0XFF"), not the digits read so far.
                while (ClassOf(Upper(d[p])) & AsmIdCont) {
                    if (Tok.Text.size() < 254)
                        Tok.Text.push_back(static_cast<char>(d[p]));
                    ++p;
                }
                f.Pos = p;
                AsmError(MsgBadConstant);
            }
            unsigned base = 10;
            size_t n = t.size();
            // The last character chooses the base. Examples: 0FFH is 255, 101B is 5 and 17O is 15.
            // 0AB fails, because the B makes it binary and A is not a binary digit.
            switch (t.back()) {
            case 'H': base = 16; --n; break;
            case 'B': base = 2; --n; break;
            case 'O': base = 8; --n; break;
            case 'D': base = 10; --n; break;
            default: break;
            }
            if (n == 0)
                AsmError(MsgBadConstant);
            uint16_t v = 0;
            for (size_t i = 0; i < n; ++i) {
                char ch = t[i];
                unsigned digit = (ch >= '0' && ch <= '9') ? unsigned(ch - '0') : unsigned(ch - 'A' + 10);
                if (digit >= base)
                    AsmError(MsgBadConstant);
                // Overflow wraps modulo 65536, so 70000 reads as 4464.
                v = static_cast<uint16_t>(v * base + digit);
            }
            Tok.Kind = TkNumber;
            Tok.Value = v;
            Tok.Segment = AsmSegValue;
            Tok.Type = AsmSymEqu;
            return;
        }
        // Strings take either quote and have no escapes. They must close on the same line and hold
        // 1 to 255 characters.
        if (c == '\'' || c == '"') {
            uint8_t quote = d[p++];
            std::string &t = Tok.Text;
            while (d[p] != quote) {
                if (d[p] == '\r' || d[p] == '\n' || d[p] == EndMark) {
                    f.Pos = p;
                    AsmError(MsgBadString);
                }
                if (t.size() == 255) {
                    f.Pos = p;
                    AsmError(MsgStringTooLong);
                }
                t.push_back(static_cast<char>(d[p++]));
            }
            ++p;
            f.Pos = p;
            if (t.empty())
                AsmError(MsgNullString);
            Tok.Kind = TkString;
            uint8_t a = static_cast<uint8_t>(t[0]);
            // The value is the first character alone, or the first two as a 16-bit number, so 'AB'
            // gives 4142h. Characters after the second do not affect the value.
            Tok.Value = t.size() == 1 ? a : static_cast<uint16_t>(a * 256 + static_cast<uint8_t>(t[1]));
            return;
        }
        // '$' gives PrevPC, the start address of the current instruction or data line, or the
        // address last set by ORG or USES.
        if (c == '$') {
            f.Pos = p + 1;
            Tok.Kind = TkNumber;
            Tok.Value = A.PrevPC;
            Tok.Segment = AsmSegValue;
            Tok.Type = AsmSymEqu;
            Tok.Text = "$";
            return;
        }
        f.Pos = p + 1;
        Tok.Text.assign(1, static_cast<char>(d[p]));
        // Only characters marked AsmSingle become TkChar tokens. Their Value is the character
        // code, which the expression readers use to index AsmCharClass.
        if (c < 0x80 && (cls & AsmSingle)) {
            Tok.Kind = TkChar;
            Tok.Value = c;
            return;
        }
        // Name the character, visible or not: its byte(s) in hex.
        std::string which;
        if (c > 0x20 && c < 0x7F)
            which = "'" + std::string(1, static_cast<char>(c)) + "' ";
        // A byte-order mark is named as a whole so the message identifies it.
        if (c == 0xEF && d[p + 1] == 0xBB && d[p + 2] == 0xBF)
            which = "EFh BBh BFh (a UTF-8 byte-order mark)";
        else
            which += HexByte(c) + "h";
        AsmError(MsgInvalidCharacterInString, which);
    }
}

// Leaves Tok on the current line's end, discarding whatever is left. Does nothing when Tok is
// already a line end or the file end.
void TAssembler::Impl::SkipRestOfLine()
{
    if (Tok.Kind == TkEol || Tok.Kind == TkEnd)
        return;
    TAsmFileState &f = Files.back();
    const uint8_t *d = f.Data.data();
    size_t p = f.Pos;
    while (d[p] != '\r' && d[p] != '\n' && d[p] != EndMark)
        ++p;
    f.Pos = p;
    AsmNextToken(); // the line's end
}

// Lowest precedence: an optional sign on the first term, then +, - and | from left to right, all
// in 16-bit arithmetic. Example: -2+5 negates 2 to FFFEh, then adds 5 to give 3.
uint16_t TAssembler::Impl::AsmExpression()
{
    bool negate = false;
    if (IsChar('+') || IsChar('-')) {
        negate = IsChar('-');
        AsmNextToken();
    }
    uint16_t v = Term();
    if (negate)
        v = static_cast<uint16_t>(-v);
    while (Tok.Kind == TkChar && (AsmCharClass[Tok.Value] & AsmAddOp)) {
        char op = static_cast<char>(Tok.Value);
        AsmNextToken();
        uint16_t r = Term();
        switch (op) {
        case '+': v = static_cast<uint16_t>(v + r); break;
        case '-': v = static_cast<uint16_t>(v - r); break;
        case '|': v = static_cast<uint16_t>(v | r); break;
        default: InternalError("unknown operator");
        }
    }
    return v;
}

// Binds tighter than AsmExpression. *, /, %, &, ^, the shifts '<' and '>', and the bit operator
// '.' all share one level and apply left to right, so 1+2*3 is 7.
uint16_t TAssembler::Impl::Term()
{
    uint16_t v = Factor();
    while (Tok.Kind == TkChar && (AsmCharClass[Tok.Value] & AsmMulOp)) {
        char op = static_cast<char>(Tok.Value);
        AsmNextToken();
        uint16_t r = Factor();
        switch (op) {
        case '*': v = static_cast<uint16_t>(v * r); break;
        case '/':
            if (r == 0)
                AsmError(MsgDivideByZero);
            v = static_cast<uint16_t>(v / r);
            break;
        case '%':
            if (r == 0)
                AsmError(MsgDivideByZero);
            v = static_cast<uint16_t>(v % r);
            break;
        case '&': v = static_cast<uint16_t>(v & r); break;
        case '^': v = static_cast<uint16_t>(v ^ r); break;
        // Shift counts use only their low four bits, so 1 < 17 gives 2.
        case '<': v = static_cast<uint16_t>(v << (r & 15)); break;
        case '>': v = static_cast<uint16_t>(v >> (r & 15)); break;
        // BitAddress combines the left value with the bit number on the right; a bad bit address
        // is reported when it returns nothing.
        case '.':
            if (const auto bit = BitAddress(v, r))
                v = *bit;
            else
                AsmError(MsgBadBitAddress);
            break;
        default: InternalError("unknown operator");
        }
    }
    return v;
}

uint16_t TAssembler::Impl::Factor()
{
    // Parentheses, "!", HIGH, LOW and MASK nest through here; a source that
    // nests deeper than any listing line could show is refused before the
    // stack runs out.
    struct Nesting {
        int &depth;
        explicit Nesting(int &d) : depth(d) { ++depth; }
        ~Nesting() { --depth; }
    } nesting(FactorDepth);
    // The guard's destructor lowers the depth again when this call returns.
    if (FactorDepth > MaxFactorDepth)
        AsmError(MsgBadOperand);
    switch (Tok.Kind) {
    case TkNumber:
    case TkString: {
        uint16_t v = Tok.Value;
        AsmNextToken();
        return v;
    }
    // An undefined identifier cannot be used inside an expression; only Value accepts one, as a
    // lone forward reference.
    case TkUndefined: AsmError(MsgUnknownIdentifier);
    case TkChar:
        if (IsChar('(')) {
            AsmNextToken();
            uint16_t v = AsmExpression();
            if (!IsChar(')'))
                AsmError(MsgCloseParenExpected);
            AsmNextToken();
            return v;
        }
        if (IsChar('!')) {
            AsmNextToken();
            // '!' is the bitwise complement of the next factor, so !0 is FFFFh.
            return static_cast<uint16_t>(~Factor());
        }
        break;
    case TkKeyword:
        if (Tok.Class == KwHigh || Tok.Class == KwLow || Tok.Class == KwMask) {
            uint8_t cls = Tok.Class;
            AsmNextToken();
            if (!IsChar('('))
                AsmError(MsgOpenParenExpected);
            AsmNextToken();
            uint16_t v = AsmExpression();
            if (!IsChar(')'))
                AsmError(MsgCloseParenExpected);
            AsmNextToken();
            // HIGH takes bits 8-15 and LOW bits 0-7. MASK sets one bit chosen by the low three
            // bits of its argument. HIGH(1234H) is 12h and MASK(10) is 4.
            if (cls == KwHigh)
                return static_cast<uint16_t>(v >> 8);
            if (cls == KwLow)
                return static_cast<uint16_t>(v & 0xFF);
            return static_cast<uint16_t>(1u << (v & 7));
        }
        break;
    default: break;
    }
    AsmError(MsgBadOperand);
}

// Reads an operand value. A lone undefined symbol is marked Forward with its name, for a fix-up;
// anything else is an expression evaluated now.
TAsmValue TAssembler::Impl::Value()
{
    TAsmValue v;
    v.Text = Tok.Text;
    if (Tok.Kind == TkUndefined) {
        // A single symbol not defined yet: a forward reference, patched
        // through a fix-up when the symbol is defined.
        v.Forward = true;
        v.Name = Tok.Name;
        std::string name = Tok.Text;
        AsmNextToken();
        // An undefined symbol followed by an operator is reported as unknown; forward references
        // must stand alone.
        if (Tok.Kind == TkChar && (AsmCharClass[Tok.Value] & (AsmAddOp | AsmMulOp)))
            AsmError(MsgUnknownIdentifier, name);
        return v;
    }
    // The expression's own text, up to the token after it, for messages.
    const size_t begin = Tok.Start;
    // The file is remembered so the text is copied only when the expression began and ended in the
    // same source.
    const TAsmFileState *file = Files.empty() ? nullptr : &Files.back();
    v.Value = AsmExpression();
    // Tok.Start of the token after the expression marks its end, so a comment or line end stops
    // the text there. Trailing blanks are dropped.
    if (file && !Files.empty() && file == &Files.back() && Tok.Start > begin) {
        std::string text(reinterpret_cast<const char *>(file->Data.data()) + begin, Tok.Start - begin);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.pop_back();
        if (!text.empty())
            v.Text = text.substr(0, 254);
    }
    return v;
}

} // namespace orlo
