#pragma once
// The editor keeps a file's bytes as they are; these helpers know where its
// characters begin and turn them into Unicode for display only.
#include <optional>
#include <string>
#include <string_view>

namespace orlo {

enum class TTextEncoding {
    SingleByte, // every byte a character of its own (Latin-1 for display)
    Gbk,        // code page 936: a lead byte 81h-FEh and a trail byte 40h-FEh (not 7Fh)
    Utf8,
};

// Bytes of the character that starts at byte index i (0-based) of s.
int CharLength(std::string_view s, size_t i, TTextEncoding enc);
// The 1-based column of the start of the character that holds column col;
// a column beyond the text is returned unchanged.
int CharStartColumn(std::string_view s, int col, TTextEncoding enc);
// The next character start after col (col + 1 beyond the text).
int NextCharColumn(std::string_view s, int col, TTextEncoding enc);
// The character start before col (col - 1 beyond the text; 1 at most).
int PrevCharColumn(std::string_view s, int col, TTextEncoding enc);

// UTF-8 text of one character of the file's encoding.
std::string DecodeChar(std::string_view bytes, TTextEncoding enc);
// Whole texts, for the clipboard.
std::string DecodeText(std::string_view bytes, TTextEncoding enc);
// UTF-8 to the file's encoding; characters it cannot hold become '?'.
std::string EncodeText(std::string_view utf8, TTextEncoding enc);
// UTF-16 text (no byte order mark) to UTF-8; nullopt for an odd number of
// bytes or a surrogate without its partner.
std::optional<std::string> Utf16ToUtf8(std::string_view bytes, bool bigEndian);
// UTF-8 to UTF-16 (no byte order mark); nullopt when utf8 is not valid.
std::optional<std::string> Utf8ToUtf16(std::string_view utf8, bool bigEndian);

// The encoding of a loaded file: UTF-8 when the bytes are valid UTF-8 with
// at least one byte above 7Fh, otherwise legacy.
TTextEncoding DetectEncoding(std::string_view bytes, TTextEncoding legacy);

} // namespace orlo
