/*
 * Converts text between the program's UTF-8 and the single-byte or GBK code pages of files, using
 * iconv for the actual conversion. Decoding towards UTF-8 never fails and puts U+FFFD in place of
 * each bad byte; encoding away from UTF-8 is strict and gives nullopt. Pure ASCII input skips
 * iconv. The file code page is one atomic setting for the whole program; until it is set, the
 * system language decides it on first use. The boundary helpers locate UTF-8 character starts so
 * that the cutting functions never split a character.
 */
#include "common/TextCodec.h"

#include "common/Platform.h"

#include <algorithm>
#include <atomic>

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace orlo {

// Accepts only shortest-form sequences of at most four bytes, and rejects surrogates and anything
// above U+10FFFF. For example, C0 80 decodes to 0 in two bytes (overlong) and ED A0 80 decodes to
// D800 (a surrogate); both give false.
bool IsValidUtf8(std::string_view s)
{
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n)
            return false;
        for (size_t k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

namespace {

// One conversion through iconv. With strict, any unconvertible input fails;
// otherwise a bad byte becomes U+FFFD (only used towards UTF-8).
std::optional<std::string> Convert(const char *to, const char *from, std::string_view in, bool strict)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string out;
    // Four output bytes per input byte plus slack is usually enough for a single pass. When the
    // buffer is still too small, iconv reports E2BIG and the loop runs again from where it
    // stopped, after the output so far has been appended.
    std::vector<char> buf(in.size() * 4 + 16);
    char *inp = const_cast<char *>(in.data());
    size_t inleft = in.size();
    while (inleft > 0) {
        char *outp = buf.data();
        size_t outleft = buf.size();
        size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
        out.append(buf.data(), buf.size() - outleft);
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG)
                continue;
            // In strict mode, any failure other than E2BIG drops everything converted so far.
            if (strict) {
                iconv_close(cd);
                return std::nullopt;
            }
            // Non-strict mode replaces exactly one input byte with U+FFFD and goes on with the
            // next, so a two-byte sequence with a bad second byte costs one replacement and then a
            // fresh attempt.
            out += "\xEF\xBF\xBD";
            ++inp;
            --inleft;
        }
    }
    iconv_close(cd);
    return out;
}

} // namespace

std::optional<std::string> Utf8ToGbk(std::string_view utf8)
{
    if (!IsValidUtf8(utf8))
        return std::nullopt;
    return Convert("GBK", "UTF-8", utf8, true);
}

std::string GbkToUtf8(std::string_view gbk)
{
    auto r = Convert("UTF-8", "GBK", gbk, false);
    return r ? *r : std::string();
}

namespace {

// -1: not set yet; 0: English; 1: Chinese.
std::atomic<int> fileCodePage{-1};

const char *FileCodePageName() { return FileCodePageChinese() ? "GBK" : "CP1252"; }

} // namespace

void SetFileCodePageChinese(bool chinese) { fileCodePage = chinese ? 1 : 0; }

bool FileCodePageChinese()
{
    int v = fileCodePage.load();
    if (v < 0) {
        // The compare-exchange stores the system default only while the setting is still unset, so
        // a SetFileCodePageChinese that runs in between wins. The reload then returns whichever
        // value was stored.
        v = SystemLanguageIsChinese() ? 1 : 0;
        int unset = -1;
        fileCodePage.compare_exchange_strong(unset, v);
        v = fileCodePage.load();
    }
    return v == 1;
}

namespace {

// Whether every byte is below 80h; one pass over the whole text, without a
// branch per byte.
bool IsAscii(std::string_view text)
{
    // ORs all bytes together; any byte with the top bit set leaves the result at 80h or above.
    unsigned char all = 0;
    for (char c : text)
        all = static_cast<unsigned char>(all | static_cast<unsigned char>(c));
    return all < 0x80;
}

} // namespace

std::string DecodeFileText(std::string_view bytes)
{
    if (IsAscii(bytes))
        return std::string(bytes);
    auto r = Convert("UTF-8", FileCodePageName(), bytes, false);
    return r ? *r : std::string();
}

std::string DecodeUtf8OrGbk(std::string_view bytes)
{
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    return GbkToUtf8(bytes);
}

std::optional<std::string> EncodeFileText(std::string_view utf8)
{
    if (!IsValidUtf8(utf8))
        return std::nullopt;
    if (IsAscii(utf8))
        return std::string(utf8);
    return Convert(FileCodePageName(), "UTF-8", utf8, true);
}

std::optional<std::string> EncodeFileTextField(std::string_view utf8, size_t maxBytes)
{
    auto r = EncodeFileText(utf8);
    if (!r || r->size() > maxBytes)
        return std::nullopt;
    return r;
}

std::string EncodeFileTextBounded(std::string_view utf8, size_t maxBytes)
{
    if (auto whole = EncodeFileTextField(utf8, maxBytes))
        return *whole;
    std::string out;
    size_t i = 0;
    while (i < utf8.size()) {
        // Takes one character at a time (a stray continuation byte counts with the character
        // before it) and stops at the first one that does not encode or does not fit. Example:
        // with a limit of 3 and a text of four ASCII letters, the result is the first three.
        const size_t len = Utf8StartAtOrAfter(utf8, i + 1) - i;
        auto one = EncodeFileText(utf8.substr(i, len));
        if (!one || out.size() + one->size() > maxBytes)
            break;
        out += *one;
        i += len;
    }
    return out;
}

namespace {
bool IsContinuation(std::string_view s, size_t i) { return (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; }
} // namespace

size_t Utf8StartAtOrBefore(std::string_view s, size_t i)
{
    if (i >= s.size())
        return s.size();
    // Steps back over continuation bytes; at index 0 it stops, even on a continuation byte.
    while (i > 0 && IsContinuation(s, i))
        --i;
    return i;
}

size_t Utf8StartAtOrAfter(std::string_view s, size_t i)
{
    while (i < s.size() && IsContinuation(s, i))
        ++i;
    return std::min(i, s.size());
}

size_t Utf8SequenceLength(std::string_view s, size_t i)
{
    if (i >= s.size())
        return 1;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // A byte in 80h–BFh (a continuation) or F8h and above gives 1. So does a lead byte whose
    // announced continuation bytes run past the end or are not continuations.
    const size_t len = c >= 0xF8 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (i + len > s.size())
        return 1;
    for (size_t k = 1; k < len; ++k)
        if (!IsContinuation(s, i + k))
            return 1;
    return len;
}

std::string CutUtf8(std::string_view s, size_t maxBytes)
{
    if (s.size() <= maxBytes)
        return std::string(s);
    return std::string(s.substr(0, Utf8StartAtOrBefore(s, maxBytes)));
}

std::string CutGbk(std::string_view s, size_t maxBytes)
{
    size_t used = 0;
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Counts 1 for an ASCII lead byte and 2 for any other character, whatever its real GBK
        // length. Example: "aé" with maxBytes 2 keeps "a", because é would bring the total to 3.
        const size_t len = Utf8StartAtOrAfter(s, i + 1) - i;
        const size_t cost = c < 0x80 ? 1 : 2;
        if (used + cost > maxBytes)
            break;
        used += cost;
        i += len;
    }
    return std::string(s.substr(0, i));
}

std::optional<size_t> GbkLength(std::string_view utf8)
{
    auto g = Utf8ToGbk(utf8);
    if (!g)
        return std::nullopt;
    return g->size();
}

} // namespace orlo
