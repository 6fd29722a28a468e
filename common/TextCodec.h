#pragma once
// Text inside the program is UTF-8. Files and pods speak GBK (code page 936)
// where the original system did; these are the conversions.
#include <optional>
#include <string>
#include <string_view>

namespace orlo {

bool IsValidUtf8(std::string_view s);
// UTF-8 to GBK; nullopt when a character has no GBK form.
std::optional<std::string> Utf8ToGbk(std::string_view utf8);
// GBK to UTF-8; undecodable bytes become U+FFFD.
std::string GbkToUtf8(std::string_view gbk);
// The code page of the texts inside the files shared with the original
// system (project and desktop files, logic analyser files, chip
// definitions): GBK with the Chinese language setting, Windows-1252 with the
// English one. The language setting sets it; until then the system language
// (SystemLanguageIsChinese) decides.
void SetFileCodePageChinese(bool chinese);
bool FileCodePageChinese();
// A file's text in that code page to UTF-8; never guessed from the bytes.
// Bytes without a character become U+FFFD.
std::string DecodeFileText(std::string_view bytes);
// Text of a file of this system's own that may be UTF-8 or GBK (the
// installer's menu file): kept when it is valid UTF-8, else read as GBK.
std::string DecodeUtf8OrGbk(std::string_view bytes);
// UTF-8 to that code page; nullopt when a character has no form there.
std::optional<std::string> EncodeFileText(std::string_view utf8);
// EncodeFileText of a field of at most maxBytes bytes: nullopt also when the
// text does not fit (a text is never cut to fit).
std::optional<std::string> EncodeFileTextField(std::string_view utf8, size_t maxBytes);
// For writers whose callers have checked the text with EncodeFileTextField:
// the encoded text, or at worst the longest run of whole characters from
// its start that encodes and fits.
std::string EncodeFileTextBounded(std::string_view utf8, size_t maxBytes);
// UTF-8 character boundaries: the start of the character that holds byte
// i of s (i itself when a character starts there, and at s.size()), the
// first start at or after i (s.size() when none follows), and the length
// of the character at i when its bytes form one (a lead byte and as many
// continuation bytes as it announces), else 1 (a stray byte on its own).
size_t Utf8StartAtOrBefore(std::string_view s, size_t i);
size_t Utf8StartAtOrAfter(std::string_view s, size_t i);
size_t Utf8SequenceLength(std::string_view s, size_t i);
// The longest prefix of s of at most maxBytes bytes that ends on a character boundary.
std::string CutUtf8(std::string_view s, size_t maxBytes);
// The longest prefix of s that ends on a character boundary and takes at most
// maxBytes bytes in GBK (one byte for ASCII, two for any other character).
// This is how the short strings of the catalogues and reports are cut.
std::string CutGbk(std::string_view s, size_t maxBytes);
// The number of bytes s takes in GBK (nullopt when it cannot be encoded).
std::optional<size_t> GbkLength(std::string_view utf8);

} // namespace orlo
