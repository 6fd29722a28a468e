// Keyword table, its two-letter index and the lexer's character classes.
#include "toolchain/asm/AsmImpl.h"

#include <algorithm>
#include <cstring>

namespace orlo {

namespace {

// Letters, '_' and, below, A-F may both start and continue a word.
constexpr uint8_t Id = AsmIdStart | AsmIdCont;

// Builds the 128-entry class table. '@' may only start a word, and digits continue words and start
// numbers. Operator characters carry AsmMulOp or AsmAddOp, which sets their precedence in Term and
// AsmExpression. Lowercase letters have no class; the lexer upper-cases before looking them up.
constexpr std::array<uint8_t, 128> MakeClasses()
{
    std::array<uint8_t, 128> c{};
    c['@'] = AsmIdStart;
    for (int ch = 'G'; ch <= 'Z'; ++ch)
        c[ch] = Id;
    c['_'] = Id;
    // A-F are also hex digits, so the number scanner collects them, including the B and D
    // suffixes.
    for (int ch = 'A'; ch <= 'F'; ++ch)
        c[ch] = Id | AsmHex;
    for (int ch = '0'; ch <= '9'; ++ch)
        c[ch] = AsmIdCont | AsmDigit | AsmHex;
    for (char ch : {'!', '#', '(', ')', ',', ':', '=', '[', ']'})
        c[static_cast<uint8_t>(ch)] = AsmSingle;
    for (char ch : {'%', '&', '*', '.', '/', '<', '>', '^'})
        c[static_cast<uint8_t>(ch)] = AsmSingle | AsmMulOp;
    for (char ch : {'+', '-', '|'})
        c[static_cast<uint8_t>(ch)] = AsmSingle | AsmAddOp;
    return c;
}

// Sorted by keyword as stored; keywords sharing their first two characters
// stand together.
const TAsmKeyword AsmKeywordTable[] = {
    {"@A", KwAtA, 0},       {"@DPTR", KwAtDptr, 0}, {"@R0", KwAtR, 6},      {"@R1", KwAtR, 7},
    {"A ", KwA, 0xE0},      {"AB", KwAB, 0},        {"ACALL", KwMnemonic, MnACALL},
    {"ADD", KwMnemonic, MnADD},   {"ADDC", KwMnemonic, MnADDC}, {"AJMP", KwMnemonic, MnAJMP},
    {"ANL", KwMnemonic, MnANL},   {"AT", KwAt, 0},        {"BIT", KwAssign, 0},   {"BSEG", KwBseg, 0},
    {"C ", KwC, 0},         {"CALL", KwMnemonic, MnCALL}, {"CJNE", KwMnemonic, MnCJNE},
    {"CLR", KwMnemonic, MnCLR},   {"CPL", KwMnemonic, MnCPL},   {"CSEG", KwCseg, 0},
    {"DA", KwMnemonic, MnDA},     {"DATA", KwAssign, 0},  {"DB", KwDB, 0},        {"DBIT", KwDbit, 0},
    {"DEC", KwMnemonic, MnDEC},   {"DIV", KwMnemonic, MnDIV},   {"DJNZ", KwMnemonic, MnDJNZ},
    {"DPTR", KwDptr, 0},    {"DS", KwDS, 0},        {"DSEG", KwDseg, 0},    {"DW", KwDW, 0},
    {"ELSE", KwElse, 0},    {"END", KwEnd, 0},      {"ENDIF", KwEndif, 0},  {"EQU", KwAssign, 0},
    {"HI", KwHigh, 0},      {"HIGH", KwHigh, 0},    {"IF", KwIf, 0},        {"INC", KwMnemonic, MnINC},
    {"INCLUDE", KwInclude, 0}, {"ISEG", KwIseg, 0}, {"JB", KwMnemonic, MnJB},     {"JBC", KwMnemonic, MnJBC},
    {"JC", KwMnemonic, MnJC},     {"JMP", KwMnemonic, MnJMP},   {"JNB", KwMnemonic, MnJNB},
    {"JNC", KwMnemonic, MnJNC},   {"JNZ", KwMnemonic, MnJNZ},   {"JZ", KwMnemonic, MnJZ},
    {"LCALL", KwMnemonic, MnLCALL}, {"LJMP", KwMnemonic, MnLJMP}, {"LO", KwLow, 0}, {"LOW", KwLow, 0},
    {"MASK", KwMask, 0},    {"MOV", KwMnemonic, MnMOV},   {"MOVC", KwMnemonic, MnMOVC},
    {"MOVX", KwMnemonic, MnMOVX}, {"MUL", KwMnemonic, MnMUL},   {"NOP", KwMnemonic, MnNOP},
    {"ORG", KwOrg, 0},      {"ORL", KwMnemonic, MnORL},   {"PAGE", KwPage, 0},    {"PC", KwPC, 0},
    {"POP", KwMnemonic, MnPOP},   {"PROC", KwProc, 0},    {"PUSH", KwMnemonic, MnPUSH},
    {"R0", KwReg, 8},       {"R1", KwReg, 9},       {"R2", KwReg, 10},      {"R3", KwReg, 11},
    {"R4", KwReg, 12},      {"R5", KwReg, 13},      {"R6", KwReg, 14},      {"R7", KwReg, 15},
    {"RET", KwMnemonic, MnRET},   {"RETI", KwMnemonic, MnRETI}, {"RL", KwMnemonic, MnRL},
    {"RLC", KwMnemonic, MnRLC},   {"RR", KwMnemonic, MnRR},     {"RRC", KwMnemonic, MnRRC},
    {"SETB", KwMnemonic, MnSETB}, {"SJMP", KwMnemonic, MnSJMP}, {"SUBB", KwMnemonic, MnSUBB},
    {"SWAP", KwMnemonic, MnSWAP}, {"TITLE", KwTitle, 0x99}, {"TRAP", KwMnemonic, MnTRAP},
    {"USES", KwUses, 0},    {"XCH", KwMnemonic, MnXCH},   {"XCHD", KwMnemonic, MnXCHD},
    {"XDATA", KwAssign, 0}, {"XRL", KwMnemonic, MnXRL},   {"XSEG", KwXseg, 0},
};
constexpr int KeywordCount = sizeof(AsmKeywordTable) / sizeof(AsmKeywordTable[0]);
// An edit that changes the number of entries fails to compile until this count is updated.
static_assert(KeywordCount == 92);

// Cell [first - 40h][second - 20h]: first keyword number * 256 + count.
struct KeywordIndex {
    // The 32 rows cover first characters 40h-5Fh and the 64 columns cover second characters
    // 20h-5Fh. One-letter keywords are stored with a trailing space so they have a second
    // character.
    std::array<std::array<uint16_t, 64>, 32> Cells{};
    KeywordIndex()
    {
        for (int i = 0; i < KeywordCount; ++i) {
            uint8_t a = static_cast<uint8_t>(AsmKeywordTable[i].Word[0]);
            uint8_t b = static_cast<uint8_t>(AsmKeywordTable[i].Word[1]);
            uint16_t &cell = Cells[a - 0x40][b - 0x20];
            // A cell is zero until its group's first entry sets the start index, and each entry
            // then adds one. Example: DA (entry 20) and DATA (entry 21) give cell 20 * 256 + 2 =
            // 1402h.
            if (cell == 0)
                cell = static_cast<uint16_t>(i << 8);
            ++cell;
        }
    }
};

// Built once on first use and shared after that.
const KeywordIndex &Index()
{
    static const KeywordIndex index;
    return index;
}

} // namespace

const std::array<uint8_t, 128> AsmCharClass = MakeClasses();

// Returns the keyword matching an upper-case word of length characters, or null. Words longer than
// 7 characters cannot be keywords.
const TAsmKeyword *FindAsmKeyword(const char *word, int length)
{
    if (length < 1 || length > 7)
        return nullptr;
    uint8_t a = static_cast<uint8_t>(word[0]);
    // A one-letter word is looked up as the letter plus a space, matching padded entries such as
    // "A ", and is compared as length 2.
    uint8_t b = length == 1 ? ' ' : static_cast<uint8_t>(word[1]);
    // Characters outside the index's ranges cannot begin a keyword.
    if (a < 0x40 || a > 0x5F || b < 0x20 || b > 0x5F)
        return nullptr;
    uint16_t cell = Index().Cells[a - 0x40][b - 0x20];
    int first = cell >> 8, count = cell & 0xFF;
    int effective = length == 1 ? 2 : length;
    for (int i = first; i < first + count; ++i) {
        const TAsmKeyword &k = AsmKeywordTable[i];
        if (static_cast<int>(std::strlen(k.Word)) != effective)
            continue;
        // The cell already fixes the first two characters, so only the rest is compared. Example:
        // "DATA" finds cell 1402h, skips DA on length and matches DATA on "TA".
        if (effective < 3 || std::memcmp(k.Word + 2, word + 2, effective - 2) == 0)
            return &k;
    }
    return nullptr;
}

// Looks the exact word up in the table, one-letter entries without their padding. Returns 2 for a
// mnemonic, 0 for DB or DW, and 1 for any other keyword or a word not in the table.
int ClassifyAsmWord(std::string_view Word)
{
    for (const TAsmKeyword &k : AsmKeywordTable) {
        std::string_view w = k.Word;
        if (w.size() == 2 && w[1] == ' ')
            w = w.substr(0, 1);
        if (w == Word) {
            if (k.Class == KwMnemonic)
                return 2;
            if (k.Class == KwDB || k.Class == KwDW)
                return 0;
            return 1;
        }
    }
    return 1;
}

} // namespace orlo
