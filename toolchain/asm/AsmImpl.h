#pragma once
// Inner state of the built-in assembler, shared by its source files.
#include "toolchain/asm/Assembler.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace orlo {

// Character classes of the lexer (bits).
enum : uint8_t {
    AsmIdStart = 1,
    AsmIdCont = 2,
    AsmDigit = 4,
    AsmHex = 8,
    AsmSingle = 16,
    AsmMulOp = 32,
    AsmAddOp = 64,
};
extern const std::array<uint8_t, 128> AsmCharClass;

// Fix-up kinds, each the placeholder byte written into the code image
// until its symbol is defined.
enum AsmFixupKind : uint8_t {
    FixupDataByte = 1,      // a DB byte, its low byte taken
    FixupRelative = 2,      // a relative offset to the instruction's end
    FixupAddress11 = 3,     // an 11-bit address in the next instruction's 2 KB block
    FixupWord = 4,          // a word, high byte first (two bytes)
    FixupAddressByte = 5,   // a direct or bit address of an instruction
    FixupImmediateByte = 6, // an immediate byte of an instruction
};

// Whether value (16 bits, a negative value in two's complement) fits an
// instruction's byte operand: an address 00h-FFh, an immediate -256..255.
inline bool FitsByteOperand(uint16_t value, bool immediate)
{
    return value <= 0xFF || (immediate && value >= 0xFF00);
}

// Keyword classes.
enum : uint8_t {
    KwOrg = 4,
    KwA = 5,
    KwReg = 6,
    KwDptr = 8,
    KwAB = 9,
    KwMnemonic = 11,
    KwPC = 14,
    KwAssign = 16,
    KwHigh = 17,
    KwLow = 18,
    KwEnd = 20,
    KwProc = 21,
    KwInclude = 22,
    KwUses = 23,
    KwAtA = 24,
    KwAtR = 25,
    KwAtDptr = 26,
    KwDB = 27,
    KwDW = 28,
    KwTitle = 29,
    KwPage = 30,
    KwMask = 31,
    KwC = 32,
    KwIf = 48,
    KwElse = 49,
    KwEndif = 50,
    KwDS = 63,
    KwCseg = 64,
    KwDseg = 65,
    KwIseg = 66,
    KwXseg = 67,
    KwBseg = 68,
    KwAt = 69,
    KwDbit = 70,
};

// Mnemonic values (alphabetical).
enum AsmMnemonic : uint8_t {
    MnACALL, MnADD, MnADDC, MnAJMP, MnANL, MnCALL, MnCJNE, MnCLR, MnCPL, MnDA, MnDEC, MnDIV, MnDJNZ,
    MnINC, MnJB, MnJBC, MnJC, MnJMP, MnJNB, MnJNC, MnJNZ, MnJZ, MnLCALL, MnLJMP, MnMOV, MnMOVC,
    MnMOVX, MnMUL, MnNOP, MnORL, MnPOP, MnPUSH, MnRET, MnRETI, MnRL, MnRLC, MnRR, MnRRC, MnSETB,
    MnSJMP, MnSUBB, MnSWAP, MnTRAP, MnXCH, MnXCHD, MnXRL,
};

struct TAsmKeyword {
    const char *Word; // as stored: one-letter keywords with a blank behind
    uint8_t Class;
    uint16_t Value;
};
// Looks a word (upper case, 1..32 characters) up as a keyword.
const TAsmKeyword *FindAsmKeyword(const char *word, int length);

// Line-kind stream records (flags 0 and 1 are packed in groups).
enum : uint8_t {
    LkMaxFlagGroup = 239,
    LkBytes = 241,     // DB line: byte count
    LkWords = 242,     // DW line: byte count
    LkAddress = 243,   // ORG and segment lines: code counter after the line
    LkFileBegin = 244, // a source file begins: its number
    LkFileEnd = 245,
    LkProc = 246, // PROC line: global slot of the first entry, FFFFh when none
    LkProcEnd = 247,
    LkEnd = 248,
    LkTitle = 249,
    LkPage = 250,
    LkSizedInstr = 251, // instruction line with its byte count (TRAP)
};

enum AsmTokenKind : uint8_t { TkEol, TkString, TkNumber, TkUndefined, TkKeyword, TkChar, TkEnd };

using TAsmName = std::array<char, 32>;

struct TAsmToken {
    AsmTokenKind Kind = TkEol;
    uint16_t Value = 0;
    uint8_t Class = 0;   // keyword class
    AsmSegment Segment = AsmSegCode; // defined symbol
    AsmSymbolType Type = AsmSymNone;
    TAsmName Name{};     // identifier, blank-padded
    std::string Text;    // identifier, number digits or string characters
    uint32_t Line = 1;
    size_t Start = 0;    // where the token starts in its file's data
};

// A value operand: a number, or a single symbol that is not defined yet.
struct TAsmValue {
    bool Forward = false;
    TAsmName Name{};
    uint16_t Value = 0;
    std::string Text; // the operand's source text (a forward reference: its name), for messages
};

struct TAsmFileState {
    std::string Path;  // as opened
    std::string Name;  // name and extension, for messages
    std::vector<uint8_t> Data; // the whole file followed by the end mark 26
    size_t Pos = 0;
    size_t LineStart = 0;
    uint32_t Line = 1;
    uint8_t FileNo = 0;
};

// Allocator of the large tables whose empty state is all zero bytes: their
// memory comes zeroed from calloc (fresh pages the system maps on first
// touch) and default construction writes nothing, so a table costs only the
// pages an assembly uses. For types whose default value is all zero bytes.
template <typename T> struct TZeroedAllocator {
    using value_type = T;
    TZeroedAllocator() = default;
    template <typename U> TZeroedAllocator(const TZeroedAllocator<U> &) {}
    T *allocate(size_t n)
    {
        if (void *p = std::calloc(n, sizeof(T)))
            return static_cast<T *>(p);
        throw std::bad_alloc();
    }
    void deallocate(T *p, size_t) { std::free(p); }
    template <typename U> void construct(U *) {} // already zero
    template <typename U, typename... Args> void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
    template <typename U> bool operator==(const TZeroedAllocator<U> &) const { return true; }
};
using TAsmSymbolTable = std::vector<TAsmSymbol, TZeroedAllocator<TAsmSymbol>>;

struct TAssembler::Impl {
    explicit Impl(TAssembler &owner);

    TAssembler &A;
    TAsmSymbolTable Global, Local;
    // The occupied slots of each table (a slot is occupied once its name is
    // set): a reset clears these instead of sweeping the tables.
    std::vector<int> UsedGlobalSlots, UsedLocalSlots;
    std::vector<TAsmFixup> Fixups;
    uint16_t FreeFixup = 0;
    std::vector<uint8_t> Stream;
    int StreamLen = 0;
    std::array<uint8_t, LkMaxFlagGroup> PendingFlags{};
    int PendingFlagCount = 0;
    std::vector<uint8_t, TZeroedAllocator<uint8_t>> ProcRecords;
    int ProcRecordLen = 0;

    std::span<uint8_t> Code;
    uint32_t CodeLimit = 0;
    bool CodeLowFixed = false;
    bool HasCode = false;
    uint32_t LowestWritten = 0, HighestWritten = 0; // code bytes written, when HasCode
    bool TitleSeen = false;
    bool LineTableValid = false; // the listing pass has built the line table
    uint32_t ListingStart = 0;
    std::filesystem::path MainPath;
    std::filesystem::path MainFolder; // absolute
    // AsmSourceFiles names made absolute when the files were opened, for the
    // line queries.
    std::vector<std::string> SourceFileAbsolute;

    // Reading.
    std::vector<TAsmFileState> Files;
    // The text of each file the source pass closed, by file number, handed
    // to the listing pass so that it need not read the file again.
    std::vector<std::vector<uint8_t>> SourceTexts;
    bool Registering = true; // source pass: files get numbers and stream items
    bool EndOfMain = false;
    TAsmToken Tok;

    // Segments.
    AsmSegment CurrentSegment = AsmSegCode; // of the last CSEG, DSEG, ISEG, XSEG or BSEG
    uint16_t DataCounter = 0, IDataCounter = 0, XDataCounter = 0, BitCounter = 0;

    // Conditionals.
    int IfDepth = 0;
    std::array<bool, TAssembler::MaxIfDepth + 1> ElseSeen{};

    // Procedures.
    bool InProc = false;
    std::vector<int> ProcEntries;
    uint32_t ProcStart = 0;

    // Frame (Assembler.cpp).
    void AsmReset();
    void PredefineSfrSymbols();
    void AsmSourcePass();
    [[noreturn]] void AsmError(uint16_t number, std::optional<std::string> text = std::nullopt);
    [[noreturn]] void InternalError(const std::string &what);
    void Report(uint16_t number, const std::string &text); // an error item at the current line
    std::string ResolveSourcePath(const std::string &written, bool addAsm) const;
    void OpenAsmSource(const std::string &written, bool isMain);
    void CloseAsmSource();
    void EndOfFileStatement();
    void EmitByte(uint8_t b);
    void CheckCodeSegment();

    // Lexer and expressions (AsmLexer.cpp).
    void AsmNextToken();
    void SkipRestOfLine();
    uint16_t AsmExpression();
    uint16_t Term();
    uint16_t Factor();
    static constexpr int MaxFactorDepth = 256;
    int FactorDepth = 0; // factors being evaluated inside each other
    TAsmValue Value();
    bool IsChar(char c) const { return Tok.Kind == TkChar && Tok.Value == static_cast<uint8_t>(c); }
    bool IsKeyword(uint8_t cls) const { return Tok.Kind == TkKeyword && Tok.Class == cls; }

    // Symbols, segments, fix-ups, procedures (AsmSymbols.cpp).
    static uint16_t HashName(const TAsmName &name);
    // Slot of name in table: found, else the free slot where it would go; -1 when full.
    int Probe(const TAsmSymbolTable &table, const TAsmName &name, bool &found) const;
    // Records that the free slot of a table has just been given a name.
    void Occupy(bool local, int slot) { (local ? UsedLocalSlots : UsedGlobalSlots).push_back(slot); }
    void LookupAsmWord();
    TAsmSymbol &SlotFor(const TAsmName &name, bool &local, int &slot);
    void DefineSymbol(TAsmSymbol &sym, bool local, int slot, const TAsmName &name, uint16_t value, AsmSymbolType type,
                      AsmSegment segment);
    void ResolveChain(TAsmSymbol &sym, uint16_t value, const std::string &name);
    void ReleaseChain(uint16_t head);
    void AddFixup(const TAsmValue &v, AsmFixupKind kind);
    bool LabelOrAssignment(); // true for a label
    void SegmentDirective(uint8_t cls);
    void DsDirective();
    void DbitDirective();
    void ProcStatement();
    void ProcEnd();
    uint32_t SegmentCounter() const;

    // Instructions and directives (AsmInstructions.cpp).
    void EncodeInstruction(uint8_t mnemonic);
    void OrgDirective();
    void DataDirective(bool words);
    void UsesDirective();
    void IncludeDirective();
    void TitleDirective();
    void IfDirective();
    void ElseDirective();
    void EndifDirective();
    void SkipConditional(); // skips lines to the ELSE or ENDIF of this level

    // Line-kind stream, listing and line tables (AsmListing.cpp).
    void WriteLineFlag(uint8_t flag);
    void WriteRecord(uint8_t kind, std::initializer_list<uint8_t> data = {});
    void FlushFlags();
    void PutStreamByte(uint8_t b);
    void AsmListingPass();
    void ReportUndefinedSymbols();
};

std::string AsmNameText(const TAsmName &name); // without trailing blanks
TAsmName AsmNameOf(std::string_view text);     // blank-padded, cut to 32

} // namespace orlo
