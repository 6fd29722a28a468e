// Names of spaces and types in the styles of C and PL/M, for the watch tree.
#include "debuginfo/expr/Evaluator.h"

namespace orlo {

// Builds display text for types and storage spaces. BaseTypeName maps base type numbers 0-17 to C
// names when Language is 1, and to PL/M names otherwise. SymbolSpaceName and MemoryTypeName name
// spaces and pointer memory types. TypeText follows the type table recursively from an index,
// through arrays and pointers, down to a base or structure name. Indexes outside the tables give
// empty text.
std::string BaseTypeName(uint16_t Type, uint8_t Language)
{
    static const char *c[18] = {"undefined", "BIT", "signed char", "unsigned char", "signed int",
                                "unsigned int", "signed long", "unsigned long", "float", "", "constant",
                                "void", "", "based", "", "label", "REAL(3 bytes BIN)", "REAL(3 bytes BCD)"};
    static const char *plm[18] = {"undefined", "BIT", "BYTE", "BYTE", "WORD", "WORD", "DWORD", "DWORD", "REAL",
                                  "", "constant", "", "", "based", "", "label", "REAL(3 bytes BIN)",
                                  "REAL(3 bytes BCD)"};
    // Types 18 and up give empty text, as do the empty entries 9, 12 and 14. In PL/M style, 11 is
    // empty too.
    if (Type >= 18)
        return {};
    return Language == 1 ? c[Type] : plm[Type];
}

std::string SymbolSpaceName(uint8_t Space, uint8_t Language)
{
    switch (SpaceOfCode(Space)) {
    case 0: return "CODE";
    case 1: return "XDATA";
    case 2: return "DATA";
    case 3: return "IDATA";
    case 4: return "BIT";
    // Code 5 reads "BIT" only when Language is 0.
    case 5: return Language != 0 ? "CONSTANT" : "BIT";
    case 6: return "PDATA";
    case 9: return "BP_I";
    case 10: return "BP_P";
    case 11: return "BP_X";
    default: return {};
    }
}

std::string MemoryTypeName(uint8_t MemoryType)
{
    static const char *names[] = {"", "IDATA", "XDATA", "PDATA", "DATA", "CODE"};
    return MemoryType <= 5 ? names[MemoryType] : "";
}

namespace {

std::string TypeTextOf(const TDebugInfo &info, uint16_t type, uint8_t language, bool &firstArray, int depth)
{
    // The depth limit stops a cycle in the type table, and the index tests turn bad indexes into
    // empty text.
    if (depth > MaxTypeNesting || type > info.TypeLast || type >= info.TypeTable.size())
        return {};
    const TTypeEntry &e = info.TypeTable[type];
    switch (e.Kind) {
    case 0:
        return BaseTypeName(type, language);
    case TypeStructure: {
        std::string t;
        if (language == 1) {
            t = "struct";
            if (e.Base <= info.TypeLast && info.TypeTable[e.Base].Kind == TypeMemberList &&
                info.TypeTable[e.Base].PoolOffset != NoPoolOffset) {
                const TTypeEntry &list = info.TypeTable[e.Base];
                uint32_t pos = list.PoolOffset;
                // The member count is the low byte of Size. Each record is 5 bytes plus a name
                // whose length is at byte 4. If any member after the first has 0 in its first
                // word, the type is named a union.
                for (unsigned i = 0; i < (list.Size & 0xFFu); ++i) {
                    if (i > 0 && info.PoolWord(pos) == 0) {
                        t = "union";
                        break;
                    }
                    pos += 5 + uint32_t(info.PoolByte(pos + 4));
                }
            }
        } else {
            t = "STRUCTURE";
        }
        // The tag name comes from a TypeTagName entry whose index is held in PoolOffset.
        if (e.PoolOffset <= info.TypeLast && info.TypeTable[e.PoolOffset].Kind == TypeTagName) {
            const std::string tag = info.PoolName(info.TypeTable[e.PoolOffset].PoolOffset);
            if (!tag.empty())
                t += " " + tag;
        }
        return t;
    }
    case TypeArray: {
        // firstArray is shared by reference, so only the outermost array prints dimensions. Inner
        // arrays pass straight to their base. With pool byte 2 and words 3 and 4 over unsigned
        // char, C gives "unsigned char[3][4]" and PL/M gives "BYTE(3)(4)".
        if (!firstArray)
            return TypeTextOf(info, e.Base, language, firstArray, depth + 1);
        firstArray = false;
        std::string dims;
        const uint8_t n = info.PoolByte(e.PoolOffset);
        for (uint8_t k = 0; k < n; ++k) {
            const std::string d = std::to_string(info.PoolWord(e.PoolOffset + 1 + 2u * k));
            dims += language == 1 ? "[" + d + "]" : "(" + d + ")";
        }
        return TypeTextOf(info, e.Base, language, firstArray, depth + 1) + dims;
    }
    case TypeGenericPointer:
        return TypeTextOf(info, e.Base, language, firstArray, depth + 1) + " *";
    case TypeSpacePointer:
        return TypeTextOf(info, e.Base, language, firstArray, depth + 1) + " " +
               MemoryTypeName(uint8_t(e.PoolOffset)) + " *";
    default:
        return {};
    }
}

} // namespace

std::string TypeText(const TDebugInfo &Info, uint16_t Type, uint8_t Language)
{
    bool firstArray = true;
    return TypeTextOf(Info, Type, Language, firstArray, 0);
}

} // namespace orlo
