/*
 * Builds the three keyword lists and gives each display column of a TAB-expanded source line a
 * syntax class, in two passes. CommentPass walks the line once: comment columns stay 0, all others
 * become 1, and the block-comment state goes back through inBlock so the caller can carry it to
 * the next line. ClassifyLine then scans the columns still at 1, finds the token that starts at
 * each one and writes that token's class over its columns. IsKeyword looks up words in the
 * separator-framed lists that BuildList produces.
 */
#include "editor/Syntax.h"

namespace orlo {

namespace {

// Splits on single blanks and skips the empty pieces that doubled or trailing blanks leave, so two
// separators never stand side by side; for example, "if do" gives FFh if FFh do FFh NUL.
std::string BuildList(std::string_view words)
{
    std::string out(1, '\xFF');
    size_t i = 0;
    while (i < words.size()) {
        const size_t sp = words.find(' ', i);
        const size_t end = sp == std::string_view::npos ? words.size() : sp;
        if (end > i) {
            out.append(words.substr(i, end - i));
            out += '\xFF';
        }
        i = end + 1;
    }
    out += '\0';
    return out;
}

const std::string PLM51 = BuildList(
    "and at auxiliary based bit by byte call case constant declare disable do else enable end external go goto "
    "idata if indirectly_callable interrupt label literally main minus mod not or plus procedure public register "
    "return structure then to using while word time dec testclearn low high double boolean propagate expand rol "
    "ror scl scr shl shr size length last list nolist code nocode eject include save restore title set reset "
    "elseif endif");
const std::string C51 = BuildList(
    "int char long double float short void struct union typedef define unsigned signed enum auto extern register "
    "static alien typedef goto return sizeof break continue if else for do while switch case default interrupt "
    "using const volatile bit sbit sfr xdata idata pdata data code sfr16 small compact large reentrant bdata main "
    "define if elif else endif ifdef ifndef include line pragma undef");
const std::string A51 = BuildList(
    "a dptr acall add addc ajmp anl at bit bseg call cjne clr cpl cseg da data db dbit dec div djnz ds dseg dw else "
    "end endif equ h high if inc include iseg jb jbc jc jmp jnb jnc jnz jz lcall ljmp lo low mask mov movc movx mul "
    "nop org orl page pc pop proc push r0 r1 r2 r3 r4 r5 r6 r7 ret reti rl rlc rr rrc setb sjmp subb swap title "
    "trap uses xch xchd xdata xrl xseg mod shr shl not and or xor lt le ne eq ge gt c ab set code xdata data idata "
    "bit number segment rseg using name public extrn unit page inpage bitaddressable inblock at overlayable "
    "stacklen if elseif else endif macro rept irp irpc endm local exitm");
// Holds only the leading separator and the NUL, so IsKeyword never finds a word in it.
const std::string None = BuildList("");

bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsWordChar(unsigned char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }

} // namespace

// These views point into the strings above, which come earlier in this file and so are initialized
// before the views.
const std::string_view KeywordListPLM51 = PLM51;
const std::string_view KeywordListC51 = C51;
const std::string_view KeywordListA51 = A51;
const std::string_view KeywordListNone = None;

bool IsKeyword(std::string_view keywords, std::string_view word)
{
    if (word.empty())
        return false;
    // Putting a separator on both sides makes the search match whole entries only: "do" is not
    // found inside "double". Only A-Z are lowered by adding 32, so "WHILE" becomes FFh while FFh
    // and is found in the C list.
    std::string key(1, '\xFF');
    for (unsigned char c : word)
        key += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    key += '\xFF';
    return keywords.find(key) != std::string_view::npos;
}

std::string ExpandTabs(std::string_view line, int tabWidth)
{
    if (line.find('\t') == std::string_view::npos)
        return std::string(line);
    // A width of 0 or less is treated as 1, and out.size() % 1 is always 0, so each TAB becomes
    // exactly one blank.
    const size_t w = tabWidth > 0 ? size_t(tabWidth) : 1;
    std::string out;
    out.reserve(line.size() + 16);
    for (char c : line) {
        if (c == '\t')
            out.append(w - out.size() % w, ' ');
        else
            out += c;
    }
    return out;
}

namespace {

// Pass 1: comments keep class 0, everything else becomes 1.
std::vector<uint8_t> CommentPass(std::string_view s, TSyntaxKind kind, bool &inBlock)
{
    // Only the first MaxClassifiedColumns bytes are looked at, so a block comment that opens or
    // closes past that column is not seen by either pass.
    const size_t n = std::min(s.size(), size_t(MaxClassifiedColumns));
    std::vector<uint8_t> cls(n, 0);
    // String and line-comment state is local, so both end with the line; only a block comment
    // carries over, through inBlock.
    bool inString = false, lineComment = false;
    char quote = 0;
    for (size_t i = 0; i < n; ++i) {
        const char c = s[i];
        const char next = i + 1 < n ? s[i + 1] : '\0';
        if (inString) {
            cls[i] = 1;
            if (c == quote)
                inString = false;
        } else if (inBlock) {
            // The ++i steps over the slash, so both characters of the closing pair stay 0 along
            // with the comment.
            if (c == '*' && next == '/') {
                ++i;
                inBlock = false;
            }
        } else if (lineComment) {
        } else if (kind == SyntaxAsm && c == ';') {
            lineComment = true;
        } else if (kind != SyntaxAsm && c == '/' && next == '/') {
            lineComment = true;
            ++i;
        } else if (kind != SyntaxAsm && c == '/' && next == '*') {
            inBlock = true;
            ++i;
        } else {
            // The opening quote is itself class 1. The string it opens closes only at the same
            // quote character, so an apostrophe inside double quotes does not end it.
            cls[i] = 1;
            if (c == '"' || c == '\'') {
                inString = true;
                quote = c;
            }
        }
    }
    return cls;
}

} // namespace

bool TLineClassifier::BlockCommentAfter(std::string_view expanded, TSyntaxKind kind, bool inBlock)
{
    // An assembler line never leaves a block comment open. For the other kinds, the class vector
    // is thrown away and only the updated copy of inBlock is returned.
    if (kind == SyntaxAsm)
        return false;
    CommentPass(expanded, kind, inBlock);
    return inBlock;
}

std::vector<uint8_t> TLineClassifier::ClassifyLine(std::string_view s, TSyntaxKind kind, std::string_view keywords,
                                                   bool &inBlockComment)
{
    std::vector<uint8_t> cls = CommentPass(s, kind, inBlockComment);
    const size_t n = cls.size();
    // Characters that match no rule, such as blanks and brackets, stay class 1 as one-column
    // tokens; end is always past i, so the scan always moves forward.
    size_t i = 0;
    while (i < n) {
        if (cls[i] != 1) {
            ++i;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t end = i + 1;
        uint8_t k = 1;
        // Each of these operator characters is a token of its own with class 7, so "<=" is two
        // one-column tokens.
        if (std::string_view("!&*+-/<=>|").find(char(c)) != std::string_view::npos) {
            k = 7;
        } else if (c == '"' || c == '\'') {
            // The search stays within the classified columns; if there is no closing quote, the
            // string runs to the last classified column.
            const size_t j = s.substr(0, n).find(char(c), i + 1);
            end = j == std::string_view::npos ? n : j + 1;
            k = 6;
        } else if (c == '#') {
            // Only in C does '#' take the word characters after it, so "#include" becomes one
            // class-4 token; in the other kinds '#' stays class 1.
            if (kind == SyntaxC) {
                while (end < n && IsWordChar(static_cast<unsigned char>(s[end])))
                    ++end;
                k = 4;
            }
        } else if (IsDigit(c)) {
            // A number also takes letters and dots, so "0FFh" and "1.5" are each one class-5
            // token.
            while (end < n && (IsLetter(static_cast<unsigned char>(s[end])) ||
                               IsDigit(static_cast<unsigned char>(s[end])) || s[end] == '.'))
                ++end;
            k = 5;
        } else if (IsLetter(c) || c == '_') {
            while (end < n && IsWordChar(static_cast<unsigned char>(s[end])))
                ++end;
            // A word gets class 3 when the list holds it, compared without regard to case, and
            // class 2 otherwise.
            k = IsKeyword(keywords, s.substr(i, end - i)) ? 3 : 2;
        }
        // Only columns still at 1 are written, so no comment column ever gets a token class.
        for (size_t t = i; t < end; ++t)
            if (cls[t] == 1)
                cls[t] = k;
        i = end;
    }
    return cls;
}

} // namespace orlo
