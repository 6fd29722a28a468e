/*
 * Implements the shared option-text tokenizer and value readers, and the 8051 driver's parse and
 * write of its settings. TOptParse moves its cursor only through OptNextChar, which also sets End
 * at the NUL or once 1023 characters have been consumed, so every reader stops there.
 * ParseDriverOptions finds the host folders from the path text, then loops NextOption, TakeLetter
 * and a value reader over each item. WriteDriverOptions rebuilds the whole text through
 * TOptionWriter, which keeps only whole tokens.
 */
#include "driver51/OptionText.h"

#include <cstring>

namespace orlo::driver {

namespace {
char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Case-insensitive; -1 marks a non-hex character, and the readers stop or fall back to 0 on it.
int HexValue(char c)
{
    c = Upper(c);
    if (IsDigit(c))
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

TOptParse::TOptParse(const char *text) : Cursor(text)
{
    // Setting End at once for a null or empty text means Here never dereferences a null cursor.
    End = text == nullptr || *text == '\0';
}

void TOptParse::OptNextChar()
{
    if (End)
        return;
    ++Cursor;
    ++Count;
    // Count caps the walk at OptionTextLimit characters even when the host's text has no
    // terminator inside that range.
    if (*Cursor == '\0' || Count >= OptionTextLimit)
        End = true;
}

bool TOptParse::NextOption()
{
    // For " -WP3" this skips the blank, consumes '-' and any blanks after it, and leaves the
    // cursor on 'W'.
    while (!End && Here() != '-')
        OptNextChar();
    if (End)
        return false;
    OptNextChar();
    while (!End && Here() == ' ')
        OptNextChar();
    return !End;
}

char TOptParse::TakeLetter()
{
    char c = Upper(Here());
    OptNextChar();
    return c;
}

uint32_t TOptParse::OptReadNumber()
{
    // For "12 " the result is 12 and the blank is left unconsumed; for "x5" the 'x' is consumed
    // and the result is 0.
    char c = Upper(Here());
    OptNextChar();
    if (!IsDigit(c))
        return 0;
    uint32_t v = uint32_t(c - '0');
    while (!End && IsDigit(Here())) {
        v = v * 10 + uint32_t(Here() - '0');
        OptNextChar();
    }
    return v;
}

uint32_t TOptParse::OptReadHex()
{
    uint32_t v = 0;
    // For "1aG" the result is 0x1A = 26, with the cursor left on 'G'.
    while (!End && HexValue(Here()) >= 0) {
        v = v * 16 + uint32_t(HexValue(Here()));
        OptNextChar();
    }
    return v;
}

std::string TOptParse::OptReadQuoted(size_t maxLength)
{
    std::string s;
    while (!End && Here() != '"')
        OptNextChar();
    if (End)
        return s;
    OptNextChar();
    while (!End && Here() != '"') {
        // Characters past maxLength are still consumed, so the closing quote is found and the text
        // is cut rather than the item split.
        if (s.size() < maxLength)
            s += Here();
        OptNextChar();
    }
    // Consumes the closing quote; at the end of the text this does nothing.
    OptNextChar();
    return s;
}

int TOptParse::OptReadIndex1()
{
    int v = HexValue(Here());
    OptNextChar();
    return v < 0 ? 0 : v;
}

int TOptParse::OptReadIndex2()
{
    int hi = HexValue(Here());
    OptNextChar();
    int lo = HexValue(Here());
    OptNextChar();
    // "0A" gives 10; "G1" gives 0, with both characters consumed either way.
    return hi < 0 || lo < 0 ? 0 : hi * 16 + lo;
}

bool OptReadChainIndex(TOptParse &parse, int &index)
{
    index = parse.OptReadIndex2();
    return index < ChainEntries;
}

std::string CutLastPathComponent(const std::string &path)
{
    size_t at = path.find_last_of("\\/");
    // "a/b/c" gives "a/b"; a path without any separator gives an empty text.
    return at == std::string::npos ? std::string() : path.substr(0, at);
}

TOptionWriter::TOptionWriter(char *buffer) : buffer_(buffer)
{
    // Clears all 1024 bytes, so the text stays terminated as tokens are copied in without their
    // own terminator.
    std::memset(buffer_, 0, OptionTextLimit + 1);
}

bool TOptionWriter::AppendOptionText(const std::string &token)
{
    // With 1020 bytes written, " -O7" (4 bytes) would reach 1024 and is counted as dropped while
    // later, shorter tokens may still fit.
    if (length_ + int(token.size()) > OptionTextLimit) {
        ++dropped_;
        return false;
    }
    std::memcpy(buffer_ + length_, token.data(), token.size());
    length_ += int(token.size());
    return true;
}

std::string IntToShortStr(int64_t v) { return std::to_string(v); }

void ParseDriverOptions(TDriverOptions &o, const char *pathText, const char *optionText)
{
    o.O = 0;
    o.F = 512;
    o.HostFolder.clear();
    std::string path;
    // At most 255 characters of the path text are used.
    for (const char *p = pathText; p && *p && path.size() < 255; ++p)
        path += *p;
    // "C:\Tools\Bin\host.exe" gives HostFolder "C:\Tools" and HostParent "C:".
    o.HostFolder = CutLastPathComponent(CutLastPathComponent(path));
    o.HostParent = CutLastPathComponent(o.HostFolder);

    TOptParse s(optionText);
    // Unknown letters are ignored, and their values are skipped by the next NextOption search.
    // Fields that are absent from the text keep what o already held.
    while (s.NextOption()) {
        char c = s.TakeLetter();
        if (c == 'O') {
            o.O = s.OptReadNumber();
        } else if (c == 'F') {
            o.F = s.OptReadNumber();
        } else if (c == 'W') {
            char w = s.TakeLetter();
            switch (w) {
            // Every W value except WO is cut to 8 bits: "-WP300" stores 44.
            case 'P': o.WP = uint8_t(s.OptReadNumber()); break;
            case 'X': o.WX = uint8_t(s.OptReadNumber()); break;
            case 'K': o.WK = uint8_t(s.OptReadNumber()); break;
            case 'O': o.WO = s.OptReadNumber(); break;
            case 'V': o.WV = uint8_t(s.OptReadNumber()); break;
            case 'L': o.WL = uint8_t(s.OptReadNumber()); break;
            default: break;
            }
        }
        if (s.End)
            break;
    }
    o.O = 0;
    o.F = 512;
}

void WriteDriverOptions(const TDriverOptions &o, char *buffer)
{
    TOptionWriter w(buffer);
    // A default TDriverOptions gives " -O7 -F768 -WP0 -WX0 -WK0 -WO12000000 -WV0 -WL0".
    w.AppendOptionText(" -O" + IntToShortStr(o.O));
    w.AppendOptionText(" -F" + IntToShortStr(o.F));
    w.AppendOptionText(" -WP" + IntToShortStr(o.WP));
    w.AppendOptionText(" -WX" + IntToShortStr(o.WX));
    w.AppendOptionText(" -WK" + IntToShortStr(o.WK));
    w.AppendOptionText(" -WO" + IntToShortStr(o.WO));
    w.AppendOptionText(" -WV" + IntToShortStr(o.WV));
    w.AppendOptionText(" -WL" + IntToShortStr(o.WL));
}

} // namespace orlo::driver
