#pragma once
// The house style of the Chinese texts, as far as a program can see it:
// ASCII punctuation among the Chinese (no full-width commas, stops, colons,
// brackets or curly quotes), a blank between a Chinese word and the bracket
// after it ("定时值 (us)"; an accelerator "(&U)" is no bracket), and no blank
// between a Chinese word and the ellipsis after it ("反汇编...").
// StyleFaultOf checks one text; WindowTexts (ChineseStyleWindows.h) collects
// the texts a window shows, so that texts joined at run time are checked as
// well as the catalogues' rows.
#include <string>

namespace orlo::test {

namespace chinese_style_detail {

// The code point at text[i] and the length of its UTF-8 sequence.
inline char32_t CodePointAt(const std::string &text, size_t i, size_t &length)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t cp = lead < 0x80 ? lead : lead < 0xE0 ? lead & 0x1F : lead < 0xF0 ? lead & 0x0F : lead & 0x07;
    for (size_t k = 1; k < length && i + k < text.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return cp;
}

inline bool IsHan(char32_t cp) { return (cp >= 0x3400 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF); }

inline bool IsFullWidthPunctuation(char32_t cp)
{
    switch (cp) {
    case U'，': case U'。': case U'；': case U'：': case U'！': case U'？':
    case U'（': case U'）': case U'“': case U'”': case U'‘': case U'’':
        return true;
    default:
        return false;
    }
}

} // namespace chinese_style_detail

// What breaks the house style in text, or "" when nothing does.
inline std::string StyleFaultOf(const std::string &text)
{
    using namespace chinese_style_detail;
    char32_t previous = 0;
    for (size_t i = 0, length = 0; i < text.size(); i += length) {
        const char32_t cp = CodePointAt(text, i, length);
        if (IsFullWidthPunctuation(cp))
            return "full-width punctuation " + text.substr(i, length) + " (ASCII punctuation)";
        if (cp == '(' && IsHan(previous) && text.compare(i, 2, "(&") != 0)
            return "a Chinese character right before \"(\" (a blank between)";
        if (cp == ' ' && IsHan(previous) && text.compare(i, 4, " ...") == 0)
            return "a blank between Chinese and \"...\" (none)";
        previous = cp;
    }
    return {};
}

} // namespace orlo::test
