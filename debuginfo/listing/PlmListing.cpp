// PL/M listing reader: statement numbers to source lines, and the listing's
// symbol table with types, structures, based variables and reference ranges.
#include "common/Helpers.h"
#include "debuginfo/listing/ListingText.h"
#include "common/MessageNumbers.h"
#include "debuginfo/omf/Loader.h"

#include "common/Platform.h"

#include <algorithm>

namespace orlo {

namespace {

// Columns are 1-based; column 0 and any column past the end of the line read as a blank, so
// fixed-column tests need no length checks.
char Col(const std::string &line, size_t column)
{
    return column >= 1 && column <= line.size() ? line[column - 1] : ' ';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A word runs until a blank, tab, parenthesis, period, comma or semicolon.
bool IsWordChar(char c)
{
    return c != ' ' && c != '(' && c != '.' && c != '\t' && c != ')' && c != ',' && c != ';';
}

// The first word at or after a column (1-based); pos receives the column after it.
std::string WordAt(const std::string &line, size_t column, size_t *after = nullptr)
{
    // The column is 1-based, but after receives the 0-based index just past the word, which the
    // attribute scan in ReadPlmListing uses as its starting index.
    size_t i = column - 1;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    size_t start = i;
    while (i < line.size() && IsWordChar(line[i]))
        ++i;
    if (after)
        *after = i;
    // Both min calls keep substr valid when only blanks follow the column, giving an empty word.
    return line.substr(std::min(start, line.size()), i - std::min(start, i));
}

// Collects every digit in the inclusive column range and skips other characters, so "1 2" reads as
// 12. The clamp stops uint32_t overflow; callers clamp further to 16 bits.
uint32_t NumberIn(const std::string &line, size_t from, size_t to)
{
    uint32_t v = 0;
    for (size_t c = from; c <= to; ++c)
        if (IsDigit(Col(line, c)))
            v = std::min<uint32_t>(v * 10 + uint32_t(Col(line, c) - '0'), 0xFFFFFFu / 10);
    return v;
}

// First and last decimal number of a reference line.
bool FirstNumber(const std::string &line, uint16_t &value)
{
    // For the reference line "  12  45  78" FirstNumber gives 12 and LastNumber gives 78; values
    // above 0xFFFF are clamped to it.
    for (size_t i = 0; i < line.size(); ++i)
        if (IsDigit(line[i])) {
            uint32_t v = 0;
            while (i < line.size() && IsDigit(line[i]))
                v = std::min<uint32_t>(v * 10 + uint32_t(line[i++] - '0'), 0xFFFF);
            value = uint16_t(v);
            return true;
        }
    return false;
}

bool LastNumber(const std::string &line, uint16_t &value)
{
    size_t i = line.size();
    while (i > 0 && !IsDigit(line[i - 1]))
        --i;
    if (i == 0)
        return false;
    size_t end = i;
    while (i > 0 && IsDigit(line[i - 1]))
        --i;
    uint32_t v = 0;
    for (size_t k = i; k < end; ++k)
        v = std::min<uint32_t>(v * 10 + uint32_t(line[k] - '0'), 0xFFFF);
    value = uint16_t(v);
    return true;
}

// A source line matches a statement text when equal, or one character longer
// and equal once that character is removed.
bool StatementMatches(const std::string &src, const std::string &text)
{
    // For example src "ABCD" matches text "ABD": the common prefix is "AB", the extra 'C' is
    // skipped, and the remainders "D" and "D" compare equal.
    if (src == text)
        return true;
    if (src.size() != text.size() + 1)
        return false;
    size_t i = 0;
    while (i < text.size() && src[i] == text[i])
        ++i;
    return src.compare(i + 1, std::string::npos, text, i, std::string::npos) == 0;
}

} // namespace

void TDebugLoader::ReadPlmListing(const std::string &moduleName)
{
    std::vector<std::string> listing, source;
    if (!OpenListing(moduleName, ".PLM", listing, source))
        return;
    size_t li = 0, sourceAt = 0;

    // Statement part.
    while (li < listing.size() && sourceAt < source.size()) {
        const std::string &line = listing[li++];
        if (line == "CROSS-REFERENCE LISTING" || line == "SYMBOLS LISTING")
            break;
        // Form feeds, short lines and lines with '=' in column 11 or '-' in column 12 are skipped,
        // and so are lines that do not have only digits and blanks in columns 1 to 14.
        if (line.size() < 14 || line[0] == '\f' || Col(line, 11) == '=' || Col(line, 12) == '-')
            continue;
        bool digitsAndBlanks = true;
        for (size_t c = 1; c <= 14; ++c)
            if (Col(line, c) != ' ' && !IsDigit(Col(line, c)))
                digitsAndBlanks = false;
        if (!digitsAndBlanks)
            continue;
        uint16_t statement = 0;
        static constexpr uint16_t weights[4] = {1000, 100, 10, 1};
        // Reads the statement number from columns 1 to 4, and a blank resets it to 0: "  12" gives
        // 10 at column 3, then 12 at column 4. A line with blank number columns gets 0xFFFF,
        // meaning no statement.
        for (size_t c = 1; c <= 4; ++c)
            statement = Col(line, c) == ' ' ? 0 : uint16_t(statement + (Col(line, c) - '0') * weights[c - 1]);
        if (statement == 0)
            statement = 0xFFFF;
        uint8_t level = 255;
        // The nesting level comes from columns 7 and 8: " 2" gives 2 and "12" gives 12, while a
        // blank column 8 gives 0. A line without a statement gets 255, which PlmBlockHighest
        // skips.
        if (statement != 0xFFFF)
            level = Col(line, 8) == ' ' ? 0
                                        : uint8_t((Col(line, 7) == ' ' ? 0 : Col(line, 7) - '0') * 10 +
                                                  (Col(line, 8) - '0'));
        std::string text = line.size() > 14 ? line.substr(14, 100) : std::string();
        while (sourceAt < source.size()) {
            // Tabs are expanded at width 4 here, while the assembler reader uses 8.
            std::string src = ExpandTabs(source[sourceAt++], 4).substr(0, 100);
            ++SourceLineNo;
            if (StatementMatches(src, text)) {
                if (SourceLineNo > 65534)
                    RaiseLoadError(MsgTooManyLines);
                LineWork[SourceLineNo] = statement;
                LineLevel[SourceLineNo] = level;
                LineMax = std::max(LineMax, SourceLineNo);
                break;
            }
        }
    }

    // Symbol part.
    static const std::string header = "   DEFN  SPACE  SIZE  NAME";
    // Without the symbol header the module has no symbols to read, but the type pass still runs.
    while (li < listing.size() && listing[li].compare(0, header.size(), header) != 0)
        ++li;
    if (li >= listing.size()) {
        AppendPlmTypes();
        return;
    }
    size_t R = 0;
    {
        const std::string &h = listing[li++];
        // R is two columns before the first non-blank after column 26 of the header, and a symbol
        // entry carries '.' in column R. If nothing follows the header, R stays 0, isEntry is
        // always false, and no symbols are read.
        for (size_t c = 27; c <= h.size(); ++c)
            if (Col(h, c) != ' ') {
                R = c;
                break;
            }
        R = R >= 3 ? R - 2 : 0;
    }
    auto isEntry = [&](const std::string &l) {
        return R > 0 && Col(l, 1) == ' ' && Col(l, 2) == ' ' && Col(l, 3) == ' ' && Col(l, 8) == ' ' &&
               Col(l, 9) == ' ' && Col(l, 15) == ' ' && Col(l, 21) == ' ' && Col(l, 22) == ' ' &&
               Col(l, R) == '.';
    };

    while (li < listing.size()) {
        const std::string &line = listing[li];
        if (!isEntry(line)) {
            ++li;
            continue;
        }
        ++li;
        TListingSymbol e;
        // The clamp keeps Defn below 0xFFFF, the value AppendPlmTypes gives to members it has
        // consumed, so a consumed member can never match a structure's Defn.
        e.Defn = uint16_t(std::min<uint32_t>(NumberIn(line, 1, 7), 0xFFFE));
        std::string space = WordAt(line, 10);
        // Space codes: CODE 0, XDATA 1, DATA 2, IDATA 3, BIT 4, and 5 for any other word.
        e.Space = space == "CODE" ? 0 : space == "XDATA" ? 1 : space == "DATA" ? 2 : space == "IDATA" ? 3
                  : space == "BIT" ? 4 : 5;
        e.Size = uint16_t(std::min<uint32_t>(NumberIn(line, 16, 20), 0xFFFF));
        size_t at = 0;
        std::string name = WordAt(line, 23, &at);
        bool keep = true;
        std::string baseName;
        // Attribute words.
        auto skipPast = [&](char c) {
            size_t p = line.find(c, at);
            at = p == std::string::npos ? line.size() : p + 1;
        };
        // Returns the text inside the next parentheses and moves at past the ')', or to the line
        // end when there is no ')'. It returns an empty string, leaving at where it was, when no
        // '(' follows.
        auto between = [&]() {
            size_t open = line.find('(', at);
            if (open == std::string::npos)
                return std::string();
            size_t close = line.find(')', open);
            if (close == std::string::npos)
                close = line.size();
            at = std::min(line.size(), close + 1);
            return line.substr(open + 1, close - open - 1);
        };
        while (at < line.size()) {
            while (at < line.size() && !IsWordChar(line[at]))
                ++at;
            if (at >= line.size())
                break;
            size_t start = at;
            while (at < line.size() && IsWordChar(line[at]))
                ++at;
            std::string word = line.substr(start, at - start);
            if (word == "ADDRESS" || word == "WORD") {
                e.TypeIndex = TypeUnsignedInt;
            } else if (word == "ARRAY") {
                e.Flags |= LsArray;
                std::string digits = between();
                uint32_t v = 0;
                for (char c : digits)
                    if (IsDigit(c))
                        v = std::min<uint32_t>(v * 10 + uint32_t(c - '0'), 0xFFFF);
                e.Dimension = uint16_t(v);
            } else if (word == "AT" || word == "INTERRUPT" || word == "USING") {
                // AT, INTERRUPT and USING carry a parenthesized argument that is skipped, so its
                // contents are not read as attribute words.
                skipPast(')');
            } else if (word == "BASED") {
                e.Flags |= LsBased;
                baseName = between();
            } else if (word == "BIT") {
                e.TypeIndex = TypeBit;
            } else if (word == "BYTE") {
                e.TypeIndex = TypeUnsignedChar;
            } else if (word == "BUILTIN" || word == "LITERALLY") {
                // BUILTIN and LITERALLY entries, and EXTERNAL ones, are fully parsed and their
                // names enter the pool, but the entries are not kept.
                keep = false;
            } else if (word == "EXTERNAL") {
                e.Flags |= LsExternal;
                keep = false;
            } else if (word == "LABEL" || word == "MODULE" || word == "PROCEDURE") {
                e.TypeIndex = TypeLabel;
            } else if (word == "OF") {
                e.Flags |= LsMemberOf;
                // A member's offset is the decimal number found nine characters after the next
                // semicolon, past blanks. BaseOrOffset holds this offset for members and, for
                // based variables, the pool position of the base name.
                size_t semi = line.find(';', at);
                if (semi == std::string::npos) {
                    at = line.size();
                } else {
                    size_t p = semi + 9;
                    uint32_t v = 0;
                    while (p < line.size() && line[p] == ' ')
                        ++p;
                    while (p < line.size() && IsDigit(line[p]))
                        v = std::min<uint32_t>(v * 10 + uint32_t(line[p++] - '0'), 0xFFFF);
                    e.BaseOrOffset = v;
                    at = std::min(p, line.size());
                }
            } else if (word == "PUBLIC") {
                e.Flags |= LsPublic;
            } else if (word == "REGISTER") {
                // REGISTER moves the space to DATA or BIT only when BYTE or BIT came earlier on
                // the line, so the order of the attribute words matters.
                if (e.TypeIndex == TypeUnsignedChar)
                    e.Space = 2;
                else if (e.TypeIndex == TypeBit)
                    e.Space = 4;
            } else if (word == "STRUCTURE") {
                e.Flags |= LsStructure;
            }
        }
        // References: the following consecutive reference lines.
        uint16_t firstRef = 0, lastRef = 0;
        bool haveFirst = false, haveLast = false;
        // A reference line has columns R - 1 and R blank.
        while (li < listing.size() && !isEntry(listing[li])) {
            const std::string &ref = listing[li];
            if (ref.size() <= R || Col(ref, R - 1) != ' ' || Col(ref, R) != ' ')
                break;
            uint16_t v;
            if (!haveFirst && FirstNumber(ref, v)) {
                firstRef = v;
                haveFirst = true;
            }
            if (LastNumber(ref, v)) {
                lastRef = v;
                haveLast = true;
            }
            ++li;
        }
        // Reference statement numbers become source lines. Without references the definition
        // statement's line serves as both ends, and 0xFFFF results when no line reaches that
        // statement.
        if (haveFirst && haveLast) {
            e.FirstLine = FindLineOfStatement(firstRef);
            e.LastLine = FindLineOfStatement(lastRef);
        } else {
            e.FirstLine = e.LastLine = FindLineOfStatement(e.Defn);
        }
        e.Name = AddListingName(UpperCaseAscii(name));
        if (e.Flags & LsBased)
            e.BaseOrOffset = AddListingName(UpperCaseAscii(baseName));
        if (!keep)
            continue;
        // Only kept entries count toward MaxListingSymbols; exceeding it raises
        // MsgTooManyVariables.
        if (ListingSymbols.size() >= MaxListingSymbols)
            RaiseLoadError(MsgTooManyVariables);
        ListingSymbols.push_back(e);
    }
    AppendPlmTypes();
}

void TDebugLoader::AppendPlmTypes()
{
    TDebugInfo &info = Info;
    // Writes an array record to the pool (a byte 1, then the count low and high) and appends an
    // array type of count times the element size, truncated to 16 bits. An element index above
    // TypeLast counts as size 0.
    auto arrayOf = [&](uint16_t count, uint16_t element) {
        uint32_t pos = info.AppendPoolByte(1);
        info.AppendPoolByte(uint8_t(count));
        info.AppendPoolByte(uint8_t(count >> 8));
        uint16_t elementSize = element <= info.TypeLast ? info.TypeTable[element].Size : 0;
        return info.AppendType(TypeArray, uint16_t(uint32_t(count) * elementSize), element, pos);
    };
    // Member arrays.
    for (TListingSymbol &e : ListingSymbols)
        if ((e.Flags & LsArray) && (e.Flags & LsMemberOf))
            e.TypeIndex = arrayOf(e.Size, e.TypeIndex);
    // Structures with their members sorted by offset.
    for (TListingSymbol &s : ListingSymbols) {
        if (!(s.Flags & LsStructure))
            continue;
        // A structure's members are the member entries with the same Defn; stable_sort keeps
        // listing order among equal offsets.
        std::vector<TListingSymbol *> members;
        for (TListingSymbol &m : ListingSymbols)
            if ((m.Flags & LsMemberOf) && m.Defn == s.Defn && &m != &s)
                members.push_back(&m);
        std::stable_sort(members.begin(), members.end(),
                         [](const TListingSymbol *a, const TListingSymbol *b) { return a->BaseOrOffset < b->BaseOrOffset; });
        uint32_t first = NoPoolOffset;
        for (TListingSymbol *m : members) {
            // Each member record in the pool is its offset and type index, each as low byte then
            // high byte, followed by the name's length byte and its characters. first stays
            // NoPoolOffset for a structure without members.
            uint32_t pos = info.AppendPoolByte(uint8_t(m->BaseOrOffset));
            if (first == NoPoolOffset)
                first = pos;
            info.AppendPoolByte(uint8_t(m->BaseOrOffset >> 8));
            info.AppendPoolByte(uint8_t(m->TypeIndex));
            info.AppendPoolByte(uint8_t(m->TypeIndex >> 8));
            std::string n = ListingName(m->Name);
            info.AppendPoolByte(uint8_t(n.size()));
            for (char c : n)
                info.AppendPoolByte(uint8_t(c));
            // Marking the member consumed keeps it out of the member list of any later structure.
            m->Defn = 0xFFFF;
        }
        uint16_t list = info.AppendType(TypeMemberList, uint16_t(members.size()), 0, first);
        // Each structure gets a tag-name type whose pool text is the four characters "NULL".
        uint32_t tagPos = info.AppendPoolByte(4);
        for (char c : std::string("NULL"))
            info.AppendPoolByte(uint8_t(c));
        uint16_t tag = info.AppendType(TypeTagName, 0, 0, tagPos);
        uint16_t size = s.Size;
        // For an array of structures the structure type takes the element size: Size 12 with
        // Dimension 3 gives 4. The plain-array pass below then builds an array of 3 elements of 4
        // bytes each, 12 bytes in all.
        if ((s.Flags & LsArray) && s.Dimension)
            size = uint16_t(size / s.Dimension);
        s.TypeIndex = info.AppendType(TypeStructure, size, list, tag);
    }
    // Plain arrays.
    for (TListingSymbol &e : ListingSymbols)
        if ((e.Flags & LsArray) && !(e.Flags & LsMemberOf))
            e.TypeIndex = arrayOf(e.Dimension, e.TypeIndex);
}

void TDebugLoader::PlmBlockHighest(TScopeNode *scope)
{
    TScopeNode *module = Info.CurrentScope;
    uint32_t start = 0;
    // Finds the first line whose statement number equals the scope's Lowest statement; the block's
    // level is taken from that line.
    for (uint32_t line = 1; line <= LineMax; ++line)
        if (LineWork[line] != 0xFFFF && LineWork[line] == scope->Lowest) {
            start = line;
            break;
        }
    // When no line holds that statement, or Lowest is 0xFFFF, the scope inherits the module's
    // Highest.
    if (start == 0 || scope->Lowest == 0xFFFF) {
        scope->Highest = module->Highest;
        return;
    }
    uint8_t level = LineLevel[start];
    // The block ends at the first later line with a lower level. For example, start level 2 and a
    // later line of level 1 holding statement 47 give Highest 47. If no such line exists up to
    // LineMax, the module's Highest is used.
    for (uint32_t line = start + 1; line <= LineMax; ++line) {
        // Only lines that carry a statement have a level.
        if (LineLevel[line] == 0xFF || LineLevel[line] >= level)
            continue;
        // The backward search finds the nearest line with a statement; it stops at 1, so the
        // unsigned counter never wraps.
        for (uint32_t l = line; l >= 1; --l)
            if (LineWork[l] != 0xFFFF) {
                scope->Highest = LineWork[l];
                return;
            }
        break;
    }
    scope->Highest = module->Highest;
}

void TDebugLoader::AddBasedVariables(TScopeNode *module)
{
    for (TListingSymbol &e : ListingSymbols) {
        if (!(e.Flags & LsBased))
            continue;
        std::string baseName = ListingName(e.BaseOrOffset);
        // Based entries without a base name, or whose line range could not be found, get no
        // symbol.
        if (baseName.empty() || e.FirstLine == 0xFFFF || e.LastLine == 0xFFFF)
            continue;
        uint16_t first = 0xFFFF, last = 0xFFFF;
        uint32_t firstLine = 0;
        // Converts the entry's line range into statement numbers: the first statement line at or
        // after FirstLine and the last one at or before LastLine. Both values are stored back into
        // FirstLine and LastLine, so the entry's range is afterwards held in statement numbers,
        // not lines.
        for (uint32_t l = e.FirstLine; l <= e.LastLine && l <= LineMax; ++l)
            if (LineWork[l] != 0xFFFF) {
                first = LineWork[l];
                firstLine = l;
                break;
            }
        if (first == 0xFFFF)
            continue;
        for (uint32_t l = std::min<uint32_t>(e.LastLine, LineMax); l >= firstLine; --l)
            if (LineWork[l] != 0xFFFF) {
                last = LineWork[l];
                break;
            }
        if (last == 0xFFFF)
            continue;
        e.FirstLine = first;
        e.LastLine = last;
        // The innermost scope of the module enclosing both addresses.
        TScopeNode *scope = nullptr;
        // Descends into the first child whose range covers both statements and then into that
        // child's children. Only the first covering child at each level is followed, and a
        // covering child is taken even when the module itself does not cover the range.
        std::function<void(TScopeNode *)> search = [&](TScopeNode *s) {
            for (TScopeNode *c = s->FirstChild; c; c = c->NextSibling)
                if (c->Lowest <= first && last <= c->Highest) {
                    scope = c;
                    search(c);
                    return;
                }
        };
        if (module->Lowest <= first && last <= module->Highest)
            scope = module;
        search(module);
        if (!scope)
            continue;
        TSymbolNode *sym = Info.NewSymbolNode();
        sym->Name = CutDebugName(ListingName(e.Name));
        sym->Space = e.Space;
        sym->TypeIndex = e.TypeIndex;
        // The address and symbol index are 0xFFFF; the variable is located through Ref, its base.
        sym->Address = 0xFFFF;
        sym->SymbolIndex = 0xFFFF;
        sym->Language = LanguagePlm;
        // The base is looked up by name from the variable's scope outward to the module and
        // beyond, first match in the nearest scope. If no name matches, Ref stays unset and the
        // symbol is still appended.
        for (TScopeNode *s = scope; s && !sym->Ref; s = ScopeParent(s))
            for (TSymbolNode *b = s->Symbols; b; b = b->Next)
                if (b->Name == baseName) {
                    sym->Ref = b;
                    break;
                }
        TDebugInfo::AppendSymbol(scope, sym);
    }
}

} // namespace orlo
