/*
 * Finds where characters begin in raw file bytes read as single-byte, GBK or UTF-8, and turns
 * those bytes into UTF-8 for display and the clipboard, and back again. The 1-based column helpers
 * all rest on CharLength; CharStartColumn walks from the start of the line, and NextCharColumn and
 * PrevCharColumn go through it. GBK pairs are decoded one at a time through GbkToUtf8 and cached,
 * a single byte maps to the code point of the same value, and UTF-8 passes through unchanged. The
 * UTF-16 conversions are coded by hand in both directions and join or split surrogate pairs.
 */
#include "editor/TextEncoding.h"

#include "common/TextCodec.h"


#include <cstdint>
#include <unordered_map>

namespace orlo {

namespace {

bool IsGbkLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool IsGbkTrail(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

// Encodes one code point in 1 to 4 bytes by its range; for example, 0xE9 becomes C3 A9 (0xC0|0x03,
// then 0x80|0x29).
void AppendUtf8(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// One double-byte GBK character through iconv, remembered (painting asks for
// the same few characters again and again).
std::string DecodeGbkPair(unsigned char a, unsigned char b)
{
    static std::unordered_map<unsigned, std::string> cache;
    // Lead and trail byte are packed into one key; for example, B0h A1h becomes 0xB0A1.
    const unsigned key = unsigned(a) << 8 | b;
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    const char in[2] = {char(a), char(b)};
    std::string out = GbkToUtf8(std::string_view(in, 2));
    // An empty result, or one that already holds the fallback sequence, is stored as just that
    // sequence. Failures are cached too, so each pair goes through GbkToUtf8 only once.
    if (out.empty() || out.find("\xEF\xBF\xBD") != std::string::npos)
        out = "\xEF\xBF\xBD";
    cache.emplace(key, out);
    return out;
}

} // namespace

int CharLength(std::string_view s, size_t i, TTextEncoding enc)
{
    // An index at or past the end counts as one byte, so callers that step by this length always
    // move forward.
    if (i >= s.size())
        return 1;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    switch (enc) {
    case TTextEncoding::Gbk:
        // A lead byte counts as two only when a valid trail byte follows; a lead byte at the end
        // of the line, or one followed by any other byte, stands alone.
        if (IsGbkLead(c) && i + 1 < s.size() && IsGbkTrail(static_cast<unsigned char>(s[i + 1])))
            return 2;
        return 1;
    case TTextEncoding::Utf8:
        return int(Utf8SequenceLength(s, i));
    default:
        return 1;
    }
}

int CharStartColumn(std::string_view s, int col, TTextEncoding enc)
{
    // Single-byte text needs no walk, because every column starts a character. Columns at or
    // before 1, or past the end, are returned unchanged.
    if (enc == TTextEncoding::SingleByte || col <= 1 || col > int(s.size()))
        return col;
    size_t i = 0;
    const size_t target = size_t(col - 1);
    // GBK trail bytes (40h-FEh) overlap the lead range (81h-FEh), so a byte cannot be placed on
    // its own; the walk starts from the line start. For example, "a" then B0h A1h with col 3:
    // target 2 falls inside the pair that starts at index 1, so the result is 2.
    while (i < s.size()) {
        const size_t len = size_t(CharLength(s, i, enc));
        if (target < i + len)
            return int(i) + 1;
        i += len;
    }
    return col;
}

int NextCharColumn(std::string_view s, int col, TTextEncoding enc)
{
    if (col < 1)
        return 1;
    if (col > int(s.size()))
        return col + 1;
    const int start = CharStartColumn(s, col, enc);
    // Moves to the start of the character that holds col, then past it; in the example above, col
    // 3 gives 2 + 2 = 4.
    return start + CharLength(s, size_t(start - 1), enc);
}

int PrevCharColumn(std::string_view s, int col, TTextEncoding enc)
{
    if (col <= 1)
        return 1;
    // The column just after the last byte goes through the lookup below; only columns further out
    // step back by one.
    if (col > int(s.size()) + 1)
        return col - 1;
    // Finds the start of the character that holds the column before col; in the GBK example, col 4
    // gives 2.
    return CharStartColumn(s, col - 1, enc);
}

std::string DecodeChar(std::string_view bytes, TTextEncoding enc)
{
    if (bytes.empty())
        return {};
    const unsigned char c = static_cast<unsigned char>(bytes[0]);
    if (c < 0x80)
        return std::string(1, char(c));
    switch (enc) {
    case TTextEncoding::Gbk:
        if (bytes.size() >= 2)
            return DecodeGbkPair(c, static_cast<unsigned char>(bytes[1]));
        // A lone high byte has no pair to decode: 80h gets its own fixed sequence, and every other
        // byte gets the fallback sequence.
        return c == 0x80 ? "\xE2\x82\xAC" : "\xEF\xBF\xBD";
    case TTextEncoding::Utf8:
        if (bytes.size() >= 2)
            return std::string(bytes);
        return "\xEF\xBF\xBD";
    default: {
        std::string out;
        // Single-byte text is shown as the code point of the same value, so E9h becomes C3 A9.
        AppendUtf8(out, c);
        return out;
    }
    }
}

std::string DecodeText(std::string_view bytes, TTextEncoding enc)
{
    switch (enc) {
    case TTextEncoding::Gbk:
        return GbkToUtf8(bytes);
    case TTextEncoding::Utf8:
        return std::string(bytes);
    default: {
        std::string out;
        for (unsigned char c : bytes)
            AppendUtf8(out, c);
        return out;
    }
    }
}

std::string EncodeText(std::string_view utf8, TTextEncoding enc)
{
    if (enc == TTextEncoding::Utf8)
        return std::string(utf8);
    // Character by character, so that one character without a form in the
    // target does not lose the rest.
    std::string out;
    size_t i = 0;
    while (i < utf8.size()) {
        // Moves forward one UTF-8 character at a time, as measured by CharLength, so the bytes of
        // one character are always converted together.
        const int len = CharLength(utf8, i, TTextEncoding::Utf8);
        const std::string_view ch = utf8.substr(i, size_t(len));
        i += size_t(len);
        if (len == 1 && static_cast<unsigned char>(ch[0]) < 0x80) {
            out += ch;
            continue;
        }
        if (enc == TTextEncoding::Gbk) {
            auto g = Utf8ToGbk(ch);
            out += g ? *g : std::string("?");
        } else {
            char32_t cp = 0;
            // Single-byte output keeps only two-byte sequences below 0x100; for example, C3 A9
            // gives (0x03<<6)|0x29 = E9h. Any other non-ASCII character becomes '?'.
            if (len == 2)
                cp = char32_t((static_cast<unsigned char>(ch[0]) & 0x1F) << 6 | (static_cast<unsigned char>(ch[1]) & 0x3F));
            out += (len == 2 && cp < 0x100) ? char(cp) : '?';
        }
    }
    return out;
}

TTextEncoding DetectEncoding(std::string_view bytes, TTextEncoding legacy)
{
    // The scan stops at the first byte above 7Fh. An all-ASCII file keeps the legacy encoding even
    // though it is valid UTF-8.
    bool high = false;
    for (unsigned char c : bytes)
        if (c >= 0x80) {
            high = true;
            break;
        }
    if (high && IsValidUtf8(bytes))
        return TTextEncoding::Utf8;
    return legacy;
}

std::optional<std::string> Utf16ToUtf8(std::string_view bytes, bool bigEndian)
{
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    auto unit = [&](size_t i) {
        const unsigned a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        // Builds one 16-bit unit from the two bytes in the requested byte order.
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); i += 2) {
        uint32_t c = unit(i);
        if (c >= 0xDC00 && c <= 0xDFFF)
            return std::nullopt;
        // A high surrogate needs a low one right after it; if it is the last unit, or the next
        // unit is not a low surrogate, the whole text is refused.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 2 >= bytes.size())
                return std::nullopt;
            const uint32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF)
                return std::nullopt;
            // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra i
            // += 2 skips the low unit, which has already been used.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::optional<std::string> Utf8ToUtf16(std::string_view utf8, bool bigEndian)
{
    // Each sequence is decoded from its lead byte, and that relies on this check having confirmed
    // that every sequence is complete.
    if (!IsValidUtf8(utf8))
        return std::nullopt;
    std::string out;
    out.reserve(utf8.size() * 2);
    auto put = [&](uint32_t u) {
        const char hi = char(u >> 8), lo = char(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    };
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        uint32_t c = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
        for (int k = 1; k < len; ++k)
            c = c << 6 | (static_cast<unsigned char>(utf8[i + size_t(k)]) & 0x3F);
        i += size_t(len);
        if (c >= 0x10000) {
            // A code point above 0xFFFF is split into a surrogate pair; for example, 0x1F600 gives
            // D83D and DE00.
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            // put writes the high byte first for big-endian and the low byte first otherwise; for
            // example, 0x00E9 becomes 00 E9 or E9 00.
            put(c);
        }
    }
    return out;
}

} // namespace orlo
