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
// Text read from a file: kept when it is valid UTF-8, else decoded as GBK.
std::string DecodeFileText(std::string_view bytes);
// The longest prefix of s of at most maxBytes bytes that ends on a character boundary.
std::string CutUtf8(std::string_view s, size_t maxBytes);
// The longest prefix of s that ends on a character boundary and takes at most
// maxBytes bytes in GBK (one byte for ASCII, two for any other character).
// This is how the short strings of the catalogues and reports are cut.
std::string CutGbk(std::string_view s, size_t maxBytes);
// The number of bytes s takes in GBK (nullopt when it cannot be encoded).
std::optional<size_t> GbkLength(std::string_view utf8);

} // namespace orlo
